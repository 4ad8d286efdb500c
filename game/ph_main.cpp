// Physics start-up, move records, the contact ring and the event stack.
#include <cmath>
#include <cstring>
#include <strings.h>
#include "client/client.h"
#include "core/console.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "game/physics.h"
#include "host/host.h"
#include "server/server.h"

// Holds the storage that moves share and carries actor state into and out of them.
// PH_SetupMoveRecord copies an actor into a record, PH_AddContact hangs contacts from the ring on
// it, PH_FreeContacts gives them back, and PH_ApplyMoveRecord writes the result to the actor.
// Collision events gather meanwhile in ph_Events. Both stores are fixed in size: a contact too
// many is dropped, an event too many ends in SYS_Error. PH_Init must run before any of this.
fixedStack ph_Events;
ConVar ph_friction, ph_slopeslide, ph_playerbreak, ph_odename;

// The contact ring: a non-null slot holds a free record; the cursor is where the next take looks first.
static PH_ContactRecord ph_ContactRing[PH_RING_SIZE];
static PH_ContactRecord* ph_RingSlots[PH_RING_SIZE];
static i32 ph_RingCursor;
// Equals the number of null slots in ph_RingSlots as long as each record is given back once.
static i32 ph_RingInUse;

// Every record becomes free, including those a move still holds, so no contact list may outlive
// this call.
static void PH_ResetContactRing() {
    for (i32 i = 0; i < PH_RING_SIZE; i++) {
        ph_ContactRing[i] = PH_ContactRecord{};
        ph_RingSlots[i] = &ph_ContactRing[i];
    }
    ph_RingCursor = 0;
    ph_RingInUse = 0;
}

// Searches one full round from the cursor and returns null when every record is out. Only next is
// cleared; the other fields keep their last contents for the caller to fill.
PH_ContactRecord* PH_TakeContact() {
    for (i32 n = 0; n < PH_RING_SIZE; n++) {
        i32 slot = (ph_RingCursor + n) % PH_RING_SIZE;
        PH_ContactRecord* c = ph_RingSlots[slot];
        if (!c) continue;
        ph_RingSlots[slot] = nullptr;
        ph_RingCursor = (slot + 1) % PH_RING_SIZE;
        c->next = nullptr;
        ph_RingInUse++;
        return c;
    }
    return nullptr;
}

// False when no slot is empty, which only a record given back twice can cause.
static bool ReturnToRing(PH_ContactRecord* c) {
    // A record goes into the first empty slot, not necessarily the one it came from; the slots
    // hold pointers, so the order does not matter.
    for (i32 slot = 0; slot < PH_RING_SIZE; slot++)
        if (!ph_RingSlots[slot]) {
            c->next = nullptr;
            ph_RingSlots[slot] = c;
            ph_RingInUse--;
            return true;
        }
    return false;
}

void PH_ReturnContact(PH_ContactRecord* c) {
    if (c) ReturnToRing(c);
}

i32 PH_ContactsInUse() { return ph_RingInUse; }

void PH_CheckContactsReturned() {
#ifndef NDEBUG
    // Every move gives its contacts back before it ends; a record kept past the frame is lost for good.
    if (ph_RingInUse != 0) SYS_Error("PH_CheckContactsReturned: %d contact records not returned\n", ph_RingInUse);
#endif
}

// Copies the contact, so the caller's own record may be a local one. The copy goes to the front of
// the list, newest first; with the ring empty the contact is left out.
void PH_AddContact(PH_MoveRecord* rec, const PH_ContactRecord* contact) {
    PH_ContactRecord* c = PH_TakeContact();
    if (!c) return;
    // Copied field by field because next belongs to the list: a field added to the record has to
    // be added here too.
    c->hit = contact->hit;
    c->handled = contact->handled;
    c->kind = contact->kind;
    c->dist = contact->dist;
    c->face = contact->face;
    c->plane = contact->plane;
    c->actor = contact->actor;
    c->next = rec->contacts;
    rec->contacts = c;
}

i32 PH_FreeContacts(PH_MoveRecord* rec) {
    PH_ContactRecord* c = rec->contacts;
    // The list is detached first, so a second call finds nothing to give back.
    rec->contacts = nullptr;
    // A list can hold at most the ring's records; the bound also ends a list that loops.
    for (i32 n = 0; c && n < PH_RING_SIZE; n++) {
        // Read before the return, because ReturnToRing clears next.
        PH_ContactRecord* next = c->next;
        if (!ReturnToRing(c)) break;
        c = next;
    }
    return 1;
}

