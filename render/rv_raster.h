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
void RV_TransformToView(const f32* v, f32* out);
void RV_ClearSpanBuffer();
// Rows y0 .. y1 inclusive, columns x0 .. x1, inside the view.
bool RV_RectFullyCovered(i32 x0, i32 x1, i32 y0, i32 y1);
bool RV_ClipPolyToPlane(const RvPoly* in, const MapPlane* plane, RvPoly* out);
void RV_DrawFace(MapFace* face, u8 noclip, u8* full, i32 clipFlags);
void RV_DrawTranslucentFaces();
