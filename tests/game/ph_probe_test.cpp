// Box queries in a compiled room: the ceiling probe (a ceiling, a low beam, an actor standing on
// another, a box already inside the ceiling), the floor probe, the sweep and the position test.
#include <cmath>
#include <vector>
#include "server/server.h"
#include "tests/game/ph_trace_room.h"

namespace {

using phtest::RoomTest;

// A room 512 x 256 x 128; a beam across it (x 300..340, z 80..96); a block (x 200..240, y 100..140,
// z 0..40); a hidden wall (x 420..430) that only actors with AF2_CLIPHIDDEN collide with.
const char* const kRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
box 300 0 80 340 256 96 { all stonewall }
box 200 100 0 240 140 40 { all stonewall }
box 420 0 0 430 256 128 { all stonewall hidden }
)";

class ProbeTest : public RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        Load(kRoom);
    }
    // The probes' swept box, as the box move sets it for a rise or a fall of that reach.
    static void Reach(PH_MoveRecord* r, f32 dz) {
        r->delta[2] = dz;
        PH_SweptBoxBounds(r);
        r->delta[2] = 0;
    }
};

TEST_F(ProbeTest, TheCeilingProbeFindsWhatStopsARise) {
    struct Case {
        const char* what;
        f32 pos[3];
        f32 reach;
        bool hit;
        f32 dist;
        u8 kind;
    } cases[] = {
        {"under the ceiling", {100, 60, 10}, 100, true, 62, PHK_WORLD},
        {"the ceiling out of reach", {100, 60, 10}, 30, false, 30, 0},
        {"under the beam", {320, 60, 10}, 100, true, 14, PHK_WORLD},
        {"half under the beam", {290, 60, 10}, 100, true, 14, PHK_WORLD},
        // The box top already reaches 8 into the ceiling: a negative distance.
        {"starting inside the ceiling", {100, 60, 80}, 20, true, -8, PHK_WORLD},
    };
    for (const Case& c : cases) {
        PH_MoveRecord r = Box(c.pos[0], c.pos[1], c.pos[2], 16, 56);
        Reach(&r, c.reach);
        PH_ProbeCeiling(&r, c.reach);
        EXPECT_EQ(r.ceiling.hit != 0, c.hit) << c.what;
        EXPECT_NEAR(r.ceiling.dist, c.dist, 1e-3) << c.what;
        if (!c.hit) continue;
        EXPECT_EQ(r.ceiling.kind, c.kind) << c.what;
        ASSERT_NE(r.ceiling.face, nullptr) << c.what;
        EXPECT_EQ(r.ceiling.plane.normal[2], -1.0f) << c.what;
    }
}

TEST_F(ProbeTest, AnActorStandingOnAnotherIsItsCeiling) {
    Actor* upper = Place(100, 60, 56, 16, 20);
    Place(400, 60, 0, 16, 20);   // elsewhere, out of the way
    struct Case {
        f32 z;
        f32 dist;
    } cases[] = {{0, 0}, {-10, 10}};
    for (const Case& c : cases) {
        PH_MoveRecord r = Box(100, 60, c.z, 16, 56);
        Reach(&r, 30);
        PH_ProbeCeiling(&r, 30);
        ASSERT_TRUE(r.ceiling.hit) << c.z;
        EXPECT_EQ(r.ceiling.kind, PHK_ACTOR);
        EXPECT_EQ(r.ceiling.actor, upper);
        EXPECT_NEAR(r.ceiling.dist, c.dist, 1e-3);
    }
    // Seen from above, the lower box is the upper one's floor.
    Actor* lower = Place(150, 60, 0, 16, 40);
    PH_MoveRecord r = Box(150, 60, 40.25f, 16, 20);
    Reach(&r, -2);
    PH_ProbeFloor(&r, 2);
    ASSERT_TRUE(r.ground.hit);
    EXPECT_EQ(r.ground.kind, PHK_ACTOR);
    EXPECT_EQ(r.ground.actor, lower);
    EXPECT_NEAR(r.ground.dist, 0.25f, 1e-4);
}

