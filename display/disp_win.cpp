// The window and display-mode layer. Display modes and the frame buffer come with the renderer;
// until then there is no mode to set and frames are not presented.
#include "display/display.h"
#include <cstring>

i32 vid_NumModes = 0;
u8 vid_D3DActive = 0;

void DISP_Init() {}
void DISP_Shutdown() {}
void DISP_BeginFrame() {}
void DISP_EndFrame() {}
void DISP_SetPalette(const u8*) {}
void DISP_RestoreMode() {}
i32 DISP_SetModeWindow(i32, u8*, u8*) { return 0; }
void DISP_GetSize(i32* width, i32* height) {
    *width = 0;
    *height = 0;
}
i32 DISP_GetDefaultMode() { return 0; }
void DISP_GetModeInfo(i32, char* text, i32* flags) {
    if (text) text[0] = 0;
    if (flags) *flags = 0;
}
void DISP_GetModeSize(i32, i32* width, i32* height) { DISP_GetSize(width, height); }
void DISP_EnterDesktopMode() {}
void DISP_LeaveDesktopMode() {}
void DISP_PrepareLevel() {}
u32 DISP_CreateTexture(const u8*, i32, i32, i32, i32) { return 0; }
void VD_SuspendFrame() {}
void VD_ResumeFrame() {}
