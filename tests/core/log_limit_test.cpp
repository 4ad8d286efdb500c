// Rate-limited log lines: one a second, the held-back count on the next line written.
#include <gtest/gtest.h>
#include <string>
#include "core/console.h"
#include "core/log_limit.h"
#include "support/cinder_test.h"

namespace {

TEST(LogLimitTest, OneLineASecondWithTheCountOfTheRest) {
    cinder::StartCore();
    cinder::ClearConsole();
    LogLimit limit{};
    struct Step {
        u32 ms;
        bool written;
    } steps[] = {{5000, true}, {5001, false}, {5999, false}, {6000, true}, {6001, false},
                 {9000, true}, {9000, false}, {0xFFFFFFF0u, true}, {10, false}, {2000, true}};
    for (const Step& s : steps) EXPECT_EQ(LOG_LimitedAt(&limit, s.ms, CON_Printf, "full %u\n", s.ms), s.written) << s.ms;
    EXPECT_EQ(cinder::ConsoleText(), "full 5000\n"
                                     "full 6000 (2 more like it not shown)\n"
                                     "full 9000 (1 more like it not shown)\n"
                                     "full 4294967280 (1 more like it not shown)\n"
                                     "full 2000 (1 more like it not shown)\n");
}

// A burst goes out at once; after it one line a second is regained, never more than the burst.
TEST(LogLimitTest, ABurstThenOneASecond) {
    cinder::StartCore();
    cinder::ClearConsole();
    LogLimit limit{0, 0, 0, 3};
    struct Step {
        u32 ms;
        bool written;
    } steps[] = {{100, true},  {101, true},  {102, true},  {103, false}, {1099, false}, {1100, true},
                 {1101, false}, {2100, true}, {9000, true}, {9001, true}, {9002, true}, {9003, false}};
    for (const Step& s : steps) EXPECT_EQ(LOG_LimitedAt(&limit, s.ms, CON_Printf, "bad %u\n", s.ms), s.written) << s.ms;
    LOG_LimitFlush(&limit, CON_Printf, "table");
    LOG_LimitFlush(&limit, CON_Printf, "table");   // nothing more held
    EXPECT_EQ(cinder::ConsoleText(), "bad 100\nbad 101\nbad 102\n"
                                     "bad 1100 (2 more like it not shown)\n"
                                     "bad 2100 (1 more like it not shown)\n"
                                     "bad 9000\nbad 9001\nbad 9002\n"
                                     "table: 1 more like it not shown\n");
    const cinder::LimitedLines counted = cinder::CountLimited(cinder::ConsoleText(), "bad ", "table");
    EXPECT_EQ(counted.lines, 8);
    EXPECT_EQ(counted.held, 4u);
}

}  // namespace
