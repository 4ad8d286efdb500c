// Box sweeps, floor and ceiling probes and the position test: the queries a box move is built from.
// Candidates come from the grid cells under the box: polyobjects, then world faces in mid-height
// order (each walk starts with a search and stops on a running bound), then actors.
#include <emmintrin.h>
#include <cmath>
#include <cstddef>
#include "game/ph_grid.h"
#include "game/physics.h"

static inline f32 Dot3(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static inline f32 Sign(const MapFace* f) { return (f->flags & FF_REVERSED) ? -1.0f : 1.0f; }

static bool Passable(const PH_MoveRecord* r, const MapFace* f) {
    return (f->flags & FF_NOCLIP) || ((f->flags & FF_HIDDEN) && !(r->flags2 & AF2_CLIPHIDDEN));
}

// Candidate walks -----------------------------------------------------------------------------------

// Each polyobject under the rectangle once, its actor not the ignored one.
template <class Fn>
static bool ForEachPoly(PH_MoveRecord* r, const i32 rect[4], Fn fn) {
    bool stop = false;
    for (i32 y = rect[1]; y <= rect[3] && !stop; y++)
        for (i32 x = rect[0]; x <= rect[2] && !stop; x++) {
            i32 steps = 0;
            for (i32 n = A_PolyGridFirst(x, y); n >= 0 && steps < A_POLYNODES && !stop; n = PH_PolyNodeNext(n), steps++) {
                Actor* pa = PH_PolyNodeActor(n);
                if (!pa || pa == r->ignorePoly) continue;
                Polyobj* p = RV_GetPolyFromActor(pa);
                if (!p || p->visitStamp == ph_VisitStamp) continue;
                p->visitStamp = ph_VisitStamp;
                stop = fn(p);
            }
        }
    ph_VisitStamp++;
    return stop;
}

// The box's sides four times over, for the first test of a face walk: FaceMeetsBox's compares on
// the grid's copy of the bounds, four entries at once.
template <i32 Axes>
struct FaceGroupLanes {
    __m128 lo[Axes], hi[Axes];
    explicit FaceGroupLanes(const PH_MoveRecord* r) {
        for (i32 k = 0; k < Axes; k++) {
            lo[k] = _mm_set1_ps(r->boxMin[k]);
            hi[k] = _mm_set1_ps(r->boxMax[k]);
        }
    }
    // The lanes whose face meets the box.
    u32 Meets(const PH_FaceGroup& g) const {
        __m128 out = _mm_setzero_ps();
        for (i32 k = 0; k < Axes; k++)
            out = _mm_or_ps(out, _mm_or_ps(_mm_cmpgt_ps(_mm_load_ps(g.mins[k]), hi[k]),
                                           _mm_cmplt_ps(_mm_load_ps(g.maxs[k]), lo[k])));
        return (u32)_mm_movemask_ps(out) ^ 0xFu;
    }
};

// The lanes of a group from lane `first` on in the step's direction, and before lane `end` (upward).
template <i32 Step>
static inline u32 LanesFrom(i32 first, i32 end) {
    return Step > 0 ? (0xFu << first) & (end >= 4 ? 0xFu : (1u << end) - 1) : (2u << first) - 1;
}
template <i32 Step>
static inline i32 NextLane(u32 m) {
    return Step > 0 ? __builtin_ctz(m) : 31 - __builtin_clz(m);
}

// The entries of one cell from entry i on, upward (Step 1) or downward (Step -1), while keep (entry)
// holds, handing fn each face that meets the box once; true when fn asked to stop. Sixteen entries
// at a time are passed over on their summary, four at a time on their group; only the faces that
// meet the box are read. Along a walk keep's bound only narrows, and only a call of fn moves it, so
// testing it at the first entry of each sixteen and at each face taken stops where testing every
// entry would. A face passed over would fail fn's first test: it is left unmarked, to fail again
// wherever else it is met.
template <i32 Step, i32 Axes, class Keep, class Fn>
static bool WalkCellFaces(const FaceCell* e, const PH_FaceGroup* g, const PH_FaceGroup* sums, i32 count, i32 i,
                          const FaceGroupLanes<Axes>& box, Keep keep, Fn fn) {
    if (i < 0 || i >= count) return false;
    const i32 groups = (count + 3) >> 2;
    for (i32 top = i & ~15; top >= 0 && top < count; top += 16 * Step) {
        const i32 first = Step > 0 ? (i > top ? i : top) : (i < top + 15 ? i : top + 15);
        if (!keep(e[first])) return false;
        u32 gm = box.Meets(sums[top >> 4]) & LanesFrom<Step>((first - top) >> 2, groups - (top >> 2));
        while (gm) {
            const i32 group = NextLane<Step>(gm);
            gm &= ~(1u << group);
            const i32 base = top + 4 * group;
            const i32 from = Step > 0 ? (first > base ? first : base) : (first < base + 3 ? first : base + 3);
            u32 m = box.Meets(g[base >> 2]) & LanesFrom<Step>(from - base, count - base);
            while (m) {
                const i32 lane = NextLane<Step>(m);
                m &= ~(1u << lane);
                const FaceCell& entry = e[base + lane];
                if (!keep(entry)) return false;
                MapFace* f = entry.face;
                if (f->visitStamp == ph_VisitStamp) continue;
                f->visitStamp = ph_VisitStamp;
                if (fn(f)) return true;
            }
        }
    }
    return false;
}

// The world faces of each cell that meet the record's box on its first axes, from the start the
// search gives while keep (entry) holds; each face once.
template <i32 Axes, class Start, class Keep, class Fn>
static bool ForEachFaceDown(const PH_MoveRecord* r, const i32 rect[4], Start start, Keep keep, Fn fn) {
    const FaceGroupLanes<Axes> box(r);
    const PH_FaceCells cells = PH_TakeFaceCells();
    bool stop = false;
    for (i32 y = rect[1]; y <= rect[3] && !stop; y++)
        for (i32 x = rect[0]; x <= rect[2] && !stop; x++) {
            const FaceCell* e;
            const PH_FaceGroup *g, *sums;
            i32 count;
            if (!cells.Faces(x, y, &e, &g, &sums, &count)) continue;
            stop = WalkCellFaces<1>(e, g, sums, count, start(e, count), box, keep, fn);
        }
    ph_VisitStamp++;
    return stop;
}

static bool ActorCandidate(const PH_MoveRecord* r, const Actor* a, i32 index) {
    if (!(a->FLAGS & AF_SOLID) || (a->FLAGS & AF_POLYOBJ)) return false;
    if (a->owner == r->actorIndex || index == r->actorIndex || r->owner == index) return false;
    return !(r->owner == a->owner && r->owner != -1);
}

// Same test as PH_BoxesOverlap, inlined: the actor walks call it for nearly every actor of the map.
static inline bool Overlap(const f32* amin, const f32* amax, const f32* bmin, const f32* bmax, i32 axes) {
    for (i32 k = 0; k < axes; k++)
        if (amin[k] > bmax[k] || amax[k] < bmin[k]) return false;
    return true;
}

// The same for a face's bounds against the record's box, every compare at once: a face walk meets
// faces on both sides of the box, and a branch per compare would guess wrong half the time. Each
// four-wide read runs on into the next fields of the face and of the record; those lanes are dropped.
static inline bool FaceMeetsBox(const MapFace* face, const PH_MoveRecord* r, i32 axes) {
    static_assert(offsetof(MapFace, maxs) == offsetof(MapFace, mins) + 12 && offsetof(MapFace, plane) > offsetof(MapFace, maxs));
    static_assert(offsetof(PH_MoveRecord, boxMax) == offsetof(PH_MoveRecord, boxMin) + 12 &&
                  sizeof(PH_MoveRecord) >= offsetof(PH_MoveRecord, boxMax) + 16);
    const __m128 out = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(face->mins), _mm_loadu_ps(r->boxMax)),
                                 _mm_cmplt_ps(_mm_loadu_ps(face->maxs), _mm_loadu_ps(r->boxMin)));
    return (_mm_movemask_ps(out) & ((1 << axes) - 1)) == 0;
}

