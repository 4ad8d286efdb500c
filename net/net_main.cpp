// The network layer: one send path, reliable in-order delivery over drivers that lack it, the pump
// into the server and client inboxes, and the end of a session.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/sys.h"
#include "net/net.h"
#include "net/net_dp.h"
#include "platform/plat_event.h"
#include "platform/platform.h"
#include "server/server.h"

// Messages travel between local and remote nodes through whichever driver is selected. NET_Send
// passes a message straight on, or numbers, stores and wraps it when the driver gives no
// guarantee. NET_Service pumps datagrams through NET_ProcessPacket into the inboxes, then resends
// overdue records and expires stalled joins. The handlers take messages from the inboxes and may
// end the session, so net_Driver is tested again after steps that can run them. NET_Init must come
// first, and NET_Reset waits for outstanding records before it tears the session down.
NetDriver* net_Driver = nullptr;
u32 net_InSession = 0;
u32 net_Ready = 0;
u32 net_ServerNode = 0, net_ClientNode = 0;
PlatEvent* net_ServerEvent = nullptr;
PlatEvent* net_ClientEvent = nullptr;
f32 net_Time = 0;
MsgBuffer net_SendBuffer, net_ReceiveBuffer;
// Indexed by the local node's slot first and the peer's slot second, for both sending and
// receiving. One entry therefore holds the next number to send to that peer and the next one
// expected from it.
SeqState net_SeqTable[16][16];
// Deadlines, join silence and delayed packets are all timed through this pointer, so replacing the
// function moves them together.
f64 (*net_Clock)() = SYS_FloatTime;

// Every received datagram lands here, apart from the buffers messages are built in.
static MsgBuffer net_PumpBuffer;

static ConVar net_debug, net_noack, net_nosend, net_timeoutlength, net_temp, net_graph, net_graphheight,
    net_graphrange, net_graphcolor, net_latency;

// The queued structs carry a data pointer. Popping hands that pointer to the caller without
// freeing it, while NET_DropInboxes frees the data of messages still queued.
static std::deque<NetMsg> net_ServerInbox, net_ClientInbox;

// ---- Timeout set: ordered by deadline, equal deadlines in insertion order, one cursor ----

static std::vector<TimeoutRec> to_Set;
static size_t to_Cursor = 0;

// Stepping past equal deadlines keeps their insertion order: a new 2 put into 1, 2, 2, 3 lands at
// index 3. A record inserted exactly at the cursor becomes the current one.
void TO_Insert(const TimeoutRec* rec) {
    size_t at = 0;
    while (at < to_Set.size() && to_Set[at].deadline <= rec->deadline) at++;
    to_Set.insert(to_Set.begin() + (ptrdiff_t)at, *rec);
    if (at < to_Cursor) to_Cursor++;   // the cursor keeps standing on its record
}

// Doubles as the test for pending records, since it returns 0 when the set is empty.
i32 TO_First() {
    to_Cursor = 0;
    return !to_Set.empty();
}

i32 TO_Get(TimeoutRec* out) {
    if (to_Cursor >= to_Set.size()) return 0;
    *out = to_Set[to_Cursor];
    return 1;
}

void TO_Next() {
    if (to_Cursor < to_Set.size()) to_Cursor++;
}

void TO_EraseCurrent() {
    // The erase leaves the cursor on the following record, so a caller must not also call TO_Next
    // or it would skip one. The packet is not freed here; it still belongs to the copy fetched
    // with TO_Get.
    if (to_Cursor < to_Set.size()) to_Set.erase(to_Set.begin() + (ptrdiff_t)to_Cursor);
}

i32 TO_Count() { return (i32)to_Set.size(); }

// Discards every pending record addressed to node, with its packet.
static void TO_DiscardTo(u32 node) {
    // The index moves on only when a record is kept, because an erase shifts the next one into the
    // same place.
    for (size_t i = 0; i < to_Set.size();) {
        if (to_Set[i].to == node) {
            MM_Free(to_Set[i].packet);
            to_Set.erase(to_Set.begin() + (ptrdiff_t)i);
        } else {
            i++;
        }
    }
    // Erasures may have happened on either side of the cursor, so it goes back to the start
    // instead of being adjusted.
    to_Cursor = 0;
}

// ---- Hold and latency lists, one per local receiving node ----

constexpr i32 NET_MAX_DATAGRAM = 1024;

// A reliable record that arrived ahead of its turn. The data is the payload alone, since the
// wrapper header has been read by the time it is stored.
struct HeldMessage {
    u32 sequence;
    u32 sender;
    u8 data[NET_MAX_DATAGRAM];
    u32 size;
    HeldMessage* next;
};

