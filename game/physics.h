// Physics: the move record every movement and trace goes through, the contact ring, the event stack,
// the shape tests, traces, sweeps, probes and position tests, and the moves built on them.
#pragma once
#include "core/types.h"
#include "game/game.h"
#include "world/world.h"

struct PhEdgeEntry;

// One contact: what a sweep, probe or trace struck.
struct PH_ContactRecord {
    u8 hit;       // 1 when it holds a contact
    u8 handled;   // a listed record with non-zero is skipped by the contact messages
    u8 kind;      // PHK_*
    u8 feature;   // result code of the shape test
    f32 edge[6];  // struck edge: start point and unit direction (feature 2 of the players' test)
    f32 dist;
    MapFace* face;
    MapPlane plane;   // normal toward the mover; dist is the D of N . p + D = 0
    Actor* actor;
    f32 push[3];
    PH_ContactRecord* next;   // ring records in a move record's list only
};

enum PhContactKind : u8 { PHK_WORLD = 0, PHK_POLY = 1, PHK_ACTOR = 2 };

enum PhClipMask : u32 {
    CLIP_WORLD = 0x1, CLIP_ACTORS = 0x2, CLIP_POLYOBJS = 0x4, CLIP_SLIDE = 0x8, CLIP_STEPUP = 0x10,
    CLIP_GRAVITY = 0x20, CLIP_WASONFLOOR = 0x80, CLIP_NOACTORSLIDE = 0x200, CLIP_WASSUPPORTED = 0x400,
};

enum PhMoveType : i32 { PHM_TRACE = 0, PHM_BOX = 1, PHM_POLY = 2 };

struct PH_MoveRecord {
    i32 type;
    f32 pos[3];       // a box's bottom centre
    f32 vel[3];
    f32 delta[3];     // displacement to attempt; consumed and rewritten
    f32 radius, height, stepHeight;
    i32 owner;
    u32 flags, flags2;
    u32 clipMask;
    i32 actorIndex;
    Actor* ignorePoly;
    f32 moved[3];
    PH_ContactRecord hit, ground, ceiling;
    PH_ContactRecord* contacts;   // borrowed from the contact ring
    f32 boxMin[3], boxMax[3];
    f32 turnRates[3];     // ORI1, ORI2, ORI0
    f32 turnTargets[3];
    f32 polyTarget[3];
    f32 ori1, ori2, ori0;
    Polyobj* poly;
};

// A fixed-capacity stack of fixed-size elements.
struct fixedStack {
    u32 count;
    u32 limit;
    u32 elemSize;
    u8* data;
};

enum PhEventType : u32 { PHC_ACTOR = 0, PHC_ARCH = 1, PHC_FLOOR = 2, PHC_ONACTOR = 3, PHC_USER = 4 };

struct PH_CollisionEvent {
    u32 type;
    Actor* other;
    MapFace* face;
    MapPlane plane;
    u32 extra;     // flags word of the face stood on
    u32 user[4];   // raw words for PHC_USER
};

constexpr i32 PH_RING_SIZE = 256;
constexpr i32 PH_EVENT_LIMIT = 256;
constexpr i32 PH_POOL_FACES = 256;
constexpr f32 PH_BIG = 3.4028235e38f;

extern fixedStack ph_Events;
extern ConVar ph_friction, ph_slopeslide, ph_playerbreak, ph_odename;

// Start-up and move records.
void PH_Init();
void PH_SetupMoveRecord(Actor* actor, PH_MoveRecord* rec);
void PH_SetupPointTrace(const f32 start[3], const f32 delta[3], PH_MoveRecord* rec);
void PH_ApplyMoveRecord(const PH_MoveRecord* rec, Actor* actor);

// The contact ring.
void PH_AddContact(PH_MoveRecord* rec, const PH_ContactRecord* contact);
i32 PH_FreeContacts(PH_MoveRecord* rec);
i32 PH_ContactsInUse();
// At the end of a frame's physics: in debug builds a ring record still taken is a fatal error.
void PH_CheckContactsReturned();
// Takes a ring record (null when none is free) and gives one back.
PH_ContactRecord* PH_TakeContact();
void PH_ReturnContact(PH_ContactRecord* c);
// Gives a move record's contacts back to the ring when it goes out of scope.
struct PH_ContactGuard {
    PH_MoveRecord* rec;
    explicit PH_ContactGuard(PH_MoveRecord* r) : rec(r) {}
    ~PH_ContactGuard() { PH_FreeContacts(rec); }
    PH_ContactGuard(const PH_ContactGuard&) = delete;
    PH_ContactGuard& operator=(const PH_ContactGuard&) = delete;
};