f32 ph_ActorReach = -1, ph_ActorShortest = 0;

void PH_MeasureActors(f32* reach, f32* shortest) {
    *reach = -1;
    *shortest = -PH_BIG;
    if (!a_ActorPool) return;
    f32 most = 0, least = PH_BIG;
    bool finite = true;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const f32 rad = a_ActorPool[i].RAD, height = a_ActorPool[i].HEIGHT;
        finite &= rad <= 1e30f && height >= -1e30f;
        most = rad > most ? rad : most;
        least = height < least ? height : least;
    }
    if (!finite) return;
    *reach = most;
    *shortest = least;
}

// The pool is measured when a walk first asks within the scope: a pass of resting actors never does.
static i32 ph_ReachDepth;
static bool ph_ReachPending;

void PH_OpenReachScope() {
    if (ph_ReachDepth++ == 0) {
        ph_ReachPending = true;
        A_NewGridBoxStamp();   // scripts and loads wrote records since the last scope
    }
}

void PH_CloseReachScope() {
    if (ph_ReachDepth > 0 && --ph_ReachDepth == 0) {
        ph_ActorReach = -1;
        ph_ReachPending = false;
    }
}

static f32 ActorReach() {
    if (ph_ReachPending) {
        ph_ReachPending = false;
        PH_MeasureActors(&ph_ActorReach, &ph_ActorShortest);
        A_RefreshGridRanges();   // a script may have moved a listed actor out of its cell's range
    }
    return ph_ActorReach;
}

// Positions in a cell's range against a height, with room for rounding.
static inline f64 ZMargin(f64 a, f64 b) { return 1.0 + 1e-6 * (std::fabs(a) + std::fabs(b)); }