TEST_F(ProbeTest, TheFloorProbe) {
    struct Case {
        const char* what;
        f32 pos[3];
        f32 reach;
        u32 flags;
        bool hit;
        f32 dist;
    } cases[] = {
        {"above the floor", {100, 60, 10}, 20, 0, true, 10},
        {"out of reach", {100, 60, 10}, 5, 0, false, 5},
        {"resting 0.25 above it", {100, 60, 0.25f}, 2, 0, true, 0.25f},
        {"on the block", {220, 120, 40.25f}, 2, 0, true, 0.25f},
        {"half over the block's edge", {190, 120, 41}, 2, 0, true, 1},
        {"sunk 0.5 into the floor", {100, 60, -0.5f}, 2, 0, true, -0.5f},
        {"without collision", {100, 60, 10}, 20, AF_NOCLIP, false, 20},
        {"beyond the grid", {-600, 60, 10}, 20, 0, false, 20},
    };
    for (const Case& c : cases) {
        PH_MoveRecord r = Box(c.pos[0], c.pos[1], c.pos[2], 16, 56);
        r.flags = c.flags;
        Reach(&r, -c.reach);
        PH_ProbeFloor(&r, c.reach);
        EXPECT_EQ(r.ground.hit != 0, c.hit) << c.what;
        EXPECT_NEAR(r.ground.dist, c.dist, 1e-3) << c.what;
        if (c.hit) {
            EXPECT_EQ(r.ground.plane.normal[2], 1.0f) << c.what;
        }
    }
}

TEST_F(ProbeTest, TheSweepStopsAtTheNearestSolidThing) {
    Actor* same = Place(150, 160, 0, 16, 56);
    same->owner = 9;
    Actor* blocker = Place(150, 200, 0, 16, 56);
    struct Case {
        const char* what;
        f32 pos[3], delta[3];
        i32 owner;
        u32 flags2;
        bool hit;
        f32 dist;
        u8 kind;
        f32 normalX;
    } cases[] = {
        {"east to the wall", {100, 20, 1}, {500, 0, 0}, -1, 0, true, 396, PHK_WORLD, -1},
        {"east to the hidden wall, for those it stops", {100, 20, 1}, {500, 0, 0}, -1, AF2_CLIPHIDDEN, true, 304, PHK_WORLD, -1},
        {"into an actor", {50, 200, 1}, {200, 0, 0}, -1, 0, true, 68, PHK_ACTOR, -1},
        {"through an actor of the same owner", {50, 160, 1}, {200, 0, 0}, 9, 0, false, 200, 0, 0},
        {"into the block", {100, 120, 1}, {200, 0, 0}, -1, 0, true, 84, PHK_WORLD, -1},
        {"over the block", {100, 120, 41}, {150, 0, 0}, -1, 0, false, 150, 0, 0},
        {"over the block, under the beam", {100, 120, 41}, {200, 0, 0}, -1, 0, true, 184, PHK_WORLD, -1},
    };
    for (const Case& c : cases) {
        PH_MoveRecord r = Box(c.pos[0], c.pos[1], c.pos[2], 16, 56, c.delta[0], c.delta[1], c.delta[2]);
        r.owner = c.owner;
        r.flags2 = c.flags2;
        PH_SweptBoxBounds(&r);
        PH_SweepBox(&r);
        EXPECT_EQ(r.hit.hit != 0, c.hit) << c.what;
        EXPECT_NEAR(r.hit.dist, c.dist, 1e-3) << c.what;
        EXPECT_EQ(r.contacts, nullptr) << c.what;
        if (!c.hit) continue;
        EXPECT_EQ(r.hit.kind, c.kind) << c.what;
        EXPECT_NEAR(r.hit.plane.normal[0], c.normalX, 1e-6) << c.what;
        if (c.kind == PHK_ACTOR) {
            EXPECT_EQ(r.hit.actor, blocker) << c.what;
        }
    }
    // An actor owned by the mover, and the mover's own owner, are passed through too.
    Actor* mover = Place(50, 200, 1, 16, 56);
    blocker->owner = A_ActorIndex(mover);
    PH_MoveRecord r = Box(50, 200, 1, 16, 56, 200, 0, 0);
    r.actorIndex = A_ActorIndex(mover);
    PH_SweptBoxBounds(&r);
    PH_SweepBox(&r);
    EXPECT_FALSE(r.hit.hit);
    blocker->owner = -1;
    r = Box(50, 200, 1, 16, 56, 200, 0, 0);
    r.owner = A_ActorIndex(blocker);
    PH_SweptBoxBounds(&r);
    PH_SweepBox(&r);
    EXPECT_FALSE(r.hit.hit);
    // Too short to sweep: no displacement, and the last contact stays.
    r = Box(100, 30, 1, 16, 56, 0.0005f, 0, 0);
    r.hit.hit = 1;
    r.hit.dist = 42;
    PH_SweptBoxBounds(&r);
    PH_SweepBox(&r);
    EXPECT_EQ(r.delta[0], 0.0f);
    EXPECT_EQ(r.hit.hit, 1);
    EXPECT_EQ(r.hit.dist, 42.0f);
}

