// System services: timer, device start-up and shutdown, the debug log, fatal errors, notices, the
// frame profiler, FPU modes, the block copy and the video-mode switch.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "audio/sound.h"
#include "client/cl_stat.h"
#include "client/mnu_man.h"
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "display/display.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "net/net.h"
#include "platform/platform.h"
#include "render/dr_draw.h"

// Supplies the clock, the debug log, the fatal exit, the frame profiler and the video-mode switch,
// and starts and stops the devices. SYS_Init has to come first: it starts the clock that the main
// loop and the profiler read, and registers the variables that steer them. Profiled code adds its
// times through SYS_Profile, and SYS_DrawProfileGraph, called back by the overlay, files the sums
// in a history and clears them for the next frame. SYS_Error is the way out for failures that
// cannot be survived; it shuts the host down and does not return.
i32 sys_MouseWanted = 1;
i32 sys_MouseBarred;
i32 sys_JoystickPresent = 0;
i32 vid_ScreenWidth = 0, vid_ScreenHeight = 0;
// One entry for each screen row. VID_SetMode owns the block and replaces it on a successful
// switch, so a pointer to the old table must not be kept across one.
u8** vid_ScreenOffset = nullptr;
bool sys_ModeSwitching = false;
ConVar sys_ticrate, sys_graph, sys_graphtext, sys_graphheight, sys_graphrange, cv_Joystick, cv_Mouse;
// If set, SYS_Error calls it with the finished text before anything is shut down.
void (*sys_ErrorHook)(const char* message) = nullptr;
i32 sys_OutputTxt = -1;   // output.txt with -logfile

static bool sys_HasPerfCounter;
static u64 sys_CounterStart;
static f64 sys_SecondsPerCount;
static u32 sys_MsStart;

// Both times are in seconds: start is the latest opening stamp, accumulated the sum of the
// finished spans since the graph was last drawn.
struct ProfileRecord {
    f32 start;
    f32 accumulated;
    char name[20];
    i32 colour;
};
static ProfileRecord sys_Profile[PROF_NUMSLOTS];
// A ring of the last 50 draws, in milliseconds. The cursor marks the row to be written next, which
// is also the oldest one.
static f32 sys_ProfileHistory[50][PROF_NUMSLOTS];
static i32 sys_ProfileCursor;
static Overlay sys_ProfileOverlay;
static bool sys_InError;

// Must stay in the order of ProfileSlot, since SYS_Init copies names and colours by index.
static const struct {
    const char* name;
    i32 colour;
} sys_ProfileSlots[PROF_NUMSLOTS] = {
    {"RASTERIZE", 142}, {"OVL/CON", 247}, {"BLIT/FLIP", 248}, {"PHYSICS", 238},
    {"SCRIPTS", 154},   {"SERVER", 189},  {"SOUND", 167},
};

// Both clocks count from here, which keeps times small; the f32 copies made elsewhere lose
// precision as the value grows.
static void SYS_StartTimer() {
    u64 freq = PLAT_PerfFrequency();
    if (freq) {
        sys_HasPerfCounter = true;
        sys_CounterStart = PLAT_PerfCounter();
        sys_SecondsPerCount = (f32)(1.0 / (f64)freq);
    } else {
        SYS_PMessage("System doesn't support Performance Counter - Using multimedia timer");
        sys_HasPerfCounter = false;
        sys_MsStart = PLAT_Milliseconds();
    }
}

f64 SYS_FloatTime() {
    // The counts are subtracted as integers before the conversion, so a large counter value costs
    // no precision.
    if (sys_HasPerfCounter) return (f64)(PLAT_PerfCounter() - sys_CounterStart) * sys_SecondsPerCount;
    return (f64)(PLAT_Milliseconds() - sys_MsStart) * 0.001;
}

static void SYS_ClearCmd(i32, char**) {
    SYS_Printf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
}

void SYS_ReadMouseSwitches() {
    // Set first because the next line reads it. -windowed leaves the mouse merely unwanted, while
    // -nomouse also bars it.
    sys_MouseBarred = COM_CheckParm("-nomouse") != 0;
    sys_MouseWanted = !(COM_CheckParm("-windowed") || sys_MouseBarred);
}

