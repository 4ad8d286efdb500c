// Vector, matrix and angle helpers.
#include <gtest/gtest.h>
#include <cmath>
#include "core/mathlib.h"
#include "core/zone.h"
#include "support/cinder_test.h"

namespace {

// Checks the vector, matrix, angle and lookup-table helpers against results worked out by hand.
// ExpectVec compares three floats, and a tolerance of 0 asks for equality where every step is
// exact. The table-driven tests run one call over a list of inputs, so a new edge case is a new
// row. Only the sine table test needs the engine core started, because its table lives in zone
// memory.
void ExpectVec(const f32* v, f32 x, f32 y, f32 z, f32 tol = 1e-6f) {
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

TEST(MathVector, ElementaryOperations) {
    Vec3 a = {1, 2, 3}, b = {4, -5, 6}, out;
    VectorAdd(a, b, out);
    ExpectVec(out, 5, -3, 9, 0);
    VectorSubtract(a, b, out);
    ExpectVec(out, -3, 7, -3, 0);
    VectorScale(a, 2, out);
    ExpectVec(out, 2, 4, 6, 0);
    // The destination comes first here: out = a + 0.5 * b, so 1 + 2 = 3, 2 - 2.5 = -0.5 and 3 + 3
    // = 6.
    VectorMA(out, a, 0.5f, b);
    ExpectVec(out, 3, -0.5f, 6, 0);
    // The second argument is the one changed: b becomes b + a.
    VectorAddTo(a, b);
    ExpectVec(b, 5, -3, 9, 0);
    VectorNegate(b);
    ExpectVec(b, -5, 3, -9, 0);
    VectorCopy(out, a);
    ExpectVec(out, 1, 2, 3, 0);
    Vec3 p = {3, 0, 0}, q = {0, 4, 0};
    EXPECT_FLOAT_EQ(VectorDistance(p, q), 5);
    // Input and output may be the same vector.
    VectorAdd(a, a, a);
    ExpectVec(a, 2, 4, 6, 0);
}

TEST(MathVector, NormalizeReturnsTheLengthAndLeavesTinyVectors) {
    Vec3 v = {3, 4, 0};
    EXPECT_FLOAT_EQ(VectorNormalize(v), 5);
    ExpectVec(v, 0.6f, 0.8f, 0);
    Vec3 zero = {0, 0, 0};
    EXPECT_EQ(VectorNormalize(zero), 0);
    ExpectVec(zero, 0, 0, 0, 0);
    // Far too short to normalise. Dividing by its length would give 1, so the exact comparison
    // shows the vector was left as it was.
    Vec3 tiny = {1e-11f, 0, 0};
    VectorNormalize(tiny);
    EXPECT_EQ(tiny[0], 1e-11f);
}

TEST(MathVector, PerpendicularTakesTheLongestCrossProductFirstOnTies) {
    const struct {
        Vec3 in, out;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}},    // first and second candidates tie: the first stays
        {{1, 0, 0}, {0, 0, 1}},    // second candidate
        {{1, 2, 3}, {0, 3, -2}},   // not normalised
        {{3, 1, 0.5f}, {1, -3, 0}},     // third candidate
    };
    // For (x, y, z) the candidates are (0, z, -y), (-z, 0, x) and (y, -x, 0). With (3, 1, 0.5)
    // their squared lengths are 1.25, 9.25 and 10, so the third wins. The result keeps that
    // length.
    for (const auto& c : cases) {
        Vec3 out;
        PerpendicularVector(c.in, out);
        ExpectVec(out, c.out[0], c.out[1], c.out[2], 0);
    }
}

TEST(MathVector, ToAnglesMeasuresAgainstDown) {
    const struct {
        Vec3 dir;
        f32 a, b;
    } cases[] = {
        {{0, 0, -1}, 0, 0},
        {{0, 0, 1}, M_PI_F, M_PI_F},
        {{1, 0, 0}, M_PI_F / 2, M_PI_F / 2},   // y-z projection is tiny: u = z
        {{1, 0, -1}, 0, M_PI_F / 4},
    };
    // Straight down gives 0 for both angles. For (1, 0, -1) the y-z part still points down, so the
    // first angle is 0, and the lean towards x is a quarter of pi.
    for (const auto& c : cases) {
        f32 a, b;
        VectorToAngles(c.dir, &a, &b);
        EXPECT_NEAR(a, c.a, 1e-6f);
        EXPECT_NEAR(b, c.b, 1e-6f);
    }
}

