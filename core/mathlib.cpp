// Vectors, matrices and angles on caller-owned storage. Everything is single precision; sines and
// cosines are taken in double and rounded once, as the FPU's own instructions would give them.
#include "core/mathlib.h"
#include <cmath>
#include <cstring>
#include "core/zone.h"

// Works on float arrays owned by the caller: vectors of three, matrices of nine stored row by row,
// quaternions with w first, and angles in radians. Vectors are rows multiplied from the left, so
// in a product the left matrix acts first. AnglesToAxis and its inverse variant build a matrix
// from three elementary rotations and hand out its rows as axes. The sine table stands apart: the
// functions here call the library instead, and M_InitTrigTables must run before TrigTbl or TrigCos
// is read.
f32* TrigTbl = nullptr;
f32* TrigCos = nullptr;

static inline f32 SinF(f32 t) { return (f32)std::sin((f64)t); }
static inline f32 CosF(f32 t) { return (f32)std::cos((f64)t); }

// ---- Vectors -----------------------------------------------------------------------------------

f32 VectorLength(const f32* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Returns the length before scaling: {3, 0, 4} becomes {0.6, 0, 0.8} and gives 5. A vector no
// longer than 1e-10 is left as it is, which avoids dividing by zero.
f32 VectorNormalize(f32* v) {
    f32 len = VectorLength(v);
    if ((f64)len > 1e-10) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
    return len;
}

void VectorNegate(f32* v) {
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}

void VectorAdd(const f32* a, const f32* b, f32* out) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}

// The sum goes into the second argument.
void VectorAddTo(const f32* a, f32* b) {
    b[0] += a[0];
    b[1] += a[1];
    b[2] += a[2];
}

