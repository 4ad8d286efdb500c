// The rasteriser's span kernel for one vector width, included once a path by plat_d3d.cpp inside a
// namespace of its own, with D3D_LANES (pixels a step) and D3D_TARGET (the instruction set's
// attribute) defined: no include guard, nothing included. Each lane does the same double operations
// in the same order as a single pixel, so every path draws the same pixels.

typedef double D __attribute__((vector_size(D3D_LANES * 8)));
typedef int32_t I __attribute__((vector_size(D3D_LANES * 4)));
typedef uint32_t U __attribute__((vector_size(D3D_LANES * 4)));
typedef uint16_t H __attribute__((vector_size(D3D_LANES * 2)));
constexpr int N = D3D_LANES;
static_assert(N % 4 == 0, "the dither's thresholds repeat every 4 pixels");

D3D_TARGET inline I Splat(int32_t v) { return I{} + v; }
D3D_TARGET inline I Min(I a, I b) { return a < b ? a : b; }
D3D_TARGET inline I Max(I a, I b) { return a > b ? a : b; }

D3D_TARGET inline bool Any(I m) {
#if D3D_LANES == 4
    return !_mm_testz_si128((__m128i)m, (__m128i)m);
#else
    return !_mm256_testz_si256((__m256i)m, (__m256i)m);
#endif
}

// How many lanes are true.
D3D_TARGET inline int32_t Count(I m) {
#if D3D_LANES == 4
    return __builtin_popcount((uint32_t)_mm_movemask_ps((__m128)m));
#else
    return __builtin_popcount((uint32_t)_mm256_movemask_ps((__m256)m));
#endif
}

