// The virtual 3D device: its stream and rasteriser on tiny frames, checked against hand-computed pixels.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"
#include "support/dd_target.h"

namespace {

// Builds a stream: the vertex area first, then the instructions.
struct Stream {
    // Triangles name these vertices by their position here, and Run puts them at the front of the
    // buffer. Triangles() takes the count at the moment it is called, so the vertices have to be
    // in place before it.
    std::vector<PlatD3DTLVertex> verts;
    std::vector<uint8_t> code;
    // An instruction is a four-byte header (opcode, item size, item count) followed directly by
    // size * count bytes of items. An instruction without items passes size 0 and count 0, which
    // makes the second range empty, so its null pointer is not read.
    void Op(uint8_t op, uint8_t size, uint16_t count, const void* items) {
        PlatD3DInstruction ins = {op, size, count};
        const uint8_t* b = (const uint8_t*)&ins;
        code.insert(code.end(), b, b + 4);
        code.insert(code.end(), (const uint8_t*)items, (const uint8_t*)items + (size_t)size * count);
    }
    void State(uint32_t type, uint32_t value) {
        PlatD3DState s = {type, value};
        Op(PD3DOP_STATERENDER, 8, 1, &s);
    }
    // Copies every vertex so far and draws the given triangles.
    void Triangles(std::vector<PlatD3DTriangle> tris) {
        // Every call copies from vertex 0 to slot 0 over the whole list, so the indices in the
        // triangles are the same as the positions in verts.
        PlatD3DProcessVertices pv = {PD3DPROCESSVERTICES_COPY, 0, 0, (uint32_t)verts.size(), 0};
        Op(PD3DOP_PROCESSVERTICES, 16, 1, &pv);
        // The header holds the count in 16 bits, so one call can carry at most 65535 triangles.
        Op(PD3DOP_TRIANGLE, 8, (uint16_t)tris.size(), tris.data());
    }
    void Exit() { Op(PD3DOP_EXIT, 0, 0, nullptr); }
    // Builds the buffer afresh on each call and leaves the stream as it was, so a test may change
    // verts and run the same stream again. The code starts right behind the vertices: with 4
    // vertices of 32 bytes its offset is 128.
    int32_t Run(PlatD3DDevice* dev) {
        std::vector<uint8_t> data(verts.size() * 32);
        // A stream without vertices has an empty vector here, whose data() may be null, and memcpy
        // must not be given a null pointer even for zero bytes.
        if (!verts.empty()) std::memcpy(data.data(), verts.data(), data.size());
        uint32_t offset = (uint32_t)data.size();
        data.insert(data.end(), code.begin(), code.end());
        return PLAT_D3DExecuteStream(dev, data.data(), (uint32_t)data.size(), (uint32_t)verts.size(), offset,
                                     (uint32_t)code.size());
    }
};

// The fourth field, rhw, is fixed at 1, so perspective changes nothing and texture coordinates run
// evenly across the triangle. Tests that need depth in their texturing write the vertex out in
// full instead.
PlatD3DTLVertex V(float x, float y, uint32_t color = 0xFFFFFFFF, float z = 0.5f, float u = 0, float v = 0) {
    return {x, y, z, 1.0f, color, 0, u, v};
}

// Gives each test a fresh 8x8 5-6-5 target with a depth buffer and a device, small enough for
// single pixels to be worked out by hand. Tests build a Stream, run it on dev and read the result
// through Pixel. TearDown counts live objects, so whatever a test creates itself it must also
// release.
struct PlatD3D : ::testing::Test {
    static constexpr int32_t W = 8, H = 8;
    PlatDD* dd = nullptr;
    PlatDDSurface* target = nullptr;
    PlatD3DDevice* dev = nullptr;
    PlatD3DZBuffer* zbuffer = nullptr;
    // Filled by Texture() and released by TearDown. A test that releases one of these itself must
    // take it out of the list, or it would be released twice.
    std::vector<PlatD3DTexture*> textures;
    void SetUp() override {
        PLAT_DDTestReset();
        ASSERT_EQ(PLAT_DDCreate(nullptr, &dd), PDD_OK);
        target = DD_Rgb565Target(dd, W, H);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(PLAT_D3DCreateZBuffer(dd, W, H, true, &zbuffer), PDD_OK);
        ASSERT_EQ(PLAT_D3DZBufferAttach(zbuffer, target), PDD_OK);
        ASSERT_EQ(PLAT_D3DCreateDevice(dd, target, &dev), PDD_OK);
        Clear(0);
    }
    // The order matters for the two counts: all 3D objects go first and their number must be zero,
    // then the surface and the display object go and the second count must be zero. A leak in a
    // test therefore shows up as a failure of that test.
    void TearDown() override {
        for (PlatD3DTexture* t : textures) PLAT_D3DTextureRelease(t);
        PLAT_D3DZBufferRelease(zbuffer);
        PLAT_D3DDeviceRelease(dev);
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
        PLAT_DDSurfaceRelease(target);
        PLAT_DDRelease(dd);
        EXPECT_EQ(PLAT_DDLiveObjects(), 0);
        // Puts the figure back to 4 MB (4 << 20 = 4194304 bytes), since one of the tests lowers it
        // to 1000 and the setting is not tied to a device.
        PLAT_D3DTestSetTextureMemory(4u << 20);
        PLAT_DDTestReset();
    }
    // Resets colour and depth together, so that a following draw is not held off by the depth of
    // an earlier one. The colour is a raw 5-6-5 pixel value. A failed ASSERT leaves only this
    // function; the calling test goes on.
    void Clear(uint16_t color) {
        ASSERT_EQ(PLAT_D3DViewportClear(dev, nullptr, PD3DCLEAR_TARGET | PD3DCLEAR_ZBUFFER, color), PDD_OK);
    }
    // Locks the target for each pixel read. The lock also brings out triangles the device still
    // holds back, so a read shows every draw made before it. The pitch is in bytes, hence the row
    // is found on a byte pointer before the cast to 16-bit pixels. The caller keeps x and y inside
    // the frame.
    uint16_t Pixel(int32_t x, int32_t y) {
        void* mem = nullptr;
        int32_t pitch = 0;
        EXPECT_EQ(PLAT_DDSurfaceLock(target, PDDLOCK_WAIT, &mem, &pitch), PDD_OK);
        uint16_t p = ((uint16_t*)((uint8_t*)mem + (size_t)y * pitch))[x];
        PLAT_DDSurfaceUnlock(target);
        return p;
    }
    // Pixels equal to the colour, as a mask.
    std::vector<int> Mask(uint16_t color) {
        // Holds 0 or 1 per pixel in row order, so masks of several draws can be added up to a
        // count of how often each pixel was covered.
        std::vector<int> m(W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) m[y * W + x] = Pixel(x, y) == color;
        return m;
    }
    // Creates a texture, fills it through a lock and hands it to the fixture for release. Texel
    // must have the size the device stores for this format, which the bytes-per-texel check
    // confirms before anything is copied. With video false the texture is not placed in video
    // memory and so survives a loss of surfaces.
    template <typename Texel>
    PlatD3DTexture* Texture(int32_t w, int32_t h, int32_t format, std::vector<Texel> texels, bool video = true) {
        PlatD3DTexture* t = nullptr;
        EXPECT_EQ(PLAT_D3DCreateTexture(dev, w, h, format, &t, video), PDD_OK);
        // gtest's ASSERT macros cannot be used in a function that returns a value, so the failure
        // is recorded by EXPECT and the null case is left by hand.
        if (!t) return nullptr;
        EXPECT_EQ(PLAT_D3DTextureBytesPerTexel(t), (int32_t)sizeof(Texel));
        void* mem;
        int32_t pitch;
        EXPECT_EQ(PLAT_D3DTextureLock(t, &mem, &pitch), PDD_OK);
        std::memcpy(mem, texels.data(), texels.size() * sizeof(Texel));
        PLAT_D3DTextureUnlock(t);
        textures.push_back(t);
        return t;
    }
    // The texel type of the template cannot be deduced from a braced list. This overload fixes it
    // to 16 bits, so tests can write the texels directly as {0x07E1, 0xF800}.
    PlatD3DTexture* Texture(int32_t w, int32_t h, int32_t format, std::vector<uint16_t> texels) {
        return Texture<uint16_t>(w, h, format, texels);
    }
    // A full-frame quad drawn with the texture and states given.
    void Draw(PlatD3DTexture* t, std::vector<PlatD3DState> states = {}, uint32_t color = 0xFFFFFFFF) {
        Stream s;
        s.State(PD3DRS_TEXTUREHANDLE, PLAT_D3DTextureHandle(t));
        for (PlatD3DState st : states) s.State(st.type, st.value);
        FullQuad(s, color);
        s.Exit();
        ASSERT_EQ(s.Run(dev), PDD_OK);
    }
    // A square from (0, 0) to (W, H) as two triangles.
    void FullQuad(Stream& s, uint32_t color, float z = 0.5f) {
        s.verts = {V(0, 0, color, z, 0, 0), V(W, 0, color, z, 1, 0), V(W, H, color, z, 1, 1), V(0, H, color, z, 0, 1)};
        s.Triangles({{0, 1, 2, 0}, {0, 2, 3, 0}});
    }
};

// Draws the two halves of each quad into separate, cleared frames and adds up the masks. A pixel
// on the shared diagonal claimed by both halves would count 2, which a single frame could not
// show. For the whole-number quads the total is also known: corners at 1 and 7 cover 6 * 6 = 36
// pixels, so a gap along the diagonal would be found as well.
TEST_F(PlatD3D, TrianglesSharingAnEdgeCoverEachPixelOnce) {
    struct Case {
        const char* what;
        std::vector<PlatD3DTLVertex> quad;   // convex, split along 0-2
        int expectedTotal;                   // -1: not checked
    };
    const Case cases[] = {
        {"axis-aligned 8x8", {V(0, 0), V(8, 0), V(8, 8), V(0, 8)}, 64},
        {"axis-aligned 2..6", {V(2, 2), V(6, 2), V(6, 6), V(2, 6)}, 16},
        {"fractional corners", {V(0.3f, 0.7f), V(7.6f, 0.2f), V(6.9f, 7.4f), V(0.1f, 6.6f)}, -1},
        {"counter-clockwise", {V(1, 1), V(1, 7), V(7, 7), V(7, 1)}, 36},
        {"thin diagonal", {V(0, 0), V(8, 7.5f), V(8, 8), V(0.5f, 8)}, -1},
    };
    for (const Case& c : cases) {
        std::vector<int> count(W * H, 0);
        const PlatD3DTriangle halves[2] = {{0, 1, 2, 0}, {0, 2, 3, 0}};
        for (const PlatD3DTriangle& t : halves) {
            // Without this the second half would be counted together with the first half's pixels,
            // and each pixel of the first half would seem to be drawn twice.
            Clear(0);
            Stream s;
            s.verts = c.quad;
            s.Triangles({t});
            s.Exit();
            ASSERT_EQ(s.Run(dev), PDD_OK) << c.what;
            std::vector<int> m = Mask(0xFFFF);
            for (int i = 0; i < W * H; i++) count[i] += m[i];
        }
        int total = 0;
        for (int i = 0; i < W * H; i++) {
            EXPECT_LE(count[i], 1) << c.what << ": pixel " << i % W << "," << i / W << " drawn twice";
            total += count[i];
        }
        if (c.expectedTotal >= 0) {
            EXPECT_EQ(total, c.expectedTotal) << c.what;
        }
    }
}

// A square from 2 to 6 owns columns and rows 2 to 5: the edges at 2 belong to it, those at 6 to
// whatever lies next to it. That is what lets neighbouring quads meet without gaps or double
// pixels.
TEST_F(PlatD3D, TopLeftRuleKeepsTheTopAndLeftEdges) {
    Stream s;
    s.verts = {V(2, 2), V(6, 2), V(6, 6), V(2, 6)};
    s.Triangles({{0, 1, 2, 0}, {0, 2, 3, 0}});
    s.Exit();
    ASSERT_EQ(s.Run(dev), PDD_OK);
    EXPECT_EQ(Pixel(2, 2), 0xFFFF) << "top-left corner";
    EXPECT_EQ(Pixel(5, 5), 0xFFFF);
    EXPECT_EQ(Pixel(6, 3), 0) << "right edge";
    EXPECT_EQ(Pixel(3, 6), 0) << "bottom edge";
    EXPECT_EQ(Pixel(1, 2), 0);
}

// Sets no depth function, so it checks the default. Red is drawn at 0.5 and green after it at a
// second depth: 0.7 fails against the stored 0.5, while 0.5 and 0.3 pass and turn the pixel green.
TEST_F(PlatD3D, DepthIsLessOrEqualWithWrite) {
    struct Case {
        float second;
        bool zwrite;
        uint16_t expected;
    };
    const Case cases[] = {
        {0.7f, true, 0xF800},   // behind: the first stays
        {0.5f, true, 0x07E0},   // equal passes
        {0.3f, true, 0x07E0},
    };
    for (const Case& c : cases) {
        Clear(0);
        Stream s;
        FullQuad(s, 0xFFFF0000, 0.5f);
        Stream t;
        FullQuad(t, 0xFF00FF00, c.second);
        t.Exit();
        s.Exit();
        ASSERT_EQ(s.Run(dev), PDD_OK);
        ASSERT_EQ(t.Run(dev), PDD_OK);
        EXPECT_EQ(Pixel(3, 3), c.expected) << c.second;
    }
    // Without depth write a nearer quad leaves the buffer as it was: a third one at 0.6 still loses.
    Clear(0);
    Stream a, b, d;
    FullQuad(a, 0xFFFF0000, 0.5f);
    a.Exit();
    // Off for this quad only. It is turned on again at the end of the stream, so the quad after it
    // does not depend on whether the setting outlasts the stream.
    b.State(PD3DRS_ZWRITEENABLE, 0);
    FullQuad(b, 0xFF00FF00, 0.2f);
    b.State(PD3DRS_ZWRITEENABLE, 1);
    b.Exit();
    // The depth lies between the other two on purpose: 0.4 passes against the 0.5 of the first
    // quad, but would fail against 0.2 if the second quad had written its depth.
    FullQuad(d, 0xFF0000FF, 0.4f);
    d.Exit();
    ASSERT_EQ(a.Run(dev), PDD_OK);
    ASSERT_EQ(b.Run(dev), PDD_OK);
    EXPECT_EQ(Pixel(3, 3), 0x07E0);
    ASSERT_EQ(d.Run(dev), PDD_OK);
    EXPECT_EQ(Pixel(3, 3), 0x001F) << "0.4 beats the 0.5 still in the depth buffer";
}

// The quad's alpha is 0x80 = 128. It passes against 0x7F and 0x00 but not against 0x80, so the
// comparison is strictly greater. Blending stays off, so a quad that passes shows full white in
// spite of its alpha.
TEST_F(PlatD3D, AlphaTestPassesOnlyGreater) {
    struct Case {
        uint32_t ref;
        bool drawn;
    };
    for (Case c : {Case{0x7F, true}, Case{0x80, false}, Case{0x00, true}}) {
        Clear(0);
        Stream s;
        s.State(PD3DRS_ALPHATESTENABLE, 1);
        s.State(PD3DRS_ALPHAREF, c.ref);
        FullQuad(s, 0x80FFFFFF);
        s.Exit();
        ASSERT_EQ(s.Run(dev), PDD_OK);
        EXPECT_EQ(Pixel(4, 4), c.drawn ? 0xFFFF : 0) << c.ref;
    }
}

TEST_F(PlatD3D, ColourKeyLeavesKeyTexelsOut) {
    // 2x1 5-6-5 texture: left texel is the key, right one red; nearest sampling splits the square.
    PlatD3DTexture* t = Texture(2, 1, 0, {0x07E1, 0xF800});
    PLAT_D3DTextureSetColorKey(t, 0x07E1);
    // Blending (here one, zero: the texel as it is) keys as well: a caller of the execute-buffer
    // stream turns on blending for its transparent textures and has no key state of its own.
    struct Case {
        uint32_t colorKey, blend;
        bool keyed;
    };
    // Only the case with both states off lets the key texel through. Both states are set in each
    // round, so no round depends on the one before. The blue background differs from both texels,
    // which tells a pixel left out from a pixel drawn.
    for (Case c : {Case{1, 0, true}, Case{0, 0, false}, Case{0, 1, true}, Case{1, 1, true}}) {
        Clear(0x001F);
        Stream s;
        s.State(PD3DRS_TEXTUREHANDLE, PLAT_D3DTextureHandle(t));
        s.State(PD3DRS_COLORKEYENABLE, c.colorKey);
        s.State(PD3DRS_BLENDENABLE, c.blend);
        FullQuad(s, 0xFFFFFFFF);
        s.Exit();
        ASSERT_EQ(s.Run(dev), PDD_OK);
        // With two texels over eight columns, column 1 has u = 1/8 and reads the left texel, while
        // column 6 has u = 6/8 and reads the right one.
        EXPECT_EQ(Pixel(1, 4), c.keyed ? 0x001F : 0x07E1) << c.colorKey << " " << c.blend;
        EXPECT_EQ(Pixel(6, 4), 0xF800) << c.colorKey << " " << c.blend;
    }
}

// The pixel underneath is widened to 8 bits per channel (31 becomes 255), blended there, and cut
// back by dropping the low bits: 127 becomes 15 in a five-bit channel and 31 in the six-bit green.
// No texture is set, so keying plays no part. In the first case alpha 0x80 must have no effect, as
// neither factor uses it.
TEST_F(PlatD3D, BlendsAgainstHandComputedPixels) {
    struct Case {
        const char* what;
        uint32_t src, dst;   // blend factors
        uint32_t color;      // vertex colour
        uint16_t under;      // pixel before
        uint16_t expected;
    };
    const Case cases[] = {
        {"one zero", PD3DBLEND_ONE, PD3DBLEND_ZERO, 0x80FF0000, 0xFFFF, 0xF800},
        // r = (255*128 + 255*127) / 255 = 255; g = b = 255*127 / 255 = 127 -> 31, 15.
        {"srcalpha invsrcalpha", PD3DBLEND_SRCALPHA, PD3DBLEND_INVSRCALPHA, 0x80FF0000, 0xFFFF, 0xFBEF},
        // Red over white: r = 0 + 255*255/255, g = b = 0.
        {"invsrccolor srccolor red", PD3DBLEND_INVSRCCOLOR, PD3DBLEND_SRCCOLOR, 0xFFFF0000, 0xFFFF, 0xF800},
        // Grey 128 over white: (128*127 + 255*128 + 127) / 255 = 192 -> 24, 48, 24.
        {"invsrccolor srccolor grey", PD3DBLEND_INVSRCCOLOR, PD3DBLEND_SRCCOLOR, 0xFF808080, 0xFFFF, 0xC618},
        // Half-transparent blue over black: 255*128/255 = 128 -> 16.
        {"srcalpha over black", PD3DBLEND_SRCALPHA, PD3DBLEND_INVSRCALPHA, 0x800000FF, 0x0000, 0x0010},
    };
    for (const Case& c : cases) {
        Clear(c.under);
        Stream s;
        s.State(PD3DRS_BLENDENABLE, 1);
        s.State(PD3DRS_SRCBLEND, c.src);
        s.State(PD3DRS_DESTBLEND, c.dst);
        FullQuad(s, c.color);
        s.Exit();
        ASSERT_EQ(s.Run(dev), PDD_OK) << c.what;
        EXPECT_EQ(Pixel(4, 4), c.expected) << c.what;
    }
}

TEST_F(PlatD3D, TextureModulatesAndSamplesNearestWithWrapOrClamp) {
    // 4-4-4-4 texture 2x2: white opaque, half-alpha red; black, green.
    PlatD3DTexture* t = Texture(2, 2, 2, {0xFFFF, 0x8F00, 0xF000, 0xF0F0});
    struct Case {
        uint32_t address;
        float u0, u1;   // texture coordinates across the square
        uint16_t left, right;
    };
    // At column 1 the first case has u = 1/8 and the second 1 + 1/8, which wraps to the same
    // texel. Clamped, everything from 1 upwards stays on the right column, so both sides show red.
    // The red texel's half alpha does not darken it, since blending is off.
    const Case cases[] = {
        {PD3DTADDRESS_WRAP, 0, 1, 0xFFFF, 0xF800},
        {PD3DTADDRESS_WRAP, 1, 2, 0xFFFF, 0xF800},    // wraps back to the same texels
        {PD3DTADDRESS_CLAMP, 1, 2, 0xF800, 0xF800},   // clamped to the last column
    };
    for (const Case& c : cases) {
        Clear(0);
        Stream s;
        s.State(PD3DRS_TEXTUREHANDLE, PLAT_D3DTextureHandle(t));
        s.State(PD3DRS_TEXTUREADDRESS, c.address);
        s.verts = {V(0, 0, 0xFFFFFFFF, 0.5f, c.u0, 0), V(W, 0, 0xFFFFFFFF, 0.5f, c.u1, 0),
                   V(W, H, 0xFFFFFFFF, 0.5f, c.u1, 1), V(0, H, 0xFFFFFFFF, 0.5f, c.u0, 1)};
        s.Triangles({{0, 1, 2, 0}, {0, 2, 3, 0}});
        s.Exit();
        ASSERT_EQ(s.Run(dev), PDD_OK);
        EXPECT_EQ(Pixel(1, 1), c.left) << c.address << " " << c.u0;
        EXPECT_EQ(Pixel(6, 1), c.right) << c.address << " " << c.u0;
    }
    // Modulate by a grey vertex colour halves white; modulate-alpha takes the product of alphas.
    Clear(0);
    // The address mode last set above does not matter here: u and v stay between 0 and 1, where
    // wrapping and clamping give the same texel.
    Stream g;
    g.State(PD3DRS_TEXTUREHANDLE, PLAT_D3DTextureHandle(t));
    FullQuad(g, 0xFF808080);
    g.Exit();
    ASSERT_EQ(g.Run(dev), PDD_OK);
    EXPECT_EQ(Pixel(1, 1), 0x8410) << "128 -> 16, 32, 16";
}

TEST_F(PlatD3D, PerspectiveCorrectTextureByRhw) {
    // A 4-texel strip across the square, the right edge four times as far away: the screen's middle
    // column samples u = (0.5*0 + 0.5*1/4*1) / (0.5 + 0.5/4) = 0.2 -> texel 0, not texel 2.
    PlatD3DTexture* t = Texture(4, 1, 0, {0xF800, 0x07E0, 0x001F, 0xFFFF});
    Stream s;
    s.State(PD3DRS_TEXTUREHANDLE, PLAT_D3DTextureHandle(t));
    // The fourth field is rhw: 1 on the left edge and 0.25 on the right, which makes the right
    // edge four times as far away. V() would set it to 1 everywhere.
    s.verts = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {W, 0, 0.5f, 0.25f, 0xFFFFFFFF, 0, 1, 0},
               {W, H, 0.5f, 0.25f, 0xFFFFFFFF, 0, 1, 1}, {0, H, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
    s.Triangles({{0, 1, 2, 0}, {0, 2, 3, 0}});
    s.Exit();
    ASSERT_EQ(s.Run(dev), PDD_OK);
    EXPECT_EQ(Pixel(4, 3), 0xF800);
    // Column 7: u = (7/8 * 1/4) / (1/8 + 7/32) = 0.636 -> texel 2.
    EXPECT_EQ(Pixel(7, 3), 0x001F);
}

// Each stream breaks one rule and must be refused with an error instead of being read past its
// end. The streams are written out as bytes, because Stream can only build headers that match
// their items. A header reads opcode, item size, then the count with its low byte first.
TEST_F(PlatD3D, MalformedStreamsStopAtTheFaultyInstruction) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        int32_t result;
    };
    std::vector<uint8_t> exitOnly = {PD3DOP_EXIT, 0, 0, 0};
    std::vector<uint8_t> unknown = {77, 0, 0, 0, PD3DOP_EXIT, 0, 0, 0};
    std::vector<uint8_t> noExit = {PD3DOP_STATERENDER, 8, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Claims 200 triangles of 8 bytes, 1600 bytes in all, with only four bytes behind the header.
    std::vector<uint8_t> overlong = {PD3DOP_TRIANGLE, 8, 200, 0, 0, 0, 0, 0};
    std::vector<uint8_t> wrongSize = {PD3DOP_STATERENDER, 4, 1, 0, 1, 0, 0, 0, PD3DOP_EXIT, 0, 0, 0};
    // A triangle naming vertices never processed.
    std::vector<uint8_t> unprocessed = {PD3DOP_TRIANGLE, 8, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0, PD3DOP_EXIT, 0, 0, 0};
    // A state type outside the table.
    std::vector<uint8_t> badState = {PD3DOP_STATERENDER, 8, 1, 0, 99, 0, 0, 0, 1, 0, 0, 0, PD3DOP_EXIT, 0, 0, 0};
    const Case cases[] = {
        {"exit only", exitOnly, PDD_OK},         {"unknown opcode", unknown, PDD_D3D_EXECUTE_FAILED},
        {"no exit", noExit, PDD_D3D_EXECUTE_FAILED}, {"items past the end", overlong, PDD_D3D_EXECUTE_FAILED},
        {"wrong item size", wrongSize, PDD_D3D_EXECUTE_FAILED},
        {"unprocessed vertices", unprocessed, PDD_D3D_EXECUTE_FAILED},
        {"state out of range", badState, PDD_D3D_EXECUTE_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PLAT_D3DExecuteStream(dev, c.code.data(), (uint32_t)c.code.size(), 0, 0, (uint32_t)c.code.size()),
                  c.result)
            << c.what;
    }
    // Vertices claimed beyond the buffer and a process instruction reading past them are refused.
    uint8_t buf[64] = {};
    // Three vertices need 96 bytes and the buffer has 64, so the call fails on its arguments,
    // whatever the instructions say.
    EXPECT_EQ(PLAT_D3DExecuteStream(dev, buf, 64, 3, 0, 4), PDD_D3D_EXECUTE_FAILED);
    // Starts at vertex 1 and takes one, but the buffer holds just vertex 0. Here the vertex area
    // itself fits; it is the range inside the instruction that reaches too far.
    PlatD3DProcessVertices pv = {PD3DPROCESSVERTICES_COPY, 1, 0, 1, 0};
    // One vertex of 32 bytes, a header, the 16-byte item and an exit header. The instructions
    // begin at byte 32 and are 4 + 16 + 4 = 24 bytes long, the last two figures passed below.
    uint8_t code[32 + 4 + 16 + 4] = {};
    PlatD3DInstruction ins = {PD3DOP_PROCESSVERTICES, 16, 1};
    std::memcpy(code + 32, &ins, 4);
    std::memcpy(code + 36, &pv, 16);
    code[52] = PD3DOP_EXIT;
    EXPECT_EQ(PLAT_D3DExecuteStream(dev, code, sizeof code, 1, 32, 24), PDD_D3D_EXECUTE_FAILED);
    EXPECT_EQ(Pixel(0, 0), 0) << "nothing was drawn";
}

TEST_F(PlatD3D, TextureMemoryIsAFixedFigure) {
    // Leaves room for one texture but not for two: 16 * 16 texels of two bytes take 512 of the
    // 1000 bytes, and the 488 left are too few for another 512.
    PLAT_D3DTestSetTextureMemory(1000);
    PlatD3DTexture* a = nullptr;
    PlatD3DTexture* b = nullptr;
    ASSERT_EQ(PLAT_D3DCreateTexture(dev, 16, 16, 0, &a), PDD_OK);
    EXPECT_EQ(PLAT_D3DFreeTextureMemory(), 1000u - 512u);
    EXPECT_EQ(PLAT_D3DCreateTexture(dev, 16, 16, 1, &b), PDD_ERR_OUTOFMEMORY);
    // A failed creation must leave the caller's pointer null, so nothing is released by mistake.
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(PLAT_D3DTextureHandle(a), 0u);
    // The texture was made without the fixture's helper and is not in its list, so it is released
    // here. That has to give back exactly the 512 bytes it took.
    PLAT_D3DTextureRelease(a);
    EXPECT_EQ(PLAT_D3DFreeTextureMemory(), 1000u);
}

// The lambdas capture nothing and reach their vector through the user pointer. The order of the
// formats matters, not just their number: it matches the format numbers 0, 1 and 2 that the other
// tests pass when they create 16-bit textures (5-6-5, 1-5-5-5, 4-4-4-4).
TEST_F(PlatD3D, EnumeratesOneDeviceAndThreeFormats) {
    std::vector<PlatD3DDeviceDesc> devices;
    PLAT_D3DEnumDevices(
        dd,
        [](const PlatGuid*, const char*, const char*, const PlatD3DDeviceDesc* d, void* u) {
            ((std::vector<PlatD3DDeviceDesc>*)u)->push_back(*d);
        },
        &devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].colorModel, PD3DCOLOR_RGB);
    EXPECT_TRUE(devices[0].caps & PD3DCAPS_HARDWARE);
    // The capability is not reported, although the device does filter linearly when the state asks
    // for it, as a later test shows.
    EXPECT_FALSE(devices[0].caps & PD3DCAPS_LINEARFILTER);
    std::vector<PlatPixelFormat> formats;
    PLAT_D3DEnumTextureFormats([](const PlatPixelFormat* f, void* u) { ((std::vector<PlatPixelFormat>*)u)->push_back(*f); },
                               &formats);
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].greenMask, 0x07E0u);
    EXPECT_EQ(formats[1].alphaMask, 0x8000u);
    EXPECT_EQ(formats[2].alphaMask, 0xF000u);
}

