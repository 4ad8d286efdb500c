// The display device: its driver and modes, presentation of flips and window blits as ARGB, keyed
// fast blits, lost surfaces, injected failures and the window placement metrics.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/plat_display.h"
#include "platform/platform.h"
#include "host/sys.h"
#include "support/cinder_test.h"

namespace {

// Runs the display device through its public calls and checks the results in return codes, in
// locked surface memory and in the last presented frame, which is read back as ARGB pixels. The
// fixture gives each test a fresh device and fails it if an object is still alive after the
// device's release. Most tests set a cooperative level, then a mode or a window size, then create
// surfaces, because surfaces take their format, and primaries their size, from what is current.
// Pixels are written under a lock, which must be undone before a flip. The test hooks and the
// window state take no device argument, so the fixture resets around each test.
struct PlatDisplay : ::testing::Test {
    PlatDD* dd = nullptr;
    void SetUp() override {
        PLAT_DDTestReset();
        ASSERT_EQ(PLAT_DDCreate(nullptr, &dd), PDD_OK);
    }
    void TearDown() override {
        PLAT_DDRelease(dd);
        // The count is read after the device's release, so it covers the device as well as
        // anything a test left behind, and before the reset that follows.
        EXPECT_EQ(PLAT_DDLiveObjects(), 0) << "every object is released";
        PLAT_DDTestReset();
    }
    // A full-screen flipping chain in the given mode.
    PlatDDSurface* FullScreen(int32_t w, int32_t h, int32_t bits) {
        // The exclusive level has to come first, since a mode change without it is refused with
        // PDD_ERR_NOEXCLUSIVEMODE. These are EXPECTs because gtest's ASSERT macros return void and
        // cannot stand in a function with a result, so after a failure the caller may get null.
        EXPECT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_FULLSCREEN | PDDSCL_EXCLUSIVE | PDDSCL_ALLOWMODEX), PDD_OK);
        EXPECT_EQ(PLAT_DDSetDisplayMode(dd, w, h, bits), PDD_OK);
        PlatSurfaceDesc d{};
        // The flags name the fields that are filled in. Width and height are left out because a
        // primary takes its size from the mode just set.
        d.flags = PDDSD_CAPS | PDDSD_BACKBUFFERCOUNT;
        d.caps = PDDSCAPS_PRIMARYSURFACE | PDDSCAPS_FLIP | PDDSCAPS_COMPLEX;
        d.backBufferCount = 1;
        PlatDDSurface* p = nullptr;
        EXPECT_EQ(PLAT_DDCreateSurface(dd, &d, &p), PDD_OK);
        return p;
    }
    // Creates a surface that the caller must release. No pixel format is asked for, so the surface
    // gets the current one, which is 16 bits on the desktop.
    PlatDDSurface* Offscreen(int32_t w, int32_t h, uint32_t caps = PDDSCAPS_OFFSCREENPLAIN) {
        PlatSurfaceDesc d{};
        d.flags = PDDSD_CAPS | PDDSD_WIDTH | PDDSD_HEIGHT;
        d.caps = caps;
        d.width = w;
        d.height = h;
        PlatDDSurface* s = nullptr;
        EXPECT_EQ(PLAT_DDCreateSurface(dd, &d, &s), PDD_OK);
        return s;
    }
};

struct Modes {
    std::vector<PlatSurfaceDesc> list;
    // Static, so that it fits the plain callback pointer; the list arrives through the user
    // argument. The descriptor is copied, so nothing depends on the pointer after the callback
    // returns.
    static void Add(const PlatSurfaceDesc* m, void* user) { ((Modes*)user)->list.push_back(*m); }
};

