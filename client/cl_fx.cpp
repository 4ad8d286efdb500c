// The client effect pool, its per-frame step and think callbacks, and the actor effect table.
#include "client/cl_fx.h"
#include <cmath>
#include <cstring>
#include "core/common.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_frame.h"

// Runs a fixed pool of short-lived sprites and holds the table that turns an effect number into an
// actor effect routine. CL_AllocEffect claims and resets a slot, the spawner fills in motion,
// lifetime and callbacks, and CL_UpdateEffects then steps, draws and ages it until FreeEffect
// clears its flags. The slot's drawn actor and extra records sit at the same index in the two
// parallel arrays. Sprites, lines and particles leave through cl_FxOutput, so replacing that
// pointer redirects all three.
ClientEffect cl_Effects[CL_MAXEFFECTS];
ClientActor cl_EffectActors[CL_MAXEFFECTS];
ClientActorExtra cl_EffectExtras[CL_MAXEFFECTS];

const ClFxOutput cl_DefaultFxOutput = {RV_Draw3DLine, RV_SpawnParticleEffect, RV_RenderActor};
const ClFxOutput* cl_FxOutput = &cl_DefaultFxOutput;

// ---- The pool ---------------------------------------------------------------------------------------

void CL_StartEffectAnim(ClientEffect* e, i32 anim) {
    // No range check here: the caller must have validated anim and its first frame, as
    // CL_AllocEffect does.
    e->frame = seq_Anims[anim].firstFrame;
    // The added 0.001 keeps the time above 0 even for a zero duration at game time 0, where 0
    // would mean a standing animation.
    e->nextFrameTime = host_GameTime + seq_Frames[e->frame].duration + 0.001f;
}

ClientEffect* CL_AllocEffect(i32 anim) {
    // The index comes from the server's effect parameters.
    if (!SEQ_ValidAnim(anim) || !SEQ_ValidFrame(seq_Anims[anim].firstFrame)) return nullptr;
    // The lowest free slot wins and a live effect is never evicted, so callers must expect null
    // when the pool is full.
    for (ClientEffect& e : cl_Effects) {
        if (e.flags & EF_INUSE) continue;
        // FreeEffect clears only the flags, so this reset is what drops the last owner's
        // callbacks, follow pointer and params. Lifetime becomes 0 as well; if neither spawner nor
        // think raises it, the first update to reach the effect frees it.
        e = ClientEffect{};
        e.hScale = e.vScale = 1.0f;
        e.flags = EF_INUSE;
        e.translation = 0;
        e.spriteType = 1;
        CL_StartEffectAnim(&e, anim);
        return &e;
    }
    return nullptr;
}

void CL_ClearEffects() {
    // Wipes the slots without calling their expire callbacks, unlike FreeEffect.
    for (ClientEffect& e : cl_Effects) e = ClientEffect{};
}

i32 CL_CountEffects() {
    i32 n = 0;
    for (const ClientEffect& e : cl_Effects) n += (e.flags & EF_INUSE) != 0;
    return n;
}

i32 CL_SpawnEffectAt(f32 x, f32 y, f32 z, f32 scale, i32 anim) {
    ClientEffect* e = CL_AllocEffect(anim);
    if (!e) return 0;
    e->origin[0] = x, e->origin[1] = y, e->origin[2] = z;
    // A scale of zero, below zero or NaN keeps the 1.0 set by CL_AllocEffect.
    if (scale > 0) e->hScale = e->vScale = scale;
    e->flags |= AF_FLICKER;
    return 1;
}

static void FreeEffect(ClientEffect* e) {
    // The callback runs while the slot is still marked in use, so an effect it spawns cannot land
    // in this same slot.
    if (e->expire) e->expire(e);
    e->flags = 0;
}

// Steps the animation; false when it ended on a hold frame with no lifetime left (the slot is freed).
constexpr i32 CL_EFFECTCATCHUP = 64;

// On false the slot is already free and the caller must leave it alone. Time is added to the old
// deadline, not to now, so late updates do not slow the animation: due at 1.00 with frames of 0.1,
// an update at 1.25 moves on three frames and leaves 1.30.
static bool StepAnimation(ClientEffect* e, f32 now) {
    if (!(e->nextFrameTime > 0 && e->nextFrameTime < now)) return true;
    // Bounded: a chain of tiny or negative durations far behind the clock goes on next frame.
    for (i32 steps = 0; steps < CL_EFFECTCATCHUP; steps++) {
        const SeqFrame& f = seq_Frames[e->frame];
        if (f.next < 0 || !SEQ_ValidFrame(f.next)) {
            // With lifetime left, the last frame stays on show until that runs out.
            if (e->lifetime > 0) return true;
            FreeEffect(e);
            return false;
        }
        e->frame = f.next;
        // f is still the frame just left. If its duration is 0, the deadline stays where it was,
        // already past, so the animation moves one frame per update instead of looping here.
        if (f.duration == 0) return true;
        e->nextFrameTime += seq_Frames[e->frame].duration;
        if (!(e->nextFrameTime < now)) return true;
    }
    return true;
}

