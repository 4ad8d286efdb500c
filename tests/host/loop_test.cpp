// The main loop's frame scheduler, the message pump, the host commands and the quit sequence.
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
#include "audio/sound.h"
#include "client/mnu_man.h"
#include "core/console.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "platform/platform.h"
#include "support/cinder_test.h"

namespace {

f64 g_now;  // seconds of the injected clock
u64 FakeCounter() { return (u64)(g_now * (f64)PLAT_PerfFrequency()); }

std::vector<f32> g_frames;
void RecordFrame() { g_frames.push_back(host_FrameTime); }

struct LoopTest : ::testing::Test {
    static void SetUpTestSuite() {
        cinder::StartCore();
        plat_CounterHook = FakeCounter;
        g_now = 0;
        cinder::SetArgs({"-novideo", "-nosound", "-nonet"});
        PLAT_CreateWindow("Cindervale Demo", 0, 0, 1, 1, false);
        SYS_Init();
        HOST_RegisterCommands();
        cinder::SetArgs({});
    }
    void SetUp() override {
        sys_FrameFunc = RecordFrame;
        host_Quitting = 0;
        sys_ticrate.value = 72;
        // Settle: one frame at the current time so that the next starts a full period later.
        g_now += 1;
        SYS_LoopPass();
        g_frames.clear();
    }
    void TearDown() override { sys_FrameFunc = HOST_Frame; }
    // Advances the clock by dt and runs one loop pass.
    static void Pass(f64 dt) {
        g_now += dt;
        SYS_LoopPass();
    }
};

TEST_F(LoopTest, FramesRunOncePerPeriodWithoutCatchUp) {
    Pass(0.010);  // less than 1/72 s: no frame
    EXPECT_TRUE(g_frames.empty());
    Pass(0.004);  // 14 ms since the last frame started
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_NEAR(g_frames[0], 0.014, 1e-4);
    Pass(0.5);  // a stall gives one long frame, clamped, not several
    Pass(0.0001);
    ASSERT_EQ(g_frames.size(), 2u);
    EXPECT_FLOAT_EQ(g_frames[1], 0.1f);
}

TEST_F(LoopTest, WaitingForTheNextTickKeepsTheRateWithoutSpinning) {
    plat_CounterHook = nullptr;   // the real clock, real sleeps
    // A frame that is late is not caught up, so a second in which the machine kept the process
    // waiting (the other tests run beside it) shows fewer: the second closest to the rate of three counts.
    i32 best = 0;
    for (i32 attempt = 0; attempt < 3 && std::abs(best - 72) > 2; attempt++) {
        SYS_LoopPass();
        g_frames.clear();
        const std::clock_t cpu0 = std::clock();
        const f64 start = SYS_FloatTime();
        while (SYS_FloatTime() - start < 1.0) {
            SYS_LoopPass();
            SYS_WaitForFrame();
        }
        const f64 cpu = (f64)(std::clock() - cpu0) / CLOCKS_PER_SEC;
        EXPECT_LT(cpu, 0.25) << "the loop spins while it waits";
        const i32 frames = (i32)g_frames.size();
        if (std::abs(frames - 72) < std::abs(best - 72)) best = frames;
    }
    plat_CounterHook = FakeCounter;
    EXPECT_NEAR((f64)best, 72.0, 2.0) << "a wait's slack does not put later frames off";
}

TEST_F(LoopTest, TicrateIsClampedAndSetsThePeriod) {
    CON_StuffCmd("sys_ticrate 200", 0);
    EXPECT_EQ(sys_ticrate.value, 72);
    CON_StuffCmd("sys_ticrate 10", 0);
    Pass(0.05);
    EXPECT_TRUE(g_frames.empty());
    Pass(0.051);
    EXPECT_EQ(g_frames.size(), 1u);
}

TEST_F(LoopTest, QuittingStopsFramesAndEndsTheLoop) {
    host_Quitting = 1;
    g_now += 1;
    EXPECT_FALSE(SYS_LoopPass());
    EXPECT_TRUE(g_frames.empty());
}

TEST_F(LoopTest, ScriptErrorsAbandonTheFrameOnly) {
    sys_FrameFunc = [] { throw ScriptErrorUnwind{}; };
    Pass(0.02);
    sys_FrameFunc = RecordFrame;
    Pass(0.02);
    // The abandoned frame's start was never recorded: the next frame spans both.
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_NEAR(g_frames[0], 0.04, 1e-4);
}

TEST_F(LoopTest, AltF4DisconnectsAndQuitsWhileOtherKeysAreIgnored) {
    cinder::ClearConsole();
    PLAT_PostMessage(WM_KEYDOWN, PVK_OTHER, 0);
    Pass(0);
    EXPECT_EQ(host_Quitting, 0);
    PLAT_PostMessage(WM_SYSKEYDOWN, PVK_F4, PLAT_KF_ALTDOWN);
    Pass(0);
    EXPECT_EQ(host_Quitting, 1);
    EXPECT_EQ(cinder::ConsoleText().find("Unknown command"), std::string::npos);
}

TEST_F(LoopTest, CloseRequestEndsInQuit) {
    PLAT_PostMessage(WM_CLOSE, 0, 0);
    for (i32 i = 0; i < 5 && !host_Quitting; i++) Pass(0);
    EXPECT_EQ(host_Quitting, 1);
}

TEST_F(LoopTest, FocusChangesPauseAndRetitle) {
    PLAT_PostMessage(WM_KILLFOCUS, 0, 0);
    Pass(0);
    EXPECT_EQ(sys_Paused, 1);
    EXPECT_STREQ(PLAT_WindowTitle(), "Cindervale Demo (Paused)");
    PLAT_PostMessage(WM_SETFOCUS, 0, 0);
    Pass(0);
    EXPECT_EQ(sys_Paused, 0);
    EXPECT_STREQ(PLAT_WindowTitle(), "Cindervale Demo");
}

TEST_F(LoopTest, TimeCommandFormatsHoursMinutesSeconds) {
    cinder::ClearConsole();
    f64 saved = g_now;   // the frame times of later tests lose precision so far out
    g_now = 3725.5;
    CON_StuffCmd("time", 0);
    g_now = saved;
    EXPECT_NE(cinder::ConsoleText().find("Timer: 01:02:05.50  (3725.50)"), std::string::npos)
        << cinder::ConsoleText();
}

TEST_F(LoopTest, ProfilerChecksSlotsOnlyWhileOn) {
    sys_graph.value = 0;
    EXPECT_EQ(cinder::FatalMessage([] { SYS_Profile(9, 1); }), "");
    sys_graph.value = 1;
    EXPECT_EQ(cinder::FatalMessage([] { SYS_Profile(9, 1); }), "bad profile type");
    sys_graph.value = 0;
}

TEST_F(LoopTest, FatalErrorWithoutTextSaysSo) {
    EXPECT_EQ(cinder::FatalMessage([] { SYS_Error(nullptr); }), "No description given");
}

}  // namespace

