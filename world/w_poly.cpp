// Polyobjects: runs of map faces that move as one rigid body. Each gets private copies of its
// vertices, planes, texture origins, axes and normals in its own frame at level start, so that an
// origin and three angles place it anywhere.
#include <strings.h>
#include <cstring>
#include "client/client.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "game/game.h"
#include "render/rv_setup.h"
#include "world/world.h"

// Builds and moves rigid groups of faces. InitializePolyobjData allocates one block per
// polyobject, points its faces at private vertices and planes, and stores a copy relative to the
// actor's origin. RV_LinkPolyToActor then sizes the owning actor from that copy and forces a first
// placement. Later moves go through RV_UpdatePolyFromActor or UpdatePolyData into
// RV_TransformPolyobj, which recomputes vertices, planes and bounds from the local copy. The
// texture functions work on the same face run without moving it.
constexpr f32 DEG2RAD = 0.017453293f;

static f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Treats the rows of m as axes and overwrites v. The result is gathered in r first, because each
// row needs all three old components.
static void Rotate(const f32 m[3][3], f32* v) {
    f32 r[3] = {Dot(m[0], v), Dot(m[1], v), Dot(m[2], v)};
    VectorCopy(v, r);
}

// Meant to run once per polyobject: it subtracts the origin from the faces' own texOrigin in
// place, so a second run would subtract it again.
void InitializePolyobjData(WorldActor* wa) {
    if (!wa) SYS_Error("InitializePolyobjData:  NULL worldactor\n");
    if (wa->polyobj < 0 || wa->polyobj >= rv_NumPolyobjs)
        SYS_Error("InitializePolyobjData:  Invalid polyobj index %d\n", wa->polyobj);
    Polyobj* p = &rv_Polyobjs[wa->polyobj];
    p->visitStamp = 0;
    p->inPolyGrid = 0;
    if (p->disabled) return;
    p->firstFace = &rv_Faces[p->firstFaceIndex];
    i32 numVerts = 0;
    for (i32 i = 0; i < p->numFaces; i++) numVerts += p->firstFace[i].numVerts;
    if (p->numFaces == 0) return;
    // Per vertex, two 12-byte positions (local and world); per face, a 24-byte plane, 24 bytes of
    // axes, and 12 each for texture origin and normal. Six quads give (24 + 18) * 24 = 1008 bytes.
    // The pointers below carve the block in that order, so size and layout must change together.
    u32 bytes = (u32)(numVerts + 3 * p->numFaces) * 24;
    MM_Stats();
    if ((i64)bytes + 64 > (i64)mm_StatLargestRun) {
        SYS_Printf("InitializePolyobjData: no room for polyobject %d (%u bytes), disabled\n", wa->polyobj, bytes);
        p->disabled = 1;
        return;
    }
    u8* block = (u8*)MM_TagMalloc(bytes, TAG_LEVEL, nullptr, "polyData");
    memset(block, 0, bytes);
    p->localVerts = (f32(*)[3])block;
    f32(*worldVerts)[3] = p->localVerts + numVerts;
    MapPlane* planes = (MapPlane*)(worldVerts + numVerts);
    static_assert(sizeof(MapPlane) == 24, "a polyobject's plane copy takes 24 bytes of its block");
    p->localTexAxes = (f32(*)[6])(planes + p->numFaces);
    p->localTexOrigins = (f32(*)[3])(p->localTexAxes + p->numFaces);
    p->localNormals = p->localTexOrigins + p->numFaces;

    u32 extra = 0;
    for (i32 k = 0; k < wa->numKeys; k++) {
        const char* key = rv_KvPairs[wa->keys[k]].key;
        if (strcasecmp(key, "nodraw") == 0) extra |= FF_NODRAW;
        if (strcasecmp(key, "noclip") == 0) extra |= FF_NOCLIP;
    }
    i32 v = 0;
    for (i32 i = 0; i < p->numFaces; i++) {
        MapFace* f = &p->firstFace[i];
        for (i32 j = 0; j < f->numVerts; j++, v++) {
            VectorCopy(p->localVerts[v], f->verts[j]);
            VectorCopy(worldVerts[v], f->verts[j]);
            // The face now refers to its private vertex, so moving it cannot drag along another
            // face that used the same map vertex.
            f->verts[j] = worldVerts[v];
        }
        f->flags = (f->flags & ~(FF_HORIZONTAL | FF_XALIGNED | FF_TXALIGNED | FF_VERTICAL)) | extra | FF_POLYOBJ |
                   FF_TRANSLUCENT;
        planes[i] = *f->plane;
        f->plane = &planes[i];
        // The flip is done on the private plane, never the map's. Negating both normal and dist
        // keeps the same plane: (0,0,1) at 64 becomes (0,0,-1) at -64. With the flag cleared, the
        // stored normal needs no further sign check.
        if (f->flags & FF_REVERSED) {
            f->flags &= ~FF_REVERSED;
            VectorNegate(planes[i].normal);
            planes[i].dist = -planes[i].dist;
        }
        VectorCopy(p->localNormals[i], planes[i].normal);
        VectorSubtract(f->texOrigin, wa->origin, f->texOrigin);
        VectorCopy(p->localTexOrigins[i], f->texOrigin);
        memcpy(p->localTexAxes[i], f->texSystem->sAxis, 12);
        memcpy(p->localTexAxes[i] + 3, f->texSystem->tAxis, 12);
    }
    // Only the local copies become relative; the world copies keep their map positions. With the
    // origin at (128,64,0), a vertex at (130,64,0) is stored as (2,0,0).
    for (i32 k = 0; k < numVerts; k++) VectorSubtract(p->localVerts[k], wa->origin, p->localVerts[k]);

    f32 a[3] = {0, 0, 0};
    bool oriented = false;
    static const char* const keys[3] = {"angle", "pitch", "yaw"};
    // Key names match in any letter case, values are in degrees, and the last of several equal
    // keys wins. Any one of the three, even with value 0, marks the polyobject as oriented.
    for (i32 k = 0; k < wa->numKeys; k++)
        for (i32 n = 0; n < 3; n++)
            if (strcasecmp(rv_KvPairs[wa->keys[k]].key, keys[n]) == 0) {
                a[n] = RV_ParseDecimal(rv_KvPairs[wa->keys[k]].value) * DEG2RAD;
                oriented = true;
            }
    if (!oriented) return;
    // a[0] turns about z, a[1] about x and a[2] about y. With angle 90 alone, the local vertex
    // (2,0,0) becomes (0,-2,0), apart from rounding.
    f32 c0 = cosf(a[0]), s0 = sinf(a[0]), c1 = cosf(a[1]), s1 = sinf(a[1]), c2 = cosf(a[2]), s2 = sinf(a[2]);
    f32 m0[9] = {c0, s0, 0, -s0, c0, 0, 0, 0, 1};
    f32 m1[9] = {1, 0, 0, 0, c1, s1, 0, -s1, c1};
    f32 m2[9] = {c2, 0, s2, 0, 1, 0, -s2, 0, c2};
    f32 m12[9], r[3][3];
    MatrixMultiply(m1, m2, m12);
    MatrixMultiply(m0, m12, &r[0][0]);
    // Vertices, texture origins, axes and normals must all get the same turn, or textures and
    // planes would no longer fit the faces.
    for (i32 k = 0; k < numVerts; k++) Rotate(r, p->localVerts[k]);
    for (i32 i = 0; i < p->numFaces; i++) {
        Rotate(r, p->localTexOrigins[i]);
        Rotate(r, p->localTexAxes[i]);
        Rotate(r, p->localTexAxes[i] + 3);
        Rotate(r, p->localNormals[i]);
    }
}

