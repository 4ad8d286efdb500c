// The platform layer: window and event queue, timer, memory, debug-log outputs, message box,
// files and the floating-point modes. Backed by SDL2, with a headless window where no display exists.
#pragma once
#include "core/types.h"

// ---- Window and events -------------------------------------------------------------------------
// Virtual keys the message pump tells apart; every other key is PVK_OTHER.
enum PlatVKey { PVK_OTHER = 0, PVK_PAUSE, PVK_CONTROL, PVK_TAB, PVK_F4, PVK_MENU };
enum PlatSysCommand { PSC_OTHER = 0, PSC_SCREENSAVE };
constexpr i64 PLAT_KF_ALTDOWN = 1 << 29;   // lParam context bit: Alt was held

// One queued window message, in the form the window procedure takes (msg is a SysMsg of host/sys.h).
struct PlatMsg {
    i32 msg;
    u64 wParam;
    i64 lParam;
};

bool PLAT_CreateWindow(const char* title, i32 x, i32 y, i32 w, i32 h);  // false when it cannot be made
void PLAT_DestroyWindow();        // queues WM_DESTROY
bool PLAT_WindowExists();
bool PLAT_Headless();             // true when no display is available (or -novideo chose none)
void PLAT_SetWindowTitle(const char* title);
const char* PLAT_WindowTitle();
bool PLAT_PeekMessage(PlatMsg* out);   // takes at most one message, never waits
void PLAT_PostMessage(i32 msg, u64 wParam, i64 lParam);   // appends to the queue (also for tests)
void PLAT_PostQuit(i32 code);     // queues WM_QUIT
long PLAT_DefWindowProc(i32 msg, u64 wParam, i64 lParam);  // WM_CLOSE destroys the window
void PLAT_PaintBlack();           // fills the window with black
i32 PLAT_ShowCursor(bool show);   // display count up (show) or down; returns the new count
void PLAT_InhibitScreenSaver();
void* PLAT_SDLWindow();           // the SDL_Window* or null when headless

// ---- Timer -------------------------------------------------------------------------------------
u64 PLAT_PerfFrequency();         // counts per second; 0 when there is no performance counter
u64 PLAT_PerfCounter();
u32 PLAT_Milliseconds();
void PLAT_Sleep(u32 ms);
// Tests may replace the counter (ticks per second = the frequency they return).
extern u64 (*plat_CounterHook)();

// ---- Memory ------------------------------------------------------------------------------------
void PLAT_MemoryStatus(u64* availPhys, u64* totalPhys);
void* PLAT_GlobalAlloc(size_t size, size_t* actualSize);  // one fixed block; null on failure
void PLAT_GlobalFree(void* block);

// ---- Debug-log outputs -------------------------------------------------------------------------
void PLAT_DebuggerOutput(const char* text);   // stderr
bool PLAT_OpenAuxDevice();                     // -mono: the controlling terminal
void PLAT_AuxWrite(const char* text);
void PLAT_CloseAuxDevice();
bool PLAT_OpenLogConsole(const char* title);   // -logfile: the terminal the program runs in
void PLAT_LogConsoleWrite(const char* text);
void PLAT_CloseLogConsole();

// ---- Message box -------------------------------------------------------------------------------
enum PlatBoxIcon { PBOX_EXCLAMATION, PBOX_INFORMATION };
// The title and text always go to stderr; a box that waits for the user shows only on a display.
void PLAT_MessageBox(const char* title, const char* text, i32 icon);

// ---- Files -------------------------------------------------------------------------------------
// Maps a game path (backslashes, any case) to a real path: '/' separators, each component matched
// without regard to case against what exists on disk. Returns false when out is too small.
bool PLAT_MapPath(const char* gamePath, char* out, size_t outSize);
// Lists the entries of a directory that match a pattern ('*' and '?', compared without regard to
// case); calls fn with each entry name and whether it is a directory. Returns false when the
// directory cannot be read.
typedef void (*PlatDirFn)(const char* name, bool isDir, void* user);
bool PLAT_ListDir(const char* dir, const char* pattern, PlatDirFn fn, void* user);
bool PLAT_MakeDir(const char* path);
bool PLAT_RemoveFile(const char* path);
bool PLAT_FileExists(const char* path);

// ---- Floating point ----------------------------------------------------------------------------
void PLAT_FPUTruncate();   // rounding toward zero
void PLAT_FPUNearest();    // rounding to nearest, ties to even
bool PLAT_FPUIsTruncating();

// ---- Signals -----------------------------------------------------------------------------------
// SIGINT and SIGTERM become a close request (WM_CLOSE) the next time the queue is peeked.
void PLAT_InstallSignalHandlers();
// A close request by signal is waiting (also before anything peeks the queue: during start-up).
bool PLAT_CloseRequested();
void PLAT_Shutdown();      // closes SDL
