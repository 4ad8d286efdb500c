// The face span drawers against plain reference drawers written from the rules (runs of 16 with a
// division at each end, the last run, clamping or wrapping, the blends and depth tests), the
// depth writers, and reads that never leave the source whatever the gradients.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <random>
#include <vector>
#include "core/mathlib.h"
#include "platform/platform.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "support/cinder_test.h"
#include "world/world.h"

using namespace cinder;

namespace {

// A small frame and depth buffer: a span can fill a row of 80 pixels, which is five runs of 16,
// and the spare rows show a write to the wrong one.
constexpr i32 W = 80, H = 4;
constexpr u8 GUARD = 0xEE;  // never a texel: a drawn GUARD is a read outside the source
// Guard bytes before and after each source. They cover 85 rows of the 48-wide surface and 256 rows
// of the texture, so a coordinate that strays well outside still reads a GUARD.
constexpr i32 PAD = 4096;

using Drawer = void (*)(i32, i32, i32);

// The plane equations of a face: origin, step per column and step per row for 1/z, s/z and t/z.
// The two adjustments are 16.16 texel offsets added after the division by 1/z.
struct Gradients {
    const char* what;
    f32 zo, zx, zy, so, sx, sy, to, tx, ty;
    i32 sadj, tadj;
};

// The drawers take their input from globals, so the fixture points those at its own buffers, and
// Use and Fill set the gradients and the background for each trial. The reference drawers read the
// same globals but write to copies, which are then compared with what the real drawers left.
// TearDown puts back the renderer's pointers.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);
        savedRender = rv_RenderOffset;
        savedZ = rv_ZBufferOffset;
        savedTrans = rv_TransTable;
        savedFace = rv_CurrentFace;
        for (i32 y = 0; y < H; y++) {
            rows[y] = frame.data() + y * W;
            zrows[y] = zbuf.data() + y * W;
        }
        rv_RenderOffset = rows;
        rv_ZBufferOffset = zrows;
        // A patterned translucency table, different for (a, b) and (b, a).
        trans.resize(65536);
        // Entry (a, b) is a * 7 + b * 3 + 1 in 8 bits: (1, 2) gives 14 and (2, 1) gives 18, so
        // swapped indices show up. GUARD is taken out of the table, since a blend could otherwise
        // produce it without a bad read.
        for (i32 i = 0; i < 65536; i++) {
            trans[i] = (u8)((i >> 8) * 7 + (i & 255) * 3 + 1);
            if (trans[i] == GUARD) trans[i] = 1;
        }
        rv_TransTable = trans.data();
        // A lit surface of a 3 x 3 light map at mip 0 (48 x 48), fenced by guard bytes.
        surface.assign(PAD + 48 * 48 + PAD, GUARD);
        // Values stay within 0 to 200, below GUARD (238).
        for (i32 t = 0; t < 48; t++)
            for (i32 s = 0; s < 48; s++) surface[PAD + t * 48 + s] = (u8)((t * 5 + s * 3) % 200 + (s % 7 == 0 ? 0 : 1));
        rv_SurfacePixels = surface.data() + PAD;
        rv_SurfaceWidth = 48;
        rv_SurfaceHeight = 48;
        // The highest coordinate is 31.0 in 16.16: three light samples 16 texels apart span 32
        // texels, columns 0 to 31. Rows are still 48 bytes apart, so the clamp and the row width
        // are separate numbers.
        rv_SurfaceMaxS = ((3 - 1) * 16) * 65536 - 65536;
        rv_SurfaceMaxT = rv_SurfaceMaxS;
        // A 16 x 16 texture with texel 0 in places.
        texture.assign(PAD + 256 + PAD, GUARD);
        // Every fifth texel is 0, which gives the masked drawers something to skip; the others run
        // from 1 to 200.
        for (i32 i = 0; i < 256; i++) texture[PAD + i] = (u8)(i % 5 == 0 ? 0 : i % 200 + 1);
        rv_TexturePixels = texture.data() + PAD;
        rv_TextureWidth = rv_TextureHeight = 16;
        PLAT_FPUTruncate();  // drawers run inside a software frame
    }
    void TearDown() override {
        // The rounding mode belongs to the thread and not to the fixture, so it has to be put back
        // for the tests that follow.
        PLAT_FPUNearest();
        rv_RenderOffset = savedRender;
        rv_ZBufferOffset = savedZ;
        rv_TransTable = savedTrans;
        rv_CurrentFace = savedFace;
        // The surface and texture vectors go away with the fixture, so these pointers must not
        // outlive it.
        rv_SurfacePixels = nullptr;
        rv_TexturePixels = nullptr;
    }
    // Must run before a reference or a drawer is called, since both read the gradients from these
    // globals and not from arguments.
    static void Use(const Gradients& g) {
        rv_ZiOrigin = g.zo;
        rv_ZiStepX = g.zx;
        rv_ZiStepY = g.zy;
        rv_SdivzOrigin = g.so;
        rv_SdivzStepX = g.sx;
        rv_SdivzStepY = g.sy;
        rv_TdivzOrigin = g.to;
        rv_TdivzStepX = g.tx;
        rv_TdivzStepY = g.ty;
        rv_SAdjust = g.sadj;
        rv_TAdjust = g.tadj;
    }
    // The same seed gives the same background. Pixels are 1 to 200, never GUARD. About a third of
    // the depths are 0xffff, which hides any smaller depth, and the rest lie below 40000, so the
    // depth tests go both ways.
    void Fill(u32 seed) {
        std::mt19937 rng(seed);
        for (u8& p : frame) p = (u8)(rng() % 200 + 1);
        for (u16& z : zbuf) z = (u16)(rng() % 3 == 0 ? 0xffff : rng() % 40000);
    }
    std::vector<u8> frame = std::vector<u8>(W * H), surface, texture, trans;
    std::vector<u16> zbuf = std::vector<u16>(W * H);
    u8* rows[H];
    u16* zrows[H];
    u8** savedRender = nullptr;
    u16** savedZ = nullptr;
    u8* savedTrans = nullptr;
    MapFace* savedFace = nullptr;
};

