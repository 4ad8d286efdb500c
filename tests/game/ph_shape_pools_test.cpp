// The fixed pools under every query: the contact ring, the actor pool faces, the event stack; faces
// flipped into test form and back; the floor and ceiling start searches; move records filled from
// an actor and copied back; the console names physics registers.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <vector>
#include "client/client.h"
#include "core/console.h"
#include "game/physics.h"
#include "host/host.h"
#include "server/server.h"
#include "support/cinder_test.h"

namespace {

// Every test gets a fresh core and a full contact ring, and TearDown checks that each record taken
// has gone back. A test that leaks contacts therefore fails even when its own expectations hold.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore(16);
        PH_Init();   // the ring whole again, the cursor at 0
    }
    void TearDown() override { EXPECT_EQ(PH_ContactsInUse(), 0); }
};

TEST_F(PoolTest, TheRingGivesAll256ThenNoneAndTakesReturnsIntoTheLowestSlot) {
    std::vector<PH_ContactRecord*> taken;
    // The set drops repeated pointers, so its size of 256 shows that the ring never handed out one
    // record twice before running dry.
    std::set<PH_ContactRecord*> distinct;
    for (i32 i = 0; i < PH_RING_SIZE; i++) {
        PH_ContactRecord* c = PH_TakeContact();
        ASSERT_NE(c, nullptr) << i;
        taken.push_back(c);
        distinct.insert(c);
    }
    EXPECT_EQ(distinct.size(), 256u);
    EXPECT_EQ(PH_ContactsInUse(), 256);
    EXPECT_EQ(PH_TakeContact(), nullptr);
    // Returned records fill the lowest empty slots in the order they come back; the cursor, back at
    // slot 0 after 256 takes, hands them out in that order.
    PH_ReturnContact(taken[5]);
    // The order of these returns decides the takes below: taken[5] came back first and lies in
    // slot 0, taken[3] in slot 1. Swapping the two lines would swap the expected pointers.
    PH_ReturnContact(taken[3]);
    EXPECT_EQ(PH_ContactsInUse(), 254);
    EXPECT_EQ(PH_TakeContact(), taken[5]);
    EXPECT_EQ(PH_TakeContact(), taken[3]);
    EXPECT_EQ(PH_TakeContact(), nullptr);
    // The two records returned above were taken again, so all 256 are out at this point and each
    // goes back exactly once.
    for (PH_ContactRecord* c : taken) PH_ReturnContact(c);
}

TEST_F(PoolTest, AMoveRecordsListEmptiesTheRingUntilItIsFreed) {
    PH_MoveRecord rec{};
    PH_ContactGuard guard(&rec);
    // One local record serves for every add. The list later shows 256 different distances, so
    // PH_AddContact must copy the record into the ring rather than link this one.
    PH_ContactRecord c{};
    c.hit = 1;
    c.kind = PHK_POLY;
    for (i32 i = 0; i < PH_RING_SIZE; i++) {
        // The distance doubles as a serial number. Each add goes in at the head, so the walk below
        // reads 255 down to 0.
        c.dist = (f32)i;
        PH_AddContact(&rec, &c);
    }
    EXPECT_EQ(PH_ContactsInUse(), 256);
    // A value no earlier contact has: had the 257th add displaced or overwritten a record, the
    // walk below would meet 999.
    c.dist = 999;
    PH_AddContact(&rec, &c);   // dropped: the move goes on without it
    i32 n = 0;
    for (PH_ContactRecord* l = rec.contacts; l; l = l->next, n++)
        EXPECT_EQ(l->dist, (f32)(255 - n)) << "the head is the last added";
    EXPECT_EQ(n, 256);
    EXPECT_EQ(PH_FreeContacts(&rec), 1);
    EXPECT_EQ(rec.contacts, nullptr);
    EXPECT_EQ(PH_ContactsInUse(), 0);
    {
        // The inner block exists so that the guard is destroyed before the last count is taken.
        // Nothing frees the two contacts by hand here.
        PH_MoveRecord scoped{};
        PH_ContactGuard g(&scoped);
        PH_AddContact(&scoped, &c);
        PH_AddContact(&scoped, &c);
        EXPECT_EQ(PH_ContactsInUse(), 2);
    }
    EXPECT_EQ(PH_ContactsInUse(), 0) << "the guard gives them back";
}

