// The one window and its message queue. With a display the window is an SDL window; without one
// (no X or Wayland, or -novideo) it is headless: the same queue, fed by signals and tests.
#include <SDL.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <cstdio>
#include "platform/platform.h"

static constexpr int32_t QUEUE_SIZE = 256;
// The last slots take only the messages that end the program, so that a flood cannot lose them.
static constexpr int32_t QUEUE_RESERVE = 16;
static PlatMsg plat_Queue[QUEUE_SIZE];
static int32_t plat_QueueHead, plat_QueueCount;
static std::mutex plat_QueueLock;   // SDL may call the event watch from another thread

static bool plat_WindowAlive;
static bool plat_Headless = true;
static bool plat_SDLEvents;
static bool plat_SDLVideo;
static SDL_Window* plat_Window;
static char plat_Title[128];
static int32_t plat_CursorCount;
static volatile sig_atomic_t plat_SignalClose;
static volatile sig_atomic_t plat_Signalled;   // stays set once a signal asked

static bool IsEndingMessage(int32_t msg) { return msg == PMSG_CLOSE || msg == PMSG_DESTROY || msg == PMSG_QUIT; }

void PLAT_PostMessage(int32_t msg, uint64_t wParam, int64_t lParam) {
    std::lock_guard<std::mutex> lock(plat_QueueLock);
    int32_t limit = IsEndingMessage(msg) ? QUEUE_SIZE : QUEUE_SIZE - QUEUE_RESERVE;
    if (plat_QueueCount >= limit) return;   // a flood of input loses the newest messages
    if (msg == PMSG_PAINT) {                  // one pending repaint covers any number
        for (int32_t i = 0; i < plat_QueueCount; i++)
            if (plat_Queue[(plat_QueueHead + i) % QUEUE_SIZE].msg == PMSG_PAINT) return;
    }
    plat_Queue[(plat_QueueHead + plat_QueueCount) % QUEUE_SIZE] = PlatMsg{msg, wParam, lParam};
    plat_QueueCount++;
}

static bool PopMessage(PlatMsg* out) {
    std::lock_guard<std::mutex> lock(plat_QueueLock);
    if (plat_QueueCount == 0) return false;
    *out = plat_Queue[plat_QueueHead];
    plat_QueueHead = (plat_QueueHead + 1) % QUEUE_SIZE;
    plat_QueueCount--;
    return true;
}

void PLAT_PostQuit(int32_t code) { PLAT_PostMessage(PMSG_QUIT, (uint64_t)code, 0); }

// Watches key events as they enter SDL's queue without taking them (the input layer reads them):
// Pause and Ctrl become key messages, Alt and the Alt combinations system-key messages.
static int SDLCALL KeyWatch(void*, SDL_Event* ev) {
    if (ev->type != SDL_KEYDOWN && ev->type != SDL_KEYUP) return 1;
    bool down = ev->type == SDL_KEYDOWN;
    SDL_Scancode sc = ev->key.keysym.scancode;
    bool alt = (ev->key.keysym.mod & KMOD_ALT) != 0;
    int32_t key = down ? PMSG_KEYDOWN : PMSG_KEYUP;
    int32_t sysKey = down ? PMSG_SYSKEYDOWN : PMSG_SYSKEYUP;
    if (sc == SDL_SCANCODE_PAUSE) PLAT_PostMessage(key, PVK_PAUSE, 0);
    else if (sc == SDL_SCANCODE_LCTRL || sc == SDL_SCANCODE_RCTRL) PLAT_PostMessage(key, PVK_CONTROL, 0);
    else if (sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT) PLAT_PostMessage(sysKey, PVK_MENU, PLAT_KF_ALTDOWN);
    else if (alt && sc == SDL_SCANCODE_F4) PLAT_PostMessage(sysKey, PVK_F4, PLAT_KF_ALTDOWN);
    else if (alt && sc == SDL_SCANCODE_TAB) PLAT_PostMessage(sysKey, PVK_TAB, PLAT_KF_ALTDOWN);
    return 1;
}

// Without a driver named and without a display server there is nothing to open; asking SDL anyway
// could take over the console through the kernel's display driver.
static bool DisplayReachable() {
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && *driver) return true;
    const char* x = getenv("DISPLAY");
    const char* wl = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