TEST_F(PlatDisplay, OneDefaultDriverOnA565DesktopWithTheFixedModeList) {
    struct Driver {
        bool guid;
        std::string name;
    };
    std::vector<Driver> drivers;
    // The lambda captures nothing, as it must to become a plain function pointer, and reaches the
    // vector through the user argument.
    PLAT_DDEnumerate([](const PlatGuid* g, const char*, const char* name, void* u) {
        ((std::vector<Driver>*)u)->push_back({g != nullptr, name});
    }, &drivers);
    ASSERT_EQ(drivers.size(), 1u);
    // The default driver is listed with a null GUID, the same value SetUp passes to create the
    // device.
    EXPECT_FALSE(drivers[0].guid);
    EXPECT_EQ(drivers[0].name, "display");

    PlatSurfaceDesc desktop{};
    ASSERT_EQ(PLAT_DDGetDisplayMode(dd, &desktop), PDD_OK);
    EXPECT_EQ(desktop.format.bitCount, 16u);
    EXPECT_EQ(desktop.format.redMask, 0xF800u);
    EXPECT_EQ(desktop.format.greenMask, 0x07E0u);
    EXPECT_EQ(desktop.format.blueMask, 0x001Fu);
    EXPECT_EQ(PLAT_DDQueryInterface(dd, PDD_IFACE_DRAW2), PDD_OK);
    EXPECT_EQ(PLAT_DDQueryInterface(dd, PDD_IFACE_3D), PDD_OK) << "the virtual 3D device";

    Modes all, modeX;
    ASSERT_EQ(PLAT_DDEnumDisplayModes(dd, 0, Modes::Add, &all), PDD_OK);
    ASSERT_EQ(PLAT_DDEnumDisplayModes(dd, PDDSCAPS_MODEX, Modes::Add, &modeX), PDD_OK);
    // Each size is listed twice, first with 8 bits and then with 16, so i / 2 picks the size and i
    // % 2 the depth. Entry 5, for example, is 400x300 at 16 bits.
    const int32_t sizes[8][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384},
                                 {640, 400}, {640, 480}, {800, 600}, {1024, 768}};
    ASSERT_EQ(all.list.size(), 16u);
    for (size_t i = 0; i < 16; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all.list[i].width, sizes[i / 2][0]);
        EXPECT_EQ(all.list[i].height, sizes[i / 2][1]);
        EXPECT_EQ(all.list[i].format.bitCount, i % 2 ? 16u : 8u);
        // Entries 0 to 3 are 320x200 and 320x240 in both depths. They are the four modes that the
        // filtered enumeration returns, and the unfiltered one includes them too.
        EXPECT_EQ((all.list[i].caps & PDDSCAPS_MODEX) != 0, i < 4);
    }
    EXPECT_EQ(modeX.list.size(), 4u);
}

