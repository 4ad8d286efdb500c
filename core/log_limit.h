// Lines that may repeat without end (a script filling a pool every frame, a datagram flood, a file
// of bad lines) are limited: a few go out at once, then one a second; the ones held back in between
// are counted, and the count rides on the next line written.
#pragma once
#include "core/types.h"

struct LogLimit {
    u32 lastMs;   // when the limit last gained a line
    u32 held;     // lines held back since the last one written
    u32 spent;    // lines of the burst used and not yet regained
    u32 burst;    // lines that may go out at once; 0 counts as one
};
constexpr u32 LOG_LIMIT_INTERVAL_MS = 1000;   // a spent line is regained after this long
// The burst of the limits below: a handful of distinct faults all show, a flood gives one a second.
constexpr u32 LOG_LIMIT_BURST = 8;

typedef void (*LogPrinter)(const char* fmt, ...);

// Formats and writes the line through print (SYS_Printf, CON_Printf) unless the limit's lines are
// spent; returns whether it was written.
bool LOG_Limited(LogLimit* limit, LogPrinter print, const char* fmt, ...) CINDER_PRINTF(3, 4);
// The same with the time given, for callers and tests that keep their own clock.
bool LOG_LimitedAt(LogLimit* limit, u32 nowMs, LogPrinter print, const char* fmt, ...) CINDER_PRINTF(4, 5);
// Writes the count still held back as a line of its own ("<what>: N more like it not shown"), for a
// flood that has ended, such as a file read through, whose count no later line would carry.
void LOG_LimitFlush(LogLimit* limit, LogPrinter print, const char* what);

// A limit of its own (with the burst above) for the line written where it stands; gives whether the
// line was written.
#define LOG_LIMITED(print, ...)                                          \
    ([&]() -> bool {                                                     \
        static LogLimit logLimitHere{0, 0, 0, LOG_LIMIT_BURST};          \
        return LOG_Limited(&logLimitHere, print, __VA_ARGS__);           \
    }())
