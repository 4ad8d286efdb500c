// Actor effects along a Catmull-Rom curve through points packed into the effect parameters: a
// coloured line, a row of sprites and the snake.
#include <cmath>
#include "client/cl_fx.h"
#include "game/game.h"

// A packed point: 9 bits each of X, Y and Z (2-unit steps about the actor) and a 5-bit value.
static u32 PackedV(u32 w) { return w & 31; }

void CL_DecodeSplinePoint(u32 w, const f32* origin, f32* out) {
    const u32 x = (w >> 23) & 511, y = (w >> 14) & 511, z = (w >> 5) & 511;
    out[0] = (f32)(2 * (i32)x) + origin[0] - 512;
    out[1] = (f32)(2 * (i32)y) + origin[1] - 512;
    out[2] = (f32)(2 * (i32)z) + origin[2] - 512;
}

void CL_SplinePoint(const f32 (*P)[3], u32 n, f32 t, f32* out) {
    if (n == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const f64 whole = std::trunc((f64)t);
    const u32 i = (u32)FloatToInt(whole);
    const f32 u = t - (f32)whole;
    const f32 u2 = u * u, u3 = u2 * u;
    const f32 w0 = -u3 + 2 * u2 - u, w1 = 3 * u3 - 5 * u2 + 2, w2 = -3 * u3 + 4 * u2 + u, w3 = u3 - u2;
    // Unsigned on purpose: before the first point, i - 1 wraps, so five points start with P0 itself.
    const u32 a = (i - 1) % n, b = i % n, c = (i + 1) % n, d = (i + 2) % n;
    for (i32 k = 0; k < 3; k++) out[k] = 0.5f * (w0 * P[a][k] + w1 * P[b][k] + w2 * P[c][k] + w3 * P[d][k]);
}

void CL_FxSplineLine(ClientActor* a, ClientActorExtra*) {
    f32 P[5][3];
    VectorCopy(P[0], a->origin);
    for (i32 k = 0; k < 4; k++) CL_DecodeSplinePoint(FxBits(a->fx[k]), a->origin, P[k + 1]);
    const i32 count = (i32)PackedV(FxBits(a->fx[0]));
    const i32 row = (i32)PackedV(FxBits(a->fx[2]));
    if (count == 0) return;
    const f32 step = 4.0f / (f32)count;
    f32 t = step, prev[3];
    VectorCopy(prev, P[0]);
    for (i32 k = 0; k < count; k++) {
        f32 p[3];
        CL_SplinePoint(P, 5, t, p);
        CL_FxDrawLine(prev, p, CL_FxSchemeColour(row, k * 16 / count), a->flags);
        VectorCopy(prev, p);
        t += step;
    }
}

void CL_FxSplineSprites(ClientActor* a, ClientActorExtra*) {
    f32 P[4][3];
    VectorCopy(P[0], a->origin);
    for (i32 k = 0; k < 3; k++) CL_DecodeSplinePoint(FxBits(a->fx[k]), a->origin, P[k + 1]);
    const i32 count = (i32)PackedV(FxBits(a->fx[0]));
    const i32 divisor = (i32)PackedV(FxBits(a->fx[1]));
    if (count == 0 || divisor == 0) return;
    const i32 anim = FxInt(a->fx[3]);
    const f32 step = 3.0f / (f32)count, scale = 1.0f / (f32)divisor;
    f32 t = step, prev[3];
    VectorCopy(prev, P[0]);
    for (i32 k = 0; k < count; k++) {
        f32 p[3];
        CL_SplinePoint(P, 4, t, p);
        if (ClientEffect* e = CL_FxSpawn(anim, prev)) {
            e->lifetime = 0.00001f;
            e->flags |= AF_TRANS150;
            e->hScale = e->vScale = scale;
        }
        VectorCopy(prev, p);
        t += step;
    }
}

void CL_FxSplineSnake(ClientActor* a, ClientActorExtra*) {
    const u32 words[5] = {FxBits(a->fx[0]), FxBits(a->fx[1]), FxBits(a->hscale), FxBits(a->fx[2]), FxBits(a->fx[3])};
    f32 P[5][3];
    for (i32 k = 0; k < 5; k++) CL_DecodeSplinePoint(words[k], a->origin, P[k]);
    f32 t = 1.0f + (f32)PackedV(words[4]) / 32.0f;
    for (i32 k = 0; k < 10; k++) {
        f32 p[3];
        CL_SplinePoint(P, 5, t, p);
        if (ClientEffect* e = CL_FxSpawn(k == 0 ? cl_SnakeHeadAnim : cl_SnakeBodyAnim, p)) {
            f32 g[3];
            VectorSubtract(P[3], p, g);
            // A segment standing on P3 has no direction: it faces along the x axis.
            VectorNormalize(g);
            e->angles[1] = std::asin(std::fmax(-1.0f, std::fmin(1.0f, g[2])));
            e->angles[0] = std::atan2(g[1], g[0]);
            e->lifetime = 0.00001f;
            e->flags |= AF_TRANS150;
            e->hScale = e->vScale = k == 0 ? 1.75f : 0.8f;
        }
        t -= 0.1f;
    }
}
