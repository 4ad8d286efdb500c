// Rate-limited log lines: per line, per site and over all sites, the held-back count on the next line
// written, and lines that end with their line feed however long they are.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "support/cinder_test.h"

namespace {

// What the limiter writes, line by line.
std::string g_Written;
void Capture(const char* fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    g_Written += text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Lines and counts of a flood: every call is either written or counted on a line written after it.
cinder::LimitedLines Count(const std::string& text) { return cinder::CountLimited(text, "", "flood"); }

class LogLimitTest : public ::testing::Test {
protected:
    // Every test keeps to its own span of the clock, far from the others', so that the limit over all
    // sites starts whole.
    static u32 Start() {
        static u32 next = 100000;
        next += 1000000;
        return next;
    }
    void SetUp() override { g_Written.clear(); }
};

// One line told apart by its sender, whatever its text: once (the burst of this site), then once a
// second, the count of the ones held back riding on the next; a clock that wraps regains it.
TEST_F(LogLimitTest, OneLineASecondWithTheCountOfTheRest) {
    LogSite site = LOG_SiteWithBurst(1);
    const u32 t = Start();
    struct Step {
        u32 ms;
        bool written;
    } steps[] = {{t, true},         {t + 1, false}, {t + 999, false},     {t + 1000, true}, {t + 1001, false},
                 {t + 4000, true},  {t + 4000, false}, {0xFFFFFFF0u, true}, {10, false},      {2000, true}};
    for (const Step& s : steps)
        EXPECT_EQ(LOG_KeyedAt(&site, 7, s.ms, Capture, "full %u\n", s.ms - t), s.written) << s.ms;
    EXPECT_EQ(g_Written, "full 0\n"
                         "full 1000 (2 more like it not shown)\n"
                         "full 4000 (1 more like it not shown)\n"
                         "full " + std::to_string(0xFFFFFFF0u - t) + " (1 more like it not shown)\n"
                         "full " + std::to_string(2000u - t) + " (1 more like it not shown)\n");

    // A site's own burst of the same line goes out at once, and no more.
    LogSite burst{};
    i32 written = 0;
    for (i32 i = 0; i < 100; i++) written += LOG_LimitedAt(&burst, t, Capture, "again\n");
    EXPECT_EQ(written, (i32)LOG_KEY_BURST);
}

// Hundreds of different texts at one site (the jump table of unknown kinds 11..255, 1,000 of them in
// one think, then a think every 20 ms for ten seconds) give a burst and then two lines a second, and
// the counts add up to every call; the site's table, full, gives none of them a fresh quota.
TEST_F(LogLimitTest, ManyDifferentTextsAtOneSiteAreLimitedTogether) {
    LogSite site{};
    const u32 t = Start();
    i32 calls = 0;
    for (i32 i = 0; i < 1000; i++, calls++) LOG_LimitedAt(&site, t, Capture, "flood kind [%d]\n", 11 + i % 245);
    EXPECT_EQ((i32)Lines(g_Written).size(), (i32)LOG_LIMIT_BURST) << g_Written;
    for (u32 ms = 20; ms <= 10000; ms += 20)
        for (i32 i = 0; i < 1000; i++, calls++)
            LOG_LimitedAt(&site, t + ms, Capture, "flood kind [%d]\n", 11 + (i + (i32)ms) % 245);
    LOG_LimitFlush(&site, Capture, "flood");
    const cinder::LimitedLines c = Count(g_Written);
    EXPECT_LE(c.lines, (i32)(LOG_LIMIT_BURST + 10000 / LOG_SITE_INTERVAL_MS + 1)) << g_Written;
    EXPECT_GE(c.lines, (i32)(10000 / LOG_SITE_INTERVAL_MS));
    EXPECT_EQ(c.lines + (i32)c.held, calls);
}

// 4,000 datagrams a second from 40 source ports, told apart by sender: a few lines a second over ten
// seconds, not one for most of them; a port that comes back finds its quota spent.
TEST_F(LogLimitTest, FortySendersRotatingGetAFewLinesASecond) {
    LogSite site{};
    const u32 t = Start();
    i32 calls = 0;
    for (u32 ms = 0; ms < 10000; ms++)
        for (i32 k = 0; k < 4; k++, calls++) {
            const u32 port = 40000 + (ms * 4 + (u32)k) % 40;
            LOG_KeyedAt(&site, port, t + ms, Capture, "flood sender %u sent a %d byte datagram\n", port, 1100 + k);
        }
    LOG_LimitFlush(&site, Capture, "flood");
    const cinder::LimitedLines c = Count(g_Written);
    EXPECT_LE(c.lines, (i32)(LOG_LIMIT_BURST + 10000 / LOG_SITE_INTERVAL_MS + 1)) << g_Written;
    EXPECT_EQ(c.lines + (i32)c.held, calls);

    // A sender written a moment ago stays spent however many others came since.
    g_Written.clear();
    const u32 later = t + 60000;
    EXPECT_TRUE(LOG_KeyedAt(&site, 1, later, Capture, "flood again\n"));
    for (u64 k = 100; k < 400; k++) LOG_KeyedAt(&site, k, later + 1, Capture, "flood other\n");
    EXPECT_FALSE(LOG_KeyedAt(&site, 1, later + 2, Capture, "flood again\n"));
    EXPECT_TRUE(LOG_KeyedAt(&site, 1, later + LOG_LIMIT_INTERVAL_MS, Capture, "flood again\n")) << g_Written;
}

// A flood of one line hides no other line of the same site: each different text, and each other
// sender, is written when it comes, while the flood gives one line a second.
TEST_F(LogLimitTest, AFloodOfOneLineHidesNoOther) {
    LogSite byText{}, bySender{};
    const u32 t = Start();
    std::vector<std::string> expected;
    for (u32 ms = 0; ms < 5000; ms++) {
        for (i32 i = 0; i < 3; i++) {
            LOG_LimitedAt(&byText, t + ms, Capture, "flood actor 12: no animation 9\n");
            LOG_KeyedAt(&bySender, 666, t + ms, Capture, "flood from 666\n");
        }
        if (ms % 1000 == 500) {
            const u32 n = ms / 1000;
            char a[64], b[64];
            snprintf(a, sizeof(a), "other actor %u: no animation 3", n);
            snprintf(b, sizeof(b), "newcomer %u joined", n);
            EXPECT_TRUE(LOG_LimitedAt(&byText, t + ms, Capture, "%s\n", a)) << a;
            EXPECT_TRUE(LOG_KeyedAt(&bySender, 1000 + n, t + ms, Capture, "%s\n", b)) << b;
        }
    }
    const std::vector<std::string> lines = Lines(g_Written);
    i32 flood = 0;
    for (const std::string& l : lines) flood += l.rfind("flood", 0) == 0;
    EXPECT_LE(flood, 2 * (i32)(LOG_KEY_BURST + 5)) << g_Written;   // each of the two, once a second
    EXPECT_EQ((i32)lines.size() - flood, 2 * 5);
}

// Floods at many sites at once, each of many lines, write a few lines a second all told, shared out
// among the sites: every one of them is heard again and again, and so is a site that starts late.
TEST_F(LogLimitTest, FloodsAtManySitesShareAFewLinesASecond) {
    static LogSite sites[30];
    LogSite late{};
    const u32 t = Start();
    for (LogSite& s : sites) s = LogSite{};
    i32 heard = 0;
    size_t atFive = 0;
    for (u32 ms = 0; ms < 20000; ms += 5) {
        if (ms == 5000) atFive = Lines(g_Written).size();
        for (i32 s = 0; s < 30; s++)
            for (u64 k = 0; k < 3; k++) LOG_KeyedAt(&sites[s], ms * 3 + k, t + ms, Capture, "flood %d\n", s);
        if (ms == 15000) heard += LOG_LimitedAt(&late, t + ms, Capture, "the late one\n");
    }
    EXPECT_EQ(heard, 1);
    const std::vector<std::string> lines = Lines(g_Written);
    // After the first lines of each, four a second and a little.
    EXPECT_LE(lines.size() - atFive, 15 * 5u) << g_Written.substr(0, 2000);
    EXPECT_LE(atFive, LOG_ALL_BURST + 30 + 5000 / LOG_ALL_INTERVAL_MS);
    for (i32 s = 0; s < 30; s++) {
        const std::string prefix = "flood " + std::to_string(s);
        i32 n = 0;
        for (const std::string& l : lines) n += l == prefix || l.rfind(prefix + " (", 0) == 0;
        EXPECT_GE(n, 20000 / (30 * (i32)LOG_ALL_INTERVAL_MS)) << prefix;
    }
}

// A file read through: the lines held back are told at the end, all of them, whichever text they had.
TEST_F(LogLimitTest, AFlushTellsWhatNoLaterLineWouldCarry) {
    LogSite site{};
    const u32 t = Start();
    for (i32 i = 0; i < 300; i++) LOG_LimitedAt(&site, t, Capture, "bad id %d\n", i % 100);
    LOG_LimitFlush(&site, Capture, "table");
    LOG_LimitFlush(&site, Capture, "table");   // nothing more held
    const std::vector<std::string> lines = Lines(g_Written);
    ASSERT_EQ(lines.size(), LOG_LIMIT_BURST + 1);
    EXPECT_EQ(lines.back(), "table: " + std::to_string(300 - LOG_LIMIT_BURST) + " more like it not shown");
}

// Lines longer than the limiter's buffer keep their line feed, also with a count added; a printer's
// own cut (the console's 255 characters) keeps it too.
TEST_F(LogLimitTest, ALineCutToItsBufferKeepsItsLineFeed) {
    LogSite site = LOG_SiteWithBurst(1);
    const u32 t = Start();
    const std::string token(700, 'x');
    EXPECT_TRUE(LOG_KeyedAt(&site, 1, t, Capture, "ID not a number [%s]: text\\menu.txt\n", token.c_str()));
    EXPECT_FALSE(LOG_KeyedAt(&site, 1, t, Capture, "ID not a number [%s]: text\\menu.txt\n", token.c_str()));
    EXPECT_TRUE(LOG_KeyedAt(&site, 1, t + 1000, Capture, "%s\n", token.c_str()));
    EXPECT_TRUE(LOG_LimitedAt(&site, t + 1000, Capture, "%s", (token + "\n").c_str()));
    const std::vector<std::string> lines = Lines(g_Written);
    ASSERT_EQ(lines.size(), 3u) << g_Written;
    for (const std::string& l : lines) EXPECT_EQ(l.size(), (size_t)LOG_LINE_CHARS - 2);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 27), " (1 more like it not shown)");
    EXPECT_EQ(g_Written.back(), '\n');

