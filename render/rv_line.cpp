// 3D lines: clipped to the view, walked pixel by pixel against the z-buffer (or drawn as a narrow
// band through the video driver), and the bolt and spiral effects built from them.
#include <cmath>
#include "core/common.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "game/game.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"

// Turns world-space segments into pixels or, with the hardware driver on, into thin quads.
// RV_Draw3DLine is the common entry: it hands over to RV_DrawLineHW, or has SetupLine clip and
// project the ends and WalkLine pass each pixel and its depth to a plotting lambda. The bolt and
// spiral effects only work out world-space end points and feed them to RV_Draw3DLine, so both
// drivers serve them. A greater 16-bit depth wins the z test throughout.
static f32 SinF(f32 t) { return (f32)std::sin((f64)t); }
static f32 CosF(f32 t) { return (f32)std::cos((f64)t); }

// w is the scaled reciprocal of the view depth, in the z-buffer's units before the shift to 16
// bits.
struct LineEnd {
    i32 x, y;
    f32 w;
};

// Divides by the view depth unchecked, so SetupLine clips the segment before calling it.
static void ProjectEnd(const f32* p, LineEnd* e) {
    f32 d[3], v[3];
    VectorSubtract(p, rv_ViewOrigin, d);
    RV_TransformToView(d, v);
    e->w = (f32)(rv_ZScale / v[2] + rv_ZBias);
    e->x = (i32)FloatToInt(v[0] / v[2] * rv_XScale + rv_XCenter);
    e->y = (i32)FloatToInt(rv_YCenter - v[1] / v[2] * rv_YScale);
    if (e->y < 0) e->y = 0;
    if (e->y >= rv_ViewHeight) e->y = rv_ViewHeight - 1;
    // Column 1, not 0, as the line has always been drawn.
    if (e->x < 0) e->x = 1;
    // Must follow the line above: in a view one column wide, the 1 set there comes back to 0 here.
    if (e->x >= rv_ViewWidth) e->x = rv_ViewWidth - 1;
}

// Clips and projects a software line; false when nothing of it is to be drawn.
static bool SetupLine(const f32* from, const f32* to, LineEnd* a, LineEnd* b) {
    // With no rows or columns the upper clamps in ProjectEnd would give an index of -1.
    if (rv_ViewWidth <= 0 || rv_ViewHeight <= 0 || !rv_RenderOffset || !rv_ZBufferOffset) return false;
    RvPoly in, out;
    in.count = 2;
    VectorCopy(in.v[0], from);
    VectorCopy(in.v[1], to);
    if (!RV_ClipPolyToFrustum(&in, &out, 0) || out.count < 2) return false;
    ProjectEnd(out.v[0], a);
    ProjectEnd(out.v[1], b);
    // A row the screen lacks has no pixels to walk.
    for (i32 y = a->y < b->y ? a->y : b->y, end = a->y < b->y ? b->y : a->y; y <= end; y++)
        if (!rv_RenderOffset[y]) return false;
    return true;
}

// The Bresenham walk from a to b, both ends plotted, with the depth stepped per pixel.
template <typename Plot>
static void WalkLine(const LineEnd& a, const LineEnd& b, Plot plot) {
    i32 dx = b.x - a.x, dy = b.y - a.y;
    f32 len = std::sqrt((f32)dx * (f32)dx + (f32)dy * (f32)dy);
    // Whole-pixel ends closer than 1 share a pixel; nothing is plotted and the division below is
    // avoided.
    if (len < 1) return;
    f32 step = (b.w - a.w) / len, w = a.w;
    i32 ax = 2 * std::abs(dx), ay = 2 * std::abs(dy);
    i32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    i32 x = a.x, y = a.y;
    if (ax > ay) {
        // The deltas are doubled so that half of one stays whole. For dx 4, dy 2: ax is 8, ay is
        // 4, err starts at 0, and columns 0 to 4 get rows 0, 1, 1, 2, 2.
        i32 err = ay - ax / 2;
        for (;;) {
            plot(x, y, w);
            if (x == b.x) break;
            if (err >= 0) {
                y += sy;
                err -= ax;
            }
            x += sx;
            err += ay;
            w += step;
        }
    } else {
        i32 err = ax - ay / 2;
        for (;;) {
            plot(x, y, w);
            if (y == b.y) break;
            if (err >= 0) {
                x += sx;
                err -= ay;
            }
            y += sy;
            err += ax;
            w += step;
        }
    }
}

static u16 Depth16(f32 w) { return (u16)((u32)FloatToInt(w) >> 16); }