void RV_TransformPolyobj(Polyobj* poly, const f32* origin, const f32* angles, u8 force) {
    // A polyobject that was given no block has nothing to place.
    if (!poly || !poly->localVerts) return;
    if (!force) {
        f32 d[3], e[3];
        VectorSubtract(origin, poly->origin, d);
        VectorSubtract(angles, poly->angles, e);
        // These are squared lengths, so the limit is 0.001 for both the move and the turn. A
        // skipped call leaves the stored origin and angles alone, so slow drift adds up and is
        // applied once it passes the limit.
        if (Dot(d, d) <= 1e-6f && Dot(e, e) <= 1e-6f) return;
    }
    VectorCopy(poly->origin, origin);
    VectorCopy(poly->angles, angles);
    AnglesToAxis(poly->angles, poly->axes[0], poly->axes[1], poly->axes[2]);
    for (i32 k = 0; k < 3; k++) {
        // Inverted bounds let the first vertex set both ends.
        poly->mins[k] = 3.4028235e38f;
        poly->maxs[k] = -3.4028235e38f;
    }
    i32 v = 0;
    for (i32 i = 0; i < poly->numFaces; i++) {
        MapFace* f = &poly->firstFace[i];
        for (i32 k = 0; k < 3; k++) {
            f->mins[k] = 3.4028235e38f;
            f->maxs[k] = -3.4028235e38f;
        }
        for (i32 j = 0; j < f->numVerts; j++, v++) {
            // Starting from the local copy each time keeps rounding errors from building up over
            // many moves. The index v relies on faces and vertices being walked in the same order
            // as in InitializePolyobjData.
            f32* w = f->verts[j];
            VectorCopy(w, poly->localVerts[v]);
            Rotate(poly->axes, w);
            VectorAddTo(origin, w);
            for (i32 k = 0; k < 3; k++) {
                f->mins[k] = fminf(f->mins[k], w[k]);
                f->maxs[k] = fmaxf(f->maxs[k], w[k]);
                poly->mins[k] = fminf(poly->mins[k], w[k]);
                poly->maxs[k] = fmaxf(poly->maxs[k], w[k]);
            }
        }
        VectorCopy(f->plane->normal, poly->localNormals[i]);
        Rotate(poly->axes, f->plane->normal);
        // Any vertex of the face gives the distance, so the first is used, after it has moved:
        // normal (0,0,1) and vertex (10,20,64) give 64. This needs at least one vertex per face.
        f->plane->dist = Dot(f->plane->normal, f->verts[0]);
        PH_ReleaseFaceEdges(f);
    }
}

