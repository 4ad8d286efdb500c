// The sample game's warden against its creatures, headless, with the real primitives and physics: the
// built scripts on a small compiled arena, the player's commands written into its slot each frame as
// a client's MOVE would leave them.
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>
#include "core/mathlib.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "script/pc.h"
#include "server/server.h"
#include "core/console.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"
#include "world/world.h"

namespace cinder {
namespace {

constexpr i32 W_MOOD = 17, MOOD_DEAD = 2, W_SPARED = 20;
constexpr f32 kFrame = 1.0f / 60;

// A hall with the warden's start at its west end facing east, and one creature (if any) to the east.
std::string Arena(const char* creature, f32 x, f32 z) {
    std::string map = "room 0 0 0 1536 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
                      "actor 128 256 0 { key actortype startspot key fromlevel start key angle 0 }\n";
    if (creature)
        map += "actor " + std::to_string((i32)x) + " 256 " + std::to_string((i32)z) + " { key actortype " + creature +
               " key angle 180 }\n";
    return map;
}

i32 FindClass(const char* name) {
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor* a = A_GetActor(i);
        if ((a->FLAGS & AF_INUSE) && a->classIndex && !strcmp(PC_GetString(a->classIndex), name)) return i;
    }
    return -1;
}

f32 Wrap(f32 a) {
    while (a > M_PI_F) a -= M_2PI_F;
    while (a <= -M_PI_F) a += M_2PI_F;
    return a;
}

class CombatTest : public ::testing::Test {
protected:
    void Begin(const std::string& map) {
        world.frameTime = kFrame;
        world.Start();
        running = true;
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(map.c_str())) << ConsoleText();
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        me->actor->script10[W_SPARED - 10] = 0;   // his grace on arriving spent: the creatures come at once
        faults = pc_FaultCount;
    }
    void End() {
        if (!running) return;
        running = false;
        EXPECT_EQ(pc_FaultCount, faults) << "script faults: " << ConsoleText();
        world.Stop();
    }
    void TearDown() override { End(); }
    // One frame of a scripted player: forward speed, turn, impulse and buttons as a MOVE sets them.
    void Frame(f32 forward, f32 turn, i32 impulse, u32 flags) {
        me->cmdForward = forward;
        me->cmdAngleDelta = turn;
        me->cmdImpulse = impulse;
        me->cmdFlags = flags;
        world.Step();
    }

    ServerWorld world;
    PlayerSlot* me = nullptr;
    i32 faults = 0;
    bool running = false;
};

// The forward axis is a speed in units a second (in_ForwardSpeed, 100 by default): a second of
// walking covers about 100 units along the yaw, and the turn keys' angle delta turns the warden.
TEST_F(CombatTest, TheWardenWalksAtTheForwardSpeedAndTurns) {
    const struct {
        const char* what;
        f32 forward, turn;
        f32 dx, dy;
    } cases[] = {
        {"standing", 0, 0, 0, 0},
        {"a second forward", 100, 0, 100, 0},
        {"backward", -100, 0, -100, 0},
        {"a quarter turn first", 100, M_PI_F / 2, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Begin(Arena(nullptr, 0, 0));
        ASSERT_FALSE(HasFatalFailure());
        Frame(0, c.turn, 0, 0);   // the turn, then a second of walking
        const f32 x = me->actor->POS[0], y = me->actor->POS[1];
        Frame(c.forward, 0, 0, 0);
        EXPECT_LT(fabsf(me->actor->POS[0] - x) + fabsf(me->actor->POS[1] - y), 2.0f) << "a frame's step";
        for (i32 f = 1; f < 60; f++) Frame(c.forward, 0, 0, 0);
        EXPECT_NEAR(me->actor->POS[0] - x, c.dx, 2.0f);
        EXPECT_NEAR(me->actor->POS[1] - y, c.dy, 2.0f);
        EXPECT_NEAR(me->actor->ORI0, c.turn, 1e-6f);
        End();
    }
}

// Stones thrown with nothing in front fall and go; each carries the warden who threw it as its
// owner, so none strikes him.
TEST_F(CombatTest, TheSlingsStonesNeverStrikeTheirThrower) {
    Begin(Arena(nullptr, 0, 0));
    ASSERT_FALSE(HasFatalFailure());
    i32 most = 0, unowned = 0;
    for (i32 f = 0; f < 4 * 60; f++) {
        Frame(0, f % 40 == 0 ? 0.7f : 0, f == 0 ? 2 : 0, PCF_ATTACK);
        i32 stones = 0;
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            const Actor* a = A_GetActor(i);
            if (!(a->FLAGS & AF_INUSE) || a == me->actor || a == me->camera || a->RAD != 4) continue;
            stones++;
            unowned += a->owner != A_ActorIndex(me->actor);
        }
        most = std::max(most, stones);
    }
    EXPECT_GE(most, 1) << "stones were in flight";
    EXPECT_EQ(unowned, 0);
    EXPECT_EQ(me->actor->HEALTH, 100);
    EXPECT_EQ(me->actor->damage[0], 0);
}

