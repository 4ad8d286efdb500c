// The virtual device's rasteriser. Edges are 28.4 fixed point with the top-left fill rule, pixel
// centres on integer coordinates; attributes are interpolated from the exact edge values, so two
// triangles sharing an edge cover each pixel once and a frame is the same every run.
#include "platform/plat_d3d_raster.h"
#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <immintrin.h>

using d3d::Format;
using d3d::Tri;
using d3d::WidenDown;
using d3d::WidenRepeat;
using d3d::Widen;

namespace {

struct Rgba {
    int32_t r, g, b, a;
};

// Widen for every bit count 0 .. 8 and value, built once.
struct WidenTable {
    uint8_t v[9][256];
    WidenTable() {
        for (int32_t b = 0; b <= 8; b++)
            for (uint32_t x = 0; x < 256; x++) v[b][x] = (uint8_t)Widen(b ? x & ((1u << b) - 1) : 0, b);
    }
};
const WidenTable WIDEN;

inline uint32_t RawTexel(const PlatD3DTexture& t, size_t index) {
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

inline Rgba Texel(const PlatD3DTexture& t, uint32_t p) {
    if (t.format.pf.flags & PDDPF_PALETTEINDEXED8) {
        const uint8_t* c = t.rgb[p & 0xFF];
        return {c[0], c[1], c[2], 255};
    }
    const Format& f = t.format;
    auto ch = [&](int i) { return (int32_t)WIDEN.v[f.bits[i]][(p >> f.shift[i]) & 0xFF]; };
    return {ch(1), ch(2), ch(3), f.bits[0] ? ch(0) : 255};
}

inline Rgba FromPixel(uint16_t p) { return {WIDEN.v[5][p >> 11], WIDEN.v[6][(p >> 5) & 63], WIDEN.v[5][p & 31], 255}; }

inline uint16_t ToPixel(const Rgba& c) { return (uint16_t)(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }

// Ordered dither: a 4x4 threshold (0..15) spread over the bits each channel loses.
const uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
inline uint16_t ToPixelDithered(const Rgba& c, int32_t x, int32_t y) {
    int32_t t = BAYER[y & 3][x & 3];
    int32_t r = std::min(31, (c.r + (t >> 1)) >> 3), g = std::min(63, (c.g + (t >> 2)) >> 2),
            b = std::min(31, (c.b + (t >> 1)) >> 3);
    return (uint16_t)(r << 11 | g << 5 | b);
}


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
    default: return 0;
    }
}

// Floor of a value already limited to the i32 range, without a library call.
inline int32_t Floor(double v) {
    int32_t i = (int32_t)v;
    return (double)i > v ? i - 1 : i;
}

inline int32_t Address(int32_t i, int32_t size, bool clamp) {
    if (clamp) return i < 0 ? 0 : i >= size ? size - 1 : i;
    if ((size & (size - 1)) == 0) return i & (size - 1);
    i %= size;
    return i < 0 ? i + size : i;
}

// Floor and ceiling of n / d for d > 0.
inline int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
inline int64_t CeilDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -(-n / d); }

// The texel nearest (fu, fv), or the four around it weighed.
inline Rgba Sample(const PlatD3DTexture& t, double fu, double fv, bool clamp, bool linear) {
    if (!linear)
        return Texel(t, RawTexel(t, (size_t)Address(Floor(fv), t.height, clamp) * t.width +
                                        Address(Floor(fu), t.width, clamp)));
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

// ---- The span kernel -----------------------------------------------------------------------------
constexpr bool WidenByMultiply() {
    for (int32_t b = 1; b <= 8; b++)
        for (uint32_t v = 0; v < (1u << b); v++)
            if ((v * WidenRepeat(b) >> WidenDown(b)) != (uint32_t)Widen(v, b)) return false;
    return true;
}
static_assert(WidenByMultiply());

// x / 255 for x up to 2 * 255 * 255 + 127 (a blend's sum): the multiply is at most one too large.
constexpr uint32_t Div255Scalar(uint32_t x) {
    uint32_t q = x * 0x8081u >> 23;
    return q * 255 > x ? q - 1 : q;
}
constexpr bool Div255Holds() {
    for (uint32_t x = 0; x <= 2 * 255 * 255 + 127; x++)
        if (Div255Scalar(x) != x / 255) return false;
    return true;
}
static_assert(Div255Holds());

// x / 255 for x up to a product of two channels and the rounding (255 * 255 + 127), with shifts alone.
constexpr uint32_t DivProduct255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }
constexpr bool DivProduct255Holds() {
    for (uint32_t x = 0; x <= 255 * 255 + 127; x++)
        if (DivProduct255(x) != x / 255) return false;
    return true;
}
static_assert(DivProduct255Holds());

