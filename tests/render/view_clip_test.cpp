// The view rotation and frustum, the clippers, projection, scan conversion, the mip choice and
// the face pipeline's early exits.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <vector>
#include "client/client.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "display/display.h"
#include "render/render.h"
#include "platform/platform.h"
#include "render/rv_raster.h"
#include "render/rv_walk.h"
#include "render/rv_setup.h"
#include "support/cinder_test.h"
#include "saved_projection.h"
#include "world/world.h"

using namespace cinder;

namespace {

// Starts each test from a 320 x 240 view at the origin with all angles zero. The rotation and
// frustum planes are worked out by RV_SetupView, so a test that changes the origin or an angle
// must call it again before reading them.
class ViewSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);
        // The save has to precede View, which overwrites the projection globals.
        projection.Save();
        View(320, 240, 1.5f);
        rv_ViewOrigin[0] = rv_ViewOrigin[1] = rv_ViewOrigin[2] = 0;
        rv_ViewYaw = rv_ViewPitch = rv_ViewRoll = 0;
        RV_SetupView();
    }
    void TearDown() override {
        projection.Restore();
        rv_ViewYaw = rv_ViewPitch = rv_ViewRoll = 0;
        // Run last, so that the planes are worked out from the restored projection and not from
        // the test's.
        RV_SetupView();
    }
    // A 4:3 view at full size, as the viewport set-up makes it.
    static void View(i32 w, i32 h, f32 fov) {
        rv_ViewWidth = w;
        rv_ViewHeight = h;
        rv_fov = fov;
        rv_XScale = (f32)w / fov;
        rv_YScale = rv_XScale;
        rv_ProjScaleMax = rv_XScale;
        // Pixel centres lie on whole numbers, so a 320-pixel row runs from -0.5 to 319.5 and its
        // middle is 159.5.
        rv_XCenter = (f32)w * 0.5f - 0.5f;
        rv_YCenter = (f32)h * 0.5f - 0.5f;
        rv_XScaleInv = 1 / rv_XScale;
        rv_YScaleInv = 1 / rv_YScale;
    }
    // The plane normals point into the view, and a point on the plane counts as inside.
    static bool Inside(const MapPlane& p, const f32* v) {
        return p.normal[0] * v[0] + p.normal[1] * v[1] + p.normal[2] * v[2] >= p.dist;
    }
    SavedProjection projection;
};

TEST_F(ViewSetupTest, AllAnglesZeroIsTheIdentityView) {
    // The third row is the direction looked in, down -z, so a point at z = 3 has depth -3.
    const f32 want[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (i32 i = 0; i < 3; i++)
        for (i32 j = 0; j < 3; j++) EXPECT_EQ(rv_ViewRot[i][j], want[i][j]);
    EXPECT_EQ(rv_IdentityView, 1);
    f32 v[3] = {1, 2, 3}, out[3];
    RV_TransformToView(v, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], -3);
    // The identity test has a tolerance: a roll of 0.00009 still counts as no turn, 0.0001 does
    // not.
    rv_ViewRoll = 0.00009f;
    RV_SetupView();
    EXPECT_EQ(rv_IdentityView, 1);
    rv_ViewRoll = 0.0001f;
    RV_SetupView();
    EXPECT_EQ(rv_IdentityView, 0);
}

