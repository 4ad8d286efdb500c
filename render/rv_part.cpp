// The particle pool, its emitters, their per-frame motion and the drawing of live particles.
#include <cfloat>
#include <cmath>
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "display/display.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"

// Keeps particles in a fixed array, linked by index into a free list and an active list, and
// moves, colours and draws the active ones. RV_SpawnParticle moves a record from the free list to
// the active one. RV_UpdateParticles moves and ages the records, returns the dead ones and then
// lets the thinkers, which are timed emitters, spawn more. RV_DrawParticles sends each active
// record to the software or hardware path. Both set rv_CurrentParticle first, because
// RV_ParticleColor reads its particle from that global.
Particle* rv_Particles = nullptr;
// Indices into rv_Particles; -1 ends a list. A record has one next field, so it can be on only one
// of the two lists.
i32 rv_FreeParticles = -1, rv_ActiveParticles = -1;
i32 rv_NumActiveParticles = 0;
Particle* rv_CurrentParticle = nullptr;
ParticleThinker* rv_ParticleThinkers = nullptr;
// Lines and particles both draw through this pointer, so replacing it redirects both.
void (*rv_FlatPolyDriver)(const VidTLVertex*, i32, u8) = VD_DrawFlatPoly;

// A row is a scheme. Ageing particles move through its columns from 0 to 15, while others pick a
// column at random.
const u8 rv_ParticleColors[RV_NUMCOLORSCHEMES][16] = {
    {24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9},
    {166, 166, 167, 167, 168, 168, 169, 169, 170, 170, 171, 171, 172, 173, 174, 175},
    {134, 135, 136, 136, 137, 137, 138, 138, 139, 139, 140, 140, 141, 141, 142, 142},
    {247, 247, 247, 247, 248, 248, 248, 248, 249, 249, 249, 249, 250, 250, 250, 250},
    {178, 178, 179, 179, 180, 180, 181, 181, 218, 218, 217, 217, 145, 146, 146, 147},
    {178, 178, 179, 179, 180, 180, 181, 181, 218, 218, 217, 217, 145, 146, 146, 147},
    {232, 232, 233, 233, 234, 234, 235, 235, 236, 236, 236, 237, 237, 237, 238, 238},
    {95, 95, 94, 94, 93, 92, 91, 89, 87, 187, 187, 186, 186, 185, 185, 184},
    {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47},
    {128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143},
    {243, 243, 243, 244, 244, 244, 245, 240, 245, 240, 245, 240, 241, 241, 242, 242},
    {154, 154, 154, 154, 154, 154, 154, 154, 155, 155, 155, 155, 156, 157, 158, 158},
};

static f32 SinF(f32 t) { return (f32)std::sin((f64)t); }
static f32 CosF(f32 t) { return (f32)std::cos((f64)t); }

// The world's gravity at the moment of spawning; its default before the game registers it.
static f32 WorldGravity() {
    static ConVar* gravity = nullptr;
    // The lookup is repeated until the variable exists and the pointer is then kept; the value is
    // read on each call, so a change reaches the next particle spawned.
    if (!gravity) gravity = CON_FindVariable("a_gravity");
    return gravity ? gravity->value : 2400.0f;
}

// A count from a message never spawns more than the pool can show.
i32 RV_ParticleLoopCount(f32 limit) {
    // The negated test turns NaN into 0 as well. The upper limit is checked before the cast, which
    // a huge value would overflow; otherwise 2.1 gives 3.
    if (!(limit > 0)) return 0;
    if (limit >= (f32)RV_MAXPARTICLES) return RV_MAXPARTICLES;
    return (i32)std::ceil(limit);
}

// A scheme column: rows wrap into the table, columns stay inside it.
static u8 SchemeColour(u32 row, f32 column) {
    // NaN and negatives give column 0, anything from 15 up gives 15, and 7.9 gives 7.
    i32 c = !(column >= 0) ? 0 : column >= 15 ? 15 : (i32)column;
    return rv_ParticleColors[(row & 255) % RV_NUMCOLORSCHEMES][c];
}

// ---- Pool ----------------------------------------------------------------------------------------

