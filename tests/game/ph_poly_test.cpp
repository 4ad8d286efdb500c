// Polyobject movement in a compiled level: a sliding door and a lift push the actors in their way,
// stop at what will not go, and turn toward their targets.
#include <array>
#include <cmath>
#include "core/mathlib.h"
#include "ph_move_util.h"

namespace cinder {
namespace {

// A door slab 480..520 sliding east, a pillar 60 east of its south end, a lift under a low beam, and a
// turning platform.
const char* const kLevel = R"(
room 0 0 0 1024 1024 256 { floor floortile ceiling ashceil walls stonewall }
box 700 700 60 800 800 256 { all stonewall }
box 580 200 0 640 240 100 { all stonewall }
polyobj 500 300 0 { key actortype door box 480 200 0 520 400 100 { all doorwood } }
polyobj 750 750 0 { key actortype lift box 700 700 0 800 800 8 { all step top trim } }
polyobj 200 800 0 { key actortype platform box 100 780 0 300 820 40 { all doorwood } }
)";

class PolyMoveTest : public PhysicsRoom {
protected:
    void SetUp() override {
        PhysicsRoom::SetUp();
        LoadRoom(kLevel);
        host_FrameTime = 0.1f;
        for (i32 i = 0; i < rv_NumWorldActors; i++) {
            WorldActor* wa = &rv_WorldActors[i];
            if (wa->polyobj < 0) continue;
            InitializePolyobjData(wa);
            Actor* p = A_GetActor(A_SpawnActor(wa->origin[0], wa->origin[1], wa->origin[2], 0, 0, 0));
            p->worldActor = i;
            p->STATE = wa->polyobj;
            p->FLAGS |= AF_POLYOBJ | AF_SOLID;
            p->scriptOffset = 1;
            RV_LinkPolyToActor(wa, p);
            polys.push_back(p);
        }
        ASSERT_EQ(polys.size(), 3u);
        door = polys[0];
        lift = polys[1];
        platform = polys[2];
    }
    // Starts the polyobject toward a target at a speed along one axis.
    static void Drive(Actor* p, i32 axis, f32 speed, f32 distance) {
        p->VEL[axis] = speed;
        VectorCopy(p->polyTarget, p->POS);
        p->polyTarget[axis] += distance;
    }
    std::vector<Actor*> polys;
    Actor *door = nullptr, *lift = nullptr, *platform = nullptr;
};

TEST_F(PolyMoveTest, ADoorPushesAnActorOutOfItsWay) {
    Actor* a = Spawn(560, 300, 0.25f, AF_SOLID);
    Drive(door, 0, 400, 100);
    PH_ActorPhysics(door);
    EXPECT_FLOAT_EQ(door->POS[0], 540);   // its whole step
    // The actor went the push: (len + 1 - dist) / len of the step, 0.99 of it, from the 24 between.
    EXPECT_NEAR(a->POS[0], 560 + 17 * 0.99f, 1e-2f);
    std::vector<Msg> m = Messages(door);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].msg, (u32)AMSG_HITACTOR);
    EXPECT_EQ(m[0].f(0), 0);
    EXPECT_EQ(m[0].f(1), (f32)A_ActorIndex(a));
    EXPECT_EQ(m[0].f(2), -1.0f);
    EXPECT_EQ(m[0].f(3), -1.0f);
    // The actor hears of the face that pushed it: its front normal +x, angle pi wrapped to -pi.
    m = Messages(a);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].msg, (u32)AMSG_HITACTOR);
    EXPECT_EQ(m[0].f(0), 0);
    EXPECT_EQ(m[0].f(1), (f32)A_ActorIndex(door));
    EXPECT_EQ(m[0].f(2), -M_PI_F);
    EXPECT_EQ(m[0].f(3), 0.0f);
}

TEST_F(PolyMoveTest, AnActorThatCannotGoStopsTheDoorShortOrDead) {
    struct Case {
        const char* what;
        u32 flags2;
        bool moves;       // the actor is pushed at all
        bool blocked;     // message 20
        bool fullStep;    // the door goes its whole step
    } cases[] = {
        {"pushing", 0, true, true, false},
        {"no push", AF2_NOPUSH, false, false, false},
        {"unstoppable", AF2_UNSTOPPABLE, true, true, true},
    };
    for (const Case& c : cases) {
        // The pillar 4 behind the actor: the push goes 0.95 of that, of its 17.
        Actor* a = Spawn(560, 220, 0.25f, AF_SOLID);
        VectorCopy(door->POS, std::array<f32, 3>{500, 300, 0}.data());
        RV_UpdatePolyFromActor(door);
        door->FLAGS2 = c.flags2;
        Drive(door, 0, 400, 100);
        PH_ActorPhysics(door);
        const f32 moved = a->POS[0] - 560;
        if (c.moves) {
            EXPECT_NEAR(moved, 4 * 0.95f, 1e-3f) << c.what;
        } else {
            EXPECT_EQ(moved, 0) << c.what;
        }
        if (c.fullStep)
            EXPECT_FLOAT_EQ(door->POS[0], 540) << c.what;
        else if (c.moves)
            EXPECT_NEAR(door->POS[0], 500 + 0.95f * (24 - 0.5f + moved), 1e-3f) << c.what;
        else
            EXPECT_EQ(door->POS[0], 500) << c.what;
        std::vector<Msg> m = Messages(door);
        if (c.blocked) {
            ASSERT_EQ(m.size(), 1u) << c.what;
            EXPECT_EQ(m[0].msg, (u32)AMSG_POLYBLOCKED);
            EXPECT_EQ(m[0].f(0), (f32)A_ActorIndex(a));
            EXPECT_EQ(m[0].f(1), 0);
        } else {
            EXPECT_TRUE(m.empty()) << c.what;
        }
        Messages(a);
        A_RemoveActor(A_ActorIndex(a));
    }
}