void RV_LinkPolyToActor(WorldActor* wa, Actor* actor) {
    if (!wa || !actor || wa->polyobj < 0 || wa->polyobj >= rv_NumPolyobjs) return;
    Polyobj* p = &rv_Polyobjs[wa->polyobj];
    if (p->disabled || p->numFaces <= 0 || !p->localVerts) {
        // A map's or a save file's fault: the actor keeps no polyobject.
        RV_ReportFault("empty poly obj - wa number", actor->worldActor);
        return;
    }
    p->owner = actor;
    // Heights come from the face bounds as they stand before the transform below rewrites them.
    // Bounds from 0 to 128 with the actor at z 64 give RHEIGHT 64 and HEIGHT 128.
    f32 top = -3.4028235e38f, bottom = 3.4028235e38f;
    i32 numVerts = 0;
    for (i32 i = 0; i < p->numFaces; i++) {
        top = fmaxf(top, p->firstFace[i].maxs[2]);
        bottom = fminf(bottom, p->firstFace[i].mins[2]);
        numVerts += p->firstFace[i].numVerts;
    }
    // Starting below zero lets even a vertex at the local origin be chosen. Turning does not
    // change a length, so this radius holds for every orientation.
    f32 best = -1;
    for (i32 k = 0; k < numVerts; k++) {
        f32 len = VectorLength(p->localVerts[k]);
        if (len > best) {
            best = len;
            p->farthest = p->localVerts[k];
        }
    }
    actor->RAD = best;
    actor->RHEIGHT = top - actor->POS[2];
    actor->HEIGHT = top - bottom;
    f32 angles[3] = {-actor->ORI1, -actor->ORI2, -actor->ORI0};
    // Forced, because the stored origin and angles could already match the actor's before any
    // vertex has been placed.
    RV_TransformPolyobj(p, actor->POS, angles, 1);
    A_PolyGridLink(actor, p);
}

