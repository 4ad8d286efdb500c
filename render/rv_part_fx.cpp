// The numbered particle effects, what a PARTICLE message carries for each, and the server's test of
// whether a player may see one.
#include <cmath>
#include "core/common.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "render/dr_draw.h"
#include "render/render.h"

// Each picture effect reaches its image through this pointer, by way of EffectPicture, so pointing
// it elsewhere changes the picture source for them all. The replacement may return null for a
// frame, which skips the effect with a log line.
const Pic* (*rv_EffectPicture)(i32 frame) = SEQ_FramePicture;

static f32 SinF(f32 t) { return (f32)std::sin((f64)t); }
static f32 CosF(f32 t) { return (f32)std::cos((f64)t); }
// The arithmetic below takes a draw to be 0 to 255, so R() - 128 spans -128 to 127. Adding,
// dropping or reordering a call shifts every later number in the sequence.
static i32 R() { return M_Random(); }
static f32 F() { return M_FRandom(); }
static i32 Int(f32 v) { return (i32)FloatToInt(v); }

// O + ((R - 128) / a, (R - 128) / b, (R - 128) / c), whole divisions.
static void Jitter(const f32* o, i32 a, i32 b, i32 c, f32* out) {
    // Whole division cuts toward zero, so offsets are whole units bunched at 0. With a = 20 the
    // offset runs from -6 to 6, and the 39 draws from 109 to 147 all give 0.
    out[0] = o[0] + (f32)((R() - 128) / a);
    out[1] = o[1] + (f32)((R() - 128) / b);
    out[2] = o[2] + (f32)((R() - 128) / c);
}

// The row is wrapped to the table's size, so any colour byte selects a valid scheme. R() >> 4
// turns a draw into 0 to 15, one of sixteen entries in that row.
static u8 SchemeRandom(u32 row) { return rv_ParticleColors[(row & 255) % RV_NUMCOLORSCHEMES][R() >> 4]; }

// vel and g go on unchanged, and some effects put other things in them. PE_PICTURE_TRANSFER passes
// a target point as vel, PE_VORTEX a twist as g, while PE_PICTURE_SPARKLE and PE_SWARM pass a null
// vel.
static void Spawn(i32 type, const f32* at, const f32* vel, u32 colour, f32 life, f32 g) {
    RV_SpawnParticle(type, at, vel, colour, life, g);
}

// The effect number serves only the log line. Callers must stop on null, since ForEachPixel reads
// the picture without checking it.
static const Pic* EffectPicture(i32 effect, i32 frame) {
    const Pic* pic = rv_EffectPicture(frame);
    if (!pic) LOG_LIMITED(SYS_Printf, "RV_SpawnParticleEffect:  effect %d: frame %d has no picture\n", effect, frame);
    return pic;
}

// Every non-zero pixel of the picture laid flat at O's height, turned by a; fn(place, pixel).
template <typename Fn>
static void ForEachPixel(const Pic* pic, const f32* o, f32 a, Fn fn) {
    // A quarter turn back from a makes the picture's top point along a. With a = 0, cb is 0 and sb
    // is -1, so a pixel one row below the hot spot lands at x - 1, and one a column to its right
    // lands at y - 1.
    f32 b = a - M_PI_F / 2;
    f32 cb = CosF(b), sb = SinF(b);
    const u8* texel = PicTexels(pic);
    for (i32 r = 0; r < pic->height; r++)
        for (i32 c = 0; c < pic->width; c++) {
            u8 value = texel[r * pic->width + c];
            // Skipped pixels never reach fn and so use no random draws. The number of draws an
            // effect makes therefore depends on the picture.
            if (!value) continue;
            f32 dc = (f32)(c - pic->hotx), dr = (f32)(r - pic->hoty);
            f32 place[3] = {o[0] + dc * cb + dr * sb, o[1] + dc * sb - dr * cb, o[2]};
            fn(place, value);
        }
}

