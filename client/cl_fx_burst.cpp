// Actor effects that throw sprites out of the actor or scatter them about it: bursts, sparks, sprays,
// sparkles, drips, puff jets, crossed pairs, single sprites and debris. The chance ones draw with a
// probability proportional to the frame time, so their rate does not depend on the frame rate.
#include <cmath>
#include "client/cl_fx.h"
#include "core/common.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"

// Turns an actor's fx parameters into pool sprites: each routine works out an animation, a place
// and often a count, claims slots through CL_FxSpawn and sets the velocity, lifetime and think
// callback that CL_UpdateEffects later acts on. What an fx entry means differs from routine to
// routine. A full pool yields null, and the sprite is then skipped. Counts are held to the pool
// size, by PoolCount for integers and CL_FxLoopCount for floats. Some routines also write to the
// actor, to clear its effect flag, bank unspent time or shrink it.
static i32 PoolCount(i32 n) { return n < 0 ? 0 : n > CL_MAXEFFECTS ? CL_MAXEFFECTS : n; }

static void CloudSprite(const ClientActor* a, i32 anim, bool centred) {
    f32 at[3];
    if (centred) {
        at[0] = a->origin[0], at[1] = a->origin[1], at[2] = a->origin[2] + a->height / 2;
    } else {
        // fx[3] is the full width of the square: at 64, a draw of 0 lands 32 units to one side and
        // a draw of 1 lands 32 to the other.
        at[0] = a->origin[0] + a->fx[3] * (M_FRandom() - 0.5f);
        at[1] = a->origin[1] + a->fx[3] * (M_FRandom() - 0.5f);
        at[2] = a->origin[2] + M_FRandom() * a->height;
    }
    if (ClientEffect* e = CL_FxSpawn(anim, at)) {
        // Without a positive fx[1] the scale stays at the pool's default of 1.0.
        if (a->fx[1] > 0) e->hScale = e->vScale = a->fx[1];
        e->flags |= AF_FLICKER;
    }
}

static void SpriteCloud(const ClientActor* a) {
    const i32 anim = FxInt(a->fx[0]);
    // A count of exactly 1 is the only case that can be centred, at half the actor's height, and
    // only if fx[3] is not positive. Other counts always scatter; with fx[3] at 0 they spread in
    // height alone.
    if (a->fx[2] == 1.0f) {
        CloudSprite(a, anim, !(a->fx[3] > 0));
        return;
    }
    const i32 n = CL_FxLoopCount(a->fx[2]);
    for (i32 i = 0; i < n; i++) CloudSprite(a, anim, false);
}

void CL_FxSpriteBurstOnce(ClientActor* a, ClientActorExtra*) {
    SpriteCloud(a);
    // The flag goes even if the pool was full and nothing was spawned. CL_FxSpriteCloud does the
    // same work but leaves it set.
    a->flags &= ~(u32)AF_EFFECT;
}

void CL_FxSpriteCloud(ClientActor* a, ClientActorExtra*) { SpriteCloud(a); }

void CL_SpawnSpark(ClientActor* a) {
    ClientEffect* e = CL_FxSpawn(FxInt(FxPick(a->fx[0], a->fx[1])), a->origin);
    if (!e) return;
    e->spriteType = 0;
    // CL_ThinkTilt takes off 0.5 per second, so this 1.0 comes down to about 0 as the 2 second
    // lifetime ends.
    e->angles[1] = 1.0f;
    e->translation = (u8)a->spriteTranslation;
    e->flags |= AF_LOWGRAVITY;
    // fx[3] is spread over both signs and quartered: 400 gives at most 50 units per second either
    // way on each axis.
    e->velocity[0] = (M_FRandom() - 0.5f) * a->fx[3] * 0.25f;
    e->velocity[1] = (M_FRandom() - 0.5f) * a->fx[3] * 0.25f;
    e->velocity[2] = 800;
    // Needs the velocity set above: the spark is turned to face the way it drifts.
    e->angles[0] = std::atan2(e->velocity[1], e->velocity[0]);
    e->lifetime = 2.0f;
    e->think = CL_ThinkTilt;
}

