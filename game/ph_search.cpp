// Physics search and angle primitives: the actors around an actor within a range band and angular
// windows, the angle helpers scripts keep their angles in range with, and a door's swing direction.
#include <cmath>
#include "core/mathlib.h"
#include "game/physics.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"

// Rounding can put a cosine a hair outside -1..1; acos would then give NaN.
static f32 SafeAcos(f32 x) { return acosf(x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x); }

// |d| reduced into [0, 2 pi) by fmod, so that a huge angle costs no more than a small one.
static bool InWindow(f32 d, f32 spread) {
    const f32 delta = fmodf(fabsf(d), M_2PI_F);
    return delta <= spread * 0.5f || delta >= M_2PI_F - spread * 0.5f;
}

// The angle of a normalised vector's component against the axis, the far half turned past pi.
static f32 HalfTurn(f32 along, bool far) {
    const f32 a = SafeAcos(along);
    return far ? M_2PI_F - a : a;
}

enum SearchKind { SEARCH_INRANGE, SEARCH_ATPITCH, SEARCH_VISIBLE };

static bool Selected(const Actor& c, u32 mask1, u32 mask2) {
    return ((u32)c.script10[21 - 10] & mask1) && ((u32)c.script10[22 - 10] & mask2);
}

static bool Passes(SearchKind kind, const PC_Args& args, const Actor& self, const Actor& c) {
    const f32 dx = c.POS[0] - self.POS[0], dy = c.POS[1] - self.POS[1], dz = c.POS[2] - self.POS[2];
    const f32 yaw = self.ORI0;
    const f32 ahead = cosf(yaw) * dx + sinf(yaw) * dy;
    const f32 right = sinf(yaw) * dx - cosf(yaw) * dy;
    if (kind == SEARCH_ATPITCH) {
        f32 p[3] = {0, ahead, dz};
        VectorNormalize(p);
        if (!InWindow(HalfTurn(p[1], p[2] < 0) - args.F(8), args.F(7))) return false;
        f32 h[3] = {dx, dy, 0};
        VectorNormalize(h);
        return InWindow(HalfTurn(h[0], h[1] < 0) - yaw, args.F(6));
    }
    if (kind == SEARCH_VISIBLE) {
        // Window A is centred on straight below the searcher, window B on the given angle.
        f32 a[3] = {ahead, 0, dz};
        VectorNormalize(a);
        if (!InWindow(HalfTurn(-a[2], a[0] > 0), args.F(6))) return false;
        f32 b[3] = {0, right, dz};
        VectorNormalize(b);
        return InWindow(HalfTurn(b[1], b[2] < 0) - args.F(8), args.F(7));
    }
    return true;
}

// Pushes the actors found, as many as maxCount (none or less: no limit) and the stack allow,
// then their number.
static void Search(i32 argc, u32* argv, u32* tags, SearchKind kind) {
    const PC_Args args{argc, argv, tags};
    const Actor* self = args.E(0);
    const u32 mask1 = (u32)args.I(1), mask2 = (u32)args.I(2);
    const f32 minRange = args.F(3), maxRange = args.F(4);
    const i32 maxCount = args.I(5);
    i32 rect[4];
    if (!self || !PH_GridRectForRadius(rect, self->POS, maxRange)) {
        PC_PushInt(0);
        return;
    }
    const f32 min2 = minRange * minRange, max2 = maxRange * maxRange;
    const bool living = kind != SEARCH_ATPITCH;
    i32 found = 0;
    auto full = [&] { return (maxCount > 0 && found >= maxCount) || PC_StackRoom() <= 1; };
    for (i32 cy = rect[1]; cy <= rect[3] && !full(); cy++)
        for (i32 cx = rect[0]; cx <= rect[2] && !full(); cx++) {
            i32 steps = 0;
            for (i32 i = A_GridFirst(cx, cy); i >= 0 && steps < MAX_ACTORS && !full();
                 i = A_GridNext(&a_ActorPool[i]), steps++) {
                const Actor& c = a_ActorPool[i];
                if (&c == self || !Selected(c, mask1, mask2)) continue;
                if (living && (c.NEXTPARSE != -1.0f || c.HEALTH <= 0)) continue;
                const f32 dx = c.POS[0] - self->POS[0], dy = c.POS[1] - self->POS[1], dz = c.POS[2] - self->POS[2];
                const f32 d2 = dx * dx + dy * dy + dz * dz;
                if (d2 < min2 || d2 > max2 || !Passes(kind, args, *self, c)) continue;
                PC_PushActor(i);
                found++;
            }
        }
    PC_PushInt(found);
}

