// The sprite span drawers: one screen row of a sprite, perspective-correct, one division per 16
// pixels, tested against the z-buffer. The members differ only in how a texel becomes a pixel and in
// whether they write depth, so each run structure is written once and the pixel rule is a parameter.
// Like the face drawers they work in single precision; only the depth's scaling is done in double.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "core/mathlib.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "render/rv_surf.h"

namespace {

// The linear steps between two run ends undershoot a falling coordinate by up to 15 units; a run end
// that low would let them reach column or row -1, so run ends stop there (the texel is the same).
constexpr i64 ST_LOW = 15;

struct SpanSetup {
    u8* dst;
    u16* zb;
    const u8* cmap;
    const u8* pix;
    i32 width;
    f32 zi, sz, tz;   // at x0
};

inline SpanSetup Begin(i32 x0, i32 y) {
    SpanSetup s;
    s.dst = rv_RenderOffset[y] + x0;
    s.zb = rv_ZBufferOffset[y] + x0;
    s.cmap = rv_SpriteColormap ? rv_SpriteColormap : rv_ColorMap + 32 * 256;
    s.pix = rv_SpritePixels;
    s.width = (i32)FloatToInt(rv_SpriteWidth);
    const f32 fx = (f32)x0, fy = (f32)y;
    s.zi = rv_ZiStepX * fx + rv_ZiStepY * fy + rv_ZiOrigin;
    s.sz = rv_SdivzStepX * fx + rv_SdivzStepY * fy + rv_SdivzOrigin;
    s.tz = rv_TdivzStepX * fx + rv_TdivzStepY * fy + rv_TdivzOrigin;
    return s;
}

inline i32 Clamp(i64 v, i64 hi) { return (i32)(v < ST_LOW ? ST_LOW : v > hi ? hi : v); }
inline i32 CoordS(f32 sz, f32 zi, i64 hi) { return Clamp((i64)(i32)FloatToInt(sz * 65536.0f / zi) + rv_SAdjust, hi); }
inline i32 CoordT(f32 tz, f32 zi, i64 hi) { return Clamp((i64)(i32)FloatToInt(tz * 65536.0f / zi) + rv_TAdjust, hi); }
inline u32 Depth(f32 zi) { return (u32)FloatToInt((f64)zi * rv_ZScale + rv_ZBias); }
inline u32 DepthStep() { return (u32)FloatToInt((f64)rv_ZiStepX * rv_ZScale); }

// Pixel rules: where the texel is not 0 and the depth passes.
struct Lit {
    static constexpr bool surface = false;
    static constexpr bool translated = false;
    static void Put(u8* d, u16* z, u8 lit, u16 depth) { *z = depth, *d = lit; }
};
struct LitTranslated : Lit {
    static constexpr bool translated = true;
};
struct Blend {
    static constexpr bool surface = false;
    static constexpr bool translated = false;
    static void Put(u8* d, u16*, u8 lit, u16) { *d = rv_TransTable[(u32)lit * 256 + *d]; }
};
struct BlendTranslated : Blend {
    static constexpr bool translated = true;
};
struct BlendInv {
    static constexpr bool surface = false;
    static constexpr bool translated = false;
    static void Put(u8* d, u16*, u8 lit, u16) { *d = rv_TransTable[(u32)*d * 256 + lit]; }
};
struct BlendInvTranslated : BlendInv {
    static constexpr bool translated = true;
};
struct Shadow {
    static constexpr bool surface = false;
    static constexpr bool translated = false;
    static void Put(u8* d, u16*, u8, u16) { *d = rv_TransTable[(u32)(rv_ShadowColor & 255) * 256 + *d]; }
};

// The face drawer of this structure: every texel of the lit surface copied as it is.
struct Copy {
    static constexpr bool surface = true;
};

template <class Rule>
inline u8 LitTexel(const SpanSetup& s, u8 texel) {
    return Rule::translated ? s.cmap[rv_SpriteTranslation[texel]] : s.cmap[texel];
}

// Whether every pixel of a run of 16 lies behind what the depth buffer holds, so that none can draw.
// Its depths are d + i * step, wrapping as the scalar steps do; when the exact sums of both ends lie
// in the 32-bit range, so do all between, and the nearest is one of the ends.
inline bool RunHidden(const u16* zb, u32 d, u32 dstep) {
#if defined(__SSE2__)
    const i64 e0 = d, e1 = (i64)d + 15 * (i64)(i32)dstep;
    if (e1 < 0 || e1 > 4294967295LL) return false;
    const i32 nearest = (i32)((e0 > e1 ? e0 : e1) >> 16);
    // Unsigned order by the signed compare, both sides moved down by 32768.
    const __m128i flip = _mm_set1_epi16((short)0x8000), depth = _mm_set1_epi16((short)(nearest - 32768));
    const __m128i a = _mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128((const __m128i*)zb), flip), depth);
    const __m128i b = _mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128((const __m128i*)(zb + 8)), flip), depth);
    return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xffff;