// The sign of life picks the direction and its size the travel time. A positive life starts each
// particle at a scattered point t and brings it to its pixel p; a negative one starts it at p and
// sends it out to t. Mode 1 scatters 450 to 475 units above the picture and up to 150 sideways,
// any other mode 25 to 100 units straight below.
void RV_SpawnSpriteParticles(f32 angle, const f32* origin, i32 frame, f32 life, i32 mode) {
    const Pic* pic = EffectPicture(mode == 1 ? PE_PICTURE_CLOUD : PE_PICTURE_RISE, frame);
    if (!pic) return;
    bool reversed = life < 0;
    f32 L = std::fabs(life);
    // A life of 0 dies at the next update; its velocity never shows.
    f32 inv = L != 0 ? 1 / L : 0;
    ForEachPixel(pic, origin, angle, [&](const f32* p, u8 value) {
        f32 t[3];
        if (mode == 1) {
            t[0] = p[0] + 300 * (F() - 0.5f);
            t[1] = p[1] + 300 * (F() - 0.5f);
            t[2] = p[2] + 450 + 25 * F();
        } else {
            t[0] = p[0];
            t[1] = p[1];
            t[2] = p[2] - 25 - 75 * F();
        }
        if (!reversed) {
            // Distance over lifetime, so that the particle reaches its pixel just as it expires. A
            // start 460 units above with L = 2 gives a vertical speed of -230.
            f32 vel[3] = {(p[0] - t[0]) * inv, (p[1] - t[1]) * inv, (p[2] - t[2]) * inv};
            Spawn(PE_SINGLE, t, vel, value, L, 0);
        } else {
            f32 vel[3] = {(t[0] - p[0]) * inv, (t[1] - p[1]) * inv, (t[2] - p[2]) * inv};
            Spawn(PE_SINGLE, p, vel, value, L, mode == 1 ? -0.5f : 0);
        }
    });
}

// Effects 12 and 24: rising puffs.
static void Risers(i32 type, const f32* o, const f32* v, u32 c) {
    i32 n = 2 + (R() & 3);
    for (i32 i = 0; i < n; i++) {
        f32 p[3];
        Jitter(o, 30, 30, 40, p);
        Spawn(type, p, v, c, 1.5f, -0.04f);
    }
}

// Effects 1 and 2: one spark.
static void Spark(i32 type, const f32* o, u32 c, f32 P) {
    f32 p[3];
    Jitter(o, 20, 20, 40, p);
    f32 vel[3];
    // P is a heading in radians that weights the two axes, each with its own draw. At P = 0 all
    // sideways motion is along x, from -32 to 31.75. The vertical speed is centred on 64 rather
    // than 128 and runs from -32 to 95.5, so most sparks go up.
    vel[0] = (f32)(R() - 128) * CosF(P) * 0.25f;
    vel[1] = (f32)(R() - 128) * SinF(P) * 0.25f;
    vel[2] = (f32)(R() - 64) * 0.5f;
    Spawn(type, p, vel, c, 0.75f, 0.3f);
}

// Effects 14, 26 and 28: int(P) particles at O with the vector plus a spread per axis.
static void Spray(i32 type, const f32* o, const f32* v, u32 c, f32 P, f32 spread, f32 life, f32 g) {
    i32 n = RV_ParticleLoopCount((f32)Int(P));
    for (i32 i = 0; i < n; i++) {
        f32 vel[3];
        // All the particles start at the same point and only their velocities differ. A spread of
        // 0.5 adds -64 to 63.5 on each axis, and 0.01 adds little more than 1.
        for (i32 k = 0; k < 3; k++) vel[k] = v[k] + spread * (f32)(R() - 128);
        Spawn(type, o, vel, c, life, g);
    }
}