void RV_InitParticles() {
    // Memory is taken on the first call only; a later call wipes the same arrays, which ends all
    // particles and emitters.
    if (!rv_Particles) rv_Particles = (Particle*)MM_Malloc(sizeof(Particle) * RV_MAXPARTICLES, "particle");
    if (!rv_ParticleThinkers)
        rv_ParticleThinkers =
            (ParticleThinker*)MM_Malloc(sizeof(ParticleThinker) * RV_MAXPARTICLETHINKERS, "ptclethink");
    memset(rv_Particles, 0, sizeof(Particle) * RV_MAXPARTICLES);
    memset(rv_ParticleThinkers, 0, sizeof(ParticleThinker) * RV_MAXPARTICLETHINKERS);
    // Chains the whole array into the free list: 0 leads to 1 and so on, and the last record gets
    // -1.
    for (i32 i = 0; i < RV_MAXPARTICLES; i++) rv_Particles[i].next = i + 1 < RV_MAXPARTICLES ? i + 1 : -1;
    rv_FreeParticles = 0;
    rv_ActiveParticles = -1;
    rv_NumActiveParticles = 0;
    rv_CurrentParticle = nullptr;
}

Particle* RV_SpawnParticle(i32 type, const f32* origin, const f32* velocity, u32 colour, f32 life, f32 gravity) {
    if (!rv_Particles) RV_InitParticles();
    Particle* p;
    if (rv_FreeParticles >= 0) {
        i32 i = rv_FreeParticles;
        p = &rv_Particles[i];
        // The free list must move on before next is overwritten. The record goes to the head of
        // the active list, so the newest particle comes first.
        rv_FreeParticles = p->next;
        p->next = rv_ActiveParticles;
        rv_ActiveParticles = i;
        rv_NumActiveParticles += 1;
    } else {
        // A full pool reuses its newest particle.
        p = &rv_Particles[rv_ActiveParticles];
    }
    VectorCopy(p->origin, origin);
    if (velocity)
        VectorCopy(p->velocity, velocity);
    else
        p->velocity[0] = p->velocity[1] = p->velocity[2] = 0;
    p->life = life;
    p->colour = colour;
    u8 t = (u8)type;
    // For these types gravity is a factor in their own motion formulas, so the world's gravity is
    // not applied.
    if (t == PE_VORTEX || t == PE_SWIRL_EMITTER || t == PE_SWIRL_EMITTER2) {
        p->gravity = gravity;
    } else if (t == PE_SWARM) {
        p->gravity = gravity;
        // A swarm particle hovers about its birthplace, so the velocity field holds that point and
        // a velocity passed in is dropped.
        VectorCopy(p->velocity, origin);
    } else {
        // The caller gives a share of the world's gravity: 0.08 of the default 2400 is 192, and a
        // negative share makes the particle rise. It is fixed at birth, so a later change of
        // gravity leaves living particles alone.
        p->gravity = gravity * WorldGravity();
    }
    p->type = t;
    return p;
}

void SpawnParticleThinker(i32 type, const f32* origin, const f32* vector, u32 colour, f32 param) {
    if (!rv_ParticleThinkers) RV_InitParticles();
    ParticleThinker* t = nullptr;
    // A slot is free when its life is not above 0, so an emitter needs no other clean-up when it
    // runs out.
    for (i32 i = 0; i < RV_MAXPARTICLETHINKERS && !t; i++)
        if (!(rv_ParticleThinkers[i].life > 0)) t = &rv_ParticleThinkers[i];
    if (!t) {
        static LogSite full = LOG_SiteWithBurst(1);
        LOG_Limited(&full, CON_Printf, "SpawnParticleThinker:  Too many thinkers!\n");
        return;
    }
    t->type = (u8)type;
    VectorCopy(t->origin, origin);
    if (vector) VectorCopy(t->vector, vector);
    t->colour = colour;
    t->param = param;
    switch (t->type) {
    case PE_FOUNTAIN: t->life = 3.0f; break;
    case PE_SMOKER:
    case PE_SWIRL_EMITTER:
    // Subtracting a frame time from FLT_MAX leaves it unchanged, so these run until
    // RV_InitParticles wipes the slots.
    case PE_SWIRL_EMITTER2: t->life = FLT_MAX; break;
    // The same parameter also sets the number of effects per emission: 3 means three every 0.05 s
    // for 3 seconds.
    case PE_RISER_EMITTER: t->life = param; break;
    case PE_SMOKE_EMITTER:
    case PE_SPRAY_EMITTER: t->life = 7.0f; break;
    case PE_SQUARE_EMITTER: t->life = 5.0f; break;
    case PE_COLUMN_EMITTER:
    case PE_COLUMN_BURST_EMITTER: t->life = 2.0f; break;
    default: break;   // no emitter of that type: the slot stays free
    }
}

