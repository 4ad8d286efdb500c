// The per-actor physics step, turning toward target angles, and ground friction.
#include <cmath>
#include "core/mathlib.h"
#include "ph_move_util.h"

namespace cinder {
namespace {

const char* const kRoom = R"(
room 0 0 0 1024 1024 256 { floor floortile ceiling ashceil walls stonewall }
)";

class StepTest : public PhysicsRoom {
protected:
    void SetUp() override {
        PhysicsRoom::SetUp();
        LoadRoom(kRoom);
        host_FrameTime = 0.1f;
    }
};

TEST_F(StepTest, WhetherAnActorMovesAndWhatItsPushesBecome) {
    struct Case {
        const char* what;
        u32 flags, flags2;
        f32 vel[3], thrust[3];
        f32 pos[3];         // after the step
        f32 velAfter[3];
        f32 thrustAfter[3];
    } cases[] = {
        {"slow on the ground rests", AF_GRAVITY, AF2_ONGROUND, {0.5f, -0.5f, -20}, {0, 0, 0},
         {500, 500, 0.25f}, {0, 0, 0}, {0, 0, 0}},
        {"faster on the ground moves", AF_GRAVITY, AF2_ONGROUND, {2, 0, -20}, {0, 0, 0},
         {500 + 0.2f * 0.99f, 500, 0.25f}, {2, 0, 0}, {0, 0, 0}},
        {"a slow flyer stays", 0, 0, {0, 0, 0.5f}, {0, 0, 0}, {500, 500, 0.25f}, {0, 0, 0.5f}, {0, 0, 0}},
        {"a tiny thrust stays pending", 0, 0, {0, 0, 0}, {0.05f, 0, 0}, {500, 500, 0.25f}, {0, 0, 0}, {0.05f, 0, 0}},
        {"a thrust is consumed by the move", 0, 0, {0, 0, 0}, {100, 0, 0}, {500 + 10 * 0.99f, 500, 0.25f}, {0, 0, 0},
         {0, 0, 0}},
        {"a noclip player coasts", AF_NOCLIP | AF_PLAYER, 0, {100, 0, 0}, {0, 0, 0}, {510, 500, 0.25f}, {50, 0, 0},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Actor* a = Spawn(500, 500, 0.25f, c.flags);
        a->FLAGS2 |= c.flags2;
        VectorCopy(a->VEL, c.vel);
        VectorCopy(a->thrustWorld, c.thrust);
        PH_ActorPhysics(a);
        for (i32 k = 0; k < 3; k++) {
            EXPECT_NEAR(a->POS[k], c.pos[k], 1e-3f) << c.what << " pos " << k;
            EXPECT_NEAR(a->VEL[k], c.velAfter[k], 1e-3f) << c.what << " vel " << k;
            EXPECT_EQ(a->thrustWorld[k], c.thrustAfter[k]) << c.what << " thrust " << k;
        }
        A_RemoveActor(A_ActorIndex(a));
    }
}

// The walks pass over neighbouring cells by the sizes the actors have when the move starts, not
// those they were linked with: a size written after linking still counts.
TEST_F(StepTest, AnActorInTheNextCellCountsWithTheSizeItHasNow) {
    struct Case {
        const char* what;
        f32 otherZ, rad, height;   // the other actor's height and the size written after its link
        f32 vel[3];
        f32 maxX, minZ;            // where the mover may end
    } cases[] = {
        {"a wider blocker stops the walk", 0.25f, 70, 48, {300, 0, 0}, 230 - 16 + 0.01f, 0},
        {"a taller platform holds the faller", 0.25f, 40, 60, {0, 0, -100}, 1000, 60},
    };
    for (const Case& c : cases) {
        const bool walk = c.vel[0] != 0;
        Actor* a = Spawn(walk ? 200 : 250, 500, walk ? 0.25f : 62, AF_SOLID | AF_GRAVITY);
        if (walk) a->FLAGS2 |= AF2_ONGROUND;
        Actor* other = Spawn(300, 500, c.otherZ, AF_SOLID, 0, 0);
        other->RAD = c.rad;
        other->HEIGHT = c.height;
        VectorCopy(a->VEL, c.vel);
        PH_ActorPhysics(a);
        EXPECT_LE(a->POS[0], c.maxX) << c.what;
        EXPECT_GE(a->POS[2], c.minZ) << c.what;
        A_RemoveActor(A_ActorIndex(other));
        A_RemoveActor(A_ActorIndex(a));
    }
}

TEST_F(StepTest, AnAngularImpulseTurnsTheYawAndSwingsAboutItsPivot) {
    Actor* a = Spawn(500, 500, 0.25f, 0);
    a->ORI0 = 1;
    a->angularImpulse[2] = 2;   // 0.2 rad this frame
    // About its own position: the yaw turns, nothing moves, and the impulse is used up.
    VectorCopy(a->polyTarget, a->POS);
    PH_ActorPhysics(a);
    EXPECT_FLOAT_EQ(a->ORI0, 0.8f);
    EXPECT_EQ(a->angularImpulse[2], 0);
    EXPECT_EQ(a->POS[0], 500);
    EXPECT_EQ(a->POS[1], 500);
    // About a pivot 100 away the box swings along the circle, a little toward the pivot's side.
    a->angularImpulse[2] = 2;
    a->polyTarget[0] = 600;
    PH_ActorPhysics(a);
    EXPECT_FLOAT_EQ(a->ORI0, 0.6f);
    const f32 moved = std::hypot(a->POS[0] - 500, a->POS[1] - 500);
    EXPECT_GT(moved, 15);
    EXPECT_LT(moved, 25);
    for (f32 v : a->POS) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(StepTest, SpeedAndHeadingFollowTheMove) {
    Actor* a = Spawn(500, 500, 0.25f, 0);
    a->ORI0 = 7.0f;
    a->VEL[1] = 50;
    PH_ActorPhysics(a);
    EXPECT_FLOAT_EQ(a->moveHeading, M_PI_F / 2);
    EXPECT_NEAR(a->moveSpeed, 50 * 0.99f, 1e-3f);
    // A vertical move keeps the wrapped yaw as the heading and no speed.
    a->VEL[1] = 0;
    a->VEL[2] = 50;
    PH_ActorPhysics(a);
    EXPECT_EQ(a->moveSpeed, 0);
    EXPECT_EQ(a->moveHeading, AngleNormalize(7.0f));
}

TEST_F(StepTest, ALedgeStopKeepsThePushForTheNextFrame) {
    static const char* const kLedge = R"(
room 0 0 0 1024 1024 256 { floor floortile ceiling ashceil walls stonewall }
box 400 400 0 600 600 64 { all step }
)";
    RES_FreeLevel();
    RV_ClearWorld();
    RestoreWorkingDir();
    LoadRoom(kLedge);
    Actor* a = Spawn(590, 500, 64.25f, AF_GRAVITY | AF_STEPUP | AF_NOLEDGE);
    a->FLAGS |= AF_ONFLOOR;
    a->thrustWorld[0] = 200;
    PH_ActorPhysics(a);
    EXPECT_EQ(a->POS[0], 590);
    EXPECT_EQ(a->thrustWorld[0], 200);
    EXPECT_EQ(Numbers(a), std::vector<u32>{AMSG_USEREVENT});
}

TEST_F(StepTest, TurningStepsTowardTheTargetsAndSaysWhenEachArrives) {
    Actor* a = Spawn(500, 500, 0.25f, 0);
    a->FLAGS2 |= AF2_TURNMSG;
    // ORI1 from 0 toward 0.5 at 2 rad/s: 0.2, 0.4, then the overshoot snaps. ORI2 already within
    // 0.01 snaps at once; ORI0 with a rate of 0.001 does not turn.
    a->turnRate[0] = 2;
    a->turnTarget[0] = 0.5f;
    a->ORI2 = 1.005f;
    a->turnRate[1] = 3;
    a->turnTarget[1] = 1;
    a->turnRate[2] = 0.001f;
    a->turnTarget[2] = 2;
    const f32 ori1[3] = {0.2f, 0.4f, 0.5f};
    const std::vector<u32> msgs[3] = {{AMSG_TURNDONE2}, {}, {AMSG_TURNDONE1}};
    for (i32 f = 0; f < 3; f++) {
        PH_TurnActor(a);
        EXPECT_NEAR(a->ORI1, ori1[f], 1e-6f) << f;
        EXPECT_EQ(Numbers(a), msgs[f]) << f;
    }
    EXPECT_EQ(a->ORI1, 0.5f);
    EXPECT_EQ(a->turnRate[0], 0);
    EXPECT_EQ(a->ORI2, 1.0f);
    EXPECT_EQ(a->turnRate[1], 0);
    EXPECT_EQ(a->ORI0, 0);
    EXPECT_EQ(a->turnRate[2], 0.001f);
}

TEST_F(StepTest, TurningNeverWrapsAndANegativeRateTurnsAway) {
    Actor* a = Spawn(500, 500, 0.25f, 0);
    a->ORI0 = -3;
    a->turnTarget[2] = 3;
    a->turnRate[2] = 10;
    for (i32 f = 0; f < 5; f++) PH_TurnActor(a);
    EXPECT_NEAR(a->ORI0, 2, 1e-5f);   // through 6 radians, not across pi
    for (i32 f = 0; f < 2; f++) PH_TurnActor(a);
    EXPECT_EQ(a->ORI0, 3);
    EXPECT_TRUE(Messages(a).empty());   // without AF2_TURNMSG
    a->ORI1 = 0;
    a->turnTarget[0] = 1;
    a->turnRate[0] = -1;
    PH_TurnActor(a);
    EXPECT_FLOAT_EQ(a->ORI1, -0.1f);
    // A huge or non-finite angle takes one step and no loop.
    a->ORI1 = 1e30f;
    PH_TurnActor(a);
    a->ORI1 = NAN;
    PH_TurnActor(a);
}

TEST_F(StepTest, GroundFrictionSlowsTheHorizontalVelocityOnly) {
    struct Case {
        f32 vel[3];
        f32 after[3];
    } cases[] = {
        {{100, 0, 0}, {35, 0, 0}},          // keeps 1 - 6.5 x 0.1
        {{5, 0, 0}, {0, 0, 0}},             // 12 x 6.5 x 0.1 = 7.8 > 5
        {{0, 0, 0}, {0, 0, 0}},
        {{60, 80, -100}, {60 * (1 - 0.65f), 80 * (1 - 0.65f), -100}},   // the fall counts in the speed
    };
    Actor* a = Spawn(500, 500, 0.25f, 0);
    for (const Case& c : cases) {
        VectorCopy(a->VEL, c.vel);
        PH_GroundFriction(a);
        for (i32 k = 0; k < 3; k++) EXPECT_NEAR(a->VEL[k], c.after[k], 1e-3f) << c.vel[0] << " " << k;
    }
    // A friction step that lands on an AF_FRICTION actor standing on the floor.
    a->FLAGS |= AF_FRICTION | AF_GRAVITY;
    a->VEL[0] = 100;
    PH_ActorPhysics(a);
    EXPECT_TRUE(a->FLAGS & AF_ONFLOOR);
    EXPECT_NEAR(a->VEL[0], 35, 1e-3f);
}

}  // namespace
}  // namespace cinder
