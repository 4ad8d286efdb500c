// Face drawing through the whole pipeline with flat shading: coverage, counters, the lowest
// visible height, the polygon limit, the translucent queue and its pass, the drawer choice.
#include <gtest/gtest.h>
#include <vector>
#include "display/display.h"
#include "game/game.h"
#include "net/net.h"
#include "platform/platform.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "support/cinder_test.h"
#include "world/world.h"

using namespace cinder;

namespace {

constexpr i32 W = 64, H = 48;

class FaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);
        // The faces measure heights for the console player: slot 0, the local client's node.
        net_ClientNode = 1;
        P_AddSlot(1, 1, 0);
        saved = {rv_fov, rv_XScale, rv_YScale, rv_XCenter, rv_YCenter, rv_XScaleInv, rv_YScaleInv, rv_ProjScaleMax,
                 rv_polymax.value, rv_flatshade.value};
        savedW = rv_ViewWidth;
        savedH = rv_ViewHeight;
        savedRender = rv_RenderOffset;
        savedZ = rv_ZBufferOffset;
        savedEdges = rv_SpanList;
        savedFaces = rv_Faces;
        rv_ViewWidth = W;
        rv_ViewHeight = H;
        rv_fov = 1.5f;
        rv_XScale = rv_YScale = rv_ProjScaleMax = W / 1.5f;
        rv_XCenter = W * 0.5f - 0.5f;
        rv_YCenter = H * 0.5f - 0.5f;
        rv_XScaleInv = rv_YScaleInv = 1 / rv_XScale;
        rv_polymax.value = 2048;
        rv_flatshade.value = 1;
        for (i32 y = 0; y < H; y++) {
            rows[y] = frame.data() + y * W;
            zrows[y] = zbuf.data() + y * W;
        }
        rv_RenderOffset = rows;
        rv_ZBufferOffset = zrows;
        rv_SpanList = (u8*)edges.data();
        RV_AllocSpanLists();
        rv_ViewOrigin[0] = rv_ViewOrigin[1] = rv_ViewOrigin[2] = 0;
        rv_ViewYaw = rv_ViewPitch = rv_ViewRoll = 0;
        RV_SetupView();
        RV_ClearSpanBuffer();
        rv_FacesTried = rv_FacesVisible = rv_FacesDrawn = 0;
        rv_LowestVisibleZ = 1e30f;
        rv_NumTranslucentFaces = 0;
        rv_Faces = faces;
        texSystem = MapTexSystem{{1, 0, 0}, {0, 1, 0}, 0};
        PLAT_FPUTruncate();
    }
    void TearDown() override {
        PLAT_FPUNearest();
        P_ClearAll();
        net_ClientNode = 0;
        EXPECT_EQ(rv_SpanInserter, &RV_ClipSpans);
        rv_fov = saved[0];
        rv_XScale = saved[1];
        rv_YScale = saved[2];
        rv_XCenter = saved[3];
        rv_YCenter = saved[4];
        rv_XScaleInv = saved[5];
        rv_YScaleInv = saved[6];
        rv_ProjScaleMax = saved[7];
        rv_polymax.value = saved[8];
        rv_flatshade.value = saved[9];
        rv_ViewWidth = savedW;
        rv_ViewHeight = savedH;
        rv_RenderOffset = savedRender;
        rv_ZBufferOffset = savedZ;
        rv_SpanList = savedEdges;
        rv_Faces = savedFaces;
        rv_NumTranslucentFaces = 0;
    }
    // A horizontal square below the eye, a units a side around (cx, cy) at height z, seen from above.
    MapFace* Floor(i32 index, f32 cx, f32 cy, f32 half, f32 z, u32 flags = FF_HORIZONTAL) {
        MapFace* f = &faces[index];
        *f = MapFace{};
        f32(*v)[3] = verts[index];
        const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
        for (i32 i = 0; i < 4; i++) {
            v[i][0] = cx + corners[i][0] * half;
            v[i][1] = cy + corners[i][1] * half;
            v[i][2] = z;
            vptr[index][i] = v[i];
        }
        planes[index] = MapPlane{{0, 0, 1}, z, 0, 0};
        f->verts = vptr[index];
        f->numVerts = 4;
        f->plane = &planes[index];
        f->texSystem = &texSystem;
        f->texture = 0;
        f->flags = flags;
        f->lightWidth = f->lightHeight = 2;
        f->mins[0] = cx - half;
        f->mins[1] = cy - half;
        f->mins[2] = z;
        f->maxs[0] = cx + half;
        f->maxs[1] = cy + half;
        f->maxs[2] = z;
        return f;
    }
    i32 Count(u8 colour) {
        i32 n = 0;
        for (u8 p : frame) n += p == colour;
        return n;
    }
    std::vector<f32> saved;
    i32 savedW = 0, savedH = 0;
    u8** savedRender = nullptr;
    u16** savedZ = nullptr;
    u8* savedEdges = nullptr;
    MapFace* savedFaces = nullptr;
    std::vector<u8> frame = std::vector<u8>(W * H, 255);
    std::vector<u16> zbuf = std::vector<u16>(W * H, 0);
    std::vector<i32> edges = std::vector<i32>(H * 2, 0);
    u8* rows[H];
    u16* zrows[H];
    MapFace faces[300];
    MapPlane planes[300];
    f32 verts[300][4][3];
    f32* vptr[300][4];
    MapTexSystem texSystem;
};

