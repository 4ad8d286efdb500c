// The surface cache: a secondary zone cut off the end of the main zone before it is set up. Faces
// draw from pre-lit surfaces built here on demand; the zone purges them when it needs room and the
// face's pointer is nulled, so a full cache costs rebuilds, not failures.
#include "render/rv_surf.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "host/sys.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "world/world.h"

MemZone* rv_CacheZone = nullptr;
i32 rv_SurfacesBuilt = 0;
u8 rv_SurfaceTexBuffer[RV_SURFTEXBUFFER];
i32 rv_SurfaceWidth = 0, rv_SurfaceHeight = 0;
ClientActor* rv_DynamicLights[RV_MAXDYNLIGHTS];

// Builder state of the column being built.
static u8* sb_Surface;          // first texel of the block row being written
static const u8* sb_TexRow;     // current texture row in the work buffer
static i32 sb_U;                // u offset within a texture row
static i32 sb_LeftLight, sb_RightLight;
static const i32* sb_Samples;   // the difference samples of the next sample row, left column
static i32 sb_SampleStride;     // light width
static i32 sb_TexStride;
static const u8* sb_TexEnd;

i32 RV_InitSurfaceCache() {
    MM_Stats();
    i32 freeBytes = mm_StatFree;
    if (freeBytes < 524288) SYS_Error("RV_InitSurfaceCache:  Not enough memory for cache.\n");
    i32 size = freeBytes > 2097152 ? 2097152 : 524288;
    void* block = MM_Reserve(size);
    MM_InitZone(block);
    rv_CacheZone = (MemZone*)block;
    return size;
}

void RV_FlushSurfaceCache() {
    if (rv_CacheZone) MM_FreeTagsFromZone(rv_CacheZone, TAG_SURFCACHE, TAG_SURFCACHE);
}

void RV_InvalidateSurface(MapFace* face) {
    if (face) face->flags |= FF_STALEMASK;
}

// What a surface was last built from, kept behind its texels with one byte a light sample (the
// sample's shade row): a face marked stale whose inputs come out the same again, as a slow glow
// gives for several frames, keeps its pixels instead of building them anew.
struct SurfaceInputs {
    const u8* texture;
    const u8* colormap;
    i32 textureIndex, width, height, u0, v0;
    u32 clamp;
    u32 built;  // 0 until the texels before it are the inputs' own
    u32 unused;
};
static_assert(sizeof(SurfaceInputs) == 48, "compared as bytes: no padding");
static i64 SurfaceBytes(i32 b, i32 w, i32 h) {
    return (i64)b * w * b * h + (i64)sizeof(SurfaceInputs) + (i64)w * h;
}

// A block carries its header and is rounded up; the zone's own header takes the rest.
static i64 SurfaceBlockNeed(i64 bytes) { return ((bytes + 51) & ~(i64)7) + (i64)sizeof(MemZone); }

bool RV_SurfacesFitCache(char* why, i32 whySize) {
    if (!rv_CacheZone) return true;
    for (i32 i = 0; i < rv_NumFaces; i++) {
        const MapFace* f = &rv_Faces[i];
        i64 bytes = SurfaceBytes(16, f->lightWidth, f->lightHeight);
        if (f->lightMap && SurfaceBlockNeed(bytes) > rv_CacheZone->size) {
            snprintf(why, (size_t)whySize, "face %d needs a %d x %d surface, more than the %d-byte surface cache", i,
                     16 * f->lightWidth, 16 * f->lightHeight, rv_CacheZone->size);
            return false;
        }
    }
    return true;
}

// ---- Light samples ----------------------------------------------------------------------------

// The loader's run-length rows: a byte below 0x80 is one sample, one with 0x80 set repeats its low
// seven bits as often as the next byte says.
static void DecodeLightMap(const u8* map, i32 w, i32 h, i32* out) {
    for (i32 y = 0; y < h; y++) {
        u32 pos = (u32)(map[2 * y] | map[2 * y + 1] << 8);
        i32* row = out + (size_t)y * (size_t)w;
        for (i32 x = 0; x < w;) {
            u8 v = map[pos++];
            if (v & 0x80) {
                i32 run = map[pos++];
                for (; run > 0 && x < w; run--) row[x++] = v & 0x7f;
            } else {
                row[x++] = v;
            }
        }
    }
}