// ---- Reference drawers ----------------------------------------------------------------------

i32 Conv(f32 v) { return (i32)(u32)(u64)FloatToInt(v); }
// Holds a 16.16 coordinate within 0 to hi, both ends included.
i32 Clamp(i32 v, i32 hi) { return v < 0 ? 0 : v > hi ? hi : v; }
// Shortens a falling step so that the last pixel read does not go below 0. From 100 with step -7
// over 15 steps the end would be -5; the step becomes -(100 / 15) = -6 and the end 10. The start
// must not be negative. The sum is taken in 64 bits, as steps times step can exceed 32.
void Inside(i32 start, i32* step, i32 steps) {
    if (steps > 0 && (i64)start + (i64)steps * *step < 0) *step = -(start / steps);
}

// What a pixel does with its texel: its column, the texel and its depth (16.16, stored on top).
using PixelFn = std::function<void(i32 x, i32 y, u8 texel, u32 depth)>;

// Depth is converted once at the span's first pixel and then stepped as an integer, so pixel k
// carries k times the step's rounding and the sum wraps at 32 bits. Converting each pixel afresh
// would give other values. The upper 16 bits are what gets stored, and a larger value is nearer.
u32 DepthAt(i32 x0, i32 y, i32 k) {
    f32 zi = rv_ZiStepX * (f32)x0 + rv_ZiStepY * (f32)y + rv_ZiOrigin;
    u32 d = (u32)(u64)FloatToInt((f64)zi * rv_ZScale + rv_ZBias);
    u32 step = (u32)(u64)FloatToInt((f64)rv_ZiStepX * rv_ZScale);
    return d + (u32)k * step;
}