void SYS_Init() {
    // The timer goes first so that device start-up can already read the time, and the mouse
    // switches are read before IN_Init.
    SYS_StartTimer();
    SYS_ReadMouseSwitches();
    if (!COM_CheckParm("-novideo")) DISP_Init();
    IN_Init();
    if (!COM_CheckParm("-nosound")) {
        DS_Init();
        CD_Init();
        MIDI_Init();
    }
    if (!COM_CheckParm("-nonet")) NET_Init();

    static const char* mouseNames[3] = {"mouse1", "mouse2", "mouse3"};
    for (i32 i = 0; i < 3; i++) CON_AddCommand(mouseNames[i], IN_MouseBindCmd, 0);
    static const char* joyNames[9] = {"joy1", "joy2", "joy3", "joy4", "joy5", "joy6", "joy7", "joy8", "joy9"};
    for (i32 i = 0; i < 9; i++) CON_AddCommand(joyNames[i], IN_JoyBindCmd, 0);
    CON_AddCommand("time", SYS_TimeCmd, 0);
    CON_AddCommand("sys_clear", SYS_ClearCmd, 0);
    // The defaults of this variable and the next are what the two flags hold at this point, after
    // IN_Init has run.
    CON_AddVariable(&cv_Joystick, "Joystick", sys_JoystickPresent ? 1.0f : 0.0f, CVAR_SAVE);
    CON_AddVariable(&cv_Mouse, "Mouse", (f32)sys_MouseWanted, CVAR_SAVE);
    CON_AddVariable(&sys_ticrate, "sys_ticrate", 72, 0);
    // The main loop divides by this value, so the lower bound of 1 keeps the period finite: 72
    // gives about 13.9 ms, 1 gives a full second.
    CON_ClampVariable(&sys_ticrate, 1, 72);
    CON_AddVariable(&sys_graph, "sys_graph", 0, 0);
    CON_AddVariable(&sys_graphtext, "sys_graphtext", 0, 0);
    CON_AddVariable(&sys_graphheight, "sys_graphheight", 50, 0);
    CON_AddVariable(&sys_graphrange, "sys_graphrange", 100, 0);

    OVL_Add(&sys_ProfileOverlay, 10, 135, nullptr, 0);
    OVL_SetCallback(&sys_ProfileOverlay, SYS_DrawProfileGraph);
    for (i32 i = 0; i < PROF_NUMSLOTS; i++) {
        COM_StrCopy(sys_Profile[i].name, sys_ProfileSlots[i].name, sizeof(sys_Profile[i].name));
        sys_Profile[i].colour = sys_ProfileSlots[i].colour;
        sys_Profile[i].start = sys_Profile[i].accumulated = 0;
    }
}

// Calls every shutdown whatever switches were given, so each has to cope with a device that
// SYS_Init skipped.
void SYS_ShutdownDevices() {
    NET_Reset();
    MIDI_Shutdown();
    CD_Shutdown();
    IN_Shutdown();
    DISP_Shutdown();
    DS_Shutdown();
}

// The MIDI thread logs too, so the shared buffer is serialised.
static std::mutex sys_PrintLock;

void SYS_Printf(const char* fmt, ...) {
    if (!fmt) return;
    // Held until the last output is written, because text is shared. The mutex is not recursive:
    // an output routine that logged through SYS_Printf would deadlock.
    std::lock_guard<std::mutex> lock(sys_PrintLock);
    static char text[10000];
    va_list ap;
    va_start(ap, fmt);
    COM_VFormatLine(text, sizeof(text), fmt, ap);
    va_end(ap);
    if (DebugOutputFlags & DEBUG_LOGCONSOLE) PLAT_LogConsoleWrite(text);
    // The auxiliary device takes the place of the debugger output, while the log console and the
    // file are written in addition.
    if (DebugOutputFlags & DEBUG_AUX) PLAT_AuxWrite(text);
    else PLAT_DebuggerOutput(text);
    if ((DebugOutputFlags & DEBUG_OUTPUTTXT) && sys_OutputTxt >= 0) PLAT_Write(sys_OutputTxt, text, (i32)strlen(text));
}

void SYS_Error(const char* fmt, ...) {
    char text[1024];
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof(text), fmt, ap);
        va_end(ap);
    } else {
        COM_StrCopy(text, "No description given", sizeof(text));
    }
    if (sys_ErrorHook) sys_ErrorHook(text);
    // Set before the shutdown, so that window messages arriving during it get only the default
    // handling.
    host_Quitting = 1;
    // A fatal error inside the shutdown must not run the shutdown again.
    if (!sys_InError) {
        // Set before the call and never cleared: an error raised inside HOST_Shutdown comes back
        // here, skips this block, shows its message and exits.
        sys_InError = true;
        HOST_Shutdown();
    }
    PLAT_MessageBox("Fatal Error...Shutting down", text, PBOX_EXCLAMATION);
    PLAT_Shutdown();
    std::exit(1);
}

