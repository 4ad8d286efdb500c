// The system layer: timer, devices, debug log, fatal errors, profiler, FPU modes, video-mode switch.
#pragma once
#include "core/types.h"
#include "core/console.h"
#include "core/error.h"
#include "display/display.h"
#include "host/host.h"
#include "platform/platform.h"

enum ProfileSlot { PROF_RASTERIZE, PROF_OVLCON, PROF_BLITFLIP, PROF_PHYSICS, PROF_SCRIPTS, PROF_SERVER, PROF_SOUND, PROF_NUMSLOTS };

// Entry, window and main loop.
extern u16 DebugOutputFlags;
enum { DEBUG_AUX = 1, DEBUG_LOGCONSOLE = 2, DEBUG_OUTPUTTXT = 4 };
// Debug-log lines that only tests ask for, by topic: the environment variable CINDER_DEBUGLOG names
// them at start-up, separated by commas or spaces ("net.reliable": a line for each reliable record
// delivered, in order). Tests in process set the bits themselves.
enum DebugTopic : u32 { DT_NETRELIABLE = 1 };
extern u32 sys_DebugTopics;
void SYS_ReadDebugTopics(const char* names);
extern i32 host_Quitting;

int SYS_Main(int argc, char** argv);   // the program entry: returns the exit code
// Window messages as the window procedure sees them: the platform queue's messages by their own names.
enum SysMsg {
    WM_NONE = PMSG_NONE, WM_DESTROY = PMSG_DESTROY, WM_SETFOCUS = PMSG_SETFOCUS, WM_KILLFOCUS = PMSG_KILLFOCUS,
    WM_PAINT = PMSG_PAINT, WM_POWERBROADCAST = PMSG_POWERBROADCAST, WM_CLOSE = PMSG_CLOSE, WM_KEYDOWN = PMSG_KEYDOWN,
    WM_KEYUP = PMSG_KEYUP, WM_SYSKEYDOWN = PMSG_SYSKEYDOWN, WM_SYSKEYUP = PMSG_SYSKEYUP,
    WM_SYSCOMMAND = PMSG_SYSCOMMAND, WM_QUIT = PMSG_QUIT
};
long SYS_WndProc(i32 msg, u64 wParam, i64 lParam);
void SYS_EmergencyShutdown();
void SYS_ShowLastError();
// One pass of the main loop (returns false when the loop ends); exposed for tests.
bool SYS_LoopPass();
// Sleeps until the next frame is due, pumping a datagram that arrives meanwhile.
void SYS_WaitForFrame();
extern void (*sys_FrameFunc)();   // HOST_Frame unless a test replaces it

// Thrown by the script interpreter's fatal-error routine, caught by the main loop.
struct ScriptErrorUnwind {};

// System services.
extern i32 sys_MouseWanted;   // opened at start-up (not with -windowed or -nomouse)
extern i32 sys_MouseBarred;   // -nomouse: never opened, whatever "Mouse" says
void SYS_ReadMouseSwitches();
extern i32 sys_JoystickPresent;
extern bool sys_ModeSwitching;
extern ConVar sys_ticrate, sys_graph, sys_graphtext, sys_graphheight, sys_graphrange, cv_Joystick, cv_Mouse;

void SYS_Init();
void SYS_ShutdownDevices();
f64 SYS_FloatTime();
void SYS_Profile(i32 slot, i32 start);
struct Overlay;
void SYS_DrawProfileGraph(i32 x, i32 y, Overlay* ovl);
void SYS_SetFPUSingle();
void SYS_SetFPUDefault();
void SYS_FastCopy(void* dst, const void* src, i32 n);
i32 VID_SetMode(i32 mode, u8* palette, u8* palette2);
[[noreturn]] void VID_DefaultModeFailed(const char* modeName, i32 failCode);
void VID_ModeFailed(i32 failCode);
void VID_D3DModeFailed();
void SYS_DialogMode(i32 on);
void SYS_TimeCmd(i32 argc, char** argv);

// Forwarders.
i32 SYS_GetDefaultMode();
void SYS_GetModeInfo(i32 mode, char* text, i32* flags);
void SYS_GetModeSize(i32 mode, i32* width, i32* height);
void SYS_BeginFrame();
void SYS_EndFrame();
void SYS_SetPalette(u8* palette);
void SYS_ReadKeyboard();
void SYS_CDUpdate();
