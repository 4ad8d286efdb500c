// The maths, animation and movement primitives, called as the interpreter calls them: arguments in
// push order with their tags, results read back from the evaluation stack.
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <vector>
#include "core/common.h"
#include "game/game.h"
#include "script/pc.h"
#include "script/pc_prims.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"

namespace cinder {
namespace {

constexpr f32 TWO_PI = 6.2831855f;

class MovePrimTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        a = Spawn(0, 0, 0);
        b = Spawn(0, 0, 0);
    }
    void TearDown() override { world.Stop(); }
    static i32 Spawn(f32 x, f32 y, f32 z) { return A_SpawnActor(x, y, z, 0, 0, 0); }
    static Actor* A(i32 i) { return A_GetActor(i); }
    static void Place(i32 i, f32 x, f32 y, f32 z) {
        const f32 p[3] = {x, y, z};
        A_SetActorPos(i, p);
    }
    ServerWorld world;
    i32 a = -1, b = -1;
};

TEST_F(MovePrimTest, AngleToActorIsTheAzimuthAndZeroOnTheSamePoint) {
    struct Case {
        f32 x, y, angle;
    } cases[] = {
        {100, 0, 0}, {0, 100, 1.5707964f}, {-100, 0, 3.1415927f}, {0, -100, 4.712389f}, {0, 0, 0}, {0.0005f, -0.0005f, TWO_PI},
    };
    for (const Case& c : cases) {
        Place(b, c.x, c.y, 40);
        EXPECT_NEAR(CallF(PCP_AngleToActor, {E(a), E(b)}), c.angle, 1e-5f) << c.x << "," << c.y;
    }
    // Rounding never leaves acos's range: no NaN anywhere on a sweep round the circle.
    for (i32 k = 0; k < 2000; k++) {
        const f32 t = (f32)k * 0.0031416f;
        Place(b, 0.1f * cosf(t) * (f32)(1 + k % 7), 0.1f * sinf(t) * (f32)(1 + k % 7), 0);
        const f32 r = CallF(PCP_AngleToActor, {E(a), E(b)});
        ASSERT_TRUE(r >= 0 && r <= TWO_PI) << k;
    }
}

TEST_F(MovePrimTest, MoveTowardTurnsByAtMostItsStepAndWraps) {
    struct Case {
        f32 yaw, step, target, expect;
    } cases[] = {
        {6.2f, 0.1f, 0.05f, 6.3f - TWO_PI},   // d < -pi: forward across 2 pi
        {0.05f, 0.1f, 4.0f, TWO_PI - 0.05f},  // d > pi: back across 0
        {1.0f, 0.1f, 1.05f, 1.05f},           // within the step: straight on
        {1.0f, 0.1f, 2.0f, 1.1f},
        {2.0f, 0.1f, 1.0f, 1.9f},
    };
    for (const Case& c : cases) {
        A(a)->ORI0 = c.yaw;
        A(a)->script10[3] = (i32)std::bit_cast<u32>(c.step);
        A(a)->VEL[2] = 5;
        Place(b, 200 * cosf(c.target), 200 * sinf(c.target), 0);
        pc_CurrentActor = a;
        EXPECT_TRUE(Call(PCP_MoveToward, {E(b), F(50)}).empty());
        EXPECT_NEAR(A(a)->ORI0, c.expect, 2e-5f) << c.yaw << " toward " << c.target;
        EXPECT_NEAR(A(a)->VEL[0], 50 * cosf(A(a)->ORI0), 1e-4f);
        EXPECT_NEAR(A(a)->VEL[1], 50 * sinf(A(a)->ORI0), 1e-4f);
        EXPECT_EQ(A(a)->VEL[2], 5);
    }
    // A target at the mover's own x and y lies at pi/2.
    A(a)->ORI0 = 1.6f;
    Place(b, 0, 0, 90);
    Call(PCP_MoveToward, {E(b), I(10)});
    EXPECT_FLOAT_EQ(A(a)->ORI0, 1.5707964f);
}

