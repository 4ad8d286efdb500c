// Actor effects drawn mainly through the particle system: movement trails, side emitters, timed
// puffs and bursts, wakes and the spray cone.
#include <cmath>
#include "client/cl_fx.h"
#include "core/common.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"

// Particle calls of one loop are bounded by the particle pool: a longer run only recycles it.
static i32 ParticleCount(i32 n) { return n < 0 ? 0 : n > RV_MAXPARTICLES ? RV_MAXPARTICLES : n; }

// Leaves puffs every 12 units from the previous position towards the present one. A move of 60
// gives five, at 0, 12, 24, 36 and 48; the end point is left out, as the next move starts there.
void CL_FxMoveTrail(ClientActor* a, ClientActorExtra* e) {
    f32 d[3];
    VectorSubtract(a->origin, e->prevOrigin, d);
    const f32 len = VectorLength(d);
    f32 p[3];
    VectorCopy(p, e->prevOrigin);
    const i32 colour = FxInt(a->fx[2]);
    const f32 now = host_GameTime;
    // Must come before the division by len below. An actor at rest leaves one puff per 0.1
    // seconds, and only when fx[0] is 1; fx[1] holds the time of the next one.
    if (len < 0.001f) {
        if (FxInt(a->fx[0]) == 1 && now > a->fx[1]) {
            CL_FxSpawnParticle(p, PE_PUFF, colour, nullptr, -9999.0f);
            a->fx[1] = now + 0.1f;
        }
        return;
    }
    f32 step[3];
    VectorScale(d, 12.0f / len, step);
    const i32 count = ParticleCount(FxInt(len / 12.0f));
    const f32 up[3] = {0, 0, 80};
    for (i32 i = 0; i < count; i++) {
        CL_FxSpawnParticle(p, PE_PUFF_SHORT, colour, up, -a->angles[0]);
        VectorAddTo(step, p);
    }
}

void CL_FxSideEmitter(ClientActor* a, ClientActorExtra*) {
    const f32 c = std::cos(a->angles[0]), s = std::sin(a->angles[0]);
    const f32 at[3] = {a->origin[0] + c * a->fx[1] + s * a->fx[2], a->origin[1] + s * a->fx[1] + c * a->fx[2],
                       a->origin[2] + a->fx[3] + a->height / 2};
    // Points against the actor's yaw, 40 long: at yaw 0 it is (-40, 0, 0).
    const f32 v[3] = {-40 * c, -40 * s, 0};
    CL_FxSpawnParticle(at, PE_SPARK_BURST, FxInt(a->fx[0]), v, -a->angles[0]);
}

// fx[1] is a set of bits: 1 asks for a puff, 2 for a spark, and 4 moves both 20 units to the
// actor's right. At yaw 0 that shift is (0, -20).
void CL_FxTimedPuffs(ClientActor* a, ClientActorExtra*) {
    i32 m = FxInt(a->fx[1]);
    f32 p[3];
    VectorCopy(p, a->origin);
    if (m & 4) {
        const f32 right = a->angles[0] - M_PI_F / 2;
        p[0] += 20 * std::cos(right);
        p[1] += 20 * std::sin(right);
    }
    const f32 now = host_GameTime;
    if (!(now > a->fx[2])) return;
    if (m & 1) CL_FxSpawnParticle(p, PE_PUFF, 0, nullptr, -9999.0f);
    m = FxInt(a->fx[1]);
    if (m & 2) CL_FxSpawnParticle(p, PE_SPARK, 1, nullptr, 0.0f);
    // The wait is fx[0] stretched by a random share, so actors with equal parameters drift out of
    // step.
    a->fx[2] = now + (1 + M_FRandom()) * a->fx[0];
}

// fx[2] holds the whole state by its sign. Positive is the time to wait for, negative is a running
// burst counting up to zero, and zero means the next wait is still to be drawn. With frames of
// 0.125 seconds a burst goes -0.3, -0.175, -0.05 and then 0, so it spawns three times.
void CL_FxTimedBurst(ClientActor* a, ClientActorExtra* e) {
    const f32 now = host_GameTime, dt = host_FrameTime;
    f32 T = a->fx[2];
    if (T > now) return;
    if (T < 0) {
        f32 v[3];
        for (i32 k = 0; k < 3; k++) v[k] = (a->origin[k] - e->prevOrigin[k]) / dt;
        v[2] += 50;
        const f32 at[3] = {e->prevOrigin[0] + std::cos(a->fx[0]) * a->fx[1],
                           e->prevOrigin[1] + std::sin(a->fx[0]) * a->fx[1], e->prevOrigin[2]};
        CL_FxSpawnParticle(at, PE_SPLASH, 255, v, a->fx[3] + a->fx[0]);
        T += dt;
        // A leftover above zero would read as a time long past and start the next burst without
        // any pause.
        if (T > 0) T = 0;
    } else if (T == 0) {
        // The random byte makes the pause 1 to 1.51 seconds.
        T = now + 1 + 0.002f * (f32)M_Random();
    } else {
        T = -0.3f;   // due (or not a time at all): a burst starts
    }
    a->fx[2] = T;
}

