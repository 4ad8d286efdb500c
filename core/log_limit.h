// Lines that may repeat without end (a script filling a pool every frame, a datagram flood) are
// written at most once a second each; the ones held back in between are counted, and the count
// rides on the next line written.
#pragma once
#include "core/types.h"

struct LogLimit {
    u32 lastMs;   // when the last line was written
    u32 held;     // lines held back since then
    bool wrote;   // a line has been written
};
constexpr u32 LOG_LIMIT_INTERVAL_MS = 1000;

typedef void (*LogPrinter)(const char* fmt, ...);

// Formats and writes the line through print (SYS_Printf, CON_Printf) unless one went out through
// this limit less than a second ago; returns whether it was written.
bool LOG_Limited(LogLimit* limit, LogPrinter print, const char* fmt, ...) CINDER_PRINTF(3, 4);
// The same with the time given, for callers and tests that keep their own clock.
bool LOG_LimitedAt(LogLimit* limit, u32 nowMs, LogPrinter print, const char* fmt, ...) CINDER_PRINTF(4, 5);
