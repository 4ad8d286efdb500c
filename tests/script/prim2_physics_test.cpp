// Physics primitives in a compiled room: motion and velocity, the floor below, box tests and
// teleports, collision responses, and the "expandActor" command.
#include <cmath>
#include "client/client.h"
#include "game/physics.h"
#include "support/box_actor.h"
#include "tests/script/prim2_fixture.h"
#include "world/w_trace.h"
#include "world/world.h"

namespace cinder {
namespace {

// A room 512 x 256 x 128 with a block standing in it (x 200..240, y 100..140, z 0..40).
const char* const kRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
box 200 100 0 240 140 40 { all stonewall }
actor 60 200 0 { key actortype startspot key angle 90 }
)";

// Places box actors in a room with one block and calls the physics primitives on them. A position
// is the bottom centre of a box, so an actor of radius 16 at x 100 covers 84 to 116, and its
// centre lies half its height above the position. Expected results follow from those extents and
// from the room's walls.
class PhysicsPrimTest : public Prim2Test {
protected:
    void SetUp() override {
        Prim2Test::SetUp();
        ASSERT_TRUE(world.LoadLevel(kRoom)) << ConsoleText();
        ClearConsole();
    }
    // A solid box actor at the bottom centre (x, y, z), linked into the grid.
    static i32 Place(f32 x, f32 y, f32 z, f32 rad = 16, f32 height = 32, u32 flags = AF_SOLID) {
        return PlaceBoxActor(x, y, z, rad, height, flags);
    }
    // Sets all three parts, so nothing from an earlier step is left in the velocity.
    static void Vel(i32 i, f32 x, f32 y, f32 z) {
        A(i)->VEL[0] = x, A(i)->VEL[1] = y, A(i)->VEL[2] = z;
    }
    void TearDown() override {
        // Checked after every test, before the world stops, so a primitive that keeps a contact
        // record fails the test that called it.
        EXPECT_EQ(PH_ContactsInUse(), 0) << "contact records not given back";
        Prim2Test::TearDown();
    }
};

// The result is the kinetic energy lost. For equal masses of 1 at 10 and 0, both end at 5 and the
// energy falls from 50 to 25. For masses 3 and 1 at 4 and 0, both end at 3 and it falls from 24 to
// 18, so 6 is lost. A mass sum of zero or less must leave both velocities alone.
TEST_F(PhysicsPrimTest, CollisionResponses) {
    const i32 a = Place(100, 50, 0), b = Place(200, 50, 0);
    struct Case {
        const char* what;
        PC_PrimFunc fn;
        f32 ma, mb, va, vb, e;
        f32 aAfter[3], bAfter[3];
        f32 lost;
    } cases[] = {
        {"perfectly inelastic, equal masses at 10 and 0", PHP_PerfectInelasticCollision, 1, 1, 10, 0, 0, {5, 0, 0},
         {5, 0, 0}, 25},
        {"perfectly inelastic, 3 and 1", PHP_PerfectInelasticCollision, 3, 1, 4, 0, 0, {3, 0, 0}, {3, 0, 0}, 6},
        // n runs from b to a: (-1, 0, 0).
        {"inelastic with restitution 0.5", PHP_InelasticCollision, 1, 1, 10, 0, 0.5f, {-1.25f, 0, 0}, {3.75f, 0, 0},
         18.75f},
        {"no mass: nothing changes", PHP_PerfectInelasticCollision, 0, 0, 10, 2, 0, {10, 0, 0}, {2, 0, 0}, 0},
        {"negative mass: nothing changes", PHP_InelasticCollision, -1, -2, 10, 2, 0.5f, {10, 0, 0}, {2, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        A(a)->MASS = c.ma;
        A(b)->MASS = c.mb;
        Vel(a, c.va, 0, 0);
        Vel(b, c.vb, 0, 0);
        EXPECT_FLOAT_EQ(CallF(c.fn, {E(a), E(b), F(c.e)}), c.lost);
        for (i32 k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(A(a)->VEL[k], c.aAfter[k]) << k;
            EXPECT_FLOAT_EQ(A(b)->VEL[k], c.bAfter[k]) << k;
        }
    }
}

// Equal masses trade their speeds along the line between them. This form leaves no result on the
// stack and prints both final velocities.
TEST_F(PhysicsPrimTest, ElasticCollisionSendsBothApartAlongTheirLine) {
    const i32 a = Place(100, 50, 0), b = Place(200, 50, 0);
    A(a)->MASS = A(b)->MASS = 2;
    Vel(a, 10, 0, 0);
    Vel(b, 0, 0, 0);
    EXPECT_TRUE(Call(PHP_ElasticCollision, {E(a), E(b)}).empty());
    EXPECT_FLOAT_EQ(fabsf(A(a)->VEL[0]), 0.0f) << "a stops";
    EXPECT_FLOAT_EQ(A(b)->VEL[0], 10.0f) << "b moves away from a at a's speed";
    EXPECT_EQ(ConsoleText(), "1f -0.000000, -0.000000, -0.000000\n2f 10.000000, 0.000000, 0.000000\n");
    // Unequal masses: the light one bounces back off the heavy one.
    A(b)->MASS = 6;
    Vel(a, 10, 0, 0);
    Vel(b, 0, 0, 0);
    Call(PHP_ElasticCollision, {E(a), E(b)});
    // With masses 2 and 6, a gets (2 - 6) / 8 * 10 = -5 and b gets 2 * 2 / 8 * 10 = 5, which keeps
    // the momentum at 20.
    EXPECT_FLOAT_EQ(A(a)->VEL[0], -5.0f);
    EXPECT_FLOAT_EQ(A(b)->VEL[0], 5.0f);
}

TEST_F(PhysicsPrimTest, MotionAndVelocityHelpers) {
    const i32 a = Place(100, 50, 0), t = Place(100, 50, 200, 16, 40);
    A(a)->turnRate[1] = 0.5f;
    EXPECT_EQ(Call(PHP_ActorAlreadyMoving, {E(a)}), std::vector<u32>{1}) << "a turn alone is motion";
    A(a)->turnRate[1] = 0.001f;
    // Every part is now at 0.001 in size, which still counts as rest; the 0.002 below is the first
    // to count as motion.
    Vel(a, -0.001f, 0.001f, 0);
    EXPECT_EQ(Call(PHP_ActorAlreadyMoving, {E(a)}), std::vector<u32>{0});
    Vel(a, 0, 0, 0.002f);
    EXPECT_EQ(Call(PHP_ActorAlreadyMoving, {E(a)}), std::vector<u32>{1});

    A(a)->ORI0 = 0.3f;
    // A pitch of a quarter turn puts the whole thrust into z, so the yaw of 0.3 has no effect.
    A(a)->ORI1 = 1.5707964f;
    Call(PHP_ThrustPitch, {E(a), F(50)});
    EXPECT_NEAR(A(a)->VEL[0], 0, 1e-4f);
    EXPECT_NEAR(A(a)->VEL[1], 0, 1e-4f);
    EXPECT_FLOAT_EQ(A(a)->VEL[2], 50) << "straight up at full speed";
    // A thrust this small is taken as none and clears the velocity instead of setting a tiny one.
    Call(PHP_ThrustPitch, {E(a), F(0.009f)});
    EXPECT_EQ(A(a)->VEL[2], 0);

    // Toward a target straight above: the speed kept, pointing up.
    Vel(a, 3, 4, 0);
    // The speed of (3, 4, 0) is 5, and the target has the same x and y, so all of it goes into z.
    Call(PHP_SetVelToActor, {E(a), E(t)});
    EXPECT_NEAR(A(a)->VEL[0], 0, 1e-5f);
    EXPECT_FLOAT_EQ(A(a)->VEL[2], 5);
    // The vertical part aims between the centres; the heading stays.
    const i32 t2 = Place(300, 50, 84, 16, 32);   // its centre 84 above a's
    Vel(a, 10, 0, 0);
    Call(PHP_SetVelZToActor, {E(a), E(t2)});
    // The direction is 10 along the heading and 84 up, scaled back to the old speed of 10: about
    // 1.18 forward and 9.93 up.
    const f32 s = 10 / sqrtf(10 * 10 + 84 * 84);
    EXPECT_FLOAT_EQ(A(a)->VEL[0], 10 * s);
    EXPECT_FLOAT_EQ(A(a)->VEL[2], 84 * s);
    Vel(a, 0.0005f, 0, 0);
    Call(PHP_SetVelZToActor, {E(a), E(t2)});
    // Almost no speed to redirect, so the velocity is cleared.
    EXPECT_EQ(A(a)->VEL[0], 0);

    Call(PHP_SetVertical, {E(a), F(0), F(0), F(-1)});
    EXPECT_EQ(A(a)->SPRITETYPE, 3);
    EXPECT_FLOAT_EQ(A(a)->ORI1, 0);
    EXPECT_FLOAT_EQ(A(a)->ORI2, 0);
}

// The actor's bottom is at 10 and it is 20 high, so the floor at 0 is 20 below its centre and 30
// below its top. The distance is pushed first, then the flags of the face.
TEST_F(PhysicsPrimTest, TheFaceBelowAndVelocityAlongTheFloor) {
    const i32 a = Place(100, 50, 10, 16, 20);
    PrimResult r = CallPrim(PHP_GetFaceBelow, {E(a)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.tags, (std::vector<u32>{PCV_FLOAT, PCV_INT}));
    EXPECT_FLOAT_EQ(r.Float(0), 20) << "from the centre";
    f32 dist;
    const f32 centre[3] = {100, 50, 20};
    // A separate trace from the same centre finds the face whose flags the primitive should have
    // given.
    MapFace* floor = BSP_TraceDown(centre, &dist);
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(r.Int(1), (i32)floor->flags);
    r = CallPrim(PHP_GetFaceBelowTop, {E(a)});
    EXPECT_FLOAT_EQ(r.Float(0), 30) << "from the top";
    // Below the floor nothing is under the actor.
    const i32 low = Place(100, 50, -50, 16, 20);
    // A distance of -1 with flags 0 means that no face was found.
    EXPECT_EQ(Call(PHP_GetFaceBelow, {E(low)}), (std::vector<u32>{std::bit_cast<u32>(-1.0f), 0}));

    // Along the flat floor the vertical part goes and the speed stays.
    A(a)->faceBelow = (u32)(floor - rv_Faces) + 1;
    Vel(a, 10, 0, 5);
    Call(PHP_SetVelParallelToFloor, {E(a), E(a)});
    // The velocity (10, 0, 5) has the speed sqrt(125), about 11.18, and all of it now runs along
    // the floor.
    EXPECT_FLOAT_EQ(A(a)->VEL[0], sqrtf(125));
    EXPECT_FLOAT_EQ(A(a)->VEL[2], 0);
    Vel(a, 0.05f, 0, 0.05f);
    Call(PHP_SetVelParallelToFloor, {E(a), E(a)});
    EXPECT_EQ(A(a)->VEL[0], 0) << "below the least speed";
    Vel(a, 1, 0, 0);
    // The floor comes from the second actor, the velocity from the first.
    Call(PHP_SetVelParallelToFloor, {E(a), E(low)});   // no face under it: nothing
    EXPECT_EQ(A(a)->VEL[0], 1);
}

TEST_F(PhysicsPrimTest, BoxTestsAndTeleports) {
    const i32 a = Place(100, 50, 0, 16, 32);
    Place(300, 50, 0, 16, 32);
    EXPECT_EQ(Call(PHP_CheckPosition, {E(a), F(100), F(50), F(0)}), std::vector<u32>{1}) << "its own box";
    // At x 195 the box reaches from 179 to 211 and so cuts the block's side at 200.
    EXPECT_EQ(Call(PHP_CheckPosition, {E(a), F(195), F(120), F(0)}), std::vector<u32>{0}) << "across the block's side";
    // At x 310 it covers 294 to 326 and overlaps the other actor, which covers 284 to 316.
    EXPECT_EQ(Call(PHP_CheckPosition, {E(a), F(310), F(50), F(0)}), std::vector<u32>{0}) << "on a solid actor";
    EXPECT_EQ(A(a)->POS[0], 100) << "not moved";

    // The arguments are height, then radius. A radius of 60 around y 50 would reach -10, past the
    // wall at 0, so the old size must stay.
    EXPECT_EQ(Call(PHP_ExpandActor, {E(a), F(32), F(60)}), std::vector<u32>{0}) << "into the wall";
    EXPECT_EQ(A(a)->RAD, 16);
    EXPECT_EQ(A(a)->HEIGHT, 32);
    EXPECT_EQ(Call(PHP_ExpandActor, {E(a), F(64), F(24)}), std::vector<u32>{1});
    EXPECT_EQ(A(a)->RAD, 24);
    EXPECT_EQ(A(a)->HEIGHT, 64);

    // Cleared so that the check below shows the flag being set by the refused move itself.
    A(a)->FLAGS &= ~AF_CHANGED;
    // The radius is 24 by now, so the box would cover x 276 to 324 and hit the other actor.
    EXPECT_EQ(Call(PHP_AttemptMoveActor, {E(a), F(300), F(60), F(0)}), std::vector<u32>{0});
    EXPECT_EQ(A(a)->POS[0], 100);
    EXPECT_EQ(A(a)->POS[1], 50);
    EXPECT_TRUE(A(a)->FLAGS & AF_CHANGED);
    EXPECT_EQ(A_GridCell(A(a)->POS[0], A(a)->POS[1]), A_GridCell(100, 50));
    EXPECT_EQ(Call(PHP_AttemptMoveActor, {E(a), F(400), F(200), F(0)}), std::vector<u32>{1});
    EXPECT_EQ(A(a)->POS[0], 400);
    Call(PHP_MoveActor, {E(a), F(50), F(60), I(1)});
    EXPECT_EQ(A(a)->POS[0], 50);
    EXPECT_EQ(A(a)->POS[2], 1);

    // Goes to the map's start spot, whose angle of 90 degrees becomes a quarter turn in radians.
    Call(PHP_RespawnPlayer, {E(a)});
    EXPECT_EQ(A(a)->POS[0], 60);
    EXPECT_EQ(A(a)->POS[1], 200);
    EXPECT_FLOAT_EQ(A(a)->ORI0, 1.5707964f);
}

// The console command tests the console player's box and changes nothing.
TEST_F(PhysicsPrimTest, ExpandActorCommandReportsTheTest) {
    PlayerSlot* p = world.AddPlayer();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->actor, nullptr);
    Actor* a = p->actor;
    const f32 pos[3] = {100, 50, 0};
    A_SetActorPos(A_ActorIndex(a), pos);
    const f32 rad = a->RAD, height = a->HEIGHT;
    StatusInfo status{};
    // The client's globals are replaced for this test and put back at its end; cl_Status in
    // particular must not keep pointing at a local.
    const u32 active = cl_Active;
    StatusInfo* saved = cl_Status;
    auto run = [](const char* line) {
        ClearConsole();
        CON_ExecuteCommand(line, 0);
        return ConsoleText();
    };
    EXPECT_EQ(run("expandActor 64 16"), "") << "nothing without a client level";
    cl_Active = 1;
    cl_Status = &status;
    EXPECT_EQ(run("expandActor 64 16"), "No collisions\n");
    // The height of 64 fits the room, but a radius of 150 around y 50 goes through the walls.
    EXPECT_EQ(run("expandActor 64 150"), "failed\n");
    EXPECT_EQ(run("expandActor 64"), "Usage:\n  expandActor height radius\n");
    EXPECT_EQ(run("expandActor"), "Usage:\n  expandActor height radius\n");
    // Both the passing and the failing test leave the player's size as it was, unlike the
    // primitive, which keeps a size that fits.
    EXPECT_EQ(a->RAD, rad);
    EXPECT_EQ(a->HEIGHT, height);
    cl_Active = active;
    cl_Status = saved;
}

}  // namespace
}  // namespace cinder