// ---- Motion --------------------------------------------------------------------------------------

static void Home(Particle* p, f32 dt, bool jitter) {
    // The velocity field holds the target here, not a speed.
    const f32* c = p->velocity;
    f32* o = p->origin;
    f32 g = p->gravity;
    // The frames left to live decide the step: with life 1 and a frame of 0.1, n is 10 and the
    // particle covers a tenth of the gap. The gravity factor adds a sideways part that bends the
    // path.
    i32 n = (i32)FloatToInt(p->life / dt);
    // Turns 0, 1 and 2 into 5, 6 and 7, which avoids a division by zero and a sudden leap at the
    // end.
    if (n >= 0 && n <= 2) n += 5;
    f32 fn = (f32)n;
    // The factor fn cancels in the division below, so the jitter is at most 2.5 units a frame
    // however long the particle has left.
    f32 r = jitter ? 5 * fn * (M_FRandom() - 0.5f) : 0;
    f32 x = o[0] + ((c[0] - o[0]) + (c[1] - o[1]) * g + r) / fn;
    r = jitter ? 5 * fn * (M_FRandom() - 0.5f) : 0;
    // Uses the x just computed, not the old one, so the two lines cannot be swapped.
    f32 y = o[1] + ((c[1] - o[1]) - (c[0] - x) * g + r) / fn;
    o[0] = x;
    o[1] = y;
    o[2] = c[2];
}

static void MoveParticle(Particle* p, f32 dt) {
    f32* o = p->origin;
    const f32* c = p->velocity;
    f32 g = p->gravity;
    switch (p->type) {
    case PE_PICTURE_TRANSFER: Home(p, dt, true); break;
    case PE_VORTEX: Home(p, dt, false); break;
    case PE_SWARM:
        // Each axis drifts at random and is pushed back by 20 when it leaves the range g around
        // home: with home 100 and g 30, a value of 131 becomes 111.
        for (i32 k = 0; k < 3; k++) {
            o[k] += 0.1f * (f32)(M_Random() - 128);
            if (o[k] > c[k] + g)
                o[k] -= 20;
            else if (o[k] < c[k] - g)
                o[k] += 20;
        }
        break;
    case PE_SWIRL_EMITTER:
    case PE_SWIRL_EMITTER2: {
        // Per frame, not scaled by the frame time.
        f32 x = o[0] + 0.1f * ((c[1] - o[1]) + (c[2] - o[2]) * g);
        // Each axis builds on the new values of those before it, while the z difference is still
        // the old one; the results are stored only once all three are known.
        f32 y = o[1] + 0.1f * ((x - c[0]) - (c[2] - o[2]) * g);
        f32 z = o[2] + 0.1f * g * ((c[1] - y) - (c[0] - x));
        o[0] = x;
        o[1] = y;
        o[2] = z;
        break;
    }
    default:
        // The position moves with the velocity from before this frame's pull, which is applied
        // afterwards.
        for (i32 k = 0; k < 3; k++) o[k] += p->velocity[k] * dt;
        p->velocity[2] -= g * dt;
        break;
    }
}

// ---- Emitters ------------------------------------------------------------------------------------

static void JitterVector(const f32* v, f32* out) {
    // The division is done in integers, so the offset is a whole number: a draw of 200 gives 72 /
    // 5, that is 14.
    for (i32 k = 0; k < 3; k++) out[k] = v[k] + (f32)((M_Random() - 128) / 5);
}