void RV_AddDynamicLights(MapFace* f) {
    i32* samples = (i32*)rv_BuildSurface;
    i32 w = f->lightWidth, h = f->lightHeight;
    const MapTexSystem* ts = f->texSystem;
    for (i32 i = 0; i < RV_MAXDYNLIGHTS; i++) {
        if (!(f->dynLightBits & (1u << i)) || !rv_DynamicLights[i]) continue;
        const ClientActor* a = rv_DynamicLights[i];
        u32 radius = (u32)a->lightRadius;
        if (radius == 0) continue;
        f32 r = (f32)radius;
        f32 intensity = (f32)(a->lightIntensity & 0xff);
        f32 d = fabsf(f->plane->normal[0] * a->origin[0] + f->plane->normal[1] * a->origin[1] +
                      f->plane->normal[2] * a->origin[2] - f->plane->dist);
        f32 rp = r * asinf(cosf(d / r));
        if (!(rp > 0)) continue;  // the light only grazes the plane: nothing to add, and K would not be finite
        f32 k = intensity * (r - d) / (r * rp);
        f32 p[3];
        VectorSubtract(a->origin, f->texOrigin, p);
        f32 s = (p[0] * ts->sAxis[0] + p[1] * ts->sAxis[1] + p[2] * ts->sAxis[2]) / VectorLength(ts->sAxis);
        f32 t = (p[0] * ts->tAxis[0] + p[1] * ts->tAxis[1] + p[2] * ts->tAxis[2]) / VectorLength(ts->tAxis);
        for (i32 row = 0; row < h; row++)
            for (i32 c = 0; c < w; c++) {
                f32 du = fabsf(s - (f32)(16 * c)), dv = fabsf(t - (f32)(16 * row));
                f32 e = du + dv - (du < dv ? du : dv) / 2;
                if (e <= rp) {
                    i32* v = &samples[row * w + c];
                    *v = (i32)FloatToInt((f32)*v + (rp - e) * k);
                }
            }
    }
    f->dynLightBits = 0;
    f->flags |= FF_STALEMASK;
}

// ---- Texture work buffer ----------------------------------------------------------------------

// Texel j of a row, wrapped: a texture narrower than a block repeats within the extension.
static inline u8 Texel(const u8* row, i32 j, i32 tw) { return row[j < tw ? j : j % tw]; }

static void ExtendRow(u8* dst, const u8* src, i32 tw, i32 b) {
    memcpy(dst, src, (size_t)tw);
    if (tw >= b) memcpy(dst + tw, src, (size_t)b);
    else
        for (i32 j = 0; j < b; j++) dst[tw + j] = Texel(src, j, tw);
}

static void ClampRow(u8* dst, const u8* src, i32 tw, i32 b) {
    memset(dst, src[0], 16);
    memcpy(dst + 16, src, (size_t)tw);
    memset(dst + 16 + tw, src[tw - 1], (size_t)(b + 16));
}

void RV_BuildClampedTexture(i32 tw, i32 th, i32 cu, i32 cv) {
    i32 b = 16 >> rv_MipLevel;
    const u8* src = rv_TexturePixels;
    i32 stride = cu ? tw + b + 32 : tw + b;
    u8* buf = rv_SurfaceTexBuffer;
    i32 first = cv ? 16 : 0;
    for (i32 y = 0; y < th; y++) {
        u8* dst = buf + (size_t)(first + y) * (size_t)stride;
        const u8* row = src + (size_t)y * (size_t)tw;
        if (cu) ClampRow(dst, row, tw, b);
        else ExtendRow(dst, row, tw, b);
    }
    if (!cv) return;
    for (i32 y = 0; y < 16; y++) {
        memcpy(buf + (size_t)y * (size_t)stride, buf + (size_t)16 * (size_t)stride, (size_t)stride);
        memcpy(buf + (size_t)(th + 16 + y) * (size_t)stride, buf + (size_t)(th + 15) * (size_t)stride, (size_t)stride);
    }
}

// ---- Block builders ---------------------------------------------------------------------------

