// Palette, gamma and the video commands, with the window layer under them: the mode list as the
// console prints it, mode changes and their refusals, the desktop round trip, gamma tables and what
// the player sees through them, black and white, screenshots.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include "core/common.h"
#include "display_util.h"

namespace {

using disptest::Console;

// Runs the video console commands on a started display and checks the printed text, the mode
// globals and the pixels last presented. StartDisplay brings the display up, in a window when
// given -windowed, and Console returns what one command printed. DrawRamp puts palette index i in
// column i, so pixel i of Frame is the colour shown for that entry. Window metrics are set before
// StartDisplay, while the injected surface failure comes after it, so that start-up itself
// succeeds.
struct VidPal : disptest::Display {};

// Puts a newline between entries but none after the last, so an empty final entry makes the text
// end with one.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(s.empty() ? "" : "\n") + l;
    return s;
}

std::string Stats(i32 w, i32 h, i32 mode) {
    char text[160];
    snprintf(text, sizeof(text), "-----------\nvid_ScreenWidth: %d\nvid_ScreenHeight: %d\ncurrent mode: %d\n-----------\n", w,
             h, mode);
    return text;
}

TEST_F(VidPal, ThePrintedModeListAndTheDefaultModes) {
    StartDisplay();
    // Two windows, eight 8-bit full-screen modes and eight 3D modes, in the order that gives the
    // mode numbers used by the other tests.
    EXPECT_EQ(vid_NumModes, 18);
    EXPECT_EQ(Console("vid_printavailablemodes"),
              Lines({"======================================", " Available Video Modes:",
                     "    Mode 0: 320x200x16- WIN", "    Mode 1: 640x480x16- WIN", "    Mode 2: 320x200x8- MODEX",
                     "    Mode 3: 320x240x8- MODEX", "    Mode 4: 400x300x8-", "    Mode 5: 512x384x8-",
                     "    Mode 6: 640x400x8-", "    Mode 7: 640x480x8-", "    Mode 8: 800x600x8-",
                     "    Mode 9: 1024x768x8-", "    Mode 10: D3D 320x200x16- D3D ALPHA",
                     "    Mode 11: D3D 320x240x16- D3D ALPHA", "    Mode 12: D3D 400x300x16- D3D ALPHA",
                     "    Mode 13: D3D 512x384x16- D3D ALPHA", "    Mode 14: D3D 640x400x16- D3D ALPHA",
                     "    Mode 15: D3D 640x480x16- D3D ALPHA", "    Mode 16: D3D 800x600x16- D3D ALPHA",
                     "    Mode 17: D3D 1024x768x16- D3D ALPHA", "======================================", ""}));
    EXPECT_EQ(Console("vid_printusefulstats"), Stats(320, 200, 2)) << "full screen 320x200 by default";
    EXPECT_EQ(VD_IsWindowed(), 0);
}

TEST_F(VidPal, WindowedStartsInA320By200Window) {
    // The borders are left, top, right and bottom: the outer window is 3 + 320 + 3 = 326 wide and
    // 20 + 200 + 3 = 223 high.
    PLAT_DDTestSetWindowMetrics(PlatBorders{3, 20, 3, 3}, PlatRect{0, 0, 1024, 768});
    StartDisplay({"-windowed"});
    EXPECT_EQ(DISP_GetDefaultMode(), 0);
    EXPECT_EQ(Console("vid_printusefulstats"), Stats(320, 200, 0));
    EXPECT_EQ(VD_IsWindowed(), 1);
    PlatRect outer;
    i32 cw, ch;
    PLAT_DisplayWindowGeometry(&outer, &cw, &ch);
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 200);
    EXPECT_EQ(outer.right - outer.left, 326) << "the frame adds to the client area";
    EXPECT_EQ(outer.bottom - outer.top, 223);
}

