// The driver for play between processes: sessions of our own over UDP. A host owns the session,
// assigns player ids and tokens, tells every member of joins and leaves, and relays between
// members; a datagram's sender is the player its source address and token belong to, never what
// its payload says. Reliability is left to the network layer.
#include "net/net_dp.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include "core/bytes.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "net/net.h"
#include "net/net_dpjoin.h"
#include "net/net_dpqueue.h"
#include "platform/plat_event.h"
#include "platform/plat_udp.h"
#include "platform/platform.h"

const u8 dp_AppId[16] = {0x43, 0x69, 0x6E, 0x64, 0x65, 0x72, 0x76, 0x61,
                         0x6C, 0x65, 0x2D, 0x6E, 0x65, 0x74, 0x00, 0x01};

constexpr i32 DP_READS_PER_SERVICE = 512;
// A search and a join wait out a round trip of a second or more, as play over the internet may take.
constexpr i32 DP_ENUM_MS = 1200;
constexpr i32 DP_JOIN_MS = 4000;
constexpr i32 DP_RESEND_MS = 100;
constexpr i32 DP_JOIN_RESEND_MS = 300;
constexpr i32 DP_DEPARTED = 16;              // dropped members still answered with the session's end

// A process that joined this host's session.
struct DpMember {
    u32 id;
    u32 token;
    u32 nonce;   // of its join request, to answer a repeated one alike
    PlatUdpAddr addr;
    u32 heard;   // dp_Clock when it last sent
    u32 spoke;   // a word of the game (UP) came: a process that plays, not a join that holds a place
    u32 asks;    // join requests from its address, this one's and those of the silent players it replaced
};

// A member the host dropped: its datagrams are answered with the session's end, its drop logged once.
struct DpDeparted {
    PlatUdpAddr addr;
    u32 token;
};

// A session found by enumeration.
struct DpFound {
    PlatUdpAddr addr;
    u32 session;
};

static struct {
    i32 sock;
    u32 hosting, joined;
    u32 session;
    char sessionName[32];
    u32 nextId;
    u32 roster;   // a host's count of changes to its players; a member's last taken from its host
    u32 serverId, clientId;        // the local players (0: none)
    PlatEvent* serverEvent;
    PlatEvent* clientEvent;
    DpMember members[DP_MAX_PLAYERS];
    i32 memberCount;
    // Member side: the host, its server player, this process's token and the other players it knows.
    PlatUdpAddr host;
    u32 hostServer;
    u32 token;
    u32 known[DP_MAX_PLAYERS];
    i32 knownCount;
    u32 hostHeard;   // dp_Clock when the host last sent
    u32 aliveSent;
    DpFound found[30];
    DpDeparted departed[DP_DEPARTED];
    i32 departedNext;
} dp;

u32 (*dp_Clock)() = PLAT_Milliseconds;

static DpQueue dp_ServerQueue, dp_ClientQueue;
static ConVar dp_PortVar, dp_HostsVar, dp_SecretVar;
static u8 dp_Packet[DP_MAX_PAYLOAD + 64];
static u8 dp_Scratch[2 * DP_MAX_PAYLOAD];
static char dp_ErrorText[DP_ERRORTEXT];

// A failure that computes its text; the driver's result 0.
static i32 DP_Fail(u32 result) {
    NET_DPErrorString(result, dp_ErrorText);
    return 0;
}

const char* DP_ErrorText() { return dp_ErrorText; }

// ---- Small helpers ----

static bool DP_SameAddr(const PlatUdpAddr& a, const PlatUdpAddr& b) { return a.ip == b.ip && a.port == b.port; }
// Log limits are kept per sender: an address here, a player id in the network layer.
static u64 DP_AddrKey(const PlatUdpAddr& a) { return ((u64)a.ip << 16) | a.port; }

// A line about an address, limited per address at the place it is written.
static void DP_Line(LogSite* site, const char* fmt, const PlatUdpAddr* a, i32 n = 0) {
    char text[32];
    PLAT_UdpFormatAddr(a, text, sizeof(text));
    LOG_Keyed(site, DP_AddrKey(*a), SYS_Printf, fmt, text, n);
}
#define DP_LINE(...) DP_Line(LOG_HERE, __VA_ARGS__)

static u32 DP_Random() {
    u32 v = 0;
    while (!v) {
        if (!PLAT_RandomBytes(&v, sizeof(v))) v = (u32)PLAT_PerfCounter() ^ 0x9E3779B9u;
    }
    return v;
}

static void DP_Secret(u8 out[DP_SECRET_LEN]) {
    memset(out, 0, DP_SECRET_LEN);
    const char* s = dp_SecretVar.text ? dp_SecretVar.text : "";
    size_t n = strlen(s);
    memcpy(out, s, n < DP_SECRET_LEN ? n : DP_SECRET_LEN);
}

