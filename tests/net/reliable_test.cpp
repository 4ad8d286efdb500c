// Reliable delivery over a driver that loses datagrams: sequence numbers, acknowledgements, held
// messages, resends, the fault injectors and dropping a silent peer.
#include <gtest/gtest.h>
#include <algorithm>
#include "core/log_limit.h"
#include "net/msg_cat.h"
#include "net_util.h"

using nettest::Ack;
using nettest::DebugLog;
using nettest::Drain;
using nettest::FakeNet;
using nettest::Wrapper;

namespace {

// Drives reliable delivery through FakeNet, with SERVER and CLIENT as local nodes and PEER and
// OTHER as remote ones. Outgoing messages enter through SendFrom and show up in FakeNet::sent;
// incoming datagrams are built with Wrapper or Ack, pushed in with Arrive, and seen again through
// Delivered and AcksSent. Time stands still until a test adds to FakeNet::now, and the layer acts
// on the new time at the next Pump or Arrive. Sequence numbers, pending records and console
// variables are process-wide, so each test starts a new session and tears it down.
constexpr u32 PEER = 300, OTHER = 400;

struct ReliableTest : ::testing::Test {
    void SetUp() override {
        FakeNet::Start({PEER, OTHER});
        cinder::ClearConsole();
    }
    // The fault injectors go back to 0 before the session stops, so a test that ended early cannot
    // pass one on to the next. The checks come after Stop because removing the remote nodes is
    // what must release their pending and held records.
    void TearDown() override {
        CON_SetVariableValue("net_noack", 0);
        CON_SetVariableValue("net_nosend", 0);
        CON_SetVariableValue("latency", 0);
        FakeNet::Stop();
        EXPECT_EQ(TO_First(), 0);
        EXPECT_EQ(NET_HeldCount(FakeNet::SERVER), 0);
    }
    // Sends the same three bytes that Inner(tag) returns. The last argument asks for reliable
    // delivery, and since the driver offers none itself, the layer adds its own wrapper and keeps
    // a pending record.
    static void SendFrom(u32 from, u32 to, u8 tag) {
        MSG_Clear(&msg_State);
        MSG_WC(&msg_State, 0);
        MSG_WC(&msg_State, MSG_MESSAGE);
        MSG_WC(&msg_State, tag);
        NET_Send(from, to, &msg_State, 1);
    }
    // The message tags in the server's inbox.
    static std::vector<u8> Delivered() {
        std::vector<u8> tags;
        // The leading 0 is stripped before a message reaches the inbox, so m[0] is MSG_MESSAGE and
        // m[1] the tag; 0xEE marks a message too short to have one. Draining means each call
        // returns just what came since the last.
        for (const auto& m : Drain(NET_PopServerMsg)) tags.push_back(m.size() > 1 ? m[1] : 0xEE);
        return tags;
    }
    static std::vector<u8> Inner(u8 tag) { return {0, MSG_MESSAGE, tag}; }
    // Acknowledgements the layer sent to the peer since the last call.
    static std::vector<u32> AcksSent() {
        std::vector<u32> out;
        // An acknowledgement is the byte 3 and a four-byte sequence. Reading two of those bytes is
        // enough for the small numbers used here.
        for (const auto& d : FakeNet::sent)
            if (d.bytes.size() == 5 && d.bytes[0] == 3) out.push_back(d.bytes[1] | d.bytes[2] << 8);
        // Clears everything sent, not just acknowledgements, so look at wrappers in FakeNet::sent
        // before calling this.
        FakeNet::sent.clear();
        return out;
    }
    static TimeoutRec Pending(i32 index) {
        TimeoutRec r{};
        // Rewinds the list's shared position first, as TO_Next and TO_Get work from wherever the
        // last walk stopped.
        TO_First();
        for (i32 i = 0; i < index; i++) TO_Next();
        TO_Get(&r);
        return r;
    }
};

TEST_F(ReliableTest, SequencesCountPerPairAndDirection) {
    SendFrom(FakeNet::SERVER, PEER, 'a');
    SendFrom(FakeNet::SERVER, PEER, 'b');
    SendFrom(FakeNet::CLIENT, PEER, 'c');
    SendFrom(FakeNet::SERVER, OTHER, 'd');
    ASSERT_EQ(FakeNet::sent.size(), 4u);
    EXPECT_EQ(FakeNet::sent[0].bytes, Wrapper(0, Inner('a')));
    EXPECT_EQ(FakeNet::sent[1].bytes, Wrapper(1, Inner('b')));
    EXPECT_EQ(FakeNet::sent[2].bytes, Wrapper(0, Inner('c')));
    EXPECT_EQ(FakeNet::sent[3].bytes, Wrapper(0, Inner('d')));
    EXPECT_EQ(TO_Count(), 4);
    FakeNet::sent.clear();
    // Sequence 0 is accepted although the server has already sent 0 and 1 to this peer: the two
    // directions count separately.
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(0, Inner('x')));   // the peer's own numbering
    EXPECT_EQ(Delivered(), std::vector<u8>{'x'});
    EXPECT_EQ(AcksSent(), std::vector<u32>{0});
    // Each acknowledgement must arrive at the node that sent the message, so the client's record
    // needs its own.
    for (u32 s : {0u, 1u}) FakeNet::Arrive(PEER, FakeNet::SERVER, Ack(s));
    FakeNet::Arrive(PEER, FakeNet::CLIENT, Ack(0));
    FakeNet::Arrive(OTHER, FakeNet::SERVER, Ack(0));
    EXPECT_EQ(TO_Count(), 0);
}