// Killed by a wraith he cannot reach (the attack button held), the warden lies still whatever he
// presses until a press of attack or use that began after the fall; a press in the first second
// counts (it once went unheard while the prompt asked for it) and he rises as that second ends; the
// button held through the fall raises him never, let go and pressed again it does. He comes back
// at the start, whole, and the wraith hunts him again.
TEST_F(CombatTest, TheDeadWardenRisesAtTheStart) {
    const struct {
        const char* what;
        u32 button;
        i32 pressFrom, pressTo;   // frames after the fall the new press is held
        bool heldThrough;         // attack held on from the fall until just before the press
        i32 risesAt;              // the frame after the fall he stands again
    } cases[] = {
        {"a tap at once", PCF_ATTACK, 12, 14, false, 60},
        {"a use within the first second", PCF_USE, 30, 90, false, 60},
        {"a press later", PCF_ATTACK, 100, 104, false, 100},
        {"held through the fall, then pressed again", PCF_ATTACK, 150, 152, true, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Begin(Arena("AshWraith", 640, 96));
        ASSERT_FALSE(HasFatalFailure());
        Actor* P = me->actor;
        P->HEALTH = 1;
        P->damage[1] = 0;   // the first bolt fells him
        for (i32 f = 0; f < 20 * 60 && P->HEALTH > 0; f++) Frame(0, 0, 0, PCF_ATTACK);
        ASSERT_LE(P->HEALTH, 0) << "the wraith's bolt killed him";
        P->POS[0] += 40;   // knocked off the spot
        i32 rose = -1;
        for (i32 g = 0; g < 200 && rose < 0; g++) {
            const bool press = g >= c.pressFrom && g < c.pressTo;
            const bool held = c.heldThrough && g < c.pressFrom - 1;
            Frame(100, 0.1f, 0, press ? c.button : held ? (u32)PCF_ATTACK : 0u);
            if (P->HEALTH > 0) rose = g;
        }
        EXPECT_EQ(rose, c.risesAt);
        EXPECT_NEAR(P->ORI0, 0, 1e-6f) << "not turned while down";
        EXPECT_EQ(P->HEALTH, 100);
        EXPECT_EQ(P->damage[1], 20) << "his cloak whole";
        EXPECT_EQ(P->POS[0], 128);
        EXPECT_EQ(P->POS[1], 256);
        for (i32 g = 0; g < 8 * 60 && P->HEALTH == 100 && P->damage[1] == 20; g++) Frame(0, 0, 0, 0);
        EXPECT_TRUE(P->HEALTH < 100 || P->damage[1] < 20) << "hunted again";
        End();
    }
}

std::vector<std::string> g_told;   // what the weapons told the warden, as "infoPrintPlayer" calls
constexpr char INFO[] = "infoPrintPlayer";

// The number beside a weapon is what it has left: the sling sets out with 30 stones and the bow with
// 20 arrows, a throw or a shot spends one and another comes back 1.5 s (2 s) after, up to the most;
// an empty one throws nothing and says so (not into his notes), now and then; a risen warden has all
// again; the knife shows 999 and never spends. The draught he sets out with shows its one.
TEST_F(CombatTest, AWeaponsNumberIsWhatItHasLeft) {
    Begin(Arena(nullptr, 0, 0));
    ASSERT_FALSE(HasFatalFailure());
    for (i32 i = 0; i < pc_NumPrims; i++)
        if (!strcmp(pc_Prims[i].name, "infoprintplayer")) pc_Prims[i].handler = RecordPrim<INFO, &g_told>;
    g_told.clear();
    Frame(0, 0, 0, 0);   // armed
    constexpr i32 W_KIND = 16, W_STOCK = 11;
    const auto stock = [&](i32 kind) {
        for (i32 w = me->actor->weaponChain, n = 0; w >= 0 && n < 8; w = A_GetActor(w)->weaponChain, n++)
            if (A_GetActor(w)->script10[W_KIND - 10] == kind) return &A_GetActor(w)->script10[W_STOCK - 10];
        return (i32*)nullptr;
    };
    ASSERT_TRUE(stock(1) && stock(2) && stock(3));
    EXPECT_EQ(*stock(1), 999);
    EXPECT_EQ(*stock(2), 30);
    EXPECT_EQ(*stock(3), 20);
    // He sets out with a draught, current, its number one.
    ASSERT_GE(me->actor->curItem, 0);
    EXPECT_EQ(me->actor->curItem, me->actor->itemChain);
    EXPECT_EQ(A_GetActor(me->actor->curItem)->script10[22 - 10], 1) << "the draught's id";
    EXPECT_EQ(A_GetActor(me->actor->curItem)->script10[W_STOCK - 10], 1);
    const auto wait = [&](f32 seconds) {
        for (i32 f = 0; f < (i32)(seconds * 60); f++) Frame(0, 0, 0, 0);
    };
    const struct {
        i32 kind;
        f32 every;
        i32 most;
        const char* none;
    } cases[] = {{2, 1.5f, 30, "Out of stones."}, {3, 2.0f, 20, "Out of arrows."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.none);
        Frame(0, 0, c.kind, PCF_ATTACK);   // taken up and used at once
        EXPECT_EQ(*stock(c.kind), c.most - 1);
        wait(c.every - 0.1f);
        EXPECT_EQ(*stock(c.kind), c.most - 1);
        wait(0.2f);
        EXPECT_EQ(*stock(c.kind), c.most) << "one gathered";
        wait(3 * c.every);
        EXPECT_EQ(*stock(c.kind), c.most) << "never above the most";
        *stock(c.kind) = 0;
        g_told.clear();
        for (i32 f = 0; f < 30; f++) Frame(0, 0, 0, PCF_ATTACK);
        EXPECT_EQ(*stock(c.kind), 0) << "nothing to use";
        const std::string told = std::string(INFO) + " " + std::to_string(A_ActorIndex(me->actor)) + " 2 254 " + c.none;
        EXPECT_EQ(g_told, std::vector<std::string>{told}) << "said once";
        wait(c.every + 0.1f);
        EXPECT_EQ(*stock(c.kind), 1);
    }
    Frame(0, 0, 1, 0);
    for (i32 f = 0; f < 60; f++) Frame(0, 0, 0, PCF_ATTACK);
    EXPECT_EQ(*stock(1), 999) << "the knife";
    me->actor->HEALTH = 0;   // fallen, and risen two seconds on
    wait(2.1f);
    for (i32 f = 0; f < 5 && me->actor->HEALTH <= 0; f++) Frame(0, 0, 0, PCF_ATTACK);
    ASSERT_EQ(me->actor->HEALTH, 100);
    EXPECT_EQ(*stock(2), 30);
    EXPECT_EQ(*stock(3), 20);
}

// A warden alone who reads his journal (his status-bar button held) is left be by the rat at his
// side while it is open, and hunted again once he closes it; in a gathering reading spares no one.
TEST_F(CombatTest, AWardenAloneIsLeftBeWhileHeReadsHisJournal) {
    for (f32 netgame : {0.0f, 1.0f}) {
        SCOPED_TRACE(netgame);
        CON_SetVariableValue("rule_netgame", netgame);
        ASSERT_EQ(CON_GetVariableValue("rule_netgame"), netgame);
        Begin(Arena("CinderRat", 200, 0));
        ASSERT_FALSE(HasFatalFailure());
        for (i32 f = 0; f < 10 * 60; f++) Frame(0, 0, 0, PCF_STATBAR);
        if (netgame == 0) EXPECT_EQ(me->actor->HEALTH, 100) << "left be";
        else EXPECT_LT(me->actor->HEALTH, 100) << "bitten as he reads";
        const i32 read = me->actor->HEALTH;
        for (i32 f = 0; f < 10 * 60; f++) Frame(0, 0, 0, 0);
        EXPECT_LT(me->actor->HEALTH, read) << "hunted once it is shut";
        End();
    }
    CON_SetVariableValue("rule_netgame", 0);
}

// A match: the warden stands at the start, turns to face the creature every frame and holds the
// attack button with one weapon, until a second after the creature's or the warden's death.
struct Match {
    i32 killedAt = -1, gone = -1, frames = 0;
    i32 health = 0, armour[4] = {}, score = 0;
    i32 creatureHealth = 0, creatureArmour[4] = {};
    std::vector<u8> actors;
    bool operator==(const Match&) const = default;
};

class MatchTest : public CombatTest {
protected:
    Match Play(const char* creature, f32 x, f32 z, i32 weapon) {
        Match m;
        Begin(Arena(creature, x, z));
        const i32 c = FindClass(creature);
        EXPECT_GE(c, 0);
        if (HasFatalFailure() || c < 0) return m;
        const Actor* C = A_GetActor(c);
        const Actor* P = me->actor;
        for (i32 after = -1; m.frames < 120 * 60 && after != 0; m.frames++) {
            const f32 yaw = atan2f(C->POS[1] - P->POS[1], C->POS[0] - P->POS[0]);
            Frame(0, m.gone < 0 ? Wrap(yaw - P->ORI0) : 0, m.frames == 0 ? weapon : 0, PCF_ATTACK);
            if (m.killedAt < 0 && ((const i32*)C)[W_MOOD] == MOOD_DEAD) {
                m.killedAt = m.frames;
                memcpy(m.creatureArmour, C->damage, sizeof(m.creatureArmour));
            }
            if (m.killedAt < 0 || m.killedAt == m.frames) m.creatureHealth = C->HEALTH;
            if (m.gone < 0 && m.killedAt >= 0 && !(C->FLAGS & AF_INUSE)) m.gone = m.frames;
            if (after < 0 && (m.gone >= 0 || P->HEALTH <= 0)) after = 60;
            if (after > 0) after--;
        }
        m.health = P->HEALTH;
        memcpy(m.armour, P->damage, sizeof(m.armour));
        m.score = me->score;
        m.actors = world.ActorBytes();
        End();
        return m;
    }
};

// Each creature chases the warden and strikes; the knife, the sling's stones (through the golem's
// hide) and the bow's line bring it down, it scores, and it is gone a second later. The knife cannot
// reach a wraith: its bolts wear the warden's cloak away and then kill him. Played twice, a match
// ends with the same records byte for byte.
TEST_F(MatchTest, EachCreatureFallsToItsWeaponTheSameWayEachRun) {
    const struct {
        const char* creature;
        f32 x, z;
        i32 weapon;
        i32 score;       // 0: the warden dies
        bool armourHit;  // the warden's cloak worn by the wraith's bolts
        bool hideHit;    // the creature's own armour worn
    } cases[] = {
        {"CinderRat", 640, 0, 1, 10, false, false},   // bitten, then knifed
        {"CinderRat", 640, 0, 2, 10, false, false},   // stoned as it runs in, low as it is
        {"AshWraith", 640, 96, 3, 25, true, false},   // shot from below along the bow's line
        {"SlagGolem", 560, 0, 2, 50, false, true},    // stones through its slag hide
        {"AshWraith", 640, 96, 1, 0, true, false},    // out of the knife's reach
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.creature << " against weapon " << c.weapon);
        const Match one = Play(c.creature, c.x, c.z, c.weapon);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(one.score, c.score);
        EXPECT_TRUE(one.health < 100 || one.armour[1] < 20) << "the creature struck";
        EXPECT_EQ(one.armour[1] < 20, c.armourHit) << one.armour[1];
        if (c.score) {
            EXPECT_GT(one.health, 0);
            EXPECT_GE(one.killedAt, 0);
            EXPECT_LE(one.creatureHealth, 0) << "its health is gone";
            EXPECT_GE(one.gone - one.killedAt, 55) << "its death throes";
            EXPECT_LE(one.gone - one.killedAt, 70);
            EXPECT_EQ(one.creatureArmour[0] < 40 && c.hideHit, c.hideHit) << one.creatureArmour[0];
        } else {
            EXPECT_LE(one.health, 0);
            EXPECT_EQ(one.killedAt, -1);
            EXPECT_EQ(one.creatureHealth, 45) << "its own bolts never strike it";
        }
        const Match two = Play(c.creature, c.x, c.z, c.weapon);
        EXPECT_EQ(one.killedAt, two.killedAt);
        EXPECT_EQ(one.health, two.health);
        EXPECT_TRUE(one == two) << "the same records byte for byte";
    }
}