// A raw datagram kept back by the latency setting, header included, so it can later go through
// NET_ProcessPacket as if it had just arrived.
struct DelayedPacket {
    u32 sender;
    f32 due;
    u8 data[NET_MAX_DATAGRAM];
    u32 size;
    DelayedPacket* next;
};

// Both arrays are indexed by the result of NET_ListOf: 0 for the server node, 1 for the client
// node.
static HeldMessage* net_Held[2];
static DelayedPacket* net_Delayed[2];

// 0 for the server node, 1 for the client node, -1 for any other.
static i32 NET_ListOf(u32 node) {
    if (node && node == net_ServerNode) return 0;
    if (node && node == net_ClientNode) return 1;
    return -1;
}

// The same, with a debug line for a node that has left.
static i32 NET_LocalList(u32 node) {
    i32 list = NET_ListOf(node);
    if (list < 0) LOG_LIMITED(SYS_Printf, "dest(%u) no longer in game\n", node);
    return list;
}

static void NET_Fill(MsgBuffer* out, const u8* bytes, u32 size) {
    MSG_Clear(out);
    MSG_WBUF(out, bytes, size);
}

// Each sender has a share of its own: one that floods the list refuses only its own records.
i32 NET_QueueHeld(u32 sender, u32 node, u32 sequence, MsgBuffer* buf) {
    i32 list = NET_LocalList(node);
    if (list < 0) return 0;
    i32 count = 0;
    // Walking the links instead of the records leaves tail at the final null link, where the new
    // record is attached. The same pass finds duplicates and counts this sender's records.
    HeldMessage** tail = &net_Held[list];
    for (; *tail; tail = &(*tail)->next) {
        if ((*tail)->sender != sender) continue;
        // A duplicate counts as held, so the caller acknowledges it again and the sender stops
        // resending.
        if ((*tail)->sequence == sequence) return 1;
        count++;
    }
    if (count >= NET_MAX_HELD) return 0;
    if (buf->size > NET_MAX_DATAGRAM) {
        LOG_LIMITED_BY(sender, SYS_Printf, "NET_QueueHeld: %d byte message too large to hold\n", buf->size);
        return 0;
    }
    HeldMessage* h = (HeldMessage*)MM_Malloc(sizeof(HeldMessage), "qmessage");
    h->sequence = sequence;
    h->sender = sender;
    h->size = (u32)buf->size;
    // Reading moves the cursor forward and shrinks size, so this copies just the unread part.
    memcpy(h->data, buf->base + buf->cursor, h->size);
    h->next = nullptr;
    *tail = h;
    return 1;
}

i32 NET_TakeHeld(u32 sender, u32 node, u32 sequence, MsgBuffer* out) {
    i32 list = NET_LocalList(node);
    if (list < 0) return 0;
    for (HeldMessage** link = &net_Held[list]; *link; link = &(*link)->next) {
        HeldMessage* h = *link;
        if (h->sender != sender || h->sequence != sequence) continue;
        // The payload is copied out before the record is unlinked and freed, so out stays valid
        // afterwards. NET_ProcessPacket passes the buffer it has just delivered and cleared.
        NET_Fill(out, h->data, h->size);
        *link = h->next;
        MM_Free(h);
        return 1;
    }
    return 0;
}

i32 NET_HeldCount(u32 node) {
    // Uses NET_ListOf, so asking about a node that is gone gives 0 without a debug line.
    i32 list = NET_ListOf(node);
    i32 n = 0;
    if (list >= 0)
        for (HeldMessage* h = net_Held[list]; h; h = h->next) n++;
    return n;
}

// A sender that left takes its held records with it.
static void NET_FreeHeldFrom(u32 sender) {
    // Both receiving lists are searched, because a sender may have records waiting at the server
    // and at the client. After a removal the link stays put, as it already points at the next
    // record.
    for (HeldMessage*& head : net_Held) {
        for (HeldMessage** link = &head; *link;) {
            HeldMessage* h = *link;
            if (h->sender != sender) {
                link = &h->next;
                continue;
            }
            *link = h->next;
            MM_Free(h);
        }
    }
}

void NET_LatencyQueue(u32 sender, u32 node, f32 due, MsgBuffer* buf) {
    i32 list = NET_LocalList(node);
    if (list < 0) return;
    if (buf->size > NET_MAX_DATAGRAM) {
        LOG_LIMITED_BY(sender, SYS_Printf, "NET_LatencyQueue: %d byte datagram dropped\n", buf->size);
        return;
    }
    DelayedPacket* d = (DelayedPacket*)MM_Malloc(sizeof(DelayedPacket), "qmessage");
    d->sender = sender;
    d->due = due;
    d->size = (u32)buf->size;
    memcpy(d->data, buf->base + buf->cursor, d->size);
    d->next = nullptr;
    // Packets are appended in order of arrival, not sorted by due time.
    DelayedPacket** tail = &net_Delayed[list];
    while (*tail) tail = &(*tail)->next;
    *tail = d;
}

