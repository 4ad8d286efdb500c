// Point traces through compiled rooms: short traces, clipping to the grid (and the walls on its
// border), starts outside it, floors met from below, grazing hits at a face's edge, actors as
// cylinders, and the grid rectangles.
#include <cmath>
#include "tests/game/ph_trace_room.h"

namespace {

using phtest::RoomTest;

// A room 512 x 256 x 128 with a block standing in it (x 200..240, y 100..140, z 0..40).
const char* const kRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
box 200 100 0 240 140 40 { all stonewall }
)";

class TraceTest : public RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        Load(kRoom);
    }
    PH_MoveRecord Trace(f32 x, f32 y, f32 z, f32 dx, f32 dy, f32 dz) {
        const f32 start[3] = {x, y, z}, delta[3] = {dx, dy, dz};
        PH_MoveRecord r{};
        PH_SetupPointTrace(start, delta, &r);
        PH_TracePoint(&r);
        return r;
    }
};

TEST_F(TraceTest, TheGridCoversTheRoom) {
    EXPECT_EQ(rv_FaceGridOriginX, 0.0f);
    EXPECT_EQ(rv_FaceGridOriginY, 0.0f);
    EXPECT_EQ(rv_FaceGridWidth, 3);
    EXPECT_EQ(rv_FaceGridHeight, 2);
}

TEST_F(TraceTest, WhereTracesStop) {
    struct Case {
        const char* what;
        f32 start[3], delta[3];
        bool hit;
        f32 end[3];
        u8 kind;
    } cases[] = {
        {"length 0.9 hits nothing and moves all the way", {100, 50, 0.5f}, {0, 0, -0.9f}, false, {100, 50, -0.4f}, 0},
        {"down onto the floor", {100, 50, 60}, {0, 0, -100}, true, {100, 50, 0}, PHK_WORLD},
        {"up to the ceiling", {100, 50, 60}, {0, 0, 100}, true, {100, 50, 128}, PHK_WORLD},
        {"east into the wall", {100, 50, 60}, {1000, 0, 0}, true, {512, 50, 60}, PHK_WORLD},
        // The west and south walls lie on the grid's border: a trace out through them still meets them.
        {"west into the wall on the grid's border", {100, 50, 60}, {-1000, 0, 0}, true, {0, 50, 60}, PHK_WORLD},
        {"south-west through the wall on the border", {100, 50, 60}, {-20, -100, 0}, true, {90, 0, 60}, PHK_WORLD},
        {"into the block's west side", {100, 120, 20}, {300, 0, 0}, true, {200, 120, 20}, PHK_WORLD},
        {"over the block", {100, 120, 50}, {200, 0, 0}, false, {300, 120, 50}, 0},
        // Under the floor, rising: a floor stops a rising ray from below.
        {"rising under the floor", {100, 50, -10}, {0, 0, 20}, true, {100, 50, 0}, PHK_WORLD},
        // Starting west of the grid: nothing is found, not even the wall in the way.
        {"from west of the grid", {-10, 50, 60}, {300, 0, 0}, false, {290, 50, 60}, 0},
        // Grazing the block's west face: within 0.1 of its edge it still hits.
        {"grazing 0.05 past the block's edge", {100, 99.95f, 20}, {300, 0, 0}, true, {200, 99.95f, 20}, PHK_WORLD},
        {"passing 0.2 past the block's edge", {100, 99.8f, 20}, {200, 0, 0}, false, {300, 99.8f, 20}, 0},
    };
    for (const Case& c : cases) {
        PH_MoveRecord r = Trace(c.start[0], c.start[1], c.start[2], c.delta[0], c.delta[1], c.delta[2]);
        EXPECT_EQ(r.hit.hit != 0, c.hit) << c.what;
        for (i32 k = 0; k < 3; k++) EXPECT_NEAR(r.pos[k], c.end[k], 2e-3) << c.what << " axis " << k;
        if (c.hit) {
            EXPECT_EQ(r.hit.kind, c.kind) << c.what;
            ASSERT_NE(r.hit.face, nullptr) << c.what;
            // The contact's plane is the face's in test form: its normal points to the open side.
            const f32* n = r.hit.plane.normal;
            f32 along = n[0] * c.delta[0] + n[1] * c.delta[1] + n[2] * c.delta[2];
            if (c.start[2] < 0) EXPECT_GT(along, 0) << c.what;
            else EXPECT_LT(along, 0) << c.what;
        }
    }
}

TEST_F(TraceTest, AnEndBeyondTheGridIsClippedAUnitPastItsBorderWithTheOtherAxesScaled) {
    // Outside the room's east wall but inside the grid, which ends at x = 768.
    PH_MoveRecord r = Trace(700, 100, 50, 200, 100, 40);
    EXPECT_FALSE(r.hit.hit);
    const f32 f = 69.0f / 200.0f;
    EXPECT_FLOAT_EQ(r.delta[0], 69);
    EXPECT_FLOAT_EQ(r.delta[1], 100 * f);
    EXPECT_FLOAT_EQ(r.delta[2], 40 * f);
    EXPECT_FLOAT_EQ(r.pos[0], 769);
    // An end within that unit is left where it is.
    PH_MoveRecord s = Trace(767.5f, 100, 50, 1, 100, 0);
    EXPECT_FLOAT_EQ(s.pos[0], 768.5f);
    EXPECT_FLOAT_EQ(s.pos[1], 200);
}

