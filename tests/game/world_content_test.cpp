// The sample game's world actors, run by the built scripts on its own levels: the level exits, the
// door plate, the breathing lava light, the ember vent and the effects hall's plinths.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "game/physics.h"
#include "render/rv_surf.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/fx_hall.h"
#include "support/server_world.h"
#include "world/world.h"

namespace cinder {
namespace {

std::vector<std::string> g_calls;   // "name arg arg ..." of every faked call

template <const char* NAME>
void Record(i32 argc, u32* words, u32* tags) {
    cinder::RecordPrim<NAME, &g_calls>(argc, words, tags);
}
constexpr char PARTICLE[] = "particle", PRINT[] = "gamePrintPlayer", DOWNLOAD[] = "download";

std::string MapSource(const char* name) {
    std::ifstream in(std::string(CINDER_SOURCE_DIR) + "/data/maps/" + name + ".map");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr i32 W_USED = 10;   // the plate's, the exit's and the door's "done" word

class WorldContent : public ::testing::Test {
protected:
    void Load(const char* map) {
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(MapSource(map).c_str())) << ConsoleText();
        for (i32 i = 0; i < pc_NumPrims; i++) {
            if (!strcmp(pc_Prims[i].name, "particle")) pc_Prims[i].handler = Record<PARTICLE>;
            if (!strcmp(pc_Prims[i].name, "gameprintplayer")) pc_Prims[i].handler = Record<PRINT>;
            if (!strcmp(pc_Prims[i].name, "download")) pc_Prims[i].handler = Record<DOWNLOAD>;
        }
        g_calls.clear();
        faults = pc_FaultCount;
        loaded = true;
    }
    // No script fault and no missing service on the level; then the world stops.
    void Unload() {
        if (!loaded) return;
        EXPECT_EQ(pc_FaultCount, faults) << ConsoleText();
        EXPECT_EQ(ConsoleText().find("not found"), std::string::npos) << ConsoleText();
        world.Stop();
        loaded = false;
        player = nullptr;
    }
    void TearDown() override { Unload(); }
    // The first actor spawned from a world actor with this key and value.
    static Actor* Spawned(const char* key, const char* value) {
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = A_GetActor(i);
            if ((a->FLAGS & AF_INUSE) && a->worldActor >= 0 && a->worldActor < rv_NumWorldActors &&
                KV_HasKeyValue(&rv_WorldActors[a->worldActor], key, value))
                return a;
        }
        return nullptr;
    }
    Actor* PlayerAt(f32 x, f32 y, f32 z) {
        PlayerSlot* s = player ? player : (player = world.AddPlayer());
        if (!s) return nullptr;
        Actor* me = s->actor;
        A_UnlinkActor(me);
        me->POS[0] = x, me->POS[1] = y, me->POS[2] = z;
        me->VEL[0] = me->VEL[1] = me->VEL[2] = 0;
        A_LinkActor(me);
        return me;
    }