static void CloseVideo() {
    if (plat_Window) SDL_DestroyWindow(plat_Window);
    plat_Window = nullptr;
    if (plat_SDLVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    plat_SDLVideo = false;
}

bool PLAT_CreateWindow(const char* title, int32_t x, int32_t y, int32_t w, int32_t h, bool video) {
    // Our own handlers turn SIGINT and SIGTERM into close requests; SDL's would add a second.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's pixels are the display's own (shared memory on X11), not a GL texture: without a
    // graphics card GL is drawn by a pool of threads, each present waiting on all of them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    CloseVideo();   // a second window replaces the first
    PLAT_SetWindowTitle(title);
    plat_Headless = true;
    if (!plat_SDLEvents && SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) {
        plat_SDLEvents = true;
        SDL_AddEventWatch(KeyWatch, nullptr);
    }
    if (video && DisplayReachable() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        plat_SDLVideo = true;
        plat_Window = SDL_CreateWindow(plat_Title, x, y, w > 0 ? w : 1, h > 0 ? h : 1, SDL_WINDOW_BORDERLESS);
        if (plat_Window) plat_Headless = false;
        else CloseVideo();
    }
    plat_WindowAlive = true;
    return true;
}

void PLAT_DestroyWindow() {
    if (!plat_WindowAlive) return;
    if (plat_Window) SDL_DestroyWindow(plat_Window);
    plat_Window = nullptr;
    plat_WindowAlive = false;
    PLAT_PostMessage(PMSG_DESTROY, 0, 0);
}

bool PLAT_WindowExists() { return plat_WindowAlive; }
bool PLAT_Headless() { return plat_Headless; }
void* PLAT_SDLWindow() { return plat_Window; }

void PLAT_SetWindowTitle(const char* title) {
    snprintf(plat_Title, sizeof(plat_Title), "%s", title ? title : "");
    if (plat_Window) SDL_SetWindowTitle(plat_Window, plat_Title);
}

const char* PLAT_WindowTitle() { return plat_Title; }

// Moves the window-level SDL events into the message queue; input events stay for the input layer.
static void PumpWindowEvents() {
    if (!plat_SDLEvents) return;
    SDL_PumpEvents();
    SDL_Event ev[16];
    int32_t n;
    while ((n = SDL_PeepEvents(ev, 16, SDL_GETEVENT, SDL_QUIT, SDL_SYSWMEVENT)) > 0) {
        for (int32_t i = 0; i < n; i++) {
            // Closing the last window also says quit; its close event has been told already.
            if (ev[i].type == SDL_QUIT) {
                if (!plat_Window) PLAT_PostMessage(PMSG_CLOSE, 0, 0);
                continue;
            }
            if (ev[i].type != SDL_WINDOWEVENT) continue;
            switch (ev[i].window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: PLAT_PostMessage(PMSG_SETFOCUS, 0, 0); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: PLAT_PostMessage(PMSG_KILLFOCUS, 0, 0); break;
            case SDL_WINDOWEVENT_CLOSE: PLAT_PostMessage(PMSG_CLOSE, 0, 0); break;
            case SDL_WINDOWEVENT_EXPOSED: PLAT_PostMessage(PMSG_PAINT, 0, 0); break;
            default: break;
            }
        }
    }
}

bool PLAT_PeekMessage(PlatMsg* out) {
    if (plat_SignalClose) {
        plat_SignalClose = 0;
        PLAT_PostMessage(PMSG_CLOSE, 0, 0);
    }
    PumpWindowEvents();
    return PopMessage(out);
}

long PLAT_DefWindowProc(int32_t msg, uint64_t, int64_t) {
    if (msg == PMSG_CLOSE) PLAT_DestroyWindow();
    return 0;
}

// A window drawn through a renderer is cleared through it (its surface must not be taken then);
// the next presented frame paints over the black either way.
void PLAT_PaintBlack() {
    if (!plat_Window) return;
    if (SDL_Renderer* r = SDL_GetRenderer(plat_Window)) {
        SDL_Texture* target = SDL_GetRenderTarget(r);
        Uint8 cr, cg, cb, ca;
        SDL_GetRenderDrawColor(r, &cr, &cg, &cb, &ca);
        SDL_SetRenderTarget(r, nullptr);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        SDL_SetRenderDrawColor(r, cr, cg, cb, ca);
        SDL_SetRenderTarget(r, target);
        return;
    }
    if (SDL_Surface* s = SDL_GetWindowSurface(plat_Window)) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        SDL_UpdateWindowSurface(plat_Window);
    }
}

// The cursor shows while the display count is 0 or more.
int32_t PLAT_ShowCursor(bool show) {
    plat_CursorCount += show ? 1 : -1;
    if (plat_Window) SDL_ShowCursor(plat_CursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return plat_CursorCount;
}

void PLAT_InhibitScreenSaver() {
    if (plat_SDLVideo) SDL_DisableScreenSaver();
}

static void OnSignal(int) {
    plat_SignalClose = 1;
    plat_Signalled = 1;
}

bool PLAT_CloseRequested() { return plat_SignalClose != 0; }

bool PLAT_CloseSignalled() { return plat_Signalled != 0; }

void PLAT_InstallSignalHandlers() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnSignal;
    sa.sa_flags = SA_RESTART;   // file and network calls in progress carry on
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void PLAT_Shutdown() {
    CloseVideo();
    if (plat_SDLEvents) SDL_DelEventWatch(KeyWatch, nullptr);
    plat_SDLEvents = false;
    plat_Headless = true;
    SDL_Quit();
}