// A datagram under construction in dp_Packet.
struct DpOut {
    i32 size;
};
static DpOut DP_Begin(u8 kind) {
    DpOut o{0};
    for (i32 i = 0; i < 4; i++) dp_Packet[o.size++] = (u8)(DP_MAGIC >> (8 * i));
    dp_Packet[o.size++] = kind;
    return o;
}
static void DP_Put(DpOut* o, const void* p, i32 n) {
    if (o->size + n > (i32)sizeof(dp_Packet)) return;   // callers stay within one payload
    memcpy(dp_Packet + o->size, p, (size_t)n);
    o->size += n;
}
static void DP_PutU32(DpOut* o, u32 v) {
    u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
    DP_Put(o, b, 4);
}
static bool DP_Transmit(const DpOut& o, const PlatUdpAddr& to) {
    return PLAT_UdpSend(dp.sock, &to, dp_Packet, (size_t)o.size);
}
enum DpClosedWhy : u8 { DPC_ENDED, DPC_DROPPED };

// id is the player of an ADDED or REMOVED, the why of a CLOSED.
static void DP_SendTokenId(u8 kind, const PlatUdpAddr& to, u32 token, u32 id, i32 copies) {
    DpOut o = DP_Begin(kind);
    DP_PutU32(&o, token);
    if (kind == DPK_ADDED || kind == DPK_REMOVED) {
        DP_PutU32(&o, id);
        DP_PutU32(&o, dp.roster);
    }
    if (kind == DPK_CLOSED) {
        u8 why = (u8)id;
        DP_Put(&o, &why, 1);
    }
    for (i32 i = 0; i < copies; i++) DP_Transmit(o, to);
}

// ---- Local queues ----

static DpQueue* DP_QueueOf(u32 node) {
    if (node && node == dp.serverId) return &dp_ServerQueue;
    if (node && node == dp.clientId) return &dp_ClientQueue;
    return nullptr;
}

static PlatEvent* DP_EventOf(u32 node) {
    if (node && node == dp.serverId) return dp.serverEvent;
    if (node && node == dp.clientId) return dp.clientEvent;
    return nullptr;
}

static void DP_ClearQueues() {
    DPQ_Clear(&dp_ServerQueue);
    DPQ_Clear(&dp_ClientQueue);
}

static void DP_Push(u32 node, u32 from, const u8* bytes, i32 size) {
    DpQueue* q = DP_QueueOf(node);
    if (q && DPQ_Push(q, node, from, bytes, size)) PLAT_EventSet(DP_EventOf(node));
}

static void DP_PushNotice(u32 node, u8 kind, u32 id) {
    DpQueue* q = DP_QueueOf(node);
    if (q && DPQ_PushNotice(q, kind, id)) PLAT_EventSet(DP_EventOf(node));
}

// System messages go to the server player where there is one, as only one local node must act on them.
static void DP_PushSystem(u8 kind, u32 id) { DP_PushNotice(dp.serverId ? dp.serverId : dp.clientId, kind, id); }

// ---- Host side ----

static DpMember* DP_MemberByAddr(const PlatUdpAddr& a, u32 token) {
    for (i32 i = 0; i < dp.memberCount; i++)
        if (DP_SameAddr(dp.members[i].addr, a) && dp.members[i].token == token) return &dp.members[i];
    return nullptr;
}

static DpMember* DP_MemberById(u32 id) {
    for (i32 i = 0; i < dp.memberCount; i++)
        if (dp.members[i].id == id) return &dp.members[i];
    return nullptr;
}

static i32 DP_PlayerCount() { return (dp.serverId != 0) + (dp.clientId != 0) + dp.memberCount; }

// The players as they stand, in the host's order (its own first).
static u8 DP_Players(u32* ids) {
    u8 n = 0;
    if (dp.serverId) ids[n++] = dp.serverId;
    if (dp.clientId) ids[n++] = dp.clientId;
    for (i32 i = 0; i < dp.memberCount; i++) ids[n++] = dp.members[i].id;
    return n;
}

// Tells every member but skip that a player came or went.
static void DP_Announce(u8 kind, u32 id, const DpMember* skip) {
    dp.roster++;
    for (i32 i = 0; i < dp.memberCount; i++)
        if (&dp.members[i] != skip) DP_SendTokenId(kind, dp.members[i].addr, dp.members[i].token, id, 2);
}

static void DP_DropMember(DpMember* m, bool tellIt) {
    u32 id = m->id;
    if (tellIt) {
        DP_SendTokenId(DPK_CLOSED, m->addr, m->token, DPC_DROPPED, 2);
        dp.departed[dp.departedNext] = DpDeparted{m->addr, m->token};
        dp.departedNext = (dp.departedNext + 1) % DP_DEPARTED;
    }
    *m = dp.members[--dp.memberCount];
    DP_PushSystem(DPE_REMOVED, id);
    DP_Announce(DPK_REMOVED, id, nullptr);
}

static void DP_Welcome(const DpMember& m) {
    DpOut o = DP_Begin(DPK_WELCOME);
    DP_PutU32(&o, m.nonce);
    DP_PutU32(&o, dp.session);
    DP_PutU32(&o, m.token);
    DP_PutU32(&o, m.id);
    u32 ids[DP_MAX_PLAYERS], others[DP_MAX_PLAYERS];
    u8 all = DP_Players(ids), n = 0;
    for (u8 i = 0; i < all; i++)
        if (ids[i] != m.id) others[n++] = ids[i];
    DP_Put(&o, &n, 1);
    for (u8 i = 0; i < n; i++) DP_PutU32(&o, others[i]);
    DP_PutU32(&o, dp.roster);
    DP_PutU32(&o, dp.serverId);
    DP_Transmit(o, m.addr);
}

