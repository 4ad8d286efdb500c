// Physics start-up, move records, the contact ring and the event stack. The queries and shape tests
// below the first marker are the least stand-ins until their own files land.
#include <cstring>
#include <limits>
#include "core/console.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "world/world.h"

ConVar ph_friction, ph_slopeslide, ph_playerbreak;
fixedStack ph_Events;
i32 ph_ContactsInUse = 0;

static PH_ContactRecord ph_ContactRing[PH_RINGSIZE];
static PH_ContactRecord* ph_RingSlots[PH_RINGSIZE];
static i32 ph_RingCursor;

static void PH_Ode(i32, char**) {}

void PH_Init() {
    for (i32 i = 0; i < PH_RINGSIZE; i++) ph_RingSlots[i] = &ph_ContactRing[i];
    ph_RingCursor = 0;
    ph_ContactsInUse = 0;
    if (!ph_Events.data) ph_Events.data = (u8*)MM_Malloc(256 * sizeof(PH_CollisionEvent), "fixedstack");
    ph_Events.count = 0;
    ph_Events.limit = 256;
    ph_Events.elementSize = sizeof(PH_CollisionEvent);
    CON_AddVariable(&ph_friction, "ph_friction", 0.9f, 0);
    CON_ClampVariable(&ph_friction, 0, 10);
    CON_AddVariable(&ph_slopeslide, "ph_slopeslide", 300, 0);
    CON_ClampVariable(&ph_slopeslide, 0, 10000);
    CON_AddVariable(&ph_playerbreak, "ph_playerbreak", 0, 0);
    CON_ClampVariable(&ph_playerbreak, 0, 1);
    CON_AddCommand("ode", PH_Ode, 0);
}

void PH_ResetFaceEdgeCache() {}
void PH_ReleaseFaceEdges(MapFace* face) {
    if (face) face->edgeCache = nullptr;
}

MapFace* PH_FaceFromHandle(u32 handle) {
    return handle >= 1 && handle <= (u32)rv_NumFaces && rv_Faces ? &rv_Faces[handle - 1] : nullptr;
}

u32 PH_FaceHandle(const MapFace* face) {
    if (!face || !rv_Faces || face < rv_Faces || face >= rv_Faces + rv_NumFaces) return 0;
    return (u32)(face - rv_Faces) + 1;
}

// The event stack -----------------------------------------------------------------------------------

void FixedStack_Clear(fixedStack* s) { s->count = 0; }
u32 FixedStack_Count(fixedStack* s) { return s->count; }

void FixedStack_Push(fixedStack* s, const void* element) {
    if (s->count >= s->limit) SYS_Error("fixedStack: Stack overflow\n");
    memcpy(s->data + (size_t)s->count * s->elementSize, element, s->elementSize);
    s->count++;
}

void* FixedStack_Ref(fixedStack* s, u32 index) {
    if (index >= s->count) SYS_Error("fixedStack: Range violation: Ref %d Lim %d\n", index, s->count - 1);
    return s->data + (size_t)index * s->elementSize;
}

void PH_ClearCollisionEvents() { FixedStack_Clear(&ph_Events); }

// Move records ------------------------------------------------------------------------------------

