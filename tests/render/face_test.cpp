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
#include "support/null_vid_driver.h"
#include "saved_projection.h"
#include "world/world.h"

using namespace cinder;

namespace {

constexpr i32 W = 64, H = 48;

class FaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);
        projection.Save();
        saved = {rv_polymax.value, rv_flatshade.value};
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
        // Faces lower the console player's measured height: slot 0, the local client's node.
        P_ClearAll();
        net_ClientNode = 1;
        P_AddSlot(1, 1, 0);
    }
    void TearDown() override {
        P_ClearAll();
        net_ClientNode = 0;
        PLAT_FPUNearest();
        EXPECT_EQ(rv_SpanInserter, &RV_ClipSpans);
        projection.Restore();
        rv_polymax.value = saved[0];
        rv_flatshade.value = saved[1];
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
    SavedProjection projection;
    std::vector<f32> saved;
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

namespace {

// The snapshot marks faces 109 when tried, 154 when they survive clipping and 197 when drawn; once
// the snapshot is off the marks stay and paint the faces in those colours.
TEST_F(FaceTest, SnapshotColoursStayAfterTheSnapshot) {
    u8 full = 0;
    rv_ColorSnapshot = 1;
    MapFace* drawn = Floor(20, 0, 0, 10, -100);
    MapFace* behind = Floor(21, 0, 0, 10, 100);  // above the eye: culled
    MapFace* hidden = Floor(22, 0, 0, 5, -200);  // behind the first
    RV_DrawFace(drawn, 0, &full, 0);
    RV_DrawFace(behind, 0, &full, 0);
    RV_DrawFace(hidden, 0, &full, 0);
    rv_ColorSnapshot = 0;
    EXPECT_EQ(drawn->markColor, 197);
    EXPECT_EQ(behind->markColor, 109);
    EXPECT_EQ(hidden->markColor, 154);
    // Next frame, flat shading off: the drawn face is filled with its mark, not its texture.
    rv_flatshade.value = 0;
    drawn->texture = 0;
    drawn->flags |= FF_FULLBRIGHT;  // no surface to build
    RV_ClearSpanBuffer();
    frame.assign(frame.size(), 255);
    RV_DrawFace(drawn, 0, &full, 0);
    EXPECT_GT(Count(197), 50);
    EXPECT_EQ(Count(197) + Count(255), W * H);
}

}  // namespace

// ---- Direct3D branch against a recording driver ------------------------------------------------

#include "display/vid_driver.h"

namespace {

struct Poly {
    std::vector<VidTLVertex> v;
    i32 blend, texture;
};

class RecordingDriver : public NullVidDriver {
public:
    std::vector<Poly> polys;
    void DrawPolygon(const VidTLVertex* v, i32 count, i32 blend, i32 texture) override {
        polys.push_back({std::vector<VidTLVertex>(v, v + count), blend, texture});
    }
    f32 Width() override { return W; }
    f32 Height() override { return H; }
};

class FaceHWTest : public FaceTest {
protected:
    void SetUp() override {
        FaceTest::SetUp();
        savedDriver = vd_Slots;
        savedTextures = rv_Textures;
        savedNumTextures = rv_NumTextures;
        savedMask = vid_ColorMask;
        savedMip = {rv_mipdist.value, rv_mipdistwall.value};
        memcpy(savedGamma, vid_GammaTable3D, 256);
        for (i32 i = 0; i < 256; i++) vid_GammaTable3D[i] = (u8)i;
        vd_Slots = &driver;
        vid_D3DActive = 1;
        vid_ColorMask = 0xffffffffu;
        rv_flatshade.value = 0;
        rv_mipdist.value = 320;
        rv_mipdistwall.value = 160;
        texture = MapTexture{0, 0, 1.0f / 64, 1.0f / 32, {11, 12, 13, 14}};
        rv_Textures = &texture;
        rv_NumTextures = 1;
    }
    void TearDown() override {
        vd_Slots = savedDriver;
        vid_D3DActive = 0;
        rv_Textures = savedTextures;
        rv_NumTextures = savedNumTextures;
        vid_ColorMask = savedMask;
        rv_mipdist.value = savedMip[0];
        rv_mipdistwall.value = savedMip[1];
        memcpy(vid_GammaTable3D, savedGamma, 256);
        FaceTest::TearDown();
    }
    MapFace* LitFloor(i32 index, f32 z, u32 flags, f32 half = 10) {
        MapFace* f = Floor(index, 0, 0, half, z, flags);
        static u8 tris[6] = {0, 1, 2, 0, 2, 3};
        f->triangles = tris;
        colors[index] = {10, 20, 30, 100, 110, 120, 200, 210, 220, 40, 50, 60};
        f->vertColors = colors[index].data();
        return f;
    }
    RecordingDriver driver;
    VidDriverBase* savedDriver = nullptr;
    MapTexture texture;
    MapTexture* savedTextures = nullptr;
    i32 savedNumTextures = 0;
    u32 savedMask = 0;
    std::vector<f32> savedMip;
    u8 savedGamma[256];
    std::vector<u8> colors[8];
};

TEST_F(FaceHWTest, AFaceBecomesOneLitPolygonPerTriangle) {
    u8 full = 0;
    RV_DrawFace(LitFloor(1, -100, FF_HORIZONTAL), 0, &full, 0);
    ASSERT_EQ(driver.polys.size(), 2u);
    const Poly& p = driver.polys[0];
    EXPECT_EQ(p.blend, 0);
    EXPECT_EQ(p.texture, 11);  // mip level 0
    ASSERT_EQ(p.v.size(), 3u);
    // Vertices in reverse order: the triangle's third vertex (index 2) first.
    const VidTLVertex& v = p.v[0];
    EXPECT_FLOAT_EQ(v.sx, 10.0f / 100 * rv_XScale);
    EXPECT_FLOAT_EQ(v.sy, 10.0f / 100 * rv_YScale);
    EXPECT_FLOAT_EQ(v.rhw, 0.01f);
    EXPECT_FLOAT_EQ(v.sz, 1.0006254f - 20.012508f / 100);
    // Light 128 is the texel's own colour, as in the software colour map: light doubles into the
    // vertex colour, which stops at white.
    EXPECT_EQ(v.color, 0xffffffffu) << "200, 210, 220";
    EXPECT_EQ(p.v[1].color, 0xffc8dcf0u) << "100, 110, 120";
    // Channels below the ambient level are raised to it.
    const VidTLVertex& first = p.v[2];
    const u32 a = (u32)rv_AmbientLight;
    EXPECT_EQ(first.color, 0xff000000u | 2 * a << 16 | 2 * a << 8 | 2 * (a > 30 ? a : 30u));
}

TEST_F(FaceHWTest, FarFacesUseTheThirdLevelAndBlendsTheirAlpha) {
    u8 full = 0;
    RV_DrawFace(LitFloor(1, -3000, FF_HORIZONTAL, 300), 0, &full, 0);  // beyond 4 x 640: level 3
    ASSERT_FALSE(driver.polys.empty());
    EXPECT_EQ(driver.polys[0].texture, 13);  // drawn at level 2
    driver.polys.clear();
    RV_DrawFace(LitFloor(2, -100, FF_BLEND1), 0, &full, 0);
    RV_DrawFace(LitFloor(3, -100, FF_BLEND2), 0, &full, 0);
    EXPECT_TRUE(driver.polys.empty());  // queued
    RV_DrawTranslucentFaces();
    ASSERT_EQ(driver.polys.size(), 4u);
    EXPECT_EQ(driver.polys[0].v[0].color >> 24, 100u);  // the last queued first
    EXPECT_EQ(driver.polys[2].v[0].color >> 24, 150u);
    EXPECT_EQ(driver.polys[0].blend, 2);
}

}  // namespace
