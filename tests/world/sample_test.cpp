// Compiled maps through the engine: the sample game's levels from its pack, the map list of the
// menu, and a tiny source compiled by mapc.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <vector>
#include "core/common.h"
#include "client/mnu_man.h"
#include "game/game.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "server/server.h"
#include "world_util.h"

using namespace cinder;

namespace {

const char* const kDoorSource = R"(
room 0 0 0 256 256 128 { floor floortile ceiling ashceil walls stonewall opening east 96 0 160 96 }
room 256 96 0 320 160 96 { floor floortile ceiling ashceil walls stonewall opening west 96 0 160 96 }
polyobj 288 128 48 { key actortype door box 284 96 0 292 160 96 { all doorwood } }
pool 20 20 60 60 4 water
light 128 128 100 250 400 dimmer DIM_GLOW
actor 64 64 24 { key actortype startspot }
)";

class SampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);
        spawner.Enter();
    }
    void TearDown() override {
        RES_FreeLevel();
        RV_ClearWorld();
        spawner.Leave();
        // The tables name this game's resource ids; other tests start games of their own.
        rv_NumLiquids = 0;
        rv_NumClamps = 0;
        RestoreWorkingDir();
    }
    // The resources of the directory, and the renderer's tables from them (registered once).
    void StartGame(const std::string& dir) {
        ASSERT_EQ(chdir(dir.c_str()), 0);
        RES_Init();
        static bool initialised = false;
        if (!initialised) RV_Init();
        initialised = true;
        RV_InitLiquids();
        InitClampTextures();
    }
    // The level loaded as a level start does it; the world is checked before the spawner moves doors.
    void LoadLevel(const char* name) {
        ClearConsole();
        ASSERT_TRUE(RV_LoadMap(name)) << name << ": " << ConsoleText();
        char why[256];
        EXPECT_TRUE(RV_CheckWorld(why, sizeof(why))) << name << ": " << why;
        BuildFaceCellGrid();
        A_InitActors();   // level start, as the server runs it
        RV_SpawnMapActors();
        EXPECT_GT(rv_NumStartSpots, 0) << name;
    }
    static i32 FacesWith(u32 flag) {
        i32 n = 0;
        for (i32 i = 0; i < rv_NumFaces; i++) n += (rv_Faces[i].flags & flag) != 0;
        return n;
    }
    SpawnerState spawner;
    std::vector<Actor>& pool = spawner.pool;
};

TEST_F(SampleTest, TheJourneysLevelsLoadAndHold) {
    StartGame(CINDER_BIN_DIR "/game");
    ASSERT_EQ(rv_NumLiquids, 2);
    LoadLevel("demo");
    EXPECT_EQ(rv_NumPolyobjs, 3);   // the door to the passage, the closets' hidden doors
    ASSERT_NE(rv_Polyobjs[0].owner, nullptr);
    EXPECT_EQ(rv_Polyobjs[0].owner->STATE, 0);
    ASSERT_EQ(rv_NumDimmers, 3);
    EXPECT_STREQ(rv_Dimmers[0].name, "DIM_GLOW");
    EXPECT_STREQ(rv_Dimmers[1].name, "DIM_FLICKER");
    EXPECT_STREQ(rv_Dimmers[2].name, "DIM_LAVA");   // the lava pit's, driven by a script
    EXPECT_GT(FacesWith(FF_LIQUID), 0);
    bool clamped = false;
    for (i32 i = 0; i < rv_NumTextures; i++) clamped = clamped || rv_Textures[i].clampFlags == 3;
    EXPECT_TRUE(clamped);
    // Only world faces are filed in the grid; every world face is somewhere in it.
    i64 filed = 0;
    for (i32 c = 0; c < rv_FaceGridWidth * rv_FaceGridHeight; c++) filed += rv_FaceCellCounts[c];
    EXPECT_GE(filed, rv_NumWorldFaces);
    RES_FreeLevel();

    COM_StrCopy(sv_Info.prevMapName, "demo", sizeof(sv_Info.prevMapName));
    COM_StrCopy(sv_Info.mapName, "forge", sizeof(sv_Info.mapName));
    LoadLevel("forge");
    EXPECT_EQ(rv_NumPolyobjs, 3);   // the lift, the gate, the store's hidden door
    ASSERT_EQ(rv_NumDimmers, 2);
    EXPECT_STREQ(rv_Dimmers[0].name, "DIM_LAVA");   // the trough's and the smelter's, driven by a script
    EXPECT_STREQ(rv_Dimmers[1].name, "DIM_FLICKER");
    EXPECT_GT(FacesWith(FF_LIQUID), 0);
    RES_FreeLevel();

    COM_StrCopy(sv_Info.prevMapName, "forge", sizeof(sv_Info.prevMapName));
    COM_StrCopy(sv_Info.mapName, "vents", sizeof(sv_Info.mapName));
    LoadLevel("vents");
    EXPECT_EQ(rv_NumDimmers, 2);
}