// a and b are 0 .. 255: the unsigned division is the same quotient, and cheaper.
inline int32_t Mul255(int32_t a, int32_t b) { return (int32_t)((uint32_t)(a * b + 127) / 255u); }

// A row's covered run [lo, hi] from each edge's bound, E = A px + B >= 0 (> 0 off a top or left edge),
// and the first two edges' values at lo with their steps a pixel.
struct Run {
    int64_t lo, hi, w0, w1, a0, a1;
};

// The rows of a triangle from a first one down: each edge's bound is divided out for the first row
// and then stepped exactly, quotient and remainder, as B grows by 16 b a row.
class RowWalker {
public:
    RowWalker(const Tri& t, int32_t py) : t(t) {
        for (int i = 0; i < 3; i++) {
            A[i] = t.a[i] << 4;
            B[i] = t.b[i] * ((int64_t)py << 4) + t.c[i];
            D[i] = t.b[i] << 4;
            const int64_t need = t.topLeft[i] ? 0 : 1;
            if (A[i] > 0) {
                // lo >= ceil((need - B) / A): need - B = q A - r, 0 <= r < A, falling by D a row.
                P[i] = A[i];
                q[i] = CeilDiv(need - B[i], P[i]);
                r[i] = q[i] * P[i] - (need - B[i]);
                dq[i] = FloorDiv(D[i], P[i]);
                dr[i] = D[i] - dq[i] * P[i];
            } else if (A[i] < 0) {
                // hi <= floor((B - need) / -A): B - need = q P + r, 0 <= r < P, rising by D a row.
                P[i] = -A[i];
                q[i] = FloorDiv(B[i] - need, P[i]);
                r[i] = (B[i] - need) - q[i] * P[i];
                dq[i] = FloorDiv(D[i], P[i]);
                dr[i] = D[i] - dq[i] * P[i];
            }
        }
    }
    // The current row's run (false: none), then the next row.
    bool Next(Run* run) {
        int64_t lo = t.x0, hi = t.x1;
        bool any = true;
        for (int i = 0; i < 3; i++) {
            if (A[i] > 0) {
                lo = std::max(lo, q[i]);
                q[i] -= dq[i];
                r[i] += dr[i];
                if (r[i] >= P[i]) r[i] -= P[i], q[i]--;
            } else if (A[i] < 0) {
                hi = std::min(hi, q[i]);
                q[i] += dq[i];
                r[i] += dr[i];
                if (r[i] >= P[i]) r[i] -= P[i], q[i]++;
            } else if (B[i] < (t.topLeft[i] ? 0 : 1)) {
                any = false;
            }
        }
        *run = {lo, hi, A[0] * lo + B[0], A[1] * lo + B[1], A[0], A[1]};
        for (int i = 0; i < 3; i++) B[i] += D[i];
        return any && lo <= hi;
    }

private:
    const Tri& t;
    int64_t A[3], B[3], D[3], P[3] = {1, 1, 1}, q[3] = {}, r[3] = {}, dq[3] = {}, dr[3] = {};
};

// Floor of two values already limited to the i32 range, in the low two lanes, as Floor does.
inline __m128i FloorPd(__m128d v) {
    __m128i i = _mm_cvttpd_epi32(v);
    __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(i), v);
    return _mm_add_epi32(i, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0)));
}

