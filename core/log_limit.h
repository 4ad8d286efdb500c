// Lines that may repeat without end (a script faulting every frame, a datagram flood, a file of bad
// lines) are limited, whatever mix of them comes:
// - each different line writes a few times at once, then once a second; a line is told apart by its
//   text, or by the key its caller gives (the sender of a datagram);
// - each place that writes such lines (a site) writes a burst of different lines, then two a second,
//   however many different lines it is asked for: a flood of new texts or senders fills its table of
//   lines, and a full table hands nobody a fresh quota;
// - all sites together write a burst, then four a second, shared out evenly among the sites asking
//   for lines at the time, so that a flood in one place never silences another.
// The lines held back are counted, and the count rides on the site's next line written. Main thread
// only: the MIDI thread's lines are not limited.
#pragma once
#include "core/types.h"

constexpr u32 LOG_LIMIT_INTERVAL_MS = 1000;   // a line written is regained after this long
constexpr u32 LOG_KEY_BURST = 3;              // the same line at once, unless the site says otherwise
constexpr u32 LOG_LIMIT_BURST = 8;            // different lines a site may write at once
constexpr u32 LOG_SITE_INTERVAL_MS = 500;     // after its burst a site regains a line this often
constexpr u32 LOG_ALL_BURST = 16;             // lines all sites together may write at once
constexpr u32 LOG_ALL_INTERVAL_MS = 250;      // after it they regain a line this often
constexpr i32 LOG_ACTIVE_SITES = 64;          // sites the share of all lines is counted among
constexpr i32 LOG_SITE_KEYS = 16;             // different lines a site keeps a quota for
constexpr i32 LOG_LINE_CHARS = 512;           // a longer line is cut (it keeps its line feed)

struct LogQuota {
    u32 lastMs;   // when the quota last regained a line
    u32 spent;    // lines used and not yet regained
};

struct LogKeyEntry {
    u64 key;
    LogQuota quota;
    u32 held;     // lines of this key held back since its last one written
    u32 inUse;
};
static_assert(sizeof(LogKeyEntry) == 24);

// Zero-initialised: a static for a site that logs for the whole run, a local for one file read.
struct LogSite {
    u32 keyBurst;         // the same line at once; 0 for LOG_KEY_BURST
    LogQuota quota;
    u32 held;             // lines held back that no entry counts: the table was full, or the entry was given up
    u32 lastWrittenMs;
    u32 wrote;            // whether lastWrittenMs holds
    LogKeyEntry keys[LOG_SITE_KEYS];
};

typedef void (*LogPrinter)(const char* fmt, ...);

// Formats and writes the line through print (SYS_Printf, CON_Printf) unless one of its limits is spent;
// gives whether it was written. The line is told apart by its text.
bool LOG_Limited(LogSite* site, LogPrinter print, const char* fmt, ...) CINDER_PRINTF(3, 4);
// The same, the line told apart by key (a sender) whatever its text.
bool LOG_Keyed(LogSite* site, u64 key, LogPrinter print, const char* fmt, ...) CINDER_PRINTF(4, 5);
// Both with the time given, for callers and tests that keep their own clock.
bool LOG_LimitedAt(LogSite* site, u32 nowMs, LogPrinter print, const char* fmt, ...) CINDER_PRINTF(4, 5);
bool LOG_KeyedAt(LogSite* site, u64 key, u32 nowMs, LogPrinter print, const char* fmt, ...) CINDER_PRINTF(5, 6);
// Writes the count still held back as a line of its own ("<what>: N more like it not shown"), for a
// flood that has ended, such as a file read through, whose count no later line would carry.
void LOG_LimitFlush(LogSite* site, LogPrinter print, const char* what);

// A site of its own for the line written where it stands (the second form with the burst of one line).
constexpr LogSite LOG_SiteWithBurst(u32 keyBurst) {
    LogSite s{};
    s.keyBurst = keyBurst;
    return s;
}
#define LOG_HERE_BURST(n) ([]() -> LogSite* {                   \
    static LogSite logSiteHere = LOG_SiteWithBurst(n);          \
    return &logSiteHere;                                        \
}())
#define LOG_HERE LOG_HERE_BURST(0)
// A limited line here, told apart by its text; gives whether it was written.
#define LOG_LIMITED(print, ...) LOG_Limited(LOG_HERE, print, __VA_ARGS__)
// A limited line here, told apart by key (a sender).
#define LOG_LIMITED_BY(key, print, ...) LOG_Keyed(LOG_HERE, key, print, __VA_ARGS__)