TEST_F(MovePrimTest, ThrustsSetVelocityOrStopBelowTheLeastSpeed) {
    Actor* p = A(a);
    auto vel = [&](f32 x, f32 y, f32 z) {
        p->VEL[0] = x, p->VEL[1] = y, p->VEL[2] = z;
    };
    p->ORI0 = 0;
    p->ORI1 = 0.5f;
    vel(5, 5, 7);
    Call(PCP_Thrust, {E(a), F(0.005f)});
    EXPECT_EQ(p->VEL[0], 0);
    EXPECT_EQ(p->VEL[1], 0);
    EXPECT_EQ(p->VEL[2], 7);
    Call(PCP_Thrust, {E(a), I(100)});
    EXPECT_EQ(p->VEL[0], 100);
    EXPECT_EQ(p->VEL[2], 7);
    Call(PCP_ThrustStrafe, {E(a), F(10), F(1.5707964f)});
    EXPECT_NEAR(p->VEL[1], 10, 1e-5f);
    EXPECT_NEAR(p->VEL[0], 0, 1e-5f);
    // The pitch adds a vertical part without narrowing the horizontal one.
    Call(PCP_ThrustStrafePitch, {E(a), F(10), F(0)});
    EXPECT_EQ(p->VEL[0], 10);
    EXPECT_FLOAT_EQ(p->VEL[2], 10 * sinf(0.5f));
    Call(PCP_ThrustStrafePitch, {E(a), F(-0.009f), F(0)});
    EXPECT_EQ(p->VEL[0], 0);
    EXPECT_EQ(p->VEL[2], 0);
    Call(PCP_Jump, {E(a), F(600)});
    EXPECT_EQ(p->VEL[2], 600);
    // An actor number outside the pool names no actor.
    Call(PCP_Thrust, {E(600), F(100)});
    Call(PCP_Jump, {F(-3.0f), F(1)});
    EXPECT_EQ(p->VEL[2], 600);
}

TEST_F(MovePrimTest, DistancesBetweenPointsAndBoxes) {
    Place(a, 0, 0, 0);
    Place(b, 30, 40, 120);
    EXPECT_FLOAT_EQ(CallF(PCP_DistToActor, {E(a), E(b)}), 130);
    EXPECT_FLOAT_EQ(CallF(PCP_DistToActorXY, {E(a), E(b)}), 50);
    EXPECT_EQ(Call(PCP_DistToActorCompare, {E(a), E(b), F(130)}), std::vector<u32>{1});
    EXPECT_EQ(Call(PCP_DistToActorCompare, {E(a), E(b), I(131)}), std::vector<u32>{(u32)-1});

    struct Case {
        f32 bx, bz, expect;
    } cases[] = {
        {50, 0, 50},                      // same floor: the horizontal distance
        {50, 64, 50},                     // b's base level with a's top: still overlapping
        {10, 100, 30 + 36},               // above, within R: R plus the gap
        {70, 100, 30 + std::sqrt(36.0f * 36 + 40 * 40)},   // apart both ways: on to the rim
        {30, 64 + 8, 30 + 8},             // touching horizontally, R plus the gap
    };
    for (const Case& c : cases) {
        A(a)->RAD = 10;
        A(a)->HEIGHT = 64;
        A(b)->RAD = 20;
        A(b)->HEIGHT = 32;
        Place(a, 0, 0, 0);
        Place(b, c.bx, 0, c.bz);
        EXPECT_FLOAT_EQ(CallF(PCP_DistBetweenActors, {E(a), E(b)}), c.expect) << c.bx << "," << c.bz;
        EXPECT_FLOAT_EQ(CallF(PCP_DistBetweenActors, {E(b), E(a)}), c.expect) << c.bx << "," << c.bz;
    }
}

TEST_F(MovePrimTest, MathsAndTheSharedRandomTable) {
    EXPECT_FLOAT_EQ(CallF(PCP_Cos, {F(0)}), 1);
    EXPECT_FLOAT_EQ(CallF(PCP_Sin, {I(0)}), 0);
    M_SetRandomIndex(0);
    EXPECT_EQ(CallF(PCP_FRand, {F(0)}), 0);
    for (i32 k = 0; k < 20; k++) {
        const f32 r = CallF(PCP_FRand, {F(10)});
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 10);
        const f32 steps = r / (10.0f / 255);
        EXPECT_NEAR(steps, std::round(steps), 1e-3f) << r;
    }
    // The same table: the index moved once per call.
    EXPECT_EQ(M_GetRandomIndex(), 21);
    EXPECT_EQ(CallF(PCP_GetAnimDuration, {E(a)}), 0);
}

}  // namespace
}  // namespace cinder
