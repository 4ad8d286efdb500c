// The platform layer's files, floating-point modes and message queue.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include "host/sys.h"
#include "platform/platform.h"
#include "support/cinder_test.h"

namespace {

TEST(PlatformCore, MapPathMatchesComponentsWithoutRegardToCase) {
    std::string dir = cinder::MakeTempDir();
    mkdir((dir + "/Sounds").c_str(), 0777);
    std::ofstream(dir + "/Sounds/Door.WAV") << "x";
    struct Case { std::string in, out; } cases[] = {
        {dir + "\\SOUNDS\\door.wav", dir + "/Sounds/Door.WAV"},
        {dir + "/sounds/DOOR.wav", dir + "/Sounds/Door.WAV"},
        {dir + "\\sounds\\new.wav", dir + "/Sounds/new.wav"},       // a file to be created keeps its name
        {dir + "\\missing\\a.txt", dir + "/missing/a.txt"},
    };
    for (const auto& c : cases) {
        char out[512];
        ASSERT_TRUE(PLAT_MapPath(c.in.c_str(), out, sizeof(out))) << c.in;
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    char tiny[4];
    EXPECT_FALSE(PLAT_MapPath(cases[0].in.c_str(), tiny, sizeof(tiny)));
    EXPECT_TRUE(PLAT_FileExists((dir + "\\sounds\\DOOR.WAV").c_str()));
    EXPECT_TRUE(PLAT_RemoveFile((dir + "\\sounds\\DOOR.WAV").c_str()));
    EXPECT_FALSE(PLAT_FileExists((dir + "/Sounds/Door.WAV").c_str()));
}

TEST(PlatformCore, ListDirFiltersByPattern) {
    std::string dir = cinder::MakeTempDir();
    for (const char* n : {"SHOT00.pcx", "shot01.PCX", "other.txt"}) std::ofstream(dir + "/" + n) << "x";
    ASSERT_TRUE(PLAT_MakeDir((dir + "\\Slot1").c_str()));
    std::set<std::string> seen;
    ASSERT_TRUE(PLAT_ListDir(dir.c_str(), "shot??.pcx",
                             [](const char* name, bool, void* user) { ((std::set<std::string>*)user)->insert(name); },
                             &seen));
    EXPECT_EQ(seen, (std::set<std::string>{"SHOT00.pcx", "shot01.PCX"}));
    bool slotIsDir = false;
    PLAT_ListDir(dir.c_str(), "slot*", [](const char*, bool isDir, void* user) { *(bool*)user = isDir; }, &slotIsDir);
    EXPECT_TRUE(slotIsDir);
    EXPECT_FALSE(PLAT_ListDir((dir + "/nothere").c_str(), "*", [](const char*, bool, void*) {}, nullptr));
}

TEST(PlatformCore, RoundingModesChangeConversions) {
    volatile double v = 2.7, n = -2.5;
    PLAT_FPUTruncate();
    EXPECT_TRUE(PLAT_FPUIsTruncating());
    EXPECT_EQ(std::llrint(v), 2);
    EXPECT_EQ(std::llrint(n), -2);
    PLAT_FPUNearest();
    EXPECT_FALSE(PLAT_FPUIsTruncating());
    EXPECT_EQ(std::llrint(v), 3);
    EXPECT_EQ(std::llrint(n), -2);  // ties to even
}

TEST(PlatformCore, SignalsBecomeCloseRequestsAndTheQueueKeepsOrder) {
    PlatMsg m;
    while (PLAT_PeekMessage(&m)) {
    }
    PLAT_InstallSignalHandlers();
    PLAT_PostMessage(WM_PAINT, 0, 0);
    raise(SIGTERM);
    ASSERT_TRUE(PLAT_PeekMessage(&m));
    EXPECT_EQ(m.msg, WM_PAINT);
    ASSERT_TRUE(PLAT_PeekMessage(&m));
    EXPECT_EQ(m.msg, WM_CLOSE);
    EXPECT_FALSE(PLAT_PeekMessage(&m));
}

TEST(PlatformCore, TheCloseRequestDestroysTheWindow) {
    ASSERT_TRUE(PLAT_CreateWindow("Cindervale Demo", 0, 0, 1, 1));
    PlatMsg m;
    while (PLAT_PeekMessage(&m)) {
    }
    PLAT_DefWindowProc(WM_CLOSE, 0, 0);
    EXPECT_FALSE(PLAT_WindowExists());
    ASSERT_TRUE(PLAT_PeekMessage(&m));
    EXPECT_EQ(m.msg, WM_DESTROY);
}

}  // namespace
