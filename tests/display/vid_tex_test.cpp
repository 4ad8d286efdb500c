// Texture formats and objects: mask analysis, texel conversion, the four source layouts, transparent
// index 0, black lifting in palette formats, and loading into slots.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "display/vid_tex.h"
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"
#include "support/cinder_test.h"
#include "support/dd_target.h"

namespace {

// Turns pixel formats into shifts, scales and palettes, loads small images through them, and
// checks what the device ends up holding. A test sets a format up with Init, loads a texture, then
// reads the texels back under a lock or draws one triangle with the handle and reads a pixel. A
// slot is filled from a texture that was loaded for slot use and has no handle of its own. The
// fixture gives each test a new device and expects no live texture object at the end.
const PlatPixelFormat RGB565 = {PDDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0};
const PlatPixelFormat ARGB1555 = {PDDPF_RGB | PDDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000};
const PlatPixelFormat ARGB4444 = {PDDPF_RGB | PDDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};

struct TexObjects : ::testing::Test {
    PlatDD* dd = nullptr;
    PlatDDSurface* target = nullptr;
    PlatD3DDevice* dev = nullptr;
    u8 palette[768] = {};
    void SetUp() override {
        cinder::StartCore();
        PLAT_DDTestReset();
        ASSERT_EQ(PLAT_DDCreate(nullptr, &dd), PDD_OK);
        target = DD_Rgb565Target(dd, 4, 4);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(PLAT_D3DCreateDevice(dd, target, &dev), PDD_OK);
        // Entry i is red i * 8: a 5-6-5 texel of index i reads back as i << 11.
        for (i32 i = 0; i < 256; i++) palette[i * 3] = (u8)((i & 31) * 8);
    }
    // The test's local textures and slots are already destroyed when this runs, so the count
    // covers whatever they failed to give back. The target and the DirectDraw object go after the
    // device that was created on them.
    void TearDown() override {
        PLAT_D3DDeviceRelease(dev);
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0) << "every texture is released";
        PLAT_DDSurfaceRelease(target);
        PLAT_DDRelease(dd);
        PLAT_DDTestReset();
    }
    // Copies width * height 16-bit texels in one run and ignores the pitch, so it suits only
    // 16-bit textures whose rows have no padding. The copy lets the caller compare after the
    // unlock.
    static std::vector<u16> Texels(const VidTexture& t) {
        void* data;
        i32 pitch;
        EXPECT_EQ(PLAT_D3DTextureLock(t.surface, &data, &pitch), PDD_OK);
        const u16* mem = (const u16*)data;
        std::vector<u16> out(mem, mem + t.width * t.height);
        PLAT_D3DTextureUnlock(t.surface);
        return out;
    }
};

// A shift is the position of the mask's lowest bit, and a scale is 255 divided by the channel's
// largest value, rounded down: 255 / 31 = 8, 255 / 63 = 4, 255 / 15 = 17, 255 / 1 = 255. A format
// with no alpha mask gets shift 0 and scale 1.
TEST_F(TexObjects, MasksGiveShiftsAndScales) {
    struct Case {
        const char* what;
        PlatPixelFormat pf;
        i32 rs, rc, gs, gc, bs, bc, as, ac, bits;
    };
    PlatPixelFormat twelve = ARGB4444;
    twelve.bitCount = 12;
    const Case cases[] = {
        {"5-6-5", RGB565, 11, 8, 5, 4, 0, 8, 0, 1, 16},
        {"5-5-5-1", ARGB1555, 10, 8, 5, 8, 0, 8, 15, 255, 16},
        {"4-4-4-4", ARGB4444, 8, 17, 4, 17, 0, 17, 12, 17, 16},
        {"12 bits count 16", twelve, 8, 17, 4, 17, 0, 17, 12, 17, 16},
    };
    for (const Case& c : cases) {
        VidTexFormat f;
        f.Init(0, c.pf, nullptr, 0);
        EXPECT_EQ(f.redShift, c.rs) << c.what;
        EXPECT_EQ(f.redScale, c.rc) << c.what;
        EXPECT_EQ(f.greenShift, c.gs) << c.what;
        EXPECT_EQ(f.greenScale, c.gc) << c.what;
        EXPECT_EQ(f.blueShift, c.bs) << c.what;
        EXPECT_EQ(f.blueScale, c.bc) << c.what;
        EXPECT_EQ(f.alphaShift, c.as) << c.what;
        EXPECT_EQ(f.alphaScale, c.ac) << c.what;
        EXPECT_EQ(f.bitsPerPixel, c.bits) << c.what;
    }
}