TEST_F(PoolTest, PoolFacesAreBoxTopsAndBottomsAndThe257thIsTheFirstAgain) {
    Actor a{};
    a.POS[0] = 10, a.POS[1] = 20, a.POS[2] = 30;
    a.RAD = 4;
    a.HEIGHT = 50;
    PH_ResetActorPoolFaces();
    MapFace *top, *bottom;
    PH_ActorTopFace(&a, &top);
    PH_ActorBottomFace(&a, &bottom);
    // The box spans x 10 ± 4, y 20 ± 4 and z 30 to 30 + 50. The top's corners run
    // counter-clockwise seen from above and the bottom's run the other way, so each winding agrees
    // with its outward normal.
    const f32 topVerts[4][3] = {{6, 16, 80}, {14, 16, 80}, {14, 24, 80}, {6, 24, 80}};
    const f32 bottomVerts[4][3] = {{6, 24, 30}, {14, 24, 30}, {14, 16, 30}, {6, 16, 30}};
    ASSERT_EQ(top->numVerts, 4);
    for (i32 v = 0; v < 4; v++)
        for (i32 k = 0; k < 3; k++) {
            EXPECT_EQ(top->verts[v][k], topVerts[v][k]);
            EXPECT_EQ(bottom->verts[v][k], bottomVerts[v][k]);
        }
    EXPECT_EQ(top->plane->normal[2], 1.0f);
    EXPECT_EQ(top->plane->dist, 80.0f);
    EXPECT_EQ(bottom->plane->normal[2], -1.0f);
    // A plane's distance is the normal times a point on it, so a face at z 30 looking down has -1
    // * 30 = -30.
    EXPECT_EQ(bottom->plane->dist, -30.0f);
    const f32 mins[3] = {6, 16, 80}, maxs[3] = {14, 24, 80};
    for (i32 k = 0; k < 3; k++) {
        EXPECT_EQ(top->mins[k], mins[k]);
        EXPECT_EQ(top->maxs[k], maxs[k]);
    }
    EXPECT_EQ(top->flags, 0u);
    EXPECT_EQ(top->edgePlaneCount, 0);
    EXPECT_EQ(top->edgeCache, nullptr);
    std::set<MapFace*> seen = {top, bottom};
    MapFace* f = nullptr;
    // The count starts at 2 because the top and bottom faces above already used two slots; 254
    // more calls use up the pool of 256.
    for (i32 i = 2; i < PH_POOL_FACES; i++) {
        PH_ActorTopFace(&a, &f);
        seen.insert(f);
    }
    EXPECT_EQ(seen.size(), 256u);
    PH_ActorTopFace(&a, &f);
    EXPECT_EQ(f, top) << "the pool wraps";
    PH_ResetActorPoolFaces();
    PH_ActorBottomFace(&a, &f);
    // A bottom face now occupies the slot that first held a top. Face pointers from before a reset
    // must not be used afterwards, since their contents are replaced.
    EXPECT_EQ(f, top) << "a pass starts over";
    // A pool face in test form keeps no cached planes once put back.
    PH_FlipFace(f);
    EXPECT_NE(f->edgeCache, nullptr);
    PH_FlipFaceUncached(f);
    EXPECT_EQ(f->edgeCache, nullptr);
}

