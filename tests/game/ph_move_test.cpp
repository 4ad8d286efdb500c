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

TEST_F(BoxMoveTest, AWalkAlongAWallNeverPassesIt) {
    host_FrameTime = 1.0f / 72;
    Actor* a = Spawn(500, 20, 0.25f, AF_SOLID | AF_GRAVITY | AF_STEPUP | AF_FRICTION, 8, 40);
    for (i32 f = 0; f < 1000; f++) {
        a->VEL[0] = f & 1 ? 150.0f : -150.0f;
        a->VEL[1] = -40;
        Frames(a, 1);
        ASSERT_GE(a->POS[1], 8 - 0.01f) << f;
        ASSERT_NEAR(a->POS[2], 0.25f, 0.01f) << f;
    }
}

TEST_F(BoxMoveTest, OnlyTheFirstWallOfACornerIsReported) {
    host_FrameTime = 0.1f;
    Actor* a = Spawn(30, 40, 0.25f);
    a->FLAGS |= AF_ONFLOOR;
    a->FLAGS2 |= AF2_ONGROUND;
    // The south wall first, then the slide west runs into the west wall.
    a->VEL[0] = -300;
    a->VEL[1] = -600;
    Frames(a, 1);
    EXPECT_GE(a->POS[0], 16);
    EXPECT_LT(a->POS[0], 17);
    EXPECT_GE(a->POS[1], 16);
    EXPECT_LT(a->POS[1], 18);   // the slide also steps one unit off the wall
    EXPECT_EQ(Numbers(a), std::vector<u32>{AMSG_HITFACE});
}

TEST_F(BoxMoveTest, APlayersActorIsAirborneOffTheGroundAndNotOnIt) {
    struct Case {
        const char* what;
        f32 z, velZ;
        bool airborne;
    } cases[] = {
        {"standing", 0.25f, 0, false},
        {"high in the hall", 150, 0, true},
        {"falling very fast", 200, -150000, true},
    };
    host_FrameTime = 0.001f;
    for (const Case& c : cases) {
        Actor* a = Spawn(500, 300, c.z, AF_SOLID | AF_GRAVITY | AF_PLAYER);
        a->VEL[2] = c.velZ;
        a->VEL[0] = 50;   // not at rest
        PH_ActorPhysics(a);
        EXPECT_EQ((a->FLAGS2 & AF2_AIRBORNE) != 0, c.airborne) << c.what;
        for (f32 v : a->POS) EXPECT_TRUE(std::isfinite(v)) << c.what;
        Messages(a);
        A_RemoveActor(A_ActorIndex(a));
    }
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
    for (f32 ft : {0.1f, 1.0f / 72}) {
        host_FrameTime = ft;
        // Under the beam the box's top (48.25) has 11.75 of room: a step is cut to it, unreported.
        Actor* a = Spawn(850, 50, 0.25f);
        a->FLAGS |= AF_ONFLOOR;
        a->FLAGS2 |= AF2_ONGROUND;
        a->VEL[0] = 20;
        Frames(a, 1);
        EXPECT_NEAR(a->POS[2], 0.25f, 1e-3f) << ft;
        EXPECT_TRUE(Messages(a).empty()) << ft;
        // A jump higher than the room stops at the beam and reports it.
        a->VEL[0] = 0;
        a->VEL[2] = 1000;
        Frames(a, 1);
        EXPECT_NEAR(a->POS[2] + a->HEIGHT, 60, 1e-3f) << ft;
        std::vector<Msg> m = Messages(a);
        ASSERT_EQ(m.size(), 1u) << ft;
        EXPECT_EQ(m[0].msg, (u32)AMSG_HITFACE);
        EXPECT_FLOAT_EQ(m[0].f(2), -1.0f);
        A_RemoveActor(A_ActorIndex(a));
    }
}

TEST_F(BoxMoveTest, ANoLedgeMonsterStopsAtADrop) {
    for (f32 ft : {0.1f, 1.0f / 72}) {
        host_FrameTime = ft;
        Actor* a = Spawn(190, 450, 64.25f, AF_SOLID | AF_GRAVITY | AF_STEPUP | AF_NOLEDGE);
        a->FLAGS |= AF_ONFLOOR;
        std::vector<Msg> m;
        for (i32 f = 0; f < 100 && m.empty(); f++) {
            a->VEL[0] = 200;
            Frames(a, 1);
            m = Messages(a);
        }
        // It stays where it stood on the platform (its edge at x 200) and hears where and whence.
        const f32 x = a->POS[0];
        EXPECT_LT(x, 203) << ft;
        EXPECT_EQ(a->POS[2], 64.25f) << ft;
        ASSERT_EQ(m.size(), 1u) << ft;
        EXPECT_EQ(m[0].msg, (u32)AMSG_USEREVENT);
        EXPECT_EQ(m[0].f(0), x);
        EXPECT_EQ(m[0].f(1), 450);
        EXPECT_EQ(m[0].f(2), 65.25f);
        EXPECT_EQ(m[0].f(3), M_PI_F);
        Frames(a, 3);
        EXPECT_EQ(a->POS[0], x) << ft;
        // Without the flag it walks off, its whole box past the edge, and falls.
        a->FLAGS &= ~AF_NOLEDGE;
        for (i32 f = 0; f < 30; f++) {
            a->VEL[0] = 200;
            Frames(a, 1);
        }
        EXPECT_GT(a->POS[0], x) << ft;
        EXPECT_LT(a->POS[2], 64) << ft;
        Messages(a);
        A_RemoveActor(A_ActorIndex(a));
    }
}

