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
    VidExecBuffer& Current() { return *d->ring[(size_t)d->ringIndex]; }
    static VidTLVertex V(f32 x, f32 y, u32 color = 0xFFFF0000) { return {x, y, 0.5f, 1, color, 0, 0, 0}; }
    void Triangle(i32 blend = 0) {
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
    EXPECT_EQ(f[(size_t)70 * w + 200], 0xFF000000u | (u32)g_palette[9] << 16 | (u32)g_palette[10] << 8 | g_palette[11]);
}

TEST_F(D3DDriver, ATriangleWithEightFreeVerticesFlushesTheBuffer) {
    SetD3D();
    d->BeginScene(1);
    VidTLVertex pentagon[5] = {V(0, -20), V(20, 0), V(10, 20), V(-10, 20), V(-20, 0)};
    d->DrawPolygon(pentagon, 5, 0, 0);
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
    EXPECT_EQ(f[(size_t)46 * w + 226], 0xFFFF0000u) << "inside the second fan";
}

}  // namespace