// One emission; returns the time to the next.
static f32 Emit(ParticleThinker* t) {
    const f32* o = t->origin;
    const f32* v = t->vector;
    f32 P = t->param;
    u32 C = t->colour;
    switch (t->type) {
    case PE_FOUNTAIN: {
        // The parameter drives the whole fountain: 100 gives three particles every 0.05 s, rising
        // at 100 to 125, drifting sideways by up to 25 and living 2 seconds.
        i32 n = RV_ParticleLoopCount(P * 0.025f);
        for (i32 i = 0; i < n; i++) {
            f32 vel[3];
            vel[0] = (M_FRandom() - 0.5f) * P * 0.5f;
            vel[1] = (M_FRandom() - 0.5f) * P * 0.5f;
            vel[2] = P + M_FRandom() * P * 0.25f;
            // The scheme is resolved to a palette colour at birth, because RV_ParticleColor
            // returns a fountain particle's colour unchanged.
            u8 c = SchemeColour(C, (f32)(M_Random() >> 4));
            RV_SpawnParticle(PE_FOUNTAIN, o, vel, c, P * 0.02f, 0.08f);
        }
        return 0.05f;
    }
    case PE_SMOKER:
        if (M_Random() < 64) RV_SpawnParticleEffect(o, PE_PUFF, 0, nullptr, -9999);
        return 2.0f;
    case PE_RISER_EMITTER:
    case PE_SMOKE_EMITTER: {
        i32 effect = t->type == PE_RISER_EMITTER ? PE_RISER : PE_SMOKE_RISER;
        i32 n = RV_ParticleLoopCount(P);
        for (i32 i = 0; i < n; i++) {
            f32 vec[3];
            JitterVector(v, vec);
            RV_SpawnParticleEffect(o, effect, (i32)C, vec, 0);
        }
        return 0.05f;
    }
    case PE_SQUARE_EMITTER: {
        // The number of puffs on each side: 60 gives 10, or 40 in all. If it comes to 0 the inner
        // loop does not run and its division by n is not reached.
        i32 n = (i32)FloatToInt(P / 6);
        if (n > RV_MAXPARTICLES) n = RV_MAXPARTICLES;
        // P is the distance from the centre to a corner, so a P of 60 gives sides of about 84.9.
        f32 side = std::sqrt(2 * P * P);
        f32 a = v[0];
        const f32 rise[3] = {0, 0, 27};
        for (i32 s = 0; s < 4; s++) {
            f32 corner[3] = {o[0] + P * CosF(a + M_PI_F / 4), o[1] + P * SinF(a + M_PI_F / 4), o[2]};
            // A quarter turn back gives the direction from this corner to the next, and is also
            // the angle from which the next pass finds its corner.
            a = a - M_PI_F / 2;
            f32 ca = CosF(a), sa = SinF(a);
            for (i32 j = 0; j < n; j++) {
                f32 d = (f32)j * side / (f32)n;
                f32 p[3] = {corner[0] + d * ca, corner[1] + d * sa, corner[2]};
                RV_SpawnParticle(PE_PUFF, p, rise, C, 1.5f, -0.08f);
            }
        }
        return 0.3f;
    }
    case PE_SPRAY_EMITTER: {
        f32 vec[3];
        JitterVector(v, vec);
        RV_SpawnParticleEffect(o, PE_SPRAY, (i32)C, vec, P);
        return 0.5f + 0.01f * (f32)M_Random();
    }
    case PE_SWIRL_EMITTER:
    case PE_SWIRL_EMITTER2:
        for (i32 i = 0; i < 5; i++) {
            f32 angle = M_FRandom() * M_2PI_F;
            f32 p[3] = {o[0] + v[0] * CosF(angle), o[1] + v[0] * SinF(angle), o[2]};
            // The centre is passed as the velocity, since MoveParticle reads the point to circle
            // from that field. The last argument is the swirl factor, between -1 and 1.
            RV_SpawnParticle(t->type, p, o, C, 5.0f, 2 * M_FRandom() - 1);
        }
        return P;
    case PE_COLUMN_EMITTER: {
        // The parameter is an angle here: u runs along it and w across it, with v[0] and v[1] as
        // half the extents of the turned rectangle.
        f32 u = 2 * (M_FRandom() - 0.5f) * v[0];
        f32 w = 2 * (M_FRandom() - 0.5f) * v[1];
        f32 p[3] = {o[0] + u * CosF(P) + w * CosF(P - M_PI_F / 2), o[1] + u * SinF(P) + w * SinF(P - M_PI_F / 2),
                    o[2]};
        f32 s = 150 + 50 * (M_FRandom() - 0.5f);
        f32 vel[3] = {0, 0, s};
        // The life is height over speed, so a puff ends after rising v[2] whatever its speed: 300
        // at a speed of 150 lasts 2 seconds.
        RV_SpawnParticle(PE_PUFF, p, vel, C, v[2] / s, 0);
        return 0.2f;
    }
    case PE_COLUMN_BURST_EMITTER: {
        // Here the parameter is a count, and the rectangle is not turned.
        i32 n = RV_ParticleLoopCount(P);
        for (i32 i = 0; i < n; i++) {
            f32 p[3];
            p[0] = o[0] + 2 * (M_FRandom() - 0.5f) * v[0];
            p[1] = o[1] + 2 * (M_FRandom() - 0.5f) * v[1];
            p[2] = o[2];
            f32 s = 300 + 200 * (M_FRandom() - 0.5f);
            f32 vel[3] = {0, 0, s};
            RV_SpawnParticle(PE_PUFF, p, vel, C, v[2] / s, 0);
        }
        return 0.1f;
    }
    // An interval of 0 makes RV_UpdateParticles leave its loop for this emitter.
    default: return 0;
    }
}