#else
    (void)zb, (void)d, (void)dstep;
    return false;
#endif
}

// The default structure: full runs of 16 with the shift step, then a last run of 1..16 pixels whose
// step is a division; texel 0 is tested first, then depth.
template <class Rule>
void DrawRuns(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    SpanSetup s = Begin(x0, y);
    if (Rule::surface) {
        s.pix = rv_SurfacePixels;
        s.width = rv_SurfaceWidth;
    }
    const i64 smax = rv_SurfaceMaxS, tmax = rv_SurfaceMaxT;
    const f32 fn = (f32)n;
    f32 zi1 = s.zi + fn * rv_ZiStepX, sz1 = s.sz + fn * rv_SdivzStepX, tz1 = s.tz + fn * rv_TdivzStepX;
    f32 zi16 = 16.0f * rv_ZiStepX, sz16 = 16.0f * rv_SdivzStepX, tz16 = 16.0f * rv_TdivzStepX;
    u32 d = Depth(s.zi), dstep = DepthStep();
    i32 runs = n >> 4, last = n & 15;
    if (last == 0) runs--, last = 16;
    i32 ss = CoordS(s.sz, s.zi, smax), tt = CoordT(s.tz, s.zi, tmax);
    u8* dst = s.dst;
    u16* zb = s.zb;
    auto pixels = [&](i32 k, i32 sstep, i32 tstep) {
        if constexpr (!Rule::surface)
            if (k == 16 && RunHidden(zb, d, dstep)) {
                d += 16 * dstep, dst += 16, zb += 16;
                return;
            }
        // Counted up to 0 from -k over pointers at the run's end, one index for both buffers; a
        // pixel's depth is the run's first one plus its steps, the same wrapping sum.
        u8* const dend = dst + k;
        u16* const zend = zb + k;
        const u32 d0 = d + (u32)k * dstep;
        u32 su = (u32)ss, tu = (u32)tt;
        for (intptr_t i = -k; i != 0; i++) {
            u8 texel = s.pix[((i32)tu >> 16) * s.width + ((i32)su >> 16)];
            if constexpr (Rule::surface) {
                dend[i] = texel;
            } else if (texel != 0) {
                const u16 depth = (u16)((d0 + (u32)i * dstep) >> 16);
                if (depth >= zend[i]) Rule::Put(dend + i, zend + i, LitTexel<Rule>(s, texel), depth);
            }
            su += (u32)sstep, tu += (u32)tstep;
        }
        ss = (i32)su, tt = (i32)tu, d += (u32)k * dstep, dst = dend, zb = zend;
    };
    f32 zi = s.zi, sz = s.sz, tz = s.tz;
    for (i32 r = 0; r < runs; r++) {
        zi += zi16, sz += sz16, tz += tz16;
        i32 s2 = CoordS(sz, zi, smax), t2 = CoordT(tz, zi, tmax);
        pixels(16, (s2 - ss) >> 4, (t2 - tt) >> 4);
        ss = s2, tt = t2;
    }
    i32 s2 = CoordS(sz1, zi1, smax), t2 = CoordT(tz1, zi1, tmax);
    const f32 inv = 1.0f / (f32)last;
    pixels(last, (i32)FloatToInt((f32)(s2 - ss) * inv), (i32)FloatToInt((f32)(t2 - tt) * inv));
}

enum DepthUse { TEST, NOTEST, SHADE };

