// The sprite span drawers on one-row frames: which pixel and depth each writes for a texel and a
// stored depth, golden rows over a set gradient, and the shadow's table entry.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "core/mathlib.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"

namespace cinder {
namespace {

constexpr u8 SCREEN = 50;     // what the frame holds before a drawer runs
constexpr u8 TEXEL = 5;

u8 Lit(u8 texel) { return (u8)(texel + 100); }               // colour-map row 32
u8 Translate(u8 texel) { return (u8)(255 - texel); }
u8 Table(u32 row, u32 col) { return (u8)((row * 7 + col * 3) | 1); }

class SpriteSpanTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = {rv_RenderOffset, rv_ZBufferOffset, rv_ColorMap, rv_TransTable};
        colormap.assign(64 * 256, 0);
        for (i32 r = 0; r < 64; r++)
            for (i32 i = 0; i < 256; i++) colormap[(size_t)r * 256 + (size_t)i] = r == 32 ? Lit((u8)i) : (u8)r;
        trans.resize(65536);
        for (u32 r = 0; r < 256; r++)
            for (u32 c = 0; c < 256; c++) trans[r * 256 + c] = Table(r, c);
        for (i32 i = 0; i < 256; i++) translation[i] = Translate((u8)i);
        rv_ColorMap = colormap.data();
        rv_TransTable = trans.data();
        rv_SpriteColormap = nullptr;
        rv_SpriteTranslation = translation;
        rv_ShadowColor = 1;
        Frame(16);
        // One texel per pixel at depth 100, picture column = screen column.
        Gradient(1.0f, 0.0f);
        Picture(40, 2, TEXEL);
    }
    void TearDown() override {
        rv_RenderOffset = saved.render;
        rv_ZBufferOffset = saved.zrows;
        rv_ColorMap = saved.colormap;
        rv_TransTable = saved.trans;
        rv_SpriteColormap = nullptr;
        rv_SpriteTranslation = nullptr;
        rv_SpritePixels = nullptr;
    }
    void Frame(i32 width) {
        pixels.assign((size_t)width, SCREEN);
        depth.assign((size_t)width, 0);
        row = pixels.data();
        zrow = depth.data();
        rv_RenderOffset = &row;
        rv_ZBufferOffset = &zrow;
    }
    // s advances by texelsPerPixel per pixel from sOffset at column 0; depth 100 everywhere; t = 0.
    void Gradient(f32 texelsPerPixel, f32 sOffset) {
        f32 zi = 0.01f;
        rv_ZiStepX = rv_ZiStepY = 0;
        rv_ZiOrigin = zi;
        rv_SdivzStepX = zi * texelsPerPixel;
        rv_SdivzStepY = rv_SdivzOrigin = 0;
        rv_TdivzStepX = rv_TdivzStepY = rv_TdivzOrigin = 0;
        rv_SAdjust = (i32)(sOffset * 65536);
        rv_TAdjust = 0;
    }
    // Row 0 holds column + 1 unless every texel is `fill` (fill != 0 gives a flat picture).
    void Picture(i32 w, i32 h, i32 fill) {
        texels.assign((size_t)(w * h), (u8)fill);
        if (fill < 0)
            for (i32 c = 0; c < w; c++) texels[(size_t)c] = (u8)(c + 1);
        rv_SpritePixels = texels.data();
        rv_SpriteWidth = (f32)w;
        rv_SpriteHeight = (f32)h;
        rv_SurfaceMaxS = 65536 * (w - 1) - 1;
        rv_SurfaceMaxT = 65536 * (h - 1) - 1;
    }
    // The depth the sprite stores where nothing was nearer.
    u16 SpriteDepth() {
        std::vector<u16> keep = depth;
        std::fill(depth.begin(), depth.end(), 0);
        std::vector<u8> keepPixels = pixels;
        RV_DrawSpriteSpan(0, 1, 0);
        u16 d = depth[0];
        depth = keep;
        pixels = keepPixels;
        return d;
    }
    struct Saved {
        u8** render;
        u16** zrows;
        u8* colormap;
        u8* trans;
    } saved;
    std::vector<u8> colormap, trans, texels, pixels;
    std::vector<u16> depth;
    u8 translation[256];
    u8* row = nullptr;
    u16* zrow = nullptr;
};

struct DrawerCase {
    const char* name;
    SpriteSpanDrawer draw;
    u8 pixel;          // written over SCREEN where the texel TEXEL passes
    bool writesDepth;
};

