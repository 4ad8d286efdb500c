// What the BSP walk, the frame driver and the surface builder use of the view set-up, the span
// buffer and the face pipeline.
#pragma once
#include "core/types.h"

struct MapFace;
struct MapPlane;

// A polygon of the clippers: a vertex count and up to 64 vertices; clippers append a copy of the
// first vertex behind the last.
constexpr i32 RV_MAXPOLYVERTS = 64;
struct RvPoly {
    i32 count;
    f32 v[RV_MAXPOLYVERTS][3];
};

extern f32 rv_ViewPitch, rv_ViewRoll;
extern f32 rv_ViewRot[3][3];   // rows r0, r1, r2: view x, y and depth in world space
extern u8 rv_IdentityView;
extern MapPlane rv_FrustumPlanes[5];
extern f32 rv_LowestVisibleZ;
extern i32 rv_NumTranslucentFaces;
extern u8* rv_TexturePixels;

void RV_SetupView();
// Inline: the face pipeline turns every vertex, normal and texture axis through it.
inline void RV_TransformToView(const f32* v, f32* out) {
    if (rv_IdentityView) {
        f32 x = v[0], y = v[1], z = -v[2];
        out[0] = x;
        out[1] = y;
        out[2] = z;
        return;
    }
    const f32(*r)[3] = rv_ViewRot;
    f32 x = r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2];
    f32 y = r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2];
    f32 z = r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
void RV_ClearSpanBuffer();
// Rows y0 .. y1 inclusive, columns x0 .. x1, inside the view.
bool RV_RectFullyCovered(i32 x0, i32 x1, i32 y0, i32 y1);
bool RV_ClipPolyToPlane(const RvPoly* in, const MapPlane* plane, RvPoly* out);
void RV_DrawFace(MapFace* face, u8 noclip, u8* full, i32 clipFlags);
void RV_DrawTranslucentFaces();

// ---- View --------------------------------------------------------------------------------------

// Five frustum planes of another eye (the server's view of a remote player): only normal and dist.
void RV_SetupViewForPoint(const f32* origin, f32 roll, f32 pitch, f32 yaw, MapPlane* out);

// ---- Span buffer -------------------------------------------------------------------------------

struct Span {
    i32 x0, x1;  // columns x0 .. x1 - 1
    i32 y;
};
// A covered run of a row: no row number, so that a row's runs pack tightly.
struct SpanRun {
    i32 x0, x1;
};
constexpr i32 MAX_ROW_SPANS = 32;
constexpr i32 MAX_VISIBLE_SPANS = 2048;

extern i32* rv_SpanCount;       // per row: uncovered pixels
extern SpanRun* rv_SpanRuns;    // rv_SpanRowCapacity runs per row, sentinels included
extern i32* rv_SpanEnd;         // per row: one past the last run
extern i32 rv_SpanRowCapacity;
extern Span rv_VisibleSpans[MAX_VISIBLE_SPANS];
extern i32 rv_NumVisibleSpans;
extern i32 rv_SpanTop, rv_SpanBottom;
extern void (*rv_SpanInserter)();

i32 RV_AllocSpanLists();
void RV_ResetVisibleSpans();
void RV_ClipSpans();
void RV_InsertSpan();
void RV_CoverRect(i32 x0, i32 x1, i32 y0, i32 y1);
extern u8* rv_SpanList;
// The edge list: per polygon row the left and right edge as x * 65536 + 65535.
inline i32* RV_EdgeList() { return (i32*)rv_SpanList; }

// ---- Face pipeline ----------------------------------------------------------------------------

struct ClientActor;
struct RvScreenVert {
    f32 x, y;
};
extern MapFace* rv_CurrentFace;
extern RvScreenVert rv_ScreenVerts[RV_MAXPOLYVERTS];
extern f32 rv_FaceMinDepth, rv_FaceMinZ;
extern i32 rv_SurfaceMaxS, rv_SurfaceMaxT;
extern u8* rv_SurfacePixels;
extern f32 rv_ZiStepX, rv_ZiStepY, rv_ZiOrigin, rv_SdivzStepX, rv_SdivzStepY, rv_SdivzOrigin, rv_TdivzStepX,
    rv_TdivzStepY, rv_TdivzOrigin;
extern i32 rv_SAdjust, rv_TAdjust;

void RV_RenderFace(MapFace* face, u8 noclip, u8* full, u8 translucentPass, i32 clipFlags);
bool RV_FaceBoxVisible(const MapFace* face, i32* clipFlags);
bool RV_BoxInFrustum(const f32* mins, const f32* maxs, i32* clipFlags);
bool RV_ActorInFrustum(const ClientActor* actor, f32 floorZ, f32 margin, const MapPlane* planes);
i32 RV_ClipAndProjectFace(const MapFace* face, u8 noclip, i32 clipFlags);
bool RV_ClipPolyToFrustum(const RvPoly* in, RvPoly* out, i32 clipFlags);
bool RV_FaceScreenBoxCovered(i32 count);
void RV_ScanConvert(i32 count);
void RV_SetupTextureGradients();
// The mip level for a face whose nearest clipped vertex lies at depth.
i32 RV_ChooseMipLevel(u32 flags, f32 depth);

// ---- Face drawing ------------------------------------------------------------------------------

constexpr i32 MAX_TRANSLUCENT_FACES = 256;
struct TranslucentFace {
    MapFace* face;
    i32 clipFlags;
};
extern TranslucentFace rv_TranslucentFaces[MAX_TRANSLUCENT_FACES];
extern void (*rv_SpanDrawer)(i32 x0, i32 x1, i32 y);
void RV_DrawFaceSpans();

// ---- Span drawers ------------------------------------------------------------------------------

void RV_DrawSpan8(i32 x0, i32 x1, i32 y);
// RV_DrawSpan8's picture with the sprite drawers' run structure: a texel a store, then the depth.
void RV_DrawSpan8Z(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8Affine(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8ConstZ(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8Fullbright(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8Blend(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8BlendInv(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8Masked(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8FullbrightBlend(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8FullbrightBlendInv(i32 x0, i32 x1, i32 y);
void RV_DrawSpan8FullbrightMasked(i32 x0, i32 x1, i32 y);
void RV_DrawSpanFlat(i32 x0, i32 x1, i32 y);
void RV_DrawSpanFlatPoly(i32 x0, i32 x1, i32 y);
void RV_ZSpan16(i32 x0, i32 x1, i32 y);
void RV_ZSpan16Const(i32 x0, i32 x1, i32 y);
void RV_DrawFaceHW(MapFace* face, u8 noclip, i32 clipFlags, u8 translucentPass, u8 liquid);
bool RV_ClipColoredPolyToPlane(const RvPoly* in, const u8 (*cin)[3], const MapPlane* plane, RvPoly* out,
                               u8 (*cout)[3]);
bool RV_ClipColoredPolyToFrustum(const RvPoly* in, const u8 (*cin)[3], RvPoly* out, u8 (*cout)[3], i32 clipFlags);