TEST_F(ReliableTest, AheadOfAGapIsHeldThenDeliveredInOrder) {
    for (u8 s = 0; s < 3; s++) FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(s, Inner(s)));
    EXPECT_EQ(Delivered(), (std::vector<u8>{0, 1, 2}));
    AcksSent();
    // With 0 to 2 delivered the server expects 3, so 5 is held. Message 3 then goes out alone
    // because 4 is still missing, and 4 releases 5.
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(5, Inner(5)));
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(AcksSent(), std::vector<u32>{5}) << "a held message is acknowledged";
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(3, Inner(3)));
    EXPECT_EQ(Delivered(), std::vector<u8>{3});
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(4, Inner(4)));
    EXPECT_EQ(Delivered(), (std::vector<u8>{4, 5}));
    // 5 is absent because it was acknowledged when it was held, not when it was delivered.
    EXPECT_EQ(AcksSent(), (std::vector<u32>{3, 4}));
    // The table is indexed by receiver, then sender.
    EXPECT_EQ(net_SeqTable[P_NodeIndex(FakeNet::SERVER)][P_NodeIndex(PEER)].expected, 6u);
    // The repeat has to be acknowledged, or a sender whose first acknowledgement was lost would go
    // on resending.
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(4, Inner(4)));
    EXPECT_TRUE(Delivered().empty()) << "a duplicate is not delivered twice";
    EXPECT_EQ(AcksSent(), std::vector<u32>{4}) << "but acknowledged again";
}

TEST_F(ReliableTest, HoldListStopsAtFifty) {
    // Sequences 2 to 51 fill the list while 0 and 1 are missing.
    for (u32 s = 2; s < 2 + NET_MAX_HELD; s++) FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(s, Inner(1)));
    EXPECT_EQ(NET_HeldCount(FakeNet::SERVER), 50);
    AcksSent();
    DebugLog log;
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(60, Inner(1)));
    EXPECT_EQ(log.Take(), "Exceeded max queue size - ignoring\n");
    // No acknowledgement for the refused message, so its sender keeps it pending and can offer it
    // again.
    EXPECT_TRUE(AcksSent().empty());
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(7, Inner(1)));
    EXPECT_EQ(AcksSent(), std::vector<u32>{7}) << "a repeat of a held one";
    EXPECT_EQ(NET_HeldCount(FakeNet::SERVER), 50);
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(0, Inner(1)));
    // 0 is delivered by itself; 1 closes the gap and brings the 50 held messages along, 52 in all.
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(1, Inner(1)));
    EXPECT_EQ(Delivered().size(), 52u) << "the gap filled, the whole list follows";
}

