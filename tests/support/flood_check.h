// A flood of refused inputs and its log: each input sent many times, then once more past the log
// limit's interval. A limited line shows at least once, at most a burst and one a second, once
// after the interval, and its counts add up to the flood.
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include "core/log_limit.h"
#include "support/cinder_test.h"

namespace cinder {

struct FloodLog {
    std::string flood, after;
    i32 seconds = 0;
    i32 times = 0;
};

// send(times) sends each input that many times and gives what was logged meanwhile.
inline FloodLog RunFlood(const std::function<std::string(i32)>& send, i32 times) {
    FloodLog out;
    out.times = times;
    const auto start = std::chrono::steady_clock::now();
    out.flood = send(times);
    out.seconds =
        (i32)std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(LOG_LIMIT_INTERVAL_MS + 50));
    out.after = send(1);
    return out;
}

inline void ExpectLimited(const FloodLog& log, const char* line) {
    const LimitedLines first = CountLimited(log.flood, line);
    EXPECT_GE(first.lines, 1) << line;
    EXPECT_LE(first.lines, (i32)LOG_LIMIT_BURST + log.seconds + 1) << line;
    const LimitedLines last = CountLimited(log.after, line);
    EXPECT_EQ(last.lines, 1) << line << "\n" << log.after;
    EXPECT_GE(last.held + first.lines + first.held, (u64)log.times) << line << "\n" << log.after;
}

}  // namespace cinder
