// The window and display-mode layer: the display-wide flags, the current mode and the palettes last
// given, the window work that goes with a mode, and the frames with their row table.
#include <cstdlib>
#include <cstring>
#include "core/common.h"
#include "display/display.h"
#include "host/sys.h"
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"
#include "render/rv_frame.h"

i32 vid_NumModes = 0;
i32 vid_D3DActive = 0;
i32 disp_Up = 0;
i32 disp_Fullscreen = 1;
i32 disp_CurrentMode = -1;
i32 disp_SavedMode = -1;
u8 disp_Palette[768], disp_Palette2[768];

i32 DISP_Init() {
    vid_D3DActive = 0;
    disp_Fullscreen = !COM_CheckParm("-windowed");
    disp_CurrentMode = -1;
    disp_SavedMode = -1;
    // The texels of the 3D device: 8 (palette indices), 16 or 32 bits.
    if (i32 p = COM_CheckParm("-texbits")) {
        const char* v = p + 1 < com_argc ? com_argv[p + 1] : nullptr;
        if (!v || !PLAT_D3DSetTextureDepth(atoi(v))) SYS_Printf("-texbits takes 8, 16 or 32\n");
    }
    // The third setting is not used: modes larger than 640 x 480 are always listed.
    VD_CreateModeList(0, !disp_Fullscreen, COM_CheckParm("-bigmodes") != 0);
    vid_NumModes = VD_ModeCount();
    disp_Up = 1;
    return 1;
}

void DISP_Shutdown() {
    VD_Shutdown();
    disp_Up = 0;
    disp_CurrentMode = -1;
    vid_NumModes = 0;
    vid_D3DActive = 0;
}

// Gives the window a frame whose client area is the screen size and keeps it inside the work area;
// a window larger than the work area sits at its top-left corner.
static void DISP_PlaceWindow() {
    PLAT_DisplayFrameWindow(vd_ScreenWidth, vd_ScreenHeight);
    PlatRect outer;
    i32 cw, ch;
    PLAT_DisplayWindowGeometry(&outer, &cw, &ch);
    PlatRect work = PLAT_DisplayWorkArea();
    i32 left = outer.left, top = outer.top;
    i32 width = outer.right - outer.left, height = outer.bottom - outer.top;
    if (left + width > work.right) left -= left + width - work.right;
    if (top + height > work.bottom) top -= top + height - work.bottom;
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
    PLAT_DisplayMoveWindow(left, top);
}

static void DISP_KeepPalettes(const u8* palette, const u8* palette2) {
    if (palette && palette != disp_Palette) memcpy(disp_Palette, palette, sizeof(disp_Palette));
    if (palette2 && palette2 != disp_Palette2) memcpy(disp_Palette2, palette2, sizeof(disp_Palette2));
}

// Sets the mode through the driver, which may fall back to the default and says which it set, then
// the window around it.
static void DISP_ApplyMode(i32 mode, const u8* palette, const u8* palette2, bool keepPalettes) {
    i32 set = mode;
    // A Direct3D mode's textures take the corrected colours, which the software frame shows.
    vid_D3DActive = VD_SetMode(&set, palette2 ? palette2 : palette, palette2);
    if (vid_D3DActive) PLAT_DisplayShowCursor(false);
    if (keepPalettes) DISP_KeepPalettes(palette, palette2);
    disp_CurrentMode = set;
    DISP_PlaceWindow();
    // A Direct3D mode recreates every texture for its new device.
    if (vid_D3DActive) {
        VD_FlushTextures();
        VD_PrecacheTextures();
        RV_UploadHardwareTextures();
    }
}

i32 DISP_SetModeWindowUnused(i32 mode, u8* palette, u8* palette2) {
    DISP_ApplyMode(mode, palette, palette2, true);
    return 1;
}

i32 DISP_SetModeWindow(i32 mode, u8* palette, u8* palette2) {
    if (mode == disp_CurrentMode) return 1;
    return DISP_SetModeWindowUnused(mode, palette, palette2);
}

void DISP_RestoreMode() {
    if (!disp_Up || disp_CurrentMode < 0) return;
    if (vid_D3DActive) DISP_ApplyMode(disp_CurrentMode, disp_Palette, disp_Palette2, false);
    else VD_SetCooperativeLevel();
}

void DISP_EnterDesktopMode() {
    disp_SavedMode = disp_CurrentMode;
    i32 m = VD_DefaultWindowedMode();
    // Through the system layer, so that the row table and the screen size follow the window.
    if (m != disp_CurrentMode) VID_SetMode(m, disp_Palette, disp_Palette2);
    PLAT_DisplayShowCursor(true);
}

void DISP_LeaveDesktopMode() {
    if (disp_SavedMode != disp_CurrentMode) VID_SetMode(disp_SavedMode, disp_Palette, disp_Palette2);
    disp_SavedMode = -1;
    PLAT_DisplayShowCursor(false);
}

void DISP_SetPalette(const u8* palette) {
    if (!palette || vid_D3DActive) return;
    VD_SetPalette(palette);
    if (palette != disp_Palette) memcpy(disp_Palette, palette, sizeof(disp_Palette));
}

void DISP_BeginFrame() {
    SYS_Profile(PROF_BLITFLIP, 1);
    i32 pitch = 0;
    u8* base = VD_BeginFrame(&pitch);
    if (!vid_D3DActive && vid_ScreenOffset) {
        // Rows the frame does not have stay empty rather than point at another mode's frame.
        bool fits = vid_ScreenWidth <= vd_ScreenWidth;
        for (i32 y = 0; y < vid_ScreenHeight; y++)
            vid_ScreenOffset[y] = base && fits && y < vd_ScreenHeight ? base + (size_t)y * (size_t)pitch : nullptr;
    }
    SYS_Profile(PROF_BLITFLIP, 0);
}

void DISP_EndFrame() {
    SYS_Profile(PROF_BLITFLIP, 1);
    VD_EndFrame();
    SYS_Profile(PROF_BLITFLIP, 0);
}

void DISP_PrepareLevel() {
    if (!vid_D3DActive) return;
    VD_FlushTextures();
    VD_PrecacheTextures();
    RV_UploadHardwareTextures();
}

u32 DISP_CreateTexture(const u8* pixels, i32 width, i32 height, i32 flag1, i32 flag2) {
    return vid_D3DActive ? VD_CreateTexture(pixels, width, height, flag1, flag2) : 0;
}

i32 DISP_GetDefaultMode() { return VD_DefaultMode(!disp_Fullscreen); }

void DISP_GetSize(i32* width, i32* height) {
    *width = vd_ScreenWidth;
    *height = vd_ScreenHeight;
}

void DISP_GetModeInfo(i32 mode, char* text, i32* flags, size_t textSize) { VD_DescribeMode(mode, text, textSize, flags); }

void DISP_GetModeSize(i32 mode, i32* width, i32* height) { VD_ModeSize(mode, width, height); }

void DISP_DialogBegin() {}
void DISP_DialogEnd() {}

void DISP_FlushTextures() {
    if (vid_D3DActive) VD_FlushTextures();
}
