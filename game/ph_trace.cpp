// Point and ray traces through the face-cell grid, and the cell rectangles every physics query
// walks.
#include <cmath>
#include <vector>
#include "core/mathlib.h"
#include "game/ph_edge.h"
#include "game/ph_grid.h"
#include "game/physics.h"

// Maps positions, moves and rays to rectangles of grid cells, and traces a point along a
// displacement through those cells. PH_TracePoint calls PH_TraceGrid, which clips the displacement
// to the grid and walks the cells along it; PH_TraceCell then tries the actors, polyobjects and
// world faces of each. r->hit.dist starts as the full length and shrinks with every accepted hit,
// so it is the limit a later candidate must beat. ph_VisitStamp marks what the current walk has
// already tried. Separately, PH_TakeFaceCells hands out a packed copy of the face bounds, rebuilt
// when the grid changes.
static inline f32 Dot3(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Cells are 256 units wide. Rounding down rather than toward zero keeps positions before the
// origin out of cell 0: an offset of -10 gives -1, an offset of 300 gives 1.
i32 PH_CellOf(f32 v, f32 origin) { return FloatToInt32(floorf((v - origin) * (1.0f / 256.0f))); }

// Cells ---------------------------------------------------------------------------------------------

static inline i32 Clamp(i32 v, i32 hi) { return v < 0 ? 0 : v > hi ? hi : v; }

static bool GridEmpty() { return rv_FaceGridWidth <= 0 || rv_FaceGridHeight <= 0 || !rv_FaceCellGrid; }

// The rectangle of the columns x0..x1 and rows y0..y1; false (rect unchanged) when wholly outside.
static i32 ClampRect(i32 rect[4], i32 x0, i32 y0, i32 x1, i32 y1) {
    if (GridEmpty()) return 0;
    // Tested before anything is written, so a miss leaves rect as it was. Both ends are inclusive:
    // with 10 columns, -1..12 becomes 0..9.
    if (y1 < 0 || x0 >= rv_FaceGridWidth || x1 < 0 || y0 >= rv_FaceGridHeight) return 0;
    rect[0] = x0 < 0 ? 0 : x0;
    rect[1] = y0 < 0 ? 0 : y0;
    rect[2] = x1 > rv_FaceGridWidth - 1 ? rv_FaceGridWidth - 1 : x1;
    rect[3] = y1 > rv_FaceGridHeight - 1 ? rv_FaceGridHeight - 1 : y1;
    return 1;
}

i32 PH_GridRectForRadius(i32 rect[4], const f32 pos[3], f32 radius) {
    return ClampRect(rect, PH_CellOf(pos[0] - radius, rv_FaceGridOriginX), PH_CellOf(pos[1] - radius, rv_FaceGridOriginY),
                     PH_CellOf(pos[0] + radius, rv_FaceGridOriginX), PH_CellOf(pos[1] + radius, rv_FaceGridOriginY));
}

void PH_GridRectForMove(i32 rect[4], const f32 pos[3], const f32 delta[3], f32 radius) {
    if (GridEmpty()) {
        // No cells: an empty rectangle, so that a walk over it visits nothing.
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = -1;
        return;
    }
    // Only the side the move heads for is stretched: position 100, radius 16 and delta 50 cover 84
    // to 166.
    f32 lo[2], hi[2];
    for (i32 k = 0; k < 2; k++) {
        lo[k] = pos[k] - radius;
        hi[k] = pos[k] + radius;
        if (delta[k] >= 0) hi[k] += delta[k];
        else lo[k] += delta[k];
    }
    i32 w = rv_FaceGridWidth - 1, h = rv_FaceGridHeight - 1;
    // Each end is clamped on its own, so a move wholly outside the grid yields the border cells,
    // not a refusal as ClampRect gives.
    rect[0] = Clamp(PH_CellOf(lo[0], rv_FaceGridOriginX), w);
    rect[1] = Clamp(PH_CellOf(lo[1], rv_FaceGridOriginY), h);
    rect[2] = Clamp(PH_CellOf(hi[0], rv_FaceGridOriginX), w);
    rect[3] = Clamp(PH_CellOf(hi[1], rv_FaceGridOriginY), h);
}

i32 PH_GridRectForRay(i32 rect[4], const f32 a[3], const f32 b[3], const f32 c[3], f32 radius) {
    f32 lo[2], hi[2];
    for (i32 k = 0; k < 2; k++) {
        lo[k] = fminf(a[k], fminf(b[k], c[k])) - radius;
        hi[k] = fmaxf(a[k], fmaxf(b[k], c[k])) + radius;
    }
    return ClampRect(rect, PH_CellOf(lo[0], rv_FaceGridOriginX), PH_CellOf(lo[1], rv_FaceGridOriginY),
                     PH_CellOf(hi[0], rv_FaceGridOriginX), PH_CellOf(hi[1], rv_FaceGridOriginY));
}

bool PH_CellEntries(i32 cx, i32 cy, const FaceCell** entries, i32* count) {
    // False leaves both outputs untouched. A valid cell without faces still returns true with a
    // count of 0, so a caller can go on to the actors and polyobjects there.
    if (GridEmpty() || cx < 0 || cy < 0 || cx >= rv_FaceGridWidth || cy >= rv_FaceGridHeight) return false;
    i32 cell = cy * rv_FaceGridWidth + cx;
    *entries = rv_FaceCellGrid[cell];
    *count = *entries ? rv_FaceCellCounts[cell] : 0;
    return true;
}

// The copy of the grid's face bounds and the grid it was taken from.
static std::vector<PH_FaceGroup> ph_FaceGroups, ph_FaceSummaries;
static std::vector<PH_FaceCells::Cell> ph_FaceCellRuns;
// The generation, pointer and size of the grid last copied; a difference in any of them makes
// PH_TakeFaceCells rebuild the copy.
static u32 ph_GroupsGeneration;
static const FaceCell* const* ph_GroupsGrid;
static i32 ph_GroupsWidth, ph_GroupsHeight;

static void TakeFaceGroups() {
    const i32 cells = GridEmpty() ? 0 : rv_FaceGridWidth * rv_FaceGridHeight;
    ph_FaceCellRuns.assign((size_t)cells, PH_FaceCells::Cell{0, 0, 0});
    ph_FaceGroups.clear();
    ph_FaceSummaries.clear();
    // The lesser and the greater, a value that is not a number winning: a summary must meet the
    // box wherever one of its faces does, and such a face meets it on that axis.
    auto lower = [](f32 a, f32 b) { return a != a || a < b ? a : b; };
    auto upper = [](f32 a, f32 b) { return a != a || a > b ? a : b; };
    for (i32 c = 0; c < cells; c++) {
        const FaceCell* e = rv_FaceCellGrid[c];
        const i32 count = e ? rv_FaceCellCounts[c] : 0;
        // Starts are stored as indices, since the vectors may move their storage while they grow.
        ph_FaceCellRuns[(size_t)c] = {(u32)ph_FaceGroups.size(), (u32)ph_FaceSummaries.size(), count};
        for (i32 i = 0; i < count; i++) {
            // A group holds four faces and a summary sixteen, one lane per group. Face 22 of a
            // cell goes to its group 5, lane 2, and to its summary 1, lane 1. Each cell starts
            // fresh groups, so none is shared between cells.
            if ((i & 3) == 0) ph_FaceGroups.push_back(PH_FaceGroup{});
            if ((i & 15) == 0) ph_FaceSummaries.push_back(PH_FaceGroup{});
            PH_FaceGroup& g = ph_FaceGroups.back();
            PH_FaceGroup& sum = ph_FaceSummaries.back();
            const i32 lane = (i >> 2) & 3;
            for (i32 k = 0; k < 3; k++) {
                const f32 lo = e[i].face->mins[k], hi = e[i].face->maxs[k];
                g.mins[k][i & 3] = lo;
                g.maxs[k][i & 3] = hi;
                // The first face of a group seeds the summary lane; the next three widen it.
                sum.mins[k][lane] = (i & 3) ? lower(sum.mins[k][lane], lo) : lo;
                sum.maxs[k][lane] = (i & 3) ? upper(sum.maxs[k][lane], hi) : hi;
            }
        }
    }
    ph_GroupsGeneration = rv_FaceGridGeneration;
    ph_GroupsGrid = rv_FaceCellGrid;
    ph_GroupsWidth = rv_FaceGridWidth;
    ph_GroupsHeight = rv_FaceGridHeight;
}

PH_FaceCells PH_TakeFaceCells() {
    if (ph_GroupsGeneration != rv_FaceGridGeneration || ph_GroupsGrid != rv_FaceCellGrid ||
        ph_GroupsWidth != rv_FaceGridWidth || ph_GroupsHeight != rv_FaceGridHeight)
        TakeFaceGroups();
    if (GridEmpty()) return PH_FaceCells{nullptr, nullptr, nullptr, nullptr, 0, 0};
    // The pointers lead into the static vectors, so they hold only until the next rebuild.
    return PH_FaceCells{rv_FaceCellGrid,          ph_FaceCellRuns.data(), ph_FaceGroups.data(),
                        ph_FaceSummaries.data(), rv_FaceGridWidth,        rv_FaceGridHeight};
}

i32 PH_PolyNodeNext(i32 node) {
    // Links are stored one higher than the node index, which leaves 0 to end the list: 5 leads to
    // node 4. A value out of range ends it too.
    i32 next = a_PolyGridNodes[node].next;
    return next >= 1 && next <= A_POLYNODES ? next - 1 : -1;
}

Actor* PH_PolyNodeActor(i32 node) {
    i32 a = a_PolyGridNodes[node].actor;
    return a >= 0 && a < MAX_ACTORS && a_ActorPool ? &a_ActorPool[a] : nullptr;
}

// Boxes that merely touch overlap, and so does a bound that is not a number, as both comparisons
// fail. With axes 2 only x and y count.
bool PH_BoxesOverlap(const f32* amin, const f32* amax, const f32* bmin, const f32* bmax, i32 axes) {
    for (i32 k = 0; k < axes; k++)
        if (amin[k] > bmax[k] || amax[k] < bmin[k]) return false;
    return true;
}

// Traces --------------------------------------------------------------------------------------------

static void SpanBox(PH_MoveRecord* r) {
    for (i32 k = 0; k < 3; k++) {
        f32 e = r->pos[k] + r->delta[k];
        r->boxMin[k] = fminf(r->pos[k], e);
        r->boxMax[k] = fmaxf(r->pos[k], e);
    }
}

void PH_TracePoint(PH_MoveRecord* r) {
    PH_ResetActorPoolFaces();
    SpanBox(r);
    r->ground.hit = 0;
    r->ceiling.hit = 0;
    PH_TraceGrid(r);
    // Without a hit the point travels the whole delta, which PH_TraceGrid may have shortened at
    // the grid's border. With one, hit.dist is a length along the ray, hence the unit direction.
    if (!r->hit.hit) {
        for (i32 k = 0; k < 3; k++) r->moved[k] = r->delta[k];
    } else {
        f32 u[3] = {0, 0, 0};
        f32 len2 = Dot3(r->delta, r->delta);
        if (len2 >= 0.01f) {
            f32 inv = 1.0f / sqrtf(len2);
            for (i32 k = 0; k < 3; k++) u[k] = r->delta[k] * inv;
        }
        for (i32 k = 0; k < 3; k++) r->moved[k] = u[k] * r->hit.dist;
    }
    for (i32 k = 0; k < 3; k++) r->pos[k] += r->moved[k];
}

void PH_TraceGrid(PH_MoveRecord* r) {
    r->hit.hit = 0;
    r->hit.dist = 0;
    if (GridEmpty()) return;
    f32 W = (f32)rv_FaceGridWidth * 256.0f, Hh = (f32)rv_FaceGridHeight * 256.0f;
    f32 s[3] = {r->pos[0] - rv_FaceGridOriginX, r->pos[1] - rv_FaceGridOriginY, r->pos[2]};
    // A start outside the grid (or not a number) finds nothing.
    if (!(s[0] >= 0 && s[0] <= W && s[1] >= 0 && s[1] <= Hh)) return;
    f32 e[3] = {s[0] + r->delta[0], s[1] + r->delta[1], s[2] + r->delta[2]};
    // Clip the end to each side in turn; a real move along the axis scales the other two back. The
    // level's outer walls lie on the grid's border: an end clipped onto it would stop exactly at such
    // a wall and miss it, so it stops a unit beyond, in cells no face is filed in.
    struct Side {
        i32 axis;
        f32 border;
        bool above;
    } sides[4] = {{0, W, true}, {0, 0, false}, {1, Hh, true}, {1, 0, false}};
    for (const Side& sd : sides) {
        i32 a = sd.axis;
        if (sd.above ? !(e[a] > sd.border + 1) : !(e[a] < sd.border - 1)) continue;
        // The start lies within the grid, so the move along the axis is more than a unit.
        const f32 to = sd.above ? sd.border + 1 : sd.border - 1;
        // Share of the move kept. With the border at 2560, a start at 2500 and an end at 3000, the
        // end becomes 2561 and f is 61/500 = 0.122. Later sides work on the end already clipped.
        const f32 f = (to - s[a]) / (e[a] - s[a]);
        for (i32 k = 0; k < 3; k++)
            if (k != a) e[k] = s[k] + (e[k] - s[k]) * f;
        e[a] = to;
    }
    for (i32 k = 0; k < 3; k++) r->delta[k] = e[k] - s[k];
    f32 len = sqrtf(Dot3(r->delta, r->delta));
    // The full length is the first limit: only something nearer than the end can be recorded.
    r->hit.dist = len;
    if (!(len >= 1.0f) || !std::isfinite(len)) {
        r->hit.dist = 0;
        return;
    }
    // The box must be rebuilt because clipping may have changed delta.
    SpanBox(r);
    f32 zLow = fminf(r->pos[2], r->pos[2] + r->delta[2]), zHigh = fmaxf(r->pos[2], r->pos[2] + r->delta[2]);
    bool world = r->clipMask & CLIP_WORLD, actors = r->clipMask & CLIP_ACTORS, polys = r->clipMask & CLIP_POLYOBJS;
    f32 d[2] = {e[0] - s[0], e[1] - s[1]};
    // A nearly vertical ray has no usable slope, so it is tried in its own cell. If nothing is hit
    // there, the eight neighbours are searched for actors only, whose cylinders can reach across a
    // cell's edge.
    if (fabsf(d[0]) <= 1.0f && fabsf(d[1]) <= 1.0f) {
        i32 cx = PH_CellOf(s[0], 0), cy = PH_CellOf(s[1], 0);
        if (!PH_TraceCell(r, cx, cy, world, actors, polys, zLow, zHigh) && actors)
            for (i32 dy = -1; dy <= 1; dy++)
                for (i32 dx = -1; dx <= 1; dx++)
                    if (dx || dy) PH_TraceCell(r, cx + dx, cy + dy, false, true, false, zLow, zHigh);
        // Advancing the stamp makes every face and polyobject count as untried for the next walk.
        ph_VisitStamp++;
        return;
    }
    // M is the axis with the longer move, so the slope stays within -1 and 1 and the ray shifts at
    // most one cell sideways per step.
    i32 M = fabsf(d[0]) > fabsf(d[1]) ? 0 : 1, m = 1 - M;
    i32 step = d[M] > 0 ? 1 : -1;
    // The walk starts one cell before the ray and ends one after it.
    i32 first = PH_CellOf(s[M], 0) - step, last = PH_CellOf(e[M], 0) + step;
    f32 slope = d[m] / d[M];
    i32 minorStep = d[m] > 0 ? 1 : -1;
    bool limited = false;
    // The clipped end keeps both ends within the grid, so the walk spans at most its cells plus two.
    for (i32 i = first;; i += step) {
        // The ray's minor coordinate at the centre of column i. With s[M] 100, s[m] 300 and slope
        // 0.5, column 2 gives (640 - 100) * 0.5 + 300 = 570, which is cell 2.
        f32 c = (((f32)i + 0.5f) * 256.0f - s[M]) * slope + s[m];
        i32 j = PH_CellOf(c, 0);
        // Within a column the ray spans up to a cell either side of the one at the column's centre,
        // so the faces of all three are tried: a wall on a cell's edge lies in one of them alone.
        for (i32 n = -1; n <= 1; n++) {
            i32 jj = j + n * minorStep;
            i32 cx = M == 0 ? i : jj, cy = M == 0 ? jj : i;
            // After the first hit one more column is walked, since something nearer may be listed
            // there. PH_TraceCell keeps returning 1 from then on, so without limited the end would
            // move ahead at every step and the loop would not finish.
            if (PH_TraceCell(r, cx, cy, world, actors, polys, zLow, zHigh) && !limited) {
                limited = true;
                last = i + step;
            }
        }
        if (i == last) break;
    }
    ph_VisitStamp++;
}

// Returns whether the trace as a whole has a hit so far, not whether this cell supplied it.
i32 PH_TraceCell(PH_MoveRecord* r, i32 cellX, i32 cellY, bool world, bool actors, bool polyobjects, f32 zLow,
                 f32 zHigh) {
    const FaceCell* entries;
    i32 count;
    if (!PH_CellEntries(cellX, cellY, &entries, &count)) return 0;
    if (actors && a_ActorPool) {
        f32 u[3] = {0, 0, 0};
        f32 len = sqrtf(Dot3(r->delta, r->delta));
        if (len > 0)
            for (i32 k = 0; k < 3; k++) u[k] = r->delta[k] / len;
        // The direction has unit length, so t comes out as a distance comparable with hit.dist.
        f32 ray[6] = {r->pos[0], r->pos[1], r->pos[2], u[0], u[1], u[2]};
        i32 steps = 0;
        for (i32 ai = A_GridFirst(cellX, cellY); ai >= 0 && steps < MAX_ACTORS; ai = A_GridNext(&a_ActorPool[ai]), steps++) {
            Actor* a = &a_ActorPool[ai];
            // Polyobject actors are left to the face tests below, not treated as cylinders.
            if (!(a->FLAGS & AF_SOLID) || (a->FLAGS & AF_POLYOBJ)) continue;
            f32 bmin[3] = {a->POS[0] - a->RAD - 0.001f, a->POS[1] - a->RAD - 0.001f, a->POS[2] - 0.001f};
            f32 bmax[3] = {a->POS[0] + a->RAD + 0.001f, a->POS[1] + a->RAD + 0.001f, a->POS[2] + a->HEIGHT + 0.001f};
            if (!PH_BoxesOverlap(bmin, bmax, r->boxMin, r->boxMax, 3)) continue;
            f32 cyl[5] = {a->POS[0], a->POS[1], a->POS[2], a->RAD, a->HEIGHT};
            f32 p[3], t, plane[4];
            if (!PH_RayCylinderIntersect(ray, cyl, p, &t, plane)) continue;
            f32 R = fminf(a->RAD, a->HEIGHT * 0.5f);
            f32 c[3] = {p[0] - a->POS[0], p[1] - a->POS[1], p[2] - (a->POS[2] + a->HEIGHT * 0.5f)};
            f32 dd = sqrtf(Dot3(c, c));
            // A strike farther than R from the cylinder's centre is counted as that much later.
            // With RAD 16 and HEIGHT 56, R is 16; the middle of the top lies 28 from the centre,
            // so t grows by 12.
            if (dd > R) t += dd - R;
            if (t < r->hit.dist) {
                r->hit.hit = 1;
                r->hit.dist = t;
                r->hit.face = nullptr;
                r->hit.kind = PHK_ACTOR;
                for (i32 k = 0; k < 3; k++) r->hit.plane.normal[k] = plane[k];
                r->hit.plane.dist = plane[3];
                r->hit.actor = a;
            }
        }
    }
    if (polyobjects) {
        i32 steps = 0;
        for (i32 n = A_PolyGridFirst(cellX, cellY); n >= 0 && steps < A_POLYNODES; n = PH_PolyNodeNext(n), steps++) {
            Actor* pa = PH_PolyNodeActor(n);
            if (!pa || !(pa->FLAGS & AF_SOLID)) continue;
            Polyobj* poly = RV_GetPolyFromActor(pa);
            // A polyobject can be met in several cells; the stamp lets its faces be tried once per
            // walk.
            if (!poly || poly->visitStamp == ph_VisitStamp) continue;
            poly->visitStamp = ph_VisitStamp;
            if (!poly->owner || !PH_BoxesOverlap(poly->mins, poly->maxs, r->boxMin, r->boxMax, 3)) continue;
            for (i32 f = 0; f < poly->numFaces; f++) PH_TraceFace(r, &poly->firstFace[f], PHK_POLY, poly->owner, &r->hit);
        }
    }
    if (world) {
        // Relies on the entries' order: maxTopFromHere has to cover this entry and all after it,
        // so once it falls below the ray's lowest point the rest can be passed over.
        for (i32 i = PH_FindSortedZ(zHigh, entries, count); i < count && entries[i].maxTopFromHere >= zLow; i++) {
            MapFace* f = entries[i].face;
            if (f->visitStamp == ph_VisitStamp) continue;
            PH_TraceFace(r, f, PHK_WORLD, nullptr, &r->hit);
            f->visitStamp = ph_VisitStamp;
        }
    }
    return r->hit.hit;
}

i32 PH_TraceFace(PH_MoveRecord* r, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact) {
    if (face->flags & FF_NOCLIP) return 0;
    const MapPlane* pl = face->plane;
    f32 s = (face->flags & FF_REVERSED) ? -1.0f : 1.0f;
    // A rising ray is stopped by a floor from below.
    if (!(s * pl->normal[2] > 0.707f && r->delta[2] > 0)) {
        // The ray must head into the front of the face and, by the next line, start on that side
        // or within 0.0001 of it. Both use the stored plane, where N . p - dist = 0.
        if (!(Dot3(r->delta, pl->normal) * s <= -0.001f)) return 0;
        if (!((Dot3(pl->normal, r->pos) - pl->dist) * s >= -0.0001f)) return 0;
    }
    // Puts the face in test form, where N . p + D = 0. From here on every path must reach
    // PH_FlipFaceUncached, so the refusals come before this line.
    PH_FlipFace(face);
    f32 plane[4] = {face->plane->normal[0], face->plane->normal[1], face->plane->normal[2], face->plane->dist};
    f32 t, p[3];
    bool accepted = false;
    if (PH_RayPlane(r->pos, r->delta, plane, &t, p) && t < contact->dist) {
        bool inside = true;
        // The 0.1 margin here and at the edges keeps a ray from slipping between adjoining faces.
        // A face without an edge cache is judged by its bounds alone.
        for (i32 k = 0; k < 3 && inside; k++) inside = p[k] >= face->mins[k] - 0.1f && p[k] <= face->maxs[k] + 0.1f;
        const PhEdgeEntry* e = (const PhEdgeEntry*)face->edgeCache;
        if (inside && e) {
            i32 i = 0;
            for (const PhEdgePlane* ep = e->planes; ep && inside; ep = ep->next, i++)
                if (i >= 2 && Dot3(ep->normal, p) + ep->baseDist > 0.1f) inside = false;
        }
        if (inside) {
            contact->hit = 1;
            contact->dist = t;
            contact->face = face;
            contact->kind = (u8)kind;
            // Copied while the face is still in test form, which is the form a contact's plane is
            // defined in; after the flip back it would be the stored one.
            contact->plane = *face->plane;
            contact->actor = actor;
            accepted = true;
        }
    }
    PH_FlipFaceUncached(face);
    return accepted ? 1 : 0;
}
