// The view: the eye's rotation and the five frustum planes, once per frame.
#include <cmath>
#include "core/mathlib.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "world/world.h"

// Turns the eye's yaw, pitch and roll into a rotation to view space and builds from its rows the
// planes that the world walk culls and clips against. RV_SetupView refreshes the shared globals,
// rotation first.
f32 rv_ViewPitch = 0, rv_ViewRoll = 0;
f32 rv_ViewRot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
u8 rv_IdentityView = 1;
MapPlane rv_FrustumPlanes[5];

static f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// V = Rx(pitch) x (Rz(yaw) x Ry(roll)); the depth row is negated so that z grows ahead of the eye.
static void ViewRotation(f32 yaw, f32 pitch, f32 roll, f32 rot[3][3]) {
    f32 c = cosf(yaw), s = sinf(yaw);
    const f32 rz[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    c = cosf(roll), s = sinf(roll);
    const f32 ry[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    c = cosf(pitch), s = sinf(pitch);
    const f32 rx[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    f32 t[9], v[9];
    MatrixMultiply(rz, ry, t);
    MatrixMultiply(rx, t, v);
    for (i32 j = 0; j < 3; j++) {
        rot[0][j] = v[j];
        rot[1][j] = v[3 + j];
        rot[2][j] = -v[6 + j];
    }
}

// Normals point into the view: a point is inside a plane when its dot product with the normal is
// at least dist.
static void FrustumPlanes(const f32 rot[3][3], const f32* origin, MapPlane* planes) {
    // With rv_ProjScaleMax equal to rv_XScale and rv_fov 2, a is 45 degrees and plane 0 keeps x >=
    // -z; tan b is 4/3, so plane 2 keeps y >= -0.75z.
    f32 a = atanf(rv_ProjScaleMax * (2.0f / rv_fov) / rv_XScale);
    f32 b = atanf(rv_ProjScaleMax * (f32)(2.6666666666666665 / rv_fov) / rv_XScale);
    f32 sa = sinf(a), ca = cosf(a), sb = sinf(b), cb = cosf(b);
    const f32 *r0 = rot[0], *r1 = rot[1], *r2 = rot[2];
    for (i32 j = 0; j < 3; j++) {
        planes[0].normal[j] = sa * r0[j] + ca * r2[j];
        planes[1].normal[j] = -sa * r0[j] + ca * r2[j];
        planes[2].normal[j] = sb * r1[j] + cb * r2[j];
        planes[3].normal[j] = -sb * r1[j] + cb * r2[j];
        planes[4].normal[j] = r2[j];
    }
    for (i32 i = 0; i < 5; i++) planes[i].dist = Dot(planes[i].normal, origin);
    // Puts the depth plane 20 units ahead of the eye, so points clipped to it have a positive
    // depth to divide by.
    planes[4].dist += 20;
}

void RV_SetupView() {
    ViewRotation(rv_ViewYaw, rv_ViewPitch, rv_ViewRoll, rv_ViewRot);
    // Angles are not wrapped: a yaw of one whole turn does not count as identity.
    rv_IdentityView = fabsf(rv_ViewYaw) < 0.0001f && fabsf(rv_ViewPitch) < 0.0001f && fabsf(rv_ViewRoll) < 0.0001f;
    FrustumPlanes(rv_ViewRot, rv_ViewOrigin, rv_FrustumPlanes);
}

// Leaves the frame's globals alone; out needs room for five planes.
void RV_SetupViewForPoint(const f32* origin, f32 roll, f32 pitch, f32 yaw, MapPlane* out) {
    f32 rot[3][3];
    ViewRotation(yaw, pitch, roll, rot);
    FrustumPlanes(rot, origin, out);
}