void VectorSubtract(const f32* a, const f32* b, f32* out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

f32 VectorDistance(const f32* a, const f32* b) {
    f32 d[3];
    VectorSubtract(a, b, d);
    return VectorLength(d);
}

void VectorScale(const f32* v, f32 s, f32* out) {
    out[0] = v[0] * s;
    out[1] = v[1] * s;
    out[2] = v[2] * s;
}

void VectorCopy(f32* dst, const f32* src) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

void VectorMA(f32* out, const f32* a, f32 s, const f32* b) {
    out[0] = a[0] + s * b[0];
    out[1] = a[1] + s * b[1];
    out[2] = a[2] + s * b[2];
}

// The cross products of v with the x, y and z axes; the longest wins, the earliest on a tie.
void PerpendicularVector(const f32* v, f32* out) {
    // Taking the longest avoids the vanishing product when v lies along an axis. The result is not
    // scaled to unit length: {0, 0, 2} gives {0, 2, 0}, and a zero vector gives zero.
    const f32 cand[3][3] = {{0, v[2], -v[1]}, {-v[2], 0, v[0]}, {v[1], -v[0], 0}};
    i32 best = 0;
    f32 bestLen = VectorLength(cand[0]);
    for (i32 i = 1; i < 3; i++) {
        f32 len = VectorLength(cand[i]);
        if (len > bestLen) {
            bestLen = len;
            best = i;
        }
    }
    VectorCopy(out, cand[best]);
}

// Each angle is measured from the negative z axis, outB in the xz plane and outA in the yz plane.
// {0, 0, -1} gives 0 for both and {1, 0, 0} gives pi/2 for both. acos yields 0 to pi, so the signs
// of x and y do not show in the result.
void VectorToAngles(const f32* dir, f32* outA, f32* outB) {
    f32 r = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
    f32 u = (f64)r > 1e-10 ? dir[2] / r : dir[2];
    *outB = std::acos(-u);
    f32 q = std::sqrt(dir[1] * dir[1] + dir[2] * dir[2]);
    u = (f64)q > 1e-10 ? dir[2] / q : dir[2];
    *outA = std::acos(-u);
}

// ---- Matrices ----------------------------------------------------------------------------------

void MatrixMultiply(const f32* a, const f32* b, f32* out) {
    // Gathered locally so that out may be a or b; writing directly would overwrite elements still
    // to be read.
    f32 r[9];
    for (i32 i = 0; i < 3; i++)
        for (i32 j = 0; j < 3; j++) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    memcpy(out, r, sizeof(r));
}

void MatrixMultiply2(const f32* a, const f32* b, f32* out) { MatrixMultiply(a, b, out); }

void MatrixTransformVector(const f32* v, const f32* m, f32* out) {
    f32 r[3];
    for (i32 j = 0; j < 3; j++) r[j] = v[0] * m[j] + v[1] * m[3 + j] + v[2] * m[6 + j];
    VectorCopy(out, r);
}

static void Identity(f32* m) {
    static const f32 id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(m, id, sizeof(id));
}

// Elementary rotations; an angle of magnitude at most 1e-6 gives the identity.
static void Rz(f32 t, f32* m) {
    Identity(m);
    if (std::fabs(t) <= 1e-6f) return;
    f32 c = CosF(t), s = SinF(t);
    // Turns x towards y: for t = pi/2 the row vector {1, 0, 0} becomes about {0, 1, 0}.
    m[0] = c, m[1] = s, m[3] = -s, m[4] = c;
}

static void Rx(f32 t, f32* m) {
    Identity(m);
    if (std::fabs(t) <= 1e-6f) return;
    f32 c = CosF(t), s = SinF(t);
    m[4] = c, m[5] = s, m[7] = -s, m[8] = c;
}

static void Ry(f32 t, f32* m) {
    Identity(m);
    if (std::fabs(t) <= 1e-6f) return;
    f32 c = CosF(t), s = SinF(t);
    // Turns x towards z.
    m[0] = c, m[2] = s, m[6] = -s, m[8] = c;
}

// Rz(z) x (Rx(x) x Ry(y)), angles given as (x, y, z) and scaled by sign.
static void ComposeAngles(const f32* angles, f32 sign, f32* out) {
    f32 z[9], x[9], y[9], xy[9];
    Rz(sign * angles[2], z);
    Rx(sign * angles[0], x);
    Ry(sign * angles[1], y);
    MatrixMultiply(x, y, xy);
    // A row vector is therefore turned about z first, then x, then y.
    MatrixMultiply(z, xy, out);
}

void AnglesToAxis(const f32* angles, f32* axis1, f32* axis2, f32* axis3) {
    f32 r[9];
    ComposeAngles(angles, 1.0f, r);
    VectorCopy(axis1, r);
    VectorCopy(axis2, r + 3);
    VectorCopy(axis3, r + 6);
}

// The angles are negated but the multiplication order stays, which gives the true inverse for a
// single nonzero angle but not in general. o1 to o3 are the rows for a alone, o4 to o6 those of
// a's matrix times b's.
void AnglesToAxisInverse(const f32* a, const f32* b, f32* o1, f32* o2, f32* o3, f32* o4, f32* o5, f32* o6) {
    f32 ra[9], rb[9], rab[9];
    ComposeAngles(a, -1.0f, ra);
    ComposeAngles(b, -1.0f, rb);
    MatrixMultiply(ra, rb, rab);
    VectorCopy(o1, ra);
    VectorCopy(o2, ra + 3);
    VectorCopy(o3, ra + 6);
    VectorCopy(o4, rab);
    VectorCopy(o5, rab + 3);
    VectorCopy(o6, rab + 6);
}

// Later flags overwrite the elements they share with earlier ones; nothing is composed.
void RotationMatrix(i32 flags, f32 angle, f32* out) {
    f32 c = CosF(angle), s = SinF(angle);
    Identity(out);
    if (flags & 1) out[4] = c, out[5] = s, out[7] = -s, out[8] = c;
    // The sine signs are the reverse of Ry's, so the two match when one angle is negated.
    if (flags & 2) out[0] = c, out[2] = -s, out[6] = s, out[8] = c;
    if (flags & 4) out[0] = c, out[1] = s, out[3] = -s, out[4] = c;
}

// The axis must have unit length for the quaternion to have it too.
void AxisAngleToQuat(const f32* axis, f32 angle, f32* q) {
    f32 s = SinF(angle / 2);
    q[0] = CosF(angle / 2);
    q[1] = axis[0] * s;
    q[2] = axis[1] * s;
    q[3] = axis[2] * s;
}

// Expects a unit quaternion, as nothing is normalised here. For the same axis and angle the result
// is the transpose of RotationMatrix's: about z, m[1] is -sin here and +sin there.
void QuatToMatrix(const f32* q, f32* m) {
    f32 w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * y * y - 2 * z * z;
    m[1] = 2 * x * y - 2 * w * z;
    m[2] = 2 * x * z + 2 * w * y;
    m[3] = 2 * x * y + 2 * w * z;
    m[4] = 1 - 2 * x * x - 2 * z * z;
    m[5] = 2 * y * z - 2 * w * x;
    m[6] = 2 * x * z - 2 * w * y;
    m[7] = 2 * y * z + 2 * w * x;
    m[8] = 1 - 2 * x * x - 2 * y * y;
}

// ---- Angles and scalars ------------------------------------------------------------------------

f32 AngleNormalize(f32 a) {
    // Far-off angles are folded first so that the loops below run only a few times.
    if (std::fabs((f64)a) > 30.0 * (f64)M_PI_F) a = (f32)std::atan2(std::sin((f64)a), std::cos((f64)a));
    while (a < -M_PI_F) a += M_2PI_F;
    while (a >= M_PI_F) a -= M_2PI_F;
    // The range is half open: pi itself comes back as -pi.
    return a;
}

// Expects both angles within -pi to pi, so one turn is enough and only equal signs can leave the
// range: 3 + 1 = 4 becomes about -2.28.
f32 AngleAdd(f32 a, f32 b) {
    f32 s = a + b;
    if (a >= 0 && b >= 0 && s >= M_PI_F) return s - M_2PI_F;
    if (a < 0 && b < 0 && s < -M_PI_F) return s + M_2PI_F;
    return s;
}

i32 AnglesDiffer(f32 a, f32 b, f32 tolerance) {
    f32 d = a - b;
    // Takes the short way round: 3 and -3 differ by 6, which becomes about -0.28.
    if (a >= 0 && b < 0 && d > M_PI_F) d -= M_2PI_F;
    else if (a < 0 && b > 0 && d < -M_PI_F) d += M_2PI_F;
    return std::fabs(d) >= tolerance ? 1 : 0;
}

i32 M_QuantizeIndex(f32 value, f32 step, i32 n) {
    // Wraps value into n steps, then counts whole steps: 7.5 with step 1 and n 4 leaves 3.5, index
    // 3. fmod keeps the sign, so a negative remainder ends at index 0.
    f32 q = std::floor(std::fmod(value, (f32)n * step) / step);
    // Clamp before converting so that NaN and huge quotients stay defined.
    if (!(q >= 0)) q = 0;
    if (q > (f32)(n - 1)) q = (f32)(n - 1);
    return (i32)q;
}

// If lo exceeds hi, the result is hi.
i32 ClampInt3(i32 v, i32 lo, i32 hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

void M_InitTrigTables() {
    constexpr i32 ENTRIES = 10240;  // 8192 per circle plus a quarter circle for the cosine view
    TrigTbl = (f32*)MM_Malloc(ENTRIES * sizeof(f32), "TrigTbl");
    for (i32 i = 0; i < ENTRIES; i++) {
        // Integer division keeps whole degrees only, so neighbouring entries repeat: entry 100
        // gives 4.39, stored as the sine of 4 degrees.
        i32 degrees = i * 360 / 8192;
        TrigTbl[i] = (f32)std::sin(degrees * (f64)M_PI_F / 180.0);
    }
    // The cosine is the sine a quarter circle on, so TrigCos[0] is the sine of 90 degrees. It
    // shares TrigTbl's block, and its last valid index is 8191.
    TrigCos = TrigTbl + 2048;
}