// Runs of 16 from a division at each run's end; the last run ends at x1 and steps by a float
// reciprocal; a span that is a multiple of 16 long ends with a last run of 16.
void RefLit(i32 x0, i32 x1, i32 y, const PixelFn& put) {
    i32 n = x1 - x0;
    if (n == 0) return;
    f32 zi = rv_ZiOrigin + (f32)x0 * rv_ZiStepX + (f32)y * rv_ZiStepY;
    f32 sz = rv_SdivzOrigin + (f32)x0 * rv_SdivzStepX + (f32)y * rv_SdivzStepY;
    f32 tz = rv_TdivzOrigin + (f32)x0 * rv_TdivzStepX + (f32)y * rv_TdivzStepY;
    // The span's end is worked out from its start and not by adding up runs, because float
    // rounding makes the two differ.
    f32 ziEnd = zi + (f32)n * rv_ZiStepX, szEnd = sz + (f32)n * rv_SdivzStepX, tzEnd = tz + (f32)n * rv_TdivzStepX;
    // 33 pixels give runs of 16, 16 and 1, while 32 give 16 and 16, with the second one still
    // treated as the last.
    std::vector<i32> runs(n >> 4, 16);
    if (n & 15) runs.push_back(n & 15);
    // Dividing 65536 by 1/z first and multiplying after yields s and t in 16.16. The order matters
    // for matching bit for bit, since the sprite drawers multiply first and can round differently.
    auto at = [&](f32 zi_, f32 sz_, f32 tz_, i32* s, i32* t) {
        f32 z = 65536.0f / zi_;
        *s = Clamp(Conv(sz_ * z) + rv_SAdjust, rv_SurfaceMaxS);
        *t = Clamp(Conv(tz_ * z) + rv_TAdjust, rv_SurfaceMaxT);
    };
    i32 s, t, x = x0;
    at(zi, sz, tz, &s, &t);
    for (size_t r = 0; r < runs.size(); r++) {
        bool last = r + 1 == runs.size();
        i32 m = runs[r], sn, tn, ss, ts;
        if (!last) {
            zi += 16 * rv_ZiStepX;
            sz += 16 * rv_SdivzStepX;
            tz += 16 * rv_TdivzStepX;
            at(zi, sz, tz, &sn, &tn);
            // The shift rounds toward minus infinity, so a falling step can be up to one unit too
            // steep for each pixel; Inside below makes up for that near 0.
            ss = (sn - s) >> 4;
            ts = (tn - t) >> 4;
        } else {
            at(ziEnd, szEnd, tzEnd, &sn, &tn);
            // The last run multiplies by a float reciprocal even when it is 16 long, which can
            // differ from the shift used for the other runs.
            ss = Conv((f32)(sn - s) * (1.0f / (f32)m));
            ts = Conv((f32)(tn - t) * (1.0f / (f32)m));
        }
        // A run of m pixels takes m - 1 steps before its last read, so only those have to stay
        // inside.
        Inside(s, &ss, m - 1);
        Inside(t, &ts, m - 1);
        for (i32 k = 0; k < m; k++, x++)
            put(x, y, rv_SurfacePixels[((t + k * ts) >> 16) * rv_SurfaceWidth + ((s + k * ss) >> 16)], DepthAt(x0, y, x - x0));
        // The next run starts from the divided end and not from the stepped sum, so the step's
        // rounding does not carry over from run to run.
        s = sn;
        t = tn;
    }
}

// The sprite drawers' runs: as the lit ones, but a run end is the division s/z x 65536 / (1/z), it
// stops 15 units above texel 0 instead of the steps being shortened, and no step is kept inside.
void RefSpriteRuns(i32 x0, i32 x1, i32 y, const PixelFn& put) {
    i32 n = x1 - x0;
    if (n == 0) return;
    f32 zi = rv_ZiStepX * (f32)x0 + rv_ZiStepY * (f32)y + rv_ZiOrigin;
    f32 sz = rv_SdivzStepX * (f32)x0 + rv_SdivzStepY * (f32)y + rv_SdivzOrigin;
    f32 tz = rv_TdivzStepX * (f32)x0 + rv_TdivzStepY * (f32)y + rv_TdivzOrigin;
    f32 ziEnd = zi + (f32)n * rv_ZiStepX, szEnd = sz + (f32)n * rv_SdivzStepX, tzEnd = tz + (f32)n * rv_TdivzStepX;
    // The floor of 15 replaces the shortening of steps. A shift by 4 drops at most 15 units over a
    // whole run, so a run that ends at 15 or more cannot step below 0. The sum with the adjustment
    // is made in 64 bits and cannot wrap before it is clamped.
    auto clamp = [](i64 v, i64 hi) { return (i32)(v < 15 ? 15 : v > hi ? hi : v); };
    auto at = [&](f32 zi_, f32 sz_, f32 tz_, i32* s, i32* t) {
        *s = clamp((i64)Conv(sz_ * 65536.0f / zi_) + rv_SAdjust, rv_SurfaceMaxS);
        *t = clamp((i64)Conv(tz_ * 65536.0f / zi_) + rv_TAdjust, rv_SurfaceMaxT);
    };
    i32 runs = n >> 4, last = n & 15;
    // For 32 pixels n >> 4 is 2 with nothing left over, which becomes one full run and a last run
    // of 16; 33 pixels keep two full runs and a last one of 1.
    if (last == 0) runs--, last = 16;
    i32 s, t, x = x0;
    at(zi, sz, tz, &s, &t);
    for (i32 r = 0; r <= runs; r++) {
        i32 m = r < runs ? 16 : last, sn, tn, ss, ts;
        if (r < runs) {
            zi += 16 * rv_ZiStepX;
            sz += 16 * rv_SdivzStepX;
            tz += 16 * rv_TdivzStepX;
            at(zi, sz, tz, &sn, &tn);
            ss = (sn - s) >> 4;
            ts = (tn - t) >> 4;
        } else {
            at(ziEnd, szEnd, tzEnd, &sn, &tn);
            ss = Conv((f32)(sn - s) * (1.0f / (f32)m));
            ts = Conv((f32)(tn - t) * (1.0f / (f32)m));
        }
        // The depth is passed as 0 because the pixel function used with these runs ignores it; the
        // caller writes depths in a separate pass.
        for (i32 k = 0; k < m; k++, x++)
            put(x, y, rv_SurfacePixels[((t + k * ts) >> 16) * rv_SurfaceWidth + ((s + k * ss) >> 16)], 0);
        s = sn;
        t = tn;
    }
}