// The event stack.
void FixedStack_Clear(fixedStack* s);
u32 FixedStack_Count(fixedStack* s);
void FixedStack_Push(fixedStack* s, const void* element);
void* FixedStack_Ref(fixedStack* s, u32 index);
void PH_ClearCollisionEvents();

// Faces in test form, the actor pool faces and the face-cell searches.
void PH_FlipFace(MapFace* face);
void PH_FlipFaceUncached(MapFace* face);
void PH_InitActorPoolFaces();
void PH_ResetActorPoolFaces();
void PH_ActorTopFace(Actor* actor, MapFace** out);
void PH_ActorBottomFace(Actor* actor, MapFace** out);
void PH_FaceBounds(MapFace* face);
i32 PH_FindSortedZ(f32 z, const FaceCell* entries, i32 count);
i32 PH_FindFloorStart(f32 z, const FaceCell* entries, i32 count);
i32 PH_FindCeilingStart(f32 z, const FaceCell* entries, i32 count);

// Geometry helpers and shape tests (faces in test form, planes N . p + D = 0).
void PH_ExpandFaceEdges(MapFace* face, f32 R, f32 H);
i32 PH_ClipRayToFace(const f32 o[3], const f32 dir[3], MapFace* face, f32 limit, f32 planeOut[4], f32* tOut);
i32 PH_ClosestFeature(MapFace* face, const f32 p[3], f32 R, f32 H, f32 planeOut[4], f32 edgeOut[6]);
i32 PH_PlayerSweepFace(MapFace* face, const f32 ray[6], f32 R, f32 H, f32 planeOut[4], f32 limit, f32* tOut,
                       f32 edgeOut[6], i32 strict);
i32 PH_PointOverlapsFace(MapFace* face, const f32 c[3], f32 R, f32 H);
i32 PH_RayCylinderIntersect(const f32 ray[6], const f32 cylinder[5], f32 pointOut[3], f32* tOut, f32 planeOut[4]);
i32 PH_RayPlane(const f32 o[3], const f32 delta[3], const f32 plane[4], f32* tOut, f32 pointOut[3]);
void PH_LinePlaneIntersect(f32 pointOut[3], const f32 plane[4], const f32 line[6], f32* tOut);
i32 PH_PointInFace(MapFace* face, const f32 p[3]);
f32 PH_PlaneZAtPoint(const f32 p[2], const f32 plane[4]);

// Point and ray traces and grid rectangles.
void PH_TracePoint(PH_MoveRecord* rec);
void PH_TraceGrid(PH_MoveRecord* rec);
i32 PH_TraceCell(PH_MoveRecord* rec, i32 cellX, i32 cellY, bool world, bool actors, bool polyobjects, f32 zLow,
                 f32 zHigh);
i32 PH_TraceFace(PH_MoveRecord* rec, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact);
i32 PH_GridRectForRadius(i32 rect[4], const f32 pos[3], f32 radius);
void PH_GridRectForMove(i32 rect[4], const f32 pos[3], const f32 delta[3], f32 radius);
i32 PH_GridRectForRay(i32 rect[4], const f32 a[3], const f32 b[3], const f32 c[3], f32 radius);

// Box sweeps, probes and position tests.
i32 PH_TestPosition(PH_MoveRecord* rec);
void PH_SweptBoxBounds(PH_MoveRecord* rec);
void PH_SweepBox(PH_MoveRecord* rec);
void PH_ProbeFloor(PH_MoveRecord* rec, f32 reach);
void PH_ProbeCeiling(PH_MoveRecord* rec, f32 reach);
i32 PH_SweepFace(PH_MoveRecord* rec, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact, f32 limit);
i32 PH_SweepPolyobject(PH_MoveRecord* rec, Polyobj* poly, PH_ContactRecord* contact, f32 limit);
i32 PH_SweepActor(PH_MoveRecord* rec, Actor* other, PH_ContactRecord* contact, f32 limit);
i32 PH_ProbeFaceDown(PH_MoveRecord* rec, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact, f32 reach);
i32 PH_ProbeFaceUp(PH_MoveRecord* rec, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact, f32 reach);
i32 PH_OverlapFace(PH_MoveRecord* rec, MapFace* face);
i32 PH_OverlapActor(PH_MoveRecord* rec, Actor* other);