TEST_F(ReliableTest, NoAckDropsOneMessageOrOneAcknowledgement) {
    // The value 1 loses the whole message, and 2 loses just the acknowledgement after delivery.
    // Either works once and then resets itself, which is why the repeats below get through.
    CON_SetVariableValue("net_noack", 1);
    DebugLog log;
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(0, Inner('a')));
    EXPECT_TRUE(Delivered().empty());
    EXPECT_TRUE(AcksSent().empty());
    EXPECT_EQ(CON_GetVariableValue("net_noack"), 0);
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(0, Inner('a')));   // the resend
    EXPECT_EQ(Delivered(), std::vector<u8>{'a'});
    EXPECT_EQ(AcksSent(), std::vector<u32>{0});
    CON_SetVariableValue("net_noack", 2);
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(1, Inner('b')));
    EXPECT_EQ(Delivered(), std::vector<u8>{'b'});
    EXPECT_TRUE(AcksSent().empty());
    FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(1, Inner('b')));
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(AcksSent(), std::vector<u32>{1});
    EXPECT_EQ(log.Take(), "NETSIM: Dropped Packet 0\nNETSIM: Dropped ACK 1\n");
}

TEST_F(ReliableTest, NoSendHoldsTheWrapperUntilItsDeadline) {
    CON_SetVariableValue("net_nosend", 5);
    DebugLog log;
    // The wrapper is withheld from the driver but its pending record is made, so the normal resend
    // one second later delivers it as try 1.
    SendFrom(FakeNet::SERVER, PEER, 'a');
    EXPECT_EQ(log.Take(), "Dropped packet 0\n");
    EXPECT_TRUE(FakeNet::sent.empty());
    EXPECT_EQ(CON_GetVariableValue("net_nosend"), 0);
    FakeNet::now += 0.5;
    FakeNet::Pump();
    EXPECT_TRUE(FakeNet::sent.empty());
    FakeNet::now += 0.5;
    FakeNet::Pump();
    ASSERT_EQ(FakeNet::sent.size(), 1u);
    EXPECT_EQ(FakeNet::sent[0].bytes, Wrapper(0, Inner('a')));
    EXPECT_EQ(Pending(0).tries, 1);
}

TEST_F(ReliableTest, SilentPeerIsDroppedAfterTwentyFiveResends) {
    FakeNet::drop = [](const nettest::Datagram&) { return true; };
    SendFrom(FakeNet::SERVER, PEER, 'a');
    SendFrom(FakeNet::SERVER, PEER, 'b');
    SendFrom(FakeNet::SERVER, OTHER, 'c');
    // Clears OTHER's only record. Without this it would run out of tries along with PEER, and the
    // check that it survives would fail.
    FakeNet::Arrive(OTHER, FakeNet::SERVER, Ack(0));
    // The first send and 25 resends make the 26 sends in the log line. The peer must still exist
    // after the 25th and goes at the next deadline.
    for (i32 i = 1; i <= 25; i++) {
        FakeNet::now += 1.0;
        FakeNet::Pump();
        ASSERT_TRUE(P_NodeExists(PEER)) << "interval " << i;
        EXPECT_EQ(Pending(0).tries, i);
    }
    DebugLog log;
    FakeNet::now += 1.0;
    FakeNet::Pump();
    EXPECT_FALSE(P_NodeExists(PEER));
    EXPECT_TRUE(P_NodeExists(OTHER));
    EXPECT_EQ(TO_Count(), 0) << "every record addressed to the peer goes with it";
    EXPECT_EQ(FakeNet::destroyed, std::vector<u32>{PEER}) << "its session entry goes too: it is told";
    EXPECT_EQ(log.Take(), "NET: node 300 acknowledged nothing of 26 sends: it is dropped\n") << "one line";
}