void CL_FxSparkFountain(ClientActor* a, ClientActorExtra*) {
    const i32 n = a->fx[2] == 1.0f ? 1 : CL_FxLoopCount(a->fx[2]);
    for (i32 i = 0; i < n; i++) CL_SpawnSpark(a);
}

void CL_FxSpray(ClientActor* a, ClientActorExtra*) {
    f32 g[3];
    VectorCopy(g, a->velocity);
    VectorNormalize(g);
    // Two directions to spread the spray across the actor's path. For level flight along x, g is
    // (1, 0, 0), u is (0, -1, 0) and w is (0, 0, -1), so sprites fan out sideways and up and down.
    // An actor at rest leaves g zero, and the sprites then only rise.
    const f32 u[3] = {g[1], -g[0], g[2]};
    const f32 w[3] = {g[1] * u[2] - g[2] * u[1], g[2] * u[0] - g[0] * u[2], g[0] * u[1] - g[1] * u[0]};
    const i32 anim = FxInt(a->fx[0]);
    for (i32 i = 0; i < 4; i++) {
        ClientEffect* e = CL_FxSpawn(anim, a->origin);
        if (!e) continue;
        const f32 su = (M_FRandom() - 0.5f) * a->fx[1];
        const f32 sw = (M_FRandom() - 0.5f) * a->fx[1];
        for (i32 k = 0; k < 3; k++) e->velocity[k] = u[k] * su + w[k] * sw;
        e->velocity[2] += 50;
        e->flags |= AF_TRANS150;
        // First shrink step for CL_ThinkFadeShrink, 0.3 seconds from now. Left at 0 it would lie
        // far behind the clock, and ShrinkSteps could take its full 16 steps of 0.08 at once,
        // driving a scale of 1.0 below zero.
        e->params[0] = host_GameTime + 0.3f;
        e->lifetime = 0.5f;
        e->think = CL_ThinkFadeShrink;
        e->angles[0] = a->angles[0];
    }
}

void CL_SpawnSpriteBurst(ClientActor* a, ClientActorExtra*) {
    const i32 anim = FxInt(a->fx[0]);
    const i32 n = PoolCount(FxInt(a->fx[1]));
    for (i32 i = 0; i < n; i++) {
        ClientEffect* e = CL_FxSpawn(anim, a->origin);
        if (!e) continue;
        e->flags |= AF_TRANS150;
        e->velocity[0] = (M_FRandom() - 0.5f) * 300;
        e->velocity[1] = (M_FRandom() - 0.5f) * 300;
        // Rises at 150 to 500 units per second, and with no gravity bit set the path stays
        // straight.
        e->velocity[2] = 150 + 350 * M_FRandom();
        e->params[0] = host_GameTime + 0.1f;
        e->angles[0] = 6.28f * M_FRandom();
        e->lifetime = 0.5f;
        // CL_ThinkShrink takes 0.1 every 0.1 seconds from params[0] on, so 1.7 ends near 1.2 when
        // the lifetime runs out.
        e->hScale = e->vScale = 1.7f;
        e->think = CL_ThinkShrink;
    }
}

void CL_FxSpriteBurst(ClientActor* a, ClientActorExtra* x) { CL_SpawnSpriteBurst(a, x); }

static void Squashing(ClientEffect* e, const ClientActor* a, f32 yaw, f32 hScale) {
    e->flags |= AF_TRANS150 | AF_FLICKER;
    e->spriteType = (u8)a->spriteType;
    e->angles[0] = yaw;
    // A quarter turn added to the actor's own pitch.
    e->angles[1] = a->angles[1] + M_PI_F / 2;
    e->hScale = hScale;
    e->vScale = a->vscale * 1.4f;
    e->lifetime = 0.3f;
    e->think = CL_ThinkSquash;
}

