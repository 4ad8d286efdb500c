// Fixtures of the particle and line tests: the particle pool cleared, the random index at 0, a frame
// of a chosen size seen from the origin straight down (view depth Z is world height -Z), and a
// recording fake for the flat polygons of the Direct3D paths.
#pragma once
#include <gtest/gtest.h>
#include <vector>
#include <cmath>
#include "core/common.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "tests/support/cinder_test.h"

namespace parttest {

struct FlatPoly {
    std::vector<VidTLVertex> vertices;
    u8 blended;
};

inline std::vector<FlatPoly>& FlatPolys() {
    static std::vector<FlatPoly> polys;
    return polys;
}

inline void RecordFlatPoly(const VidTLVertex* v, i32 count, u8 blended) {
    FlatPolys().push_back({std::vector<VidTLVertex>(v, v + count), blended});
}

// A translucency table whose entries tell both indices apart: row r, column c gives (r * 7 + c * 3) & 255.
inline u8 Blend(u32 row, u32 column) { return (u8)((row * 7 + column * 3) & 255); }

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        RV_InitParticles();
        M_SetRandomIndex(0);
        savedFrameTime = host_FrameTime;
        savedTrans = rv_TransTable;
        savedScreenOffset = vid_ScreenOffset;
        savedW = vid_ScreenWidth;
        savedH = vid_ScreenHeight;
        host_FrameTime = 0.1f;
        trans.resize(65536);
        for (u32 r = 0; r < 256; r++)
            for (u32 c = 0; c < 256; c++) trans[r * 256 + c] = Blend(r, c);
        rv_TransTable = trans.data();
        rv_FlatPolyDriver = RecordFlatPoly;
        FlatPolys().clear();
    }

    void TearDown() override {
        EXPECT_EQ(Walk(rv_FreeParticles) + Walk(rv_ActiveParticles), RV_MAXPARTICLES) << "a record was lost";
        EXPECT_EQ(Walk(rv_ActiveParticles), rv_NumActiveParticles);
        SYS_SetFPUDefault();
        vid_D3DActive = 0;
        host_FrameTime = savedFrameTime;
        rv_TransTable = savedTrans;
        vid_ScreenOffset = savedScreenOffset;
        vid_ScreenWidth = savedW;
        vid_ScreenHeight = savedH;
        rv_FlatPolyDriver = VD_DrawFlatPoly;
        rv_ViewSize = 1;
        RV_SetupViewport();
        RV_InitParticles();
    }

    static i32 Walk(i32 head) {
        i32 n = 0;
        for (i32 i = head; i >= 0 && n <= RV_MAXPARTICLES; i = rv_Particles[i].next) n++;
        return n;
    }

    // A software frame of width x height filled with background, depth 0 everywhere.
    void UseFrame(i32 width, i32 height, u8 background = 0) {
        vid_D3DActive = 0;
        vid_ScreenWidth = width;
        vid_ScreenHeight = height;
        rv_ViewSize = 1;
        RV_SetupViewport();
        pixels.assign((size_t)width * height, background);
        rows.resize((size_t)height);
        for (i32 y = 0; y < height; y++) rows[y] = pixels.data() + (size_t)y * width;
        vid_ScreenOffset = rows.data();
        RV_UpdateRenderOffsets();
        for (i32 y = 0; y < height; y++)
            for (i32 x = 0; x < width; x++) rv_ZBufferOffset[y][x] = 0;
        rv_ViewOrigin[0] = rv_ViewOrigin[1] = rv_ViewOrigin[2] = 0;
        rv_ViewYaw = rv_ViewPitch = rv_ViewRoll = 0;
        RV_SetupView();
    }

    // The same view under Direct3D: no buffers, flat polygons recorded.
    void UseHardware(i32 width, i32 height) {
        UseFrame(width, height);
        vid_D3DActive = 1;
        RV_SetupViewport();
        RV_SetupView();
    }

    // The world point that projects to screen (x, y) at view depth z.
    static void ScreenPoint(f32 x, f32 y, f32 z, f32* out) {
        out[0] = (x - rv_XCenter) * z / rv_XScale;
        out[1] = (rv_YCenter - y) * z / rv_YScale;
        out[2] = -z;
    }

    static u16 DepthAt(f32 z) { return (u16)((u32)FloatToInt(rv_ZScale / z + rv_ZBias) >> 16); }

    u8 Pixel(i32 x, i32 y) const { return pixels[(size_t)y * vid_ScreenWidth + x]; }
    static u16 Depth(i32 x, i32 y) { return rv_ZBufferOffset[y][x]; }

    // The pixels that differ from the background, (x, y) in row order.
    std::vector<std::pair<i32, i32>> Written(u8 background = 0) const {
        std::vector<std::pair<i32, i32>> out;
        for (i32 y = 0; y < vid_ScreenHeight; y++)
            for (i32 x = 0; x < vid_ScreenWidth; x++)
                if (Pixel(x, y) != background) out.push_back({x, y});
        return out;
    }

    std::vector<u8> pixels;
    std::vector<u8*> rows;
    std::vector<u8> trans;
    f32 savedFrameTime = 0;
    u8* savedTrans = nullptr;
    u8** savedScreenOffset = nullptr;
    i32 savedW = 0, savedH = 0;
};

// Draws of the random table from the start: Draw(k) is the k-th draw after the index is set to 0.
inline i32 Draw(i32 k) {
    i32 saved = M_GetRandomIndex();
    M_SetRandomIndex(k);
    i32 r = M_Random();
    M_SetRandomIndex(saved);
    return r;
}
inline f32 FDraw(i32 k) { return (f32)Draw(k) * 0.003921569f; }

}  // namespace parttest
