// The software renderer's entry points used by the host.
#pragma once
#include "core/types.h"
#include "core/console.h"

struct MemZone;
extern MemZone* rv_CacheZone;
extern ConVar rv_backcolor;
// The blend of two palette indices, 256 x 256, entry row x 256 + column.
extern u8* rv_TransTable;
// Per-frame counters printed by the frame-rate line.
extern i32 rv_FacesTried, rv_FacesVisible, rv_FacesDrawn, rv_SurfacesBuilt, rv_SpanPixelsLeft;
// The view: the eye and its yaw, written by the client's view camera before each frame.
extern f32 rv_ViewOrigin[3];
extern f32 rv_ViewYaw;

i32 RV_InitSurfaceCache();
void RV_FlushSurfaceCache();
void RV_Init();
void RV_UpdateRenderOffsets();
void RV_ClearScreen();
bool RV_ViewIsReduced();
void RV_RenderView();
void RV_UpdateParticles();
void RV_ClearFrameCounters();