TEST_F(PlatDisplay, AFlipPresentsThePageThroughItsPalette) {
    PlatDDSurface* primary = FullScreen(320, 200, 8);
    ASSERT_TRUE(primary);
    PlatDDSurface* back = nullptr;
    ASSERT_EQ(PLAT_DDSurfaceGetBackBuffer(primary, &back), PDD_OK);
    PlatPaletteEntry entries[256] = {};
    // Red, green and blue in that order: 10, 20, 30 is presented as 0xFF0A141E. Every entry except
    // 1 and 200 stays black.
    entries[1] = {10, 20, 30, 0};
    entries[200] = {255, 128, 1, 0};
    PlatDDPalette* pal = nullptr;
    ASSERT_EQ(PLAT_DDCreatePalette(dd, 0x4C, entries, &pal), PDD_OK);
    ASSERT_EQ(PLAT_DDSurfaceSetPalette(primary, pal), PDD_OK);

    void* mem;
    int32_t pitch;
    ASSERT_EQ(PLAT_DDSurfaceLock(back, PDDLOCK_WAIT, &mem, &pitch), PDD_OK);
    EXPECT_GT(pitch, 320) << "rows are padded, so no caller may take the width for the pitch";
    void* again;
    // A second lock of a locked surface is refused. It is handed the same pitch variable that the
    // pixel writes below use, so the refusal must leave a usable value there.
    EXPECT_EQ(PLAT_DDSurfaceLock(back, PDDLOCK_WAIT, &again, &pitch), PDD_ERR_SURFACEBUSY);
    uint8_t* rows = (uint8_t*)mem;
    rows[0] = 1;
    rows[pitch * 199 + 319] = 200;
    // The lock is on the back page, yet it blocks the flip of the whole chain. The same flip
    // succeeds once the page is unlocked.
    ASSERT_EQ(PLAT_DDSurfaceFlip(primary, PDDFLIP_WAIT), PDD_ERR_SURFACEBUSY);
    ASSERT_EQ(PLAT_DDSurfaceUnlock(back), PDD_OK);
    // Read after the refused flip, so the difference of one belongs to the successful flip alone.
    uint32_t before = PLAT_DisplayPresentCount();
    ASSERT_EQ(PLAT_DDSurfaceFlip(primary, PDDFLIP_WAIT), PDD_OK);
    EXPECT_EQ(PLAT_DisplayPresentCount(), before + 1);

    int32_t w, h;
    const uint32_t* frame = PLAT_DisplayLastFrame(&w, &h);
    ASSERT_TRUE(frame);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    // The frame is packed without padding, so pixel (x, y) is at y * w + x, unlike the locked
    // memory with its pitch. Pixel 1 was never written and shows as opaque black, so alpha is 0xFF
    // whatever the palette holds.
    EXPECT_EQ(frame[0], 0xFF0A141Eu);
    EXPECT_EQ(frame[1], 0xFF000000u);
    EXPECT_EQ(frame[199 * 320 + 319], 0xFFFF8001u);

    // A palette change shows at once.
    entries[1] = {0, 0, 255, 0};
    ASSERT_EQ(PLAT_DDPaletteSetEntries(pal, 1, 1, &entries[1]), PDD_OK);
    // No flip comes between the palette change and this read; the page already shown is presented
    // again with the new colours.
    EXPECT_EQ(PLAT_DisplayLastFrame(&w, &h)[0], 0xFF0000FFu);
    // Start 200 plus count 57 makes 257, one past the 256 entries. A range that runs over is
    // refused, not cut short.
    EXPECT_EQ(PLAT_DDPaletteSetEntries(pal, 200, 57, entries), PDD_ERR_INVALIDPARAMS);

    PLAT_DDPaletteRelease(pal);
    PLAT_DDSurfaceRelease(back);   // goes with its primary
    PLAT_DDSurfaceRelease(primary);
}