// Within a reach scope the walks test compact copies of the records: a record a script wrote
// between scopes is what the next scope's walks see, as the walks outside every scope do.
TEST_F(ProbeTest, AScopeSeesWhatAScriptWroteBeforeIt) {
    Actor* blocker = Place(150, 200, 0, 16, 56);
    struct Seen {
        i32 hit;
        f32 dist;
        const Actor* actor;
    };
    auto queries = [&](std::vector<Seen>* out) {
        PH_MoveRecord r = Box(50, 200, 1, 16, 56, 300, 0, 0);
        PH_SweptBoxBounds(&r);
        PH_SweepBox(&r);
        out->push_back({r.hit.hit, r.hit.dist, r.hit.actor});
        r = Box(160, 200, 57, 16, 20);
        Reach(&r, -100);
        PH_ProbeFloor(&r, 100);
        out->push_back({r.ground.hit, r.ground.dist, r.ground.actor});
        r = Box(200, 230, 0, 8, 20);
        out->push_back({PH_TestPosition(&r), 0, nullptr});
    };
    struct Edit {
        const char* what;
        void (*apply)(Actor*);
    } edits[] = {
        {"as placed", [](Actor*) {}},
        {"moved by a script", [](Actor* a) { a->POS[0] += 40; }},
        {"widened by a script", [](Actor* a) { a->RAD = 30; }},
        {"given a radius that is not a number", [](Actor* a) { a->RAD = NAN; }},
    };
    std::vector<Seen> widened;
    for (const Edit& e : edits) {
        e.apply(blocker);
        std::vector<Seen> outside, within;
        queries(&outside);
        {
            PH_ReachScope scope;
            queries(&within);
        }
        ASSERT_EQ(outside.size(), within.size());
        for (size_t q = 0; q < outside.size(); q++) {
            EXPECT_EQ(within[q].hit, outside[q].hit) << e.what << ", query " << q;
            EXPECT_EQ(within[q].dist, outside[q].dist) << e.what << ", query " << q;
            EXPECT_EQ(within[q].actor, outside[q].actor) << e.what << ", query " << q;
        }
        if (&e == &edits[2]) widened = outside;
    }
    // The widened blocker stops the sweep, holds up the probe and overlaps the position.
    for (const Seen& s : widened) EXPECT_TRUE(s.hit) << &s - widened.data();
}

// An actor a script left listed with its AF_LINKED bit cleared moves within the scope without an
// unlink and a link: the scope's later walks see where it went.
TEST_F(ProbeTest, AScopeSeesAnActorMovedWhileListedUnflagged) {
    Actor* moved = Place(150, 40, 0, 16, 56);
    moved->FLAGS &= ~AF_LINKED;
    moved->FLAGS |= AF_NOGRID;
    moved->VEL[1] = 500;   // 50 units in the frame, into the sweep's way
    auto sweep = [] {
        PH_MoveRecord r = Box(50, 100, 1, 16, 56, 300, 0, 0);
        PH_SweptBoxBounds(&r);
        PH_SweepBox(&r);
        return r.hit.actor;
    };
    const Actor *before, *within;
    {
        PH_ReachScope scope;
        before = sweep();
        PH_ActorPhysics(moved);
        within = sweep();
    }
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(within, moved);
    EXPECT_EQ(sweep(), moved);
}