TEST_F(TraceTest, ActorsAreUprightCylindersWithTheExcessBeyondTheirInnerRadius) {
    Place(300, 60, 0, 16, 64);
    struct Case {
        const char* what;
        f32 start[3], delta[3];
        bool hit;
        f32 dist;
    } cases[] = {
        // Entering at the height of the centre: the entry point lies 16 from it, no excess.
        {"level with the centre", {200, 60, 32}, {200, 0, 0}, true, 84},
        // Near the top the entry lies sqrt(16^2 + 28^2) from the centre, 16.2788 beyond the inner radius.
        {"near the top", {200, 60, 60}, {200, 0, 0}, true, 84 + sqrtf(16 * 16 + 28 * 28) - 16},
        {"straight down onto the top", {300, 60, 100}, {0, 0, -200}, true, 36 + 16},
        {"beside it", {200, 80, 32}, {200, 0, 0}, false, 0},
        {"from inside it", {300, 60, 32}, {200, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        const f32 start[3] = {c.start[0], c.start[1], c.start[2]}, delta[3] = {c.delta[0], c.delta[1], c.delta[2]};
        PH_MoveRecord r{};
        PH_SetupPointTrace(start, delta, &r);
        r.clipMask = CLIP_ACTORS;
        PH_TracePoint(&r);
        EXPECT_EQ(r.hit.hit != 0, c.hit) << c.what;
        if (!c.hit) continue;
        EXPECT_EQ(r.hit.kind, PHK_ACTOR) << c.what;
        EXPECT_EQ(r.hit.face, nullptr) << c.what;
        EXPECT_NEAR(r.hit.dist, c.dist, 1e-3) << c.what;
    }
}

TEST_F(TraceTest, AVerticalTraceLooksForActorsInTheNeighbouringCells) {
    // The actor stands in column 0; the trace runs down column 1 through its cylinder's edge.
    Actor* a = Place(250, 60, 0, 16, 64);
    PH_MoveRecord r{};
    const f32 start[3] = {260, 60, 100}, delta[3] = {0, 0, -200};
    PH_SetupPointTrace(start, delta, &r);
    r.clipMask = CLIP_ACTORS;
    PH_TracePoint(&r);
    ASSERT_TRUE(r.hit.hit);
    EXPECT_EQ(r.hit.actor, a);
    EXPECT_FLOAT_EQ(r.pos[2], 100 - r.hit.dist);
}

TEST_F(TraceTest, FacesSpanningCellsAreTestedOncePerTrace) {
    i32 before = ph_VisitStamp;
    PH_MoveRecord r = Trace(10, 10, 60, 600, 230, 0);
    EXPECT_TRUE(r.hit.hit);
    EXPECT_EQ(ph_VisitStamp, before + 1);
    i32 marked = 0;
    for (i32 i = 0; i < rv_NumWorldFaces; i++) marked += rv_Faces[i].visitStamp == before;
    EXPECT_GT(marked, 0);
}

TEST_F(TraceTest, GridRectangles) {
    struct Case {
        const char* what;
        f32 pos[3], radius;
        i32 result, rect[4];
    } cases[] = {
        {"inside one cell", {100, 100, 0}, 16, 1, {0, 0, 0, 0}},
        {"across a cell border", {250, 250, 0}, 16, 1, {0, 0, 1, 1}},
        {"over the east edge: clamped", {760, 100, 0}, 16, 1, {2, 0, 2, 0}},
        {"wholly west of the grid", {-100, 100, 0}, 16, 0, {9, 9, 9, 9}},
        {"wholly north of the grid", {100, 600, 0}, 16, 0, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        i32 rect[4] = {9, 9, 9, 9};
        EXPECT_EQ(PH_GridRectForRadius(rect, c.pos, c.radius), c.result) << c.what;
        for (i32 k = 0; k < 4; k++) EXPECT_EQ(rect[k], c.rect[k]) << c.what << " " << k;
    }
    // A move rectangle has no outside: west of the grid it collapses onto column 0.
    const f32 west[3] = {-1000, 100, 0}, east[3] = {300, 0, 0}, back[3] = {-300, 0, 0};
    i32 rect[4];
    PH_GridRectForMove(rect, west, east, 16);
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[2], 0);
    const f32 mid[3] = {300, 100, 0};
    PH_GridRectForMove(rect, mid, back, 16);
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[2], 1);
    const f32 a[3] = {100, 100, 0}, b[3] = {600, 50, 0}, c3[3] = {300, 400, 0};
    EXPECT_EQ(PH_GridRectForRay(rect, a, b, c3, 8), 1);
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[2], 2);
    EXPECT_EQ(rect[3], 1);
}

TEST_F(TraceTest, WithoutAMapNothingIsFoundAndNoCellIsNamed) {
    RES_FreeLevel();
    RV_ClearWorld();
    rv_FaceGridWidth = rv_FaceGridHeight = 0;
    rv_FaceCellGrid = nullptr;
    PH_MoveRecord r = Trace(0, 0, 0, 100, 0, 0);
    EXPECT_FALSE(r.hit.hit);
    EXPECT_EQ(r.pos[0], 100.0f);
    i32 rect[4] = {7, 7, 7, 7};
    const f32 p[3] = {0, 0, 0}, d[3] = {10, 10, 0};
    EXPECT_EQ(PH_GridRectForRadius(rect, p, 16), 0);
    PH_GridRectForMove(rect, p, d, 16);
    EXPECT_LT(rect[2], rect[0]) << "an empty rectangle";
    PH_MoveRecord box = Box(0, 0, 0, 16, 56, 10, 0, 0);
    PH_SweptBoxBounds(&box);
    PH_SweepBox(&box);
    EXPECT_FALSE(box.hit.hit);
    PH_ProbeFloor(&box, 10);
    EXPECT_FALSE(box.ground.hit);
    EXPECT_EQ(PH_TestPosition(&box), 0);
}

}  // namespace
