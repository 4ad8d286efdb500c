// Switch lookup, file-name extensions, the random table and PCX screenshots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "core/common.h"
#include "display/display.h"
#include "host/sys.h"
#include "support/cinder_test.h"
#include "support/player_files.h"

namespace {

// Checks small text helpers, the table-driven random numbers and the screenshot command by exact
// results. The extension tests share a helper that gives each call a tightly sized buffer, and the
// random tests set the shared table index first, since each draw moves it. The screenshot tests
// swap the global video state for a tiny frame inside a temporary directory, run the command
// there, and judge it by the files' bytes and the console's text.
TEST(ComCheckParm, FindsExactSwitches) {
    cinder::SetArgs({"-windowed", "-nomouse"});
    EXPECT_EQ(COM_CheckParm("-windowed"), 1);
    EXPECT_EQ(COM_CheckParm("-nomouse"), 2);
    EXPECT_EQ(COM_CheckParm("-Windowed"), 0);
    EXPECT_EQ(COM_CheckParm("-window"), 0);
    EXPECT_EQ(COM_CheckParm("cindervale"), 0);  // the program name is not a switch
    cinder::SetArgs({});
    EXPECT_EQ(COM_CheckParm("-windowed"), 0);
}

// Runs an extension helper on a heap buffer exactly as large as the result, so that a read before
// the start or a write past the end shows under the address sanitizer.
std::string WithExtension(void (*fn)(char*, const char*), const std::string& path, const char* ext,
                          size_t resultLength) {
    // The path has to fit before the call and the result after it, so the longer one sets the
    // size: "x" to "x.xyz" takes 5 + 1 bytes, the last for the NUL.
    std::vector<char> buf(std::max(path.size(), resultLength) + 1);
    memcpy(buf.data(), path.c_str(), path.size() + 1);
    fn(buf.data(), ext);
    return buf.data();
}

// Only a dot exactly fourth from the end counts as an extension: in "a.config" that place holds
// 'n', so ".xyz" is added. Names under four characters have no such place, and an empty name stays
// empty.
TEST(ComExtension, DefaultExtensionAddsOnlyWithoutADotFourFromTheEnd) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"maps\\level", "maps\\level.xyz"},
        {"a.txt", "a.txt"},
        {"a.config", "a.config.xyz"},
        {".txt", ".txt"},
        {"abc", "abc.xyz"},
        {"x", "x.xyz"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithExtension(COM_DefaultExtension, c.in, "xyz", strlen(c.out)), c.out) << c.in;
}

// With a dot fourth from the end the three letters after it are overwritten; otherwise dot and
// extension are appended, so "a.config" grows instead of losing its ending.
TEST(ComExtension, ForceExtensionReplacesThreeLetters) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"save.dat", "save.sav"},
        {"save", "save.sav"},
        {"dir\\game.cfg", "dir\\game.sav"},
        {"a.config", "a.config.sav"},
        {"ab", "ab.sav"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithExtension(COM_ForceExtension, c.in, "sav", strlen(c.out)), c.out) << c.in;
}

TEST(ComStrCopy, TruncatesAndTerminates) {
    char buf[6];
    COM_StrCopy(buf, "abcdefgh", sizeof(buf));
    EXPECT_STREQ(buf, "abcde");
    COM_StrCopy(buf, "ab", sizeof(buf));
    EXPECT_STREQ(buf, "ab");
}

// The index moves on before the table is read, so after setting 0 the first value is entry 1. From
// 254 the draws read entries 255, 0 and 1, and an index of 300 wraps to 300 - 256 = 44.
TEST(MRandom, WalksTheFixedTable) {
    M_SetRandomIndex(0);
    EXPECT_EQ(M_Random(), 20);
    EXPECT_EQ(M_Random(), 122);
    EXPECT_EQ(M_GetRandomIndex(), 2);

    M_SetRandomIndex(254);
    EXPECT_EQ(M_Random(), 234);  // index 255
    EXPECT_EQ(M_Random(), 31);   // index 0
    EXPECT_EQ(M_Random(), 20);

    M_SetRandomIndex(4);
    EXPECT_EQ(M_FRandom(), 255 * 0.003921569f);  // index 5 holds 255
    EXPECT_EQ(M_FRandom(), 14 * 0.003921569f);
    M_SetRandomIndex(300);  // kept within the table
    EXPECT_EQ(M_GetRandomIndex(), 44);
}

