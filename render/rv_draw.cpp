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
static inline i32 Conv(f32 v) {
#if defined(__x86_64__)
    // FloatToInt's conversion from single precision: v widens exactly, so that the result is the same.
    i64 r;
    asm volatile("cvtss2si %1, %0" : "=r"(r) : "x"(v));
    return (i32)(u32)(u64)r;
#else
    return (i32)(u32)(u64)FloatToInt(v);
#endif
}
static inline i32 Clamp(i32 v, i32 hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// A step that rounds toward minus infinity can carry the last pixel of a run below texel 0 when the
// run ends within a few units of it; the step is shortened so that the run stops at 0.
static inline void KeepInside(i32 start, i32* step, i32 steps) {
    if (steps > 0 && (i64)start + (i64)steps * *step < 0) *step = -(start / steps);
}

// KeepInside for a run of 16 between two clamped ends: start is at least 0 and the step a sixteenth
// of the ends' difference, so that the sum cannot leave 32 bits.
static inline void KeepInside15(i32 start, i32* step) {
    if (start + 15 * *step < 0) *step = -(start / 15);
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
    static constexpr bool depth = false, writesDepth = false;
    static inline void Put(u8* dst, u16*, u32, u8 texel) { *dst = texel; }
};
// Opaque texels with the span's depth written run by run, as RV_ZSpan16 would after them.
struct OpaqueZ : Opaque {
    static constexpr bool writesDepth = true;
};
struct Blend {
    static constexpr bool depth = true, writesDepth = false;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        if (texel != 0 && *z <= (u16)(d >> 16)) *dst = rv_TransTable[texel * 256 + *dst];
    }
};
struct BlendInv {
    static constexpr bool depth = true, writesDepth = false;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        if (texel != 0 && *z <= (u16)(d >> 16)) *dst = rv_TransTable[*dst * 256 + texel];
    }
};
struct Masked {
    static constexpr bool depth = true, writesDepth = false;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        u16 v = (u16)(d >> 16);
        if (texel != 0 && *z <= v) {
            *dst = texel;
            *z = v;
        }
    }
};
struct BlendAll {
    static constexpr bool depth = true, writesDepth = false;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        if (*z <= (u16)(d >> 16)) *dst = rv_TransTable[texel * 256 + *dst];
    }
};
struct BlendAllInv {
    static constexpr bool depth = true, writesDepth = false;
    static inline void Put(u8* dst, u16* z, u32 d, u8 texel) {
        if (*z <= (u16)(d >> 16)) *dst = rv_TransTable[*dst * 256 + texel];
    }
};

// ---- Texel offsets of a run ---------------------------------------------------------------------

// The source offsets of up to 16 pixels stepped from (s, t) by (ss, ts): row (t >> 16) x width +
// column (s >> 16), wrapped by the masks for unlit sources. Offsets beyond a short run are
// computed but never read. Four pixels at a time: whole texels are non-negative and below 32768
// here, so that a column and a row fit the halves of a 32-bit lane and one multiply-add gives the
// offset.
struct RunOffsets {
    alignas(16) i32 at[16];
};

// Whether a source's sizes allow the four-lane offsets.
static inline bool LanesFit(i32 width) { return width > 0 && width < 32768; }

template <bool Wrap>
static inline void Offsets(RunOffsets* o, i32 s, i32 ss, i32 t, i32 ts, i32 width, i32 wmask, i32 hmask,
                           i32 m = 16) {
#if defined(__SSE2__)
    auto ramp = [](i32 start, i32 step) {
        const __m128i v = _mm_set1_epi32(step);
        __m128i r = _mm_add_epi32(_mm_slli_si128(v, 4), _mm_slli_si128(v, 8));
        return _mm_add_epi32(_mm_add_epi32(r, _mm_slli_si128(v, 12)), _mm_set1_epi32(start));
    };
    __m128i S = ramp(s, ss), T = ramp(t, ts);
    const __m128i S4 = _mm_set1_epi32((i32)((u32)ss << 2)), T4 = _mm_set1_epi32((i32)((u32)ts << 2));
    const __m128i mul = _mm_set1_epi32((i32)(1u | (u32)width << 16));
    const __m128i rowMask = _mm_set1_epi32(Wrap ? (i32)((u32)hmask << 16) : (i32)0xffff0000u);
    const __m128i colMask = _mm_set1_epi32(Wrap ? wmask : 0xffff);
    // Only the quads the run reads; the shift alone leaves a clamped column in the lower half.
    for (i32 q = 0; q < 4 && 4 * q < m; q++) {
        const __m128i col = Wrap ? _mm_and_si128(_mm_srli_epi32(S, 16), colMask) : _mm_srli_epi32(S, 16);
        __m128i pair = _mm_or_si128(_mm_and_si128(T, rowMask), col);
        _mm_store_si128((__m128i*)(o->at + 4 * q), _mm_madd_epi16(pair, mul));
        S = _mm_add_epi32(S, S4);
        T = _mm_add_epi32(T, T4);
    }
#else
    for (i32 k = 0; k < m; k++) {
        i32 sc = s >> 16, tc = t >> 16;
        o->at[k] = Wrap ? (tc & hmask) * width + (sc & wmask) : tc * width + sc;
        s = Add(s, ss);
        t = Add(t, ts);
    }
#endif
}