TEST_F(PlatDisplay, AWindowBlitPresents565Expanded) {
    ASSERT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL | PDDSCL_NOWINDOWCHANGES), PDD_OK);
    // The client size is set before the primary is created, because a windowed primary is as large
    // as the client area.
    PLAT_DisplayFrameWindow(4, 2);
    PlatSurfaceDesc d{};
    d.flags = PDDSD_CAPS;
    d.caps = PDDSCAPS_PRIMARYSURFACE;
    PlatDDSurface* primary = nullptr;
    ASSERT_EQ(PLAT_DDCreateSurface(dd, &d, &primary), PDD_OK);
    PlatDDSurface* back = Offscreen(4, 2);
    ASSERT_EQ(PLAT_DDSurfaceGetDesc(back, &d), PDD_OK);
    EXPECT_EQ(d.format.bitCount, 16u) << "a window has the desktop's format";

    const uint16_t pixels[8] = {0xFFFF, 0x0000, 0xF800, 0x07E0, 0x001F, 0x8410, 0x0841, 0x7BEF};
    void* mem;
    int32_t pitch;
    ASSERT_EQ(PLAT_DDSurfaceLock(back, 0, &mem, &pitch), PDD_OK);
    // Copied row by row, 4 pixels or 8 bytes each, because the pitch may be larger than the row.
    for (int32_t y = 0; y < 2; y++) memcpy((uint8_t*)mem + y * pitch, pixels + 4 * y, 8);
    ASSERT_EQ(PLAT_DDSurfaceUnlock(back), PDD_OK);
    PlatRect client;
    PLAT_DDGetClientRect(&client);
    ASSERT_EQ(PLAT_DDSurfaceBlt(primary, &client, back, nullptr, PDDBLT_WAIT, 0), PDD_OK);

    int32_t w, h;
    const uint32_t* frame = PLAT_DisplayLastFrame(&w, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    // The top bits of each channel are repeated in its low bits, so full intensity becomes 255.
    // For 0x8410, red and blue are 16, giving 16 << 3 | 16 >> 2 = 0x84, and green is 32, giving 32
    // << 2 | 32 >> 4 = 0x82.
    const uint32_t expected[8] = {0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFF00FF00,
                                  0xFF0000FF, 0xFF848284, 0xFF080808, 0xFF7B7D7B};
    for (int32_t i = 0; i < 8; i++) EXPECT_EQ(frame[i], expected[i]) << i;

    // A colour fill of the primary shows too.
    ASSERT_EQ(PLAT_DDSurfaceBlt(primary, nullptr, nullptr, nullptr, PDDBLT_COLORFILL, 0x001F), PDD_OK);
    // The fill value is a raw 5-6-5 pixel, here pure blue. Index 7 is the last pixel, which was
    // grey before, so the null rectangle reached the far corner.
    EXPECT_EQ(PLAT_DisplayLastFrame(&w, &h)[7], 0xFF0000FFu);
    // A window resized while its primary is locked keeps the locked memory until the unlock.
    ASSERT_EQ(PLAT_DDSurfaceLock(primary, 0, &mem, &pitch), PDD_OK);
    PLAT_DisplayFrameWindow(8, 4);
    ASSERT_EQ(PLAT_DDSurfaceGetDesc(primary, &d), PDD_OK);
    EXPECT_EQ(d.width, 4);
    // Clears the two rows of the old 4x2 size through the pointer from before the resize. If the
    // resize had replaced the memory at once, this would write to a buffer that is gone.
    memset(mem, 0, (size_t)pitch * 2);
    ASSERT_EQ(PLAT_DDSurfaceUnlock(primary), PDD_OK);
    ASSERT_EQ(PLAT_DDSurfaceGetDesc(primary, &d), PDD_OK);
    EXPECT_EQ(d.width, 8);
    // Back to 4 pixels wide, which the next check needs: a right edge of 5 would fit inside the 8
    // pixel window.
    PLAT_DisplayFrameWindow(4, 2);
    PlatRect outside = {2, 0, 5, 2};
    EXPECT_EQ(PLAT_DDSurfaceBlt(primary, &outside, back, nullptr, 0, 0), PDD_ERR_INVALIDRECT);
    PLAT_DDSurfaceRelease(back);
    PLAT_DDSurfaceRelease(primary);
}