// Runs of up to 16; a full run ends 16 on, a shorter last one at its own last pixel.
void RefUnlit(i32 x0, i32 x1, i32 y, const PixelFn& put) {
    i32 n = x1 - x0;
    if (n == 0) return;
    f32 zi = rv_ZiOrigin + (f32)x0 * rv_ZiStepX + (f32)y * rv_ZiStepY;
    f32 sz = rv_SdivzOrigin + (f32)x0 * rv_SdivzStepX + (f32)y * rv_SdivzStepY;
    f32 tz = rv_TdivzOrigin + (f32)x0 * rv_TdivzStepX + (f32)y * rv_TdivzStepY;
    f32 z = 65536.0f / zi;
    // Nothing is clamped here. The coordinates are unsigned so that they may wrap at 32 bits, and
    // the texture masks bring them back into range.
    u32 s = (u32)Conv(sz * z) + (u32)rv_SAdjust, t = (u32)Conv(tz * z) + (u32)rv_TAdjust;
    i32 x = x0;
    while (x < x1) {
        i32 m = x1 - x < 16 ? x1 - x : 16;
        // A run of 5 divides 4 pixels ahead, at its own last pixel, while a run of 16 divides at
        // the first pixel of the next run.
        i32 ahead = m == 16 ? 16 : m - 1;
        zi += (f32)ahead * rv_ZiStepX;
        sz += (f32)ahead * rv_SdivzStepX;
        tz += (f32)ahead * rv_TdivzStepX;
        z = 65536.0f / zi;
        u32 sn = (u32)Conv(sz * z) + (u32)rv_SAdjust, tn = (u32)Conv(tz * z) + (u32)rv_TAdjust;
        // A full run shifts, rounding toward minus infinity; a shorter one divides by m - 1,
        // rounding toward 0. A single pixel has no step, which also avoids a division by zero.
        i32 ss = m == 16 ? (i32)(sn - s) >> 4 : m > 1 ? (i32)(sn - s) / (m - 1) : 0;
        i32 ts = m == 16 ? (i32)(tn - t) >> 4 : m > 1 ? (i32)(tn - t) / (m - 1) : 0;
        for (i32 k = 0; k < m; k++, x++) {
            // The signed shift and the mask wrap negative texels too: -1 & 15 is 15. This needs
            // texture sizes that are powers of two.
            i32 sc = (i32)(s + (u32)(k * ss)) >> 16, tc = (i32)(t + (u32)(k * ts)) >> 16;
            put(x, y, rv_TexturePixels[(tc & (rv_TextureHeight - 1)) * rv_TextureWidth + (sc & (rv_TextureWidth - 1))],
                DepthAt(x0, y, x - x0));
        }
        s = sn;
        t = tn;
    }
}

// One run over the span (perspective at the row's or the face's depth).
void RefOneRun(i32 x0, i32 x1, i32 y, bool affine, const PixelFn& put) {
    i32 n = x1 - x0;
    if (n == 0) return;
    // One depth serves the whole span. The affine form takes 1/z at the face's origin; the other
    // takes it from the row and leaves out the step in x.
    f32 z = affine ? 65536.0f / rv_ZiOrigin : 65536.0f / (rv_ZiStepY * (f32)y + rv_ZiOrigin);
    // The affine form adds the adjustment as a float before converting, the other as an integer
    // afterwards. The two can round differently, so they are kept apart.
    auto coord = [&](f32 o, f32 sx, f32 sy, i32 x, i32 adj, i32 hi) {
        f32 v = o + (f32)x * sx + (f32)y * sy;
        return Clamp(affine ? Conv(v * z + (f32)adj) : Conv(v * z) + adj, hi);
    };
    i32 s0 = coord(rv_SdivzOrigin, rv_SdivzStepX, rv_SdivzStepY, x0, rv_SAdjust, rv_SurfaceMaxS);
    i32 s1 = coord(rv_SdivzOrigin, rv_SdivzStepX, rv_SdivzStepY, x1, rv_SAdjust, rv_SurfaceMaxS);
    i32 t0 = coord(rv_TdivzOrigin, rv_TdivzStepX, rv_TdivzStepY, x0, rv_TAdjust, rv_SurfaceMaxT);
    i32 t1 = coord(rv_TdivzOrigin, rv_TdivzStepX, rv_TdivzStepY, x1, rv_TAdjust, rv_SurfaceMaxT);
    i32 ss = Conv((f32)(s1 - s0) * (1.0f / (f32)n)), ts = Conv((f32)(t1 - t0) * (1.0f / (f32)n));
    if (affine) {  // whole texel plus only the half bit of the fraction
        // For example 0x2C123 becomes 0x20000 + 0x8000 = 0x28000, that is 2.5. The steps above
        // were already taken from the full values, so only the starting point is coarser.
        s0 = (s0 >> 16 << 16) + (s0 & 0x8000);
        t0 = (t0 >> 16 << 16) + (t0 & 0x8000);
    }
    // Comes after the start has been cut down, because the limit on the step depends on the start
    // that is really used.
    Inside(s0, &ss, n - 1);
    Inside(t0, &ts, n - 1);
    for (i32 k = 0; k < n; k++)
        put(x0 + k, y, rv_SurfacePixels[((t0 + k * ts) >> 16) * rv_SurfaceWidth + ((s0 + k * ss) >> 16)], 0);
}

