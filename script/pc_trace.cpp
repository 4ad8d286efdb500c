// The questions scripts ask about space without moving anything: point traces for sight, box sweeps
// for motion, the lead-target trace and the shotgun spread, and the two velocity redirections.
#include <cmath>
#include "core/mathlib.h"
#include "game/physics.h"
#include "script/pc_args.h"

static void Centre(const Actor* a, f32 out[3]) {
    out[0] = a->POS[0];
    out[1] = a->POS[1];
    out[2] = a->POS[2] + a->HEIGHT * 0.5f;
}

// Whether a trace's contact is b itself or a face of the polyobject b moves.
static bool HitBelongsTo(const PH_ContactRecord& hit, const Actor* b) {
    return (hit.kind == PHK_ACTOR || hit.kind == PHK_POLY) && hit.actor == b;
}

// A thin ray from -> to; the contact it stopped at is copied out. The contact list is always given
// back to the ring.
static bool PointTrace(const f32 from[3], const f32 to[3], u32 clipMask, PH_ContactRecord* hit) {
    PH_MoveRecord rec{};
    const f32 delta[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    PH_SetupPointTrace(from, delta, &rec);
    rec.clipMask = clipMask;
    rec.owner = rec.actorIndex = -1;
    PH_ContactGuard guard(&rec);
    PH_Move(&rec);
    *hit = rec.hit;
    return rec.hit.hit != 0;
}

i32 PH_LineOfSightPos(const f32 from[3], const f32 to[3]) {
    PH_ContactRecord hit;
    return PointTrace(from, to, CLIP_WORLD | CLIP_ACTORS | CLIP_POLYOBJS, &hit) ? 0 : 1;
}

i32 PH_LineOfSightPosNoActors(const f32 from[3], const f32 to[3]) {
    PH_ContactRecord hit;
    return PointTrace(from, to, CLIP_WORLD | CLIP_POLYOBJS, &hit) ? 0 : 1;
}

i32 PH_LineOfSight(Actor* a, Actor* b) {
    if (!a || !b) return 0;
    f32 from[3], to[3];
    Centre(a, from);
    Centre(b, to);
    PH_ContactRecord hit;
    return !PointTrace(from, to, CLIP_WORLD | CLIP_ACTORS | CLIP_POLYOBJS, &hit) || HitBelongsTo(hit, b) ? 1 : 0;
}

// The mover's box swept straight by delta, stopping at its first contact. A polyobject mover would
// push and move what it meets instead of testing, so it is refused (-1). The box move's own messages
// (hazards, flagged floors, liquids, landings) go out as if the mover had moved.
static i32 MotionSweep(Actor* mover, const f32 delta[3], PH_ContactRecord* hit) {
    if (!mover || (mover->FLAGS & AF_POLYOBJ)) return -1;
    PH_MoveRecord rec{};
    PH_SetupMoveRecord(mover, &rec);
    rec.clipMask &= ~(u32)(CLIP_SLIDE | CLIP_STEPUP | CLIP_GRAVITY);
    for (i32 k = 0; k < 3; k++) rec.delta[k] = delta[k];
    rec.hit = PH_ContactRecord{};
    PH_ContactGuard guard(&rec);
    PH_Move(&rec);
    *hit = rec.hit;
    return rec.hit.hit ? 1 : 0;
}

i32 PH_LineOfMotion(Actor* mover, Actor* b) {
    if (!mover || !b) return 0;
    const f32 d[3] = {b->POS[0] - mover->POS[0], b->POS[1] - mover->POS[1], b->POS[2] - mover->POS[2]};
    PH_ContactRecord hit;
    const i32 r = MotionSweep(mover, d, &hit);
    return r == 0 || (r == 1 && HitBelongsTo(hit, b)) ? 1 : 0;
}

i32 PH_LineOfMotionPos(Actor* mover, f32 x, f32 y, f32 z) {
    if (!mover) return 0;
    const f32 d[3] = {x - mover->POS[0], y - mover->POS[1], z - mover->POS[2]};
    PH_ContactRecord hit;
    return MotionSweep(mover, d, &hit) == 0 ? 1 : 0;
}

i32 PH_LineOfMotionPosVerbose(Actor* mover, const f32 displacement[3], f32* distance) {
    PH_ContactRecord hit{};
    const i32 r = MotionSweep(mover, displacement, &hit);
    if (r == 0) {
        *distance = sqrtf(displacement[0] * displacement[0] + displacement[1] * displacement[1] +
                          displacement[2] * displacement[2]);
        return 1;
    }
    *distance = r == 1 ? hit.dist : 0.0f;
    return 0;
}

i32 PH_LeadTargetTrace(Actor* mover, Actor* target, f32 x, f32 y, f32 z) {
    if (!mover || !target) return 0;
    const f32 d[3] = {x - mover->POS[0], y - mover->POS[1], z - mover->POS[2]};
    PH_ContactRecord hit;
    const i32 r = MotionSweep(mover, d, &hit);
    return r == 0 || (r == 1 && HitBelongsTo(hit, target)) ? 1 : 0;
}

// Shotgun spread -----------------------------------------------------------------------------------

static f32 BoundingRadius(const Actor* a) { return sqrtf(a->RAD * a->RAD + a->HEIGHT * a->HEIGHT * 0.25f); }

// The pitch the shooter is turned by the edge of the spread: hp toward the horizontal.
static f32 EdgePitch(f32 pitch, f32 hp) {
    if (pitch >= -M_PI_F / 2 && pitch <= 0) return pitch + hp;
    if (pitch > 0 && pitch <= M_PI_F / 2) return pitch - hp;
    if (pitch < -M_PI_F / 2) return pitch - hp;
    return pitch + hp;
}

// Whether the candidate's centre, seen from the shooter's as pitchToActor measures, lies within the
// shooter's pitch plus or minus hp: an actor of the shooter's size on its level is at pitch 0.
static bool WithinPitch(const Actor* shooter, const Actor* c, f32 hp) {
    f32 from[3], to[3];
    Centre(shooter, from);
    Centre(c, to);
    const f32 elevation = PC_PitchBetween(from, to, false);
    return fabsf(AngleNormalize(elevation - shooter->ORI1)) <= hp;
}

i32 PH_LeadTargetShotGun(Actor* shooter, Actor* target, u32 mask1, u32 mask2, f32 range, f32 yawSpread,
                         f32 pitchSpread) {
    if (!shooter || !a_ActorPool) return 0;
    const f32 hy = yawSpread * 0.5f, hp = pitchSpread * 0.5f;
    const f32 yaw = shooter->ORI0;
    const f32 Rs = BoundingRadius(shooter);
    const f32 reach = cosf(EdgePitch(shooter->ORI1, hp)) * range;
    const f32* P = shooter->POS;
    const f32 c1[3] = {P[0] + reach * cosf(yaw + hy), P[1] + reach * sinf(yaw + hy), P[2]};
    const f32 c2[3] = {P[0] + reach * cosf(yaw - hy), P[1] + reach * sinf(yaw - hy), P[2]};
    i32 rect[4];
    if (!PH_GridRectForRay(rect, P, c1, c2, shooter->RAD + 256.0f)) return 0;
    f32 sc[3];
    Centre(shooter, sc);
    for (i32 cy = rect[1]; cy <= rect[3]; cy++)
        for (i32 cx = rect[0]; cx <= rect[2]; cx++)
            for (i32 i = A_GridFirst(cx, cy), steps = 0; i >= 0 && steps < MAX_ACTORS;
                 i = A_GridNext(&a_ActorPool[i]), steps++) {
                const Actor* c = &a_ActorPool[i];
                if (!((u32)c->script10[21 - 10] & mask1) || !((u32)c->script10[22 - 10] & mask2)) continue;
                if (c == shooter || c == target || i == shooter->owner || c->owner == shooter->owner) continue;
                f32 cc[3];
                Centre(c, cc);
                const f32 dx = cc[0] - sc[0], dy = cc[1] - sc[1], dz = cc[2] - sc[2];
                const f32 d = sqrtf(dx * dx + dy * dy + dz * dz);
                const f32 R = Rs + BoundingRadius(c);
                if (d - R > reach) continue;
                if (d <= R) return 1;
                const f32 ax = P[0] - R * cosf(yaw), ay = P[1] - R * sinf(yaw);
                const f32 theta = atan2f(c->POS[1] - ay, c->POS[0] - ax);
                if (AngleNormalize(theta - (yaw - hy)) < 0 || AngleNormalize(theta - (yaw + hy)) > 0) continue;
                if (WithinPitch(shooter, c, hp)) return 1;
            }
    return 0;
}

// Velocity helpers ---------------------------------------------------------------------------------

// The speed of a velocity to be turned; false, and the velocity stopped, when it is too slow to turn.
static bool SpeedToTurn(f32* v, f32* speed) {
    const f32 speed2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (speed2 < 0.01f) {
        v[0] = v[1] = v[2] = 0;
        return false;
    }
    *speed = sqrtf(speed2);
    return true;
}

void PH_VelParallelToFloor(Actor* actor, Actor* floorActor) {
    if (!actor || !floorActor || floorActor->faceBelow == 0 || floorActor->faceBelow > (u32)rv_NumFaces || !rv_Faces)
        return;
    const MapFace* face = &rv_Faces[floorActor->faceBelow - 1];
    const MapPlane* pl = face->plane;
    if (!pl) return;
    const f32 nx = pl->normal[0], ny = pl->normal[1], nz = pl->normal[2];
    if (fabsf(nz) < 0.001f) return;
    f32* v = actor->VEL;
    f32 speed;
    if (!SpeedToTurn(v, &speed)) return;
    // The plane's height under POS and under POS + the horizontal velocity: the plane's constant
    // cancels in the difference, whichever way the face's plane is stored.
    const f32 x = actor->POS[0], y = actor->POS[1];
    const f32 z0 = (-nx * x - ny * y) / nz;
    const f32 z1 = (-nx * (x + v[0]) - ny * (y + v[1])) / nz;
    f32 dir[3] = {v[0], v[1], z1 - z0};
    if (v[0] == 0 && v[1] == 0) dir[2] = 0;
    VectorNormalize(dir);
    for (i32 k = 0; k < 3; k++) v[k] = dir[k] * speed;
}

void PH_VelToActor(Actor* actor, Actor* target) {
    if (!actor || !target) return;
    f32* v = actor->VEL;
    f32 speed;
    if (!SpeedToTurn(v, &speed)) return;
    f32 dir[3] = {target->POS[0] - actor->POS[0], target->POS[1] - actor->POS[1],
                  target->POS[2] + target->HEIGHT * 0.5f - actor->POS[2]};
    VectorNormalize(dir);
    for (i32 k = 0; k < 3; k++) v[k] = dir[k] * speed;
}