void CL_FxCrossedPair(ClientActor* a, ClientActorExtra*) {
    // M_Random gives a byte, so k out of 256 is the chance. A frame of 0.05 seconds gives 64, one
    // call in four, or about five pairs a second; from 0.2 seconds up every call passes.
    const i32 k = FxInt(host_FrameTime * 1280);
    if (M_Random() >= k) return;
    const i32 anim = FxInt(a->fx[0]);
    f32 at[3];
    at[0] = a->origin[0] + (M_FRandom() - 0.5f) * 10;
    at[1] = a->origin[1] + (M_FRandom() - 0.5f) * 10;
    at[2] = a->origin[2];
    ClientEffect* A = CL_FxSpawn(anim, at);
    if (!A) return;
    // With fx[2] at 2 both sprites take the actor's yaw; otherwise the first yaw is random and the
    // second stands a quarter turn from it.
    const bool facing = FxInt(a->fx[2]) == 2;
    Squashing(A, a, facing ? a->angles[0] : M_PI_F * M_FRandom(), a->hscale * 0.7f);
    if (ClientEffect* B = CL_FxSpawn(anim, A->origin)) {
        // Works from the first sprite's width, already cut to 0.7 of the actor's, so the second
        // has 0.49 of it.
        Squashing(B, a, facing ? a->angles[0] : A->angles[0] + M_PI_F / 2, A->hScale * 0.7f);
    }
}

void CL_FxSparkle(ClientActor* a, ClientActorExtra*) {
    const i32 k = FxInt(host_FrameTime * 512);
    // Equality passes too, so even k = 0 leaves one chance in 256. At 0.05 seconds k is 25 and 26
    // byte values pass, about a tenth of the calls.
    if (M_Random() > k) return;
    const i32 anim = FxInt(FxPick(a->fx[0], a->fx[1]));
    f32 at[3];
    at[0] = a->origin[0] + (M_FRandom() - 0.5f) * a->radius * 0.5f;
    at[1] = a->origin[1] + (M_FRandom() - 0.5f) * a->radius * 0.5f;
    at[2] = a->origin[2] + a->height * a->renderHeight + 6;
    ClientEffect* e = CL_FxSpawn(anim, at);
    if (!e) return;
    e->flags |= AF_FLICKER;
    e->angles[0] = 6.28f * M_FRandom();
    e->angles[1] = M_PI_F / 2 * M_FRandom();
    e->hScale = a->hscale;
    e->vScale = a->vscale;
    e->spriteType = 0;
    e->lifetime = 0.2f;
}

void CL_FxShedCopies(ClientActor* a, ClientActorExtra*) {
    const f32 dt = host_FrameTime;
    // Four times the rate of CL_FxSparkle: about eight copies a second.
    const i32 k = FxInt(dt * 2048);
    if (M_Random() > k) return;
    const f32 at[3] = {a->origin[0], a->origin[1], a->origin[2] + a->height * a->renderHeight + 6};
    if (ClientEffect* e = CL_FxSpawn(FxInt(a->fx[0]), at)) {
        e->flags |= AF_TRANS100;
        e->angles[0] = a->angles[0];
        e->angles[1] = a->angles[1];
        e->hScale = a->hscale;
        e->vScale = a->vscale;
        e->lifetime = 0.5f;
        e->think = CL_ThinkDecay;
    }
    // Reached only when the random test passed, but also when the pool had no slot. The copy above
    // has already taken the old scales.
    a->vscale -= 0.1f * dt;
    a->hscale = a->vscale;
}

void CL_FxRawSprite(ClientActor* a, ClientActorExtra*) {
    // Both parameters carry raw integer bits, not numbers, so FxInt would misread them; a bad
    // index is refused by CL_AllocEffect. The flags are ORed in, so they can't clear EF_INUSE.
    if (ClientEffect* e = CL_FxSpawn((i32)FxBits(a->fx[0]), a->origin)) e->flags |= FxBits(a->fx[1]);
}

