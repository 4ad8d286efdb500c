// The face edge-plane cache and the face-cell height search.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/ph_edge.h"
#include "world/world.h"

namespace {

// Faces over their own vertices: regular polygons counter-clockwise seen from above, plane z = 0.
struct FaceSet {
    std::vector<std::vector<f32>> coords;
    std::vector<std::vector<f32*>> lists;
    std::vector<std::vector<u8>> hulls;
    std::vector<MapFace> faces;
    MapPlane plane{{0, 0, 1}, 0, 0, 0};

    FaceSet(i32 count, i32 sides, bool withHull, u32 flags = 0) {
        coords.resize((size_t)count);
        lists.resize((size_t)count);
        hulls.resize((size_t)count);
        faces.resize((size_t)count);
        for (i32 i = 0; i < count; i++) {
            auto& c = coords[(size_t)i];
            for (i32 k = 0; k < sides; k++) {
                f64 a = 2 * M_PI * k / sides;
                c.push_back((f32)(10 * cos(a)));
                c.push_back((f32)(10 * sin(a)));
                c.push_back(0);
            }
            for (i32 k = 0; k < sides; k++) lists[(size_t)i].push_back(&c[(size_t)(3 * k)]);
            for (i32 k = 0; k < sides; k++) hulls[(size_t)i].push_back((u8)k);
            MapFace& f = faces[(size_t)i];
            f = MapFace{};
            f.flags = flags;
            f.plane = &plane;
            f.numVerts = (i16)sides;
            f.verts = lists[(size_t)i].data();
            f.hullVerts = hulls[(size_t)i].data();
            f.edgePlaneCount = withHull ? (u8)(sides + 2) : 0;
        }
    }
};

class EdgeCacheTest : public ::testing::Test {
protected:
    void SetUp() override { PH_ResetFaceEdgeCache(); }
    void TearDown() override { PH_ResetFaceEdgeCache(); }
    static i32 Planes(const MapFace& f) {
        i32 n = 0;
        if (!f.edgeCache) return 0;
        for (const PhEdgePlane* p = ((const PhEdgeEntry*)f.edgeCache)->planes; p; p = p->next) n++;
        return n;
    }
};

TEST_F(EdgeCacheTest, SquarePlanesPointOutwardAndFollowTheFrontSide) {
    struct Case {
        u32 flags;
        f32 front;  // z of the front plane's normal
    } cases[] = {{0, 1}, {FF_REVERSED, -1}};
    for (const Case& c : cases) {
        FaceSet set(1, 4, true, c.flags);
        MapFace& f = set.faces[0];
        PhEdgeEntry* e = PH_FaceEdges(&f);
        ASSERT_EQ(e, f.edgeCache);
        ASSERT_EQ(Planes(f), 6);
        EXPECT_EQ(e->radius, -1.0f);
        EXPECT_EQ(e->height, -1.0f);
        const PhEdgePlane* p = e->planes;
        EXPECT_EQ(p->normal[2], c.front);
        EXPECT_EQ(p->next->normal[2], -c.front);
        // Each edge plane lies on its edge; the centre is inside (negative), a far point outside.
        f32 centre[3] = {0, 0, 0}, far[3] = {100, 100, 0};
        i32 outside = 0;
        for (const PhEdgePlane* q = p->next->next; q; q = q->next) {
            f32 len = sqrtf(q->normal[0] * q->normal[0] + q->normal[1] * q->normal[1] + q->normal[2] * q->normal[2]);
            EXPECT_NEAR(len, 1.0f, 1e-6);
            f32 dc = q->normal[0] * centre[0] + q->normal[1] * centre[1] + q->baseDist;
            f32 df = q->normal[0] * far[0] + q->normal[1] * far[1] + q->baseDist;
            if (c.flags & FF_REVERSED) dc = -dc, df = -df;
            EXPECT_LT(dc, 0) << "flags " << c.flags;
            outside += df > 0;
        }
        EXPECT_GE(outside, 1);
        PH_ReleaseFaceEdges(&f);
        EXPECT_EQ(f.edgeCache, nullptr);
    }
}

TEST_F(EdgeCacheTest, TheLeastRecentFaceMakesRoomAndATouchedFaceSurvives) {
    FaceSet set(PH_EDGE_ENTRIES + 1, 3, true);
    for (i32 i = 0; i < PH_EDGE_ENTRIES; i++) PH_FaceEdges(&set.faces[(size_t)i]);
    PH_FaceEdges(&set.faces[0]);  // face 0 is the most recent now; face 1 the least
    PH_FaceEdges(&set.faces[PH_EDGE_ENTRIES]);
    EXPECT_NE(set.faces[0].edgeCache, nullptr);
    EXPECT_EQ(set.faces[1].edgeCache, nullptr);
    for (i32 i = 2; i <= PH_EDGE_ENTRIES; i++) EXPECT_NE(set.faces[(size_t)i].edgeCache, nullptr) << i;
}

TEST_F(EdgeCacheTest, PlaneRecordsRunOutBeforeEntries) {
    // Four faces of 250 outline vertices need 4 x 252 records, more than the 1000 there are.
    FaceSet set(4, 250, true);
    for (MapFace& f : set.faces) PH_FaceEdges(&f);
    EXPECT_EQ(set.faces[0].edgeCache, nullptr);
    for (i32 i = 1; i < 4; i++) EXPECT_EQ(Planes(set.faces[(size_t)i]), 252) << i;
}

TEST_F(EdgeCacheTest, AFaceWithoutOutlineUsesAllItsVertices) {
    FaceSet set(1, 5, false);
    PH_FaceEdges(&set.faces[0]);
    EXPECT_EQ(Planes(set.faces[0]), 7);
}

TEST(FindSortedZ, StartsWhereTheLowestBottomSoFarReachesZ) {
    std::vector<FaceCell> cells(9);
    // minBottomToHere falls with the index: 80, 70, .. 0.
    for (i32 i = 0; i < 9; i++) cells[(size_t)i].minBottomToHere = (f32)(80 - 10 * i);
    struct Case {
        f32 z;
        i32 count;
        i32 start;
    } cases[] = {
        {90, 9, 0},   // the first entry already reaches below z
        {-5, 9, 9},   // every entry lies above z: the walk tests nothing
        {35, 9, 4},  {75, 9, 0}, {5, 9, 6}, {0, 9, 6},
        {50, 0, 0},   // no entries
        {85, 3, 0}, {65, 3, 0}, {75, 3, 0}, {55, 3, 3},  // a short cell: the checks still apply
    };
    for (const Case& c : cases)
        EXPECT_EQ(PH_FindSortedZ(c.z, c.count ? cells.data() : nullptr, c.count), c.start)
            << "z " << c.z << " count " << c.count;
}

}  // namespace
