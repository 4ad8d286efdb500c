// The whole program's journey as a player meets it: keys pressed through the platform layer, the
// console player's warden, and the journey's end after the Ember Crown.
#pragma once
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstring>
#include <string>
#include "client/client.h"
#include "client/cl_stat.h"
#include "client/mnu_man.h"
#include "core/console.h"
#include "game/game.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace journey {

using cinder::program::Frames;
using cinder::program::Key;

inline void Press(SDL_Scancode sc, i32 after = 30) {
    Key(sc, true);
    Frames(2);
    Key(sc, false);
    Frames(after);
}

inline Actor* Warden() {
    const i32 me = P_FindConsolePlayer();
    return me >= 0 ? p_Players[me].actor : nullptr;
}

// The program started as a first run, a new journey chosen from the main menu at the skill steps
// away from the one the menu offers (negative: gentler), the game running.
inline void NewJourney(i32 steps) {
    ASSERT_TRUE(cinder::program::Start({"-windowed", "-nosound"}, true));
    CON_StuffCmd("queueclear", 0);   // the attract loop would start demos behind the menus
    Frames(10);
    ASSERT_EQ(mnu_Current, &mnu_Main) << cinder::ConsoleText();
    Press(SDL_SCANCODE_RETURN);   // a new journey
    ASSERT_EQ(mnu_Current, &mnu_Skill);
    for (i32 i = 0; i < -steps; i++) Press(SDL_SCANCODE_UP);
    for (i32 i = 0; i < steps; i++) Press(SDL_SCANCODE_DOWN);
    Press(SDL_SCANCODE_RETURN);
    Frames(120);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
}

// Whether a screen message beginning with start shows.
inline bool Showing(const char* start) {
    for (const ScreenMessage& m : sb_Messages)
        if (m.timeLeft > 0 && !strncmp(m.text, start, strlen(start))) return true;
    return false;
}

// The presentation queue's current entry, as queuelist marks it.
inline std::string QueueCurrent() {
    cinder::ClearConsole();
    CON_ExecuteCommand("queuelist", 0);
    const std::string text = cinder::ConsoleText();
    const size_t at = text.find('>');
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at);
    return text.substr(at, end - at);
}

// The crown just taken: the time and what he found show and nothing harms him; the lines stand
// whole (apart, unblended) for five seconds and more, and once they have shown their time the game
// ends into the ending's pictures, the console out of the way, then the main menu over the title
// and the demos again.
inline void ExpectTheEnding() {
    ASSERT_EQ(cl_Active, 1u);
    EXPECT_TRUE(Showing("The Ember Crown!"));
    EXPECT_TRUE(Showing("Journey: ")) << "how long it took";
    EXPECT_TRUE(Showing("Found: ")) << "what he found";
    ASSERT_NE(Warden(), nullptr);
    EXPECT_NE(Warden()->FLAGS2 & AF2_GODMODE, 0u) << "nothing harms him now";
    i32 frames = 0, whole = 0;
    for (; frames < 12 * 60 && cl_Active; frames++) {
        for (const ScreenMessage& m : sb_Messages) {
            i32 spacing;
            u32 blend;
            SB_MessageStyle(&m, &spacing, &blend);
            if (m.timeLeft > 0 && !strncmp(m.text, "Journey: ", 9) && spacing == 8 && !blend) whole++;
        }
        Frames(1);
    }
    EXPECT_GE(whole, 5 * 60) << "the journey's time stands whole long enough to read";
    EXPECT_GE(frames, 9 * 60) << "the pictures wait until the lines have shown their time";
    EXPECT_EQ(cl_Active, 0u);
    EXPECT_EQ(sv_Active, 0u);
    Frames(10);
    EXPECT_NE(QueueCurrent().find("PIC: sprites\\ending1.sfd"), std::string::npos) << QueueCurrent();
    EXPECT_FALSE(CON_IsVisible()) << "the console closed over the pictures";
    Frames(10 * 60);
    EXPECT_NE(QueueCurrent().find("PIC: sprites\\ending2.sfd"), std::string::npos) << QueueCurrent();
    EXPECT_EQ(mnu_Current, nullptr) << "no menu over the pictures";
    Frames(12 * 60 + 150);
    EXPECT_EQ(mnu_Current, &mnu_Main);
    EXPECT_NE(QueueCurrent().find("sprites\\title"), std::string::npos) << QueueCurrent();
}

}  // namespace journey
