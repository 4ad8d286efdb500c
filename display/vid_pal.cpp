// Palette, gamma and the video commands. What reaches the screen is the game palette through a gamma
// table built from GAMMA, BRIGHTNESS and CONTRAST, so the player can adjust the picture, not the art.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "display/display.h"
#include "host/sys.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "server/server.h"

// Keeps the raw palette and a 256-entry gamma table, and sends the raw colours looked up in the
// table to the display. VID_Init loads the palette, registers the variables and fills the table
// before it sets the first mode. Later changes to a variable go through its callback, which stores
// the value, rebuilds the table and sends the palette again. The mode commands reuse the same
// corrected palette, and VID_ModeChanged brings the renderer into line after a mode is set.
constexpr i32 PALETTE_SIZE = 768;

// Points either into the locked palette resource or at vid_OwnPalette, so it is never freed.
u8* vid_Palette = nullptr;
u8* vid_GammaTable = nullptr;
u8 vid_GammaTable3D[256];
i32 vid_CurrentMode = 0;
i32 vid_BlackAndWhite = 0;
u32 vid_ColorMask = 0xFFFFFFFF;
ConVar vid_gamma, vid_brightness, vid_contrast;

static f32 vid_Gamma = 0.8f, vid_Brightness = 0.5f, vid_Contrast = 0.5f;
static u8 vid_OwnPalette[PALETTE_SIZE];   // stands in when the palette resource is unusable
// Stays -1 while no resource is locked; VID_Shutdown relies on this.
static ResId vid_PaletteId = -1;
static u8 vid_Corrected[PALETTE_SIZE];

static void VID_FillTable() {
    f64 c = 1.0 - vid_Contrast;
    // Contrast 0.5 gives k = 1 and changes nothing. Contrast 1 gives about 0.71, which pushes
    // values away from the middle, and contrast 0 gives 3.375, which pulls them towards it.
    f64 k = c > 0.5 ? std::pow(c + 0.5, 3.0) : std::pow(c + 0.5, 0.5);
    for (i32 i = 0; i < 256; i++) {
        // Maps 0 .. 255 to 1/511 .. 1, so the base of the power is never 0. With the default
        // settings, entry 0 becomes 2 and entry 255 becomes 255.
        f64 x = (i + 0.5) * 2.0 / 511.0;
        f64 v = 0.5 + 255.0 * std::pow(x, (f64)vid_Gamma);
        f64 d, s;
        if (v < 128) d = 128 - v, s = -1;
        else d = v - 128, s = 1;
        // The curve is mirrored around 128. Brightness then shifts the result by -80 at 0, by
        // nothing at 0.5 and by +80 at 1.
        f64 r = 128.0 * (1.0 + s * std::pow(d / 128.0, k)) + 160.0 * vid_Brightness - 80.0;
        // Clamped before the cast, since a value outside 0 .. 255 would not fit a byte.
        if (r < 0) r = 0;
        if (r > 255) r = 255;
        u8 value = (u8)std::lrint(r);
        vid_GammaTable[i] = value;
        vid_GammaTable3D[i] = value;
    }
}

// The game palette through the gamma table.
static void VID_Correct(u8* out) {
    for (i32 i = 0; i < PALETTE_SIZE; i++) out[i] = vid_GammaTable[vid_Palette[i]];
}

void VID_BuildGammaTable() {
    if (!vid_GammaTable) return;
    VID_FillTable();
    // Without a display the table is still filled, but no palette is sent.
    if (!disp_Up) return;
    VID_Correct(vid_Corrected);
    SYS_SetPalette(vid_Corrected);
}

static void VID_GammaChanged(ConVar* v) {
    vid_Gamma = v->value;
    VID_BuildGammaTable();
}

static void VID_BrightnessChanged(ConVar* v) {
    vid_Brightness = v->value;
    VID_BuildGammaTable();
}

static void VID_ContrastChanged(ConVar* v) {
    vid_Contrast = v->value;
    VID_BuildGammaTable();
}

