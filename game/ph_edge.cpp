// The face edge-plane cache: a face seen as a convex volume (front plane, back plane, one plane per
// outline edge), kept for the 200 most recently used faces so a box meeting the same faces frame
// after frame pays the cross products once.
#include "game/ph_edge.h"
#include <cmath>
#include "world/world.h"

// Builds the plane lists of faces and recycles them within two fixed arrays, without allocating.
// Entries in use form a list from ph_MostRecent to ph_LeastRecent; the rest, and unused planes,
// wait on free lists. PH_FaceEdges moves a known face to the head or builds its planes, releasing
// the least recent faces when an array runs dry. face->edgeCache and the entry's face point at
// each other and are set and cleared together. A returned entry may serve another face after later
// calls, so it is not for keeping.
static PhEdgeEntry ph_Entries[PH_EDGE_ENTRIES];
static PhEdgePlane ph_Planes[PH_EDGE_PLANES];
static PhEdgeEntry* ph_FreeEntries = nullptr;
static PhEdgePlane* ph_FreePlanes = nullptr;
static PhEdgeEntry* ph_MostRecent = nullptr;
static PhEdgeEntry* ph_LeastRecent = nullptr;
static bool ph_CacheReady = false;

// The faces themselves are not visited, so no face may still hold an edgeCache pointer from before
// the reset.
void PH_ResetFaceEdgeCache() {
    for (i32 i = 0; i < PH_EDGE_ENTRIES; i++) {
        ph_Entries[i] = PhEdgeEntry{};
        ph_Entries[i].next = i + 1 < PH_EDGE_ENTRIES ? &ph_Entries[i + 1] : nullptr;
    }
    for (i32 i = 0; i < PH_EDGE_PLANES; i++) {
        ph_Planes[i] = PhEdgePlane{};
        ph_Planes[i].next = i + 1 < PH_EDGE_PLANES ? &ph_Planes[i + 1] : nullptr;
    }
    ph_FreeEntries = &ph_Entries[0];
    ph_FreePlanes = &ph_Planes[0];
    ph_MostRecent = ph_LeastRecent = nullptr;
    ph_CacheReady = true;
}

// A missing neighbour means the entry was an end of the list, so the head or tail pointer moves
// instead.
static void Unlink(PhEdgeEntry* e) {
    if (e->prev) e->prev->next = e->next;
    else ph_MostRecent = e->next;
    if (e->next) e->next->prev = e->prev;
    else ph_LeastRecent = e->prev;
    e->next = e->prev = nullptr;
}

static void LinkAtHead(PhEdgeEntry* e) {
    e->prev = nullptr;
    e->next = ph_MostRecent;
    if (ph_MostRecent) ph_MostRecent->prev = e;
    ph_MostRecent = e;
    if (!ph_LeastRecent) ph_LeastRecent = e;
}

void PH_ReleaseFaceEdges(MapFace* face) {
    if (!face || !face->edgeCache) return;
    PhEdgeEntry* e = (PhEdgeEntry*)face->edgeCache;
    if (e->planes) {
        // The walk to the last plane lets the whole chain go back to the free list in one splice.
        PhEdgePlane* last = e->planes;
        while (last->next) last = last->next;
        last->next = ph_FreePlanes;
        ph_FreePlanes = e->planes;
        e->planes = nullptr;
    }
    // Must precede the push below: next serves both the recency list and the free list.
    Unlink(e);
    e->face = nullptr;
    e->next = ph_FreeEntries;
    ph_FreeEntries = e;
    face->edgeCache = nullptr;
}

// The least recent face gives its planes back; never the face being built (it is the most recent).
static void EvictLeastRecent(const PhEdgeEntry* keep) {
    PhEdgeEntry* victim = ph_LeastRecent;
    if (victim && victim != keep) PH_ReleaseFaceEdges(victim->face);
}

