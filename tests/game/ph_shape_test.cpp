// The shape tests on faces built in memory: expansion by a box, the ray clip, the closest feature,
// the players' sweep, the point overlap, ray against cylinder, and point in polygon.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/ph_edge.h"
#include "game/physics.h"

namespace {

// A flat square face (counter-clockwise seen from its front, +z), put into test form with its planes
// cached for the test's length.
struct Square {
    std::vector<f32> coords;
    std::vector<f32*> list;
    MapPlane plane{};
    MapFace face{};
    Square(f32 lo, f32 hi, f32 z = 0) {
        coords = {lo, lo, z, hi, lo, z, hi, hi, z, lo, hi, z};
        for (i32 k = 0; k < 4; k++) list.push_back(&coords[(size_t)(3 * k)]);
        plane.normal[2] = 1;
        plane.dist = z;
        face.plane = &plane;
        face.numVerts = 4;
        face.verts = list.data();
        PH_FaceBounds(&face);
        PH_FlipFace(&face);
    }
    ~Square() { PH_FlipFaceUncached(&face); }
    PhEdgeEntry* Entry() { return (PhEdgeEntry*)face.edgeCache; }
};

class ShapeTest : public ::testing::Test {
protected:
    void SetUp() override { PH_ResetFaceEdgeCache(); }
    void TearDown() override { PH_ResetFaceEdgeCache(); }
};

TEST_F(ShapeTest, ExpansionIsComputedOnlyWhenTheBoxSizeChanges) {
    Square sq(0, 10);
    PH_ExpandFaceEdges(&sq.face, 1, 2);
    // The front plane moves out by H/2 (z = 1), an edge plane by R (x = -1 for the west edge).
    const PhEdgePlane* front = sq.Entry()->planes;
    EXPECT_EQ(front->expandedDist, -1.0f);
    EXPECT_EQ(front->next->expandedDist, -1.0f);
    // Each step against the size last computed; a kept plane still holds the marker.
    struct Case {
        f32 R, H;
        bool recomputes;
    } cases[] = {
        {1.0005f, 2, false}, {1, 2.0009f, false}, {1.002f, 2, true}, {1.002f, 2.002f, true}, {1.002f, 2.002f, false},
        {1.0025f, 2.002f, false},
    };
    for (const Case& c : cases) {
        for (PhEdgePlane* p = sq.Entry()->planes; p; p = p->next) p->expandedDist = 12345;
        PH_ExpandFaceEdges(&sq.face, c.R, c.H);
        i32 changed = 0, planes = 0;
        for (PhEdgePlane* p = sq.Entry()->planes; p; p = p->next, planes++) changed += p->expandedDist != 12345;
        EXPECT_EQ(planes, 6);
        EXPECT_EQ(changed, c.recomputes ? planes : 0) << c.R << " " << c.H;
    }
}

TEST_F(ShapeTest, TheRayClipAgainstAnExpandedFloor) {
    Square sq(0, 10);
    PH_ExpandFaceEdges(&sq.face, 1, 2);
    struct Case {
        const char* what;
        f32 o[3], dir[3], limit;
        i32 hit;
        f32 t;
        f32 normal[3], D;
    } cases[] = {
        // L = H/2 for a floor: from the centre straight down, the box bottom's distance to the floor.
        {"down onto the floor", {5, 5, 3}, {0, 0, -7}, 10, 1, 2, {0, 0, 1}, -1},
        {"down, limit short of it", {5, 5, 3}, {0, 0, -1}, 1.5f, 0, 0, {0, 0, 0}, 0},
        {"starting inside: negative entry", {5, 5, 0.5f}, {0, 0, -1}, 10, 1, -0.5f, {0, 0, 1}, -1},
        {"starting inside, deeper than the limit", {5, 5, 0.5f}, {0, 0, -1}, 0.3f, 0, -0.5f, {0, 0, 0}, 0},
        {"from the west side", {-5, 5, 0.5f}, {1, 0, 0}, 100, 1, 4, {-1, 0, 0}, -1},
        {"parallel to an edge plane, outside it", {20, 5, 0.5f}, {0, 1, 0}, 100, 0, 0, {0, 0, 0}, 0},
        {"moving away upward", {5, 5, 3}, {0, 0, 1}, 100, 0, 0, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        f32 plane[4] = {0, 0, 0, 0}, t = 999;
        EXPECT_EQ(PH_ClipRayToFace(c.o, c.dir, &sq.face, c.limit, plane, &t), c.hit) << c.what;
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t) << c.what;
            EXPECT_EQ(plane[0], c.normal[0]) << c.what;
            EXPECT_EQ(plane[1], c.normal[1]) << c.what;
            EXPECT_EQ(plane[2], c.normal[2]) << c.what;
            EXPECT_FLOAT_EQ(plane[3], c.D) << c.what;
        } else if (c.t != 0) {
            EXPECT_FLOAT_EQ(t, c.t) << c.what;   // the entry is still reported
        }
    }
}