TEST(MRandom, WholeTableMatches) {
    // FNV-1a over the 256 values from index 0 on.
    M_SetRandomIndex(255);
    u32 hash = 2166136261u;
    i32 sum = 0;
    for (i32 i = 0; i < 256; i++) {
        i32 v = M_Random();
        sum += v;
        hash = (hash ^ (u32)v) * 16777619u;
    }
    EXPECT_EQ(sum, 33438);
    // The sum would not notice two entries changing places; the hash depends on their order.
    EXPECT_EQ(hash, 0x3fe7c4cbu);
    EXPECT_EQ(M_GetRandomIndex(), 255);
}

// Points the video globals at a 4 by 2 frame owned by the fixture. They are saved before being
// replaced and put back in TearDown, because the row pointers die with the fixture.
class ScreenShotTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        dir = cinder::MakeTempDir(true);
        savedWidth = vid_ScreenWidth, savedHeight = vid_ScreenHeight, savedOffset = vid_ScreenOffset;
        savedD3D = vid_D3DActive;
        vid_ScreenWidth = 4;
        vid_ScreenHeight = 2;
        vid_ScreenOffset = rows;
        vid_D3DActive = 0;
        cinder::ClearConsole();
    }
    void TearDown() override {
        vid_ScreenWidth = savedWidth, vid_ScreenHeight = savedHeight, vid_ScreenOffset = savedOffset;
        vid_D3DActive = savedD3D;
        // Leaves the temporary directory before it is deleted.
        cinder::RestoreWorkingDir();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    static void Touch(const char* name) { std::ofstream(name) << "x"; }
    static bool Exists(const char* name) { return access(name, F_OK) == 0; }
    void Shoot() {
        char cmd[] = "screenshot";
        char* argv[] = {cmd, nullptr};
        M_ScreenShot(1, argv);
    }

    // The pixels straddle the encoder's limit: 0xBF is the largest value stored as itself, while
    // 0xC0 and above need a count byte in front.
    u8 row0[4] = {0xBF, 0xC0, 0x00, 0xFF};
    u8 row1[4] = {0x10, 0x20, 0xC1, 0x05};
    u8* rows[2] = {row0, row1};
    std::string dir;
    i32 savedWidth = 0, savedHeight = 0;
    u8** savedOffset = nullptr;
    u8 savedD3D = 0;
};

TEST_F(ScreenShotTest, WithoutAVideoModeNothingIsWritten) {
    vid_ScreenWidth = vid_ScreenHeight = 0;   // as under -novideo
    vid_ScreenOffset = nullptr;
    Shoot();
    EXPECT_FALSE(Exists("SHOT00.pcx"));
    EXPECT_EQ(cinder::ConsoleText(), "Unable to save SHOT00.pcx\n");
}