void CL_FxRandomDrip(ClientActor* a, ClientActorExtra*) {
    const i32 anim = FxInt(FxPick(a->fx[0], a->fx[1]));
    // fx[3] is the chance for one call and is not scaled by the frame time. NaN fails the test and
    // spawns nothing.
    if (!(M_FRandom() < a->fx[3])) return;
    f32 at[3];
    at[0] = a->origin[0] + M_FRandom() * a->radius - a->radius / 2;
    at[1] = a->origin[1] + M_FRandom() * a->radius - a->radius / 2;
    at[2] = a->origin[2] + 3;
    if (ClientEffect* e = CL_FxSpawn(anim, at)) {
        // Only the renderer's translation tables exist; any other number draws untranslated.
        const i32 t = FxInt(a->fx[2]);
        e->translation = (u8)(t >= 0 && t <= 9 ? t : 0);
    }
}

void CL_FxPuffJet(ClientActor* a, ClientActorExtra*) {
    // fx[3] banks time not yet turned into puffs, one per 0.1 seconds: from 0, a frame of 0.25
    // makes two and carries about 0.05 over.
    a->fx[3] += host_FrameTime;
    const i32 anim = FxInt(a->fx[0]);
    for (i32 n = 0; n < CL_MAXEFFECTS && a->fx[3] > 0.1f; n++) {
        // Paid before the spawn, so a full pool uses up the time instead of saving a backlog.
        a->fx[3] -= 0.1f;
        ClientEffect* e = CL_FxSpawn(anim, a->origin);
        if (!e) continue;
        // Up to 5 degrees to either side of the actor's yaw.
        const f32 yaw = a->angles[0] + (M_FRandom() - 0.5f) * 0.1745329f;
        e->angles[0] = yaw;
        const f32 dir[3] = {std::cos(yaw), std::sin(yaw), 0};
        CL_FxSpawnParticle(a->origin, PE_SMOKE_TRAIL, 0, dir, yaw);
        e->flags |= AF_TRANS150 | AF_FLICKER;
        e->velocity[0] = 150 * dir[0];
        e->velocity[1] = 150 * dir[1];
        // CL_ThinkSwell computes its scale from a lifetime starting at 0.5, and 0.4 below is its
        // value there; change these together.
        e->lifetime = 0.5f;
        e->hScale = e->vScale = 0.4f;
        e->think = CL_ThinkSwell;
    }
    // More than a pool of puffs owed: the rest is dropped rather than carried into every frame.
    if (a->fx[3] > 0.1f) a->fx[3] = std::fmod(a->fx[3], 0.1f);
}

void CL_FxDebris(ClientActor* a, ClientActorExtra*) {
    // The divisor picks the animation; below 1 there is nothing to pick with.
    const i32 divisor = FxInt(a->fx[1]);
    if (divisor < 1) return;
    const i32 n = PoolCount(FxInt(a->fx[0]));
    i32 anim = 0;
    for (i32 i = 0; i < n; i++) {
        // A divisor of 51 gives 0 to 4 evenly, and 5 for a draw of 255 alone. Above 4 the piece
        // reuses the animation of the one before, or 0 if it is the first.
        const i32 q = M_Random() / divisor;
        if (q <= 4) anim = CL_FxPackedAnim(a, q);
        ClientEffect* e = CL_FxSpawn(anim, a->origin);
        if (!e) continue;
        // Yaw spreads 60 degrees to each side, and the pitch below adds 45 to 90 degrees to the
        // actor's, so pieces from a level actor fly upward.
        const f32 yaw = a->angles[0] + (1 - 2 * (f32)M_Random() / 255) * (M_PI_F / 3);
        const f32 pitch = a->angles[1] + (1 + (f32)M_Random() / 255) * (M_PI_F / 4);
        const f32 speed = (f32)M_Random() + a->fx[2];
        e->velocity[0] = std::cos(pitch) * speed * std::cos(yaw);
        e->velocity[1] = std::cos(pitch) * speed * std::sin(yaw);
        e->velocity[2] = speed * std::sin(pitch);
        e->lifetime = 5.0f;
        e->flags |= AF_GRAVITY | AF_LOWGRAVITY;
    }
}