// A host's keep-alive carries its players, so a member that missed an announcement is mended.
static void DP_SendAlive(const DpMember& m) {
    DpOut o = DP_Begin(DPK_ALIVE);
    DP_PutU32(&o, m.token);
    DP_PutU32(&o, dp.roster);
    u32 ids[DP_MAX_PLAYERS];
    u8 n = DP_Players(ids);
    DP_Put(&o, &n, 1);
    for (u8 i = 0; i < n; i++) DP_PutU32(&o, ids[i]);
    DP_Transmit(o, m.addr);
}

static bool DP_RightGame(ByteReader* r) {
    u8 secret[DP_SECRET_LEN];
    DP_Secret(secret);
    const u8* app = BR_Ptr(r, 16);
    const u8* theirs = BR_Ptr(r, DP_SECRET_LEN);
    return r->ok && !memcmp(app, dp_AppId, 16) && !memcmp(theirs, secret, DP_SECRET_LEN);
}

// A search or join: after the head, the game's identity and secret that DP_RightGame checks.
static DpOut DP_BeginGameRequest(u8 kind) {
    u8 secret[DP_SECRET_LEN];
    DP_Secret(secret);
    DpOut o = DP_Begin(kind);
    DP_Put(&o, dp_AppId, 16);
    DP_Put(&o, secret, DP_SECRET_LEN);
    return o;
}

static void DP_HostEnum(ByteReader* r, const PlatUdpAddr& from) {
    if (!DP_RightGame(r)) return;
    u32 nonce = BR_U32(r);
    if (!r->ok) return;
    DpOut o = DP_Begin(DPK_SESSION);
    DP_PutU32(&o, nonce);
    DP_PutU32(&o, dp.session);
    DP_Put(&o, dp.sessionName, (i32)strlen(dp.sessionName) + 1);
    DP_Transmit(o, from);
}

// False for a join request to be ignored: its sender floods or left a join unfinished lately.
static bool DP_JoinAllowed(const PlatUdpAddr& from) {
    switch (DPJ_Check(from, dp_Clock())) {
    case DPJ_ALLOWED: return true;
    case DPJ_FLOODS:
        DP_LINE("UDP: %s sends more than %d join requests a second: ignored for a while\n", &from, DP_JOIN_FLOOD);
        return false;
    case DPJ_IGNORED: break;
    }
    return false;
}

void DP_BarJoins(u32 id) {
    DpMember* m = DP_MemberById(id);
    if (!m) return;
    DPJ_Bar(m->addr, dp_Clock());
}

static void DP_HostJoin(ByteReader* r, const PlatUdpAddr& from) {
    // A request that can never join is not counted: it costs nobody a place in the counts.
    if (!DP_RightGame(r)) return;
    u32 session = BR_U32(r), nonce = BR_U32(r);
    if (!r->ok || session != dp.session) return;
    DpMember* held = nullptr;
    for (i32 i = 0; i < dp.memberCount; i++)
        if (DP_SameAddr(dp.members[i].addr, from)) held = &dp.members[i];
    if (!DP_JoinAllowed(from)) {
        // A flooder gives up at once a place it never said a word of the game in.
        if (held && !held->spoke) DP_DropMember(held, false);
        return;
    }
    u32 asks = 1;
    if (held && !held->spoke) {
        // A client speaks at once when welcomed and asks again only while its welcomes are lost: an
        // address that keeps asking, or joining anew, without a word would keep its place for good.
        asks = held->asks + 1;
        if (asks > DP_SILENT_ASKS) {
            DP_LINE("UDP: %s asks to join again and again without a word of the game: ignored for a while\n", &from);
            DPJ_Bar(from, dp_Clock());
            DP_DropMember(held, false);
            return;
        }
        held->asks = asks;
    }
    if (held) {
        if (held->nonce == nonce) {   // our welcome was lost
            DP_Welcome(*held);
            return;
        }
        if (held->spoke) asks = 1;
        DP_LINE("UDP: %s joins again: its old player goes\n", &from);
        DP_DropMember(held, false);
    }
    if (DP_PlayerCount() >= DP_MAX_PLAYERS) {
        DP_LINE("UDP: session full: %s refused\n", &from);
        DpOut o = DP_Begin(DPK_REFUSED);
        DP_PutU32(&o, nonce);
        DP_Transmit(o, from);
        return;
    }
    DpMember& m = dp.members[dp.memberCount++];
    m.id = dp.nextId++;
    m.token = DP_Random();
    m.nonce = nonce;
    m.addr = from;
    m.heard = dp_Clock();
    m.spoke = 0;
    m.asks = asks;
    DP_LINE("UDP: %s joined as player %u\n", &from, (i32)m.id);
    DP_PushSystem(DPE_ADDED, m.id);
    DP_Announce(DPK_ADDED, m.id, &m);
    DP_Welcome(m);   // with the roster that holds it
}