// Test form stores the negated distance: normal z 1 with distance 64 becomes 1 and -64. For a
// reversed face the normal is negated too, so the distance is negated twice and stays 64. The
// negative zeros and denormal values would expose a flip back that loses a sign bit or flushes
// tiny numbers.
TEST_F(PoolTest, FlippingThereAndBackIsBitExact) {
    PH_ResetFaceEdgeCache();
    struct Case {
        u32 flags;
        f32 normal[3], dist;
        f32 testNormalZ, testDist;
    } cases[] = {
        {0, {0, 0, 1}, 64, 1, -64},
        {FF_REVERSED, {0, 0, 1}, 64, -1, 64},
        {0, {0.6f, 0, 0.8f}, -0.0f, 0.8f, 0.0f},
        {FF_REVERSED, {1e-40f, -0.0f, 1}, 1e-39f, -1, 1e-39f},
    };
    for (const Case& c : cases) {
        f32 coords[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        f32* list[4] = {coords[0], coords[1], coords[2], coords[3]};
        u8 hull[4] = {0, 1, 2, 3};
        // The trailing 7 and 3 are nonzero so that the byte comparison also notices a flip that
        // disturbs the plane's other fields.
        MapPlane plane{{c.normal[0], c.normal[1], c.normal[2]}, c.dist, 7, 3};
        MapPlane before = plane;
        MapFace face{};
        face.flags = c.flags;
        face.plane = &plane;
        face.numVerts = 4;
        face.verts = list;
        face.hullVerts = hull;
        // Pool faces have 0 here and lose their cached planes on the flip back. This face, with 6,
        // is expected to keep them, and so needs the explicit release at the end of the loop.
        face.edgePlaneCount = 6;
        PH_FlipFace(&face);
        EXPECT_EQ(plane.normal[2], c.testNormalZ);
        EXPECT_EQ(plane.dist, c.testDist);
        EXPECT_NE(face.edgeCache, nullptr);
        PH_FlipFaceUncached(&face);
        // Compared as bytes because == treats 0.0 and -0.0 as equal and would miss a changed sign.
        EXPECT_EQ(memcmp(&plane, &before, sizeof(plane)), 0) << "flags " << c.flags;
        EXPECT_NE(face.edgeCache, nullptr) << "a world face keeps its planes";
        PH_ReleaseFaceEdges(&face);
    }
    PH_ResetFaceEdgeCache();
}

// The starts are cautious, not exact. For z 55 the first floorBottomToHere not above it is entry 3
// (50), yet the floor start is 2; the last floorTopFromHere not below it is also entry 3 (60), yet
// the ceiling start is 4. The floor start may come early and the ceiling start late, but neither
// passes over an entry its walk needs.
TEST(FaceCellSearch, FloorAndCeilingStarts) {
    // Nine entries: the floor bound below falls 80, 70 .. 0; the floor top bound from here on
    // falls 90, 80 .. 10.
    std::vector<FaceCell> e(9);
    for (i32 i = 0; i < 9; i++) {
        e[(size_t)i].floorBottomToHere = (f32)(80 - 10 * i);
        e[(size_t)i].floorTopFromHere = (f32)(90 - 10 * i);
    }
    struct Case {
        f32 z;
        i32 count, floor, ceiling;
    } cases[] = {
        {95, 9, 0, -1},   // above everything: the floor walk starts at 0, no ceiling start
        {-5, 9, 9, 8},    // below everything
        {40, 9, 4, 6},    // an exact bound: the floor step keeps lo there
        {30, 9, 4, 6},    // the search stops within three entries; the walks go on from there
        {55, 9, 2, 4},
        {50, 0, 0, -1},   // no entries
        {75, 3, 0, 2},    // a short cell: only the first checks
        {65, 3, 0, 2},
    };
    for (const Case& c : cases) {
        // With no entries the pointer is null, so both searches must check the count before they
        // read anything.
        const FaceCell* p = c.count ? e.data() : nullptr;
        EXPECT_EQ(PH_FindFloorStart(c.z, p, c.count), c.floor) << "z " << c.z << " count " << c.count;
        EXPECT_EQ(PH_FindCeilingStart(c.z, p, c.count), c.ceiling) << "z " << c.z << " count " << c.count;
    }
}

TEST_F(PoolTest, EventStackOverflowAndRangeAreFatal) {
    PH_ClearCollisionEvents();
    PH_CollisionEvent ev{};
    ev.type = PHC_USER;
    for (i32 i = 0; i < PH_EVENT_LIMIT; i++) {
        ev.user[0] = (u32)i;
        FixedStack_Push(&ph_Events, &ev);
    }
    EXPECT_EQ(FixedStack_Count(&ph_Events), 256u);
    EXPECT_EQ(((PH_CollisionEvent*)FixedStack_Ref(&ph_Events, 255))->user[0], 255u);
    EXPECT_EQ(cinder::FatalMessage([&] { FixedStack_Push(&ph_Events, &ev); }), "fixedStack: Stack overflow\n");
    // The stack is still full from the overflow check; without this clear, Ref 1 below would be in
    // range and raise nothing.
    PH_ClearCollisionEvents();
    FixedStack_Push(&ph_Events, &ev);
    // The limit in the message is the last valid index, the count less one: 0 with one event, -1
    // with none.
    EXPECT_EQ(cinder::FatalMessage([] { FixedStack_Ref(&ph_Events, 1); }), "fixedStack: Range violation: Ref 1 Lim 0\n");
    PH_ClearCollisionEvents();
    EXPECT_EQ(cinder::FatalMessage([] { FixedStack_Ref(&ph_Events, 0); }), "fixedStack: Range violation: Ref 0 Lim -1\n");
}

// Puts a private actor pool and a frame time of 0.1 in place of the globals. TearDown restores
// both before the base class runs its own checks, so that no global is left pointing into this
// fixture's vector.
class RecordTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        saved = a_ActorPool;
        pool.assign(MAX_ACTORS, Actor{});
        a_ActorPool = pool.data();
        savedFrameTime = host_FrameTime;
        host_FrameTime = 0.1f;
    }
    void TearDown() override {
        a_ActorPool = saved;
        host_FrameTime = savedFrameTime;
        PoolTest::TearDown();
    }
    std::vector<Actor> pool;
    Actor* saved = nullptr;
    f32 savedFrameTime = 0;
};