#if defined(__SSE2__) && defined(__x86_64__)
// A block row of B (8 or 16) texels four at a time: texel x's light is right + (B - 1 - x) x step,
// the same 32-bit sums, and its colour the light's shade row at the texel.
template <i32 B>
static inline void BlockRowLanes(u8* surface, const u8* colormap, const u8* tex, i32 right, i32 step) {
    static_assert(B == 8 || B == 16);
    const __m128i zero = _mm_setzero_si128();
    const __m128i texels = B == 16 ? _mm_loadu_si128((const __m128i*)tex) : _mm_loadl_epi64((const __m128i*)tex);
    const __m128i lo = _mm_unpacklo_epi8(texels, zero), hi = _mm_unpackhi_epi8(texels, zero);
    const __m128i quads[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
                              _mm_unpackhi_epi16(hi, zero)};
    const __m128i v = _mm_set1_epi32(step);
    const __m128i ramp = _mm_add_epi32(_mm_add_epi32(_mm_slli_si128(v, 4), _mm_slli_si128(v, 8)), _mm_slli_si128(v, 12));
    __m128i light = _mm_sub_epi32(_mm_set1_epi32((i32)((u32)right + (u32)(B - 1) * (u32)step)), ramp);
    const __m128i step4 = _mm_slli_epi32(v, 2), shade = _mm_set1_epi32(~0xff);
#pragma GCC unroll 4
    for (i32 q = 0; q < B / 4; q++) {
        const __m128i at = _mm_add_epi32(_mm_and_si128(light, shade), quads[q]);
        const u64 a = (u64)_mm_cvtsi128_si64(at), b = (u64)_mm_cvtsi128_si64(_mm_unpackhi_epi64(at, at));
        surface[4 * q] = colormap[(i32)(u32)a];
        surface[4 * q + 1] = colormap[(i32)(u32)(a >> 32)];
        surface[4 * q + 2] = colormap[(i32)(u32)b];
        surface[4 * q + 3] = colormap[(i32)(u32)(b >> 32)];
        light = _mm_sub_epi32(light, step4);
    }
}
#endif

template <i32 B, i32 K>
static void BuildBlocks(i32 blocks) {
    // The walk's state in locals: the texel stores could alias the globals, which would otherwise be
    // read again after every one.
    const u8* colormap = rv_ColorMap;
    const i32 surfaceStride = rv_SurfaceWidth, texStride = sb_TexStride, sampleStride = sb_SampleStride;
    const u8* const texEnd = sb_TexEnd;
    const u8* const texBuffer = rv_SurfaceTexBuffer;
    const i32 u = sb_U;
    u8* surface = sb_Surface;
    const u8* texRow = sb_TexRow;
    const i32* samples = sb_Samples;
    i32 left = sb_LeftLight, right = sb_RightLight;
    for (i32 n = 0; n < blocks; n++) {
        i32 dL = samples[0] >> K, dR = samples[1] >> K;
        for (i32 row = 0; row < B; row++) {
            const i32 step = (left - right) >> K;
            const u8* tex = texRow + u;
#if defined(__SSE2__) && defined(__x86_64__)
            if constexpr (B >= 8) {
                BlockRowLanes<B>(surface, colormap, tex, right, step);
            } else
#endif
            {
#pragma GCC unroll 16
                for (i32 x = 0; x < B; x++) surface[x] = colormap[((right + (B - 1 - x) * step) & ~0xff) + tex[x]];
            }
            left += dL;
            right += dR;
            surface += surfaceStride;
            texRow += texStride;
            if (texRow >= texEnd) texRow = texBuffer + (texRow - texEnd);
        }
        samples += sampleStride;
    }
    sb_Surface = surface;
    sb_TexRow = texRow;
    sb_Samples = samples;
    sb_LeftLight = left;
    sb_RightLight = right;
}

void RV_SurfaceBlockMip0(i32 blocks) { BuildBlocks<16, 4>(blocks); }
void RV_SurfaceBlockMip1(i32 blocks) { BuildBlocks<8, 3>(blocks); }
void RV_SurfaceBlockMip2(i32 blocks) { BuildBlocks<4, 2>(blocks); }
void RV_SurfaceBlockMip3(i32 blocks) { BuildBlocks<2, 1>(blocks); }
void (*const rv_SurfaceBlockBuilders[4])(i32) = {RV_SurfaceBlockMip0, RV_SurfaceBlockMip1, RV_SurfaceBlockMip2,
                                                  RV_SurfaceBlockMip3};

