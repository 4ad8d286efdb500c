// Actor effects that draw 3D lines: single and double lines, lightning, the wire arrow and spark arcs.
#include <cmath>
#include "client/cl_fx.h"
#include "core/common.h"
#include "game/game.h"
#include "host/host.h"

// A bolt across the whole level needs a few hundred segments; more is a bad target.
constexpr i32 FX_MAXBOLTSEGMENTS = 256;

// Draws lines afresh on each call, straight to the line output and without using the sprite pool.
// Routines with an endpoint get it from Target, which reads fx[0] to fx[2] and refuses a target or
// origin that is not finite, before any length or segment count is worked out. What fx[3] means
// depends on the routine: a colour, a colour row, a width or a reach. Both lightning effects are
// one routine, Bolts, with different settings. Only the wire arrow keeps state between calls, in
// the actor's hscale.
static bool Target(const ClientActor* a, f32* t) {
    t[0] = a->fx[0], t[1] = a->fx[1], t[2] = a->fx[2];
    return FxFinite3(t) && FxFinite3(a->origin);
}

static i32 SegmentCount(f32 n) {
    if (!(n > 0)) return 0;
    if (n >= (f32)FX_MAXBOLTSEGMENTS) return FX_MAXBOLTSEGMENTS;
    return (i32)std::ceil(n);
}

static i32 BoltColour(const ClientActor* a, i32 base) {
    // The shift turns a random byte into an entry from 0 to 15. Bolts asks once per bolt, so a
    // flickering actor can show four colours at once.
    if (a->flags & AF_FLICKER) return CL_FxSchemeColour(FxInt(a->fx[3]), M_Random() >> 4);
    return base;
}

void CL_FxLine(ClientActor* a, ClientActorExtra*) {
    f32 t[3];
    if (!Target(a, t)) return;
    CL_FxDrawLine(a->origin, t, FxInt(a->fx[3]), a->flags);
}

void CL_FxDoubleLine(ClientActor* a, ClientActorExtra*) {
    f32 t[3];
    if (!Target(a, t)) return;
    i32 c = FxInt(a->fx[3]);
    CL_FxDoubleLineSeg(a->origin, t, c, c, a->flags);
}

// A bolt of segments of the given length to the target; walk: each segment starts at the jittered end
// of the one before, else the jitter is about a straight base line.
static void Bolts(ClientActor* a, f32 segment, f32 jitter, bool walk) {
    f32 t[3];
    if (!Target(a, t)) return;
    const i32 base = a->state & 255;
    f32 d[3];
    VectorSubtract(t, a->origin, d);
    const f32 len = VectorLength(d);
    VectorNormalize(d);
    f32 step[3];
    VectorScale(d, segment, step);
    // One segment less than the length holds, because the closing line after the loop covers the
    // rest. At length 100 and segment 10 that is 9 jittered pieces and the closing one; a target
    // within one segment gets a single straight line.
    const i32 n = SegmentCount(len / segment - 1);
    for (i32 bolt = 0; bolt < 4; bolt++) {
        const i32 colour = BoltColour(a, base);
        f32 p[3], b[3];
        VectorCopy(p, a->origin);
        VectorCopy(b, a->origin);
        for (i32 i = 0; i < n; i++) {
            f32 q[3];
            VectorAdd(walk ? p : b, step, q);
            // The base point is saved before the jitter goes in, so errors do not add up and the
            // bolt stays near the straight line. When walking, the jitter carries on through p.
            if (!walk) VectorCopy(b, q);
            for (i32 k = 0; k < 3; k++) q[k] += (M_FRandom() - 0.5f) * jitter;
            CL_FxDrawLine(p, q, colour, a->flags);
            VectorCopy(p, q);
        }
        // Ends exactly on the target, however far the jitter has strayed.
        CL_FxDrawLine(p, t, colour, a->flags);
    }
}

void CL_FxLightningWalk(ClientActor* a, ClientActorExtra*) { Bolts(a, 12.0f, 20.0f, true); }
void CL_FxLightning(ClientActor* a, ClientActorExtra*) { Bolts(a, 10.0f, 24.0f, false); }

