// World actors: the KV functions and their refusals, the mode, skill and startspot filters, the
// spawner and the startspot picks, on a loaded box room.
#include <cmath>
#include <cstring>
#include "core/common.h"
#include "game/game.h"
#include "server/server.h"
#include "world_util.h"

using namespace cinder;

namespace {

class ActorsTest : public SpawnerWorldTest {
protected:
    // A map of entities, each a list of key/value pairs, in a box room.
    bool LoadEntities(const std::vector<std::vector<std::pair<std::string, std::string>>>& entities) {
        MbmMap m = BoxRoom();
        m.actors.clear();
        for (const auto& e : entities) {
            MbmActor a;
            a.origin[0] = 10.0f * (f32)m.actors.size();
            for (const auto& kv : e) a.keys.push_back(m.AddPair(kv.first, kv.second));
            m.actors.push_back(a);
        }
        return Load(m);
    }
    i32 ActorsInUse() {
        i32 n = 0;
        for (const Actor& a : pool) n += (a.FLAGS & AF_INUSE) != 0;
        return n;
    }
};

TEST_F(ActorsTest, KeyLookups) {
    ASSERT_TRUE(LoadEntities({{{"ActorType", "lamp"}, {"radius", "-12.5e1x"}, {"RADIUS", "3"}, {"Name", "MixedCase"}}}));
    EXPECT_EQ(KV_FindKey(0, "actortype"), 0);
    EXPECT_EQ(KV_FindKey(0, "radius"), 1);
    EXPECT_EQ(KV_FindNextKey(0, "radius", 2), 2);
    EXPECT_EQ(KV_FindNextKey(0, "radius", -5), 1);   // a negative start searches from the first key
    EXPECT_EQ(KV_FindNextKey(0, "radius", 4), -1);
    EXPECT_EQ(KV_FindKey(0, "missing"), -1);
    EXPECT_EQ(KV_FindKey(-1, "radius"), -1);
    EXPECT_FLOAT_EQ(KV_FloatForKey(0, 1), -125.0f);
    EXPECT_EQ(KV_FloatForKey(-1, 1), 0.0f);
    EXPECT_EQ(KV_StringIdForKey(-1, 0), 0);
    const WorldActor* wa = &rv_WorldActors[0];
    EXPECT_TRUE(KV_HasKeyValue(wa, "ACTORTYPE", "LAMP"));
    EXPECT_TRUE(KV_HasKeyValue(wa, nullptr, "mixedcase"));
    EXPECT_TRUE(KV_HasKeyValue(wa, "name", nullptr));
    EXPECT_FALSE(KV_HasKeyValue(wa, nullptr, nullptr));
    EXPECT_FALSE(KV_HasKeyValue(wa, "radius", "lamp"));
    // The lower-cased lookup leaves the value lower-cased for every later reader.
    KV_LowerStringIdForKey(0, 3);
    EXPECT_STREQ(rv_KvPairs[rv_WorldActors[0].keys[3]].value, "mixedcase");
}

// Indices that scripts and server updates give are refused with one debug-log line per index.
TEST_F(ActorsTest, BadIndicesGiveNoneAndAreLoggedOnce) {
    ASSERT_TRUE(LoadEntities({{{"actortype", "lamp"}}}));
    testing::internal::CaptureStderr();
    for (i32 i = 0; i < 3; i++) {
        EXPECT_EQ(KV_FindKey(7, "x"), -1);
        EXPECT_EQ(KV_FindNextKey(-2, "x", 0), -1);
        EXPECT_EQ(KV_FloatForKey(0, 5), 0.0f);
        EXPECT_EQ(KV_StringIdForKey(9, 0), 0);
        EXPECT_EQ(KV_LowerStringIdForKey(0, -1), 0);
    }
    std::string log = testing::internal::GetCapturedStderr();
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("KV_FindKey: bad wa index (7)"), 1u) << log;
    EXPECT_EQ(count("KV_FindKey: bad wa index (-2)"), 1u) << log;
    EXPECT_EQ(count("KV_FloatForKey: bad key index (5)"), 1u) << log;
    EXPECT_EQ(count("KV_StringIdForKey: bad wa index (9)"), 1u) << log;
    EXPECT_EQ(count("KV_StringIdForKey: bad key index (-1)"), 1u) << log;
}

