// The driver in a Direct3D mode: the texture-memory rule, frames drawn by the device and presented,
// the room rules of the execute-buffer ring, suppressed state changes and polygons split into fans.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "display/display.h"
#include "display/vid_driver.h"
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"
#include "support/cinder_test.h"

namespace {

// Sets a Direct3D mode on the test device, draws through the driver's ring of execute buffers, and
// checks both the buffer counts and the ARGB pixels presented. SetD3D has to come first, as it
// sets the d that Current and Triangle use; drawing then goes between BeginScene and EndScene, or
// through the VD_ calls for a whole frame. Polygon coordinates count from the middle of the
// 320x200 screen with y growing downwards, so (x, y) is seen at pixel (160 + x, 100 + y). Shutdown
// must precede the object counts, because a living driver holds its objects.
constexpr i32 D3D_320 = 10, FULL_320 = 2;
u8 g_palette[768];

struct D3DDriver : ::testing::Test {
    VidDriver* d = nullptr;
    void SetUp() override {
        cinder::StartCore();
        PLAT_DDTestReset();
        for (i32 i = 0; i < 768; i++) g_palette[i] = (u8)(i * 7 + i / 3);
    }
    void TearDown() override {
        VD_Shutdown();
        EXPECT_EQ(PLAT_DDLiveObjects(), 0);
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
        PLAT_D3DTestSetTextureMemory(4u << 20);
        PLAT_DDTestReset();
    }
    void SetD3D() {
        VD_CreateModeList(0, 0, 0);
        i32 mode = D3D_320;
        ASSERT_EQ(VD_SetMode(&mode, g_palette, g_palette), 1);
        ASSERT_EQ(mode, D3D_320);
        d = VD_Driver();
        ASSERT_TRUE(d->IsDirect3D());
        ASSERT_EQ(d->ring.size(), 10u);
    }
    // Looked up afresh on each call, because a draw that flushes moves ringIndex on; a reference
    // kept across draws would show the old buffer.
    VidExecBuffer& Current() { return *d->ring[(size_t)d->ringIndex]; }
    static VidTLVertex V(f32 x, f32 y, u32 color = 0xFFFF0000) { return {x, y, 0.5f, 1, color, 0, 0, 0}; }
    void Triangle(i32 blend = 0) {
        // These corners run clockwise on the screen, so counter-clockwise culling leaves the
        // triangle alone, and it covers pixel (160, 100).
        VidTLVertex t[3] = {V(-10, -10), V(10, -10), V(0, 10)};
        d->DrawTriangleArray(t, blend, 0);
    }
};

TEST_F(D3DDriver, TextureMemoryBelow500000FallsBack) {
    struct Case {
        u32 memory;
        u8 d3d;
        i32 mode;
        const char* printed;
    };
    // The limit is inclusive: exactly 500000 bytes keep the Direct3D mode. Below it VD_SetMode
    // returns 0, as it does for a software mode, and writes the mode it really set back into mode.
    for (Case c : {Case{400000, 0, FULL_320, "Insufficient texture memory\nReturning to default video mode\n"},
                   Case{500000, 1, D3D_320, ""}}) {
        PLAT_D3DTestSetTextureMemory(c.memory);
        VD_CreateModeList(0, 0, 0);
        i32 mode = D3D_320;
        cinder::ClearConsole();
        EXPECT_EQ(VD_SetMode(&mode, g_palette, g_palette), c.d3d) << c.memory;
        EXPECT_EQ(mode, c.mode) << c.memory;
        EXPECT_EQ(cinder::ConsoleText(), c.printed) << c.memory;
        VD_Shutdown();
    }
}

TEST_F(D3DDriver, FramesAreDrawnByTheDeviceTheSameEveryRunAndSoftwareReturns) {
    std::vector<std::vector<u32>> runs;
    for (i32 run = 0; run < 2; run++) {
        SetD3D();
        i32 pitch = 0;
        EXPECT_EQ(VD_BeginFrame(&pitch), nullptr) << "the device draws, there is no frame to lock";
        VidTLVertex quad[4] = {V(-50, -40), V(50, -40), V(50, 40), V(-50, 40)};
        VD_DrawFlatPoly(quad, 4, 0);
        VidTLVertex glass[3] = {V(-60, -60, 0x8000FF00), V(0, -60, 0x8000FF00), V(-60, 0, 0x8000FF00)};
        VD_DrawFlatPoly(glass, 3, 1);
        VD_EndFrame();
        i32 w, h;
        const u32* f = PLAT_DisplayLastFrame(&w, &h);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(w, 320);
        runs.emplace_back(f, f + (size_t)w * h);
        EXPECT_EQ(f[(size_t)70 * w + 200], 0xFFFF0000u) << "the red quad";
        EXPECT_EQ(f[(size_t)5 * w + 5], 0xFF000000u) << "cleared to black";
        // Row 62, column 115 is (-45, -38): inside the quad, and inside the triangle because -45 -
        // 38 = -83 is below -60, where its slanted edge runs. The triangle's alpha is 0x80, so its
        // green mixes with the red.
        u32 glassOverQuad = f[(size_t)62 * w + 115];
        EXPECT_NE(glassOverQuad, 0xFFFF0000u) << "the blended triangle over the quad";
        EXPECT_NE(glassOverQuad & 0xFF00, 0u) << "with some of its green";
        VD_Shutdown();
    }
    EXPECT_TRUE(runs[0] == runs[1]);
    // Back in a software mode the software picture is shown.
    VD_CreateModeList(0, 0, 0);
    i32 mode = FULL_320;
    ASSERT_EQ(VD_SetMode(&mode, g_palette, g_palette), 0);
    i32 pitch = 0;
    u8* frame = VD_BeginFrame(&pitch);
    ASSERT_NE(frame, nullptr);
    for (i32 y = 0; y < 200; y++) memset(frame + (size_t)y * pitch, 3, 320);
    VD_EndFrame();
    i32 w, h;
    const u32* f = PLAT_DisplayLastFrame(&w, &h);
    // Index 3 reads palette bytes 9 to 11, which SetUp filled with 66, 73 and 80, so the pixel is
    // 0xFF424950.
    EXPECT_EQ(f[(size_t)70 * w + 200], 0xFF000000u | (u32)g_palette[9] << 16 | (u32)g_palette[10] << 8 | g_palette[11]);
}

TEST_F(D3DDriver, ATriangleWithEightFreeVerticesFlushesTheBuffer) {
    SetD3D();
    d->BeginScene(1);
    VidTLVertex pentagon[5] = {V(0, -20), V(20, 0), V(10, 20), V(-10, 20), V(-20, 0)};
    d->DrawPolygon(pentagon, 5, 0, 0);
    // A buffer holds 100 vertices: 5 + 29 * 3 = 92 leaves 8. Three more would fit, but with 8 free
    // the driver flushes; in the next test 10 free are still enough.
    for (i32 i = 0; i < 29; i++) Triangle();
    ASSERT_EQ(d->ringIndex, 0);
    EXPECT_EQ(Current().FreeVertices(), 8);
    Triangle();
    EXPECT_EQ(d->ringIndex, 1) << "the full buffer was executed";
    EXPECT_EQ(Current().vertexCount, 3);
    d->EndScene(0);
}

TEST_F(D3DDriver, TheRingWrapsAfterTenBuffers) {
    SetD3D();
    d->BeginScene(1);
    // 31 triangles fill a buffer to 7 free vertices; the 311th starts the first buffer again.
    for (i32 i = 0; i < 310; i++) Triangle();
    // The tenth buffer is down to 7 free vertices but not yet executed, because the room is
    // checked when the next triangle comes.
    EXPECT_EQ(d->ringIndex, 9);
    Triangle();
    EXPECT_EQ(d->ringIndex, 0);
    EXPECT_EQ(Current().vertexCount, 3);
    d->EndScene(0);
    EXPECT_EQ(d->ringIndex, 1) << "the end of the frame executes and moves on";
}

TEST_F(D3DDriver, BlendOneActsAsTwoAndRepeatedStatesAppendNothing) {
    SetD3D();
    d->BeginScene(1);
    Triangle(2);
    // Taken after the first triangle has set blend 2, so the later difference is instructions
    // alone, 8 bytes a triangle. Vertices do not come out of freeBytes.
    i32 before = Current().freeBytes;
    i32 tris = Current().listTriangles;
    Triangle(1);
    Triangle(2);
    EXPECT_EQ(d->currentBlend, 2);
    EXPECT_EQ(Current().freeBytes, before - 16) << "two triangle items and no state";
    EXPECT_EQ(Current().listOpen, 1u);
    EXPECT_EQ(Current().listTriangles, tris + 2);
    Triangle(3);
    EXPECT_LT(Current().freeBytes, before - 16 - 8) << "a new blend appends its state";
    d->EndScene(0);
}

TEST_F(D3DDriver, APolygonNoBufferCanHoldIsSplitIntoFans) {
    SetD3D();
    d->BeginScene(1);
    VidTLVertex ring[40];
    for (i32 i = 0; i < 40; i++) ring[i] = V(std::cos(i * 0.157f) * 90, std::sin(i * 0.157f) * 90);
    d->DrawPolygon(ring, 40, 0, 0);
    // A fan of 33 vertices (the first and 32 more), then one of 9 sharing the last edge.
    EXPECT_EQ(Current().vertexCount, 42);
    EXPECT_EQ(Current().listTriangles, 38);
    const VidTLVertex* v = (const VidTLVertex*)Current().vertexStart;
    EXPECT_EQ(v[33].sx, v[0].sx) << "the second fan starts at the first vertex";
    EXPECT_EQ(v[34].sx, v[32].sx);
    d->EndScene(0);
    i32 w, h;
    const u32* f = PLAT_DisplayLastFrame(&w, &h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[(size_t)100 * w + 160], 0xFFFF0000u);
    // The pixel is (66, -54), at about 321 degrees between corners 35 and 36, and so beyond the
    // chord from corner 32 back to corner 0.
    EXPECT_EQ(f[(size_t)46 * w + 226], 0xFFFF0000u) << "inside the second fan";
}

TEST_F(D3DDriver, EachFailingDeviceStepHasItsCode) {
    struct Case {
        PlatD3DOp op;
        i32 skip, code;
    };
    // Begin-scene, execute and end-scene fail inside the constructor too, so it already runs a
    // scene while setting up. A skip of 0 fails the first call.
    const Case cases[] = {
        {PD3DOP_CREATEZBUFFER, 0, 18},       {PD3DOP_ATTACHZBUFFER, 0, 19},   {PD3DOP_CREATEDEVICE, 0, 21},
        {PD3DOP_CREATEVIEWPORT, 0, 24},      {PD3DOP_ADDVIEWPORT, 0, 25},     {PD3DOP_SETVIEWPORT, 0, 26},
        {PD3DOP_CREATEMATERIAL, 0, 31},      {PD3DOP_CREATEEXECUTEBUFFER, 0, 33}, {PD3DOP_LOCKEXECUTEBUFFER, 0, 34},
        {PD3DOP_UNLOCKEXECUTEBUFFER, 0, 35}, {PD3DOP_BEGINSCENE, 0, 36},      {PD3DOP_EXECUTE, 0, 37},
        {PD3DOP_ENDSCENE, 0, 38},            {PD3DOP_AVAILABLEMEMORY, 0, 50},
    };
    VidModeList list(VidModeSettings{1, 0, 0, 1, 1, 0, 1, 0});
    for (const Case& c : cases) {
        PLAT_D3DTestFail(c.op, PDD_ERR_GENERIC, c.skip);
        {
            // The inner braces destroy the failed driver before the device's test state is reset.
            VidDriver drv(list, D3D_320, 1, g_palette, g_palette);
            EXPECT_EQ(drv.failed, 1) << c.code;
            EXPECT_EQ(drv.failCode, c.code);
            EXPECT_EQ(drv.freeTextureMemory, 0);
        }
        PLAT_D3DTestReset();
    }
    VidDriver drv(list, D3D_320, 1, g_palette, g_palette);
    EXPECT_EQ(drv.failed, 0);
    EXPECT_EQ(drv.freeTextureMemory, (i32)PLAT_D3DFreeTextureMemory());
}

TEST_F(D3DDriver, TheRingIsSizedByTheDevicesLimits) {
    struct Case {
        u32 maxBuffer, maxVertices;
        i32 size, capacity;
    };
    // A limit of 0 means none. A device limit can lower the size from 8192 or the vertices from
    // 100 but not raise them: 9000 still gives 8192, and 4096 with 200 gives 96, the count a
    // 4096-byte buffer allows by itself.
    for (Case c : {Case{0, 0, 8192, 100}, Case{4096, 0, 4096, 96}, Case{0, 40, 8192, 40}, Case{4096, 200, 4096, 96},
                   Case{9000, 0, 8192, 100}}) {
        PLAT_D3DTestSetLimits(c.maxBuffer, c.maxVertices);
        SetD3D();
        EXPECT_EQ(d->execSize, c.size) << c.maxBuffer << " " << c.maxVertices;
        EXPECT_EQ(d->execCapacity, c.capacity) << c.maxBuffer << " " << c.maxVertices;
        EXPECT_EQ(Current().size, c.size);
        VD_Shutdown();
        PLAT_D3DTestReset();
    }
}

TEST_F(D3DDriver, TheDefaultStatesCullCounterClockwiseAndTheBackgroundIsTheMaterials) {
    SetD3D();
    const struct {
        u32 state, value;
    } expected[] = {{PD3DRS_CULLMODE, PD3DCULL_CCW},          {PD3DRS_WRAPU, 0},
                    {PD3DRS_WRAPV, 0},                        {PD3DRS_DITHERENABLE, 1},
                    {PD3DRS_SHADEMODE, PD3DSHADE_GOURAUD},    {PD3DRS_TEXTUREMAPBLEND, PD3DTBLEND_MODULATEALPHA},
                    {PD3DRS_TEXTUREPERSPECTIVE, 1},           {PD3DRS_TEXTUREMAG, PD3DFILTER_NEAREST},
                    {PD3DRS_TEXTUREMIN, PD3DFILTER_NEAREST},  {PD3DRS_ZFUNC, PD3DCMP_LESSEQUAL}};
    for (auto e : expected) EXPECT_EQ(PLAT_D3DGetState(d->device, e.state), e.value) << e.state;
    d->SetBackgroundColor(0, 0, 1);
    d->BeginScene(1);
    // Triangle's corners with the last two swapped, which reverses the winding.
    VidTLVertex counter[3] = {V(-10, -10), V(0, 10), V(10, -10)};
    d->DrawTriangleArray(counter, 0, 0);
    d->EndScene(0);
    i32 w, h;
    const u32* f = PLAT_DisplayLastFrame(&w, &h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[(size_t)100 * w + 160], 0xFF0000FFu) << "the counter-clockwise triangle is culled over the blue";
    // Green 255 fills its 6 bits (0x07E0), and blue 8 / 8 leaves 1 in the low 5.
    EXPECT_EQ(d->colorKeyPixel, 0x07E1u) << "(0, 255, 8) in 5-6-5";
}

TEST_F(D3DDriver, ALostDisplayRestoresTheZBufferAndTheSlots) {
    SetD3D();
    VD_PrecacheTextures();
    std::vector<u8> pixels(32 * 32, 5);
    u32 handle = VD_CreateTexture(pixels.data(), 32, 32, 0, 0);
    ASSERT_NE(handle, 0u);
    d->BeginScene(1);
    VidTLVertex quad[4] = {V(-20, -20), V(20, -20), V(20, 20), V(-20, 20)};
    d->DrawPolygon(quad, 4, 1, (i32)handle);
    d->EndScene(0);
    // After the draw the texture holds a slot. Losing the display takes that slot away, but the
    // record and its handle stay.
    ASSERT_GE(d->textureCache.Record(handle)->slot, 0);
    PLAT_DDTestLoseSurfaces();
    EXPECT_EQ(PLAT_D3DZBufferIsLost(d->zBuffer), PDD_ERR_SURFACELOST);
    d->RestoreSurfaces();
    EXPECT_EQ(PLAT_D3DZBufferIsLost(d->zBuffer), PDD_OK);
    EXPECT_EQ(d->textureCache.Record(handle)->slot, -1) << "the lost slot gave its texture up";
}

TEST_F(D3DDriver, ATextureReferenceIsClampedAndFreedOnce) {
    SetD3D();
    VD_PrecacheTextures();
    std::vector<u8> pixels(32 * 32, 5);
    VidTextureRef ref;
    ref.Create(32, 32, pixels.data());
    ASSERT_NE(ref.handle, 0u);
    const VidTextureRecord* rec = d->textureCache.Record(ref.handle);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->clamp1, 1);
    EXPECT_EQ(rec->clamp2, 1);
    ref.MakeCurrent();
    EXPECT_EQ(VD_CurrentTexture, ref.handle);
    // Free zeroes the handle, so it is copied first to look the record up afterwards; rec must not
    // be read past that point.
    u32 was = ref.handle;
    ref.Free();
    EXPECT_EQ(ref.handle, 0u);
    EXPECT_EQ(d->textureCache.Record(was), nullptr);
    // With handle 0 a second Free has nothing to release.
    ref.Free();
}

}  // namespace