TEST_F(ViewSetupTest, SidePlanesAtFov15BoundAHalfAngleOf3687Degrees) {
    // a = atan(4/3): the side planes' normals lean a from the view axis.
    const MapPlane& left = rv_FrustumPlanes[0];
    EXPECT_NEAR(left.normal[0], 0.8f, 1e-6);   // sin a
    EXPECT_NEAR(left.normal[2], -0.6f, 1e-6);  // cos a along r2 = -z
    // The vertical half-angle has tangent 120 / (320 / 1.5) = 9/16, so the upper and lower planes
    // lean by the arctangent of the inverse.
    const f32 b = atanf(16.0f / 9.0f);
    EXPECT_NEAR(rv_FrustumPlanes[2].normal[1], sinf(b), 1e-6);
    const f32 half = 36.87f * 3.14159265f / 180;
    // One milliradian on either side of the edge, which is atan(0.75): half of fov 1.5.
    const f32 in[3] = {-tanf(half - 0.001f), 0, -1}, out[3] = {-tanf(half + 0.001f), 0, -1};
    EXPECT_TRUE(Inside(rv_FrustumPlanes[0], in));
    EXPECT_FALSE(Inside(rv_FrustumPlanes[0], out));
}

TEST_F(ViewSetupTest, TheNearPlaneIs20UnitsAhead) {
    struct Case {
        f32 yaw, pitch, roll;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0.7f, 0.2f, 0}, Case{-2.0f, -0.4f, 0.9f}}) {
        rv_ViewYaw = c.yaw;
        rv_ViewPitch = c.pitch;
        rv_ViewRoll = c.roll;
        // An origin away from zero shows that the planes' distances include the eye's position.
        rv_ViewOrigin[0] = 100;
        rv_ViewOrigin[1] = -40;
        rv_ViewOrigin[2] = 64;
        RV_SetupView();
        const f32* ahead = rv_ViewRot[2];
        f32 p19[3], p20[3];
        for (i32 k = 0; k < 3; k++) {
            p19[k] = rv_ViewOrigin[k] + ahead[k] * 19.9f;
            p20[k] = rv_ViewOrigin[k] + ahead[k] * 20.1f;
        }
        EXPECT_FALSE(Inside(rv_FrustumPlanes[4], p19));
        EXPECT_TRUE(Inside(rv_FrustumPlanes[4], p20));
        // The point lies on the view axis, so it must be inside the four side planes whatever the
        // angles.
        for (i32 i = 0; i < 4; i++) EXPECT_TRUE(Inside(rv_FrustumPlanes[i], p20)) << i;
        // The rows stay orthonormal whatever the angles.
        for (i32 i = 0; i < 3; i++)
            for (i32 j = 0; j < 3; j++)
                EXPECT_NEAR(RV_Dot(rv_ViewRot[i], rv_ViewRot[j]), i == j ? 1.0f : 0.0f, 1e-6);
    }
}

TEST_F(ViewSetupTest, ViewForPointMatchesTheFrameViewAndLeavesItAlone) {
    rv_ViewYaw = 1.1f;
    rv_ViewPitch = -0.3f;
    rv_ViewRoll = 0.25f;
    rv_ViewOrigin[0] = 5;
    RV_SetupView();
    MapPlane mine[5];
    // The globals go back to the identity view first, so the planes in mine can only come from the
    // arguments, which run roll, pitch, yaw.
    rv_ViewOrigin[0] = 0;
    rv_ViewYaw = rv_ViewPitch = rv_ViewRoll = 0;
    RV_SetupView();
    const f32 origin[3] = {5, 0, 0};
    RV_SetupViewForPoint(origin, 0.25f, -0.3f, 1.1f, mine);
    EXPECT_EQ(rv_IdentityView, 1);
    EXPECT_EQ(rv_ViewRot[2][2], -1);
    rv_ViewOrigin[0] = 5;
    rv_ViewYaw = 1.1f;
    rv_ViewPitch = -0.3f;
    rv_ViewRoll = 0.25f;
    RV_SetupView();
    for (i32 i = 0; i < 5; i++) {
        // The comparison is exact, so both set-ups have to do the same arithmetic in the same
        // order; a tolerance would hide a difference between them.
        for (i32 k = 0; k < 3; k++) EXPECT_EQ(mine[i].normal[k], rv_FrustumPlanes[i].normal[k]);
        EXPECT_EQ(mine[i].dist, rv_FrustumPlanes[i].dist);
    }
}

