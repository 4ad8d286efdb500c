// The UDP host's join table: a rate per address, and a bar for flooders and unfinished joins.
#include "net/net_dpjoin.h"
#include <cstring>
#include "net/net_dp.h"

// An address sending join requests: counted per second, ignored until barredUntil.
struct DpJoiner {
    PlatUdpAddr addr;
    u32 windowStart;
    i32 count;
    u32 barredUntil;
    u8 used;
};

static DpJoiner dp_Joiners[32];

void DPJ_Reset() { memset(dp_Joiners, 0, sizeof(dp_Joiners)); }

// The entry of an address: its own, else a free one or one that neither counts nor bars any more
// (dropping it forgets nothing). Null when every entry still counts or bars: a full table must
// still limit, so the request is then refused.
static DpJoiner* DPJ_Entry(const PlatUdpAddr& a, u32 now) {
    DpJoiner* spare = nullptr;
    for (DpJoiner& j : dp_Joiners) {
        if (j.used && DP_SameAddr(j.addr, a)) return &j;
        bool idle = !j.used || (now - j.windowStart >= 1000 && (i32)(j.barredUntil - now) <= 0);
        if (idle && !spare) spare = &j;
    }
    if (spare) *spare = DpJoiner{a, now, 0, now, 1};
    return spare;
}

DpJoinVerdict DPJ_Check(const PlatUdpAddr& from, u32 now) {
    DpJoiner* j = DPJ_Entry(from, now);
    if (!j) return DPJ_CROWDED;
    if (now - j->windowStart >= 1000) {
        j->windowStart = now;
        j->count = 0;
    }
    if ((i32)(j->barredUntil - now) > 0) return DPJ_IGNORED;
    if (++j->count > DP_JOIN_FLOOD) {
        j->barredUntil = now + DP_BARRED_MS;
        return DPJ_FLOODS;
    }
    return DPJ_ALLOWED;
}

void DPJ_Bar(const PlatUdpAddr& a, u32 now) {
    if (DpJoiner* j = DPJ_Entry(a, now)) j->barredUntil = now + DP_BARRED_MS;
}
