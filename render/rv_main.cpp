// Renderer start-up, settings and the frame driver.
#include "render/render.h"

ConVar rv_backcolor;
// The colour tables come with the renderer's start-up; until then every blend gives index 0.
static u8 rv_NoTransTable[65536];
u8* rv_TransTable = rv_NoTransTable;
i32 rv_FacesTried = 0, rv_FacesVisible = 0, rv_FacesDrawn = 0, rv_SpanPixelsLeft = 0;
f32 rv_ViewOrigin[3] = {0, 0, 0};
f32 rv_ViewYaw = 0;

void RV_Init() { CON_AddVariable(&rv_backcolor, "rv_backcolor", 0, 0); }
void RV_UpdateRenderOffsets() {}
void RV_ClearScreen() {}
bool RV_ViewIsReduced() { return false; }
void RV_RenderView() {}
void RV_UpdateParticles() {}
void RV_ClearFrameCounters() {
    rv_FacesTried = rv_FacesVisible = rv_FacesDrawn = rv_SurfacesBuilt = 0;
    rv_SpanPixelsLeft = 0;
}