// ---- Clipping ----------------------------------------------------------------------------------

RvPoly Poly(std::initializer_list<std::array<f32, 3>> verts) {
    RvPoly p{};
    for (auto& v : verts) {
        for (i32 k = 0; k < 3; k++) p.v[p.count][k] = v[k];
        p.count++;
    }
    // The first vertex is repeated after the last and not counted, so each edge runs from vertex i
    // to i + 1 without a wrap. A polygon needs one slot more than its count.
    for (i32 k = 0; k < 3; k++) p.v[p.count][k] = p.v[0][k];
    return p;
}

TEST_F(ViewSetupTest, ClipPolyToPlaneKeepsTheInsideAndSplitsCrossingEdges) {
    // Keeps x >= 2. A triangle with one vertex outside gains one: two kept plus two crossings make
    // four.
    const MapPlane x2 = {{1, 0, 0}, 2, 0, 0};
    struct Case {
        const char* what;
        RvPoly in;
        bool ok;
        i32 count;
    };
    const Case cases[] = {
        {"wholly inside", Poly({{3, 0, 0}, {4, 0, 0}, {4, 1, 0}}), true, 3},
        {"wholly outside", Poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), false, 0},
        {"one corner cut", Poly({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}), true, 4},
        {"one vertex outside", Poly({{0, 0, 0}, {4, -1, 0}, {4, 1, 0}}), true, 4},
        // the crossings land on the two vertices already on the plane
        {"on the plane counts as inside", Poly({{2, 0, 0}, {2, 1, 0}, {1, 1, 0}}), true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RvPoly out{};
        EXPECT_EQ(RV_ClipPolyToPlane(&c.in, &x2, &out), c.ok);
        EXPECT_EQ(out.count, c.count);
        for (i32 i = 0; i < out.count; i++) EXPECT_GE(out.v[i][0], 2.0f - 1e-6f);
    }
    // The crossing point lies where the edge meets the plane.
    RvPoly square = Poly({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}), out{};
    ASSERT_TRUE(RV_ClipPolyToPlane(&square, &x2, &out));
    // The output follows the input's edges. The first edge enters at (2, 0), the corners (4, 0)
    // and (4, 4) follow, and the third edge leaves at (2, 4), which is vertex 3.
    EXPECT_EQ(out.v[0][0], 2);
    EXPECT_EQ(out.v[0][1], 0);
    EXPECT_EQ(out.v[3][0], 2);
    EXPECT_EQ(out.v[3][1], 4);
}

// The largest outline that reaches the clippers (61 vertices), as a comb whose every edge crosses
// each frustum plane: no clip may write past the work polygon.
TEST_F(ViewSetupTest, AComb61WideNeverOverrunsTheWorkPolygon) {
    RV_SetupView();
    for (i32 plane = 0; plane < 5; plane++) {
        const MapPlane& p = rv_FrustumPlanes[plane];
        RvPoly comb{};
        comb.count = 61;
        // Points alternating either side of the plane, spread along a direction in it.
        f32 along[3];
        PerpendicularVector(p.normal, along);
        f32 base[3] = {0, 0, -100};
        for (i32 i = 0; i < 61; i++) {
            // The 30 odd points lie 5 units inside and the 31 even ones 5 units outside. The
            // closing edge joins two outside points, so the other 60 edges are the ones that
            // cross.
            f32 side = (i & 1) ? 5.0f : -5.0f;
            // The distance from base to the plane along its normal. Adding side puts each point
            // that far to one side of the plane, and moving it by along does not change this.
            f32 onPlane = p.dist - RV_Dot(p.normal, base);
            for (i32 k = 0; k < 3; k++)
                comb.v[i][k] = base[k] + p.normal[k] * (onPlane + side) + along[k] * (f32)i;
        }
        for (i32 k = 0; k < 3; k++) comb.v[61][k] = comb.v[0][k];
        RvPoly out;
        for (i32 i = 0; i < RV_MAXPOLYVERTS; i++) out.v[i][0] = out.v[i][1] = out.v[i][2] = 0;
        bool ok = RV_ClipPolyToPlane(&comb, &p, &out);
        EXPECT_FALSE(ok) << plane;  // 31 inside + 60 crossings would need 91 vertices
        EXPECT_LE(out.count, RV_MAXPOLYVERTS - 1);
        RvPoly all;
        // Success is allowed here, since other planes may cut the comb down first, but the result
        // must keep to the 61-vertex limit.
        if (RV_ClipPolyToFrustum(&comb, &all, 0)) {
            EXPECT_LE(all.count, 61);
        }
    }
}