// The path every x86-64 has, rows first .. last: two pixels a step through the interpolation, each lane the same
// operations in the same order as one pixel alone (a last odd pixel fills both lanes); then each
// through the rest.
uint64_t RasterSse2(const Tri& t, int32_t first, int32_t last) {
    const PlatD3DTexture* tex = t.tex;
    const __m128d inv2 = _mm_set1_pd(t.inv), ONE = _mm_set1_pd(1.0), HALF = _mm_set1_pd(0.5);
    __m128d kz[3], kw[3], ku[3], kv[3], kc[4][3];
    for (int i = 0; i < 3; i++) {
        kz[i] = _mm_set1_pd(t.kz[i]);
        kw[i] = _mm_set1_pd(t.kw[i]);
        ku[i] = _mm_set1_pd(t.ku[i]);
        kv[i] = _mm_set1_pd(t.kv[i]);
        for (int ch = 0; ch < 4; ch++) kc[ch][i] = _mm_set1_pd(t.kc[ch][i]);
    }
    uint64_t written = 0;
    // Texel coordinates: limited as Sample limits them.
    const __m128d size2 = tex ? _mm_set_pd(tex->height, tex->width) : ONE, LOW = _mm_set1_pd(-1e9), HIGH = _mm_set1_pd(1e9);
    const Rgba solid = {t.solid[0], t.solid[1], t.solid[2], t.solid[3]};
    RowWalker rows(t, first);
    for (int32_t py = first; py <= last; py++) {
        Run run;
        if (!rows.Next(&run)) continue;
        uint16_t* row = t.pixels + (size_t)py * t.pitch;
        uint16_t* zrow = t.depth ? t.depth + (size_t)py * t.depthPitch : nullptr;
        const int64_t A0 = run.a0, A1 = run.a1;
        int64_t w0 = run.w0, w1 = run.w1;
        for (int32_t px = (int32_t)run.lo; px <= (int32_t)run.hi; px += 2, w0 += 2 * A0, w1 += 2 * A1) {
            const bool pair = px < (int32_t)run.hi;
            const __m128d b0 = _mm_mul_pd(_mm_set_pd((double)(pair ? w0 + A0 : w0), (double)w0), inv2);
            const __m128d b1 = _mm_mul_pd(_mm_set_pd((double)(pair ? w1 + A1 : w1), (double)w1), inv2);
            const __m128d b2 = _mm_sub_pd(_mm_sub_pd(ONE, b0), b1);
            auto dot = [&](const __m128d* k) {
                return _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, k[0]), _mm_mul_pd(b1, k[1])), _mm_mul_pd(b2, k[2]));
            };
            const __m128d z = _mm_min_pd(_mm_max_pd(dot(kz), _mm_setzero_pd()), ONE);
            alignas(16) int32_t zv2[4], col[4][4];
            _mm_store_si128((__m128i*)zv2, FloorPd(_mm_add_pd(_mm_mul_pd(z, _mm_set1_pd(65535.0)), HALF)));
            if (!t.oneColour)
                for (int ch = 0; ch < 4; ch++) _mm_store_si128((__m128i*)col[ch], FloorPd(_mm_add_pd(dot(kc[ch]), HALF)));
            alignas(16) double u2[2] = {0, 0}, v2[2] = {0, 0};
            if (tex) {
                const __m128d rw = _mm_div_pd(ONE, dot(kw));
                _mm_store_pd(u2, _mm_mul_pd(dot(ku), rw));
                _mm_store_pd(v2, _mm_mul_pd(dot(kv), rw));
            }
            for (int lane = 0; lane < (pair ? 2 : 1); lane++) {
                const int32_t x = px + lane;
                const uint16_t zv = (uint16_t)zv2[lane];
                if (t.zTest && !t.zAlways && zv > zrow[x]) continue;
                Rgba c = solid;
                if (!t.oneColour) {
                    c = {std::clamp(col[0][lane], 0, 255), std::clamp(col[1][lane], 0, 255), std::clamp(col[2][lane], 0, 255),
                         std::clamp(col[3][lane], 0, 255)};
                }
                if (tex) {
                    // (u, v) in texels, limited, a number, then its texel: the steps of Sample's nearest texel.
                    __m128d f = _mm_mul_pd(_mm_set_pd(v2[lane], u2[lane]), size2);
                    f = _mm_and_pd(f, _mm_cmpord_pd(f, f));   // not a number: 0
                    f = _mm_min_pd(_mm_max_pd(f, LOW), HIGH);
                    Rgba tx;
                    if (t.linear) {
                        alignas(16) double fuv[2];
                        _mm_store_pd(fuv, f);
                        if (t.colorKey) {
                            uint32_t raw = RawTexel(*tex, (size_t)Address(Floor(fuv[1]), tex->height, t.clamp) * tex->width +
                                                              Address(Floor(fuv[0]), tex->width, t.clamp));
                            if (raw == tex->key) continue;
                        }
                        tx = Sample(*tex, fuv[0], fuv[1], t.clamp, true);
                    } else {
                        alignas(16) int32_t iuv[4];
                        _mm_store_si128((__m128i*)iuv, FloorPd(f));
                        int32_t iu = t.wrapU ? iuv[0] & (tex->width - 1) : Address(iuv[0], tex->width, t.clamp);
                        int32_t iv = t.wrapV ? iuv[1] & (tex->height - 1) : Address(iuv[1], tex->height, t.clamp);
                        uint32_t raw = RawTexel(*tex, (size_t)iv * tex->width + iu);
                        if (t.colorKey && raw == tex->key) continue;
                        tx = Texel(*tex, raw);
                    }
                    if (t.decal) {
                        c = {tx.r, tx.g, tx.b, t.texHasAlpha ? tx.a : c.a};
                    } else {
                        c.r = Mul255(c.r, tx.r);
                        c.g = Mul255(c.g, tx.g);
                        c.b = Mul255(c.b, tx.b);
                        if (t.modAlpha)
                            c.a = Mul255(c.a, tx.a);
                        else if (t.texHasAlpha)
                            c.a = tx.a;
                    }
                }
                if (t.alphaTest && c.a <= t.alphaRef) continue;
                if (t.blend) {
                    Rgba d = FromPixel(row[x]);
                    Rgba o;
                    o.r = std::min(255, (c.r * Factor(t.srcBlend, c, 0) + d.r * Factor(t.destBlend, c, 0) + 127) / 255);
                    o.g = std::min(255, (c.g * Factor(t.srcBlend, c, 1) + d.g * Factor(t.destBlend, c, 1) + 127) / 255);
                    o.b = std::min(255, (c.b * Factor(t.srcBlend, c, 2) + d.b * Factor(t.destBlend, c, 2) + 127) / 255);
                    o.a = 255;
                    c = o;
                }
                row[x] = t.dither ? ToPixelDithered(c, x, py) : ToPixel(c);
                if (t.zWrite) zrow[x] = zv;
                written++;
            }
        }
    }
    return written;
}

