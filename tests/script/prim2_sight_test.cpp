// Sight and motion test primitives in a compiled room: clear lines between actors and points, the
// verbose forms' hit reports, and box sweeps that move nothing.
#include <cmath>
#include "game/physics.h"
#include "support/box_actor.h"
#include "tests/script/prim2_fixture.h"
#include "world/world.h"

namespace cinder {
namespace {

// A room 512 x 256 x 128 with a block standing in it (x 200..240, y 100..140, z 0..40).
const char* const kRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
box 200 100 0 240 140 40 { all stonewall }
)";

class SightPrimTest : public Prim2Test {
protected:
    void SetUp() override {
        Prim2Test::SetUp();
        ASSERT_TRUE(world.LoadLevel(kRoom)) << ConsoleText();
    }
    void TearDown() override {
        EXPECT_EQ(PH_ContactsInUse(), 0) << "contact records not given back";
        Prim2Test::TearDown();
    }
    // A solid box actor at the bottom centre (x, y, z), linked into the grid.
    static i32 Place(f32 x, f32 y, f32 z, u32 flags = AF_SOLID, f32 rad = 16, f32 height = 32) {
        return PlaceBoxActor(x, y, z, rad, height, flags);
    }
    static std::vector<f32> Floats(const PrimResult& r, size_t n) {
        std::vector<f32> v;
        for (size_t i = 0; i < n && i < r.size(); i++) v.push_back(r.Float(i));
        return v;
    }
};

TEST_F(SightPrimTest, VerboseFormsReportWhatWasHitAndWhere) {
    // Open space: three zeros, then 0 and 0.
    PrimResult r = CallPrim(PHP_ClearLineOfSightPosPosVerbose, {F(50), F(50), F(60), F(150), F(60), F(70)});
    EXPECT_EQ(r.words, (std::vector<u32>{0, 0, 0, 0, 0}));
    EXPECT_EQ(r.tags, (std::vector<u32>{PCV_FLOAT, PCV_FLOAT, PCV_FLOAT, PCV_INT, PCV_INT}));
    // A ray ending on the east wall: the point it met, the wall's flags and 2.
    r = CallPrim(PHP_ClearLineOfSightPosPosVerbose, {F(100), F(50), F(60), F(600), F(50), F(60)});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(Floats(r, 3), (std::vector<f32>{60, 50, 512}));
    const f32 start[3] = {100, 50, 60}, delta[3] = {500, 0, 0};
    PH_MoveRecord rec{};
    PH_SetupPointTrace(start, delta, &rec);
    PH_TracePoint(&rec);
    ASSERT_TRUE(rec.hit.hit && rec.hit.face);
    EXPECT_EQ(r.Int(3), (i32)rec.hit.face->flags);
    EXPECT_EQ(r.Int(4), 2);

    // From a non-solid actor's centre to a solid one with nothing between: b's cylinder, b, 1.
    const i32 a = Place(100, 50, 0, 0), b = Place(160, 50, 0);
    r = CallPrim(PHP_ClearLineOfSightVerbose, {E(a), E(b)});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_NEAR(r.Float(2), 144, 0.01f) << "x where the ray meets b's side";
    EXPECT_NEAR(r.Float(0), 16, 0.01f);
    EXPECT_EQ(r.Int(3), b);
    EXPECT_EQ(r.Int(4), 1);
}

TEST_F(SightPrimTest, VeryVerboseGivesTheFaceNormalFromTheActorsPos) {
    // A solid actor looking down from its own POS: its own cylinder does not stop the ray.
    const i32 a = Place(100, 50, 60);
    PrimResult r = CallPrim(PHP_ClearLineOfSightPosVeryVerbose, {E(a), F(100), F(50), F(-20)});
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(Floats(r, 6), (std::vector<f32>{1, 0, 0, 0, 50, 100})) << "normal up, then the floor point";
    EXPECT_EQ(r.Int(7), 2);
    // Nothing hit: eight zeros.
    r = CallPrim(PHP_ClearLineOfSightPosVeryVerbose, {E(a), F(150), F(60), F(70)});
    EXPECT_EQ(r.words, std::vector<u32>(8, 0));
    // An actor hit: no normal, the point, its index and 1.
    const i32 b = Place(160, 50, 40);
    r = CallPrim(PHP_ClearLineOfSightPosVeryVerbose, {E(a), F(200), F(50), F(60)});
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(Floats(r, 3), (std::vector<f32>{0, 0, 0}));
    EXPECT_NEAR(r.Float(5), 144, 1.0f) << "at b's side";
    EXPECT_EQ(r.Int(6), b);
    EXPECT_EQ(r.Int(7), 1);
}

TEST_F(SightPrimTest, ClearLinesBetweenActorsAndPoints) {
    // Off the floor: a ray from a point on a face meets that face at once.
    const i32 a = Place(100, 120, 10), b = Place(400, 120, 10), c = Place(100, 40, 10);
    EXPECT_EQ(Call(PHP_ClearLineOfSight, {E(a), E(b)}), std::vector<u32>{0}) << "the block between";
    EXPECT_EQ(Call(PHP_ClearLineOfSight, {E(a), E(c)}), std::vector<u32>{1}) << "b itself is hit first";
    Place(100, 80, 10);   // between a and c
    EXPECT_EQ(Call(PHP_ClearLineOfSight, {E(a), E(c)}), std::vector<u32>{0}) << "a third actor between";
    // From a solid actor's own POS, clear of everything but itself.
    EXPECT_EQ(Call(PHP_ClearLineOfSightPos, {E(b), F(450), F(200), F(20)}), std::vector<u32>{1});
    EXPECT_EQ(Call(PHP_ClearLineOfSightPos, {E(a), F(400), F(120), F(20)}), std::vector<u32>{0});
    EXPECT_EQ(Call(PHP_ClearLineOfSightPos, {E(c), F(100), F(160), F(20)}), std::vector<u32>{0}) << "through between";
    EXPECT_EQ(Call(PHP_ClearLineOfSightPosNoActors, {E(c), F(100), F(160), F(20)}), std::vector<u32>{1});
    EXPECT_TRUE(A(b)->FLAGS & AF_SOLID) << "the source is solid again";
}

TEST_F(SightPrimTest, MotionSweepsMoveNothing) {
    const i32 m = Place(100, 40, 0), b = Place(400, 40, 0);
    const f32 before[3] = {A(m)->POS[0], A(m)->POS[1], A(m)->POS[2]};
    PrimResult r = CallPrim(PHP_ClearLineOfMotionPosVerbose, {E(m), F(200), F(40), F(0)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FLOAT_EQ(r.Float(0), 100);
    EXPECT_EQ(r.Int(1), 1);
    EXPECT_EQ(Call(PHP_ClearLineOfMotion, {E(m), E(b)}), std::vector<u32>{1}) << "b is the first thing met";
    EXPECT_EQ(Call(PHP_ClearLineOfMotionPos, {E(m), F(450), F(40), F(0)}), std::vector<u32>{0}) << "b in the way";
    r = CallPrim(PHP_ClearLineOfMotionPosVerbose, {E(m), F(100), F(120), F(0)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.Int(1), 1);
    r = CallPrim(PHP_ClearLineOfMotionPosVerbose, {E(m), F(300), F(120), F(0)});
    EXPECT_EQ(r.Int(1), 0) << "the block";
    EXPECT_LT(r.Float(0), 150);
    for (i32 k = 0; k < 3; k++) EXPECT_EQ(A(m)->POS[k], before[k]);
}

}  // namespace
}  // namespace cinder
