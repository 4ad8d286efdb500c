// Vectors, matrices and angles. Angles are radians; matrices are row-major 3x3, rows the axes.
#pragma once
#include <cmath>
#include <cstdint>
#include "core/types.h"

constexpr f32 M_PI_F = 3.1415927f;
constexpr f32 M_2PI_F = 6.2831855f;

// The one float-to-integer conversion: rounds in the current rounding mode (to nearest normally,
// toward zero while the software renderer draws); callers use the low 32 bits.
// FloatToInt: NaN, the infinities and anything outside the 64-bit range give FLOAT_TO_INT_INVALID,
// whose low 32 bits are 0 (the value of the x86 conversion, fixed here so that no library or
// compiler choice changes a picture).
constexpr i64 FLOAT_TO_INT_INVALID = INT64_MIN;
inline i64 FloatToInt(f64 x) {
#if defined(__x86_64__)
    // The conversion instruction itself: the current rounding mode, and FLOAT_TO_INT_INVALID for
    // what it cannot represent; no library call in the drawers' loops. Volatile, so that the
    // compiler never reuses a conversion made before the rounding mode changed.
    i64 r;
    asm volatile("cvtsd2si %1, %0" : "=r"(r) : "x"(x));
    return r;
#else
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0)) return FLOAT_TO_INT_INVALID;
    return std::llrint(x);
#endif
}
// The low 32 bits of FloatToInt: the same conversion, NaN and the infinities giving 0.
inline i32 FloatToInt32(f64 x) { return (i32)(u32)(u64)FloatToInt(x); }
// The same conversion of a value that may be anything (a console variable's), saturating at lo and hi;
// NaN counts as 0.
inline i32 M_ClampedInt(f64 x, i32 lo, i32 hi) {
    if (x != x) x = 0;
    if (x <= lo) return lo;
    if (x >= hi) return hi;
    return (i32)FloatToInt(x);
}

f32 VectorLength(const f32* v);
f32 VectorNormalize(f32* v);
void VectorNegate(f32* v);
void VectorAdd(const f32* a, const f32* b, f32* out);
void VectorAddTo(const f32* a, f32* b);
void VectorSubtract(const f32* a, const f32* b, f32* out);
f32 VectorDistance(const f32* a, const f32* b);
void VectorScale(const f32* v, f32 s, f32* out);
void VectorCopy(f32* dst, const f32* src);
void VectorMA(f32* out, const f32* a, f32 s, const f32* b);
void PerpendicularVector(const f32* v, f32* out);
void VectorToAngles(const f32* dir, f32* outA, f32* outB);

void MatrixMultiply(const f32* a, const f32* b, f32* out);
void MatrixMultiply2(const f32* a, const f32* b, f32* out);
void MatrixTransformVector(const f32* v, const f32* m, f32* out);
void AnglesToAxis(const f32* angles, f32* axis1, f32* axis2, f32* axis3);
void AnglesToAxisInverse(const f32* a, const f32* b, f32* o1, f32* o2, f32* o3, f32* o4, f32* o5, f32* o6);
void RotationMatrix(i32 flags, f32 angle, f32* out);
void AxisAngleToQuat(const f32* axis, f32 angle, f32* q);
void QuatToMatrix(const f32* q, f32* m);

f32 AngleNormalize(f32 a);
f32 AngleAdd(f32 a, f32 b);
i32 AnglesDiffer(f32 a, f32 b, f32 tolerance);
i32 M_QuantizeIndex(f32 value, f32 step, i32 n);
i32 ClampInt3(i32 v, i32 lo, i32 hi);
void M_InitTrigTables();
extern f32* TrigTbl;
extern f32* TrigCos;