TEST_F(ActorsTest, ModeAndSkillFilters) {
    ASSERT_TRUE(LoadEntities({{{"netgame", "nodeathmatch"}},
                              {{"NETGAME", "NOSINGLE"}},
                              {{"NOSKILL", "2"}},
                              {{"netgame", "NOBBALL"}, {"noskill", "0"}}}));
    struct Case {
        i32 mode, skill;
        bool allowed[4];
    };
    const Case cases[] = {
        {0, 1, {true, false, true, true}},
        {0, 0, {true, false, true, false}},
        {1, 1, {false, true, true, true}},
        {6, 2, {true, true, false, false}},
        {2, 3, {true, true, true, true}},
        {9, 7, {true, true, true, true}},   // modes and skills outside the tables exclude nothing
    };
    for (const Case& c : cases) {
        sv_Info.gameMode = c.mode;
        sv_Info.skill = c.skill;
        for (i32 i = 0; i < 4; i++)
            EXPECT_EQ(RV_ActorAllowedInMode(&rv_WorldActors[i]), c.allowed[i]) << c.mode << " " << c.skill << " " << i;
    }
}

TEST_F(ActorsTest, StartspotsFollowThePreviousLevel) {
    const std::vector<std::vector<std::pair<std::string, std::string>>> spots = {
        {{"actortype", "startspot"}, {"fromlevel", "start"}},
        {{"actortype", "startspot"}, {"fromlevel", "hall"}},
        {{"actortype", "startspot"}},
    };
    ASSERT_TRUE(LoadEntities(spots));
    struct Case {
        const char* map;
        const char* prev;
        bool allowed[3];
        const char* prevAfter;
    };
    const Case cases[] = {
        {"keep", "", {true, false, false}, ""},            // fresh start: the "start" spots only
        {"keep", "HALL", {false, true, false}, "HALL"},    // entered from hall
        {"keep", "cellar", {false, false, false}, "cellar"},
        {"keep", "KEEP", {true, false, false}, ""},        // a restart clears the previous name
    };
    for (const Case& c : cases) {
        COM_StrCopy(sv_Info.mapName, c.map, sizeof(sv_Info.mapName));
        COM_StrCopy(sv_Info.prevMapName, c.prev, sizeof(sv_Info.prevMapName));
        for (i32 i = 0; i < 3; i++) EXPECT_EQ(RV_ActorAllowedInMode(&rv_WorldActors[i]), c.allowed[i]) << c.prev << i;
        EXPECT_STREQ(sv_Info.prevMapName, c.prevAfter);
    }
    // Without a ("fromlevel", "start") pair anywhere, a fresh start allows every startspot.
    ASSERT_TRUE(LoadEntities({{{"actortype", "startspot"}, {"fromlevel", "hall"}}, {{"actortype", "startspot"}}}));
    sv_Info.prevMapName[0] = 0;
    EXPECT_TRUE(RV_ActorAllowedInMode(&rv_WorldActors[0]));
    EXPECT_TRUE(RV_ActorAllowedInMode(&rv_WorldActors[1]));
}