// Whether every actor whose position lies in a cell's range is farther than reach (and a margin for
// rounding) from the box in x or y, so that every reject of the walks below would refuse it: the
// sweep's and probes' bounds tests read boxMin and boxMax; the position test's distance test asks
// for less than the sum of the radii, and the box holds its radius.
// Both axes at once, each lane the same double operations as one axis alone.
static inline bool CellOutOfReach(const A_CellRange& cell, __m128d reach, __m128d boxMin, __m128d boxMax) {
    const __m128d lo = _mm_cvtps_pd(_mm_setr_ps(cell.lo[0], cell.lo[1], 0, 0));
    const __m128d hi = _mm_cvtps_pd(_mm_setr_ps(cell.hi[0], cell.hi[1], 0, 0));
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d margin = _mm_add_pd(
        _mm_set1_pd(1.0),
        _mm_mul_pd(_mm_set1_pd(1e-6), _mm_add_pd(_mm_add_pd(_mm_andnot_pd(sign, lo), _mm_andnot_pd(sign, hi)), reach)));
    const __m128d beyond = _mm_cmpgt_pd(_mm_sub_pd(_mm_sub_pd(lo, reach), margin), boxMax);
    const __m128d before = _mm_cmplt_pd(_mm_add_pd(_mm_add_pd(hi, reach), margin), boxMin);
    return _mm_movemask_pd(_mm_or_pd(beyond, before)) != 0;
}

// The actors of a gathered list in its order, four at a time: lanes (x, y, rad) gives the mask of
// those miss would surely refuse, the others meet miss and the full tests.
template <class Lanes, class Miss, class Fn>
static bool TestLanes(PH_MoveRecord* r, const u16* list, i32 count, Lanes lanes, Miss miss, Fn fn) {
    const auto box = [](i32 i) -> const Actor& { return a_ActorPool[i]; };
    for (i32 i = 0; i < count; i += 4) {
        const auto &b0 = box(list[i]), &b1 = box(list[i + 1]), &b2 = box(list[i + 2]), &b3 = box(list[i + 3]);
        const i32 refused = lanes(_mm_setr_ps(b0.POS[0], b1.POS[0], b2.POS[0], b3.POS[0]),
                                  _mm_setr_ps(b0.POS[1], b1.POS[1], b2.POS[1], b3.POS[1]),
                                  _mm_setr_ps(b0.RAD, b1.RAD, b2.RAD, b3.RAD));
        for (u32 left = ~(u32)refused & (count - i >= 4 ? 15u : (1u << (count - i)) - 1); left; left &= left - 1) {
            const i32 ai = list[i + __builtin_ctz(left)];
            if (!miss(&box(ai)) && ActorCandidate(r, &a_ActorPool[ai], ai) && fn(&a_ActorPool[ai])) return true;
        }
    }
    return false;
}

// What miss reads of a compact copy, by the record's names.
struct RunBox {
    f32 POS[3];
    f32 RAD, HEIGHT;
};

// The same for a cell's run of compact copies (see A_GetCellRun), which holds the list backwards:
// read four at a time from its end, each read's lanes are the list's next four from lane 3 down.
template <class Lanes, class Miss, class Fn>
static bool TestRun(PH_MoveRecord* r, i32 start, i32 count, Lanes lanes, Miss miss, Fn fn) {
    const A_RunSlots& s = *a_RunSlots;
    for (i32 end = start + count; end > start; end -= 4) {
        const i32 at = end - 4;   // at least A_RUNFLOOR slots lie below every run
        const i32 refused = lanes(_mm_loadu_ps(&s.x[at]), _mm_loadu_ps(&s.y[at]), _mm_loadu_ps(&s.rad[at]));
        u32 left = ~(u32)refused & (end - start >= 4 ? 15u : (15u << (4 - (end - start))) & 15u);
        while (left) {
            const i32 lane = 31 - __builtin_clz(left);
            left &= ~(1u << lane);
            const i32 slot = at + lane, ai = s.actor[slot];
            const RunBox b{{s.x[slot], s.y[slot], s.z[slot]}, s.rad[slot], s.height[slot]};
            if (!miss(&b) && ActorCandidate(r, &a_ActorPool[ai], ai) && fn(&a_ActorPool[ai])) return true;
        }
    }
    return false;
}