// On the demo level the creatures have their ways to the warden standing at the hall's entrance:
// the wraith over the lava pit comes straight through the stairs' opening into the hall and stops
// to cast; the rat, held up by a pillar on its straight line, goes round it and comes to bite.
TEST_F(CombatTest, TheDemoCreaturesFindTheirWayToTheWarden) {
    std::ifstream in(std::string(CINDER_SOURCE_DIR) + "/data/maps/demo.map");
    Begin(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    ASSERT_FALSE(HasFatalFailure());
    const i32 w = FindClass("AshWraith"), r = FindClass("CinderRat");
    ASSERT_GE(w, 0);
    ASSERT_GE(r, 0);
    const Actor *W = A_GetActor(w), *R = A_GetActor(r), *P = me->actor;
    EXPECT_GT(W->POS[0], 1024) << "it starts in the gallery";
    f32 ratDistance = 1e9f;
    for (i32 f = 0; f < 10 * 60; f++) {
        Frame(0, 0, 0, 0);
        ratDistance = std::min(ratDistance, std::hypot(R->POS[0] - P->POS[0], R->POS[1] - P->POS[1]));
    }
    EXPECT_LT(W->POS[0], 1024 - 256) << "well into the hall";
    EXPECT_LT(ratDistance, R->RAD + P->RAD + 13);
    EXPECT_LT(P->HEALTH, 100);
}

// The demo level's creatures against a warden who stands idle at the entrance for twenty seconds:
// with creatures off none is there; god mode takes no damage; the skill scales what he loses, and
// at the hardest they kill him. He never shows less than nothing.
TEST_F(CombatTest, SkillCreaturesAndGodModeRuleTheDamageTaken) {
    std::ifstream in(std::string(CINDER_SOURCE_DIR) + "/data/maps/demo.map");
    const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        const char* what;
        i32 monsters, skill;
        bool god;
    } cases[] = {
        {"creatures off", 0, 2, false}, {"god mode", 1, 3, true}, {"gentlest", 1, 0, false},
        {"middle", 1, 2, false},        {"hardest", 1, 3, false},
    };
    i32 lost[5] = {}, diedAt[5] = {};
    for (i32 k = 0; k < 5; k++) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        world.frameTime = kFrame;
        world.Start();
        running = true;
        CON_SetVariableValue("rule_monsters", (f32)c.monsters);
        CON_SetVariableValue("rule_skill", (f32)c.skill);
        sv_Info.skill = c.skill;
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(demo.c_str())) << ConsoleText();
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        faults = pc_FaultCount;
        if (c.god) me->actor->FLAGS2 |= AF2_GODMODE;
        i32 creatures = 0;
        for (const char* name : {"CinderRat", "AshWraith", "SlagGolem"}) creatures += FindClass(name) >= 0;
        EXPECT_EQ(creatures > 0, c.monsters != 0);
        diedAt[k] = -1;
        for (i32 f = 0; f < 20 * 60; f++) {
            Frame(0, 0, 0, 0);
            EXPECT_GE(me->actor->HEALTH, 0) << "at frame " << f;
            if (me->actor->HEALTH <= 0 && diedAt[k] < 0) diedAt[k] = f;
        }
        lost[k] = 100 - me->actor->HEALTH;
        End();
    }
    EXPECT_EQ(lost[0], 0) << "no creature to strike";
    EXPECT_EQ(lost[1], 0) << "nothing hurts him in god mode";
    EXPECT_GT(lost[2], 0) << "struck at the gentlest skill";
    EXPECT_EQ(diedAt[2], -1) << "yet alive";
    EXPECT_GT(lost[3], lost[2]);
    EXPECT_GE(diedAt[4], 0) << "killed at the hardest";
}

// The level sources of the sample game.
std::string SampleMap(const char* name) {
    std::ifstream in(std::string(CINDER_SOURCE_DIR) + "/data/maps/" + name + ".map");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The nearest creature's distance from (x, y), 1e9 for none.
f32 NearestCreature(f32 x, f32 y) {
    f32 best = 1e9f;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor* a = A_GetActor(i);
        if ((a->FLAGS & AF_INUSE) && a->script10[21 - 10] == 2 && ((const i32*)a)[W_MOOD] != MOOD_DEAD)
            best = std::min(best, std::hypot(a->POS[0] - x, a->POS[1] - y));
    }
    return best;
}

