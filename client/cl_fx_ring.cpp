// Actor effects that arrange sprites in a figure about the actor and keep it moving through the
// parameters they write back: orbiters, ellipses, a widening ring, a star, a growing sprite and a
// sprite that rides with the actor while its light fades.
#include <cmath>
#include "client/cl_fx.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"

// Places sprites in figures around an actor, taking animation, size and angle from the actor's fx
// parameters. The moving figures are spawned anew on each call with short lifetimes, and the
// advanced angle, phase or radius goes back into fx for the next call to continue from. The
// growing and the attached sprite are instead made once, with FX_MARKER telling whether that has
// happened. Clearing AF_EFFECT ends an effect: the star does so after its single call, the growing
// sprite when its time is up or its sprite is gone. A failed spawn is tolerated throughout.
static void EndEffect(ClientActor* a) { a->flags &= ~(u32)AF_EFFECT; }

void CL_FxGrowingSprite(ClientActor* a, ClientActorExtra*) {
    const f32 now = host_GameTime;
    // The marker's bits mean that no sprite exists yet; afterwards fx[3] holds the sprite's slot
    // number. The bits are compared rather than the float value.
    if (FxBits(a->fx[3]) == FX_MARKER) {
        ClientEffect* e = CL_FxSpawn(FxInt(a->fx[0]), a->origin);
        if (!e) {
            EndEffect(a);
            return;
        }
        e->hScale = e->vScale = 0;
        e->flags |= AF_FLICKER;
        e->params[0] = now;
        e->params[1] = now + a->fx[2];
        e->params[2] = a->fx[2];
        e->lifetime = a->fx[2];
        e->maker = a;
        a->fx[3] = (f32)(e - cl_Effects);
        return;
    }
    // The slot number arrives in the parameters: it must name the sprite this actor made.
    const i32 slot = FxInt(a->fx[3]);
    if (slot < 0 || slot >= CL_MAXEFFECTS) return EndEffect(a);
    ClientEffect* e = &cl_Effects[slot];
    // The slot may have been freed or given to another effect since the last call, so it must be
    // in use and still name this actor as maker. A zero duration is turned away because the next
    // line divides by it.
    if (!(e->flags & EF_INUSE) || e->maker != a || e->params[2] == 0) return EndEffect(a);
    // The share of life left, from 1 down to 0. Made at 10 with a duration of 2, at time 11.5 it
    // is 0.25: AF_TRANS150 is added and the scale is 0.75 of fx[1].
    const f32 f = (e->params[1] - now) / e->params[2];
    // Written as a negation so that a value that is no number ends the effect too.
    if (!(f >= 0)) return EndEffect(a);
    if (f < 0.2f) e->flags |= AF_TRANS100;
    else if (f < 0.4f) e->flags |= AF_TRANS150;
    VectorCopy(e->origin, a->origin);
    e->hScale = e->vScale = (1 - f) * a->fx[1];
}

void CL_FxStarOnce(ClientActor* a, ClientActorExtra*) {
    const f32 s = a->fx[2];
    // The limits sit just under 3 and 2, so a scale of exactly 3 or 2 falls into the upper band
    // despite float rounding.
    const u32 blend = s > 2.9f ? (u32)AF_TRANS100 : s > 1.9f ? (u32)AF_TRANS150 : 0u;
    if (ClientEffect* e = CL_FxSpawn(FxInt(a->fx[0]), a->origin)) {
        e->flags |= blend | AF_FLICKER;
        e->angles[1] = 0;
        e->angles[0] = a->angles[0];
        e->hScale = e->vScale = s;
        e->spriteType = 1;
        e->lifetime = 0.51f;
    }
    const i32 spoke = FxInt(a->fx[1]);
    for (i32 i = 0; i < 6; i++) {
        ClientEffect* e = CL_FxSpawn(spoke, a->origin);
        if (!e) continue;
        // Six spokes 60 degrees apart, from 0 to 300. A spoke that gets no sprite leaves a gap and
        // the others keep their angles.
        e->angles[0] = (f32)i * M_PI_F / 3;
        e->angles[1] = M_PI_F / 2;
        e->spriteType = 0;
        e->hScale = s;
        e->vScale = s / 2;
        e->flags |= blend | AF_FLICKER;
        e->lifetime = 0.51f;
    }
    EndEffect(a);
}

static void Orbiter(i32 anim, const f32* at, u32 blend, f32 yaw, f32 pitch, f32 scale, f32 lifetime) {
    ClientEffect* e = CL_FxSpawn(anim, at);
    if (!e) return;
    e->flags |= blend | AF_FLICKER;
    e->spriteType = 0;
    e->angles[0] = yaw;
    e->angles[1] = pitch;
    e->hScale = e->vScale = scale;
    e->lifetime = lifetime;
}