// fixedStack ---------------------------------------------------------------------------------------

void FixedStack_Clear(fixedStack* s) { s->count = 0; }
u32 FixedStack_Count(fixedStack* s) { return s->count; }

// Copies elemSize bytes, so the element may be a local of the caller but must be of the type the
// stack was set up for.
void FixedStack_Push(fixedStack* s, const void* element) {
    if (s->count >= s->limit) SYS_Error("fixedStack: Stack overflow\n");
    memcpy(s->data + (size_t)s->count * s->elemSize, element, s->elemSize);
    s->count++;
}

// Index 0 is the oldest element. The pointer leads into the stack itself, and its contents are
// overwritten once the stack is cleared and pushed again.
void* FixedStack_Ref(fixedStack* s, u32 index) {
    if (index >= s->count) SYS_Error("fixedStack: Range violation: Ref %d Lim %d\n", (i32)index, (i32)s->count - 1);
    return s->data + (size_t)index * s->elemSize;
}

void PH_ClearCollisionEvents() { FixedStack_Clear(&ph_Events); }

// Move records -------------------------------------------------------------------------------------

// Scripts can write the word: a handle past the faces is logged (once) and stands for no face.
static MapFace* FaceFromHandle(u32 handle) {
    // Handles are the face index plus one, which leaves 0 for "no face": handle 1 is rv_Faces[0].
    if (handle == 0) return nullptr;
    if (handle <= (u32)rv_NumFaces && rv_Faces) return &rv_Faces[handle - 1];
    RV_ReportFault("PH_SetupMoveRecord: no face below", (i32)handle);
    return nullptr;
}

// Pool faces (an actor's top) have no handle: the actor below is found again by the next probe.
static u32 FaceHandle(const MapFace* face) {
    if (!face || !rv_Faces || face < rv_Faces || face >= rv_Faces + rv_NumFaces) return 0;
    return (u32)(face - rv_Faces) + 1;
}

// Takes a snapshot: the move works on the record, and the actor keeps its old state until
// PH_ApplyMoveRecord. polyTarget is filled only for polyobjects.
void PH_SetupMoveRecord(Actor* a, PH_MoveRecord* r) {
    if (a->FLAGS & AF_POLYOBJ) {
        r->type = PHM_POLY;
        r->poly = RV_GetPolyFromActor(a);
        for (i32 k = 0; k < 3; k++) r->polyTarget[k] = a->polyTarget[k];
    } else {
        r->type = PHM_BOX;
        r->poly = nullptr;
    }
    r->ignorePoly = nullptr;
    for (i32 k = 0; k < 3; k++) {
        r->pos[k] = a->POS[k];
        r->vel[k] = a->VEL[k];
        // The distance to cover in this frame: a speed of 300 with a frame time of 0.05 gives 15.
        r->delta[k] = a->VEL[k] * host_FrameTime;
    }
    r->radius = a->RAD;
    r->height = a->HEIGHT;
    r->stepHeight = a->stepHeight;
    r->owner = a->owner;
    r->flags = a->FLAGS;
    r->flags2 = a->FLAGS2;
    // An actor with AF_NC still meets the world but passes through other actors and polyobjects.
    u32 clip = (a->FLAGS & AF_NC) ? CLIP_WORLD : CLIP_WORLD | CLIP_ACTORS | CLIP_POLYOBJS;
    if (a->FLAGS & AF_GRAVITY) clip |= CLIP_GRAVITY;
    if (a->FLAGS & AF_STEPUP) clip |= CLIP_STEPUP;
    // Sliding is the default, so here the flag takes the bit away instead of adding it.
    if (!(a->FLAGS & AF_NOSLIDE)) clip |= CLIP_SLIDE;
    if (a->FLAGS & AF_ONFLOOR) clip |= CLIP_WASONFLOOR;
    if (a->FLAGS2 & AF2_ONGROUND) clip |= CLIP_WASSUPPORTED;
    if (a->FLAGS2 & AF2_NOACTORSLIDE) clip |= CLIP_NOACTORSLIDE;
    r->clipMask = clip;
    r->actorIndex = A_ActorIndex(a);
    r->ground.face = FaceFromHandle(a->faceBelow);
    r->ground.dist = a->floorDist;
    // Drops whatever list the record had: contacts from an earlier use must go through
    // PH_FreeContacts first.
    r->contacts = nullptr;
    for (i32 k = 0; k < 3; k++) {
        r->turnRates[k] = a->turnRate[k];
        r->turnTargets[k] = a->turnTarget[k];
    }
    r->ori1 = a->ORI1;
    r->ori2 = a->ORI2;
    r->ori0 = a->ORI0;
}