void PHP_FindNonThinkingInRange(i32 argc, u32* argv, u32* tags) { Search(argc, argv, tags, SEARCH_INRANGE); }
void PHP_FindVisibleActorsAtPitch(i32 argc, u32* argv, u32* tags) { Search(argc, argv, tags, SEARCH_ATPITCH); }
void PHP_FindNonThinkingVisible(i32 argc, u32* argv, u32* tags) { Search(argc, argv, tags, SEARCH_VISIBLE); }

// Angle helpers ----------------------------------------------------------------------------------

// Beyond 1e15 a float angle holds no fraction of a turn: it counts as 0.
void PHP_NormalizeAngle(i32 argc, u32* argv, u32* tags) {
    const f32 a = PC_Args{argc, argv, tags}.F(0);
    PC_PushFloat(a >= -1e15f && a <= 1e15f ? AngleNormalize(a) : 0.0f);
}

void PHP_AddNormalizedAngles(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    PC_PushFloat(AngleAdd(args.F(0), args.F(1)));
}

void PHP_CompNAngDiff(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    PC_PushInt(AnglesDiffer(args.F(0), args.F(1), args.F(2)));
}

// a moved by whole turns into [low, low + 2 pi).
static f32 IntoTurn(f32 a, f32 low) {
    f32 r = fmodf(a - low, M_2PI_F);
    if (r < 0) r += M_2PI_F;
    if (r >= M_2PI_F) r -= M_2PI_F;
    return r + low;
}

void PHP_CameraAngleAdjust(i32 argc, u32* argv, u32* tags) {
    PC_PushFloat(IntoTurn(PC_Args{argc, argv, tags}.F(0), -M_PI_F * 0.5f));
}

void PHP_CameraAngleAdjust2(i32 argc, u32* argv, u32* tags) {
    PC_PushFloat(IntoTurn(PC_Args{argc, argv, tags}.F(0), -M_PI_F));
}

void PHP_AngleToXY(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    const Actor* a = args.E(0);
    if (!a) {
        PC_PushFloat(0);
        return;
    }
    const f32 dx = args.F(1) - a->POS[0], dy = args.F(2) - a->POS[1];
    const f32 h = sqrtf(dx * dx + dy * dy);
    if (h < 0.001f) {
        PC_PushFloat(dy < 0 ? M_2PI_F : 0.0f);
        return;
    }
    PC_PushFloat(HalfTurn(dx / h, dy < 0));
}

// +1 when turning the polyobject's third angle on by ten degrees moves its far vertex away from
// the target, else -1 (and +1 for no target). An actor that moves no polyobject is the script's
// fault.
void PHP_SwingDirection(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    const Actor* door = args.E(0);
    const Actor* target = args.E(1);
    const Polyobj* poly = door && (door->FLAGS & AF_POLYOBJ) ? RV_GetPolyFromActor(door) : nullptr;
    if (!poly || !poly->farthest) {
        PC_PrimFault("not a polyobject actor");
        return;
    }
    if (!target) {
        PC_PushFloat(1.0f);
        return;
    }
    auto place = [&](const f32 axes[3][3], f32 out[3]) {
        for (i32 k = 0; k < 3; k++)
            out[k] = axes[k][0] * poly->farthest[0] + axes[k][1] * poly->farthest[1] + axes[k][2] * poly->farthest[2] +
                     poly->origin[k];
    };
    f32 p[3], q[3], turned[3][3];
    place(poly->axes, p);
    const f32 angles[3] = {poly->angles[0], poly->angles[1], poly->angles[2] + 0.17453293f};
    AnglesToAxis(angles, turned[0], turned[1], turned[2]);
    place(turned, q);
    PC_PushFloat(VectorDistance(q, target->POS) <= VectorDistance(p, target->POS) ? -1.0f : 1.0f);
}