// Actors of the rectangle grown by a cell: an actor is linked only into the cell of its position.
// miss (box) is a cheap, pure reject run before anything else, on the record or on its compact copy
// (POS, RAD, HEIGHT alike). A cell's actors are tested four at a time (a lane that is not a number is
// never refused): no test writes a record, so reading four ahead reads what the one-by-one walk
// would. Within a reach scope a listed actor moves only unlinked or through physics, and no radius
// or height changes, so the cell's run of compact copies stands for its list; outside, the list is
// gathered and the records read.
// cellMiss (range) may pass over a whole cell from the range of its actors' positions (see
// A_CellRange) when it knows that miss would refuse each of them.
template <class CellMiss, class Lanes, class Miss, class Fn>
static bool ForEachActor(PH_MoveRecord* r, const i32 rect[4], CellMiss cellMiss, Lanes lanes, Miss miss, Fn fn) {
    if (!a_ActorPool) return false;
    i32 x0 = rect[0] > 0 ? rect[0] - 1 : 0, y0 = rect[1] > 0 ? rect[1] - 1 : 0;
    i32 x1 = rect[2] + 1 < rv_FaceGridWidth ? rect[2] + 1 : rv_FaceGridWidth - 1;
    i32 y1 = rect[3] + 1 < rv_FaceGridHeight ? rect[3] + 1 : rv_FaceGridHeight - 1;
    const f32 reach = ActorReach();
    const __m128d reachLanes = _mm_set1_pd(reach);
    const __m128d boxMin = _mm_cvtps_pd(_mm_setr_ps(r->boxMin[0], r->boxMin[1], 0, 0));
    const __m128d boxMax = _mm_cvtps_pd(_mm_setr_ps(r->boxMax[0], r->boxMax[1], 0, 0));
    for (i32 y = y0; y <= y1; y++)
        for (i32 x = x0; x <= x1; x++) {
            A_CellRange* cell = A_ListedCell(x, y);
            if (reach >= 0 && cell && (CellOutOfReach(*cell, reachLanes, boxMin, boxMax) || cellMiss(*cell)))
                continue;
            if (ph_ReachDepth > 0) {
                if (!cell) continue;
                if (cell->runStamp != a_GridBoxStamp) A_TakeRunCopies(cell);
                if (TestRun(r, cell->runStart, cell->runCount, lanes, miss, fn)) return true;
                continue;
            }
            u16 list[MAX_ACTORS + 3];
            i32 count = 0;
            for (i32 ai = A_GridFirst(x, y); ai >= 0 && count < MAX_ACTORS; ai = (i32)a_GridNextLinks[ai] - 1) {
                __builtin_prefetch(&a_ActorPool[ai].POS);   // on its way while the list is gathered
                list[count++] = (u16)ai;
            }
            if (!count) continue;
            for (i32 k = count; k < count + 3; k++) list[k] = list[0];   // lanes past the end
            if (TestLanes(r, list, count, lanes, miss, fn)) return true;
        }
    return false;
}

// Lanes for a walk that refuses by the full tests alone.
static inline i32 NoLanesRefused(__m128, __m128, __m128) { return 0; }

// The lanes SweepActorMisses surely refuses: its x and y tests, the same operations four at a time.
// Each lane test takes the box's sides once a walk: no candidate's full test moves them.
struct SweepLanes {
    __m128 lo0, hi0, lo1, hi1;
    explicit SweepLanes(const PH_MoveRecord* r)
        : lo0(_mm_set1_ps(r->boxMin[0])), hi0(_mm_set1_ps(r->boxMax[0])), lo1(_mm_set1_ps(r->boxMin[1])),
          hi1(_mm_set1_ps(r->boxMax[1])) {}
    i32 operator()(__m128 x, __m128 y, __m128 rad) const {
        const __m128 e = _mm_add_ps(rad, _mm_set1_ps(0.001f));
        __m128 m = _mm_or_ps(_mm_cmpgt_ps(_mm_sub_ps(x, e), hi0), _mm_cmplt_ps(_mm_add_ps(x, e), lo0));
        m = _mm_or_ps(m, _mm_cmpgt_ps(_mm_sub_ps(y, e), hi1));
        m = _mm_or_ps(m, _mm_cmplt_ps(_mm_add_ps(y, e), lo1));
        return _mm_movemask_ps(m);
    }
};

// The lanes PoolFaceMisses surely refuses by x and y: a span from v - rad to v + rad (held to
// PH_BIG) wholly beyond the box's side.
struct SpanBeyond {
    __m128 lo, hi, loOn, hiOn;   // a side at PH_BIG or beyond refuses nothing
    SpanBeyond(f32 low, f32 high)
        : lo(_mm_set1_ps(low)), hi(_mm_set1_ps(high)), loOn(-PH_BIG < low ? AllLanes() : _mm_setzero_ps()),
          hiOn(PH_BIG > high ? AllLanes() : _mm_setzero_ps()) {}
    static __m128 AllLanes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
    __m128 operator()(__m128 v, __m128 rad) const {
        const __m128 v0 = _mm_sub_ps(v, rad), v1 = _mm_add_ps(v, rad);
        const __m128 above = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(v0, hi), _mm_cmpgt_ps(v1, hi)), hiOn);
        const __m128 below = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(v0, lo), _mm_cmplt_ps(v1, lo)), loOn);
        return _mm_or_ps(above, below);
    }
};

struct PoolFaceLanes {
    SpanBeyond x, y;
    explicit PoolFaceLanes(const PH_MoveRecord* r) : x(r->boxMin[0], r->boxMax[0]), y(r->boxMin[1], r->boxMax[1]) {}
    i32 operator()(__m128 vx, __m128 vy, __m128 rad) const { return _mm_movemask_ps(_mm_or_ps(x(vx, rad), y(vy, rad))); }
};