void RV_Draw3DLine(const f32* from, const f32* to, i32 colour, u32 flags) {
    if (vid_D3DActive) {
        RvPoly line;
        line.count = 2;
        VectorCopy(line.v[0], from);
        VectorCopy(line.v[1], to);
        RV_DrawLineHW(&line, colour, flags);
        return;
    }
    LineEnd a, b;
    if (!SetupLine(from, to, &a, &b)) return;
    u8 c = (u8)colour;
    const u8* table = rv_TransTable;
    // Both modes read the same table but choose its row differently: by the line's colour here, by
    // the pixel's colour below. This one wins when both flags are set, and without a table the
    // line is drawn opaque.
    if ((flags & AF_TRANS150) && table) {
        const u8* row = table + (u32)c * 256;
        // Blended lines leave the z-buffer alone, so later drawing is still tested against what
        // lies behind them.
        WalkLine(a, b, [&](i32 x, i32 y, f32 w) {
            if (Depth16(w) > rv_ZBufferOffset[y][x]) rv_RenderOffset[y][x] = row[rv_RenderOffset[y][x]];
        });
    } else if ((flags & AF_TRANS100) && table) {
        WalkLine(a, b, [&](i32 x, i32 y, f32 w) {
            if (Depth16(w) > rv_ZBufferOffset[y][x])
                rv_RenderOffset[y][x] = table[(u32)rv_RenderOffset[y][x] * 256 + c];
        });
    } else {
        WalkLine(a, b, [&](i32 x, i32 y, f32 w) {
            u16 z = Depth16(w);
            if (z > rv_ZBufferOffset[y][x]) {
                rv_RenderOffset[y][x] = c;
                rv_ZBufferOffset[y][x] = z;
            }
        });
    }
}

void RV_Draw3DLineNoZ(const f32* from, const f32* to, i32 colour, u32 flags) {
    if (vid_D3DActive) {
        RV_Draw3DLine(from, to, colour, flags);
        return;
    }
    LineEnd a, b;
    if (!SetupLine(from, to, &a, &b)) return;
    u8 c = (u8)colour;
    WalkLine(a, b, [&](i32 x, i32 y, f32) {
        rv_RenderOffset[y][x] = c;
        // Zero loses to any other depth, so whatever is drawn here later with a non-zero depth
        // covers the line.
        rv_ZBufferOffset[y][x] = 0;
    });
}

void RV_DrawLineHW(const RvPoly* line, i32 colour, u32) {
    RvPoly out;
    if (!RV_ClipPolyToFrustum(line, &out, 0) || out.count < 2) return;
    u8 r, g, b;
    VID_GetPaletteColor(colour & 255, &r, &g, &b);
    u32 c = (255u << 24 | (u32)r << 16 | (u32)g << 8 | b) & vid_ColorMask;
    f32 W = (f32)rv_ViewWidth * 0.5f, H = (f32)rv_ViewHeight * 0.5f;
    VidTLVertex v[2];
    for (i32 k = 0; k < 2; k++) {
        f32 d[3], p[3];
        VectorSubtract(out.v[k], rv_ViewOrigin, d);
        RV_TransformToView(d, p);
        f32 q = 1 / p[2];
        f32 x = p[0] * q * rv_XScale, y = -p[1] * q * rv_YScale;
        // Positions are relative to the view's centre. The margin of 2 leaves room for the band's
        // offset: with a width of 640, x stops at 318 and the offset edge at 320.
        x = x < 2 - W ? 2 - W : x > W - 2 ? W - 2 : x;
        y = y < 2 - H ? 2 - H : y > H - 2 ? H - 2 : y;
        // The depth is 0 at a view distance of 20 (q is 0.05) and grows towards 1 with distance.
        v[k] = {x, y, 1.0006254f - 20.012508f * q, q, c, 0, 0, 0};
    }
    f32 dx = v[1].sx - v[0].sx, dy = v[1].sy - v[0].sy;
    if (dx * dx + dy * dy < 1) return;
    // Scales the perpendicular to length 2: dx 3 and dy 4 give k 0.4 and the offset (-1.6, 1.2).
    f32 k = 2 / std::sqrt(dx * dx + dy * dy);
    f32 ox = -k * dy, oy = k * dx;
    VidTLVertex v0o = v[0], v1o = v[1];
    v0o.sx += ox;
    v0o.sy += oy;
    v1o.sx += ox;
    v1o.sy += oy;
    // Both windings, so that the band shows whatever the culling order.
    const VidTLVertex front[4] = {v[0], v[1], v1o, v0o};
    const VidTLVertex back[4] = {v0o, v1o, v[1], v[0]};
    rv_FlatPolyDriver(front, 4, 0);
    rv_FlatPolyDriver(back, 4, 0);
}