TEST_F(ViewSetupTest, FrustumClipRefusesBigPolygonsAndHonoursTheFlags) {
    RvPoly big{};
    big.count = 62;
    RvPoly out;
    // Flags 31 mark the polygon as inside all five planes, so none needs clipping. It is refused
    // all the same, because its size counts before the flags do.
    EXPECT_FALSE(RV_ClipPolyToFrustum(&big, &out, 31));
    // A quad straddling the near plane: all flags set leaves it whole, none clips it.
    RvPoly quad = Poly({{-10, -10, -10}, {10, -10, -10}, {10, 10, -40}, {-10, 10, -40}});
    ASSERT_TRUE(RV_ClipPolyToFrustum(&quad, &out, 31));
    EXPECT_EQ(out.count, 4);
    ASSERT_TRUE(RV_ClipPolyToFrustum(&quad, &out, 0));
    // The quad runs from depth 10 to 40, and what remains must start at the near plane, depth 20.
    for (i32 i = 0; i < out.count; i++) EXPECT_LE(out.v[i][2], -20.0f + 1e-4f);
}

TEST_F(ViewSetupTest, BoxTestsDifferInTheirMargin) {
    // A box reaching 0.5 units past the left plane into the view.
    const MapPlane& left = rv_FrustumPlanes[0];
    f32 c[3] = {0, 0, -100};
    f32 d = RV_Dot(left.normal, c) - left.dist;  // how far c is inside
    f32 mins[3], maxs[3];
    for (i32 k = 0; k < 3; k++) {
        // Puts the centre half a unit outside the left plane. With the box widened below by half
        // the normal, its nearest corner ends about 0.0001 x (0.8 + 0.6) = 0.00014 inside: enough
        // for RV_BoxInFrustum but not for RV_FaceBoxVisible.
        f32 centre = c[k] - left.normal[k] * (d + 0.5f);
        mins[k] = centre - 0.0001f;
        maxs[k] = centre + 0.0001f;
    }
    MapFace face{};
    for (i32 k = 0; k < 3; k++) {
        face.mins[k] = mins[k] - 0.5f * fabsf(left.normal[k]);
        face.maxs[k] = maxs[k] + 0.5f * fabsf(left.normal[k]);
    }
    i32 flags = 0;
    EXPECT_FALSE(RV_FaceBoxVisible(&face, &flags));
    EXPECT_TRUE(RV_BoxInFrustum(face.mins, face.maxs, &flags));
    EXPECT_EQ(flags & 1, 0);  // it crosses the left plane
    // A box well inside is marked inside every plane; all flags set is visible without a test.
    f32 in0[3] = {-1, -1, -101}, in1[3] = {1, 1, -99};
    EXPECT_TRUE(RV_BoxInFrustum(in0, in1, &flags));
    EXPECT_EQ(flags, 31);
    MapFace behind{};
    // Behind the eye, so only the flags can make it visible: 31 skips every plane, 0 tests them
    // all.
    behind.mins[2] = 10;
    behind.maxs[2] = 20;
    flags = 31;
    EXPECT_TRUE(RV_FaceBoxVisible(&behind, &flags));
    flags = 0;
    EXPECT_FALSE(RV_FaceBoxVisible(&behind, &flags));
}