static void DrawEffect(i32 slot) {
    const ClientEffect& e = cl_Effects[slot];
    ClientActor& a = cl_EffectActors[slot];
    a = ClientActor{};
    for (i32 k = 0; k < 3; k++) {
        a.origin[k] = e.origin[k];
        a.angles[k] = e.angles[k];
        a.velocity[k] = e.velocity[k];
    }
    a.state = e.frame;
    // CL_FxRawSprite can OR in bits of any kind, so AF_EFFECT is masked out of the drawn record.
    a.flags = e.flags & ~(u32)AF_EFFECT;
    a.spriteType = (i8)e.spriteType;
    a.spriteTranslation = (i8)e.translation;
    a.hscale = e.hScale;
    a.vscale = e.vScale;
    for (i32 k = 0; k < 4; k++) a.fx[k] = e.params[k];
    a.fx[4] = 0;
    cl_EffectExtras[slot] = ClientActorExtra{};
    cl_FxOutput->sprite(&a, &cl_EffectExtras[slot]);
}

void CL_UpdateEffects() {
    // A pause skips the drawing too, not just the motion.
    if (cl_Paused) return;
    const f32 now = host_GameTime, dt = host_FrameTime;
    for (i32 i = 0; i < CL_MAXEFFECTS; i++) {
        ClientEffect* e = &cl_Effects[i];
        if (!(e->flags & EF_INUSE)) continue;
        // A sequence file replaced under a live effect leaves nothing to show.
        if (!SEQ_ValidFrame(e->frame)) {
            FreeEffect(e);
            continue;
        }
        if (!StepAnimation(e, now)) continue;
        // Think runs before the motion and the draw, so what it changes shows in this same update.
        // When CL_ThinkFollow sets the lifetime to 0, the sprite is drawn once more and freed
        // below.
        if (e->think) e->think(e);
        // Full gravity wins when both bits are set, as CL_FxDebris sets them.
        if (e->flags & AF_GRAVITY) e->velocity[2] -= a_gravity.value * dt;
        else if (e->flags & AF_LOWGRAVITY) e->velocity[2] -= a_lowgravity.value * dt;
        for (i32 k = 0; k < 3; k++) e->origin[k] += e->velocity[k] * dt;
        DrawEffect(i);
        // Written so that a lifetime of NaN ends too.
        if (!(e->lifetime > dt)) {
            // Zeroed first, so an expire callback sees 0 and not a leftover fraction or NaN.
            e->lifetime = 0;
            FreeEffect(e);
        } else {
            e->lifetime -= dt;
        }
    }
}

// ---- Think callbacks --------------------------------------------------------------------------------

void CL_ThinkTilt(ClientEffect* e) { e->angles[1] -= 0.5f * host_FrameTime; }

// A few steps at most per frame: a step time far behind the clock is not caught up one by one.
static void ShrinkSteps(ClientEffect* e, f32 step) {
    // params[0] is the game time of the next step and the spawner must set it. From 2.0, an update
    // at 2.25 takes three steps and leaves 2.3. The scales are not clamped at zero.
    for (i32 n = 0; n < 16 && e->params[0] <= host_GameTime; n++) {
        e->params[0] += 0.1f;
        e->hScale -= step;
        e->vScale -= step;
    }
}

void CL_ThinkShrinkFast(ClientEffect* e) { ShrinkSteps(e, 0.15f); }
void CL_ThinkShrink(ClientEffect* e) { ShrinkSteps(e, 0.1f); }

void CL_ThinkFadeLate(ClientEffect* e) {
    if (e->lifetime < 0.15f) e->flags = (e->flags & ~(u32)AF_TRANS150) | AF_TRANS100;
}

void CL_ThinkFadeShrink(ClientEffect* e) {
    if (e->lifetime < 0.25f) e->flags = (e->flags & ~(u32)AF_TRANS150) | AF_TRANS100;
    ShrinkSteps(e, 0.08f);
}

void CL_ThinkSquash(ClientEffect* e) {
    // Scaled by frame time, so the loss is the same at any frame rate: over the 0.3 seconds that
    // Squashing gives, about 0.6 in height and 0.21 in width.
    e->vScale -= 2.0f * host_FrameTime;
    e->hScale -= 0.7f * host_FrameTime;
}

// Both scales follow hScale, so a differing vScale is lost on the first call.
void CL_ThinkDecay(ClientEffect* e) { e->hScale = e->vScale = e->hScale * (1.0f - 2.5f * host_FrameTime); }

// Made for a lifetime that starts at 0.5: the scale is 0.4 there, 1.45 at 0.25 and 2.5 at 0.
void CL_ThinkSwell(ClientEffect* e) { e->hScale = e->vScale = 0.4f + 2.1f * (1.0f - 2.0f * e->lifetime); }