    ServerWorld world;
    PlayerSlot* player = nullptr;
    i32 faults = 0;
    bool loaded = false;
};

// Each level's exit sends its travel row's level once a player reaches it, and not before.
TEST_F(WorldContent, LevelExitsChangeToTheirTravelRowsLevel) {
    const struct {
        const char* map;
        f32 near[3];
        const char* next;
    } cases[] = {
        {"demo", {1740, 256, 64}, "forge"},
        {"forge", {1752, 432, 128}, "vents"},
        {"vents", {1512, 432, 128}, "demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        Load(c.map);
        ASSERT_FALSE(HasFatalFailure());
        Actor* exit = Spawned("actortype", "levelexit");
        ASSERT_NE(exit, nullptr);
        ASSERT_NE(PlayerAt(c.near[0] - 400, c.near[1], c.near[2]), nullptr);
        sv_Info.levelState = 1;
        sv_Info.nextMap[0] = 0;
        world.Step(30);
        EXPECT_EQ(sv_Info.levelState, 1) << "still far from the exit";
        PlayerAt(c.near[0], c.near[1], c.near[2]);
        world.Step(12);
        EXPECT_EQ(sv_Info.levelState, 2);
        EXPECT_STREQ(sv_Info.nextMap, c.next);
        EXPECT_EQ(exit->script10[W_USED - 10], 1);
        Unload();
    }
}

// The plate under the plaque shows its message to the player who reached it, once, and tries the
// door its "target" names ("MyDoor"): locked to him until he has the Forge Key from beyond the
// lava, then it sinks into the floor.
TEST_F(WorldContent, DoorPlateOpensTheNamedDoorAndShowsItsMessage) {
    Load("demo");
    ASSERT_FALSE(HasFatalFailure());
    Actor* door = Spawned("name", "MyDoor");
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->FLAGS & AF_POLYOBJ);
    Actor* me = PlayerAt(1100, 256, 64);
    ASSERT_NE(me, nullptr);
    world.Step(1);   // armed, and told the weapons' keys
    g_calls.clear();
    const auto shownSoFar = [] {
        std::vector<std::string> shown;
        for (const std::string& c : g_calls)
            if (c.rfind(PRINT, 0) == 0) shown.push_back(c);
        return shown;
    };
    world.Step(12);
    EXPECT_EQ(door->script10[W_USED - 10], 0);
    EXPECT_TRUE(shownSoFar().empty());
    PlayerAt(1476, 256, 64);
    world.Step(30);
    EXPECT_EQ(door->script10[W_USED - 10], 0) << "locked";
    const std::string to = "gamePrintPlayer " + std::to_string(A_ActorIndex(me)) + " 3 254 ";
    std::vector<std::string> shown = {to + "Locked: the Forge Key.", to + "To the Old Forge"};
    EXPECT_EQ(shownSoFar(), shown);
    PlayerAt(1408, 352, 64);   // the key
    world.Step(12);
    shown.push_back(to + "The Forge Key.");
    PlayerAt(1476, 256, 64);
    world.Step(40);
    EXPECT_EQ(door->script10[W_USED - 10], 1) << "opened";
    EXPECT_FLOAT_EQ(door->polyTarget[2], 64 - 100);
    EXPECT_EQ(shownSoFar(), shown);
}

// Each level's notices and the plates of its doors give the warden who first reads them their page
// of the Vale's lore for his journal's Lore page (left empty, it read "No Link Information" all the
// journey), once however long he stays.
TEST_F(WorldContent, PlatesGiveTheirLoreToTheWardenWhoReadsThem) {
    const struct {
        const char* map;
        f32 at[3];
        i32 lore;
    } cases[] = {
        {"demo", {160, 256, 0}, 3},       // the entrance's notice
        {"demo", {1476, 256, 64}, 1},     // the plate of the door to the forge
        {"forge", {340, 128, 0}, 2},      // the arrival's notice
        {"vents", {120, 128, 0}, 4},      // the arrival chamber's notice
        {"vents", {1228, 384, 128}, 5},   // the terrace door's plate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.map) + " lore " + std::to_string(c.lore));
        Load(c.map);
        ASSERT_FALSE(HasFatalFailure());
        Actor* me = PlayerAt(c.at[0], c.at[1], c.at[2]);
        ASSERT_NE(me, nullptr);
        const std::string page = std::string(DOWNLOAD) + " " + std::to_string(A_ActorIndex(me)) + " 5 " +
                                 std::to_string(c.lore);
        const auto given = [&] { return std::count(g_calls.begin(), g_calls.end(), page); };
        world.Step(12);
        EXPECT_EQ(given(), 1) << "read";
        world.Step(120);
        EXPECT_EQ(given(), 1) << "once";
        Unload();
    }
}

// The first creature that hunts the warden tells him the key of the journal where it is written,
// and no other creature tells it again.
TEST_F(WorldContent, TheFirstCreatureMetTellsTheJournalsKey) {
    Load("demo");
    ASSERT_FALSE(HasFatalFailure());
    Actor* me = PlayerAt(160, 256, 0);
    ASSERT_NE(me, nullptr);
    const std::string told = std::string(PRINT) + " " + std::to_string(A_ActorIndex(me)) + " 6 254 Key `: the journal";
    const auto tells = [&] { return std::count(g_calls.begin(), g_calls.end(), told); };
    world.Step(60);
    EXPECT_EQ(tells(), 0) << "nothing hunts him in his first second";
    for (i32 s = 0; s < 20 && !me->enemyInfoMask; s++) world.Step(30);
    ASSERT_NE(me->enemyInfoMask, 0u) << "a creature of the hall hunts him";
    world.Step(300);
    EXPECT_EQ(tells(), 1);
}

// A shut door stops sight as it stops the warden: the wraith waiting behind the passage door, in
// line with him through it, neither sees him nor leaves its place till the door opens.
TEST_F(WorldContent, AShutDoorHidesWhatWaitsBehindIt) {
    Load("demo");
    ASSERT_FALSE(HasFatalFailure());
    Actor* door = Spawned("name", "MyDoor");
    Actor* wraith = nullptr;
    for (i32 i = 0; i < MAX_ACTORS && !wraith; i++) {
        Actor* a = A_GetActor(i);
        if ((a->FLAGS & AF_INUSE) && a->worldActor >= 0 && a->worldActor < rv_NumWorldActors &&
            KV_HasKeyValue(&rv_WorldActors[a->worldActor], "actortype", "AshWraith") &&
            KV_HasKeyValue(&rv_WorldActors[a->worldActor], "waits", "1"))
            wraith = a;
    }
    ASSERT_NE(door, nullptr);
    ASSERT_NE(wraith, nullptr);
    ASSERT_GT(wraith->POS[0], door->POS[0]) << "it waits behind the door";
    const f32 home[2] = {wraith->POS[0], wraith->POS[1]};
    Actor* me = PlayerAt(1180, 200, 64);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(PH_LineOfSight(wraith, me), 0);
    EXPECT_EQ(PH_LineOfSight(me, wraith), 0) << "nor does his bow find it";
    world.Step(30);
    EXPECT_FLOAT_EQ(wraith->POS[0], home[0]);
    EXPECT_FLOAT_EQ(wraith->POS[1], home[1]);
    door->FLAGS &= ~AF_SOLID;   // as a door was before: no longer in the way of a trace
    EXPECT_EQ(PH_LineOfSight(wraith, me), 1) << "the two stand in line through the doorway";
}

// A hidden door opens for the warden who walks into it, never for a creature that brushes it: the
// forge's store stood open, and counted found, where no warden had been.
TEST_F(WorldContent, AHiddenDoorOpensForTheWardenAlone) {
    Load("demo");
    ASSERT_FALSE(HasFatalFailure());
    Actor* door = nullptr;
    Actor* rat = nullptr;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = A_GetActor(i);
        if (!(a->FLAGS & AF_INUSE) || a->worldActor < 0 || a->worldActor >= rv_NumWorldActors) continue;
        const WorldActor* wa = &rv_WorldActors[a->worldActor];
        if (!door && KV_HasKeyValue(wa, "secret", "1")) door = a;
        if (!rat && KV_HasKeyValue(wa, "actortype", "CinderRat")) rat = a;
    }
    ASSERT_NE(door, nullptr);
    ASSERT_NE(rat, nullptr);
    Actor* me = PlayerAt(128, 256, 0);
    ASSERT_NE(me, nullptr);
    world.Step(2);
    PC_PostMessage(door, AMSG_HITACTOR, 0, (f32)A_ActorIndex(rat), 0, 0);
    world.Step(12);
    EXPECT_EQ(door->script10[W_USED - 10], 0) << "a rat ran into it";
    PC_PostMessage(door, AMSG_HITACTOR, 0, (f32)A_ActorIndex(me), 0, 0);
    world.Step(12);
    EXPECT_EQ(door->script10[W_USED - 10], 1) << "the warden walked into it";
}