// ---- Projection and scan conversion ----------------------------------------------------------

class ProjectTest : public ViewSetupTest {
protected:
    void SetUp() override {
        ViewSetupTest::SetUp();
        // Two entries per screen row, left edge and right edge, for 240 rows.
        edges.assign(480, 0);
        savedEdges = rv_SpanList;
        rv_SpanList = (u8*)edges.data();
    }
    void TearDown() override {
        // The old pointer goes back before the vector it now points into is destroyed.
        rv_SpanList = savedEdges;
        ViewSetupTest::TearDown();
    }
    std::vector<i32> edges;
    u8* savedEdges = nullptr;
};

TEST_F(ProjectTest, AQuadAheadProjectsAndScanConverts) {
    // A 40 x 30 quad 100 units ahead, wound as a face seen from its front.
    f32 v[4][3] = {{-20, 15, -100}, {-20, -15, -100}, {20, -15, -100}, {20, 15, -100}};
    f32* vp[4] = {v[0], v[1], v[2], v[3]};
    MapFace face{};
    face.numVerts = 4;
    face.verts = vp;
    // Both start far above any real value, since the projection only lowers them to the nearest
    // vertex it meets.
    rv_FaceMinDepth = 3.4028235e38f;
    rv_FaceMinZ = 1e30f;
    ASSERT_EQ(RV_ClipAndProjectFace(&face, 1, 0), 4);
    EXPECT_EQ(rv_FaceMinDepth, 100);
    EXPECT_EQ(rv_FaceMinZ, -100);
    const f32 scale = 320 / 1.5f;
    // The scale is 213.33 pixels, so the upper left corner lands at x = 116.83 and y = 87.5.
    EXPECT_FLOAT_EQ(rv_ScreenVerts[0].x, -20.0f / 100 * scale + 159.5f);
    EXPECT_FLOAT_EQ(rv_ScreenVerts[0].y, 119.5f - 15.0f / 100 * scale);
    // Scan conversion runs with truncating conversions. The mode is shared by everything that
    // follows, so rounding to nearest comes back right after it.
    PLAT_FPUTruncate();
    RV_ScanConvert(4);
    PLAT_FPUNearest();
    // A row belongs to the span from the first whole number at or below the top edge: 87.5 gives
    // row 88. The bottom, 151.5, gives 152, which is one past the last row, so there are 64 rows.
    const i32 top = (i32)ceilf(rv_ScreenVerts[0].y), bottom = (i32)ceilf(rv_ScreenVerts[2].y);
    EXPECT_EQ(rv_SpanTop, top);
    EXPECT_EQ(rv_SpanBottom, bottom);
    const i32 left = (i32)ceilf(rv_ScreenVerts[0].x), right = (i32)ceilf(rv_ScreenVerts[3].x);
    for (i32 r = 0; r < bottom - top; r++) {
        // Edges are 16.16 fixed point and are stored from the span's top row, not from row 0 of
        // the screen. Here the left edge is 117 and the right 203.
        EXPECT_EQ(edges[2 * r] >> 16, left) << r;
        EXPECT_EQ(edges[2 * r + 1] >> 16, right) << r;
    }
}

