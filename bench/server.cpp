// bench_server: one server frame (trace copies, update tick, STATINFO) with 15 clients and 512
// moving actors, as a ratio to the same frame with no clients. The clients sit on a driver that
// drops every datagram, so only the server's own work is timed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "platform/plat_event.h"
#include "server/server.h"
#include "tests/support/null_net_driver.h"

namespace {

using nullnet::CLIENT;
using nullnet::SERVER;
constexpr int FRAMES = 400;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

i32 Timeout() { return 1000; }
i32 Send(u32, u32, const u8*, i32, i32) { return 1; }
i32 Receive(u32, u32*, u8*, i32*) { return 0; }
NetDriver g_driver = nullnet::Driver<Timeout>(Send, Receive);
std::vector<Actor> g_pool(MAX_ACTORS);

void Start() {
    nullnet::StartNetworkLayer("bench_server");
    SV_Init();
    NET_AddProtocol("BENCH", &g_driver, nullptr);
    if (!NET_SelectProtocol((i32)net_Protocols.count - 1) || !NET_HostSession("bench") || !NET_Connect(0)) {
        fprintf(stderr, "bench_server: no session\n");
        exit(1);
    }
    a_ActorPool = g_pool.data();
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor& a = g_pool[i];
        a.FLAGS = AF_INUSE;
        a.POS[0] = (f32)(i % 32) * 64;
        a.POS[1] = (f32)(i / 32) * 64;
        a.RAD = 16;
        a.HEIGHT = 48;
        a.RHEIGHT = 1;
        a.hScale = a.vScale = 1;
        a.VEL[0] = 30;
    }
    sv_Active = 1;
    sv_Info.active = 1;
    sv_Info.serverNode = SERVER;
    sv_Info.levelState = 1;
    p_Players[P_NodeIndex(SERVER)].active = 1;
    host_FrameTime = 1.0f / 60;
    host_GameTime = 10;
}

void AddClients(int n) {
    // The local client's node is one of them: the slot table holds 16 with the server's own.
    for (int k = 0; k < n; k++) {
        u32 node = k == 0 ? CLIENT : 300 + (u32)k;
        if (k) NET_AddNode(node, "", 0, 0);
        PlayerSlot& s = p_Players[P_NodeIndex((i32)node)];
        s.active = 1;
        s.gotCommand = 1;
        s.camera = &g_pool[k];
        g_pool[k].FLAGS |= AF_CAMERA;
        SV_AllocClientCaches(&s);
        memset(s.traceActors, 0, MAX_ACTORS * sizeof(ClientActor));
        memset(s.traceStats, 0, sizeof(StatusInfo));
    }
}

// Seconds per frame: every actor moves a little, then the server frame runs.
double Frames() {
    double t0 = Now();
    for (int f = 0; f < FRAMES; f++) {
        for (Actor& a : g_pool) a.POS[0] += 0.5f;
        for (PlayerSlot& s : p_Players) s.lastHeard = host_GameTime;
        SV_Frame();
        host_GameTime += host_FrameTime;
    }
    return (Now() - t0) / FRAMES;
}

}  // namespace

int main() {
    Start();
    double base = Frames();
    AddClients(15);
    double loaded = Frames();
    printf("bench_server: %.1f us per frame with 15 clients and 512 actors, %.1f us with none: ratio %.1f\n",
           loaded * 1e6, base * 1e6, loaded / base);
    return 0;
}