void PH_SetupMoveRecord(Actor* a, PH_MoveRecord* r) {
    if (a->FLAGS & AF_POLYOBJ) {
        r->type = PHM_POLY;
        r->poly = RV_GetPolyFromActor(a);
        VectorCopy(r->polyTarget, a->polyTarget);
    } else {
        r->type = PHM_BOX;
        r->poly = nullptr;
    }
    r->ignorePoly = nullptr;
    VectorCopy(r->pos, a->POS);
    VectorCopy(r->vel, a->VEL);
    for (i32 k = 0; k < 3; k++) r->delta[k] = a->VEL[k] * host_FrameTime;
    r->radius = a->RAD;
    r->height = a->HEIGHT;
    r->stepHeight = a->stepHeight;
    r->owner = a->owner;
    r->flags = a->FLAGS;
    r->flags2 = a->FLAGS2;
    u32 m = (a->FLAGS & AF_NC) ? 1u : 7u;
    if (a->FLAGS & AF_GRAVITY) m |= CLIP_GRAVITY;
    if (a->FLAGS & AF_STEPUP) m |= CLIP_STEPUP;
    if (!(a->FLAGS & AF_NOSLIDE)) m |= CLIP_SLIDE;
    if (a->FLAGS & AF_ONFLOOR) m |= CLIP_WASONFLOOR;
    if (a->FLAGS2 & AF2_ONGROUND) m |= CLIP_WASSUPPORTED;
    if (a->FLAGS2 & AF2_NOACTORSLIDE) m |= CLIP_NOACTORSLIDE;
    r->clipMask = m;
    r->actorIndex = A_ActorIndex(a);
    r->ground.face = PH_FaceFromHandle(a->faceBelow);
    r->ground.dist = a->floorDist;
    r->contacts = nullptr;
    for (i32 k = 0; k < 3; k++) {
        r->turnRates[k] = a->turnRate[k];
        r->turnTargets[k] = a->turnTarget[k];
    }
    r->ori1 = a->ORI1;
    r->ori2 = a->ORI2;
    r->ori0 = a->ORI0;
}

void PH_SetupPointTrace(const f32 start[3], const f32 delta[3], PH_MoveRecord* r) {
    r->type = PHM_POINT;
    VectorCopy(r->pos, start);
    VectorCopy(r->delta, delta);
    r->clipMask = 7;
    r->contacts = nullptr;
}

void PH_ApplyMoveRecord(const PH_MoveRecord* r, Actor* a) {
    f32 moved[3];
    VectorSubtract(r->pos, a->POS, moved);
    VectorCopy(a->POS, r->pos);
    VectorCopy(a->VEL, r->vel);
    for (i32 k = 0; k < 3; k++) {
        a->turnTarget[k] = r->turnTargets[k];
        a->turnRate[k] = r->turnRates[k];
    }
    a->ORI0 = r->ori0;
    a->ORI1 = r->ori1;
    a->ORI2 = r->ori2;
    a->FLAGS = r->flags;
    a->FLAGS2 = r->flags2;
    if (std::fabs(moved[0]) <= 1e-6f && std::fabs(moved[1]) <= 1e-6f) {
        a->moveHeading = AngleNormalize(a->ORI0);
        a->moveSpeed = 0;
    } else {
        a->moveHeading = std::atan2(moved[1], moved[0]);
        a->moveSpeed = VectorLength(moved) / host_FrameTime;
    }
    if (r->ground.hit) {
        a->faceBelow = PH_FaceHandle(r->ground.face);
        a->floorDist = r->ground.dist;
    } else {
        a->faceBelow = 0;
        a->floorDist = std::numeric_limits<f32>::max();
    }
}

// The contact ring --------------------------------------------------------------------------------

static PH_ContactRecord* RingTake() {
    for (i32 n = 0; n < PH_RINGSIZE; n++) {
        i32 s = (ph_RingCursor + n) & (PH_RINGSIZE - 1);
        if (PH_ContactRecord* c = ph_RingSlots[s]) {
            ph_RingSlots[s] = nullptr;
            ph_RingCursor = (s + 1) & (PH_RINGSIZE - 1);
            c->next = nullptr;
            ph_ContactsInUse++;
            return c;
        }
    }
    return nullptr;
}

static bool RingReturn(PH_ContactRecord* c) {
    c->next = nullptr;
    for (i32 s = 0; s < PH_RINGSIZE; s++)
        if (!ph_RingSlots[s]) {
            ph_RingSlots[s] = c;
            ph_ContactsInUse--;
            return true;
        }
    return false;
}