// The bounds PH_FaceBounds gives a pool face's axis spanning lo..hi (from the first vertex's value to
// the second's), reproduced without building the face.
static inline void PoolSpan(f32 v0, f32 v1, f32* lo, f32* hi) {
    *lo = PH_BIG;
    *hi = -PH_BIG;
    if (v0 < *lo) *lo = v0;
    if (v1 < *lo) *lo = v1;
    if (v0 > *hi) *hi = v0;
    if (v1 > *hi) *hi = v1;
}

// Whether the square face of an actor at height z lies outside what PH_ProbeFaceDown/Up would look at:
// the same bounds tests, done before a pool face is taken for it.
template <class Box>
static inline bool PoolFaceMisses(const PH_MoveRecord* r, const Box* a, f32 z, f32 zmin, f32 zmax) {
    f32 mins[3], maxs[3];
    PoolSpan(a->POS[0] - a->RAD, a->POS[0] + a->RAD, &mins[0], &maxs[0]);
    PoolSpan(a->POS[1] - a->RAD, a->POS[1] + a->RAD, &mins[1], &maxs[1]);
    PoolSpan(z, z, &mins[2], &maxs[2]);
    if (!Overlap(mins, maxs, r->boxMin, r->boxMax, 2)) return true;
    return !(mins[2] <= zmax) || !(maxs[2] >= zmin);
}

// Per-candidate tests --------------------------------------------------------------------------------

static void CopyPlane(MapPlane* out, const MapPlane* like, const f32* plane) {
    *out = *like;
    for (i32 k = 0; k < 3; k++) out->normal[k] = plane[k];
    out->dist = plane[3];
}

void PH_SweptBoxBounds(PH_MoveRecord* r) {
    f32 rr = r->radius;
    r->boxMin[0] = r->pos[0] - rr - 1;
    r->boxMin[1] = r->pos[1] - rr - 1;
    r->boxMin[2] = r->pos[2] - 1;
    r->boxMax[0] = r->pos[0] + rr + 1;
    r->boxMax[1] = r->pos[1] + rr + 1;
    r->boxMax[2] = r->pos[2] + r->height + 1;
    for (i32 k = 0; k < 3; k++) {
        if (r->delta[k] >= 0) r->boxMax[k] += r->delta[k];
        else r->boxMin[k] += r->delta[k];
    }
}

i32 PH_SweepFace(PH_MoveRecord* r, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact, f32 limit) {
    if (!FaceMeetsBox(face, r, 3)) return 0;
    const MapPlane* pl = face->plane;
    f32 s = Sign(face);
    if (Dot3(r->delta, pl->normal) * s > 0) return 0;   // moving away
    f32 c[3] = {r->pos[0], r->pos[1], r->pos[2] + r->height * 0.5f};
    if (!((Dot3(pl->normal, c) - pl->dist) * s >= -0.0001f)) return 0;
    PH_FlipFace(face);
    f32 plane[4], t = 0, edge[6] = {0, 0, 0, 0, 0, 0};
    i32 result;
    if (!(r->flags & AF_PLAYER)) {
        PH_ExpandFaceEdges(face, r->radius, r->height);
        result = PH_ClipRayToFace(c, r->delta, face, limit, plane, &t);
    } else {
        f32 ray[6] = {c[0], c[1], c[2], 0, 0, 0};
        f32 len = sqrtf(Dot3(r->delta, r->delta));
        for (i32 k = 0; k < 3; k++) ray[3 + k] = len > 0 ? r->delta[k] / len : 0;
        result = PH_PlayerSweepFace(face, ray, r->radius, r->height, plane, limit, &t, edge, 1);
    }
    if (result) {
        contact->hit = 1;
        contact->kind = (u8)kind;
        contact->actor = actor;
        contact->face = face;
        contact->dist = t;
        CopyPlane(&contact->plane, face->plane, plane);
        contact->feature = (u8)result;
        for (i32 k = 0; k < 6; k++) contact->edge[k] = edge[k];
    }
    PH_FlipFaceUncached(face);
    return result ? 1 : 0;
}

i32 PH_SweepPolyobject(PH_MoveRecord* r, Polyobj* poly, PH_ContactRecord* contact, f32 limit) {
    if (!poly->owner || !Overlap(poly->mins, poly->maxs, r->boxMin, r->boxMax, 3)) return 0;
    i32 any = 0;
    for (i32 f = 0; f < poly->numFaces; f++)
        if (PH_SweepFace(r, &poly->firstFace[f], PHK_POLY, poly->owner, contact, limit)) {
            any = 1;
            limit = contact->dist;
        }
    return any;
}

