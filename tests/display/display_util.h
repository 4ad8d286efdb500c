// The display started on the headless device over a game directory with a known palette, once per
// test, and what a test reads of it.
#pragma once
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/res.h"
#include "display/display.h"
#include "display/vid_driver.h"
#include "host/sys.h"
#include "platform/plat_display.h"
#include "support/cinder_test.h"

namespace disptest {

// The palette of the test game: entry i is (i, 255 - i, i / 2).
inline u8 PaletteByte(i32 index, i32 channel) {
    return (u8)(channel == 0 ? index : channel == 1 ? 255 - index : index / 2);
}

inline void MakeGameOnce() {
    static bool made = false;
    cinder::StartCore();
    if (made) return;
    made = true;
    std::string dir = cinder::MakeTempDir(true);
    std::string pal;
    for (i32 i = 0; i < 256; i++)
        for (i32 c = 0; c < 3; c++) pal += (char)PaletteByte(i, c);
    std::filesystem::create_directories(dir + "/ZOR");
    std::ofstream(dir + "/ZOR/MORVANE.PAL", std::ios::binary) << pal;
    std::ofstream(dir + "/ZOR/DEFAULT.PAL", std::ios::binary) << pal;
    RES_Init();
}

// Runs a console line and returns what it printed.
inline std::string Console(const char* line) {
    cinder::ClearConsole();
    CON_ExecuteCommand(line, 0);
    CON_RunFrameCommands();
    return cinder::ConsoleText();
}

struct Display : ::testing::Test {
    // Set by a test before StartDisplay to shape the device.
    void StartDisplay(const std::vector<std::string>& args = {}) {
        MakeGameOnce();
        cinder::SetArgs(args);
        DISP_Init();
        VID_Init();
        for (const char* v : {"GAMMA 0.8", "BRIGHTNESS 0.5", "CONTRAST 0.5"}) CON_ExecuteCommand(v, 0);
    }
    void SetUp() override { PLAT_DDTestReset(); }
    void TearDown() override {
        VID_Shutdown();
        DISP_Shutdown();
        EXPECT_EQ(PLAT_DDLiveObjects(), 0) << "the display released everything";
        EXPECT_EQ(disp_Up, 0);
        PLAT_DDTestReset();
        cinder::SetArgs({});
    }
    // Draws index (x + y) & 255 at every pixel through the row table and presents the frame.
    static void DrawRamp() {
        DISP_BeginFrame();
        for (i32 y = 0; y < vid_ScreenHeight; y++)
            for (i32 x = 0; x < vid_ScreenWidth; x++) vid_ScreenOffset[y][x] = (u8)(x + y);
        DISP_EndFrame();
    }
    static std::vector<u32> Frame(i32* w, i32* h) {
        const u32* f = PLAT_DisplayLastFrame(w, h);
        return f ? std::vector<u32>(f, f + (size_t)*w * (size_t)*h) : std::vector<u32>();
    }
};

}  // namespace disptest
