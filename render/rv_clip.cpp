// The face pipeline: frustum culling, clipping, projection, the screen-box occlusion test, scan
// conversion into the edge list, the mip choice and the texture gradients.
#include <cmath>
#include <cstring>
#include "client/client.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "game/game.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "world/world.h"

// Carries one face from world space to drawn spans. RV_RenderFace runs the stages in order: box
// culling, clipping and projection into rv_ScreenVerts, the covered-box test, the edge list, the
// mip level, then span insertion and drawing. Each stage leaves its result in globals for the
// next, and the work polygons are static, so faces must be handled one at a time.
// RV_SetupTextureGradients relies on rv_CurrentFace and rv_MipLevel, which RV_RenderFace sets
// before the spans are drawn.
MapFace* rv_CurrentFace = nullptr;
RvScreenVert rv_ScreenVerts[RV_MAXPOLYVERTS];
// Both are reset for each face: the nearest view depth, which picks the mip level, and the lowest
// world height left after clipping.
f32 rv_FaceMinDepth = 3.4028235e38f, rv_FaceMinZ = 1e30f;
f32 rv_LowestVisibleZ = 1e30f;
u8* rv_TexturePixels = nullptr;
u8* rv_SurfacePixels = nullptr;
i32 rv_SurfaceMaxS = 0, rv_SurfaceMaxT = 0;
// 1/z, s/z and t/z change linearly across the screen, so each is kept as an origin plus a step per
// column and per row; the span drawers divide to get texels back.
f32 rv_ZiStepX, rv_ZiStepY, rv_ZiOrigin, rv_SdivzStepX, rv_SdivzStepY, rv_SdivzOrigin, rv_TdivzStepX, rv_TdivzStepY,
    rv_TdivzOrigin;
i32 rv_SAdjust, rv_TAdjust;

// Two fixed work polygons for the clippers; nothing is allocated per face.
static RvPoly clipWork[2];
// Kept apart from clipWork because the frustum clipper copies its input into clipWork.
static RvPoly faceWork;

static f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The vector helpers of the per-vertex loops, here so that they inline.
static inline void Copy3(f32* dst, const f32* src) { dst[0] = src[0], dst[1] = src[1], dst[2] = src[2]; }
static inline void Sub3(const f32* a, const f32* b, f32* out) {
    out[0] = a[0] - b[0], out[1] = a[1] - b[1], out[2] = a[2] - b[2];
}
// Pixels sit at whole coordinates, so an extent from a to b covers Ceil(a) up to but not including
// Ceil(b).
static i32 Ceil(f32 v) { return (i32)FloatToInt(ceilf(v)); }

// ---- Frustum tests ------------------------------------------------------------------------------

// A box is outside a plane only when it lies wholly behind it; `inside` is how far past the plane
// the whole box must lie before that plane's clipping is skipped.
static bool BoxAgainstPlanes(const f32* mins, const f32* maxs, i32* clipFlags, f32 inside) {
    // Bit i set means that plane i needs no more testing or clipping; 31 is all five planes.
    if (*clipFlags == 31) return true;
    for (i32 i = 0; i < 5; i++) {
        if (*clipFlags & (1 << i)) continue;
        const MapPlane* p = &rv_FrustumPlanes[i];
        // Far is the box corner furthest along the normal, near the opposite one. For a normal
        // along +x, a distance of 15 and a box from 10 to 20, far gives 5 and near -5: the box is
        // kept, and this plane must still clip.
        f32 far[3], near[3];
        for (i32 k = 0; k < 3; k++) {
            bool positive = p->normal[k] > 0;
            far[k] = positive ? maxs[k] : mins[k];
            near[k] = positive ? mins[k] : maxs[k];
        }
        if (Dot(far, p->normal) - p->dist < 0.0f) return false;
        if (Dot(near, p->normal) - p->dist > inside) *clipFlags |= 1 << i;
    }
    return true;
}

// A face reaching less than a unit into the view still covers pixels at the screen's edge: culling it
// would leave them undrawn, so only the inside test keeps its unit of margin.
bool RV_FaceBoxVisible(const MapFace* face, i32* clipFlags) {
    return BoxAgainstPlanes(face->mins, face->maxs, clipFlags, 1.0f);
}