// The renderer's view follows the new screen.
static void VID_ModeChanged() {
    vid_CurrentMode = disp_CurrentMode;
    if (rv_Initialized) RV_SetupViewport();
    RV_UpdateRenderOffsets();
    DR_VideoModeChanged();
}

// The palette resource must be exactly one palette; anything else would be read past its end.
static void VID_LoadPalette() {
    void* data = nullptr;
    vid_PaletteId = RES_LockGameData("morvane.pal", &data);
    if (data && RES_GetSize(vid_PaletteId) == PALETTE_SIZE) {
        vid_Palette = (u8*)data;
        return;
    }
    SYS_Printf("morvane.pal is %d bytes, not a palette of 768; using a grey ramp\n", RES_GetSize(vid_PaletteId));
    // Colour i gets i for red, green and blue.
    for (i32 i = 0; i < 256; i++) memset(vid_OwnPalette + 3 * i, i, 3);
    vid_Palette = vid_OwnPalette;
}

void VID_Init() {
    vid_Gamma = 0.8f;
    vid_Brightness = 0.5f;
    vid_Contrast = 0.5f;
    vid_BlackAndWhite = 0;
    vid_ColorMask = 0xFFFFFFFF;
    // An existing table is kept, so a second call does not allocate another.
    if (!vid_GammaTable) vid_GammaTable = (u8*)MM_Malloc(256, "gammatable");
    VID_LoadPalette();

    struct {
        ConVar* var;
        const char* name;
        f32 def;
        ConVarCallback cb;
    } vars[] = {{&vid_gamma, "GAMMA", 0.8f, VID_GammaChanged},
                {&vid_brightness, "BRIGHTNESS", 0.5f, VID_BrightnessChanged},
                {&vid_contrast, "CONTRAST", 0.5f, VID_ContrastChanged}};
    for (auto& v : vars) {
        CON_AddVariable(v.var, v.name, v.def, CVAR_SAVE);
        CON_ClampVariable(v.var, 0, 1);
        CON_SetVariableCallback(v.var, v.cb);
    }
    CON_AddCommand("vid_printavailablemodes", VID_PrintAvailableModes, 0);
    CON_AddCommand("vid_setmode", VID_SetModeCmd, 0);
    CON_AddCommand("vid_printusefulstats", VID_PrintUsefulStats, 0);
    CON_AddCommand("blackandwhite", VID_BlackAndWhiteCmd, CMD_FRAME);

    // The table comes first, so that the mode starts with the corrected palette.
    VID_FillTable();
    // Without a display (-novideo) there is no mode to set: the screen stays 0 x 0.
    if (disp_Up) {
        i32 mode = DISP_GetDefaultMode();
        // VID_SetMode takes the raw and the corrected palette together, so the corrected one must
        // be ready first.
        VID_Correct(vid_Corrected);
        if (!VID_SetMode(mode, vid_Palette, vid_Corrected)) SYS_Error("Unable to set default video mode\n");
        VID_ModeChanged();
    }
    VID_BuildGammaTable();
}

void VID_Shutdown() {
    if (vid_PaletteId >= 0) RES_Unlock(vid_PaletteId);
    vid_PaletteId = -1;
    // Cleared because it may point into the resource just unlocked.
    vid_Palette = nullptr;
    if (vid_GammaTable) MM_Free(vid_GammaTable);
    vid_GammaTable = nullptr;
}

void VID_GetPaletteColor(i32 index, u8* r, u8* g, u8* b) {
    if (!disp_Up || !vid_Palette || !vid_GammaTable) {
        *r = *g = *b = 0;
        return;
    }
    // Wraps the index into the palette: 256 reads colour 0 and -1 reads colour 255.
    index &= 255;
    *r = vid_GammaTable[vid_Palette[index * 3]];
    *g = vid_GammaTable[vid_Palette[index * 3 + 1]];
    *b = vid_GammaTable[vid_Palette[index * 3 + 2]];
}