// ---- The surface builder ----------------------------------------------------------------------

// The shade rows a surface was built from, and in their top bit whether this build changes them.
constexpr u8 SB_CHANGED = 0x80;

// Compares the inputs of a face's surface at level m with those of its last build and marks the
// shade rows that changed (samples as the builder takes them, before their differences): 0 when
// none did, 1 when some did, 2 when the whole surface is to be built.
static i32 MarkChanges(MapFace* f, i32 m, const i32* samples, const SurfaceInputs& now) {
    const i32 b = 16 >> m, w = f->lightWidth, n = w * f->lightHeight;
    u8* kept = (u8*)f->surfaces[m] + (size_t)(b * w * b * f->lightHeight);
    u8* rows = kept + sizeof(SurfaceInputs);
    const bool whole = memcmp(kept, &now, sizeof(now)) != 0;
    memcpy(kept, &now, sizeof(now));
    u8 any = 0;
    for (i32 i = 0; i < n; i++) {
        const u8 row = (u8)(samples[i] >> 8);
        const u8 changed = rows[i] != row ? SB_CHANGED : 0;
        rows[i] = row | changed;
        any |= changed;
    }
    return whole ? 2 : any ? 1 : 0;
}

void MungeTexture(MapFace* f) {
    i32 m = rv_MipLevel & 3, b = 16 >> m;
    i32 w = f->lightWidth, h = f->lightHeight, n = w * h;
    f->flags &= ~(1u << (28 + m));
    rv_SurfaceWidth = b * w;
    rv_SurfaceHeight = b * h;
    if (!f->surfaces[m]) {
        MM_TagMallocFromZone(rv_CacheZone, (u32)SurfaceBytes(b, w, h), TAG_SURFCACHE, &f->surfaces[m], "surfcache");
        if (f->surfaces[m]) memset((u8*)f->surfaces[m] + (size_t)(b * w * b * h), 0, sizeof(SurfaceInputs));
    }
    if (n <= 0 || !f->lightMap) {
        rv_SurfacesBuilt += 1;
        return;
    }

    i32* samples = (i32*)rv_BuildSurface;
    DecodeLightMap(f->lightMap, w, h, samples);
    for (i32 k = 0; k < f->numDimmers; k++) {
        const FaceDimmer* fd = &f->dimmers[k];
        if (!fd->dimmer || !fd->lightMap) continue;
        f32 intensity = fd->dimmer->intensity;
        for (i32 i = 0; i < n; i++) samples[i] += (u8)FloatToInt((f32)fd->lightMap[i] * intensity);
    }
    if (f->dynLightBits) {
        if (f->dynLightFrame == rv_FrameCount) RV_AddDynamicLights(f);
        f->dynLightBits = 0;
    }
    for (i32 i = 0; i < n; i++) {
        i32 v = samples[i];
        if (v > 255) v = 255;
        else if (v < rv_AmbientLight) v = rv_AmbientLight;
        samples[i] = ((255 - v) >> 2) * 256;
    }

    i32 tw = rv_TextureWidth, th = rv_TextureHeight;
    if (tw <= 0 || th <= 0 || !rv_TexturePixels || !f->surfaces[m]) {
        rv_SurfacesBuilt += 1;
        return;
    }
    i32 u0 = (i32)((u32)FloatToInt((f32)tw * f->surfaceS + 64000.0f) % (u32)tw);
    i32 v0 = (i32)((u32)FloatToInt((f32)th * f->surfaceT + 64000.0f) % (u32)th);
    u32 clamp = f->texture >= 0 && f->texture < rv_NumTextures ? rv_Textures[f->texture].clampFlags & 3 : 0;
    i32 changes = MarkChanges(f, m, samples, {rv_TexturePixels, rv_ColorMap, f->texture, tw, th, u0, v0, clamp, 1, 0});
    // A liquid's pixels change in place as it flows, so that its surfaces are always built whole.
    if (f->flags & FF_LIQUID) changes = 2;
    if (changes == 0) return;
    rv_SurfacesBuilt += 1;
    for (i32 i = n - 1; i >= w; i--) samples[i] -= samples[i - w];
    i32 stride, uWrap = tw, rows = th;
    if (!clamp) {
        stride = tw + b;
        if ((i64)th * stride > RV_SURFTEXBUFFER) SYS_Error("MungeTexture:  Invalid texture size (%d, %d)\n", tw, th);
        for (i32 y = 0; y < th; y++)
            ExtendRow(rv_SurfaceTexBuffer + (size_t)y * (size_t)stride, rv_TexturePixels + (size_t)y * (size_t)tw, tw, b);
    } else {
        bool cu = clamp & 1, cv = clamp & 2;
        stride = cu ? tw + b + 32 : tw + b;
        if (cv) rows = th + 32;
        if ((i64)rows * stride > RV_SURFTEXBUFFER) SYS_Error("MungeTexture:  Invalid texture size (%d, %d)\n", tw, th);
        RV_BuildClampedTexture(tw, th, cu, cv);
        if (cu) {
            u0 += 16;
            if (u0 >= tw) u0 -= tw;
            uWrap = tw + 32;
        }
        if (cv) {
            v0 += 16;
            if (v0 >= th) v0 -= th;
        }
    }

    void (*build)(i32) = rv_SurfaceBlockBuilders[m];
    sb_SampleStride = w;
    sb_TexStride = stride;
    sb_TexEnd = rv_SurfaceTexBuffer + (size_t)rows * (size_t)stride;
    u8* surface = (u8*)f->surfaces[m];
    u8* shades = surface + (size_t)(b * w * b * h) + sizeof(SurfaceInputs);
    // A block's texels follow from its four corner samples alone (a difference of shade rows is a
    // multiple of 256, so that its block-row steps add up to it exactly): only the blocks with a
    // changed corner are built again, each run of them down a column from its first row.
    auto changed = [&](i32 c, i32 r) {
        return changes == 2 || ((shades[r * w + c] | shades[r * w + c + 1] | shades[(r + 1) * w + c] |
                                 shades[(r + 1) * w + c + 1]) & SB_CHANGED);
    };
    for (i32 c = 0; c + 1 < w; c++) {
        for (i32 r = 0; r + 1 < h;) {
            if (!changed(c, r)) {
                r++;
                continue;
            }
            const i32 first = r;
            while (r + 1 < h && changed(c, r)) r++;
            sb_Surface = surface + c * b + (size_t)first * (size_t)(b * b * w);
            sb_TexRow = rv_SurfaceTexBuffer + (size_t)((v0 + first * b) % rows) * (size_t)stride;
            sb_U = (u0 + c * b) % uWrap;
            sb_LeftLight = (shades[first * w + c] & ~SB_CHANGED) * 256;
            sb_RightLight = (shades[first * w + c + 1] & ~SB_CHANGED) * 256;
            sb_Samples = samples + (first + 1) * w + c;
            build(r - first);
        }
    }
    for (i32 i = 0; i < w * h; i++) shades[i] &= (u8)~SB_CHANGED;
}

