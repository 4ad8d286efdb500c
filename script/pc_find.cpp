// The searches by distance, along a line and by sight: grid cells around an actor, all slots, a
// segment through the actors' cylinders, and what an actor can see within its view angles.
#include <cmath>
#include "core/mathlib.h"
#include "game/physics.h"
#include "script/pc_find.h"
#include "script/pc_prims.h"

// Visits the actors of the ActorGrid cells covering the circle around pos, rows ascending, cells
// ascending within a row, each cell's list in order, until the visitor returns false. Nothing when
// the circle lies outside the grid.
template <typename Visit>
static void GridCircle(const f32 pos[3], f32 radius, Visit visit) {
    i32 rect[4];
    if (!a_ActorPool || !PH_GridRectForRadius(rect, pos, radius)) return;
    for (i32 cy = rect[1]; cy <= rect[3]; cy++)
        for (i32 cx = rect[0]; cx <= rect[2]; cx++)
            for (i32 i = A_GridFirst(cx, cy), steps = 0; i >= 0 && steps < MAX_ACTORS;
                 i = A_GridNext(&a_ActorPool[i]), steps++)
                if (PC_InUse(i) && !visit(i)) return;
}

void PCP_CountActorsInRange(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* c = A.E(0);
    const u32 m1 = (u32)A.I(1), m2 = (u32)A.I(2);
    const f32 range = A.F(3);
    i32 n = 0;
    if (c)
        GridCircle(c->POS, range, [&](i32 i) {
            const Actor* a = &a_ActorPool[i];
            if (i != pc_CurrentActor && PC_MasksMatch(a, m1, m2) && PC_Dist2(c, a) <= range * range) n++;
            return true;
        });
    PC_PushInt(n);
}

void PCP_FindActorsInRange(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* c = A.E(0);
    const u32 m1 = (u32)A.I(1), m2 = (u32)A.I(2);
    const f32 lo = A.F(3), hi = A.F(4);
    const i32 limit = A.I(5);
    PC_ActorList list;
    if (c)
        GridCircle(c->POS, hi, [&](i32 i) {
            const Actor* a = &a_ActorPool[i];
            if (i == pc_CurrentActor || a == c || !PC_MasksMatch(a, m1, m2)) return true;
            const f32 d2 = PC_Dist2(c, a);
            if (lo * lo <= d2 && d2 <= hi * hi) list.Push(i);
            return !list.Full() && (limit <= 0 || list.count < limit);
        });
    PC_PushInt(list.count);
}

void PCP_FindActorsInRangeNoGrid(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* c = A.E(0);
    const u32 m1 = (u32)A.I(1), m2 = (u32)A.I(2);
    const f32 lo = A.F(3), hi = A.F(4);
    const i32 limit = A.I(5);
    PC_ActorList list;
    if (c)
        for (i32 i = 0; i < MAX_ACTORS && !list.Full() && (limit <= 0 || list.count < limit); i++) {
            const Actor* a = &a_ActorPool[i];
            if (!PC_InUse(i) || i == pc_CurrentActor || a == c || !PC_MasksMatch(a, m1, m2)) continue;
            const f32 d = sqrtf(PC_Dist2(c, a));
            if (lo <= d && d <= hi) list.Push(i);
        }
    PC_PushInt(list.count);
}