// The vents' lift rises its "height" of 128 at 64 a second, waits three seconds and comes back down.
TEST_F(WorldContent, LiftRisesItsHeightAndComesBack) {
    Load("vents");
    ASSERT_FALSE(HasFatalFailure());
    const Actor* lift = Spawned("actortype", "lift");
    ASSERT_NE(lift, nullptr);
    const f32 base = lift->POS[2];
    const struct {
        f32 seconds, height;
    } steps[] = {{1.0f, 64}, {3.0f, 128}, {5.0f, 128}, {8.5f, 0}};
    f32 now = 0;
    for (const auto& s : steps) {
        world.Step((i32)std::lround((s.seconds - now) * 60));
        now = s.seconds;
        EXPECT_NEAR(lift->POS[2] - base, s.height, 4.0f) << "at " << s.seconds << " s";
    }
}

// DIM_LAVA swings between its "low" 0.3 and "high" 1 once every 3 seconds.
TEST_F(WorldContent, LavaLightBreathesBetweenItsKeyedIntensities) {
    Load("demo");
    ASSERT_FALSE(HasFatalFailure());
    const i32 d = RV_FindDimmer("DIM_LAVA");
    ASSERT_GE(d, 0);
    f32 low = 2, high = -1;
    for (i32 i = 0; i < 36; i++) {
        world.Step(6);
        const f32 v = RV_DimmerGetIntensity(d);
        low = std::min(low, v), high = std::max(high, v);
    }
    EXPECT_GE(low, 0.3f - 1e-4f);
    EXPECT_LT(low, 0.32f);
    EXPECT_LE(high, 1.0f + 1e-4f);
    EXPECT_GT(high, 0.98f);
}