// The living creatures within reach of (x, y) (the wraith's casting distance), added to seen.
void CreaturesWithin(f32 x, f32 y, f32 reach, std::vector<i32>* seen) {
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor* a = A_GetActor(i);
        if ((a->FLAGS & AF_INUSE) && a->script10[21 - 10] == 2 && ((const i32*)a)[W_MOOD] != MOOD_DEAD &&
            std::hypot(a->POS[0] - x, a->POS[1] - y) < reach && std::find(seen->begin(), seen->end(), i) == seen->end())
            seen->push_back(i);
    }
}

// A warden who stands idle where he arrives, at each skill: no creature is near a start spot as
// the level begins, nothing touches him in his first four seconds, and he lives long: a minute and
// more at the gentlest, less at each harder skill (more creatures, quicker), yet more than a moment
// at the hardest; at the middle skill twice as long as at the hardest, and no more than two
// creatures come to him in his first half minute (the middle skill was once nearly the hardest, and
// a step out of the vents' arrival chamber six came at once). In the hall they come for him; fallen,
// he rises to another grace with no creature waiting by him. The forge's creatures wait out of sight
// of its arrival hall and the vents' beyond their reach of the arrival chamber: at the start spots
// there he lives on; a step out of each arrival, looking into the level, they find him.
TEST_F(CombatTest, EachSkillGivesAnIdleWardenHisTimeAndNoCreatureWaitsOnAStartSpot) {
    const struct {
        const char* level;
        f32 x, y;   // where he stands, facing east, a step out of the arrival; 0 0: the start spot
        i32 skill;
        f32 least, most;   // seconds an idle warden lives; dies: within the most
        bool dies;
    } cases[] = {
        {"demo", 0, 0, 0, 60, 600, true},        {"demo", 0, 0, 1, 25, 300, true},
        {"demo", 0, 0, 2, 15, 240, true},        {"demo", 0, 0, 3, 12, 120, true},
        {"forge", 0, 0, 0, 60, 60, false},       {"forge", 0, 0, 2, 15, 60, false},
        {"forge", 0, 0, 3, 12, 60, false},       {"forge", 520, 128, 2, 15, 240, true},
        {"forge", 520, 128, 3, 12, 120, true},   {"vents", 0, 0, 0, 60, 60, false},
        {"vents", 0, 0, 2, 15, 60, false},       {"vents", 0, 0, 3, 12, 60, false},
        {"vents", 400, 128, 2, 15, 240, true},   {"vents", 400, 128, 3, 12, 120, true},
    };
    f32 lived[3][4] = {};   // by level, skill
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " at skill " << c.skill << (c.x ? " a step out of the arrival" : ""));
        const i32 level = !strcmp(c.level, "demo") ? 0 : !strcmp(c.level, "forge") ? 1 : 2;
        world.frameTime = kFrame;
        world.Start();
        running = true;
        CON_SetVariableValue("rule_monsters", 1);
        CON_SetVariableValue("rule_skill", (f32)c.skill);
        sv_Info.skill = c.skill;
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(SampleMap(c.level).c_str())) << ConsoleText();
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        faults = pc_FaultCount;
        Actor* P = me->actor;
        for (i32 s = 0; s < rv_NumStartSpots; s++)
            EXPECT_GT(NearestCreature(rv_StartSpots[s].origin[0], rv_StartSpots[s].origin[1]), 256) << "spot " << s;
        if (c.x) {
            A_UnlinkActor(P);
            P->POS[0] = c.x;
            P->POS[1] = c.y;
            P->ORI0 = 0;
            A_LinkActor(P);
        }
        std::vector<i32> came;
        i32 f = 0;
        for (; f < (i32)(c.most * 60) && P->HEALTH > 0; f++) {
            Frame(0, 0, 0, 0);
            if (f == 4 * 60 - 10) {
                EXPECT_EQ(P->HEALTH, 100) << "his grace on arriving";
            }
            if (f < 30 * 60) CreaturesWithin(P->POS[0], P->POS[1], 320, &came);
        }
        if (c.skill == 2) {
            EXPECT_LE(came.size(), 2u) << "creatures that came to him in his first half minute";
        }
        const f32 seconds = f / 60.0f;
        EXPECT_GE(seconds, c.least);
        if (!c.dies) {
            End();
            continue;
        }
        ASSERT_LE(P->HEALTH, 0) << "the creatures came for him";
        lived[level][c.skill] = seconds;
        for (i32 g = 0; g < 150 && P->HEALTH <= 0; g++) Frame(0, 0, 0, g >= 130 ? (u32)PCF_ATTACK : 0u);
        ASSERT_EQ(P->HEALTH, 100) << "risen";
        EXPECT_GT(NearestCreature(P->POS[0], P->POS[1]), 160) << "none waits where he rises";
        for (i32 g = 0; g < 4 * 60 - 10; g++) Frame(0, 0, 0, 0);
        EXPECT_EQ(P->HEALTH, 100) << "his grace on rising";
        End();
    }
    for (i32 k = 1; k < 4; k++) EXPECT_LT(lived[0][k], lived[0][k - 1]) << "skill " << k << " is harder";
    for (i32 level = 0; level < 3; level++) {
        EXPECT_GE(lived[level][2], 2 * lived[level][3]) << "level " << level << ": the middle skill against the hardest";
    }
}