TEST_F(ProjectTest, ScreenVerticesAreClampedEvenWhenNotANumber) {
    // Two vertices just past the near plane project far off screen in opposite corners. The one in
    // the middle is not a number, for which every comparison is false, so the clamp has to be
    // written to catch that case too.
    f32 v[3][3] = {{-1e6f, 1e6f, -20.5f}, {NAN, 0, -100}, {1e6f, -1e6f, -20.5f}};
    f32* vp[3] = {v[0], v[1], v[2]};
    MapFace face{};
    face.numVerts = 3;
    face.verts = vp;
    ASSERT_EQ(RV_ClipAndProjectFace(&face, 1, 0), 3);
    for (i32 i = 0; i < 3; i++) {
        EXPECT_GE(rv_ScreenVerts[i].x, -0.5f);
        EXPECT_LE(rv_ScreenVerts[i].x, 319.5f);
        EXPECT_GE(rv_ScreenVerts[i].y, -0.5f);
        EXPECT_LE(rv_ScreenVerts[i].y, 239.5f);
    }
    EXPECT_EQ(rv_ScreenVerts[0].x, -0.5f);
    EXPECT_EQ(rv_ScreenVerts[0].y, -0.5f);
    EXPECT_EQ(rv_ScreenVerts[2].x, 319.5f);
    EXPECT_EQ(rv_ScreenVerts[2].y, 239.5f);
}

TEST_F(ProjectTest, TwoVertexPolygonFollowsOneEdgeBothWays) {
    // y from 3.5 to 9.5 covers rows 4 to 9. The way down and the way back are the same edge, so
    // left and right must agree in each row.
    rv_ScreenVerts[0] = {10.2f, 3.5f};
    rv_ScreenVerts[1] = {20.7f, 9.5f};
    RV_ScanConvert(2);
    ASSERT_EQ(rv_SpanTop, 4);
    ASSERT_EQ(rv_SpanBottom, 10);
    for (i32 r = 0; r < 6; r++) EXPECT_EQ(edges[2 * r], edges[2 * r + 1]);
}

TEST_F(ProjectTest, ASliverWithinOnePixelRowCoversNothing) {
    // All three heights round up to 4, so top and bottom meet and no row is left. An empty box
    // counts as covered, which spares the face any further work.
    rv_ScreenVerts[0] = {10, 3.2f};
    rv_ScreenVerts[1] = {200, 3.9f};
    rv_ScreenVerts[2] = {100, 3.6f};
    EXPECT_TRUE(RV_FaceScreenBoxCovered(3));
}

TEST_F(ViewSetupTest, MipLevelByDistance) {
    struct Case {
        u32 flags;
        f32 depth;
        i32 d3d;
        i32 level;
    };
    // rv_mipdist 320 and rv_mipdistwall 160 as started.
    rv_mipdist.value = 320;
    rv_mipdistwall.value = 160;
    // With a distance of 320, level 1 starts at 320 and level 2 at 640, while level 3 needs more
    // than 1280. Vertical faces go by 160 instead, liquids stay at level 0, and with Direct3D
    // active the limits are twice as far.
    const Case cases[] = {
        {0, 319.9f, 0, 0},    {0, 320, 0, 1},       {0, 640, 0, 2},   {0, 1280, 0, 2},
        {0, 1280.1f, 0, 3},   {FF_VERTICAL, 160, 0, 1}, {FF_VERTICAL, 640.1f, 0, 3},
        {FF_LIQUID, 5000, 0, 0}, {0, 640, 1, 1},    {0, 2560.5f, 1, 3},
    };
    for (const Case& c : cases) {
        vid_D3DActive = c.d3d;
        EXPECT_EQ(RV_ChooseMipLevel(c.flags, c.depth), c.level) << c.flags << " at " << c.depth;
    }
    // The globals are put back to 0, as the fixture does not save them and other tests would
    // inherit them.
    vid_D3DActive = 0;
    rv_flatshade.value = 1;
    EXPECT_EQ(RV_ChooseMipLevel(0, 5000), 0);
    rv_flatshade.value = 0;
}

