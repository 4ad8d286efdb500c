// The sample game's creatures and weapons, as the build compiles them, run in the script machine with
// the primitives they call around them replaced by recording fakes: what the scripts decide, not what
// the primitives do.
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"
#include "world/world.h"

namespace {

std::vector<std::string> g_calls;   // "name arg arg ..." of every faked call
i32 g_player = -1, g_closest = -1;
std::vector<i32> g_line;            // what findActorsInLine finds

template <const char* NAME>
void Record(i32 argc, u32* words, u32* tags) {
    cinder::RecordPrim<NAME, &g_calls>(argc, words, tags);
}

constexpr char SHOOT[] = "shootAt", SPAWNCLASS[] = "spawnClass", REMOVE[] = "remove", DAMAGE[] = "performDamage",
               SCORE[] = "scorePoints", PLAYSOUND[] = "playSound";

void FindPlayer(i32, u32*, u32*) { PC_PushInt(g_player); }
// The warden's carried weapons are real actors (his chain holds them); other spawns are recorded.
void SpawnClass(i32 argc, u32* w, u32* t) {
    if (argc == 2 && !strcmp(PC_GetString((i32)w[1]), "Carried")) {
        PC_PushInt(A_SpawnActor(0, 0, 0, 0, 0, 0));
        return;
    }
    Record<SPAWNCLASS>(argc, w, t);
    PC_PushInt(-1);
}
void ClearLine(i32, u32*, u32*) { PC_PushInt(1); }
void Closest(i32, u32*, u32*) { PC_PushActor(g_closest); }
void Line(i32, u32*, u32*) {
    for (i32 a : g_line) PC_PushActor(a);
    PC_PushInt((i32)g_line.size());
}
void Quiet(i32, u32*, u32*) {}

const struct {
    const char* name;
    PC_PrimFunc fake;
} FAKES[] = {
    {"findplayer", FindPlayer}, {"shootat", Record<SHOOT>}, {"spawnclass", SpawnClass}, {"remove", Record<REMOVE>},
    {"performdamage", Record<DAMAGE>}, {"scorepoints", Record<SCORE>}, {"clearlineofsight", ClearLine},
    {"findclosestvisibleactorinrange", Closest}, {"findactorsinline", Line}, {"playsound", Quiet},
    {"postmsg", Quiet}, {"pcprint", Quiet},
};

// Script words the scripts name.
constexpr i32 W_WEAPON = 14, W_NEXT_ATTACK = 15, W_EXPIRED = 16, W_MOOD = 17, W_CATEGORY = 21, W_CATEGORY2 = 22;

// The server's world with the built scripts, the fakes bound in place of the primitives they stand for.
void BindFakes() {
    for (i32 i = 0; i < pc_NumPrims; i++)
        for (const auto& f : FAKES)
            if (!strcmp(pc_Prims[i].name, f.name)) pc_Prims[i].handler = f.fake;
    g_calls.clear();
    g_player = g_closest = -1;
    g_line.clear();
    for (const char* v : {"p_CmdImpulse", "p_CmdFlags", "p_CmdForward", "p_CmdVertical", "p_CmdYawDelta"})
        CON_SetVariableValue(v, 0);
}

class SampleGame : public ::testing::Test {
protected:
    cinder::ServerWorld world;
    i32 faults = 0;

    void SetUp() override {
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << cinder::ConsoleText();
        BindFakes();
        cinder::ClearConsole();
        faults = pc_FaultCount;
    }
    void TearDown() override {
        EXPECT_EQ(pc_FaultCount, faults) << cinder::ConsoleText();
        world.Stop();
    }

    static void SetTime(f32 t) {
        host_GameTime = t;
        CON_SetVariableValue("CurrentTime", t);
    }
    static i32 Routine(const char* name) {
        for (i32 i = 0; i < pc_NumRoutines; i++)
            if (!strcmp(pc_Routines[i].name, name)) return (i32)pc_Routines[i].code;
        ADD_FAILURE() << "no routine " << name;
        return 0;
    }
    static i32 Spawn(f32 x, f32 y, f32 z) { return A_SpawnActor(x, y, z, 0, 0, 0); }
    static i32* Words(i32 a) { return (i32*)A_GetActor(a); }
    static f32 FloatWord(i32 a, i32 w) { return std::bit_cast<f32>(Words(a)[w]); }
    static void Think(i32 a) { EXPECT_TRUE(PC_ActorThink(A_GetActor(a), a)); }
    static std::string Index(i32 a) { return std::to_string(a); }