// Here v is the far end of the beam, not a velocity. The loop walks from o towards v in steps of
// about one unit and places five particles at random angles around the axis at each step. U and W
// span the ring: for a level beam along x, U is (0, -1, 0) and W is (0, 0, -1).
static void Beam(const f32* o, const f32* v, u32 c, f32 P) {
    f32 D[3];
    VectorSubtract(v, o, D);
    f32 L = VectorLength(D);
    // A beam of no length has no direction.
    if (!(L > 0)) return;
    f32 d[3] = {D[0] / L, D[1] / L, D[2] / L};
    f32 U[3] = {d[1], -d[0], d[2]};
    f32 W[3] = {d[1] * U[2] - d[2] * U[1], d[2] * U[0] - d[0] * U[2], d[0] * U[1] - d[1] * U[0]};
    i32 n = Int(L);
    if (n <= 0) return;
    if (n > RV_MAXPARTICLES) n = RV_MAXPARTICLES;
    f32 stepLen = L / (f32)n;
    f32 step[3] = {d[0] * stepLen, d[1] * stepLen, d[2] * stepLen};
    i32 m = Int(-L / 2);
    // This makes rho a parabola in m, the distance from the middle: P at the centre and 0 at m =
    // -L/2 and L/2. With L = 100 and P = 10, k is 0.004, so m = -50 gives 10 - 0.004 * 2500 = 0.
    f32 k = 4 * P / (L * L);
    f32 p[3] = {o[0], o[1], o[2]};
    for (i32 i = 0; i < n; i++, m++) {
        f32 rho = P - k * (f32)m * (f32)m;
        // Forward speed falls from about 100 at the start towards 0 at the far end, while lifetime
        // grows from 0 towards 0.2.
        f32 fwd = 100 * (1 - (f32)i / L);
        f32 w[3] = {step[0] * fwd, step[1] * fwd, step[2] * fwd};
        f32 life = 0.2f * (f32)i / L;
        for (i32 j = 0; j < 5; j++) {
            f32 q = 6.28f * F();
            f32 cq = CosF(q), sq = SinF(q);
            f32 e[3], at[3], vel[3];
            for (i32 a = 0; a < 3; a++) {
                e[a] = rho * (cq * U[a] + sq * W[a]);
                at[a] = p[a] + e[a];
                // The -4 * e term pulls the particle in towards the axis. Over the longest life of
                // 0.2 it closes 0.8 of its radius.
                vel[a] = w[a] - 4 * e[a];
            }
            Spawn(PE_BEAM, at, vel, c, life, 0.03f);
        }
        VectorAddTo(step, p);
    }
}