// m pixels of a run: texels straight to the frame, or through the kind's depth test.
template <class Kind>
static inline void PutRun(const RunOffsets& o, const u8* src, i32 m, u8* dst, u16* zrow, u32* d, u32 dstep) {
    if (!Kind::depth) {
        // Four texels a store.
        i32 k = 0;
        for (; k + 4 <= m; k += 4) {
            u32 v = (u32)src[o.at[k]] | (u32)src[o.at[k + 1]] << 8 | (u32)src[o.at[k + 2]] << 16 |
                    (u32)src[o.at[k + 3]] << 24;
            memcpy(dst + k, &v, 4);
        }
        for (; k < m; k++) dst[k] = src[o.at[k]];
        return;
    }
    u32 dd = *d;
    for (i32 k = 0; k < m; k++, dd += dstep) Kind::Put(dst + k, zrow + k, dd, src[o.at[k]]);
    *d = dd;
}

// The same pixels one at a time, for sources too wide for the lanes.
template <class Kind, bool Wrap>
static inline void PutRunScalar(i32 s, i32 ss, i32 t, i32 ts, const u8* src, i32 width, i32 wmask, i32 hmask, i32 m,
                                u8* dst, u16* zrow, u32* d, u32 dstep) {
    for (i32 k = 0; k < m; k++) {
        i32 sc = s >> 16, tc = t >> 16;
        u8 texel = src[Wrap ? (tc & hmask) * width + (sc & wmask) : tc * width + sc];
        if (Kind::depth) {
            Kind::Put(dst + k, zrow + k, *d, texel);
            *d += dstep;
        } else {
            dst[k] = texel;
        }
        s = Add(s, ss);
        t = Add(t, ts);
    }
}

// ---- Depth of a run ----------------------------------------------------------------------------

// The depths of m pixels from d, a step each: the top halves of the same 32-bit sums RV_ZSpan16 takes.
struct DepthRamp {
#if defined(__SSE2__)
    __m128i ramp, step4, step8;
#endif
    u32 step;
    explicit DepthRamp(u32 dstep) : step(dstep) {
#if defined(__SSE2__)
        ramp = _mm_setr_epi32(0, (i32)dstep, (i32)(dstep * 2), (i32)(dstep * 3));
        step4 = _mm_set1_epi32((i32)(dstep * 4));
        step8 = _mm_set1_epi32((i32)(dstep * 8));
#endif
    }
};

static inline void DepthRun(const DepthRamp& r, u16* z, u32* d, i32 m) {
    u32 dd = *d;
    i32 k = 0;
#if defined(__SSE2__)
    __m128i lo = _mm_add_epi32(_mm_set1_epi32((i32)dd), r.ramp);
    for (; k + 8 <= m; k += 8) {
        const __m128i hi = _mm_add_epi32(lo, r.step4);
        _mm_storeu_si128((__m128i*)(z + k), _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16)));
        lo = _mm_add_epi32(lo, r.step8);
    }
    dd += r.step * (u32)k;
#endif
    for (; k < m; k++, dd += r.step) z[k] = (u16)(dd >> 16);
    *d = dd;
}

// ---- Opaque runs in lanes ----------------------------------------------------------------------

#if defined(__SSE2__) && defined(__x86_64__)
#define RV_LIT_LANES 1
// The pixels of one run of an opaque span: texels and depths stepped from pixel 0, a run of 16
// fully unrolled, a shorter one as two stretches that overlap (so that no loop depends on its
// length and nothing is read or written beyond it). Every value is the sum a pixel-by-pixel step
// gives, wrapping alike. An unlit source wraps its whole coordinates by its masks.
template <bool Wrap = false>
struct LitLanes {
    __m128i mul;   // (1, width) per lane: column + row x width in one multiply-add
    __m128i wrap;  // (width - 1, height - 1) in both halves
    const u8* src;
    DepthRamp depth;
    LitLanes(const u8* pixels, i32 width, u32 dstep, i32 wmask = 0, i32 hmask = 0)
        : mul(_mm_set1_epi32((i32)(1u | (u32)width << 16))),
          wrap(_mm_setr_epi32(wmask, hmask, wmask, hmask)), src(pixels), depth(dstep) {}

