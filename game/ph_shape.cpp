// Geometry helpers and shape tests. A moving box is its centre plus a shape: the ellipsoid of
// semi-axes R, R, H/2 (by its support distance); players' boxes also round off the face's nearest
// edge or vertex with a second plane. Faces come in test form (N . p + D = 0, N to the front) with
// their edge planes cached.
#include <cmath>
#include "game/ph_edge.h"
#include "game/physics.h"

// Reduces a moving box to a point or ray by pushing each plane of a face outward by the box's
// reach. PH_ExpandFaceEdges stores the pushed distances in the cache hung on the face, and the
// clip and overlap tests read them there. PH_PlayerSweepFace and PH_PointOverlapsFace expand the
// cache themselves, while PH_ClipRayToFace uses the size it last held. Those first two also test
// the single plane PH_ClosestFeature builds from the face, edge or vertex nearest the centre. The
// cylinder and plane functions further down use no cache.
static inline f32 Dot3(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// v / |v| into out; a zero vector stays zero. Returns the old length.
static inline f32 Unit(const f32* v, f32* out) {
    f32 len = sqrtf(Dot3(v, v));
    f32 inv = len > 0 ? 1.0f / len : 0.0f;
    for (i32 k = 0; k < 3; k++) out[k] = v[k] * inv;
    return len;
}

// Support distance of the ellipsoid along a unit normal.
static inline f32 EllipsoidSupport(const f32* n, f32 R, f32 H) {
    // With R 16 and H 56, a floor normal (0, 0, 1) gives 28 and a wall normal (1, 0, 0) gives 16.
    f32 a = R * n[0], b = R * n[1], c = H * 0.5f * n[2];
    return sqrtf(a * a + b * b + c * c);
}

// The plane through (base + the feature support offset along w), normal w.
static void FeaturePlane(const f32* w, const f32* base, f32 R, f32 H, f32* planeOut) {
    // q lies on the ellipsoid but is not its support point: for w (0.6, 0, 0.8), R 10 and H 40 the
    // plane stands 16.4 from base, where EllipsoidSupport would give about 17.1.
    f32 q[3] = {base[0] + R * w[0], base[1] + R * w[1], base[2] + H * 0.5f * w[2]};
    planeOut[0] = w[0];
    planeOut[1] = w[1];
    planeOut[2] = w[2];
    planeOut[3] = -Dot3(w, q);
}

// Null for a face without a cache, so callers test the result before using it.
static inline PhEdgeEntry* Entry(MapFace* face) { return (PhEdgeEntry*)face->edgeCache; }

void PH_ExpandFaceEdges(MapFace* face, f32 R, f32 H) {
    PhEdgeEntry* e = Entry(face);
    if (!e) return;
    // One box size is cached per face. Vertices or normals changed while radius and height stay
    // the same would keep their old distances.
    if (fabsf(R - e->radius) < 0.001f && fabsf(H - e->height) < 0.001f) return;
    e->radius = R;
    e->height = H;
    const f32* p0 = face->verts[0];
    // edgePlaneCount includes the front and back planes, hence the 2 taken off; without it there
    // is one edge per vertex.
    i32 edges = (face->edgePlaneCount ? face->edgePlaneCount : face->numVerts + 2) - 2;
    i32 i = 0;
    for (PhEdgePlane* p = e->planes; p; p = p->next, i++) {
        // Front and back planes hang on the first vertex; edge j on the vertex it starts from.
        const f32* v = p0;
        if (i >= 2 && edges > 0) {
            i32 j = i - 2;
            v = face->verts[face->edgePlaneCount ? face->hullVerts[j] : j];
        }
        f32 L = EllipsoidSupport(p->normal, R, H);
        f32 q[3] = {v[0] + L * p->normal[0], v[1] + L * p->normal[1], v[2] + L * p->normal[2]};
        // A plane x = 100 facing +x with L 16 stores -116, so a centre at x = 110 evaluates to -6,
        // inside.
        p->expandedDist = -Dot3(q, p->normal);
    }
}

// The ray clip against the expanded planes. On a pass, *tEnter and *entered hold the entry.
static bool ClipExpanded(const f32* o, const f32* u, const PhEdgeEntry* e, f32* T, f32* tEnter,
                         const PhEdgePlane** entered) {
    // The planes bound a convex volume: entries raise tEnter, exits lower T, and the ray misses
    // once they cross. The caller must preset T to its limit and tEnter to -PH_BIG. Along +x
    // through a slab from 84 to 116, tEnter becomes 84 and T at most 116.
    for (const PhEdgePlane* p = e->planes; p; p = p->next) {
        f32 k = Dot3(p->normal, u);
        f32 m = Dot3(p->normal, o) + p->expandedDist;
        if (fabsf(k) >= 0.001f) {
            f32 t = -m / k;
            if (k <= 0) {
                if (t > *tEnter) {
                    *tEnter = t;
                    *entered = p;
                }
            } else {
                // The exit is behind the start or right at it, so the ray is already leaving the
                // volume.
                if (t < 0.001f) return false;
                if (t < *T) *T = t;
            }
        } else if (m > -0.001f) {
            return false;   // parallel, outside this plane
        }
        if (*T < *tEnter) return false;
    }
    return true;
}

static void PlaneOf(const PhEdgePlane* p, f32* planeOut) {
    if (!p || !planeOut) return;
    planeOut[0] = p->normal[0];
    planeOut[1] = p->normal[1];
    planeOut[2] = p->normal[2];
    planeOut[3] = p->expandedDist;
}

i32 PH_ClipRayToFace(const f32 o[3], const f32 dir[3], MapFace* face, f32 limit, f32 planeOut[4], f32* tOut) {
    const PhEdgeEntry* e = Entry(face);
    if (!e) return 0;
    f32 u[3];
    // Normalising makes limit and tOut distances. A zero dir is parallel to every plane, enters
    // none and returns 0.
    Unit(dir, u);
    f32 T = limit, tEnter = -PH_BIG;
    const PhEdgePlane* entered = nullptr;
    if (!ClipExpanded(o, u, e, &T, &tEnter, &entered)) return 0;
    *tOut = tEnter;
    // tEnter is negative for a start inside the volume. Entry 2 behind with exit 5 ahead is a hit;
    // entry 5 behind with exit 2 ahead is not.
    if (fabsf(T) < fabsf(tEnter) || !entered) return 0;
    PlaneOf(entered, planeOut);
    return 1;
}

// Returns 1 for the face, 2 for an edge, 3 for a vertex and 0 for none. edgeOut is written only
// for 2.
i32 PH_ClosestFeature(MapFace* face, const f32 p[3], f32 R, f32 H, f32 planeOut[4], f32 edgeOut[6]) {
    const f32* N = face->plane->normal;
    f32 dist = Dot3(N, p) + face->plane->dist;
    f32 q[3] = {p[0] - dist * N[0], p[1] - dist * N[1], p[2] - dist * N[2]};
    if (PH_PointInFace(face, q) != 0) {
        // The face plane moved toward p's side, facing p as the edge and vertex planes do, so that a
        // centre just behind the face (in the solid) overlaps it as one just in front does.
        f32 sigma = dist < -0.0001f ? -1.0f : 1.0f;
        // For a floor at z = 0 with H 56 and p above it, the plane lies at z = 28; a centre at z =
        // 20 is 8 inside.
        f32 s[3] = {q[0] + sigma * R * N[0], q[1] + sigma * R * N[1], q[2] + sigma * H * 0.5f * N[2]};
        f32 M[3] = {sigma * N[0], sigma * N[1], sigma * N[2]};
        planeOut[0] = M[0];
        planeOut[1] = M[1];
        planeOut[2] = M[2];
        planeOut[3] = -Dot3(M, s);
        return 1;
    }
    i32 k = face->numVerts;
    if (k < 2 || k > 256) return 0;
    f32 u[256][3], len[256], F[256][3], t[256];
    for (i32 i = 0; i < k; i++) {
        const f32* a = face->verts[i];
        const f32* b = face->verts[(i + 1) % k];
        f32 d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        len[i] = sqrtf(Dot3(d, d));
        // An edge this short gets a zero direction and so t = 0, which keeps it from winning as an
        // edge.
        f32 inv = len[i] > 1e-6f ? 1.0f / len[i] : 0.0f;
        for (i32 c = 0; c < 3; c++) u[i][c] = len[i] > 1e-6f ? d[c] * inv : 0.0f;
        // The plane through p across the edge cuts the edge's line at the foot of p. For an edge
        // from (0, 0, 0) to (10, 0, 0) and p (4, 3, 5), F is (4, 0, 0) and t is 4.
        f32 plane[4] = {u[i][0], u[i][1], u[i][2], -Dot3(u[i], p)};
        f32 line[6] = {a[0], a[1], a[2], u[i][0], u[i][1], u[i][2]};
        PH_LinePlaneIntersect(F[i], plane, line, &t[i]);
    }
    f32 best = 1e30f;
    i32 winner = -1;
    for (i32 n = 0; n < k; n++) {
        // Vertex V(n+1), where edge a = n ends and edge b = n + 1 starts; then edge n.
        i32 a = n, b = (n + 1) % k;
        const f32* vj = face->verts[b];
        // The foot lies past the end of edge a and before the start of edge b, so the shared
        // vertex is nearer than either edge.
        if (Dot3(vj, u[a]) < Dot3(F[a], u[a]) && t[b] < 0) {
            f32 d[3] = {p[0] - vj[0], p[1] - vj[1], p[2] - vj[2]}, w[3];
            Unit(d, w);
            FeaturePlane(w, vj, R, H, planeOut);
            return 3;
        }
        if (t[n] > 0 && t[n] < len[n]) {
            f32 d[3] = {p[0] - F[n][0], p[1] - F[n][1], p[2] - F[n][2]};
            f32 dd = sqrtf(Dot3(d, d));
            if (dd < best) {
                best = dd;
                winner = n;
            }
        }
    }
    // No foot fell strictly inside an edge and no vertex qualified; callers then rely on the
    // expanded planes alone.
    if (winner < 0) return 0;
    f32 d[3] = {p[0] - F[winner][0], p[1] - F[winner][1], p[2] - F[winner][2]}, w[3];
    Unit(d, w);
    FeaturePlane(w, F[winner], R, H, planeOut);
    const f32* vi = face->verts[winner];
    for (i32 c = 0; c < 3; c++) {
        edgeOut[c] = vi[c];
        edgeOut[3 + c] = u[winner][c];
    }
    return 2;
}

// The ray's direction is used as given, so limit and tOut count in multiples of its length. The
// feature is chosen from the start point, not from the point of contact.
i32 PH_PlayerSweepFace(MapFace* face, const f32 ray[6], f32 R, f32 H, f32 planeOut[4], f32 limit, f32* tOut,
                       f32 edgeOut[6], i32 strict) {
    PH_ExpandFaceEdges(face, R, H);
    const PhEdgeEntry* e = Entry(face);
    if (!e) return 0;
    const f32* o = ray;
    const f32* u = ray + 3;
    f32 T = limit, tEnter = -PH_BIG;
    const PhEdgePlane* entered = nullptr;
    if (!ClipExpanded(o, u, e, &T, &tEnter, &entered)) return 0;
    PlaneOf(entered, planeOut);
    f32 P[4];
    i32 f = PH_ClosestFeature(face, o, R, H, P, edgeOut);
    if (f == 0) {
        *tOut = tEnter;
        return fabsf(tEnter) <= fabsf(T) ? 1 : 0;
    }
    f32 k = Dot3(u, P), m = Dot3(o, P) + P[3];
    bool struck = false;
    // Exclusive branches: a tiny |k| is parallel and never divides.
    if (fabsf(k) < 1e-6f) {
        if (m > -1e-6f) return 0;
    } else if (k > 0) {
        f32 t = -m / k;
        if (t < 0.001f) return 0;
        if (t < T) T = t;
    } else {
        f32 t = -m / k;
        // The 0.001 lets the feature plane win a near tie: with tEnter 10 and t 9.9995 the feature
        // is reported, at 9.9995.
        if (t > tEnter - 0.001f) {
            tEnter = t;
            for (i32 c = 0; c < 4; c++) planeOut[c] = P[c];
            struck = true;
        }
    }
    if (tEnter > T) return 0;
    *tOut = tEnter;
    if (strict && fabsf(tEnter) > fabsf(T)) return 0;
    // 1 also covers entry through an expanded plane, so edgeOut describes the contact only when 2
    // is returned.
    return struck ? f : 1;
}

i32 PH_PointOverlapsFace(MapFace* face, const f32 c[3], f32 R, f32 H) {
    if (face->flags & (FF_NOCLIP | FF_HIDDEN)) return 0;
    PH_ExpandFaceEdges(face, R, H);
    const PhEdgeEntry* e = Entry(face);
    if (!e) return 0;
    // The centre must be behind every plane by 1e-6, so mere touching is no overlap; the negated
    // test also rejects NaN.
    for (const PhEdgePlane* p = e->planes; p; p = p->next)
        if (!(Dot3(p->normal, c) + p->expandedDist <= -1e-6f)) return 0;
    f32 P[4], edge[6];
    if (PH_ClosestFeature(face, c, R, H, P, edge) != 0) return Dot3(P, c) + P[3] <= -1e-6f ? 1 : 0;
    return 1;
}

// cyl holds the axis x and y, the base z, the radius and the height. The ray is cut to its stretch
// within the round side, then to that between the caps.
i32 PH_RayCylinderIntersect(const f32 ray[6], const f32 cyl[5], f32 pointOut[3], f32* tOut, f32 planeOut[4]) {
    const f32* o = ray;
    const f32* u = ray + 3;
    f32 cx = cyl[0], cy = cyl[1], bz = cyl[2], r = cyl[3], h = cyl[4];
    f32 wx = o[0] - cx, wy = o[1] - cy;
    f32 g = sqrtf(u[0] * u[0] + u[1] * u[1]);
    f32 tNear, tFar;
    if (g >= 1e-10f) {
        // delta is the ray's distance from the axis seen from above. With u (1, 0, 0), the axis 10
        // ahead and 3 aside and r 5, delta is 3, half is 4, and the stretch runs from 6 to 14.
        f32 delta = fabsf(wx * u[1] - wy * u[0]) / g;
        if (delta > r) return 0;
        f32 t0 = -(u[0] * wx + u[1] * wy) / (g * g);
        f32 half = sqrtf(r * r - delta * delta) / g;
        tNear = t0 - half;
        tFar = t0 + half;
    } else {
        if (sqrtf(wx * wx + wy * wy) > r) return 0;
        // A vertical ray within the radius never crosses the side, so the caps alone bound it.
        tNear = -PH_BIG;
        tFar = PH_BIG;
    }
    i32 cap = 0;   // 1 bottom, 2 top
    for (i32 c = 1; c <= 2; c++) {
        f32 nz = c == 1 ? -1.0f : 1.0f;
        f32 capZ = c == 1 ? bz : bz + h;
        f32 k = nz * u[2];
        if (fabsf(k) < 1e-10f) {
            // A level ray exactly at the base or top height misses.
            if (c == 1 ? o[2] <= bz : o[2] >= bz + h) return 0;
            continue;
        }
        f32 t = (capZ - o[2]) / u[2];
        if (k < 0) {
            if (tNear < t && t < tFar) {
                tNear = t;
                cap = c;
            }
            if (t > tFar) return 0;
        } else {
            if (tNear < t && t < tFar) tFar = t;
            if (t < tNear) return 0;
        }
    }
    // A start deeper inside than 0.001 gives no hit, so a mover already within the cylinder is not
    // stopped by it.
    if (!(tNear < tFar) || !(tNear >= -0.001f)) return 0;
    *tOut = tNear;
    for (i32 k = 0; k < 3; k++) pointOut[k] = o[k] + tNear * u[k];
    if (cap == 1) {
        planeOut[0] = 0, planeOut[1] = 0, planeOut[2] = -1, planeOut[3] = bz;
    } else if (cap == 2) {
        planeOut[0] = 0, planeOut[1] = 0, planeOut[2] = 1, planeOut[3] = -(bz + h);
    } else {
        f32 d[3] = {pointOut[0] - cx, pointOut[1] - cy, 0}, n[3];
        Unit(d, n);
        f32 s[3] = {cx + r * n[0], cy + r * n[1], bz};
        planeOut[0] = n[0], planeOut[1] = n[1], planeOut[2] = 0;
        planeOut[3] = -Dot3(n, s);
    }
    return 1;
}

i32 PH_RayPlane(const f32 o[3], const f32 delta[3], const f32 plane[4], f32* tOut, f32 pointOut[3]) {
    f32 u[3];
    f32 len = Unit(delta, u);
    f32 k = Dot3(plane, u);
    f32 t = fabsf(k) >= 0.0001f ? -(Dot3(plane, o) + plane[3]) / k : 0.0f;
    *tOut = t;
    for (i32 c = 0; c < 3; c++) pointOut[c] = o[c] + t * u[c];
    // Hits up to 0.1 past the end of delta count: for a length of 10, 10.05 passes and 10.2 fails.
    return t >= 0 && t <= len + 0.1f ? 1 : 0;
}

void PH_LinePlaneIntersect(f32 pointOut[3], const f32 plane[4], const f32 line[6], f32* tOut) {
    f32 k = Dot3(plane, line + 3);
    // A near-parallel line yields t = 0 and its own base point, which PH_ClosestFeature relies on
    // for edges of no length.
    f32 t = fabsf(k) >= 0.0001f ? -(Dot3(plane, line) + plane[3]) / k : 0.0f;
    *tOut = t;
    for (i32 c = 0; c < 3; c++) pointOut[c] = line[c] + t * line[3 + c];
}

// Gives the winding number of the outline about p, nonzero inside, after dropping the normal's
// largest axis.
i32 PH_PointInFace(MapFace* face, const f32 p[3]) {
    const f32* n = face->plane->normal;
    f32 ax = fabsf(n[0]), ay = fabsf(n[1]), az = fabsf(n[2]);
    i32 a;
    if (ax <= az && ay <= az) a = 2;
    else if ((ax <= az && az < ay) || (az < ax && ax <= ay)) a = 1;
    else a = 0;
    // Swapping the two axes for a negative normal keeps the sign of the count the same for either
    // facing.
    i32 b = n[a] >= 0 ? (a + 1) % 3 : (a + 2) % 3;
    i32 c = n[a] >= 0 ? (a + 2) % 3 : (a + 1) % 3;
    i32 count = 0, k = face->numVerts;
    for (i32 i = 0; i < k; i++) {
        const f32* A = face->verts[i];
        const f32* B = face->verts[(i + 1) % k];
        // s is +1 or -1 where the edge crosses p[b], else 0. Using < at both ends counts a vertex
        // level with p once, not twice.
        i32 s = (i32)(p[b] < B[b]) - (i32)(p[b] < A[b]);
        if (s == 0) continue;
        // With both ends on one side of p[c] a comparison settles it; otherwise the cross product
        // tells whether the edge passes at or below p, and s keeps the inequality the right way
        // round.
        if ((p[c] < B[c]) == (p[c] < A[c])) {
            if (A[c] <= p[c]) count += s;
        } else if ((B[c] - A[c]) * (p[b] - A[b]) * (f32)s <= (B[b] - A[b]) * (p[c] - A[c]) * (f32)s) {
            count += s;
        }
    }
    return count;
}

// plane[2] must not be zero: a vertical plane has no single z at a point.
f32 PH_PlaneZAtPoint(const f32 p[2], const f32 plane[4]) {
    return -(plane[0] * p[0] + plane[1] * p[1] + plane[3]) / plane[2];
}