void VID_SetBlackAndWhite(i32 on) {
    if (on) {
        vid_ColorMask = 0xFF00FF00;
        vid_BlackAndWhite = 1;
        if (!vid_Palette) return;
        static u8 grey[PALETTE_SIZE];
        for (i32 i = 0; i < 256; i++) {
            const u8* c = vid_Palette + 3 * i;
            // A plain average that skips the gamma table: pure red (255, 0, 0) becomes 85.
            memset(grey + 3 * i, (c[0] + c[1] + c[2]) / 3, 3);
        }
        SYS_SetPalette(grey);
        return;
    }
    vid_ColorMask = 0xFFFFFFFF;
    vid_BlackAndWhite = 0;
    if (disp_Up && vid_Palette && vid_GammaTable) {
        VID_Correct(vid_Corrected);
        SYS_SetPalette(vid_Corrected);
    }
}

void VID_SetPalette(const u8* palette) {
    if (!palette) return;
    // The colours are copied, so the caller's buffer need not stay alive. The test avoids copying
    // the buffer onto itself.
    if (palette != vid_OwnPalette) memcpy(vid_OwnPalette, palette, PALETTE_SIZE);
    vid_Palette = vid_OwnPalette;
    if (disp_Up && vid_GammaTable) {
        VID_Correct(vid_Corrected);
        SYS_SetPalette(vid_Corrected);
    }
}

static const char* const EQUALS = "======================================\n";

void VID_PrintAvailableModes(i32, char**) {
    // The bits match the VMF values of the mode list. Flags of 26 (2 + 8 + 16) print " D3D ALPHA
    // FILTERED"; bit 128 has no text.
    static const struct {
        i32 bit;
        const char* text;
    } FLAG_TEXTS[] = {{64, " WIN"}, {2, " D3D"}, {4, " EMUL"}, {8, " ALPHA"}, {16, " FILTERED"}, {32, " MODEX"}};
    CON_Printf("%s", EQUALS);
    CON_Printf(" Available Video Modes:\n");
    for (i32 m = 0; m < vid_NumModes; m++) {
        char text[DISP_MODETEXTSIZE];
        i32 flags = 0;
        SYS_GetModeInfo(m, text, &flags);
        CON_Printf("    Mode %d: %s-", m, text);
        for (const auto& f : FLAG_TEXTS)
            if (flags & f.bit) CON_Printf("%s", f.text);
        CON_Printf("\n");
    }
    CON_Printf("%s", EQUALS);
}

void VID_SetModeCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("usage:  vid_setmode <video mode>\n");
        return;
    }
    // Text that is not a number reads as 0 and so asks for mode 0.
    i32 mode = (i32)strtol(argv[1], nullptr, 10);
    if (sv_Active && CON_GetVariableValue("rule_netgame") > 0) SV_Text(-1, 5, 254, 3, "Server setting mode");
    if (disp_Up) VID_Correct(vid_Corrected);
    if (!VID_SetMode(mode, vid_Palette, vid_Corrected)) {
        // Returning here leaves the renderer's view and vid_CurrentMode untouched.
        CON_Printf("Unable to set mode %d\n", mode);
        return;
    }
    VID_ModeChanged();
}

void VID_PrintUsefulStats(i32, char**) {
    CON_Printf("-----------\n");
    CON_Printf("vid_ScreenWidth: %d\n", vid_ScreenWidth);
    CON_Printf("vid_ScreenHeight: %d\n", vid_ScreenHeight);
    CON_Printf("current mode: %d\n", vid_CurrentMode);
    CON_Printf("-----------\n");
}

void VID_BlackAndWhiteCmd(i32 argc, char** argv) {
    // Any number but 0 turns it on; with no argument the command toggles.
    if (argc >= 2) VID_SetBlackAndWhite(strtol(argv[1], nullptr, 10) != 0);
    else VID_SetBlackAndWhite(!vid_BlackAndWhite);
}
