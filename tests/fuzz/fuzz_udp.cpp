// Fuzzes the UDP driver's receive path: datagrams from a few sockets of the target's own on
// 127.0.0.1 (and one address nobody owns) reach the driver hosting a session or as a member of
// a fake host's session, through its socket and the network layer's pump. Everything stays on the
// loopback: whatever the driver answers goes back to these sockets or nowhere. A node's removal runs
// the client's and the server's handlers on what reached them, so the client may start a level: it
// does so on a scratch game of its own (one picture for all, no maps), as a real client has its game,
// and leaves it again before the next input.
#include "fuzz_support.h"
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>
#include "client/client.h"
#include "core/bytes.h"
#include "game/game.h"
#include "net/net.h"
#include "net/net_dp.h"
#include "platform/plat_udp.h"
#include "platform/platform.h"
#include "server/server.h"

namespace {

constexpr i32 PEERS = 3;
i32 g_peers[PEERS];
i32 g_fakeHost = -1;
std::atomic<bool> g_stop{false};
std::thread g_hostThread;
u8 g_buf[4096];
std::string g_dir, g_home;   // the scratch game an input runs in; the fuzzer's own directory

ByteWriter Head(u8 kind) {
    ByteWriter w;
    BW_U32(&w, DP_MAGIC);
    BW_U8(&w, kind);
    return w;
}

void GameId(ByteWriter* w) {
    BW_Bytes(w, dp_AppId, 16);
    BW_Bytes(w, "emberkin", DP_SECRET_LEN);
}

// Answers every search and join on the fake host's socket with a session and a welcome.
void FakeHost() {
    static u8 buf[4096];
    while (!g_stop) {
        if (!PLAT_UdpWait(g_fakeHost, 10)) continue;
        PlatUdpAddr from;
        i32 n;
        while ((n = PLAT_UdpReceive(g_fakeHost, &from, buf, sizeof(buf))) >= 0) {
            ByteReader r = BR_Reader(buf, (u32)(n < (i32)sizeof(buf) ? n : 0));
            BR_Skip(&r, 4);
            u8 kind = BR_U8(&r);
            BR_Skip(&r, 16 + DP_SECRET_LEN);
            ByteWriter w;
            if (kind == DPK_ENUM) {
                w = Head(DPK_SESSION);
                BW_U32(&w, BR_U32(&r));
                BW_U32(&w, 0x5E55);
                BW_Name(&w, "fake");
            } else if (kind == DPK_JOIN) {
                BR_U32(&r);
                w = Head(DPK_WELCOME);
                BW_U32(&w, BR_U32(&r));
                BW_U32(&w, 0x5E55);
                BW_U32(&w, 0xABCD);
                BW_U32(&w, 7);
                BW_U8(&w, 1);
                BW_U32(&w, 3);
            }
            if (r.ok && !w.data.empty()) PLAT_UdpSend(g_fakeHost, &from, w.data.data(), w.data.size());
        }
    }
}

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    g_dir = FuzzStartPictureGame("fuzz_udp", &g_home);
    if (chdir(g_home.c_str()) != 0) abort();
    DebugOutputFlags = 0;
    MSG_InitBuffers();
    MSG_Init();
    NET_Init();
    char why[128];
    for (i32& p : g_peers)
        if ((p = PLAT_UdpOpen(0, true, why, sizeof(why))) < 0) abort();
    if ((g_fakeHost = PLAT_UdpOpen(0, true, why, sizeof(why))) < 0) abort();
    g_hostThread = std::thread(FakeHost);
    atexit([] {
        g_stop = true;
        g_hostThread.join();
    });
    CON_SetVariableValue("net_port", 0);
}

void Discard(i32 sock) {
    PlatUdpAddr from;
    while (PLAT_UdpReceive(sock, &from, g_buf, sizeof(g_buf)) >= 0) {}
}