// Every 5-6-5 value presents as the two tables of its bytes gave it before the conversion was made
// eight pixels a step, in a row whose width leaves a few pixels over.
TEST_F(PlatDisplay, Every565ValuePresentsAsItsBytesTablesGaveIt) {
    // Each pixel is split into its two bytes. The low byte holds blue and the lower three green
    // bits, the high byte red and the upper three, and their results share no bits, so OR joins
    // them. For 0x8410, low[0x10] gives 0x000084 and high[0x84] gives 0xFF848200, together
    // 0xFF848284.
    uint32_t low[256], high[256];
    for (uint32_t v = 0; v < 256; v++) {
        uint32_t b5 = v & 31, gLow = v >> 5, gHigh = v & 7, r5 = v >> 3;
        low[v] = (b5 << 3 | b5 >> 2) | (gLow << 2) << 8;
        high[v] = 0xFF000000u | (r5 << 3 | r5 >> 2) << 16 | (gHigh << 5 | gHigh >> 1) << 8;
    }
    constexpr int32_t W = 259, H = 256;   // 32 steps of 8 and 3 over a row; every value once at least
    ASSERT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL | PDDSCL_NOWINDOWCHANGES), PDD_OK);
    PLAT_DisplayFrameWindow(W, H);
    PlatSurfaceDesc d{};
    d.flags = PDDSD_CAPS;
    d.caps = PDDSCAPS_PRIMARYSURFACE;
    PlatDDSurface* primary = nullptr;
    ASSERT_EQ(PLAT_DDCreateSurface(dd, &d, &primary), PDD_OK);
    PlatDDSurface* back = Offscreen(W, H);
    void* mem;
    int32_t pitch;
    ASSERT_EQ(PLAT_DDSurfaceLock(back, 0, &mem, &pitch), PDD_OK);
    // Each pixel holds its own index modulo 65536. The 66304 pixels pass the last value by 768, so
    // 0 comes again at row 253, column 9.
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) ((uint16_t*)((uint8_t*)mem + y * pitch))[x] = (uint16_t)(y * W + x);
    ASSERT_EQ(PLAT_DDSurfaceUnlock(back), PDD_OK);
    ASSERT_EQ(PLAT_DDSurfaceBlt(primary, nullptr, back, nullptr, PDDBLT_WAIT, 0), PDD_OK);
    int32_t w, h;
    const uint32_t* frame = PLAT_DisplayLastFrame(&w, &h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    int32_t wrong = 0;
    for (int32_t i = 0; i < W * H; i++) {
        const uint16_t v = (uint16_t)i;
        // The counter goes up only on a mismatch, as && stops before it otherwise. All errors are
        // counted, but only the first five are printed.
        if (frame[i] != (low[v & 255] | high[v >> 8]) && wrong++ < 5) ADD_FAILURE() << "value " << v << ": " << frame[i];
    }
    EXPECT_EQ(wrong, 0);
    PLAT_DDSurfaceRelease(back);
    PLAT_DDSurfaceRelease(primary);
}
TEST_F(PlatDisplay, BltFastLeavesTheSourceKeyOut) {
    // No mode is set here, so the surfaces have the desktop's 16 bits and the helpers can move
    // pixels as uint16_t. With a single row they need no pitch.
    PlatDDSurface* dst = Offscreen(3, 1);
    PlatDDSurface* src = Offscreen(3, 1, PDDSCAPS_OFFSCREENPLAIN | PDDSCAPS_SYSTEMMEMORY);
    auto put = [](PlatDDSurface* s, uint16_t a, uint16_t b, uint16_t c) {
        void* mem;
        int32_t pitch;
        ASSERT_EQ(PLAT_DDSurfaceLock(s, 0, &mem, &pitch), PDD_OK);
        uint16_t v[3] = {a, b, c};
        memcpy(mem, v, 6);
        PLAT_DDSurfaceUnlock(s);
    };
    auto get = [](PlatDDSurface* s, int32_t x) {
        void* mem;
        int32_t pitch;
        EXPECT_EQ(PLAT_DDSurfaceLock(s, 0, &mem, &pitch), PDD_OK);
        uint16_t v;
        memcpy(&v, (uint8_t*)mem + 2 * x, 2);
        PLAT_DDSurfaceUnlock(s);
        return v;
    };
    put(dst, 7, 7, 7);
    put(src, 1, 0, 2);
    // Without a key every pixel goes, key flag or not.
    ASSERT_EQ(PLAT_DDSurfaceBltFast(dst, 0, 0, src, nullptr, PDDBLTFAST_SRCCOLORKEY), PDD_OK);
    EXPECT_EQ(get(dst, 1), 0);
    // The 7s are written again so that a skipped pixel can be told from a copied 0.
    put(dst, 7, 7, 7);
    ASSERT_EQ(PLAT_DDSurfaceSetColorKey(src, 0, 0), PDD_OK);
    // The source 1, 0, 2 over 7, 7, 7 gives 1, 7, 2, because the middle pixel equals the key.
    ASSERT_EQ(PLAT_DDSurfaceBltFast(dst, 0, 0, src, nullptr, PDDBLTFAST_SRCCOLORKEY | PDDBLTFAST_WAIT), PDD_OK);
    EXPECT_EQ(get(dst, 0), 1);
    EXPECT_EQ(get(dst, 1), 7);
    EXPECT_EQ(get(dst, 2), 2);
    // Three pixels starting at x = 1 would end at 4 on a surface 3 wide. The blit is refused, not
    // clipped.
    EXPECT_EQ(PLAT_DDSurfaceBltFast(dst, 1, 0, src, nullptr, 0), PDD_ERR_INVALIDRECT);
    PLAT_DDSurfaceRelease(dst);
    PLAT_DDSurfaceRelease(src);
}

