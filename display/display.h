// The display layer: modes, the window's display state, frames, palette and gamma.
#pragma once
#include "core/types.h"

// A transformed and lit vertex: screen position relative to the screen centre, depth, 1/w,
// colours and texture coordinates.
struct VidTLVertex {
    f32 sx, sy, sz, rhw;
    u32 color, specular;
    f32 tu, tv;
};
static_assert(sizeof(VidTLVertex) == 32, "a vertex is 32 bytes, as the execute buffers lay them out");

extern i32 vid_NumModes;
// The current mode's size and the start of every row of the locked back buffer.
extern i32 vid_ScreenWidth, vid_ScreenHeight;
extern u8** vid_ScreenOffset;
extern u8 vid_D3DActive;

void DISP_Init();
void DISP_Shutdown();
void DISP_BeginFrame();
void DISP_EndFrame();
void DISP_SetPalette(const u8* palette);
void DISP_RestoreMode();
i32 DISP_SetModeWindow(i32 mode, u8* palette, u8* palette2);
void DISP_GetSize(i32* width, i32* height);
i32 DISP_GetDefaultMode();
void DISP_GetModeInfo(i32 mode, char* text, i32* flags);
void DISP_GetModeSize(i32 mode, i32* width, i32* height);
void DISP_EnterDesktopMode();
void DISP_LeaveDesktopMode();

void VID_Init();
void VID_Shutdown();
// The gamma-corrected colour of a palette entry.
void VID_GetPaletteColor(i32 index, u8* r, u8* g, u8* b);

// ---- Flat video-driver interface ----------------------------------------------------------------
u8 VD_FindTexture(u32 key1, u32 key2);
void VD_CacheTexture(u32 key1, u32 key2, i32 width, i32 height, const u8* pixels);
void VD_DrawTexPoly(const VidTLVertex* vertices, i32 count);
void VD_DrawTexPolyBlend(const VidTLVertex* vertices, i32 count);
void VD_DrawFlatPoly(const VidTLVertex* vertices, i32 count, u8 blended);