// The bounds tests of an actor sweep, x and y first: they reject nearly every actor of a crowd.
template <class Box>
static inline bool SweepActorMisses(const PH_MoveRecord* r, const Box* a) {
    f32 e = a->RAD + 0.001f;
    f32 amin[2] = {a->POS[0] - e, a->POS[1] - e};
    f32 amax[2] = {a->POS[0] + e, a->POS[1] + e};
    if (!Overlap(amin, amax, r->boxMin, r->boxMax, 2)) return true;
    f32 h = r->height;
    if (!(a->POS[2] + a->HEIGHT + h * 0.5f + 0.001f >= r->boxMin[2])) return true;
    return !(a->POS[2] - h * 0.5f - 0.001f <= r->boxMax[2]);
}

i32 PH_SweepActor(PH_MoveRecord* r, Actor* a, PH_ContactRecord* contact, f32 limit) {
    if (SweepActorMisses(r, a)) return 0;
    f32 h = r->height;
    f32 len = sqrtf(Dot3(r->delta, r->delta));
    f32 ray[6] = {r->pos[0], r->pos[1], r->pos[2] + h * 0.5f, 0, 0, 0};
    for (i32 k = 0; k < 3; k++) ray[3 + k] = len > 0 ? r->delta[k] / len : 0;
    f32 cyl[5] = {a->POS[0], a->POS[1], a->POS[2] - h * 0.5f, r->radius + a->RAD, a->HEIGHT + h};
    f32 p[3], t, plane[4];
    if (!PH_RayCylinderIntersect(ray, cyl, p, &t, plane) || !(t < limit)) return 0;
    contact->hit = 1;
    contact->dist = t;
    contact->face = nullptr;
    contact->kind = PHK_ACTOR;
    contact->actor = a;
    contact->feature = 1;
    contact->plane = MapPlane{};
    for (i32 k = 0; k < 3; k++) contact->plane.normal[k] = plane[k];
    contact->plane.dist = plane[3];
    return 1;
}

void PH_SweepBox(PH_MoveRecord* r) {
    f32 len = sqrtf(Dot3(r->delta, r->delta));
    if (r->flags & AF_NOCLIP) return;
    if (!(len >= 0.001f)) {
        // Too short to sweep (or not a number): no displacement at all.
        r->delta[0] = r->delta[1] = r->delta[2] = 0;
        return;
    }
    r->hit.hit = 0;
    r->hit.dist = len;
    i32 rect[4];
    PH_GridRectForMove(rect, r->pos, r->delta, r->radius);
    f32 best = len;
    if (r->clipMask & CLIP_POLYOBJS)
        ForEachPoly(r, rect, [&](Polyobj* p) {
            PH_ContactRecord c{};
            c.dist = best;
            if (!PH_SweepPolyobject(r, p, &c, best)) return false;
            if (Passable(r, c.face) || (p->owner && (p->owner->FLAGS & AF_NOCLIP))) {
                c.handled = 0;
                PH_AddContact(r, &c);
            } else {
                r->hit = c;
                best = c.dist;
            }
            return false;
        });
    // One record for the face and actor candidates: a miss writes nothing into it, so it is cleared
    // again only after a hit.
    PH_ContactRecord c{};
    if (r->clipMask & CLIP_WORLD) {
        f32 bottom = r->pos[2], top = r->pos[2] + r->height;
        if (r->delta[2] >= 0) top += r->delta[2];
        else bottom += r->delta[2];
        ForEachFaceDown<3>(
            r, rect, [&](const FaceCell* e, i32 n) { return PH_FindSortedZ(top, e, n); },
            [&](const FaceCell& e) { return !(e.maxTopFromHere < bottom); },
            [&](MapFace* f) {
                if (Passable(r, f)) return false;   // a hit there would be ignored
                if (PH_SweepFace(r, f, PHK_WORLD, nullptr, &c, best)) {
                    r->hit = c;
                    best = c.dist;
                    c = PH_ContactRecord{};
                }
                return false;
            });
    }
    if (r->clipMask & CLIP_ACTORS)
        ForEachActor(r, rect, [](const A_CellRange&) { return false; },
                     SweepLanes(r),
                     [&](const auto* a) { return SweepActorMisses(r, a); },
                     [&](Actor* a) {
            if (PH_SweepActor(r, a, &c, best)) {
                r->hit = c;
                best = c.dist;
                c = PH_ContactRecord{};
            }
            return false;
        });
}

// Keeps the nearer of the contact and a new hit.
static void KeepNearest(PH_ContactRecord* contact, i32 kind, MapFace* face, Actor* actor, const MapPlane* like,
                        const f32* plane, f32 t, i32 feature, const f32* edge) {
    if (contact->hit && contact->dist <= t) return;
    contact->kind = (u8)kind;
    CopyPlane(&contact->plane, like, plane);
    contact->dist = t;
    contact->hit = 1;
    contact->face = face;
    contact->actor = actor;
    contact->feature = (u8)feature;
    for (i32 k = 0; k < 6; k++) contact->edge[k] = edge[k];
}