TEST_F(PlatDisplay, LostSurfacesRefuseUntilRestoredInTheirOwnMode) {
    PlatDDSurface* primary = FullScreen(640, 480, 8);
    PlatDDSurface* sys = Offscreen(8, 8, PDDSCAPS_OFFSCREENPLAIN | PDDSCAPS_SYSTEMMEMORY);
    PlatDDSurface* back = nullptr;
    PLAT_DDSurfaceGetBackBuffer(primary, &back);
    PLAT_DDTestLoseSurfaces();
    EXPECT_EQ(PLAT_DDSurfaceIsLost(primary), PDD_ERR_SURFACELOST);
    EXPECT_EQ(PLAT_DDSurfaceIsLost(sys), PDD_OK) << "system memory is never lost";
    void* mem;
    int32_t pitch;
    // The loss reaches the back page as well as the primary it hangs on.
    EXPECT_EQ(PLAT_DDSurfaceLock(back, 0, &mem, &pitch), PDD_ERR_SURFACELOST);
    EXPECT_EQ(PLAT_DDSurfaceFlip(primary, 0), PDD_ERR_SURFACELOST);

    // Back at the desktop the chain cannot come back; in its mode again it can.
    ASSERT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL), PDD_OK);
    EXPECT_EQ(PLAT_DDSurfaceRestore(primary), PDD_ERR_WRONGMODE);
    ASSERT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_FULLSCREEN | PDDSCL_EXCLUSIVE), PDD_OK);
    // The mode must be the chain's own 640x480 at 8 bits, and the exclusive level has to be
    // regained before it can be set.
    ASSERT_EQ(PLAT_DDSetDisplayMode(dd, 640, 480, 8), PDD_OK);
    EXPECT_EQ(PLAT_DDSurfaceRestore(primary), PDD_OK);
    EXPECT_EQ(PLAT_DDSurfaceRestore(back), PDD_OK);
    EXPECT_EQ(PLAT_DDSurfaceFlip(primary, 0), PDD_OK);
    PLAT_DDSurfaceRelease(sys);
    PLAT_DDSurfaceRelease(primary);
}

TEST_F(PlatDisplay, InjectedFailuresComeAfterTheirSkipsForTheirCount) {
    // Skip one call, then fail two: the first call passes, the second and third return the
    // injected error, and the fourth is back to normal.
    PLAT_DDTestFail(PDDOP_SETCOOPERATIVELEVEL, PDD_ERR_GENERIC, 1, 2);
    EXPECT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL), PDD_OK);
    EXPECT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL), PDD_ERR_GENERIC);
    EXPECT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL), PDD_ERR_GENERIC);
    EXPECT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL), PDD_OK);

    // The device's own refusals.
    EXPECT_EQ(PLAT_DDSetDisplayMode(dd, 320, 200, 8), PDD_ERR_NOEXCLUSIVEMODE);
    PlatDD* other = nullptr;
    ASSERT_EQ(PLAT_DDCreate(nullptr, &other), PDD_OK);
    ASSERT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_FULLSCREEN | PDDSCL_EXCLUSIVE), PDD_OK);
    // Only one device at a time can hold the exclusive level, and dd already has it.
    EXPECT_EQ(PLAT_DDSetCooperativeLevel(other, PDDSCL_FULLSCREEN | PDDSCL_EXCLUSIVE), PDD_ERR_EXCLUSIVEMODEALREADYSET);
    EXPECT_EQ(PLAT_DDSetDisplayMode(dd, 321, 200, 8), PDD_ERR_INVALIDMODE);
    // The size is listed, but only with 8 and 16 bits.
    EXPECT_EQ(PLAT_DDSetDisplayMode(dd, 320, 200, 24), PDD_ERR_INVALIDMODE);
    PLAT_DDRelease(other);
    PlatGuid nothing = {};
    // A non-null GUID asks for a particular driver, and the only one there is has none. The call
    // fails, so there is no new device to release.
    EXPECT_EQ(PLAT_DDCreate(&nothing, &other), PDD_ERR_NOTFOUND);
}