    // The coordinates of four pixels as (s, t) pairs: pixels 0 and 1 in a, 2 and 3 in b.
    struct Quad {
        __m128i a, b;
    };
    // (k x ss, k x ts) in both halves.
    static __m128i Steps(i32 k, i32 ss, i32 ts) {
        const __m128i d = _mm_unpacklo_epi32(_mm_cvtsi32_si128((i32)((u32)k * (u32)ss)),
                                             _mm_cvtsi32_si128((i32)((u32)k * (u32)ts)));
        return _mm_unpacklo_epi64(d, d);
    }
    static Quad Start(i32 s, i32 ss, i32 t, i32 ts) {
        const __m128i st = _mm_unpacklo_epi32(_mm_cvtsi32_si128(s), _mm_cvtsi32_si128(t));
        const __m128i one = _mm_unpacklo_epi32(_mm_cvtsi32_si128(ss), _mm_cvtsi32_si128(ts));
        const __m128i a = _mm_unpacklo_epi64(st, _mm_add_epi32(st, one));
        const __m128i two = _mm_add_epi32(one, one);
        return {a, _mm_add_epi32(a, _mm_unpacklo_epi64(two, two))};
    }
    static Quad Plus(const Quad& q, __m128i d) { return {_mm_add_epi32(q.a, d), _mm_add_epi32(q.b, d)}; }
    // The texel offsets of a quad: the whole coordinates (below 32768 here, or wrapped below the
    // masks) packed as (column, row) halves, one multiply-add; they are never negative, so that each
    // indexes as it is.
    __m128i Offsets4(const Quad& q) const {
        __m128i a = _mm_srli_epi32(q.a, 16), b = _mm_srli_epi32(q.b, 16);
        if (Wrap) {
            a = _mm_and_si128(a, wrap);
            b = _mm_and_si128(b, wrap);
        }
        return _mm_madd_epi16(_mm_packs_epi32(a, b), mul);
    }
    // The four texels of a quad to dst: the offsets leave the register two at a time, each texel is
    // stored as it arrives.
    void Put4(u8* dst, const Quad& q) const {
        const __m128i o = Offsets4(q);
        const u64 a = (u64)_mm_cvtsi128_si64(o), b = (u64)_mm_cvtsi128_si64(_mm_unpackhi_epi64(o, o));
        dst[0] = src[(u32)a];
        dst[1] = src[a >> 32];
        dst[2] = src[(u32)b];
        dst[3] = src[b >> 32];
    }
    // Depths of pixels k .. k + 7, and of k .. k + 3 in the low half.
    __m128i Depth8(u32 d, i32 k) const {
        const __m128i lo = _mm_add_epi32(_mm_set1_epi32((i32)(d + (u32)k * depth.step)), depth.ramp);
        const __m128i hi = _mm_add_epi32(lo, depth.step4);
        return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
    }

