// The whole program in this process on the built sample game, its clock pinned: a journey from the
// main menu, the warden put on the Ember Crown in the vents, and the journey's end as a player sees
// it: the time and what he found, no harm to him while those lines show, then the game's end into
// the ending's pictures through the presentation queue, then the main menu over the title and the
// demos. The program's start-up is once per process, so this runs alone (ctest runs every test alone).
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstring>
#include <string>
#include <strings.h>
#include "client/client.h"
#include "client/cl_stat.h"
#include "client/mnu_man.h"
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {

using cinder::program::Frames;
using cinder::program::Key;

void Press(SDL_Scancode sc, i32 after = 30) {
    Key(sc, true);
    Frames(2);
    Key(sc, false);
    Frames(after);
}

Actor* Warden() {
    const i32 me = P_FindConsolePlayer();
    return me >= 0 ? p_Players[me].actor : nullptr;
}

bool Showing(const char* start) {
    for (const ScreenMessage& m : sb_Messages)
        if (m.timeLeft > 0 && !strncmp(m.text, start, strlen(start))) return true;
    return false;
}

// The queue's current entry, as queuelist marks it.
std::string Current() {
    cinder::ClearConsole();
    CON_ExecuteCommand("queuelist", 0);
    const std::string text = cinder::ConsoleText();
    const size_t at = text.find('>');
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at);
    return text.substr(at, end - at);
}

TEST(EndingTest, TheEmberCrownEndsTheJourneyIntoPicturesAndTheMenu) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cinder::program::Start({"-windowed", "-nosound"}, true));
    CON_StuffCmd("queueclear", 0);   // the attract loop would start demos behind the menus
    Frames(10);
    ASSERT_EQ(mnu_Current, &mnu_Main) << cinder::ConsoleText();
    Press(SDL_SCANCODE_RETURN);   // a new journey
    ASSERT_EQ(mnu_Current, &mnu_Skill);
    Press(SDL_SCANCODE_RETURN);
    Frames(120);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    CON_StuffCmd("WARPTO vents", 0);
    for (i32 f = 0; f < 600 && strcasecmp(sv_Info.mapName, "vents"); f++) Frames(1);
    ASSERT_EQ(strcasecmp(sv_Info.mapName, "vents"), 0);
    Frames(60);
    ASSERT_NE(Warden(), nullptr);

    CON_StuffCmd("A_MoveMe 1440 384 130", 0);   // onto the crown
    Frames(30);
    ASSERT_EQ(cl_Active, 1u);
    EXPECT_TRUE(Showing("The Ember Crown!"));
    EXPECT_TRUE(Showing("Journey: ")) << "how long it took";
    EXPECT_TRUE(Showing("Found: ")) << "what he found";
    EXPECT_NE(Warden()->FLAGS2 & AF2_GODMODE, 0u) << "nothing harms him now";

    // Six seconds on the game ends and the pictures play, the console out of the way.
    Frames(6 * 60);
    EXPECT_EQ(cl_Active, 0u);
    EXPECT_EQ(sv_Active, 0u);
    Frames(10);
    EXPECT_NE(Current().find("PIC: sprites\\ending1.sfd"), std::string::npos) << Current();
    EXPECT_FALSE(CON_IsVisible()) << "the console closed over the pictures";
    Frames(10 * 60);
    EXPECT_NE(Current().find("PIC: sprites\\ending2.sfd"), std::string::npos) << Current();
    EXPECT_EQ(mnu_Current, nullptr) << "no menu over the pictures";
    // Then the main menu, over the title and the demos again.
    Frames(12 * 60 + 150);
    EXPECT_EQ(mnu_Current, &mnu_Main);
    EXPECT_NE(Current().find("sprites\\title"), std::string::npos) << Current();
    HOST_Shutdown();
    cinder::RestoreWorkingDir();
}

}  // namespace