TEST_F(TexObjects, ColoursAndTheKeyIn565) {
    VidTexFormat f;
    f.Init(0, RGB565, palette, 1);
    // Each channel is divided by its scale and shifted into place: 255 / 8 = 31, 128 / 4 = 32 and
    // 64 / 8 = 8 give 0xF800 + 0x0400 + 0x0008. The alpha argument leaves no trace in 5-6-5.
    EXPECT_EQ(f.Convert(255, 128, 64, 0), 0xFC08u);
    EXPECT_EQ(f.colorKeyEnabled, 1);
    EXPECT_EQ(f.colorKey, 0x07E1u);
    // Index 0 of a transparent image shows the key colour, and the texture is keyed by it.
    VidTexture t;
    const u8 idx[2] = {0, 3};
    EXPECT_NE(t.LoadTransparent(dev, f, 1, 2, 2, 1, 0, 0, idx, palette, 0), 0u);
    EXPECT_EQ(t.colorKeyed, 1);
    EXPECT_EQ(t.colorKey, 0x07E1u);
    EXPECT_EQ(Texels(t), (std::vector<u16>{0x07E1, 3 << 11}));
    // An alpha format keys nothing.
    VidTexFormat a;
    a.Init(2, ARGB4444, palette, 1);
    EXPECT_EQ(a.colorKeyEnabled, 0);
}

TEST_F(TexObjects, TransparentIndexZeroIn4444AndFullAlphaElsewhere) {
    VidTexFormat f;
    f.Init(2, ARGB4444, palette, 1);
    const u8 idx[4] = {0, 1, 2, 0};
    VidTexture t;
    ASSERT_NE(t.LoadTransparent(dev, f, 2, 2, 2, 2, 0, 0, idx, nullptr, 0), 0u);
    // Red 8 / 17 = 0, red 16 / 17 = 0: only the alpha bits remain, from the format's own palette copy.
    EXPECT_EQ(Texels(t), (std::vector<u16>{0x0000, 0xF000, 0xF000, 0x0000}));
    // Alpha is stored in steps of 17: 255 / 17 = 15 gives the top digit F, and 136 / 17 = 8 gives
    // 8. The texels are therefore F-F-0-0 and 8-0-0-F in alpha, red, green, blue order.
    const u8 rgba[8] = {255, 0, 0, 255, 0, 0, 255, 136};
    VidTexture r;
    ASSERT_NE(r.Load(dev, f, 1, 2, 2, 1, 0, 0, rgba, 0), 0u);
    EXPECT_EQ(Texels(r), (std::vector<u16>{0xFF00, 0x800F}));
}

// The fixture's palette puts the index itself into the five red bits, so shifting a texel right by
// 11 tells which source index landed there. This works for indices below 32. Transposing swaps
// rows and columns, and resampling to twice the size repeats each index in both directions.
TEST_F(TexObjects, FourSourceLayouts) {
    // 3 wide, 2 high: indices 1 2 3 / 4 5 6.
    const u8 src[6] = {1, 2, 3, 4, 5, 6};
    VidTexFormat f;
    f.Init(0, RGB565, palette, 0);
    struct Case {
        const char* what;
        i32 width, height;
        u8 resample, transpose;
        std::vector<u16> indices;   // row by row
    };
    const Case cases[] = {
        {"direct", 3, 2, 0, 0, {1, 2, 3, 4, 5, 6}},
        {"transposed", 2, 3, 0, 1, {1, 4, 2, 5, 3, 6}},
        {"resampled", 6, 4, 1, 0, {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6}},
        {"resampled and transposed", 4, 6, 1, 1, {1, 1, 4, 4, 1, 1, 4, 4, 2, 2, 5, 5, 2, 2, 5, 5, 3, 3, 6, 6, 3, 3, 6, 6}},
    };
    for (const Case& c : cases) {
        VidTexture t;
        // The source size is passed height first (2, 3), but the texture size width first.
        // Swapping either pair would still compile and scramble the image.
        ASSERT_NE(t.LoadTransparent(dev, f, 2, 3, c.width, c.height, c.resample, c.transpose, src, palette, 0), 0u)
            << c.what;
        std::vector<u16> got = Texels(t);
        for (u16& g : got) g >>= 11;
        EXPECT_EQ(got, c.indices) << c.what;
    }
}