// ---- The comparison ----------------------------------------------------------------------------

const Gradients kGradients[] = {
    {"inside, perspective", 0.01f, 0.00002f, 0.00001f, 0.08f, 0.0004f, 0.0001f, 0.05f, 0.0001f, 0.0003f, 0, 0},
    {"sliding back towards 0", 0.01f, 0.00003f, 0, 0.1f, -0.0009f, 0, 0.09f, -0.0008f, 0, 0x4000, 0x2000},
    {"beyond both edges", 0.004f, 0.00005f, 0.0002f, 0.6f, -0.01f, 0.002f, -0.3f, 0.02f, 0, 0, 0},
    {"steep, wrapping", 0.002f, 0.0001f, 0, 0.9f, 0.03f, 0.01f, -0.4f, 0.05f, 0.02f, -5 << 16, 7 << 16},
    {"eye on the plane", 0.0f, 0.0f, 0.0f, 0.5f, 0.01f, 0, 0.5f, 0, 0.01f, 0, 0},
    // s falls from 100 units to below 0 within the first run: a step rounded toward minus
    // infinity would read column -1.
    {"just past texel 0", 1.0f, 0, 0, 0, -0.001f, 0, 0, 0, 0, 100, 0},
    {"not a number", NAN, 0.001f, 0, 0.1f, 0, 0, 0.1f, 0, 0, 0, 0},
};
// Every kind of last run: one pixel, two or three, four to seven, eight to fifteen, a whole run.
const i32 kLengths[] = {0, 1, 2, 3, 4, 7, 8, 12, 15, 16, 17, 33, 64, 80};

// Pairs a drawer with the reference for the same span. The reference gets the frame and depth
// buffer to write as arguments, while the drawer writes through the global row tables.
struct DrawerCase {
    const char* name;
    Drawer drawer;
    std::function<void(i32, i32, i32, std::vector<u8>&, std::vector<u16>&)> reference;
};