TEST_F(ReliableTest, EachSenderHoldsItsOwnShareAndTakesItWhenItLeaves) {
    // Offers 70 messages, 2 to 71, of which 50 are kept.
    for (u32 s = 2; s < 2 + NET_MAX_HELD + 20; s++) FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(s, Inner(1)));
    EXPECT_EQ(NET_HeldCount(FakeNet::SERVER), NET_MAX_HELD);
    AcksSent();
    FakeNet::Arrive(OTHER, FakeNet::SERVER, Wrapper(3, Inner(2)));
    EXPECT_EQ(AcksSent(), std::vector<u32>{3}) << "a flood from one sender leaves room for the others";
    FakeNet::Arrive(OTHER, FakeNet::SERVER, Wrapper(0, Inner(0)));
    FakeNet::Arrive(OTHER, FakeNet::SERVER, Wrapper(1, Inner(1)));
    FakeNet::Arrive(OTHER, FakeNet::SERVER, Wrapper(2, Inner(2)));
    // The last 2 is the tag of held sequence 3, released once 0, 1 and 2 are in.
    EXPECT_EQ(Delivered(), (std::vector<u8>{0, 1, 2, 2}));
    NET_RemoveNode(PEER);
    EXPECT_EQ(NET_HeldCount(FakeNet::SERVER), 0) << "a sender that left takes its held records";
}

TEST_F(ReliableTest, DebugLinesAreLimitedPerSender) {
    DebugLog log;
    // A lone type byte 1 is too short to be a wrapper, so each arrival is worth a debug line; the
    // limit cuts the 20 from PEER to the burst.
    for (i32 i = 0; i < 20; i++) FakeNet::Arrive(PEER, FakeNet::SERVER, {1});
    FakeNet::Arrive(OTHER, FakeNet::SERVER, {1});
    std::string text = log.Take();
    size_t lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(lines, LOG_KEY_BURST + 1) << text;   // the sender's burst, the other sender's
    EXPECT_NE(text.find("from 400"), std::string::npos);
}

TEST_F(ReliableTest, StallDoesNotCountAsLostResends) {
    FakeNet::drop = [](const nettest::Datagram&) { return true; };
    SendFrom(FakeNet::SERVER, PEER, 'a');
    FakeNet::now += 10.0;   // a map load
    FakeNet::Pump();
    EXPECT_TRUE(P_NodeExists(PEER));
    EXPECT_EQ(Pending(0).tries, 1) << "one resend, not ten";
    // The new deadline counts from the present, 1010 + 1 = 1011, not from the missed one at 1001,
    // which would leave more resends already due.
    EXPECT_FLOAT_EQ(Pending(0).deadline, (f32)(FakeNet::now + 1.0));
    FakeNet::drop = nullptr;
    FakeNet::Arrive(PEER, FakeNet::SERVER, Ack(0));
    EXPECT_EQ(TO_Count(), 0);
}

TEST_F(ReliableTest, AckErasesOnlyTheRecordOfTheNodeItWasSentTo) {
    SendFrom(FakeNet::SERVER, PEER, 'a');
    SendFrom(FakeNet::CLIENT, PEER, 'b');   // both carry sequence 0
    // Sequence 0 from PEER matches both records; the local node it arrives at decides which one
    // goes.
    FakeNet::Arrive(PEER, FakeNet::CLIENT, Ack(0));
    ASSERT_EQ(TO_Count(), 1);
    EXPECT_EQ(Pending(0).from, FakeNet::SERVER);
    FakeNet::Arrive(PEER, FakeNet::SERVER, Ack(0));
    EXPECT_EQ(TO_Count(), 0);
}