static void DP_HostDatagram(u8 kind, ByteReader* r, const PlatUdpAddr& from) {
    switch (kind) {
    case DPK_ENUM: DP_HostEnum(r, from); return;
    case DPK_JOIN: DP_HostJoin(r, from); return;
    case DPK_UP:
    case DPK_LEAVE:
    case DPK_ALIVE: break;
    default: return;   // what only a host sends, or a searcher's leftovers
    }
    u32 token = BR_U32(r);
    DpMember* m = r->ok ? DP_MemberByAddr(from, token) : nullptr;
    if (!m) {
        for (const DpDeparted& d : dp.departed) {
            if (!d.token || d.token != token || !DP_SameAddr(d.addr, from)) continue;
            // It missed the end we sent: tell it again (a leave needs no answer).
            if (kind != DPK_LEAVE) DP_SendTokenId(DPK_CLOSED, from, token, DPC_DROPPED, 1);
            return;
        }
        DP_LINE("UDP: datagram from %s that is not in the session dropped\n", &from);
        return;
    }
    m->heard = dp_Clock();
    if (kind == DPK_ALIVE) return;
    if (kind == DPK_LEAVE) {
        DP_LINE("UDP: %s left\n", &from);
        DP_DropMember(m, false);
        return;
    }
    u32 to = BR_U32(r);
    u32 size = BR_Left(r);
    const u8* payload = BR_Ptr(r, size);
    if (!r->ok) return;
    m->spoke = 1;
    if (DP_QueueOf(to)) {
        DP_Push(to, m->id, payload, (i32)size);
    } else if (DpMember* other = DP_MemberById(to)) {
        DpOut o = DP_Begin(DPK_DOWN);
        DP_PutU32(&o, other->token);
        DP_PutU32(&o, m->id);
        DP_Put(&o, payload, (i32)size);
        DP_Transmit(o, other->addr);
    } else {
        LOG_LIMITED_BY(m->id, SYS_Printf, "UDP: datagram from %u for unknown player %u dropped\n", m->id, to);
    }
}

// ---- Member side ----

// The host's server player is registered as the server: the client takes the answer to its join
// from that node alone, not from a member the host relays for.
static i32 DP_IsHostServer(u32 id) { return dp.joined && id && id == dp.hostServer; }

static bool DP_Knows(u32 id) {
    for (i32 i = 0; i < dp.knownCount; i++)
        if (dp.known[i] == id) return true;
    return false;
}

static void DP_Learn(u32 id) {
    if (!id || id == dp.clientId || DP_Knows(id) || dp.knownCount == DP_MAX_PLAYERS) return;
    dp.known[dp.knownCount++] = id;
    if (dp.clientId) DP_PushSystem(DPE_ADDED, id);
}

static void DP_Forget(u32 id) {
    for (i32 i = 0; i < dp.knownCount; i++) {
        if (dp.known[i] != id) continue;
        dp.known[i] = dp.known[--dp.knownCount];
        DP_PushSystem(DPE_REMOVED, id);
        return;
    }
}

// Takes the host's players as they stand at roster, unless what it has is newer.
static void DP_TakeRoster(u32 roster, const u32* ids, u8 n) {
    if (DP_Before(roster, dp.roster)) return;
    dp.roster = roster;
    for (i32 i = 0; i < dp.knownCount;) {
        bool listed = false;
        for (u8 k = 0; k < n; k++) listed |= ids[k] == dp.known[i];
        if (listed) i++;
        else DP_Forget(dp.known[i]);   // the last known moves into place i
    }
    for (u8 k = 0; k < n; k++) DP_Learn(ids[k]);
}

// The host is gone: its players and those it relayed for leave with it.
static void DP_LoseHost() {
    while (dp.knownCount) DP_Forget(dp.known[dp.knownCount - 1]);
    dp.joined = 0;
}

