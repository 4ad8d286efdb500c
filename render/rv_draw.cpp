// The face span drawers and the depth-span writers: one perspective division per 16 pixels and
// affine stepping between, texel coordinates in 16.16 fixed point.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "core/mathlib.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "world/world.h"

// Fixed-point sums wrap as the 32-bit registers they model do.
static inline i32 Add(i32 a, i32 b) { return (i32)((u32)a + (u32)b); }
static inline i32 Sub(i32 a, i32 b) { return (i32)((u32)a - (u32)b); }
static inline i32 Conv(f32 v) { return (i32)(u32)(u64)FloatToInt(v); }
static inline i32 Clamp(i32 v, i32 hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// A step that rounds toward minus infinity can carry the last pixel of a run below texel 0 when the
// run ends within a few units of it; the step is shortened so that the run stops at 0.
static inline void KeepInside(i32 start, i32* step, i32 steps) {
    if (steps > 0 && (i64)start + (i64)steps * *step < 0) *step = -(start / steps);
}

// The span's depth at its first pixel and its step per pixel, 16.16 with the stored value on top.
// The scaling is done in double: in single precision, rounding toward zero, depth 20 would store
// 65534 instead of 65535.
static inline void SpanDepth(i32 x0, i32 y, u32* d, u32* step) {
    f32 zi = rv_ZiStepX * (f32)x0 + rv_ZiStepY * (f32)y + rv_ZiOrigin;
    *d = (u32)(u64)FloatToInt((f64)zi * rv_ZScale + rv_ZBias);
    *step = (u32)(u64)FloatToInt((f64)rv_ZiStepX * rv_ZScale);
}

// ---- Per-pixel kinds ----------------------------------------------------------------------------

struct Opaque {
    static constexpr bool depth = false;
    static inline void Put(u8* dst, u16*, u32, u8 texel) { *dst = texel; }
};
struct Blend {
    static constexpr bool depth = true;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        if (texel != 0 && *z <= (u16)(d >> 16)) *dst = rv_TransTable[texel * 256 + *dst];
    }
};
struct BlendInv {
    static constexpr bool depth = true;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        if (texel != 0 && *z <= (u16)(d >> 16)) *dst = rv_TransTable[*dst * 256 + texel];
    }
};
struct Masked {
    static constexpr bool depth = true;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        u16 v = (u16)(d >> 16);
        if (texel != 0 && *z <= v) {
            *dst = texel;
            *z = v;
        }
    }
};
struct BlendAll {
    static constexpr bool depth = true;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        if (*z <= (u16)(d >> 16)) *dst = rv_TransTable[texel * 256 + *dst];
    }
};
struct BlendAllInv {
    static constexpr bool depth = true;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        if (*z <= (u16)(d >> 16)) *dst = rv_TransTable[*dst * 256 + texel];
    }
};

// ---- Lit 16-pixel runs --------------------------------------------------------------------------

