// Fuzzes the network pump: the input is a run of datagrams, each from one of a few nodes (two
// peers, a stranger, the local nodes) to the local server or client, through a driver without
// guaranteed delivery. Both inboxes are then drained by handlers that read every message as the
// catalogue lays it out.
#include "fuzz_support.h"
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>
#include "core/console.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "platform/plat_event.h"
#include "tests/support/null_net_driver.h"

namespace {

using nullnet::CLIENT;
using nullnet::SERVER;
const u32 senders[] = {300, 400, 999, SERVER, CLIENT, 0};

struct Incoming {
    u32 from, to;
    std::vector<u8> bytes;
};
std::deque<Incoming> g_incoming;
f64 g_now = 0;

f64 Clock() { return g_now += 0.25; }   // never stands still, so every wait ends
i32 Timeout() { return 100; }
i32 Send(u32, u32, const u8*, i32, i32) { return 1; }
i32 Receive(u32 node, u32* from, u8* buffer, i32* size) {
    if (g_incoming.empty() || g_incoming.front().to != node) return 0;
    Incoming& d = g_incoming.front();
    if ((i32)d.bytes.size() > *size) return 2;
    *from = d.from;
    *size = (i32)d.bytes.size();
    if (!d.bytes.empty()) memcpy(buffer, d.bytes.data(), d.bytes.size());   // an empty datagram has no bytes to copy
    g_incoming.pop_front();
    return 1;
}
NetDriver g_driver = nullnet::Driver<Timeout>(Send, Receive);
i32 g_protocol = -1;

// Reads a message the way a handler does: the type byte, then the fields of its layout.
void ReadMessage(const NetMsg& m) {
    MSG_Clear(&net_ReceiveBuffer);
    MSG_WBUF(&net_ReceiveBuffer, m.data, m.size);
    i32 type = MSG_RC(&net_ReceiveBuffer);
    MsgField f[8];
    if (MSG_ReadFields(&net_ReceiveBuffer, (u8)type, f)) return;
    switch (type) {
    case MSG_MOVE: {
        MoveMsg mv;
        MSG_ReadMove(&net_ReceiveBuffer, m.flags, &mv);
        break;
    }
    case MSG_UPDATE: {
        i32 n = (i16)MSG_RS(&net_ReceiveBuffer);
        UpdateRecord r;
        for (i32 i = 0; i < n && MSG_ReadUpdateRecord(&net_ReceiveBuffer, &r); i++) {}
        break;
    }
    case MSG_STATINFO: {
        StatInfoMsg s;
        MSG_ReadStatInfo(&net_ReceiveBuffer, &s);
        break;
    }
    case MSG_WELCOME: {
        i32 joined, n;
        PlayerEntry p[16];
        MSG_ReadWelcome(&net_ReceiveBuffer, &joined, &n, p);
        break;
    }
    case MSG_PLAYERINFO: {
        i32 n;
        PlayerEntry p[16];
        TeamEntry t[4];
        MSG_ReadPlayerInfo(&net_ReceiveBuffer, &n, p, t);
        break;
    }
    case MSG_PARTICLE: {
        ParticleMsg p;
        if (MSG_ReadParticleHead(&net_ReceiveBuffer, &p)) MSG_ReadParticleArgs(&net_ReceiveBuffer, &p, p.effect % 3);
        break;
    }
    case MSG_MULTITRANSITION: {
        MultiTransitionMsg t;
        MSG_ReadMultiTransition(&net_ReceiveBuffer, &t);
        break;
    }
    }
}

void DrainInboxes() {
    NetMsg m;
    while (NET_PopServerMsg(&m)) ReadMessage(m), free(m.data);
    while (NET_PopClientMsg(&m)) ReadMessage(m), free(m.data);
}

void StartOnce() {
    if (g_protocol >= 0) return;
    FuzzStartCore("fuzz_net");
    DebugOutputFlags = 0;
    MSG_InitBuffers();
    MSG_Init();
    NET_Init();
    net_Clock = Clock;
    NET_AddProtocol("FUZZ", &g_driver, nullptr);
    g_protocol = (i32)net_Protocols.count - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (!NET_SelectProtocol(g_protocol) || !NET_HostSession("fuzz") || !NET_Connect(0)) abort();
    NET_AddNode(300, "", 0, 0);
    NET_AddNode(400, "", 0, 0);
    // [u8 route][u8 length][length bytes] ...; the route's low bits pick the sender, bit 7 the receiver.
    size_t at = 0;
    while (at + 2 <= size) {
        u8 route = data[at], length = data[at + 1];
        at += 2;
        size_t n = length < size - at ? length : size - at;
        u32 to = route & 0x80 ? CLIENT : SERVER;
        if (route & 0x40) CON_SetVariableValue("net_noack", (route >> 3) & 3);
        if ((route & 0x38) == 0x38) CON_SetVariableValue("latency", 0.5f);
        g_incoming.push_back({senders[route % 6], to, std::vector<u8>(data + at, data + at + n)});
        at += n;
        NET_SignalEvents();
        NET_Service("fuzz");
        if (route % 6 == 5) DrainInboxes();
    }
    for (i32 i = 0; i < 8; i++) NET_Service("fuzz");
    DrainInboxes();
    g_incoming.clear();
    CON_SetVariableValue("net_noack", 0);
    CON_SetVariableValue("latency", 0);
    return 0;
}