// The structure of the blended translated drawers: depth tested before the texel is read; runs of
// 16 end at the next run's start, the last run ends on the span's last pixel.
template <class Rule, DepthUse use>
void DrawRunsDepthFirst(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    SpanSetup s = Begin(x0, y);
    const i64 smax = rv_SurfaceMaxS, tmax = rv_SurfaceMaxT;
    u32 d = Depth(s.zi), dstep = DepthStep();
    i32 ss = CoordS(s.sz, s.zi, smax), tt = CoordT(s.tz, s.zi, tmax);
    u8* dst = s.dst;
    u16* zb = s.zb;
    f32 zi = s.zi, sz = s.sz, tz = s.tz;
    for (i32 left = n; left > 0;) {
        i32 k, s2, t2, sstep, tstep;
        if (left > 16) {
            k = 16;
            zi += 16.0f * rv_ZiStepX, sz += 16.0f * rv_SdivzStepX, tz += 16.0f * rv_TdivzStepX;
            s2 = CoordS(sz, zi, smax), t2 = CoordT(tz, zi, tmax);
        } else {
            k = left;
            const f32 m = (f32)(n - 1);
            f32 zie = s.zi + m * rv_ZiStepX, sze = s.sz + m * rv_SdivzStepX, tze = s.tz + m * rv_TdivzStepX;
            s2 = CoordS(sze, zie, smax), t2 = CoordT(tze, zie, tmax);
        }
        if (k == 16) sstep = (s2 - ss) >> 4, tstep = (t2 - tt) >> 4;
        else if (k >= 2) sstep = (s2 - ss) / (k - 1), tstep = (t2 - tt) / (k - 1);
        else sstep = tstep = 0;
        for (i32 i = 0; i < k; i++) {
            if (use == NOTEST || (u16)(d >> 16) >= *zb) {
                u8 texel = s.pix[(tt >> 16) * s.width + (ss >> 16)];
                if (texel != 0) {
                    if (use == SHADE) {
                        i32 level = texel > 63 ? 63 : texel;
                        *dst = rv_ColorMap[(63 - level) * 256 + *dst];
                    } else {
                        Rule::Put(dst, zb, LitTexel<Rule>(s, texel), (u16)(d >> 16));
                    }
                }
            }
            ss += sstep, tt += tstep, d += dstep, dst++, zb++;
        }
        left -= k;
        ss = s2, tt = t2;
    }
}

}  // namespace

void RV_DrawSpriteSpan(i32 x0, i32 x1, i32 y) { DrawRuns<Lit>(x0, x1, y); }
void RV_DrawSpriteSpanTranslated(i32 x0, i32 x1, i32 y) { DrawRuns<LitTranslated>(x0, x1, y); }
void RV_DrawSpriteSpanBlend(i32 x0, i32 x1, i32 y) { DrawRuns<Blend>(x0, x1, y); }
void RV_DrawSpriteSpanBlendInv(i32 x0, i32 x1, i32 y) { DrawRuns<BlendInv>(x0, x1, y); }
void RV_DrawSpriteSpanShadow(i32 x0, i32 x1, i32 y) { DrawRuns<Shadow>(x0, x1, y); }
void RV_DrawSpriteSpanBlendTranslated(i32 x0, i32 x1, i32 y) { DrawRunsDepthFirst<BlendTranslated, TEST>(x0, x1, y); }
void RV_DrawSpriteSpanBlendInvTranslated(i32 x0, i32 x1, i32 y) {
    DrawRunsDepthFirst<BlendInvTranslated, TEST>(x0, x1, y);
}
void RV_DrawSpriteSpanBlendInvNoZ(i32 x0, i32 x1, i32 y) { DrawRunsDepthFirst<BlendInv, NOTEST>(x0, x1, y); }
void RV_DrawSpriteSpanShade(i32 x0, i32 x1, i32 y) { DrawRunsDepthFirst<Lit, SHADE>(x0, x1, y); }
void RV_DrawSpan8Z(i32 x0, i32 x1, i32 y) {
    if (x1 - x0 <= 0) return;
    DrawRuns<Copy>(x0, x1, y);
    RV_ZSpan16(x0, x1, y);
}

// A flat sprite under a view looking straight down lies parallel to the screen: one depth for the
// whole span, affine steps, and limits that reach the picture's last column and row.
void RV_DrawSpriteSpanAffine(i32 x0, i32 x1, i32 y) {
    i32 n = x1 - x0;
    if (n <= 0) return;
    SpanSetup s = Begin(x0, y);
    i64 smax = 65536LL * s.width - 1, tmax = 65536LL * (i64)FloatToInt(rv_SpriteHeight) - 1;
    u16 depth = (u16)(Depth(s.zi) >> 16);
    i32 s0 = CoordS(s.sz, s.zi, smax), t0 = CoordT(s.tz, s.zi, tmax);
    const f32 m = (f32)(n - 1);
    f32 zie = s.zi + m * rv_ZiStepX, sze = s.sz + m * rv_SdivzStepX, tze = s.tz + m * rv_TdivzStepX;
    i32 s1 = CoordS(sze, zie, smax), t1 = CoordT(tze, zie, tmax);
    i32 sstep = (s1 - s0) / n, tstep = (t1 - t0) / n;
    for (i32 i = 0; i < n; i++) {
        if (depth >= s.zb[i]) {
            u8 texel = s.pix[(t0 >> 16) * s.width + (s0 >> 16)];
            if (texel != 0) s.zb[i] = depth, s.dst[i] = s.cmap[texel];
        }
        s0 += sstep, t0 += tstep;
    }
}
