// The software video driver and the flat interface: the fail code of every construction step, the
// fallback to the default mode, frames as the player sees them, lost surfaces, and the texture cache.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "display/display.h"
#include "display/vid_driver.h"
#include "host/sys.h"
#include "platform/plat_display.h"
#include "support/cinder_test.h"
#include "support/null_vid_driver.h"

namespace {

// Checks the software modes on the headless device, where PLAT_DDTest calls inject failing steps,
// lost surfaces, a second driver or another desktop depth. Some tests build a VidDriver directly
// and read its fail code; others go through the flat VD_ calls, listing the modes, setting one,
// then beginning, filling and ending a frame, and compare the ARGB picture presented with
// g_palette. What shapes the mode list has to be injected before the list is made. After each test
// the fixture shuts the driver down, counts the objects left and resets the device.
const VidModeSettings FLAT_SETTINGS = {1, 0, 0, 1, 1, 0, 1, 0};
constexpr i32 WINDOW_320 = 0, FULL_320 = 2, FULL_640 = 7;

u8 g_palette[768];

struct Driver : ::testing::Test {
    void SetUp() override {
        cinder::StartCore();
        PLAT_DDTestReset();
        // Refilled for each test, because one of them overwrites the last entry. The mix of i * 7
        // and i / 3 gives neighbouring channels different values.
        for (i32 i = 0; i < 768; i++) g_palette[i] = (u8)(i * 7 + i / 3);
    }
    void TearDown() override {
        VD_Shutdown();
        EXPECT_EQ(PLAT_DDLiveObjects(), 0) << "every display object is released";
        PLAT_DDTestReset();
    }
    static void ListModes() { VD_CreateModeList(0, 0, 0); }
    // One frame of index (3x + y) & 255 through the flat interface; the presented ARGB frame.
    static std::vector<u32> Present(i32* w, i32* h) {
        i32 pitch = 0;
        u8* frame = VD_BeginFrame(&pitch);
        // This is an EXPECT because ASSERT cannot be used in a function that returns a value; the
        // loop therefore tests frame again.
        EXPECT_TRUE(frame);
        for (i32 y = 0; frame && y < vd_ScreenHeight; y++)
            for (i32 x = 0; x < vd_ScreenWidth; x++) frame[y * pitch + x] = (u8)(3 * x + y);
        VD_EndFrame();
        const u32* f = PLAT_DisplayLastFrame(w, h);
        return std::vector<u32>(f, f + (size_t)*w * (size_t)*h);
    }
    static u32 Argb(i32 r, i32 g, i32 b) { return 0xFF000000u | (u32)r << 16 | (u32)g << 8 | (u32)b; }
};

TEST_F(Driver, EveryConstructionStepHasItsFailCode) {
    PLAT_DDTestSecondDriver(true);
    VidModeList list(FLAT_SETTINGS);
    // Index 10 is the second driver's mode just because that driver was switched on before the
    // list was built.
    const i32 SECOND_320 = 10;
    struct Case {
        i32 mode;
        PlatDDOp op;
        // Lets that many calls succeed first: skip 1 on PDDOP_CREATESURFACE fails the window's
        // second surface, giving code 11 instead of 9. PDDOP_COUNT matches no step, so the two
        // rows with it are the runs that must succeed.
        i32 skip;
        i32 code;
    } cases[] = {
        {FULL_320, PDDOP_CREATE, 0, 1},
        {SECOND_320, PDDOP_CREATE, 0, 2},
        {FULL_320, PDDOP_QUERYINTERFACE, 0, 3},
        {FULL_320, PDDOP_SETCOOPERATIVELEVEL, 0, 6},
        {FULL_320, PDDOP_SETDISPLAYMODE, 0, 7},
        {WINDOW_320, PDDOP_SETCOOPERATIVELEVEL, 0, 8},
        {FULL_320, PDDOP_CREATESURFACE, 0, 9},
        {WINDOW_320, PDDOP_CREATESURFACE, 0, 9},
        {FULL_320, PDDOP_GETBACKBUFFER, 0, 10},
        {WINDOW_320, PDDOP_CREATESURFACE, 1, 11},
        {WINDOW_320, PDDOP_CREATECLIPPER, 0, 12},
        {WINDOW_320, PDDOP_CLIPPERSETWINDOW, 0, 13},
        {WINDOW_320, PDDOP_SETCLIPPER, 0, 14},
        {FULL_320, PDDOP_GETDESC, 0, 15},
        {WINDOW_320, PDDOP_GETDESC, 0, 15},
        {FULL_320, PDDOP_SETPALETTE, 0, 16},
        {FULL_320, PDDOP_SETPALETTE, 1, 17},
        {FULL_320, PDDOP_BLT, 2, 51},   // the two fills of the set-up itself do not count
        {FULL_320, PDDOP_FLIP, 2, 52},
        {WINDOW_320, PDDOP_BLT, 0, 53},
        {FULL_320, PDDOP_COUNT, 0, 0},
        {WINDOW_320, PDDOP_COUNT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " op " << c.op << " skip " << c.skip);
        PLAT_DDTestFail(c.op, PDD_ERR_GENERIC, c.skip);
        VidDriver* d = new VidDriver(list, c.mode, 1, g_palette, g_palette);
        EXPECT_EQ(d->failed, c.code != 0);
        EXPECT_EQ(d->failCode, c.code);
        EXPECT_EQ(d->freeTextureMemory, 0);
        delete d;
        EXPECT_EQ(PLAT_DDLiveObjects(), 0) << "a failed driver leaves nothing behind";
        // A failure that was not reached, such as PDDOP_COUNT, would otherwise stay armed for the
        // next case.
        PLAT_DDTestFail(c.op, PDD_OK, 0, 0);
    }
}

TEST_F(Driver, AModeThatFailsFallsBackToTheDefaultAndSaysWhich) {
    ListModes();
    // One failure is armed: the 640 mode uses it up, so the default then succeeds. The 0 that
    // VD_SetMode returns marks a software mode, not an error.
    PLAT_DDTestFail(PDDOP_SETDISPLAYMODE, PDD_ERR_INVALIDMODE);
    i32 mode = FULL_640;
    EXPECT_EQ(VD_SetMode(&mode, g_palette, g_palette), 0);
    EXPECT_EQ(mode, FULL_320) << "the mode set is written back";
    EXPECT_EQ(vd_ScreenWidth, 320);
    EXPECT_EQ(vd_ScreenHeight, 200);
    ASSERT_TRUE(VD_Driver());
    EXPECT_FALSE(VD_Driver()->failed);
    EXPECT_EQ(VD_IsWindowed(), 0);

    // When the default cannot be set either, the program ends naming it.
    PLAT_DDTestFail(PDDOP_SETDISPLAYMODE, PDD_ERR_INVALIDMODE, 0, 2);
    // Two failures are armed this time, one for each mode tried; fail=7 is the code of the
    // display-mode step in the table above.
    mode = FULL_640;
    std::string fatal = cinder::FatalMessage([&] { VD_SetMode(&mode, g_palette, g_palette); });
    EXPECT_EQ(fatal, "Could not set default video mode (320x200x8) fail=7\n");
    EXPECT_EQ(VD_Driver(), nullptr);
}

TEST_F(Driver, FullScreenShowsThePaletteAndAWindowThe565Table) {
    ListModes();
    i32 mode = FULL_320;
    ASSERT_EQ(VD_SetMode(&mode, g_palette, g_palette), 0);
    i32 w, h;
    std::vector<u32> frame = Present(&w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    for (i32 y : {0, 1, 199})
        for (i32 x : {0, 5, 100, 319}) {
            // At x = 100, y = 1 this is 301 & 255 = 45, so the pixel shows palette bytes 135 to
            // 137, which are 222, 229 and 236.
            i32 c = (3 * x + y) & 255;
            EXPECT_EQ(frame[(size_t)(y * w + x)], Argb(g_palette[3 * c], g_palette[3 * c + 1], g_palette[3 * c + 2]))
                << x << "," << y;
        }

    mode = WINDOW_320;
    // Entry 255 becomes white for the 565 check at the end; x = 85 below reads it too, since 3 *
    // 85 = 255.
    memset(g_palette + 765, 255, 3);
    ASSERT_EQ(VD_SetMode(&mode, g_palette, g_palette), 0);
    EXPECT_EQ(VD_IsWindowed(), 1);
    PLAT_DisplayFrameWindow(320, 200);   // what the window layer does after a mode set
    frame = Present(&w, &h);
    ASSERT_EQ(w, 320);
    // Copying the top bits into the low ones keeps a full channel full: 31 becomes 248 | 7 = 255
    // and 63 becomes 252 | 3 = 255.
    auto wide = [](i32 v, i32 bits) { return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4); };
    for (i32 x : {0, 7, 85, 319}) {
        i32 c = (3 * x) & 255;
        // Each channel divided down to its bits (255 / 31 = 8, 255 / 63 = 4), then widened for the screen.
        u32 expected = Argb(wide(g_palette[3 * c] / 8, 5), wide(g_palette[3 * c + 1] / 4, 6),
                            wide(g_palette[3 * c + 2] / 8, 5));
        EXPECT_EQ(frame[(size_t)x], expected) << x;
    }
    EXPECT_EQ(VD_Driver()->colorTable[255], 0xFFFF) << "white stays white";
}

TEST_F(Driver, AnEightBitWindowRemapsToTheNearestSystemColour) {
    PLAT_DDTestSetDesktopBits(8);
    ListModes();
    i32 mode = WINDOW_320;
    u8 pal[768] = {};
    // The system palette is a 6 x 6 x 6 cube (steps of 51) followed by a grey ramp from 0 to 255.
    const u8 colours[][3] = {{0, 0, 0}, {255, 255, 255}, {3, 3, 3}, {100, 0, 0}, {51, 51, 51}, {200, 10, 250}};
    for (i32 i = 0; i < 6; i++) memcpy(pal + 3 * i, colours[i], 3);
    ASSERT_EQ(VD_SetMode(&mode, pal, pal), 0);
    VidDriver* d = VD_Driver();
    ASSERT_TRUE(d->display8Bit);
    EXPECT_TRUE(d->remapActive);
    EXPECT_EQ(d->remapTable[0], 0) << "black is in the cube and the ramp: the first one";
    // Cube indices are 36 * red + 6 * green + blue, counted in steps of 51. White is 5, 5, 5 =
    // 215; (100, 0, 0) is nearest to (102, 0, 0), or 2 * 36 = 72; (51, 51, 51) is 36 + 6 + 1 = 43;
    // (200, 10, 250) goes to 4, 0, 5 = 149.
    EXPECT_EQ(d->remapTable[1], 215);
    EXPECT_EQ(d->remapTable[2], 0) << "as far from black as from the ramp's (6, 6, 6): the lower index";
    EXPECT_EQ(d->remapTable[3], 72);
    EXPECT_EQ(d->remapTable[4], 43);
    EXPECT_EQ(d->remapTable[5], 149);
}

TEST_F(Driver, ADriverWithoutDirectCopyBlitsItsFrameSurface) {
    PLAT_DDTestSecondDriver(true);
    ListModes();
    i32 mode = 10;   // the second driver's 320x200
    ASSERT_EQ(VD_SetMode(&mode, g_palette, g_palette), 0);
    ASSERT_TRUE(VD_Driver()->surfaces[0]->surface) << "the frame goes through a surface of its own";
    i32 w, h;
    std::vector<u32> frame = Present(&w, &h);
    i32 c = (3 * 10 + 2) & 255;
    EXPECT_EQ(frame[(size_t)(2 * w + 10)], Argb(g_palette[3 * c], g_palette[3 * c + 1], g_palette[3 * c + 2]));
    EXPECT_EQ(frame[0], Argb(g_palette[0], g_palette[1], g_palette[2])) << "index 0 is drawn, not keyed out";
}

TEST_F(Driver, ALostFrameIsNotShownAndTheNextOneIs) {
    ListModes();
    i32 mode = FULL_320;
    ASSERT_EQ(VD_SetMode(&mode, g_palette, g_palette), 0);
    i32 pitch;
    VD_BeginFrame(&pitch);
    PLAT_DDTestLoseSurfaces();
    // Read after the loss and before VD_EndFrame, so that call alone can change the number.
    u32 shown = PLAT_DisplayPresentCount();
    VD_EndFrame();
    EXPECT_EQ(PLAT_DisplayPresentCount(), shown) << "the frame that found the surfaces lost is dropped";
    i32 w, h;
    Present(&w, &h);
    EXPECT_EQ(PLAT_DisplayPresentCount(), shown + 1);

    // Restores that keep failing are given a fresh cooperative level and ten more tries.
    PLAT_DDTestLoseSurfaces();
    PLAT_DDTestFail(PDDOP_RESTORE, PDD_ERR_GENERIC, 0, 10);
    VD_Driver()->RestoreSurfaces();
    EXPECT_EQ(PLAT_DDSurfaceIsLost(VD_Driver()->primary), PDD_OK);
    EXPECT_EQ(PLAT_DDSurfaceIsLost(VD_Driver()->backBuffer), PDD_OK);
}

// Records the virtual operations the flat interface reaches.
struct Recorder : NullVidDriver {
    std::vector<std::string> log;
    u32 next = 100;
    void Note(const std::string& s) { log.push_back(s); }
    void DrawPolygon(const VidTLVertex*, i32 count, i32 blend, i32 texture) override {
        Note("poly " + std::to_string(count) + " " + std::to_string(blend) + " " + std::to_string(texture));
    }
    u32 CreateTexture(i32 w, i32 h, i32 request, const u8*, i32, u8 c1, u8 c2) override {
        Note("create " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(request) + " " +
             std::to_string(c1) + std::to_string(c2) + " -> " + std::to_string(next));
        return next++;
    }
    void FreeTexture(u32 h) override { Note("free " + std::to_string(h)); }
};

TEST_F(Driver, CachedTexturesAreFreedWhenTheirKeyIsCachedAgain) {
    Recorder rec;
    // rec lives on this function's stack, so vd_Slots has to be cleared at the end, before
    // TearDown calls VD_Shutdown.
    vd_Slots = &rec;
    u8 pixels[4] = {};
    EXPECT_EQ(VD_FindTexture(7, 1), 0);
    VD_CacheTexture(7, 1, 2, 2, pixels);
    EXPECT_EQ(VD_CurrentTexture, 100u);
    VD_CacheTexture(7, 1, 2, 2, pixels);
    EXPECT_EQ(VD_CurrentTexture, 101u);
    // Cleared so that the 101 afterwards can come from VD_FindTexture alone.
    VD_CurrentTexture = 0;
    EXPECT_EQ(VD_FindTexture(7, 1), 1);
    EXPECT_EQ(VD_CurrentTexture, 101u);
    VidTLVertex quad[4] = {};
    // The first two calls use the current texture with blends 1 and 2. VD_DrawPoly passes on its
    // own texture 5 and blend 1, while the flat polygon goes out with texture 0 and its argument 1
    // turned into blend 2.
    VD_DrawTexPoly(quad, 4);
    VD_DrawTexPolyBlend(quad, 4);
    VD_DrawPoly(5, quad, 3, 0, 1);
    VD_DrawFlatPoly(quad, 4, 1);
    std::vector<std::string> expected = {"create 2x2 1 11 -> 100", "free 100",
                                         "create 2x2 1 11 -> 101", "poly 4 1 101", "poly 4 2 101", "poly 3 1 5",
                                         "poly 4 2 0"};
    EXPECT_EQ(rec.log, expected);
    vd_Slots = nullptr;
}

TEST(VidFrameKey, TheTranslationKeepsToItsOwnBits) {
    struct Case {
        i32 frame, translation;
        u32 key;
    } cases[] = {
        {5, 0, 5u},
        {5, 3, 5u | 3u << 23},
        {0, 63, 63u << 23},
        {0, 64, 0u},           // would reach 0x20000000, the wide half of a picture
        {1, 0x7F, 1u | 63u << 23},
    };
    for (const Case& c : cases) {
        // The translation takes 6 bits, 23 to 28: 0x7F is cut to 63 and 64 to 0, which leaves bits
        // 29 and 30 clear.
        u32 key = VD_FrameKey2(c.frame, c.translation);
        EXPECT_EQ(key, c.key) << c.frame << " " << c.translation;
        EXPECT_EQ(key & 0x60000000u, 0u);
    }
}

TEST_F(Driver, WithoutADriverNothingHappens) {
    // Starting values that are neither 0 nor the expected text, here and below, show that the
    // calls clear their outputs.
    i32 pitch = 9;
    EXPECT_EQ(VD_BeginFrame(&pitch), nullptr);
    EXPECT_EQ(pitch, 0);
    VD_EndFrame();
    VD_SuspendFrame();
    VD_ResumeFrame();
    EXPECT_EQ(VD_IsWindowed(), 1);
    EXPECT_EQ(VD_ModeCount(), 0);
    EXPECT_EQ(VD_DefaultMode(0), -1);
    EXPECT_EQ(VD_VideoDone(), 1);
    i32 mode = 0;
    EXPECT_EQ(VD_SetMode(&mode, g_palette, g_palette), 0);
    char text[8] = "x";
    i32 flags = 5;
    VD_DescribeMode(0, text, sizeof(text), &flags);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(flags, 0);
}

TEST_F(Driver, ASuspendedFrameResumesLocked) {
    ListModes();
    i32 mode = FULL_320;
    VD_SetMode(&mode, g_palette, g_palette);
    i32 pitch;
    VD_BeginFrame(&pitch);
    i32 frames = VD_Driver()->framesEnded;
    // Suspending ends the frame in full, hence the higher count, and resuming begins one without a
    // VD_BeginFrame by the caller, so VD_EndFrame must still close it.
    VD_SuspendFrame();
    EXPECT_EQ(VD_Driver()->inFrame, 0);
    EXPECT_EQ(VD_Driver()->framesEnded, frames + 1);
    VD_ResumeFrame();
    EXPECT_EQ(VD_Driver()->inFrame, 1);
    VD_EndFrame();
}

using DriverDeathTest = Driver;

TEST_F(DriverDeathTest, ADesktopDeeperThan16BitsEndsTheProgram) {
    // This style starts the program afresh for the child, which runs the test again from its
    // beginning, so the 24-bit setting is made there too. The exit happens in the child, so the
    // parent puts 16 bits back itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PLAT_DDTestSetDesktopBits(24);
    EXPECT_EXIT(ListModes(), ::testing::ExitedWithCode(1), "Please set your display color depth to 16-bit or less.");
    PLAT_DDTestSetDesktopBits(16);
}

}  // namespace