// A crowd in several cells on a lattice, many of its actors alike and in one place, so that the
// queries meet ties that only the walk's order settles; moved about until its cells' runs have
// outgrown their room. Every query within a scope, which reads the runs, finds what the same query
// finds outside, which walks the lists.
TEST_F(ProbeTest, ACrowdsWalksWithinAScopeMeetWhatTheListsHold) {
    u32 seed = 99;
    auto next = [&seed](u32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<Actor*> crowd;
    for (i32 i = 0; i < 400; i++)
        crowd.push_back(Place(8 + 16 * (f32)next(31), 8 + 16 * (f32)next(15), 8.0f * (f32)next(3), 4 + 4 * (f32)next(3), 8 + 8 * (f32)next(2)));
    for (i32 round = 0; round < 2000; round++) {
        Actor* a = crowd[next((u32)crowd.size())];
        const f32 to[3] = {8 + 16 * (f32)next(31), 8 + 16 * (f32)next(15), 8.0f * (f32)next(3)};
        A_SetActorPos(A_ActorIndex(a), to);
    }
    struct Seen {
        i32 hit;
        f32 dist;
        const Actor* actor;
        bool operator==(const Seen&) const = default;
    };
    auto queries = [&] {
        std::vector<Seen> out;
        for (f32 y = 4; y < 256; y += 23)
            for (f32 x = 4; x < 512; x += 19) {
                PH_MoveRecord r = Box(x, y, 4, 8, 20, 30, -20, 0);
                PH_SweptBoxBounds(&r);
                PH_SweepBox(&r);
                out.push_back({r.hit.hit, r.hit.dist, r.hit.actor});
                r = Box(x, y, 40, 8, 20);
                Reach(&r, -40);
                PH_ProbeFloor(&r, 40);
                out.push_back({r.ground.hit, r.ground.dist, r.ground.actor});
                r = Box(x, y, 0, 8, 6);
                Reach(&r, 30);
                PH_ProbeCeiling(&r, 30);
                out.push_back({r.ceiling.hit, r.ceiling.dist, r.ceiling.actor});
                r = Box(x, y, 4, 8, 20);
                out.push_back({PH_TestPosition(&r), 0, nullptr});
            }
        return out;
    };
    const std::vector<Seen> outside = queries();
    std::vector<Seen> within;
    {
        PH_ReachScope scope;
        within = queries();
    }
    ASSERT_EQ(within.size(), outside.size());
    i32 hits = 0;
    for (size_t q = 0; q < outside.size(); q++) {
        EXPECT_EQ(within[q], outside[q]) << "query " << q;
        hits += outside[q].actor != nullptr;
    }
    EXPECT_GT(hits, 100);   // the crowd is in the way of most queries
}

TEST_F(ProbeTest, ThePositionTest) {
    Actor* a = Place(150, 50, 0, 1, 10);
    a->owner = 7;
    struct Case {
        const char* what;
        f32 pos[3], radius;
        i32 owner;
        u32 flags2;
        i32 overlaps;
    } cases[] = {
        {"in the open", {100, 200, 10}, 16, -1, 0, 0},
        {"into the east wall", {500, 200, 10}, 16, -1, 0, 1},
        {"2 short of the block's west side", {198, 120, 10}, 4, -1, 0, 1},
        {"5 short of it", {195, 120, 10}, 4, -1, 0, 0},
        {"1 into the block", {201, 120, 10}, 4, -1, 0, 1},
        // Hidden faces never count for the position test, whoever asks.
        {"into the hidden wall", {418, 200, 10}, 4, -1, 0, 0},
        {"into the hidden wall, an actor it stops", {418, 200, 10}, 4, -1, AF2_CLIPHIDDEN, 0},
        {"centres 0.5 apart", {150.5f, 50, 0}, 1, -1, 0, 0},
        {"centres 0.6 apart", {150.6f, 50, 0}, 1, -1, 0, 1},
        {"centres 0.6 apart, the same owner", {150.6f, 50, 0}, 1, 7, 0, 0},
    };
    for (const Case& c : cases) {
        PH_MoveRecord r = Box(c.pos[0], c.pos[1], c.pos[2], c.radius, 56);
        r.owner = c.owner;
        r.flags2 = c.flags2;
        EXPECT_EQ(PH_TestPosition(&r), c.overlaps) << c.what;
    }
}

}  // namespace