// A quad takes 4 + 2 planes, so 1000 planes hold 166 quads: planes can run out well before the 200
// entries do. Several small faces may have to go before a large one is complete.
static PhEdgePlane* TakePlane(const PhEdgeEntry* building) {
    while (!ph_FreePlanes) {
        PhEdgeEntry* before = ph_LeastRecent;
        EvictLeastRecent(building);
        if (ph_LeastRecent == before) return nullptr;  // only the face being built holds planes
    }
    PhEdgePlane* p = ph_FreePlanes;
    ph_FreePlanes = p->next;
    p->next = nullptr;
    return p;
}

PhEdgeEntry* PH_FaceEdges(MapFace* face) {
    if (!ph_CacheReady) PH_ResetFaceEdgeCache();
    if (face->edgeCache) {
        PhEdgeEntry* e = (PhEdgeEntry*)face->edgeCache;
        if (e != ph_MostRecent) {
            Unlink(e);
            LinkAtHead(e);
        }
        return e;
    }
    // No free entry means all 200 are in the recency list, so the eviction surely frees one. The
    // new face is not linked yet and needs no protection.
    if (!ph_FreeEntries) EvictLeastRecent(nullptr);
    PhEdgeEntry* e = ph_FreeEntries;
    ph_FreeEntries = e->next;
    *e = PhEdgeEntry{};
    // Linked at the head before any plane is taken, so evictions from the tail reach this entry
    // last.
    LinkAtHead(e);
    e->face = face;
    face->edgeCache = e;

    const f32* n = face->plane->normal;
    bool reversed = (face->flags & FF_REVERSED) != 0;
    // With edgePlaneCount set, the outline comes from hullVerts and the count already includes the
    // front and back planes; otherwise the face's own vertices are the outline.
    i32 count = face->edgePlaneCount ? face->edgePlaneCount : face->numVerts + 2;
    i32 k = count - 2;
    // Each plane is pushed at the head, so counting down leaves the list in order: front, back,
    // then the edges.
    for (i32 i = count - 1; i >= 0; i--) {
        PhEdgePlane* p = TakePlane(e);
        if (!p) break;  // more planes than the whole cache: the face keeps what fit, its later edges
        if (i < 2) {
            // Unreversed, plane 0 gets +n and plane 1 gets -n; a reversed face swaps the two.
            f32 s = (i == 0) == reversed ? -1.0f : 1.0f;
            for (i32 c = 0; c < 3; c++) p->normal[c] = s * n[c];
        } else {
            i32 j = i - 2;
            i32 ia = face->edgePlaneCount ? face->hullVerts[j] : j;
            i32 ib = face->edgePlaneCount ? face->hullVerts[(j + 1) % k] : (j + 1) % k;
            const f32* a = face->verts[ia];
            const f32* b = face->verts[ib];
            f32 edge[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const f32 *u = edge, *v = n;
            // Swapping the operands flips the cross product, so the edge normal points out of the
            // outline for reversed faces too.
            if (reversed) u = n, v = edge;
            f32 c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            f32 len = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            // An edge of almost no length has no usable direction; the face normal stands in and
            // the division is avoided.
            if (len >= 0.001f) {
                for (f32& x : c) x /= len;
            } else {
                for (i32 m = 0; m < 3; m++) c[m] = n[m];
            }
            for (i32 m = 0; m < 3; m++) p->normal[m] = c[m];
            p->baseDist = -(c[0] * a[0] + c[1] * a[1] + c[2] * a[2]);
        }
        p->next = e->planes;
        e->planes = p;
    }
    // No real box has a negative size, so the first use cannot mistake the planes for expanded
    // ones.
    e->radius = -1.0f;
    e->height = -1.0f;
    return e;
}

i32 PH_FindSortedZ(f32 z, const FaceCell* entries, i32 count) {
    if (!entries || count <= 0) return 0;
    if (entries[0].minBottomToHere < z) return 0;
    if (z < entries[count - 1].minBottomToHere) return count;
    i32 lo = 0, hi = count - 1;
    // Entry lo is never below z, and the first lower one lies at most two further on. With 40, 30,
    // 20, 10 and z = 25 the search stops at lo = 1, just before the 20.
    while (hi - lo > 2) {
        i32 mid = (lo + hi) / 2;
        if (z < entries[mid].minBottomToHere) lo = mid;
        else hi = mid;
    }
    return lo;
}