// The wider paths: the kernel once each, built for its instruction set.
#define D3D_LANES 4
#define D3D_TARGET __attribute__((target("avx2")))
namespace lanes_avx2 {
#include "platform/plat_d3d_lanes.h"
}
#undef D3D_TARGET
#undef D3D_LANES
#define D3D_LANES 8
#define D3D_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))
namespace lanes_avx512 {
#include "platform/plat_d3d_lanes.h"
}
#undef D3D_TARGET
#undef D3D_LANES

}  // namespace

bool d3d::RasterSupported(PlatD3DRaster path) {
    switch (path) {
    case PD3DRASTER_SSE2: return true;
    case PD3DRASTER_AVX2: return __builtin_cpu_supports("avx2");
    case PD3DRASTER_AVX512:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    default: return false;
    }
}

PlatD3DRaster d3d::BestRaster() {
    for (PlatD3DRaster p : {PD3DRASTER_AVX512, PD3DRASTER_AVX2})
        if (RasterSupported(p)) return p;
    return PD3DRASTER_SSE2;
}

// ---- Bands and threads ---------------------------------------------------------------------------
namespace {

constexpr int32_t BAND_ROWS = 16;
constexpr int32_t MAX_THREADS = 8;

void Fill(const Tri& t, int32_t first, int32_t last) {
    for (int32_t y = first; y <= last; y++) {
        if (t.fillTarget) std::fill_n(t.pixels + (size_t)y * t.pitch + t.x0, t.x1 - t.x0 + 1, t.fill);
        if (t.fillDepth) std::fill_n(t.depth + (size_t)y * t.depthPitch + t.x0, t.x1 - t.x0 + 1, (uint16_t)0xFFFF);
    }
}

// The items' part in rows first .. last, in order.
uint64_t DrawRows(const Tri* items, size_t count, int32_t first, int32_t last, PlatD3DRaster path) {
    uint64_t written = 0;
    for (size_t i = 0; i < count; i++) {
        const Tri& t = items[i];
        const int32_t y0 = std::max(t.y0, first), y1 = std::min(t.y1, last);
        if (y0 > y1) continue;
        if (t.kind == d3d::ITEM_CLEAR) {
            Fill(t, y0, y1);
            continue;
        }
        switch (path) {
        case PD3DRASTER_AVX512: written += lanes_avx512::Raster(t, y0, y1); break;
        case PD3DRASTER_AVX2: written += lanes_avx2::Raster(t, y0, y1); break;
        default: written += RasterSse2(t, y0, y1); break;
        }
    }
    return written;
}

// One drawing shared out: the bands go to whichever thread asks next. The ticket holds the job's
// number, its band count and the next band, so a thread late for one job never takes a band of the
// next.
struct Job {
    const Tri* items;
    size_t count;
    PlatD3DRaster path;
    uint32_t mxcsr;
    int32_t helpers;   // the pool's threads that share it, the first ones
};

// The threads wait for work as long as the program runs; the pool is never destroyed, so a device
// released late in the program's exit still finds it.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    uint32_t number = 0;   // of the job last given
    Job job{};
    std::atomic<uint64_t> ticket{0};
    std::atomic<uint32_t> done{0};
    std::atomic<uint64_t> written{0};
    int32_t wanted = 0;   // threads asked for; 0: the default
};
Pool& pool = *new Pool;