void RV_SpawnParticleEffect(const f32* origin, i32 type, i32 colour, const f32* vector, f32 value) {
    // Only the low byte counts, so 258 acts as effect 2. Numbers past the last effect are dropped
    // without a message. What vector and value mean depends on the effect: value may be an angle,
    // a lifetime, a count, a radius or a picture frame.
    u8 t = (u8)type;
    if (t >= PE_NUMEFFECTS) return;
    static const f32 zero[3] = {0, 0, 0};
    const f32* o = origin;
    // The network always supplies a vector; a caller without one reads zeros.
    const f32* v = vector ? vector : zero;
    u32 C = (u32)colour & 255;
    f32 P = value;
    switch (t) {
    case PE_SINGLE: Spawn(PE_SINGLE, o, v, C, P, 0); break;
    case PE_SPARK: Spark(PE_SPARK, o, C, P); break;
    // The particle type handed on need not be the effect's own number. This effect scatters like
    // PE_SPARK but spawns PE_SINGLE, PE_SMOKE_TRAIL spawns PE_PUFF and PE_TRAIL spawns PE_NONE.
    case PE_SPARK_FIXED: Spark(PE_SINGLE, o, C, P); break;
    case PE_SPARK_BURST: {
        i32 n = 8 + (R() & 7);
        f32 cp = CosF(P), sp = SinF(P);
        for (i32 i = 0; i < n; i++) {
            f32 p[3];
            Jitter(o, 20, 20, 40, p);
            f32 vel[3];
            vel[0] = v[0] + (f32)(R() - 128) * cp * 0.25f;
            vel[1] = v[1] + (f32)(R() - 128) * sp * 0.25f;
            vel[2] = v[2] + (f32)((R() - 64) / 2);
            // C selects a colour scheme here instead of being the colour itself, so each particle
            // draws its own colour from that row. PE_DEBRIS does the same.
            Spawn(PE_SPARK_BURST, p, vel, SchemeRandom(C), 0.75f, 0.3f);
        }
        break;
    }
    case PE_DEBRIS: {
        i32 n = 20 + (R() & 7);
        for (i32 i = 0; i < n; i++) {
            f32 p[3];
            Jitter(o, 20, 20, 25, p);
            Spawn(PE_DEBRIS, p, v, SchemeRandom(C), 0.5f, 0.3f);
        }
        break;
    }
    case PE_PUFF: {
        i32 n = 2 + (R() & 3);
        f32 vel[3] = {0, 0, 0};
        // -9999 stands for no heading and leaves the puffs without a starting velocity. Any other
        // P is an angle in radians, along which they drift at speed 50.
        if (P != -9999) {
            vel[0] = 50 * CosF(P);
            vel[1] = 50 * SinF(P);
        }
        for (i32 i = 0; i < n; i++) {
            f32 p[3];
            Jitter(o, 30, 30, 40, p);
            Spawn(PE_PUFF, p, vel, C, 1.5f, -0.04f);
        }
        break;
    }
    case PE_PUFF_SHORT: {
        i32 n = 2 + (R() & 3);
        for (i32 i = 0; i < n; i++) {
            f32 p[3];
            Jitter(o, 30, 30, 40, p);
            Spawn(PE_PUFF_SHORT, p, v, C, 0.5f, -0.04f);
        }
        break;
    }
    case PE_EXPLOSION:
    case PE_BURST: {
        bool big = t == PE_EXPLOSION;
        i32 n = big ? 45 + (R() & 15) : 60 + (R() & 31);
        // Only PE_EXPLOSION takes its lifetime from P, held to 0 through 1, so P = 3 gives 1.
        // PE_BURST ignores P and lives for 1.
        f32 life = big ? (P < 0 ? 0 : P > 1 ? 1 : P) : 1.0f;
        for (i32 i = 0; i < n; i++) {
            f32 p[3];
            Jitter(o, 20, 20, 40, p);
            f32 vel[3];
            vel[0] = (f32)(R() - 128) * (big ? 2.5f : 0.25f);
            vel[1] = (f32)(R() - 128) * (big ? 2.5f : 0.25f);
            vel[2] = (f32)(R() - 64) * (big ? 2.5f : 0.5f);
            Spawn(t, p, vel, C, life, 0.08f);
        }
        break;
    }
    case PE_FOUNTAIN:
    case PE_SMOKER:
    case PE_RISER_EMITTER:
    case PE_SMOKE_EMITTER:
    case PE_SQUARE_EMITTER:
    case PE_SPRAY_EMITTER:
    case PE_SWIRL_EMITTER:
    case PE_SWIRL_EMITTER2:
    case PE_COLUMN_EMITTER:
    // These effects spawn no particles here but hand the work to a thinker. It receives vector,
    // not v, so a missing vector arrives as null instead of zeros.
    case PE_COLUMN_BURST_EMITTER: SpawnParticleThinker(t, o, vector, C, P); break;
    case PE_RISER: Risers(PE_RISER, o, v, C); break;
    case PE_SMOKE_RISER: Risers(PE_SMOKE_RISER, o, v, C); break;
    case PE_SPRAY: Spray(PE_SPRAY, o, v, C, P, 0.5f, 0.5f, 0.2f); break;
    case PE_NONE: break;
    case PE_SPRINKLE: {
        i32 n = RV_ParticleLoopCount((f32)Int(P));
        for (i32 i = 0; i < n; i++) {
            f32 p[3];
            Jitter(o, 20, 20, 40, p);
            f32 vel[3];
            vel[0] = v[0] + (f32)((R() - 128) / 2);
            vel[1] = v[1] + (f32)((R() - 128) / 2);
            vel[2] = v[2] + (f32)((R() - 64) / 2);
            Spawn(PE_SPRINKLE, p, vel, C, 5.0f, 0.08f);
        }
        break;
    }
    // For the two picture effects run by RV_SpawnSpriteParticles, P is the frame, v[0] the angle
    // and v[1] the lifetime, whose sign picks the direction.
    case PE_PICTURE_CLOUD: RV_SpawnSpriteParticles(v[0], o, Int(P), v[1], 1); break;
    case PE_PICTURE_RISE: RV_SpawnSpriteParticles(v[0], o, Int(P), v[1], 2); break;
    case PE_PICTURE_SCATTER: {
        const Pic* pic = EffectPicture(t, Int(P));
        if (!pic) break;
        f32 a = v[0], ca = CosF(a), sa = SinF(a);
        ForEachPixel(pic, o, a, [&](const f32* place, u8 value) {
            f32 f = F();
            // The pixels fly off opposite to the heading a, each at its own speed up to 500, and
            // the picture breaks up into streaks.
            f32 vel[3] = {f * -500 * ca, f * -500 * sa, 0};
            Spawn(PE_SINGLE, place, vel, value + 1u, F() * std::fabs(v[1]), 0);
        });
        break;
    }
    case PE_PICTURE_GATHER: {
        const Pic* pic = EffectPicture(t, Int(P));
        if (!pic) break;
        f32 a = v[0], ca = CosF(a), sa = SinF(a);
        ForEachPixel(pic, o, a, [&](const f32* place, u8 value) {
            f32 f = 800 * F();
            f32 start[3] = {place[0] + f * ca, place[1] + f * sa, place[2]};
            f32 vel[3];
            // 1.6666666 is 1 / 0.6, matching the lifetime below, so every pixel arrives as it
            // expires. A start 480 units away moves at 800 and covers 480 in 0.6. Change the two
            // numbers together.
            for (i32 k = 0; k < 3; k++) vel[k] = (place[k] - start[k]) * 1.6666666f;
            Spawn(PE_SINGLE, start, vel, value + 1u, 0.6f, 0);
        });
        break;
    }
    case PE_PICTURE_CONVERGE: {
        const Pic* pic = EffectPicture(t, Int(P));
        if (!pic) break;
        // The vector is taken up by the meeting point, so the picture's angle travels in the
        // colour byte, at about 256 steps to a turn. C = 64 gives 1.571, a quarter turn.
        ForEachPixel(pic, o, (f32)C * 0.024546094f, [&](const f32* place, u8 value) {
            f32 life = 0.5f * F();
            // A life of 0 dies at the next update; its velocity never shows.
            f32 inv = life != 0 ? 1 / life : 0;
            f32 vel[3];
            // Each pixel has its own lifetime but aims to be at v when it ends. With 100 units to
            // go and a life of 0.25, the speed is 400.
            for (i32 k = 0; k < 3; k++) vel[k] = (v[k] - place[k]) * inv;
            Spawn(PE_SINGLE, place, vel, value + 1u, life, 0);
        });
        break;
    }
    case PE_PICTURE_TRANSFER: {
        const Pic* pic = EffectPicture(t, Int(P));
        if (!pic) break;
        ForEachPixel(pic, o, v[2], [&](const f32* place, u8 value) {
            // v[0] and v[1] are the shift applied to the whole picture and v[2] is its angle. The
            // result is the place each pixel is bound for, not a velocity.
            f32 target[3] = {place[0] + v[0], place[1] + v[1], place[2]};
            Spawn(PE_PICTURE_TRANSFER, place, target, value + 1u, 1.5f, (f32)(R() - 128) * 0.000005f);
        });
        break;
    }
    case PE_PICTURE_SPARKLE: {
        const Pic* pic = EffectPicture(t, Int(P));
        if (!pic) break;
        ForEachPixel(pic, o, v[0], [&](const f32* place, u8 value) {
            Spawn(PE_PICTURE_SPARKLE, place, nullptr, value + 1u, std::fabs(v[1]), 0);
        });
        break;
    }
    case PE_RING: {
        // Whole division: the ring always starts at angle 0.
        f32 q = (f32)((R() - 128) / 256);
        const f32 rise[3] = {0, 0, 150};
        for (i32 i = 0; i < 32; i++) {
            f32 p[3] = {o[0] - P * CosF(q), o[1] + P * SinF(q), o[2]};
            Spawn(PE_RING, p, rise, C, 2.5f, 0.03f);
            // 32 steps of 0.19625 make 6.28, one full turn.
            q += 0.19625f;
        }
        break;
    }
    case PE_TRAIL: {
        f32 D[3];
        VectorSubtract(v, o, D);
        f32 len = VectorLength(D);
        if (!(len > 0)) break;
        // The trail runs from o to v with one point every 10 units, and step doubles as the
        // particles' base velocity.
        f32 step[3] = {10 * D[0] / len, 10 * D[1] / len, 10 * D[2] / len};
        i32 points = RV_ParticleLoopCount(len / 10), each = RV_ParticleLoopCount(P);
        // Counts the particles still to spawn, the current one included. It is 64 bits wide
        // because the product of two i32 counts can overflow 32.
        i64 left = (i64)points * each;
        for (i32 i = 0; i < points; i++) {
            for (i32 j = 0; j < each; j++, left--) {
                // Into a full pool only the last particle shows: skip to it with the draws of the
                // skipped ones, which keeps the result and bounds the work.
                if (rv_Particles && rv_FreeParticles < 0 && left > 1) {
                    // Each particle makes three draws, one per velocity axis, hence the 3; it must
                    // change if the loop body draws more or fewer. With left = 101, 100 particles
                    // are skipped, which is 300 draws, and the index moves on by 300 & 255 = 44.
                    // Setting left to 1 keeps this branch from running again.
                    M_SetRandomIndex((i32)((M_GetRandomIndex() + 3 * (left - 1)) & 255));
                    i = points - 1;
                    j = each - 1;
                    left = 1;
                }
                f32 p[3] = {o[0] + (f32)i * step[0], o[1] + (f32)i * step[1], o[2] + (f32)i * step[2]};
                f32 vel[3];
                for (i32 k = 0; k < 3; k++) vel[k] = step[k] + 0.5f * (f32)(R() - 128);
                Spawn(PE_NONE, p, vel, C, 0.5f, -0.1f);
            }
        }
        break;
    }
    case PE_SMOKE_TRAIL: {
        f32 vel[3] = {20 * CosF(P), 20 * SinF(P), 0};
        // Five clusters at 2, 4, 8, 16 and 32 times v from o, so the gaps double along the trail.
        // The first two get s = 2 and scatter up to 12 units sideways, the rest up to 6.
        for (i32 k = 2; k <= 32; k *= 2) {
            f32 centre[3] = {o[0] + (f32)k * v[0], o[1] + (f32)k * v[1], o[2] + (f32)k * v[2]};
            i32 s = k <= 4 ? 2 : 1;
            i32 n = 15 + (R() & 15);
            for (i32 i = 0; i < n; i++) {
                f32 p[3];
                p[0] = centre[0] + (f32)((R() - 128) * s / 20);
                p[1] = centre[1] + (f32)((R() - 128) * s / 20);
                p[2] = centre[2] + (f32)((R() - 128) * s / 30);
                Spawn(PE_PUFF, p, vel, C, 1.5f, -0.04f);
            }
        }
        break;
    }
    case PE_SPRAY_HEAVY: Spray(PE_SPRAY_HEAVY, o, v, C, P, 0.02f, 0.75f, 1.0f); break;
    case PE_MARKER: Spawn(PE_MARKER, o, v, C, P, 0); break;
    case PE_SPRAY_FLOAT: Spray(PE_SPRAY_FLOAT, o, v, C, P, 0.01f, 1.5f, 0); break;
    case PE_VORTEX:
        for (i32 i = 0; i < 50; i++) {
            // The distance is drawn evenly from 0 to P, which makes the disc denser towards its
            // centre. The angle is a whole number from 0 to 255 used as radians, so it goes round
            // the circle some 40 times.
            f32 d = (f32)R() * P / 255;
            f32 angle = (f32)R();
            f32 p[3] = {o[0] + d * CosF(angle), o[1] + d * SinF(angle), o[2]};
            // Whole division: the twist is 0 for every draw.
            f32 twist = (f32)((R() - 128) / 150);
            Spawn(PE_VORTEX, p, v, C, 1.0f, twist);
        }
        break;
    case PE_SWARM: {
        i32 n = RV_ParticleLoopCount((f32)Int(v[1]));
        // v carries no velocity here: v[1] is the count and v[0] goes in as the last argument,
        // while P is the lifetime.
        for (i32 i = 0; i < n; i++) Spawn(PE_SWARM, o, nullptr, C, P, v[0]);
        break;
    }
    case PE_DIAGONAL:
    case PE_CURTAIN: {
        bool diagonal = t == PE_DIAGONAL;
        // Rows are 3 units apart. PE_DIAGONAL moves x and y together, from -10 to +5 around o in
        // six rows. PE_CURTAIN keeps x near o and runs y from -25 to +47 in 25 rows. With 20 to 35
        // particles a row, the curtain can take 875.
        i32 x0 = Int(o[0] - 10), y0 = Int(o[1] - (diagonal ? 10 : 25));
        i32 rows = diagonal ? 6 : 25;
        for (i32 k = 0; k < rows; k++) {
            i32 n = 20 + (R() & 15);
            for (i32 i = 0; i < n; i++) {
                f32 p[3];
                if (diagonal)
                    p[0] = (f32)(x0 + 3 * k) + 0.1f * (f32)(R() - 128);
                else
                    p[0] = o[0] + (f32)((R() - 128) / 10);
                p[1] = (f32)(y0 + 3 * k) + 0.1f * (f32)(R() - 128);
                p[2] = o[2] + (f32)((R() - 128) / 20);
                f32 vel[3];
                vel[0] = (f32)(R() - 128) * 0.25f;
                vel[1] = (f32)(R() - 128) * 0.25f;
                vel[2] = (f32)(R() - 64);
                Spawn(t, p, vel, C, diagonal ? 3.0f : 1.0f, 0.08f);
            }
        }
        break;
    }
    case PE_DRIFT:
        for (i32 i = 0; i < 90; i++) {
            f32 p[3];
            // Subtracting 8 instead of 128 puts the offset between 0 and 6, and the 32 below gives
            // a speed from -3 to 22. The cloud therefore starts and drifts towards positive x and
            // y.
            p[0] = o[0] + (f32)((R() - 8) / 40);
            p[1] = o[1] + (f32)((R() - 8) / 40);
            p[2] = o[2] + (f32)((R() - 128) / 10);
            f32 vel[3];
            vel[0] = (f32)((R() - 32) / 10);
            vel[1] = (f32)((R() - 32) / 10);
            vel[2] = (f32)(R() - 64);
            Spawn(PE_DRIFT, p, vel, C, 1.0f, 0.08f);
        }
        break;
    case PE_CLUSTER:
        for (i32 i = 0; i < 5; i++) {
            f32 p[3];
            Jitter(o, 10, 10, 20, p);
            f32 vel[3];
            vel[0] = (f32)(R() - 128) * 0.25f;
            vel[1] = (f32)(R() - 128) * 0.25f;
            vel[2] = (f32)(R() - 64);
            Spawn(PE_CLUSTER, p, vel, C, 1.0f, 0.08f);
        }
        break;
    case PE_BEAM: Beam(o, v, C, P); break;
    case PE_SPLASH:
        for (i32 i = 0; i < 10; i++) {
            f32 s = 100 + (f32)R();
            // The heading strays at most 0.16 radians from P, about 9 degrees either way, so the
            // splash is a narrow fan with speeds from 100 to 355.
            f32 q = P + 0.00125f * (f32)(R() - 128);
            f32 vel[3] = {v[0] + s * CosF(q), v[1] + s * SinF(q), 0};
            vel[2] = v[2] + 0.5f * (f32)(R() - 128);
            Spawn(PE_SPLASH, o, vel, C, 0.5f, 0.2f);
        }
        break;
    case PE_IMPLODE: {
        i32 n = RV_ParticleLoopCount(P);
        for (i32 i = 0; i < n; i++) {
            f32 d[3];
            // Draws again until the offset lies inside a sphere of radius 128, as 128 * 128 =
            // 16384; otherwise the cloud would be a cube. The number of draws per particle is thus
            // not fixed.
            do {
                d[0] = (f32)(R() - 128);
                d[1] = (f32)(R() - 128);
                d[2] = (f32)(R() - 128);
            } while (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 16384);
            f32 p[3] = {o[0] + d[0], o[1] + d[1], o[2] + d[2]};
            // At -4 times the offset for a life of 0.2, a particle covers 0.8 of the way to the
            // centre. One that starts 100 units out ends 20 units from it.
            f32 vel[3] = {-4 * d[0], -4 * d[1], -4 * d[2]};
            Spawn(PE_IMPLODE, p, vel, C, 0.2f, 0);
        }
        break;
    }
    case PE_SHOCKWAVE: {
        i32 n = 64 + (R() >> 3);
        f32 step = M_2PI_F / (f32)n;
        for (i32 i = 0; i < n; i++) {
            // The circle is cut into n equal slices with one particle at a random place in each,
            // which keeps the ring even without looking regular.
            f32 q = ((f32)i + (f32)R() / 255.0f) * step;
            f32 cq = CosF(q), sq = SinF(q);
            f32 h = (f32)(R() - 128) / 30.0f;
            f32 z = (f32)(R() - 128) / 20.0f;
            f32 p[3] = {o[0] + h * cq, o[1] + h * sq, o[2] + z};
            f32 vel[3] = {v[0] + 500 * cq, v[1] + 500 * sq, v[2]};
            Spawn(PE_SHOCKWAVE, p, vel, C, P, 0);
        }
        // A second batch forms a column over the centre. It rises at 200 to 327.5 plus v[2], with
        // little sideways speed.
        i32 m = RV_ParticleLoopCount(30 + (f32)R() / 20.0f);
        for (i32 i = 0; i < m; i++) {
            f32 p[3], vel[3];
            p[0] = o[0] + (f32)(R() - 128) / 30.0f;
            p[1] = o[1] + (f32)(R() - 128) / 30.0f;
            p[2] = o[2] + (f32)(R() - 128) / 20.0f;
            vel[0] = v[0] + (f32)(R() - 128) / 6.0f;
            vel[1] = v[1] + (f32)(R() - 128) / 6.0f;
            vel[2] = v[2] + 200 + 0.5f * (f32)R();
            Spawn(PE_SHOCKWAVE, p, vel, C, P, 0);
        }
        break;
    }
    default: break;
    }
}