TEST_F(ShapeTest, ClosestFeatureOfAUnitSquare) {
    Square sq(0, 1);
    const f32 r = 0.70710677f;
    struct Case {
        const char* what;
        f32 p[3];
        i32 feature;
        f32 normal[3], D;
        f32 edge[6];
    } cases[] = {
        {"above the interior", {0.5f, 0.5f, 2}, 1, {0, 0, 1}, -1, {}},
        // Behind the face the plane faces p too: moved H/2 down, normal down.
        {"below the interior", {0.5f, 0.5f, -2}, 1, {0, 0, -1}, -1, {}},
        {"beside the east edge", {2, 0.5f, 0}, 2, {1, 0, 0}, -1.5f, {1, 0, 0, 0, 1, 0}},
        {"beside the south edge", {0.25f, -3, 0}, 2, {0, -1, 0}, -0.5f, {0, 0, 0, 1, 0, 0}},
        {"off the south-east corner", {2, -1, 0}, 3, {r, -r, 0}, -(r + 0.5f), {}},
        {"off the north-west corner", {-1, 2, 0}, 3, {-r, r, 0}, -(r + 0.5f), {}},
    };
    for (const Case& c : cases) {
        f32 plane[4] = {}, edge[6] = {};
        EXPECT_EQ(PH_ClosestFeature(&sq.face, c.p, 0.5f, 2, plane, edge), c.feature) << c.what;
        for (i32 k = 0; k < 3; k++) EXPECT_NEAR(plane[k], c.normal[k], 1e-6) << c.what << " normal " << k;
        EXPECT_NEAR(plane[3], c.D, 1e-6) << c.what;
        if (c.feature == 2) {
            for (i32 k = 0; k < 6; k++) EXPECT_EQ(edge[k], c.edge[k]) << c.what << " edge " << k;
        }
    }
}