// A join of peer 0 to this process's session; its token, or 0.
u32 JoinPeer(PlatUdpAddr host) {
    ByteWriter e = Head(DPK_ENUM);
    GameId(&e);
    BW_U32(&e, 1);
    PLAT_UdpSend(g_peers[0], &host, e.data.data(), e.data.size());
    NET_Service("fuzz");
    PlatUdpAddr from;
    i32 n = PLAT_UdpWait(g_peers[0], 100) ? PLAT_UdpReceive(g_peers[0], &from, g_buf, sizeof(g_buf)) : -1;
    if (n < 13) return 0;
    ByteReader r = BR_Reader(g_buf, (u32)n);
    BR_Skip(&r, 9);
    u32 session = BR_U32(&r);
    ByteWriter j = Head(DPK_JOIN);
    GameId(&j);
    BW_U32(&j, session);
    BW_U32(&j, 2);
    PLAT_UdpSend(g_peers[0], &host, j.data.data(), j.data.size());
    NET_Service("fuzz");
    n = PLAT_UdpWait(g_peers[0], 100) ? PLAT_UdpReceive(g_peers[0], &from, g_buf, sizeof(g_buf)) : -1;
    if (n < 22) return 0;
    r = BR_Reader(g_buf, (u32)n);
    BR_Skip(&r, 13);
    return BR_U32(&r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size < 1) return 0;
    if (chdir(g_dir.c_str()) != 0) abort();
    bool member = data[0] & 1;
    if (!NET_SelectProtocol(1)) abort();
    u32 token = 0;
    if (member) {
        char hosts[32];
        snprintf(hosts, sizeof(hosts), "127.0.0.1:%u", PLAT_UdpPort(g_fakeHost));
        CON_SetVariableString("net_hosts", hosts);
        if (!NET_Connect(0)) abort();
        token = 0xABCD;
    } else {
        if (!NET_HostSession("fuzz")) abort();
        if (data[0] & 2) NET_Connect(0);   // a listen host: both players on the one socket
        token = JoinPeer(PlatUdpAddr{PLAT_UDP_LOOPBACK, DP_LocalPort()});
    }
    PlatUdpAddr driver{PLAT_UDP_LOOPBACK, DP_LocalPort()};
    // [u8 route][u8 length low][u8 length high] bytes...; route bits 0-1 pick the sending socket (3 is
    // the fake host), bit 2 puts the magic and bits 3-6 the kind in front, bit 7 the token after.
    size_t at = 1;
    while (at + 3 <= size) {
        u8 route = data[at];
        size_t length = (size_t)(data[at + 1] | (data[at + 2] << 8)) % 1400;
        at += 3;
        size_t n = length < size - at ? length : size - at;
        ByteWriter w;
        if (route & 4) {
            w = Head((u8)((route >> 3) & 15));
            if (route & 0x80) BW_U32(&w, token);
        }
        BW_Bytes(&w, data + at, n);
        at += n;
        if ((route & 0x83) == 0x82 && n >= 2) {
            // A sender nobody owns: straight into the driver, as if from 127.0.0.1 at the given port.
            DP_HandleDatagram(PLAT_UDP_LOOPBACK, (u16)(data[at - n] | data[at - n + 1] << 8), w.data.data(),
                              (i32)w.data.size());
        } else {
            i32 sock = (route & 3) == 3 ? g_fakeHost : g_peers[route & 3];
            PLAT_UdpSend(sock, &driver, w.data.data(), w.data.size());
        }
        NET_Service("fuzz");
    }
    NET_Service("fuzz");
    for (const PlayerSlot& s : p_Players)
        if (s.inUse && !s.local) NET_RemoveNode((u32)s.node);
    // Nothing of this input's client (the server a WELCOME named, a level) is there for the next.
    CL_Disconnect();
    memset(&sv_Info, 0, sizeof(sv_Info));
    NET_SelectProtocol(0);
    NetMsg m;
    while (NET_PopServerMsg(&m)) free(m.data);
    while (NET_PopClientMsg(&m)) free(m.data);
    for (i32 p : g_peers) Discard(p);
    if (chdir(g_home.c_str()) != 0) abort();
    return 0;
}
