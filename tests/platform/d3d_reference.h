// The device's rasteriser as it was before it was made faster, kept to hold the fast one to its
// pixels: the same arithmetic on a plain copy of the state a triangle reads.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include "platform/plat_d3d.h"

namespace d3dref {

// Draws one triangle of already transformed vertices into a 16-bit 5-6-5 target, pixel by pixel.
// The caller fills a RefDevice with states, buffers and perhaps a texture, then calls
// DrawTriangle, which builds three integer edge functions and interpolates depth, colour and
// texture coordinates from them. A covered pixel passes the depth test, colour key, texturing,
// alpha test and blending before it is stored. Between calls only the buffers and the pixel count
// change, so the order of triangles matters. Rounding is part of the result: reordering the
// floating-point steps can change pixels.
struct Format {
    PlatPixelFormat pf;
    int32_t bytes;
    // Index 0 is alpha, then red, green and blue. A count of 0 marks a channel the format lacks.
    uint8_t bits[4];
    uint8_t shift[4];
};

struct RefTexture {
    int32_t width, height;
    Format format;
    bool locked, hasKey;
    // Compared with the texel as stored, before any palette lookup or widening.
    uint32_t key;
    std::vector<uint8_t> texels;
    uint8_t rgb[256][3];
};

struct RefDevice {
    int32_t width, height;
    uint32_t states[PD3DRS_COUNT];
    uint16_t* pixels;
    // Counted in pixels, not bytes, and for the colour buffer only; depth rows are width entries
    // apart.
    int32_t pitch;
    uint16_t* depth;   // none: no depth test
    RefTexture* texture;   // the one PD3DRS_TEXTUREHANDLE names, or none
    // DrawTriangle only adds to it; setting it back is up to the caller.
    uint64_t pixelsWritten;
};

struct Rgba {
    int32_t r, g, b, a;
};

// An n-bit channel to 8 bits by repeating its top bits.
inline int32_t Widen(uint32_t v, int32_t bits) {
    // A missing channel reads as full. For 5 bits, 22 is repeated to 726 in 10 bits, and 726 >> 2
    // gives 181; 31 gives exactly 255.
    if (bits == 0) return 255;
    int32_t out = 0;
    int32_t have = 0;
    while (have < 8) {
        out = (out << bits) | (int32_t)v;
        have += bits;
    }
    return out >> (have - 8);
}

// The index counts texels in rows packed without padding. A size other than 1 or 2 bytes is read
// as 4.
inline uint32_t RawTexel(const RefTexture& t, size_t index) {
    const uint8_t* p = t.texels.data() + index * t.format.bytes;
    if (t.format.bytes == 1) return *p;
    if (t.format.bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline Rgba Texel(const RefTexture& t, uint32_t p) {
    if (t.format.pf.flags & PDDPF_PALETTEINDEXED8) {
        const uint8_t* c = t.rgb[p & 0xFF];
        return {c[0], c[1], c[2], 255};
    }
    const Format& f = t.format;
    auto ch = [&](int i) { return Widen((p >> f.shift[i]) & ((1u << f.bits[i]) - 1), f.bits[i]); };
    return {ch(1), ch(2), ch(3), f.bits[0] ? ch(0) : 255};
}

inline Rgba FromPixel(uint16_t p) { return {Widen(p >> 11, 5), Widen((p >> 5) & 63, 6), Widen(p & 31, 5), 255}; }

// Channels must be within 0..255, or a larger one spills into its neighbour's bits.
inline uint16_t ToPixel(const Rgba& c) { return (uint16_t)(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }

// Ordered dither: a 4x4 threshold (0..15) spread over the bits each channel loses.
const uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
inline uint16_t ToPixelDithered(const Rgba& c, int32_t x, int32_t y) {
    // Red and blue lose 3 bits and get 0..7 added, green loses 2 and gets 0..3. Red 100 becomes 12
    // where t is below 8 and 13 elsewhere; the min stops 255 + 7 from reaching 32.
    int32_t t = BAYER[y & 3][x & 3];
    int32_t r = std::min(31, (c.r + (t >> 1)) >> 3), g = std::min(63, (c.g + (t >> 2)) >> 2),
            b = std::min(31, (c.b + (t >> 1)) >> 3);
    return (uint16_t)(r << 11 | g << 5 | b);
}

inline int32_t Mul255(int32_t a, int32_t b) { return (a * b + 127) / 255; }

// Blend factor for one channel (ch 0..2) of the source.
inline int32_t Factor(uint32_t f, const Rgba& src, int ch) {
    int32_t sc = ch == 0 ? src.r : ch == 1 ? src.g : src.b;
    switch (f) {
    case PD3DBLEND_ZERO: return 0;
    case PD3DBLEND_ONE: return 255;
    case PD3DBLEND_SRCCOLOR: return sc;
    case PD3DBLEND_INVSRCCOLOR: return 255 - sc;
    case PD3DBLEND_SRCALPHA: return src.a;
    case PD3DBLEND_INVSRCALPHA: return 255 - src.a;
    // An unknown factor counts as zero, so its side drops out of the sum.
    default: return 0;
    }
}

// A sample exactly on an edge counts only if the edge is top or left, so two triangles sharing an
// edge do not both draw it. Pinned positions reach 2^19, their products about 2^40, hence 64 bits.
struct Edge {
    int64_t a, b, c;   // E(x, y) = a x + b y + c in 28.4 units
    bool topLeft;
};

// Positions far outside any target are pinned, so the edge products stay in range.
inline int32_t ToFixed(float v) {
    // NaN has to go first: clamp lets it through and lround has no defined result for it.
    // Infinities end at the pinned limits.
    if (std::isnan(v)) return 0;
    return (int32_t)std::lround(std::clamp(v, -32768.0f, 32768.0f) * 16.0f);
}

// Floor of a value already limited to the i32 range, without a library call.
inline int32_t Floor(double v) {
    // The cast cuts towards zero, so -1.5 gives -1, which is above the value and is lowered to -2.
    int32_t i = (int32_t)v;
    return (double)i > v ? i - 1 : i;
}

inline int32_t Address(int32_t i, int32_t size, bool clamp) {
    if (clamp) return i < 0 ? 0 : i >= size ? size - 1 : i;
    // For size 8, -1 & 7 is 7. For size 3, -1 % 3 is -1 and the last line makes it 2.
    if ((size & (size - 1)) == 0) return i & (size - 1);
    i %= size;
    return i < 0 ? i + size : i;
}

// Texture coordinates of a wrapped axis take the short way round between the vertices.
inline void WrapCoordinates(double* c) {
    for (int i = 1; i < 3; i++) {
        double d = c[i] - c[0];
        // With c[0] = 0.9 and c[i] = 0.1, d is -0.8 and the floor is -1, so c[i] becomes 1.1 and
        // the span is 0.2.
        c[i] -= std::floor(d + 0.5);
    }
}

// The texel nearest (fu, fv), or the four around it weighed.
inline Rgba Sample(const RefTexture& t, double fu, double fv, bool clamp, bool linear) {
    if (!linear)
        return Texel(t, RawTexel(t, (size_t)Address(Floor(fv), t.height, clamp) * t.width +
                                        Address(Floor(fu), t.width, clamp)));
    // Texel centres lie at halves. For fu = 3.25, u is 2.75, u0 is 2 and wu is 192, so texel 3
    // gets three quarters of the weight.
    double u = fu - 0.5, v = fv - 0.5;
    int32_t u0 = Floor(u), v0 = Floor(v);
    int32_t wu = (int32_t)((u - u0) * 256), wv = (int32_t)((v - v0) * 256);
    int32_t cu[2] = {Address(u0, t.width, clamp), Address(u0 + 1, t.width, clamp)};
    int32_t cv[2] = {Address(v0, t.height, clamp), Address(v0 + 1, t.height, clamp)};
    Rgba q[4];
    for (int i = 0; i < 4; i++) q[i] = Texel(t, RawTexel(t, (size_t)cv[i >> 1] * t.width + cu[i & 1]));
    auto mix = [&](int32_t Rgba::*m) {
        int32_t top = q[0].*m * (256 - wu) + q[1].*m * wu, bottom = q[2].*m * (256 - wu) + q[3].*m * wu;
        return (top * (256 - wv) + bottom * wv + 32768) >> 16;
    };
    return {mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), mix(&Rgba::a)};
}

inline void DrawTriangle(RefDevice* dev, const PlatD3DTLVertex* v0, const PlatD3DTLVertex* v1, const PlatD3DTLVertex* v2) {
    int32_t x[3] = {ToFixed(v0->sx), ToFixed(v1->sx), ToFixed(v2->sx)};
    int32_t y[3] = {ToFixed(v0->sy), ToFixed(v1->sy), ToFixed(v2->sy)};
    const PlatD3DTLVertex* v[3] = {v0, v1, v2};
    const uint32_t* s = dev->states;
    int64_t area = (int64_t)(x[1] - x[0]) * (y[2] - y[0]) - (int64_t)(y[1] - y[0]) * (x[2] - x[0]);
    // Also keeps the division by area below from dividing by zero.
    if (area == 0) return;
    // A positive area runs clockwise on screen (y down).
    if ((s[PD3DRS_CULLMODE] == PD3DCULL_CCW && area < 0) || (s[PD3DRS_CULLMODE] == PD3DCULL_CW && area > 0)) return;
    // Must come after culling, which needs the sign. The vertices move with their positions so
    // attributes stay matched; v0 stays put, and flat shading takes its colour.
    if (area < 0) {   // make it clockwise
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        std::swap(v[1], v[2]);
        area = -area;
    }
    // Edge i runs opposite vertex i, from vertex i+1 to i+2; it is positive inside.
    Edge e[3];
    for (int i = 0; i < 3; i++) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        int64_t dx = x[k] - x[j], dy = y[k] - y[j];
        e[i].a = -dy;
        e[i].b = dx;
        // At its own vertex an edge function equals area, so w[i] / area is that vertex's weight.
        // With (0,0), (16,0), (0,16), edge 0 has a = b = -16 and c = 256, which is the area.
        e[i].c = dy * x[j] - dx * y[j];
        // Clockwise with y down: a top edge runs right (dy == 0, dx > 0), a left edge runs up (dy < 0).
        e[i].topLeft = (dy == 0 && dx > 0) || dy < 0;
    }
    int32_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    int32_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    // Samples sit on whole coordinates, so the low side rounds up and the high side down: 17..47
    // in sixteenths covers only pixel 2.
    int32_t x0 = (minX + 15) >> 4, x1 = maxX >> 4, y0 = (minY + 15) >> 4, y1 = maxY >> 4;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > dev->width - 1) x1 = dev->width - 1;
    if (y1 > dev->height - 1) y1 = dev->height - 1;
    if (x0 > x1 || y0 > y1) return;

    RefTexture* tex = dev->texture;
    if (tex && tex->locked) tex = nullptr;
    bool clamp = s[PD3DRS_TEXTUREADDRESS] == PD3DTADDRESS_CLAMP;
    uint16_t* depth = dev->depth;
    // With the test off, depth is not written either.
    bool zTest = s[PD3DRS_ZENABLE] != 0 && depth, zWrite = zTest && s[PD3DRS_ZWRITEENABLE] != 0;
    // Any function but ALWAYS acts as less-or-equal in the loop below.
    bool zAlways = s[PD3DRS_ZFUNC] == PD3DCMP_ALWAYS;
    bool blend = s[PD3DRS_BLENDENABLE] != 0;
    bool alphaTest = s[PD3DRS_ALPHATESTENABLE] != 0 && s[PD3DRS_ALPHAFUNC] == PD3DCMP_GREATER;
    // A reference of 0x1FF becomes 255, which no alpha exceeds, so the test then rejects all
    // pixels.
    int32_t alphaRef = (int32_t)(s[PD3DRS_ALPHAREF] & 0xFF);
    // Blending turns the key on even when its own state is off.
    bool colorKey = (s[PD3DRS_COLORKEYENABLE] != 0 || blend) && tex && tex->hasKey;
    uint32_t mapBlend = s[PD3DRS_TEXTUREMAPBLEND];
    bool modAlpha = mapBlend == PD3DTBLEND_MODULATEALPHA;
    bool decal = mapBlend == PD3DTBLEND_DECAL || mapBlend == PD3DTBLEND_COPY;
    bool texHasAlpha = tex && tex->format.bits[0] != 0;
    bool flat = s[PD3DRS_SHADEMODE] == PD3DSHADE_FLAT;
    bool perspective = s[PD3DRS_TEXTUREPERSPECTIVE] != 0;
    bool dither = s[PD3DRS_DITHERENABLE] != 0;

    double inv = 1.0 / (double)area;
    double vz[3], vw[3], vu[3], vv[3], vc[3][4], tu[3], tv[3];
    for (int i = 0; i < 3; i++) {
        tu[i] = std::isfinite(v[i]->tu) ? v[i]->tu : 0.0;
        tv[i] = std::isfinite(v[i]->tv) ? v[i]->tv : 0.0;
    }
    if (s[PD3DRS_WRAPU]) WrapCoordinates(tu);
    if (s[PD3DRS_WRAPV]) WrapCoordinates(tv);
    for (int i = 0; i < 3; i++) {
        float z = v[i]->sz;
        vz[i] = std::isnan(z) ? 0.0 : z < 0 ? 0.0 : z > 1 ? 1.0 : z;
        // Falling back to 1 keeps the interpolated w positive, so its reciprocal below is finite.
        double w = perspective && std::isfinite(v[i]->rhw) && v[i]->rhw > 0 ? v[i]->rhw : 1.0;
        vw[i] = w;
        vu[i] = tu[i] * w;
        vv[i] = tv[i] * w;
        uint32_t c = flat ? v0->color : v[i]->color;
        vc[i][0] = (c >> 16) & 0xFF;
        vc[i][1] = (c >> 8) & 0xFF;
        vc[i][2] = c & 0xFF;
        vc[i][3] = c >> 24;
    }
    // Magnified when a texel covers at least a pixel: the triangle's texel area against its pixels.
    bool linear = false;
    if (tex) {
        double texels = std::fabs((tu[1] - tu[0]) * (tv[2] - tv[0]) - (tv[1] - tv[0]) * (tu[2] - tu[0])) *
                        tex->width * tex->height;
        // Both sides are twice an area, and area is in 1/256 pixel units. An 8x8 texture across
        // half a 16x16 square gives 64 * 256 = 16384 against 65536: magnified.
        bool magnified = texels * 256.0 <= (double)area;
        linear = (magnified ? s[PD3DRS_TEXTUREMAG] : s[PD3DRS_TEXTUREMIN]) == PD3DFILTER_LINEAR;
    }
    // Pixel values round half up; the edge values step by whole pixels along a row.
    auto round = [](double v) { return Floor(v + 0.5); };
    for (int32_t py = y0; py <= y1; py++) {
        int64_t fy = (int64_t)py << 4, fx0 = (int64_t)x0 << 4;
        uint16_t* row = dev->pixels + (size_t)py * dev->pitch;
        uint16_t* zrow = depth ? depth + (size_t)py * dev->width : nullptr;
        int64_t w[3], step[3];
        for (int i = 0; i < 3; i++) {
            w[i] = e[i].a * fx0 + e[i].b * fy + e[i].c;
            step[i] = e[i].a << 4;
        }
        // The steps sit in the loop header so that a pixel skipped by continue still advances the
        // edges.
        for (int32_t px = x0; px <= x1; px++, w[0] += step[0], w[1] += step[1], w[2] += step[2]) {
            if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
            if ((w[0] == 0 && !e[0].topLeft) || (w[1] == 0 && !e[1].topLeft) || (w[2] == 0 && !e[2].topLeft))
                continue;
            // b2 is taken as the remainder; w[2] * inv could differ in the last bit and so round
            // to another pixel value.
            double b0 = (double)w[0] * inv, b1 = (double)w[1] * inv, b2 = 1.0 - b0 - b1;
            double z = b0 * vz[0] + b1 * vz[1] + b2 * vz[2];
            uint16_t zv = (uint16_t)round(std::clamp(z, 0.0, 1.0) * 65535.0);
            if (zTest && !zAlways && zv > zrow[px]) continue;
            Rgba c = {round(b0 * vc[0][0] + b1 * vc[1][0] + b2 * vc[2][0]),
                      round(b0 * vc[0][1] + b1 * vc[1][1] + b2 * vc[2][1]),
                      round(b0 * vc[0][2] + b1 * vc[1][2] + b2 * vc[2][2]),
                      round(b0 * vc[0][3] + b1 * vc[1][3] + b2 * vc[2][3])};
            c.r = std::clamp(c.r, 0, 255);
            c.g = std::clamp(c.g, 0, 255);
            c.b = std::clamp(c.b, 0, 255);
            c.a = std::clamp(c.a, 0, 255);
            if (tex) {
                // Halfway between u = 0, w = 1 and u = 1, w = 0.5, the sums are 0.25 and 0.75, so
                // u is 1/3 rather than 1/2.
                double rw = 1.0 / (b0 * vw[0] + b1 * vw[1] + b2 * vw[2]);
                double u = (b0 * vu[0] + b1 * vu[1] + b2 * vu[2]) * rw;
                double vt = (b0 * vv[0] + b1 * vv[1] + b2 * vv[2]) * rw;
                // The limit keeps Floor's cast within 32 bits.
                double fu = std::clamp(u * tex->width, -1e9, 1e9), fv = std::clamp(vt * tex->height, -1e9, 1e9);
                if (fu != fu) fu = 0;   // not a number
                if (fv != fv) fv = 0;
                if (colorKey) {
                    uint32_t raw = RawTexel(*tex, (size_t)Address(Floor(fv), tex->height, clamp) * tex->width +
                                                      Address(Floor(fu), tex->width, clamp));
                    // Only the nearest texel is tested, even with linear filtering, so keyed
                    // neighbours still mix into the sample.
                    if (raw == tex->key) continue;
                }
                Rgba t = Sample(*tex, fu, fv, clamp, linear);
                if (decal) {
                    c = {t.r, t.g, t.b, texHasAlpha ? t.a : c.a};
                } else {
                    c.r = Mul255(c.r, t.r);
                    c.g = Mul255(c.g, t.g);
                    c.b = Mul255(c.b, t.b);
                    // Without MODULATEALPHA a texture's alpha replaces the vertex alpha; without
                    // texture alpha the vertex alpha stays.
                    if (modAlpha)
                        c.a = Mul255(c.a, t.a);
                    else if (texHasAlpha)
                        c.a = t.a;
                }
            }
            if (alphaTest && c.a <= alphaRef) continue;
            if (blend) {
                Rgba d = FromPixel(row[px]);
                uint32_t sf = s[PD3DRS_SRCBLEND], df = s[PD3DRS_DESTBLEND];
                Rgba o;
                // Both factors come from the source, and the sum is rounded once: 200 at alpha 128
                // over 100 gives (25600 + 12700 + 127) / 255 = 150. The min catches sums such as
                // ONE plus ONE.
                o.r = std::min(255, (c.r * Factor(sf, c, 0) + d.r * Factor(df, c, 0) + 127) / 255);
                o.g = std::min(255, (c.g * Factor(sf, c, 1) + d.g * Factor(df, c, 1) + 127) / 255);
                o.b = std::min(255, (c.b * Factor(sf, c, 2) + d.b * Factor(df, c, 2) + 127) / 255);
                o.a = 255;
                c = o;
            }
            row[px] = dither ? ToPixelDithered(c, px, py) : ToPixel(c);
            // Depth is stored only here, so pixels dropped by the key or the alpha test leave it
            // unchanged.
            if (zWrite) zrow[px] = zv;
            dev->pixelsWritten++;
        }
    }
}

}  // namespace d3dref
