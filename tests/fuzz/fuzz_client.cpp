// Fuzzes the client's message handling in a level: the input is a run of server-to-client messages
// of any type and fields, each from the server's node, the client's own, an unknown node or none. A
// client frame (smoothing, overlays, frame commands) runs after each; the level is started again
// whenever a message ended it. Nothing may read or write outside a table, hang or end the program.
#include "fuzz_support.h"
#include <cstdint>
#include <cstring>
#include "client/client.h"
#include "client/ovl_man.h"
#include "game/game.h"
#include "host/host.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/support/null_net_driver.h"

namespace {

using nullnet::CLIENT;
using nullnet::SERVER;

f64 g_now = 0;
f64 Clock() { return g_now += 0.25; }
i32 Timeout() { return 100; }
i32 Send(u32, u32, const u8*, i32, i32) { return 1; }
i32 Receive(u32, u32*, u8*, i32*) { return 0; }
NetDriver g_driver = nullnet::Driver<Timeout>(Send, Receive);
i32 g_protocol = -1;
// The scratch game the level starts load from, and the fuzzer's own directory (its corpus paths).
std::string g_dir, g_home;

void StartOnce() {
    if (g_protocol >= 0) return;
    g_dir = FuzzStartPictureGame("fuzz_client", &g_home);   // a level start loads the status bar
    DebugOutputFlags = 0;
    MSG_InitBuffers();
    MSG_Init();
    NET_Init();
    CL_Init();
    net_Clock = Clock;
    NET_AddProtocol("FUZZ", &g_driver, nullptr);
    g_protocol = (i32)net_Protocols.count - 1;
}

void StartSession() {
    if (!NET_SelectProtocol(g_protocol) || !NET_HostSession("fuzz") || !NET_Connect(0)) abort();
    memset(&sv_Info, 0, sizeof(sv_Info));
    sv_Info.active = 1;   // the client shares the server's level: no map is loaded
    sv_Info.serverNode = SERVER;
    sv_Info.levelState = 1;
    cl_ServerNode = SERVER;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (chdir(g_dir.c_str()) != 0) abort();
    StartSession();
    host_GameTime = 10;
    host_FrameTime = 0.02f;
    if (!CL_StartLevel("fuzz")) abort();
    static const u32 senders[] = {SERVER, SERVER, SERVER, CLIENT, 300, 0};
    // [u8 sender][u8 flags][u8 length][length bytes] ...
    size_t at = 0;
    while (at + 3 <= size) {
        const u8 who = data[at], flags = data[at + 1], length = data[at + 2];
        at += 3;
        const size_t n = length < size - at ? length : size - at;
        CL_HandleMessage(who & 15, senders[who % 6], flags, data + at, (u32)n);
        at += n;
        if (!net_InSession) StartSession();   // a KICK or the end of the scores closed it
        if (!cl_Active && !CL_StartLevel("fuzz")) abort();
        CL_SmoothActors();
        CAM_FindViewCamera();
        OVL_Update();
        CON_RunFrameCommands();
        host_GameTime += host_FrameTime;
    }
    CL_EndLevel();
    CL_ShowScoreOverlay(0);
    CON_ExecuteCommand("ShowScore 0", 0);
    CL_DropQueuedMessages();
    P_ClearAll();
    cl_ServerNode = 0;
    NET_SelectProtocol(0);
    if (chdir(g_home.c_str()) != 0) abort();
    return 0;
}