TEST_F(VidPal, SetModeAndItsRefusals) {
    StartDisplay();
    // The cases run in order on one display. After vid_setmode 7 each refused line has to leave
    // 640x480 and mode 7 in place; 18 is the first number past the list. A change that works
    // prints nothing.
    struct Case {
        const char* line;
        const char* printed;
        i32 w, h, mode;
    } cases[] = {
        {"vid_setmode 7", "", 640, 480, 7},
        {"vid_setmode", "usage:  vid_setmode <video mode>\n", 640, 480, 7},
        {"vid_setmode 99", "Unable to set mode 99\n", 640, 480, 7},
        {"vid_setmode 18", "Unable to set mode 18\n", 640, 480, 7},
        {"vid_setmode -1", "Unable to set mode -1\n", 640, 480, 7},
        {"vid_setmode 10", "", 320, 200, 10},
        {"vid_setmode 1", "", 640, 480, 1},
        {"vid_setmode 9", "", 1024, 768, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Console(c.line), c.printed);
        EXPECT_EQ(Console("vid_printusefulstats"), Stats(c.w, c.h, c.mode));
        EXPECT_EQ(disp_CurrentMode, c.mode);
    }
}

TEST_F(VidPal, AFailedModeReportsTheDefaultItFellBackTo) {
    StartDisplay();
    // The failure spoils mode 7, while the surfaces of the default mode are still created. The
    // command prints nothing although mode 7 was not reached, so the mode in use has to be read
    // back.
    PLAT_DDTestFail(PDDOP_CREATESURFACE, PDD_ERR_OUTOFMEMORY);
    EXPECT_EQ(Console("vid_setmode 7"), "");
    EXPECT_EQ(Console("vid_printusefulstats"), Stats(320, 200, 2));
    EXPECT_EQ(disp_CurrentMode, 2);
}

TEST_F(VidPal, TheSameModeTwiceDoesNothing) {
    StartDisplay();
    Console("vid_setmode 7");
    VidDriver* driver = VD_Driver();
    // An unchanged count shows that the repeated command does not even present a frame.
    u32 shown = PLAT_DisplayPresentCount();
    Console("vid_setmode 7");
    EXPECT_EQ(VD_Driver(), driver);
    EXPECT_EQ(PLAT_DisplayPresentCount(), shown);
}

TEST_F(VidPal, TheDesktopRoundTripComesBack) {
    StartDisplay();
    // Hidden first, so that the trip has a state to restore: the cursor is shown on the desktop
    // and hidden again afterwards.
    PLAT_DisplayShowCursor(false);
    SYS_DialogMode(1);
    EXPECT_EQ(disp_CurrentMode, 1) << "the 640x480 window";
    EXPECT_EQ(disp_SavedMode, 2);
    EXPECT_EQ(vid_ScreenWidth, 640) << "the row table follows the window";
    EXPECT_TRUE(PLAT_DisplayCursorShown());
    // Drawing goes through the row table, so a table left over from 320x200 would not fit this
    // 640x480 window. The same is tried again after the way back.
    DrawRamp();
    SYS_DialogMode(0);
    EXPECT_EQ(disp_CurrentMode, 2);
    // -1 means that no mode is waiting to be restored.
    EXPECT_EQ(disp_SavedMode, -1);
    EXPECT_EQ(vid_ScreenWidth, 320);
    EXPECT_FALSE(PLAT_DisplayCursorShown());
    DrawRamp();

    // Already in the desktop's window: neither call changes the mode.
    Console("vid_setmode 1");
    VidDriver* driver = VD_Driver();
    SYS_DialogMode(1);
    SYS_DialogMode(0);
    EXPECT_EQ(VD_Driver(), driver);
    EXPECT_EQ(disp_CurrentMode, 1);
    EXPECT_EQ(disp_SavedMode, -1);
}

TEST_F(VidPal, AWindowLargerThanTheWorkAreaSitsAtItsTopLeft) {
    // The work area is 600x450. With its frame the 320x200 window is 328x228 and fits; the 640x480
    // one is 648x508 and does not, so only its top left corner can be kept on the area.
    PLAT_DDTestSetWindowMetrics(PlatBorders{4, 24, 4, 4}, PlatRect{100, 50, 700, 500});
    StartDisplay({"-windowed"});
    PlatRect outer;
    i32 cw, ch;
    PLAT_DisplayWindowGeometry(&outer, &cw, &ch);
    EXPECT_EQ(outer.left, 100) << "moved right onto the work area";
    EXPECT_EQ(outer.top, 50);
    Console("vid_setmode 1");
    PLAT_DisplayWindowGeometry(&outer, &cw, &ch);
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.bottom, 50 + 24 + 480 + 4) << "its bottom hangs below";
}

