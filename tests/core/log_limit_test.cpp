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

}  // namespace
