// Segment traces through the BSP of a loaded box room: floors below a point, holes, parallel
// segments.
#include <cmath>
#include <cstring>
#include "game/ph_edge.h"
#include "world/w_trace.h"
#include "world_util.h"

namespace cinder {
namespace {

// Builds a small lit map by hand and sends segments through its node tree, checking which face is
// met and where. LoadRoom has to run first in each test, since the traces read the global world it
// loads. The last test skips the tree and asks about points on one face directly, while changing
// that face's flags.
class TraceTest : public WorldTest {
protected:
    // A room 0..256 x 0..256 x 0..128 seen from inside, one node per face chained by front links (the floor first),
    // and a lone floor tile at z = -64 under 300..400 x 0..100 with nothing else there.
    void LoadRoom() {
        MbmMap m;
        const f32 lo[3] = {0, 0, 0}, hi[3] = {256, 256, 128};
        m.AddBox(lo, hi, true, 2, 2);  // lit: faces without light map are not solid
        const i16 box[6] = {0, 0, -64, 400, 256, 128};
        // Taken before the tile is added, so it is both the tile's face index and the number of
        // room faces to chain.
        i32 tile = (i32)m.faces.size();
        MbmFace f;
        f.plane = m.AddPlane(0, 0, 1, -64);
        f.verts = {m.AddVert(300, 0, -64), m.AddVert(400, 0, -64), m.AddVert(400, 100, -64), m.AddVert(300, 100, -64)};
        f.lightW = f.lightH = 2;
        f.lightMap = {9, 9, 9, 9};
        m.faces.push_back(f);
        m.ChainNodes(tile, box);
        // The tile lies behind the floor's plane: the floor node's back child.
        MbmNode under;
        under.plane = (i16)f.plane;
        under.frontFirst = (i16)tile;
        under.frontCount = 1;
        memcpy(under.box, box, sizeof(box));
        // The size before the push is the index the new node will get.
        m.nodes[0].back = (i16)m.nodes.size();
        m.nodes.push_back(under);
        ASSERT_TRUE(Load(m)) << ConsoleText();
    }
};

TEST_F(TraceTest, DownwardTracesFindTheFloorBelowOrNothing) {
    LoadRoom();
    struct Case {
        const char* what;
        f32 p[3];
        bool hit;
        f32 dist;
        f32 normalZ;
    } cases[] = {
        {"above the floor", {128, 128, 50}, true, 50, 1},
        {"on the floor", {100, 30, 0}, true, 0, 1},
        {"just above a floor edge", {0.05f, 128, 10}, true, 10, 1},
        {"over the lone tile", {350, 50, 0}, true, 64, 1},
        {"over a hole", {350, 200, 0}, false, -1, 0},
        {"outside every box", {1000, 1000, 10}, false, -1, 0},
        {"below the whole map", {128, 128, -100}, false, -1, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so a miss passes only if the trace itself writes -1.
        f32 dist = 12345;
        // Over the tile, 0 - (-64) gives 64. The point (350, 200) is within the node box but past
        // the tile's y limit of 100, so nothing is hit.
        MapFace* face = BSP_TraceDown(c.p, &dist);
        EXPECT_EQ(face != nullptr, c.hit) << c.what;
        EXPECT_EQ(dist, c.dist) << c.what;
        if (face) {
            EXPECT_EQ(face->plane->normal[2], c.normalZ) << c.what;
        }
    }
}

TEST_F(TraceTest, SegmentsHitTheFirstFaceAndNeverAParallelOne) {
    LoadRoom();
    struct Case {
        const char* what;
        f32 a[3], b[3];
        bool hit;
        f32 hitAt[3];
    } cases[] = {
        {"across the room to the +x wall", {10, 128, 64}, {300, 128, 64}, true, {256, 128, 64}},
        {"up to the ceiling", {50, 60, 10}, {50, 60, 500}, true, {50, 60, 128}},
        {"along the floor's plane", {10, 10, 0}, {200, 10, 0}, false, {0, 0, 0}},
        {"inside the room, short of every wall", {10, 10, 10}, {200, 200, 100}, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        BspTrace t = {};
        f32 d[3] = {c.b[0] - c.a[0], c.b[1] - c.a[1], c.b[2] - c.a[2]};
        f32 len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (i32 k = 0; k < 3; k++) t.start[k] = c.a[k], t.dir[k] = d[k] / len;
        // Start and unit direction are set before the call, which begins at root node 0. In the
        // first case the direction is (1, 0, 0) and the wall at 256 is met after 246 of 290 units.
        bool hit = BSP_TraceNode(0, c.a, c.b, &t);
        EXPECT_EQ(hit, c.hit) << c.what;
        if (!hit) continue;
        for (i32 k = 0; k < 3; k++) EXPECT_NEAR(t.hit[k], c.hitAt[k], 1e-3) << c.what << " axis " << k;
    }
}

TEST_F(TraceTest, FacesThatAreNotSolidAreNotHit) {
    LoadRoom();
    const u32 kinds[] = {FF_BLEND1, FF_BLEND2, FF_LIQUID, FF_HIGHLIGHT, FF_NODRAW, FF_FULLBRIGHT, FF_TRANSLUCENT};
    MapFace* floor = nullptr;
    // The tile faces up too, but its plane is at -64; distance 0 picks the room's floor.
    for (i32 i = 0; i < rv_NumFaces; i++)
        if (rv_Faces[i].plane->normal[2] == 1 && rv_Faces[i].plane->dist == 0) floor = &rv_Faces[i];
    ASSERT_NE(floor, nullptr);
    const f32 p[3] = {128, 128, 0};
    u32 flags = floor->flags;
    // The floor with its own flags has to accept the point first, or the refusals below would
    // prove nothing.
    EXPECT_TRUE(BSP_PointInFace(p, floor));
    const f32 outside[3] = {128, -0.2f, 0};
    EXPECT_FALSE(BSP_PointInFace(outside, floor));
    for (u32 k : kinds) {
        // Built from the saved flags each time, so the kinds do not pile up and each is tested
        // alone.
        floor->flags = flags | k;
        EXPECT_FALSE(BSP_PointInFace(p, floor)) << std::hex << k;
    }
    floor->flags = flags;
}

}  // namespace
}  // namespace cinder