TEST(MathMatrix, MultiplyAndTransformAllowAliasing) {
    f32 a[9] = {1, 2, 0, 0, 1, 0, 0, 0, 2};
    f32 b[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    f32 out[9];
    MatrixMultiply(a, b, out);
    const f32 expect[9] = {2, 1, 0, 1, 0, 0, 0, 0, 2};
    for (i32 i = 0; i < 9; i++) EXPECT_EQ(out[i], expect[i]) << i;
    // The result goes over the left operand. Writing elements into a while later ones still read
    // from it would spoil the product, so this must match the separate-output result.
    MatrixMultiply2(a, b, a);
    for (i32 i = 0; i < 9; i++) EXPECT_EQ(a[i], expect[i]) << i;

    Vec3 v = {1, 2, 3};
    const f32 swapYZ[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
    MatrixTransformVector(v, swapYZ, v);
    ExpectVec(v, 1, 3, 2, 0);
    const f32 m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Vec3 row = {1, 0, 1}, out3;
    MatrixTransformVector(row, m, out3);  // row vector times matrix
    // Row times matrix adds rows 0 and 2: 1 + 7, 2 + 8, 3 + 9. Matrix times column would give 4,
    // 10, 16 instead.
    ExpectVec(out3, 8, 10, 12, 0);
}

TEST(MathMatrix, AnglesToAxisComposesZThenXThenY) {
    Vec3 zero = {0, 0, 0}, r0, r1, r2;
    AnglesToAxis(zero, r0, r1, r2);
    ExpectVec(r0, 1, 0, 0, 0);
    ExpectVec(r1, 0, 1, 0, 0);
    ExpectVec(r2, 0, 0, 1, 0);

    // Rz(90) x Rx(90): the order shows in every row.
    Vec3 angles = {M_PI_F / 2, 0, M_PI_F / 2};
    AnglesToAxis(angles, r0, r1, r2);
    ExpectVec(r0, 0, 0, 1);
    ExpectVec(r1, -1, 0, 0);
    ExpectVec(r2, 0, -1, 0);

    // A positive turn about y takes the x row to +z. RotationMatrix with flag 2 has the opposite
    // sign, so the two are not interchangeable.
    Vec3 yaw = {0, M_PI_F / 2, 0};
    AnglesToAxis(yaw, r0, r1, r2);
    ExpectVec(r0, 0, 0, 1);
    ExpectVec(r2, -1, 0, 0);
}

// An angle of 1e-6 is treated as no turn at all, while 2e-6 already leaves a sine in the matrix,
// so the cut-off lies between them.
TEST(MathMatrix, TinyAnglesGiveTheIdentity) {
    Vec3 r0, r1, r2;
    Vec3 tiny = {0, 0, 1e-6f};
    AnglesToAxis(tiny, r0, r1, r2);
    EXPECT_EQ(r0[1], 0.0f);
    Vec3 small = {0, 0, 2e-6f};
    AnglesToAxis(small, r0, r1, r2);
    EXPECT_NE(r0[1], 0.0f);
}

TEST(MathMatrix, InverseAxesNegateTheAnglesAndChainTheSecondSet) {
    Vec3 a = {0.3f, -0.7f, 1.1f}, negA = {-0.3f, 0.7f, -1.1f};
    Vec3 o[6], e[3];
    Vec3 none = {0, 0, 0};
    // Rows 0 to 2 are the axes of the negated first angles, with the turn order unchanged. Rows 3
    // to 5 continue from them with the negated second angles.
    AnglesToAxisInverse(a, none, o[0], o[1], o[2], o[3], o[4], o[5]);
    AnglesToAxis(negA, e[0], e[1], e[2]);
    for (i32 r = 0; r < 3; r++) {
        ExpectVec(o[r], e[r][0], e[r][1], e[r][2], 0);
        ExpectVec(o[r + 3], e[r][0], e[r][1], e[r][2], 0);  // b = 0 adds nothing
    }

    // Two turns about z chain into one.
    Vec3 z1 = {0, 0, 0.4f}, z2 = {0, 0, 0.5f}, both = {0, 0, -0.9f};
    AnglesToAxisInverse(z1, z2, o[0], o[1], o[2], o[3], o[4], o[5]);
    AnglesToAxis(both, e[0], e[1], e[2]);
    for (i32 r = 0; r < 3; r++) ExpectVec(o[r + 3], e[r][0], e[r][1], e[r][2]);
}

// Each flag writes its own four elements into the matrix. With 6, flag 4 writes after flag 2 and
// the -s and s of the y turn remain, whereas a true product would have c * c in element 0.
TEST(MathMatrix, RotationMatrixFlagsOverwriteRatherThanCompose) {
    const f32 t = 0.5f, c = std::cos(t), s = std::sin(t);
    const struct {
        i32 flags;
        f32 m[9];
    } cases[] = {
        {0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {1, {1, 0, 0, 0, c, s, 0, -s, c}},
        {2, {c, 0, -s, 0, 1, 0, s, 0, c}},
        {4, {c, s, 0, -s, c, 0, 0, 0, 1}},
        {6, {c, s, -s, -s, c, 0, s, 0, c}},
    };
    for (const auto& k : cases) {
        f32 m[9];
        RotationMatrix(k.flags, t, m);
        for (i32 i = 0; i < 9; i++) EXPECT_NEAR(m[i], k.m[i], 1e-6f) << "flags " << k.flags << " element " << i;
    }
}

TEST(MathMatrix, QuaternionOfAQuarterTurnAboutZ) {
    Vec3 axis = {0, 0, 2};  // not normalised: the quaternion scales with it
    f32 q[4];
    AxisAngleToQuat(axis, M_PI_F / 2, q);
    EXPECT_NEAR(q[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q[3], 2 * std::sqrt(0.5f), 1e-6f);

    Vec3 unit = {0, 0, 1};
    AxisAngleToQuat(unit, M_PI_F / 2, q);
    f32 m[9];
    QuatToMatrix(q, m);
    // This is the transpose of what RotationMatrix gives for a quarter turn with flag 4, so the
    // two follow opposite row and column conventions.
    const f32 expect[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (i32 i = 0; i < 9; i++) EXPECT_NEAR(m[i], expect[i], 1e-6f) << i;
}

TEST(MathAngle, NormalizeWrapsIntoMinusPiToPi) {
    const struct {
        f32 in, out;
    } cases[] = {
        {M_PI_F, -M_PI_F},
        {-M_PI_F, -M_PI_F},
        {0.5f, 0.5f},
        {7.0f, 7.0f - M_2PI_F},
        {-10.0f, (-10.0f + M_2PI_F) + M_2PI_F},
        {100.0f, (f32)std::atan2(std::sin(100.0), std::cos(100.0))},
    };
    // The range includes -pi but not pi. Equality is exact, so the expected values repeat the
    // float steps: -10 gains 2 pi twice, rounding after each addition.
    for (const auto& c : cases) EXPECT_EQ(AngleNormalize(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(AngleNormalize(NAN)));
    EXPECT_TRUE(std::isnan(AngleNormalize(INFINITY)));
}

TEST(MathAngle, AddWrapsOnceWhenBothSignsAgree) {
    const struct {
        f32 a, b, out;
    } cases[] = {
        {3, 0.5f, 3.5f - M_2PI_F},
        {3, -0.5f, 2.5f},
        {-3, -0.5f, -3.5f + M_2PI_F},
        {1, 1, 2},
        {-3, 3.5f, 0.5f},
    };
    for (const auto& c : cases) EXPECT_EQ(AngleAdd(c.a, c.b), c.out) << c.a << " + " << c.b;
}

// 3.1 and -3.1 are 6.2 apart as numbers but only about 0.083 apart on the circle, so they count as
// equal within 0.1.
TEST(MathAngle, DifferComparesTheWrappedDifference) {
    const struct {
        f32 a, b, tolerance;
        i32 out;
    } cases[] = {
        {3.1f, -3.1f, 0.1f, 0},
        {-3.1f, 3.1f, 0.1f, 0},
        {0.5f, 0.2f, 0.1f, 1},
        {1.0f, 0.95f, 0.1f, 0},
        {0.2f, 0.2f, 0.0f, 1},  // at least the tolerance
        {-0.5f, 0.5f, 0.5f, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(AnglesDiffer(c.a, c.b, c.tolerance), c.out) << c.a << " vs " << c.b;
}

TEST(MathScalar, QuantizeIndexAndClamp) {
    const struct {
        f32 value, step;
        i32 n, out;
    } cases[] = {
        {-1, 1, 8, 0}, {3.5f, 1, 8, 3}, {9.5f, 1, 8, 1}, {7.99f, 1, 8, 7}, {0.75f, 0.25f, 4, 3}, {NAN, 1, 8, 0}, {1, 0, 8, 0},
    };
    // The index wraps instead of clamping: 9.5 in steps of 1 is 9, which is 1 modulo 8. Negative
    // values, NaN and a zero step give 0.
    for (const auto& c : cases) EXPECT_EQ(M_QuantizeIndex(c.value, c.step, c.n), c.out) << c.value;
    EXPECT_EQ(ClampInt3(-5, 0, 10), 0);
    EXPECT_EQ(ClampInt3(15, 0, 10), 10);
    EXPECT_EQ(ClampInt3(7, 0, 10), 7);
}

TEST(MathTables, SineTableHoldsWholeDegrees) {
    cinder::StartCore();
    M_InitTrigTables();
    ASSERT_NE(TrigTbl, nullptr);
    MemBlock* b = MM_BlockOf(TrigTbl);
    EXPECT_STREQ(b->name, "TrigTbl");
    // 40960 bytes are 10240 floats: 8192 for a full turn and 2048 more, so that TrigCos, a quarter
    // turn ahead, can also be read for a full turn.
    EXPECT_EQ(b->size, (40960 + 51) & ~7);
    EXPECT_EQ(TrigCos, TrigTbl + 2048);
    EXPECT_EQ(TrigTbl[0], 0.0f);
    EXPECT_EQ(TrigTbl[22], 0.0f);                     // 0.97 degrees: still 0
    EXPECT_NEAR(TrigTbl[23], std::sin(M_PI / 180), 1e-6);
    EXPECT_NEAR(TrigCos[0], 1.0f, 1e-6f);             // 90 degrees
    // Index 10239 stands for 10239 * 360 / 8192 = 449.96 degrees, cut to 449.
    EXPECT_NEAR(TrigTbl[10239], std::sin(449 * M_PI / 180), 1e-6);
    MM_Free(TrigTbl);
    // TrigCos points into the block just freed, so both pointers have to be cleared together.
    TrigTbl = TrigCos = nullptr;
}

}  // namespace
