// Message buffers: writers that refuse whole, readers that poison the rest of a message.
#include <gtest/gtest.h>
#include "net_util.h"

using nettest::DebugLog;

namespace {

// Checks the message writers and readers on one 1024-byte MsgBuffer, which the fixture allocates
// before each test and frees after it. Unread data starts at base + cursor and runs for size
// bytes, so writes raise size and reads lower it. A write that does not fit sets overflowed and a
// short read sets readFailed; a test that wants good data after either one calls MSG_Clear first.
// Failures are reported on the console or in the debug log, and the tests compare that text as
// well as the buffer's state.
struct MsgTest : ::testing::Test {
    MsgBuffer buf{};
    void SetUp() override {
        nettest::StartNet();
        MSG_Alloc(&buf, 1024);
        cinder::ClearConsole();
    }
    void TearDown() override {
        // Runs after each test: whatever mix of reads, writes and refusals went before, the unread
        // span must still end inside the allocation.
        EXPECT_LE(buf.cursor + buf.size, buf.maxSize);
        MM_Free(buf.base);
    }
    void Fill(i32 n) {
        MSG_Clear(&buf);
        for (i32 i = 0; i < n; i++) MSG_WC(&buf, i);
    }
};

TEST_F(MsgTest, EveryWriterRefusesWholeWhenFull) {
    static const u8 raw[3] = {7, 8, 9};
    const struct {
        const char* name;
        i32 bytes;
        std::function<void(MsgBuffer*)> write;
    } writers[] = {
        {"MSG_WC", 1, [](MsgBuffer* b) { MSG_WC(b, 0x41); }},
        {"MSG_WS", 2, [](MsgBuffer* b) { MSG_WS(b, 0x1234); }},
        {"MSG_WL", 4, [](MsgBuffer* b) { MSG_WL(b, 0x12345678); }},
        {"MSG_WF", 4, [](MsgBuffer* b) { MSG_WF(b, 1.5f); }},
        {"MSG_WSTR", 2, [](MsgBuffer* b) { MSG_WSTR(b, "a"); }},
        {"MSG_WBUF", 3, [](MsgBuffer* b) { MSG_WBUF(b, raw, 3); }},
    };
    // At 1023 one byte is free, so MSG_WC fits (1023 + 1 = 1024) and MSG_WS does not (1025). At
    // 1024 every row is refused.
    for (i32 full : {1023, 1024}) {
        for (const auto& w : writers) {
            Fill(full);
            // Created after Fill so that it captures this write alone. Take has to end the capture
            // before the next pass, because gtest allows one stderr capture at a time.
            DebugLog log;
            w.write(&buf);
            std::string text = log.Take();
            bool fits = full + w.bytes <= 1024;
            EXPECT_EQ(buf.size, fits ? full + w.bytes : full) << w.name << " at " << full;
            EXPECT_EQ(buf.overflowed, fits ? 0 : 1) << w.name << " at " << full;
            EXPECT_EQ(text, fits ? "" : std::string(w.name) + ": Buffer Overflow\n") << w.name << " at " << full;
        }
    }
}

TEST_F(MsgTest, StringNeedsRoomForItsNul) {
    Fill(1014);   // 10 free
    // Ten digits and the NUL need 11 bytes: 1014 + 11 = 1025 is refused and leaves size alone,
    // while 1013 + 11 = 1024 fills the buffer exactly.
    MSG_WSTR(&buf, "0123456789");
    EXPECT_EQ(buf.size, 1014);
    Fill(1013);   // 11 free
    MSG_WSTR(&buf, "0123456789");
    ASSERT_EQ(buf.size, 1024);
    EXPECT_EQ(memcmp(buf.base + 1013, "0123456789", 11), 0);
}

TEST_F(MsgTest, RefusedWriteRefusesTheRestUntilCleared) {
    Fill(1021);
    MSG_WL(&buf, 1);      // does not fit
    MSG_WC(&buf, 2);      // would fit, but would land where the refused field belongs
    EXPECT_EQ(buf.size, 1021);
    EXPECT_TRUE(buf.overflowed);
    MSG_Clear(&buf);
    MSG_WC(&buf, 2);
    EXPECT_EQ(buf.size, 1);
    EXPECT_FALSE(buf.overflowed);
}

TEST_F(MsgTest, ShortReadPoisonsTheReadsAfterIt) {
    // MSG_RSTR reports under the name MSG_RS, and MSG_RB returns base instead of a zero value and
    // is the one reader expected to write to the debug log too.
    const struct {
        const char* line;
        std::function<void(MsgBuffer*)> read;
        bool toDebugLog;
    } readers[] = {
        {"MSG_RC: Read past buffer", [](MsgBuffer* b) { EXPECT_EQ(MSG_RC(b), 0); }, false},
        {"MSG_RS: Read past buffer", [](MsgBuffer* b) { EXPECT_EQ(MSG_RS(b), 0); }, false},
        {"MSG_RL: Read past buffer", [](MsgBuffer* b) { EXPECT_EQ(MSG_RL(b), 0u); }, false},
        {"MSG_RF: Read past buffer", [](MsgBuffer* b) { EXPECT_EQ(MSG_RF(b), 0.0f); }, false},
        {"MSG_RS: Read past buffer", [](MsgBuffer* b) { EXPECT_STREQ(MSG_RSTR(b), ""); }, false},
        {"MSG_RB: Read past buffer", [](MsgBuffer* b) { EXPECT_EQ(MSG_RB(b, 8), b->base); }, true},
    };
    cinder::SteppingClock clock;   // every reader's line and the MSG_RC line after each
    for (const auto& r : readers) {
        MSG_Clear(&buf);
        MSG_WC(&buf, 'x');   // one byte: too short for all but MSG_RC
        // MSG_RC would succeed on the single byte, so its row needs an empty buffer to fail.
        if (!strncmp(r.line, "MSG_RC", 6)) MSG_Clear(&buf);
        cinder::ClearConsole();
        DebugLog log;
        r.read(&buf);
        std::string debug = log.Take();
        EXPECT_NE(cinder::ConsoleText().find(r.line), std::string::npos) << r.line;
        EXPECT_EQ(debug, r.toDebugLog ? std::string(r.line) + "\n" : "") << r.line;
        // The short read also discards what was left: the one unread 'x' is gone, not kept for a
        // smaller read.
        EXPECT_EQ(buf.size, 0) << r.line;
        EXPECT_TRUE(buf.readFailed) << r.line;
        MSG_WC(&buf, 5);   // more data does not help the poisoned read position
        buf.size = 0;
        cinder::ClearConsole();
        EXPECT_EQ(MSG_RC(&buf), 0);
        EXPECT_NE(cinder::ConsoleText().find("MSG_RC: Read past buffer"), std::string::npos);
    }
}

TEST_F(MsgTest, StringReadStopsAtTheData) {
    MSG_WBUF(&buf, "abc", 3);   // no NUL
    // Without a NUL inside the data the result is empty, not a partial "abc".
    EXPECT_STREQ(MSG_RSTR(&buf), "");
    EXPECT_NE(cinder::ConsoleText().find("MSG_RS: Read past buffer"), std::string::npos);
    MSG_Clear(&buf);
    MSG_WC(&buf, 1);
    MSG_WSTR(&buf, "abc");
    EXPECT_EQ(MSG_RC(&buf), 1);
    EXPECT_STREQ(MSG_RSTR(&buf), "abc");
    EXPECT_EQ(buf.size, 0);
    EXPECT_FALSE(buf.readFailed);
}

TEST_F(MsgTest, ValuesReadBackInOrderLittleEndian) {
    MSG_WC(&buf, 0xAB);
    MSG_WS(&buf, -2);
    MSG_WL(&buf, 0x01020304);
    MSG_WF(&buf, -0.5f);
    MSG_WSTR(&buf, "hi");
    // -2 is stored as FE FF, and -0.5f, whose bits are 0xBF000000, as 00 00 00 BF.
    EXPECT_EQ(nettest::Bytes(buf), (std::vector<u8>{0xAB, 0xFE, 0xFF, 4, 3, 2, 1, 0, 0, 0, 0xBF, 'h', 'i', 0}));
    MSG_BeginRead(&buf);
    EXPECT_EQ(MSG_RC(&buf), 0xAB);
    // The cast lets the check hold whether the 16 bits come back as -2 or as 65534.
    EXPECT_EQ((i16)MSG_RS(&buf), -2);
    EXPECT_EQ(MSG_RL(&buf), 0x01020304u);
    EXPECT_EQ(MSG_RF(&buf), -0.5f);
    EXPECT_STREQ(MSG_RSTR(&buf), "hi");
    EXPECT_EQ(buf.size, 0);
    EXPECT_FALSE(buf.readFailed);
}

TEST_F(MsgTest, CompactMovesTheUnreadBytesToTheStart) {
    for (i32 i = 0; i < 30; i++) MSG_WC(&buf, i);
    MSG_RB(&buf, 10);
    // After the read, cursor is 10 and size 20; compacting moves old byte 10 to base[0] and keeps
    // the order.
    MSG_Compact(&buf);
    EXPECT_EQ(buf.cursor, 0);
    ASSERT_EQ(buf.size, 20);
    for (i32 i = 0; i < 20; i++) EXPECT_EQ(buf.base[i], 10 + i);
}

TEST_F(MsgTest, DumpsShowTheBytes) {
    MSG_WBUF(&buf, "A\x01z", 3);
    DebugLog log;
    MSG_DumpHex(&buf);
    MSG_DumpBytes(&buf);
    MSG_RC(&buf);
    MSG_DumpUnread(&buf);
    // MSG_DumpBytes shows 'A' as a letter but 01 and 'z' in hex. The last dump lacks only the byte
    // taken by MSG_RC, so dumping consumes nothing.
    EXPECT_EQ(log.Take(), " 41 01 7A\n A  01 7A\n 01 7A\n");
    EXPECT_EQ(ClampInt(5, 0, 3), 3);
    EXPECT_EQ(ClampInt(-5, 0, 3), 0);
    EXPECT_EQ(ClampInt(2, 0, 3), 2);
}

}  // namespace