i32 NET_LatencyTake(u32* sender, u32 node, f32 now, MsgBuffer* out) {
    i32 list = NET_LocalList(node);
    if (list < 0) return 0;
    for (DelayedPacket** link = &net_Delayed[list]; *link; link = &(*link)->next) {
        DelayedPacket* d = *link;
        // The search goes on past packets that are not due, since the latency may have changed
        // between arrivals. One due at 10.5 does not block a later one due at 10.2.
        if (d->due > now) continue;
        *sender = d->sender;
        NET_Fill(out, d->data, d->size);
        *link = d->next;
        MM_Free(d);
        return 1;
    }
    return 0;
}

static void NET_FreeLists() {
    for (i32 i = 0; i < 2; i++) {
        // The head moves to the next record before the current one is freed.
        while (HeldMessage* h = net_Held[i]) {
            net_Held[i] = h->next;
            MM_Free(h);
        }
        while (DelayedPacket* d = net_Delayed[i]) {
            net_Delayed[i] = d->next;
            MM_Free(d);
        }
    }
}

// ---- Inboxes ----

void NET_QueueServerMsg(const NetMsg* msg) { net_ServerInbox.push_back(*msg); }
void NET_QueueClientMsg(const NetMsg* msg) { net_ClientInbox.push_back(*msg); }

static i32 NET_Pop(std::deque<NetMsg>& q, NetMsg* out) {
    if (q.empty()) return 0;
    *out = q.front();
    q.pop_front();
    return 1;
}

i32 NET_PopServerMsg(NetMsg* out) { return NET_Pop(net_ServerInbox, out); }
i32 NET_PopClientMsg(NetMsg* out) { return NET_Pop(net_ClientInbox, out); }

void NET_DropInboxes() {
    for (std::deque<NetMsg>* q : {&net_ServerInbox, &net_ClientInbox}) {
        for (NetMsg& m : *q) free(m.data);
        q->clear();
    }
}

// ---- Joins in progress ----

// A remote node on a host until it becomes a player; a peer that holds a place without a word of
// the game for this long loses it.
constexpr f64 NET_JOIN_SILENCE = 5;
// A node of 0 marks a free entry. The heard time is in seconds on net_Clock.
struct PendingJoin {
    u32 node;
    f64 heard;
};
static PendingJoin net_Joins[MAX_PLAYERS];

static void NET_ForgetJoin(u32 node) {
    for (PendingJoin& j : net_Joins)
        if (j.node == node) j = PendingJoin{};
}

static void NET_TrackJoin(u32 node) {
    // Any older entry for the node is cleared first, so a node holds at most one. If the table is
    // full the node goes untracked and is not timed out.
    NET_ForgetJoin(node);
    for (PendingJoin& j : net_Joins) {
        if (j.node) continue;
        j = PendingJoin{node, net_Clock()};
        return;
    }
}

static void NET_HeardFrom(u32 node) {
    for (PendingJoin& j : net_Joins)
        if (j.node == node) j.heard = net_Clock();
}

static void NET_DropNode(u32 node);
static void NET_RunHandlers();

// Only a running server makes a node a player.
static void NET_CheckJoins() {
    if (!sv_Active) return;
    f64 now = net_Clock();
    for (PendingJoin& j : net_Joins) {
        if (!j.node) continue;
        // A slot of -1 means the node has already left. That entry is cleared just like one whose
        // node has become an active player.
        i32 slot = P_NodeExists((i32)j.node) ? P_NodeIndex((i32)j.node) : -1;
        if (slot < 0 || p_Players[slot].active) {
            j = PendingJoin{};
            continue;
        }
        // A node last heard at 100.0 is still kept at 104.9 and loses its place at 105.0.
        if (now - j.heard < NET_JOIN_SILENCE) continue;
        u32 node = j.node;
        // The entry is cleared before the calls below, because the handlers can pump the network
        // again and would otherwise come upon the same expired join.
        j = PendingJoin{};
        LOG_LIMITED(SYS_Printf, "NET: node %u never completed its join: its place is freed\n", node);
        if (net_Driver == &NetDrv_DirectPlay) DP_BarJoins(node);
        net_Driver->DestroyPlayer(node);
        // Messages already queued are handled while the sender still has its slot, and only then
        // is the node dropped.
        NET_RunHandlers();
        NET_DropNode(node);
        if (!net_Driver) return;
    }
}

// ---- Nodes ----

