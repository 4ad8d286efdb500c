// Actor effects that leave sprites along the actor's path or facing, or copies of its own frame.
#include <cmath>
#include "client/cl_fx.h"
#include "core/common.h"
#include "game/game.h"
#include "host/host.h"

// Spawns rows of sprites along the actor's last move or its facing, or single ones at the actor.
// The trails built on prevOrigin turn the distance moved into a count and walk a point p forward
// by a fixed step; the tongue and the facing copies take their count from fx[1]. PoolCount limits
// those counts to the effect pool, which also bounds the loops. The walk goes on when a spawn
// fails, so the remaining sprites keep their places. The puff trail alone carries distance from
// call to call, in fx[1].
static i32 PoolCount(i32 n) { return n < 0 ? 0 : n > CL_MAXEFFECTS ? CL_MAXEFFECTS : n; }

// The copy shows the actor's current frame; a frame outside the table keeps the animation's own.
static void ShowActorFrame(ClientEffect* e, const ClientActor* a) {
    if (SEQ_ValidFrame(a->state)) e->frame = a->state;
}

// fx[1] gathers the distance travelled and each 8 units pay for one puff. At speed 400 and a frame
// of 0.05 seconds 20 units come in: two puffs, and 4 units are kept. That makes the density
// independent of the frame rate.
void CL_FxPuffTrail(ClientActor* a, ClientActorExtra*) {
    const i32 anim = FxInt(a->fx[0]);
    a->fx[1] += VectorLength(a->velocity) * host_FrameTime;
    f32 back[3];
    VectorCopy(back, a->velocity);
    VectorNormalize(back);
    // All puffs of one call appear at this single point, 8 units behind the actor against its
    // velocity.
    const f32 at[3] = {a->origin[0] - 8 * back[0], a->origin[1] - 8 * back[1], a->origin[2] - 8 * back[2]};
    for (i32 n = 0; n < CL_MAXEFFECTS && a->fx[1] >= 8; n++) {
        if (ClientEffect* e = CL_FxSpawn(anim, at)) {
            e->flags |= AF_TRANS100;
            e->lifetime = 0.15f;
        }
        // Paid even when no sprite came; otherwise a full pool would leave the distance owed and
        // release it later in one lump.
        a->fx[1] -= 8;
    }
    // More than a pool of puffs owed: the rest is dropped rather than carried into every frame.
    if (a->fx[1] >= 8) a->fx[1] = std::fmod(a->fx[1], 8.0f);
}

void CL_FxSmokeTrail(ClientActor* a, ClientActorExtra* x) {
    const i32 anim = FxInt(a->fx[0]);
    f32 d[3];
    VectorSubtract(a->origin, x->prevOrigin, d);
    const f32 len = VectorLength(d);
    // One sprite per 40 units, rounded by the added half: a move of 100 gives 3, at 0, 40 and 80
    // from the old position.
    const i32 count = PoolCount(FxInt(0.5f + len / 40));
    // Leaves before len is used as a divisor.
    if (count == 0) return;
    f32 step[3], p[3];
    VectorScale(d, 40 / len, step);
    VectorCopy(p, x->prevOrigin);
    const f32 now = host_GameTime;
    for (i32 i = 0; i < count; i++) {
        if (ClientEffect* e = CL_FxSpawn(anim, p)) {
            e->spriteType = 3;
            e->angles[1] = M_PI_F / 2;
            e->flags |= AF_TRANS150 | AF_FLICKER;
            e->lifetime = 0.8f;
            e->think = CL_ThinkShrinkFast;
            e->params[0] = now + 0.3f;
            // A random delay on the first frame change keeps the sprites of one trail from
            // animating in step.
            e->nextFrameTime += 0.1f * M_FRandom();
        }
        VectorAddTo(step, p);
    }
}

void CL_FxAfterimage(ClientActor* a, ClientActorExtra*) {
    // renderHeight is a share of the height: 0.5 on an actor 64 high lifts the copy by 32.
    const f32 at[3] = {a->origin[0], a->origin[1], a->origin[2] + a->renderHeight * a->height};
    if (ClientEffect* e = CL_FxSpawn(FxInt(a->fx[0]), at)) {
        ShowActorFrame(e, a);
        e->nextFrameTime = -1;
        e->flags |= AF_TRANS150;
        e->spriteType = (u8)a->spriteType;
        e->angles[0] = a->angles[0];
        e->lifetime = 0.3f;
        e->think = CL_ThinkFadeLate;
    }
}