    // A living player's actor at x facing west, toward the creatures at 0, as they find it.
    i32 Player(f32 x) {
        g_player = Spawn(x, 0, 0);
        A_GetActor(g_player)->RAD = 16;
        A_GetActor(g_player)->HEALTH = 100;
        A_GetActor(g_player)->ORI0 = (f32)M_PI;
        return g_player;
    }
};

TEST_F(SampleGame, CreaturesTakeTheirBodies) {
    const struct {
        const char* service;
        i32 health;
        f32 rad, mass;
        bool gravity;
        const char* brain;
        i32 armour;
    } cases[] = {
        {"CinderRat", 30, 12, 2, true, "rat_brain", 0},
        {"CinderHound", 20, 14, 3, true, "hound_brain", 0},
        {"AshWraith", 45, 16, 1, false, "wraith_brain", 0},
        {"SlagGolem", 120, 28, 400, true, "golem_brain", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        i32 a = Spawn(0, 0, 0);
        Actor* A = A_GetActor(a);
        PC_RunService(a, c.service);
        EXPECT_EQ(A->HEALTH, c.health);
        EXPECT_EQ(A->RAD, c.rad);
        EXPECT_EQ(A->MASS, c.mass);
        EXPECT_NE(A->FLAGS & AF_SOLID, 0u);
        EXPECT_EQ((A->FLAGS & AF_GRAVITY) != 0, c.gravity);
        EXPECT_EQ(A->damage[0], c.armour);
        EXPECT_EQ(Words(a)[W_CATEGORY], 2) << "found as a creature";
        EXPECT_EQ(Words(a)[W_CATEGORY2], 1);
        EXPECT_EQ(A->scriptOffset, Routine(c.brain));
    }
}

// The rat runs at a player in range, stops before him and bites, at the middle skill at most every
// 1.2 s and 1.8 a bite; with him out of range it goes back to where it began.
TEST_F(SampleGame, TheRatChasesThenBites) {
    i32 p = Player(300);
    i32 rat = Spawn(0, 0, 0);
    Actor* R = A_GetActor(rat);
    PC_RunService(rat, "CinderRat");
    const struct {
        f32 time, playerX;
        f32 velX, nextParse;
        std::vector<std::string> calls;
    } steps[] = {
        {10.05f, 300, 220, 10.1f, {}},                                   // runs at it
        {10.15f, 30, 0, 10.2f, {"shootAt " + Index(p) + " 12 1.8"}},     // next to it: bites
        {10.25f, 30, 0, 10.3f, {}},                                      // not yet again
        {11.25f, 30, 0, 11.3f, {}},
        {11.37f, 30, 0, 11.4f, {"shootAt " + Index(p) + " 12 1.8"}},     // once in the runs that catch up
        {11.45f, 900, 0, 11.5f, {}},                                     // out of range: home, where it is
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.time);
        SetTime(s.time);
        A_GetActor(p)->POS[0] = s.playerX;
        g_calls.clear();
        Think(rat);
        EXPECT_NEAR(R->VEL[0], s.velX, 1e-3f);
        EXPECT_NEAR(R->NEXTPARSE, s.nextParse, 1e-4f);
        EXPECT_EQ(g_calls, s.calls);
    }
}

// A hurt creature hunts on; with its health gone it stops being solid or found, scores for the
// player, and goes a second later.
TEST_F(SampleGame, CreaturesDieWhenTheirHealthIsGone) {
    const struct {
        const char* service;
        i32 points;
    } cases[] = {{"CinderRat", 10}, {"CinderHound", 15}, {"AshWraith", 25}, {"SlagGolem", 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        SetTime(10.0f);
        i32 p = Player(2000);
        i32 a = Spawn(0, 0, 0);
        Actor* A = A_GetActor(a);
        PC_RunService(a, c.service);
        A->NEXTPARSE = 20.0f;   // only the messages run it
        A->HEALTH = 5;
        PC_PostMessage(A, 3, 5, 0, -1, -1);
        g_calls.clear();
        Think(a);
        EXPECT_EQ(Words(a)[W_MOOD], 1) << "hunting";
        EXPECT_EQ(g_calls, std::vector<std::string>{});
        A->HEALTH = 0;
        PC_PostMessage(A, 2, 5, 0, -1, -1);
        Think(a);
        EXPECT_EQ(Words(a)[W_MOOD], 2) << "dead";
        EXPECT_EQ(A->FLAGS & AF_SOLID, 0u);
        EXPECT_EQ(Words(a)[W_CATEGORY], 0);
        EXPECT_FLOAT_EQ(A->NEXTPARSE, 21.0f);
        EXPECT_EQ(g_calls, std::vector<std::string>{"scorePoints " + Index(p) + " " + std::to_string(c.points)});
        SetTime(21.01f);   // a timed run is due once its time has passed
        g_calls.clear();
        Think(a);
        EXPECT_EQ(g_calls, std::vector<std::string>{"remove " + Index(a)});
    }
}

// The wraith hovers 40 above its prey, 200 to 320 away before him, drifting there slower than he
// walks (100), and casts a bolt every 2.7 s at the middle skill, heard as it casts.
TEST_F(SampleGame, TheWraithFliesAndCasts) {
    for (i32 i = 0; i < pc_NumPrims; i++)
        if (!strcmp(pc_Prims[i].name, "playsound")) pc_Prims[i].handler = Record<PLAYSOUND>;
    i32 p = Player(400);
    i32 w = Spawn(0, 0, 0);
    Actor* W = A_GetActor(w);
    PC_RunService(w, "AshWraith");
    SetTime(10.05f);
    Think(w);
    EXPECT_FLOAT_EQ(W->VEL[2], 80.0f);
    EXPECT_NEAR(W->VEL[0], 75.0f, 1e-3f) << "closing to 300";
    EXPECT_EQ(g_calls, (std::vector<std::string>{"playSound " + Index(w) + " 1", "spawnClass " + Index(w) + " AshBolt"}));
    const struct {
        f32 time, playerX, velX;
        const char* what;
    } steps[] = {{10.55f, 200, 0, "near enough: it stays"}, {11.05f, 100, -75, "too near: it draws back"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        A_GetActor(p)->POS[0] = s.playerX;
        SetTime(s.time);
        g_calls.clear();
        Think(w);
        EXPECT_NEAR(W->VEL[0], s.velX, 1e-3f);
        EXPECT_EQ(g_calls, std::vector<std::string>{}) << "the next cast is due at 12.75";
    }
}

// The warden carries the three weapons in his chain, the knife current; impulses choose one; the
// attack button uses it when it is ready.
TEST_F(SampleGame, TheWeaponsStrikeThrowAndShoot) {
    i32 me = Player(0);
    PC_RunService(me, "player_spawn");
    EXPECT_EQ(Words(me)[W_CATEGORY], 1) << "found as a player";
    i32 think = PC_FindService("PlayerThink");
    ASSERT_GE(think, 0);
    i32 near = Spawn(100, 0, 0), far = Spawn(300, 0, 0);
    g_closest = near;
    g_line = {far, near};
    const struct {
        f32 time;
        i32 impulse, flags;
        i32 weapon;
        f32 ready;
        std::vector<std::string> calls;
    } steps[] = {
        {10.0f, 0, 2, 1, 10.4f, {"shootAt " + Index(near) + " 24 14", "spawnClass " + Index(me) + " Flare"}},
        // (the knife, its stab flaring at its reach)
        {10.2f, 0, 2, 1, 10.4f, {}},                                             // not ready
        {10.3f, 2, 0, 2, 10.4f, {}},                                             // the sling chosen
        {10.4f, 0, 2, 2, 11.2f, {"spawnClass " + Index(me) + " EmberStone"}},
        {11.2f, 3, 2, 3, 12.4f, {"shootAt " + Index(near) + " 1024 25"}},       // the bow: the nearer one
        {12.4f, 9, 2, 3, 13.6f, {"shootAt " + Index(near) + " 1024 25"}},       // no weapon 9
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.time);
        SetTime(s.time);
        CON_SetVariableValue("p_CmdImpulse", (f32)s.impulse);
        CON_SetVariableValue("p_CmdFlags", (f32)s.flags);
        g_calls.clear();
        PC_RunServiceIndex(me, think);
        EXPECT_EQ(Words(me)[W_WEAPON], s.weapon);
        EXPECT_FLOAT_EQ(FloatWord(me, W_NEXT_ATTACK), s.ready);
        EXPECT_EQ(g_calls, s.calls);
        const Actor* current = A_GetActor(A_GetActor(me)->curWeapon);
        EXPECT_EQ(Words(A_ActorIndex(current))[16], s.weapon) << "the current weapon of the chain";
    }
    i32 chain = 0;
    for (i32 w = A_GetActor(me)->weaponChain; w >= 0 && chain < 4; w = A_GetActor(w)->weaponChain) chain++;
    EXPECT_EQ(chain, 3) << "knife, sling and bow, ending at -1";
}

// A sling stone flies along the thrower's yaw; a hit on anyone but the thrower goes through armour
// and ends it, and so does its third second.
TEST_F(SampleGame, ProjectilesHitOthersAndExpire) {
    i32 me = Player(0), rat = Spawn(50, 0, 0);
    i32 stone = Spawn(0, 0, 0);
    Actor* S = A_GetActor(stone);
    S->owner = me;
    S->ORI0 = 0;
    PC_RunService(stone, "EmberStone");
    EXPECT_EQ(S->damage[0], 12);
    EXPECT_NEAR(S->VEL[0], 640.0f, 1e-3f);
    EXPECT_EQ(S->scriptOffset, Routine("projectile_brain"));
    const struct {
        f32 time;
        u32 message;
        i32 other;
        std::vector<std::string> calls;
    } steps[] = {
        {10.0f, 17, me, {}},   // its thrower: flies on
        {10.5f, 17, rat, {"performDamage " + Index(stone) + " " + Index(rat), "remove " + Index(stone)}},
        {13.01f, 0, 0, {"remove " + Index(stone)}},   // (the fake remove kept it: its time runs out)
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.time);
        SetTime(s.time);
        if (s.message) PC_PostMessage(S, (i32)s.message, 0, (f32)s.other, 0, 1);
        g_calls.clear();
        Think(stone);
        EXPECT_EQ(g_calls, s.calls);
    }
    EXPECT_EQ(Words(stone)[W_EXPIRED], 1);
}

}  // namespace