// Sets only the type, the path, the mask and the contact list. Velocity, size, owner and flags
// keep whatever the record held before.
void PH_SetupPointTrace(const f32 start[3], const f32 delta[3], PH_MoveRecord* r) {
    r->type = PHM_TRACE;
    for (i32 k = 0; k < 3; k++) {
        r->pos[k] = start[k];
        r->delta[k] = delta[k];
    }
    r->clipMask = CLIP_WORLD | CLIP_ACTORS | CLIP_POLYOBJS;
    r->contacts = nullptr;
}

void PH_ApplyMoveRecord(const PH_MoveRecord* r, Actor* a) {
    f32 moved[3];
    // Measured before the loop below overwrites the actor's position.
    for (i32 k = 0; k < 3; k++) moved[k] = r->pos[k] - a->POS[k];
    for (i32 k = 0; k < 3; k++) {
        a->POS[k] = r->pos[k];
        a->VEL[k] = r->vel[k];
        a->turnTarget[k] = r->turnTargets[k];
        a->turnRate[k] = r->turnRates[k];
    }
    a->ORI0 = r->ori0;
    a->ORI1 = r->ori1;
    a->ORI2 = r->ori2;
    a->FLAGS = r->flags;
    // The position and FLAGS are already final here. FLAGS2 is written only afterwards, so a
    // change the call made to it would be lost.
    A_MovedByPhysics(a);
    a->FLAGS2 = r->flags2;
    // Only horizontal movement counts: an actor that just falls or rises gets speed 0 and the
    // heading it faces.
    if (fabsf(moved[0]) <= 1e-6f && fabsf(moved[1]) <= 1e-6f) {
        a->moveHeading = AngleNormalize(a->ORI0);
        a->moveSpeed = 0;
    } else {
        a->moveHeading = atan2f(moved[1], moved[0]);
        // Turns the distance back into a speed: 15 covered in a frame of 0.05 gives 300. It
        // reflects the way really made, which may be shorter than the velocity asked for.
        a->moveSpeed = VectorLength(moved) / host_FrameTime;
    }
    // The distance is kept even when the face has no handle; without ground, PH_BIG stands for
    // "nothing below".
    if (r->ground.hit) {
        a->faceBelow = FaceHandle(r->ground.face);
        a->floorDist = r->ground.dist;
    } else {
        a->faceBelow = 0;
        a->floorDist = PH_BIG;
    }
}

// Start-up -----------------------------------------------------------------------------------------

// "ode to <name>": removes every actor that hidden faces block; a local game only.
static void PH_OdeCmd(i32 argc, char** argv) {
    if (argc != 3 || !sv_Active || !cl_Active) return;
    if (strcasecmp(argv[1], "to") != 0) return;
    const char* name = ph_odename.text ? ph_odename.text : "";
    // An empty ph_odename switches the command off, since no argument is then accepted.
    if (!*name || strcasecmp(argv[2], name) != 0) return;
    if (!a_ActorPool) return;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor* a = &a_ActorPool[i];
        if ((a->FLAGS & AF_INUSE) && (a->FLAGS2 & AF2_CLIPHIDDEN)) A_RemoveActor(i);
    }
}

void PH_Init() {
    static bool registered = false;
    // The ring and the event count are reset on every call; the allocations and registrations
    // further down happen only on the first.
    PH_ResetContactRing();
    ph_Events.count = 0;
    ph_Events.limit = PH_EVENT_LIMIT;
    ph_Events.elemSize = (u32)sizeof(PH_CollisionEvent);
    // Once per program: the zone blocks and the console names live until it ends.
    if (registered) return;
    registered = true;
    ph_Events.data = (u8*)MM_Malloc(PH_EVENT_LIMIT * (u32)sizeof(PH_CollisionEvent), "fixedstack");
    PH_InitActorPoolFaces();
    CON_AddVariable(&ph_friction, "ph_friction", 0.9f, 0);
    CON_ClampVariable(&ph_friction, 0, 10);
    CON_AddVariable(&ph_slopeslide, "ph_slopeslide", 300, 0);
    CON_ClampVariable(&ph_slopeslide, 0, 10000);
    CON_AddVariable(&ph_playerbreak, "ph_playerbreak", 0, 0);
    CON_ClampVariable(&ph_playerbreak, 0, 1);
    CON_AddStringVariable(&ph_odename, "ph_odename", "vale", 0);
    CON_AddCommand("ode", PH_OdeCmd, 0);
}
