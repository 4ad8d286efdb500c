// Rate-limited log lines: per line, per site and over all sites.
#include "core/log_limit.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "core/common.h"
#include "platform/platform.h"

// The limit over every site: its burst, then a share of its rate for each site asking for lines (its
// spent count runs past the burst, so that the shares are paid for by the rate).
static LogQuota log_All;
constexpr u32 LOG_ALL_OWED = LOG_ALL_BURST + LOG_ACTIVE_SITES;   // a turn for every site at once

struct LogAsking {
    const LogSite* site;   // only compared: a file read's site may be gone
    u32 lastMs;
};
static LogAsking log_Asking[LOG_ACTIVE_SITES];

// Each interval since the last gain gives back one spent line; an unspent quota counts its time from
// now, so a lone line after a quiet spell never lets two out within the interval.
static void LOG_Regain(LogQuota* q, u32 nowMs, u32 interval) {
    const u32 gained = (nowMs - q->lastMs) / interval;
    if (q->spent > gained) {
        q->spent -= gained;
        q->lastMs += gained * interval;
    } else {
        q->spent = 0;
        q->lastMs = nowMs;
    }
}

static u64 LOG_TextKey(const char* text) {
    u64 h = 14695981039346656037ull;   // FNV-1a
    for (const u8* p = (const u8*)text; *p; p++) h = (h ^ *p) * 1099511628211ull;
    return h;
}

static void LOG_AddHeld(u32* held, u32 n) { *held = *held > 0xFFFFFFFFu - n ? 0xFFFFFFFFu : *held + n; }

// The key's entry: its own, else a free one, else the first whose quota is whole again (taking it
// over hands out nothing it had not regained; its count goes to the site's). Null when every entry
// still has lines spent: the line is then limited by the site alone.
static LogKeyEntry* LOG_Entry(LogSite* site, u64 key, u32 nowMs) {
    LogKeyEntry* spare = nullptr;
    for (LogKeyEntry& e : site->keys) {
        if (!e.inUse) {
            if (!spare || spare->inUse) spare = &e;
            continue;
        }
        if (e.key == key) return &e;
        LOG_Regain(&e.quota, nowMs, LOG_LIMIT_INTERVAL_MS);
        if (!e.quota.spent && !spare) spare = &e;
    }
    if (!spare) return nullptr;
    if (spare->inUse) LOG_AddHeld(&site->held, spare->held);
    *spare = LogKeyEntry{key, LogQuota{nowMs, 0}, 0, 1};
    return spare;
}

// How many sites asked for a line within the last interval, this one included (and noted).
static u32 LOG_SitesAsking(const LogSite* site, u32 nowMs) {
    LogAsking* mine = nullptr;
    LogAsking* stalest = &log_Asking[0];
    u32 others = 0;
    for (LogAsking& a : log_Asking) {
        if (a.site == site) mine = &a;
        else if (a.site && nowMs - a.lastMs < LOG_LIMIT_INTERVAL_MS) others++;
        if (stalest->site && (!a.site || nowMs - a.lastMs > nowMs - stalest->lastMs)) stalest = &a;
    }
    if (!mine) mine = stalest;
    *mine = LogAsking{site, nowMs};
    return others + 1;
}