namespace {

// The demo level with its creatures and one player, headless, the player standing in the hall on the
// rat's row. After a run of frames: the actors' records, the faked calls and the rat's distance.
struct Match {
    std::vector<u8> actors;
    std::vector<std::string> calls;
    f32 ratDistance = 0, golemMoved = 0;
    i32 rat = -1, wraith = -1, golem = -1, casts = 0;
};

void PlayDemo(i32 frames, Match* m) {
    std::ifstream in(std::string(CINDER_SOURCE_DIR) + "/data/maps/demo.map");
    std::string map((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cinder::ServerWorld world;
    world.Start();
    ASSERT_TRUE(world.LoadSampleScripts()) << cinder::ConsoleText();
    ASSERT_TRUE(world.LoadLevel(map.c_str())) << cinder::ConsoleText();
    BindFakes();
    i32 faults = pc_FaultCount;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = A_GetActor(i);
        if (!(a->FLAGS & AF_INUSE) || !a->classIndex) continue;
        std::string cls = PC_GetString(a->classIndex);
        // The hall's own rat, the gallery's wraith and the passage's golem, not the later ones.
        if ((cls == "CinderRat" && m->rat >= 0) || (cls == "AshWraith" && m->wraith >= 0) ||
            (cls == "SlagGolem" && m->golem >= 0))
            continue;
        (cls == "CinderRat" ? m->rat : cls == "AshWraith" ? m->wraith : cls == "SlagGolem" ? m->golem : i) = i;
    }
    ASSERT_GE(m->rat, 0);
    ASSERT_GE(m->wraith, 0);
    ASSERT_GE(m->golem, 0);
    PlayerSlot* player = world.AddPlayer();
    ASSERT_NE(player, nullptr);
    Actor* me = player->actor;
    A_UnlinkActor(me);
    me->POS[0] = 520;
    me->POS[1] = 448;
    me->POS[2] = 0;
    A_LinkActor(me);
    me->script10[20 - 10] = 0;   // his grace on arriving spent
    g_player = A_ActorIndex(me);
    world.Step(frames);
    m->actors = world.ActorBytes();
    m->calls = g_calls;
    const Actor* r = A_GetActor(m->rat);
    m->ratDistance = std::hypot(r->POS[0] - me->POS[0], r->POS[1] - me->POS[1]);
    const Actor* g = A_GetActor(m->golem);
    m->golemMoved = std::hypot(g->POS[0] - 1640, g->POS[1] - 256);
    for (const std::string& c : g_calls) m->casts += c == "spawnClass " + std::to_string(m->wraith) + " AshBolt";
    EXPECT_EQ(pc_FaultCount, faults) << cinder::ConsoleText();
    world.Stop();
}

// In four seconds the rat runs 300 units along the hall to the player and bites; the wraith, in
// range and before him, casts every 2.7 seconds; the golem, out of range, waits; the same inputs give the same match.
TEST(DemoMatch, TheRatRunsAtThePlayerAndBitesTheSameWayEachRun) {
    Match one, two;
    PlayDemo(4 * 60, &one);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(one.ratDistance, 12 + 16 + 13);
    EXPECT_EQ(one.casts, 2);
    EXPECT_LT(one.golemMoved, 1.0f);
    const std::string bite = "shootAt " + std::to_string(g_player) + " 12 1.8";
    i32 bites = 0;
    for (const std::string& c : one.calls) bites += c == bite;
    EXPECT_GE(bites, 1);
    PlayDemo(4 * 60, &two);
    EXPECT_EQ(one.calls, two.calls);
    EXPECT_TRUE(one.actors == two.actors) << "the same actors byte for byte";
}

}  // namespace
