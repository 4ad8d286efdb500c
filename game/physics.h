// Physics: the move record every movement and trace goes through, contacts, collision events, and
// the moves, queries and shape tests built on them.
#pragma once
#include "core/types.h"
#include "world/world.h"

struct Actor;

// One contact: a face or actor struck by a sweep or found by a probe.
struct PH_ContactRecord {
    u8 hit;       // 1 when it holds a contact
    u8 handled;   // a listed record with a non-zero value is skipped by the contact message pass
    u8 kind;      // PHK_*
    u8 feature;   // result code of the shape test
    f32 edge[6];  // struck edge: start point and unit direction (feature 2 of the players' test)
    f32 dist;
    MapFace* face;
    MapPlane plane;   // normal toward the mover, test form: N . p + D = 0 (D in dist)
    Actor* actor;
    f32 push[3];      // displacement a turning polyobject imposes on the contact's actor
    PH_ContactRecord* next;
};

enum PH_ContactKind : u8 { PHK_FACE = 0, PHK_POLYFACE = 1, PHK_ACTOR = 2 };

enum PH_ClipBits : u32 {
    CLIP_WORLD = 0x1, CLIP_ACTORS = 0x2, CLIP_POLYOBJS = 0x4, CLIP_SLIDE = 0x8, CLIP_STEPUP = 0x10,
    CLIP_GRAVITY = 0x20, CLIP_WASONFLOOR = 0x80, CLIP_NOACTORSLIDE = 0x200, CLIP_WASSUPPORTED = 0x400,
};

enum PH_MoveType : i32 { PHM_POINT = 0, PHM_BOX = 1, PHM_POLY = 2 };

struct PH_MoveRecord {
    i32 type;
    f32 pos[3];     // a box's bottom centre
    f32 vel[3];
    f32 delta[3];   // displacement to attempt; consumed and rewritten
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
    f32 turnRates[3], turnTargets[3];   // ORI1, ORI2, ORI0
    f32 polyTarget[3];
    f32 ori1, ori2, ori0;
    Polyobj* poly;
};

// Collision events -----------------------------------------------------------------------------------

enum PH_EventType : u32 { PHC_ACTOR = 0, PHC_ARCH = 1, PHC_FLOOR = 2, PHC_ONACTOR = 3, PHC_USER = 4 };

struct PH_CollisionEvent {
    u32 type;
    Actor* other;
    MapFace* face;
    MapPlane plane;
    u32 extra;     // flags word of the face stood on, 0 when none is known
    u32 user[4];   // raw words for the mover's script
};

struct fixedStack {
    u32 count;
    u32 limit;
    u32 elementSize;
    u8* data;
};

extern fixedStack ph_Events;

void FixedStack_Clear(fixedStack* s);
u32 FixedStack_Count(fixedStack* s);
void FixedStack_Push(fixedStack* s, const void* element);
void* FixedStack_Ref(fixedStack* s, u32 index);
void PH_ClearCollisionEvents();
void SendCollisionMessages(Actor* mover, const f32 vel[3]);

// Actor messages physics posts.
enum PH_ActorMessage : i32 {
    AMSG_HITFACE = 15, AMSG_USEREVENT = 16, AMSG_HITACTOR = 17, AMSG_LANDED = 18, AMSG_LANDEDON = 19,
    AMSG_POLYBLOCKED = 20, AMSG_STOODON = 21, AMSG_HAZARD = 22, AMSG_FLOORFLAG = 23,
    AMSG_TURNDONE0 = 56, AMSG_TURNDONE1 = 57, AMSG_TURNDONE2 = 58, AMSG_LIQUID = 67,
};

// Face flags physics reads beyond the world model's names.
enum PH_FaceFlags : u32 { FF_FLAGGEDFLOOR = 0x80, FF_WALKABLE = 0x100000 };

// Move records and the contact ring -----------------------------------------------------------------

constexpr i32 PH_RINGSIZE = 256;
extern i32 ph_ContactsInUse;   // diagnostic: ring records taken and not yet returned

void PH_SetupMoveRecord(Actor* actor, PH_MoveRecord* rec);
void PH_SetupPointTrace(const f32 start[3], const f32 delta[3], PH_MoveRecord* rec);
void PH_ApplyMoveRecord(const PH_MoveRecord* rec, Actor* actor);
void PH_AddContact(PH_MoveRecord* rec, const PH_ContactRecord* contact);
i32 PH_FreeContacts(PH_MoveRecord* rec);

// Returns a record's borrowed contacts on every path out of a scope.
struct PH_ContactGuard {
    PH_MoveRecord* rec;
    ~PH_ContactGuard() {
        if (rec->contacts) PH_FreeContacts(rec);
    }
};

// Face forms and actor pool faces.
void PH_FlipFace(MapFace* face);
void PH_FlipFaceUncached(MapFace* face);
void PH_ResetActorPoolFaces();

// Grid rectangles, traces, sweeps and probes.
void PH_GridRectForMove(i32 rect[4], const f32 pos[3], const f32 delta[3], f32 radius);
void PH_TracePoint(PH_MoveRecord* rec);
void PH_SweptBoxBounds(PH_MoveRecord* rec);
void PH_SweepBox(PH_MoveRecord* rec);
void PH_ProbeFloor(PH_MoveRecord* rec, f32 reach);
void PH_ProbeCeiling(PH_MoveRecord* rec, f32 reach);

// Shape tests.
void PH_ExpandFaceEdges(MapFace* face, f32 R, f32 H);
i32 PH_ClipRayToFace(const f32 o[3], const f32 dir[3], MapFace* face, f32 limit, f32 planeOut[4], f32* tOut);
i32 PH_PlayerSweepFace(MapFace* face, const f32 ray[6], f32 R, f32 H, f32 planeOut[4], f32 limit, f32* tOut,
                       f32 edgeOut[6], i32 strict);

// Moves -----------------------------------------------------------------------------------------------

i32 PH_Move(PH_MoveRecord* rec);
i32 PH_MoveActorBox(PH_MoveRecord* rec);
void PH_MovePolyobject(PH_MoveRecord* rec);
void PH_PolyScanActors(PH_MoveRecord* rec);
i32 PH_PolySweepActor(PH_MoveRecord* rec, Actor* actor, PH_ContactRecord* contact, f32 limit);
void PH_ActorPhysics(Actor* actor);
void PH_TurnActor(Actor* actor);
void PH_GroundFriction(Actor* actor);

// The face a handle names (index + 1, 0 none), null when it names none of the loaded faces.
MapFace* PH_FaceFromHandle(u32 handle);
u32 PH_FaceHandle(const MapFace* face);
