// The display layer: modes, the window's display state, frames, palette and gamma; and the flat
// video-driver interface (VD_) through which everything else reaches the video driver.
#pragma once
#include <cstddef>
#include "core/types.h"
#include "core/console.h"

// A transformed and lit vertex: screen position relative to the screen centre, depth, 1/w,
// colours and texture coordinates.
struct VidTLVertex {
    f32 sx, sy, sz, rhw;
    u32 color, specular;
    f32 tu, tv;
};
static_assert(sizeof(VidTLVertex) == 32, "a vertex is 32 bytes, as the execute buffers lay them out");

// ---- Window and display-mode layer ---------------------------------------------------------------
extern i32 vid_NumModes;
// The current mode's size and the start of every row of the locked back buffer.
extern i32 vid_ScreenWidth, vid_ScreenHeight;
extern u8** vid_ScreenOffset;
extern i32 vid_D3DActive;
extern i32 disp_Up;
extern i32 disp_Fullscreen;
extern i32 disp_CurrentMode;
extern i32 disp_SavedMode;
extern u8 disp_Palette[768], disp_Palette2[768];

constexpr size_t DISP_MODETEXTSIZE = 64;

i32 DISP_Init();
void DISP_Shutdown();
void DISP_BeginFrame();
void DISP_EndFrame();
void DISP_SetPalette(const u8* palette);
void DISP_RestoreMode();
i32 DISP_SetModeWindow(i32 mode, u8* palette, u8* palette2);
i32 DISP_SetModeWindowUnused(i32 mode, u8* palette, u8* palette2);
void DISP_GetSize(i32* width, i32* height);
i32 DISP_GetDefaultMode();
void DISP_GetModeInfo(i32 mode, char* text, i32* flags, size_t textSize = DISP_MODETEXTSIZE);
void DISP_GetModeSize(i32 mode, i32* width, i32* height);
void DISP_EnterDesktopMode();
void DISP_LeaveDesktopMode();
void DISP_PrepareLevel();
u32 DISP_CreateTexture(const u8* pixels, i32 width, i32 height, i32 flag1, i32 flag2);
void DISP_DialogBegin();
void DISP_DialogEnd();
void DISP_FlushTextures();

// ---- Palette, gamma and the video commands ------------------------------------------------------
extern u8* vid_Palette;
extern u8* vid_GammaTable;
extern u8 vid_GammaTable3D[256];
extern i32 vid_CurrentMode;
extern i32 vid_BlackAndWhite;
extern u32 vid_ColorMask;
extern ConVar vid_gamma, vid_brightness, vid_contrast;

void VID_Init();
void VID_Shutdown();
void VID_BuildGammaTable();
// The gamma-corrected colour of a palette entry; black while the display is not up.
void VID_GetPaletteColor(i32 index, u8* r, u8* g, u8* b);
void VID_SetBlackAndWhite(i32 on);
void VID_SetPalette(const u8* palette);
void VID_PrintAvailableModes(i32 argc, char** argv);
void VID_SetModeCmd(i32 argc, char** argv);
void VID_PrintUsefulStats(i32 argc, char** argv);
void VID_BlackAndWhiteCmd(i32 argc, char** argv);

// ---- Flat video-driver interface ----------------------------------------------------------------
extern i32 vd_ScreenWidth, vd_ScreenHeight;
extern u32 VD_CurrentTexture;

void VD_CreateModeList(i32 ignored, i32 windowed, i32 ignored2);
i32 VD_ModeCount();
void VD_DescribeMode(i32 mode, char* text, size_t textSize, i32* flags);
void VD_ModeSize(i32 mode, i32* width, i32* height);
i32 VD_DefaultMode(i32 windowed);
i32 VD_DefaultWindowedMode();
// Sets the mode, or the full-screen default when it cannot be set (written back); 1 for Direct3D.
u8 VD_SetMode(i32* mode, const u8* paletteA, const u8* paletteB);
u8 VD_IsWindowed();
void VD_SetCooperativeLevel();
void VD_SetPalette(const u8* rgb768);
void VD_Shutdown();

u8* VD_BeginFrame(i32* pitch);
void VD_EndFrame();
void VD_SuspendFrame();
void VD_ResumeFrame();
void VD_ClearScreen();

u32 VD_CreateTexture(const u8* pixels, i32 width, i32 height, i32 ignored, i32 ignored2);
void VD_FlushTextures();
void VD_PrecacheTextures();
u8 VD_FindTexture(u32 key1, u32 key2);
void VD_CacheTexture(u32 key1, u32 key2, i32 width, i32 height, const u8* pixels);
// Key 2 of a sprite frame: the frame number and the translation in bits 23 .. 28.
u32 VD_FrameKey2(i32 spriteFrame, i32 translation);
u8 VD_FindFrameTexture(i32 animFrame, i32 translation);
u32 VD_CacheFrameTexture(i32 animFrame, i32 translation, i32 width, i32 height, const u8* pixels);
void VD_DrawPoly(u32 texture, const VidTLVertex* vertices, i32 count, u8 blended, u8 alphaTested);
void VD_DrawTexPoly(const VidTLVertex* vertices, i32 count);
void VD_DrawTexPolyBlend(const VidTLVertex* vertices, i32 count);
void VD_DrawFlatPoly(const VidTLVertex* vertices, i32 count, u8 blended);

// One texture of its owner's, clamped at both edges, drawn by making it current.
class VidTextureRef {
public:
    void Create(i32 width, i32 height, const u8* pixels);
    void Free();
    void MakeCurrent() const { VD_CurrentTexture = handle; }
    u32 handle = 0;
};

u8 VD_PlayVideo(const char* fileName);
void VD_StopVideo();
u8 VD_VideoDone();
void VD_DebugPrint(const char* text);
