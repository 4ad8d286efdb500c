// A scratch game for the world tests: a directory game "ZOR" with a default texture, the map's
// texture and whatever maps a test writes, loaded through the engine's own loader.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/mbm_fixture.h"
#include "world/world.h"

namespace cinder {

inline void WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
    for (size_t p = path.find('/'); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0755);
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

inline i32 ZoneFree() {
    MM_Stats();
    return mm_StatFree;
}

// The spawner's surroundings as a local server has them: a pool of actors of the test's own, the
// session record and the server's flags, put back afterwards.
struct SpawnerState {
    void Enter() {
        savedActors = a_ActorPool;
        pool.assign(MAX_ACTORS, Actor{});
        a_ActorPool = pool.data();
        savedInfo = sv_Info;
        sv_Info = ServerInfo{};
        sv_Active = 1;
        sv_SpawnWorldActors.value = 1;
    }
    void Leave() {
        a_ActorPool = savedActors;
        sv_Info = savedInfo;
        sv_Active = 0;
    }
    std::vector<Actor> pool;
    Actor* savedActors = nullptr;
    ServerInfo savedInfo{};
};

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);
        dir = MakeTempDir(true);
        WriteBytes("ZOR/DEFAULT.TEX", TexBytes(8, 8));
        WriteBytes("ZOR/TEXTURES/STONE.TEX", TexBytes(16, 16, 3));
        ClearConsole();
    }
    void TearDown() override {
        RES_FreeLevel();
        RV_ClearWorld();
        RestoreWorkingDir();
        SetArgs({});
    }
    // Writes the map as MAPS\<name>.MBM, restarts the resources and loads it.
    bool Load(const MbmMap& map, const char* name = "test") { return LoadBytes(map.Bytes(), name); }
    bool LoadBytes(const std::vector<u8>& bytes, const char* name = "test") {
        std::string file = name;
        for (char& c : file) c = (char)toupper((unsigned char)c);
        WriteBytes("ZOR/MAPS/" + file + ".MBM", bytes);
        StartResources();
        ClearConsole();
        return ParseMBMFile(name);
    }
    void StartResources() {
        RES_Init();
        // Pinned for the run, so that a load's zone balance counts only the world's blocks.
        RES_LockGame("textures\\stone.tex");
        RES_LockGame("DEFAULT.TEX");
    }
    std::string dir;
};

// A world test whose spawner works on a pool of its own for each test.
class SpawnerWorldTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        spawner.Enter();
    }
    void TearDown() override {
        spawner.Leave();
        WorldTest::TearDown();
    }
    SpawnerState spawner;
    std::vector<Actor>& pool = spawner.pool;
};

}  // namespace cinder