TEST_F(SpriteSpanTest, EachDrawerByTexelAndDepth) {
    const u8 lit = Lit(TEXEL), litT = Lit(Translate(TEXEL));
    const DrawerCase drawers[] = {
        {"Span", RV_DrawSpriteSpan, lit, true},
        {"Translated", RV_DrawSpriteSpanTranslated, litT, true},
        {"Blend", RV_DrawSpriteSpanBlend, Table(lit, SCREEN), false},
        {"BlendInv", RV_DrawSpriteSpanBlendInv, Table(SCREEN, lit), false},
        {"Shadow", RV_DrawSpriteSpanShadow, Table(1, SCREEN), false},
        {"BlendTranslated", RV_DrawSpriteSpanBlendTranslated, Table(litT, SCREEN), false},
        {"BlendInvTranslated", RV_DrawSpriteSpanBlendInvTranslated, Table(SCREEN, litT), false},
        {"Affine", RV_DrawSpriteSpanAffine, lit, true},
    };
    const u16 d = SpriteDepth();
    ASSERT_GT(d, 1);
    enum Case { TEXEL0, LESS, EQUAL, GREATER };
    for (const DrawerCase& c : drawers)
        for (Case k : {TEXEL0, LESS, EQUAL, GREATER}) {
            Picture(40, 2, k == TEXEL0 ? 0 : TEXEL);
            u16 stored = k == LESS ? d - 1 : k == GREATER ? d + 1 : d;
            std::fill(pixels.begin(), pixels.end(), SCREEN);
            std::fill(depth.begin(), depth.end(), stored);
            c.draw(2, 6, 0);
            bool drawn = k == LESS || k == EQUAL;
            for (i32 x = 0; x < 16; x++) {
                bool in = x >= 2 && x < 6 && drawn;
                SCOPED_TRACE(::testing::Message() << c.name << " case " << k << " column " << x);
                EXPECT_EQ(pixels[(size_t)x], in ? c.pixel : SCREEN);
                EXPECT_EQ(depth[(size_t)x], in && c.writesDepth ? d : stored);
            }
        }
}

// Runs of 16 wholly behind the depth buffer are passed over: a single pixel level with what is
// stored still draws, wherever it lies in the run and whichever way the depth runs.
TEST_F(SpriteSpanTest, OnePixelLevelWithTheBufferDrawsInAHiddenRow) {
    Frame(32);
    Picture(40, 2, TEXEL);
    struct Slope {
        f32 zi, step;
    };
    for (Slope g : {Slope{0.01f, 0.0001f}, Slope{0.0132f, -0.0001f}})
        for (i32 open : {-1, 0, 7, 15, 16, 31}) {
            rv_ZiOrigin = g.zi, rv_ZiStepX = g.step;
            std::fill(depth.begin(), depth.end(), 0);
            RV_DrawSpriteSpan(0, 32, 0);
            const std::vector<u16> drawn = depth;
            for (i32 x = 0; x < 32; x++) depth[(size_t)x] = (u16)(drawn[(size_t)x] + (x == open ? 0 : 1));
            std::fill(pixels.begin(), pixels.end(), SCREEN);
            RV_DrawSpriteSpan(0, 32, 0);
            for (i32 x = 0; x < 32; x++) {
                SCOPED_TRACE(::testing::Message() << "step " << g.step << " open " << open << " column " << x);
                ASSERT_LT(drawn[(size_t)x], 65535);
                EXPECT_EQ(pixels[(size_t)x], x == open ? Lit(TEXEL) : SCREEN);
                EXPECT_EQ(depth[(size_t)x], drawn[(size_t)x] + (x == open ? 0 : 1));
            }
        }
}

TEST_F(SpriteSpanTest, EmptySpanDrawsNothing) {
    Picture(40, 2, TEXEL);
    for (SpriteSpanDrawer draw : {RV_DrawSpriteSpan, RV_DrawSpriteSpanBlendTranslated, RV_DrawSpriteSpanAffine}) {
        draw(3, 3, 0);
        EXPECT_EQ(pixels, std::vector<u8>(16, SCREEN));
        EXPECT_EQ(depth, std::vector<u16>(16, 0));
    }
}

// Picture columns a row shows: the perspective drawers interpolate linearly between clamped run
// ends; the affine drawer steps from the first to the last pixel's coordinate over n pixels.
struct GoldenRow {
    const char* name;
    SpriteSpanDrawer draw;
    std::vector<i32> columns;
};

void ExpectColumns(const std::vector<u8>& pixels, const GoldenRow& g, bool translatedBlend) {
    ASSERT_EQ(pixels.size(), g.columns.size());
    for (size_t x = 0; x < pixels.size(); x++) {
        u8 texel = (u8)(g.columns[x] + 1);
        u8 want = translatedBlend ? Table(Lit(Translate(texel)), SCREEN) : Lit(texel);
        EXPECT_EQ(pixels[x], want) << g.name << " column " << x;
    }
}

// Half a texel per pixel over exactly 16 pixels: one last run whose step comes from the division.
TEST_F(SpriteSpanTest, GoldenRowsOf16) {
    Picture(40, 2, -1);
    Gradient(0.5f, 0.0f);
    const GoldenRow rows[] = {
        {"Span", RV_DrawSpriteSpan, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}},
        {"Affine", RV_DrawSpriteSpanAffine, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7}},
    };
    for (const GoldenRow& g : rows) {
        std::fill(pixels.begin(), pixels.end(), SCREEN);
        std::fill(depth.begin(), depth.end(), 0);
        g.draw(0, 16, 0);
        ExpectColumns(pixels, g, false);
    }
}