static void NET_ResetSeqToward(i32 peer) {
    // Slots are reused, so both counters restart at zero for each local player. Otherwise a new
    // peer's first record, number 0, would look like an old duplicate and never be delivered.
    for (i32 a = 0; a < MAX_PLAYERS; a++)
        if (p_Players[a].inUse && p_Players[a].local) net_SeqTable[a][peer] = SeqState{0, 0};
}

void NET_AddNode(u32 node, const char*, i32 local, i32 isServer) {
    // A node that already has a slot is left alone, so its sequence numbers are not reset in the
    // middle of a session.
    if (P_NodeExists((i32)node)) return;
    P_AddSlot((i32)node, local, isServer);
    // P_AddSlot's outcome is read by looking the node up again; if it is still unknown, no slot
    // was free.
    if (!P_NodeExists((i32)node)) {
        LOG_LIMITED(SYS_Printf, "NET_AddNode: no free slot for node %u\n", node);
        return;
    }
    NET_ResetSeqToward(P_NodeIndex((i32)node));
    // A local node becomes this process's server or client address. A remote node is put under
    // join supervision only when there is a local server node.
    if (local) (isServer ? net_ServerNode : net_ClientNode) = node;
    else if (net_ServerNode) NET_TrackJoin(node);
}

static void NET_RunHandlers() {
    CL_HandleMsgs();
    SV_HandleMsgs();
}


static void NET_DropNode(u32 node) {
    if (P_NodeExists((i32)node)) {
        // The slot index is needed to reset the numbers, so this must come before P_RemoveNode.
        NET_ResetSeqToward(P_NodeIndex((i32)node));
        P_RemoveNode((i32)node);
        // A client whose server went has no game left: it leaves at its next handling.
        if (node == cl_ServerNode && !sv_Active && net_ClientNode) CL_ServerLost();
    }
    // These clean-ups go by node number, so they also run for a node that no longer has a slot.
    TO_DiscardTo(node);
    NET_FreeHeldFrom(node);
    NET_ForgetJoin(node);
}

void NET_RemoveNode(u32 node) {
    // Queued messages from the node are handled before its slot disappears, since the slot index
    // is looked up from the node.
    NET_RunHandlers();
    NET_DropNode(node);
}

// ---- Sending ----

i32 NET_MaxMessageSize() { return net_Driver ? net_Driver->MaxMessageSize() : 0; }

// Builds the 7 byte header, one byte of flags, four of sequence and two of length, followed by the
// payload. A 100 byte message leaves as 107 bytes. The caller picks the buffer, and its old
// contents are lost.
static void NET_SendWrapper(u32 from, u32 to, u32 sequence, const u8* bytes, u32 size, MsgBuffer* buf) {
    MSG_Clear(buf);
    MSG_WC(buf, NF_RELIABLE);
    MSG_WL(buf, sequence);
    MSG_WS(buf, (i32)size);
    MSG_WBUF(buf, bytes, size);
    if (buf->overflowed) return;   // refused before it was stored: cannot happen for stored records
    net_Driver->Send(from, to, buf->base, buf->size, 0);
}

void NET_Send(u32 from, u32 to, MsgBuffer* message, i32 reliable) {
    if (!net_Driver) return;
    // Leaves room for the 7 byte wrapper: a driver maximum of 1024 allows 1014 bytes, or 1021 once
    // wrapped.
    i32 limit = net_Driver->MaxMessageSize() - 10;
    if (message->size > limit) SYS_Error("%d byte message too long\n", message->size);
    if (message->overflowed) {
        LOG_LIMITED(SYS_Printf, "NET_Send: overflowed message of %d bytes not sent\n", message->size);
        return;
    }
    // Outside a session, or when a node addresses itself, the message is dropped without a log
    // line. NET_SendToAll relies on this to skip the sender's own slot.
    if (!net_InSession || from == to) return;
    const u8* bytes = message->base + message->cursor;
    if (!reliable) {
        net_Driver->Send(from, to, bytes, message->size, 0);
        return;
    }
    if (net_Driver->GuaranteedSupported()) {
        net_Driver->Send(from, to, bytes, message->size, 1);
        return;
    }
    // Both buffers are checked because the first send is built in net_SendBuffer and resends in
    // msg_General. A record that fitted only one of them could not be sent again.
    if (7 + message->size > net_SendBuffer.maxSize || 7 + message->size > msg_General.maxSize) {
        if (LOG_LIMITED(SYS_Printf, "NET_Send: %d byte reliable message too large for the wrapper\n", message->size))
            CON_Printf("NET_Send: %d byte reliable message too large for the wrapper\n", message->size);
        return;
    }
    // Both ends need a slot, since the sequence table is indexed by slot.
    if (!P_NodeExists((i32)from) || !P_NodeExists((i32)to)) {
        LOG_LIMITED(SYS_Printf, "NET_Send: reliable message between unknown nodes %u and %u dropped\n", from, to);
        return;
    }
    f32 now = (f32)net_Clock();
    net_Time = now;
    SeqState& seq = net_SeqTable[P_NodeIndex((i32)from)][P_NodeIndex((i32)to)];
    TimeoutRec rec{};
    rec.deadline = now + net_timeoutlength.value;
    rec.from = from;
    rec.to = to;
    // Numbers are counted per pair of sender and receiver, so traffic to one peer leaves no gaps
    // in what another expects.
    rec.sequence = seq.outgoing++;
    rec.size = (u32)message->size;
    // The record owns a copy of the payload, because the caller may reuse its buffer before the
    // acknowledgement arrives. An empty message still gets one byte, so packet is a real
    // allocation.
    rec.packet = (u8*)MM_Malloc(rec.size ? rec.size : 1, "timeoutmes");
    memcpy(rec.packet, bytes, rec.size);
    // The record is stored before anything is sent, so a lost datagram is already due for a
    // resend.
    TO_Insert(&rec);
    // Skips the first send of one message and switches itself off. The stored record goes out at
    // its deadline, which exercises the resend path.
    if (net_nosend.value != 0) {
        net_nosend.value = 0;
        SYS_Printf("Dropped packet %u\n", rec.sequence);
        return;
    }
    NET_SendWrapper(from, to, rec.sequence, rec.packet, rec.size, &net_SendBuffer);
}