void PH_AddContact(PH_MoveRecord* r, const PH_ContactRecord* c) {
    PH_ContactRecord* n = RingTake();
    if (!n) return;
    n->hit = c->hit;
    n->handled = c->handled;
    n->kind = c->kind;
    n->dist = c->dist;
    n->face = c->face;
    n->plane = c->plane;
    n->actor = c->actor;
    n->feature = c->feature;
    memcpy(n->edge, c->edge, sizeof(n->edge));
    memcpy(n->push, c->push, sizeof(n->push));
    n->next = r->contacts;
    r->contacts = n;
}

i32 PH_FreeContacts(PH_MoveRecord* r) {
    PH_ContactRecord* c = r->contacts;
    r->contacts = nullptr;
    for (i32 n = 0; c && n < PH_RINGSIZE; n++) {
        PH_ContactRecord* next = c->next;
        if (!RingReturn(c)) break;
        c = next;
    }
    return 1;
}

// Stand-ins ---------------------------------------------------------------------------------------

void PH_FlipFace(MapFace* face) {
    if (face->flags & FF_REVERSED)
        VectorNegate(face->plane->normal);
    else
        face->plane->dist = -face->plane->dist;
}
void PH_FlipFaceUncached(MapFace* face) { PH_FlipFace(face); }
void PH_ResetActorPoolFaces() {}

void PH_GridRectForMove(i32 rect[4], const f32 pos[3], const f32 delta[3], f32 radius) {
    f32 lo[2] = {pos[0] - radius, pos[1] - radius}, hi[2] = {pos[0] + radius, pos[1] + radius};
    for (i32 k = 0; k < 2; k++) (delta[k] >= 0 ? hi[k] : lo[k]) += delta[k];
    const f32 org[2] = {rv_FaceGridOriginX, rv_FaceGridOriginY};
    const i32 size[2] = {rv_FaceGridWidth, rv_FaceGridHeight};
    for (i32 k = 0; k < 2; k++) {
        i32 a = FloatToInt32(std::floor((lo[k] - org[k]) * (1.0f / 256))), b = FloatToInt32(std::floor((hi[k] - org[k]) * (1.0f / 256)));
        rect[k] = ClampInt3(a, 0, size[k] - 1);
        rect[k + 2] = ClampInt3(b, 0, size[k] - 1);
    }
}

void PH_TracePoint(PH_MoveRecord* r) {
    VectorCopy(r->moved, r->delta);
    VectorAddTo(r->delta, r->pos);
}

void PH_SweptBoxBounds(PH_MoveRecord* r) {
    const f32 R = r->radius + 1;
    r->boxMin[0] = r->pos[0] - R;
    r->boxMin[1] = r->pos[1] - R;
    r->boxMin[2] = r->pos[2] - 1;
    r->boxMax[0] = r->pos[0] + R;
    r->boxMax[1] = r->pos[1] + R;
    r->boxMax[2] = r->pos[2] + r->height + 1;
    for (i32 k = 0; k < 3; k++) (r->delta[k] >= 0 ? r->boxMax[k] : r->boxMin[k]) += r->delta[k];
}

void PH_SweepBox(PH_MoveRecord* r) {
    r->hit.hit = 0;
    r->hit.dist = VectorLength(r->delta);
}
void PH_ProbeFloor(PH_MoveRecord* r, f32 reach) {
    r->ground.hit = 0;
    r->ground.dist = reach;
}
void PH_ProbeCeiling(PH_MoveRecord* r, f32 reach) {
    r->ceiling.hit = 0;
    r->ceiling.dist = reach;
}
void PH_ExpandFaceEdges(MapFace*, f32, f32) {}
i32 PH_ClipRayToFace(const f32*, const f32*, MapFace*, f32, f32*, f32*) { return 0; }
i32 PH_PlayerSweepFace(MapFace*, const f32*, f32, f32, f32*, f32, f32*, f32*, i32) { return 0; }