// text holds the line when the caller had it formatted to tell it apart (whole is then its full length).
static bool LOG_Write(LogSite* site, LogKeyEntry* e, u32 nowMs, char* text, int whole, LogPrinter print,
                      const char* fmt, va_list ap) {
    if (e) LOG_Regain(&e->quota, nowMs, LOG_LIMIT_INTERVAL_MS);
    LOG_Regain(&site->quota, nowMs, LOG_SITE_INTERVAL_MS);
    LOG_Regain(&log_All, nowMs, LOG_ALL_INTERVAL_MS);
    const u32 keyBurst = site->keyBurst ? site->keyBurst : LOG_KEY_BURST;
    bool refused = (e && e->quota.spent >= keyBurst) || site->quota.spent >= LOG_LIMIT_BURST;
    if (!refused && log_All.spent >= LOG_ALL_BURST) {
        // Past the burst each asking site has its turn: one line in as many intervals as sites ask.
        const u32 asking = LOG_SitesAsking(site, nowMs);
        refused = site->wrote && nowMs - site->lastWrittenMs < asking * LOG_ALL_INTERVAL_MS;
    }
    if (refused) {
        LOG_AddHeld(e ? &e->held : &site->held, 1);
        return false;
    }
    if (e) e->quota.spent++;
    site->quota.spent++;
    if (log_All.spent < LOG_ALL_OWED) log_All.spent++;
    site->wrote = 1;
    site->lastWrittenMs = nowMs;
    u32 held = site->held;
    site->held = 0;
    if (e) {
        LOG_AddHeld(&held, e->held);
        e->held = 0;
    }

    size_t len;
    if (whole < 0) {
        len = COM_VFormatLine(text, LOG_LINE_CHARS, fmt, ap);
    } else {
        len = strlen(text);
        if (whole >= LOG_LINE_CHARS) len = COM_VFormatLine(text, LOG_LINE_CHARS, fmt, ap);   // its line feed
    }
    if (held) {
        // The count goes before the line's own line feed, and the line gives way to it.
        char count[48];
        const int c = snprintf(count, sizeof(count), " (%u more like it not shown)", held);
        const bool newline = len && text[len - 1] == '\n';
        if (newline) len--;
        if (len + (size_t)c + 2 > (size_t)LOG_LINE_CHARS) len = (size_t)LOG_LINE_CHARS - (size_t)c - 2;
        memcpy(text + len, count, (size_t)c);
        len += (size_t)c;
        if (newline) text[len++] = '\n';
        text[len] = 0;
    }
    print("%s", text);
    return true;
}

static bool LOG_ByText(LogSite* site, u32 nowMs, LogPrinter print, const char* fmt, va_list ap) {
    char text[LOG_LINE_CHARS];
    va_list again;
    va_copy(again, ap);
    const int whole = vsnprintf(text, sizeof(text), fmt, ap);
    if (whole < 0) text[0] = 0;
    const bool wrote = LOG_Write(site, LOG_Entry(site, LOG_TextKey(text), nowMs), nowMs, text, whole < 0 ? 0 : whole,
                                 print, fmt, again);
    va_end(again);
    return wrote;
}

static bool LOG_ByKey(LogSite* site, u64 key, u32 nowMs, LogPrinter print, const char* fmt, va_list ap) {
    char text[LOG_LINE_CHARS];   // formatted only when written
    return LOG_Write(site, LOG_Entry(site, key, nowMs), nowMs, text, -1, print, fmt, ap);
}

bool LOG_Limited(LogSite* site, LogPrinter print, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool wrote = LOG_ByText(site, PLAT_Milliseconds(), print, fmt, ap);
    va_end(ap);
    return wrote;
}

bool LOG_LimitedAt(LogSite* site, u32 nowMs, LogPrinter print, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool wrote = LOG_ByText(site, nowMs, print, fmt, ap);
    va_end(ap);
    return wrote;
}

bool LOG_Keyed(LogSite* site, u64 key, LogPrinter print, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool wrote = LOG_ByKey(site, key, PLAT_Milliseconds(), print, fmt, ap);
    va_end(ap);
    return wrote;
}

bool LOG_KeyedAt(LogSite* site, u64 key, u32 nowMs, LogPrinter print, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool wrote = LOG_ByKey(site, key, nowMs, print, fmt, ap);
    va_end(ap);
    return wrote;
}

void LOG_LimitFlush(LogSite* site, LogPrinter print, const char* what) {
    u32 held = site->held;
    site->held = 0;
    for (LogKeyEntry& e : site->keys) {
        LOG_AddHeld(&held, e.held);
        e.held = 0;
    }
    if (held) print("%s: %u more like it not shown\n", what, held);
}
