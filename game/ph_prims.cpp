// Physics primitives: motion, position and collision response, and the registration of the physics
// set with its console command.
#include <cmath>
#include "client/client.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/physics.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"
#include "server/server.h"
#include "world/w_trace.h"

// Below these a velocity or turn counts as none.
constexpr f32 PH_STILL = 0.001f;
constexpr f32 PH_MINSPEED = 0.01f;

static f32 Length3(const f32* v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Would the actor's box, with this bottom centre and size, overlap anything? The actor itself and
// the actors its physics step ignores do not count.
static bool BoxFits(Actor* a, const f32 pos[3], f32 height, f32 radius) {
    // The test runs on a scratch record set up from the actor, with place and size replaced there,
    // so the actor itself is unchanged whatever the answer.
    PH_MoveRecord rec{};
    PH_SetupMoveRecord(a, &rec);
    PH_ContactGuard guard(&rec);
    for (i32 k = 0; k < 3; k++) rec.pos[k] = pos[k];
    rec.height = height;
    rec.radius = radius;
    return PH_TestPosition(&rec) == 0;
}

void PHP_ActorAlreadyMoving(i32 argc, u32* argv, u32* tags) {
    const Actor* a = PC_Args{argc, argv, tags}.E(0);
    i32 moving = 0;
    // The null test sits in the loop condition, so a missing actor still pushes an answer, 0.
    for (i32 k = 0; a && k < 3; k++)
        if (fabsf(a->VEL[k]) > PH_STILL || fabsf(a->turnRate[k]) > PH_STILL) moving = 1;
    PC_PushInt(moving);
}

// The distance down to the first face under the point and its flags word; -1.0 and 0 for none.
static void FaceBelow(const Actor* a, f32 raise) {
    // Two values are pushed on every path, distance first and flags second, so the script stack
    // stays balanced even without an actor or a face.
    f32 dist = -1.0f;
    const MapFace* face = nullptr;
    if (a) {
        const f32 p[3] = {a->POS[0], a->POS[1], a->POS[2] + raise};
        face = BSP_TraceDown(p, &dist);
    }
    PC_PushFloat(face ? dist : -1.0f);
    PC_PushInt(face ? (i32)face->flags : 0);
}

void PHP_GetFaceBelow(i32 argc, u32* argv, u32* tags) {
    const Actor* a = PC_Args{argc, argv, tags}.E(0);
    // Measured from half the actor's height, not from its feet. For a height of 64, a floor right
    // under the feet is reported as 32 away.
    FaceBelow(a, a ? a->HEIGHT * 0.5f : 0);
}

void PHP_GetFaceBelowTop(i32 argc, u32* argv, u32* tags) {
    const Actor* a = PC_Args{argc, argv, tags}.E(0);
    // Starts at the top of the box, so the same floor under an actor 64 high is reported as 64
    // away.
    FaceBelow(a, a ? a->HEIGHT : 0);
}

void PHP_SetVelParallelToFloor(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    PH_VelParallelToFloor(args.E(0), args.E(1));
}

void PHP_SetVelToActor(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    PH_VelToActor(args.E(0), args.E(1));
}

// Keeps the speed and the horizontal heading; the vertical part aims between the two centres.
void PHP_SetVelZToActor(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    const Actor* t = args.E(1);
    if (!a || !t) return;
    // With next to no speed there is none to keep and no heading to aim, so the velocity becomes
    // exactly zero.
    if (fabsf(a->VEL[0]) < PH_STILL && fabsf(a->VEL[1]) < PH_STILL && fabsf(a->VEL[2]) < PH_STILL) {
        a->VEL[0] = a->VEL[1] = a->VEL[2] = 0;
        return;
    }
    const f32 speed = Length3(a->VEL);
    // The vertical distance between the centres joins the horizontal velocity before normalising,
    // and the old speed is then restored. A velocity of (3, 4, 0) with the target 12 higher has a
    // length of 13 and becomes about (1.15, 1.54, 4.62), still at speed 5.
    f32 dir[3] = {a->VEL[0], a->VEL[1], (t->POS[2] + t->HEIGHT * 0.5f) - (a->POS[2] + a->HEIGHT * 0.5f)};
    VectorNormalize(dir);
    for (i32 k = 0; k < 3; k++) a->VEL[k] = dir[k] * speed;
}

// Replaces the velocity, rather than adding to it, with the speed along heading ORI0 and pitch
// ORI1. Speed 10 at heading 0 and a pitch of 30 degrees gives (8.66, 0, 5). A negative speed
// thrusts backward.
void PHP_ThrustPitch(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    if (!a) return;
    const f32 speed = args.F(1);
    if (fabsf(speed) < PH_MINSPEED) {
        a->VEL[0] = a->VEL[1] = a->VEL[2] = 0;
        return;
    }
    a->VEL[0] = speed * cosf(a->ORI0) * cosf(a->ORI1);
    a->VEL[1] = speed * sinf(a->ORI0) * cosf(a->ORI1);
    a->VEL[2] = speed * sinf(a->ORI1);
}

// The direction becomes the two tilt angles of a sprite standing on it.
void PHP_SetVertical(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    if (!a) return;
    const f32 dir[3] = {args.F(1), args.F(2), args.F(3)};
    a->SPRITETYPE = 3;
    // Only the two tilts are written; the heading in ORI0 stays as it was.
    VectorToAngles(dir, &a->ORI1, &a->ORI2);
}

void PHP_CheckPosition(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    const f32 pos[3] = {args.F(1), args.F(2), args.F(3)};
    // A missing actor answers 0, the same as a blocked place, so a script cannot tell the two
    // apart.
    PC_PushInt(a && BoxFits(a, pos, a->HEIGHT, a->RAD) ? 1 : 0);
}

void PHP_ExpandActor(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    const f32 height = args.F(1), radius = args.F(2);
    // The new size is tested at the current place and stored only if it fits, so a refusal leaves
    // height and radius as they were. The script receives 1 or 0.
    if (!a || !BoxFits(a, a->POS, height, radius)) {
        PC_PushInt(0);
        return;
    }
    a->HEIGHT = height;
    a->RAD = radius;
    PC_PushInt(1);
}

void PHP_MoveActor(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    const f32 pos[3] = {args.F(1), args.F(2), args.F(3)};
    // The move is unconditional: nothing checks that the box fits, and no result is pushed.
    // PHP_AttemptMoveActor is the variant that checks.
    if (args.E(0)) A_SetActorPos(args.I(0), pos);
}

void PHP_AttemptMoveActor(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    if (!a) {
        PC_PushInt(0);
        return;
    }
    const i32 index = args.I(0);
    // Saved before the move because A_SetActorPos changes POS, and the old place is needed to go
    // back.
    const f32 old[3] = {a->POS[0], a->POS[1], a->POS[2]};
    const f32 pos[3] = {args.F(1), args.F(2), args.F(3)};
    // The actor is moved first and tested where it ends up. If the box does not fit, a second
    // A_SetActorPos returns it, so both changes of place go through the same call.
    A_SetActorPos(index, pos);
    if (BoxFits(a, a->POS, a->HEIGHT, a->RAD)) {
        PC_PushInt(1);
        return;
    }
    A_SetActorPos(index, old);
    PC_PushInt(0);
}

void PHP_RespawnPlayer(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Actor* a = args.E(0);
    if (!a) return;
    const StartSpot* spot = RV_PickStartSpot();
    // Only the position and heading are set here; velocity and the other angles are not reset.
    A_SetActorPos(args.I(0), spot->origin);
    a->ORI0 = spot->angle;
}

// Collision responses ----------------------------------------------------------------------------
// Each works from the velocities before the call. A total mass of 0 or less has no response: the
// velocities stay and no energy is lost.

struct Pair {
    Actor *a, *b;
    f32 ma, mb, M;
    f32 va[3], vb[3];
    f32 r2;   // squared relative speed
};

static bool TakePair(const PC_Args& args, Pair* p) {
    p->a = args.E(0);
    p->b = args.E(1);
    if (!p->a || !p->b) return false;
    p->ma = p->a->MASS;
    p->mb = p->b->MASS;
    p->M = p->ma + p->mb;
    // Written as a negated comparison so that a mass total that is not a number is refused as
    // well. It also guards the divisions by M in the responses.
    if (!(p->M > 0)) return false;
    p->r2 = 0;
    for (i32 k = 0; k < 3; k++) {
        // Snapshots, so that writing the first actor's new velocity does not feed into the formula
        // for the second.
        p->va[k] = p->a->VEL[k];
        p->vb[k] = p->b->VEL[k];
        const f32 d = p->va[k] - p->vb[k];
        p->r2 += d * d;
    }
    return true;
}

void PHP_PerfectInelasticCollision(i32 argc, u32* argv, u32* tags) {
    Pair p;
    if (!TakePair(PC_Args{argc, argv, tags}, &p)) {
        PC_PushFloat(0);
        return;
    }
    // Both actors leave with the velocity that keeps the total momentum. Masses 1 and 3 with
    // velocities 4 and 0 share a velocity of 1.
    for (i32 k = 0; k < 3; k++) p.a->VEL[k] = p.b->VEL[k] = (p.ma * p.va[k] + p.mb * p.vb[k]) / p.M;
    // Pushes the kinetic energy lost, from the reduced mass and the squared relative speed. Masses
    // 1 and 3 at a relative speed of 4 lose 0.5 * 16 * 3 / 4 = 6, the drop from 8 to 2.
    PC_PushFloat(0.5f * p.r2 * p.ma * p.mb / p.M);
}

void PHP_InelasticCollision(i32 argc, u32* argv, u32* tags) {
    const PC_Args args{argc, argv, tags};
    Pair p;
    if (!TakePair(args, &p)) {
        PC_PushFloat(0);
        return;
    }
    const f32 e = args.F(2);
    f32 n[3];
    VectorSubtract(p.a->POS, p.b->POS, n);
    VectorNormalize(n);
    for (i32 k = 0; k < 3; k++) {
        p.a->VEL[k] = n[k] * e * (p.ma * p.va[k] - e * p.mb * p.va[k] + (1 + e) * p.mb * p.vb[k]) / p.M;
        p.b->VEL[k] = -n[k] * e * (p.mb * p.vb[k] - e * p.ma * p.vb[k] + (1 + e) * p.ma * p.va[k]) / p.M;
    }
    // The factor 1 - e * e scales the loss of a perfectly inelastic hit: e = 1 gives 0, e = 0
    // gives the full figure, and e = 0.5 turns a loss of 6 into 4.5.
    PC_PushFloat(0.5f * (1 - e * e) * p.r2 * p.ma * p.mb / p.M);
}

// The two move apart along the line between them at the speeds of a head-on elastic exchange.
void PHP_ElasticCollision(i32 argc, u32* argv, u32* tags) {
    Pair p;
    // Unlike the other two responses this one pushes no value on any path, so a script must not
    // expect a result.
    if (!TakePair(PC_Args{argc, argv, tags}, &p)) return;
    f32 va2[3], vb2[3], d[3];
    for (i32 k = 0; k < 3; k++) {
        // The head-on formula is applied to each axis, but only the lengths of the results are
        // used. Masses 1 and 3 with velocities 4 and 0 along one axis give -2 and 2, so both
        // actors leave at speed 2.
        va2[k] = ((p.ma - p.mb) * p.va[k] + 2 * p.mb * p.vb[k]) / p.M;
        vb2[k] = ((p.mb - p.ma) * p.vb[k] + 2 * p.ma * p.va[k]) / p.M;
    }
    // The line runs from the first actor to the second, so the first is sent against it and the
    // second along it, whatever directions they came from.
    VectorSubtract(p.b->POS, p.a->POS, d);
    VectorNormalize(d);
    const f32 sa = Length3(va2), sb = Length3(vb2);
    for (i32 k = 0; k < 3; k++) {
        p.a->VEL[k] = -d[k] * sa;
        p.b->VEL[k] = d[k] * sb;
    }
    LOG_LIMITED(CON_Printf, "1f %f, %f, %f\n", p.a->VEL[0], p.a->VEL[1], p.a->VEL[2]);
    LOG_LIMITED(CON_Printf, "2f %f, %f, %f\n", p.b->VEL[0], p.b->VEL[1], p.b->VEL[2]);
}

// The console command ------------------------------------------------------------------------------

// Tests the console player's box at its place with another height and radius; changes nothing.
static void PH_ExpandActorCmd(i32 argc, char** argv) {
    // The command needs a running server and a connected client, since it looks up the console
    // player's actor. Otherwise it ends without a message.
    if (!sv_Active || !cl_Active || !cl_Status) return;
    if (argc < 3) {
        CON_Printf("Usage:\n  %s height radius\n", argv[0]);
        return;
    }
    const i32 slot = P_FindConsolePlayer();
    Actor* a = slot >= 0 ? p_Players[slot].actor : nullptr;
    if (!a) return;
    const f32 height = RV_ParseDecimal(argv[1]), radius = RV_ParseDecimal(argv[2]);
    CON_Print(BoxFits(a, a->POS, height, radius) ? "No collisions\n" : "failed\n");
}

// Maps the names scripts use to their handlers. A handler takes its arguments through PC_Args and
// pushes its own results, so a change in what it pushes also affects the scripts that call it.
static const PC_PrimEntry ph_Prims[] = {
    {"setVertical", PHP_SetVertical},
    {"actorAlreadyMoving", PHP_ActorAlreadyMoving},
    {"getFaceBelow", PHP_GetFaceBelow},
    {"getFaceBelowTop", PHP_GetFaceBelowTop},
    {"setVelParallelToFloor", PHP_SetVelParallelToFloor},
    {"setVelToActor", PHP_SetVelToActor},
    {"setVelZToActor", PHP_SetVelZToActor},
    {"checkPosition", PHP_CheckPosition},
    {"expandActor", PHP_ExpandActor},
    {"clearLineOfSightPos", PHP_ClearLineOfSightPos},
    {"clearLineOfSightPosNoActors", PHP_ClearLineOfSightPosNoActors},
    {"clearLineOfSightPosVerbose", PHP_ClearLineOfSightPosVerbose},
    {"clearLineOfSightVerbose", PHP_ClearLineOfSightVerbose},
    {"clearLineOfSightPosPosVerbose", PHP_ClearLineOfSightPosPosVerbose},
    {"clearLineOfSightPosVeryVerbose", PHP_ClearLineOfSightPosVeryVerbose},
    {"clearLineOfSight", PHP_ClearLineOfSight},
    {"clearLineOfMotion", PHP_ClearLineOfMotion},
    {"clearLineOfMotionPos", PHP_ClearLineOfMotionPos},
    {"clearLineOfMotionPosVerbose", PHP_ClearLineOfMotionPosVerbose},
    {"moveActor", PHP_MoveActor},
    {"attemptMoveActor", PHP_AttemptMoveActor},
    {"respawnPlayer", PHP_RespawnPlayer},
    {"findNonThinkingInRange", PHP_FindNonThinkingInRange},
    {"thrustPitch", PHP_ThrustPitch},
    {"cameraAngleAdjust", PHP_CameraAngleAdjust},
    {"cameraAngleAdjust2", PHP_CameraAngleAdjust2},
    {"findVisibleActorsAtPitch", PHP_FindVisibleActorsAtPitch},
    {"findNonThinkingVisible", PHP_FindNonThinkingVisible},
    {"angleToXY", PHP_AngleToXY},
    {"perfectInelasticCollision", PHP_PerfectInelasticCollision},
    {"inelasticCollision", PHP_InelasticCollision},
    {"elasticCollision", PHP_ElasticCollision},
    {"normalizeAngle", PHP_NormalizeAngle},
    {"addNormalizedAngles", PHP_AddNormalizedAngles},
    {"compNAngDiff", PHP_CompNAngDiff},
    {"swingDirection", PHP_SwingDirection},
};
// The count is written again in the registration call below. Adding or removing an entry stops the
// build here, and both numbers must then be changed together.
static_assert(sizeof(ph_Prims) / sizeof(ph_Prims[0]) == 36, "the physics set has 36 names");

void PH_InitPrims() {
    // The console command has the same name as a script primitive but only tests the size, while
    // the primitive applies it.
    CON_AddCommand("expandActor", PH_ExpandActorCmd, 0);
    PC_RegisterSet(ph_Prims, 36);
}