void CL_FxWireArrow(ClientActor* a, ClientActorExtra*) {
    f32 t[3];
    if (!Target(a, t)) return;
    const f32* o = a->origin;
    f32 d[3];
    VectorSubtract(t, o, d);
    const f32 yaw = std::atan2(d[1], d[0]);
    const f32 L = VectorLength(d);
    // Scales width and height: 1.5 up to a length of 80, then falling without a jump, to 0.5 at
    // 240. The short case also avoids dividing by a zero length.
    const f32 k = L < 80 ? 1.5f : 120.0f / L;
    const f32 w = a->fx[3] * k, h = a->height * k;
    // Points 0 to 4 are the outer outline with the tip at 1, points 5 to 9 the same outline at 0.6
    // size and half height, and 10 the peak. The edge table relies on this order.
    const f32 local[11][3] = {
        {w, -2 * w, 5},
        {L, 0, d[2]},
        {w, 2 * w, 5},
        {-2 * w, w, 5},
        {-2 * w, -w, 5},
        {0.6f * w, -1.2f * w, h / 2},
        {0.6f * L, 0, h / 2 + d[2] / 2},
        {0.6f * w, 1.2f * w, h / 2},
        {-1.2f * w, 0.6f * w, h / 2},
        {-1.2f * w, -0.6f * w, h / 2},
        {0, 0, h},
    };
    const f32 c = std::cos(yaw), s = std::sin(yaw);
    f32 p[11][3];
    for (i32 i = 0; i < 11; i++) {
        p[i][0] = local[i][0] * c - local[i][1] * s + o[0];
        p[i][1] = local[i][0] * s + local[i][1] * c + o[1];
        p[i][2] = local[i][2] + o[2];
    }
    i32 phase = FxInt(a->hscale) % 16;
    // Folds 0 to 15 into a ramp up and back, so 11 becomes 4 and the colour never jumps. At 16
    // steps a second, one cycle takes a second.
    if (phase > 7) phase = 15 - phase;
    static const u8 edges[20][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5},
                                    {0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}, {6, 10}, {7, 10}, {8, 10}, {9, 10}};
    for (const auto& e : edges) CL_FxDoubleLineSeg(p[e[0]], p[e[1]], 164 + phase, 168 + phase, a->flags);
    a->hscale += 16.0f * host_FrameTime;
}

static void Offset(const f32* from, f32 reach, f32* out) {
    for (i32 k = 0; k < 3; k++) out[k] = from[k] + (M_FRandom() - 0.5f) * reach;
}

void CL_FxSparkArcs(ClientActor* a, ClientActorExtra*) {
    const f32 R = a->fx[3];
    if (!std::isfinite(R) || !FxFinite3(a->origin)) return;
    for (i32 arc = 0; arc < 8; arc++) {
        const i32 c = 247 + M_Random() % 3;
        f32 v[3];
        for (i32 k = 0; k < 3; k++) v[k] = (f32)(M_Random() - 127);
        // All three draws of 127 give no direction: the normalisation leaves the zero vector alone.
        VectorNormalize(v);
        // The direction is random and the length is a random share of R.
        VectorScale(v, M_FRandom() * R, v);
        f32 p1[3];
        VectorAdd(a->origin, v, p1);
        CL_FxDoubleLineSeg(a->origin, p1, c, c + 1, a->flags);
        // Picks one, two or three segments: 0 stops here, 1 adds a second and 2 a third, each
        // starting from the end of the one before.
        const i32 k = M_Random() % 3;
        if (k == 0) continue;
        f32 p2[3];
        Offset(p1, R, p2);
        CL_FxDoubleLineSeg(p2, p1, c, c + 1, a->flags);
        if (k != 2) continue;
        f32 p3[3];
        Offset(p2, R, p3);
        CL_FxDoubleLineSeg(p3, p2, c, c + 1, a->flags);
    }
}