// Builds a chain of sprite pairs from the actor outward along its yaw and the elevation in fx[3].
// Each step is 1.2 times the one before (12, 14.4, 17.28), and the sprites grow with it, so the
// tongue widens without breaking up. The pairs live for about a frame and are laid again on each
// call.
void CL_FxFlameTongue(ClientActor* a, ClientActorExtra* x) {
    const f32 yaw = a->angles[0], elev = a->fx[3];
    f32 g[3] = {std::cos(yaw) * std::cos(elev) * 12, std::sin(yaw) * std::cos(elev) * 12, std::sin(elev) * 12};
    // Only the sprites' yaw takes up the curl; the path stays straight. With fx[2] = 2 each pair
    // is turned 0.07 radians further than the last.
    const f32 curl = a->fx[2] * -0.035f;
    f32 o = 0, p[3];
    VectorCopy(p, a->origin);
    const i32 anim = FxInt(a->fx[0]);
    const i32 n = PoolCount(FxInt(a->fx[1]));
    for (i32 i = 0; i < n; i++) {
        if (ClientEffect* e = CL_FxSpawn(anim, p)) {
            ShowActorFrame(e, a);
            e->hScale = e->vScale = 0.5f + 0.2f * (f32)i;
            e->flags |= AF_FLICKER;
            e->lifetime = 0.02f;
            e->angles[0] = o + yaw;
        }
        // The second sprite of the pair sits 5 lower, is larger and is blended, which gives the
        // tongue a softer underside.
        const f32 low[3] = {p[0], p[1], p[2] - 5};
        if (ClientEffect* e = CL_FxSpawn(anim, low)) {
            ShowActorFrame(e, a);
            e->hScale = e->vScale = 0.6f + 0.3f * (f32)i;
            e->flags |= AF_FLICKER | AF_TRANS150;
            e->lifetime = 0.02f;
            e->angles[0] = o + yaw;
        }
        VectorAddTo(g, p);
        VectorScale(g, 1.2f, g);
        o += curl;
    }
    // After the loop g is already the next, enlarged step; half of it puts the tip just past the
    // last pair. With three pairs p moves from 43.68 to about 54.05.
    VectorScale(g, 0.5f, g);
    VectorAddTo(g, p);
    // Compared with a random byte, this gives about five bursts a second at any usual frame rate:
    // at 0.05 seconds k is 64, a chance of one in four. Tongues of 8 or more pairs have no burst.
    const i32 k = FxInt(host_FrameTime * 1280);
    if (!(M_Random() < k && a->fx[1] < 8)) return;
    // The tip's burst borrows the actor's origin and parameters for the sprite burst's inputs.
    f32 origin[3];
    VectorCopy(origin, a->origin);
    const i32 fx0 = FxInt(a->fx[0]), fx1 = FxInt(a->fx[1]);
    a->origin[0] = p[0], a->origin[1] = p[1], a->origin[2] = p[2] + 16;
    a->fx[0] = (f32)FxInt(a->hscale);
    a->fx[1] = (f32)(M_Random() % 3);
    CL_SpawnSpriteBurst(a, x);
    // Put back at once, since the next call starts its chain from this origin.
    VectorCopy(a->origin, origin);
    a->fx[0] = (f32)fx0;
    a->fx[1] = (f32)fx1;
}

// Lays fx[1] copies 32 units apart along yaw and pitch, the first on the actor itself: a count of
// 3 puts them at 0, 32 and 64.
void CL_FxFacingCopies(ClientActor* a, ClientActorExtra*) {
    const f32 yaw = a->angles[0], pitch = a->angles[1];
    const f32 g[3] = {std::cos(yaw) * std::cos(pitch) * 32, std::sin(yaw) * std::cos(pitch) * 32, std::sin(pitch) * 32};
    f32 p[3];
    VectorCopy(p, a->origin);
    const i32 anim = FxInt(a->fx[0]);
    const i32 n = PoolCount(FxInt(a->fx[1]));
    for (i32 i = 0; i < n; i++) {
        if (ClientEffect* e = CL_FxSpawn(anim, p)) {
            ShowActorFrame(e, a);
            e->flags |= AF_FLICKER;
            e->hScale = a->hscale;
            e->angles[0] = yaw;
            e->lifetime = 0.02f;
        }
        VectorAddTo(g, p);
    }
}

