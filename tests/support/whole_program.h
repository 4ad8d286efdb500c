// The whole program in a test's process on the built sample game, its clock pinned: a copy of the
// game without userdef.cfg (a first run) becomes the working directory, the program starts with the
// given arguments at 60 frames a second, and frames pass 1/60 s apart. The start-up is once per
// process, so such a test runs alone (ctest runs every test alone).
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include "core/console.h"
#include "host/host.h"
#include "host/sys.h"
#include "platform/platform.h"
#include "support/cinder_test.h"

namespace cinder::program {

inline f64 g_now = 0;
inline u64 Counter() { return (u64)(g_now * (f64)PLAT_PerfFrequency()); }

// Why the program cannot start in this process ("" when it can). Where every test must run
// (CINDER_NO_SKIP set, as CI sets it), a reason is a failure too, so that the skip fails the test.
inline std::string CannotStart() {
    std::string why;
    if (con_CmdList) why = "the program starts once per process; run this test alone";
    else if (!std::filesystem::exists(CINDER_BIN_DIR "/game/ZOR.MPK")) why = "the sample game is not built";
    if (!why.empty() && getenv("CINDER_NO_SKIP")) ADD_FAILURE() << why << " (every test must run here: CINDER_NO_SKIP)";
    return why;
}

// window: a window of the display layer rather than none; leaveOut: files of the game not copied;
// add: files written into the copy (path in the game directory, contents).
inline bool Start(const std::vector<std::string>& args, bool window, const std::vector<std::string>& leaveOut = {},
                  const std::vector<std::pair<std::string, std::string>>& add = {}) {
    const std::string dir = MakeTempDir(true);
    std::filesystem::copy(CINDER_BIN_DIR "/game", dir, std::filesystem::copy_options::recursive);
    std::filesystem::remove(dir + "/userdef.cfg");
    for (const std::string& f : leaveOut) std::filesystem::remove(dir + "/" + f);
    for (const auto& [path, text] : add) {
        const std::filesystem::path to = dir + "/" + path;
        std::filesystem::create_directories(to.parent_path());
        std::ofstream(to, std::ios::binary) << text;
    }
    plat_CounterHook = Counter;
    g_now = 1000;
    SetArgs(args);
    if (!PLAT_CreateWindow("Cindervale Demo", 0, 0, 1, 1, window) || !HOST_Init()) return false;
    CON_StuffCmd("sys_ticrate 60", 0);
    return true;
}

// A key going down or up, through the platform layer's event queue as the keyboard's would.
inline void Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

inline void Frames(i32 n) {
    for (i32 i = 0; i < n; i++) {
        g_now += 1.0 / 60;
        SYS_LoopPass();
    }
}

}  // namespace cinder::program