bool RV_BoxInFrustum(const f32* mins, const f32* maxs, i32* clipFlags) {
    *clipFlags = 0;
    // Starts from no flags, whereas RV_FaceBoxVisible keeps those its caller already knows.
    return BoxAgainstPlanes(mins, maxs, clipFlags, 0.0f);
}

bool RV_ActorInFrustum(const ClientActor* a, f32 floorZ, f32 margin, const MapPlane* planes) {
    if (!(a->flags & AF_INUSE)) return false;
    // An invisible actor still passes if it is a camera, a light or has an effect to run.
    if ((a->flags & AF_INVISIBLE) && !(a->flags & (AF_CAMERA | AF_EFFECT | AF_LIGHT))) return false;
    bool poly = a->flags & AF_POLYOBJ;
    f32 hs = poly ? 1.0f : a->hscale, vs = poly ? 1.0f : a->vscale;
    f32 r = a->radius;
    if (hs != 1.0f || vs != 1.0f) r *= hs > vs ? hs : vs;
    f32 c[3] = {a->origin[0], a->origin[1], a->origin[2]};
    // These types stretch from origin to fx, so the sphere is centred between them and reaches
    // both ends: for ends 100 apart and a radius of 16, the radius becomes 50.
    if (a->spriteType >= 4) {
        for (i32 k = 0; k < 3; k++) c[k] = (a->origin[k] + a->fx[k]) * 0.5f;
        f32 half = VectorDistance(a->origin, a->fx) * 0.5f;
        if (r < half) r = half;
    }
    if ((a->flags & AF_LIGHT) && r < (f32)a->lightRadius) r = (f32)a->lightRadius;
    f32 h = poly ? a->renderHeight : a->height * a->renderHeight;
    // Drops an actor whose top is at or below the given floor height.
    if (floorZ >= c[2] + h) return false;
    for (i32 i = 0; i < 5; i++)
        if (Dot(c, planes[i].normal) - planes[i].dist < -(r + margin)) return false;
    return true;
}

// ---- Clipping -----------------------------------------------------------------------------------

bool RV_ClipPolyToPlane(const RvPoly* in, const MapPlane* plane, RvPoly* out) {
    // Walks the outline edge by edge, keeping inside points and adding one where an edge crosses
    // the plane. It reads v[count], so the caller must have put a copy of the first point there;
    // the output is not closed this way.
    i32 n = 0;
    bool ok = in->count >= 0 && in->count < RV_MAXPOLYVERTS;
    for (i32 i = 0; ok && i < in->count; i++) {
        const f32* a = in->v[i];
        const f32* b = in->v[i + 1];
        f32 da = Dot(plane->normal, a), db = Dot(plane->normal, b);
        bool ina = da >= plane->dist, inb = db >= plane->dist;
        // Room is kept for the closing copy: an outline that would grow past the work polygon
        // (only a concave one can) is refused.
        if (n + (ina ? 1 : 0) + (ina != inb ? 1 : 0) > RV_MAXPOLYVERTS - 1) {
            ok = false;
            break;
        }
        if (ina) Copy3(out->v[n++], a);
        if (ina != inb) {
            // The ends lie on different sides, so db - da is not zero. With da = 12, db = 4 and a
            // plane distance of 10, t = -2 / -8 = 0.25.
            f32 t = (plane->dist - da) / (db - da);
            for (i32 k = 0; k < 3; k++) out->v[n][k] = a[k] + (b[k] - a[k]) * t;
            n++;
        }
    }
    out->count = n;
    return ok && n >= 2;
}

bool RV_ClipPolyToFrustum(const RvPoly* in, RvPoly* out, i32 clipFlags) {
    if (in->count < 0 || in->count >= RV_MAXPOLYVERTS) return false;
    RvPoly* cur = &clipWork[0];
    RvPoly* other = &clipWork[1];
    memcpy(cur->v, in->v, (size_t)in->count * sizeof(cur->v[0]));
    cur->count = in->count;
    if (cur->count > 0) Copy3(cur->v[cur->count], cur->v[0]);
    // Each plane clips the result of the one before. The two buffers swap roles after a clip, and
    // the new outline is closed first because the next clip reads past its last point.
    for (i32 i = 0; i < 5; i++) {
        if (cur->count >= 62) return false;
        if (clipFlags & (1 << i)) continue;
        if (!RV_ClipPolyToPlane(cur, &rv_FrustumPlanes[i], other)) return false;
        Copy3(other->v[other->count], other->v[0]);
        RvPoly* t = cur;
        cur = other;
        other = t;
    }
    out->count = cur->count;
    memcpy(out->v, cur->v, (size_t)cur->count * sizeof(cur->v[0]));
    return true;
}