static Polyobj* PolyAt(i32 index, const char* text) {
    // Callers pass -1 for a null actor, so that case is reported here like any other bad index.
    if (index < 0 || index >= rv_NumPolyobjs || rv_Polyobjs[index].disabled) {
        RV_ReportFault(text, index);
        return nullptr;
    }
    return &rv_Polyobjs[index];
}

Polyobj* RV_GetPolyFromActor(const Actor* actor) {
    return PolyAt(actor ? actor->STATE : -1, "RV_GetPolyFromActor:  Invalid polyobj index");
}

Polyobj* RV_GetPolyFromClientActor(const ClientActor* actor) {
    return PolyAt(actor ? actor->state : -1, "RV_GetPolyFromActor:  Invalid polyobj index");
}

void RV_UpdatePolyFromActor(Actor* actor) {
    Polyobj* p = RV_GetPolyFromActor(actor);
    if (!p) return;
    // Same order and signs as in RV_LinkPolyToActor; the two must agree, or the first update would
    // turn the polyobject.
    f32 angles[3] = {-actor->ORI1, -actor->ORI2, -actor->ORI0};
    RV_TransformPolyobj(p, actor->POS, angles, 0);
    // Relinks even when the transform found too little movement to act on.
    A_PolyGridLink(actor, p);
}

// Places the polyobject from the client actor's state and does not touch the grid links.
void UpdatePolyData(const ClientActor* actor) {
    Polyobj* p = PolyAt(actor ? actor->state : -1, "UpdatePolyData:  Invalid polyIndex");
    if (!p) return;
    f32 angles[3] = {-actor->angles[1], -actor->angles[2], -actor->angles[0]};
    RV_TransformPolyobj(p, actor->origin, angles, 0);
}

static i32 TextureForResId(i32 resId) {
    // The first texture with this id wins; -1 means none was found.
    for (i32 i = 0; i < rv_NumTextures; i++)
        if (rv_Textures[i].resId == resId) return i;
    LOG_LIMITED(SYS_Printf, "Could not find texture %d\n", resId);
    return -1;
}

void RV_PolyChangeAllTextures(Polyobj* poly, i32 resId) {
    if (!poly) {
        RV_ReportFault("RV_PolyChangeAllTextures:  NULL polyobj", 0);
        return;
    }
    i32 index = TextureForResId(resId);
    // A disabled polyobject keeps its faces' textures unchanged.
    for (i32 i = 0; i < poly->numFaces && !poly->disabled; i++) {
        rv_Faces[poly->firstFaceIndex + i].texture = (i16)index;
        RV_InvalidateSurface(&rv_Faces[poly->firstFaceIndex + i]);
    }
}

void RV_PolyChangeTexture(Polyobj* poly, i32 oldResId, i32 newResId) {
    if (!poly) {
        RV_ReportFault("RV_PolyChangeTexture:  NULL polyobj", 0);
        return;
    }
    i32 from = TextureForResId(oldResId);
    i32 to = TextureForResId(newResId);
    for (i32 i = 0; i < poly->numFaces && !poly->disabled; i++) {
        MapFace* f = &rv_Faces[poly->firstFaceIndex + i];
        // Compares texture indices, not resource ids: with from 5 and to 9, faces holding 5 get 9
        // and have their surface invalidated, while the rest are left alone.
        if (f->texture != from) continue;
        f->texture = (i16)to;
        RV_InvalidateSurface(f);
    }
}