template <class Kind>
static void Lit16(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    const f32 fx = (f32)x0, fy = (f32)y;
    f32 zi = rv_ZiOrigin + fx * rv_ZiStepX + fy * rv_ZiStepY;
    f32 sz = rv_SdivzOrigin + fx * rv_SdivzStepX + fy * rv_SdivzStepY;
    f32 tz = rv_TdivzOrigin + fx * rv_TdivzStepX + fy * rv_TdivzStepY;
    const f32 fn = (f32)n;
    const f32 ziEnd = zi + fn * rv_ZiStepX, szEnd = sz + fn * rv_SdivzStepX, tzEnd = tz + fn * rv_TdivzStepX;
    const f32 zi16 = 16 * rv_ZiStepX, sz16 = 16 * rv_SdivzStepX, tz16 = 16 * rv_TdivzStepX;
    i32 runs = n >> 4, last = n & 15;
    if (last == 0) {
        runs -= 1;
        last = 16;
    }
    const u8* src = rv_SurfacePixels;
    const i32 width = rv_SurfaceWidth, maxS = rv_SurfaceMaxS, maxT = rv_SurfaceMaxT;
    u8* dst = rv_RenderOffset[y] + x0;
    u16* zrow = Kind::depth ? rv_ZBufferOffset[y] + x0 : nullptr;
    u32 d = 0, dstep = 0;
    if (Kind::depth) SpanDepth(x0, y, &d, &dstep);

    f32 z = 65536.0f / zi;
    i32 s = Clamp(Add(Conv(sz * z), rv_SAdjust), maxS), t = Clamp(Add(Conv(tz * z), rv_TAdjust), maxT);
    for (i32 r = 0; r < runs; r++) {
        zi += zi16;
        sz += sz16;
        tz += tz16;
        z = 65536.0f / zi;
        i32 sn = Clamp(Add(Conv(sz * z), rv_SAdjust), maxS), tn = Clamp(Add(Conv(tz * z), rv_TAdjust), maxT);
        i32 ss = (sn - s) >> 4, ts = (tn - t) >> 4;
        KeepInside(s, &ss, 15);
        KeepInside(t, &ts, 15);
        if (!Kind::depth) {
            // Written straight to the frame: the store of a gathered copy cost more than it saved.
            for (i32 k = 0; k < 16; k++) {
                dst[k] = src[(t >> 16) * width + (s >> 16)];
                s += ss;
                t += ts;
            }
            dst += 16;
            s = sn;
            t = tn;
            continue;
        }
        for (i32 k = 0; k < 16; k++) {
            Kind::Put(dst, zrow, d, src[(t >> 16) * width + (s >> 16)]);
            dst++;
            if (Kind::depth) {
                zrow++;
                d += dstep;
            }
            s += ss;
            t += ts;
        }
        s = sn;
        t = tn;
    }
    z = 65536.0f / ziEnd;
    i32 sn = Clamp(Add(Conv(szEnd * z), rv_SAdjust), maxS), tn = Clamp(Add(Conv(tzEnd * z), rv_TAdjust), maxT);
    const f32 inv = 1.0f / (f32)last;
    i32 ss = Conv((f32)(sn - s) * inv), ts = Conv((f32)(tn - t) * inv);
    KeepInside(s, &ss, last - 1);
    KeepInside(t, &ts, last - 1);
    for (i32 k = 0; k < last; k++) {
        Kind::Put(dst, zrow, d, src[(t >> 16) * width + (s >> 16)]);
        dst++;
        if (Kind::depth) {
            zrow++;
            d += dstep;
        }
        s += ss;
        t += ts;
    }
}

// ---- Unlit 16-pixel runs: the texture itself, coordinates wrapping ---------------------------

template <class Kind>
static void Unlit16(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    const f32 fx = (f32)x0, fy = (f32)y;
    f32 zi = rv_ZiOrigin + fx * rv_ZiStepX + fy * rv_ZiStepY;
    f32 sz = rv_SdivzOrigin + fx * rv_SdivzStepX + fy * rv_SdivzStepY;
    f32 tz = rv_TdivzOrigin + fx * rv_TdivzStepX + fy * rv_TdivzStepY;
    const u8* src = rv_TexturePixels;
    const i32 width = rv_TextureWidth, wmask = rv_TextureWidth - 1, hmask = rv_TextureHeight - 1;
    u8* dst = rv_RenderOffset[y] + x0;
    u16* zrow = Kind::depth ? rv_ZBufferOffset[y] + x0 : nullptr;
    u32 d = 0, dstep = 0;
    if (Kind::depth) SpanDepth(x0, y, &d, &dstep);

    f32 z = 65536.0f / zi;
    i32 s = Add(Conv(sz * z), rv_SAdjust), t = Add(Conv(tz * z), rv_TAdjust);
    while (n > 0) {
        i32 m = n < 16 ? n : 16;
        i32 ahead = m == 16 ? 16 : m - 1;
        zi += (f32)ahead * rv_ZiStepX;
        sz += (f32)ahead * rv_SdivzStepX;
        tz += (f32)ahead * rv_TdivzStepX;
        z = 65536.0f / zi;
        i32 sn = Add(Conv(sz * z), rv_SAdjust), tn = Add(Conv(tz * z), rv_TAdjust);
        i32 ss, ts;
        if (m == 16) {
            ss = Sub(sn, s) >> 4;
            ts = Sub(tn, t) >> 4;
        } else if (m > 1) {
            ss = Sub(sn, s) / (m - 1);
            ts = Sub(tn, t) / (m - 1);
        } else {
            ss = ts = 0;
        }
        for (i32 k = 0; k < m; k++) {
            Kind::Put(dst, zrow, d, src[((t >> 16) & hmask) * width + ((s >> 16) & wmask)]);
            dst++;
            if (Kind::depth) {
                zrow++;
                d += dstep;
            }
            s = Add(s, ss);
            t = Add(t, ts);
        }
        s = sn;
        t = tn;
        n -= m;
    }
}