static void DP_MemberDatagram(u8 kind, ByteReader* r, const PlatUdpAddr& from) {
    if (kind != DPK_DOWN && kind != DPK_ADDED && kind != DPK_REMOVED && kind != DPK_CLOSED && kind != DPK_ALIVE)
        return;
    u32 token = BR_U32(r);
    if (!r->ok || !DP_SameAddr(from, dp.host) || token != dp.token) {
        DP_LINE("UDP: datagram from %s that is not our host dropped\n", &from);
        return;
    }
    dp.hostHeard = dp_Clock();
    if (kind == DPK_ALIVE) {
        if (!BR_Left(r)) return;   // a host's without its players
        u32 roster = BR_U32(r);
        u8 n = BR_U8(r);
        u32 ids[DP_MAX_PLAYERS];
        for (u8 i = 0; i < n && i < DP_MAX_PLAYERS; i++) ids[i] = BR_U32(r);
        if (!r->ok || n > DP_MAX_PLAYERS) {
            DP_LINE("UDP: the host %s sent a list of players that does not read\n", &from);
            return;
        }
        return DP_TakeRoster(roster, ids, n);
    }
    if (kind == DPK_CLOSED) {
        bool dropped = BR_Left(r) && BR_U8(r) == DPC_DROPPED;
        SYS_Printf(dropped ? "UDP: the host dropped us from the session\n" : "UDP: the host closed the session\n");
        CON_Printf(dropped ? "The host has dropped you from the game\n" : "The host has ended the game\n");
        DP_LoseHost();
        return;
    }
    u32 id = BR_U32(r);
    if (!r->ok || !id || id == dp.clientId) return;
    if (kind == DPK_ADDED || kind == DPK_REMOVED) {
        if (BR_Left(r) >= 4) {   // a repeat, or older than the players last taken: no news
            u32 roster = BR_U32(r);
            if (!DP_Before(dp.roster, roster)) return;
            dp.roster = roster;
        }
        return kind == DPK_ADDED ? DP_Learn(id) : DP_Forget(id);
    }
    // The host relays only for players of its session: one we have not heard of has joined.
    DP_Learn(id);
    if (!DP_Knows(id)) return;
    u32 size = BR_Left(r);
    const u8* payload = BR_Ptr(r, size);
    if (r->ok && dp.clientId) DP_Push(dp.clientId, id, payload, (i32)size);
}

// ---- Receiving ----

void DP_HandleDatagram(u32 ip, u16 port, const u8* bytes, i32 size) {
    PlatUdpAddr from{ip, port};
    if (size > DP_MAX_PAYLOAD + 13) {
        DP_LINE("UDP: %s sent a %d byte datagram: dropped\n", &from, size);
        return;
    }
    ByteReader r = BR_Reader(bytes, (u32)(size > 0 ? size : 0));
    u32 magic = BR_U32(&r);
    u8 kind = BR_U8(&r);
    if (!r.ok || magic != DP_MAGIC) return;   // not ours: stray traffic on the port is common
    if (dp.hosting) DP_HostDatagram(kind, &r, from);
    else if (dp.joined) DP_MemberDatagram(kind, &r, from);
}

// Reads what waits, at most a bounded number of datagrams, so a flood cannot hold the frame.
static void DP_Drain() {
    if (dp.sock < 0) return;
    for (i32 i = 0; i < DP_READS_PER_SERVICE; i++) {
        PlatUdpAddr from;
        i32 n = PLAT_UdpReceive(dp.sock, &from, dp_Scratch, sizeof(dp_Scratch));
        if (n < 0) return;
        if (n > (i32)sizeof(dp_Scratch)) {
            DP_LINE("UDP: %s sent a %d byte datagram: dropped\n", &from, n);
            continue;
        }
        if (dp.hosting || dp.joined) DP_HandleDatagram(from.ip, from.port, dp_Scratch, n);
    }
}

// Peers that crash or lose their link send no leave: silence ends them, as a leave would.
static void DP_KeepAlive() {
    u32 now = dp_Clock();
    bool send = now - dp.aliveSent >= DP_ALIVE_MS;
    if (send) dp.aliveSent = now;
    if (dp.hosting) {
        for (i32 i = 0; i < dp.memberCount;) {
            DpMember& m = dp.members[i];
            if (now - m.heard > DP_SILENCE_MS) {
                DP_LINE("UDP: nothing from %s for %d s: its player is removed\n", &m.addr, (i32)(DP_SILENCE_MS / 1000));
                DP_DropMember(&m, true);
                continue;
            }
            if (send) DP_SendAlive(m);
            i++;
        }
    } else if (dp.joined) {
        if (now - dp.hostHeard > DP_SILENCE_MS) {
            DP_LINE("UDP: nothing from the host %s for %d s: the session is lost\n", &dp.host,
                    (i32)(DP_SILENCE_MS / 1000));
            CON_Printf("Nothing heard from the server for %d seconds: the game is lost\n", (i32)(DP_SILENCE_MS / 1000));
            DP_LoseHost();
        } else if (send) {
            DP_SendTokenId(DPK_ALIVE, dp.host, dp.token, 0, 1);
        }
    }
}

void DP_Service() {
    DP_Drain();
    DP_KeepAlive();
    if (DPQ_Waiting(dp_ServerQueue)) PLAT_EventSet(dp.serverEvent);
    if (DPQ_Waiting(dp_ClientQueue)) PLAT_EventSet(dp.clientEvent);
}

u16 DP_LocalPort() { return PLAT_UdpPort(dp.sock); }

bool DP_Wait(i32 ms) {
    if (dp.sock < 0) return false;
    return PLAT_UdpWait(dp.sock, ms);
}

// ---- The driver ----

static void DP_ForgetSession() {
    dp.hosting = dp.joined = 0;
    memset(dp.departed, 0, sizeof(dp.departed));
    dp.session = 0;
    dp.sessionName[0] = 0;
    dp.memberCount = dp.knownCount = 0;
    dp.hostServer = 0;
    dp.roster = 0;
    dp.serverId = dp.clientId = 0;
    dp.serverEvent = dp.clientEvent = nullptr;
    dp.token = 0;
    DP_ClearQueues();
}