// The straight cast of a probe from the box centre along (0, 0, dirZ).
static i32 ProbeCast(PH_MoveRecord* r, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact, f32 reach,
                     f32 dirZ) {
    PH_FlipFace(face);
    f32 c[3] = {r->pos[0], r->pos[1], r->pos[2] + r->height * 0.5f};
    f32 dir[3] = {0, 0, dirZ};
    f32 plane[4], t = 0, edge[6] = {0, 0, 0, 0, 0, 0};
    i32 result;
    if (!(r->flags & AF_PLAYER)) {
        PH_ExpandFaceEdges(face, r->radius, r->height);
        result = PH_ClipRayToFace(c, dir, face, reach, plane, &t);
    } else {
        f32 ray[6] = {c[0], c[1], c[2], 0, 0, dirZ};
        result = PH_PlayerSweepFace(face, ray, r->radius, r->height, plane, reach, &t, edge, 1);
    }
    if (result) KeepNearest(contact, kind, face, actor, face->plane, plane, t, result, edge);
    PH_FlipFaceUncached(face);
    return result ? 1 : 0;
}

i32 PH_ProbeFaceDown(PH_MoveRecord* r, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact, f32 reach) {
    if (!FaceMeetsBox(face, r, 2)) return 0;
    if (!(face->mins[2] <= r->pos[2] + r->height) || !(face->maxs[2] >= r->pos[2] - reach)) return 0;
    if (Passable(r, face) || !(face->plane->normal[2] * Sign(face) >= 0.001f)) return 0;
    return ProbeCast(r, face, kind, actor, contact, reach, -1.0f);
}

// Faces that can stop a rise: those whose front looks down (ceilings, actors' bottoms).
i32 PH_ProbeFaceUp(PH_MoveRecord* r, MapFace* face, i32 kind, Actor* actor, PH_ContactRecord* contact, f32 reach) {
    if (!FaceMeetsBox(face, r, 2)) return 0;
    if (!(face->mins[2] <= r->pos[2] + r->height + reach) || !(face->maxs[2] >= r->pos[2])) return 0;
    if (Passable(r, face) || !(face->plane->normal[2] * Sign(face) <= -0.001f)) return 0;
    return ProbeCast(r, face, kind, actor, contact, reach, 1.0f);
}

void PH_ProbeFloor(PH_MoveRecord* r, f32 reach) {
    r->ground.hit = 0;
    r->ground.dist = reach;
    i32 rect[4];
    if ((r->flags & AF_NOCLIP) || !PH_GridRectForRadius(rect, r->pos, r->radius)) return;
    PH_ContactRecord* g = &r->ground;
    if (r->clipMask & CLIP_POLYOBJS)
        ForEachPoly(r, rect, [&](Polyobj* p) {
            if (!p->owner || !Overlap(p->mins, p->maxs, r->boxMin, r->boxMax, 2)) return false;
            for (i32 f = 0; f < p->numFaces; f++) PH_ProbeFaceDown(r, &p->firstFace[f], PHK_POLY, p->owner, g, g->dist);
            return false;
        });
    if (r->clipMask & CLIP_WORLD) {
        f32 z = r->pos[2], top = z + r->height;
        ForEachFaceDown<2>(
            r, rect, [&](const FaceCell* e, i32 n) { return PH_FindFloorStart(top, e, n); },
            [&](const FaceCell& e) { return !(e.floorTopFromHere < z - g->dist); },
            [&](MapFace* f) {
                PH_ProbeFaceDown(r, f, PHK_WORLD, nullptr, g, g->dist);
                return false;
            });
    }
    if (r->clipMask & CLIP_ACTORS)
        ForEachActor(
            r, rect,
            // Tops all above the box's bottom: every actor of the cell fails the first test below.
            [&](const A_CellRange& cell) {
                const f64 low = (f64)cell.lo[2] + ph_ActorShortest;
                return low - ZMargin(low, r->pos[2]) > r->pos[2];
            },
            PoolFaceLanes(r),
            [&](const auto* a) {
                f32 z = a->POS[2] + a->HEIGHT;
                return !(z <= r->pos[2]) || PoolFaceMisses(r, a, z, r->pos[2] - g->dist, r->pos[2] + r->height);
            },
            [&](Actor* a) {
            if (a->POS[2] + a->HEIGHT <= r->pos[2]) {
                MapFace* top;
                PH_ActorTopFace(a, &top);
                PH_ProbeFaceDown(r, top, PHK_ACTOR, a, g, g->dist);
            }
            return false;
        });
}

