// Renderer set-up: colour tables, liquids, clamped textures, the texture format, the view window
// and the renderer's settings.
#pragma once
#include "core/types.h"
#include "core/console.h"

constexpr i32 RV_MAXLIQUIDFRAMES = 16;
constexpr i32 TEX_HEADERSIZE = 20;

struct LiquidInfo {
    f32 tScale;
    f32 sScale;
    i32 frame;
    u32 hwFrames[RV_MAXLIQUIDFRAMES];
    i32 hazard;
};

extern u8 rv_Initialized;
extern u8* rv_ColorMap;                 // 64 rows x 256
extern u8* rv_TransTable;               // 256 x 256
extern u8* rv_TranslationTables[10];
extern void* rv_FlareSprite;

extern i32 rv_NumLiquids;
extern i32* rv_LiquidResIds;
extern i32* rv_LiquidSpeeds;
extern i32* rv_LiquidFrameCounts;
extern i32* rv_LiquidAmps;
extern i32* rv_LiquidScrollU;
extern i32* rv_LiquidScrollV;
extern i32* rv_LiquidLastFrame;
extern u8** rv_LiquidPixels;
extern i32* rv_LiquidFrameIds;          // RV_MAXLIQUIDFRAMES per liquid
extern LiquidInfo* rv_Liquids;
extern i32 rv_SineTable[128];
extern f32 rv_LiquidTime;
extern i32 rv_FrameCount;

extern i32 rv_NumClamps;
extern i32* rv_ClampResIds;
extern i32* rv_ClampFlags;

extern i32 rv_MipLevel, rv_TextureWidth, rv_TextureHeight;

extern f32 rv_ViewSize, rv_ViewSizeTarget, rv_ViewSizeSpeed;
extern u8 rv_ListsHidden;
extern i32 rv_ViewWidth, rv_ViewHeight;
extern f32 rv_XScale, rv_YScale, rv_XCenter, rv_YCenter, rv_XScaleInv, rv_YScaleInv, rv_ProjScaleMax;
extern u8** rv_RenderOffset;
extern u16* rv_ZBuffer;
extern u16** rv_ZBufferOffset;
extern u8* rv_SpanList;
extern f64 rv_ZScale, rv_ZBias;
extern f32 rv_RenderDist, rv_FadeDist, rv_FadeScale;
extern i32 rv_AmbientLight;
extern f32 rv_fov;
extern u8 rv_ColorSnapshot, rv_ColorSnapshotHold;
extern u32 vid_ColorMask;

extern ConVar rv_mipdist, rv_mipdistwall, rv_backfacecull, rv_lightcolor, rv_polymax, rv_viewoffsetx,
    rv_viewoffsety, rv_viewoffsetz, rv_flatshade, rv_flatshadepolyobj, rv_showpolystats, rv_enginetest,
    rv_rendertorches;

// Locks the colour, translucency and tint tables of the current game (again after a restart of the
// resources).
void RV_LoadColourTables();
void RV_SetupViewport();
u8* RV_GetTexturePixels(i32 index, u8 liquid);
void RV_SetTextureSize(i32 index, u8 liquid);
void RV_AnimateLiquid(i32 index);
void RV_InitLiquids();
void InitClampTextures();
// Marks all four cached surfaces of a face stale.
void RV_InvalidateSurface(struct MapFace* face);
bool RV_LoadMap(const char* name);
void RV_InitLightStyles();