TEST_F(ViewSetupTest, FaceTooComplexOrWithoutTextureGoesNoFurther) {
    static f32 v[62][3];
    static f32* vp[62];
    for (i32 i = 0; i < 62; i++) vp[i] = v[i];
    MapFace face{};
    face.verts = vp;
    // One vertex over the limit: the face is turned away before rv_FacesTried goes up. With 61 it
    // is counted, and the missing texture stops it next, after its mark colour is set.
    face.numVerts = 62;
    face.texture = 0;
    u8 full = 0;
    rv_FacesTried = 0;
    RV_RenderFace(&face, 0, &full, 0, 0);
    EXPECT_EQ(rv_FacesTried, 0);
    face.numVerts = 61;
    face.texture = -1;
    rv_ColorSnapshot = 1;
    RV_RenderFace(&face, 0, &full, 0, 0);
    rv_ColorSnapshot = 0;
    EXPECT_EQ(rv_FacesTried, 1);
    EXPECT_EQ(face.markColor, 109);
    EXPECT_EQ(full, 0);
    rv_FacesTried = 0;
}

TEST(FloatToIntTest, RoundingModesAndNonFiniteInput) {
    struct Case {
        f64 in;
        i64 nearest, truncated;
    };
    // Halves go to the even neighbour: 0.5 to 0, but 1.5 and 2.5 both to 2. Truncation cuts toward
    // zero, so -2.7 gives -2.
    const Case cases[] = {{0.5, 0, 0}, {1.5, 2, 1}, {2.5, 2, 2}, {-2.5, -2, -2}, {2.7, 3, 2}, {-2.7, -3, -2}};
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToInt(c.in), c.nearest) << c.in;
        PLAT_FPUTruncate();
        // The result is kept and the mode set back before the check, so that the check itself does
        // not run with truncation.
        i64 t = FloatToInt(c.in);
        PLAT_FPUNearest();
        EXPECT_EQ(t, c.truncated) << c.in;
    }
    // 1e300 and -1e19 are finite but outside the 64-bit range, about 9.2e18 either way, and give
    // the same marker value as the non-finite ones. Its low 32 bits are zero, so a cast down to
    // i32 yields 0.
    for (f64 bad : {(f64)NAN, (f64)INFINITY, -(f64)INFINITY, 1e300, -1e19}) {
        EXPECT_EQ(FloatToInt(bad), FLOAT_TO_INT_INVALID) << bad;
        EXPECT_EQ((i32)(u32)(u64)FloatToInt(bad), 0);
    }
}

}  // namespace

