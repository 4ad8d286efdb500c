// The world walk's order through a recording face stage: sides of planes, an eye on a plane, a full
// view mid-range, and the frustum margins of node boxes.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "render/render.h"
#include "support/cinder_test.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_walk.h"
#include "world/world.h"

namespace {

std::vector<i32> g_Order;
i32 g_StopAfter = -1;

void RecordFace(MapFace* face, u8, u8* done, i32) {
    g_Order.push_back((i32)(face - rv_Faces));
    if ((i32)g_Order.size() == g_StopAfter) *done = 1;
}

// A hand-built tree over a 200-unit cube around the eye at the origin, looking straight down.
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = {rv_BspNodes, rv_NumBspNodes, rv_Planes, rv_NumPlanes, rv_Faces, rv_NumFaces};
        rv_Faces = faces;
        rv_NumFaces = 8;
        rv_Planes = planes;
        rv_NumPlanes = 8;
        rv_BspNodes = nodes;
        g_Order.clear();
        g_StopAfter = -1;
        rv_WalkDrawFace = RecordFace;
        rv_ViewOrigin[0] = rv_ViewOrigin[1] = rv_ViewOrigin[2] = 0;
        rv_ViewYaw = rv_ViewPitch = rv_ViewRoll = 0;
        rv_ViewWidth = 320;
        rv_ViewHeight = 200;
        rv_fov = 1.5f;
        rv_XScale = 320 / 1.5f;
        rv_YScale = rv_XScale;
        rv_XCenter = 159.5f;
        rv_YCenter = 99.5f;
        rv_ProjScaleMax = rv_XScale;
        RV_SetupView();
        for (i32 k = 0; k < 3; k++) rv_ViewForward[k] = rv_ViewRot[2][k];
        // An empty span buffer of the view: nothing is covered yet.
        cinder::StartCore(16);
        RV_AllocSpanLists();
        RV_ClearSpanBuffer();
    }
    void TearDown() override {
        rv_WalkDrawFace = RV_DrawFace;
        rv_BspNodes = saved.nodes;
        rv_NumBspNodes = saved.numNodes;
        rv_Planes = saved.planes;
        rv_NumPlanes = saved.numPlanes;
        rv_Faces = saved.faces;
        rv_NumFaces = saved.numFaces;
    }
    MapBspNode& Node(i32 i, i32 plane) {
        MapBspNode& n = nodes[i];
        n = MapBspNode{};
        n.front = n.back = -1;
        n.plane = (i16)plane;
        for (i32 k = 0; k < 3; k++) n.mins[k] = -100, n.maxs[k] = 100;
        rv_NumBspNodes = i + 1 > rv_NumBspNodes ? i + 1 : rv_NumBspNodes;
        return n;
    }
    void Plane(i32 i, f32 nx, f32 ny, f32 nz, f32 dist) { planes[i] = MapPlane{{nx, ny, nz}, dist, -1, 0}; }

    struct {
        MapBspNode* nodes;
        i32 numNodes;
        MapPlane* planes;
        i32 numPlanes;
        MapFace* faces;
        i32 numFaces;
    } saved;
    MapFace faces[8] = {};
    MapPlane planes[8] = {};
    MapBspNode nodes[8] = {};
};

TEST_F(WalkTest, FrontToBackThroughAChainOfNodes) {
    // The cube's six sides seen from inside, one node each, chained by front links.
    const f32 sides[6][4] = {{0, 0, 1, -100}, {0, 0, -1, -100}, {1, 0, 0, -100},
                             {-1, 0, 0, -100}, {0, 1, 0, -100}, {0, -1, 0, -100}};
    rv_NumBspNodes = 0;
    for (i32 i = 0; i < 6; i++) {
        Plane(i, sides[i][0], sides[i][1], sides[i][2], sides[i][3]);
        MapBspNode& n = Node(i, i);
        n.front = (i16)(i + 1 < 6 ? i + 1 : -1);
        n.frontFirst = (i16)i;
        n.frontCount = 1;
    }
    RV_RenderWorld();
    EXPECT_EQ(g_Order, (std::vector<i32>{5, 4, 3, 2, 1, 0}));
    // Planes are classified once per walk: a second walk stamps them anew.
    EXPECT_EQ(planes[0].classifyStamp, rv_WalkStamp);
}

