// The whole program in this process on the built sample game, its clock pinned: "map" typed through
// the console during a journey started from the main menu ends the journey's session and starts the
// named level in a new one, which runs as the first did. The program's start-up is once per process,
// so each test runs alone (ctest runs every test alone).
#include <gtest/gtest.h>
#include <SDL.h>
#include <cmath>
#include <string>
#include <strings.h>
#include "client/client.h"
#include "core/console.h"
#include "game/game.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"
#include "journey_util.h"

namespace {

using cinder::program::Frames;
using cinder::program::Key;
using namespace journey;

// Opens the console with Shift+` unless it is open, and types the line and Enter.
void TypeLine(const char* line) {
    if (!CON_IsVisible()) {
        Key(SDL_SCANCODE_LSHIFT, true);
        Frames(1);
        Press(SDL_SCANCODE_GRAVE, 1);
        Key(SDL_SCANCODE_LSHIFT, false);
        Frames(20);
    }
    ASSERT_TRUE(CON_IsVisible());
    for (const char* p = line; *p; p++)
        Press(*p == ' ' ? SDL_SCANCODE_SPACE : (SDL_Scancode)(SDL_SCANCODE_A + (*p - 'a')), 1);
    Press(SDL_SCANCODE_RETURN, 1);
}

// How far the warden walks while the forward key is held for a second.
f32 WalkedForward() {
    const Actor* p = Warden();
    if (!p) return 0;
    const f32 x = p->POS[0], y = p->POS[1];
    Key(SDL_SCANCODE_UP, true);
    Frames(60);
    Key(SDL_SCANCODE_UP, false);
    Frames(5);
    p = Warden();
    return p ? hypotf(p->POS[0] - x, p->POS[1] - y) : 0;
}

// The old server's KICK to its client is not left for the new session's client, which would read it
// before its server's WELCOME.
TEST(MapTypedTest, NothingOfTheEndedSessionReachesTheNewOne) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(NewJourney(0));
    ::testing::internal::CaptureStderr();
    TypeLine("map vents");
    Frames(120);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("not the server"), std::string::npos) << log;
    EXPECT_EQ(strcasecmp(sv_Info.mapName, "vents"), 0) << sv_Info.mapName;
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_GT(WalkedForward(), 40);
}

// Paused, then a level typed: the new server starts unpaused, and so does its new client, so the
// picture moves and the warden walks; the console goes on taking lines.
TEST(MapTypedTest, AGamePausedWhenTheMapIsTypedRunsInTheNewLevel) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(NewJourney(0));
    TypeLine("pause");
    Frames(10);
    ASSERT_EQ(cl_Paused, 1);
    ASSERT_EQ(sv_Paused, 1);
    TypeLine("map vents");
    Frames(120);
    ASSERT_EQ(strcasecmp(sv_Info.mapName, "vents"), 0) << sv_Info.mapName;
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_EQ(sv_Paused, 0);
    EXPECT_EQ(cl_Paused, 0) << "the client stays paused under a running server";
    EXPECT_GT(WalkedForward(), 40);
    TypeLine("map demo");
    Frames(120);
    EXPECT_EQ(strcasecmp(sv_Info.mapName, "demo"), 0) << sv_Info.mapName;
    EXPECT_EQ(cl_Paused, 0);
    EXPECT_GT(WalkedForward(), 40);
}

}  // namespace