// With no flags the mask is 15. AF_NC leaves only 1 of the low three bits, and AF_NOSLIDE keeps
// CLIP_SLIDE out; the remaining flags each add their own bit.
TEST_F(RecordTest, ClipMasksFromTheActorsFlags) {
    struct Case {
        u32 flags, flags2, clip;
    } cases[] = {
        {0, 0, 15},
        {AF_NC, 0, 1 | CLIP_SLIDE},
        {AF_NC | AF_GRAVITY | AF_STEPUP | AF_NOSLIDE, 0, 1 | CLIP_GRAVITY | CLIP_STEPUP},
        {AF_ONFLOOR | AF_NOSLIDE, AF2_ONGROUND | AF2_NOACTORSLIDE, 7 | CLIP_WASONFLOOR | CLIP_WASSUPPORTED | CLIP_NOACTORSLIDE},
    };
    for (const Case& c : cases) {
        Actor* a = &pool[3];
        *a = Actor{};
        a->FLAGS = c.flags;
        a->FLAGS2 = c.flags2;
        PH_MoveRecord r{};
        PH_SetupMoveRecord(a, &r);
        EXPECT_EQ(r.clipMask, c.clip) << std::hex << c.flags;
        EXPECT_EQ(r.type, PHM_BOX);
        // The actor was just cleared, so the 3 can come only from its place in a_ActorPool. An
        // actor outside that pool would get a meaningless index.
        EXPECT_EQ(r.actorIndex, 3);
    }
    PH_MoveRecord t{};
    // Filled with stray bits to show that the setup replaces the mask instead of adding to it.
    t.clipMask = 0xFFFF;
    const f32 start[3] = {1, 2, 3}, delta[3] = {4, 5, 6};
    PH_SetupPointTrace(start, delta, &t);
    EXPECT_EQ(t.type, PHM_TRACE);
    EXPECT_EQ(t.clipMask, 7u);
    EXPECT_EQ(t.pos[2], 3.0f);
    EXPECT_EQ(t.delta[0], 4.0f);
}

