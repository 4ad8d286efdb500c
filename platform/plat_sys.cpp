// Timer, memory, the debug-log outputs and the message box.
#include <SDL.h>
#include <sys/sysinfo.h>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "platform/platform.h"

uint64_t (*plat_CounterHook)() = nullptr;

uint64_t PLAT_PerfFrequency() { return 1000000000ull; }

uint64_t PLAT_PerfCounter() {
    if (plat_CounterHook) return plat_CounterHook();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint32_t PLAT_Milliseconds() { return (uint32_t)(PLAT_PerfCounter() / 1000000ull); }

void PLAT_Sleep(uint32_t ms) {
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Available memory comes from /proc/meminfo (MemAvailable counts reclaimable cache, as the
// system's own figure does); sysinfo serves where it is missing.
void PLAT_MemoryStatus(uint64_t* availPhys, uint64_t* totalPhys) {
    struct sysinfo si;
    uint64_t total = 0, avail = 0;
    if (sysinfo(&si) == 0) {
        total = (uint64_t)si.totalram * si.mem_unit;
        avail = (uint64_t)si.freeram * si.mem_unit;
    }
    if (FILE* f = fopen("/proc/meminfo", "r")) {
        char line[256];
        while (fgets(line, sizeof(line), f)) {
            unsigned long long kb;
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) avail = kb * 1024ull;
        }
        fclose(f);
    }
    *availPhys = avail;
    *totalPhys = total;
}

void* PLAT_GlobalAlloc(size_t size, size_t* actualSize) {
    void* p = size ? std::calloc(1, size) : nullptr;
    if (actualSize) *actualSize = p ? size : 0;
    return p;
}

void PLAT_GlobalFree(void* block) { std::free(block); }

void PLAT_DebuggerOutput(const char* text) { fputs(text, stderr); }

static FILE* plat_Aux;

bool PLAT_OpenAuxDevice() {
    plat_Aux = fopen("/dev/tty", "w");
    if (plat_Aux) setvbuf(plat_Aux, nullptr, _IONBF, 0);
    return plat_Aux != nullptr;
}

void PLAT_AuxWrite(const char* text) {
    FILE* f = plat_Aux ? plat_Aux : stderr;
    fputs(text, f);
    fflush(f);
}

void PLAT_CloseAuxDevice() {
    if (plat_Aux) fclose(plat_Aux);
    plat_Aux = nullptr;
}

// The log console is the terminal the program was started from; a terminal shows the title.
bool PLAT_OpenLogConsole(const char* title) {
    const char* term = getenv("TERM");
    if (isatty(STDOUT_FILENO) && term && strcmp(term, "dumb") != 0) {
        fprintf(stdout, "\033]0;%s\007", title);
        fflush(stdout);
    }
    return true;
}

void PLAT_LogConsoleWrite(const char* text) {
    fputs(text, stdout);
    fflush(stdout);
}

void PLAT_CloseLogConsole() { fflush(stdout); }

const char* PLAT_Environment(const char* name) { return getenv(name); }

// A box needs a display to show on: never under SDL's display-less drivers, where it could fall
// back to a box on some other display and wait there for no one.
static bool HasDisplay() {
    if (PLAT_Headless() || !PLAT_SDLWindow()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "dummy") != 0 && strcmp(driver, "offscreen") != 0;
}

// The text always goes to stderr too, so that it survives in logs when no one sees the box.
void PLAT_MessageBox(const char* title, const char* text, int32_t icon) {
    fprintf(stderr, "%s\n%s\n", title, text);
    fflush(stderr);
    if (!HasDisplay()) return;
    Uint32 flags = icon == PBOX_INFORMATION ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
    SDL_ShowSimpleMessageBox(flags, title, text, (SDL_Window*)PLAT_SDLWindow());
}
