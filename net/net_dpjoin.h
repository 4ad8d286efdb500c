// The host's counts of the join requests it hears: each address is held to a rate of requests, and
// one that floods or left a join unfinished is ignored for a while.
#pragma once
#include "core/types.h"
#include "platform/plat_udp.h"

enum DpJoinVerdict : u8 {
    DPJ_ALLOWED,
    DPJ_IGNORED,   // it floods or left a join unfinished lately
    DPJ_FLOODS,    // this request makes it a flooder: ignored from now
};

// Forgets every address and draws new secret keys.
void DPJ_Reset();
// Counts a join request from the address at now (the driver's clock in milliseconds).
DpJoinVerdict DPJ_Check(const PlatUdpAddr& from, u32 now);
// Ignores the address's requests for a while.
void DPJ_Bar(const PlatUdpAddr& a, u32 now);
