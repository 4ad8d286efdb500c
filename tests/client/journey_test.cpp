// The whole program in this process on the built sample game, its clock pinned, played from the main
// menu with the default keys pressed through the platform layer: at the gentlest skill (no golem)
// every creature and the warden stand upright; the warden knifes the hall's rat, takes the bow with
// the weapon key and shoots the wraith, picks up the draught and drinks it, fetches the Forge Key
// from beyond the lava, opens the door with it, leaves for the forge, shoots its wraith, takes the
// draught by the anvil (his current item though he holds the key) and shoots the rat, rides its lift
// to the catwalk, opens the gate with the key there and leaves for the vents, takes
// the mail and the Bone Key there, opens the Bone Vault with it for the Glass Key, opens the terrace
// and takes the Ember Crown, and the journey ends into its pictures and the main menu. The program's
// start-up is once per process, so this runs alone (ctest runs every test alone). Under the
// sanitizers, whose frames cost ten times as much, the journey ends on arriving in the forge: the
// first level and a level change are watched there, the whole way in the optimised tree.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>
#include <utility>
#include "client/client.h"
#include "client/cl_stat.h"
#include "client/mnu_man.h"
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"
#include "journey_util.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kToTheCrown = false;
#else
constexpr bool kToTheCrown = true;
#endif

using cinder::program::Frames;
using cinder::program::Key;
using namespace journey;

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

// How many of the item of that id he carries: its items' numbers (draughts go together in one).
i32 Held(const Actor* p, i32 id) {
    i32 held = 0;
    for (i32 i = p->itemChain, n = 0; i >= 0 && n < 32; i = A_GetActor(i)->itemChain, n++)
        if (A_GetActor(i)->script10[12] == id) held += A_GetActor(i)->script10[1];
    return held;
}
bool Holds(const Actor* p, i32 id) { return Held(p, id) > 0; }

// The number the status bar shows beside the weapon of that id, -1 for none.
i32 WeaponValue(i32 id) {
    for (i32 k = 0; k < cl_Status->weaponCount; k++)
        if (cl_Status->weapons[k].id == id) return cl_Status->weapons[k].value;
    return -1;
}

// The number the status bar shows beside the item of that id, -1 for none.
i32 ItemValue(i32 id) {
    for (i32 k = 0; k < cl_Status->itemCount; k++)
        if (cl_Status->items[k].id == id) return cl_Status->items[k].value;
    return -1;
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
    // Faces (x, y) and walks there, the attack key held while fire says so; true once within 12 of
    // it, false when he stays put for three seconds.
    bool To(f32 x, f32 y, bool fire) {
        f32 lastX = 0, lastY = 0;
        for (i32 f = 0; f < 60 * 60; f++) {
            const Actor* p = Warden();
            if (!p) return false;
            const f32 dx = x - p->POS[0], dy = y - p->POS[1];
            if (hypotf(dx, dy) < 12) {
                Release();
                return true;
            }
            if (f % 180 == 0) {
                if (f && hypotf(p->POS[0] - lastX, p->POS[1] - lastY) < 4) break;
                lastX = p->POS[0];
                lastY = p->POS[1];
            }
            const f32 turn = Wrap(atan2f(dy, dx) - p->ORI0);
            Steer(turn, fabsf(turn) < 0.5f, fire);
        }
        Release();
        return false;
    }
    // Faces the first creature of the class and holds the attack key until it is gone (or 20 s pass).
    bool Kill(const char* cls) {
        const i32 c = Find(cls);
        const i32 kind = c >= 0 ? A_GetActor(c)->classIndex : 0;
        for (i32 f = 0; f < 20 * 60; f++) {
            const Actor *p = Warden(), *a = A_GetActor(c);
            if (c < 0 || !(a->FLAGS & AF_INUSE) || a->classIndex != kind) {
                Release();
                return true;
            }
            const f32 turn = Wrap(atan2f(a->POS[1] - p->POS[1], a->POS[0] - p->POS[0]) - p->ORI0);
            Steer(turn, false, true);
        }
        Release();
        return false;
    }
    // Faces the nearest living creature within reach and holds the attack key until none is left
    // there (or 30 s pass).
    bool ClearAround(f32 reach) {
        for (i32 f = 0; f < 30 * 60; f++) {
            const Actor* p = Warden();
            const Actor* near = nullptr;
            f32 best = reach;
            for (i32 i = 0; i < MAX_ACTORS; i++) {
                const Actor* a = A_GetActor(i);
                if (!(a->FLAGS & AF_INUSE) || !a->classIndex || a->script10[11] != 2 || a->script10[7] == kMoodDead)
                    continue;
                const f32 d = hypotf(a->POS[0] - p->POS[0], a->POS[1] - p->POS[1]);
                if (d < best) best = d, near = a;
            }
            if (!near) {
                Release();
                return true;
            }
            Steer(Wrap(atan2f(near->POS[1] - p->POS[1], near->POS[0] - p->POS[0]) - p->ORI0), false, true);
        }
        Release();
        return false;
    }
    static constexpr i32 kMoodDead = 2;   // a creature's mood (its word 17) once it has fallen
};