void CL_FxSideWakes(ClientActor* a, ClientActorExtra*) {
    const f32 side = a->angles[0] + M_PI_F / 2;
    const f32 o[3] = {0.8f * a->radius * std::cos(side), 0.8f * a->radius * std::sin(side), 0};
    const f32 v[3] = {-0.35f * a->velocity[0], -0.35f * a->velocity[1], 0};
    // Scaled by the frame time to keep the rate at 300 a second: a frame of 0.1 seconds gives 30
    // for each side.
    const f32 count = (f32)FxInt(host_FrameTime * 300);
    const f32 right[3] = {a->origin[0] - o[0], a->origin[1] - o[1], a->origin[2] - 12};
    const f32 left[3] = {a->origin[0] + o[0], a->origin[1] + o[1], a->origin[2] - 12};
    CL_FxSpawnParticle(right, PE_SPRAY, 3, v, count);
    CL_FxSpawnParticle(left, PE_SPRAY, 3, v, count);
}

// One velocity of the cone about the actor's facing (three random bytes: yaw, pitch, speed).
static void ConeVelocity(const ClientActor* a, f32 s, f32* v) {
    // The byte maps to a factor from +1 (0) to -1 (255), so fx[2] and fx[3] are half-angles of the
    // cone in yaw and pitch.
    const f32 yaw = a->angles[0] + (1 - 2 * (f32)M_Random() / 255) * a->fx[2];
    const f32 pitch = a->angles[1] + (1 - 2 * (f32)M_Random() / 255) * a->fx[3];
    // At most 255/1020, a quarter, is added: the speed lies between s and 1.25 s.
    const f32 speed = s * (1 + (f32)M_Random() / 1020);
    v[0] = std::cos(pitch) * speed * std::cos(yaw);
    v[1] = std::cos(pitch) * speed * std::sin(yaw);
    v[2] = speed * std::sin(pitch);
}

// Five animation numbers share three fields: state holds one, and the two light fields hold two
// each in their low and high 16 bits. An actor using them this way can't also use those fields as
// light values.
i32 CL_FxPackedAnim(const ClientActor* a, i32 q) {
    switch (q) {
        case 0: return a->state;
        case 1: return (i32)((u32)a->lightRadius & 0xFFFF);
        // Shifted as unsigned, so a set top bit doesn't spread and the result stays within 0 to
        // 65535.
        case 2: return (i32)((u32)a->lightRadius >> 16);
        case 3: return (i32)(a->lightIntensity & 0xFFFF);
        default: return (i32)(a->lightIntensity >> 16);
    }
}

void CL_FxSprayCone(ClientActor* a, ClientActorExtra*) {
    // The life is also the divisor of the speed: none, no cone.
    if (!(a->fx[0] > 0)) return;
    // Speed is reach over life. With fx[0] = 0.5 and fx[1] = 400 it is 800, which gives 800 / 100
    // = 8 particles a call.
    const f32 s = a->fx[1] / a->fx[0];
    const i32 n = FxInt(s);
    const i32 count = ParticleCount(n / 100);
    for (i32 i = 0; i < count; i++) {
        f32 v[3];
        ConeVelocity(a, s, v);
        CL_FxSpawnParticle(a->origin, PE_SINGLE, 255, v, a->fx[0]);
    }
    if (M_Random() == n / 4) return;
    // Dividing the byte by 52 gives 0 to 4, one value for each packed animation.
    const i32 anim = CL_FxPackedAnim(a, M_Random() / 52);
    if (ClientEffect* fx = CL_FxSpawn(anim, a->origin)) {
        fx->flags |= AF_TRANS150;
        // Draws a velocity of its own, so the sprite flies apart from the particles but inside the
        // same cone.
        ConeVelocity(a, s, fx->velocity);
        fx->lifetime = a->fx[0];
    }
}