// The vent over the lava pit throws its burst of sparks (3) in scheme 1 every 0.7 seconds.
TEST_F(WorldContent, EmberVentThrowsItsParticlesEveryKeyedPeriod) {
    Load("demo");
    ASSERT_FALSE(HasFatalFailure());
    const Actor* vent = Spawned("actortype", "EmberVent");
    ASSERT_NE(vent, nullptr);
    world.Step(60 * 7 / 2);
    const std::string burst = "particle " + std::to_string(A_ActorIndex(vent)) + " 3 1 0";
    EXPECT_EQ(g_calls, std::vector<std::string>(5, burst));
}

// Every plinth of the effects hall carries on the server what the hall's fixture gives its client
// actor; the swinging ones swing and the bursting ones switch their effect on once a period.
TEST_F(WorldContent, FxHallPlinthsCarryTheirKeyedEffects) {
    Load("fxhall");
    ASSERT_FALSE(HasFatalFailure());
    std::vector<ClientActor> want(MAX_ACTORS);
    std::vector<ClientActorExtra> extras(MAX_ACTORS);
    FxHall hall;
    ASSERT_EQ(hall.Populate(want.data(), extras.data()), 43);
    std::vector<Actor*> plinths;
    for (i32 w = 0; w < rv_NumWorldActors; w++) {
        if (!KV_HasKeyValue(&rv_WorldActors[w], "actortype", "fxshow")) continue;
        Actor* found = nullptr;
        for (i32 i = 0; i < MAX_ACTORS && !found; i++)
            if ((A_GetActor(i)->FLAGS & AF_INUSE) && A_GetActor(i)->worldActor == w) found = A_GetActor(i);
        ASSERT_NE(found, nullptr) << "world actor " << w;
        plinths.push_back(found);
    }
    ASSERT_EQ(plinths.size(), 43u);
    constexpr u32 SHOWN = AF_EFFECT | AF_INVISIBLE | AF_FLICKER | AF_LIGHT;
    for (size_t n = 0; n < plinths.size(); n++) {
        SCOPED_TRACE(testing::Message() << "entry " << n);
        const Actor& a = *plinths[n];
        const ClientActor& c = want[n];
        for (i32 k = 0; k < 5; k++) EXPECT_EQ(std::bit_cast<u32>(a.fx[k]), std::bit_cast<u32>(c.fx[k])) << "fx" << k;
        EXPECT_EQ(a.FLAGS & SHOWN, c.flags & SHOWN);
        EXPECT_EQ(a.LIGHTRAD, c.lightRadius);
        EXPECT_EQ((u32)a.LIGHTINT, c.lightIntensity);
        EXPECT_EQ(a.STATE, c.state);
        EXPECT_EQ(a.SPRITETYPE, c.spriteType);
        EXPECT_EQ(a.hScale, c.hscale);
        EXPECT_EQ(a.RAD, c.radius);
        EXPECT_EQ(a.HEIGHT, c.height);
    }
    // Four seconds: entry 5 swings 80 units either way; entry 8 bursts every half second.
    const Actor& swinging = *plinths[5];
    const Actor& bursting = *plinths[8];
    const f32 base = swinging.POS[0];
    f32 low = base, high = base;
    i32 bursts = 0;
    bool was = false;
    for (i32 f = 0; f < 4 * 60; f++) {
        world.Step();
        low = std::min(low, swinging.POS[0]), high = std::max(high, swinging.POS[0]);
        const bool on = bursting.FLAGS & AF_EFFECT;
        bursts += on && !was;
        was = on;
    }
    EXPECT_LT(low, base - 70);
    EXPECT_GT(high, base + 70);
    EXPECT_GT(low, base - 90);
    EXPECT_LT(high, base + 90);
    EXPECT_EQ(bursts, 8);
    EXPECT_EQ(plinths[2]->STATE, want[2].state) << "a keyed frame word stays";
}

}  // namespace
}  // namespace cinder
