// A Direct3D mode set through the console: the display runs on the 3D device, a screenshot there
// writes no file, and back in a software mode screenshots work again.
#include <gtest/gtest.h>
#include <filesystem>
#include "core/common.h"
#include "tests/display/display_util.h"

namespace {

using disptest::Console;

struct D3DMode : disptest::Display {};

TEST_F(D3DMode, ScreenshotWritesNoFileInADirect3DMode) {
    StartDisplay();
    std::filesystem::remove("SHOT00.pcx");
    EXPECT_EQ(Console("vid_setmode 10"), "");
    EXPECT_EQ(vid_D3DActive, 1);
    DISP_BeginFrame();
    DISP_EndFrame();
    cinder::ClearConsole();
    M_ScreenShot(0, nullptr);
    EXPECT_EQ(cinder::ConsoleText(), "");
    EXPECT_FALSE(std::filesystem::exists("SHOT00.pcx")) << "no software frame to save";
    EXPECT_EQ(Console("vid_setmode 2"), "");
    EXPECT_EQ(vid_D3DActive, 0);
    DrawRamp();
    cinder::ClearConsole();
    M_ScreenShot(0, nullptr);
    EXPECT_EQ(cinder::ConsoleText(), "SCREENSHOT\n");
    EXPECT_TRUE(std::filesystem::exists("SHOT00.pcx"));
    std::filesystem::remove("SHOT00.pcx");
}

}  // namespace