static i32 DP_CloseSession() {
    if (dp.hosting) {
        for (i32 i = 0; i < dp.memberCount; i++)
            DP_SendTokenId(DPK_CLOSED, dp.members[i].addr, dp.members[i].token, DPC_ENDED, 2);
    } else if (dp.joined) {
        DP_SendTokenId(DPK_LEAVE, dp.host, dp.token, 0, 2);
    }
    DP_ForgetSession();
    return 0;
}

static void DP_CloseSocket() {
    PLAT_UdpClose(dp.sock);
    dp.sock = -1;
}

static i32 DP_Shutdown() {
    DP_CloseSession();
    DP_CloseSocket();
    return 0;
}

static i32 DP_Init() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        CON_AddVariable(&dp_PortVar, "net_port", 26731, CVAR_SAVE);
        CON_ClampVariable(&dp_PortVar, 0, 65535);
        CON_AddStringVariable(&dp_HostsVar, "net_hosts", "lan", CVAR_SAVE);
        CON_AddStringVariable(&dp_SecretVar, "net_secret", "emberkin", 0);
    }
    DP_Shutdown();
    memset(&dp, 0, sizeof(dp));
    DPJ_Reset();
    dp.sock = -1;
    return 0;
}

static bool DP_OpenSocket(u16 port) {
    char why[128];
    DP_CloseSocket();
    dp.sock = PLAT_UdpOpen(port, false, why, sizeof(why));
    if (dp.sock < 0) {
        SYS_Printf("UDP: %s\n", why);
        CON_Printf("UDP: %s\n", why);
        return false;
    }
    return true;
}

static i32 DP_Send(u32 from, u32 to, const u8* bytes, i32 size, i32) {
    if (dp.sock < 0) return DP_Fail(DPERR_INVALIDOBJECT);
    if (size < 0) return DP_Fail(DPERR_INVALIDPARAMS);
    if (size > DP_MAX_PAYLOAD) return 0;   // too big: refused without a text, as an unknown player is
    if (DP_QueueOf(to) && DP_QueueOf(from)) {   // between the two players of a listen host
        DP_Push(to, from, bytes, size);
        return 1;
    }
    if (dp.hosting) {
        DpMember* m = DP_MemberById(to);
        if (!m || !DP_QueueOf(from)) return 0;
        DpOut o = DP_Begin(DPK_DOWN);
        DP_PutU32(&o, m->token);
        DP_PutU32(&o, from);
        DP_Put(&o, bytes, size);
        return DP_Transmit(o, m->addr);
    }
    if (!dp.joined || from != dp.clientId || !DP_Knows(to)) return 0;
    DpOut o = DP_Begin(DPK_UP);
    DP_PutU32(&o, dp.token);
    DP_PutU32(&o, to);
    DP_Put(&o, bytes, size);
    return DP_Transmit(o, dp.host);
}

static i32 DP_Receive(u32 node, u32* from, u8* buffer, i32* size) {
    DpQueue* q = DP_QueueOf(node);
    if (!q) return 0;
    if (!DPQ_Waiting(*q)) DP_Drain();
    // A notice is taken only once the one before it is wholly handled: removing a player runs the
    // handlers, which pump again, and a join taken then would find the leaver still in its place.
    DpNotice n;
    i32 taken = DPQ_Take(q, from, buffer, size, &n, !q->handling);
    if (taken == 2) {
        q->handling = 1;
        if (n.kind == DPE_ADDED) NET_AddNode(n.id, "noname", 0, DP_IsHostServer(n.id));
        else NET_RemoveNode(n.id);
        q->handling = 0;
    }
    return taken;
}

static i32 DP_Guaranteed() { return 0; }
static i32 DP_DriverFlag() { return 0; }
static i32 DP_MaxMessageSize() { return DP_MAX_PAYLOAD; }
static i32 DP_TimeoutMs() { return ClampInt(250, 10, 5000) + 50; }

static i32 DP_EnumProtocols() {
    static const u8 guid[16] = {'U', 'D', 'P'};
    NET_AddProtocol("UDP", &NetDrv_DirectPlay, guid);
    return (i32)net_Protocols.count;
}

static i32 DP_OpenProtocol(i32 n) {
    if (n < 0 || (u32)n >= net_Protocols.count || net_Protocols.entries[n].driver != &NetDrv_DirectPlay) return 0;
    DP_ForgetSession();
    return DP_OpenSocket(0);
}

static i32 DP_CloseProtocol() {
    DP_Shutdown();
    return 0;
}

// The searched addresses: net_hosts words, "lan" standing for the local network.
static i32 DP_Targets(PlatUdpAddr* out, i32 max, bool* lan) {
    const char* s = dp_HostsVar.text ? dp_HostsVar.text : "";
    u16 port = (u16)M_ClampedInt(dp_PortVar.value, 0, 65535);
    i32 n = 0;
    *lan = false;
    while (*s && n < max) {
        while (*s == ' ' || *s == ',' || *s == ';') s++;
        char word[64];
        size_t len = strcspn(s, " ,;");
        if (!len) break;
        snprintf(word, sizeof(word), "%.*s", (int)(len < 63 ? len : 63), s);
        s += len;
        if (!strcmp(word, "lan")) {
            *lan = true;
            out[n++] = PlatUdpAddr{PLAT_UDP_BROADCAST, port};
        } else if (PLAT_UdpParseAddr(word, port, &out[n])) {
            n++;
        } else {
            CON_Printf("net_hosts: \"%s\" is not an address\n", word);
        }
    }
    return n;
}