// Bolt calls this once per strand, so a strand keeps one colour while its neighbours may differ.
static i32 BoltColour(i32 colour, u32 flags) {
    if (flags & RV_LINE_SCHEMECOLOUR) return rv_ParticleColors[(u32)(colour & 255) % RV_NUMCOLORSCHEMES][M_Random() >> 4];
    return colour;
}

static void Bolt(const f32* from, const f32* to, i32 colour, u32 flags, i32 strands, f32 jitter, f32 segment,
                 bool straight) {
    // A segment of 0 or less would never reach the end point.
    if (!(segment > 0)) return;
    // Only the low byte counts, as a signed number: 256 becomes 0 and so 4 strands, 200 becomes
    // negative and draws nothing.
    i32 count = (i8)strands;
    if (count < 0) return;
    if (count == 0) count = 4;
    f32 d[3];
    VectorSubtract(to, from, d);
    f32 len = VectorLength(d);
    f32 s[3] = {d[0], d[1], d[2]};
    VectorNormalize(s);
    VectorScale(s, segment, s);
    // The last leg is left for the straight line to the end point: length 100 with segment 25
    // gives three jittered legs and a final one. A bolt shorter than two segments gets at most one
    // jittered leg.
    f32 n = len / segment - 1;
    for (i32 k = 0; k < count; k++) {
        i32 c = BoltColour(colour, flags);
        f32 p[3] = {from[0], from[1], from[2]};
        for (i32 i = 0; (f32)i < n; i++) {
            f32 q[3];
            for (i32 a = 0; a < 3; a++) {
                // A straight beam measures each joint from the true line, so jitter does not add
                // up; lightning starts from the last joint and wanders.
                f32 base = straight ? from[a] + (f32)(i + 1) * s[a] : p[a] + s[a];
                q[a] = base + 2 * jitter * (M_FRandom() - 0.5f);
            }
            RV_Draw3DLine(p, q, c, flags);
            VectorCopy(p, q);
        }
        RV_Draw3DLine(p, to, c, flags);
    }
}

void RV_DrawLightning(const f32* from, const f32* to, i32 colour, u32 flags, i32 strands, f32 jitter, f32 segment) {
    Bolt(from, to, colour, flags, strands, jitter, segment, false);
}

void RV_DrawJaggedBeam(const f32* from, const f32* to, i32 colour, u32 flags, i32 strands, f32 jitter, f32 segment) {
    Bolt(from, to, colour, flags, strands, jitter, segment, true);
}

void RV_DrawTriangleSpiral(const f32* from, const f32* to, i32 colour, u32 flags, i32 count, f32 radius,
                           f32 startAngle, i32 lowColour, i32 highColour) {
    if (count <= 0) return;
    f32 n = (f32)count;
    f32 step[3] = {(to[0] - from[0]) / n, (to[1] - from[1]) / n, (to[2] - from[2]) / n};
    if (std::fabs(step[0]) < 1e-8f && std::fabs(step[1]) < 1e-8f && std::fabs(step[2]) < 1e-8f) return;
    f32 U[3] = {step[1], -step[0], step[2]};
    f32 W[3] = {step[1] * U[2] - step[2] * U[1], step[2] * U[0] - step[0] * U[2], step[0] * U[1] - step[1] * U[0]};
    VectorNormalize(U);
    VectorNormalize(W);
    f32 c[3] = {from[0], from[1], from[2]};
    f32 q = startAngle, turn = M_2PI_F / n, third = M_2PI_F / 3;
    u8 shade = (u8)colour;
    i32 dir = 1;
    for (i32 k = 0; k < count; k++) {
        // The triangles grow from nothing: with count 10 and radius 50 the first has size 0 and
        // the last 45.
        f32 size = (f32)k * radius / n;
        f32 corner[3][3];
        for (i32 j = 0; j < 3; j++) {
            f32 cs = CosF(q + (f32)j * third) * size, sn = SinF(q + (f32)j * third) * size;
            for (i32 a = 0; a < 3; a++) corner[j][a] = c[a] + cs * U[a] + sn * W[a];
        }
        for (i32 j = 0; j < 3; j++) RV_Draw3DLine(corner[j], corner[(j + 1) % 3], shade, flags);
        VectorAddTo(step, c);
        q += turn;
        // The shade bounces between the two limits: from 17 with limits 16 and 19 it runs 17, 18,
        // 19, 18, 17, 16, 17. The test is for equality, so a start outside the limits moves on
        // until it meets one.
        shade = (u8)(shade + dir);
        if (shade == (u8)highColour)
            dir = -1;
        else if (shade == (u8)lowColour)
            dir = 1;
    }
}