// ---- The drawers --------------------------------------------------------------------------------

void RV_DrawSpan8(i32 x0, i32 x1, i32 y) {
    if (x1 - x0 <= 0) return;
    Lit16<Opaque>(x0, x1, y);
    RV_ZSpan16(x0, x1, y);
}

// The s/z and t/z of a span's two ends.
struct SpanEnds {
    f32 sz0, tz0, sz1, tz1;
};
static inline SpanEnds SpanEndsDivz(i32 x0, i32 x1, f32 fy) {
    return {rv_SdivzOrigin + (f32)x0 * rv_SdivzStepX + fy * rv_SdivzStepY,
            rv_TdivzOrigin + (f32)x0 * rv_TdivzStepX + fy * rv_TdivzStepY,
            rv_SdivzOrigin + (f32)x1 * rv_SdivzStepX + fy * rv_SdivzStepY,
            rv_TdivzOrigin + (f32)x1 * rv_TdivzStepX + fy * rv_TdivzStepY};
}

// n texels from (s, t) by (ss, ts) a pixel, the steps kept inside the surface.
static inline void LinearRun(i32 x0, i32 y, i32 n, i32 s, i32 ss, i32 t, i32 ts) {
    KeepInside(s, &ss, n - 1);
    KeepInside(t, &ts, n - 1);
    const u8* src = rv_SurfacePixels;
    const i32 width = rv_SurfaceWidth;
    u8* dst = rv_RenderOffset[y] + x0;
    for (i32 k = 0; k < n; k++) {
        dst[k] = src[(t >> 16) * width + (s >> 16)];
        s += ss;
        t += ts;
    }
}

// One run over the whole span; of the start's fraction only the half bit is kept.
void RV_DrawSpan8Affine(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    const f32 z = 65536.0f / rv_ZiOrigin;
    const i32 maxS = rv_SurfaceMaxS, maxT = rv_SurfaceMaxT;
    const SpanEnds e = SpanEndsDivz(x0, x1, (f32)y);
    i32 s0 = Clamp(Conv(e.sz0 * z + (f32)rv_SAdjust), maxS), t0 = Clamp(Conv(e.tz0 * z + (f32)rv_TAdjust), maxT);
    i32 s1 = Clamp(Conv(e.sz1 * z + (f32)rv_SAdjust), maxS), t1 = Clamp(Conv(e.tz1 * z + (f32)rv_TAdjust), maxT);
    const f32 inv = 1.0f / (f32)n;
    LinearRun(x0, y, n, (s0 & ~0xffff) | (s0 & 0x8000), Conv((f32)(s1 - s0) * inv), (t0 & ~0xffff) | (t0 & 0x8000),
              Conv((f32)(t1 - t0) * inv));
    RV_ZSpan16Const(x0, x1, y);
}

// One run over the whole span at the row's depth.
void RV_DrawSpan8ConstZ(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    const f32 fy = (f32)y;
    const f32 z = 65536.0f / (rv_ZiStepY * fy + rv_ZiOrigin);
    const i32 maxS = rv_SurfaceMaxS, maxT = rv_SurfaceMaxT;
    const SpanEnds e = SpanEndsDivz(x0, x1, fy);
    i32 s = Clamp(Add(Conv(e.sz0 * z), rv_SAdjust), maxS), t = Clamp(Add(Conv(e.tz0 * z), rv_TAdjust), maxT);
    i32 s1 = Clamp(Add(Conv(e.sz1 * z), rv_SAdjust), maxS), t1 = Clamp(Add(Conv(e.tz1 * z), rv_TAdjust), maxT);
    const f32 inv = 1.0f / (f32)n;
    LinearRun(x0, y, n, s, Conv((f32)(s1 - s) * inv), t, Conv((f32)(t1 - t) * inv));
    RV_ZSpan16(x0, x1, y);
}