namespace {

using phtest::RoomTest;

// A door standing in a room (x 284..292, y 96..160, z 0..96); a second room's door is hidden.
const char* const kDoorRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
polyobj 288 128 48 { key actortype door box 284 96 0 292 160 96 { all doorwood } }
)";
const char* const kHiddenDoorRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
polyobj 288 128 48 { key actortype door box 284 96 0 292 160 96 { all doorwood hidden } }
)";

class DoorTest : public RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        savedInfo = sv_Info;
        sv_Info = ServerInfo{};
        savedActive = sv_Active;
        sv_Active = 1;
        sv_SpawnWorldActors.value = 1;
    }
    void TearDown() override {
        sv_Info = savedInfo;
        sv_Active = savedActive;
        RoomTest::TearDown();
    }
    Actor* LoadDoor(const char* source) {
        Load(source, "door");
        RV_SpawnMapActors();
        for (Actor& a : pool)
            if ((a.FLAGS & AF_INUSE) && (a.FLAGS & AF_POLYOBJ)) return &a;
        return nullptr;
    }
    ServerInfo savedInfo{};
    u8 savedActive = 0;
};

TEST_F(DoorTest, ASolidDoorStopsTheSweepAndAnIgnoredOneDoesNot) {
    Actor* door = LoadDoor(kDoorRoom);
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(rv_Polyobjs[0].owner, door);
    PH_MoveRecord r = Box(200, 128, 1, 16, 56, 200, 0, 0);
    PH_SweptBoxBounds(&r);
    PH_SweepBox(&r);
    ASSERT_TRUE(r.hit.hit);
    EXPECT_EQ(r.hit.kind, PHK_POLY);
    EXPECT_EQ(r.hit.actor, door);
    EXPECT_NEAR(r.hit.dist, 68, 1e-3);
    EXPECT_EQ(r.contacts, nullptr);
    // Standing in the doorway the door's faces overlap the box; ignoring the door, nothing does.
    PH_MoveRecord in = Box(288, 128, 1, 16, 56);
    EXPECT_EQ(PH_TestPosition(&in), 1);
    in.ignorePoly = door;
    EXPECT_EQ(PH_TestPosition(&in), 0);
    r = Box(200, 128, 1, 16, 56, 200, 0, 0);
    r.ignorePoly = door;
    PH_SweptBoxBounds(&r);
    PH_SweepBox(&r);
    EXPECT_FALSE(r.hit.hit);
}

TEST_F(DoorTest, APassableDoorFaceIsListedAndAPassableWorldFaceIsNot) {
    Actor* door = LoadDoor(kHiddenDoorRoom);
    ASSERT_NE(door, nullptr);
    PH_MoveRecord r = Box(200, 128, 1, 16, 56, 200, 0, 0);
    PH_ContactGuard guard(&r);
    PH_SweptBoxBounds(&r);
    PH_SweepBox(&r);
    EXPECT_FALSE(r.hit.hit);
    EXPECT_NEAR(r.hit.dist, 200, 1e-3) << "best stays";
    ASSERT_NE(r.contacts, nullptr);
    EXPECT_EQ(r.contacts->next, nullptr);
    EXPECT_EQ(r.contacts->kind, PHK_POLY);
    EXPECT_EQ(r.contacts->handled, 0);
    EXPECT_EQ(r.contacts->actor, door);
    EXPECT_NEAR(r.contacts->dist, 68, 1e-3);
    EXPECT_EQ(PH_ContactsInUse(), 1);
    // The same door is solid for an actor that hidden faces stop.
    PH_MoveRecord s = Box(200, 128, 1, 16, 56, 200, 0, 0);
    s.flags2 = AF2_CLIPHIDDEN;
    PH_SweptBoxBounds(&s);
    PH_SweepBox(&s);
    EXPECT_TRUE(s.hit.hit);
    EXPECT_EQ(s.contacts, nullptr);
}

}  // namespace