TEST_F(BoxMoveTest, ANoLedgeMonsterInTheAirFallsFromWhereItWas) {
    host_FrameTime = 0.03f;
    // No floor within reach under the old place or ahead: it goes back and falls straight down, no
    // deeper than its own fall.
    Actor* a = Spawn(500, 300, 100, AF_SOLID | AF_GRAVITY | AF_STEPUP | AF_NOLEDGE);
    a->VEL[0] = -100;
    a->VEL[2] = -1000;
    const f32 down = -1000 * 0.03f - 2400 * 0.03f * 0.03f;
    PH_ActorPhysics(a);
    EXPECT_EQ(a->POS[0], 500);
    EXPECT_NEAR(a->POS[2], 100 + down, 1e-3f);
    EXPECT_FALSE(a->FLAGS & AF_ONFLOOR);
}

// Adds flags to every face of the hall's open floor.
static void FlagFloor(u32 set, u32 clear = 0) {
    for (i32 i = 0; i < rv_NumFaces; i++) {
        MapFace* f = &rv_Faces[i];
        f32 s = f->flags & FF_REVERSED ? -1.0f : 1.0f;
        if (s * f->plane->normal[2] > 0.99f && f->maxs[2] < 0.01f) f->flags = (f->flags | set) & ~clear;
    }
}

// Drops the actor from 10 above the floor until it lands.
static void DropOnto(Actor* a) {
    a->POS[2] = 10;
    a->FLAGS &= ~AF_ONFLOOR;
    a->FLAGS2 &= ~AF2_ONGROUND;
    for (i32 i = 0; i < 50 && !(a->FLAGS & AF_ONFLOOR); i++) PH_ActorPhysics(a);
}

TEST_F(BoxMoveTest, FloorKindsAreNoticedOnEnteringAndLeaving) {
    host_FrameTime = 0.1f;
    struct Case {
        const char* what;
        u32 flag;
        u32 msg;
        f32 enter[2], leave[2];   // p1, p2 as floats; the liquid's p2 is the raw flags word
        u32 state;
    } cases[] = {
        {"liquid", FF_LIQUID, AMSG_LIQUID, {0, 0}, {1, 0}, AF2_INLIQUID},
        {"flagged floor", 0x80, AMSG_FLOORFLAG, {0, 0}, {1, 1}, AF2_ONFLAGGEDFLOOR},
    };
    for (const Case& c : cases) {
        Actor* a = Spawn(500, 300, 10);
        FlagFloor(c.flag);
        DropOnto(a);
        MapFace* floor = FaceAt(1, 500, 300, 0);
        ASSERT_NE(floor, nullptr);
        std::vector<Msg> m = Messages(a);
        ASSERT_EQ(m.size(), 2u) << c.what;   // the kind, then the landing
        EXPECT_EQ(m[0].msg, c.msg) << c.what;
        EXPECT_EQ(m[0].f(0), c.enter[0]) << c.what;
        if (c.flag == FF_LIQUID)
            EXPECT_EQ(m[0].p[1], floor->flags) << c.what;
        else
            EXPECT_EQ(m[0].f(1), c.enter[1]) << c.what;
        EXPECT_EQ(m[0].f(2), -1.0f);
        EXPECT_EQ(m[0].f(3), -1.0f);
        EXPECT_EQ(m[1].msg, (u32)AMSG_LANDED);
        EXPECT_TRUE(a->FLAGS2 & c.state) << c.what;

        FlagFloor(0, c.flag);
        DropOnto(a);
        m = Messages(a);
        ASSERT_EQ(m.size(), 2u) << c.what;
        EXPECT_EQ(m[0].msg, c.msg) << c.what;
        EXPECT_EQ(m[0].f(0), c.leave[0]) << c.what;
        if (c.flag == FF_LIQUID)
            EXPECT_EQ(m[0].p[1], floor->flags) << c.what;
        else
            EXPECT_EQ(m[0].f(1), c.leave[1]) << c.what;
        EXPECT_FALSE(a->FLAGS2 & c.state) << c.what;
        A_RemoveActor(A_ActorIndex(a));
    }
}