std::vector<DrawerCase> Drawers() {
    // The returned function refers to the caller's frame, so it must be used while that frame
    // exists.
    auto plain = [](std::vector<u8>& f) {
        return [&f](i32 x, i32 y, u8 texel, u32) { f[y * W + x] = texel; };
    };
    // Writes depths without testing the old ones, as the opaque drawers do.
    auto zspan = [](i32 x0, i32 x1, i32 y, std::vector<u16>& z) {
        for (i32 k = 0; k < x1 - x0; k++) z[y * W + x0 + k] = (u16)(DepthAt(x0, y, k) >> 16);
    };
    // Builds the pixel rule from three choices: whether texel 0 is skipped, which way round the
    // table is read, and whether the texel is stored as it is.
    auto blend = [](bool skip0, bool inv, bool write, std::vector<u8>& f, std::vector<u16>& z) {
        return [=, &f, &z](i32 x, i32 y, u8 texel, u32 d) {
            u8& p = f[y * W + x];
            // A pixel is hidden only when the stored depth is larger; at equal depth it is drawn.
            if ((skip0 && texel == 0) || z[y * W + x] > (u16)(d >> 16)) return;
            // A masked pixel replaces colour and depth together. A blended one leaves the depth as
            // it was, so what is drawn later is still tested against the surface behind it.
            if (write) {
                p = texel;
                z[y * W + x] = (u16)(d >> 16);
            } else {
                p = rv_TransTable[inv ? p * 256 + texel : texel * 256 + p];
            }
        };
    };
    // The lit blends skip texel 0 while the unlit ones blend it like any other value; both masked
    // drawers skip it. The opaque drawers combine a colour pass with a depth pass, which is
    // equivalent because neither tests the old depth.
    return {
        {"RV_DrawSpan8", RV_DrawSpan8,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) {
             RefLit(a, b, y, plain(f));
             zspan(a, b, y, z);
         }},
        {"RV_DrawSpan8Z", RV_DrawSpan8Z,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) {
             RefSpriteRuns(a, b, y, plain(f));
             zspan(a, b, y, z);
         }},
        {"RV_DrawSpan8Affine", RV_DrawSpan8Affine,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) {
             RefOneRun(a, b, y, true, plain(f));
             // The affine drawer stores one depth for the whole span, taken at the face's origin
             // like its perspective.
             u16 v = (u16)((u32)(u64)FloatToInt((f64)rv_ZiOrigin * rv_ZScale + rv_ZBias) >> 16);
             for (i32 x = a; x < b; x++) z[y * W + x] = v;
         }},
        {"RV_DrawSpan8ConstZ", RV_DrawSpan8ConstZ,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) {
             RefOneRun(a, b, y, false, plain(f));
             zspan(a, b, y, z);
         }},
        {"RV_DrawSpan8Fullbright", RV_DrawSpan8Fullbright,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) {
             RefUnlit(a, b, y, plain(f));
             zspan(a, b, y, z);
         }},
        {"RV_DrawSpan8Blend", RV_DrawSpan8Blend,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) { RefLit(a, b, y, blend(true, false, false, f, z)); }},
        {"RV_DrawSpan8BlendInv", RV_DrawSpan8BlendInv,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) { RefLit(a, b, y, blend(true, true, false, f, z)); }},
        {"RV_DrawSpan8Masked", RV_DrawSpan8Masked,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) { RefLit(a, b, y, blend(true, false, true, f, z)); }},
        {"RV_DrawSpan8FullbrightBlend", RV_DrawSpan8FullbrightBlend,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) { RefUnlit(a, b, y, blend(false, false, false, f, z)); }},
        {"RV_DrawSpan8FullbrightBlendInv", RV_DrawSpan8FullbrightBlendInv,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) { RefUnlit(a, b, y, blend(false, true, false, f, z)); }},
        {"RV_DrawSpan8FullbrightMasked", RV_DrawSpan8FullbrightMasked,
         [=](i32 a, i32 b, i32 y, auto& f, auto& z) { RefUnlit(a, b, y, blend(true, false, true, f, z)); }},
    };
}

// Combines each drawer with each set of gradients, span length and two starting columns. Row 2 is
// used so that the steps in y count and rows on both sides can show a stray write.
TEST_F(DrawTest, EveryDrawerMatchesItsReference) {
    u32 seed = 1;
    for (const DrawerCase& d : Drawers())
        for (const Gradients& g : kGradients)
            for (i32 n : kLengths)
                for (i32 x0 : {0, 3}) {
                    // Skips the one pairing that does not fit, 80 pixels from column 3.
                    if (x0 + n > W) continue;
                    SCOPED_TRACE(std::string(d.name) + ", " + g.what + ", " + std::to_string(n) + " from " +
                                 std::to_string(x0));
                    Use(g);
                    Fill(seed++);
                    // The copies are taken after Fill and before either drawer runs, since blends
                    // and depth tests depend on what was there.
                    std::vector<u8> wantFrame = frame;
                    std::vector<u16> wantZ = zbuf;
                    d.reference(x0, x0 + n, 2, wantFrame, wantZ);
                    d.drawer(x0, x0 + n, 2);
                    // The whole buffers are compared, not just the span, so a write beside it
                    // fails as well.
                    ASSERT_EQ(frame, wantFrame);
                    ASSERT_EQ(zbuf, wantZ);
                    for (u8 p : frame) ASSERT_NE(p, GUARD);
                }
}

// Whatever the gradients, no drawer reads outside its surface or texture.
TEST_F(DrawTest, RandomGradientsNeverReadOutsideTheSource) {
    std::mt19937 rng(99);
    // Gives a value from -scale to scale in 20001 even steps.
    auto r = [&](f32 scale) { return ((f32)(rng() % 20001) / 10000.0f - 1.0f) * scale; };
    for (i32 iter = 0; iter < 3000; iter++) {
        // The adjustments range over 32 texels either way in 16.16, twice the texture's size and
        // as far as the surface's clamped range.
        Gradients g = {"random", r(0.02f), r(0.001f), r(0.001f), r(2.0f), r(0.05f), r(0.05f),
                       r(2.0f),  r(0.05f), r(0.05f), (i32)(rng() % 0x400000) - 0x200000,
                       (i32)(rng() % 0x400000) - 0x200000};
        Use(g);
        Fill((u32)iter);
        // The end can be anything from x0 to W, so empty spans and spans up to the last column
        // both occur.
        i32 x0 = (i32)(rng() % W), x1 = x0 + (i32)(rng() % (W - x0 + 1));
        for (const DrawerCase& d : Drawers()) d.drawer(x0, x1, 1);
        for (u8 p : frame) ASSERT_NE(p, GUARD) << iter;
    }
}

