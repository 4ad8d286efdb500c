// Sight and motion test primitives: thin point traces between actors and points, and sweeps of a
// mover's box that move nothing.
#include <cmath>
#include "game/physics.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"

static void Centre(const Actor* a, f32 out[3]) {
    out[0] = a->POS[0];
    out[1] = a->POS[1];
    out[2] = a->POS[2] + a->HEIGHT * 0.5f;
}

// While a trace starts at an actor's own POS, on the rim of its cylinder, that actor is not
// solid: it would otherwise stop the ray at once.
struct SourceExcluded {
    Actor* actor;
    u32 flags;
    explicit SourceExcluded(Actor* a) : actor(a), flags(a ? a->FLAGS : 0) {
        if (actor) actor->FLAGS &= ~AF_SOLID;
    }
    ~SourceExcluded() {
        if (actor) actor->FLAGS = flags;
    }
    SourceExcluded(const SourceExcluded&) = delete;
    SourceExcluded& operator=(const SourceExcluded&) = delete;
};

// A point trace from a to b; the record holds the first contact and where the trace stopped.
static void PointTrace(const f32 a[3], const f32 b[3], u32 clipMask, PH_MoveRecord* rec) {
    const f32 delta[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    PH_SetupPointTrace(a, delta, rec);
    rec->clipMask = clipMask;
    rec->hit.hit = 0;
    PH_Move(rec);
}

void PHP_ClearLineOfSight(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    PC_PushInt(PH_LineOfSight(args.E(0), args.E(1)));
}

static void SightFromPos(i32 argc, u32* argv, u32* tags, bool actors) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    const f32 to[3] = {args.F(1), args.F(2), args.F(3)};
    if (!a) {
        PC_PushInt(0);
        return;
    }
    SourceExcluded exclude(a);
    PC_PushInt(actors ? PH_LineOfSightPos(a->POS, to) : PH_LineOfSightPosNoActors(a->POS, to));
}

void PHP_ClearLineOfSightPos(i32 argc, u32* argv, u32* tags) { SightFromPos(argc, argv, tags, true); }
void PHP_ClearLineOfSightPosNoActors(i32 argc, u32* argv, u32* tags) { SightFromPos(argc, argv, tags, false); }

// What the verbose forms push: nothing hit, a face (with its plane's outward normal for the very
// verbose form) or an actor, each with the point where the trace stopped.
static void PushVerbose(const f32 from[3], const f32 to[3], Actor* source, bool veryVerbose) {
    SourceExcluded exclude(source);
    PH_MoveRecord rec{};
    PH_ContactGuard guard(&rec);
    PointTrace(from, to, CLIP_WORLD | CLIP_ACTORS | CLIP_POLYOBJS, &rec);
    const PH_ContactRecord& hit = rec.hit;
    f32 normal[3] = {0, 0, 0};
    i32 what = 0, kind = 0;
    bool at = false;
    if (hit.hit && hit.kind == PHK_ACTOR) {
        what = hit.actor ? A_ActorIndex(hit.actor) : -1;
        kind = 1;
        at = true;
    } else if (hit.hit && hit.face) {
        const bool poly = hit.kind == PHK_POLY;
        what = poly ? (hit.actor ? A_ActorIndex(hit.actor) : -1) : (i32)hit.face->flags;
        kind = poly ? 1 : 2;
        at = true;
        // Very verbose forms report a face by its flags, a polyobject face too.
        if (veryVerbose) {
            what = (i32)hit.face->flags;
            kind = 2;
        }
        if (hit.face->plane) {
            const f32 sign = (hit.face->flags & FF_REVERSED) ? -1.0f : 1.0f;
            for (i32 k = 0; k < 3; k++) normal[k] = sign * hit.face->plane->normal[k];
        }
    }
    if (veryVerbose) {
        PC_PushFloat(normal[2]);
        PC_PushFloat(normal[1]);
        PC_PushFloat(normal[0]);
    }
    PC_PushFloat(at ? rec.pos[2] : 0);
    PC_PushFloat(at ? rec.pos[1] : 0);
    PC_PushFloat(at ? rec.pos[0] : 0);
    PC_PushInt(what);
    PC_PushInt(kind);
}

void PHP_ClearLineOfSightVerbose(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    const Actor* a = args.E(0);
    const Actor* b = args.E(1);
    f32 from[3] = {0, 0, 0}, to[3] = {0, 0, 0};
    if (a && b) {
        Centre(a, from);
        Centre(b, to);
    }
    PushVerbose(from, to, nullptr, false);
}

void PHP_ClearLineOfSightPosVerbose(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    f32 from[3] = {0, 0, 0};
    if (a) Centre(a, from);
    const f32 to[3] = {args.F(1), args.F(2), args.F(3)};
    PushVerbose(a ? from : to, to, a, false);
}

void PHP_ClearLineOfSightPosPosVerbose(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    const f32 from[3] = {args.F(0), args.F(1), args.F(2)}, to[3] = {args.F(3), args.F(4), args.F(5)};
    PushVerbose(from, to, nullptr, false);
}

void PHP_ClearLineOfSightPosVeryVerbose(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    const f32 to[3] = {args.F(1), args.F(2), args.F(3)};
    PushVerbose(a ? a->POS : to, to, a, true);
}

void PHP_ClearLineOfMotion(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    PC_PushInt(PH_LineOfMotion(args.E(0), args.E(1)));
}

void PHP_ClearLineOfMotionPos(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    PC_PushInt(PH_LineOfMotionPos(args.E(0), args.F(1), args.F(2), args.F(3)));
}

void PHP_ClearLineOfMotionPosVerbose(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* mover = args.E(0);
    f32 distance = 0;
    i32 clear = 0;
    if (mover) {
        const f32 d[3] = {args.F(1) - mover->POS[0], args.F(2) - mover->POS[1], args.F(3) - mover->POS[2]};
        clear = PH_LineOfMotionPosVerbose(mover, d, &distance);
    }
    PC_PushFloat(distance);
    PC_PushInt(clear);
}
