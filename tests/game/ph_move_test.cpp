// Box movement through compiled rooms: falling and resting, steps, walls, slopes, ceilings, ledges,
// floor kinds, and the messages each posts.
#include <cmath>
#include "core/common.h"
#include "core/mathlib.h"
#include "ph_move_util.h"

namespace cinder {
namespace {

// A hall with a step, a steep ramp and a low beam, walls all round.
const char* const kHall = R"(
room 0 0 0 1024 512 256 { floor floortile ceiling ashceil walls stonewall }
box 300 0 0 400 100 16 { all step }
ramp 600 0 0 675 100 100 east { all step }
box 800 0 60 900 100 256 { all stonewall }
box 100 400 0 200 512 64 { all step }
)";

class BoxMoveTest : public PhysicsRoom {
protected:
    void SetUp() override {
        PhysicsRoom::SetUp();
        LoadRoom(kHall);
    }
};

TEST_F(BoxMoveTest, AFallingBoxComesToRestAQuarterAboveTheFloor) {
    for (f32 ft : {0.1f, 1.0f / 72}) {
        host_FrameTime = ft;
        Actor* a = Spawn(150, 300, 40);
        for (i32 i = 0; i < 200 && !(a->FLAGS2 & AF2_ONGROUND); i++) Frames(a, 1);
        EXPECT_TRUE(a->FLAGS2 & AF2_ONGROUND) << ft;
        EXPECT_TRUE(a->FLAGS & AF_ONFLOOR) << ft;
        EXPECT_NEAR(a->POS[2], 0.25f, 1e-4f) << ft;
        EXPECT_EQ(a->VEL[2], 0) << ft;
        EXPECT_EQ(a->POS[0], 150) << ft;
        // The landing was reported once, with the face's flags and a floor normal.
        std::vector<Msg> m = Messages(a);
        ASSERT_EQ(m.size(), 1u) << ft;
        EXPECT_EQ(m[0].msg, (u32)AMSG_LANDED);
        EXPECT_LT(m[0].f(0), 0);
        EXPECT_FLOAT_EQ(m[0].f(3), 1.0f);
        // At rest nothing moves and nothing is posted.
        Frames(a, 5);
        EXPECT_NEAR(a->POS[2], 0.25f, 1e-4f);
        EXPECT_TRUE(Messages(a).empty());
        A_RemoveActor(A_ActorIndex(a));
    }
}

TEST_F(BoxMoveTest, AStepUpToStepHeightIsClimbed) {
    for (f32 ft : {0.1f, 1.0f / 72}) {
        host_FrameTime = ft;
        Actor* a = Spawn(260, 50, 0.25f);
        a->FLAGS |= AF_ONFLOOR;
        a->FLAGS2 |= AF2_ONGROUND;
        for (i32 i = 0; i < 400 && a->POS[0] < 330; i++) {
            a->VEL[0] = 100;
            Frames(a, 1);
        }
        EXPECT_GE(a->POS[0], 330) << ft;
        EXPECT_NEAR(a->POS[2], 16.25f, 1e-3f) << ft;
        EXPECT_TRUE(a->FLAGS & AF_ONFLOOR) << ft;
        A_RemoveActor(A_ActorIndex(a));
    }
}

TEST_F(BoxMoveTest, AWallIsSlidAlongAndReportedOnce) {
    host_FrameTime = 0.1f;
    Actor* a = Spawn(500, 470, 0.25f);
    a->FLAGS |= AF_ONFLOOR;
    a->FLAGS2 |= AF2_ONGROUND;
    a->VEL[0] = 100;
    a->VEL[1] = 400;
    Frames(a, 1);
    EXPECT_LT(a->POS[1] + a->RAD, 512);
    EXPECT_GT(a->POS[1], 480);
    EXPECT_GT(a->POS[0], 505);   // the slide carried it east along the wall
    std::vector<Msg> m = Messages(a);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].msg, (u32)AMSG_HITFACE);
    MapFace* wall = FaceAt(0, a->POS[0], 512, 20);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(m[0].p[0], wall->flags);
    EXPECT_FLOAT_EQ(m[0].f(1), -M_PI_F / 2);
    EXPECT_FLOAT_EQ(m[0].f(2), 0);
    EXPECT_FLOAT_EQ(m[0].f(3), -1.0f);
}

TEST_F(BoxMoveTest, ASlopeTooSteepIsRetriedWithoutTheStepThenSlidDown) {
    host_FrameTime = 0.1f;
    // The ramp's top at x = 640 lies at 53.3; its normal is (-0.8, 0, 0.6).
    Actor* a = Spawn(640, 50, 54);
    a->VEL[0] = 50;
    Frames(a, 1);
    EXPECT_NEAR(a->VEL[0], -0.6f * 300, 1e-2f);
    EXPECT_NEAR(a->VEL[1], 0, 1e-3f);
    EXPECT_FALSE(a->FLAGS & AF_ONFLOOR);
    EXPECT_FALSE(a->FLAGS2 & AF2_ONGROUND);
    // The slide goes on downhill frame by frame.
    Frames(a, 3);
    EXPECT_LT(a->POS[0], 630);
    EXPECT_LT(a->POS[2], 40);
}

TEST_F(BoxMoveTest, ALowCeilingCutsTheStepAndStopsARise) {
    host_FrameTime = 0.1f;
    // Under the beam the box's top (48.25) has 11.75 of room: a step is cut to it, unreported.
    Actor* a = Spawn(850, 50, 0.25f);
    a->FLAGS |= AF_ONFLOOR;
    a->FLAGS2 |= AF2_ONGROUND;
    a->VEL[0] = 20;
    Frames(a, 1);
    EXPECT_NEAR(a->POS[2], 0.25f, 1e-3f);
    EXPECT_TRUE(Messages(a).empty());
    // A jump higher than the room stops at the beam and reports it.
    a->VEL[0] = 0;
    a->VEL[2] = 1000;
    Frames(a, 1);
    EXPECT_NEAR(a->POS[2] + a->HEIGHT, 60, 1e-3f);
    std::vector<Msg> m = Messages(a);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].msg, (u32)AMSG_HITFACE);
    EXPECT_FLOAT_EQ(m[0].f(2), -1.0f);
}

TEST_F(BoxMoveTest, ANoLedgeMonsterStopsAtADrop) {
    host_FrameTime = 0.1f;
    Actor* a = Spawn(190, 450, 64.25f, AF_SOLID | AF_GRAVITY | AF_STEPUP | AF_NOLEDGE);
    a->FLAGS |= AF_ONFLOOR;
    a->VEL[0] = 200;
    Frames(a, 1);
    EXPECT_EQ(a->POS[0], 190);
    EXPECT_EQ(a->POS[2], 64.25f);
    std::vector<Msg> m = Messages(a);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].msg, (u32)AMSG_USEREVENT);
    EXPECT_EQ(m[0].f(0), 190);
    EXPECT_EQ(m[0].f(1), 450);
    EXPECT_EQ(m[0].f(2), 65.25f);
    EXPECT_EQ(m[0].f(3), M_PI_F);
    // Without the flag it walks off and falls.
    a->FLAGS &= ~AF_NOLEDGE;
    Frames(a, 1);
    EXPECT_GT(a->POS[0], 200);
}

}  // namespace
}  // namespace cinder
