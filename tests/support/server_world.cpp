/*
 * Runs the game's server side inside a test process. The world's state sits mostly in engine
 * globals, so one ServerWorld is in use at a time: Start brings those globals to a known state and
 * Stop clears them again. In between, a level and scripts are optional, AddPlayer fills player
 * slots and Step advances the frames. Setup needed once per process is guarded by static flags.
 */
#include "support/server_world.h"
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "game/physics.h"
#include "host/host.h"
#include "net/net.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "tools/rpcasm/rpcasm.h"
#include "world/world.h"

namespace cinder {

// The time is kept twice, in a global and in a console variable; until that variable exists only
// the global is set.
static void SetTime(f32 t) {
    host_GameTime = t;
    if (ConVar* v = CON_FindVariable("CurrentTime")) v->value = t;
}

void ServerWorld::Start() {
    InstallFatalHook();
    StartCore(16);
    // Registration outlives this object, so a second Start in the process skips it and only resets
    // state.
    static bool registered = false;
    if (!registered) {
        registered = true;
        PC_InitMachine(nullptr);
        A_Register();
        P_Init();
        if (!CON_FindVariable("CurrentTime")) CON_AddVariable(&host_CurrentTime, "CurrentTime", 0, 0);
        if (!CON_FindVariable("FrameTime")) CON_AddVariable(&host_FrameTimeVar, "FrameTime", 0, 0);
        SV_Init();
    }
    // A level with its creatures at the middle skill, as "map" starts one.
    CON_SetVariableValue("rule_monsters", 1);
    CON_SetVariableValue("rule_skill", 2);
    sv_Info.skill = 2;
    P_ClearAll();
    // Must match the node AddPlayer gives slot 0, which is slot + 1.
    net_ClientNode = 1;
    sv_Active = 1;
    cl_Active = 0;
    rv_FaceGridWidth = rv_FaceGridHeight = 0;
    A_InitActors();
    PC_ClearMessages();
    SetTime(10.0f);
    M_SetRandomIndex(randomIndex);
    ClearConsole();
}

void ServerWorld::Stop() {
    P_ClearAll();
    net_ClientNode = 0;
    sv_Active = 0;
    p_PlayerThinkService = -1;
    CAM_ResetServices();
    PC_UnloadObject();
    // LoadLevel sets the flag as soon as it has changed directory, so a load that fails after that
    // is undone here too.
    if (level) {
        SEQ_Unload();
        RES_FreeLevel();
        RV_ClearWorld();
        rv_NumLiquids = 0;
        rv_NumClamps = 0;
        RestoreWorkingDir();
        level = false;
    }
    rv_FaceGridWidth = rv_FaceGridHeight = 0;
    A_InitActors();
}

static bool LoadImage(std::vector<u8>* image) {
    if (!PC_ParseObject(image->data(), (u32)image->size())) return false;
    PC_ResetLevel();
    // A service index belongs to one object file, so it is looked up again after each successful
    // parse.
    p_PlayerThinkService = PC_FindService("PlayerThink");
    CAM_ResetServices();
    return true;
}

std::string ServerWorld::LoadScripts(const std::vector<std::pair<std::string, std::string>>& sources) {
    std::vector<rpcasm::Source> in;
    for (const auto& [name, text] : sources) in.push_back({name, text});
    std::string errors;
    // The old object goes first, so sources that fail to assemble leave no scripts loaded.
    PC_UnloadObject();
    if (!rpcasm::Assemble(in, &image, &errors)) return errors;
    return LoadImage(&image) ? "" : "refused: " + ConsoleText();
}

bool ServerWorld::LoadSampleScripts() {
    std::ifstream in(std::string(CINDER_BIN_DIR) + "/gen/zor/scripts.rpc", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    PC_UnloadObject();
    return !image.empty() && LoadImage(&image);
}

bool ServerWorld::LoadLevel(const char* source) {
    std::string dir = MakeTempDir();
    std::filesystem::create_directories(dir + "/ZOR/MAPS");
    std::filesystem::copy_file(CINDER_BIN_DIR "/game/ZOR.MPK", dir + "/ZOR.MPK");
    std::string src = dir + "/world.map";
    FILE* f = fopen(src.c_str(), "w");
    if (!f) return false;
    fputs(source, f);
    fclose(f);
    // The compiler's output is discarded; a failed compile shows only as a false result.
    std::string cmd = std::string(CINDER_BIN_DIR) + "/mapc -t " CINDER_BIN_DIR "/gen/zor/textures -l " CINDER_SOURCE_DIR
                      "/data/zor/text/liquid.txt " + src + " " + dir + "/ZOR/MAPS/WORLD.MBM > /dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return false;
    for (const auto& [name, text] : extraMaps) {
        std::string extra = dir + "/" + name + ".map";
        FILE* e = fopen(extra.c_str(), "w");
        if (!e) return false;
        fputs(text.c_str(), e);
        fclose(e);
        // An extra map named "second" is compiled to ZOR/MAPS/SECOND.MBM.
        std::string up = name;
        for (char& c : up) c = (char)toupper((unsigned char)c);
        std::string ecmd = std::string(CINDER_BIN_DIR) + "/mapc -t " CINDER_BIN_DIR "/gen/zor/textures -l " CINDER_SOURCE_DIR
                           "/data/zor/text/liquid.txt " + extra + " " + dir + "/ZOR/MAPS/" + up + ".MBM > /dev/null 2>&1";
        if (system(ecmd.c_str()) != 0) return false;
    }
    if (chdir(dir.c_str()) != 0) return false;
    level = true;
    RES_Init();
    static bool initialised = false;
    if (!initialised) RV_Init();
    initialised = true;
    RV_InitLiquids();
    InitClampTextures();
    SEQ_Load("anims.seq");
    if (!RV_LoadMap("world")) return false;
    BuildFaceCellGrid();
    PH_Init();
    A_InitActors();
    PC_ClearMessages();
    // Set before the spawn, so that random numbers drawn while spawning repeat from run to run.
    M_SetRandomIndex(randomIndex);
    RV_SpawnMapActors();
    return true;
}

PlayerSlot* ServerWorld::AddPlayer() {
    i32 slot = 0;
    while (slot < MAX_PLAYERS && p_Players[slot].inUse) slot++;
    if (slot == MAX_PLAYERS) return nullptr;
    // Slot index 2, for example, joins as node 3; only slot 0 passes true as the second argument.
    P_AddSlot(slot + 1, slot == 0, 0);
    PlayerSlot* s = &p_Players[slot];
    s->active = 1;
    P_SpawnPlayer(s);
    return s;
}

// Each frame runs at the time before its own advance: three steps from 10 s at 1/60 run at 10,
// 10.017 and 10.033 and leave the clock near 10.05.
void ServerWorld::Step(i32 frames) {
    for (i32 i = 0; i < frames; i++) {
        host_FrameTime = frameTime;
        host_FrameTimeVar.value = frameTime;
        P_RunCommands();
        A_RunActors();
        CAM_UpdatePositions();
        SetTime(host_GameTime + frameTime);
    }
}

// A copy of the whole pool, so a snapshot stays unchanged while the world steps on.
std::vector<u8> ServerWorld::ActorBytes() const {
    const u8* p = (const u8*)a_ActorPool;
    return std::vector<u8>(p, p + MAX_ACTORS * sizeof(Actor));
}

}  // namespace cinder
