// Fuzzes demo playback: the input is a demo file, played to its end (or for a bounded number of
// frames) with the game time running fast, every record handed out read as the client would.
#include "fuzz_support.h"
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include "client/client.h"
#include "core/console.h"
#include "host/host.h"
#include "net/net.h"
#include "server/server.h"

namespace {

std::string g_home, g_dir;

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_demo");
    DebugOutputFlags = 0;
    MSG_InitBuffers();
    MSG_Init();
    NET_Init();
    g_dir = FuzzWorkDir("fuzz_demo", &g_home);
}

void DrainClient() {
    NetMsg m;
    while (NET_PopClientMsg(&m)) {
        MSG_Clear(&net_ReceiveBuffer);
        MSG_WBUF(&net_ReceiveBuffer, m.data, m.size);
        MSG_RC(&net_ReceiveBuffer);
        free(m.data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (chdir(g_dir.c_str()) != 0) abort();
    FILE* f = fopen("f.dem", "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    cl_Active = sv_Active = 0;
    host_GameTime = 10;
    if (DEMO_Play("f")) {
        for (i32 frame = 0; frame < 64 && demo_Playing; frame++) {
            host_GameTime += frame < 8 ? 0.05f : 50.0f;
            NET_SignalEvents();
            NET_Service("DemoCmds");
            DrainClient();
        }
    }
    DEMO_Stop();
    FuzzExpect(!demo_Playing, "the playback ended");
    NET_SelectProtocol(0);
    DrainClient();
    if (chdir(g_home.c_str()) != 0) abort();
    return 0;
}
