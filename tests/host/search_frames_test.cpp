// The whole program in this process on the built sample game: console lines that search the network
// for a game (no host answers) hold at most one frame each; the frames go on between them. The
// program's start-up is once per process, so this runs alone.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include "core/console.h"
#include "host/sys.h"
#include "platform/platform.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {

using cinder::program::Frames;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The search waits in real time: the frames run on the real clock here, not the pinned one.
u64 RealCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
}

TEST(SearchFramesTest, TenJoinLinesSearchOneAFrame) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cinder::program::Start({"-novideo", "-nosound", "+net_port", "0"}, false));
    CON_StuffCmd("queueclear", 0);
    Frames(5);
    plat_CounterHook = RealCounter;
    CON_SetVariableString("net_hosts", "127.0.0.1:27417");   // no host there
    cinder::ClearConsole();
    for (i32 i = 0; i < 10; i++) CON_StuffCmd("join 0", 0);
    // Each pass of the main loop runs at most one frame: it holds at most one search.
    for (size_t searches = 1; searches <= 3; searches++) {
        for (i32 pass = 0; pass < 2000 && Count(cinder::ConsoleText(), "No servers available") < searches; pass++) {
            const auto start = std::chrono::steady_clock::now();
            SYS_LoopPass();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ASSERT_LT(took, 2.5) << "a frame held by more than one search";
            usleep(2000);
        }
        EXPECT_EQ(Count(cinder::ConsoleText(), "No servers available"), searches) << cinder::ConsoleText();
    }
    plat_CounterHook = nullptr;
}

}  // namespace