// Spans of many runs, and of many runs and a last run of every kind of length: every run against
// the reference.
TEST_F(DrawTest, SpansOfManyRunsMatchTheReference) {
    // Room for the longest case, 9 + 1100 = 1109 pixels. All row pointers lead to the same single
    // row, so the y passed in affects the gradients but not where the pixels go.
    constexpr i32 WIDE = 1200;
    std::vector<u8> wide(WIDE), want(WIDE);
    std::vector<u16> wideZ(WIDE), wantZ(WIDE);
    u8* wideRows[H] = {wide.data(), wide.data(), wide.data(), wide.data()};
    u16* wideZRows[H] = {wideZ.data(), wideZ.data(), wideZ.data(), wideZ.data()};
    // The globals point at local buffers until TearDown puts the saved pointers back.
    rv_RenderOffset = wideRows;
    rv_ZBufferOffset = wideZRows;
    auto plain = [&](i32 x, i32, u8 texel, u32) { want[(size_t)x] = texel; };
    // Same rule as the masked blend in Drawers, but for a buffer of one row: the depth is tested
    // and written in the wanted copy.
    auto masked = [&](i32 x, i32, u8 texel, u32 d) {
        if (texel == 0 || wantZ[(size_t)x] > (u16)(d >> 16)) return;
        want[(size_t)x] = texel;
        wantZ[(size_t)x] = (u16)(d >> 16);
    };
    auto depth = [&](i32 x0, i32 x1, i32 y) {
        for (i32 x = x0; x < x1; x++) wantZ[(size_t)x] = (u16)(DepthAt(x0, y, x - x0) >> 16);
    };
    struct Case {
        const char* name;
        Drawer drawer;
        std::function<void(i32, i32, i32)> reference;
    };
    const Case cases[] = {
        {"RV_DrawSpan8", RV_DrawSpan8, [&](i32 a, i32 b, i32 y) { RefLit(a, b, y, plain), depth(a, b, y); }},
        {"RV_DrawSpan8Masked", RV_DrawSpan8Masked, [&](i32 a, i32 b, i32 y) { RefLit(a, b, y, masked); }},
        {"RV_DrawSpan8Fullbright", RV_DrawSpan8Fullbright,
         [&](i32 a, i32 b, i32 y) { RefUnlit(a, b, y, plain), depth(a, b, y); }},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases)
        for (const Gradients& g : kGradients)
            for (i32 n : {511, 512, 513, 527, 528, 529, 1100})
                for (i32 x0 : {0, 9}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + g.what + ", " + std::to_string(n) + " from " +
                                 std::to_string(x0));
                    Use(g);
                    for (u8& p : wide) p = (u8)(rng() % 200 + 1);
                    for (u16& z : wideZ) z = (u16)(rng() % 3 == 0 ? 0xffff : rng() % 40000);
                    want = wide;
                    wantZ = wideZ;
                    c.reference(x0, x0 + n, 1);
                    c.drawer(x0, x0 + n, 1);
                    ASSERT_EQ(wide, want);
                    ASSERT_EQ(wideZ, wantZ);
                }
}