static i32 DP_EnumSessions() {
    net_Sessions.count = 0;
    if (dp.sock < 0) return 0;
    PlatUdpAddr targets[16];
    bool lan;
    i32 nTargets = DP_Targets(targets, 16, &lan);
    u32 nonce = DP_Random();
    DpOut req = DP_BeginGameRequest(DPK_ENUM);
    DP_PutU32(&req, nonce);
    u8 reqBytes[64];
    i32 reqSize = req.size;
    memcpy(reqBytes, dp_Packet, (size_t)reqSize);
    // Real time, not the network clock: a test's clock may stand still.
    u32 start = PLAT_Milliseconds();
    for (i32 elapsed = 0, lastSend = -DP_RESEND_MS; elapsed < DP_ENUM_MS;) {
        if (PLAT_CloseSignalled()) break;   // the program is asked to close: it answers now, not after the wait
        if (elapsed - lastSend >= DP_RESEND_MS) {
            for (i32 i = 0; i < nTargets; i++) PLAT_UdpSend(dp.sock, &targets[i], reqBytes, (size_t)reqSize);
            lastSend = elapsed;
        }
        PLAT_UdpWait(dp.sock, DP_RESEND_MS / 4);
        PlatUdpAddr from;
        i32 n;
        while ((n = PLAT_UdpReceive(dp.sock, &from, dp_Scratch, sizeof(dp_Scratch))) >= 0) {
            ByteReader r = BR_Reader(dp_Scratch, (u32)(n < (i32)sizeof(dp_Scratch) ? n : 0));
            u32 magic = BR_U32(&r);
            u8 kind = BR_U8(&r);
            u32 theirNonce = BR_U32(&r), session = BR_U32(&r);
            char name[32];
            BR_Name(&r, name, sizeof(name));
            if (!r.ok || magic != DP_MAGIC || kind != DPK_SESSION || theirNonce != nonce) continue;
            bool seen = false;
            for (u32 i = 0; i < net_Sessions.count; i++)
                seen |= DP_SameAddr(dp.found[i].addr, from) && dp.found[i].session == session;
            if (seen || net_Sessions.count >= 30) continue;
            NetSession& s = net_Sessions.entries[net_Sessions.count];
            memset(&s, 0, sizeof(s));
            for (i32 i = 0; name[i]; i++) s.name[i] = (char)toupper((u8)name[i]);
            memcpy(s.guid, &session, 4);
            memcpy(s.guid + 4, &from.ip, 4);
            memcpy(s.guid + 8, &from.port, 2);
            s.valid = 1;
            dp.found[net_Sessions.count++] = DpFound{from, session};
        }
        // Every named host has answered and nothing was broadcast: no need to wait out the rest.
        if (!lan && (i32)net_Sessions.count >= nTargets) break;
        elapsed = (i32)(PLAT_Milliseconds() - start);
    }
    return (i32)net_Sessions.count;
}

static i32 DP_CreateSession(const char* name) {
    if (dp.hosting || dp.joined) return 0;
    if (!DP_OpenSocket((u16)M_ClampedInt(dp_PortVar.value, 0, 65535))) {
        DP_OpenSocket(0);   // still able to search and join
        return 0;
    }
    DP_ForgetSession();
    snprintf(dp.sessionName, sizeof(dp.sessionName), "%s", name);
    dp.session = DP_Random();
    dp.nextId = 1;
    dp.hosting = 1;
    return 1;
}

