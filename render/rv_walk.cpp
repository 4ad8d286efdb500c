// The world walk: front to back from the eye, skipping subtrees outside the frustum, on a side of a
// plane that cannot be seen, or behind what is already drawn, until the face stage reports the view
// full. Inside the frame FloatToInt truncates.
#include "render/rv_walk.h"
#include "core/mathlib.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "world/world.h"

i32 rv_WalkStamp = 0;
f32 rv_WalkSideLimit = 0.82f;
f32 rv_ViewForward[3] = {0, 0, -1};
void (*rv_WalkDrawFace)(MapFace*, u8, u8*, i32) = RV_DrawFace;

void RV_RenderWorld() {
    rv_WalkStamp += 1;
    rv_WalkSideLimit = 0.82f;
    u8 done = 0;
    if (rv_NumBspNodes > 0) RV_RenderNode(0, 0, &done, 0);
}

void RV_ClassifyPlane(MapPlane* p) {
    if (p->classifyStamp == rv_WalkStamp) return;
    p->classifyStamp = rv_WalkStamp;
    p->sideFlags &= (u8) ~(PS_BACKHIDDEN | PS_FRONTHIDDEN | PS_EYEFRONT | PS_EYEBEHIND);
    f32 d = RV_Dot(p->normal, rv_ViewOrigin) - p->dist;
    f32 f = RV_Dot(p->normal, rv_ViewForward);
    if (d > 0.25f) {
        p->sideFlags |= PS_EYEFRONT;
        if (f > rv_WalkSideLimit) p->sideFlags |= PS_BACKHIDDEN;
    } else if (d < -0.25f) {
        p->sideFlags |= PS_EYEBEHIND;
        if (f < -rv_WalkSideLimit) p->sideFlags |= PS_FRONTHIDDEN;
    }
}

bool RV_CullNodeBox(i32 n, i32* clipFlags) {
    const MapBspNode* node = &rv_BspNodes[n];
    for (i32 i = 0; i < 5; i++) {
        if (*clipFlags & (1 << i)) continue;
        const MapPlane* pl = &rv_FrustumPlanes[i];
        f32 p[3], q[3];
        for (i32 k = 0; k < 3; k++) {
            bool positive = pl->normal[k] > 0;
            p[k] = positive ? node->maxs[k] : node->mins[k];
            q[k] = positive ? node->mins[k] : node->maxs[k];
        }
        // Culled only when wholly behind: a box reaching less than a unit in may hold faces that
        // cover the screen's edge pixels. Inside by more than a unit skips that plane's clipping.
        if (RV_Dot(pl->normal, p) - pl->dist < 0.0f) return false;
        if (RV_Dot(pl->normal, q) - pl->dist > 1.0f) *clipFlags |= 1 << i;
    }
    return true;
}

static void Project(const f32* v, i32* x, i32* y) {
    f32 d[3], r[3];
    VectorSubtract(v, rv_ViewOrigin, d);
    RV_TransformToView(d, r);
    f32 w = 1.0f / r[2];
    *x = (i32)FloatToInt(w * r[0] * rv_XScale + rv_XCenter);
    *y = (i32)FloatToInt(rv_YCenter - w * r[1] * rv_YScale);
}

struct ScreenRect {
    i32 left = 0x7fffffff, right = -0x7fffffff - 1, top = 0x7fffffff, bottom = -0x7fffffff - 1;
    void Add(i32 x, i32 y) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
    }
    bool Covered() {
        if (left < 0) left = 0;
        if (right > rv_ViewWidth - 1) right = rv_ViewWidth - 1;
        if (top < 0) top = 0;
        if (bottom > rv_ViewHeight - 1) bottom = rv_ViewHeight - 1;
        return RV_RectFullyCovered(left, right, top, bottom);
    }
};

bool RV_NodeOccluded(i32 n) {
    const MapBspNode* node = &rv_BspNodes[n];
    ScreenRect rect;
    for (i32 k = 0; k < 8; k++) {
        f32 c[3] = {k & 1 ? node->mins[0] : node->maxs[0], k & 2 ? node->mins[1] : node->maxs[1],
                    k & 4 ? node->mins[2] : node->maxs[2]};
        i32 x, y;
        Project(c, &x, &y);
        rect.Add(x, y);
    }
    if (rect.top >= rv_ViewHeight || rect.bottom < 0 || rect.left >= rv_ViewWidth || rect.right < 0) return true;
    return rect.Covered();
}

bool RV_PortalVisible(i32 n) {
    const MapBspNode* node = &rv_BspNodes[n];
    RvPoly in, out;
    in.count = 4;
    for (i32 k = 0; k < 4; k++) VectorCopy(in.v[k], node->portal[k]);
    VectorCopy(in.v[4], node->portal[0]);
    if (!RV_ClipPolyToPlane(&in, &rv_FrustumPlanes[4], &out) || out.count <= 0) return true;
    ScreenRect rect;
    for (i32 k = 0; k < out.count; k++) {
        i32 x, y;
        Project(out.v[k], &x, &y);
        rect.Add(x, y);
    }
    if (rect.top > rv_ViewHeight - 1) return true;
    if (rect.bottom < -2) return true;
    if (rect.left > rv_ViewWidth - 1 || rect.right < 0) return true;
    return rect.Covered();
}

// Hands the range's faces to the face stage; false once the stage reports the walk done.
static bool DrawRange(i32 first, i32 count, u8 inside, u8* done, i32 clipFlags) {
    for (i32 i = 0; i < count; i++) {
        rv_WalkDrawFace(&rv_Faces[first + i], inside, done, clipFlags);
        if (*done) return false;
    }
    return true;
}

void RV_RenderNode(i32 n, u8 inside, u8* done, i32 clipFlags) {
    const MapBspNode* node = &rv_BspNodes[n];
    if (!inside) {
        if (!RV_CullNodeBox(n, &clipFlags)) return;
        if (clipFlags == 0x1f) inside = 1;
        if ((clipFlags & 0x10) && node->occlusionWeight > 5 && RV_NodeOccluded(n)) return;
    }
    bool hidden = false;
    if (!inside && node->frontCount + node->backCount > 2) hidden = RV_PortalVisible(n);
    if (node->plane < 0 && node->front < 0 && node->back < 0) return;
    // A node without a plane has no side: back child first, then front, and no faces.
    u8 side = 0;
    if (node->plane >= 0) {
        MapPlane* plane = &rv_Planes[node->plane];
        RV_ClassifyPlane(plane);
        side = plane->sideFlags;
    }
    if (side & PS_EYEFRONT) {
        if (node->front >= 0 && !(side & PS_FRONTHIDDEN)) RV_RenderNode(node->front, inside, done, clipFlags);
        if (*done) return;
        if (!hidden && !DrawRange(node->frontFirst, node->frontCount, inside, done, clipFlags)) return;
        if (node->back >= 0 && !(side & PS_BACKHIDDEN)) RV_RenderNode(node->back, inside, done, clipFlags);
    } else {
        if (node->back >= 0 && !(side & PS_BACKHIDDEN)) RV_RenderNode(node->back, inside, done, clipFlags);
        if (*done) return;
        if (!hidden && (side & PS_EYEBEHIND) &&
            !DrawRange(node->backFirst, node->backCount, inside, done, clipFlags))
            return;
        if (node->front >= 0 && !(side & PS_FRONTHIDDEN)) RV_RenderNode(node->front, inside, done, clipFlags);
    }
}