void RV_DrawSpan8Fullbright(i32 x0, i32 x1, i32 y) {
    if (x1 - x0 <= 0) return;
    Unlit16<Opaque>(x0, x1, y);
    RV_ZSpan16(x0, x1, y);
}

void RV_DrawSpan8Blend(i32 x0, i32 x1, i32 y) { Lit16<Blend>(x0, x1, y); }
void RV_DrawSpan8BlendInv(i32 x0, i32 x1, i32 y) { Lit16<BlendInv>(x0, x1, y); }
void RV_DrawSpan8Masked(i32 x0, i32 x1, i32 y) { Lit16<Masked>(x0, x1, y); }
void RV_DrawSpan8FullbrightBlend(i32 x0, i32 x1, i32 y) { Unlit16<BlendAll>(x0, x1, y); }
void RV_DrawSpan8FullbrightBlendInv(i32 x0, i32 x1, i32 y) { Unlit16<BlendAllInv>(x0, x1, y); }
void RV_DrawSpan8FullbrightMasked(i32 x0, i32 x1, i32 y) { Unlit16<Masked>(x0, x1, y); }

// The face's index as a colour, or with the variable at 2 or 3 its texture's first texel (3 also
// marks the span's start black).
static void FlatSpan(i32 x0, i32 x1, i32 y, f32 mode) {
    u8 colour = (u8)(rv_CurrentFace - rv_Faces);
    if ((mode == 2 || mode == 3) && rv_TexturePixels) colour = rv_TexturePixels[0];
    u8* dst = rv_RenderOffset[y];
    for (i32 x = x0; x < x1; x++) dst[x] = colour;
    if (mode == 3 && x1 > x0) dst[x0] = 0;
}

void RV_DrawSpanFlat(i32 x0, i32 x1, i32 y) {
    if (x1 - x0 <= 0) return;
    FlatSpan(x0, x1, y, rv_flatshade.value);
    RV_ZSpan16(x0, x1, y);
}

void RV_DrawSpanFlatPoly(i32 x0, i32 x1, i32 y) {
    if (x1 - x0 <= 0) return;
    FlatSpan(x0, x1, y, rv_flatshadepolyobj.value);
}

// ---- Depth spans --------------------------------------------------------------------------------

void RV_ZSpan16(i32 x0, i32 x1, i32 y) {
    if (x1 <= x0) return;
    u32 d, step;
    SpanDepth(x0, y, &d, &step);
    u16* z = rv_ZBufferOffset[y] + x0;
    i32 n = x1 - x0, x = 0;
#if defined(__SSE2__)
    // Eight sums a store, each lane the same 32-bit sum one step per pixel gives; the arithmetic
    // shift keeps the top half's bits, which the signed pack then passes unchanged.
    if (n >= 8) {
        const __m128i ramp = _mm_setr_epi32(0, (i32)step, (i32)(step * 2), (i32)(step * 3));
        __m128i lo = _mm_add_epi32(_mm_set1_epi32((i32)d), ramp);
        __m128i hi = _mm_add_epi32(lo, _mm_set1_epi32((i32)(step * 4)));
        const __m128i step8 = _mm_set1_epi32((i32)(step * 8));
        for (; x + 8 <= n; x += 8) {
            __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
            _mm_storeu_si128((__m128i*)(z + x), v);
            lo = _mm_add_epi32(lo, step8);
            hi = _mm_add_epi32(hi, step8);
        }
        d += step * (u32)x;
    }
#endif
    for (; x < n; x++) {
        z[x] = (u16)(d >> 16);
        d += step;
    }
}

void RV_ZSpan16Const(i32 x0, i32 x1, i32 y) {
    if (x1 <= x0) return;
    u16 v = (u16)((u32)(u64)FloatToInt((f64)rv_ZiOrigin * rv_ZScale + rv_ZBias) >> 16);
    u16* z = rv_ZBufferOffset[y];
    for (i32 x = x0; x < x1; x++) z[x] = v;
}