TEST_F(TexObjects, PaletteFormatLiftsBlackAndSetPaletteCopiesAsIs) {
    u8 pal[768] = {};
    // The lift looks at the whole entry, not at single channels: entry 5 keeps its zero green
    // because its red is 9, while wholly black entries such as 1 and 7 become 1. Entry 0 stays
    // black. The source has three bytes per entry, the format's copy four.
    pal[3 * 5] = 9;   // entry 5 is not black; every other entry is
    const PlatPixelFormat p8 = {PDDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0};
    VidTexFormat f;
    f.Init(0, p8, pal, 1);
    EXPECT_EQ(f.paletted, 1);
    EXPECT_EQ(f.bitsPerPixel, 8);
    EXPECT_EQ(f.colorKeyEnabled, 1);
    EXPECT_EQ(f.palette[0], 0);
    EXPECT_EQ(f.palette[4], 1);
    EXPECT_EQ(f.palette[4 * 7 + 2], 1);
    EXPECT_EQ(f.palette[4 * 5], 9);
    EXPECT_EQ(f.palette[4 * 5 + 1], 0);
    f.SetPalette(pal);
    EXPECT_EQ(f.palette[4], 0) << "later palettes are taken as they are";
    // The device keeps no palette textures: a load reports failure with 0, and leaves nothing behind.
    VidTexture t;
    const u8 idx[1] = {5};
    EXPECT_EQ(t.LoadTransparent(dev, f, 1, 1, 1, 1, 0, 0, idx, nullptr, 0), 0u);
    EXPECT_EQ(t.surface, nullptr);
}

