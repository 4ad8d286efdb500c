// The display layer: modes, the window's display state, frames, palette and gamma.
#pragma once
#include "core/types.h"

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
void DISP_PrepareLevel();
u32 DISP_CreateTexture(const u8* pixels, i32 width, i32 height, i32 flag1, i32 flag2);
void VD_SuspendFrame();
void VD_ResumeFrame();

void VID_Init();
void VID_Shutdown();
// The gamma-corrected colour of a palette entry.
void VID_GetPaletteColor(i32 index, u8* r, u8* g, u8* b);