void PH_ProbeCeiling(PH_MoveRecord* r, f32 reach) {
    r->ceiling.hit = 0;
    r->ceiling.dist = reach;
    i32 rect[4];
    if ((r->flags & AF_NOCLIP) || !PH_GridRectForRadius(rect, r->pos, r->radius)) return;
    PH_ContactRecord* c = &r->ceiling;
    if (r->clipMask & CLIP_POLYOBJS)
        ForEachPoly(r, rect, [&](Polyobj* p) {
            if (!p->owner || !Overlap(p->mins, p->maxs, r->boxMin, r->boxMax, 2)) return false;
            for (i32 f = 0; f < p->numFaces; f++) PH_ProbeFaceUp(r, &p->firstFace[f], PHK_POLY, p->owner, c, c->dist);
            return false;
        });
    if (r->clipMask & CLIP_WORLD) {
        // From the cell's lowest entry upward, so that no face that could stop the rise is skipped,
        // until every face left starts above the reach.
        f32 top = r->pos[2] + r->height;
        const FaceGroupLanes<2> box(r);
        const PH_FaceCells cells = PH_TakeFaceCells();
        for (i32 y = rect[1]; y <= rect[3]; y++)
            for (i32 x = rect[0]; x <= rect[2]; x++) {
                const FaceCell* e;
                const PH_FaceGroup *g, *sums;
                i32 count;
                if (!cells.Faces(x, y, &e, &g, &sums, &count)) continue;
                if (!rv_FaceGridHasCeiling[y * rv_FaceGridWidth + x]) continue;
                WalkCellFaces<-1>(
                    e, g, sums, count, count - 1, box, [&](const FaceCell& entry) { return !(entry.minBottomToHere > top + c->dist); },
                    [&](MapFace* f) {
                        PH_ProbeFaceUp(r, f, PHK_WORLD, nullptr, c, c->dist);
                        return false;
                    });
            }
        ph_VisitStamp++;
    }
    if (r->clipMask & CLIP_ACTORS)
        ForEachActor(
            r, rect,
            // Bottoms all below the box's top, or all beyond the reach above it.
            [&](const A_CellRange& cell) {
                const f64 top = (f64)r->pos[2] + r->height, limit = top + c->dist;
                return (f64)cell.hi[2] + ZMargin(cell.hi[2], top) < top || (f64)cell.lo[2] - ZMargin(cell.lo[2], limit) > limit;
            },
            PoolFaceLanes(r),
            [&](const auto* a) {
                f32 z = a->POS[2];
                return !(z >= r->pos[2] + r->height) ||
                       PoolFaceMisses(r, a, z, r->pos[2], r->pos[2] + r->height + c->dist);
            },
            [&](Actor* a) {
            if (a->POS[2] >= r->pos[2] + r->height) {
                MapFace* bottom;
                PH_ActorBottomFace(a, &bottom);
                PH_ProbeFaceUp(r, bottom, PHK_ACTOR, a, c, c->dist);
            }
            return false;
        });
}

// Position tests ------------------------------------------------------------------------------------

i32 PH_OverlapFace(PH_MoveRecord* r, MapFace* face) {
    if (!FaceMeetsBox(face, r, 3)) return 0;
    PH_FlipFace(face);
    f32 c[3] = {r->pos[0], r->pos[1], r->pos[2] + r->height * 0.5f};
    i32 o = PH_PointOverlapsFace(face, c, r->radius, r->height);
    PH_FlipFaceUncached(face);
    return o;
}

i32 PH_OverlapActor(PH_MoveRecord* r, Actor* a) {
    if (!(a->POS[2] - 5.0f <= r->pos[2] + r->height) || !(r->pos[2] - 0.5f <= a->POS[2] + a->HEIGHT)) return 0;
    f32 dx = a->POS[0] - r->pos[0], dy = a->POS[1] - r->pos[1];
    f32 d = sqrtf(dx * dx + dy * dy);
    return d + 1 < r->radius + a->RAD && d > 0.5f ? 1 : 0;
}

i32 PH_TestPosition(PH_MoveRecord* r) {
    if (r->flags & AF_NOCLIP) return 0;
    i32 rect[4];
    if (!PH_GridRectForRadius(rect, r->pos, r->radius)) return 0;
    PH_SweptBoxBounds(r);
    r->hit.hit = 0;
    r->hit.dist = 0;
    if ((r->clipMask & CLIP_POLYOBJS) && ForEachPoly(r, rect, [&](Polyobj* p) {
            for (i32 f = 0; f < p->numFaces; f++)
                if (PH_OverlapFace(r, &p->firstFace[f])) return true;
            return false;
        }))
        return 1;
    if (r->clipMask & CLIP_WORLD) {
        f32 bottom = r->pos[2], top = r->pos[2] + r->height;
        if (r->delta[2] >= 0) top += r->delta[2];
        else bottom += r->delta[2];
        if (ForEachFaceDown<3>(
                r, rect, [&](const FaceCell* e, i32 n) { return PH_FindSortedZ(top, e, n); },
                [&](const FaceCell& e) { return !(e.maxTopFromHere < bottom); },
                [&](MapFace* f) { return PH_OverlapFace(r, f) != 0; }))
            return 1;
    }
    if ((r->clipMask & CLIP_ACTORS) &&
        ForEachActor(r, rect, [](const A_CellRange&) { return false; }, NoLanesRefused, [](const auto*) { return false; },
                     [&](Actor* a) { return PH_OverlapActor(r, a) != 0; }))
        return 1;
    return 0;
}