namespace {

// At the pixel where a point of the face projects, the gradients give back that point's depth and
// texel coordinates, for the fast horizontal form and for a turned view.
TEST_F(ViewSetupTest, GradientsGiveBackTheTexelOfAProjectedPoint) {
    struct Case {
        const char* what;
        f32 yaw, pitch, roll;
        u32 flags;
        i32 mip;
    };
    const Case cases[] = {
        {"identity, horizontal", 0, 0, 0, FF_HORIZONTAL, 0},
        {"identity, general", 0, 0, 0, 0, 1},
        {"turned", 0.6f, 0.3f, 0.2f, 0, 0},
        {"turned, mip 3", -1.2f, 0.5f, 0, 0, 3},
    };
    MapPlane plane = {{0, 0, 1}, -100, 0, 0};
    // The axes are at right angles and of unit length but turned within the floor, so s and t each
    // depend on both x and y and a swapped axis shows.
    MapTexSystem ts = {{0.8f, 0.6f, 0}, {-0.6f, 0.8f, 0}, 0};
    MapFace face{};
    face.plane = &plane;
    face.texSystem = &ts;
    face.texOrigin[0] = 7;
    face.texOrigin[1] = -3;
    face.texOrigin[2] = -100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rv_ViewOrigin[0] = 10;
        rv_ViewOrigin[1] = 20;
        rv_ViewOrigin[2] = 0;
        rv_ViewYaw = c.yaw;
        rv_ViewPitch = c.pitch;
        rv_ViewRoll = c.roll;
        // The gradients are built from the view rotation, so it has to be worked out before
        // RV_SetupTextureGradients.
        RV_SetupView();
        face.flags = c.flags;
        rv_CurrentFace = &face;
        rv_MipLevel = c.mip;
        RV_SetupTextureGradients();
        // A point on the floor ahead of the eye.
        const f32* ahead = rv_ViewRot[2];
        // The distance along the view direction at which it meets the floor, 100 for a view
        // straight down. The 13 and -9 added below move the point off the view's centre, where a
        // wrong x or y step could not be seen.
        f32 k = -100 / ahead[2];
        f32 p[3] = {rv_ViewOrigin[0] + ahead[0] * k + 13, rv_ViewOrigin[1] + ahead[1] * k - 9, -100};
        f32 d[3], v[3];
        VectorSubtract(p, rv_ViewOrigin, d);
        RV_TransformToView(d, v);
        ASSERT_GT(v[2], 20);
        f32 x = v[0] / v[2] * rv_XScale + rv_XCenter, y = rv_YCenter - v[1] / v[2] * rv_YScale;
        // 1/z, s/z and t/z are linear across the screen, while s and t are not. Dividing by the
        // 1/z found here gives back the coordinates, in 16.16 fixed point once the adjustment is
        // added.
        f32 zi = rv_ZiOrigin + x * rv_ZiStepX + y * rv_ZiStepY;
        EXPECT_NEAR(1 / zi, v[2], v[2] * 1e-4f);
        f32 s = (rv_SdivzOrigin + x * rv_SdivzStepX + y * rv_SdivzStepY) * 65536 / zi + (f32)rv_SAdjust;
        f32 t = (rv_TdivzOrigin + x * rv_TdivzStepX + y * rv_TdivzStepY) * 65536 / zi + (f32)rv_TAdjust;
        f32 rel[3];
        VectorSubtract(p, face.texOrigin, rel);
        // Each level halves the coordinates. In the identity view the point is (16, 14) from the
        // texture origin, so s = 16 x 0.8 + 14 x 0.6 = 21.2 and t = 1.6; at mip 1 they are 10.6
        // and 0.8.
        f32 m = 1.0f / (f32)(1 << c.mip);
        EXPECT_NEAR(s / 65536, RV_Dot(rel, ts.sAxis) * m, 0.05f);
        EXPECT_NEAR(t / 65536, RV_Dot(rel, ts.tAxis) * m, 0.05f);
    }
    rv_MipLevel = 0;
}

TEST_F(ViewSetupTest, ActorVisibility) {
    struct Case {
        const char* what;
        f32 x, y, z;
        u32 flags;
        f32 floorZ;
        bool visible;
    };
    // The identity view looks down -z from the origin.
    const Case cases[] = {
        {"ahead", 0, 0, -200, AF_INUSE, -1e30f, true},
        {"not in use", 0, 0, -200, 0, -1e30f, false},
        {"invisible", 0, 0, -200, AF_INUSE | AF_INVISIBLE, -1e30f, false},
        {"invisible camera", 0, 0, -200, AF_INUSE | AF_INVISIBLE | AF_CAMERA, -1e30f, true},
        {"behind", 0, 0, 300, AF_INUSE, -1e30f, false},
        {"just behind, within radius and margin", 0, 0, 90, AF_INUSE, -1e30f, true},
        {"behind by more than radius and margin", 0, 0, 100, AF_INUSE, -1e30f, false},
        {"below the lowest visible height", 0, 0, -200, AF_INUSE, -100, false},
        {"far to the side", 5000, 0, -200, AF_INUSE, -1e30f, false},
    };
    for (const Case& c : cases) {
        // Zeroed each time, so no flag or position carries over from the case before.
        ClientActor a{};
        a.origin[0] = c.x;
        a.origin[1] = c.y;
        a.origin[2] = c.z;
        a.flags = c.flags;
        a.radius = 16;
        a.height = 56;
        a.renderHeight = 1;
        a.hscale = a.vscale = 1;
        EXPECT_EQ(RV_ActorInFrustum(&a, c.floorZ, 100, rv_FrustumPlanes), c.visible) << c.what;
    }
}

}  // namespace
