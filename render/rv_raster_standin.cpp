// Least forms of the view set-up, span buffer and face pipeline until the pixel pipeline lands.
#include <cmath>
#include "core/mathlib.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "world/world.h"

// Turns the view angles into a rotation and five frustum planes, moves points into view space and
// clips polygons against a plane. RV_SetupView must run again after a change of angles, origin or
// projection scales, because the transform reads the matrix and identity flag it leaves behind. It
// divides by rv_fov and rv_XScale, so RV_SetupViewport has to come first. A point is inside a
// plane when its dot product with the normal is at least dist.
static f32 DotProduct(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

f32 rv_ViewPitch = 0, rv_ViewRoll = 0;
f32 rv_ViewRot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
u8 rv_IdentityView = 1;
MapPlane rv_FrustumPlanes[5];
f32 rv_LowestVisibleZ = 1e30f;
i32 rv_NumTranslucentFaces = 0;
u8* rv_TexturePixels = nullptr;

static void Multiply(const f32 a[3][3], const f32 b[3][3], f32 out[3][3]) {
    for (i32 i = 0; i < 3; i++)
        for (i32 j = 0; j < 3; j++) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void RV_SetupView() {
    f32 c = cosf(rv_ViewYaw), s = sinf(rv_ViewYaw);
    f32 rz[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    c = cosf(rv_ViewRoll), s = sinf(rv_ViewRoll);
    f32 ry[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    c = cosf(rv_ViewPitch), s = sinf(rv_ViewPitch);
    f32 rx[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    f32 t[3][3], v[3][3];
    Multiply(rz, ry, t);
    Multiply(rx, t, v);
    for (i32 j = 0; j < 3; j++) {
        rv_ViewRot[0][j] = v[0][j];
        rv_ViewRot[1][j] = v[1][j];
        // The depth row is negated, so at zero angles depth grows towards world -z, which is what
        // the identity path gives by negating v[2].
        rv_ViewRot[2][j] = -v[2][j];
    }
    rv_IdentityView = fabsf(rv_ViewYaw) < 0.0001f && fabsf(rv_ViewPitch) < 0.0001f && fabsf(rv_ViewRoll) < 0.0001f;
    // With rv_XScale the larger scale and rv_fov 1.5, tan a is 1.333, so plane 0 keeps x >= -0.75
    // * depth; that projects to half the view width from the centre.
    f32 a = atanf(rv_ProjScaleMax * (2.0f / rv_fov) / rv_XScale);
    f32 b = atanf(rv_ProjScaleMax * (f32)(2.6666666666666665 / rv_fov) / rv_XScale);
    const f32* r0 = rv_ViewRot[0];
    const f32* r1 = rv_ViewRot[1];
    const f32* r2 = rv_ViewRot[2];
    f32 sa = sinf(a), ca = cosf(a), sb = sinf(b), cb = cosf(b);
    for (i32 j = 0; j < 3; j++) {
        rv_FrustumPlanes[0].normal[j] = sa * r0[j] + ca * r2[j];
        rv_FrustumPlanes[1].normal[j] = -sa * r0[j] + ca * r2[j];
        rv_FrustumPlanes[2].normal[j] = sb * r1[j] + cb * r2[j];
        rv_FrustumPlanes[3].normal[j] = -sb * r1[j] + cb * r2[j];
        rv_FrustumPlanes[4].normal[j] = r2[j];
    }
    for (i32 i = 0; i < 5; i++) rv_FrustumPlanes[i].dist = DotProduct(rv_FrustumPlanes[i].normal, rv_ViewOrigin);
    // The first four planes pass through the eye; this one is moved 20 units ahead of it along the
    // depth axis.
    rv_FrustumPlanes[4].dist += 20;
}

void RV_TransformToView(const f32* v, f32* out) {
    if (rv_IdentityView) {
        out[0] = v[0];
        out[1] = v[1];
        out[2] = -v[2];
        return;
    }
    f32 x = DotProduct(rv_ViewRot[0], v), y = DotProduct(rv_ViewRot[1], v), z = DotProduct(rv_ViewRot[2], v);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void RV_ClearSpanBuffer() { rv_SpanPixelsLeft = rv_ViewWidth * rv_ViewHeight; }
bool RV_RectFullyCovered(i32, i32, i32, i32) { return false; }

bool RV_ClipPolyToPlane(const RvPoly* in, const MapPlane* plane, RvPoly* out) {
    out->count = 0;
    // out must be another polygon than in, whose count would already be 0 here. An empty input
    // falls through to the test for fewer than three vertices.
    if (in->count > RV_MAXPOLYVERTS - 3) return false;
    for (i32 i = 0; i < in->count; i++) {
        const f32* a = in->v[i];
        const f32* b = in->v[(i + 1) % in->count];
        f32 da = DotProduct(plane->normal, a) - plane->dist, db = DotProduct(plane->normal, b) - plane->dist;
        if (da >= 0) VectorCopy(out->v[out->count++], a);
        if ((da >= 0) != (db >= 0) && out->count < RV_MAXPOLYVERTS - 1) {
            // The ends lie on different sides, so the divisor is not 0: da 3 and db -1 give t =
            // 0.75.
            f32 t = da / (da - db);
            for (i32 k = 0; k < 3; k++) out->v[out->count][k] = a[k] + (b[k] - a[k]) * t;
            out->count++;
        }
        if (out->count >= RV_MAXPOLYVERTS - 1) return false;
    }
    if (out->count < 3) return false;
    VectorCopy(out->v[out->count], out->v[0]);
    return true;
}

void RV_DrawFace(MapFace*, u8, u8*, i32) {}
void RV_DrawTranslucentFaces() {}
