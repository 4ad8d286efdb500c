// Sight and motion traces, the lead-target trace and shotgun spread, and the velocity helpers, in a
// compiled room: a wall, a 45 degree ramp and a door polyobject. Every test ends with the contact
// ring whole.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "core/common.h"
#include "core/mathlib.h"
#include "game/physics.h"
#include "host/host.h"
#include "script/pc.h"
#include "script/pc_prims.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"
#include "world/world.h"

namespace cinder {
namespace {

// The wall stands between x 500 and 520 for y below 400; the ramp rises east from x 600 to 700; the
// door slab lies across x 290..310 from y 700 to 900.
const char* const kRoom = R"(
room 0 0 0 1024 1024 256 { floor floortile ceiling ashceil walls stonewall }
box 500 0 0 520 400 256 { all stonewall }
ramp 600 600 0 700 700 100 east { all step }
polyobj 300 800 0 { key actortype door box 290 700 0 310 900 200 { all doorwood } }
)";

class TracePrimTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_TRUE(world.LoadLevel(kRoom)) << ConsoleText();
        host_FrameTime = 0.1f;
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if (a_ActorPool[i].FLAGS & AF_INUSE) A_RemoveActor(i);
        for (i32 i = 0; i < rv_NumWorldActors; i++) {
            WorldActor* wa = &rv_WorldActors[i];
            if (wa->polyobj < 0) continue;
            InitializePolyobjData(wa);
            door = A_GetActor(A_SpawnActor(wa->origin[0], wa->origin[1], wa->origin[2], 0, 0, 0));
            door->worldActor = i;
            door->STATE = wa->polyobj;
            door->FLAGS |= AF_POLYOBJ | AF_SOLID;
            RV_LinkPolyToActor(wa, door);
        }
        ASSERT_NE(door, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(PH_ContactsInUse(), 0) << "contact records not given back";
        world.Stop();
    }
    // A solid upright cylinder with its bottom centre at (x, y, z), in the grid.
    static Actor* Place(f32 x, f32 y, f32 z, f32 rad = 16, f32 height = 48, u32 flags = AF_SOLID) {
        Actor* a = A_GetActor(A_SpawnActor(x, y, z, 0, 0, 0));
        A_UnlinkActor(a);
        a->RAD = rad;
        a->HEIGHT = height;
        a->FLAGS |= flags;
        A_LinkActor(a);
        return a;
    }
    static i32 Index(const Actor* a) { return A_ActorIndex(a); }
    ServerWorld world;
    Actor* door = nullptr;
};

TEST_F(TracePrimTest, LineOfSightStopsAtWallsActorsAndOthersPolyobjects) {
    Actor* a = Place(400, 200, 0);
    Actor* b = Place(450, 200, 0);
    Actor* far = Place(600, 200, 0);
    Actor* beyondDoor = Place(200, 800, 0);
    Actor* nearDoor = Place(400, 800, 0);
    EXPECT_EQ(PH_LineOfSight(a, b), 1) << "nothing between";
    EXPECT_EQ(PH_LineOfSight(a, far), 0) << "the wall";
    EXPECT_EQ(PH_LineOfSight(far, a), 0);
    Actor* between = Place(425, 200, 0, 8, 48);
    EXPECT_EQ(PH_LineOfSight(a, b), 0) << "a third solid actor";
    A_RemoveActor(Index(between));
    EXPECT_EQ(PH_LineOfSight(nearDoor, beyondDoor), 0) << "the door is in the way";
    EXPECT_EQ(PH_LineOfSight(nearDoor, door), 1) << "the face met is the target's own polyobject";
    const f32 from[3] = {450, 820, 24}, to[3] = {200, 820, 24}, open[3] = {450, 600, 24};
    EXPECT_EQ(PH_LineOfSightPos(from, to), 0);
    EXPECT_EQ(PH_LineOfSightPosNoActors(from, to), 0) << "polyobject faces still stop it";
    const f32 s0[3] = {400, 200, 24}, s1[3] = {480, 200, 24};
    Place(440, 200, 0);
    EXPECT_EQ(PH_LineOfSightPos(s0, s1), 0);
    EXPECT_EQ(PH_LineOfSightPosNoActors(s0, s1), 1) << "actors are ignored";
    EXPECT_EQ(PH_LineOfSightPos(from, open), 1);
}