void NET_SendToServer(MsgBuffer* buf, i32 reliable) {
    // Only the first slot marked as the server gets the message; with no such slot nothing is
    // sent.
    for (const PlayerSlot& slot : p_Players) {
        if (!slot.inUse || !slot.server) continue;
        NET_Send(net_ClientNode, (u32)slot.node, buf, reliable);
        return;
    }
}

void NET_SendToClients(MsgBuffer* buf, i32 reliable) {
    for (const PlayerSlot& slot : p_Players)
        if (slot.active && !slot.server) NET_Send(net_ServerNode, (u32)slot.node, buf, reliable);
}

void NET_SendToAll(MsgBuffer* buf, i32 reliable, u32 from) {
    for (const PlayerSlot& slot : p_Players)
        if (slot.inUse) NET_Send(from, (u32)slot.node, buf, reliable);
}

// ---- Receiving ----

static void NET_SendAck(u32 local, u32 peer, u32 sequence) {
    // Five bytes, flags and sequence, sent without a record of their own. If one is lost, the peer
    // resends and the duplicate is acknowledged again. msg_General is overwritten, so nothing may
    // be under construction in it here.
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, NF_ACK);
    MSG_WL(&msg_General, sequence);
    net_Driver->Send(local, peer, msg_General.base, msg_General.size, 0);
}

// Files the plain datagram at the buffer's cursor into the inbox of the receiving node.
static void NET_Deliver(MsgBuffer* buf, u32 from, u32 to) {
    // The shortest useful datagram is the flags byte and one byte of message.
    if (buf->size < 2) {
        LOG_LIMITED_BY(from, SYS_Printf, "NET: %d byte datagram from %u without a message dropped\n", buf->size, from);
        return;
    }
    NET_HeardFrom(from);   // records held out of order do not count: a peer may send only those
    u8 flags = (u8)MSG_RC(buf);
    i32 slot = P_NodeIndex((i32)from);
    if (to == net_ClientNode) CL_QueueMessage(slot, from, buf, flags);
    else SV_QueueMessage(slot, from, buf, flags);
}

// The tests' debug topic logs each reliable record as it is delivered, in order.
static void NET_DeliverReliable(MsgBuffer* buf, u32 from, u32 to, u32 sequence) {
    if (sys_DebugTopics & DT_NETRELIABLE) SYS_Printf("NET: reliable %u from %u to %u\n", sequence, from, to);
    NET_Deliver(buf, from, to);
    MSG_Clear(buf);
}

