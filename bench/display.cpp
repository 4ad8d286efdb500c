// bench_display: the cost of ending one software frame (copy into the back buffer, flip, and the
// presentation's conversion to ARGB) at 640x480, full screen 8-bit and in a 16-bit window, against
// a plain memcpy of the presented ARGB frame. Headless, so SDL's own drawing is not counted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "display/display.h"
#include "platform/plat_display.h"

namespace {

constexpr int FRAMES = 400;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Best time of one frame ended in the mode, over a few rounds.
double FrameTime(int mode, const unsigned char* palette) {
    int set = mode;
    VD_SetMode(&set, palette, palette);
    int pitch = 0;
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        double t0 = Now();
        for (int f = 0; f < FRAMES; f++) {
            unsigned char* frame = VD_BeginFrame(&pitch);
            frame[f % 640] = (unsigned char)f;
            VD_EndFrame();
        }
        double t = (Now() - t0) / FRAMES;
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main() {
    unsigned char palette[768];
    for (int i = 0; i < 768; i++) palette[i] = (unsigned char)(i * 5);
    VD_CreateModeList(0, 0, 0);
    const int FULL_640 = 7, WINDOW_640 = 1;
    PLAT_DisplayFrameWindow(640, 480);
    double full = FrameTime(FULL_640, palette);
    double window = FrameTime(WINDOW_640, palette);

    std::vector<unsigned> src(640 * 480, 1), dst(640 * 480);
    volatile unsigned sink = 0;
    double copy = 1e30;
    for (int round = 0; round < 5; round++) {
        double t0 = Now();
        for (int f = 0; f < FRAMES; f++) {
            src[(size_t)f] = (unsigned)f;   // keeps the copy from being folded away
            memcpy(dst.data(), src.data(), src.size() * sizeof(unsigned));
            sink = sink + dst[(size_t)f];
        }
        double t = (Now() - t0) / FRAMES;
        if (t < copy) copy = t;
    }
    printf("640x480 frame ended, full screen 8-bit: %.3f ms; 16-bit window: %.3f ms\n", full * 1e3, window * 1e3);
    printf("memcpy of the ARGB frame: %.4f ms\n", copy * 1e3);
    printf("ratio full screen / memcpy: %.1f; window / memcpy: %.1f\n", full / copy, window / copy);
    VD_Shutdown();
    return 0;
}