TEST_F(TracePrimTest, MotionSweepsTestTheMoversBox) {
    Actor* m = Place(400, 300, 0, 16, 48);
    Actor* t = Place(400, 450, 0, 16, 48);
    EXPECT_EQ(PH_LineOfMotion(m, t), 1) << "what is hit is the target";
    EXPECT_EQ(PH_LineOfMotionPos(m, 400, 450, 0), 0) << "a point behind an actor";
    EXPECT_EQ(PH_LineOfMotionPos(m, 450, 300, 0), 1);
    EXPECT_EQ(PH_LineOfMotionPos(m, 600, 300, 0), 0) << "the wall";
    const f32 pos0[3] = {m->POS[0], m->POS[1], m->POS[2]};

    f32 d = -1;
    const f32 zero[3] = {0, 0, 0}, east[3] = {50, 0, 0}, wall[3] = {200, 0, 0};
    EXPECT_EQ(PH_LineOfMotionPosVerbose(m, zero, &d), 1);
    EXPECT_EQ(d, 0.0f);
    EXPECT_EQ(PH_LineOfMotionPosVerbose(m, east, &d), 1);
    EXPECT_FLOAT_EQ(d, 50.0f);
    EXPECT_EQ(PH_LineOfMotionPosVerbose(m, wall, &d), 0);
    EXPECT_NEAR(d, 500 - 400 - 16, 1.0f) << "to the wall's face";

    // A tiny horizontal part reports clear, whatever lies above or below.
    const f32 down[3] = {0.01f, 0, -500}, up[3] = {0, 0.01f, 900};
    EXPECT_EQ(PH_LineOfMotionPosVerbose(m, down, &d), 1);
    EXPECT_EQ(PH_LineOfMotionPosVerbose(m, up, &d), 1);

    // A polyobject mover would push and move: it is refused.
    EXPECT_EQ(PH_LineOfMotionPos(door, door->POS[0] + 10, door->POS[1], door->POS[2]), 0);
    f32 doorDist = -1;
    EXPECT_EQ(PH_LineOfMotionPosVerbose(door, east, &doorDist), 0);
    EXPECT_EQ(doorDist, 0.0f);

    for (i32 k = 0; k < 3; k++) EXPECT_EQ(m->POS[k], pos0[k]) << "nothing moves";
}

// A sweep is the box move itself: the messages that move posts reach the mover as written (here a
// hazard on every face), while a point trace posts and draws nothing.
TEST_F(TracePrimTest, SweepsKeepTheBoxMovesMessagesAndTracesPostNothing) {
    Actor* m = Place(400, 300, 0, 16, 48);
    m->scriptOffset = 1;   // takes messages
    for (i32 i = 0; i < rv_NumFaces; i++) rv_Faces[i].flags |= 1u << 25;
    host_FrameTime = 0.25f;   // a hazard message every frame
    const f32 from[3] = {400, 300, 24}, to[3] = {700, 300, 24};
    const i32 r0 = M_GetRandomIndex();
    EXPECT_EQ(PH_LineOfSightPos(from, to), 0);
    EXPECT_EQ(M_GetRandomIndex(), r0);
    EXPECT_EQ(m->msgHead, 0);
    EXPECT_EQ(PH_LineOfMotionPos(m, 700, 300, 0), 0);
    EXPECT_NE(M_GetRandomIndex(), r0);
    EXPECT_EQ(PC_NextMessage(m)->msg, (u32)AMSG_HAZARD);
    for (i32 i = 0; i < rv_NumFaces; i++) rv_Faces[i].flags &= ~(1u << 25);
}