    cinder::StartCore();
    cinder::ClearConsole();
    const std::string name(190, 'r');
    CON_Printf("%s", ("PC_Parse: Runaway Loop in routine " + name + " of " + name + "\n").c_str());
    CON_Printf("next\n");
    const std::vector<std::string> console = Lines(cinder::ConsoleText());
    ASSERT_EQ(console.size(), 3u);
    EXPECT_EQ(console.back(), "next");
}

// The cut form of a formatted text ends with a line feed exactly when the whole text does, however the
// line feed came (the format, an argument, a text longer than any scratch buffer).
TEST(FormatLineTest, ACutTextEndsAsTheWholeTextDoes) {
    const std::string shortText(10, 'a'), longText(300, 'b'), hugeText(9000, 'c');
    struct Case {
        const char* fmt;
        std::string arg;
        std::string expected;   // in a 16-byte buffer
    } cases[] = {
        {"%s\n", shortText, shortText + "\n"},
        {"%s\n", longText, std::string(14, 'b') + "\n"},
        {"%s", longText + "\n", std::string(14, 'b') + "\n"},
        {"%s", hugeText + "\n", std::string(14, 'c') + "\n"},
        {"%s", longText, std::string(15, 'b')},
        {"%s.", longText + "\n", std::string(15, 'b')},
    };
    for (const Case& c : cases) {
        char out[16];
        auto format = [&](const char* fmt, ...) {
            va_list ap;
            va_start(ap, fmt);
            const size_t n = COM_VFormatLine(out, sizeof(out), fmt, ap);
            va_end(ap);
            return n;
        };
        EXPECT_EQ(format(c.fmt, c.arg.c_str()), c.expected.size()) << c.fmt << " " << c.arg.size();
        EXPECT_EQ(std::string(out), c.expected) << c.fmt << " " << c.arg.size();
    }
}

}  // namespace
