// What waits for one local node of the UDP driver: the datagrams of its senders and the notices of
// players that came or went, taken in arrival order. The datagrams share the entries fairly: when
// they are all taken, a sender holding fewer than the largest holder takes that one's oldest, so a
// flooding sender crowds out nobody but itself.
#pragma once
#include "core/types.h"
#include "net/net_dp.h"

// Serial numbers that wrap: whether a comes before b.
inline bool DP_Before(u32 a, u32 b) { return (i32)(a - b) < 0; }

// 16 players at the server's rate for several frames.
constexpr i32 DP_QUEUE_LEN = 1024;     // waiting datagrams per local node, shared among their senders

enum DpNoticeKind : u8 { DPE_ADDED = 1, DPE_REMOVED };

// A waiting datagram, in its sender's list.
struct DpEntry {
    u32 order;   // its place among the node's datagrams and notices
    i16 next;    // the sender's next entry, or the next free one (-1: none)
    i32 size;
    u8 data[DP_MAX_PAYLOAD];
};

// A sender with datagrams waiting (id 0: a free place). Players and some that have just left.
constexpr i32 DP_SENDERS = 2 * DP_MAX_PLAYERS;
struct DpSender {
    u32 id;
    i16 head, tail;
    i32 count;
};

// That a player came or went. Never dropped: a join still waiting is cancelled by its player's
// leave, so at most a join and a leave of each player wait.
constexpr i32 DP_NOTICES = 2 * DP_MAX_PLAYERS;
struct DpNotice {
    u8 kind;
    u32 id;
    u32 order;
};

struct DpQueue {
    DpEntry entries[DP_QUEUE_LEN];
    i16 free;
    i32 count;
    DpSender senders[DP_SENDERS];
    DpNotice notices[DP_NOTICES];
    i32 noticeCount;
    u32 nextOrder;
    u8 handling;   // a notice taken from it is being handled
};

void DPQ_Clear(DpQueue* q);
bool DPQ_Waiting(const DpQueue& q);
// Files a datagram from sender for the local node (named in the drop line); false when it was
// dropped (counted in dp_QueueDrops).
bool DPQ_Push(DpQueue* q, u32 node, u32 from, const u8* bytes, i32 size);
// Files a notice; false when none was added: a leave cancels its player's join still waiting, with
// the datagrams it sent (the network layer never heard of it), and a full list refuses with a line.
bool DPQ_PushNotice(DpQueue* q, u8 kind, u32 id);
// Takes what waits longest: 0 nothing, 1 a datagram copied into buffer (size in: its capacity, out:
// the datagram's length) from its sender, 2 a notice into *notice. A datagram larger than the buffer
// is dropped with a line and the next one taken. Without notices, nothing is taken from the first
// notice on, so that what comes after it waits for it.
i32 DPQ_Take(DpQueue* q, u32* from, u8* buffer, i32* size, DpNotice* notice, bool notices);
