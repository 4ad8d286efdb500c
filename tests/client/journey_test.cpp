// The whole program in this process on the built sample game, its clock pinned, played from the main
// menu with the default keys pressed through the platform layer: at the gentlest skill (no golem)
// every creature and the warden stand upright, the warden knifes the hall's rat, which opens its
// journal page, and the weapon key walks his chain to the bow. The program's start-up is once per
// process, so this runs alone (ctest runs every test alone).
#include <gtest/gtest.h>
#include <SDL.h>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include "client/client.h"
#include "client/mnu_man.h"
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {

using cinder::program::Frames;

void Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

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

i32 Find(const char* cls) {
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor* a = A_GetActor(i);
        if ((a->FLAGS & AF_INUSE) && a->classIndex && !strcmp(PC_GetString(a->classIndex), cls)) return i;
    }
    return -1;
}

f32 Wrap(f32 a) {
    while (a > M_PI) a -= 2 * M_PI;
    while (a <= -M_PI) a += 2 * M_PI;
    return a;
}

// Holds the arrow keys and the attack key through the platform layer as a player would.
struct Pilot {
    bool left = false, right = false, forward = false, attack = false;
    void Set(SDL_Scancode sc, bool* held, bool want) {
        if (*held != want) Key(sc, want);
        *held = want;
    }
    void Steer(f32 turn, bool walk, bool fire) {
        Set(SDL_SCANCODE_LEFT, &left, turn > 0.06f);
        Set(SDL_SCANCODE_RIGHT, &right, turn < -0.06f);
        Set(SDL_SCANCODE_UP, &forward, walk);
        Set(SDL_SCANCODE_LCTRL, &attack, fire);
        Frames(1);
    }
    void Release() { Steer(0, false, false); }
    // Faces the creature and holds the attack key until it is gone (or 20 s pass).
    bool Kill(const char* cls) {
        for (i32 f = 0; f < 20 * 60; f++) {
            const i32 c = Find(cls);
            if (c < 0) {
                Release();
                return true;
            }
            const Actor *p = Warden(), *a = A_GetActor(c);
            const f32 turn = Wrap(atan2f(a->POS[1] - p->POS[1], a->POS[0] - p->POS[0]) - p->ORI0);
            Steer(turn, false, true);
        }
        Release();
        return false;
    }
};

std::string Where() {
    const Actor* p = Warden();
    if (!p) return "no warden";
    return std::string(sv_Info.mapName) + " at " + std::to_string(p->POS[0]) + " " + std::to_string(p->POS[1]) + " " +
           std::to_string(p->POS[2]) + ", health " + std::to_string(p->HEALTH);
}

TEST(JourneyTest, TheGentlestSkillFromTheMainMenuKnifeAndBow) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cinder::program::Start({"-windowed", "-nosound"}, true));
    CON_StuffCmd("queueclear", 0);   // the attract loop would start demos behind the menus
    Frames(10);
    ASSERT_EQ(mnu_Current, &mnu_Main) << cinder::ConsoleText();
    Press(SDL_SCANCODE_RETURN);   // a new journey
    ASSERT_EQ(mnu_Current, &mnu_Skill);
    Press(SDL_SCANCODE_UP);
    Press(SDL_SCANCODE_UP);       // from the third skill to the first
    Press(SDL_SCANCODE_RETURN);
    Frames(120);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_EQ(CON_GetVariableValue("rule_skill"), 0);
    ASSERT_EQ(strcasecmp(sv_Info.mapName, "demo"), 0);
    ASSERT_NE(Warden(), nullptr);
    EXPECT_EQ(Find("SlagGolem"), -1) << "no golem at the gentlest skill";
    for (const char* cls : {"CinderRat", "AshWraith"}) EXPECT_GE(Find(cls), 0) << cls;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor* a = A_GetActor(i);
        if ((a->FLAGS & AF_INUSE) && a->classIndex && a->script10[11] == 2) {
            EXPECT_EQ(a->SPRITETYPE, 3) << "upright";
        }
    }
    EXPECT_EQ(Warden()->SPRITETYPE, 3);

    Pilot pilot;
    ASSERT_TRUE(pilot.Kill("CinderRat")) << Where();
    EXPECT_EQ(Warden()->script10[4], 1) << "with the knife";
    EXPECT_EQ(Warden()->enemyInfoMask & 1, 1u) << "the rat's page of the journal";
    Press(SDL_SCANCODE_A, 10);
    Press(SDL_SCANCODE_A, 10);    // knife, sling, bow
    EXPECT_EQ(Warden()->script10[4], 3) << "the bow";
    HOST_Shutdown();
    cinder::RestoreWorkingDir();
}

}  // namespace