// Takes one datagram from a known peer to a local node and sorts it by its first byte: plain,
// acknowledgement or reliable. Reliable records are compared with the expected number, then
// delivered, acknowledged again as duplicates, or held until the gap closes. The buffer is used up
// along the way, and held records are read back into it.
void NET_ProcessPacket(MsgBuffer* buf, u32 from, u32 to) {
    if (!P_NodeExists((i32)from)) {
        LOG_LIMITED_BY(from, SYS_Printf, "INFO: message from invalid player\n");
        MSG_Clear(buf);
        return;
    }
    if (!to || (to != net_ServerNode && to != net_ClientNode) || !P_NodeExists((i32)to)) {
        LOG_LIMITED_BY(from, SYS_Printf, "dest(%u) no longer in game\n", to);
        MSG_Clear(buf);
        return;
    }
    if (buf->size < 1) return;
    // The flags are only peeked at, because NET_Deliver reads the same byte itself for a plain
    // datagram.
    u8 flags = buf->base[buf->cursor];
    if (!(flags & 1)) {
        NET_Deliver(buf, from, to);
        MSG_Clear(buf);
        return;
    }
    // An acknowledgement needs 5 bytes and a wrapper 7. Checking first keeps the header reads
    // below inside the datagram.
    i32 header = (flags & 2) ? 5 : 7;
    if (buf->size < header) {
        LOG_LIMITED_BY(from, SYS_Printf, "NET: %d byte %s from %u dropped\n", buf->size,
                       (flags & 2) ? "acknowledgement" : "wrapper", from);
        MSG_Clear(buf);
        return;
    }
    MSG_RC(buf);
    u32 sequence = MSG_RL(buf);
    if (flags & 2) {
        // Only the record the receiving node sent: another local node may wait on the same number.
        for (size_t i = 0; i < to_Set.size();) {
            if (to_Set[i].to == from && to_Set[i].from == to && to_Set[i].sequence == sequence) {
                MM_Free(to_Set[i].packet);
                to_Set.erase(to_Set.begin() + (ptrdiff_t)i);
                // An erase in front of the cursor shifts the later records down, and the cursor
                // follows so that it stays on the same record.
                if (i < to_Cursor) to_Cursor--;
            } else {
                i++;
            }
        }
        MSG_Clear(buf);
        return;
    }
    i32 length = (i16)MSG_RS(buf);
    if (length != buf->size)
        LOG_LIMITED_BY(from, SYS_Printf, "msgSize=%d  used=%d (Must be a packed packet!!)\n", length, buf->size);
    // The table is indexed from the receiving side, local slot first, which mirrors how NET_Send
    // picks its entry.
    SeqState& seq = net_SeqTable[P_NodeIndex((i32)to)][P_NodeIndex((i32)from)];
    // With 5 expected, early records 6 and 7 are held. When 5 arrives it is delivered, then 6 and
    // 7 come out of the list, and 8 is expected next.
    if (sequence == seq.expected) {
        f32 v = net_noack.value;   // rounded, without converting a huge typed value
        // Mode 1 discards the record with no acknowledgement and leaves the expected number alone,
        // so the resend is taken as new. Mode 2 delivers it without an acknowledgement, so the
        // resend arrives as a duplicate. Each mode acts once and then resets.
        i32 noack = v >= 0.5f && v < 1.5f ? 1 : v >= 1.5f && v < 2.5f ? 2 : 0;
        if (noack == 1) {
            NET_LogPacket("NETSIM: Dropped Packet %d\n", (i32)sequence);
            SYS_Printf("NETSIM: Dropped Packet %d\n", (i32)sequence);
            MSG_Clear(buf);
            net_noack.value = 0;
            return;
        }
        if (noack == 2) {
            NET_LogPacket("NETSIM: Dropped ACK %d\n", (i32)sequence);
            SYS_Printf("NETSIM: Dropped ACK %d\n", (i32)sequence);
            net_noack.value = 0;
        } else {
            NET_SendAck(to, from, sequence);
        }
        NET_DeliverReliable(buf, from, to, seq.expected++);
        while (NET_TakeHeld(from, to, seq.expected, buf)) NET_DeliverReliable(buf, from, to, seq.expected++);
    } else if (sequence < seq.expected) {
        // A duplicate usually means the earlier acknowledgement was lost. Without another one the
        // sender would go on resending and finally drop this node.
        NET_SendAck(to, from, sequence);
        MSG_Clear(buf);
    } else {
        // Acknowledged only if it was stored. A refused record stays with its sender, which offers
        // it again after its timeout.
        if (NET_QueueHeld(from, to, sequence, buf)) NET_SendAck(to, from, sequence);
        else LOG_LIMITED_BY(from, SYS_Printf, "Exceeded max queue size - ignoring\n");
        MSG_Clear(buf);
    }
}

// Reads up to 64 datagrams for one local node; the event stays set when more may be waiting.
static void NET_PumpNode(PlatEvent* event, u32 node, f32 now, bool resignal) {
    if (!event || !PLAT_EventIsSet(event)) return;
    i32 rounds = 0;
    for (; rounds < 64; rounds++) {
        MSG_Clear(&net_PumpBuffer);
        // Passed to the driver as the capacity of the buffer and returned as the length of the
        // datagram.
        i32 size = net_PumpBuffer.maxSize;
        u32 from = 0;
        i32 r = net_Driver->Receive(node, &from, net_PumpBuffer.base, &size);
        // A result of 2 brings no datagram to process, but the driver may have more, so reading
        // continues and the round still counts towards the 64.
        if (r == 2) {
            if (!net_Driver) return;   // the node it removed ended the session
            continue;
        }
        if (r != 1) break;
        if (size < 0 || size > net_PumpBuffer.maxSize) {
            LOG_LIMITED(SYS_Printf, "NET_Service: driver gave %d bytes for a %d byte buffer\n", size,
                        net_PumpBuffer.maxSize);
            continue;
        }
        net_PumpBuffer.size = size;
        // With latency set, the datagram is copied into the delay list and NET_Service processes
        // it once it is due.
        if (net_latency.value == 0) NET_ProcessPacket(&net_PumpBuffer, from, node);
        else NET_LatencyQueue(from, node, now + net_latency.value, &net_PumpBuffer);
        if (!net_Driver) return;   // a handler ended the session
    }
    if (rounds == 64 && resignal) PLAT_EventSet(event);
    else PLAT_EventReset(event);
}

