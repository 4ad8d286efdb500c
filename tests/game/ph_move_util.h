// A compiled room for the physics tests: a level source built by mapc from the sample game's
// textures, loaded as a level start loads it, with the actor pool, physics and the message pool fresh.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "world/world.h"

namespace cinder {

// Physics and the actor module's variables, registered once per process.
inline void StartPhysics() {
    static bool started = false;
    if (!started) {
        A_Register();
        PH_Init();
    }
    started = true;
}

struct Msg {
    u32 msg;
    u32 p[4];
    f32 f(i32 k) const { return std::bit_cast<f32>(p[k]); }
};

class PhysicsRoom : public ::testing::Test {
protected:
    void SetUp() override {
        InstallFatalHook();
        StartCore(16);
        savedFrameTime = host_FrameTime;
    }
    void TearDown() override {
        // No path through a move keeps a contact record.
        EXPECT_EQ(PH_ContactsInUse(), 0);
        RES_FreeLevel();
        RV_ClearWorld();
        host_FrameTime = savedFrameTime;
        rv_NumLiquids = 0;
        rv_NumClamps = 0;
        RestoreWorkingDir();
    }
    // Compiles the source and starts it as a level with an empty actor pool.
    void LoadRoom(const char* source) {
        std::string dir = MakeTempDir();
        std::filesystem::create_directories(dir + "/ZOR/MAPS");
        std::filesystem::copy_file(CINDER_BIN_DIR "/game/ZOR.MPK", dir + "/ZOR.MPK");
        std::string src = dir + "/room.map";
        FILE* f = fopen(src.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(source, f);
        fclose(f);
        std::string cmd = std::string(CINDER_BIN_DIR) + "/mapc -t " CINDER_BIN_DIR "/gen/zor/textures -l " CINDER_SOURCE_DIR
                          "/data/zor/text/liquid.txt " + src + " " + dir + "/ZOR/MAPS/ROOM.MBM > /dev/null 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        RES_Init();
        static bool initialised = false;
        if (!initialised) RV_Init();
        initialised = true;
        StartPhysics();
        RV_InitLiquids();
        InitClampTextures();
        ClearConsole();
        ASSERT_TRUE(RV_LoadMap("room")) << ConsoleText();
        BuildFaceCellGrid();
        A_InitActors();
        PC_ClearMessages();
        M_SetRandomIndex(0);
    }
    // A solid box actor with a script (so that it receives messages), linked into the grid.
    Actor* Spawn(f32 x, f32 y, f32 z, u32 flags = AF_SOLID | AF_GRAVITY | AF_STEPUP, f32 rad = 16, f32 height = 48) {
        i32 i = A_SpawnActor(x, y, z, 0, 0, 0);
        EXPECT_GE(i, 0);
        Actor* a = A_GetActor(i);
        a->FLAGS |= flags;
        a->RAD = rad;
        a->HEIGHT = height;
        a->stepHeight = 18;
        a->scriptOffset = 1;
        A_LinkActor(a);
        return a;
    }
    static std::vector<Msg> Messages(Actor* a) {
        std::vector<Msg> out;
        for (PC_Message* m = PC_NextMessage(a); m->msg != 0 || m->next != 0; m = PC_NextMessage(a)) {
            out.push_back(Msg{m->msg, {m->p[0], m->p[1], m->p[2], m->p[3]}});
            if (out.size() > 64) break;
        }
        return out;
    }
    static std::vector<u32> Numbers(Actor* a) {
        std::vector<u32> out;
        for (const Msg& m : Messages(a)) out.push_back(m.msg);
        return out;
    }
    // The face whose front normal and position match, for flags a test gives it.
    static MapFace* FaceAt(f32 nz, f32 x, f32 y, f32 z) {
        for (i32 i = 0; i < rv_NumFaces; i++) {
            MapFace* f = &rv_Faces[i];
            f32 s = f->flags & FF_REVERSED ? -1.0f : 1.0f;
            if (std::fabs(s * f->plane->normal[2] - nz) > 0.01f) continue;
            if (x < f->mins[0] || x > f->maxs[0] || y < f->mins[1] || y > f->maxs[1]) continue;
            if (z < f->mins[2] - 0.5f || z > f->maxs[2] + 0.5f) continue;
            return f;
        }
        return nullptr;
    }
    static void Frames(Actor* a, i32 n) {
        for (i32 i = 0; i < n; i++) {
            PH_TurnActor(a);
            PH_ActorPhysics(a);
        }
    }
    f32 savedFrameTime = 0;
};

}  // namespace cinder