void SYS_PMessage(const char* fmt, ...) {
    if (!fmt) return;
    char text[200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    PLAT_MessageBox("SYS_PMessage", text, PBOX_EXCLAMATION);
}

// Calls come in pairs, start nonzero and then zero, and several pairs in a frame add up. A span
// from 2.000 to 2.003 adds 0.003 s, drawn as 3 ms.
void SYS_Profile(i32 slot, i32 start) {
    if (sys_graph.value == 0) return;
    if (slot < 0 || slot >= PROF_NUMSLOTS) SYS_Error("bad profile type");
    f32 now = (f32)SYS_FloatTime();
    if (start) sys_Profile[slot].start = now;
    else sys_Profile[slot].accumulated += now - sys_Profile[slot].start;
}

// Follows the rounding mode in force; to nearest, halves go to the even number, so 2.5 gives 2 and
// 3.5 gives 4.
static i32 Round(f64 v) { return (i32)std::lrint(v); }

void SYS_DrawProfileGraph(i32 x, i32 y, Overlay*) {
    // Filed even when the graph is off, so that the ring moves on and old rows give way.
    for (i32 i = 0; i < PROF_NUMSLOTS; i++) sys_ProfileHistory[sys_ProfileCursor][i] = sys_Profile[i].accumulated * 1000;
    // Kept before the cursor moves on, since the totals below need the row just written.
    i32 newest = sys_ProfileCursor;
    sys_ProfileCursor = (sys_ProfileCursor + 1) % 50;
    if (sys_graph.value != 0) {
        f32 h = sys_graphheight.value;
        // Pixels per millisecond: the defaults give 50 / 100 = 0.5, so 8 ms is drawn 4 pixels
        // long. A range of 0 draws no bars instead of dividing by zero.
        f32 scale = sys_graphrange.value != 0 ? h / sys_graphrange.value : 0;
        i32 bottom = Round(y + h + 2);
        DR_VLine(x, y, bottom, 254);
        DR_VLine(x + 51, y, bottom, 254);
        DR_HLine(x, x + 51, y, 254);
        DR_HLine(x, x + 51, bottom, 254);
        for (i32 col = 0; col < 50; col++) {
            // The cursor has already advanced, so column 0 is the oldest row and column 49 the
            // newest: with the cursor at 3 they read rows 3 and 52 % 50 = 2.
            const f32* row = sys_ProfileHistory[(sys_ProfileCursor + col) % 50];
            i32 top = y + 1;
            for (i32 s = 0; s < PROF_NUMSLOTS; s++) {
                i32 len = Round(scale * row[s]);
                if (len > 0) DR_VLine(x + 1 + col, top, top + len, sys_Profile[s].colour);
                // Stacks the slots downwards, each bar starting where the previous one ended.
                top += len;
            }
        }
        f32 total = 0;
        for (i32 s = 0; s < PROF_NUMSLOTS; s++) total += sys_ProfileHistory[newest][s];
        char text[64];
        if (sys_graphtext.value <= 0.5f) {
            snprintf(text, sizeof(text), "%d", Round(total));
            DR_DrawAnimFrameAt((const Anim*)host_SciFont, host_SciFontId, text, x, Round(y + h + 5), 8);
        } else {
            // The measured work against the length of the frame, both in milliseconds; the main
            // loop's limit on host_FrameTime keeps the second figure at 100 or less.
            snprintf(text, sizeof(text), "TOTAL: %d/%d", Round(total), Round(host_FrameTime * 1000));
            DR_DrawAnimFrameAt((const Anim*)host_SciFont, host_SciFontId, text, x, Round(y + h + 5), 8);
            for (i32 s = 0; s < PROF_NUMSLOTS; s++) {
                DR_GraphBar(x + 55, y + 8 * s, x + 62, y + 8 * s + 5, sys_Profile[s].colour);
                snprintf(text, sizeof(text), "%s %.0f", sys_Profile[s].name, sys_ProfileHistory[newest][s]);
                DR_DrawAnimFrameAt((const Anim*)host_SciFont, host_SciFontId, text, x + 62, y + 8 * s, 8);
            }
        }
    }
    // Done with the graph off as well, so that no sum carries over into a later frame.
    for (i32 i = 0; i < PROF_NUMSLOTS; i++) sys_Profile[i].accumulated = 0;
}

void SYS_SetFPUSingle() {
    // With D3D active the rounding mode is left as it is.
    if (!vid_D3DActive) PLAT_FPUTruncate();
}

void SYS_SetFPUDefault() { PLAT_FPUNearest(); }

void SYS_FastCopy(void* dst, const void* src, i32 n) {
    // Callers copy whole screen rows; every byte is copied whatever the length.
    if (n > 0) memcpy(dst, src, (size_t)n);
}

// Returns 1 on success. On 0 the stored screen size, the row table and the layouts are still those
// of the previous mode.
i32 VID_SetMode(i32 mode, u8* palette, u8* palette2) {
    if (mode < 0 || mode >= vid_NumModes) {
        SYS_Printf("mode %d not available\n", mode);
        return 0;
    }
    sys_ModeSwitching = true;
    i32 ok = DISP_SetModeWindow(mode, palette, palette2);
    sys_ModeSwitching = false;
    if (!ok) {
        SYS_Printf("Unable to switch to mode %d\n", mode);
        return 0;
    }
    DISP_GetSize(&vid_ScreenWidth, &vid_ScreenHeight);
    if (vid_ScreenOffset) MM_Free(vid_ScreenOffset);
    // Cleared before the allocation, because a failure there runs the host shutdown, which must
    // not find a pointer to the freed block.
    vid_ScreenOffset = nullptr;
    // One pointer for each row: 480 rows of 8-byte pointers take 3840 bytes. A negative height
    // counts as 0.
    void* block = MM_TagMalloc(sizeof(u8*) * (u32)(vid_ScreenHeight > 0 ? vid_ScreenHeight : 0), TAG_STATIC,
                               nullptr, "vid_ScreenOffset");
    if (!block) SYS_Error("No memory for vid_ScreenOffset");
    vid_ScreenOffset = (u8**)block;
    // The rows have no addresses yet, so the table must be filled before it is used for drawing.
    for (i32 i = 0; i < vid_ScreenHeight; i++) vid_ScreenOffset[i] = nullptr;
    CON_SetColumns(vid_ScreenWidth, vid_ScreenHeight);
    SB_LayoutPanels(vid_ScreenWidth, vid_ScreenHeight);
    MNU_RecenterAll(vid_ScreenWidth, vid_ScreenHeight);
    return 1;
}

void VID_DefaultModeFailed(const char* modeName, i32 failCode) {
    char text[256];
    snprintf(text, sizeof(text), "Could not set default video mode (%s) fail=%d\n", modeName, failCode);
    // Passed through "%s" so that a percent sign in the mode name is not read as a format.
    SYS_Error("%s", text);
}

void VID_ModeFailed(i32 failCode) {
    char text[128];
    snprintf(text, sizeof(text), "Could not set video mode; Returning to default: fail=%d", failCode);
    CON_CenterPrint(text, 0, nullptr);
}

void VID_D3DModeFailed() {
    CON_CenterPrint("Could not set D3D video mode", 0, nullptr);
    CON_Printf("Insufficient texture memory\nReturning to default video mode\n");
}

void SYS_DialogMode(i32 on) {
    if (on) DISP_EnterDesktopMode();
    else DISP_LeaveDesktopMode();
}

// Peels off hours, then minutes: 3725.5 s gives 1 hour with 125.5 left, then 2 minutes and 5.5 s,
// printed as 01:02:05.50.
void SYS_TimeCmd(i32, char**) {
    f32 t = (f32)SYS_FloatTime();
    f32 hours = std::floor(t / 3600);
    f32 rest = t - 3600 * hours;
    f32 minutes = std::floor(rest / 60);
    f32 seconds = rest - 60 * minutes;
    CON_Printf("Timer: %02d:%02d:%05.2f  (%5.2f)\n", (i32)hours, (i32)minutes, seconds, t);
}

i32 SYS_GetDefaultMode() { return DISP_GetDefaultMode(); }
void SYS_GetModeInfo(i32 mode, char* text, i32* flags) { DISP_GetModeInfo(mode, text, flags); }
void SYS_GetModeSize(i32 mode, i32* width, i32* height) { DISP_GetModeSize(mode, width, height); }
void SYS_BeginFrame() { DISP_BeginFrame(); }
void SYS_EndFrame() { DISP_EndFrame(); }
void SYS_SetPalette(u8* palette) { DISP_SetPalette(palette); }
void SYS_ReadKeyboard() { IN_ReadKeyboard(); }
void SYS_CDUpdate() { CD_Update(); }