// 37 pixels (two full runs and 5) over a 24-texel picture: the perspective drawers never pass
// column 22, the affine drawer reaches column 23.
TEST_F(SpriteSpanTest, GoldenRowsOf37ClampAtThePictureEdge) {
    Frame(37);
    Picture(24, 2, -1);
    Gradient(1.0f, 0.0f);
    const std::vector<i32> perspective = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                          13, 14, 15, 16, 16, 16, 17, 17, 18, 18, 19, 19, 19,
                                          20, 20, 21, 21, 22, 22, 22, 22, 22, 22, 22};
    const GoldenRow rows[] = {
        {"Span", RV_DrawSpriteSpan, perspective},
        {"BlendTranslated", RV_DrawSpriteSpanBlendTranslated, perspective},
        {"Affine", RV_DrawSpriteSpanAffine, {0,  0,  1,  1,  2,  3,  3,  4,  5,  5,  6,  7,  7,  8,  9,  9,  10, 11, 11,
                                             12, 12, 13, 14, 14, 15, 16, 16, 17, 18, 18, 19, 20, 20, 21, 22, 22, 23}},
    };
    for (const GoldenRow& g : rows) {
        std::fill(pixels.begin(), pixels.end(), SCREEN);
        std::fill(depth.begin(), depth.end(), 0);
        g.draw(0, 37, 0);
        ExpectColumns(pixels, g, g.draw == RV_DrawSpriteSpanBlendTranslated);
    }
}

// A coordinate just inside the left edge and falling: the run's steps would pass below column 0,
// so the picture's first column repeats instead of reading before the picture.
TEST_F(SpriteSpanTest, FallingCoordinatesStopAtThePictureEdge) {
    Frame(37);
    Picture(24, 2, -1);
    Gradient(-1.0f, 10.0f / 65536);
    for (SpriteSpanDrawer draw : {RV_DrawSpriteSpan, RV_DrawSpriteSpanBlendInvNoZ}) {
        std::fill(pixels.begin(), pixels.end(), SCREEN);
        draw(0, 37, 0);
        for (i32 x = 0; x < 37; x++) {
            u8 want = draw == RV_DrawSpriteSpan ? Lit(1) : Table(SCREEN, Lit(1));
            EXPECT_EQ(pixels[(size_t)x], want) << x;
        }
    }
}

TEST_F(SpriteSpanTest, ShadowIsTheTableEntryOfRowOneWhateverTheTexel) {
    for (u8 texel : {1, 77, 255}) {
        Picture(40, 2, texel);
        for (i32 x = 0; x < 16; x++) pixels[(size_t)x] = (u8)(x * 9);
        std::fill(depth.begin(), depth.end(), 0);
        RV_DrawSpriteSpanShadow(0, 16, 0);
        for (i32 x = 0; x < 16; x++) EXPECT_EQ(pixels[(size_t)x], trans[256 + (size_t)(x * 9)]) << (i32)texel;
    }
}

TEST_F(SpriteSpanTest, ShadeAndNoDepthMembers) {
    const u16 d = SpriteDepth();
    // The shade drawer's texel is a light level (capped at 63) choosing a colour-map row.
    for (u8 level : {10, 31, 90}) {
        Picture(40, 2, level);
        std::fill(pixels.begin(), pixels.end(), SCREEN);
        std::fill(depth.begin(), depth.end(), d);
        RV_DrawSpriteSpanShade(0, 4, 0);
        i32 lvl = level > 63 ? 63 : level;
        EXPECT_EQ(pixels[0], colormap[(size_t)(63 - lvl) * 256 + SCREEN]);
        EXPECT_EQ(depth[0], d);
    }
    // Behind everything, the no-depth member still draws.
    Picture(40, 2, TEXEL);
    std::fill(pixels.begin(), pixels.end(), SCREEN);
    std::fill(depth.begin(), depth.end(), 65535);
    RV_DrawSpriteSpanBlendInvNoZ(0, 4, 0);
    EXPECT_EQ(pixels[3], Table(SCREEN, Lit(TEXEL)));
    EXPECT_EQ(depth[3], 65535);
}

// With a colour map whose row r maps every index to r, a lit pixel tells its row.
TEST_F(SpriteSpanTest, ColormapRowChoosesTheLight) {
    for (i32 r : {0, 13, 63}) {
        rv_SpriteColormap = rv_ColorMap + r * 256;
        std::fill(depth.begin(), depth.end(), 0);
        RV_DrawSpriteSpan(0, 1, 0);
        EXPECT_EQ(pixels[0], r);
    }
}

}  // namespace
}  // namespace cinder