TEST_F(PlatDisplay, TheWindowKeepsItsClientSizeInsideAFrame) {
    PLAT_DDTestSetWindowMetrics(PlatBorders{3, 20, 3, 3}, PlatRect{0, 0, 800, 600});
    PLAT_DisplayFrameWindow(640, 480);
    PLAT_DisplayMoveWindow(10, 30);
    PlatRect outer;
    int32_t cw, ch;
    PLAT_DisplayWindowGeometry(&outer, &cw, &ch);
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 480);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 30);
    // The frame is added around the client area: 640 + 3 + 3 = 646 across and 480 + 20 + 3 = 503
    // down.
    EXPECT_EQ(outer.right - outer.left, 646);
    EXPECT_EQ(outer.bottom - outer.top, 503);
    PLAT_DisplayShowCursor(false);
    PLAT_DisplayShowCursor(false);
    EXPECT_FALSE(PLAT_DisplayCursorShown());
    // One show undoes two hides, so the cursor state is a flag and not a nesting count.
    PLAT_DisplayShowCursor(true);
    EXPECT_TRUE(PLAT_DisplayCursorShown());
}

// With a window (SDL's dummy driver here): full screen is desktop full screen and back, frames go
// to the window's renderer, and the focus changes a switch causes never reach the game.
TEST_F(PlatDisplay, OnAWindowFullScreenIsTheDesktopsAndSwitchesKeepTheFocus) {
    const char* old = getenv("SDL_VIDEODRIVER");
    // Copied because setenv may invalidate the string getenv returned. Later, old is only compared
    // with null.
    std::string saved = old ? old : "";
    // Set before the window is created, since SDL picks its video driver when video starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    cinder::SetArgs({});
    ASSERT_TRUE(PLAT_CreateWindow("Cindervale Demo", 0, 0, 1, 1, true));
    SDL_Window* w = (SDL_Window*)PLAT_SDLWindow();
    ASSERT_TRUE(w);
    PlatMsg m;
    // Drops the messages from the window's creation, so the list collected below holds only what
    // this test causes.
    while (PLAT_PeekMessage(&m)) {
    }

    PlatDDSurface* primary = FullScreen(320, 200, 8);
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    ASSERT_EQ(PLAT_DDSurfaceFlip(primary, 0), PDD_OK);
    EXPECT_TRUE(SDL_GetRenderer(w)) << "the frame went to the window";
    PLAT_DDSurfaceRelease(primary);
    ASSERT_EQ(PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL), PDD_OK);
    // The SDL constant has more than one bit, and a zero result means the window is in neither
    // kind of full screen.
    EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) << "back to the desktop";

    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    focus.window.windowID = SDL_GetWindowID(w);
    // Despite its name, moved carries a close request. It stands for the messages that must
    // survive while the focus loss queued ahead of it is discarded.
    SDL_Event moved = focus;
    moved.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&focus), 1);
    ASSERT_EQ(SDL_PushEvent(&moved), 1);
    // The window work comes after both events are queued, since what is already waiting is what
    // gets filtered.
    PLAT_DisplayFrameWindow(320, 200);
    PLAT_DisplayMoveWindow(0, 0);   // the end of a mode's window work
    std::vector<i32> got;
    while (PLAT_PeekMessage(&m)) got.push_back(m.msg);
    EXPECT_EQ(got, std::vector<i32>{PMSG_CLOSE}) << "only the focus change is dropped";
    int cw, ch;
    SDL_GetWindowSize(w, &cw, &ch);
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 200);

    // The window goes before the device, which TearDown releases later. The queue is then emptied
    // so that no message reaches a later test.
    PLAT_DestroyWindow();
    while (PLAT_PeekMessage(&m)) {
    }
    // A variable that was not set before is removed, not set to an empty string, which is a
    // different state for code that reads it.
    old ? setenv("SDL_VIDEODRIVER", saved.c_str(), 1) : unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
