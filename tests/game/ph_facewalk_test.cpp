// The world face walks of the sweep, the probes and the position test read physics' copy of the
// grid's face bounds: held here to the walks that read every entry's face (a reference copy below),
// on a room of many faces, and to the grid of the level loaded now, never one loaded before.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "game/ph_grid.h"
#include "tests/game/ph_trace_room.h"

namespace {

using phtest::RoomTest;

// The walks as they read the grid before its bounds were copied: every entry's face is read and
// its bounds tested one face at a time.
namespace ref {

bool Passable(const PH_MoveRecord* r, const MapFace* f) {
    return (f->flags & FF_NOCLIP) || ((f->flags & FF_HIDDEN) && !(r->flags2 & AF2_CLIPHIDDEN));
}

bool Meets(const MapFace* f, const PH_MoveRecord* r, i32 axes) {
    for (i32 k = 0; k < axes; k++)
        if (f->mins[k] > r->boxMax[k] || f->maxs[k] < r->boxMin[k]) return false;
    return true;
}

template <class Start, class Keep, class Fn>
bool ForEachFaceDown(const i32 rect[4], Start start, Keep keep, Fn fn) {
    bool stop = false;
    for (i32 y = rect[1]; y <= rect[3] && !stop; y++)
        for (i32 x = rect[0]; x <= rect[2] && !stop; x++) {
            const FaceCell* e;
            i32 count;
            if (!PH_CellEntries(x, y, &e, &count) || !count) continue;
            for (i32 i = start(e, count); i >= 0 && i < count && keep(e[i]) && !stop; i++) {
                MapFace* f = e[i].face;
                if (f->visitStamp == ph_VisitStamp) continue;
                f->visitStamp = ph_VisitStamp;
                stop = fn(f);
            }
        }
    ph_VisitStamp++;
    return stop;
}

void SweepBox(PH_MoveRecord* r) {
    r->hit.hit = 0;
    r->hit.dist = sqrtf(r->delta[0] * r->delta[0] + r->delta[1] * r->delta[1] + r->delta[2] * r->delta[2]);
    i32 rect[4];
    PH_GridRectForMove(rect, r->pos, r->delta, r->radius);
    f32 best = r->hit.dist;
    f32 bottom = r->pos[2], top = r->pos[2] + r->height;
    if (r->delta[2] >= 0) top += r->delta[2];
    else bottom += r->delta[2];
    ForEachFaceDown(
        rect, [&](const FaceCell* e, i32 n) { return PH_FindSortedZ(top, e, n); },
        [&](const FaceCell& e) { return !(e.maxTopFromHere < bottom); },
        [&](MapFace* f) {
            if (!Meets(f, r, 3) || Passable(r, f)) return false;
            PH_ContactRecord c{};
            if (PH_SweepFace(r, f, PHK_WORLD, nullptr, &c, best)) {
                r->hit = c;
                best = c.dist;
            }
            return false;
        });
}

void ProbeFloor(PH_MoveRecord* r, f32 reach) {
    r->ground.hit = 0;
    r->ground.dist = reach;
    i32 rect[4];
    if (!PH_GridRectForRadius(rect, r->pos, r->radius)) return;
    PH_ContactRecord* g = &r->ground;
    f32 z = r->pos[2], top = z + r->height;
    ForEachFaceDown(
        rect, [&](const FaceCell* e, i32 n) { return PH_FindFloorStart(top, e, n); },
        [&](const FaceCell& e) { return !(e.floorTopFromHere < z - g->dist); },
        [&](MapFace* f) {
            if (Meets(f, r, 2)) PH_ProbeFaceDown(r, f, PHK_WORLD, nullptr, g, g->dist);
            return false;
        });
}

void ProbeCeiling(PH_MoveRecord* r, f32 reach) {
    r->ceiling.hit = 0;
    r->ceiling.dist = reach;
    i32 rect[4];
    if (!PH_GridRectForRadius(rect, r->pos, r->radius)) return;
    PH_ContactRecord* c = &r->ceiling;
    f32 top = r->pos[2] + r->height;
    for (i32 y = rect[1]; y <= rect[3]; y++)
        for (i32 x = rect[0]; x <= rect[2]; x++) {
            const FaceCell* e;
            i32 count;
            if (!PH_CellEntries(x, y, &e, &count) || !count) continue;
            if (!rv_FaceGridHasCeiling[y * rv_FaceGridWidth + x]) continue;
            for (i32 i = count - 1; i >= 0 && !(e[i].minBottomToHere > top + c->dist); i--) {
                MapFace* f = e[i].face;
                if (f->visitStamp == ph_VisitStamp) continue;
                f->visitStamp = ph_VisitStamp;
                if (Meets(f, r, 2)) PH_ProbeFaceUp(r, f, PHK_WORLD, nullptr, c, c->dist);
            }
        }
    ph_VisitStamp++;
}

i32 TestPosition(PH_MoveRecord* r) {
    i32 rect[4];
    if (!PH_GridRectForRadius(rect, r->pos, r->radius)) return 0;
    PH_SweptBoxBounds(r);
    f32 bottom = r->pos[2], top = r->pos[2] + r->height;
    if (r->delta[2] >= 0) top += r->delta[2];
    else bottom += r->delta[2];
    return ForEachFaceDown(
               rect, [&](const FaceCell* e, i32 n) { return PH_FindSortedZ(top, e, n); },
               [&](const FaceCell& e) { return !(e.maxTopFromHere < bottom); },
               [&](MapFace* f) { return PH_OverlapFace(r, f) != 0; })
               ? 1
               : 0;
}

}  // namespace ref

// Stairs, ramps, many-sided pillars, beams and a hidden wall over 4 x 3 cells: many faces to a cell
// at many heights, and faces that straddle cells.
const char* const kHall = R"(
room 0 0 0 1024 768 320 { floor floortile ceiling ashceil walls stonewall }
box 40 40 0 200 200 24 { all stonewall }
box 60 60 24 180 180 48 { all stonewall }
box 80 80 48 160 160 72 { all stonewall }
ramp 240 40 0 480 200 96 east { all stonewall }
prism 600 120 40 12 0 200 { all stonewall }
prism 760 300 56 9 40 160 { all stonewall }
prism 300 500 30 16 0 320 { all stonewall }
box 0 380 150 1024 420 170 { all stonewall }
box 500 250 90 700 270 110 { all stonewall }
box 820 0 0 840 768 320 { all stonewall hidden }
ramp 520 520 0 760 740 120 north { all stonewall }
box 120 560 200 260 700 320 { all stonewall }
box 880 500 0 1000 740 60 { all stonewall }
box 900 520 60 980 720 90 { all stonewall }
)";