void RV_UpdateParticles() {
    if (!rv_Particles) return;
    f32 dt = host_FrameTime;
    // link points at the index that leads to the current particle, be it the list head or a next
    // field, so removing the first one needs no special case.
    i32* link = &rv_ActiveParticles;
    while (*link >= 0) {
        i32 i = *link;
        Particle* p = &rv_Particles[i];
        MoveParticle(p, dt);
        p->life -= dt;
        // A life of NaN ends too, or the record would never come back.
        if (!(p->life > 0)) {
            *link = p->next;
            // The successor was stored in *link just before, so next can now be reused for the
            // free list. link stays put, and the loop goes on with that successor.
            p->next = rv_FreeParticles;
            rv_FreeParticles = i;
            rv_NumActiveParticles -= 1;
        } else {
            link = &p->next;
        }
    }
    // Emitters run after the motion, so new particles are first drawn where they were born and
    // with their full life.
    for (i32 i = 0; i < RV_MAXPARTICLETHINKERS; i++) {
        ParticleThinker* t = &rv_ParticleThinkers[i];
        if (!(t->life > 0)) continue;
        t->life -= dt;
        t->timer -= dt;
        // A swirl with an interval of 0 or less emits once a frame instead of for ever, and one too
        // small to move the timer stops at the pool size's worth of emissions.
        for (i32 n = 0; t->timer <= 0 && n < RV_MAXPARTICLES; n++) {
            f32 interval = Emit(t);
            // Adding the interval instead of restarting the timer keeps the rate at long frames:
            // with interval 0.05 and a frame of 0.12, a timer at 0 goes to -0.12, -0.07, -0.02 and
            // 0.03, giving three emissions.
            t->timer += interval;
            if (!(interval > 0)) break;
        }
    }
}

// ---- Colour --------------------------------------------------------------------------------------

static u8 Ramp(u32 c, f32 life, f32 T) { return SchemeColour(c, 16 * (T - life) / T); }

// Ramp turns the life left into a column: a spark with 0.375 of its 0.75 seconds left is at column
// 8. A life longer than the ramp stays at column 0 until it falls within it.
u8 RV_ParticleColor() {
    const Particle* p = rv_CurrentParticle;
    u32 c = p->colour & 255;
    f32 L = p->life;
    switch (p->type) {
    case PE_SPARK: return Ramp(c, L, 0.75f);
    case PE_PUFF:
    case PE_SMOKE_RISER: return Ramp(c, L, 1.5f);
    case PE_PUFF_SHORT:
    case PE_NONE: return Ramp(c, L, 0.5f);
    case PE_EXPLOSION:
    case PE_BURST:
    case PE_CURTAIN:
    case PE_DRIFT:
    case PE_CLUSTER: return Ramp(c, L, 1.0f);
    case PE_DIAGONAL: return Ramp(c, L, 3.0f);
    // Runs down the columns instead of up: 2.5 seconds left gives 15, and the end of life gives 7.
    case PE_RING: return SchemeColour(c, 3.2f * L + 7);
    // Stays at column 0 until the last quarter second, then moves on: 0.125 seconds left gives 8.
    case PE_IMPLODE: return SchemeColour(c, (0.25f - L) * 64);
    case PE_SPRAY:
    case PE_SPRINKLE:
    case PE_SPRAY_HEAVY:
    case PE_SPRAY_FLOAT:
    case PE_VORTEX:
    case PE_SWIRL_EMITTER:
    case PE_SWIRL_EMITTER2:
    // Drawn again on each call, so these particles flicker; the software path asks once per span,
    // so even the rows of one particle can differ.
    case PE_BEAM: return SchemeColour(c, (f32)(M_Random() >> 4));
    case PE_PICTURE_SPARKLE:
        // The odds of a random sparkle colour grow as the life falls below 1.
        if (M_FRandom() > L) return (u8)((M_Random() >> 5) + 18);
        return (u8)c;
    default: return (u8)c;
    }
}