TEST_F(FaceTest, FrontToBackFacesCoverEachPixelOnce) {
    u8 full = 0;
    // A small near face first, then a floor filling the whole view behind it.
    RV_DrawFace(Floor(7, 0, 0, 10, -100), 0, &full, 0);
    i32 nearPixels = Count(7);
    EXPECT_GT(nearPixels, 50);
    EXPECT_EQ(rv_SpanPixelsLeft, W * H - nearPixels);
    EXPECT_EQ(rv_LowestVisibleZ, -100);
    EXPECT_EQ(p_Players[P_ConsolePlayer()].farZ, -100);
    RV_DrawFace(Floor(9, 0, 0, 1000, -300), 0, &full, 0);
    EXPECT_EQ(Count(7), nearPixels);  // not overdrawn
    EXPECT_EQ(Count(9), W * H - nearPixels);
    EXPECT_EQ(rv_SpanPixelsLeft, 0);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(rv_FacesDrawn, 2);
    EXPECT_EQ(rv_LowestVisibleZ, -300);
    // A third face finds its box covered.
    RV_DrawFace(Floor(11, 0, 0, 5, -50), 0, &full, 0);
    EXPECT_EQ(rv_FacesTried, 3);
    EXPECT_EQ(rv_FacesVisible, 2);
    EXPECT_EQ(Count(11), 0);
}

TEST_F(FaceTest, SmallFacesLeaveTheLowestHeightAlone) {
    u8 full = 0;
    RV_DrawFace(Floor(3, 0, 0, 8, -300), 0, &full, 0);  // a few pixels
    EXPECT_GT(Count(3), 0);
    EXPECT_LE(Count(3), 50);
    EXPECT_EQ(rv_LowestVisibleZ, 1e30f);
    EXPECT_EQ(rv_FacesDrawn, 1);
}

TEST_F(FaceTest, PolygonLimitStopsAtTheFaceThatReachesIt) {
    rv_polymax.value = 1;
    u8 full = 0;
    RV_DrawFace(Floor(5, 0, 0, 10, -100), 0, &full, 0);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(Count(5), 0);
    EXPECT_EQ(rv_SpanPixelsLeft, W * H);
}

TEST_F(FaceTest, FacesBehindTheEyeOrNeverDrawnAreSkipped) {
    u8 full = 0;
    RV_DrawFace(Floor(4, 0, 0, 10, 100), 0, &full, 0);  // above the eye, looking down
    RV_DrawFace(Floor(5, 0, 0, 10, -100, FF_NODRAW), 0, &full, 0);
    RV_DrawFace(Floor(6, 0, 0, 10, -100, FF_HIDDEN), 0, &full, 0);
    EXPECT_EQ(rv_SpanPixelsLeft, W * H);
    EXPECT_EQ(rv_FacesTried, 1);
}

