// The UDP driver's receive queue of a local node: fair among senders, in arrival order.
#include "net/net_dpqueue.h"
#include <cstring>
#include "core/error.h"
#include "core/log_limit.h"
#include "net/net.h"

// Holds datagrams and join or leave notices for one local node and hands them out in arrival
// order. Each sender with waiting datagrams has its own linked list threaded through one shared
// array of entries, and notices sit in a separate small array. One running order number stamps
// both, so taking compares the heads of the lists with the first notice to find the oldest.
// DPQ_Clear must run before the first push, because it builds the free list.
u32 dp_QueueDrops = 0;

void DPQ_Clear(DpQueue* q) {
    // Chains the entries 0, 1, ... 1023, -1. A merely zeroed queue would not do: every next would
    // point to entry 0.
    for (i32 i = 0; i < DP_QUEUE_LEN; i++) q->entries[i].next = (i16)(i + 1 < DP_QUEUE_LEN ? i + 1 : -1);
    q->free = 0;
    q->count = 0;
    memset(q->senders, 0, sizeof(q->senders));
    q->noticeCount = 0;
}

bool DPQ_Waiting(const DpQueue& q) { return q.count || q.noticeCount; }

// An id of 0 marks a free place, so callers pass a real id. A place made here must get an entry at
// once: DPQ_Take reads the head of every place in use.
static DpSender* DPQ_SenderOf(DpQueue* q, u32 id, bool make) {
    DpSender* spare = nullptr;
    for (DpSender& s : q->senders) {
        if (s.id == id) return &s;
        if (!s.id && !spare) spare = &s;
    }
    if (!make || !spare) return nullptr;
    *spare = DpSender{id, -1, -1, 0};
    return spare;
}

// Takes the sender's oldest entry out of its list; the caller frees or reuses it.
static i16 DPQ_Unlink(DpQueue* q, DpSender* s) {
    i16 i = s->head;
    s->head = q->entries[i].next;
    // The last entry gone, the place is freed, so s no longer names the sender.
    if (--s->count == 0) *s = DpSender{};
    q->count--;
    return i;
}

static void DPQ_FreeEntry(DpQueue* q, i16 i) {
    q->entries[i].next = q->free;
    q->free = i;
}

static void DPQ_CountDrop(u32 node, u32 from) {
    // Counted for net_status; the lines are limited per sender.
    dp_QueueDrops++;
    LOG_LIMITED_BY(from, SYS_Printf, "UDP: queue of player %u is full: datagram from %u dropped\n", node, from);
}

bool DPQ_Push(DpQueue* q, u32 node, u32 from, const u8* bytes, i32 size) {
    DpSender* s = DPQ_SenderOf(q, from, false);
    i16 at;
    if (q->count < DP_QUEUE_LEN) {
        at = q->free;
        q->free = q->entries[at].next;
    } else {
        DpSender* largest = nullptr;
        for (DpSender& o : q->senders)
            if (o.id && (!largest || o.count > largest->count)) largest = &o;
        // Taking one must leave the largest no smaller than the newcomer becomes: 5 against 3
        // gives 4 and 4, but 5 against 4 would only swap them, so the new datagram is dropped.
        if (!largest || largest == s || largest->count <= (s ? s->count : 0) + 1) {
            DPQ_CountDrop(node, from);
            return false;
        }
        DPQ_CountDrop(node, largest->id);
        at = DPQ_Unlink(q, largest);
    }
    if (!s && !(s = DPQ_SenderOf(q, from, true))) {   // more senders than players and leavers
        DPQ_FreeEntry(q, at);
        DPQ_CountDrop(node, from);
        return false;
    }
    DpEntry& e = q->entries[at];
    e.order = q->nextOrder++;
    e.next = -1;
    e.size = size;
    if (size) memcpy(e.data, bytes, (size_t)size);
    if (s->tail >= 0) q->entries[s->tail].next = at;
    else s->head = at;
    s->tail = at;
    s->count++;
    q->count++;
    return true;
}

bool DPQ_PushNotice(DpQueue* q, u8 kind, u32 id) {
    if (kind == DPE_REMOVED) {
        for (i32 i = 0; i < q->noticeCount; i++) {
            if (q->notices[i].kind != DPE_ADDED || q->notices[i].id != id) continue;
            memmove(&q->notices[i], &q->notices[i + 1], sizeof(DpNotice) * (size_t)(q->noticeCount - i - 1));
            q->noticeCount--;
            while (DpSender* s = DPQ_SenderOf(q, id, false)) DPQ_FreeEntry(q, DPQ_Unlink(q, s));
            return false;
        }
    }
    if (q->noticeCount == DP_NOTICES) {   // a join and a leave of every player already wait
        LOG_LIMITED(SYS_Printf, "UDP: no room for the notice about player %u\n", id);
        return false;
    }
    q->notices[q->noticeCount++] = DpNotice{kind, id, q->nextOrder++};
    return true;
}

i32 DPQ_Take(DpQueue* q, u32* from, u8* buffer, i32* size, DpNotice* notice, bool notices) {
    while (DPQ_Waiting(*q)) {
        DpSender* next = nullptr;
        // Each list is in arrival order, so comparing the heads is enough.
        for (DpSender& s : q->senders)
            if (s.id && (!next || DP_Before(q->entries[s.head].order, q->entries[next->head].order))) next = &s;
        if (q->noticeCount && (!next || DP_Before(q->notices[0].order, q->entries[next->head].order))) {
            if (!notices) return 0;
            *notice = q->notices[0];
            memmove(&q->notices[0], &q->notices[1], sizeof(DpNotice) * (size_t)--q->noticeCount);
            return 2;
        }
        // Read before the unlink, which may clear the place.
        u32 sender = next->id;
        i16 at = DPQ_Unlink(q, next);
        const DpEntry& e = q->entries[at];
        bool fits = e.size <= *size;
        if (fits) {
            memcpy(buffer, e.data, (size_t)e.size);
            *size = e.size;
            *from = sender;
        } else {
            LOG_LIMITED_BY(sender, SYS_Printf, "UDP: %d byte datagram from %u does not fit: dropped\n", e.size,
                           sender);
        }
        // Freed only after the copy, since e still refers to this entry.
        DPQ_FreeEntry(q, at);
        if (fits) return 1;
    }
    return 0;
}