class FaceWalkTest : public RoomTest {
protected:
    static PH_MoveRecord Mover(f32 x, f32 y, f32 z, f32 rad, f32 height, f32 dx, f32 dy, f32 dz, u32 flags, u32 flags2) {
        PH_MoveRecord r = Box(x, y, z, rad, height, dx, dy, dz);
        r.clipMask = CLIP_WORLD;
        r.flags = flags;
        r.flags2 = flags2;
        PH_SweptBoxBounds(&r);
        return r;
    }
    // The record's contact and the reference's, field by field (distances by their bits).
    static void ExpectSame(const PH_ContactRecord& got, const PH_ContactRecord& want, const char* what, i32 q) {
        EXPECT_EQ(got.hit, want.hit) << what << " query " << q;
        if (!got.hit || !want.hit) return;
        EXPECT_EQ(memcmp(&got.dist, &want.dist, sizeof got.dist), 0) << what << " query " << q;
        EXPECT_EQ(got.face, want.face) << what << " query " << q;
        EXPECT_EQ(got.feature, want.feature) << what << " query " << q;
        EXPECT_EQ(memcmp(&got.plane, &want.plane, sizeof got.plane), 0) << what << " query " << q;
        EXPECT_EQ(memcmp(got.edge, want.edge, sizeof got.edge), 0) << what << " query " << q;
    }
    // Random boxes over the level's extent (x 0 .. w, y 0 .. h, z 0 .. top, a margin beyond), each
    // swept, probed down and up and tested in place by both walks; the hits of each kind.
    std::vector<i32> CompareWalks(i32 queries, f32 w, f32 h, f32 top) {
        u32 seed = 7;
        auto next = [&seed](u32 n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        auto span = [&](f32 lo, f32 hi) { return lo + (hi - lo) * (f32)next(4096) / 4096.0f; };
        const f32 nan = std::numeric_limits<f32>::quiet_NaN();
        std::vector<i32> hits(4, 0);
        for (i32 q = 0; q < queries; q++) {
            f32 x = span(-40, w + 40), y = span(-40, h + 40), z = span(-20, top + 10);
            const f32 rad = span(2, 140), height = span(4, 120);
            const f32 dx = span(-300, 300), dy = span(-300, 300), dz = span(-150, 150);
            if (q % 500 == 499) z = nan;   // a number that no compare orders takes in every face
            const u32 flags = next(3) == 0 ? (u32)AF_PLAYER : 0u;
            const u32 flags2 = next(4) == 0 ? (u32)AF2_CLIPHIDDEN : 0u;

            PH_MoveRecord got = Mover(x, y, z, rad, height, dx, dy, dz, flags, flags2), want = got;
            PH_SweepBox(&got);
            ref::SweepBox(&want);
            ExpectSame(got.hit, want.hit, "sweep", q);
            hits[0] += want.hit.hit;

            const f32 reach = span(1, 200);
            got = want = Mover(x, y, z, rad, height, 0, 0, -reach, flags, flags2);
            PH_ProbeFloor(&got, reach);
            ref::ProbeFloor(&want, reach);
            ExpectSame(got.ground, want.ground, "floor", q);
            hits[1] += want.ground.hit;

            got = want = Mover(x, y, z, rad, height, 0, 0, reach, flags, flags2);
            PH_ProbeCeiling(&got, reach);
            ref::ProbeCeiling(&want, reach);
            ExpectSame(got.ceiling, want.ceiling, "ceiling", q);
            hits[2] += want.ceiling.hit;

            got = want = Mover(x, y, z, rad, height, 0, 0, dz, flags, flags2);
            const i32 overlaps = ref::TestPosition(&want);
            EXPECT_EQ(PH_TestPosition(&got), overlaps) << "position query " << q;
            hits[3] += overlaps;
        }
        return hits;
    }
};

TEST_F(FaceWalkTest, TheWalksMeetWhatReadingEveryFaceMeets) {
    Load(kHall, "hall");
    const std::vector<i32> hits = CompareWalks(3000, 1024, 768, 320);
    // Each query meets the room's faces often enough to tell the walks apart.
    for (i32 k = 0; k < 4; k++) EXPECT_GT(hits[k], 300) << "query kind " << k;
}


// A room with a block on the floor at the probe's place and the same room with the block moved
// away: the same sizes of everything, so the second level's grid lies where the first one's lay.
const char* const kBlock = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
box 100 100 0 160 160 40 { all stonewall }
)";
const char* const kMoved = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
box 356 100 0 416 160 40 { all stonewall }
)";

TEST_F(FaceWalkTest, TheCopyOfTheBoundsNeverOutlivesItsLevel) {
    auto unload = [&] {
        RES_FreeLevel();
        RV_ClearWorld();
    };
    // Once the first loads have left what they keep, the two levels take turns in the same blocks:
    // their grids lie at one address with one size, and only the level count tells them apart.
    for (i32 round = 0; round < 2; round++) {
        Load(kBlock, "block");
        CompareWalks(200, 512, 256, 128);
        unload();
        PH_MoveRecord r = Mover(130, 130, 60, 8, 20, 0, 0, -100, 0, 0);
        PH_ProbeFloor(&r, 100);
        EXPECT_EQ(r.ground.hit, 0);   // no level, no grid: nothing is read
        Load(kMoved, "moved");
        CompareWalks(200, 512, 256, 128);
        unload();
    }
    // A level loaded over the one standing, as a client's reload does.
    Load(kBlock, "block");
    CompareWalks(200, 512, 256, 128);
    Load(kMoved, "moved");
    CompareWalks(200, 512, 256, 128);
}

}  // namespace
