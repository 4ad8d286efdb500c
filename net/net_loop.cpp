// The loopback driver: a server and a client in one process, each with a queue of datagrams
// stored as [u32 size][bytes]. It claims guaranteed delivery, so its queues grow rather than drop.
#include <cstdio>
#include <cstring>
#include "core/console.h"
#include "core/error.h"
#include "core/zone.h"
#include "net/net.h"
#include "platform/plat_event.h"

// Datagrams pass between a server node and a client node through two memory queues. Loop_Send
// picks the queue from the destination node, stores the record and sets that side's event.
// Loop_Receive is called with the local node, takes the oldest record from its queue and names the
// opposite node as the sender. A session is just a name and a flag, kept until it is closed or the
// driver shuts down. The functions are reached through the NetDrv_Loopback table, and Loop_Init
// has to run first because it allocates the queues.
constexpr i32 LOOP_QUEUE_SIZE = 8096;
constexpr i32 LOOP_QUEUE_LIMIT = 64 * LOOP_QUEUE_SIZE;   // a client that stops reading does not eat the zone

static MsgBuffer loop_ClientQueue, loop_ServerQueue;
static PlatEvent* loop_ClientEvent;
static PlatEvent* loop_ServerEvent;
static char loop_SessionName[32];
static u32 loop_SessionExists;

static i32 Loop_Init() {
    MSG_Alloc(&loop_ClientQueue, LOOP_QUEUE_SIZE);
    MSG_Alloc(&loop_ServerQueue, LOOP_QUEUE_SIZE);
    loop_SessionName[0] = 0;
    loop_SessionExists = 0;
    return 0;
}

static i32 Loop_Shutdown() {
    loop_SessionName[0] = 0;
    loop_SessionExists = 0;
    loop_ClientEvent = loop_ServerEvent = nullptr;   // the layer closes them
    return 0;
}

// Makes room for n more bytes, growing the queue; false when it would pass the limit.
static bool Loop_Reserve(MsgBuffer* q, i32 n) {
    // Compaction is tried before growth because bytes already read still take up room at the
    // front. Capacity then doubles until the record fits: with 8000 bytes queued and 1028 needed,
    // 8096 becomes 16192. Six doublings reach exactly the limit of 518144.
    if (MSG_Room(q) >= n) return true;
    MSG_Compact(q);
    if (MSG_Room(q) >= n) return true;
    i32 capacity = q->maxSize;
    while (capacity - q->size < n) capacity *= 2;
    if (capacity > LOOP_QUEUE_LIMIT) return false;
    u8* bigger = (u8*)MM_Malloc((u32)capacity, "COMBUFFER");
    // The copy starts at base, so it relies on the compaction above having moved the unread bytes
    // to the front.
    memcpy(bigger, q->base, q->size);
    MM_Free(q->base);
    q->base = bigger;
    q->maxSize = capacity;
    return true;
}

static i32 Loop_Send(u32, u32 to, const u8* bytes, i32 size, i32) {
    MsgBuffer* q;
    PlatEvent* event;
    if (to && to == net_ClientNode) {
        q = &loop_ClientQueue;
        event = loop_ClientEvent;
    } else if (to && to == net_ServerNode) {
        q = &loop_ServerQueue;
        event = loop_ServerEvent;
    } else {
        SYS_Printf("Unknown loopback address: %u\n", to);
        return 1;
    }
    // The extra 4 bytes are the length prefix. Room for prefix and payload is reserved together,
    // so a refused datagram leaves no half record behind.
    if (size < 0 || size > NetDrv_Loopback.MaxMessageSize() || !Loop_Reserve(q, 4 + size)) {
        SYS_Printf("Loopback: %d byte datagram for %u does not fit\n", size, to);
        CON_Printf("Loopback: %d byte datagram for %u does not fit\n", size, to);
        return 0;
    }
    MSG_WL(q, (u32)size);
    MSG_WBUF(q, bytes, (u32)size);
    // The event is set after the record is complete, since it is what makes the pump look at the
    // queue.
    PLAT_EventSet(event);
    return 1;
}