TEST_F(PlatD3D, CullingDropsTheWindingItNames) {
    struct Case {
        uint32_t mode;
        bool clockwise, counter;
    };
    for (Case c : {Case{PD3DCULL_NONE, true, true}, Case{PD3DCULL_CW, false, true}, Case{PD3DCULL_CCW, true, false}}) {
        // Swapping the last two indices turns the same three corners the other way round, so both
        // windings cover the same area and pixel (1, 1) lies inside either of them.
        for (bool cw : {true, false}) {
            Clear(0);
            Stream s;
            s.State(PD3DRS_CULLMODE, c.mode);
            s.verts = {V(0, 0), V(8, 0), V(0, 8)};   // clockwise on screen
            s.Triangles({cw ? PlatD3DTriangle{0, 1, 2, 0} : PlatD3DTriangle{0, 2, 1, 0}});
            s.Exit();
            ASSERT_EQ(s.Run(dev), PDD_OK);
            EXPECT_EQ(Pixel(1, 1) == 0xFFFF, cw ? c.clockwise : c.counter) << c.mode << (cw ? " clockwise" : " counter");
        }
    }
}

TEST_F(PlatD3D, FlatShadingTakesTheFirstVertexColour) {
    Stream s;
    s.State(PD3DRS_SHADEMODE, PD3DSHADE_FLAT);
    s.verts = {V(0, 0, 0xFFFF0000), V(8, 0, 0xFF00FF00), V(8, 8, 0xFF0000FF), V(0, 8, 0xFF00FF00)};
    // The second triangle starts with vertex 3 on purpose. Its first colour is green, while vertex
    // 0 is red and vertex 2 blue, so taking the colour from another position would show.
    s.Triangles({{0, 1, 2, 0}, {3, 0, 2, 0}});
    s.Exit();
    ASSERT_EQ(s.Run(dev), PDD_OK);
    EXPECT_EQ(Pixel(6, 1), 0xF800);
    EXPECT_EQ(Pixel(1, 6), 0x07E0) << "the second triangle's first vertex";
    Clear(0);
    Stream g;   // Gouraud blends them
    g.State(PD3DRS_SHADEMODE, PD3DSHADE_GOURAUD);
    g.verts = s.verts;
    g.Triangles({{0, 1, 2, 0}});
    g.Exit();
    ASSERT_EQ(g.Run(dev), PDD_OK);
    // At (6, 1) the three corners weigh 0.25, 0.625 and 0.125, so only a quarter of the red is
    // left.
    EXPECT_NE(Pixel(6, 1), 0xF800);
}