// A new warden's first minute of each level at the middle skill, fighting as a new player does: he
// heeds a creature before him (within 0.9 of his facing) and within 250 half a second after it
// comes there, turns to the nearest such one at the turn keys' speed, takes the knife for a biter at
// hand, the sling for one nearer than 200 and the bow for a wraith or one farther, and holds attack
// once it is before him; with none he walks the level's way on. He never falls (so played, the
// vents once felled him 32 seconds in; in play the hall's first minute left him 5 health).
TEST_F(CombatTest, AFightingWardenLivesThroughEachLevelsFirstMinute) {
    const struct {
        const char* level;
        std::vector<std::pair<f32, f32>> way;
    } cases[] = {
        {"demo", {{200, 448}, {320, 448}, {700, 448}, {860, 256}, {1100, 256}, {1180, 352}, {1408, 352}}},
        {"forge", {{300, 128}, {520, 128}, {520, -200}, {560, -200}, {520, 128}, {700, 128}, {960, 128}, {1230, 256}}},
        {"vents", {{300, 128}, {600, 128}, {820, 128}, {1100, -60}, {1216, -96}, {1216, -192}}},
    };
    constexpr f32 kTurn = 160 * M_PI_F / 180 * kFrame;   // the turn keys' step
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        world.frameTime = kFrame;
        world.Start();
        running = true;
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(SampleMap(c.level).c_str())) << ConsoleText();
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        faults = pc_FaultCount;
        const Actor* P = me->actor;
        size_t next = 0;
        i32 weapon = 1, heeded = 0;
        for (i32 f = 0; f < 60 * 60; f++) {
            const Actor* foe = nullptr;
            f32 best = 250;
            for (i32 i = 0; i < MAX_ACTORS; i++) {
                const Actor* a = A_GetActor(i);
                if (!(a->FLAGS & AF_INUSE) || a->script10[21 - 10] != 2 || ((const i32*)a)[W_MOOD] == MOOD_DEAD ||
                    fabsf(a->POS[2] - P->POS[2]) > 160 ||
                    fabsf(Wrap(atan2f(a->POS[1] - P->POS[1], a->POS[0] - P->POS[0]) - P->ORI0)) > 0.9f)
                    continue;
                const f32 d = std::hypot(a->POS[0] - P->POS[0], a->POS[1] - P->POS[1]);
                if (d < best) best = d, foe = a;
            }
            heeded = foe ? heeded + 1 : 0;
            if (heeded < 30) foe = nullptr;   // his reaction
            f32 x, y;
            if (foe) {
                x = foe->POS[0], y = foe->POS[1];
            } else if (next < c.way.size()) {
                std::tie(x, y) = c.way[next];
                if (std::hypot(x - P->POS[0], y - P->POS[1]) < 24) next++;
            } else {
                x = P->POS[0] + cosf(P->ORI0), y = P->POS[1] + sinf(P->ORI0);
            }
            i32 impulse = 0;
            if (foe) {
                const bool wraith = !strcmp(PC_GetString(foe->classIndex), "AshWraith");
                const i32 want = wraith || best > 200 ? 3 : best < 90 ? 1 : 2;
                if (want != weapon) impulse = weapon = want;
            }
            const f32 err = Wrap(atan2f(y - P->POS[1], x - P->POS[0]) - P->ORI0);
            Frame(!foe && fabsf(err) < 0.6f ? 100.0f : 0.0f, std::clamp(err, -kTurn, kTurn), impulse,
                  foe && fabsf(err) < 0.35f ? (u32)PCF_ATTACK : 0u);
            ASSERT_GT(P->HEALTH, 0) << "fell " << f / 60.0f << " s in, at " << P->POS[0] << " " << P->POS[1];
        }
        End();
    }
}

// A biter set down on any side of a warden who never turns comes round to his front to bite, and his
// knife, held, takes it there (a hound, darting back after each bite, as it comes in again); each
// bite comes from within his knife's reach and arc.
TEST_F(CombatTest, ABiterStandsWhereTheKnifeTakesIt) {
    const struct {
        const char* creature;
        const char* where;
        f32 x, y;
        i32 score;
    } cases[] = {{"CinderRat", "ahead", 400, 256, 10},        {"CinderRat", "ahead, aside", 360, 420, 10},
                 {"CinderRat", "beside", 128, 480, 10},       {"CinderRat", "behind, aside", 40, 80, 10},
                 {"CinderRat", "right behind", 40, 256, 10},  {"CinderHound", "ahead", 400, 256, 15},
                 {"CinderHound", "behind, aside", 40, 80, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.creature << " " << c.where);
        std::string map = Arena(nullptr, 0, 0);
        map += "actor " + std::to_string((i32)c.x) + " " + std::to_string((i32)c.y) + " 0 { key actortype " +
               c.creature + " key angle 90 }\n";
        Begin(map);
        ASSERT_FALSE(HasFatalFailure());
        const i32 r = FindClass(c.creature);
        ASSERT_GE(r, 0);
        const Actor *R = A_GetActor(r), *P = me->actor;
        i32 health = P->HEALTH, bites = 0, f = 0;
        for (; f < 20 * 60 && (R->FLAGS & AF_INUSE) && ((const i32*)R)[W_MOOD] != MOOD_DEAD; f++) {
            Frame(0, 0, 0, f > 8 * 60 ? (u32)PCF_ATTACK : 0u);   // some bites, then the knife
            if (P->HEALTH < health) {
                bites++;
                const f32 off = Wrap(atan2f(R->POS[1] - P->POS[1], R->POS[0] - P->POS[0]) - P->ORI0);
                EXPECT_LT(fabsf(off), 1.2f) << "bitten from outside the knife's arc";
                EXPECT_LT(std::hypot(R->POS[0] - P->POS[0], R->POS[1] - P->POS[1]), 80.0f);
            }
            health = P->HEALTH;
        }
        EXPECT_GE(bites, 1);
        EXPECT_LT(f, 20 * 60) << "the knife took it";
        EXPECT_EQ(me->score, c.score);
        End();
    }
}

// The wraith hovers where the bow and sling reach it and the camera behind the warden sees it: a
// few hundred away, not far above him, before him rather than behind or overhead, and it comes round
// from behind him. Near him with a pillar at its back, it goes round the pillar to its distance
// rather than hang against it, too near for the bow's sight and too high for the knife.
TEST_F(CombatTest, TheWraithKeepsADistanceAndAHeightBeforeTheWarden) {
    const struct {
        f32 x;
        bool pillar;
    } cases[] = {{640, false}, {-172, false}, {200, true}};   // before him, behind him, near with a pillar
    for (const auto& c : cases) {
        const f32 x = c.x;
        SCOPED_TRACE(x);
        std::string map = "room -512 0 0 1536 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
                          "actor 128 256 0 { key actortype startspot key fromlevel start key angle 0 }\n"
                          "actor " + std::to_string((i32)x) + " 256 96 { key actortype AshWraith key angle 0 }\n";
        if (c.pillar) map += "prism 256 256 24 8 0 320 { all pillar }\n";
        Begin(map);
        ASSERT_FALSE(HasFatalFailure());
        const i32 w = FindClass("AshWraith");
        ASSERT_GE(w, 0);
        const Actor *W = A_GetActor(w), *P = me->actor;
        i32 before = 0, overhead = 0, counted = 0;
        for (i32 f = 0; f < 20 * 60 && P->HEALTH > 0; f++) {
            Frame(0, 0, 0, 0);
            if (f < 10 * 60) continue;
            const f32 d = std::hypot(W->POS[0] - P->POS[0], W->POS[1] - P->POS[1]);
            const f32 off = Wrap(atan2f(W->POS[1] - P->POS[1], W->POS[0] - P->POS[0]) - P->ORI0);
            counted++;
            before += fabsf(off) < 1.0f;
            overhead += d < 120;
            EXPECT_GT(d, 150) << "at frame " << f;
            EXPECT_LT(d, 400) << "at frame " << f;
            EXPECT_LT(W->POS[2] - P->POS[2], 80) << "at frame " << f;
        }
        EXPECT_GT(counted, 0);
        EXPECT_EQ(overhead, 0);
        EXPECT_GT(before, counted * 3 / 4) << "before him";
        End();
    }
}