static void OrbitPair(const ClientActor* a, i32 anim, f32 phase, f32 R, u32 blend, f32 scale, f32 lifetime) {
    const f32 c[3] = {a->origin[0], a->origin[1], a->origin[2] + a->height / 2};
    // The phase serves as elevation while the azimuth turns at a fifth of its rate, so the orbit's
    // plane swings round slowly. Phase 0 lies R out along the yaw, and a quarter turn lies R
    // straight above the actor's middle.
    const f32 az = a->angles[0] + 0.2f * phase;
    const f32 p[3] = {c[0] + R * std::cos(az) * std::cos(phase), c[1] + R * std::sin(az) * std::cos(phase),
                      c[2] + R * std::sin(phase)};
    // Two sprites share the point with pitches half a turn apart, so they face opposite ways.
    Orbiter(anim, p, blend, az, phase + M_PI_F / 2, scale, lifetime);
    Orbiter(anim, p, blend, az, phase - M_PI_F / 2, scale, lifetime);
}

void CL_FxOrbiters(ClientActor* a, ClientActorExtra*) {
    const f32 phase = a->fx[3], R = a->fx[2];
    const i32 anim = FxInt(a->fx[0]);
    OrbitPair(a, anim, phase, R, AF_TRANS100, 0.6f, 0.25f);
    // The second pair runs half a turn ahead on a smaller orbit. The added phase also turns its
    // azimuth by 0.2 * 180 = 36 degrees.
    OrbitPair(a, anim, phase + M_PI_F, 0.6f * R, AF_TRANS150, 0.3f, 0.35f);
    // 12 radians a second is a turn in about 0.52 seconds.
    a->fx[3] += 12 * host_FrameTime;
}

static void RingSprite(const ClientActor* a, i32 anim, const f32* at, f32 pitch, ClientEffect** out) {
    ClientEffect* e = CL_FxSpawn(anim, at);
    *out = e;
    if (!e) return;
    e->flags |= AF_TRANS150 | AF_FLICKER;
    e->angles[0] = a->angles[0];
    e->angles[1] = pitch;
    // Lasts about a frame, so the figure seems to move as it is spawned again at the next angle.
    e->lifetime = 0.02f;
}

// Grows by the step up to the cap; a radius that is no number starts again at the cap.
static f32 Widen(f32 r, f32 step, f32 cap) {
    r += step;
    return r <= cap ? r : cap;
}

// The two sprites run on crossed ellipses, one long in x and the other long in y, on opposite
// sides of the actor. With R = 40 and th = 0 they stand at x +80 and -40.
void CL_FxEllipseOrbiters(ClientActor* a, ClientActorExtra*) {
    const f32 th = a->fx[2], R = a->fx[3];
    const i32 anim = FxInt(a->fx[0]);
    const f32 pa[3] = {a->origin[0] + 2 * R * std::cos(th), a->origin[1] + R * std::sin(th), a->origin[2]};
    const f32 pb[3] = {a->origin[0] - R * std::cos(th), a->origin[1] - 2 * R * std::sin(th), a->origin[2]};
    ClientEffect* e;
    RingSprite(a, anim, pa, 0, &e);
    RingSprite(a, anim, pb, 0, &e);
    a->fx[2] = th + 3.5f * host_FrameTime;
    a->fx[3] = Widen(R, 20 * host_FrameTime, 40);
}

void CL_FxExpandingRing(ClientActor* a, ClientActorExtra*) {
    f32 th = a->fx[2];
    const f32 R = a->fx[3];
    const i32 anim = FxInt(a->fx[0]);
    for (i32 i = 0; i < 8; i++) {
        const f32 at[3] = {a->origin[0] + R * std::cos(th), a->origin[1] + R * std::sin(th), a->origin[2]};
        ClientEffect* e;
        RingSprite(a, anim, at, M_PI_F / 2, &e);
        if (e) CL_FxSpawnParticle(e->origin, PE_IMPLODE, 10, nullptr, (f32)FxInt(host_FrameTime * 300));
        th += M_PI_F / 4;
    }
    // Advances the stored angle, not th, which the loop has carried through a full turn of eight
    // steps.
    a->fx[2] += 2 * host_FrameTime;
    // From radius 0 the cap of 160 is reached in 2 seconds.
    a->fx[3] = Widen(R, 80 * host_FrameTime, 160);
}

void CL_FxAttachedSprite(ClientActor* a, ClientActorExtra*) {
    if (FxBits(a->fx[0]) != FX_MARKER) {
        if (ClientEffect* e = CL_FxSpawn(FxInt(a->fx[0]), a->origin)) {
            e->flags |= AF_FLICKER;
            e->angles[0] = a->angles[0];
            e->angles[1] = 0;
            e->lifetime = a->fx[1];
            e->think = CL_ThinkFollow;
            e->follow = a;
        }
        // Set even when the spawn failed, so the sprite is tried for once only and later calls
        // just fade the light.
        a->fx[0] = FxFromBits(FX_MARKER);
    }
    if (!(a->flags & AF_LIGHT)) return;
    u32 v = a->lightIntensity;
    // Takes a quarter off the low byte on each call, whatever the frame time: 200 becomes 150,
    // then 113. The mask keeps the upper bits out of the amount, and a quarter of the byte can't
    // borrow from them.
    v -= (v >> 2) & 63;
    // Below 4 the quarter rounds to nothing and the fade would stall, so the light goes out here:
    // 12 drops to 9 and ends.
    if ((v & 255) < 10) {
        v = 0;
        a->flags &= ~(u32)AF_LIGHT;
    }
    a->lightIntensity = v;
}