// ---- Dimmers ----------------------------------------------------------------------------------

i32 RV_FindDimmer(const char* name) {
    for (i32 i = 0; i < rv_NumDimmers; i++)
        if (strncmp(rv_Dimmers[i].name, name, sizeof(rv_Dimmers[i].name)) == 0 &&
            strlen(name) <= sizeof(rv_Dimmers[i].name))
            return i;
    return -1;
}

// A script's index outside the table prints the fault and changes nothing.
static bool DimmerIndexOk(i32 index, const char* op) {
    if (index >= 0 && index < rv_NumDimmers) return true;
    LOG_LIMITED(CON_Printf, "%s:  Invalid dimmer #%d\n", op, index);
    return false;
}

void RV_DimmerSetIntensity(i32 index, f32 value) {
    if (!DimmerIndexOk(index, "RV_DimmerSetIntensity")) return;
    Dimmer* d = &rv_Dimmers[index];
    // A surface that is not stale was built with the intensity the dimmer has had since (every change
    // passes here, and one built with a dynamic light is left stale), so the same value again, as a
    // glow held at either end sets it each frame, would rebuild it into the same pixels.
    if (memcmp(&d->intensity, &value, sizeof(value)) == 0) return;
    d->intensity = value;
    for (i32 i = 0; i < d->numFaces; i++) RV_InvalidateSurface(rv_DimmerFaces[d->firstFace + i]);
}