// ---- Drawing -------------------------------------------------------------------------------------

enum ParticleClass { PC_SMALLOPAQUE, PC_SMALLBLEND, PC_LARGEBLEND };

// The class sets the size and whether the particle blends; a type not listed is small and opaque.
static ParticleClass ClassOf(u8 type) {
    switch (type) {
    case PE_PUFF:
    case PE_PUFF_SHORT:
    case PE_SMOKE_RISER:
    case PE_MARKER:
    case PE_SPLASH:
    case PE_SHOCKWAVE: return PC_LARGEBLEND;
    case PE_FOUNTAIN:
    case PE_SPRINKLE: return PC_SMALLBLEND;
    default: return PC_SMALLOPAQUE;
    }
}

static f32 Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : v > hi ? hi : v; }
static i32 ToInt(f32 v) { return (i32)FloatToInt(v); }

void RV_ParticleSpanOpaque(i32 x0, i32 x1, i32 y, u16 z) {
    u8 colour = RV_ParticleColor();
    u8* row = rv_RenderOffset[y];
    u16* depth = rv_ZBufferOffset[y];
    if (!row) return;
    for (i32 x = x0; x < x1; x++)
        if (depth[x] < z) {
            row[x] = colour;
            depth[x] = z;
        }
}

void RV_ParticleSpanBlend(i32 x0, i32 x1, i32 y, u16 z) {
    u32 colour = RV_ParticleColor();
    u8* row = rv_RenderOffset[y];
    u16* depth = rv_ZBufferOffset[y];
    // Without the blending table the span is left out altogether, not drawn opaque.
    if (!row || !rv_TransTable) return;
    const u8* blend = rv_TransTable + colour * 256;
    for (i32 x = x0; x < x1; x++)
        if (depth[x] < z) {
            row[x] = blend[row[x]];
            // Unlike blended lines, blended particles write their depth, so another at the same
            // depth or behind does not tint the pixel again.
            depth[x] = z;
        }
}

static bool ToView(const Particle* p, f32* v) {
    f32 d[3];
    VectorSubtract(p->origin, rv_ViewOrigin, d);
    RV_TransformToView(d, v);
    // Also keeps the callers' divisions by v[2] away from zero.
    return v[2] > 20;
}

void RV_DrawParticleSoftware(Particle* p) {
    f32 v[3];
    if (!ToView(p, v) || !rv_RenderOffset || !rv_ZBufferOffset) return;
    ParticleClass cls = ClassOf(p->type);
    f32 W = (f32)rv_ViewWidth, H = (f32)rv_ViewHeight;
    // Half the size in pixels before clamping: in a view 320 wide at depth 40, a small particle
    // gets 2 and a large one 12, which a screen 320 wide cuts to 4.
    f32 s = W * (cls == PC_LARGEBLEND ? 1.5f : 0.25f) / v[2];
    f32 sx = v[0] / v[2] * rv_XScale + rv_XCenter;
    f32 sy = rv_YCenter - v[1] / v[2] * rv_YScale;
    // Scales the limits with the screen, taking 320 by 200 as one to one.
    f32 kx = (f32)vid_ScreenWidth / 320, ky = (f32)vid_ScreenHeight / 200;
    f32 hx = Clamp(s, 0.5f * kx, 4 * kx), hy = Clamp(s, 0.5f * ky, 4 * ky);
    f32 x0 = sx - hx, x1 = sx + hx, y0 = sy - hy, y1 = sy + hy;
    // Put as a negated test so that a position of NaN is dropped too.
    if (!(y0 < H && y1 > 0 && x0 < W && x1 > 0)) return;
    if (y0 < 0) y0 = 0;
    if (!(y1 < H)) y1 = H - 1;
    if (x0 < 0) x0 = 0;
    if (!(x1 < W)) x1 = W - 1;
    if (!(y1 > y0)) return;
    u16 z = (u16)((u32)FloatToInt(rv_ZScale / v[2] + rv_ZBias) >> 16);
    // Cuts the box into thirds to round it off: for 9 by 9 pixels the first and last three rows
    // cover columns 3 to 5 and the middle three the full width.
    i32 t = ToInt((y1 - y0) / 3), u = ToInt((x1 - x0) / 3);
    void (*span)(i32, i32, i32, u16) = cls == PC_SMALLOPAQUE ? RV_ParticleSpanOpaque : RV_ParticleSpanBlend;
    // Must be set before the spans run, because they fetch their colour through it.
    rv_CurrentParticle = p;
    // Neighbouring bands share a rounded limit, so no row between them is missed or drawn twice.
    i32 top = ToInt(y0), upper = ToInt(y0 + (f32)t), lower = ToInt(y1 - (f32)t), bottom = ToInt(y1);
    i32 narrow0 = ToInt(x0 + (f32)u), narrow1 = ToInt(x1 - (f32)u), wide0 = ToInt(x0), wide1 = ToInt(x1);
    for (i32 y = top; y < upper; y++) span(narrow0, narrow1, y, z);
    for (i32 y = upper; y < lower; y++) span(wide0, wide1, y, z);
    for (i32 y = lower; y < bottom; y++) span(narrow0, narrow1, y, z);
}

