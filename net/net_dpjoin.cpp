// The UDP host's join counts. A table of addresses fills: then it either forgets flooders or
// refuses everyone it has not heard from. So no address has an entry of its own: each is counted
// in one bucket of every row, chosen by hashes with keys drawn at start-up, and judged by the least
// of its counts; it is ignored only while all its buckets are barred. A flooder fills every one of
// its own buckets, so each is held to the limit however many addresses flood at once, and an
// address that sends little is refused only when each of its buckets is shared with a flooder.
#include "net/net_dpjoin.h"
#include <cstring>
#include "net/net_dp.h"
#include "platform/platform.h"

constexpr i32 DPJ_ROWS = 4, DPJ_BUCKETS = 1024;
constexpr u32 DPJ_SECOND_MS = 1000;

// The requests of the clock's current second and of the one before, the same seconds for every
// bucket, so that no count of an address starts again while the others go on.
struct DpJoinCount {
    u32 second;
    i32 count, before;
    u32 barredSince;
    u8 barred;
};

static DpJoinCount dpj_Counts[DPJ_ROWS][DPJ_BUCKETS];
static u64 dpj_Keys[DPJ_ROWS];

void DPJ_Reset() {
    memset(dpj_Counts, 0, sizeof(dpj_Counts));
    if (!PLAT_RandomBytes(dpj_Keys, sizeof(dpj_Keys)))
        for (i32 r = 0; r < DPJ_ROWS; r++) dpj_Keys[r] = PLAT_PerfCounter() * 0x9E3779B97F4A7C15ull + (u64)r;
}

// The row's bucket of the address, brought up to now: a keyed mix of the address, so that a sender
// cannot choose whose buckets it shares.
static DpJoinCount* DPJ_Bucket(i32 row, const PlatUdpAddr& a, u32 now) {
    u64 x = (((u64)a.ip << 16) | a.port) ^ dpj_Keys[row];
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    DpJoinCount* c = &dpj_Counts[row][x % DPJ_BUCKETS];
    if (c->barred && now - c->barredSince >= DP_BARRED_MS) c->barred = 0;
    const u32 second = now / DPJ_SECOND_MS;
    if (c->second != second) {
        c->before = c->second + 1 == second ? c->count : 0;
        c->count = 0;
        c->second = second;
    }
    return c;
}

// The requests within the last 1000 ms: those of this second, and those of the one before in
// proportion to the part of it that lies within them (rounded up, so a burst across the turn of a
// second counts whole).
static i32 DPJ_LastSecond(const DpJoinCount& c, u32 now) {
    const u32 left = DPJ_SECOND_MS - now % DPJ_SECOND_MS;
    return c.count + (i32)(((u64)c.before * left + DPJ_SECOND_MS - 1) / DPJ_SECOND_MS);
}

DpJoinVerdict DPJ_Check(const PlatUdpAddr& from, u32 now) {
    DpJoinCount* c[DPJ_ROWS];
    bool barred = true;
    for (i32 r = 0; r < DPJ_ROWS; r++) {
        c[r] = DPJ_Bucket(r, from, now);
        barred = barred && c[r]->barred;
    }
    if (barred) return DPJ_IGNORED;
    i32 least = 0x7FFFFFFF;
    for (DpJoinCount* b : c) {
        if (b->count < 0x7FFFFFFF) b->count++;
        i32 n = DPJ_LastSecond(*b, now);
        if (n < least) least = n;
    }
    if (least <= DP_JOIN_FLOOD) return DPJ_ALLOWED;
    DPJ_Bar(from, now);
    return DPJ_FLOODS;
}

void DPJ_Bar(const PlatUdpAddr& a, u32 now) {
    for (i32 r = 0; r < DPJ_ROWS; r++) {
        DpJoinCount* c = DPJ_Bucket(r, a, now);
        c->barred = 1;
        c->barredSince = now;
    }
}