static i32 Loop_Receive(u32 node, u32* from, u8* buffer, i32* size) {
    MsgBuffer* q;
    u32 sender;
    if (node && node == net_ClientNode) {
        q = &loop_ClientQueue;
        sender = net_ServerNode;
    } else if (node && node == net_ServerNode) {
        q = &loop_ServerQueue;
        sender = net_ClientNode;
    } else {
        SYS_Printf("Loopback message from unknown address\n");
        SYS_Printf("c=%u  s=%u  dest=%u\n", net_ClientNode, net_ServerNode, node);
        return 0;
    }
    if (q->size == 0) return 0;
    i32 length = (i32)MSG_RL(q);
    // On entry size holds the capacity of the caller's buffer, and on success it is overwritten
    // with the datagram's length. The check must stay ahead of the copy.
    if (length > *size) SYS_Error("Message too big for buffer\n");
    memcpy(buffer, MSG_RB(q, (u32)length), (size_t)length);
    MSG_Compact(q);
    *size = length;
    *from = sender;
    return 1;
}

// A nonzero answer makes NET_Send hand reliable messages straight to Loop_Send, without sequence
// numbers, acknowledgements or resends.
static i32 Loop_Guaranteed() { return 1; }
static i32 Loop_DriverFlag() { return 1; }
static i32 Loop_MaxMessageSize() { return 1024; }
static i32 Loop_TimeoutMs() { return 5000; }

static i32 Loop_EnumProtocols() {
    static const u8 zero[16] = {};
    NET_AddProtocol("LOOPBACK", &NetDrv_Loopback, zero);
    return (i32)net_Protocols.count;
}

static i32 Loop_OpenProtocol(i32 n) {
    return n >= 0 && (u32)n < net_Protocols.count && net_Protocols.entries[n].driver == &NetDrv_Loopback;
}

static i32 Loop_Nothing() { return 0; }
static i32 Loop_DestroyPlayer(u32) { return 0; }

static i32 Loop_EnumSessions() {
    net_Sessions.count = 0;
    if (!loop_SessionExists) return 0;
    NetSession& s = net_Sessions.entries[0];
    memset(&s, 0, sizeof(s));
    memcpy(s.name, loop_SessionName, sizeof(s.name));
    s.valid = 1;
    net_Sessions.count = 1;
    return 1;
}

static i32 Loop_CreateSession(const char* name) {
    if (loop_SessionExists) return 0;
    // A name longer than 31 characters is cut, and the stored copy is still terminated.
    snprintf(loop_SessionName, sizeof(loop_SessionName), "%s", name);
    loop_SessionExists = 1;
    return 1;
}

static i32 Loop_JoinSession(i32) { return loop_SessionExists ? 1 : 0; }

static i32 Loop_CloseSession() {
    loop_SessionName[0] = 0;
    loop_SessionExists = 0;
    return 0;
}

static i32 Loop_CreatePlayer(PlatEvent* event, i32 isServer) {
    PLAT_EventReset(event);
    if (isServer) {
        // The event is stored before the node is added, so a datagram sent to the new node finds
        // an event to set.
        loop_ServerEvent = event;
        NET_AddNode(LOOP_SERVER_NODE, "server", 1, 1);
    } else {
        loop_ClientEvent = event;
        NET_AddNode(LOOP_CLIENT_NODE, "client", 1, 0);
    }
    return 1;
}

static i32 Loop_EnumPlayers() {
    // Adding a node that already has a slot returns at once in NET_AddNode, so repeated
    // enumeration does not duplicate players.
    if (net_ServerNode) NET_AddNode(net_ServerNode, "server", 1, 1);
    if (net_ClientNode) NET_AddNode(net_ClientNode, "client", 1, 0);
    return 1;
}

// The entries are matched by position, so their order must follow the fields of NetDriver.
NetDriver NetDrv_Loopback = {
    Loop_Init, Loop_Shutdown, Loop_Send, Loop_Receive, Loop_Guaranteed, Loop_DriverFlag,
    Loop_MaxMessageSize, Loop_TimeoutMs, Loop_EnumProtocols, Loop_OpenProtocol, Loop_Nothing,
    Loop_EnumSessions, Loop_CreateSession, Loop_JoinSession, Loop_CloseSession, Loop_CreatePlayer,
    Loop_DestroyPlayer, Loop_EnumPlayers,
};