std::string Where() {
    const Actor* p = Warden();
    if (!p) return "no warden";
    std::string near;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor* a = A_GetActor(i);
        if ((a->FLAGS & AF_INUSE) && a->classIndex && a->script10[11] == 2 &&
            hypotf(a->POS[0] - p->POS[0], a->POS[1] - p->POS[1]) < 300)
            near += std::string(", ") + PC_GetString(a->classIndex) + " at " + std::to_string((i32)a->POS[0]) + " " +
                    std::to_string((i32)a->POS[1]) + " " + std::to_string((i32)a->POS[2]);
    }
    return std::string(sv_Info.mapName) + " at " + std::to_string(p->POS[0]) + " " + std::to_string(p->POS[1]) + " " +
           std::to_string(p->POS[2]) + ", health " + std::to_string(p->HEALTH) + ", level state " +
           std::to_string(sv_Info.levelState) + " next " + sv_Info.nextMap + near;
}

// Walks the way to a level exit, goes on past its "Press USE to continue" and arrives in the next.
void TakeTheExit(Pilot* pilot, std::initializer_list<std::pair<f32, f32>> way, const char* next) {
    for (auto [x, y] : way) {
        pilot->To(x, y, true);
        if (sv_Info.levelState == 2) break;
    }
    ASSERT_EQ(sv_Info.levelState, 2) << "the exit taken; " << Where();
    EXPECT_STREQ(sv_Info.nextMap, next);
    Press(SDL_SCANCODE_SPACE, 10);   // "Press USE to continue"
    for (i32 f = 0; f < 300 && strcasecmp(sv_Info.mapName, next); f++) Frames(1);
    ASSERT_EQ(strcasecmp(sv_Info.mapName, next), 0) << Where();
    Frames(60);
    ASSERT_NE(Warden(), nullptr);
}