TEST_F(BoxMoveTest, AHazardFloorPostsByTheRandomTableAndItsFlagsAsAnUnsignedNumber) {
    host_FrameTime = 0.1f;   // one chance in 0.2 / 0.1 = 2
    // The flags word is the hazard bit alone (and the face's side).
    FlagFloor(0x2000000, ~(0x2000000u | FF_REVERSED));
    const bool reversed = FaceAt(1, 500, 300, 0)->flags & FF_REVERSED;
    i32 posted = 0;
    for (i32 index = 0; index < 8; index++) {
        M_SetRandomIndex(index);
        const bool posts = M_Random() % 2 == 0;
        posted += posts;
        Actor* a = Spawn(500, 300, 0.5f);
        M_SetRandomIndex(index);
        PH_ActorPhysics(a);
        std::vector<Msg> m = Messages(a);
        ASSERT_EQ(m.size(), posts ? 2u : 1u) << index;
        if (posts) {
            EXPECT_EQ(m[0].msg, (u32)AMSG_HAZARD);
            EXPECT_EQ(m[0].f(0), 1.0f);
            EXPECT_EQ(m[0].f(1), (f32)FaceAt(1, 500, 300, 0)->flags);
            EXPECT_EQ(m[0].f(2), -1.0f);
        }
        const Msg& landed = m.back();
        EXPECT_EQ(landed.msg, (u32)AMSG_LANDED);
        EXPECT_EQ(landed.f(1), reversed ? 33554464.0f : 33554432.0f);
        EXPECT_FLOAT_EQ(landed.f(3), 1.0f);
        // A hazard floor is walkable but never counts as ground.
        EXPECT_TRUE(a->FLAGS & AF_ONFLOOR);
        EXPECT_FALSE(a->FLAGS2 & AF2_ONGROUND);
        A_RemoveActor(A_ActorIndex(a));
    }
    EXPECT_GT(posted, 0);
    EXPECT_LT(posted, 8);
}

TEST_F(BoxMoveTest, TwoActorsThatMeetAreBothTold) {
    host_FrameTime = 0.1f;
    Actor* other = Spawn(250, 300, 0.25f);
    Actor* a = Spawn(300, 300, 0.25f, AF_SOLID | AF_GRAVITY | AF_NOSLIDE);
    for (Actor* x : {a, other}) {
        x->FLAGS |= AF_ONFLOOR;
        x->FLAGS2 |= AF2_ONGROUND;
    }
    a->VEL[0] = -400;
    PH_ActorPhysics(a);
    EXPECT_GT(a->POS[0], 250 + 32);
    EXPECT_LT(a->POS[0], 300);
    std::vector<Msg> mine = Messages(a), theirs = Messages(other);
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(theirs.size(), 1u);
    // A contact normal along +x: 0 for the mover, pi wrapped to -pi for the other.
    EXPECT_EQ(mine[0].msg, (u32)AMSG_HITACTOR);
    EXPECT_EQ(mine[0].f(0), 0);
    EXPECT_EQ(mine[0].f(1), (f32)A_ActorIndex(other));
    EXPECT_EQ(mine[0].f(2), 0);
    EXPECT_EQ(mine[0].f(3), 1.0f);
    EXPECT_EQ(theirs[0].msg, (u32)AMSG_HITACTOR);
    EXPECT_EQ(theirs[0].f(0), mine[0].f(0));
    EXPECT_EQ(theirs[0].f(1), (f32)A_ActorIndex(a));
    EXPECT_EQ(theirs[0].f(2), -M_PI_F);
    EXPECT_EQ(theirs[0].f(3), 0.0f);
}

TEST_F(BoxMoveTest, AnActorLandingOnAnotherStandsOnIt) {
    host_FrameTime = 0.1f;
    Actor* below = Spawn(500, 300, 0.25f);
    below->FLAGS |= AF_ONFLOOR;
    below->FLAGS2 |= AF2_ONGROUND;
    Actor* a = Spawn(500, 300, 60);
    a->VEL[2] = -100;
    for (i32 i = 0; i < 20 && !(a->FLAGS & AF_ONFLOOR); i++) PH_ActorPhysics(a);
    EXPECT_NEAR(a->POS[2], 48.5f, 1e-3f);
    EXPECT_TRUE(a->FLAGS & AF_ONFLOOR);
    EXPECT_FALSE(a->FLAGS2 & AF2_ONGROUND);   // only world faces are ground
    std::vector<Msg> mine = Messages(a), theirs = Messages(below);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].msg, (u32)AMSG_LANDEDON);
    EXPECT_EQ(mine[0].f(0), (f32)A_ActorIndex(below));
    EXPECT_EQ(mine[0].f(2), 1.0f);
    EXPECT_LT(mine[0].f(3), 0);
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_EQ(theirs[0].msg, (u32)AMSG_HITACTOR);
    EXPECT_EQ(theirs[0].f(0), 1.0f);
    EXPECT_EQ(theirs[0].f(1), (f32)A_ActorIndex(a));
    EXPECT_EQ(theirs[0].f(3), 1.0f);
    EXPECT_EQ(theirs[1].msg, (u32)AMSG_STOODON);
    EXPECT_EQ(theirs[1].f(0), 0.0f);
    EXPECT_EQ(theirs[1].f(1), (f32)A_ActorIndex(a));
    EXPECT_EQ(theirs[1].f(2), -1.0f);
}

}  // namespace
}  // namespace cinder