void CL_ThinkFollow(ClientEffect* e) {
    if (e->follow && (e->follow->flags & AF_INUSE)) {
        for (i32 k = 0; k < 3; k++) e->origin[k] = e->follow->origin[k];
        e->angles[0] = e->follow->angles[0];
    } else {
        e->lifetime = 0;
    }
}

// ---- Shared by the effect routines ------------------------------------------------------------------

i32 CL_FxLoopCount(f32 limit) {
    // Written so that NaN gives 0 as well.
    if (!(limit > 0)) return 0;
    // Tested before the cast, since converting a float too large for an i32 is undefined.
    if (limit >= (f32)CL_MAXEFFECTS) return CL_MAXEFFECTS;
    // Rounds up because i starts at 0: a limit of 2.5 admits 0, 1 and 2, which is three.
    return (i32)std::ceil(limit);
}

f32 FxPick(f32 a, f32 b) { return (M_Random() & 1) ? a : b; }

void CL_FxDrawLine(const f32* from, const f32* to, i32 colour, u32 flags) { cl_FxOutput->line(from, to, colour, flags); }

void CL_FxSpawnParticle(const f32* origin, i32 type, i32 colour, const f32* vector, f32 value) {
    cl_FxOutput->particle(origin, type, colour, vector, value);
}

void CL_FxDoubleLineSeg(const f32* a, const f32* b, i32 colour, i32 offsetColour, u32 flags) {
    f32 d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    // A vertical or zero-length segment has no sideways direction to offset along, so neither line
    // is drawn.
    if (!(std::fabs(d[0]) >= 0.00000001f) && !(std::fabs(d[1]) >= 0.00000001f)) return;
    // Square to the segment in the horizontal plane, plus a fixed drop. A run of 4 along x gives
    // (0, -4, -3), normalised to (0, -0.8, -0.6); the longer the segment, the more the offset goes
    // sideways.
    f32 o[3] = {d[1], -d[0], -3.0f};
    VectorNormalize(o);
    f32 a2[3], b2[3];
    VectorAdd(a, o, a2);
    VectorAdd(b, o, b2);
    CL_FxDrawLine(a2, b2, offsetColour, flags);
    CL_FxDrawLine(a, b, colour, flags);
}

ClientEffect* CL_FxSpawn(i32 anim, const f32* at) {
    ClientEffect* e = CL_AllocEffect(anim);
    // VectorCopy takes its destination first, while VectorAdd and VectorSubtract take it last.
    if (e) VectorCopy(e->origin, at);
    return e;
}

// Rows from the wire are taken modulo the table, as the particle effects take them.
u8 CL_FxSchemeColour(i32 row, i32 entry) { return rv_ParticleColors[((u32)row & 255) % RV_NUMCOLORSCHEMES][entry & 15]; }

// ---- The table --------------------------------------------------------------------------------------

void CL_FxEmpty(ClientActor*, ClientActorExtra*) {}

// Check an index with this before using it on ActorFxTable.
bool CL_ValidFxIndex(i32 index) { return index >= 0 && index < CL_NUMACTORFX; }

// The position is the effect number, so entries must not be reordered or removed. CL_FxEmpty fills
// 36 and 41 to keep the later ones in place; an entry missing at the end would be a null pointer.
void (*ActorFxTable[CL_NUMACTORFX])(ClientActor*, ClientActorExtra*) = {
    CL_FxMoveTrail,      CL_FxLine,          CL_FxLightningWalk, CL_FxLightning,       CL_FxDoubleLine,
    CL_FxPuffTrail,      CL_FxSideEmitter,   CL_FxSpriteBurstOnce, CL_FxSparkFountain, CL_FxTimedPuffs,
    CL_FxSpriteCloud,    CL_FxSplineLine,    CL_FxSplineSprites, CL_FxGrowingSprite,   CL_FxSplineSnake,
    CL_FxSmokeTrail,     CL_FxAfterimage,    CL_FxSpray,         CL_FxFlameTongue,     CL_FxSpriteBurst,
    CL_FxFacingCopies,   CL_FxJitterCopy,    CL_FxCrossedPair,   CL_FxMotionCopies,    CL_FxSparkle,
    CL_FxShedCopies,     CL_FxTimedBurst,    CL_FxRawSprite,     CL_FxRandomDrip,      CL_FxPuffJet,
    CL_FxStarOnce,       CL_FxOrbiters,      CL_FxWireArrow,     CL_FxSideWakes,       CL_FxEllipseOrbiters,
    CL_FxFlatTrail,      CL_FxEmpty,         CL_FxExpandingRing, CL_FxSparkArcs,       CL_FxSprayCone,
    CL_FxAttachedSprite, CL_FxEmpty,         CL_FxDebris,
};
