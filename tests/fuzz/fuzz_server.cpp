// Fuzzes the server's message handling: the input is a run of client messages, each from one of the
// two clients, the server's own slot or a slot number no client has, with any type and fields. A
// server frame runs after each message; the server must then still answer the good client.
#include "fuzz_support.h"
#include <cstdint>
#include <cstring>
#include <vector>
#include "client/client.h"
#include "game/game.h"
#include "host/host.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "platform/plat_event.h"
#include "server/server.h"
#include "tests/support/null_net_driver.h"

namespace {

using nullnet::CLIENT;
using nullnet::SERVER;
constexpr u32 PEER_A = 300, PEER_B = 301;

f64 g_now = 0;
f64 Clock() { return g_now += 0.25; }
i32 Timeout() { return 100; }
i32 g_sentToGood = 0;
i32 Send(u32, u32 to, const u8*, i32, i32) {
    if (to == PEER_A) g_sentToGood++;
    return 1;
}
i32 Receive(u32, u32*, u8*, i32*) { return 0; }
NetDriver g_driver = nullnet::Driver<Timeout>(Send, Receive);
i32 g_protocol = -1;
std::vector<Actor> g_pool(MAX_ACTORS);

void StartOnce() {
    if (g_protocol >= 0) return;
    FuzzStartCore("fuzz_server");
    DebugOutputFlags = 0;
    MSG_InitBuffers();
    MSG_Init();
    NET_Init();
    SV_Init();
    net_Clock = Clock;
    NET_AddProtocol("FUZZ", &g_driver, nullptr);
    g_protocol = (i32)net_Protocols.count - 1;
}

PlayerSlot* Slot(u32 node) { return &p_Players[P_NodeIndex((i32)node)]; }

// Joins are not fuzzed into a spawn (no level runs here): a client that left is back at once.
void KeepClients() {
    for (u32 node : {PEER_A, PEER_B}) {
        PlayerSlot* s = Slot(node);
        if (!s->active) {
            s->active = 1;
            SV_SendNewLevelTo((i32)(s - p_Players));
        }
        s->camera = &g_pool[node == PEER_A ? 500 : 501];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (!NET_SelectProtocol(g_protocol) || !NET_HostSession("fuzz") || !NET_Connect(0)) abort();
    NET_AddNode(PEER_A, "", 0, 0);
    NET_AddNode(PEER_B, "", 0, 0);
    memset(g_pool.data(), 0, g_pool.size() * sizeof(Actor));
    for (Actor& a : g_pool) a.itemChain = a.curItem = a.weaponChain = a.curWeapon = a.SUBACTOR = -1;
    for (i32 i = 0; i < 8; i++) {
        g_pool[i].FLAGS = AF_INUSE;
        g_pool[i].POS[0] = 50.0f * i;
    }
    // The good client's items: a circular chain of indices, which the status lists must end.
    for (i32 i = 10; i < 18; i++) {
        g_pool[i].FLAGS = AF_INUSE;
        g_pool[i].itemChain = i + 1 < 18 ? i + 1 : 10;
    }
    g_pool[1].itemChain = 10;
    g_pool[500].FLAGS = g_pool[501].FLAGS = AF_INUSE | AF_CAMERA;
    a_ActorPool = g_pool.data();
    sv_Active = 1;
    memset(&sv_Info, 0, sizeof(sv_Info));
    sv_Info.active = 1;
    sv_Info.serverNode = SERVER;
    sv_Info.levelState = 1;
    sv_Info.gameMode = 1;
    Slot(SERVER)->active = 1;
    host_GameTime = 10;
    host_FrameTime = 0.02f;
    KeepClients();
    for (u32 node : {PEER_A, PEER_B}) {
        Slot(node)->gotCommand = 1;
        Slot(node)->actor = &g_pool[node == PEER_A ? 1 : 2];
    }
    const i32 senders[] = {(i32)(Slot(PEER_B) - p_Players), (i32)(Slot(SERVER) - p_Players),
                           (i32)(Slot(CLIENT) - p_Players), 16, -1, 99, 7};
    // [u8 sender][u8 flags][u8 length][length bytes] ...
    size_t at = 0;
    while (at + 3 <= size) {
        u8 who = data[at], flags = data[at + 1], length = data[at + 2];
        at += 3;
        size_t n = length < size - at ? length : size - at;
        i32 slot = senders[who % 7];
        NetMsg m{slot, slot >= 0 && slot < MAX_PLAYERS ? (u32)p_Players[slot].node : 999u, flags,
                 (u8*)malloc(n + 1), (u32)n};
        memcpy(m.data, data + at, n);
        at += n;
        NET_QueueServerMsg(&m);
        SV_HandleMsgs();
        CON_RunFrameCommands();
        KeepClients();
        Slot(PEER_A)->lastHeard = host_GameTime;
        SV_Frame();
        // Nothing here ever acknowledges: what went out reliably is forgotten, not resent until the
        // network layer drops the peers for silence.
        NET_DiscardPending();
        host_GameTime += 0.02f;
    }
    // The good client still gets its updates.
    g_sentToGood = 0;
    g_pool[3].POS[1] += 1;
    Slot(PEER_A)->lastHeard = host_GameTime;
    Slot(PEER_A)->bandwidth = 1048576;
    SV_Frame();
    if (!g_sentToGood) abort();
    // Any slot a message made a player of (the local client's, the server's own) holds trace copies too.
    for (PlayerSlot& s : p_Players) {
        SV_FreeClientCaches(&s);
        s.camera = nullptr;
        s.actor = nullptr;
    }
    a_ActorPool = nullptr;
    sv_Active = 0;
    // The pending reliable records go with their peers, not through every resend.
    NET_RemoveNode(PEER_A);
    NET_RemoveNode(PEER_B);
    NET_SelectProtocol(0);
    return 0;
}
