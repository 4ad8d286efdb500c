// The renderer's level start and frame driver.
#include "render/render.h"
#include "core/res.h"
#include "client/cl_stat.h"
#include "display/display.h"
#include "render/rv_setup.h"
#include "world/world.h"

ConVar rv_backcolor;
i32 rv_FacesTried = 0, rv_FacesVisible = 0, rv_FacesDrawn = 0, rv_SpanPixelsLeft = 0;
f32 rv_ViewOrigin[3] = {0, 0, 0};
f32 rv_ViewYaw = 0;

bool RV_LoadMap(const char* name) {
    RES_OpenLevelLocks();
    SB_BeginTravel();
    bool loaded = ParseMBMFile(name);
    if (!loaded) return false;
    RV_InitLightStyles();
    return true;
}

void RV_RenderView() {}
void RV_UpdateParticles() {}
void RV_ClearFrameCounters() {
    rv_FacesTried = rv_FacesVisible = rv_FacesDrawn = rv_SurfacesBuilt = 0;
    rv_SpanPixelsLeft = 0;
}