    template <bool WriteDepth>
    void Run16(i32 s, i32 ss, i32 t, i32 ts, u8* dst, u16* z, u32 d) const {
        Quad q = Start(s, ss, t, ts);
        const __m128i four = Steps(4, ss, ts);
#pragma GCC unroll 4
        for (i32 k = 0; k < 16; k += 4) {
            Put4(dst + k, q);
            q = Plus(q, four);
        }
        if (WriteDepth) {
            _mm_storeu_si128((__m128i*)z, Depth8(d, 0));
            _mm_storeu_si128((__m128i*)(z + 8), Depth8(d, 8));
        }
    }
    // m pixels, 1 <= m <= 16.
    template <bool WriteDepth>
    __attribute__((always_inline)) void RunShort(i32 s, i32 ss, i32 t, i32 ts, i32 m, u8* dst, u16* z, u32 d) const {
        const Quad q = Start(s, ss, t, ts);
        if (m >= 8) {
            const __m128i four = Steps(4, ss, ts);
            const Quad back = Plus(q, Steps(m - 8, ss, ts));
            Put4(dst, q);
            Put4(dst + 4, Plus(q, four));
            Put4(dst + m - 8, back);
            Put4(dst + m - 4, Plus(back, four));
            if (WriteDepth) {
                _mm_storeu_si128((__m128i*)z, Depth8(d, 0));
                _mm_storeu_si128((__m128i*)(z + m - 8), Depth8(d, m - 8));
            }
        } else if (m >= 4) {
            const i32 k = m - 4;
            Put4(dst, q);
            Put4(dst + k, Plus(q, Steps(k, ss, ts)));
            if (WriteDepth) {
                _mm_storel_epi64((__m128i*)z, Depth8(d, 0));
                _mm_storel_epi64((__m128i*)(z + k), Depth8(d, k));
            }
        } else {
            // Pixels 0, the middle and the last: of one, two or three pixels each at least once.
            alignas(16) u32 o[4];
            _mm_store_si128((__m128i*)o, Offsets4(q));
            const i32 mid = (m - 1) >> 1, end = m - 1;
            dst[0] = src[o[0]];
            dst[mid] = src[o[mid]];
            dst[end] = src[o[end]];
            if (WriteDepth) {
                z[0] = (u16)(d >> 16);
                z[mid] = (u16)((d + (u32)mid * depth.step) >> 16);
                z[end] = (u16)((d + (u32)end * depth.step) >> 16);
            }
        }
    }
};
#endif

// ---- Lit 16-pixel runs --------------------------------------------------------------------------

template <class Kind>
static void Lit16(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    const f32 fx = (f32)x0, fy = (f32)y;
    const f32 zStepX = rv_ZiStepX, sStepX = rv_SdivzStepX, tStepX = rv_TdivzStepX;
    f32 zi = rv_ZiOrigin + fx * zStepX + fy * rv_ZiStepY;
    f32 sz = rv_SdivzOrigin + fx * sStepX + fy * rv_SdivzStepY;
    f32 tz = rv_TdivzOrigin + fx * tStepX + fy * rv_TdivzStepY;
    const f32 fn = (f32)n;
    const f32 ziEnd = zi + fn * zStepX, szEnd = sz + fn * sStepX, tzEnd = tz + fn * tStepX;
    const f32 zi16 = 16 * zStepX, sz16 = 16 * sStepX, tz16 = 16 * tStepX;
    i32 runs = n >> 4, last = n & 15;
    if (last == 0) {
        runs -= 1;
        last = 16;
    }
    const u8* src = rv_SurfacePixels;
    const i32 width = rv_SurfaceWidth, maxS = rv_SurfaceMaxS, maxT = rv_SurfaceMaxT;
    const i32 sAdjust = rv_SAdjust, tAdjust = rv_TAdjust;
    const bool lanes = LanesFit(width);
    u8* dst = rv_RenderOffset[y] + x0;
    constexpr bool anyDepth = Kind::depth || Kind::writesDepth;
    u16* zrow = anyDepth ? rv_ZBufferOffset[y] + x0 : nullptr;
    u32 d = 0, dstep = 0;
    if (anyDepth) SpanDepth(x0, y, &d, &dstep);
    const DepthRamp ramp(dstep);
#if RV_LIT_LANES
    const LitLanes<> lit(src, width, dstep);
#endif
    RunOffsets o;
    auto draw = [&](i32 s, i32 ss, i32 t, i32 ts, i32 m) {
#if RV_LIT_LANES
        if (!Kind::depth && lanes) {
            if (m == 16)
                lit.Run16<Kind::writesDepth>(s, ss, t, ts, dst, zrow, d);
            else
                lit.RunShort<Kind::writesDepth>(s, ss, t, ts, m, dst, zrow, d);
            d += dstep * (u32)m;
            dst += m;
            if (anyDepth) zrow += m;
            return;
        }
#endif
        if (lanes) {
            Offsets<false>(&o, s, ss, t, ts, width, 0, 0, m);
            PutRun<Kind>(o, src, m, dst, zrow, &d, dstep);
        } else {
            PutRunScalar<Kind, false>(s, ss, t, ts, src, width, 0, 0, m, dst, zrow, &d, dstep);
        }
        if (Kind::writesDepth) DepthRun(ramp, zrow, &d, m);
        dst += m;
        if (anyDepth) zrow += m;
    };

    f32 z = 65536.0f / zi;
    i32 s = Clamp(Add(Conv(sz * z), sAdjust), maxS), t = Clamp(Add(Conv(tz * z), tAdjust), maxT);
    // A run's division depends on no pixel of the run before, so that it overlaps their stores.
    for (; runs > 0; runs--) {
        zi += zi16;
        sz += sz16;
        tz += tz16;
        z = 65536.0f / zi;
        const i32 sn = Clamp(Add(Conv(sz * z), sAdjust), maxS), tn = Clamp(Add(Conv(tz * z), tAdjust), maxT);
        i32 ss = (sn - s) >> 4, ts = (tn - t) >> 4;
        KeepInside15(s, &ss);
        KeepInside15(t, &ts);
        draw(s, ss, t, ts, 16);
        s = sn;
        t = tn;
    }
    z = 65536.0f / ziEnd;
    i32 sn = Clamp(Add(Conv(szEnd * z), sAdjust), maxS), tn = Clamp(Add(Conv(tzEnd * z), tAdjust), maxT);
    const f32 inv = 1.0f / (f32)last;
    i32 ss = Conv((f32)(sn - s) * inv), ts = Conv((f32)(tn - t) * inv);
    KeepInside(s, &ss, last - 1);
    KeepInside(t, &ts, last - 1);
    draw(s, ss, t, ts, last);
}