TEST_F(ActorsTest, SpawnerMakesStartspotsAndActors) {
    ASSERT_TRUE(LoadEntities({{{"actortype", "startspot"}, {"angle", "90"}, {"roll", "-45.9"}},
                              {{"radius", "8"}, {"actortype", "lamp"}, {"angle", "180"}, {"height", "40"},
                               {"centroid", "1 2 3"}, {"pitch", "90"}},
                              {{"name", "nothing"}},   // no actortype: nothing
                              {{"actortype", "torch"}, {"netgame", "NOSINGLE"}},
                              {}}));
    ClearConsole();
    A_InitActors();   // level start, as the server runs it
    RV_SpawnMapActors();
    ASSERT_EQ(rv_NumStartSpots, 1);
    EXPECT_EQ(rv_StartSpots[0].origin[0], 0.0f);
    EXPECT_FLOAT_EQ(rv_StartSpots[0].angle, -45 * 0.017453292f);   // the last angle key wins, read as an integer
    EXPECT_EQ(rv_StartSpots[0].used, 0);
    ASSERT_EQ(ActorsInUse(), 1);
    const Actor* found = nullptr;
    for (const Actor& a : pool)
        if (a.FLAGS & AF_INUSE) found = &a;
    ASSERT_NE(found, nullptr);
    const Actor& lamp = *found;
    EXPECT_EQ(lamp.worldActor, 1);
    EXPECT_EQ(lamp.POS[0], 10.0f);
    EXPECT_EQ(lamp.RAD, 8.0f);
    EXPECT_EQ(lamp.HEIGHT, 40.0f);
    EXPECT_FLOAT_EQ(lamp.ORI0, 180 * 0.017453293f);
    EXPECT_FLOAT_EQ(lamp.ORI1, 90 * 0.017453293f);
    EXPECT_EQ(lamp.centroid[2], 3.0f);
    EXPECT_NE(ConsoleText().find("Service (lamp) not found."), std::string::npos) << ConsoleText();
    EXPECT_EQ(ConsoleText().find("torch"), std::string::npos);

    // Without world actors only startspots appear; without a local server nothing does.
    pool.assign(MAX_ACTORS, Actor{});
    sv_SpawnWorldActors.value = 0;
    A_InitActors();   // level start, as the server runs it
    RV_SpawnMapActors();
    EXPECT_EQ(rv_NumStartSpots, 1);
    EXPECT_EQ(ActorsInUse(), 0);
    sv_SpawnWorldActors.value = 1;
    sv_Active = 0;
    A_InitActors();   // level start, as the server runs it
    RV_SpawnMapActors();
    EXPECT_EQ(rv_NumStartSpots, 0);
    EXPECT_EQ(ActorsInUse(), 0);
}

TEST_F(ActorsTest, A51stStartspotIsIgnored) {
    std::vector<std::vector<std::pair<std::string, std::string>>> spots(51, {{"actortype", "startspot"}});
    ASSERT_TRUE(LoadEntities(spots));
    A_InitActors();   // level start, as the server runs it
    RV_SpawnMapActors();
    EXPECT_EQ(rv_NumStartSpots, MAX_STARTSPOTS);
    EXPECT_EQ(rv_StartSpots[49].origin[0], 490.0f);
}

TEST_F(ActorsTest, PicksHandOutEverySpotOnceThenStartOver) {
    ASSERT_TRUE(LoadEntities({{{"actortype", "startspot"}}, {{"actortype", "startspot"}}, {{"actortype", "startspot"}}}));
    A_InitActors();   // level start, as the server runs it
    RV_SpawnMapActors();
    ASSERT_EQ(rv_NumStartSpots, 3);
    M_SetRandomIndex(0);
    StartSpot* picks[4];
    for (StartSpot*& p : picks) p = RV_PickStartSpot();
    EXPECT_NE(picks[0], picks[1]);
    EXPECT_NE(picks[1], picks[2]);
    EXPECT_NE(picks[0], picks[2]);
    // The fourth finds all used, clears the marks and takes the spot it started at.
    M_SetRandomIndex(3);
    i32 start = M_Random() % 3;
    EXPECT_EQ(picks[3], &rv_StartSpots[start]);
    EXPECT_EQ(rv_StartSpots[start].used, 1);
    EXPECT_EQ(rv_StartSpots[(start + 1) % 3].used + rv_StartSpots[(start + 2) % 3].used, 0);
}

TEST_F(ActorsTest, NoStartspotsGivesTheDefault) {
    ASSERT_TRUE(LoadEntities({}));
    A_InitActors();   // level start, as the server runs it
    RV_SpawnMapActors();
    ClearConsole();
    StartSpot* s = RV_PickStartSpot();
    EXPECT_EQ(s, &rv_StartSpots[0]);
    EXPECT_EQ(rv_NumStartSpots, 1);
    EXPECT_EQ(s->origin[0], 0.0f);
    EXPECT_NE(ConsoleText().find("Map has no startspots: using default\n"), std::string::npos);
}

}  // namespace