TEST_F(PolyMoveTest, ALiftUnderABeamIsBlockedUnlessUnstoppable) {
    for (bool unstoppable : {false, true}) {
        Actor* a = Spawn(750, 750, 8.25f, AF_SOLID);
        lift->POS[2] = 0;
        RV_UpdatePolyFromActor(lift);
        lift->FLAGS2 = unstoppable ? (u32)AF2_UNSTOPPABLE : 0u;
        Drive(lift, 2, 200, 100);
        PH_ActorPhysics(lift);
        // The actor rises to the beam at 60, 3.75 above its top.
        EXPECT_NEAR(a->POS[2] + a->HEIGHT, 60, 0.3f);
        EXPECT_NEAR(lift->POS[2], unstoppable ? 20 : (0.25f - 0.5f + 3.75f) * 0.95f, 0.3f) << unstoppable;
        std::vector<u32> n = Numbers(lift);
        EXPECT_EQ(n, std::vector<u32>{AMSG_POLYBLOCKED}) << unstoppable;
        Messages(a);
        A_RemoveActor(A_ActorIndex(a));
    }
}

TEST_F(PolyMoveTest, ADoorArrivesAtItsTargetAndStops) {
    // A target 0.0005 beyond the step is not arriving: the full step, then a snap.
    Drive(door, 0, 400, 40.0005f);
    PH_ActorPhysics(door);
    EXPECT_FLOAT_EQ(door->POS[0], 540);
    EXPECT_EQ(door->VEL[0], 400);
    PH_ActorPhysics(door);
    EXPECT_EQ(door->POS[0], door->polyTarget[0]);
    EXPECT_EQ(door->VEL[0], 0);
    // Still, it costs nothing more.
    PH_ActorPhysics(door);
    EXPECT_EQ(door->POS[0], door->polyTarget[0]);
}

TEST_F(PolyMoveTest, APlatformTurnsToItsTargetAndAnActorAtItsOriginStaysPut) {
    Actor* a = Spawn(200, 800, 0, AF_SOLID);
    platform->FLAGS2 = AF2_TURNMSG;
    platform->turnRate[2] = 1;
    platform->turnTarget[2] = 0.05f;
    PH_ActorPhysics(platform);
    EXPECT_EQ(platform->ORI0, 0.05f);
    EXPECT_EQ(platform->turnRate[2], 0);
    std::vector<u32> n = Numbers(platform);
    // Met at distance 0 with nothing to push it: counted as gone, then the turn's arrival.
    EXPECT_EQ(n, (std::vector<u32>{AMSG_HITACTOR, AMSG_TURNDONE0}));
    for (f32 v : a->POS) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(a->POS[0], 200);
    EXPECT_EQ(a->POS[1], 800);
}

TEST_F(PolyMoveTest, EachAxisSaysWhenItArrives) {
    const u32 message[3] = {AMSG_TURNDONE1, AMSG_TURNDONE2, AMSG_TURNDONE0};
    f32* angle[3] = {&platform->ORI1, &platform->ORI2, &platform->ORI0};
    for (i32 k = 0; k < 3; k++) {
        platform->FLAGS2 = AF2_TURNMSG;
        platform->turnRate[k] = 1;
        platform->turnTarget[k] = *angle[k] + 0.05f;
        PH_ActorPhysics(platform);
        EXPECT_EQ(*angle[k], platform->turnTarget[k]) << k;
        EXPECT_EQ(platform->turnRate[k], 0) << k;
        EXPECT_EQ(Numbers(platform), std::vector<u32>{message[k]}) << k;
    }
    // Without the flag the angle still snaps, silently.
    platform->FLAGS2 = 0;
    platform->turnRate[2] = 1;
    platform->turnTarget[2] = platform->ORI0 + 0.05f;
    PH_ActorPhysics(platform);
    EXPECT_EQ(platform->ORI0, platform->turnTarget[2]);
    EXPECT_TRUE(Numbers(platform).empty());
}

// The rotation scan keeps one scratch contact for all actors: an actor is listed only when it is met
// nearer than the last one listed. Two actors on the side a turning arm sweeps: met far one first,
// both are pushed; met near one first, the far one stays in the arm's path.
TEST_F(PolyMoveTest, ATurningArmPushesOnlyActorsMetNearerThanTheLastListed) {
    for (bool nearFirst : {false, true}) {
        platform->ORI0 = 0;
        RV_UpdatePolyFromActor(platform);
        // The list of a cell starts with the actor linked last.
        const f32 nearAt[2] = {300, 838}, farAt[2] = {262, 858};
        const f32* first = nearFirst ? farAt : nearAt;
        const f32* second = nearFirst ? nearAt : farAt;
        Actor* a = Spawn(first[0], first[1], 0.25f, AF_SOLID);
        Actor* b = Spawn(second[0], second[1], 0.25f, AF_SOLID);
        Actor* nearer = nearFirst ? b : a;
        Actor* farther = nearFirst ? a : b;
        const f32 nearY = nearer->POS[1], farY = farther->POS[1];
        platform->turnRate[2] = 2;
        platform->turnTarget[2] = 1;
        PH_ActorPhysics(platform);
        EXPECT_NE(nearer->POS[1], nearY) << nearFirst;
        if (nearFirst)
            EXPECT_EQ(farther->POS[1], farY);
        else
            EXPECT_NE(farther->POS[1], farY);
        Messages(platform);
        Messages(a);
        Messages(b);
        A_RemoveActor(A_ActorIndex(a));
        A_RemoveActor(A_ActorIndex(b));
    }
}

}  // namespace
}  // namespace cinder
