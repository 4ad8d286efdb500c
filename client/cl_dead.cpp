// Smoothing and dead reckoning of the client's actor copies. The server runs the same dead reckoning
// on its trace copies of each client's actors, so that both sides predict alike.
#include <cmath>
#include "client/client.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"

// Each pass of CL_SmoothActors closes some or all of the gap between where a client actor stands
// and where it was last told to be, then adds predicted motion on top. CL_SmoothToPosition only
// records the position error; the origin stays put until the next pass spends it. cl_DeadReckon
// picks the prediction: 1 moves by velocity, 2 advances the animation, 3 does both, and other
// values do neither.
ConVar cl_DeadReckon;

void CL_InitDeadReckon() { CON_AddVariable(&cl_DeadReckon, "cl_DeadReckon", 0, 0); }

// A camera is placed by its updates alone: neither side extrapolates or animates it in any mode.
void CL_DeadReckonActor(ClientActor* actor, f32 frameTime, f32 d[3]) {
    if (actor->flags & AF_CAMERA) return;
    const i32 mode = M_ClampedInt(cl_DeadReckon.value, INT32_MIN, INT32_MAX);
    // The motion is added to d, so the caller clears d first. A velocity of 30 over a sixtieth of
    // a second adds 0.5.
    if (mode == 1 || mode == 3)
        for (i32 k = 0; k < 3; k++)
            if (actor->velocity[k] != 0) d[k] += frameTime * actor->velocity[k];
    if ((mode == 2 || mode == 3) && !(actor->flags & AF_NC)) SEQ_AdvanceEffect(*actor, frameTime);
}

void CL_SmoothToPosition(i32 actor, const f32* position) {
    if (actor < 0 || actor >= MAX_ACTORS || !cl_Actors || !cl_ActorExtras) return;
    ClientActorExtra& e = cl_ActorExtras[actor];
    // Measured from the present origin, so a new target replaces what was left of the old error
    // instead of adding to it.
    for (i32 k = 0; k < 3; k++) e.smoothError[k] = position[k] - cl_Actors[actor].origin[k];
    e.updateTime = host_GameTime;
}

void CL_SmoothActors() {
    if (!cl_Actors || !cl_ActorExtras) return;
    const f32 dt = host_FrameTime;
    const bool smooth = cl_SmoothCorrection.value != 0, smoothAngles = cl_SmoothOCorrection.value != 0;
    const f32 posShare = 1.0f / cl_SmoothFrames.value, angleShare = 1.0f / cl_SmoothOFrames.value;
    const i32 show = M_ClampedInt(cl_showupdates.value, INT32_MIN, INT32_MAX);
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        ClientActor& c = cl_Actors[i];
        ClientActorExtra& e = cl_ActorExtras[i];
        if (!(c.flags & AF_INUSE) || ((c.flags & AF_INVISIBLE) && !(c.flags & AF_CAMERA))) continue;
        f32 d[3] = {0, 0, 0};
        // Kept in a local because the position branch clears the flag before the angle branch
        // tests it.
        const bool changed = (c.flags & AF_CHANGED) != 0;
        if (smooth && !changed) {
            for (i32 k = 0; k < 3; k++) {
                // With cl_SmoothFrames at 4, an error of 8 gives steps of 2, 1.5 and 1.125,
                // slowing as the gap closes.
                const f32 step = e.smoothError[k] * posShare;
                d[k] += step;
                e.smoothError[k] -= step;
            }
        } else {
            for (i32 k = 0; k < 3; k++) {
                d[k] += e.smoothError[k];
                e.smoothError[k] = 0;
            }
            c.flags &= ~AF_CHANGED;
        }
        if (smoothAngles && !changed) {
            for (i32 k = 0; k < 3; k++) c.angles[k] += (e.targetAngles[k] - c.angles[k]) * angleShare;
        } else {
            for (i32 k = 0; k < 3; k++) c.angles[k] = e.targetAngles[k];
        }
        bool moving = d[0] != 0 || d[1] != 0;
        for (i32 k = 0; k < 3; k++) {
            c.origin[k] += d[k];
            // Cleared so that the second addition to the origin carries the prediction alone, not
            // the correction twice.
            d[k] = 0;
        }
        CL_DeadReckonActor(&c, dt, d);
        moving = moving || d[0] != 0 || d[1] != 0;
        for (i32 k = 0; k < 3; k++) c.origin[k] += d[k];
        if (moving && e.floorFace) {
            const f32 dx = c.origin[0] - e.traceOrigin[0], dy = c.origin[1] - e.traceOrigin[1],
                      dz = c.origin[2] - e.traceOrigin[2];
            // The remembered floor face survives small moves and is dropped beyond one unit from
            // traceOrigin.
            if (sqrtf(dx * dx + dy * dy + dz * dz) > 1.0f) e.floorFace = nullptr;
        }
        if (show == 2 || show == 3) {
            const f32 at[3] = {c.origin[0], c.origin[1], c.origin[2] + c.height + 5};
            RV_SpawnParticleEffect(at, 27, 254, nullptr, 1.0f);
        }
    }
}
