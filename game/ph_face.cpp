// Faces in the form the shape tests read, the temporary faces that stand for actors' tops and
// bottoms, and the searches that start a walk over a cell's faces.
#include <cstring>
#include "core/zone.h"
#include "game/ph_edge.h"
#include "game/physics.h"

// The conversion is its own inverse: negation is exact, so a face flipped back is bit for bit the same.
static void ConvertPlane(MapFace* face) {
    // Turns normal . p = dist into normal . p + dist, positive on the face's outer side. A floor
    // at height 64 gets dist -64, so a point at 70 yields 6. A reversed face faces the other way,
    // so its normal is negated and dist already has the right sign.
    MapPlane* p = face->plane;
    if (face->flags & FF_REVERSED) {
        p->normal[0] = -p->normal[0];
        p->normal[1] = -p->normal[1];
        p->normal[2] = -p->normal[2];
    } else {
        p->dist = -p->dist;
    }
}

// The edge planes come first because PH_FaceEdges reads the plane's normal, which the conversion
// may negate.
void PH_FlipFace(MapFace* face) {
    PH_FaceEdges(face);
    ConvertPlane(face);
}

// A face outlined by its own vertices drops its cached planes here. Pool faces are of this kind,
// and their vertices are rewritten for the next actor.
void PH_FlipFaceUncached(MapFace* face) {
    ConvertPlane(face);
    if (face->edgePlaneCount == 0) PH_ReleaseFaceEdges(face);
}

// Actor pool faces ---------------------------------------------------------------------------------

static MapFace* ph_PoolFaces;
static f32** ph_PoolVertList;
static f32 ph_PoolVerts[PH_POOL_FACES][4][3];
static MapPlane ph_PoolPlanes[PH_POOL_FACES];
static i32 ph_PoolCounter;

// Ties each pool face to its plane and its four vertices for good; TakePoolFace resets only the
// fields that vary. Must run before a face is taken.
void PH_InitActorPoolFaces() {
    ph_PoolFaces = (MapFace*)MM_Malloc(PH_POOL_FACES * (u32)sizeof(MapFace), "ph actorpoolface");
    ph_PoolVertList = (f32**)MM_Malloc(PH_POOL_FACES * 4 * (u32)sizeof(f32*), "ph actorpoolface vlist");
    memset(ph_PoolFaces, 0, PH_POOL_FACES * sizeof(MapFace));
    for (i32 i = 0; i < PH_POOL_FACES; i++) {
        MapFace* f = &ph_PoolFaces[i];
        f->plane = &ph_PoolPlanes[i];
        f->numVerts = 4;
        f->verts = &ph_PoolVertList[i * 4];
        for (i32 v = 0; v < 4; v++) f->verts[v] = ph_PoolVerts[i][v];
    }
    ph_PoolCounter = 0;
}

// The next take starts at the first face again and overwrites what earlier callers were given.
void PH_ResetActorPoolFaces() { ph_PoolCounter = 0; }

static MapFace* TakePoolFace() {
    // The pool wraps round, so a face stays valid only until PH_POOL_FACES more have been taken.
    if (ph_PoolCounter >= PH_POOL_FACES) ph_PoolCounter = 0;
    MapFace* f = &ph_PoolFaces[ph_PoolCounter++];
    f->flags = 0;
    // Zero makes PH_FaceEdges use the four vertices as the outline, giving six planes.
    f->edgePlaneCount = 0;
    f->visitStamp = 0;
    return f;
}

static void SetVert(MapFace* f, i32 v, f32 x, f32 y, f32 z) {
    f->verts[v][0] = x;
    f->verts[v][1] = y;
    f->verts[v][2] = z;
}

// The corners run counterclockwise seen from above, matching the upward normal, so the edge planes
// face outward. An actor at height 10 that is 56 tall gets dist 66.
void PH_ActorTopFace(Actor* a, MapFace** out) {
    MapFace* f = TakePoolFace();
    f32 x = a->POS[0], y = a->POS[1], z = a->POS[2] + a->HEIGHT, r = a->RAD;
    SetVert(f, 0, x - r, y - r, z);
    SetVert(f, 1, x + r, y - r, z);
    SetVert(f, 2, x + r, y + r, z);
    SetVert(f, 3, x - r, y + r, z);
    f->plane->normal[0] = 0;
    f->plane->normal[1] = 0;
    f->plane->normal[2] = 1;
    f->plane->dist = z;
    PH_FaceBounds(f);
    *out = f;
}

// The corners run the other way round from the top face to match the downward normal. The distance
// along that normal is -z: feet at height 10 give -10.
void PH_ActorBottomFace(Actor* a, MapFace** out) {
    MapFace* f = TakePoolFace();
    f32 x = a->POS[0], y = a->POS[1], z = a->POS[2], r = a->RAD;
    SetVert(f, 0, x - r, y + r, z);
    SetVert(f, 1, x + r, y + r, z);
    SetVert(f, 2, x + r, y - r, z);
    SetVert(f, 3, x - r, y - r, z);
    f->plane->normal[0] = 0;
    f->plane->normal[1] = 0;
    f->plane->normal[2] = -1;
    f->plane->dist = -z;
    PH_FaceBounds(f);
    *out = f;
}

void PH_FaceBounds(MapFace* f) {
    // The bounds start inside out, so the first vertex sets both; a face without vertices keeps
    // mins above maxs.
    for (i32 k = 0; k < 3; k++) {
        f->mins[k] = PH_BIG;
        f->maxs[k] = -PH_BIG;
    }
    for (i32 v = 0; v < f->numVerts; v++)
        for (i32 k = 0; k < 3; k++) {
            f32 c = f->verts[v][k];
            if (c < f->mins[k]) f->mins[k] = c;
            if (c > f->maxs[k]) f->maxs[k] = c;
        }
}

// Face-cell searches -------------------------------------------------------------------------------

i32 PH_FindFloorStart(f32 z, const FaceCell* e, i32 count) {
    if (!e || count <= 0) return 0;
    if (e[0].floorBottomToHere < z) return 0;
    // Every entry lies above z: the start is past the end and the walk is empty.
    if (z < e[count - 1].floorBottomToHere) return count;
    i32 lo = 0, hi = count - 1;
    while (hi - lo > 2) {
        i32 mid = (lo + hi) / 2;
        // An entry exactly at z counts with the higher ones, so the start never falls after it.
        if (z <= e[mid].floorBottomToHere) lo = mid;
        else hi = mid;
    }
    return lo;
}

// Here -1 means that even the first entry lies below z, and also that the cell is empty. Otherwise
// the result is a valid index.
i32 PH_FindCeilingStart(f32 z, const FaceCell* e, i32 count) {
    if (!e || count <= 0) return -1;
    if (e[0].floorTopFromHere < z) return -1;
    if (z < e[count - 1].floorTopFromHere) return count - 1;
    i32 lo = 0, hi = count - 1;
    while (hi - lo > 2) {
        i32 mid = (lo + hi) / 2;
        if (z < e[mid].floorTopFromHere) lo = mid;
        else hi = mid;
    }
    // Entry hi is never above z, so the start errs toward the end of the cell: with 40, 30, 20, 10
    // and z = 25 it is 3.
    return hi;
}
