// The platform layer's files, floating-point modes, memory and clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include "platform/platform.h"
#include "support/cinder_test.h"

namespace {

// A scratch directory removed again at the end of the test.
struct ScratchDir {
    std::string path = cinder::MakeTempDir();
    // Deletes the directory with all its contents. As a destructor it also runs when a failed
    // ASSERT leaves the test early.
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

TEST(PlatformCore, MapPathMatchesComponentsWithoutRegardToCase) {
    ScratchDir tmp;
    const std::string& dir = tmp.path;
    // Made with plain system calls, so the names on disk have exactly this case whatever the path
    // mapping does.
    mkdir((dir + "/Sounds").c_str(), 0777);
    std::ofstream(dir + "/Sounds/Door.WAV") << "x";
    // Each component is matched against the disk in turn and takes the case found there. After one
    // that does not exist, the rest stays as written, so SOUNDS under missing keeps its capitals.
    // A trailing separator is kept.
    struct Case { std::string in, out; } cases[] = {
        {dir + "\\SOUNDS\\door.wav", dir + "/Sounds/Door.WAV"},
        {dir + "/sounds/DOOR.wav", dir + "/Sounds/Door.WAV"},
        {dir + "\\sounds\\new.wav", dir + "/Sounds/new.wav"},   // a file to be created keeps its name
        {dir + "\\missing\\SOUNDS\\a.txt", dir + "/missing/SOUNDS/a.txt"},
        {dir + "\\sounds\\", dir + "/Sounds/"},
    };
    for (const auto& c : cases) {
        char out[512];
        ASSERT_TRUE(PLAT_MapPath(c.in.c_str(), out, sizeof(out))) << c.in;
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    // A result that does not fit makes the call fail, so a shortened path is not passed off as a
    // good one.
    char tiny[4];
    EXPECT_FALSE(PLAT_MapPath(cases[0].in.c_str(), tiny, sizeof(tiny)));
    char big[8192];
    EXPECT_FALSE(PLAT_MapPath(std::string(5000, 'a').c_str(), big, sizeof(big)));   // longer than any real path
    PlatFileInfo info;
    // kind is read only if the call succeeded, since && stops at a failure.
    EXPECT_TRUE(PLAT_PathInfo((dir + "\\sounds\\DOOR.WAV").c_str(), &info) && info.kind == PPATH_FILE);
    EXPECT_TRUE(PLAT_RemoveFile((dir + "\\sounds\\DOOR.WAV").c_str()));
    EXPECT_FALSE(PLAT_PathInfo((dir + "/Sounds/Door.WAV").c_str(), &info));
    // The file is already gone, and removing a missing file reports failure.
    EXPECT_FALSE(PLAT_RemoveFile((dir + "/Sounds/Door.WAV").c_str()));
}

TEST(PlatformCore, ListDirFiltersByPattern) {
    ScratchDir tmp;
    const std::string& dir = tmp.path;
    // The names differ in case, in digits and in having an extension, so each pattern below has
    // something to leave out.
    for (const char* n : {"SHOT00.pcx", "shot01.PCX", "shot1.pcx", "other.txt", "README"}) std::ofstream(dir + "/" + n) << "x";
    ASSERT_TRUE(PLAT_MakeDir((dir + "\\Slot1").c_str()));
    EXPECT_TRUE(PLAT_MakeDir((dir + "\\SLOT1").c_str()));          // already there
    EXPECT_FALSE(PLAT_MakeDir((dir + "\\other.txt").c_str()));     // a file of that name
    using Names = std::set<std::string>;
    struct Case { const char* pattern; Names names; } cases[] = {
        {"shot??.pcx", {"SHOT00.pcx", "shot01.PCX"}},
        {"*.TXT", {"other.txt"}},
        {"*.*", {"SHOT00.pcx", "shot01.PCX", "shot1.pcx", "other.txt", "README", "Slot1"}},
        {"s*1", {"Slot1"}},
        {"[s]*", {}},   // only '*' and '?' are wild
    };
    struct Seen { Names names; bool slotIsDir = false; };
    for (const auto& c : cases) {
        Seen seen;
        ASSERT_TRUE(PLAT_ListDir(dir.c_str(), c.pattern, [](const char* name, const PlatFileInfo* info, void* user) {
            auto* s = (Seen*)user;
            s->names.insert(name);
            if (!strcmp(name, "Slot1")) s->slotIsDir = info->kind == PPATH_DIR;
        }, &seen));
        EXPECT_EQ(seen.names, c.names) << c.pattern;
        // The directory flag must be set exactly when the pattern lets Slot1 through.
        EXPECT_EQ(seen.slotIsDir, c.names.count("Slot1") == 1) << c.pattern;
    }
    // A missing directory is a failure, while a pattern that matches nothing, like "[s]*" above,
    // still succeeds with no names.
    EXPECT_FALSE(PLAT_ListDir((dir + "/nothere").c_str(), "*", [](const char*, const PlatFileInfo*, void*) {}, nullptr));
}

TEST(PlatformCore, FilesWrittenBesideReplaceTheOldOneByRename) {
    ScratchDir tmp;
    const std::string& dir = tmp.path;
    mkdir((dir + "/Game").c_str(), 0777);
    std::ofstream(dir + "/Game/userdef.cfg") << "old";
    int32_t h = PLAT_OpenWrite((dir + "\\GAME\\userdef.new").c_str());
    // Zero counts as a valid handle; only negative values mean failure.
    ASSERT_GE(h, 0);
    EXPECT_EQ(PLAT_Write(h, "new", 3), 3);
    EXPECT_EQ(PLAT_HandleSize(h), 3);
    EXPECT_TRUE(PLAT_Close(h));
    // The target is spelled in another case but must resolve to the existing userdef.cfg.
    // Otherwise, where the file system tells case apart, a second file would appear and the read
    // below would still find the old text.
    ASSERT_TRUE(PLAT_Rename((dir + "\\GAME\\userdef.new").c_str(), (dir + "\\game\\USERDEF.CFG").c_str()));
    uint64_t size = 0;
    h = PLAT_OpenRead((dir + "/Game/userdef.cfg").c_str(), &size);
    ASSERT_GE(h, 0);
    char text[8] = {};
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(PLAT_Seek(h, 1));
    // Eight bytes are asked for, but after the seek to 1 only two of the three remain. The zeroed
    // buffer ends the string.
    EXPECT_EQ(PLAT_Read(h, text, 8), 2);
    EXPECT_STREQ(text, "ew");
    PLAT_Close(h);
    PlatFileInfo info;
    EXPECT_FALSE(PLAT_PathInfo((dir + "/Game/userdef.new").c_str(), &info));
    EXPECT_FALSE(PLAT_Rename((dir + "/Game/missing").c_str(), (dir + "/Game/userdef.cfg").c_str()));
}

TEST(PlatformCore, RoundingModesChangeConversions) {
    // Halves go to the even neighbour in nearest mode: 2.5 gives 2 but 3.5 gives 4. Truncation
    // drops the fraction towards zero, so -2.7 gives -2.
    struct Case { double v; long long nearest, truncated; } cases[] = {
        {2.7, 3, 2}, {-2.7, -3, -2}, {2.5, 2, 2}, {3.5, 4, 3}, {-0.5, 0, 0},
    };
    for (const auto& c : cases) {
        // volatile keeps the compiler from working out the conversion in advance, which would
        // ignore the mode set at run time.
        volatile double v = c.v;
        PLAT_FPUTruncate();
        EXPECT_TRUE(PLAT_FPUIsTruncating());
        // llrint follows the current rounding mode; a cast would truncate in both modes and prove
        // nothing.
        EXPECT_EQ(std::llrint(v), c.truncated) << c.v;
        // Nearest comes second in each round, so the loop ends in the usual mode and later tests
        // are not affected.
        PLAT_FPUNearest();
        EXPECT_FALSE(PLAT_FPUIsTruncating());
        EXPECT_EQ(std::llrint(v), c.nearest) << c.v;
    }
}

TEST(PlatformCore, MemoryStatusAndTheLargeBlock) {
    u64 avail = 0, total = 0;
    PLAT_MemoryStatus(&avail, &total);
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    size_t actual = 0;
    const size_t size = 16u << 20;
    u8* block = (u8*)PLAT_GlobalAlloc(size, &actual);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(actual, size);
    // Writes the first and last byte to show that the block is usable over its whole 16 MiB.
    block[0] = block[size - 1] = 1;
    PLAT_GlobalFree(block);
}

// One tick beyond five seconds, so the 5000 expected below also shows that a part of a millisecond
// is dropped.
u64 FiveSeconds() { return 5 * PLAT_PerfFrequency() + 1; }

TEST(PlatformCore, TheCounterHookReplacesTheClock) {
    ASSERT_GT(PLAT_PerfFrequency(), 0u);
    u64 a = PLAT_PerfCounter();
    EXPECT_LE(a, PLAT_PerfCounter());
    // The hook is global and feeds both the counter and the millisecond clock. No ASSERT stands
    // between here and the line that clears it, so a failed check cannot leave the clock frozen
    // for later tests.
    plat_CounterHook = FiveSeconds;
    EXPECT_EQ(PLAT_PerfCounter(), FiveSeconds());
    EXPECT_EQ(PLAT_Milliseconds(), 5000u);
    plat_CounterHook = nullptr;
    EXPECT_GE(PLAT_PerfCounter(), a);
}

}  // namespace