// Every way into a level (a new game, or arriving from the level before or after it) has a spot for
// each of four players: with one usable spot, the players of a gathering all started on it.
TEST_F(SampleTest, EachWayIntoALevelHasASpotForEachOfFourPlayers) {
    StartGame(CINDER_BIN_DIR "/game");
    const struct {
        const char* map;
        const char* from;
    } ways[] = {{"demo", ""}, {"demo", "vents"}, {"forge", ""}, {"forge", "demo"}, {"vents", ""}, {"vents", "forge"}};
    for (const auto& w : ways) {
        SCOPED_TRACE(testing::Message() << w.map << " from '" << w.from << "'");
        COM_StrCopy(sv_Info.prevMapName, w.from, sizeof(sv_Info.prevMapName));
        COM_StrCopy(sv_Info.mapName, w.map, sizeof(sv_Info.mapName));
        LoadLevel(w.map);
        EXPECT_GE(rv_NumStartSpots, 4);
        std::vector<std::pair<f32, f32>> taken;
        for (i32 k = 0; k < 4; k++) {
            const StartSpot* s = RV_PickStartSpot();
            ASSERT_NE(s, nullptr);
            const std::pair<f32, f32> at{s->origin[0], s->origin[1]};
            EXPECT_EQ(std::count(taken.begin(), taken.end(), at), 0) << "player " << k << " on a taken spot";
            taken.push_back(at);
        }
        RES_FreeLevel();
    }
    sv_Info.prevMapName[0] = 0;
}

TEST_F(SampleTest, ModesAndTheMapList) {
    StartGame(CINDER_BIN_DIR "/game");
    u32 demo = 0, forge = 0, vents = 0;
    RV_GetMapModes("demo.mbm", &demo);
    RV_GetMapModes("Forge.mbm", &forge);
    RV_GetMapModes("VENTS.MBM", &vents);
    EXPECT_EQ(demo, 0xC3u);
    EXPECT_EQ(forge, 0xC3u);
    EXPECT_EQ(vents, 0xD1u);
    for (MenuMapEntry& m : mnu_Maps) m = MenuMapEntry{};
    RES_ListMaps();
    std::map<std::string, i32> rows;
    for (const MenuMapEntry& m : mnu_Maps)
        if (m.name[0]) rows[m.name] = m.modes;
    EXPECT_EQ(rows, (std::map<std::string, i32>{{"DEMO", 0xC3}, {"FORGE", 0xC3}, {"FXHALL", 0xC0}, {"VENTS", 0xD1}}));
}

TEST_F(SampleTest, ATinySourceCompiledByMapcLoads) {
    std::string dir = MakeTempDir();
    std::filesystem::create_directories(dir + "/ZOR/MAPS");
    std::filesystem::copy_file(CINDER_BIN_DIR "/game/ZOR.MPK", dir + "/ZOR.MPK");
    std::string src = dir + "/tiny.map";
    FILE* f = fopen(src.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(kDoorSource, f);
    fclose(f);
    std::string cmd = std::string(CINDER_BIN_DIR) + "/mapc -t " CINDER_BIN_DIR "/gen/zor/textures -l " CINDER_SOURCE_DIR
                      "/data/zor/text/liquid.txt " + src + " " + dir + "/ZOR/MAPS/TINY.MBM > /dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    StartGame(dir);
    LoadLevel("tiny");
    EXPECT_EQ(rv_NumPolyobjs, 1);
    EXPECT_EQ(rv_Polyobjs[0].firstFaceIndex + rv_Polyobjs[0].numFaces, rv_NumFaces);
    EXPECT_EQ(rv_Polyobjs[0].firstFaceIndex, rv_NumWorldFaces);
    EXPECT_NE(rv_Polyobjs[0].owner, nullptr);
    EXPECT_EQ(rv_NumDimmers, 1);
    EXPECT_GT(FacesWith(FF_LIQUID), 0);
    EXPECT_EQ(rv_NumStartSpots, 1);
}

}  // namespace
