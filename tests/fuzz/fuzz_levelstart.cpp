// Fuzzes the server's level start on a map: the input is a map file, started as the game starts a
// level (the map loaded, the face-cell grid, the actor pool, the spawner with its polyobjects), then a
// player joins and the first frames run. A map the loader takes must start and run without ending the
// program; one it refuses leaves the server without a level.
#include "fuzz_support.h"
#include <unistd.h>
#include <cstdint>
#include <string>
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"
#include "world/world.h"

static std::string g_dir, g_home;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    g_dir = FuzzStartMapGame("fuzz_levelstart", &g_home);
    MSG_InitBuffers();
    MSG_Init();
    NET_Init();
    PC_InitMachine(nullptr);   // no scripts: the services the level asks for are missing, with a line
    PH_Init();
    A_Register();
    P_Init();
    SV_Init();
    P_AddSlot(1, 1, 0);   // the console player
    P_AddSlot(2, 0, 1);   // the server's own slot
    if (chdir(g_home.c_str()) != 0) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (chdir(g_dir.c_str()) != 0) abort();
    FuzzPutMap(data, size);
    sv_Active = 1;
    sv_Info.active = 1;
    sv_Info.serverNode = 2;
    PlayerSlot* me = &p_Players[0];
    me->active = 0;
    if (SV_SpawnServer("fuzz")) {
        FuzzExpect(rv_FaceCellGrid != nullptr && a_ActorPool != nullptr, "a started level has its grid and pool");
        me->active = 1;
        if (!P_SpawnPlayer(me)) me->active = 0;
        for (i32 frame = 0; frame < 4; frame++) {
            host_FrameTime = 1.0f / 60;
            P_RunCommands();
            A_RunActors();
            CAM_UpdatePositions();
            host_GameTime += host_FrameTime;
        }
    } else {
        FuzzExpect(rv_NumFaces == 0, "a refused map leaves no world");
    }
    if (chdir(g_home.c_str()) != 0) abort();
    return 0;
}