// ---- Projection ---------------------------------------------------------------------------------

i32 RV_ClipAndProjectFace(const MapFace* face, u8 noclip, i32 clipFlags) {
    i32 n = face->numVerts;
    // Zero tells the caller that there is nothing to draw. The limit of 61 leaves the clippers
    // room to add points.
    if (n < 0 || n > 61 || !face->verts) return 0;
    for (i32 i = 0; i < n; i++) Copy3(faceWork.v[i], face->verts[i]);
    faceWork.count = n;
    const RvPoly* poly = &faceWork;
    static RvPoly clipped;
    if (!noclip) {
        if (!RV_ClipPolyToFrustum(&faceWork, &clipped, clipFlags)) return 0;
        poly = &clipped;
    }
    // These limits round up to the exclusive end of the view: at a width of 320, 319.5 becomes 320
    // and the last column is 319. The clamps also hold for noclip faces.
    const f32 maxX = (f32)rv_ViewWidth - 0.5f, maxY = (f32)rv_ViewHeight - 0.5f;
    for (i32 i = 0; i < poly->count; i++) {
        const f32* p = poly->v[i];
        // Measured on the clipped outline, so parts of the face outside the view do not count.
        if (p[2] < rv_FaceMinZ) rv_FaceMinZ = p[2];
        f32 d[3], v[3];
        Sub3(p, rv_ViewOrigin, d);
        RV_TransformToView(d, v);
        if (v[2] < rv_FaceMinDepth) rv_FaceMinDepth = v[2];
        f32 x = v[0] / v[2] * rv_XScale + rv_XCenter;
        f32 y = rv_YCenter - v[1] / v[2] * rv_YScale;
        // Written so that a NaN lands on the low edge too.
        if (!(x >= -0.5f)) x = -0.5f;
        if (x > maxX) x = maxX;
        if (!(y >= -0.5f)) y = -0.5f;
        if (y > maxY) y = maxY;
        rv_ScreenVerts[i] = {x, y};
    }
    return poly->count;
}

// True means that the face can be skipped, either because its box holds no pixel or because every
// pixel in it is taken. At least one vertex is needed, as the first is read before the loop.
bool RV_FaceScreenBoxCovered(i32 count) {
    f32 minX = rv_ScreenVerts[0].x, maxX = minX, minY = rv_ScreenVerts[0].y, maxY = minY;
    for (i32 i = 1; i < count; i++) {
        const RvScreenVert& s = rv_ScreenVerts[i];
        if (s.x < minX) minX = s.x;
        if (s.x > maxX) maxX = s.x;
        if (s.y < minY) minY = s.y;
        if (s.y > maxY) maxY = s.y;
    }
    i32 top = Ceil(minY), bottom = Ceil(maxY), left = Ceil(minX), right = Ceil(maxX);
    if (top == bottom || left == right) return true;
    // Ceil can return the view's height or width, one past the last pixel, so both are brought
    // back inside before the cover test.
    if (bottom > rv_ViewHeight - 1) bottom = rv_ViewHeight - 1;
    if (right > rv_ViewWidth - 1) right = rv_ViewWidth - 1;
    return RV_RectFullyCovered(left, right, top, bottom);
}

// Fills one side of the edge list from the edge a -> b.
static void ScanEdge(const RvScreenVert& a, const RvScreenVert& b, i32* side) {
    // An edge that runs upward or crosses no pixel row writes nothing. Past this test b.y is
    // greater than a.y, so the slope's division is sound.
    i32 y0 = Ceil(a.y), y1 = Ceil(b.y);
    if (y0 >= y1) return;
    f32 slope = (b.x - a.x) / (b.y - a.y);
    // Moves x to the first whole row. From (10, 2.25) to (20, 7.25) the slope is 2 and the first
    // row is 3, so x = 11.5; with 65535 added in 16.16, the whole part becomes 12, the first
    // column at or right of the edge.
    f32 x = a.x + ((f32)y0 - a.y) * slope;
    // Summed as the 32-bit register it models: a one-row edge may have any slope.
    u32 e = 65535u + (u32)(u64)FloatToInt(x * 65536.0f);
    u32 step = (u32)(u64)FloatToInt(slope * 65536.0f);
    // Entries come in pairs, one per side for each row, counted from rv_SpanTop, which must be set
    // first.
    i32* entry = side + 2 * (y0 - rv_SpanTop);
    for (i32 y = y0; y < y1; y++, entry += 2) {
        *entry = (i32)e;
        e += step;
    }
}

