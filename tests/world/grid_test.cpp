// The face-cell grid: widths, filing on cell borders, the order inside a cell and the running
// height bounds, built from hand-made faces.
#include <gtest/gtest.h>
#include <vector>
#include "core/zone.h"
#include "support/cinder_test.h"
#include "world/world.h"

namespace {

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore(16);
        planes[0] = MapPlane{{0, 0, 1}, 0, 0, 0};    // floor
        planes[1] = MapPlane{{0, 0, -1}, 0, 0, 0};   // ceiling
        planes[2] = MapPlane{{1, 0, 0}, 0, 0, 0};    // wall
        before = Free();
    }
    void TearDown() override {
        MM_FreeTags(TAG_LEVEL, TAG_LEVEL);
        RV_FreeFaceCellLists();
        EXPECT_EQ(Free(), before);
        MM_CheckHeap();
    }
    static i32 Free() {
        MM_Stats();
        return mm_StatFree;
    }
    MapFace* Face(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1, i32 plane) {
        faces.push_back(MapFace{});
        MapFace* f = &faces.back();
        f->mins[0] = x0, f->mins[1] = y0, f->mins[2] = z0;
        f->maxs[0] = x1, f->maxs[1] = y1, f->maxs[2] = z1;
        f->plane = &planes[plane];
        return f;
    }
    void Build(f32 w, f32 h) {
        RV_SetupFaceCellGrid(0, 0, w, h);
        for (MapFace& f : faces) RV_LinkFaceToCells(&f);
        BuildFaceCellGrid();
    }
    i32 Count(i32 cx, i32 cy) { return rv_FaceCellCounts[cy * rv_FaceGridWidth + cx]; }
    FaceCell* Cell(i32 cx, i32 cy) { return rv_FaceCellGrid[cy * rv_FaceGridWidth + cx]; }

    MapPlane planes[3];
    std::vector<MapFace> faces = std::vector<MapFace>();
    i32 before = 0;
};

TEST_F(GridTest, WidthsRoundHalfToEven) {
    struct Case {
        f32 span;
        i32 cells;
    };
    const Case cases[] = {{0, 1}, {256, 2}, {383, 2}, {384, 3}, {640, 3}, {1000, 5}};
    for (const Case& c : cases) {
        RV_SetupFaceCellGrid(10, -20, 10 + c.span, -20 + c.span);
        EXPECT_EQ(rv_FaceGridWidth, c.cells) << c.span;
        EXPECT_EQ(rv_FaceGridHeight, c.cells) << c.span;
        EXPECT_EQ(rv_FaceGridOriginX, 10.0f);
        EXPECT_EQ(rv_FaceGridOriginY, -20.0f);
        RV_FreeFaceCellLists();
    }
}

TEST_F(GridTest, AFaceEndingOnACellBorderIsFiledInBothCells) {
    faces.reserve(4);
    Face(0, 0, 0, 256, 10, 0, 0);
    Face(300, 300, 0, 600, 600, 0, 0);   // past the grid's far corner: clamped into the last cell
    Build(300, 300);
    ASSERT_EQ(rv_FaceGridWidth, 2);
    EXPECT_EQ(Count(0, 0), 1);
    EXPECT_EQ(Count(1, 0), 1);
    EXPECT_EQ(Count(0, 1), 0);
    EXPECT_EQ(Cell(0, 1), nullptr);
    EXPECT_EQ(Count(1, 1), 1);
    EXPECT_EQ(Cell(1, 1)->face, &faces[1]);
}

TEST_F(GridTest, CellEntriesRunFromHighToLowAndKeepFilingOrderOnTies) {
    faces.reserve(8);
    Face(0, 0, 10, 10, 10, 10, 0);    // mid 10
    Face(0, 0, 50, 10, 10, 50, 1);    // mid 50, a ceiling
    Face(0, 0, 0, 10, 10, 20, 2);     // mid 10, a wall, filed after face 0
    Face(0, 0, 30, 10, 10, 30, 0);    // mid 30
    Build(10, 10);
    ASSERT_EQ(Count(0, 0), 4);
    const FaceCell* e = Cell(0, 0);
    const MapFace* order[4] = {&faces[1], &faces[3], &faces[0], &faces[2]};
    for (i32 i = 0; i < 4; i++) EXPECT_EQ(e[i].face, order[i]) << i;
    EXPECT_EQ(rv_FaceGridHasCeiling[0], 1);
    // Running bounds: lowest bottom so far, highest top from here, and the same over floors only.
    const f32 minBottom[4] = {50, 30, 10, 0}, maxTop[4] = {50, 30, 20, 20};
    const f32 floorBottom[4] = {3.4028235e38f, 30, 10, 10}, floorTop[4] = {30, 30, 20, -3.4028235e38f};
    for (i32 i = 0; i < 4; i++) {
        EXPECT_EQ(e[i].minBottomToHere, minBottom[i]) << i;
        EXPECT_EQ(e[i].maxTopFromHere, maxTop[i]) << i;
        EXPECT_EQ(e[i].floorBottomToHere, floorBottom[i]) << i;
        EXPECT_EQ(e[i].floorTopFromHere, floorTop[i]) << i;
    }
}

// A face whose box changes between its filing and the build (a crafted map's spawner moving it) still
// leaves the cell in order, from the highest to the lowest; faces all at one height keep filing order.
TEST_F(GridTest, AFaceMovedAfterItsFilingStillBuildsAnOrderedCell) {
    faces.reserve(8);
    Face(0, 0, 10, 10, 10, 10, 0);
    Face(0, 0, 10, 10, 10, 10, 0);
    Face(0, 0, 10, 10, 10, 10, 2);
    RV_SetupFaceCellGrid(0, 0, 10, 10);
    for (MapFace& f : faces) RV_LinkFaceToCells(&f);
    faces[2].mins[2] = faces[2].maxs[2] = 90;   // moved up after it was filed last
    EXPECT_EQ(cinder::FatalMessage([] { BuildFaceCellGrid(); }), "");
    ASSERT_EQ(Count(0, 0), 3);
    const MapFace* order[3] = {&faces[2], &faces[0], &faces[1]};
    for (i32 i = 0; i < 3; i++) EXPECT_EQ(Cell(0, 0)[i].face, order[i]) << i;
    EXPECT_EQ(Cell(0, 0)[0].maxTopFromHere, 90.0f);
}

TEST_F(GridTest, AFloorAloneBoundsItsCellBothWays) {
    Face(0, 0, 4, 10, 10, 8, 0);
    Build(10, 10);
    const FaceCell* e = Cell(0, 0);
    EXPECT_EQ(e->minBottomToHere, 4.0f);
    EXPECT_EQ(e->floorBottomToHere, 4.0f);
    EXPECT_EQ(e->maxTopFromHere, 8.0f);
    EXPECT_EQ(e->floorTopFromHere, 8.0f);
    EXPECT_EQ(rv_FaceGridHasCeiling[0], 0);
}

TEST_F(GridTest, ACellOfMoreFacesThanABlockHoldsGetsItsOwnBlock) {
    faces.reserve(1500);
    for (i32 i = 0; i < 1500; i++) Face(0, 0, (f32)i, 10, 10, (f32)i, 0);
    Build(10, 10);
    ASSERT_EQ(Count(0, 0), 1500);
    const FaceCell* e = Cell(0, 0);
    EXPECT_EQ(e[0].face, &faces[1499]);
    EXPECT_EQ(e[1499].face, &faces[0]);
    EXPECT_EQ(e[1499].minBottomToHere, 0.0f);
}

}  // namespace