// Floor of values already limited to the i32 range, as Floor does.
D3D_TARGET inline I FloorLanes(D v) {
#if D3D_LANES == 4
    return (I)_mm256_cvttpd_epi32(_mm256_floor_pd((__m256d)v));
#else
    return (I)_mm512_maskz_cvt_roundpd_epi32(0xFF, (__m512d)v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#endif
}

// (b0 k0 + b1 k1) + b2 k2, as the single pixel sums it.
D3D_TARGET inline D Dot(D b0, D b1, D b2, const double* k) { return b0 * k[0] + b1 * k[1] + b2 * k[2]; }

// x / 255 for x up to a blend's sum, as Div255Scalar.
D3D_TARGET inline I Div255(I x) {
    const U q = (U)x * 0x8081u >> 23;
    return (I)q + (q * 255u > (U)x);
}

// x / 255 for a product of two channels and the rounding, as DivProduct255.
D3D_TARGET inline I DivProduct255(I x) { return (x + 1 + (x >> 8)) >> 8; }

// The blend factor of one channel, as Factor.
D3D_TARGET inline I FactorLanes(uint32_t f, I channel, I alpha) {
    switch (f) {
    case PD3DBLEND_ZERO: return Splat(0);
    case PD3DBLEND_ONE: return Splat(255);
    case PD3DBLEND_SRCCOLOR: return channel;
    case PD3DBLEND_INVSRCCOLOR: return 255 - channel;
    case PD3DBLEND_SRCALPHA: return alpha;
    case PD3DBLEND_INVSRCALPHA: return 255 - alpha;
    default: return Splat(0);
    }
}

// A step's pixels of a row; a step short of N lanes reads and writes only its own (with AVX-512,
// masked; else one at a time).
D3D_TARGET inline I Load(const uint16_t* p, int32_t n) {
    H h = {};
#if D3D_LANES == 8
    h = (H)_mm_maskz_loadu_epi16((__mmask8)((1u << n) - 1), p);
#else
    if (n == N) std::memcpy(&h, p, sizeof h);
    else
        for (int i = 0; i < n; i++) h[i] = p[i];
#endif
    return __builtin_convertvector(h, I);
}

// Writes the live lanes (never a lane past the step's own).
D3D_TARGET inline void Store(uint16_t* p, int32_t n, I v, I live) {
#if D3D_LANES == 8
    (void)n;
    _mm_mask_storeu_epi16(p, _mm256_movepi32_mask((__m256i)live), (__m128i)__builtin_convertvector(v, H));
#else
    if (n == N) {
        H old;
        std::memcpy(&old, p, sizeof old);
        H h = __builtin_convertvector(live ? v : __builtin_convertvector(old, I), H);
        std::memcpy(p, &h, sizeof h);
    } else {
        for (int i = 0; i < n; i++)
            if (live[i]) p[i] = (uint16_t)v[i];
    }
#endif
}

// A coordinate's texel column or row, as Address.
D3D_TARGET inline I AddressLanes(I c, int32_t size, bool wrap, bool clamp) {
    if (wrap) return c & (size - 1);
    if (clamp) return Min(Max(c, Splat(0)), Splat(size - 1));
    for (int i = 0; i < N; i++) c[i] = Address(c[i], size, false);
    return c;
}

// The texels at index, raw: four bytes gathered from each texel's first, the texel's own kept (a
// texture's store is padded for the last texel's read).
D3D_TARGET inline U Fetch(const PlatD3DTexture& tex, I index) {
    const int* texels = (const int*)tex.texels.data();
#if D3D_LANES == 4
    switch (tex.format.bytes) {
    case 1: return (U)_mm_i32gather_epi32(texels, (__m128i)index, 1) & 0xFFu;
    case 2: return (U)_mm_i32gather_epi32(texels, (__m128i)index, 2) & 0xFFFFu;
    default: return (U)_mm_i32gather_epi32(texels, (__m128i)index, 4);
    }
#else
    switch (tex.format.bytes) {
    case 1: return (U)_mm256_i32gather_epi32(texels, (__m256i)index, 1) & 0xFFu;
    case 2: return (U)_mm256_i32gather_epi32(texels, (__m256i)index, 2) & 0xFFFFu;
    default: return (U)_mm256_i32gather_epi32(texels, (__m256i)index, 4);
    }
#endif
}

D3D_TARGET inline I Channel(const Tri& t, U raw, int ch) {
    return (I)(((raw >> t.shift[ch]) & t.mask[ch]) * t.repeat[ch] >> t.down[ch]) + (int32_t)t.none[ch];
}

// The triangle's rows first .. last, N pixels a step through every test and write of the single pixel.
D3D_TARGET uint64_t Raster(const Tri& t, int32_t first, int32_t last) {
    const PlatD3DTexture* tex = t.tex;
    D lane;
    I laneI;
    for (int i = 0; i < N; i++) lane[i] = i, laneI[i] = i;
    uint64_t written = 0;
    RowWalker rows(t, first);
    for (int32_t py = first; py <= last; py++) {
        Run run;
        if (!rows.Next(&run)) continue;
        const int64_t lo = run.lo, hi = run.hi;
        uint16_t* row = t.pixels + (size_t)py * t.pitch;
        uint16_t* zrow = t.depth ? t.depth + (size_t)py * t.depthPitch : nullptr;
        // The edge values are whole numbers far below 2^53: as doubles they step exactly.
        D e0 = (double)run.w0 + lane * (double)run.a0, e1 = (double)run.w1 + lane * (double)run.a1;
        const double step0 = (double)(run.a0 * N), step1 = (double)(run.a1 * N);
        I threshold;   // the same for every step of the row
        for (int i = 0; i < N; i++) threshold[i] = BAYER[py & 3][(lo + i) & 3];
        for (int32_t x = (int32_t)lo; x <= (int32_t)hi; x += N, e0 += step0, e1 += step1) {
            const int32_t n = std::min<int32_t>(N, (int32_t)hi - x + 1);
            I live = laneI < n;
            const D b0 = e0 * t.inv, b1 = e1 * t.inv, b2 = (1.0 - b0) - b1;
            D z = Dot(b0, b1, b2, t.kz);
            z = z > 0 ? z : 0;
            z = z < 1 ? z : 1;
            const I zv = __builtin_convertvector(z * 65535.0 + 0.5, I);   // at least 0.5: truncation is the floor
            if (t.zTest && !t.zAlways) {
                live &= zv <= Load(zrow + x, n);
                if (!Any(live)) continue;
            }
            I cr, cg, cb, ca;
            if (t.oneColour) {
                cr = Splat(t.solid[0]), cg = Splat(t.solid[1]), cb = Splat(t.solid[2]), ca = Splat(t.solid[3]);
            } else {
                // Truncated rather than floored: the two differ only below 0, which the limit makes 0.
                auto colour = [&](int ch) D3D_TARGET {
                    return Min(Max(__builtin_convertvector(Dot(b0, b1, b2, t.kc[ch]) + 0.5, I), Splat(0)), Splat(255));
                };
                cr = colour(0), cg = colour(1), cb = colour(2), ca = colour(3);
            }
            if (tex) {
                const D rw = 1.0 / Dot(b0, b1, b2, t.kw);
                // (u, v) in texels, a number, limited, then its texel: the steps of Sample's nearest texel.
                D fu = Dot(b0, b1, b2, t.ku) * rw * (double)tex->width;
                D fv = Dot(b0, b1, b2, t.kv) * rw * (double)tex->height;
                fu = fu == fu ? fu : 0;
                fv = fv == fv ? fv : 0;
                fu = fu > -1e9 ? fu : -1e9;
                fv = fv > -1e9 ? fv : -1e9;
                fu = fu < 1e9 ? fu : 1e9;
                fv = fv < 1e9 ? fv : 1e9;
                I tr = {}, tg = {}, tb = {}, ta = {};
                if (t.linear) {
                    for (int i = 0; i < N; i++) {
                        if (!live[i]) continue;
                        if (t.colorKey && RawTexel(*tex, (size_t)Address(Floor(fv[i]), tex->height, t.clamp) * tex->width +
                                                             Address(Floor(fu[i]), tex->width, t.clamp)) == tex->key) {
                            live[i] = 0;
                            continue;
                        }
                        const Rgba s = Sample(*tex, fu[i], fv[i], t.clamp, true);
                        tr[i] = s.r, tg[i] = s.g, tb[i] = s.b, ta[i] = s.a;
                    }
                } else {
                    const I iu = AddressLanes(FloorLanes(fu), tex->width, t.wrapU, t.clamp);
                    const I iv = AddressLanes(FloorLanes(fv), tex->height, t.wrapV, t.clamp);
                    const U raw = Fetch(*tex, iv * tex->width + iu);
                    if (t.colorKey) live &= raw != tex->key;
                    if (t.pal8) {
                        for (int i = 0; i < N; i++) {
                            const uint8_t* c = tex->rgb[raw[i] & 0xFF];
                            tr[i] = c[0], tg[i] = c[1], tb[i] = c[2];
                        }
                        ta = Splat(255);
                    } else {
                        ta = Channel(t, raw, 0), tr = Channel(t, raw, 1), tg = Channel(t, raw, 2), tb = Channel(t, raw, 3);
                    }
                }
                if (t.decal) {
                    cr = tr, cg = tg, cb = tb;
                    if (t.texHasAlpha) ca = ta;
                } else {
                    cr = DivProduct255(cr * tr + 127), cg = DivProduct255(cg * tg + 127), cb = DivProduct255(cb * tb + 127);
                    if (t.modAlpha) ca = DivProduct255(ca * ta + 127);
                    else if (t.texHasAlpha) ca = ta;
                }
            }
            if (t.alphaTest) live &= ca > t.alphaRef;
            if (!Any(live)) continue;
            if (t.blend) {
                const I d = Load(row + x, n);
                const I dr = (d >> 11) * (int32_t)WidenRepeat(5) >> WidenDown(5),
                        dg = ((d >> 5) & 63) * (int32_t)WidenRepeat(6) >> WidenDown(6),
                        db = (d & 31) * (int32_t)WidenRepeat(5) >> WidenDown(5);
                auto mix = [&](I c, I dc) D3D_TARGET {
                    return Min(Div255(c * FactorLanes(t.srcBlend, c, ca) + dc * FactorLanes(t.destBlend, c, ca) + 127),
                               Splat(255));
                };
                const I r = mix(cr, dr), g = mix(cg, dg), b = mix(cb, db);
                cr = r, cg = g, cb = b;
            }
            I pixel;
            if (t.dither) {
                pixel = Min((cr + (threshold >> 1)) >> 3, Splat(31)) << 11 | Min((cg + (threshold >> 2)) >> 2, Splat(63)) << 5 |
                        Min((cb + (threshold >> 1)) >> 3, Splat(31));
            } else {
                pixel = (cr >> 3) << 11 | (cg >> 2) << 5 | cb >> 3;
            }
            Store(row + x, n, pixel, live);
            if (t.zWrite) Store(zrow + x, n, zv, live);
            written += (uint64_t)Count(live);
        }
    }
    return written;
}
