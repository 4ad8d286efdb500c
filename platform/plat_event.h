// Manual-reset flags: one per local network node, set when datagrams wait for it and reset by the
// pump. Setting is atomic so that a socket reader on another thread may set one too; polling never
// waits.
#pragma once
#include <cstdint>

struct PlatEvent;

// A new flag, set or clear as given; the name is kept for debugging only. Null when out of memory.
PlatEvent* PLAT_EventCreate(const char* name, bool initiallySet);
void PLAT_EventClose(PlatEvent* event);
void PLAT_EventSet(PlatEvent* event);
void PLAT_EventReset(PlatEvent* event);
// True while the flag is set (a zero time-out poll: it stays set).
bool PLAT_EventIsSet(const PlatEvent* event);
