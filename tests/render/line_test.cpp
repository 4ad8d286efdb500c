// 3D lines: the Bresenham walk and its clamps, blending and depth, the variant without depth, the
// Direct3D band, and the bolt effects' strands and segments.
#include "game/game.h"
#include "world/world.h"
#include "tests/render/part_frame.h"

namespace {

using parttest::Blend;
using parttest::FlatPolys;
using parttest::ParticleTest;

using Pixels = std::vector<std::pair<i32, i32>>;

// Tests name their ends as screen points and ScreenPoint turns them into world points. It reads
// the centre and scale of the view, so UseFrame must run before Line.
class LineTest : public ParticleTest {
protected:
    // Side planes every point passes, so that the clamps, not the frustum, decide at the edges.
    static void WideFrustum() {
        // Each side plane copies plane 4 for its normal and then takes a distance of -1e30. This
        // has to follow UseFrame, which sets the view up again.
        for (i32 i = 0; i < 4; i++) rv_FrustumPlanes[i] = rv_FrustumPlanes[4], rv_FrustumPlanes[i].dist = -1e30f;
    }

    // A line between two screen points at depth z, drawn inside the frame.
    void Line(f32 x0, f32 y0, f32 x1, f32 y1, u32 flags = 0, f32 z = 100, bool depthTest = true) {
        f32 a[3], b[3];
        ScreenPoint(x0, y0, z, a);
        ScreenPoint(x1, y1, z, b);
        // The drawing call runs with the FPU in single precision, and the default comes back
        // before an expectation does its own arithmetic.
        SYS_SetFPUSingle();
        if (depthTest)
            RV_Draw3DLine(a, b, 77, flags);
        else
            RV_Draw3DLineNoZ(a, b, 77, flags);
        SYS_SetFPUDefault();
    }
};

// The ends lie a quarter past a pixel, so a small error in projecting them does not move them to a
// neighbour. In the x-major case the row rises 2 over 4 columns: at column 1 it is halfway and
// already steps, giving 0, 1, 1, 2, 2. The backwards case steps halfway as well, counted from its
// first end at row 4, so row 2 is already in column 2.
TEST_F(LineTest, Shapes) {
    struct Case {
        const char* what;
        f32 x0, y0, x1, y1;
        Pixels pixels;
    } cases[] = {
        {"coincident ends", 5.25f, 5.25f, 5.25f, 5.25f, {}},
        {"one column apart", 5.25f, 5.25f, 6.25f, 5.25f, {{5, 5}, {6, 5}}},
        {"column -1 drawn from 1", -1.25f, 5.25f, 4.25f, 5.25f, {{1, 5}, {2, 5}, {3, 5}, {4, 5}}},
        {"45 degrees", 2.25f, 2.25f, 5.25f, 5.25f, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"x-major", 0.25f, 0.25f, 4.25f, 2.25f, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"y-major backwards", 3.25f, 4.25f, 2.25f, 0.25f, {{2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 4}}},
        {"row beyond the bottom", 8.25f, 13.25f, 8.25f, 30.25f, {{8, 13}, {8, 14}, {8, 15}}},
    };
    for (const Case& c : cases) {
        // A fresh frame per case keeps pixels of the last line out of Written, which lists them in
        // row order and not in the order drawn.
        UseFrame(16, 16);
        WideFrustum();
        Line(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(Written(), c.pixels) << c.what;
    }
}

// The line's colour is 77 and the background 5. Blend(77, 5) is 554 & 255 = 42 and Blend(5, 77) is
// 266 & 255 = 10, so swapped table indices would show.
TEST_F(LineTest, BlendsAndDepth) {
    struct Case {
        const char* what;
        u32 flags;
        i32 depthOffset;   // of the z-buffer against the line's depth
        u8 pixel;
        bool depthRaised;
    } cases[] = {
        {"opaque", 0, -1, 77, true},
        {"opaque at equal depth", 0, 0, 5, false},
        {"row = line colour", AF_TRANS150, -1, Blend(77, 5), false},
        {"row = pixel", AF_TRANS100, -1, Blend(5, 77), false},
        {"both bits blend as 0x200", AF_TRANS150 | AF_TRANS100, -1, Blend(77, 5), false},
        {"blended behind", AF_TRANS150, 1, 5, false},
    };
    for (const Case& c : cases) {
        UseFrame(16, 16, 5);
        // Greater depth values are nearer: an offset of -1 puts the buffer just behind the line, 0
        // level with it and 1 just in front.
        u16 z = (u16)(DepthAt(100) + c.depthOffset);
        for (i32 x = 0; x < 16; x++) rv_ZBufferOffset[5][x] = z;
        Line(3.25f, 5.25f, 9.25f, 5.25f, c.flags);
        EXPECT_EQ(Pixel(6, 5), c.pixel) << c.what;
        // Only the opaque line that passes the test raises the depth; a blended one leaves the
        // buffer as it found it.
        EXPECT_EQ(Depth(6, 5), c.depthRaised ? DepthAt(100) : z) << c.what;
    }
}

TEST_F(LineTest, WithoutDepthEveryPixelIsWrittenAndItsDepthCleared) {
    UseFrame(16, 16, 5);
    // 65535 is the nearest depth there is, so a depth test would reject the whole line. The pixels
    // still come out as plain 77, which shows that the blend flag has no effect here either.
    for (i32 x = 0; x < 16; x++) rv_ZBufferOffset[5][x] = 65535;
    Line(3.25f, 5.25f, 9.25f, 5.25f, AF_TRANS150, 100, false);
    EXPECT_EQ(Pixel(3, 5), 77);
    EXPECT_EQ(Pixel(9, 5), 77);
    EXPECT_EQ(Depth(9, 5), 0);
    // Column 10 is one past the far end and keeps its depth.
    EXPECT_EQ(Depth(10, 5), 65535);
}

TEST_F(LineTest, TheDepthFallsShortOfTheFarEndAlongADiagonal) {
    UseFrame(64, 64);
    f32 a[3], b[3];
    ScreenPoint(10.25f, 10.25f, 100, a);
    ScreenPoint(40.25f, 40.25f, 200, b);
    SYS_SetFPUSingle();
    RV_Draw3DLine(a, b, 77, 0);
    SYS_SetFPUDefault();
    EXPECT_EQ(Depth(10, 10), DepthAt(100));
    // The stored value falls as the line recedes from 100 to 200, yet at the last pixel it is
    // still greater, so nearer, than the far end's own depth.
    EXPECT_GT(Depth(40, 40), DepthAt(200));
}

TEST_F(LineTest, Direct3DDrawsAnOpaqueBandBothWaysWhateverTheFlags) {
    UseHardware(320, 200);
    const f32 a[3] = {-10, 0, -100}, b[3] = {10, 0, -100};
    RV_Draw3DLine(a, b, 3, AF_TRANS150);
    ASSERT_EQ(FlatPolys().size(), 2u);
    const auto& front = FlatPolys()[0];
    const auto& back = FlatPolys()[1];
    EXPECT_EQ(front.blended, 0);
    EXPECT_EQ(back.blended, 0);
    ASSERT_EQ(front.vertices.size(), 4u);
    // A point 10 to the side at depth 100 lands a tenth of the scale from the centre, which is at
    // 0 in these coordinates. The band is 2 high, from 0 to 2.
    f32 x = 10.0f / 100 * rv_XScale;
    const f32 expect[4][2] = {{-x, 0}, {x, 0}, {x, 2}, {-x, 2}};
    for (i32 i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(front.vertices[i].sx, expect[i][0]) << i;
        EXPECT_FLOAT_EQ(front.vertices[i].sy, expect[i][1]) << i;
        // The same band in reverse order.
        EXPECT_FLOAT_EQ(back.vertices[3 - i].sx, front.vertices[i].sx);
        EXPECT_FLOAT_EQ(back.vertices[3 - i].sy, front.vertices[i].sy);
    }
    EXPECT_EQ(front.vertices[0].color, 255u << 24);
    EXPECT_FLOAT_EQ(front.vertices[0].rhw, 0.01f);
    FlatPolys().clear();
    // A line without length records no polygon.
    RV_Draw3DLine(a, a, 3, 0);
    EXPECT_TRUE(FlatPolys().empty());
}

// The bolt is 100 long, so a segment of 10 gives 10 lines a strand: 4 strands x 10 lines x 2
// polygons = 80. A strand count of 0 stands for 4, and 257 cut to a byte is 1, hence 20.
TEST_F(LineTest, BoltStrandsAndSegments) {
    struct Case {
        const char* what;
        bool jagged;
        i32 strands;
        f32 segment;
        size_t polys;   // two per line
    } cases[] = {
        {"4 strands of 10 lines", false, 0, 10, 80}, {"2 strands", false, 2, 10, 40},
        {"negative strands", false, -1, 10, 0},     {"segment of 0", false, 2, 0, 0},
        {"negative segment", false, 2, -5, 0},      {"jagged", true, 0, 10, 80},
        {"strands as a byte", true, 257, 10, 20},
    };
    UseHardware(320, 200);
    const f32 a[3] = {-50, 0, -100}, b[3] = {50, 0, -100};
    for (const Case& c : cases) {
        FlatPolys().clear();
        i32 before = M_GetRandomIndex();
        if (c.jagged)
            RV_DrawJaggedBeam(a, b, 3, 0, c.strands, 0, c.segment);
        else
            RV_DrawLightning(a, b, 3, 0, c.strands, 0, c.segment);
        EXPECT_EQ(FlatPolys().size(), c.polys) << c.what;
        if (!c.polys) {
            // A bolt that draws nothing must not use up random numbers either, or the draws after
            // it would shift.
            EXPECT_EQ(M_GetRandomIndex(), before) << c.what;
        }
    }
    FlatPolys().clear();
    RV_DrawTriangleSpiral(a, b, 3, 0, 0, 10, 0, 1, 5);
    EXPECT_TRUE(FlatPolys().empty());
    // Four triangles, the first of size zero: three of three lines each.
    RV_DrawTriangleSpiral(a, b, 3, 0, 4, 20, 0, 1, 5);
    // Three triangles x 3 lines x 2 polygons a line = 18.
    EXPECT_EQ(FlatPolys().size(), 18u);
}

TEST_F(LineTest, SchemeBoltsTakeAColumnPerStrand) {
    UseHardware(320, 200);
    u8 r, g, b;
    VID_GetPaletteColor(0, &r, &g, &b);
    const f32 from[3] = {-50, 0, -100}, to[3] = {50, 0, -100};
    M_SetRandomIndex(0);
    // A segment of 200 on a bolt of 100 leaves one line for the strand, so two polygons.
    RV_DrawLightning(from, to, 13, RV_LINE_SCHEMECOLOUR, 1, 0, 200);
    EXPECT_EQ(M_GetRandomIndex(), 1);   // one draw for the strand's colour
    EXPECT_EQ(FlatPolys().size(), 2u);
}

}  // namespace