// ---- Unlit 16-pixel runs: the texture itself, coordinates wrapping ---------------------------

template <class Kind>
static void Unlit16(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    const f32 fx = (f32)x0, fy = (f32)y;
    const f32 zStepX = rv_ZiStepX, sStepX = rv_SdivzStepX, tStepX = rv_TdivzStepX;
    f32 zi = rv_ZiOrigin + fx * zStepX + fy * rv_ZiStepY;
    f32 sz = rv_SdivzOrigin + fx * sStepX + fy * rv_SdivzStepY;
    f32 tz = rv_TdivzOrigin + fx * tStepX + fy * rv_TdivzStepY;
    const u8* src = rv_TexturePixels;
    const i32 width = rv_TextureWidth, wmask = rv_TextureWidth - 1, hmask = rv_TextureHeight - 1;
    const i32 sAdjust = rv_SAdjust, tAdjust = rv_TAdjust;
    // The row mask is applied in the lanes' upper half.
    const bool lanes = LanesFit(width) && hmask < 32768;
    u8* dst = rv_RenderOffset[y] + x0;
    constexpr bool anyDepth = Kind::depth || Kind::writesDepth;
    u16* zrow = anyDepth ? rv_ZBufferOffset[y] + x0 : nullptr;
    u32 d = 0, dstep = 0;
    if (anyDepth) SpanDepth(x0, y, &d, &dstep);
    const DepthRamp ramp(dstep);
#if RV_LIT_LANES
    const LitLanes<true> lit(src, width, dstep, wmask, hmask);
#endif
    RunOffsets o;

    f32 z = 65536.0f / zi;
    i32 s = Add(Conv(sz * z), sAdjust), t = Add(Conv(tz * z), tAdjust);
    while (n > 0) {
        i32 m = n < 16 ? n : 16;
        i32 ahead = m == 16 ? 16 : m - 1;
        zi += (f32)ahead * zStepX;
        sz += (f32)ahead * sStepX;
        tz += (f32)ahead * tStepX;
        z = 65536.0f / zi;
        i32 sn = Add(Conv(sz * z), sAdjust), tn = Add(Conv(tz * z), tAdjust);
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
#if RV_LIT_LANES
        if (!Kind::depth && lanes) {
            if (m == 16)
                lit.template Run16<Kind::writesDepth>(s, ss, t, ts, dst, zrow, d);
            else
                lit.template RunShort<Kind::writesDepth>(s, ss, t, ts, m, dst, zrow, d);
            d += dstep * (u32)m;
        } else
#endif
        {
            if (lanes) {
                Offsets<true>(&o, s, ss, t, ts, width, wmask, hmask, m);
                PutRun<Kind>(o, src, m, dst, zrow, &d, dstep);
            } else {
                PutRunScalar<Kind, true>(s, ss, t, ts, src, width, wmask, hmask, m, dst, zrow, &d, dstep);
            }
            if (Kind::writesDepth) DepthRun(ramp, zrow, &d, m);
        }
        dst += m;
        if (anyDepth) zrow += m;
        s = sn;
        t = tn;
        n -= m;
    }
}

// ---- The drawers --------------------------------------------------------------------------------

void RV_DrawSpan8(i32 x0, i32 x1, i32 y) {
    if (x1 - x0 <= 0) return;
    Lit16<OpaqueZ>(x0, x1, y);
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

void RV_DrawSpan8Fullbright(i32 x0, i32 x1, i32 y) { Unlit16<OpaqueZ>(x0, x1, y); }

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