// Init has no result to check, so an unsupported bit count shows only when a load returns 0.
TEST_F(TexObjects, UnloadableBitCountReturnsNoHandle) {
    PlatPixelFormat rgb24 = {PDDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    VidTexFormat f;
    f.Init(0, rgb24, palette, 0);
    const u8 rgba[4] = {1, 2, 3, 4};
    VidTexture t;
    EXPECT_EQ(t.Load(dev, f, 1, 1, 1, 1, 0, 0, rgba, 0), 0u);
}

// The 4x4 target's middle pixel drawn with a texture over the whole of it.
u16 DrawnPixel(PlatD3DDevice* dev, PlatDDSurface* target, u32 handle) {
    struct {
        PlatD3DTLVertex v[3];
        PlatD3DInstruction ins[5];
    } s{};
    // The legs of 8 put the whole 4x4 target inside the triangle: the farthest pixel centre has x
    // + y = 7. The pixel read below has its centre at 1.5, which gives texture coordinates 1.5 / 8
    // = 0.19, so for textures up to 2x2 it shows the first texel. White vertices leave the texel's
    // colour unchanged.
    s.v[0] = {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0};
    s.v[1] = {8, 0, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0};
    s.v[2] = {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1};
    // Room for four 4-byte instruction headers, each followed by its operand: 8 bytes of state, 16
    // of vertex processing, 8 of triangle and none for the exit. The sum must match the put calls
    // below exactly.
    u8 code[4 + 8 + 4 + 16 + 4 + 8 + 4];
    u8* p = code;
    auto put = [&](const void* b, size_t n) { memcpy(p, b, n), p += n; };
    PlatD3DInstruction st = {PD3DOP_STATERENDER, 8, 1}, pv = {PD3DOP_PROCESSVERTICES, 16, 1}, tri = {PD3DOP_TRIANGLE, 8, 1},
                       exit = {PD3DOP_EXIT, 0, 0};
    // The texture state stands ahead of the triangle in the stream because instructions take
    // effect in order.
    PlatD3DState state = {PD3DRS_TEXTUREHANDLE, handle};
    // The vertices are already in screen coordinates, so they are copied without a transform.
    PlatD3DProcessVertices copy = {PD3DPROCESSVERTICES_COPY, 0, 0, 3, 0};
    PlatD3DTriangle t = {0, 1, 2, 0};
    put(&st, 4), put(&state, 8), put(&pv, 4), put(&copy, 16), put(&tri, 4), put(&t, 8), put(&exit, 4);
    std::vector<u8> data(sizeof s.v + sizeof code);
    memcpy(data.data(), s.v, sizeof s.v);
    memcpy(data.data() + sizeof s.v, code, sizeof code);
    EXPECT_EQ(PLAT_D3DExecuteStream(dev, data.data(), (u32)data.size(), 3, sizeof s.v, sizeof code), PDD_OK);
    void* mem;
    i32 pitch;
    EXPECT_EQ(PLAT_DDSurfaceLock(target, PDDLOCK_WAIT, &mem, &pitch), PDD_OK);
    // The pitch counts bytes, so it is added before the cast to 16-bit pixels; the result is row
    // 1, column 1.
    u16 px = ((u16*)((u8*)mem + pitch))[1];
    PLAT_DDSurfaceUnlock(target);
    return px;
}

TEST_F(TexObjects, ThirtyTwoBitTexelsTakeFourBytes) {
    ASSERT_TRUE(PLAT_D3DSetTextureDepth(32));
    const PlatPixelFormat x8 = {PDDPF_RGB, 32, 0x00F80000, 0x0000FC00, 0x000000F8, 0};
    VidTexFormat f;
    f.Init(0, x8, palette, 1);
    EXPECT_EQ(f.bitsPerPixel, 32);
    // Channels are still cut to the 5, 6 and 5 bits of the masks, though each has a byte to
    // itself: 255 / 4 = 63 and 8 / 8 = 1.
    EXPECT_EQ(f.colorKey, (0u << 19) | (63u << 10) | (1u << 3)) << "the key colour (0, 255, 8)";
    const u8 rgba[8] = {255, 128, 64, 0, 0, 0, 0, 0};
    VidTexture t;
    ASSERT_NE(t.Load(dev, f, 1, 2, 2, 1, 0, 0, rgba, 0), 0u);
    void* data;
    i32 pitch;
    ASSERT_EQ(PLAT_D3DTextureLock(t.surface, &data, &pitch), PDD_OK);
    // Two texels of four bytes each.
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(((u32*)data)[0], (31u << 19) | (32u << 10) | (8u << 3));
    PLAT_D3DTextureUnlock(t.surface);
    EXPECT_EQ(DrawnPixel(dev, target, t.handle), 0xFC08) << "as the 5-6-5 texel draws";
}

TEST_F(TexObjects, PaletteIndexTexturesKeepTheirIndicesAndFollowThePalette) {
    // Selects 8-bit textures, so that the indexed loads below succeed; the palette format test
    // above leaves the depth alone and gets 0.
    ASSERT_TRUE(PLAT_D3DSetTextureDepth(8));
    const PlatPixelFormat p8 = {PDDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0};
    VidTexFormat f;
    f.Init(0, p8, palette, 1, dd);
    ASSERT_NE(f.ddPalette, nullptr);
    const u8 idx[2] = {0, 3};
    VidTexture t;
    ASSERT_NE(t.LoadTransparent(dev, f, 1, 2, 2, 1, 0, 0, idx, nullptr, 0), 0u);
    EXPECT_EQ(t.paletted, 1);
    EXPECT_EQ(t.colorKeyed, 1);
    EXPECT_EQ(t.colorKey, 0u) << "index 0 is the key";
    void* data;
    i32 pitch;
    ASSERT_EQ(PLAT_D3DTextureLock(t.surface, &data, &pitch), PDD_OK);
    EXPECT_EQ(((u8*)data)[1], 3);
    PLAT_D3DTextureUnlock(t.surface);
    // With a single texel, every drawn pixel goes through palette entry 3.
    const u8 one[1] = {3};
    VidTexture solid;
    ASSERT_NE(solid.LoadTransparent(dev, f, 1, 1, 1, 1, 0, 0, one, nullptr, 0), 0u);
    EXPECT_EQ(DrawnPixel(dev, target, solid.handle), 3 * 8 >> 3 << 11) << "entry 3: red 24";
    u8 green[768] = {};
    green[3 * 3 + 1] = 255;
    // Changing the format's palette does not reach textures already loaded. Each one follows only
    // after its own PaletteChanged call, which needs no new load of the indices.
    f.SetPalette(green);
    EXPECT_EQ(DrawnPixel(dev, target, solid.handle), 3 * 8 >> 3 << 11) << "until told";
    solid.PaletteChanged();
    EXPECT_EQ(DrawnPixel(dev, target, solid.handle), 0x07E0);
    const u8 rgba[4] = {1, 2, 3, 4};
    VidTexture none;
    EXPECT_NE(none.Load(dev, f, 1, 1, 1, 1, 0, 0, rgba, 0), 0u);
    EXPECT_EQ(none.paletted, 0) << "an RGBA image converts into nothing here";
}

TEST_F(TexObjects, ASlotRestoresReloadsAndGivesUpItsTexels) {
    VidTexFormat f;
    f.Init(0, RGB565, palette, 0);
    const u8 idx[4] = {1, 2, 3, 4};
    VidTexture t;
    // The last argument marks the texture as the source for a slot. It keeps its texels through
    // the simulated losses below, which is why the slot can be filled from it again.
    t.LoadTransparent(dev, f, 2, 2, 2, 2, 0, 0, idx, palette, 1);
    VidTextureSlot slot;
    u32 h = slot.Create(dev, f, 1, 2, 2);
    EXPECT_EQ(slot.GetHandle(dev), h);
    ASSERT_EQ(slot.Load(t, dev), h);
    // Starts at a value that is neither result, so a call that failed to write it would show.
    u8 restored = 9;
    EXPECT_EQ(slot.Restore(dev, &restored), h);
    EXPECT_EQ(restored, 0) << "nothing was lost";
    PLAT_DDTestLoseSurfaces();
    EXPECT_EQ(slot.RestoreAndLoad(t, dev, &restored), h);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(DrawnPixel(dev, target, h), 1 << 11) << "loaded again";
    PLAT_DDTestLoseSurfaces();
    EXPECT_EQ(slot.Load(t, dev), h) << "a load into a lost slot restores it first";
    EXPECT_EQ(DrawnPixel(dev, target, h), 1 << 11);
    // The handle value survives, but the texels do not: the slot must be loaded again before it is
    // drawn.
    EXPECT_EQ(slot.RefreshHandle(dev), h);
    EXPECT_EQ(DrawnPixel(dev, target, h), 0) << "unloaded";
    // ClearHandle forgets the texture without releasing it. The pointer is saved first so that the
    // test can release it, or TearDown would count it as live.
    PlatD3DTexture* kept = slot.surface;
    slot.ClearHandle();
    EXPECT_EQ(slot.surface, nullptr);
    EXPECT_EQ(slot.handle, 0u);
    PLAT_D3DTextureRelease(kept);
}

TEST_F(TexObjects, ASurfaceDescriptionDumpsAsTwoLines) {
    PlatSurfaceDesc d{};
    d.flags = 0x1007;
    d.caps = 0x1800;
    d.width = 64;
    d.height = 32;
    d.format = ARGB1555;
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer, and text and size are dependable only after the fclose. The
    // caller then owns the buffer and must free it.
    FILE* out = open_memstream(&text, &size);
    VidDumpSurfaceDesc(out, d);
    fclose(out);
    // The height is printed before the width. Flags, masks and caps are hexadecimal without a
    // prefix, and the bit count is decimal. Format flags 41 join the RGB and alpha bits.
    EXPECT_EQ(std::string(text), "SURF:sz " + std::to_string(sizeof d) +
                                     " flags 1007 hw32 64\nFormat flags41 rgb 16 r 7c00 g 3e0 b 1f a 8000 caps 1800\n");
    free(text);
}

TEST_F(TexObjects, InSlotTexturesLoadIntoTheSlotsHandle) {
    VidTexFormat f;
    f.Init(0, RGB565, palette, 0);
    const u8 idx[4] = {1, 2, 3, 4};
    VidTexture t;
    // Here 0 does not mean failure; the surface that exists afterwards tells the two apart.
    EXPECT_EQ(t.LoadTransparent(dev, f, 2, 2, 2, 2, 0, 0, idx, palette, 1), 0u) << "drawn from a slot";
    ASSERT_NE(t.surface, nullptr);
    VidTextureSlot slot;
    u32 h = slot.Create(dev, f, 1, 2, 2);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(slot.Load(t, dev), h);
    void* data;
    i32 pitch;
    ASSERT_EQ(PLAT_D3DTextureLock(slot.surface, &data, &pitch), PDD_OK);
    const u16* mem = (const u16*)data;
    EXPECT_EQ(mem[3], 4 << 11);
    PLAT_D3DTextureUnlock(slot.surface);
    slot.Release();
    EXPECT_EQ(slot.handle, 0u);
}

}  // namespace