TEST_F(VidPal, GammaTables) {
    StartDisplay();
    // The values build on gamma 0.8 with brightness and contrast at 0.5, where entry 128 is 148.
    // Brightness 1 makes it 148 + 80 = 228 and brightness 0 makes it 148 - 80 = 68.
    struct Case {
        const char* setting;
        i32 at[4];     // entries 0, 1, 128, 255
    } cases[] = {
        {"GAMMA 0.8", {2, 5, 148, 255}},
        {"BRIGHTNESS 1", {82, 85, 228, 255}},
        {"BRIGHTNESS 0", {0, 0, 68, 176}},   // 255.5 - 80 rounds to even
        {"CONTRAST 0", {7, 15, 128, 254}},   // pulled toward 128
        {"CONTRAST 1", {2, 3, 162, 255}},    // pushed away from it
        {"GAMMA 1", {1, 2, 129, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Back to the base before each case, so one setting differs at a time and the order of the
        // cases does not matter.
        for (const char* v : {"GAMMA 0.8", "BRIGHTNESS 0.5", "CONTRAST 0.5"}) CON_ExecuteCommand(v, 0);
        CON_ExecuteCommand(c.setting, 0);
        const i32 idx[4] = {0, 1, 128, 255};
        for (i32 k = 0; k < 4; k++) EXPECT_EQ(vid_GammaTable[idx[k]], c.at[k]) << "entry " << idx[k];
        // The table for 3D has to follow the same settings byte for byte.
        EXPECT_EQ(memcmp(vid_GammaTable, vid_GammaTable3D, 256), 0);
    }
    // Brightness moves every entry by 80 before the clamp.
    u8 middle[256], bright[256];
    CON_ExecuteCommand("BRIGHTNESS 0.5", 0);
    memcpy(middle, vid_GammaTable, 256);
    CON_ExecuteCommand("BRIGHTNESS 1", 0);
    memcpy(bright, vid_GammaTable, 256);
    // An entry of 175 just reaches 255, and higher ones are held there.
    for (i32 i = 0; i < 256; i++) ASSERT_EQ(bright[i], std::min(255, middle[i] + 80)) << i;
}

TEST_F(VidPal, TheThreeSettingsAreSaved) {
    StartDisplay();
    CON_ExecuteCommand("GAMMA 0.25", 0);
    CON_ExecuteCommand("BRIGHTNESS 2", 0);   // clamped
    const std::string path = std::string(RES_GameDir()) + "/userdef.cfg";
    // A file left by an earlier run could be read by CON_ExecUserDefs and replace the values just
    // set.
    std::remove(path.c_str());
    CON_ExecUserDefs();   // only what start-up has read is saved
    CON_SaveUserDefs();
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    // CONTRAST is saved as well, although this test never sets it.
    for (const char* line : {"GAMMA 0.25\n", "BRIGHTNESS 1\n", "CONTRAST 0.5\n"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
    std::remove(path.c_str());
}

// The colour the player sees of each palette entry, full screen, is the palette through the gamma table.
TEST_F(VidPal, ThePresentedFrameShowsThePaletteThroughTheGammaTable) {
    StartDisplay();
    CON_ExecuteCommand("BRIGHTNESS 0.7", 0);
    DrawRamp();
    i32 w, h;
    std::vector<u32> frame = Frame(&w, &h);
    // The loop reads 256 pixels from the top row, so the row has to be at least that wide.
    ASSERT_EQ(w, 320);
    for (i32 i = 0; i < 256; i++) {
        u8 r, g, b;
        VID_GetPaletteColor(i, &r, &g, &b);
        // VID_GetPaletteColor returns the value after the gamma table, which is why r, g and b go
        // into the expected pixel unchanged.
        EXPECT_EQ(r, vid_GammaTable[disptest::PaletteByte(i, 0)]);
        ASSERT_EQ(frame[(size_t)i], 0xFF000000u | (u32)r << 16 | (u32)g << 8 | b) << i;
    }

    // In a window the same colours come through the 5-6-5 table.
    Console("vid_setmode 0");
    DrawRamp();
    frame = Frame(&w, &h);
    ASSERT_EQ(w, 320);
    for (i32 i = 0; i < 256; i++) {
        u8 c[3];
        VID_GetPaletteColor(i, &c[0], &c[1], &c[2]);
        // A red value of 100 becomes 100 / 8 = 12 and comes back as 12 << 3 | 12 >> 2 = 99. Green
        // keeps six bits, so 155 becomes 38 and comes back as 154.
        u32 r5 = c[0] / 8, g6 = c[1] / 4, b5 = c[2] / 8;
        u32 expected = 0xFF000000u | (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
        ASSERT_EQ(frame[(size_t)i], expected) << i;
    }
}

TEST_F(VidPal, BlackAndWhiteTogglesAndRestores) {
    StartDisplay();
    DrawRamp();
    i32 w, h;
    // Taken before the first command, to show that leaving black and white brings back exactly the
    // same colour.
    const u32 colour100 = Frame(&w, &h)[100];
    // Without an argument the command toggles. 5 turns grey on just as 1 does, and 0 turns it off,
    // or leaves it off when it already is.
    struct Case {
        const char* line;
        bool grey;
    } cases[] = {{"blackandwhite", true}, {"blackandwhite", false}, {"blackandwhite 1", true},
                 {"blackandwhite 5", true}, {"blackandwhite 0", false}, {"blackandwhite 0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Console(c.line);
        EXPECT_EQ(vid_BlackAndWhite, c.grey ? 1 : 0);
        EXPECT_EQ(vid_ColorMask, c.grey ? 0xFF00FF00u : 0xFFFFFFFFu);
        // The test draws no new ramp in the loop, so a changed colour comes from the palette and
        // not from other pixel indices.
        u32 shown = Frame(&w, &h)[100];
        // Entry 100 is (100, 155, 50): grey 101, not through the gamma table.
        EXPECT_EQ(shown, c.grey ? 0xFF656565u : colour100);
    }
}

TEST_F(VidPal, ScreenshotsOfOneFrameAreTheSameBytes) {
    StartDisplay();
    // Both shots are taken before DISP_EndFrame, so they read the same frame in memory.
    DISP_BeginFrame();
    for (i32 y = 0; y < vid_ScreenHeight; y++)
        for (i32 x = 0; x < vid_ScreenWidth; x++) vid_ScreenOffset[y][x] = (u8)(x * y);
    std::string shots[2];
    for (std::string& shot : shots) {
        // Removed before each shot, so that both are written under this name and the first file
        // cannot be read back as the second.
        std::remove("SHOT00.pcx");
        M_ScreenShot(0, nullptr);
        std::ifstream f("SHOT00.pcx", std::ios::binary);
        std::stringstream bytes;
        bytes << f.rdbuf();
        shot = bytes.str();
    }
    DISP_EndFrame();
    std::remove("SHOT00.pcx");
    // A 256-colour PCX file ends with a marker byte and 768 palette bytes, 769 in all. The check
    // also keeps the subtraction below from going under zero.
    ASSERT_GT(shots[0].size(), 769u);
    EXPECT_EQ(shots[0], shots[1]);
    const std::string palette = shots[0].substr(shots[0].size() - 768);
    for (i32 i = 0; i < 256; i++) {
        u8 r, g, b;
        VID_GetPaletteColor(i, &r, &g, &b);
        // The cast matters where char is signed: a byte of 200 would otherwise compare as -56.
        ASSERT_EQ((u8)palette[3 * i], r) << i;
        ASSERT_EQ((u8)palette[3 * i + 2], b) << i;
    }
}

TEST_F(VidPal, WithoutADisplayThereIsNoModeAndNoColour) {
    disptest::MakeGameOnce();
    cinder::SetArgs({"-novideo"});
    // These globals may still hold the size of an earlier test; from 0, the checks below show that
    // VID_Init sets no mode.
    vid_ScreenWidth = vid_ScreenHeight = 0;
    VID_Init();   // no display layer: no mode is set and nothing ends the program
    EXPECT_EQ(vid_ScreenWidth, 0);
    EXPECT_EQ(vid_ScreenHeight, 0);
    EXPECT_EQ(Console("vid_setmode 0"), "Unable to set mode 0\n");
    // Starting at 9 reveals an output left untouched. The three are unsigned, so a sum of 0 means
    // that each one is 0.
    u8 r = 9, g = 9, b = 9;
    VID_GetPaletteColor(3, &r, &g, &b);
    EXPECT_EQ(r + g + b, 0) << "black, not the caller's values";
}

}  // namespace