// Black and white have no bits between two 5-6-5 levels to spread and must stay one single value.
// Grey 0x44 = 68 lies at 68 / 8 = 8.5 in five bits, so its pixels have to be shared out between
// neighbouring levels.
TEST_F(PlatD3D, DitherSpreadsTheLostBitsAndKeepsTheEnds) {
    for (uint32_t grey : {0xFF000000u, 0xFFFFFFFFu, 0xFF444444u}) {
        Clear(0);
        Stream s;
        s.State(PD3DRS_DITHERENABLE, 1);
        FullQuad(s, grey);
        s.Exit();
        ASSERT_EQ(s.Run(dev), PDD_OK);
        std::set<uint16_t> seen;
        double red = 0;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) seen.insert(Pixel(x, y)), red += Pixel(x, y) >> 11;
        if (grey == 0xFF000000u || grey == 0xFFFFFFFFu) {
            EXPECT_EQ(seen.size(), 1u) << std::hex << grey;
        } else {
            EXPECT_GT(seen.size(), 1u);
            // The mean of the sixteen five-bit reds, times 8, is compared with 68. Plain
            // truncation would give 8 * 8 = 64 and still be within the tolerance of 4, so the
            // check for more than one value above is needed too.
            EXPECT_NEAR(red / 16 * 8, 0x44, 4) << "the mean keeps the colour";
        }
    }
}