f32 RV_DimmerGetIntensity(i32 index) {
    return DimmerIndexOk(index, "RV_DimmerGetIntensity") ? rv_Dimmers[index].intensity : 0.0f;
}

void RV_DimmerSetStyle(i32 index, u32 style) {
    if (DimmerIndexOk(index, "RV_DimmerSetStyle")) rv_Dimmers[index].style = style;
}

u32 RV_DimmerGetStyle(i32 index) { return DimmerIndexOk(index, "RV_DimmerGetStyle") ? rv_Dimmers[index].style : 0; }

// ---- Light styles -----------------------------------------------------------------------------

LightStyle rv_LightStyles[RV_NUMLIGHTSTYLES] = {
    {"DIM_GLOWVERYFAST", LS_GLOW, 2.0f, -1, 0, 0, 0, 0},
    {"DIM_GLOWFAST", LS_GLOW, 1.25f, -1, 0, 0, 0, 0},
    {"DIM_GLOW", LS_GLOW, 0.75f, -1, 0, 0, 0, 0},
    {"DIM_GLOWSLOW", LS_GLOW, 0.4f, -1, 0, 0, 0, 0},
    {"DIM_GLOWVERYSLOW", LS_GLOW, 0.2f, -1, 0, 0, 0, 0},
    {"DIM_FLASHVERYFAST", LS_FLASH, 0.08f, -1, 0, 0, 0, 0},
    {"DIM_FLASHFAST", LS_FLASH, 0.14f, -1, 0, 0, 0, 0},
    {"DIM_FLASH", LS_FLASH, 0.25f, -1, 0, 0, 0, 0},
    {"DIM_FLASHSLOW", LS_FLASH, 0.4f, -1, 0, 0, 0, 0},
    {"DIM_FLASHVERYSLOW", LS_FLASH, 0.8f, -1, 0, 0, 0, 0},
    {"DIM_FLASHRANDOM", LS_RANDOMFLASH, 0.1f, -1, 0, 0, 0, 0},
    {"DIM_FLICKER", LS_FLICKER, 0.125f, -1, 0, 0, 0, 0},
};

void RV_InitLightStyles() {
    for (LightStyle& s : rv_LightStyles) {
        s.dimmer = RV_FindDimmer(s.name);
        switch (s.kind) {
        case LS_GLOW: s.speed = s.constant; break;
        case LS_FLASH: s.interval = s.timer = s.constant; break;
        case LS_RANDOMFLASH:
            s.interval = 0.1f;
            s.timer = 0.1f + (f32)M_Random() / 256;
            break;
        case LS_FLICKER: break;
        }
    }
}

void RV_AnimateLightStyles() {
    f32 dt = host_FrameTime;
    for (LightStyle& s : rv_LightStyles) {
        if (s.dimmer == -1) continue;
        switch (s.kind) {
        case LS_GLOW:
            s.intensity += s.speed * dt;
            if (s.intensity > 1) {
                s.intensity = 1;
                s.speed = -s.speed;
            } else if (s.intensity < 0) {
                s.intensity = 0;
                s.speed = -s.speed;
            }
            RV_DimmerSetIntensity(s.dimmer, s.intensity);
            break;
        case LS_FLASH:
            s.timer -= dt;
            if (s.timer <= 0) {
                s.timer = s.interval;
                s.intensity = s.intensity < 1 ? 1.0f : 0.0f;
                RV_DimmerSetIntensity(s.dimmer, s.intensity);
            }
            break;
        case LS_RANDOMFLASH:
            s.timer -= dt;
            if (s.timer <= 0) {
                if (s.intensity < 1) {
                    s.intensity = 1;
                    s.timer = 0.1f + (f32)M_Random() / 256;
                } else {
                    s.intensity = 0;
                    s.timer = s.interval;
                }
                RV_DimmerSetIntensity(s.dimmer, s.intensity);
            }
            break;
        case LS_FLICKER:
            s.timer -= dt;
            if (s.timer <= 0) {
                s.timer = 0.125f;
                s.intensity = 0.4f + (f32)M_Random() / 768;
                RV_DimmerSetIntensity(s.dimmer, s.intensity);
            }
            break;
        }
    }
}
