// The virtual 3D device's rasteriser, as the device hands it work: triangles set up from the stream
// and rectangles cleared, drawn later in the order given, a band of rows at a time, the bands shared
// out between threads. Each pixel is only ever drawn by one thread, through the items in order, so
// the picture is the one a single thread draws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "platform/plat_d3d.h"

namespace d3d {

struct Format {
    PlatPixelFormat pf;
    int32_t bytes;      // a texel's size
    uint8_t bits[4];    // a, r, g, b bit counts (none: palette indices)
    uint8_t shift[4];   // a, r, g, b shifts
};

}  // namespace d3d

struct PlatD3DTexture {
    PlatD3DDevice* dev;
    int32_t width, height;
    d3d::Format format;
    uint32_t handle;
    bool locked, hasKey;
    bool inVideoMemory, lost;
    uint32_t key;
    std::vector<uint8_t> texels;
    PlatDDPalette* palette;
    uint8_t rgb[256][3];   // the palette's entries as last read
};

namespace d3d {

// An n-bit channel to 8 bits by repeating its top bits.
constexpr int32_t Widen(uint32_t v, int32_t bits) {
    if (bits == 0) return 255;
    int32_t out = 0;
    int32_t have = 0;
    while (have < 8) {
        out = (out << bits) | (int32_t)v;
        have += bits;
    }
    return out >> (have - 8);
}

// Widen as one multiply: the channel's copies side by side, their top 8 bits.
constexpr uint32_t WidenRepeat(int32_t bits) {
    uint32_t r = 0;
    for (int32_t have = 0; bits && have < 8; have += bits) r = r << bits | 1;
    return r;
}
constexpr uint32_t WidenDown(int32_t bits) {
    int32_t have = 0;
    while (bits && have < 8) have += bits;
    return bits ? (uint32_t)(have - 8) : 0;
}

// A triangle's values as the kernel reads them, set up once; or a rectangle to clear.
enum : uint8_t { ITEM_TRIANGLE, ITEM_CLEAR };
struct Tri {
    uint8_t kind;
    int64_t a[3], b[3], c[3];   // the edges, E = a x + b y + c in 28.4 units
    bool topLeft[3];
    int32_t x0, x1, y0, y1;     // the clipped bounding box (a clear's rectangle), in pixels, inclusive
    uint16_t* pixels;
    int32_t pitch;
    uint16_t* depth;            // none: no depth buffer
    int32_t depthPitch;
    const PlatD3DTexture* tex;
    bool zTest, zWrite, zAlways, blend, alphaTest, colorKey, modAlpha, decal, texHasAlpha, dither;
    bool linear, clamp, wrapU, wrapV, oneColour, pal8;
    int32_t alphaRef;
    uint32_t srcBlend, destBlend;
    double inv, kz[3], kw[3], ku[3], kv[3], kc[4][3];
    int32_t solid[4];   // r, g, b, a
    // A texel's channels a, r, g, b: ((p >> shift) & mask) * repeat >> down, plus 255 without bits.
    uint32_t shift[4], mask[4], repeat[4], down[4], none[4];
    // A clear: the target's rows to this colour and/or the depth rows to the far value.
    uint16_t fill;
    bool fillTarget, fillDepth;
};

bool RasterSupported(PlatD3DRaster path);
PlatD3DRaster BestRaster();   // the widest path the CPU has
// Draws the items in order into targets of at most `rows` rows, on the path; returns the pixels
// written. The caller's floating-point rounding holds on every thread that draws.
uint64_t Draw(const Tri* items, size_t count, int32_t rows, PlatD3DRaster path);
// Threads that draw (the caller's own among them): 1 draws on the caller alone.
void SetThreads(int32_t threads);
int32_t Threads();

}  // namespace d3d
