// Rate-limited log lines.
#include "core/log_limit.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "platform/platform.h"

static bool LOG_Write(LogLimit* limit, u32 nowMs, LogPrinter print, const char* fmt, va_list ap) {
    // Each interval since the last gain gives back one spent line; an unspent limit counts its time
    // from now, so a lone line after a quiet spell never lets two out within the interval.
    const u32 burst = limit->burst ? limit->burst : 1;
    const u32 gained = (nowMs - limit->lastMs) / LOG_LIMIT_INTERVAL_MS;
    if (limit->spent > gained) {
        limit->spent -= gained;
        limit->lastMs += gained * LOG_LIMIT_INTERVAL_MS;
    } else {
        limit->spent = 0;
        limit->lastMs = nowMs;
    }
    if (limit->spent >= burst) {
        if (limit->held < 0xFFFFFFFFu) limit->held++;
        return false;
    }
    char text[512];
    vsnprintf(text, sizeof(text), fmt, ap);
    if (limit->held) {
        // The count goes before the line's own newline.
        size_t len = strlen(text);
        bool newline = len && text[len - 1] == '\n';
        if (newline) text[--len] = 0;
        snprintf(text + len, sizeof(text) - len, " (%u more like it not shown)%s", limit->held, newline ? "\n" : "");
    }
    limit->spent++;
    limit->held = 0;
    print("%s", text);
    return true;
}

bool LOG_Limited(LogLimit* limit, LogPrinter print, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool wrote = LOG_Write(limit, PLAT_Milliseconds(), print, fmt, ap);
    va_end(ap);
    return wrote;
}

bool LOG_LimitedAt(LogLimit* limit, u32 nowMs, LogPrinter print, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool wrote = LOG_Write(limit, nowMs, print, fmt, ap);
    va_end(ap);
    return wrote;
}

void LOG_LimitFlush(LogLimit* limit, LogPrinter print, const char* what) {
    if (limit->held) print("%s: %u more like it not shown\n", what, limit->held);
    limit->held = 0;
}
