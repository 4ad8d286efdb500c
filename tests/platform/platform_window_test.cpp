// The window's message queue: SDL events become window messages, signals close requests, and the
// program runs headless where no display can be opened.
#include <gtest/gtest.h>
#include <SDL.h>
#include <csignal>
#include <cstdlib>
#include <string>
#include "host/sys.h"
#include "platform/platform.h"
#include "support/cinder_test.h"

namespace {

// Sets the display variables for one test and puts the old values back.
struct DisplayEnv {
    // NAMES, saved and had run in parallel: index i in each belongs to the same variable.
    static constexpr const char* NAMES[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
    std::string saved[3];
    bool had[3] = {};
    DisplayEnv() {
        // The value is copied because a later setenv may change the string getenv points at. had
        // tells a variable set to an empty string from an unset one, so the destructor can unset
        // the latter again.
        for (i32 i = 0; i < 3; i++)
            if (const char* v = getenv(NAMES[i])) had[i] = true, saved[i] = v;
    }
    ~DisplayEnv() {
        for (i32 i = 0; i < 3; i++) had[i] ? setenv(NAMES[i], saved[i].c_str(), 1) : unsetenv(NAMES[i]);
    }
    // A null driver means none is named. Both display variables are cleared whatever the driver,
    // so a display on the machine running the tests does not change the outcome.
    void Set(const char* driver) {
        driver ? setenv("SDL_VIDEODRIVER", driver, 1) : unsetenv("SDL_VIDEODRIVER");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
};

void Drain() {
    PlatMsg m;
    while (PLAT_PeekMessage(&m)) {
    }
}

// env is a member, so the variables are saved before SetUp changes them and put back after the
// test, even when an assertion ends it early. Each test body starts with a window under the dummy
// driver and an empty queue.
struct PlatformWindow : ::testing::Test {
    DisplayEnv env;
    void SetUp() override {
        env.Set("dummy");
        ASSERT_TRUE(PLAT_CreateWindow("Cindervale Demo", 0, 0, 1, 1, true));
        Drain();
    }
};

TEST_F(PlatformWindow, HeadlessFallbackKeepsTheQueueAndNeverWaitsOnABox) {
    struct Case { const char* driver; bool novideo; bool headless; } cases[] = {
        {"dummy", false, false},
        {"nosuchdriver", false, true},   // video start-up fails
        {nullptr, false, true},          // no driver named and no display server
        {"dummy", true, true},           // -novideo
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver ? c.driver : "(none)");
        env.Set(c.driver);
        ASSERT_TRUE(PLAT_CreateWindow("Cindervale Demo", 0, 0, 1, 1, !c.novideo));
        EXPECT_EQ(PLAT_Headless(), c.headless);
        // Headless means there is no SDL window, yet PLAT_WindowExists() stays true and the queue
        // still takes messages.
        EXPECT_EQ(PLAT_SDLWindow() == nullptr, c.headless);
        EXPECT_TRUE(PLAT_WindowExists());
        Drain();
        PLAT_PostMessage(WM_PAINT, 0, 0);
        PlatMsg m;
        ASSERT_TRUE(PLAT_PeekMessage(&m));
        EXPECT_EQ(m.msg, WM_PAINT);
        // No display to show a box on: the text goes to stderr and the call returns.
        testing::internal::CaptureStderr();
        // The first case expects this too: under the dummy driver PLAT_Headless() is false, yet
        // the caption and the text each come out as a line on stderr.
        PLAT_MessageBox("Fatal Error...Shutting down", "No description given", PBOX_EXCLAMATION);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal Error...Shutting down\nNo description given\n");
    }
}

// Pushing an event does not update SDL's own keyboard state, so a held modifier has to be given in
// mod.
SDL_Event Key(bool down, SDL_Scancode sc, u16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event Window(u8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
}

TEST_F(PlatformWindow, SDLEventsBecomeWindowMessages) {
    // WM_NONE marks an event that must yield no message. With Alt held, left or right, the listed
    // keys arrive as SYSKEY messages with PLAT_KF_ALTDOWN in lParam; F4 without Alt yields
    // nothing.
    struct Case { const char* name; SDL_Event ev; i32 msg; u64 wParam; i64 lParam; } cases[] = {
        {"pause down", Key(true, SDL_SCANCODE_PAUSE), WM_KEYDOWN, PVK_PAUSE, 0},
        {"pause up", Key(false, SDL_SCANCODE_PAUSE), WM_KEYUP, PVK_PAUSE, 0},
        {"left ctrl down", Key(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL), WM_KEYDOWN, PVK_CONTROL, 0},
        {"right ctrl up", Key(false, SDL_SCANCODE_RCTRL), WM_KEYUP, PVK_CONTROL, 0},
        {"alt alone", Key(true, SDL_SCANCODE_LALT, KMOD_LALT), WM_SYSKEYDOWN, PVK_MENU, PLAT_KF_ALTDOWN},
        {"alt+f4", Key(true, SDL_SCANCODE_F4, KMOD_LALT), WM_SYSKEYDOWN, PVK_F4, PLAT_KF_ALTDOWN},
        {"alt+tab up", Key(false, SDL_SCANCODE_TAB, KMOD_RALT), WM_SYSKEYUP, PVK_TAB, PLAT_KF_ALTDOWN},
        {"f4 alone", Key(true, SDL_SCANCODE_F4), WM_NONE, 0, 0},
        {"a letter", Key(true, SDL_SCANCODE_A, KMOD_LALT), WM_NONE, 0, 0},
        {"focus gained", Window(SDL_WINDOWEVENT_FOCUS_GAINED), WM_SETFOCUS, 0, 0},
        {"focus lost", Window(SDL_WINDOWEVENT_FOCUS_LOST), WM_KILLFOCUS, 0, 0},
        {"close", Window(SDL_WINDOWEVENT_CLOSE), WM_CLOSE, 0, 0},
        {"exposed", Window(SDL_WINDOWEVENT_EXPOSED), WM_PAINT, 0, 0},
        {"moved", Window(SDL_WINDOWEVENT_MOVED), WM_NONE, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SDL_PushEvent(&c.ev), 1);
        PlatMsg m;
        bool got = PLAT_PeekMessage(&m);
        ASSERT_EQ(got, c.msg != WM_NONE);
        if (got) {
            EXPECT_EQ(m.msg, c.msg);
            EXPECT_EQ(m.wParam, c.wParam);
            EXPECT_EQ(m.lParam, c.lParam);
        }
        EXPECT_FALSE(PLAT_PeekMessage(&m));
        // The range includes both ends, so key-down and key-up events still in SDL's queue are
        // gone before the next case.
        SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);   // the input layer's share
    }
}

TEST_F(PlatformWindow, SignalsBecomeCloseRequestsInQueueOrder) {
    PLAT_InstallSignalHandlers();
    for (int sig : {SIGINT, SIGTERM}) {
        PLAT_PostMessage(WM_PAINT, 0, 0);
        EXPECT_FALSE(PLAT_CloseRequested());
        // raise returns after the handler has run, so the request can be checked at once.
        raise(sig);
        EXPECT_TRUE(PLAT_CloseRequested()) << sig;   // seen before anything peeks (start-up asks so)
        PlatMsg m;
        ASSERT_TRUE(PLAT_PeekMessage(&m));
        // The first peek moves the pending signal into the queue as a WM_CLOSE behind the waiting
        // WM_PAINT: the request reads false although the message handed out is the paint.
        EXPECT_FALSE(PLAT_CloseRequested());
        EXPECT_EQ(m.msg, WM_PAINT);
        ASSERT_TRUE(PLAT_PeekMessage(&m));
        EXPECT_EQ(m.msg, WM_CLOSE) << sig;
        EXPECT_FALSE(PLAT_PeekMessage(&m));
    }
}

TEST_F(PlatformWindow, TheCloseRequestDestroysTheWindowOnce) {
    PLAT_DefWindowProc(WM_CLOSE, 0, 0);
    EXPECT_FALSE(PLAT_WindowExists());
    EXPECT_EQ(PLAT_SDLWindow(), nullptr);
    // The window is already gone, so this second close adds nothing: one WM_DESTROY is queued for
    // both calls.
    PLAT_DefWindowProc(WM_CLOSE, 0, 0);
    PlatMsg m;
    ASSERT_TRUE(PLAT_PeekMessage(&m));
    EXPECT_EQ(m.msg, WM_DESTROY);
    EXPECT_FALSE(PLAT_PeekMessage(&m));
}

TEST_F(PlatformWindow, AFloodLosesInputButNotTheCloseRequest) {
    PLAT_PostMessage(WM_PAINT, 0, 0);
    PLAT_PostMessage(WM_PAINT, 0, 0);   // one repaint pending covers both
    // More keys than the queue holds: some must arrive and some must be lost, but the exact
    // capacity is left open.
    for (i32 i = 0; i < 1000; i++) PLAT_PostMessage(WM_KEYDOWN, PVK_OTHER, 0);
    // Posted after the flood, the close must still get in and come out last.
    PLAT_PostMessage(WM_CLOSE, 0, 0);
    PlatMsg m;
    i32 paints = 0, keys = 0, last = WM_NONE;
    while (PLAT_PeekMessage(&m)) {
        paints += m.msg == WM_PAINT;
        keys += m.msg == WM_KEYDOWN;
        last = m.msg;
    }
    EXPECT_EQ(paints, 1);
    EXPECT_GT(keys, 0);
    EXPECT_LT(keys, 1000);
    EXPECT_EQ(last, WM_CLOSE);
}

}  // namespace