void CL_FxJitterCopy(ClientActor* a, ClientActorExtra*) {
    f32 at[3];
    // Taking off a half centres the shake on the actor, up to 3 units either way in x and in y.
    // The height is left alone, so the copy doesn't bob.
    at[0] = a->origin[0] + (M_FRandom() - 0.5f) * 6;
    at[1] = a->origin[1] + (M_FRandom() - 0.5f) * 6;
    at[2] = a->origin[2];
    if (ClientEffect* e = CL_FxSpawn(FxInt(a->fx[0]), at)) {
        e->flags |= AF_SHADOW;
        e->spriteType = (u8)a->spriteType;
        e->angles[0] = a->angles[0];
        e->translation = (u8)a->spriteTranslation;
        e->lifetime = 0.02f;
    }
}

void CL_FxMotionCopies(ClientActor* a, ClientActorExtra* x) {
    f32 d[3];
    VectorSubtract(a->origin, x->prevOrigin, d);
    // An actor at rest leaves no copies. The test is negated so that a move that is no number also
    // returns here.
    if (!(std::fabs(d[0]) >= 0.000001f || std::fabs(d[1]) >= 0.000001f || std::fabs(d[2]) >= 0.000001f)) return;
    // The spacing divides: below 1 there is none to keep.
    const i32 S = FxInt(a->fx[1]);
    if (S < 1) return;
    const i32 L = FxInt(VectorLength(d));
    const i32 n = PoolCount(FxInt((f32)L / (f32)S + 2.5f));
    f32 step[3], p[3];
    VectorCopy(step, d);
    VectorNormalize(step);
    VectorScale(step, (f32)n, step);
    VectorCopy(p, x->prevOrigin);
    const i32 anim = FxInt(a->fx[0]);
    for (i32 i = 0; i < n; i++) {
        // Lifts only the sprite; p itself stays on the line of the actor's origins, so the lift
        // doesn't add up from copy to copy.
        const f32 at[3] = {p[0], p[1], p[2] + a->height * a->renderHeight};
        if (ClientEffect* e = CL_FxSpawn(anim, at)) {
            e->flags |= AF_FLICKER;
            e->angles[0] = a->angles[0];
            e->angles[1] = a->angles[1];
            e->hScale = a->hscale;
            e->vScale = a->vscale;
            e->spriteType = 0;
            e->lifetime = 0.15f;
        }
        VectorAddTo(step, p);
    }
}

void CL_FxFlatTrail(ClientActor* a, ClientActorExtra* x) {
    f32 d[3];
    VectorSubtract(a->origin, x->prevOrigin, d);
    // One sprite per 20 units moved. Shorter leftovers aren't carried to the next call, unlike in
    // the puff trail.
    const i32 n = PoolCount(FxInt(VectorLength(d) * 0.05f));
    // The division below needs n above zero.
    if (n == 0) return;
    f32 step[3], p[3];
    // Divides the move evenly instead of using a fixed step, so no gap gathers at the end: a move
    // of 104 gives 5 sprites 20.8 apart.
    VectorScale(d, 1.0f / (f32)n, step);
    VectorCopy(p, x->prevOrigin);
    // The animation comes from fx[2] here, not from fx[0] as in the other trails.
    const i32 anim = FxInt(a->fx[2]);
    for (i32 i = 0; i < n; i++) {
        if (ClientEffect* e = CL_FxSpawn(anim, p)) {
            e->flags |= AF_TRANS150 | AF_FLICKER;
            e->spriteType = 0;
            e->angles[1] = M_PI_F / 2;
            e->angles[0] = a->angles[0];
            e->hScale = e->vScale = 0.5f;
            e->lifetime = 0.3f;
        }
        VectorAddTo(step, p);
    }
}