static void DrawParticleHardware(Particle* p) {
    f32 v[3];
    if (!ToView(p, v)) return;
    ParticleClass cls = ClassOf(p->type);
    f32 base = cls == PC_LARGEBLEND ? 480 * 1.5f : (f32)rv_ViewWidth * 0.25f * 1.5f;
    f32 h = Clamp(base / v[2], 0.5f, 4.0f);
    // Positions are relative to the view's centre here, unlike the software path, which adds
    // rv_XCenter and rv_YCenter.
    f32 sx = v[0] / v[2] * rv_XScale + 0.5f;
    f32 sy = 0.5f - v[1] / v[2] * rv_YScale;
    f32 x0 = sx - h, x1 = sx + h, y0 = sy - h, y1 = sy + h;
    if (!(y0 < rv_YCenter && y1 > -rv_YCenter && x0 < rv_XCenter && x1 > -rv_XCenter)) return;
    f32 halfW = (f32)rv_ViewWidth * 0.5f, halfH = (f32)rv_ViewHeight * 0.5f;
    if (y0 < -halfH) y0 = -halfH;
    if (x0 < -halfW) x0 = -halfW;
    if (!(y1 < halfH)) y1 = halfH - 1;
    if (!(x1 < halfW)) x1 = halfW - 1;
    if (!(y1 > y0)) return;
    // RV_ParticleColor below reads this, so it has to be set first.
    rv_CurrentParticle = p;
    u8 r, g, b;
    VID_GetPaletteColor(RV_ParticleColor(), &r, &g, &b);
    // Both blending classes become half transparent, and the driver's last argument below is
    // derived from this value.
    u32 alpha = cls == PC_SMALLOPAQUE ? 255 : 128;
    u32 colour = (alpha << 24 | (u32)r << 16 | (u32)g << 8 | b) & vid_ColorMask;
    f32 sz = 1.0006254f - 20.012508f / v[2], rhw = 1 / v[2];
    VidTLVertex vert[6];
    auto put = [&](i32 i, f32 x, f32 y) { vert[i] = {x, y, sz, rhw, colour, 0, 0, 0}; };
    i32 n;
    // A particle less than 2 pixels in half size is drawn as a triangle, a larger one as a
    // hexagon.
    if (h < 2) {
        put(0, x0, y1);
        put(1, sx, y0);
        put(2, x1, y1);
        n = 3;
    } else {
        put(0, sx, y1);
        put(1, x0, (sy + y1) / 2);
        put(2, x0, (sy + y0) / 2);
        put(3, sx, y0);
        put(4, x1, (sy + y0) / 2);
        put(5, x1, (sy + y1) / 2);
        n = 6;
    }
    rv_FlatPolyDriver(vert, n, alpha == 128);
}

void RV_DrawParticles() {
    if (!rv_Particles) return;
    // Goes from the newest particle to the oldest. For blended ones the order shows, since the
    // first to write its depth hides those at or behind it.
    for (i32 i = rv_ActiveParticles; i >= 0; i = rv_Particles[i].next) {
        if (vid_D3DActive)
            DrawParticleHardware(&rv_Particles[i]);
        else
            RV_DrawParticleSoftware(&rv_Particles[i]);
    }
}