// Fixes the two ends of the depth scale: 20 stores the largest value and 32000 stores 0. The
// stepping writer fills columns 0 to 9 and the constant one 10 to 19, and both must agree.
TEST_F(DrawTest, DepthOf20And32000) {
    struct Case {
        f32 depth;
        u16 stored;
    };
    for (const Case& c : {Case{20, 65535}, Case{32000, 0}}) {
        // The reciprocal is taken with rounding to nearest and the writers run truncating. A
        // truncated 1/z could come out one unit lower and change the stored depth at the limits.
        PLAT_FPUNearest();
        Gradients g = {"flat", 1.0f / c.depth, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        PLAT_FPUTruncate();
        Use(g);
        RV_ZSpan16(0, 10, 0);
        RV_ZSpan16Const(10, 20, 0);
        for (i32 x = 0; x < 20; x++) EXPECT_EQ(zbuf[x], c.stored) << c.depth << " at " << x;
    }
    // Nothing at all for an empty span.
    zbuf.assign(zbuf.size(), 7);
    frame.assign(frame.size(), 7);
    RV_DrawSpan8(5, 5, 0);
    // An end before the start counts as empty too.
    RV_ZSpan16(9, 4, 0);
    EXPECT_EQ(zbuf, std::vector<u16>(W * H, 7));
    EXPECT_EQ(frame, std::vector<u8>(W * H, 7));
}

// Every length and start, depths near and far, rising and falling, and a step that wraps the
// 32-bit sum: the stored value is the sum stepped one pixel at a time.
TEST_F(DrawTest, DepthSpansOfEveryLengthMatchTheSteppedSum) {
    const Gradients cases[] = {
        {"near, rising", 1.0f / 21, 0.0001f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"far, falling", 1.0f / 400, -0.00001f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"steep: the sum wraps", 0.04f, 0.01f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Gradients& g : cases) {
        Use(g);
        // Lengths run from 0 until the span reaches the row's last column.
        for (i32 x0 : {0, 1, 5})
            for (i32 n = 0; x0 + n <= W; n++) {
                zbuf.assign(zbuf.size(), 7);
                RV_ZSpan16(x0, x0 + n, 1);
                for (i32 x = 0; x < W; x++) {
                    // Pixels outside the span must keep the filler 7, so a writer that handles
                    // several pixels at a time may not spill over at either end.
                    u16 want = x >= x0 && x < x0 + n ? (u16)(DepthAt(x0, 1, x - x0) >> 16) : 7;
                    ASSERT_EQ(zbuf[(size_t)(W + x)], want) << g.what << ", " << n << " from " << x0 << " at " << x;
                }
            }
    }
}

TEST_F(DrawTest, BlendsSkipOrBlendTexelZeroAndDrawAtEqualDepth) {
    // A constant texel 0 from the texture's first column and the surface's first texel...
    for (u8& t : texture) t = t == GUARD ? GUARD : 0;
    surface[PAD] = 0;
    // With no steps and no adjustments s and t stay 0, so each pixel reads the first texel, which
    // is 0 in both sources.
    Gradients g = {"still", 1.0f / 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Use(g);
    const u16 depth = (u16)(DepthAt(0, 0, 0) >> 16);
    struct Case {
        const char* what;
        Drawer drawer;
        bool changes;
    };
    const Case cases[] = {
        {"lit blend leaves texel 0", RV_DrawSpan8Blend, false},
        {"lit inverse blend leaves texel 0", RV_DrawSpan8BlendInv, false},
        {"lit mask leaves texel 0", RV_DrawSpan8Masked, false},
        {"unlit blend blends texel 0", RV_DrawSpan8FullbrightBlend, true},
        {"unlit inverse blend blends texel 0", RV_DrawSpan8FullbrightBlendInv, true},
        {"unlit mask leaves texel 0", RV_DrawSpan8FullbrightMasked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame.assign(frame.size(), 50);
        zbuf.assign(zbuf.size(), depth);  // equal depth draws
        c.drawer(0, 8, 0);
        // The pixel starts at 50. Blending texel 0 gives 50 * 3 + 1 = 151, and the inverse gives
        // 50 * 7 + 1 = 351, which is 95 in 8 bits. Both differ from 50, so a change proves that
        // the blend took place.
        EXPECT_EQ(frame[3] != 50, c.changes);
        frame.assign(frame.size(), 50);
        zbuf.assign(zbuf.size(), (u16)(depth + 1));  // nearer: hidden
        c.drawer(0, 8, 0);
        EXPECT_EQ(frame[3], 50);
    }
}

// Mode 1 draws the face's index in 8 bits, 259 - 256 = 3. Mode 2 draws the first texel, 77, and
// mode 3 does the same but makes the span's first pixel 0.
TEST_F(DrawTest, FlatDrawersUseTheFaceIndexOrTheFirstTexel) {
    MapFace* savedFaces = rv_Faces;
    static MapFace faces[300];
    rv_Faces = faces;
    // The index is the face's distance from rv_Faces, so both pointers must lie in the same array.
    // TearDown restores this one; rv_Faces is put back at the end of the test.
    rv_CurrentFace = &faces[259];
    texture[PAD] = 77;
    struct Case {
        f32 mode;
        u8 first, rest;
    };
    for (const Case& c : {Case{1, 3, 3}, Case{2, 77, 77}, Case{3, 0, 77}}) {
        // Both settings get the same mode, so the two drawers can share one set of expected
        // values.
        rv_flatshade.value = c.mode;
        rv_flatshadepolyobj.value = c.mode;
        for (Drawer d : {RV_DrawSpanFlat, RV_DrawSpanFlatPoly}) {
            frame.assign(frame.size(), 9);
            d(4, 10, 1);
            EXPECT_EQ(frame[W + 4], c.first) << c.mode;
            EXPECT_EQ(frame[W + 9], c.rest) << c.mode;
            // Column 10 is the exclusive end and keeps the filler 9.
            EXPECT_EQ(frame[W + 10], 9);
        }
    }
    rv_flatshade.value = 0;
    rv_flatshadepolyobj.value = 0;
    rv_Faces = savedFaces;
}

}  // namespace