// Uses the same vertices as the perspective test, with rhw falling from 1 to 0.25. Evenly
// interpolated, column 4 has u = 4/8 and 0.5 * 4 = 2, whereas perspective would pull it down to u
// = 0.2.
TEST_F(PlatD3D, AffineTexturingIgnoresRhw) {
    PlatD3DTexture* t = Texture(4, 1, 0, {0xF800, 0x07E0, 0x001F, 0xFFFF});
    Stream s;
    s.State(PD3DRS_TEXTUREHANDLE, PLAT_D3DTextureHandle(t));
    s.State(PD3DRS_TEXTUREPERSPECTIVE, 0);
    s.verts = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {W, 0, 0.5f, 0.25f, 0xFFFFFFFF, 0, 1, 0},
               {W, H, 0.5f, 0.25f, 0xFFFFFFFF, 0, 1, 1}, {0, H, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
    s.Triangles({{0, 1, 2, 0}, {0, 2, 3, 0}});
    s.Exit();
    ASSERT_EQ(s.Run(dev), PDD_OK);
    EXPECT_EQ(Pixel(4, 3), 0x001F) << "u = 0.5 + a half texel: texel 2, where perspective gives texel 0";
}

TEST_F(PlatD3D, WrappedCoordinatesTakeTheShortWayRound) {
    // u runs 0.9 -> 0.1 across the square: plainly it crosses every texel, wrapped only the seam.
    PlatD3DTexture* t = Texture(4, 1, 0, {0xF800, 0x07E0, 0x001F, 0xFFFF});
    // Unwrapped, u falls by 0.1 per column from 0.9 to 0.2 and passes through all four texels.
    // Wrapped, 0.1 is taken as 1.1, so u rises from 0.9 over 1.0 and touches just the last texel
    // (white) and the first (red).
    for (uint32_t wrap : {0u, 1u}) {
        Clear(0);
        Stream s;
        s.State(PD3DRS_TEXTUREHANDLE, PLAT_D3DTextureHandle(t));
        s.State(PD3DRS_WRAPU, wrap);
        s.verts = {V(0, 0, 0xFFFFFFFF, 0.5f, 0.9f, 0), V(W, 0, 0xFFFFFFFF, 0.5f, 0.1f, 0),
                   V(W, H, 0xFFFFFFFF, 0.5f, 0.1f, 1), V(0, H, 0xFFFFFFFF, 0.5f, 0.9f, 1)};
        s.Triangles({{0, 1, 2, 0}, {0, 2, 3, 0}});
        s.Exit();
        ASSERT_EQ(s.Run(dev), PDD_OK);
        std::set<uint16_t> row;
        for (int x = 0; x < W; x++) row.insert(Pixel(x, 4));
        const std::set<uint16_t> seam = {0xFFFF, 0xF800}, all = {0xF800, 0x07E0, 0x001F, 0xFFFF};
        EXPECT_EQ(row, wrap ? seam : all) << wrap;
    }
}

TEST_F(PlatD3D, LinearFilteringWeighsTheNeighbours) {
    // A 2x1 texture magnified over the square: nearest gives two colours, linear a ramp between.
    PlatD3DTexture* t = Texture(2, 1, 0, {0x0000, 0xF800});
    for (uint32_t filter : {PD3DFILTER_NEAREST, PD3DFILTER_LINEAR}) {
        Clear(0);
        // Clamping keeps the outer columns from being mixed with the texel at the opposite edge,
        // so the row is a plain ramp from black to red.
        Draw(t, {{PD3DRS_TEXTUREMAG, filter}, {PD3DRS_TEXTUREADDRESS, PD3DTADDRESS_CLAMP}});
        std::set<uint16_t> row;
        for (int x = 0; x < W; x++) row.insert(Pixel(x, 4));
        EXPECT_EQ(row.size() > 2, filter == PD3DFILTER_LINEAR) << filter;
    }
}

TEST_F(PlatD3D, DecalAndCopyIgnoreTheVertexColour) {
    PlatD3DTexture* t = Texture(1, 1, 0, {0x07E0});
    for (uint32_t blend : {PD3DTBLEND_MODULATE, PD3DTBLEND_DECAL, PD3DTBLEND_COPY}) {
        Clear(0);
        Draw(t, {{PD3DRS_TEXTUREMAPBLEND, blend}}, 0xFF808080);
        // Modulated, green 255 by grey 128 gives 128, in six bits 32, which is 0x0400. The other
        // two modes hand the texel through unchanged.
        EXPECT_EQ(Pixel(3, 3), blend == PD3DTBLEND_MODULATE ? 0x0400 : 0x07E0) << blend;
    }
}

TEST_F(PlatD3D, EachTextureStoreDrawsItsTexels) {
    struct Case {
        int32_t depth, format;
        uint32_t texel;
        uint16_t pixel;
    };
    // Each texel sets one channel to its full value, so a wrong mask or shift shows as another
    // colour. In the 32-bit store format 2 still has four bits per channel: 0xF0 must come out as
    // 31, where merely shifting 240 would give 30. At depth 8, format 2 reads 0xFC00 as full red,
    // which fits 1-5-5-5 and not 4-4-4-4.
    const Case cases[] = {
        {16, 0, 0x07E0, 0x07E0},        {16, 1, 0xFC00, 0xF800},       {16, 2, 0xF00F, 0x001F},
        {32, 0, 0x0000FC00, 0x07E0},    {32, 1, 0x80F80000, 0xF800},   {32, 2, 0xF00000F0, 0x001F},
        {8, 0, 3, 0x8410 /* entry 3 */}, {8, 2, 0xFC00, 0xF800},
    };
    PlatPaletteEntry entries[256] = {};
    entries[3] = {128, 128, 128, 0};
    PlatDDPalette* palette = nullptr;
    ASSERT_EQ(PLAT_DDCreatePalette(dd, 0x4C, entries, &palette), PDD_OK);
    for (const Case& c : cases) {
        // Has to come before the texture is created, because the depth in force then decides how
        // its texels are stored.
        ASSERT_TRUE(PLAT_D3DSetTextureDepth(c.depth));
        // Picks the texel type by the size of the store: four bytes at depth 32, one byte for the
        // palette format at depth 8, two bytes otherwise. Texture() checks this choice against the
        // device.
        PlatD3DTexture* t = c.depth == 32 ? Texture<uint32_t>(1, 1, c.format, {c.texel})
                            : c.depth == 8 && c.format == 0 ? Texture<uint8_t>(1, 1, c.format, {(uint8_t)c.texel})
                                                             : Texture<uint16_t>(1, 1, c.format, {(uint16_t)c.texel});
        ASSERT_NE(t, nullptr);
        if (c.depth == 8 && c.format == 0) {
            ASSERT_EQ(PLAT_D3DTextureSetPalette(t, palette), PDD_OK);
        }
        Clear(0);
        Draw(t);
        EXPECT_EQ(Pixel(3, 3), c.pixel) << c.depth << " bits, format " << c.format;
    }
    EXPECT_FALSE(PLAT_D3DSetTextureDepth(24));
    PLAT_DDPaletteRelease(palette);
}

// A texture takes over the colours when the palette is set and again when it is told of a change.
// Changing the palette alone leaves the drawn colour red; blue appears only after
// PLAT_D3DTexturePaletteChanged. The draws need no Clear between them, as equal depth passes.
TEST_F(PlatD3D, PaletteTexturesReadTheirPaletteAgainOnlyWhenToldItChanged) {
    ASSERT_TRUE(PLAT_D3DSetTextureDepth(8));
    PlatPaletteEntry entries[256] = {};
    entries[7] = {255, 0, 0, 0};
    PlatDDPalette* palette = nullptr;
    ASSERT_EQ(PLAT_DDCreatePalette(dd, 0x4C, entries, &palette), PDD_OK);
    PlatD3DTexture* t = Texture<uint8_t>(1, 1, 0, {7});
    // At depth 8 only format 0 uses palette indices. Format 1 holds colours of its own in 16 bits,
    // so it refuses a palette.
    EXPECT_EQ(PLAT_D3DTextureSetPalette(Texture(1, 1, 1, {0}), palette), PDD_ERR_INVALIDPIXELFORMAT);
    Draw(t);
    EXPECT_EQ(Pixel(3, 3), 0) << "no palette: black";
    ASSERT_EQ(PLAT_D3DTextureSetPalette(t, palette), PDD_OK);
    Draw(t);
    EXPECT_EQ(Pixel(3, 3), 0xF800);
    entries[7] = {0, 0, 255, 0};
    ASSERT_EQ(PLAT_DDPaletteSetEntries(palette, 0, 256, entries), PDD_OK);
    Draw(t);
    EXPECT_EQ(Pixel(3, 3), 0xF800) << "the entries as they were";
    ASSERT_EQ(PLAT_D3DTexturePaletteChanged(t, 0, 256), PDD_OK);
    Draw(t);
    EXPECT_EQ(Pixel(3, 3), 0x001F);
    PLAT_DDPaletteRelease(palette);
}

// After a loss a lock and a load both fail until the surface is restored. Restoring brings back
// the memory but not the texels, so the caller has to load them again, here from the system-memory
// texture, which was not lost. The depth buffer is lost as well and is restored before the next
// draw.
TEST_F(PlatD3D, VideoMemorySurfacesAreLostAndRestoredEmpty) {
    PlatD3DTexture* video = Texture(1, 1, 0, {0x07E0});
    PlatD3DTexture* system = Texture<uint16_t>(1, 1, 0, {0xF800}, false);
    PLAT_DDTestLoseSurfaces();
    EXPECT_EQ(PLAT_D3DTextureIsLost(video), PDD_ERR_SURFACELOST);
    EXPECT_EQ(PLAT_D3DTextureIsLost(system), PDD_OK);
    EXPECT_EQ(PLAT_D3DZBufferIsLost(zbuffer), PDD_ERR_SURFACELOST);
    void* mem;
    int32_t pitch;
    EXPECT_EQ(PLAT_D3DTextureLock(video, &mem, &pitch), PDD_ERR_SURFACELOST);
    EXPECT_EQ(PLAT_D3DTextureLoad(video, system), PDD_ERR_SURFACELOST);
    ASSERT_EQ(PLAT_D3DTextureRestore(video), PDD_OK);
    ASSERT_EQ(PLAT_D3DZBufferRestore(zbuffer), PDD_OK);
    Draw(video);
    EXPECT_EQ(Pixel(3, 3), 0) << "a restored surface holds nothing";
    ASSERT_EQ(PLAT_D3DTextureLoad(video, system), PDD_OK);
    Draw(video);
    EXPECT_EQ(Pixel(3, 3), 0xF800);
    ASSERT_EQ(PLAT_D3DTextureUnload(video), PDD_OK);
    Draw(video);
    // The red of the previous draw is painted over with black, so an unloaded texture is still
    // drawn and not skipped.
    EXPECT_EQ(Pixel(3, 3), 0) << "unloaded";
}

// The device sets triangles up at once and draws them later, all together: everything that would
// see them waits for them, and nothing changed after a triangle reaches it.
TEST_F(PlatD3D, DrawingHeldBackIsThereBeforeAnythingSeesIt) {
    PlatD3DTexture* red = Texture(1, 1, 0, {0xF800});
    PlatD3DTexture* blue = Texture<uint16_t>(1, 1, 0, {0x001F}, false);
    // Writes the single texel through a lock, the way a caller would. It returns nothing, which is
    // what allows ASSERT inside it.
    auto change = [](PlatD3DTexture* t, uint16_t texel) {
        void* mem;
        int32_t pitch;
        ASSERT_EQ(PLAT_D3DTextureLock(t, &mem, &pitch), PDD_OK);
        *(uint16_t*)mem = texel;
        PLAT_D3DTextureUnlock(t);
    };
    // A texture changed after the draw: written into, loaded over, keyed, unloaded.
    Draw(red);
    change(red, 0x07E0);
    EXPECT_EQ(Pixel(3, 3), 0xF800) << "the texel as it was when drawn";
    Draw(red);
    ASSERT_EQ(PLAT_D3DTextureLoad(red, blue), PDD_OK);
    EXPECT_EQ(Pixel(3, 3), 0x07E0);
    // By now the texture holds the blue texel loaded over it. The key is green during the draw, so
    // blue is drawn. If the key were looked up only when the triangles are rasterised, the later
    // key 0x001F would drop them and leave the green of the draw before.
    ASSERT_EQ(PLAT_D3DTextureSetColorKey(red, 0x07E0), PDD_OK);
    Draw(red, {{PD3DRS_COLORKEYENABLE, 1}});
    ASSERT_EQ(PLAT_D3DTextureSetColorKey(red, 0x001F), PDD_OK);
    EXPECT_EQ(Pixel(3, 3), 0x001F) << "keyed out only after it was drawn";
    Clear(0);
    Draw(red, {{PD3DRS_COLORKEYENABLE, 0}});
    ASSERT_EQ(PLAT_D3DTextureUnload(red), PDD_OK);
    EXPECT_EQ(Pixel(3, 3), 0x001F) << "unloaded after it was drawn";
    // A clear between two draws comes between them; the count waits for the drawing.
    change(red, 0xF800);
    const uint64_t before = PLAT_D3DPixelsWritten(dev);
    Draw(red);
    ASSERT_EQ(PLAT_D3DViewportClear(dev, nullptr, PD3DCLEAR_TARGET | PD3DCLEAR_ZBUFFER, 0x0010), PDD_OK);
    Stream s;
    s.State(PD3DRS_TEXTUREHANDLE, 0);
    // Depth 0.9 lies behind the first quad's 0.5, so these pixels appear only if the clear took
    // effect after the first quad and before this one. The square from 2 to 4 covers 2 * 2 = 4
    // pixels.
    s.verts = {V(2, 2, 0xFFFFFFFF, 0.9f), V(4, 2, 0xFFFFFFFF, 0.9f), V(4, 4, 0xFFFFFFFF, 0.9f), V(2, 4, 0xFFFFFFFF, 0.9f)};
    s.Triangles({{0, 1, 2, 0}, {0, 2, 3, 0}});
    s.Exit();
    ASSERT_EQ(s.Run(dev), PDD_OK);
    // 64 pixels of the full quad and 4 of the small one make 68. The clear in between is not
    // counted, and reading the counter waits for the triangles still held back.
    EXPECT_EQ(PLAT_D3DPixelsWritten(dev) - before, (uint64_t)(W * H + 4));
    EXPECT_EQ(Pixel(3, 3), 0xFFFF) << "behind the first draw's depth, which the clear took away";
    EXPECT_EQ(Pixel(6, 6), 0x0010);
    // A copy of the target, and the target and a texture released, with a draw waiting.
    Draw(red);
    PlatDDSurface* copy = DD_Rgb565Target(dd, W, H);
    ASSERT_NE(copy, nullptr);
    // The copy reads the target without locking it, so the blit as well has to bring out the
    // waiting draw first.
    ASSERT_EQ(PLAT_DDSurfaceBltFast(copy, 0, 0, target, nullptr, 0), PDD_OK);
    void* mem;
    int32_t pitch;
    ASSERT_EQ(PLAT_DDSurfaceLock(copy, PDDLOCK_WAIT, &mem, &pitch), PDD_OK);
    EXPECT_EQ(((uint16_t*)mem)[0], 0xF800);
    PLAT_DDSurfaceUnlock(copy);
    PLAT_DDSurfaceRelease(copy);
    Draw(red);
    PLAT_D3DTextureRelease(red);
    // The texture was the first one created and so stands at the front of the list. It is already
    // released and must not be released again by TearDown.
    textures.erase(textures.begin());
    EXPECT_EQ(Pixel(3, 3), 0xF800);
}

// More triangles than the device holds back at once are drawn in their order.
TEST_F(PlatD3D, ManyTrianglesAreDrawnInTheirOrder) {
    // Four vertices per quad make 24000, which still fits the 16-bit indices, and the 12000
    // triangles fit the 16-bit count of one instruction.
    constexpr int32_t QUADS = 6000;   // 12000 triangles, over the 8192 held back
    Stream s;
    s.State(PD3DRS_TEXTUREHANDLE, 0);
    // Depth must not decide anything here: each quad covers the whole frame, so the colour left at
    // the end depends on the drawing order alone.
    s.State(PD3DRS_ZFUNC, PD3DCMP_ALWAYS);
    std::vector<PlatD3DTriangle> tris;
    for (int32_t i = 0; i < QUADS; i++) {
        // The shift binds tighter than the OR: the upper 24 bits of the product become the colour
        // and the alpha stays 0xFF. The multiplication spreads neighbouring numbers over very
        // different colours, so quads out of order are likely to show.
        const uint32_t c = 0xFF000000u | (uint32_t)i * 2654435761u >> 8;
        const uint16_t b = (uint16_t)s.verts.size();
        for (PlatD3DTLVertex v : {V(0, 0, c), V(W, 0, c), V(W, H, c), V(0, H, c)}) s.verts.push_back(v);
        tris.push_back({b, (uint16_t)(b + 1), (uint16_t)(b + 2), 0});
        tris.push_back({b, (uint16_t)(b + 2), (uint16_t)(b + 3), 0});
    }
    s.Triangles(tris);
    s.Exit();
    ASSERT_EQ(s.Run(dev), PDD_OK);
    const uint32_t last = (uint32_t)(QUADS - 1) * 2654435761u >> 8;
    // Turns the last quad's 8-bit channels into 5-6-5 by keeping the top five, six and five bits
    // of red, green and blue.
    const uint16_t expect = (uint16_t)(((last >> 19) & 31) << 11 | ((last >> 10) & 63) << 5 | ((last >> 3) & 31));
    EXPECT_EQ(Pixel(0, 0), expect);
    EXPECT_EQ(Pixel(7, 7), expect);
    // Proves that nothing was dropped when the store filled up: 6000 quads of 64 pixels are 384000
    // pixels, each quad covering each pixel once.
    EXPECT_EQ(PLAT_D3DPixelsWritten(dev), (uint64_t)QUADS * W * H);
}

TEST_F(PlatD3D, AViewportClearsItsRectangleToItsMaterial) {
    PlatD3DViewport* vp = nullptr;
    PlatD3DMaterial* m = nullptr;
    ASSERT_EQ(PLAT_D3DCreateViewport(dev, &vp), PDD_OK);
    ASSERT_EQ(PLAT_D3DCreateMaterial(dev, &m), PDD_OK);
    // The first four numbers are the rectangle: from (2, 2), four wide and four high, hence pixels
    // 2 to 5. The second set below starts at 6, so 6 + 4 = 10 runs past the 8-pixel target and is
    // refused.
    const PlatD3DViewportData data = {2, 2, 4, 4, 2, 2, 1, 1, 0, 1};
    EXPECT_EQ(PLAT_D3DViewportSetData(vp, &data), PDD_D3D_SETVIEWPORTDATA_FAILED) << "not added yet";
    ASSERT_EQ(PLAT_D3DDeviceAddViewport(dev, vp), PDD_OK);
    const PlatD3DViewportData outside = {6, 6, 4, 4, 2, 2, 1, 1, 0, 1};
    EXPECT_EQ(PLAT_D3DViewportSetData(vp, &outside), PDD_D3D_SETVIEWPORTDATA_FAILED);
    ASSERT_EQ(PLAT_D3DViewportSetData(vp, &data), PDD_OK);
    ASSERT_EQ(PLAT_D3DMaterialSet(m, 0, 1, 0, 0), PDD_OK);
    ASSERT_EQ(PLAT_D3DViewportSetBackground(vp, PLAT_D3DMaterialHandle(m)), PDD_OK);
    // Without a rectangle the clear covers the viewport's own area. The colour comes from the
    // background material, pure green, so 0x07E0.
    ASSERT_EQ(PLAT_D3DViewportClear(vp, nullptr, PD3DCLEAR_TARGET), PDD_OK);
    EXPECT_EQ(Pixel(2, 2), 0x07E0);
    EXPECT_EQ(Pixel(5, 5), 0x07E0);
    EXPECT_EQ(Pixel(1, 1), 0) << "outside the viewport";
    EXPECT_EQ(Pixel(6, 6), 0);
    EXPECT_EQ(PLAT_D3DBeginScene(dev), PDD_OK);
    // A refused second begin does not open another level: the one end below closes the scene, and
    // the next end is already an error.
    EXPECT_EQ(PLAT_D3DBeginScene(dev), PDD_D3D_SCENE_IN_SCENE);
    EXPECT_EQ(PLAT_D3DEndScene(dev), PDD_OK);
    EXPECT_EQ(PLAT_D3DEndScene(dev), PDD_D3D_SCENE_NOT_IN_SCENE);
    PLAT_D3DMaterialRelease(m);
    PLAT_D3DViewportRelease(vp);
}

TEST_F(PlatD3D, TheLimitsAreReportedAndKept) {
    // Set after the device exists, and still binding for it. Both limits are inclusive: 4096 bytes
    // and 12 vertices pass, one more of either is refused.
    PLAT_D3DTestSetLimits(4096, 12);
    PlatD3DDeviceDesc desc{};
    PLAT_D3DEnumDevices(
        dd, [](const PlatGuid*, const char*, const char*, const PlatD3DDeviceDesc* d, void* u) { *(PlatD3DDeviceDesc*)u = *d; },
        &desc);
    EXPECT_EQ(desc.flags, (uint32_t)(PD3DDD_MAXBUFFERSIZE | PD3DDD_MAXVERTEXCOUNT));
    EXPECT_EQ(desc.maxBufferSize, 4096u);
    EXPECT_EQ(desc.maxVertexCount, 12u);
    PlatD3DExecuteBuffer* eb = nullptr;
    EXPECT_EQ(PLAT_D3DCreateExecuteBuffer(dev, 4097, &eb), PDD_D3D_EXECUTE_CREATE_FAILED);
    ASSERT_EQ(PLAT_D3DCreateExecuteBuffer(dev, 4096, &eb), PDD_OK);
    PLAT_D3DExecuteBufferRelease(eb);
    Stream s;
    for (int i = 0; i < 13; i++) s.verts.push_back(V(0, 0));
    s.Exit();
    // The 13 vertices and the exit take 13 * 32 + 4 = 420 bytes, far below the buffer limit, so it
    // is the vertex count that fails. It counts even though no instruction uses the vertices.
    EXPECT_EQ(s.Run(dev), PDD_D3D_EXECUTE_FAILED) << "13 vertices";
    s.verts.pop_back();
    EXPECT_EQ(s.Run(dev), PDD_OK);
}

}  // namespace