namespace {

struct HostCommandTest : ::testing::Test {
    static void SetUpTestSuite() {
        cinder::StartCore();
        HOST_RegisterCommands();
    }
    void SetUp() override {
        cinder::ClearConsole();
        host_Quitting = 0;
        host_QuitConfirmed = host_QuitAnswer = host_EndPictureShown = 0;
    }
    static bool Printed(const std::string& text) { return cinder::ConsoleText().find(text) != std::string::npos; }
};

TEST_F(HostCommandTest, SessionCommandsCheckTheirArguments) {
    struct Case { const char* cmd; const char* usage; } cases[] = {
        {"map", "usage:  MAP <mapname>"},
        {"serve", "usage:  SERVE <mapname>"},
        {"listen", "Usage: LISTEN <map name>"},
    };
    for (auto c : cases) {
        CON_StuffCmd(c.cmd, 0);
        CON_RunFrameCommands();  // session commands are frame commands
        EXPECT_TRUE(Printed(c.usage)) << c.cmd;
    }
    CON_StuffCmd(("listen " + std::string(100, 'm')).c_str(), 0);
    cinder::ClearConsole();
    CON_RunFrameCommands();
    EXPECT_TRUE(Printed("Usage: LISTEN <map name>"));
    CON_StuffCmd("version", 0);
    EXPECT_TRUE(Printed(" ===== Cindervale Demo =====\n            Version:  0.5"));
}

std::vector<i32> g_played;
i32 RecordPlay(i32 slot, i32) {
    g_played.push_back(slot);
    return -1;
}

TEST_F(HostCommandTest, QuitAsksAndTheEndPictureWaitsForAKey) {
    SampleLayer fake{};
    fake.play = RecordPlay;
    const SampleLayer* realSamples = snd_Samples;
    snd_Samples = &fake;
    snd_active.value = 1;
    mnu_SndSelect = 5;
    mnu_SndToggle = 6;
    g_played.clear();

    CON_StuffCmd("quit", 0);
    EXPECT_TRUE(CON_KeyEvent('n'));
    EXPECT_EQ(host_QuitConfirmed, 0);
    EXPECT_EQ(g_played, (std::vector<i32>{5, 6}));  // the prompt opens, 'n' declines
    CON_StuffCmd("quit", 0);
    EXPECT_TRUE(CON_KeyEvent('Y'));  // SHIFT+y is no
    EXPECT_EQ(host_QuitConfirmed, 0);
    CON_StuffCmd("quit", 0);
    EXPECT_TRUE(CON_KeyEvent('y'));
    EXPECT_EQ(host_QuitConfirmed, 1);
    host_FrameTime = 0.01f;
    HOST_Frame();
    EXPECT_EQ(host_EndPictureShown, 1);
    EXPECT_EQ(host_Quitting, 0);
    g_played.clear();
    EXPECT_TRUE(CON_KeyEvent('q'));  // the empty prompt takes any key as yes, silently
    EXPECT_TRUE(g_played.empty());
    HOST_Frame();
    EXPECT_EQ(host_Quitting, 1);
    EXPECT_EQ(host_EndPictureShown, 0);

    snd_Samples = realSamples;
    snd_active.value = 0;
}

}  // namespace