// Thousands of sweeps and traces in a row: the contact ring never drains.
TEST_F(TracePrimTest, SweepsAndTracesGiveTheirContactsBack) {
    Actor* m = Place(400, 300, 0, 16, 48);
    Place(440, 300, 0, 16, 48);
    Place(360, 300, 0, 16, 48);
    const f32 into[3] = {100, 0, 0};
    for (i32 i = 0; i < 2 * PH_RING_SIZE; i++) {
        f32 d;
        PH_LineOfMotionPosVerbose(m, into, &d);
        PH_LineOfMotionPos(m, 300, 300, 0);
        ASSERT_EQ(PH_ContactsInUse(), 0) << i;
    }
    EXPECT_EQ(PH_LineOfMotionPos(m, 460, 300, 0), 0) << "still blocked after the loop";
}

TEST_F(TracePrimTest, VelocityAlongTheRampAndTowardAnActor) {
    Actor* a = Place(650, 650, 50);
    i32 ramp = -1;
    for (i32 i = 0; i < rv_NumFaces; i++) {
        const MapPlane* p = rv_Faces[i].plane;
        if (p && fabsf(fabsf(p->normal[0]) - 0.70710677f) < 1e-3f && fabsf(fabsf(p->normal[2]) - 0.70710677f) < 1e-3f)
            ramp = i;
    }
    ASSERT_GE(ramp, 0) << "the ramp's slope";
    a->faceBelow = (u32)ramp + 1;
    a->VEL[0] = 10, a->VEL[1] = 0, a->VEL[2] = 0;
    PH_VelParallelToFloor(a, a);
    EXPECT_NEAR(a->VEL[0], 7.0710678f, 1e-4f);
    EXPECT_NEAR(a->VEL[1], 0.0f, 1e-6f);
    EXPECT_NEAR(a->VEL[2], 7.0710678f, 1e-4f) << "up the slope";
    // A falling actor keeps its speed, not its heading down.
    a->VEL[0] = 8, a->VEL[1] = 0, a->VEL[2] = -6;
    PH_VelParallelToFloor(a, a);
    EXPECT_NEAR(a->VEL[0], 7.0710678f, 1e-4f);
    EXPECT_NEAR(a->VEL[2], 7.0710678f, 1e-4f);
    a->VEL[0] = 0.05f, a->VEL[1] = 0.05f, a->VEL[2] = 0;
    PH_VelParallelToFloor(a, a);
    EXPECT_EQ(a->VEL[0], 0.0f) << "below 0.1 the actor stops";
    a->VEL[0] = 0, a->VEL[1] = 0, a->VEL[2] = 5;
    PH_VelParallelToFloor(a, a);
    EXPECT_EQ(a->VEL[2], 0.0f) << "no horizontal part: no direction";
    a->faceBelow = 0;
    a->VEL[0] = 10;
    PH_VelParallelToFloor(a, a);
    EXPECT_EQ(a->VEL[0], 10.0f) << "no face below: nothing";

    Actor* above = Place(650, 650, 250, 16, 20);
    a->VEL[0] = 3, a->VEL[1] = 4, a->VEL[2] = 0;
    PH_VelToActor(a, above);
    EXPECT_NEAR(a->VEL[0], 0.0f, 1e-5f);
    EXPECT_NEAR(a->VEL[2], 5.0f, 1e-5f);
}

class ShotGunTest : public TracePrimTest {
protected:
    void SetUp() override {
        TracePrimTest::SetUp();
        shooter = Place(100, 500, 0, 16, 48);
        target = Place(400, 500, 0, 16, 48);
        shooter->owner = -1;
    }
    Actor* Selected(f32 x, f32 y, f32 z, i32 owner = 99) {
        Actor* c = Place(x, y, z, 16, 48);
        c->script10[11] = c->script10[12] = 1;
        c->owner = owner;
        return c;
    }
    i32 Spread(f32 yaw = 0.4f, f32 pitch = 0.4f) { return PH_LeadTargetShotGun(shooter, target, 1, 1, 300, yaw, pitch); }
    Actor *shooter = nullptr, *target = nullptr;
};