// Walks from the top vertex to the bottom one twice, forward for the first entry of each pair and
// backward for the second. This suits a convex outline, where a row meets one edge per side.
void RV_ScanConvert(i32 n) {
    i32 top = 0, bottom = 0;
    for (i32 i = 1; i < n; i++) {
        if (rv_ScreenVerts[i].y < rv_ScreenVerts[top].y) top = i;
        if (rv_ScreenVerts[i].y > rv_ScreenVerts[bottom].y) bottom = i;
    }
    rv_SpanTop = Ceil(rv_ScreenVerts[top].y);
    rv_SpanBottom = Ceil(rv_ScreenVerts[bottom].y);
    if (rv_SpanTop == rv_SpanBottom || n < 1) return;
    i32* edges = RV_EdgeList();
    // Neighbours by a compare rather than a remainder: a division per edge costs more than the edge.
    for (i32 i = top; i != bottom;) {
        const i32 next = i + 1 == n ? 0 : i + 1;
        ScanEdge(rv_ScreenVerts[i], rv_ScreenVerts[next], edges);
        i = next;
    }
    for (i32 i = top; i != bottom;) {
        const i32 prev = i == 0 ? n - 1 : i - 1;
        ScanEdge(rv_ScreenVerts[i], rv_ScreenVerts[prev], edges + 1);
        i = prev;
    }
}

// ---- Mip level and gradients --------------------------------------------------------------------

i32 RV_ChooseMipLevel(u32 flags, f32 depth) {
    if ((flags & FF_LIQUID) || rv_flatshade.value != 0) return 0;
    f32 d = (flags & FF_VERTICAL) ? rv_mipdistwall.value : rv_mipdist.value;
    if (vid_D3DActive) d *= 2;
    // Tested from the farthest level down. With d = 300, level 1 starts at depth 300, level 2 at
    // 600, and level 3 just beyond 1200.
    if (4 * d < depth) return 3;
    if (2 * d <= depth) return 2;
    if (d <= depth) return 1;
    return 0;
}

void RV_SetupTextureGradients() {
    const MapFace* f = rv_CurrentFace;
    // Texel coordinates halve with each mip level, so level 2 scales them by 0.25.
    f32 m = 1.0f / (f32)(1 << rv_MipLevel);
    f32 n[3];
    RV_TransformToView(f->plane->normal, n);
    // D is the plane's signed distance from the eye. Along a view ray, 1/z is the normal's dot
    // product with the ray, divided by D; a plane squarely facing the view 200 units away gives
    // 0.005 everywhere.
    f32 D = f->plane->dist - Dot(f->plane->normal, rv_ViewOrigin);
    f32 q = 1.0f / D;
    // In the unrotated view a horizontal face has one depth all over, and an x-aligned one a
    // single depth per row. The steps are set to exactly 0, which matters to drawers that use one
    // depth for a whole span.
    if ((f->flags & FF_HORIZONTAL) && rv_IdentityView) {
        rv_ZiOrigin = n[2] * q;
        rv_ZiStepX = rv_ZiStepY = 0;
    } else if ((f->flags & FF_XALIGNED) && rv_IdentityView) {
        rv_ZiStepX = 0;
        rv_ZiStepY = -(n[1] * q * rv_YScaleInv);
        rv_ZiOrigin = n[2] * q - rv_YCenter * rv_ZiStepY;
    } else {
        rv_ZiStepX = n[0] * q * rv_XScaleInv;
        rv_ZiStepY = -(n[1] * q * rv_YScaleInv);
        rv_ZiOrigin = n[2] * q - rv_XCenter * rv_ZiStepX - rv_YCenter * rv_ZiStepY;
    }
    f32 s[3], t[3];
    RV_TransformToView(f->texSystem->sAxis, s);
    RV_TransformToView(f->texSystem->tAxis, t);
    rv_SdivzStepX = m * rv_XScaleInv * s[0];
    rv_TdivzStepX = m * rv_XScaleInv * t[0];
    rv_SdivzStepY = -(m * rv_YScaleInv * s[1]);
    rv_TdivzStepY = -(m * rv_YScaleInv * t[1]);
    rv_SdivzOrigin = m * s[2] - rv_XCenter * rv_SdivzStepX - rv_YCenter * rv_SdivzStepY;
    rv_TdivzOrigin = m * t[2] - rv_XCenter * rv_TdivzStepX - rv_YCenter * rv_TdivzStepY;
    f32 rel[3], o[3];
    VectorSubtract(rv_ViewOrigin, f->texOrigin, rel);
    VectorScale(rel, m, rel);
    RV_TransformToView(rel, o);
    // The eye's own texel position in 16.16, added by the drawers after the perspective division.
    rv_SAdjust = (i32)FloatToInt(0.5f + 65536.0f * Dot(o, s));
    rv_TAdjust = (i32)FloatToInt(0.5f + 65536.0f * Dot(o, t));
}

