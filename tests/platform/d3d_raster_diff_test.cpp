// The device's rasteriser against the reference it replaced: 20000 random cases of triangles under
// random states, with every texture store, and vertices that are not numbers, infinite or far off
// the target, must give the same pixels and the same count of pixels written, on every vector path
// the CPU has, drawn by one thread or by several sharing the target's rows.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"
#include "platform/d3d_reference.h"
#include "support/dd_target.h"

namespace {

// Feeds the same random triangles to the device through an execute stream and to
// d3dref::DrawTriangle by direct call, then compares the results. The fixture builds a 5-6-5
// target with a z-buffer and a device on it; the test first makes its textures, keeping a copy of
// their bytes for the reference, then loops over the cases. In a case both sides are cleared
// alike, get the same states and vertices, and must agree on the pixel count and the target's
// rows. One generator decides it all, so the order of its calls defines the cases.
constexpr int32_t W = 61, H = 47;
// Under the sanitizers every case costs ten times as much: fewer there, the same variety.
#if defined(__SANITIZE_ADDRESS__)
constexpr int32_t CASES = 4000;
#else
constexpr int32_t CASES = 20000;
#endif

// The channel order alpha, red, green, blue is the one d3dref::Texel indexes by. A red mask of
// 0xF800 gives 5 bits at shift 11.
d3dref::Format FormatOf(const PlatPixelFormat& pf) {
    d3dref::Format f{pf, (int32_t)pf.bitCount / 8, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const uint32_t masks[4] = {pf.alphaMask, pf.redMask, pf.greenMask, pf.blueMask};
    // A zero mask must be skipped, as __builtin_ctz(0) is undefined; its channel keeps 0 bits,
    // which the reference reads as fully on.
    for (int i = 0; i < 4; i++)
        if (masks[i]) f.bits[i] = (uint8_t)__builtin_popcount(masks[i]), f.shift[i] = (uint8_t)__builtin_ctz(masks[i]);
    return f;
}

struct RasterDiff : ::testing::TestWithParam<PlatD3DRaster> {
    PlatDD* dd = nullptr;
    PlatDDSurface* target = nullptr;
    PlatD3DZBuffer* zbuffer = nullptr;
    PlatD3DDevice* dev = nullptr;
    PlatDDPalette* palette = nullptr;
    // The seed is fixed and googletest builds a new fixture for each parameter, so the vector
    // paths meet the same cases and a failing case number can be run again. One more or one fewer
    // rng() call shifts everything after it.
    std::mt19937 rng{20261219};
    void SetUp() override {
        PLAT_DDTestReset();
        ASSERT_EQ(PLAT_DDCreate(nullptr, &dd), PDD_OK);
        target = DD_Rgb565Target(dd, W, H);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(PLAT_D3DCreateZBuffer(dd, W, H, false, &zbuffer), PDD_OK);
        ASSERT_EQ(PLAT_D3DZBufferAttach(zbuffer, target), PDD_OK);
        ASSERT_EQ(PLAT_D3DCreateDevice(dd, target, &dev), PDD_OK);
        PlatPaletteEntry entries[256];
        for (PlatPaletteEntry& e : entries) e = {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng(), 0};
        ASSERT_EQ(PLAT_DDCreatePalette(dd, 0x4C, entries, &palette), PDD_OK);
    }
    void TearDown() override {
        PLAT_DDPaletteRelease(palette);
        PLAT_D3DZBufferRelease(zbuffer);
        PLAT_D3DDeviceRelease(dev);
        // Read once the z-buffer and the device are gone; the test body releases its textures
        // itself before it ends.
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
        PLAT_DDSurfaceRelease(target);
        PLAT_DDRelease(dd);
        PLAT_DDTestReset();
    }
    // Five draws in 40 give a special value, the rest a value between lo and hi. Whole numbers put
    // vertices and edges exactly on sample points, where the top-left rule decides who owns the
    // pixel.
    float Coordinate(float lo, float hi) {
        switch (rng() % 40) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return 1e30f * ((rng() & 1) ? 1 : -1);
        case 4: return (float)(int)(rng() % 64);   // on a pixel centre
        default: return lo + (hi - lo) * (float)(rng() % 100000) / 100000.0f;
        }
    }
};

TEST_P(RasterDiff, TheFastRasteriserDrawsTheReferencesPixels) {
    if (!PLAT_D3DTestSetRaster(GetParam())) GTEST_SKIP() << "the CPU has no such vector path";
    // Without this a fallback to another path would be compared under the wrong name and still
    // pass.
    ASSERT_EQ(PLAT_D3DRasterPath(), GetParam());
    struct Pair {
        PlatD3DTexture* device;
        d3dref::RefTexture ref;
    };
    std::vector<Pair> textures;
    for (int32_t depth : {16, 8, 32}) {
        // The position fi in the list enumerated next is what PLAT_D3DCreateTexture takes below,
        // so the textures are made while this depth is still set.
        ASSERT_TRUE(PLAT_D3DSetTextureDepth(depth));
        std::vector<PlatPixelFormat> formats;
        PLAT_D3DEnumTextureFormats(
            [](const PlatPixelFormat* f, void* u) { ((std::vector<PlatPixelFormat>*)u)->push_back(*f); }, &formats);
        for (int32_t fi = 0; fi < (int32_t)formats.size(); fi++)
            for (int32_t k = 0; k < 3; k++) {
                // Powers of two and other sides are mixed because d3dref::Address wraps the first
                // with a mask and the others with a remainder.
                static const int32_t SIDES[] = {1, 2, 3, 8, 16, 17, 32, 64};
                int32_t w = SIDES[rng() % 8], h = SIDES[rng() % 8];
                Pair p{nullptr, {}};
                ASSERT_EQ(PLAT_D3DCreateTexture(dev, w, h, fi, &p.device, false), PDD_OK);
                p.ref.width = w;
                p.ref.height = h;
                p.ref.format = FormatOf(formats[(size_t)fi]);
                void* mem;
                int32_t pitch;
                ASSERT_EQ(PLAT_D3DTextureLock(p.device, &mem, &pitch), PDD_OK);
                // The copy is pitch * h bytes, but RawTexel finds a texel by width alone, so the
                // two agree only while the pitch equals w times the bytes of a texel.
                p.ref.texels.resize((size_t)pitch * h);
                for (uint8_t& b : p.ref.texels) b = (uint8_t)rng();
                memcpy(mem, p.ref.texels.data(), p.ref.texels.size());
                PLAT_D3DTextureUnlock(p.device);
                if (formats[(size_t)fi].flags & PDDPF_PALETTEINDEXED8) {
                    ASSERT_EQ(PLAT_D3DTextureSetPalette(p.device, palette), PDD_OK);
                    PlatPaletteEntry e[256];
                    // The colours are read back from the palette object, so the reference uses
                    // what the palette holds.
                    PLAT_DDPaletteGetEntries(palette, 0, 256, e);
                    for (int i = 0; i < 256; i++) p.ref.rgb[i][0] = e[i].red, p.ref.rgb[i][1] = e[i].green, p.ref.rgb[i][2] = e[i].blue;
                }
                if (rng() & 1) {
                    p.ref.hasKey = true;
                    // Taking the key from a texel of this texture makes sure at least one texel
                    // matches it; a random 32-bit key would hardly ever hit.
                    p.ref.key = d3dref::RawTexel(p.ref, rng() % (uint32_t)(w * h));
                    PLAT_D3DTextureSetColorKey(p.device, p.ref.key);
                }
                // The vector must be complete before the cases start: ref.texture points into it,
                // and growth would move the elements.
                textures.push_back(std::move(p));
            }
    }
    std::vector<uint16_t> refPixels((size_t)W * H), refDepth((size_t)W * H);
    d3dref::RefDevice ref{};
    ref.width = W;
    ref.height = H;
    ref.pixels = refPixels.data();
    ref.pitch = W;
    ref.depth = refDepth.data();
    int32_t drawn = 0;
    for (int32_t n = 0; n < CASES; n++) {
        // Case 0 asks for one thread, case 1 for two, case 2 for three, then round again, so
        // mismatches only where n % 3 is not 0 point at the sharing of rows.
        PLAT_D3DTestSetThreads(1 + n % 3);
        uint16_t clear = (uint16_t)rng();
        ASSERT_EQ(PLAT_D3DViewportClear(dev, nullptr, PD3DCLEAR_TARGET | PD3DCLEAR_ZBUFFER, clear), PDD_OK);
        std::fill(refPixels.begin(), refPixels.end(), clear);
        // 0xFFFF is the farthest depth, so the first triangle at a pixel passes the reference's
        // depth test whatever its z.
        std::fill(refDepth.begin(), refDepth.end(), 0xFFFF);
        // States: each a valid value mostly, anything sometimes.
        const uint32_t values[][6] = {{0, 0, 0, 0, 0, 0},
                                      {0, 1, 2, 3, 9999, 0},            // texture handle: replaced below
                                      {PD3DTADDRESS_WRAP, PD3DTADDRESS_CLAMP, 0, 0, 0, 0},
                                      {0, 1, 1, 1, 1, 1},              // zenable
                                      {0, 1, 1, 1, 1, 1},              // zwrite
                                      {PD3DCMP_ALWAYS, PD3DCMP_LESSEQUAL, PD3DCMP_LESSEQUAL, PD3DCMP_GREATER, 7, 0},
                                      {0, 0, 1, 0, 0, 1},              // blend
                                      {0, 1, 0, 1, 0, 1},              // alpha test
                                      {1, 2, 3, 4, 5, 6},              // src blend
                                      {1, 2, 3, 4, 5, 6},              // dest blend
                                      {0, 1, 100, 200, 255, 0x1FF},    // alpha ref
                                      {PD3DCMP_GREATER, PD3DCMP_GREATER, PD3DCMP_ALWAYS, 0, 0, 0},
                                      {0, 1, 1, 0, 1, 0},              // colour key
                                      {1, 2, 3, 4, 0, 9},              // map blend
                                      {PD3DCULL_NONE, PD3DCULL_CW, PD3DCULL_CCW, PD3DCULL_NONE, 0, 5},
                                      {0, 0, 0, 1, 0, 1},              // wrap u
                                      {0, 0, 1, 0, 1, 0},              // wrap v
                                      {1, 2, 2, 2, 0, 2},              // shade
                                      {0, 1, 0, 1, 0, 1},              // dither
                                      {1, 1, 1, 0, 1, 1},              // perspective
                                      {1, 1, 2, 1, 1, 2},              // mag
                                      {1, 2, 1, 1, 1, 1}};             // min
        std::vector<PlatD3DState> states;
        for (uint32_t type = 1; type < PD3DRS_COUNT; type++) {
            // The table is indexed by the state's number, so its rows must stay in the order of
            // the PD3DRS constants, with a row for any state added.
            uint32_t v = values[type][rng() % 6];
            if (type == PD3DRS_TEXTUREHANDLE) {
                // The two picks past the textures are handle 0 and the unknown handle 9999; for
                // both the reference draws untextured, and the device must do the same.
                uint32_t pick = rng() % (textures.size() + 2);
                v = pick < textures.size() ? PLAT_D3DTextureHandle(textures[pick].device) : pick == textures.size() ? 0 : 9999;
                ref.texture = pick < textures.size() ? &textures[pick].ref : nullptr;
            }
            states.push_back({type, v});
            ref.states[type] = v;
        }
        // With up to three triangles in a case, later ones meet the colour and depth left by
        // earlier ones. The depth buffer is not compared itself, so a wrong depth shows only this
        // way.
        int32_t tris = 1 + (int32_t)(rng() % 3);
        std::vector<PlatD3DTLVertex> verts;
        bool sameColour = rng() % 3 == 0;
        uint32_t colour = rng();
        for (int32_t i = 0; i < tris * 3; i++) {
            PlatD3DTLVertex v;
            v.sx = Coordinate(-20, W + 20);
            v.sy = Coordinate(-20, H + 20);
            v.sz = Coordinate(-0.2f, 1.2f);
            v.rhw = Coordinate(-0.5f, 2.0f);
            v.color = sameColour ? colour : (uint32_t)rng();
            v.specular = 0;
            v.tu = Coordinate(-3, 3);
            v.tv = Coordinate(-3, 3);
            verts.push_back(v);
        }
        // The stream: states, the vertices, the triangles.
        std::vector<uint8_t> data(verts.size() * 32);
        memcpy(data.data(), verts.data(), data.size());
        auto put = [&](const void* b, size_t size) { data.insert(data.end(), (const uint8_t*)b, (const uint8_t*)b + size); };
        // The instructions start right after the vertices: two triangles have 6 vertices, so the
        // offset is 192.
        uint32_t offset = (uint32_t)data.size();
        // An instruction is a 4-byte head with the opcode, the size of one item and the number of
        // items; the items follow it directly, here 8 bytes per state.
        PlatD3DInstruction st = {PD3DOP_STATERENDER, 8, (uint16_t)states.size()};
        put(&st, 4);
        put(states.data(), states.size() * 8);
        PlatD3DInstruction pv = {PD3DOP_PROCESSVERTICES, 16, 1};
        PlatD3DProcessVertices copy = {PD3DPROCESSVERTICES_COPY, 0, 0, (uint32_t)verts.size(), 0};
        put(&pv, 4);
        put(&copy, 16);
        PlatD3DInstruction tri = {PD3DOP_TRIANGLE, 8, (uint16_t)tris};
        put(&tri, 4);
        for (int32_t t = 0; t < tris; t++) {
            PlatD3DTriangle item = {(uint16_t)(3 * t), (uint16_t)(3 * t + 1), (uint16_t)(3 * t + 2), 0};
            put(&item, 8);
        }
        PlatD3DInstruction exit = {PD3DOP_EXIT, 0, 0};
        put(&exit, 4);
        // The device's counter runs on across cases, so only the difference belongs to this one,
        // while the reference's is set back to 0.
        uint64_t before = PLAT_D3DPixelsWritten(dev);
        ASSERT_EQ(PLAT_D3DExecuteStream(dev, data.data(), (uint32_t)data.size(), (uint32_t)verts.size(), offset,
                                        (uint32_t)data.size() - offset),
                  PDD_OK);
        ref.pixelsWritten = 0;
        // Triangles go in stream order, since blending and the depth test make the result depend
        // on it.
        for (int32_t t = 0; t < tris; t++) d3dref::DrawTriangle(&ref, &verts[3 * t], &verts[3 * t + 1], &verts[3 * t + 2]);
        ASSERT_EQ(PLAT_D3DPixelsWritten(dev) - before, ref.pixelsWritten) << "case " << n;
        drawn += ref.pixelsWritten > 0;
        void* mem;
        int32_t pitch;
        ASSERT_EQ(PLAT_DDSurfaceLock(target, PDDLOCK_WAIT, &mem, &pitch), PDD_OK);
        bool same = true;
        // Rows are compared one by one because the surface's pitch is in bytes and may be wider
        // than the W * 2 bytes of pixels.
        for (int32_t y = 0; y < H && same; y++) same = memcmp((uint8_t*)mem + (size_t)y * pitch, &refPixels[(size_t)y * W], W * 2) == 0;
        PLAT_DDSurfaceUnlock(target);
        ASSERT_TRUE(same) << "case " << n;
    }
    // Two rasterisers that draw nothing agree as well; with 20000 cases more than 5000 must write
    // a pixel.
    EXPECT_GT(drawn, CASES / 4) << "most cases draw something";
    for (Pair& p : textures) PLAT_D3DTextureRelease(p.device);
}

std::string PathName(const ::testing::TestParamInfo<PlatD3DRaster>& info) {
    // Indexed by the enum's value, so the order must follow it. "Best" only holds its place, as
    // the suite below is not instantiated with it.
    static const char* const NAMES[PD3DRASTER_COUNT] = {"Best", "Sse2", "Avx2", "Avx512"};
    return NAMES[info.param];
}
INSTANTIATE_TEST_SUITE_P(Paths, RasterDiff, ::testing::Values(PD3DRASTER_SSE2, PD3DRASTER_AVX2, PD3DRASTER_AVX512), PathName);

}  // namespace
