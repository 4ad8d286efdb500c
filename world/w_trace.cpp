// Segment traces through the world BSP, nearest half first, testing a node's faces only where the
// segment crosses its plane.
#include "world/w_trace.h"
#include <cmath>
#include "game/ph_edge.h"
#include "world/world.h"

// Recurses through the node tree, cutting the segment at planes until a face contains a crossing
// point. BSP_TraceDown sets the start and unit direction in a BspTrace, then enters at node 0.
// BSP_TraceNode reads both at every level, so they must be set first; the first hit is stored
// there and ends the recursion.
static f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static bool TraceChild(i32 child, const f32* a, const f32* b, BspTrace* t) {
    return child >= 0 && BSP_TraceNode(child, a, b, t);
}

// The faces of one range tested at the crossing point m.
static bool HitRange(i32 first, i32 count, const f32* m, BspTrace* t) {
    for (i32 i = 0; i < count; i++) {
        MapFace* f = &rv_Faces[first + i];
        if (BSP_PointInFace(m, f)) {
            for (i32 k = 0; k < 3; k++) t->hit[k] = m[k];
            t->hitFace = f;
            return true;
        }
    }
    return false;
}

bool BSP_TraceNode(i32 n, const f32* a, const f32* b, BspTrace* t) {
    const MapBspNode* node = &rv_BspNodes[n];
    // Rejects only when both ends lie beyond the same side of the box, so a segment passing a
    // corner may still descend.
    for (i32 k = 0; k < 3; k++) {
        if (a[k] < node->mins[k] && b[k] < node->mins[k]) return false;
        if (a[k] > node->maxs[k] && b[k] > node->maxs[k]) return false;
    }
    if (node->plane < 0 && node->front < 0 && node->back < 0) return false;
    if (node->plane < 0) return TraceChild(node->back, a, b, t) || TraceChild(node->front, a, b, t);
    const MapPlane* pl = &rv_Planes[node->plane];
    f32 da = Dot(pl->normal, a) - pl->dist, db = Dot(pl->normal, b) - pl->dist, e = Dot(pl->normal, t->dir);
    bool behind = da <= 0;
    i32 nearChild = behind ? node->back : node->front, farChild = behind ? node->front : node->back;
    bool crosses = behind ? db > 0 : db < 0;
    // An end within 1 unit of the plane on the near side still gets its faces tested, at a point
    // slightly past b.
    if (behind ? db <= -1.0f : db >= 1.0f) return TraceChild(nearChild, a, b, t);
    // Nearly parallel to the plane, dividing by e would be unstable, so both halves get the uncut
    // a..b.
    if (e * e < 0.001f) return TraceChild(nearChild, a, b, t) || (crosses && TraceChild(farChild, a, b, t));
    // Measured from the whole segment's start, so cuts add no accumulated error. With normal z 1,
    // dist 0, start z 65 and direction z -1, s is 65.
    f32 s = (Dot(pl->normal, t->start) - pl->dist) / -e;
    f32 m[3] = {t->start[0] + t->dir[0] * s, t->start[1] + t->dir[1] * s, t->start[2] + t->dir[2] * s};
    if (TraceChild(nearChild, a, m, t)) return true;
    if (behind ? HitRange(node->backFirst, node->backCount, m, t) : HitRange(node->frontFirst, node->frontCount, m, t))
        return true;
    return crosses && TraceChild(farChild, m, b, t);
}

bool BSP_PointInFace(const f32* p, MapFace* face) {
    constexpr u32 untraced = FF_BLEND1 | FF_BLEND2 | FF_LIQUID | FF_HIGHLIGHT | FF_NODRAW | FF_FULLBRIGHT |
                             FF_TRANSLUCENT;
    if (face->flags & untraced) return false;
    for (i32 k = 0; k < 3; k++)
        if (p[k] < face->mins[k] - 0.1f || p[k] > face->maxs[k] + 0.1f) return false;
    PhEdgeEntry* e = PH_FaceEdges(face);
    const PhEdgePlane* plane = e->planes;
    // The first two planes are skipped; beyond them, more than 0.1 on the positive side is
    // outside.
    for (i32 i = 0; plane; i++, plane = plane->next)
        if (i >= 2 && Dot(plane->normal, p) + plane->baseDist > 0.1f) return false;
    return true;
}

MapFace* BSP_TraceDown(const f32* p, f32* dist) {
    *dist = -1.0f;
    if (rv_NumBspNodes <= 0) return nullptr;
    // Starting 1 higher catches a face at or just above the point; one 0.5 above gives a distance
    // of -0.5.
    f32 upper[3] = {p[0], p[1], p[2] + 1};
    f32 lower[3] = {p[0], p[1], rv_BspNodes[0].mins[2] - 10};
    f32 length = upper[2] - lower[2];
    // Written negated so that a NaN length is rejected too.
    if (!(length >= 1.0f)) return nullptr;
    BspTrace t = {};
    for (i32 k = 0; k < 3; k++) t.start[k] = upper[k];
    t.dir[2] = -1.0f;
    if (!BSP_TraceNode(0, upper, lower, &t)) return nullptr;
    *dist = p[2] - t.hit[2];
    return t.hitFace;
}