// ---- The face pipeline --------------------------------------------------------------------------

void RV_RenderFace(MapFace* face, u8 noclip, u8* full, u8 translucentPass, i32 clipFlags) {
    if (face->numVerts > 61) return;
    rv_FacesTried += 1;
    if (rv_ColorSnapshot) face->markColor = 109;
    if (face->texture == -1) return;
    rv_CurrentFace = face;
    rv_FaceMinDepth = 3.4028235e38f;
    rv_FaceMinZ = 1e30f;
    // This adds the planes the face is wholly inside to clipFlags, and the clipper below then
    // skips them.
    if (!noclip && !RV_FaceBoxVisible(face, &clipFlags)) return;
    i32 n = RV_ClipAndProjectFace(face, noclip, clipFlags);
    if (n == 0) return;
    if (rv_ColorSnapshot) face->markColor = 154;
    if (!translucentPass && RV_FaceScreenBoxCovered(n)) return;
    rv_FacesVisible += 1;
    // Reaching the face limit reports the screen as full, and this face is not drawn.
    if ((f32)rv_FacesVisible >= rv_polymax.value) {
        *full = 1;
        return;
    }
    RV_ScanConvert(n);
    u8 liquid = (face->flags & FF_LIQUID) ? 1 : 0;
    rv_MipLevel = RV_ChooseMipLevel(face->flags, rv_FaceMinDepth);
    if (!vid_D3DActive) {
        rv_TexturePixels = RV_GetTexturePixels(face->texture, liquid);
        RV_SetTextureSize(face->texture, liquid);
        // Light samples lie 16 texels apart at level 0 and 4 apart at level 2. A light map 5
        // samples high at level 1 spans 4 x 8 = 32 texels, so the highest row read is 31.
        i32 b = 16 >> rv_MipLevel;
        rv_SurfaceWidth = face->lightWidth * b;
        rv_SurfaceHeight = face->lightHeight * b;
        // A light map one sample wide or high leaves only column or row 0 to read.
        rv_SurfaceMaxS = ((face->lightWidth - 1) * b) * 65536 - 65536;
        rv_SurfaceMaxT = ((face->lightHeight - 1) * b) * 65536 - 65536;
        if (rv_SurfaceMaxS < 0) rv_SurfaceMaxS = 0;
        if (rv_SurfaceMaxT < 0) rv_SurfaceMaxT = 0;
    }
    // The inserter lowers rv_SpanPixelsLeft as it claims pixels, so comparing with this value
    // shows whether the face added any.
    i32 before = rv_SpanPixelsLeft;
    RV_ResetVisibleSpans();
    rv_SpanInserter();
    if (!vid_D3DActive) RV_DrawFaceSpans();
    else if (rv_SpanPixelsLeft != before || translucentPass)
        RV_DrawFaceHW(face, noclip, clipFlags, translucentPass, liquid);
    if (rv_SpanPixelsLeft < 1) *full = 1;
    if (rv_SpanPixelsLeft != before && !translucentPass) {
        rv_FacesDrawn += 1;
        if (rv_ColorSnapshot) face->markColor = 197;
        // A face must claim more than 50 pixels to lower the recorded height: going from 1000 left
        // to 949 counts, to 950 does not.
        if (rv_SpanPixelsLeft < before - 50 && rv_FaceMinZ < rv_LowestVisibleZ) {
            rv_LowestVisibleZ = rv_FaceMinZ;
            if (const i32 slot = P_FindConsolePlayer(); slot >= 0) p_Players[slot].farZ = rv_FaceMinZ;
        }
    }
}