// A warden walking at a wraith that keeps its distance closes on it: it draws back slower than he
// walks (it once drew back faster, out of the knife's reach and the sling's near throw for good).
TEST_F(CombatTest, AWardenWalkingAtAWraithClosesOnIt) {
    Begin("room -512 0 0 2560 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
          "actor 128 256 0 { key actortype startspot key fromlevel start key angle 0 }\n"
          "actor 440 256 96 { key actortype AshWraith key angle 180 }\n");
    ASSERT_FALSE(HasFatalFailure());
    const Actor *W = A_GetActor(FindClass("AshWraith")), *P = me->actor;
    for (i32 f = 0; f < 3 * 60; f++) Frame(0, 0, 0, 0);   // it settles before him
    const f32 from = std::hypot(W->POS[0] - P->POS[0], W->POS[1] - P->POS[1]);
    f32 nearest = from;
    for (i32 f = 0; f < 10 * 60; f++) {
        Frame(100, Wrap(atan2f(W->POS[1] - P->POS[1], W->POS[0] - P->POS[0]) - P->ORI0), 0, 0);
        nearest = std::min(nearest, std::hypot(W->POS[0] - P->POS[0], W->POS[1] - P->POS[1]));
    }
    EXPECT_LT(nearest, 120) << "from " << from;   // it held him off at 190
}

// A wraith set behind a warden who never turns: below the hardest skill it casts only from where
// the camera behind him shows it (it once cast from behind him, and his health drained with nothing
// in view); at the hardest it casts from anywhere. Every bolt that strikes him flares a mark on his
// side toward the wraith.
TEST_F(CombatTest, TheWraithsBoltsComeFromWhereTheWardenSeesOrAreMarked) {
    for (const i32 skill : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "skill " << skill);
        world.frameTime = kFrame;
        world.Start();
        running = true;
        CON_SetVariableValue("rule_skill", (f32)skill);
        sv_Info.skill = skill;
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel("room -512 0 0 1536 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
                                    "actor 128 256 0 { key actortype startspot key fromlevel start key angle 0 }\n"
                                    "actor -172 300 96 { key actortype AshWraith key angle 0 }\n"))
            << ConsoleText();
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        me->actor->script10[W_SPARED - 10] = 0;
        faults = pc_FaultCount;
        const Actor *W = A_GetActor(FindClass("AshWraith")), *P = me->actor;
        std::vector<i32> bolts;   // those in flight: spawned actors have no class
        i32 casts = 0, outOfView = 0, hits = 0, marked = 0, health = P->HEALTH, cloak = P->damage[1];
        for (i32 f = 0; f < 30 * 60 && P->HEALTH > 0; f++) {
            Frame(0, 0, 0, 0);
            for (i32 i = 0; i < MAX_ACTORS; i++) {
                const Actor* a = A_GetActor(i);
                if (!(a->FLAGS & AF_INUSE) || a->owner != A_ActorIndex(W) || a->script10[21 - 10] != 4 ||
                    std::find(bolts.begin(), bolts.end(), i) != bolts.end())
                    continue;
                bolts.push_back(i);
                casts++;
                outOfView += fabsf(Wrap(atan2f(W->POS[1] - P->POS[1], W->POS[0] - P->POS[0]) - P->ORI0)) > 0.75f;
            }
            for (size_t b = 0; b < bolts.size(); b++)   // a slot freed may take the next bolt
                if (!(A_GetActor(bolts[b])->FLAGS & AF_INUSE)) bolts.erase(bolts.begin() + (i32)b--);
            if ((P->HEALTH < health || P->damage[1] < cloak) && P->HEALTH > 0) {   // the felling blow shows his fall
                hits++;
                const f32 toward = atan2f(W->POS[1] - P->POS[1], W->POS[0] - P->POS[0]);
                for (i32 i = 0; i < MAX_ACTORS; i++) {
                    const Actor* a = A_GetActor(i);
                    if (!(a->FLAGS & AF_INUSE) || a->RAD != 2 || a->HEIGHT != 4) continue;   // a flare
                    const f32 side = atan2f(a->POS[1] - P->POS[1], a->POS[0] - P->POS[0]);
                    if (std::hypot(a->POS[0] - P->POS[0], a->POS[1] - P->POS[1]) < 24 && fabsf(Wrap(side - toward)) < 0.5f) {
                        marked++;
                        break;
                    }
                }
            }
            health = P->HEALTH;
            cloak = P->damage[1];
        }
        EXPECT_GE(casts, 3);
        EXPECT_GE(hits, 2);
        EXPECT_EQ(marked, hits) << "every hit marks his side toward it";
        if (skill < 3) {
            EXPECT_EQ(outOfView, 0) << "casts from out of his view";
        } else {
            EXPECT_GT(outOfView, 0) << "at the hardest it casts from anywhere";
        }
        End();
    }
}

// Mouse look's pitch delta tilts the warden, up to 0.8 either way, and the camera swings with it: a
// warden looking up is seen from lower down, one looking down from higher up.
TEST_F(CombatTest, ThePitchDeltaTiltsTheWardenAndSwingsTheCamera) {
    Begin(Arena(nullptr, 0, 0));
    ASSERT_FALSE(HasFatalFailure());
    Frame(0, 0, 0, 0);
    const f32 level = me->camera->POS[2];
    const struct {
        f32 delta, pitch;
        i32 camera;   // -1 below the level view's height, 1 above
    } steps[] = {{0.3f, 0.3f, -1}, {0.4f, 0.7f, -1}, {0.4f, 0.8f, -1}, {-1.2f, -0.4f, 1}, {-1.0f, -0.8f, 1}};
    for (const auto& s : steps) {
        me->cmdPitchDelta = s.delta;
        Frame(0, 0, 0, 0);
        me->cmdPitchDelta = 0;
        EXPECT_NEAR(me->actor->ORI1, s.pitch, 1e-5f) << s.delta;
        EXPECT_EQ(me->camera->POS[2] > level ? 1 : -1, s.camera) << s.delta;
    }
}