static i32 DP_JoinSession(i32 n) {
    if (dp.hosting || dp.joined) return DP_Fail(DPERR_ALREADYINITIALIZED);
    if (dp.sock < 0) return DP_Fail(DPERR_INVALIDOBJECT);
    if (n < 0 || (u32)n >= net_Sessions.count) return DP_Fail(DPERR_INVALIDPARAMS);
    const DpFound target = dp.found[n];
    u32 nonce = DP_Random();
    DpOut req = DP_BeginGameRequest(DPK_JOIN);
    DP_PutU32(&req, target.session);
    DP_PutU32(&req, nonce);
    u8 reqBytes[64];
    i32 reqSize = req.size;
    memcpy(reqBytes, dp_Packet, (size_t)reqSize);
    u32 start = PLAT_Milliseconds();
    for (i32 elapsed = 0, lastSend = -DP_JOIN_RESEND_MS; elapsed < DP_JOIN_MS;) {
        if (PLAT_CloseSignalled()) break;
        if (elapsed - lastSend >= DP_JOIN_RESEND_MS) {
            PLAT_UdpSend(dp.sock, &target.addr, reqBytes, (size_t)reqSize);
            lastSend = elapsed;
        }
        PLAT_UdpWait(dp.sock, DP_RESEND_MS / 4);
        PlatUdpAddr from;
        i32 got;
        while ((got = PLAT_UdpReceive(dp.sock, &from, dp_Scratch, sizeof(dp_Scratch))) >= 0) {
            if (!DP_SameAddr(from, target.addr)) continue;
            ByteReader r = BR_Reader(dp_Scratch, (u32)(got < (i32)sizeof(dp_Scratch) ? got : 0));
            u32 magic = BR_U32(&r);
            u8 kind = BR_U8(&r);
            u32 theirNonce = BR_U32(&r);
            if (!r.ok || magic != DP_MAGIC || theirNonce != nonce) continue;
            if (kind == DPK_REFUSED) {
                SYS_Printf("UDP: the host refused the join\n");
                return DP_Fail(DPERR_UNAVAILABLE);
            }
            if (kind != DPK_WELCOME) continue;
            u32 session = BR_U32(&r), token = BR_U32(&r), id = BR_U32(&r);
            u8 count = BR_U8(&r);
            if (!r.ok || session != target.session || !id || count > DP_MAX_PLAYERS) continue;
            u32 ids[DP_MAX_PLAYERS];
            for (u8 i = 0; i < count; i++) ids[i] = BR_U32(&r);
            if (!r.ok) continue;
            u32 roster = BR_Left(&r) >= 4 ? BR_U32(&r) : 0;
            u32 server = BR_Left(&r) >= 4 ? BR_U32(&r) : 0;
            DP_ForgetSession();
            dp.host = target.addr;
            dp.hostServer = server;
            dp.session = session;
            dp.token = token;
            dp.clientId = id;   // taken by CreatePlayer
            dp.roster = roster;
            for (u8 i = 0; i < count; i++)
                if (ids[i] && ids[i] != id && !DP_Knows(ids[i])) dp.known[dp.knownCount++] = ids[i];
            snprintf(dp.sessionName, sizeof(dp.sessionName), "%s", net_Sessions.entries[n].name);
            dp.joined = 1;
            dp.hostHeard = dp.aliveSent = dp_Clock();
            return 1;
        }
        elapsed = (i32)(PLAT_Milliseconds() - start);
    }
    SYS_Printf("UDP: no answer to the join\n");
    return DP_Fail(DPERR_TIMEOUT);
}

static i32 DP_CreatePlayer(PlatEvent* event, i32 isServer) {
    PLAT_EventReset(event);
    if (dp.hosting) {
        u32& id = isServer ? dp.serverId : dp.clientId;
        if (id) return DP_Fail(DPERR_CANTCREATEPLAYER);
        id = dp.nextId++;
        (isServer ? dp.serverEvent : dp.clientEvent) = event;
        NET_AddNode(id, "noname", 1, isServer);
        DP_Announce(DPK_ADDED, id, nullptr);
        return 1;
    }
    // A member has one player, the client, whose id the host gave with its welcome.
    if (!dp.joined || isServer || !dp.clientId || dp.clientEvent) return DP_Fail(DPERR_CANTCREATEPLAYER);
    dp.clientEvent = event;
    NET_AddNode(dp.clientId, "noname", 1, 0);
    return 1;
}

static i32 DP_DestroyPlayer(u32 id) {
    if (dp.hosting) {
        if (DpMember* m = DP_MemberById(id)) {
            DP_DropMember(m, true);
            return 1;
        }
        if (id && (id == dp.serverId || id == dp.clientId)) {
            DP_Announce(DPK_REMOVED, id, nullptr);
            DPQ_Clear(DP_QueueOf(id));
            (id == dp.serverId ? dp.serverId : dp.clientId) = 0;
            return 1;
        }
        return DP_Fail(DPERR_INVALIDPLAYER);
    }
    if (dp.joined && id && id == dp.clientId) {
        DP_CloseSession();
        return 1;
    }
    return DP_Fail(DPERR_INVALIDPLAYER);
}

static i32 DP_EnumPlayers() {
    if (dp.serverId) NET_AddNode(dp.serverId, "noname", 1, 1);
    if (dp.clientId) NET_AddNode(dp.clientId, "noname", 1, 0);
    for (i32 i = 0; i < dp.memberCount; i++) NET_AddNode(dp.members[i].id, "noname", 0, 0);
    for (i32 i = 0; i < dp.knownCount; i++) NET_AddNode(dp.known[i], "noname", 0, DP_IsHostServer(dp.known[i]));
    return 1;
}

i32 NET_LobbyConnect() {
    SYS_Printf("No lobby: the UDP driver joins sessions only through slist and join\n");
    return 0;
}

NetDriver NetDrv_DirectPlay = {
    DP_Init, DP_Shutdown, DP_Send, DP_Receive, DP_Guaranteed, DP_DriverFlag, DP_MaxMessageSize, DP_TimeoutMs,
    DP_EnumProtocols, DP_OpenProtocol, DP_CloseProtocol, DP_EnumSessions, DP_CreateSession, DP_JoinSession,
    DP_CloseSession, DP_CreatePlayer, DP_DestroyPlayer, DP_EnumPlayers,
};