TEST_F(RecordTest, SetupAndApplyCarryTheMoveAndTheFloorBelow) {
    static MapFace faces[3];
    static MapPlane plane;
    for (MapFace& f : faces) f.plane = &plane;
    MapFace* savedFaces = rv_Faces;
    i32 savedCount = rv_NumFaces;
    rv_Faces = faces;
    rv_NumFaces = 3;
    Actor* a = &pool[7];
    a->POS[0] = 10, a->POS[1] = 20, a->POS[2] = 30;
    a->VEL[0] = 50, a->VEL[2] = -10;
    a->RAD = 16, a->HEIGHT = 56, a->stepHeight = 18;
    a->owner = 4;
    a->ORI0 = 7.0f;
    // The handle is the face index plus one, which leaves 0 to mean no face.
    a->faceBelow = 3;   // face 2
    a->floorDist = 0.25f;
    PH_MoveRecord r{};
    PH_SetupMoveRecord(a, &r);
    EXPECT_EQ(r.ground.face, &faces[2]);
    EXPECT_EQ(r.ground.dist, 0.25f);
    // Displacement is velocity times frame time: 50 * 0.1 = 5, and -10 * 0.1 = -1 on z.
    EXPECT_FLOAT_EQ(r.delta[0], 5);
    EXPECT_FLOAT_EQ(r.delta[2], -1);
    EXPECT_EQ(r.owner, 4);
    EXPECT_EQ(r.stepHeight, 18.0f);
    a->faceBelow = 99;   // past the faces: written by a script
    PH_MoveRecord bad{};
    PH_SetupMoveRecord(a, &bad);
    EXPECT_EQ(bad.ground.face, nullptr);
    a->faceBelow = 3;
    // Speed and heading use only the horizontal part of the move. Going 3 along x and 4 along y
    // covers 5 units in 0.1 s, so the speed is 50 and the heading atan2(4, 3) = 0.927. Without
    // horizontal movement the speed is 0 and the heading is ORI0 brought into range, 7 less a full
    // turn. With no ground the floor distance becomes the largest float.
    struct Case {
        const char* what;
        f32 to[3];
        bool ground;
        MapFace* face;
        f32 speed, heading;
        u32 faceBelow;
        f32 floorDist;
    } cases[] = {
        {"vertical only: heading is the wrapped yaw", {10, 20, 20}, false, nullptr, 0, 7.0f - 6.2831855f, 0, 3.4028235e38f},
        {"along x onto face 0", {13, 24, 30}, true, &faces[0], 50, 0.92729521f, 1, 0.5f},
        {"up onto an actor's top: no handle", {10, 20, 31}, true, nullptr, 0, 7.0f - 6.2831855f, 0, 0.5f},
    };
    for (const Case& c : cases) {
        // The apply step measures the move from the actor's old position and then overwrites it,
        // so each case has to start from the same point again.
        a->POS[0] = 10, a->POS[1] = 20, a->POS[2] = 30;
        PH_MoveRecord m = r;
        for (i32 k = 0; k < 3; k++) m.pos[k] = c.to[k];
        m.ground.hit = c.ground;
        m.ground.face = c.face;
        m.ground.dist = 0.5f;
        PH_ApplyMoveRecord(&m, a);
        EXPECT_EQ(a->POS[2], c.to[2]) << c.what;
        EXPECT_FLOAT_EQ(a->moveSpeed, c.speed) << c.what;
        EXPECT_FLOAT_EQ(a->moveHeading, c.heading) << c.what;
        EXPECT_EQ(a->faceBelow, c.faceBelow) << c.what;
        EXPECT_EQ(a->floorDist, c.floorDist) << c.what;
    }
    rv_Faces = savedFaces;
    rv_NumFaces = savedCount;
}

TEST_F(RecordTest, ConsoleNamesAndTheOde) {
    EXPECT_FLOAT_EQ(CON_GetVariableValue("ph_friction"), 0.9f);
    EXPECT_EQ(CON_GetVariableValue("ph_slopeslide"), 300.0f);
    EXPECT_EQ(CON_GetVariableValue("ph_playerbreak"), 0.0f);
    // A value above the register's range is clamped, so 20 is stored as 10.
    CON_ExecuteCommand("ph_friction 20", 0);
    EXPECT_EQ(ph_friction.value, 10.0f);
    CON_ExecuteCommand("ph_friction 0.9", 0);
    u8 savedSv = sv_Active;
    u32 savedCl = cl_Active;
    // The command acts only on the exact words in order, in either letter case, while server and
    // client are both active. It then removes the actor with AF2_CLIPHIDDEN and leaves the plain
    // one.
    struct Case {
        const char* line;
        u8 sv;
        u32 cl;
        bool removes;
    } cases[] = {
        {"ode to vale", 1, 1, true}, {"ode to VALE", 1, 1, true}, {"ode vale", 1, 1, false},
        {"ode vale to", 1, 1, false}, {"ode to vale now", 1, 1, false}, {"ode to someone", 1, 1, false},
        {"ode to vale", 0, 1, false}, {"ode to vale", 1, 0, false},
    };
    for (const Case& c : cases) {
        // Assigning the same number of actors reuses the vector's storage, so a_ActorPool stays
        // valid. A larger size could move the storage and leave that pointer dangling.
        pool.assign(MAX_ACTORS, Actor{});
        A_InitActors();
        i32 hidden = A_SpawnActor(0, 0, 0, 0, 0, 0), plain = A_SpawnActor(0, 0, 0, 0, 0, 0);
        pool[(size_t)hidden].FLAGS2 |= AF2_CLIPHIDDEN;
        sv_Active = c.sv;
        cl_Active = c.cl;
        CON_ExecuteCommand(c.line, 0);
        EXPECT_EQ((pool[(size_t)hidden].FLAGS & AF_INUSE) == 0, c.removes) << c.line;
        EXPECT_NE(pool[(size_t)plain].FLAGS & AF_INUSE, 0u) << c.line;
    }
    CON_ExecuteCommand("ph_odename someone", 0);
    CON_ExecuteCommand("ode to someone", 0);
    // Console registers outlive the test, so the name is put back for whatever runs next.
    CON_ExecuteCommand("ph_odename vale", 0);
    sv_Active = savedSv;
    cl_Active = savedCl;
}

}  // namespace
