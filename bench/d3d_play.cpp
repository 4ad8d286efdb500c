// bench_d3d_play: the whole frame of the sample game as played in the Direct3D modes at full screen
// (640x480 and 1024x768 on a 1024x768 desktop): the program runs in this process on a copy of the
// built game, its clock pinned at 72 frames a second, the warden turning in the first level, and
// every frame goes through the host's loop (server, client, renderer, status bar, the virtual
// device, the present and its scale to the desktop, on SDL's dummy display). Each mode's figure is
// against a plain texel copy of a 640x480 frame run in the same process, as bench_d3d's baseline.
// Usage: bench_d3d_play [game directory] (default: the build's game/).
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "display/display.h"
#include "host/host.h"
#include "host/sys.h"
#include "platform/platform.h"

namespace {

constexpr int FRAMES = 144;   // two seconds of play a round
constexpr int ROUNDS = 3;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The program's clock: it moves only when the bench lets a frame pass.
double g_now = 1000;
uint64_t Counter() { return (uint64_t)(g_now * (double)PLAT_PerfFrequency()); }

void Frames(int n) {
    for (int i = 0; i < n; i++) {
        g_now += 1.0 / 72;
        SYS_LoopPass();
    }
}

void Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

// The mode's number among the listed ones, by its description.
int FindMode(const char* name) {
    for (int m = 0; m < VD_ModeCount(); m++) {
        char text[128] = "";
        int flags = 0;
        VD_DescribeMode(m, text, sizeof(text), &flags);
        if (std::string(text).rfind(name, 0) == 0) return m;
    }
    return -1;
}

// Best time of one frame over the rounds, turning all the while.
double FrameTime() {
    double best = 1e30;
    for (int round = 0; round < ROUNDS; round++) {
        double t0 = Now();
        Frames(FRAMES);
        double t = (Now() - t0) / FRAMES;
        if (t < best) best = t;
    }
    return best;
}

// The baseline: a 640x480 frame of 5-6-5 pixels, each a texel fetched from a 64x64 texture.
double TexelCopyTime() {
    std::vector<uint16_t> texels(64 * 64), frame(640 * 480);
    for (int i = 0; i < 64 * 64; i++) texels[(size_t)i] = (uint16_t)(i * 2654435761u >> 16);
    volatile uint16_t sink = 0;
    double best = 1e30;
    for (int round = 0; round < 9; round++) {
        double t0 = Now();
        for (int f = 0; f < 200; f++)
            for (int y = 0; y < 480; y++)
                for (int x = 0; x < 640; x++) frame[(size_t)y * 640 + x] = texels[(size_t)(y & 63) * 64 + ((x + f) & 63)];
        sink = sink + frame[40];
        double t = (Now() - t0) / 200;
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

// The program's own log goes to stderr; the bench says only its figures, or why it has none.
int g_stderr = 2;
#define FAIL(...) (dprintf(g_stderr, "bench_d3d_play: " __VA_ARGS__), 1)

int main(int argc, char** argv) {
    const std::string game = argc > 1 ? argv[1] : CINDER_GAME_DIR;
    // A first run's copy of the game, so that nothing the player saved changes the frame.
    char pattern[] = "/tmp/bench_d3d_play.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::current_path("/", ec);
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{dir};
    std::error_code ec;
    std::filesystem::copy(game, dir, std::filesystem::copy_options::recursive, ec);
    std::filesystem::remove(dir + "/userdef.cfg", ec);
    if (!ec) std::filesystem::current_path(dir, ec);
    if (ec || !std::filesystem::exists("ZOR.MPK")) return FAIL("no built game in %s\n", game.c_str());
    g_stderr = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (g_stderr < 0 || null < 0 || dup2(null, 2) < 0) return FAIL("no /dev/null\n");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    static char arg0[] = "cindervale", arg1[] = "-nosound";
    static char* args[] = {arg0, arg1, nullptr};
    COM_InitArgv(2, args);
    plat_CounterHook = Counter;
    if (!PLAT_CreateWindow("bench_d3d_play", 0, 0, 1, 1, true) || !HOST_Init()) return FAIL("the program did not start\n");
    const int modes[2] = {FindMode("D3D 640x480"), FindMode("D3D 1024x768")};
    if (modes[0] < 0 || modes[1] < 0) return FAIL("the Direct3D modes are not listed\n");
    Frames(5);
    CON_StuffCmd("killmenu", 0);
    CON_StuffCmd("map demo", 0);
    Frames(60);
    if (!cl_Active) return FAIL("the level did not start\n");
    const double plain = TexelCopyTime();
    Key(SDL_SCANCODE_RIGHT, true);
    for (int m : modes) {
        char line[32];
        snprintf(line, sizeof(line), "vid_setmode %d", m);
        CON_StuffCmd(line, 0);
        Frames(20);
        if (!vid_D3DActive) return FAIL("mode %d is not a Direct3D one\n", m);
        const double t = FrameTime();
        printf("d3d frame as played, %dx%d at full screen: %.3f ms (%.0f frames/s), %.2fx the plain texel copy of "
               "a 640x480 frame\n",
               vid_ScreenWidth, vid_ScreenHeight, t * 1000, 1 / t, t / plain);
        fflush(stdout);
    }
    Key(SDL_SCANCODE_RIGHT, false);
    HOST_Shutdown();
    return 0;
}