TEST_F(FaceTest, DrawerChoiceFollowsTheFlagsAndTheView) {
    rv_flatshade.value = 0;
    struct Case {
        u32 flags;
        bool identity;
        void (*drawer)(i32, i32, i32);
    };
    const Case cases[] = {
        {0, true, RV_DrawSpan8},
        {FF_HORIZONTAL, true, RV_DrawSpan8Affine},
        {FF_HORIZONTAL, false, RV_DrawSpan8},
        {FF_XALIGNED, true, RV_DrawSpan8ConstZ},
        {FF_XALIGNED, false, RV_DrawSpan8},
        {FF_FULLBRIGHT | FF_HORIZONTAL, true, RV_DrawSpan8Fullbright},
        {FF_HIGHLIGHT | FF_FULLBRIGHT, true, RV_DrawSpanFlat},
    };
    for (const Case& c : cases) {
        rv_IdentityView = c.identity;
        MapFace* f = Floor(2, 0, 0, 10, -100, c.flags);
        f->texture = -1;  // the choice is made; nothing is drawn
        u8 full = 0;
        RV_DrawFace(f, 0, &full, 0);
        EXPECT_EQ(rv_SpanDrawer, c.drawer) << std::hex << c.flags;
        EXPECT_EQ(f->flags & FF_HIGHLIGHT, 0u);  // a highlight lasts one frame
    }
    rv_IdentityView = 1;
}

TEST_F(FaceTest, TranslucentFacesQueueUpTo256AndWarnAfter) {
    rv_flatshade.value = 0;
    ClearConsole();
    u8 full = 0;
    for (i32 i = 0; i < 257; i++) RV_DrawFace(Floor(i, 0, 0, 10, -100, FF_BLEND1), 0, &full, i & 31);
    EXPECT_EQ(rv_NumTranslucentFaces, 256);
    EXPECT_EQ(rv_TranslucentFaces[255].face, &faces[255]);
    EXPECT_EQ(rv_TranslucentFaces[17].clipFlags, 17);
    EXPECT_NE(ConsoleText().find("Warning:  MAX_TRANSLUCENT_FACES exceeded."), std::string::npos);
    EXPECT_EQ(rv_SpanPixelsLeft, W * H);  // nothing drawn in the world pass
    // With flat shading they are drawn at once instead.
    rv_NumTranslucentFaces = 0;
    rv_flatshade.value = 1;
    RV_DrawFace(Floor(1, 0, 0, 10, -100, FF_BLEND2), 0, &full, 0);
    EXPECT_EQ(rv_NumTranslucentFaces, 0);
    EXPECT_GT(Count(1), 0);
}

TEST_F(FaceTest, TranslucentPassDrawsBackToFrontOverTheCoverage) {
    rv_flatshade.value = 0;
    u8 full = 0;
    // The whole view covered first: translucent faces are not clipped by it.
    RV_CoverRect(0, W, 0, H);
    ASSERT_EQ(rv_SpanPixelsLeft, 0);
    // Unlit, so that no surface is built; the texture is missing, so nothing is painted.
    RV_DrawFace(Floor(1, 0, 0, 10, -100, FF_TRANSLUCENT | FF_FULLBRIGHT), 0, &full, 0);
    RV_DrawFace(Floor(2, 0, 0, 10, -100, FF_TRANSLUCENT | FF_FULLBRIGHT), 0, &full, 0);
    RV_DrawTranslucentFaces();
    EXPECT_EQ(rv_SpanInserter, &RV_ClipSpans);
    EXPECT_EQ(rv_SpanDrawer, &RV_DrawSpan8FullbrightMasked);
    EXPECT_GT(rv_NumVisibleSpans, 0);
    EXPECT_EQ(rv_FacesVisible, 2);  // both passed culling despite the covered view
    EXPECT_EQ(rv_FacesDrawn, 0);    // and neither counts as a world face drawn
    EXPECT_EQ(rv_CurrentFace, &faces[1]);  // the first queued is drawn last
}

}  // namespace