// The effects that give 0 use only colour and value in RV_SpawnParticleEffect, and those that give
// 1 use the vector as well. All others, unknown numbers included, give 2, even some that ignore
// the vector, such as PE_RING. An effect in the first group that starts to read its vector has to
// move out of it.
i32 RV_ParticleEffectArgKind(i32 type) {
    switch (type) {
    case PE_SPARK:
    case PE_SPARK_FIXED:
    case PE_PUFF:
    case PE_EXPLOSION:
    case PE_BURST: return 0;
    case PE_SINGLE:
    case PE_SPRAY:
    case PE_SPRINKLE: return 1;
    default: return 2;
    }
}

// Each effect gets a rough sideways reach r and height h, which are then tested against the
// player's farZ and view planes. The first group skips both tests and always counts as visible.
// Numbers out of range become -1 and take the default reach of 1 by 1.
i32 RV_ParticleEffectVisible(i32 type, const PlayerSlot* player, const f32* origin, const f32* vector, f32 value) {
    f32 r = 1, h = 1;
    switch (type < 0 || type >= PE_NUMEFFECTS ? -1 : type) {
    case PE_FOUNTAIN:
    case PE_SMOKER:
    case PE_RISER_EMITTER:
    case PE_PICTURE_CLOUD:
    case PE_PICTURE_SCATTER:
    case PE_PICTURE_GATHER:
    case PE_PICTURE_CONVERGE:
    case PE_PICTURE_RISE:
    case PE_SQUARE_EMITTER:
    case PE_SPRAY_EMITTER:
    case PE_SWIRL_EMITTER:
    case PE_SWIRL_EMITTER2:
    case PE_COLUMN_EMITTER:
    case PE_COLUMN_BURST_EMITTER: return 1;
    case PE_SPARK:
    case PE_SPARK_FIXED:
    case PE_EXPLOSION:
    case PE_BURST: r = 7, h = 4; break;
    case PE_SPARK_BURST: r = 8, h = 4; break;
    case PE_DEBRIS: r = 7, h = 6; break;
    case PE_PUFF:
    case PE_PUFF_SHORT:
    case PE_RISER:
    case PE_SMOKE_RISER: r = 5, h = 4; break;
    case PE_SMOKE_EMITTER: r = 1000, h = 200; break;
    case PE_SPRAY: r = 64, h = 4; break;
    case PE_SPRINKLE: r = 4, h = 96; break;
    case PE_PICTURE_TRANSFER: r = 500, h = 40; break;
    case PE_RING: r = value, h = 150; break;
    case PE_TRAIL: r = 64, h = 9; break;
    case PE_SMOKE_TRAIL: r = 2, h = 2; break;
    case PE_SPRAY_HEAVY:
    case PE_SPRAY_FLOAT: r = 3, h = 3; break;
    case PE_MARKER: r = 2, h = 1; break;
    case PE_VORTEX: r = 128, h = 4; break;
    case PE_SWARM:
        // No other case reads the vector, so the null check is needed only here.
        r = vector ? (vector[0] + vector[1]) / 2 : 0;
        h = vector ? vector[2] : 0;
        break;
    case PE_DIAGONAL: r = 22, h = 4; break;
    case PE_CURTAIN:
    case PE_DRIFT: r = 25, h = 4; break;
    case PE_PICTURE_SPARKLE: r = 250, h = 4; break;
    case PE_CLUSTER: r = 30, h = 4; break;
    case PE_BEAM: r = 256, h = 20; break;
    case PE_IMPLODE: r = 64, h = 64; break;
    case PE_SHOCKWAVE: r = 128, h = 128; break;
    default: break;   // 0, 15, 43 and every number above 46
    }
    // Rejects an effect whose top is not above farZ. With h = 4, an origin 4 units below farZ is
    // already hidden.
    if (origin[2] + h <= player->farZ) return 0;
    // The larger of the two serves as a radius in every direction, so a flat or tall effect may
    // pass when it is just out of view, but the planes do not cut it short.
    f32 reach = r > h ? r : h;
    for (i32 i = 0; i < 5; i++) {
        const ViewPlane* pl = &player->view[i];
        f32 d = pl->normal[0] * origin[0] + pl->normal[1] * origin[1] + pl->normal[2] * origin[2] - pl->dist;
        // Being beyond any one plane by more than reach is enough to hide the effect. For
        // PE_DEBRIS reach is 7, so a whole distance of -7 still passes and -8 does not.
        if ((f32)(i32)FloatToInt(d) < -reach) return 0;
    }
    return 1;
}
