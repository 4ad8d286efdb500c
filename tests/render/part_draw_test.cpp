// Drawing particles: the near limit, sizes at two resolutions, the cross-shaped blob, the strict depth
// test, the blended fill, the frame's rounding, and the Direct3D triangles and hexagons.
#include "tests/render/part_frame.h"

namespace {

using parttest::Blend;
using parttest::FlatPolys;
using parttest::ParticleTest;

// At takes a screen position and a depth, so expected pixels can be read off its arguments.
// UseFrame must come first, as it sets the centre and scale that ScreenPoint reads.
class PartDrawTest : public ParticleTest {
protected:
    Particle* At(f32 x, f32 y, f32 z, i32 type = PE_SINGLE, u32 colour = 77, f32 life = 1) {
        f32 p[3];
        ScreenPoint(x, y, z, p);
        return RV_SpawnParticle(type, p, nullptr, colour, life, 0);
    }
    void Draw() {
        // Single precision, as in a frame; the pixel edges expected below depend on how the box is
        // rounded.
        SYS_SetFPUSingle();
        RV_DrawParticles();
        SYS_SetFPUDefault();
    }
};

// The limit itself is excluded: a particle at 20.0 leaves the frame empty, one at 20.01 is drawn.
TEST_F(PartDrawTest, ParticlesAtTwentyUnitsOrLessAreNotDrawn) {
    UseFrame(320, 200);
    At(100.6f, 50.6f, 20.0f);
    Draw();
    EXPECT_TRUE(Written().empty());
    At(100.6f, 50.6f, 20.01f);
    Draw();
    EXPECT_FALSE(Written().empty());
}

TEST_F(PartDrawTest, AFarParticleKeepsItsSizeOnTheVirtualScreen) {
    struct Case {
        i32 width, height;
        f32 x, y;
        std::vector<std::pair<i32, i32>> pixels;
    } cases[] = {
        {320, 200, 100.6f, 50.6f, {{100, 50}}},
        // Half sizes 1 and 1.2: x 99.6 .. 101.6, y 49.4 .. 51.8.
        {640, 480, 100.6f, 50.6f, {{99, 49}, {100, 49}, {99, 50}, {100, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        UseFrame(c.width, c.height);
        // Empties the pool, so that the particle of the last case is not drawn again.
        RV_InitParticles();
        At(c.x, c.y, 30000);
        Draw();
        EXPECT_EQ(Written(), c.pixels);
        EXPECT_EQ(Pixel(100, 50), 77);
        EXPECT_EQ(Depth(100, 50), DepthAt(30000));
    }
}

TEST_F(PartDrawTest, ALargeBlobIsACrossOfBlendedPixelsThatStoreTheirDepth) {
    UseFrame(320, 200, 5);
    // Half size 4 at depth 100 for the large class: box 155.5 .. 163.5 x 95.5 .. 103.5.
    At(159.5f, 99.5f, 100, PE_PUFF, 8, 1.5f);
    Draw();
    // The box is 8 x 8 pixels. The middle four rows are full and the two above and below keep only
    // the middle four columns, which leaves out a 2 x 2 square at each corner.
    std::vector<std::pair<i32, i32>> expect;
    for (i32 y = 95; y < 103; y++) {
        bool wide = y >= 97 && y < 101;
        for (i32 x = wide ? 155 : 157; x < (wide ? 163 : 161); x++) expect.push_back({x, y});
    }
    EXPECT_EQ(Written(5), expect);
    // Scheme 8 at column 0 blended over the background: row = colour, column = the pixel.
    EXPECT_EQ(Pixel(159, 99), Blend(32, 5));
    EXPECT_EQ(Depth(159, 99), DepthAt(100));
    // A pixel of a left-out corner, so its depth is untouched.
    EXPECT_EQ(Depth(155, 95), 0);
}

TEST_F(PartDrawTest, OnlyStrictlyNearerPixelsAreWritten) {
    struct Case {
        // Added to the particle's own depth in the buffer: -1 is just behind it, 0 level and 1
        // just in front.
        i32 offset;
        bool drawn;
    } cases[] = {{-1, true}, {0, false}, {1, false}};
    for (const Case& c : cases) {
        UseFrame(320, 200);
        RV_InitParticles();
        rv_ZBufferOffset[50][100] = (u16)(DepthAt(1000) + c.offset);
        At(100.6f, 50.6f, 1000);
        Draw();
        EXPECT_EQ(Pixel(100, 50) == 77, c.drawn) << c.offset;
    }
}

TEST_F(PartDrawTest, RampAndRandomColoursStayInsideTheirRow) {
    struct Case {
        i32 type;
        u32 colour;
        f32 life;
        u8 expect;
    } cases[] = {
        {PE_SPARK, 1, 0.75f, 166},      // newly spawned: column 0
        {PE_SPARK, 1, 0.0f, 175},       // about to die: column 16 clamped to 15
        {PE_SPARK, 13, 0.75f, 166},     // row 13 taken as 1
        {PE_PUFF, 2, 3.0f, 134},        // a life beyond the ramp clamps to column 0
        {PE_RING, 0, 2.5f, 9},          // column 15
        {PE_IMPLODE, 0, 0.25f, 24},     // column 0
        {PE_SINGLE, 300, 1, 44},        // the low byte
    };
    for (const Case& c : cases) {
        Particle* p = RV_SpawnParticle(c.type, rv_ViewOrigin, nullptr, c.colour, c.life, 0);
        // RV_ParticleColor takes no argument and reads this global, so it has to be set before the
        // call.
        rv_CurrentParticle = p;
        EXPECT_EQ(RV_ParticleColor(), c.expect) << c.type << " " << c.colour;
    }
    Particle* p = RV_SpawnParticle(PE_BEAM, rv_ViewOrigin, nullptr, 20, 1, 0);
    rv_CurrentParticle = p;
    // Set after the spawn, so that the colour takes draw 0 whatever the spawn used.
    M_SetRandomIndex(0);
    // The draw is a byte, and >> 4 turns it into a column from 0 to 15. parttest::Draw is named in
    // full because the fixture's Draw hides it, and it puts the index back, so the order in which
    // the two arguments are evaluated does not matter.
    EXPECT_EQ(RV_ParticleColor(), rv_ParticleColors[8][parttest::Draw(0) >> 4]);
}

TEST_F(PartDrawTest, Direct3DDrawsTrianglesWhenSmallAndHexagonsWhenLarge) {
    UseHardware(320, 200);
    f32 p[3] = {0, 0, -1000};
    RV_SpawnParticle(PE_SINGLE, p, nullptr, 3, 1, 0);
    RV_DrawParticles();
    ASSERT_EQ(FlatPolys().size(), 1u);
    const parttest::FlatPoly& tri = FlatPolys()[0];
    ASSERT_EQ(tri.vertices.size(), 3u);
    EXPECT_EQ(tri.blended, 0);
    // 320 x 0.25 x 1.5 / 1000 is below the least half size 0.5.
    EXPECT_FLOAT_EQ(tri.vertices[0].sx, 0);
    EXPECT_FLOAT_EQ(tri.vertices[0].sy, 1);
    EXPECT_FLOAT_EQ(tri.vertices[1].sx, 0.5f);
    EXPECT_FLOAT_EQ(tri.vertices[1].sy, 0);
    EXPECT_FLOAT_EQ(tri.vertices[2].sx, 1);
    EXPECT_EQ(tri.vertices[0].color, 255u << 24);
    EXPECT_FLOAT_EQ(tri.vertices[0].rhw, 0.001f);
    // The depth runs from 0 at the near limit, where 20.012508 / 20 = 1.0006254, towards 1 far
    // away; at 1000 it is about 0.9806.
    EXPECT_FLOAT_EQ(tri.vertices[0].sz, 1.0006254f - 20.012508f / 1000);
    // tri refers into this list and must not be used from here on.
    FlatPolys().clear();
    RV_InitParticles();
    p[2] = -100;
    RV_SpawnParticle(PE_PUFF, p, nullptr, 3, 1, 0);
    RV_DrawParticles();
    ASSERT_EQ(FlatPolys().size(), 1u);
    const parttest::FlatPoly& hex = FlatPolys()[0];
    ASSERT_EQ(hex.vertices.size(), 6u);
    EXPECT_EQ(hex.blended, 1);
    EXPECT_EQ(hex.vertices[0].color, 128u << 24);
    // Half size 4: (0.5, 4.5), (-3.5, 2.5), (-3.5, -1.5), (0.5, -3.5), (4.5, -1.5), (4.5, 2.5).
    const f32 expect[6][2] = {{0.5f, 4.5f}, {-3.5f, 2.5f}, {-3.5f, -1.5f}, {0.5f, -3.5f}, {4.5f, -1.5f}, {4.5f, 2.5f}};
    for (i32 i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(hex.vertices[i].sx, expect[i][0]) << i;
        EXPECT_FLOAT_EQ(hex.vertices[i].sy, expect[i][1]) << i;
    }
}

}  // namespace