TEST(JourneyTest, TheGentlestSkillFromTheMainMenuToTheEmberCrown) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(NewJourney(-2));   // from the third skill to the first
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
    // He is told which keys take up the sling and the bow; the status bar shows what each has left.
    EXPECT_TRUE(Showing("Key 2: Ember Sling"));
    EXPECT_TRUE(Showing("Key 3: Ashwood Bow"));
    EXPECT_EQ(WeaponValue(1), 999) << "the knife never runs out";
    EXPECT_EQ(WeaponValue(4), 30) << "stones";
    EXPECT_EQ(WeaponValue(8), 20) << "arrows";

    Pilot pilot;
    ASSERT_TRUE(pilot.Kill("CinderRat")) << Where();
    EXPECT_EQ(Warden()->script10[4], 1) << "with the knife";
    EXPECT_EQ(Warden()->enemyInfoMask & 1, 1u) << "the rat's page of the journal";
    Press(SDL_SCANCODE_A, 10);
    Press(SDL_SCANCODE_A, 10);    // knife, sling, bow
    EXPECT_EQ(Warden()->script10[4], 3) << "the bow";
    EXPECT_EQ(cl_Status->pddEnemyMask & 1, 1u) << "the journal knows the rat";
    ASSERT_TRUE(pilot.Kill("AshWraith")) << Where();
    EXPECT_LT(WeaponValue(8), 20) << "arrows spent on the wraith";

    // The draught by the pool beside the one he set out with, one drunk at once when he is hurt.
    ASSERT_TRUE(pilot.To(200, 448, false)) << Where();
    ASSERT_TRUE(pilot.To(320, 448, false)) << Where();
    Frames(10);
    ASSERT_EQ(Held(Warden(), 1), 2) << "the draughts in his items; " << Where();
    EXPECT_EQ(ItemValue(1), 2) << "the item box reads two draughts, not one of two";
    const i32 before = Warden()->HEALTH;
    Press(SDL_SCANCODE_RETURN, 10);   // use the item
    if (before < 100) {
        EXPECT_GT(Warden()->HEALTH, before);
        EXPECT_EQ(Held(Warden(), 1), 1) << "one drunk";
        EXPECT_EQ(ItemValue(1), 1);
    }

    // Round the pool, up the stairs, round the lava to the Forge Key, and through the door.
    for (auto [x, y] : {std::pair{700.0f, 448.0f}, {860.0f, 256.0f}, {1100.0f, 256.0f}, {1180.0f, 352.0f},
                        {1408.0f, 352.0f}})
        ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    Frames(10);
    ASSERT_TRUE(Holds(Warden(), 128)) << "the Forge Key; " << Where();
    bool listed = false;
    for (i32 k = 0; k < cl_Status->itemCount; k++) listed = listed || cl_Status->items[k].id == 128;
    EXPECT_TRUE(listed) << "the key in the status bar's item list";
    ASSERT_TRUE(pilot.To(1470, 256, true)) << Where();
    Frames(90);   // the door sinks
    ASSERT_NO_FATAL_FAILURE(TakeTheExit(&pilot, {{1600, 256}, {1760, 256}}, "forge"));
    EXPECT_TRUE(Holds(Warden(), 128)) << "the key came along";
    if (!kToTheCrown) {
        HOST_Shutdown();
        cinder::RestoreWorkingDir();
        return;
    }

    // Into the forge hall, the wraith over the trough shot down, over the bridge (the rat beyond it
    // falls to his arrows on the way), to the lift's foot; on when it has come down, off onto the
    // catwalk at the top, to the gate's plate (the Forge Key opens the gate) and through the passage.
    ASSERT_EQ(Find("SlagGolem"), -1) << "no golem at the gentlest skill";
    Press(SDL_SCANCODE_3, 10);   // the bow again: a new level starts him with the knife
    EXPECT_EQ(Warden()->script10[4], 3) << "the bow";
    for (auto [x, y] : {std::pair{300.0f, 128.0f}, {520.0f, 128.0f}}) ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    ASSERT_TRUE(pilot.Kill("AshWraith")) << Where();
    // The draught by the anvil: though he carries the key (his current item once the hall's draught
    // is drunk), the draught becomes current, so the item key drinks it as its notice says.
    for (auto [x, y] : {std::pair{520.0f, -200.0f}, {560.0f, -200.0f}}) ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    Frames(10);
    ASSERT_TRUE(Holds(Warden(), 1)) << "the anvil's draught; " << Where();
    ASSERT_GE(Warden()->curItem, 0);
    EXPECT_EQ(A_GetActor(Warden()->curItem)->script10[12], 1) << "the draught is the current item";
    ASSERT_TRUE(pilot.To(520.0f, 128.0f, true)) << Where();
    for (auto [x, y] : {std::pair{700.0f, 128.0f}, {960.0f, 128.0f}}) ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    ASSERT_TRUE(pilot.To(1230, 256, true)) << Where();
    ASSERT_TRUE(pilot.ClearAround(400)) << "none to follow him onto the lift; " << Where();
    const Actor* lift = A_GetActor(Find("Lift"));
    ASSERT_TRUE(lift->FLAGS & AF_POLYOBJ);
    constexpr f32 kBottom = 0;   // the lift's height on the hall floor
    bool wasUp = lift->POS[2] > kBottom + 1;
    for (i32 f = 0; f < 12 * 60 && !(wasUp && lift->POS[2] <= kBottom + 1); f++) {
        wasUp = wasUp || lift->POS[2] > kBottom + 1;
        Frames(1);
    }
    ASSERT_LE(lift->POS[2], kBottom + 1) << "the lift came down";
    ASSERT_TRUE(pilot.To(1344, 256, false)) << Where();
    for (i32 f = 0; f < 8 * 60 && lift->POS[2] < kBottom + 127; f++) Frames(1);
    ASSERT_GE(Warden()->POS[2], 128) << "the lift took him up; " << Where();
    for (auto [x, y] : {std::pair{1344.0f, 400.0f}, {1360.0f, 432.0f}}) ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    Frames(120);   // the gate sinks
    ASSERT_NO_FATAL_FAILURE(TakeTheExit(&pilot, {{1500, 432}, {1752, 432}}, "vents"));

    // Over the bridge, to the mail and the Bone Key, back over it to the Bone Vault and its Glass Key,
    // over the bridge again and up the ramp through the terrace door to the crown.
    for (auto [x, y] : {std::pair{600.0f, 128.0f}, {820.0f, 128.0f}, {1100.0f, -60.0f}, {1216.0f, -96.0f},
                        {1216.0f, -192.0f}})
        ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    Frames(10);
    ASSERT_TRUE(Holds(Warden(), 512)) << "the Bone Key; " << Where();
    EXPECT_EQ(Warden()->armourInfoMask & 2, 2u) << "the mail on the way";
    Frames(5);
    EXPECT_EQ(cl_Status->pddArmorMask & 2, 2u) << "the journal's armour page knows the mail";
    for (auto [x, y] : {std::pair{1100.0f, -60.0f}, {820.0f, 128.0f}, {600.0f, 128.0f}, {560.0f, 300.0f},
                        {448.0f, 470.0f}})
        ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    Frames(120);   // the vault door sinks
    for (auto [x, y] : {std::pair{448.0f, 580.0f}, {448.0f, 700.0f}}) ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    Frames(10);
    ASSERT_TRUE(Holds(Warden(), 256)) << "the Glass Key; " << Where();
    for (auto [x, y] : {std::pair{448.0f, 580.0f}, {448.0f, 470.0f}, {560.0f, 300.0f}, {600.0f, 128.0f},
                        {820.0f, 128.0f}, {1150.0f, 200.0f}, {1020.0f, 400.0f}, {1240.0f, 384.0f}})
        ASSERT_TRUE(pilot.To(x, y, true)) << Where();
    Frames(120);   // the terrace door sinks
    const auto crownLies = [] {
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            const Actor* a = A_GetActor(i);
            if ((a->FLAGS & AF_INUSE) && a->classIndex && !strcmp(PC_GetString(a->classIndex), "Pickup") &&
                fabsf(a->POS[0] - 1440) < 1 && fabsf(a->POS[1] - 384) < 1)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(crownLies());
    const i32 score = p_Players[P_FindConsolePlayer()].score;
    ASSERT_TRUE(pilot.To(1440, 384, true)) << Where();
    Frames(10);
    EXPECT_FALSE(crownLies()) << "the Ember Crown taken";
    EXPECT_EQ(p_Players[P_FindConsolePlayer()].score, score + 100);
    EXPECT_GT(Warden()->HEALTH, 0);
    ExpectTheEnding();
    HOST_Shutdown();
    cinder::RestoreWorkingDir();
}

}  // namespace