TEST_F(ScreenShotTest, WritesAnEncodedPcx) {
    Shoot();
    std::vector<u8> expect(128, 0);
    // The frame's last column and row, 3 and 1, are stored as 16-bit little-endian values,
    // followed by its width and height, 4 and 2.
    const u8 head[] = {10, 5, 1, 8, 0, 0, 0, 0, 3, 0, 1, 0, 4, 0, 2, 0};
    memcpy(expect.data(), head, sizeof(head));
    expect[65] = 1;
    expect[66] = 4;
    expect[68] = 2;
    // Row 0 takes six bytes, as 0xC0 and 0xFF each get the prefix 0xC1, a run of one; row 1 takes
    // five, its 0xC1 being doubled. The closing 12 introduces the palette.
    const u8 image[] = {0xBF, 0xC1, 0xC0, 0x00, 0xC1, 0xFF, 0x10, 0x20, 0xC1, 0xC1, 0x05, 12};
    expect.insert(expect.end(), image, image + sizeof(image));
    for (i32 i = 0; i < 256; i++) {
        u8 rgb[3];
        VID_GetPaletteColor(i, &rgb[0], &rgb[1], &rgb[2]);
        expect.insert(expect.end(), rgb, rgb + 3);
    }
    EXPECT_EQ(cinder::ReadFileBytes("SHOT00.pcx"), expect);
    EXPECT_EQ(cinder::ConsoleText(), "SCREENSHOT\n");
}

TEST_F(ScreenShotTest, TakesTheFirstFreeNumber) {
    Touch("SHOT00.pcx");
    Touch("SHOT01.pcx");
    Shoot();
    EXPECT_TRUE(Exists("SHOT02.pcx"));

    unlink("SHOT00.pcx");
    Shoot();
    // The freed number is used again before 03. The size is header, encoded pixels and 256 * 3
    // palette bytes, 908 in all.
    EXPECT_EQ(cinder::ReadFileBytes("SHOT00.pcx").size(), 128u + 12 + 768);
}

// A name taken by a pipe or a directory is passed over, and what holds it stays as it was.
TEST_F(ScreenShotTest, ANameTakenByAPipeOrADirectoryIsPassedOver) {
    // Opening a pipe for writing normally blocks until a reader comes, so a shot that tried it
    // could hang here.
    ASSERT_EQ(mkfifo("SHOT00.pcx", 0600), 0);
    ASSERT_EQ(mkdir("SHOT01.pcx", 0700), 0);
    Shoot();
    EXPECT_EQ(cinder::ConsoleText(), "SCREENSHOT\n");
    EXPECT_EQ(cinder::ReadFileBytes("SHOT02.pcx").size(), 128u + 12 + 768);
    struct stat st;
    ASSERT_EQ(stat("SHOT00.pcx", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 3) << "nothing left beside them";
}

// Nothing at the scratch name beside the screenshot holds the frame or is written through.
TEST_F(ScreenShotTest, NoPipeLinkOrDirectoryBesideTheShotHoldsTheFrame) {
    playerfiles::RunCases(
        dir + "/SHOT00.pcx", [this] { Shoot(); }, [](const std::string& out) { return out == "SCREENSHOT\n"; },
        [](const playerfiles::Case& c) { return c.atScratch || c.kind == playerfiles::kDanglingLink; });
}

TEST_F(ScreenShotTest, AllNamesTakenWritesNothing) {
    char name[16];
    for (i32 n = 0; n < 100; n++) {
        snprintf(name, sizeof(name), "SHOT%02d.pcx", n);
        Touch(name);
    }
    Shoot();
    EXPECT_EQ(cinder::ConsoleText(), "M_ScreenShot: Couldn't create a PCX\n") << "a whole line";
    // Still the single byte that Touch wrote.
    EXPECT_EQ(cinder::ReadFileBytes("SHOT00.pcx").size(), 1u);
}

TEST_F(ScreenShotTest, NoFileNoScreenshotLine) {
    vid_D3DActive = 1;
    Shoot();
    EXPECT_FALSE(Exists("SHOT00.pcx"));
    EXPECT_EQ(cinder::ConsoleText(), "");

    vid_D3DActive = 0;
    // The target's directories do not exist, so no file can be created through the link. The
    // message names SHOT00, so a dangling link does not count as a taken name, unlike the pipe and
    // the directory above.
    ASSERT_EQ(symlink("missing/dir/file", "SHOT00.pcx"), 0);  // a name that cannot be opened
    Shoot();
    EXPECT_EQ(cinder::ConsoleText(), "Unable to save SHOT00.pcx\n");
}

}  // namespace
