// Rooms for the physics tests: a map source compiled by mapc (once per source and run), loaded through
// the engine's loader with its face-cell grid and an empty actor pool, and actors placed in it. Every
// test ends with the contact ring whole.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/res.h"
#include "game/physics.h"
#include "host/host.h"
#include "server/server.h"
#include "support/box_actor.h"
#include "support/cinder_test.h"

namespace phtest {

// The directory of a game holding the sample pack and MAPS/<NAME>.MBM compiled from the source.
inline std::string CompiledGame(const std::string& name, const std::string& source) {
    static std::map<std::string, std::string> made;
    auto it = made.find(source);
    if (it != made.end()) return it->second;
    std::string dir = cinder::MakeTempDir();
    std::filesystem::create_directories(dir + "/ZOR/MAPS");
    std::filesystem::copy_file(CINDER_BIN_DIR "/game/ZOR.MPK", dir + "/ZOR.MPK");
    std::string src = dir + "/room.map";
    FILE* f = fopen(src.c_str(), "w");
    if (!f) return "";
    fputs(source.c_str(), f);
    fclose(f);
    std::string upper = name;
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    std::string cmd = std::string(CINDER_BIN_DIR) + "/mapc -t " CINDER_BIN_DIR "/gen/zor/textures " + src + " " + dir +
                      "/ZOR/MAPS/" + upper + ".MBM > /dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return "";
    made[source] = dir;
    return dir;
}

class RoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore(16);
        PH_Init();
        savedActors = a_ActorPool;
        pool.assign(MAX_ACTORS, Actor{});
        a_ActorPool = pool.data();
        savedFrameTime = host_FrameTime;
        host_FrameTime = 0.1f;
    }
    void TearDown() override {
        EXPECT_EQ(PH_ContactsInUse(), 0) << "contact records not given back";
        RES_FreeLevel();
        RV_ClearWorld();
        a_ActorPool = savedActors;
        host_FrameTime = savedFrameTime;
        cinder::RestoreWorkingDir();
    }
    // Compiles and loads the room; the actor pool starts empty over its grid.
    void Load(const std::string& source, const char* name = "room") {
        std::string dir = CompiledGame(name, source);
        ASSERT_FALSE(dir.empty()) << "mapc failed";
        std::string cwd = std::filesystem::current_path();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        RES_Init();
        cinder::ClearConsole();
        ASSERT_TRUE(ParseMBMFile(name)) << cinder::ConsoleText();
        BuildFaceCellGrid();
        pool.assign(MAX_ACTORS, Actor{});
        a_ActorPool = pool.data();
        A_InitActors();
        ASSERT_EQ(chdir(cwd.c_str()), 0);
    }
    // A solid actor box at the bottom centre p, linked into the grid.
    Actor* Place(f32 x, f32 y, f32 z, f32 rad, f32 height, u32 flags = AF_SOLID) {
        return A_GetActor(cinder::PlaceBoxActor(x, y, z, rad, height, flags));
    }
    // A move record for a box of that size at p, moving by d, colliding with everything; the mover is
    // the pool's last slot, which no test places.
    static PH_MoveRecord Box(f32 x, f32 y, f32 z, f32 rad, f32 height, f32 dx = 0, f32 dy = 0, f32 dz = 0) {
        PH_MoveRecord r{};
        r.type = PHM_BOX;
        r.pos[0] = x, r.pos[1] = y, r.pos[2] = z;
        r.delta[0] = dx, r.delta[1] = dy, r.delta[2] = dz;
        r.radius = rad;
        r.height = height;
        r.owner = -1;
        r.actorIndex = MAX_ACTORS - 1;
        r.clipMask = CLIP_WORLD | CLIP_ACTORS | CLIP_POLYOBJS;
        return r;
    }
    std::vector<Actor> pool;
    Actor* savedActors = nullptr;
    f32 savedFrameTime = 0;
};

}  // namespace phtest