constexpr uint64_t Ticket(uint32_t number, uint32_t bands, uint32_t next) {
    return (uint64_t)number << 32 | (uint64_t)bands << 16 | next;
}

// Takes bands of the job until none is left; the job stays as it is until every band is done.
void TakeBands(uint32_t number) {
    uint64_t t = pool.ticket.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t bands = (uint32_t)(t >> 16) & 0xFFFF, next = (uint32_t)t & 0xFFFF;
        if ((uint32_t)(t >> 32) != number || next >= bands) return;
        if (!pool.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
        const Job& job = pool.job;
        const uint32_t mxcsr = _mm_getcsr();
        _mm_setcsr(job.mxcsr);
        const int32_t first = (int32_t)next * BAND_ROWS;
        pool.written.fetch_add(DrawRows(job.items, job.count, first, first + BAND_ROWS - 1, job.path),
                               std::memory_order_relaxed);
        _mm_setcsr(mxcsr);
        if (pool.done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
            std::lock_guard<std::mutex> lock(pool.mutex);
            pool.finished.notify_one();
        }
        t = pool.ticket.load(std::memory_order_acquire);
    }
}

void Worker(int32_t index) {
    uint32_t seen = 0;
    for (;;) {
        bool helps;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            pool.wake.wait(lock, [&] { return pool.number != seen; });
            seen = pool.number;
            helps = index < pool.job.helpers;
        }
        if (helps) TakeBands(seen);
    }
}

int32_t Wanted() {
    if (pool.wanted > 0) return pool.wanted;
    const int32_t cores = (int32_t)std::thread::hardware_concurrency();
    return std::clamp(cores, 1, MAX_THREADS);
}

}  // namespace

void d3d::SetThreads(int32_t threads) { pool.wanted = std::clamp(threads, 0, MAX_THREADS); }
int32_t d3d::Threads() { return Wanted(); }

uint64_t d3d::Draw(const Tri* items, size_t count, int32_t rows, PlatD3DRaster path) {
    const int32_t bands = (rows + BAND_ROWS - 1) / BAND_ROWS;
    if (count == 0) return 0;
    int32_t threads = std::min(Wanted(), bands);
    try {
        while ((int32_t)pool.threads.size() < threads - 1) pool.threads.emplace_back(Worker, (int32_t)pool.threads.size());
    } catch (const std::system_error&) {
        threads = (int32_t)pool.threads.size() + 1;   // as many as the system gave
    }
    // A band at a time even on one thread: its rows of target and depth stay in the cache through
    // every item.
    if (threads <= 1) {
        uint64_t written = 0;
        for (int32_t first = 0; first < rows; first += BAND_ROWS)
            written += DrawRows(items, count, first, first + BAND_ROWS - 1, path);
        return written;
    }
    uint32_t number;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        number = ++pool.number;
        pool.job = Job{items, count, path, _mm_getcsr(), threads - 1};
        pool.done.store(0, std::memory_order_relaxed);
        pool.written.store(0, std::memory_order_relaxed);
        pool.ticket.store(Ticket(number, (uint32_t)bands, 0), std::memory_order_release);
    }
    pool.wake.notify_all();
    TakeBands(number);
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.finished.wait(lock, [&] { return pool.done.load(std::memory_order_acquire) == (uint32_t)bands; });
    return pool.written.load(std::memory_order_relaxed);
}