TEST_F(WalkTest, SidesOfOnePlaneDecideTheOrderAndWhatIsDrawn) {
    // Node 0 holds face 0 in front and face 1 behind; its front child draws face 2, its back child 3.
    struct Case {
        const char* what;
        f32 nz, dist;
        std::vector<i32> order;
    } cases[] = {
        {"eye 0.2 behind: neither range", 1, 0.2f, {3, 2}},
        {"eye 0.2 in front: neither range", 1, -0.2f, {3, 2}},
        {"eye in front, looking at the back", 1, -0.3f, {2, 0, 3}},
        {"eye behind, the front side turned away", 1, 0.3f, {3, 1}},
        {"eye behind, looking along the normal", -1, 0.3f, {3, 1, 2}},
        {"eye in front, the back side turned away", -1, -0.3f, {2, 0}},
    };
    for (const Case& c : cases) {
        Plane(0, 0, 0, c.nz, c.dist);
        Plane(1, 1, 0, 0, -50);
        rv_NumBspNodes = 0;
        MapBspNode& root = Node(0, 0);
        root.front = 1;
        root.back = 2;
        root.frontFirst = 0;
        root.frontCount = 1;
        root.backFirst = 1;
        root.backCount = 1;
        Node(1, 1).frontFirst = 2;
        nodes[1].frontCount = 1;
        Node(2, 1).frontFirst = 3;
        nodes[2].frontCount = 1;
        g_Order.clear();
        RV_RenderWorld();
        EXPECT_EQ(g_Order, c.order) << c.what;
    }
}

TEST_F(WalkTest, AFullViewStopsTheWalkInTheMiddleOfARange) {
    Plane(0, 0, 0, 1, -50);
    rv_NumBspNodes = 0;
    MapBspNode& root = Node(0, 0);
    root.frontFirst = 0;
    root.frontCount = 5;
    root.back = 1;
    // More than two faces: the portal is tested; this one lies in view 50 units ahead.
    const f32 portal[4][3] = {{-50, -50, -50}, {50, -50, -50}, {50, 50, -50}, {-50, 50, -50}};
    memcpy(root.portal, portal, sizeof(portal));
    Node(1, 0).frontFirst = 5;
    nodes[1].frontCount = 1;
    RV_RenderWorld();
    EXPECT_EQ(g_Order, (std::vector<i32>{0, 1, 2, 3, 4, 5}));
    g_Order.clear();
    g_StopAfter = 3;
    RV_RenderWorld();
    EXPECT_EQ(g_Order, (std::vector<i32>{0, 1, 2}));
    // A portal behind the eye hides the node's faces, not its children.
    for (auto& corner : root.portal) corner[2] = 50;
    g_Order.clear();
    g_StopAfter = -1;
    RV_RenderWorld();
    EXPECT_EQ(g_Order, (std::vector<i32>{5}));
}

TEST_F(WalkTest, NodeBoxMarginsAgainstAFrustumPlane) {
    // Plane 0 is x >= 0; the others hold everything with room to spare.
    for (i32 i = 0; i < 5; i++) rv_FrustumPlanes[i] = MapPlane{{1, 0, 0}, i ? -1000.0f : 0.0f, 0, 0};
    struct Case {
        f32 minX, maxX;
        bool kept;
        bool inside;
    } cases[] = {
        {-10, 0.999f, true, false},   // reaching less than a unit inside: its faces may still show
        {-10, 0.0f, true, false},     // the far corner on the plane: kept
        {-10, -0.001f, false, false}, // wholly behind: culled
        {1.0f, 20, true, false},     // the near corner exactly 1.0 inside: not yet wholly inside
        {1.001f, 20, true, true},
    };
    rv_NumBspNodes = 0;
    for (const Case& c : cases) {
        MapBspNode& n = Node(0, -1);
        n.mins[0] = c.minX;
        n.maxs[0] = c.maxX;
        i32 flags = 0;
        EXPECT_EQ(RV_CullNodeBox(0, &flags), c.kept) << c.minX << " " << c.maxX;
        if (c.kept) {
            EXPECT_EQ((flags & 1) != 0, c.inside) << c.minX;
            EXPECT_EQ(flags & 0x1e, 0x1e);
        }
    }
}

}  // namespace