TEST_F(ShapeTest, PointInFaceFollowsTheHalfOpenRulesOnEdgesAndVertices) {
    Square sq(0, 1);
    struct Case {
        f32 x, y;
        i32 count;
    } cases[] = {
        {0.5f, 0.5f, 1}, {1.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, -0.5f, 0},
        // Edges: the west and south ones belong to the face, the east and north ones do not.
        {0, 0.5f, 1}, {1, 0.5f, 0}, {0.5f, 0, 1}, {0.5f, 1, 0},
        // Vertices by the same comparisons: only the south-west one is inside.
        {0, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
    };
    for (const Case& c : cases) {
        f32 p[3] = {c.x, c.y, 0};
        EXPECT_EQ(PH_PointInFace(&sq.face, p), c.count) << c.x << ", " << c.y;
    }
}

TEST_F(ShapeTest, PlayersSweepRoundsCornersAndNeverDividesByATinySlope) {
    Square sq(0, 10);
    const f32 r = 0.70710677f;
    struct Case {
        const char* what;
        f32 ray[6];
        i32 result;
        f32 t;
    } cases[] = {
        {"straight down onto the interior", {5, 5, 3, 0, 0, -1}, 1, 2},
        // Inside the squared-off expansion but outside the rounded corner, moving along the rounding:
        // the corner's plane is parallel to the ray and the box passes.
        {"past a rounded corner, parallel to it", {10.8f, 10.8f, 0.5f, r, -r, 0}, 0, 0},
        // A slope of 1e-7 toward the face's plane counts as parallel: the overlap stands, no huge t.
        {"overlapping, a tiny slope toward the plane", {5, 5, 0.5f, 1, 0, -1e-7f}, 1, -6},
        // The box centre lies a half unit above the plane: the rounded edge meets it a little later.
        {"into the east edge's rounding", {13, 5, 0.5f, -1, 0, 0}, 2, 2.069541f},
    };
    for (const Case& c : cases) {
        f32 plane[4] = {}, edge[6] = {}, t = 999;
        EXPECT_EQ(PH_PlayerSweepFace(&sq.face, c.ray, 1, 2, plane, 100, &t, edge, 1), c.result) << c.what;
        if (c.result) {
            EXPECT_NEAR(t, c.t, 1e-4) << c.what;
        }
        EXPECT_TRUE(std::isfinite(t)) << c.what;
    }
}

TEST_F(ShapeTest, PointOverlapOfABoxCentre) {
    struct Case {
        const char* what;
        u32 flags;
        f32 c[3];
        i32 overlaps;
    } cases[] = {
        {"half a unit above the floor", 0, {5, 5, 0.5f}, 1},
        {"half a unit below it", 0, {5, 5, -0.5f}, 1},
        {"below it, beyond its slab", 0, {5, 5, -1.5f}, 0},
        {"resting exactly on it", 0, {5, 5, 1}, 0},
        {"above it", 0, {5, 5, 3}, 0},
        {"beside it", 0, {12, 5, 0.5f}, 0},
        {"in the squared corner, outside the rounded one", 0, {10.8f, 10.8f, 0.5f}, 0},
        {"a face that is never solid", FF_NOCLIP, {5, 5, 0.5f}, 0},
        {"a hidden face, for everybody", FF_HIDDEN, {5, 5, 0.5f}, 0},
    };
    for (const Case& c : cases) {
        Square sq(0, 10);
        sq.face.flags = c.flags;
        EXPECT_EQ(PH_PointOverlapsFace(&sq.face, c.c, 1, 2), c.overlaps) << c.what;
    }
}

TEST(RayCylinder, CapsSidesAndRaysFromInside) {
    const f32 cyl[5] = {0, 0, 0, 2, 4};
    struct Case {
        const char* what;
        f32 ray[6];
        i32 hit;
        f32 t;
        f32 plane[4];
    } cases[] = {
        {"vertical, inside the radius, from above: the top cap", {1, 0, 10, 0, 0, -1}, 1, 6, {0, 0, 1, -4}},
        {"vertical, inside the radius, from below: the bottom cap", {1, 0, -3, 0, 0, 1}, 1, 3, {0, 0, -1, 0}},
        {"vertical, outside the radius", {3, 0, 10, 0, 0, -1}, 0, 0, {}},
        {"horizontal into the side", {-10, 0, 2, 1, 0, 0}, 1, 8, {-1, 0, 0, -2}},
        {"horizontal above the top", {-10, 0, 5, 1, 0, 0}, 0, 0, {}},
        {"horizontal beside it", {-10, 3, 2, 1, 0, 0}, 0, 0, {}},
        {"from inside", {0, 0, 2, 1, 0, 0}, 0, 0, {}},
        {"away from it", {-10, 0, 2, -1, 0, 0}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        f32 p[3], t = 0, plane[4] = {};
        EXPECT_EQ(PH_RayCylinderIntersect(c.ray, cyl, p, &t, plane), c.hit) << c.what;
        if (!c.hit) continue;
        EXPECT_FLOAT_EQ(t, c.t) << c.what;
        for (i32 k = 0; k < 4; k++) EXPECT_EQ(plane[k], c.plane[k]) << c.what << " plane " << k;
        for (i32 k = 0; k < 3; k++) EXPECT_FLOAT_EQ(p[k], c.ray[k] + c.t * c.ray[3 + k]) << c.what;
    }
}

TEST(RayPlane, DistanceWithinTheDisplacementAndItsMargin) {
    const f32 plane[4] = {0, 0, 1, -10};   // z = 10
    struct Case {
        f32 o[3], delta[3];
        i32 hit;
        f32 t;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 20}, 1, 10},
        {{0, 0, 0}, {0, 0, 9.95f}, 1, 10},   // within 0.1 past the end
        {{0, 0, 0}, {0, 0, 9.8f}, 0, 10},
        {{0, 0, 20}, {0, 0, 5}, 0, -10},     // behind the start
        {{0, 0, 0}, {5, 0, 0}, 1, 0},        // parallel: distance 0, which lies within the displacement
    };
    for (const Case& c : cases) {
        f32 t = 99, p[3];
        i32 hit = PH_RayPlane(c.o, c.delta, plane, &t, p);
        EXPECT_EQ(hit, c.hit) << c.delta[2];
        EXPECT_FLOAT_EQ(t, c.t) << c.delta[2];
    }
    const f32 slope[4] = {0, 0.6f, 0.8f, -8};
    const f32 xy[2] = {3, 5};
    EXPECT_FLOAT_EQ(PH_PlaneZAtPoint(xy, slope), (8 - 0.6f * 5) / 0.8f);
}

}  // namespace