TEST_F(ReliableTest, LatencyDelaysHandling) {
    // The datagram is received at once but handled 0.2 seconds later: nothing at 0.1, delivered
    // after the second step.
    CON_SetVariableValue("latency", 0.2f);
    FakeNet::Arrive(PEER, FakeNet::SERVER, {0, MSG_LEFT});
    EXPECT_TRUE(Delivered().empty());
    FakeNet::now += 0.1;
    FakeNet::Pump();
    EXPECT_TRUE(Delivered().empty());
    FakeNet::now += 0.1;
    FakeNet::Pump();
    EXPECT_EQ(Drain(NET_PopServerMsg), std::vector<std::vector<u8>>{{MSG_LEFT}});
}

TEST_F(ReliableTest, ReliableMessageTooLargeForTheWrapperIsRefused) {
    // Raised so that the driver's limit is not what refuses the message.
    FakeNet::maxSize = 4096;
    MsgBuffer m{};
    MSG_Alloc(&m, 2048);
    for (i32 i = 0; i < 1018; i++) MSG_WC(&m, 0);
    DebugLog log;
    NET_Send(FakeNet::SERVER, PEER, &m, 1);
    EXPECT_EQ(log.Take(), "NET_Send: 1018 byte reliable message too large for the wrapper\n");
    EXPECT_NE(cinder::ConsoleText().find("too large for the wrapper"), std::string::npos);
    EXPECT_TRUE(FakeNet::sent.empty());
    EXPECT_EQ(TO_Count(), 0);
    // The wrapper adds 7 bytes (type, four of sequence, two of length): 1017 + 7 = 1024 passes,
    // where 1018 made 1025.
    m.size = 1017;
    NET_Send(FakeNet::SERVER, PEER, &m, 1);
    ASSERT_EQ(FakeNet::sent.size(), 1u);
    EXPECT_EQ(FakeNet::sent[0].bytes.size(), 1024u);
    MM_Free(m.base);
    FakeNet::Arrive(PEER, FakeNet::SERVER, Ack(0));
}

TEST_F(ReliableTest, DamagedAndStrayDatagramsAreDropped) {
    // In order: an unknown sender, a type byte with nothing after it, an acknowledgement under 5
    // bytes, a wrapper under 7, and a whole wrapper around an empty message.
    const struct {
        u32 from;
        std::vector<u8> bytes;
        const char* log;
    } rows[] = {
        {999, {0, MSG_LEFT}, "INFO: message from invalid player\n"},
        {PEER, {0}, "NET: 1 byte datagram from 300 without a message dropped\n"},
        {PEER, {3, 0, 0}, "NET: 3 byte acknowledgement from 300 dropped\n"},
        {PEER, {1, 0, 0, 0, 0, 9}, "NET: 6 byte wrapper from 300 dropped\n"},
        {PEER, Wrapper(0, {}), "NET: 0 byte datagram from 300 without a message dropped\n"},
    };
    for (const auto& r : rows) {
        DebugLog log;
        FakeNet::Arrive(r.from, FakeNet::SERVER, r.bytes);
        EXPECT_EQ(log.Take(), r.log);
        EXPECT_TRUE(Delivered().empty());
    }
    DebugLog log;
    // Uses sequence 1 because the empty wrapper above took 0 even though its content was dropped;
    // otherwise this one would be held.
    std::vector<u8> packed = Wrapper(1, Inner('z'));
    // Byte 5 is the low byte of the length. The receiver logs the mismatch, goes by the 3 bytes
    // that really follow the header, and still delivers the message.
    packed[5] = 9;   // the length field disagrees with the bytes
    FakeNet::Arrive(PEER, FakeNet::SERVER, packed);
    EXPECT_EQ(log.Take(), "msgSize=9  used=3 (Must be a packed packet!!)\n");
    EXPECT_EQ(Delivered(), std::vector<u8>{'z'});
}

}  // namespace