void PCP_FindActorsInLine(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const u32 m1 = (u32)A.I(0), m2 = (u32)A.I(1);
    const f32 p0[3] = {A.F(2), A.F(3), A.F(4)}, p1[3] = {A.F(5), A.F(6), A.F(7)};
    f32 ray[6] = {p0[0], p0[1], p0[2], p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const f32 length = VectorNormalize(ray + 3);
    PC_ActorList list;
    if (a_ActorPool)
        for (i32 i = 0; i < MAX_ACTORS && !list.Full(); i++) {
            const Actor* a = &a_ActorPool[i];
            if (!PC_InUse(i) || i == pc_CurrentActor || !PC_MasksMatch(a, m1, m2)) continue;
            const f32 cyl[5] = {a->POS[0], a->POS[1], a->POS[2], a->RAD, a->HEIGHT};
            f32 point[3], plane[4], t = 0;
            if (PH_RayCylinderIntersect(ray, cyl, point, &t, plane) && t >= 0 && t <= length) list.Push(i);
        }
    PC_PushInt(list.count);
}

// Sight --------------------------------------------------------------------------------------------

// |a - b| reduced below 2 pi by whole turns; far-off values are folded at once, so any yaw ends.
static f32 TurnDifference(f32 a, f32 b) {
    f32 d = fabsf(a - b);
    if (d >= 8 * M_2PI_F && std::isfinite(d)) d = fmodf(d, M_2PI_F);
    for (i32 n = 0; n < 8 && d >= M_2PI_F; n++) d -= M_2PI_F;
    return std::isfinite(d) ? d : NAN;   // no bearing is within an endless turn
}

// Whether O sees C within the horizontal angle H and the vertical angle V (d2 already within range).
static bool Sees(Actor* o, Actor* c, f32 dx, f32 dy, f32 dz, f32 d2, f32 H, f32 V) {
    const f32 d = sqrtf(d2);
    f32 bearing = 0;
    if (!(d < 0.001f)) {
        f32 r = dx / d;
        r = r < -1 ? -1 : r > 1 ? 1 : r;
        bearing = acosf(r);
    }
    if (dy < 0) bearing = M_2PI_F - bearing;
    const f32 diff = TurnDifference(o->ORI0, bearing);
    if (!(diff <= H * 0.5f || diff >= M_2PI_F - H * 0.5f)) return false;
    const f32 h = sqrtf(dx * dx + dy * dy);
    const f32 elevation = acosf(h / sqrtf(h * h + dz * dz));
    if (elevation >= M_2PI_F - V * 0.5f) return true;
    if (elevation > V * 0.5f) return false;
    return PH_LineOfSight(o, c) != 0;
}

void PCP_FindVisibleActorsInRange(i32 argc, u32* argv, u32* tags) {
    ARGS;
    Actor* o = A.E(0);
    const u32 m1 = (u32)A.I(1), m2 = (u32)A.I(2);
    const f32 lo = A.F(3), hi = A.F(4);
    const i32 limit = A.I(5);
    const f32 H = A.F(6), V = A.F(7);
    PC_ActorList list;
    if (o)
        GridCircle(o->POS, hi, [&](i32 i) {
            Actor* c = &a_ActorPool[i];
            if (i == pc_CurrentActor || c == o || !PC_MasksMatch(c, m1, m2)) return true;
            const f32 dx = c->POS[0] - o->POS[0], dy = c->POS[1] - o->POS[1], dz = c->POS[2] - o->POS[2];
            if (fabsf(dx) < 0.001f && fabsf(dy) < 0.001f && fabsf(dz) < 0.001f) {
                list.Push(i);
            } else {
                const f32 d2 = dx * dx + dy * dy + dz * dz;
                if (lo * lo <= d2 && d2 <= hi * hi && Sees(o, c, dx, dy, dz, d2, H, V)) list.Push(i);
            }
            return !list.Full() && (limit <= 0 || list.count < limit);
        });
    PC_PushInt(list.count);
}

void PCP_FindClosestVisibleActorInRange(i32 argc, u32* argv, u32* tags) {
    ARGS;
    Actor* o = PC_SelfActor();
    const u32 m1 = (u32)A.I(0), m2 = (u32)A.I(1);
    const f32 lo = A.F(2), hi = A.F(3), H = A.F(4), V = A.F(5);
    i32 best = -1;
    f32 bestD2 = 0;
    if (o)
        GridCircle(o->POS, hi, [&](i32 i) {
            Actor* c = &a_ActorPool[i];
            if (c == o || !PC_MasksMatch(c, m1, m2)) return true;
            // Never what shot it, nor its siblings: a projectile does not seek its own side.
            if (c->owner == pc_CurrentActor || i == o->owner || (o->owner != -1 && c->owner == o->owner)) return true;
            const f32 dx = c->POS[0] - o->POS[0], dy = c->POS[1] - o->POS[1], dz = c->POS[2] - o->POS[2];
            const f32 d2 = dx * dx + dy * dy + dz * dz;
            if (!(lo * lo <= d2 && d2 <= hi * hi)) return true;
            if ((best < 0 || d2 < bestD2) && Sees(o, c, dx, dy, dz, d2, H, V)) {
                best = i;
                bestD2 = d2;
            }
            return true;
        });
    PC_PushActor(best);
}