// While ph_ActorReach is 0 or more, no actor record has a RAD above it nor a HEIGHT below
// ph_ActorShortest: the actor walks of the sweeps, probes and position tests then pass over the grid
// cells whose actors all lie out of the query's way. The outermost PH_ReachScope measures the pool
// (at its first walk) and holds the figures until it closes: a move opens one for its own length,
// the frame's physics pass one around all its moves (they change positions only, never a radius or
// a height). Outside every scope the reach is -1 and the walks visit every cell.
extern f32 ph_ActorReach, ph_ActorShortest;
// The largest RAD (0 at least) and the smallest HEIGHT in the pool; reach -1 when one is too large
// or not a number.
void PH_MeasureActors(f32* reach, f32* shortest);
void PH_OpenReachScope();
void PH_CloseReachScope();
struct PH_ReachScope {
    PH_ReachScope() { PH_OpenReachScope(); }
    ~PH_ReachScope() { PH_CloseReachScope(); }
    PH_ReachScope(const PH_ReachScope&) = delete;
    PH_ReachScope& operator=(const PH_ReachScope&) = delete;
};

// The moves (box, polyobject, the per-actor step) and the collision messages.
i32 PH_Move(PH_MoveRecord* rec);
i32 PH_MoveActorBox(PH_MoveRecord* rec);
void PH_MovePolyobject(PH_MoveRecord* rec);
void SendCollisionMessages(Actor* mover, const f32 vel[3]);
void PH_ActorPhysics(Actor* actor);

// Polyobject pushing, turning and friction.
void PH_PolyScanActors(PH_MoveRecord* rec);
i32 PH_PolySweepActor(PH_MoveRecord* rec, Actor* actor, PH_ContactRecord* contact, f32 limit);
void PH_TurnActor(Actor* actor);
void PH_GroundFriction(Actor* actor);

// Actor messages physics posts.
enum PhActorMessage : i32 {
    AMSG_HITFACE = 15, AMSG_USEREVENT = 16, AMSG_HITACTOR = 17, AMSG_LANDED = 18, AMSG_LANDEDON = 19,
    AMSG_POLYBLOCKED = 20, AMSG_STOODON = 21, AMSG_HAZARD = 22, AMSG_FLOORFLAG = 23,
    AMSG_TURNDONE0 = 56, AMSG_TURNDONE1 = 57, AMSG_TURNDONE2 = 58, AMSG_LIQUID = 67,
};

// Sight, motion and lead-target traces for the scripts, and the velocity helpers. Nothing moves: a
// point trace posts nothing; a motion sweep runs the mover's box move on a copy of its record, so the
// box move's own messages go out as if the mover had moved. 1 clear, 0 blocked (or refused: no actor,
// a polyobject mover).
i32 PH_LineOfSightPos(const f32 from[3], const f32 to[3]);
i32 PH_LineOfSightPosNoActors(const f32 from[3], const f32 to[3]);
i32 PH_LineOfSight(Actor* a, Actor* b);
i32 PH_LineOfMotion(Actor* mover, Actor* b);
i32 PH_LineOfMotionPos(Actor* mover, f32 x, f32 y, f32 z);
i32 PH_LineOfMotionPosVerbose(Actor* mover, const f32 displacement[3], f32* distance);
i32 PH_LeadTargetTrace(Actor* mover, Actor* target, f32 x, f32 y, f32 z);
i32 PH_LeadTargetShotGun(Actor* shooter, Actor* target, u32 mask1, u32 mask2, f32 range, f32 yawSpread,
                         f32 pitchSpread);
void PH_VelParallelToFloor(Actor* actor, Actor* floorActor);
void PH_VelToActor(Actor* actor, Actor* target);
