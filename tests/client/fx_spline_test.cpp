// Spline effects: the packed points, the curve's evaluation (its wrap-around neighbours included),
// the coloured curve, the row of sprites and the snake.
#include <cmath>
#include "fx_fixture.h"
#include "render/render.h"

namespace cinder::fxtest {
namespace {

using SplineTest = FxTest;

// A packed point at the offset (even, -512 to +510) from the actor, with the 5-bit value v.
f32 Pack(i32 dx, i32 dy, i32 dz, u32 v) {
    // Each axis is raised by 512 and halved to fit nine bits: dx = 40 becomes 552 / 2 = 276, which
    // reads back as 276 * 2 - 512 = 40. An odd offset loses its last unit, and one outside the
    // range spills out of its nine bits.
    const u32 x = (u32)(dx + 512) / 2, y = (u32)(dy + 512) / 2, z = (u32)(dz + 512) / 2;
    return FxFromBits(x << 23 | y << 14 | z << 5 | v);
}

TEST_F(SplineTest, PackedOffsetsSpanTheRange) {
    // Three different origins, so that a swapped axis shows. Field 0 means -512 and field 511
    // means +510; the sums are small whole numbers, so exact comparison holds.
    const f32 o[3] = {1000, -20, 7};
    struct Case {
        u32 word;
        f32 point[3];
    } cases[] = {
        {0u, {488, -532, -505}},
        {511u << 23 | 511u << 14 | 511u << 5 | 31, {1510, 490, 517}},
        {256u << 23 | 256u << 14 | 256u << 5, {1000, -20, 7}},
    };
    for (const Case& c : cases) {
        f32 p[3];
        CL_DecodeSplinePoint(c.word, o, p);
        for (i32 k = 0; k < 3; k++) EXPECT_EQ(p[k], c.point[k]) << c.word;
    }
}

TEST_F(SplineTest, CurvePassesThroughItsPointsAndWrapsUnsigned) {
    const f32 P[5][3] = {{0, 0, 0}, {10, 0, 5}, {20, 10, 0}, {30, 0, -5}, {40, 20, 0}};
    for (u32 n : {4u, 5u}) {
        // At a whole t only the point P[t] keeps a weight, 0.5 * 2 = 1, hence the exact
        // comparison. The loop runs past both counts: t = 5 with four points comes round to P1.
        for (i32 t = 0; t < 7; t++) {
            f32 p[3];
            CL_SplinePoint(P, n, (f32)t, p);
            for (i32 k = 0; k < 3; k++) EXPECT_EQ(p[k], P[(u32)t % n][k]) << n << " " << t;
        }
    }
    // Halfway into the first span the point before P0 is P0 itself for five points, P3 for four.
    const f32 u = 0.5f, w0 = -u * u * u + 2 * u * u - u, w1 = 3 * u * u * u - 5 * u * u + 2,
              w2 = -3 * u * u * u + 4 * u * u + u, w3 = u * u * u - u * u;
    // The index before 0 is -1 taken as unsigned, 4294967295, which leaves 0 when divided by 5 but
    // 3 when divided by 4. In x that gives 4.375 for five points and 2.5 for four.
    for (auto [n, before] : {std::pair{5u, 0}, std::pair{4u, 3}}) {
        f32 p[3];
        CL_SplinePoint(P, n, 0.5f, p);
        for (i32 k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(p[k], 0.5f * (w0 * P[before][k] + w1 * P[0][k] + w2 * P[1][k] + w3 * P[2][k])) << n;
    }
}

TEST_F(SplineTest, CurvedLineCountsAndColours) {
    // The count rides in the low five bits of the first word and the colour row in those of the
    // third. Rows come round after twelve: 13 % 12 = 1 and 31 % 12 = 7.
    struct Case {
        u32 count, row;
        size_t lines;
        i32 firstRow;
    } cases[] = {{1, 3, 1, 3}, {0, 3, 0, 0}, {31, 0, 31, 0}, {4, 13, 4, 1}, {4, 31, 4, 7}};
    for (const Case& c : cases) {
        ClientActor& a = Actor(11);
        a.fx[0] = Pack(40, 0, 0, c.count);
        a.fx[1] = Pack(80, 20, 0, 0);
        a.fx[2] = Pack(120, 0, 10, c.row);
        a.fx[3] = Pack(160, -40, 0, 0);
        g_Lines.clear();
        Run();
        ASSERT_EQ(g_Lines.size(), c.lines) << c.count;
        // With no lines there is no first or last element to look at.
        if (!c.lines) continue;
        EXPECT_EQ(g_Lines[0].from[0], 100.0f);
        EXPECT_EQ(g_Lines[0].colour, rv_ParticleColors[c.firstRow][0]);
        EXPECT_NEAR(g_Lines.back().to[0], 260, 1e-3);   // P4
        EXPECT_NEAR(g_Lines.back().to[1], 160, 1e-3);
        if (c.lines == 4) {
            EXPECT_EQ(g_Lines[3].colour, rv_ParticleColors[c.firstRow][12]);
        }
    }
}

TEST_F(SplineTest, SpritesAlongTheCurve) {
    struct Case {
        // Either number being zero must draw nothing; a zero divisor has no scale 1 / divisor to
        // give.
        u32 count, divisor;
        size_t sprites;
    } cases[] = {{3, 2, 3}, {3, 0, 0}, {0, 4, 0}, {31, 31, 31}};
    for (const Case& c : cases) {
        ClientActor& a = Actor(12);
        a.fx[0] = Pack(30, 0, 0, c.count);
        a.fx[1] = Pack(60, 0, 0, c.divisor);
        a.fx[2] = Pack(90, 0, 0, 0);
        a.fx[3] = A3;
        CL_ClearEffects();
        Frame();
        ASSERT_EQ(g_Sprites.size(), c.sprites) << c.count << " " << c.divisor;
        // The sprites go straight to the frame's list and take no slot of the effect pool.
        EXPECT_EQ(CL_CountEffects(), 0);   // drawn this frame only
        if (!c.sprites) continue;
        EXPECT_EQ(g_Sprites[0].origin[0], 100.0f);   // the first at the actor
        EXPECT_EQ(g_Sprites[0].state, 5);
        EXPECT_FLOAT_EQ(g_Sprites[0].hscale, 1.0f / (f32)c.divisor);
        EXPECT_TRUE(g_Sprites[0].flags & AF_TRANS150);
        if (c.count == 3) {   // P1 at t = 1
            EXPECT_NEAR(g_Sprites[1].origin[0], 130, 1e-3);
        }
    }
}

TEST_F(SplineTest, SnakeLiesOnTheCurveFacingThePoint) {
    cl_SnakeHeadAnim = A3, cl_SnakeBodyAnim = A4;
    ClientActor& a = Actor(14);
    a.fx[0] = Pack(0, 0, 0, 0);
    a.fx[1] = Pack(40, 0, 0, 0);
    // The actor's hscale carries the third curve point here, so the drawn sizes checked below
    // cannot come from it.
    a.hscale = Pack(80, 0, 0, 0);
    a.fx[2] = Pack(120, 0, 40, 0);
    a.fx[3] = Pack(160, 0, 0, 0);   // phase 0
    Frame();
    ASSERT_EQ(g_Sprites.size(), 10u);
    const ClientActor& head = g_Sprites[0];
    EXPECT_EQ(head.state, 5);
    EXPECT_EQ(g_Sprites[9].state, 6);
    EXPECT_NEAR(head.origin[0], 140, 1e-4);   // P1
    EXPECT_EQ(head.hscale, 1.75f);
    EXPECT_EQ(g_Sprites[1].hscale, 0.8f);
    EXPECT_NEAR(head.angles[0], 0, 1e-6);
    // The head at P1 looks at P3, which is 80 further along x and 40 higher: the yaw is 0 and the
    // pitch the arcsine of height over distance.
    EXPECT_NEAR(head.angles[1], std::asin(40 / std::sqrt(80.0f * 80 + 40 * 40)), 1e-5);
    // The weights at 0.1 leave 0.5 * (0.137 * 40 - 0.009 * 80) = 2.38 beyond the actor.
    EXPECT_NEAR(g_Sprites[9].origin[0], 102.38f, 0.01f);   // t = 0.1, near P0
    // A segment standing on P3 faces nowhere in particular, never NaN.
    a.fx[2] = Pack(40, 0, 0, 0);
    // P3 now coincides with P1, so the head's distance to it is zero and the pitch would be 0 / 0
    // without a special case.
    Frame();
    ASSERT_EQ(g_Sprites.size(), 10u);
    EXPECT_EQ(g_Sprites[0].angles[0], 0.0f);
    EXPECT_EQ(g_Sprites[0].angles[1], 0.0f);
    cl_SnakeHeadAnim = cl_SnakeBodyAnim = 0;
}

}  // namespace
}  // namespace cinder::fxtest