// The golem, set facing away, turns and walks at the warden; across a hall cut by a lava pit it
// stops at the pit's edge rather than walk in, and so does the rat.
TEST_F(CombatTest, WalkersComeAtTheWardenAndStopAtTheLava) {
    const std::string pit = "room 0 0 0 1536 512 320 { floor floortile ceiling ashceil walls stonewall"
                            " opening floor 448 0 640 512 }\n"
                            "room 448 0 -64 640 512 0 { floor stonewall ceiling ashceil walls stonewall"
                            " opening ceiling 448 0 640 512 }\n"
                            "pool 448 0 640 512 -24 lava1\n"
                            "actor 300 256 0 { key actortype startspot key fromlevel start key angle 0 }\n";
    const struct {
        const char* what;
        const char* creature;
        bool lava;
    } cases[] = {{"golem, open floor", "SlagGolem", false}, {"golem, lava between", "SlagGolem", true},
                 {"rat, lava between", "CinderRat", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string map = c.lava ? pit : Arena(nullptr, 0, 0);
        map += std::string("actor ") + (c.lava ? "800" : "600") + " 256 0 { key actortype " + c.creature +
               " key angle 0 }\n";
        Begin(map);
        ASSERT_FALSE(HasFatalFailure());
        const i32 g = FindClass(c.creature);
        ASSERT_GE(g, 0);
        const Actor* G = A_GetActor(g);
        const f32 start = G->POS[0] - me->actor->POS[0];
        f32 lowest = G->POS[2];
        for (i32 f = 0; f < 12 * 60; f++) {
            Frame(0, 0, 0, 0);
            lowest = std::min(lowest, G->POS[2]);
        }
        const f32 left = G->POS[0] - me->actor->POS[0];
        if (c.lava) {
            EXPECT_GT(lowest, -1.0f) << "it never stepped into the pit";
            EXPECT_GT(G->POS[0], 640 - 1) << "it waits on its own side";
            EXPECT_LT(G->POS[0], 800 - 60) << "having come to the edge";
        } else {
            EXPECT_LT(left, start - 300) << "it came at him";
            EXPECT_LT(me->actor->HEALTH, 100) << "and struck";
        }
        End();
    }
}

// A warden who stands against the hall's south wall, facing it, with a creature in the cellar beyond
// (the demo level's hall and Ash Cellar): it neither wakes to him through the wall nor strikes him
// through it, where his knife cannot answer, whether it was hunting already or waited, and whatever
// its kind. The closet west of the hall puts the cellar's west wall on the edge of a cell of the
// face grid, where a sight line once passed through it: a waiting rat woke to a warden in the hall.
TEST_F(CombatTest, NoCreatureStrikesThroughAWall) {
    const struct {
        const char* creature;
        bool waits;
        i32 x, y;   // where the warden stands
    } cases[] = {{"CinderRat", false, 400, 24}, {"CinderRat", true, 400, 24}, {"CinderRat", true, 300, 150},
                 {"CinderHound", false, 400, 24}, {"SlagGolem", false, 400, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.creature << (c.waits ? " waiting" : " hunting") << " at " << c.x << " " << c.y);
        std::string map = "room 0 0 0 1024 512 256 { floor floortile ceiling ashceil walls stonewall }\n"
                          "room 384 -448 0 896 0 160 { floor moss ceiling ashceil walls stonewall }\n"
                          "room -128 384 0 0 480 112 { floor floortile ceiling ashceil walls stonewall }\n"
                          "actor " + std::to_string(c.x) + " " + std::to_string(c.y) +
                          " 0 { key actortype startspot key fromlevel start"
                          " key angle 270 }\n";
        map += std::string("actor 470 -380 0 { key actortype ") + c.creature + " key angle 90" +
               (c.waits ? " key waits 1" : "") + " }\n";
        Begin(map);
        ASSERT_FALSE(HasFatalFailure());
        const i32 r = FindClass(c.creature);
        ASSERT_GE(r, 0);
        const Actor *R = A_GetActor(r), *P = me->actor;
        f32 nearest = 1e9f;
        for (i32 f = 0; f < 15 * 60; f++) {
            Frame(0, 0, 0, 0);
            nearest = std::min(nearest, std::hypot(R->POS[0] - P->POS[0], R->POS[1] - P->POS[1]));
        }
        EXPECT_EQ(P->HEALTH, 100) << "struck through the wall; it came within " << nearest;
        if (c.waits) {
            EXPECT_GT(nearest, 300) << "it woke to him through the wall";
        }
        End();
    }
}

// A rat biting at the warden's front falls to the sling held at it wherever he stands and however
// he faces within its bite's arc: a stone thrown that near once dropped onto the rat's back and rode
// over it (from x 640 below), and a rat that low, off his yaw, was below the sling's aim.
TEST_F(CombatTest, TheSlingTakesABiterAtItsFront) {
    const struct {
        i32 x;
        f32 turn;
    } cases[] = {{600, 0}, {640, 0}, {660, 0}, {640, 0.4f}, {640, -0.4f}};
    for (const auto& c : cases) {
        const i32 x = c.x;
        SCOPED_TRACE(testing::Message() << x << " turned " << c.turn);
        const std::string map = "room 384 -448 0 896 0 160 { floor moss ceiling ashceil walls stonewall }\n"
                                "actor " + std::to_string(x) + " -112 0 { key actortype startspot key fromlevel start"
                                " key angle 0 }\n"
                                "actor 720 -112 0 { key actortype CinderRat key angle 90 }\n";
        Begin(map);
        ASSERT_FALSE(HasFatalFailure());
        const i32 r = FindClass("CinderRat");
        ASSERT_GE(r, 0);
        const Actor* R = A_GetActor(r);
        Frame(0, c.turn, 2, 0);   // the sling
        i32 f = 0;
        for (; f < 5 * 60 && R->HEALTH > 0; f++) Frame(0, 0, 0, f > 2 * 60 ? (u32)PCF_ATTACK : 0u);
        EXPECT_LT(f, 5 * 60) << "the rat lives; health " << R->HEALTH;
        End();
    }
}

// A stone thrown at a mark within the sling's reach strikes it, however near: a warden in a Free for
// All or a rat, held where they stand, straight before the thrower or as far aside as a near mark
// still shows before him from the camera behind him (thrown along his yaw, a stone went past a mark
// 85 away and 0.3 aside). Three throws, three hits.
TEST_F(CombatTest, EveryStoneThrownAtANearMarkStrikesIt) {
    for (const bool warden : {true, false}) {
        for (const f32 d : {40.0f, 60.0f, 85.0f, 110.0f, 135.0f}) {
            for (const f32 aside : {0.0f, 0.3f, -0.5f}) {
                SCOPED_TRACE(testing::Message() << (warden ? "a warden " : "a rat ") << d << " away, " << aside
                                                << " aside");
                world.frameTime = kFrame;
                world.Start();
                running = true;
                CON_SetVariableValue("rule_netgame", warden ? 1 : 0);
                ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
                ASSERT_TRUE(world.LoadLevel(Arena(warden ? nullptr : "CinderRat", 128 + d, 0).c_str()))
                    << ConsoleText();
                me = world.AddPlayer();
                ASSERT_NE(me, nullptr);
                faults = pc_FaultCount;
                Actor* mark = nullptr;
                if (warden) {
                    PlayerSlot* other = world.AddPlayer();
                    ASSERT_NE(other, nullptr);
                    mark = other->actor;
                } else {
                    mark = A_GetActor(FindClass("CinderRat"));
                }
                mark->HEALTH = 1000;   // lives through every throw
                i32 hits = 0, health = mark->HEALTH;
                for (i32 f = 0; f < 3 * 48 + 30; f++) {   // a throw every 0.8 s, the last one landed
                    A_UnlinkActor(mark);
                    mark->POS[0] = 128 + d * cosf(aside);
                    mark->POS[1] = 256 + d * sinf(aside);
                    mark->VEL[0] = mark->VEL[1] = 0;
                    A_LinkActor(mark);
                    Frame(0, 0, f == 0 ? 2 : 0, f < 3 * 48 ? (u32)PCF_ATTACK : 0u);
                    hits += mark->HEALTH < health;
                    health = mark->HEALTH;
                }
                EXPECT_EQ(hits, 3);
                End();
                CON_SetVariableValue("rule_netgame", 0);
            }
        }
    }
}

// Lava burns the warden it carries, five health a touch about five times a second; he wades
// through it and out. Crossing the vents' channel south of the bridge once cost nothing.
TEST_F(CombatTest, LavaBurnsTheWardenWhoWadesThroughIt) {
    const struct {
        const char* what;
        f32 x, y, z, toX, toY;
        bool god;
        i32 least, most;   // what he loses
    } cases[] = {
        {"across the vents' channel south of the bridge", 594, -125, 0, 821, -34, false, 10, 50},
        {"over the bridge", 594, 128, 0, 821, 128, false, 0, 0},
        {"set down in it, a second still, then out", 704, -125, -10, 821, -34, false, 15, 70},
        {"in god mode", 594, -125, 0, 821, -34, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.frameTime = kFrame;
        world.Start();
        running = true;
        CON_SetVariableValue("rule_monsters", 0);
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(SampleMap("vents").c_str())) << ConsoleText();
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        faults = pc_FaultCount;
        Actor* P = me->actor;
        if (c.god) P->FLAGS2 |= AF2_GODMODE;
        A_UnlinkActor(P);
        P->POS[0] = c.x;
        P->POS[1] = c.y;
        P->POS[2] = c.z;
        A_LinkActor(P);
        i32 f = 0;
        for (; f < 8 * 60; f++) {
            const f32 dx = c.toX - P->POS[0], dy = c.toY - P->POS[1];
            if (std::hypot(dx, dy) < 8) break;
            const bool still = c.z < 0 && f < 60;
            Frame(still ? 0 : 100, still ? 0 : Wrap(atan2f(dy, dx) - P->ORI0), 0, 0);
        }
        EXPECT_LT(f, 8 * 60) << "he came out at " << P->POS[0] << " " << P->POS[1] << " " << P->POS[2];
        EXPECT_GT(P->POS[2], -1) << "on the floor beyond";
        EXPECT_GE(100 - P->HEALTH, c.least);
        EXPECT_LE(100 - P->HEALTH, c.most);
        End();
    }
    CON_SetVariableValue("rule_monsters", 1);
}

// The forge's source without its own creatures, with the ones given.
std::string ForgeWith(const std::string& creatures) {
    std::string map, line;
    std::istringstream in(SampleMap("forge"));
    while (std::getline(in, line))
        if (line.find("actortype Cinder") == std::string::npos && line.find("actortype AshWraith") == std::string::npos &&
            line.find("actortype SlagGolem") == std::string::npos)
            map += line + "\n";
    return map + creatures;
}

// A mark the stone cannot reach is passed over for one it can: on the forge's bridge, with a rat
// just beyond its south rail, 0.4 off his yaw and near (where one once stood alive for good), and a
// wraith ahead over the lava, every stone must go to the wraith. Both are held where they stand;
// three throws strike the wraith three times and the rat never.
TEST_F(CombatTest, TheSlingPassesANearMarkItsStoneCannotReach) {
    Begin(ForgeWith("actor 769 47 0 { key actortype CinderRat key waits 1 }\n"
                    "actor 814 -189 60 { key actortype AshWraith key waits 1 }\n"));
    ASSERT_FALSE(HasFatalFailure());
    Actor *rat = A_GetActor(FindClass("CinderRat")), *wraith = A_GetActor(FindClass("AshWraith")), *P = me->actor;
    P->FLAGS2 |= AF2_GODMODE;
    A_UnlinkActor(P);
    P->POS[0] = 790, P->POS[1] = 110, P->POS[2] = 0;
    P->ORI0 = atan2f(47 - 110, 769 - 790.0f) + 0.4f;
    A_LinkActor(P);
    rat->HEALTH = wraith->HEALTH = 1000;
    i32 hits = 0, health = wraith->HEALTH;
    for (i32 f = 0; f < 3 * 48 + 45; f++) {
        for (Actor* a : {rat, wraith}) {
            A_UnlinkActor(a);
            a->POS[0] = a == rat ? 769 : 814, a->POS[1] = a == rat ? 47 : -189, a->POS[2] = a == rat ? 0 : 60;
            a->VEL[0] = a->VEL[1] = a->VEL[2] = 0;
            A_LinkActor(a);
        }
        Frame(0, 0, f == 0 ? 2 : 0, f < 3 * 48 ? (u32)PCF_ATTACK : 0u);
        hits += wraith->HEALTH < health;
        health = wraith->HEALTH;
    }
    EXPECT_EQ(hits, 3) << "the wraith ahead struck";
    EXPECT_EQ(rat->HEALTH, 1000) << "the rail stands between the rat and the stones";
}

// A walker that meets a drop goes along its edge rather than push on at it for good: a rat hunting
// a warden on the forge's bridge from the anvil by the trough came to the trough's edge under the
// bridge's south rail and stood there alive. It now reaches him on the bridge, whichever end of it
// he stands at, and it never steps into the lava.
TEST_F(CombatTest, AWalkerHeldUpAtTheTroughsEdgeFindsTheBridge) {
    for (const f32 x : {800.0f, 830.0f}) {
        SCOPED_TRACE(testing::Message() << "the warden at " << x);
        Begin(ForgeWith("actor 600 -200 0 { key actortype CinderRat }\n"));
        ASSERT_FALSE(HasFatalFailure());
        const Actor* rat = A_GetActor(FindClass("CinderRat"));
        Actor* P = me->actor;
        P->FLAGS2 |= AF2_GODMODE;
        A_UnlinkActor(P);
        P->POS[0] = x, P->POS[1] = 128, P->POS[2] = 0;
        P->ORI0 = 0;
        A_LinkActor(P);
        f32 nearest = 1e9f, lowest = 0;
        for (i32 f = 0; f < 10 * 60; f++) {
            Frame(0, 0, 0, 0);
            nearest = std::min(nearest, std::hypot(rat->POS[0] - P->POS[0], rat->POS[1] - P->POS[1]));
            lowest = std::min(lowest, rat->POS[2]);
        }
        EXPECT_LT(nearest, rat->RAD + P->RAD + 16) << "it came to him; it stands at " << rat->POS[0] << " " << rat->POS[1];
        EXPECT_GT(lowest, -1.0f) << "never into the lava";
        End();
    }
}

// Lava burns every creature it carries or that stands on its bed under the surface, the golem's slag
// hide slower: on the forge's trough, where a creature once stood under the surface unharmed (the
// burn came only from touching the surface, and no creature heeded it).
TEST_F(CombatTest, LavaBurnsTheCreaturesInIt) {
    const struct {
        const char* what;
        const char* creature;
        i32 z;
        f32 within;   // seconds
    } cases[] = {{"a rat on the bed", "CinderRat", -64, 4},
                 {"a hound on the bed", "CinderHound", -64, 4},
                 {"a rat on the surface", "CinderRat", -23, 4},
                 {"a golem in it", "SlagGolem", -23, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Begin(ForgeWith(std::string("actor 832 -100 ") + std::to_string(c.z) + " { key actortype " + c.creature +
                        " key waits 1 }\n"));
        ASSERT_FALSE(HasFatalFailure());
        const i32 k = FindClass(c.creature);
        ASSERT_GE(k, 0);
        const Actor* C = A_GetActor(k);
        i32 f = 0;
        for (; f < c.within * 60 && C->HEALTH > 0; f++) Frame(0, 0, 0, 0);
        EXPECT_LE(C->HEALTH, 0) << "after " << f / 60.0f << " s at " << C->POS[2];
        for (i32 g = 0; g < 30; g++) Frame(0, 0, 0, 0);
        EXPECT_TRUE(!(C->FLAGS & AF_INUSE) || ((const i32*)C)[W_MOOD] == MOOD_DEAD) << "it died of it";
        EXPECT_EQ(me->actor->HEALTH, 100);
        End();
    }
}

}  // namespace
}  // namespace cinder