TEST_F(ShotGunTest, WhoStandsInTheSpread) {
    struct Case {
        const char* what;
        f32 x, y, z;
        i32 owner, expect;
    } cases[] = {
        {"in front", 250, 510, 0, 99, 1},
        {"overlapping, behind", 80, 500, 0, 99, 1},
        {"directly behind, beyond R", -100, 500, 0, 99, 0},
        {"wide of the wedge", 250, 800, 0, 99, 0},
        {"well above the blast", 250, 500, 200, 99, 0},
        {"beyond the reach", 800, 500, 0, 99, 0},
        {"no owner, as the shooter", 250, 500, 0, -1, 0},
    };
    for (const Case& c : cases) {
        Actor* a = Selected(c.x, c.y, c.z, c.owner);
        EXPECT_EQ(Spread(), c.expect) << c.what;
        A_RemoveActor(Index(a));
    }
    // The shooter's owner, and what the masks do not select, never count.
    Actor* boss = Selected(250, 500, 0, -1);
    shooter->owner = Index(boss);
    EXPECT_EQ(Spread(), 0) << "the shooter's owner";
    Actor* sibling = Selected(250, 505, 0, Index(boss));
    EXPECT_EQ(Spread(), 0) << "the shooter's sibling";
    A_RemoveActor(Index(sibling));
    shooter->owner = -1;
    boss->script10[12] = 2;
    EXPECT_EQ(Spread(), 0) << "masks";
    EXPECT_EQ(Spread(), 0);
}

TEST_F(ShotGunTest, TheWedgeComparesTurnsFully) {
    // Aimed across the zero yaw from just below 2 pi: a candidate at a small positive bearing lies in it.
    shooter->ORI0 = M_2PI_F - 0.05f;
    Actor* a = Selected(250, 520, 0);
    EXPECT_EQ(Spread(), 1);
    shooter->ORI0 = 3 * M_2PI_F - 0.05f;
    EXPECT_EQ(Spread(), 1) << "whole turns on the yaw change nothing";
    A_RemoveActor(Index(a));
    Selected(250, 350, 0);
    EXPECT_EQ(Spread(), 0);
}

TEST_F(ShotGunTest, LeadTargetTurnsTheShooterOnlyWhenClear) {
    shooter->shotSpeed = 200;
    target->VEL[1] = 100;
    PrimResult r = CallPrim(PCP_LeadTarget, {E(Index(shooter)), E(Index(target))});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.tags[0], (u32)PCV_INT);
    EXPECT_EQ(r.Int(0), 1);
    EXPECT_GT(shooter->ORI0, 0.1f) << "ahead of a target moving north";
    // Behind the wall: no shot, the angles stay.
    Actor* hidden = Place(700, 200, 0);
    shooter->ORI0 = 0.25f;
    shooter->ORI1 = 0.125f;
    EXPECT_EQ(Call(PCP_LeadTarget, {E(Index(shooter)), E(Index(hidden))}), std::vector<u32>{0});
    EXPECT_EQ(shooter->ORI0, 0.25f);
    // No shot speed: 0, the angles stay.
    shooter->shotSpeed = 0;
    EXPECT_EQ(Call(PCP_LeadTarget, {E(Index(shooter)), E(Index(target))}), std::vector<u32>{0});
    EXPECT_EQ(shooter->ORI0, 0.25f);
    EXPECT_EQ(shooter->ORI1, 0.125f);

    // The shotgun form: clear and nobody in the spread gives 1; a selected actor in it gives 0 with
    // the angles turned.
    shooter->shotSpeed = 200;
    target->VEL[1] = 0;
    const std::initializer_list<PrimArg> args = {E(Index(shooter)), E(Index(target)), I(1), I(1), I(0), F(0.4f), F(0.4f)};
    EXPECT_EQ(Call(PCP_LeadTargetShotGun, args), std::vector<u32>{1});
    Selected(250, 540, 0);   // off the shot's way, inside the spread
    shooter->ORI0 = 1;
    EXPECT_EQ(Call(PCP_LeadTargetShotGun, args), std::vector<u32>{0});
    EXPECT_NEAR(shooter->ORI0, 0.0f, 1e-3f);
}

}  // namespace
}  // namespace cinder