static void NET_Resend(f32 now) {
    // Each record is resent at most once per pass, even where the float clock is too coarse to
    // move its deadline past now.
    size_t budget = to_Set.size();
    TO_First();
    TimeoutRec rec;
    while (budget-- && TO_Get(&rec)) {
        // The set is ordered by deadline, so the first record that is not yet due ends the pass.
        if (now < rec.deadline) return;
        TO_EraseCurrent();
        // tries counts resends only, which is why the log adds one for the first send. This record
        // is already out of the set, so its packet is freed here and TO_DiscardTo deals with the
        // others.
        if (rec.tries >= NET_MAX_RESENDS) {
            MM_Free(rec.packet);
            LOG_LIMITED(SYS_Printf, "NET: node %u acknowledged nothing of %d sends: it is dropped\n", rec.to,
                        rec.tries + 1);
            // Its other records go first: the handlers below pump again and would give up on it twice.
            TO_DiscardTo(rec.to);
            // The driver's session entry goes too, so the peer is told and is no ghost.
            if (rec.to != net_ServerNode && rec.to != net_ClientNode) net_Driver->DestroyPlayer(rec.to);
            NET_RunHandlers();
            NET_DropNode(rec.to);
            // The handlers may have changed the set or ended the session, so the pass stops here
            // and later calls of NET_Service pick up what remains.
            return;
        }
        NET_SendWrapper(rec.from, rec.to, rec.sequence, rec.packet, rec.size, &msg_General);
        // Counted from now as well, so a long stall (a map load) is not taken for 25 lost resends.
        f32 interval = net_timeoutlength.value;
        // With a timeout of 2, a record due at 10 and reached at 40 is next due at 42, not at 12.
        // The stall costs one try instead of many.
        rec.deadline = rec.deadline + interval > now + interval ? rec.deadline + interval : now + interval;
        rec.tries++;
        // The packet pointer goes back into the set with the record, so it must not be freed on
        // this path.
        TO_Insert(&rec);
    }
}

void NET_Service(const char*) {
    if (!net_Driver) return;
    if (net_Driver == &NetDrv_DirectPlay) DP_Service();   // its socket has no one else to watch it
    // Drivers differ in their largest message, so the buffer grows to match before it is offered
    // to Receive.
    i32 largest = net_Driver->MaxMessageSize();
    if (largest > net_PumpBuffer.maxSize) MSG_Alloc(&net_PumpBuffer, (u32)largest);
    f32 now = (f32)net_Clock();
    net_Time = now;
    // The server node is pumped before the client node. Both use net_PumpBuffer, so one must have
    // finished with it before the other starts.
    NET_PumpNode(net_ServerEvent, net_ServerNode, now, true);
    if (!net_Driver) return;
    NET_PumpNode(net_ClientEvent, net_ClientNode, now, !demo_Playing);
    if (!net_Driver) return;
    NET_Resend(now);
    if (!net_Driver) return;
    NET_CheckJoins();
    if (!net_Driver) return;
    if (net_latency.value != 0) {
        u32 from;
        // The node is tested on each round because it becomes 0 when the session ends.
        while (net_ServerNode && NET_LatencyTake(&from, net_ServerNode, now, &net_PumpBuffer))
            NET_ProcessPacket(&net_PumpBuffer, from, net_ServerNode);
        while (net_ClientNode && NET_LatencyTake(&from, net_ClientNode, now, &net_PumpBuffer))
            NET_ProcessPacket(&net_PumpBuffer, from, net_ClientNode);
    }
}

void NET_WaitForTraffic(f64 seconds) {
    // Rounds up so a short wait does not turn into none: 0.0005 seconds becomes 1 ms, while 0
    // stays 0 and returns at once.
    i32 ms = (i32)(seconds * 1000 + 0.999);
    if (ms <= 0) return;
    if (net_Driver == &NetDrv_DirectPlay && DP_LocalPort()) {
        if (DP_Wait(ms)) NET_Service("Wait");   // acknowledged now, handled at the next frame
        return;
    }
    PLAT_Sleep((u32)ms);
}

