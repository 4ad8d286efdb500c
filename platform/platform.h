// The platform layer: window and event queue, timer, memory, debug-log outputs, message box,
// files and the floating-point modes. Backed by SDL2, with a headless window where no display exists.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Window and events -------------------------------------------------------------------------
// Virtual keys the message pump tells apart; every other key is PVK_OTHER.
enum PlatVKey { PVK_OTHER = 0, PVK_PAUSE, PVK_CONTROL, PVK_TAB, PVK_F4, PVK_MENU };
enum PlatSysCommand { PSC_OTHER = 0, PSC_SCREENSAVE };
constexpr int64_t PLAT_KF_ALTDOWN = 1 << 29;   // lParam context bit: Alt was held

// The messages of the queue. The window procedure names them after the system's own (host/sys.h).
enum PlatMsgType : int32_t {
    PMSG_NONE, PMSG_DESTROY, PMSG_SETFOCUS, PMSG_KILLFOCUS, PMSG_PAINT, PMSG_POWERBROADCAST, PMSG_CLOSE,
    PMSG_KEYDOWN, PMSG_KEYUP, PMSG_SYSKEYDOWN, PMSG_SYSKEYUP, PMSG_SYSCOMMAND, PMSG_QUIT
};

// One queued window message, in the form the window procedure takes (msg is a PlatMsgType).
struct PlatMsg {
    int32_t msg;
    uint64_t wParam;
    int64_t lParam;
};

// False when it cannot be made. Without video (-novideo) the window is headless even on a display.
bool PLAT_CreateWindow(const char* title, int32_t x, int32_t y, int32_t w, int32_t h, bool video);
void PLAT_DestroyWindow();        // queues PMSG_DESTROY
bool PLAT_WindowExists();
bool PLAT_Headless();             // true when no display is available (or no video was asked for)
void PLAT_SetWindowTitle(const char* title);
const char* PLAT_WindowTitle();
bool PLAT_PeekMessage(PlatMsg* out);   // takes at most one message, never waits
void PLAT_PostMessage(int32_t msg, uint64_t wParam, int64_t lParam);   // appends to the queue (also for tests)
void PLAT_PostQuit(int32_t code);     // queues PMSG_QUIT
long PLAT_DefWindowProc(int32_t msg, uint64_t wParam, int64_t lParam);  // PMSG_CLOSE destroys the window
void PLAT_PaintBlack();           // fills the window with black
int32_t PLAT_ShowCursor(bool show);   // display count up (show) or down; returns the new count
void PLAT_InhibitScreenSaver();
void* PLAT_SDLWindow();           // the SDL_Window* or null when headless

// ---- Timer -------------------------------------------------------------------------------------
uint64_t PLAT_PerfFrequency();         // counts per second; 0 when there is no performance counter
uint64_t PLAT_PerfCounter();
uint32_t PLAT_Milliseconds();
void PLAT_Sleep(uint32_t ms);
// Tests may replace the counter (ticks per second = the frequency they return).
extern uint64_t (*plat_CounterHook)();

// ---- Memory ------------------------------------------------------------------------------------
void PLAT_MemoryStatus(uint64_t* availPhys, uint64_t* totalPhys);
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
const char* PLAT_Environment(const char* name);   // the environment variable's value, null when unset

// ---- Message box -------------------------------------------------------------------------------
enum PlatBoxIcon { PBOX_EXCLAMATION, PBOX_INFORMATION };
// The title and text always go to stderr; a box that waits for the user shows only on a display.
void PLAT_MessageBox(const char* title, const char* text, int32_t icon);

// ---- Files -------------------------------------------------------------------------------------
// Every file and directory call of the engine comes through here. Paths are game paths
// (backslashes, any case: mapped with PLAT_MapPath) or real ones (used as they stand when they exist).

// Maps a game path (backslashes, any case) to a real path: '/' separators, each component matched
// without regard to case against what exists on disk. Returns false when out is too small.
bool PLAT_MapPath(const char* gamePath, char* out, size_t outSize);

enum PlatPathKind : int32_t { PPATH_NONE, PPATH_FILE, PPATH_DIR, PPATH_OTHER };   // OTHER: pipe, device, socket
struct PlatFileInfo {
    PlatPathKind kind;   // of what a link points to, when it is a link
    bool link;           // the entry itself is a symbolic link
    uint64_t size;       // bytes of a regular file
    uint64_t device, inode;
};
// What is at a path (links followed). False (and kind PPATH_NONE) when nothing is there.
bool PLAT_PathInfo(const char* path, PlatFileInfo* info);

// Opening: a handle (0 or more), or one of these. Opens never wait: a named pipe or a device
// answers PFILE_NOTREGULAR instead of blocking until someone writes to it.
// PFILE_MISSING: it does not open (absent, no permission); PFILE_FAILED: it opened but could not be examined.
enum PlatFileResult : int32_t {
    PFILE_MISSING = -1, PFILE_DIRECTORY = -2, PFILE_NOTREGULAR = -3, PFILE_FAILED = -4
};
int32_t PLAT_OpenRead(const char* path, uint64_t* size);   // a regular file, for reading
// Creates or truncates a regular file for reading and writing. A file this creates is readable and
// writable by everyone (the process's umask does not narrow it); one that exists keeps its permissions.
int32_t PLAT_OpenWrite(const char* path);
bool PLAT_Close(int32_t handle);   // false when the data could not be written out
bool PLAT_Seek(int32_t handle, uint64_t offset);   // from the start
int32_t PLAT_Read(int32_t handle, void* buffer, int32_t count);    // bytes read; fewer only at the end or on error
int32_t PLAT_Write(int32_t handle, const void* buffer, int32_t count);   // bytes written; fewer on error
int64_t PLAT_HandleSize(int32_t handle);   // -1 when it cannot be told
bool PLAT_Rename(const char* from, const char* to);   // replaces to, in one step
bool PLAT_RemoveFile(const char* path);

// Lists the entries of a directory that match a pattern ('*' and '?', compared without regard to
// case); calls fn with each entry's name and what it is. Returns false when the directory cannot be read.
typedef void (*PlatDirFn)(const char* name, const PlatFileInfo* info, void* user);
bool PLAT_ListDir(const char* dir, const char* pattern, PlatDirFn fn, void* user);
bool PLAT_MakeDir(const char* path);
bool PLAT_RemoveDir(const char* path);   // an empty directory only

// ---- Floating point ----------------------------------------------------------------------------
void PLAT_FPUTruncate();   // rounding toward zero
void PLAT_FPUNearest();    // rounding to nearest, ties to even
bool PLAT_FPUIsTruncating();

// ---- Signals -----------------------------------------------------------------------------------
// SIGINT and SIGTERM become a close request (PMSG_CLOSE) the next time the queue is peeked.
void PLAT_InstallSignalHandlers();
// A close request by signal is waiting (also before anything peeks the queue: during start-up).
bool PLAT_CloseRequested();
// A signal has asked the program to close, also after the request was queued: a wait of the program's
// own (a network search) ends early instead of holding the frames the close goes through.
bool PLAT_CloseSignalled();
void PLAT_Shutdown();      // closes SDL