void NET_DiscardPending() {
    // The set owns the packets, so they are freed before the records are cleared.
    for (TimeoutRec& r : to_Set) MM_Free(r.packet);
    to_Set.clear();
    to_Cursor = 0;
}

void NET_SignalEvents() {
    PLAT_EventSet(net_ServerEvent);
    PLAT_EventSet(net_ClientEvent);
}

void NET_Frame() {}
void NET_LogMsg(const char*, ...) {}
void NET_LogPacket(const char*, ...) {}
void NET_LogMark(const char*, ...) {}

// ---- Start-up and the end of a session ----

void NET_Init() {
    // Stays 0 during set-up; NET_Reset sets it to 1 at its end.
    net_Ready = 0;
    MSG_Alloc(&net_SendBuffer, 1024);
    MSG_Alloc(&net_ReceiveBuffer, 1024);
    MSG_Alloc(&net_PumpBuffer, 1024);
    NET_RegisterCommands();
    CON_AddVariable(&net_debug, "net_debug", 0, 0);
    CON_AddVariable(&net_noack, "net_noack", 0, 0);
    CON_AddVariable(&net_nosend, "net_nosend", 0, 0);
    CON_AddVariable(&net_timeoutlength, "net_timeoutlength", 2, 0);
    // The lower bound keeps a resend deadline from being set at or before the moment of sending.
    CON_ClampVariable(&net_timeoutlength, 0.01f, 10);
    CON_AddVariable(&net_temp, "net_temp", 0, 0);
    CON_AddVariable(&net_graph, "net_graph", 0, 0);
    CON_AddVariable(&net_graphheight, "net_graphheight", 50, 0);
    CON_ClampVariable(&net_graphheight, 10, 2000);
    CON_AddVariable(&net_graphrange, "net_graphrange", 1000, 0);
    CON_ClampVariable(&net_graphrange, 1, 100000);
    CON_AddVariable(&net_graphcolor, "net_graphcolor", 140, 0);
    CON_ClampVariable(&net_graphcolor, 0, 255);
    CON_AddVariable(&net_latency, "latency", 0, 0);
    NetDrv_DirectPlay.Init();
    NetDrv_Loopback.Init();
    NetDrv_Vcr.Init();
    // NET_Reset shuts down the selected driver, so with none selected the drivers initialised just
    // above are left running.
    net_Driver = nullptr;
    NET_Reset();
    net_Protocols.count = 0;
    // Loopback registers first, so its entry comes ahead of the DirectPlay ones.
    NetDrv_Loopback.EnumProtocols();
    NetDrv_DirectPlay.EnumProtocols();
    NET_SelectProtocol(0);   // a refusal says "Service not available" itself
    // The connection is tried only when the switch is given. net_Driver is tested last because the
    // client player is created through it.
    if (COM_CheckParm("-lobby") && NET_LobbyConnect() && net_Driver) {
        net_ClientEvent = PLAT_EventCreate(nullptr, true);
        if (net_ClientEvent) net_Driver->CreatePlayer(net_ClientEvent, 0);
    }
}

void NET_WaitIdle() {
    // Blocks until each reliable record is acknowledged or its peer is dropped. The resend limit
    // keeps a silent peer from holding this up for good.
    while (TO_First()) {
        NET_Service("Blocking");
        if (!net_Driver) {   // nothing left to resend through: the records go with the session
            NET_DiscardPending();
            break;
        }
        SYS_CDUpdate();
        PLAT_Sleep(10);
    }
}

void NET_Reset() {
    // These buffers may not be allocated yet when NET_Init calls this, hence the tests of base.
    if (msg_ReliableUpdate.base) MSG_Clear(&msg_ReliableUpdate);
    if (msg_State.base) MSG_Clear(&msg_State);
    if (msg_General.base) MSG_Clear(&msg_General);
    // Must come before the driver is shut down, because pending records can only be sent and
    // acknowledged through it.
    NET_WaitIdle();
    memset(net_SeqTable, 0, sizeof(net_SeqTable));
    // The driver shuts down before the events are closed below. The loopback driver, for one,
    // drops its pointers to them at this point.
    if (net_Driver) net_Driver->Shutdown();
    net_Driver = nullptr;
    net_ProtocolOpen = 0;
    NET_FreeLists();
    P_ClearAll();
    net_ServerNode = net_ClientNode = 0;
    net_SessionName[0] = 0;
    net_InSession = 0;
    PLAT_EventClose(net_ServerEvent);
    PLAT_EventClose(net_ClientEvent);
    net_ServerEvent = net_ClientEvent = nullptr;
    net_Ready = 1;
}
