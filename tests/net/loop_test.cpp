// The loopback driver, protocols and sessions, and the network's console commands.
#include <gtest/gtest.h>
#include "core/log_limit.h"
#include "net/msg_cat.h"
#include "net_util.h"

using nettest::DebugLog;
using nettest::Drain;

namespace {

// Hosts and joins a session inside one process, sends between its two nodes and checks what comes
// out. NET_Send puts a datagram in the loopback driver's queue, NET_Service moves it to the
// message queue of the receiving side without its flags byte, and Drain empties that queue; some
// tests call the driver directly and see the raw bytes. The fixture opens protocol 0 but no
// session, so a test that needs one calls StartSession. This state is global, which is why
// TearDown empties the queues and selects protocol 0 again. The flood test at the end works
// without the fixture, on a pinned clock.
struct LoopTest : ::testing::Test {
    void SetUp() override {
        nettest::StartNet();
        host_GameTime = 0;
        ASSERT_TRUE(NET_SelectProtocol(0));
        cinder::ClearConsole();
    }
    void TearDown() override {
        NET_SignalEvents();
        // A pump takes at most 64 datagrams, so four of them clear up to 256.
        for (i32 i = 0; i < 4; i++) NET_Service("test");   // empties the queues for the next test
        Drain(NET_PopServerMsg);
        Drain(NET_PopClientMsg);
        sv_Active = 0;
        cl_Active = 0;
        NET_SelectProtocol(0);
        // A pending resend record would outlive the test and fire in a later one.
        EXPECT_EQ(TO_First(), 0);
    }
    void StartSession() {
        ASSERT_TRUE(NET_HostSession("UNNAMED"));
        ASSERT_TRUE(NET_Connect(0));
    }
    std::string Run(const char* command) {
        cinder::ClearConsole();
        CON_ExecuteCommand(command, 0);
        return cinder::ConsoleText();
    }
};

TEST_F(LoopTest, SessionGivesTheFixedLocalNodes) {
    StartSession();
    EXPECT_EQ(net_ServerNode, LOOP_SERVER_NODE);
    EXPECT_EQ(net_ClientNode, LOOP_CLIENT_NODE);
    // The plain numbers pin the values of the two constants: if one changed, this lookup would no
    // longer find its slot.
    const PlayerSlot& server = p_Players[P_NodeIndex(8335791)];
    const PlayerSlot& client = p_Players[P_NodeIndex(127001)];
    EXPECT_TRUE(server.local && server.server);
    EXPECT_TRUE(client.local && !client.server);
    EXPECT_STREQ(net_SessionName, "UNNAMED");
    EXPECT_EQ(net_Sessions.count, 0u) << "a hosting process joins without enumerating";
}

TEST_F(LoopTest, DatagramsComeBackInOrderFromTheOtherNode) {
    StartSession();
    const u8 a[] = {0, 1, 2}, b[] = {0, 9};
    EXPECT_EQ(NetDrv_Loopback.Send(net_ClientNode, net_ServerNode, a, 3, 0), 1);
    EXPECT_EQ(NetDrv_Loopback.Send(net_ClientNode, net_ServerNode, b, 2, 0), 1);
    u8 out[1024];
    u32 from = 0;
    for (const auto& want : {std::vector<u8>(a, a + 3), std::vector<u8>(b, b + 2)}) {
        // size goes in as the room in out and comes back as the datagram's length, so it is set
        // again before each call.
        i32 size = sizeof(out);
        ASSERT_EQ(NetDrv_Loopback.Receive(net_ServerNode, &from, out, &size), 1);
        EXPECT_EQ(std::vector<u8>(out, out + size), want);
        EXPECT_EQ(from, net_ClientNode);
    }
    i32 size = sizeof(out);
    // With both datagrams taken, an empty queue answers 0, which is not an error.
    EXPECT_EQ(NetDrv_Loopback.Receive(net_ServerNode, &from, out, &size), 0);
}

TEST_F(LoopTest, UnknownNodesAreRefusedWithALine) {
    StartSession();
    const u8 a[] = {0, 1};
    DebugLog log;
    // The session has no node 5, yet Send returns 1 as it does for a delivered datagram; the
    // result alone does not tell the caller.
    EXPECT_EQ(NetDrv_Loopback.Send(net_ClientNode, 5, a, 2, 0), 1);
    u8 out[16];
    u32 from = 0;
    i32 size = sizeof(out);
    EXPECT_EQ(NetDrv_Loopback.Receive(5, &from, out, &size), 0);
    EXPECT_EQ(log.Take(), "Unknown loopback address: 5\nLoopback message from unknown address\n"
                          "c=127001  s=8335791  dest=5\n");
}

TEST_F(LoopTest, ReliableBurstArrivesWholeWithoutResendRecords) {
    StartSession();
    MsgBuffer m{};
    MSG_Alloc(&m, 1024);
    for (i32 i = 0; i < 100; i++) {
        MSG_Clear(&m);
        MSG_WC(&m, 0);
        MSG_WC(&m, MSG_MESSAGE);
        // The bytes differ from message to message, so a lost, swapped or cut one shows. With
        // flags and type the message is 1000 bytes.
        for (i32 k = 0; k < 998; k++) MSG_WC(&m, i + k);
        NET_SendToServer(&m, 1);
    }
    MM_Free(m.base);
    EXPECT_EQ(TO_First(), 0) << "the loopback is guaranteed: nothing is wrapped";
    // The first pump moves 64 messages and the second the remaining 36.
    NET_Service("test");   // 64 at most per pump; the event stays set for the rest
    NET_Service("test");
    std::vector<u32> senders;
    auto got = Drain(NET_PopServerMsg, &senders);
    ASSERT_EQ(got.size(), 100u);
    for (i32 i = 0; i < 100; i++) {
        ASSERT_EQ(got[i].size(), 999u);
        EXPECT_EQ(got[i][0], MSG_MESSAGE);
        // Without the flags byte the type is at index 0 and the byte for k at k + 1, so index 998
        // holds k = 997. For message 99 that is 1096, kept as 72 in a byte.
        EXPECT_EQ(got[i][998], (u8)(i + 997)) << i;
        EXPECT_EQ(senders[i], LOOP_CLIENT_NODE);
    }
}

TEST_F(LoopTest, SendRefusesOverflowedAndOverlongMessages) {
    StartSession();
    MsgBuffer m{};
    MSG_Alloc(&m, 2048);
    // 1014 bytes is the longest message NET_Send takes; the one byte added after it makes the call
    // fatal.
    for (i32 i = 0; i < 1014; i++) MSG_WC(&m, 0);
    NET_Send(net_ClientNode, net_ServerNode, &m, 0);
    MSG_WC(&m, 0);
    EXPECT_EQ(cinder::FatalMessage([&] { NET_Send(net_ClientNode, net_ServerNode, &m, 0); }),
              "1015 byte message too long\n");
    MSG_Clear(&msg_General);
    // 1022 bytes fit in msg_General, but four more would make 1026, so the write below is refused.
    for (i32 i = 0; i < 1022; i++) MSG_WC(&msg_General, 0);
    MSG_WL(&msg_General, 0);   // refused: the message is marked
    MSG_Alloc(&m, 16);
    MSG_WC(&m, 0);
    MSG_WC(&m, MSG_LEFT);
    NET_Send(net_ClientNode, net_ServerNode, &m, 0);
    MM_Free(m.base);
    DebugLog log;
    // Shortening the message leaves its overflow mark set, so it is the mark and not the length
    // that stops the send.
    msg_General.size = 10;   // even a short overflowed message stays home
    NET_Send(net_ClientNode, net_ServerNode, &msg_General, 1);
    EXPECT_NE(log.Take().find("overflowed"), std::string::npos);
    NET_Service("test");
    auto got = Drain(NET_PopServerMsg);
    // The 1014 byte message arrives as 1013 without its flags byte, followed by the short one.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 1013u);
    EXPECT_EQ(got[1], (std::vector<u8>{MSG_LEFT}));
}

TEST_F(LoopTest, SessionRules) {
    EXPECT_FALSE(NET_HostSession("0123456789012345678901234567890")) << "31 characters";
    // The refused name left no session behind to be found.
    EXPECT_EQ(NET_EnumSessions(), 0);
    // 30 characters is the longest name accepted, and it comes back uncut from the enumeration
    // below.
    ASSERT_TRUE(NET_HostSession("012345678901234567890123456789"));
    // One session at a time: the same call succeeds at the end of the test, once NET_CloseSession
    // has run.
    EXPECT_EQ(NetDrv_Loopback.CreateSession("again"), 0);
    EXPECT_EQ(NET_EnumSessions(), 1);
    EXPECT_STREQ(net_Sessions.entries[0].name, "012345678901234567890123456789");
    ASSERT_TRUE(NET_Connect(0));
    DebugLog log;
    // Connecting twice counts as success and is only remarked on in the log.
    EXPECT_TRUE(NET_Connect(0));
    EXPECT_EQ(log.Take(), "Already connected?\n");
    NET_CloseSession();
    EXPECT_FALSE(net_InSession);
    EXPECT_EQ(NetDrv_Loopback.CreateSession("again"), 1);
}

TEST_F(LoopTest, AfterAResetNoProtocolIsOpen) {
    // This undoes the protocol that SetUp opened, so hosting and joining have no driver to work
    // with until one is selected again.
    NET_Reset();
    EXPECT_FALSE(NET_HostSession("x"));
    EXPECT_FALSE(NET_Connect(0));
    EXPECT_NE(cinder::ConsoleText().find("No servers available"), std::string::npos);
    EXPECT_EQ(Run("plist").find("*[0]"), std::string::npos);
    EXPECT_NE(Run("net_status").find("  Protocol: NONE"), std::string::npos);
}

TEST_F(LoopTest, DemoProtocolNeedsADemo) {
    demo_Playing = 0;
    EXPECT_EQ(NET_SelectProtocol(DEMO_PROTOCOL), 0);
    // A refused selection leaves the protocol and driver that were open in place.
    EXPECT_EQ(net_Protocol, 0);
    EXPECT_EQ(net_Driver, &NetDrv_Loopback);
    EXPECT_EQ(NET_SelectProtocol(2), 0) << "no third protocol is listed";
    EXPECT_EQ(net_Driver, &NetDrv_Loopback);
    EXPECT_FLOAT_EQ(CON_GetVariableValue("net_timeoutlength"), 5);
    demo_Playing = 1;
    EXPECT_EQ(NET_SelectProtocol(DEMO_PROTOCOL), 1);
    // demo_Playing matters at the moment of selection: the demo driver stays open after it is
    // cleared.
    demo_Playing = 0;
    EXPECT_EQ(net_Driver, &NetDrv_Vcr);
    EXPECT_EQ(net_Protocol, DEMO_PROTOCOL);
    // Selecting the demo protocol also changes the timeout variable, from 5 to 1.
    EXPECT_FLOAT_EQ(CON_GetVariableValue("net_timeoutlength"), 1);
    std::string status = Run("net_status");
    EXPECT_NE(status.find("  Driver:   Unknown\n"), std::string::npos) << status;
    // The demo protocol is not in the printed list, so no row carries the star.
    EXPECT_EQ(Run("plist").find('*'), std::string::npos);
}

TEST_F(LoopTest, FullQueueRefusesLoudlyAndKeepsWhatItHolds) {
    StartSession();
    u8 bytes[1024];
    i32 accepted = 0;
    for (i32 i = 0; i < 1000; i++) {
        memset(bytes, i, sizeof(bytes));
        // A full queue makes Send return 0, and the datagram that did not fit is not counted.
        if (!NetDrv_Loopback.Send(net_ClientNode, net_ServerNode, bytes, sizeof(bytes), 1)) break;
        accepted++;
    }
    // 8096 / 1028 is 7 in whole numbers, so at least eight datagrams have to be accepted.
    EXPECT_GT(accepted, 8096 / 1028) << "the queue grows past its first size";
    EXPECT_LT(accepted, 1000) << "but not without end";
    EXPECT_NE(cinder::ConsoleText().find("does not fit"), std::string::npos);
    u8 out[1024];
    u32 from;
    // Takes the datagrams back in order and checks the first and last byte, so growing the queue
    // may neither lose, reorder nor cut one. The fill is the low byte of i and repeats after 256.
    for (i32 i = 0; i < accepted; i++) {
        i32 size = sizeof(out);
        ASSERT_EQ(NetDrv_Loopback.Receive(net_ServerNode, &from, out, &size), 1) << i;
        ASSERT_EQ(size, 1024);
        EXPECT_EQ(out[0], (u8)i);
        EXPECT_EQ(out[1023], (u8)i);
    }
    i32 size = sizeof(out);
    EXPECT_EQ(NetDrv_Loopback.Receive(net_ServerNode, &from, out, &size), 0);
}

TEST_F(LoopTest, NothingIsSentOutsideASessionOrToOneself) {
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, MSG_LEFT);
    // Sent before the session exists, so it must be dropped rather than kept for the session
    // opened next.
    NET_Send(LOOP_CLIENT_NODE, LOOP_SERVER_NODE, &msg_General, 0);
    StartSession();
    NET_Send(net_ServerNode, net_ServerNode, &msg_General, 1);
    NET_Service("test");
    EXPECT_TRUE(Drain(NET_PopServerMsg).empty());
    EXPECT_TRUE(Drain(NET_PopClientMsg).empty());
}

TEST_F(LoopTest, PlistMarksTheOpenProtocol) {
    EXPECT_EQ(Run("plist"), "Available network protocols\n===========================\n*[0] LOOPBACK\n [1] UDP\n\n");
}

TEST_F(LoopTest, ProtocolCommandChecksItsArgument) {
    const struct {
        const char* command;
        const char* text;
    } rows[] = {
        {"protocol", "usage: NET_Protocol <protocol#>\n"},
        {"protocol 2", "Invalid Protocol\n"},
        {"protocol x", "Invalid Protocol\n"},
        {"protocol 0", ""},
    };
    // "x" must not be read as the number 0, since the last row shows that 0 is accepted without a
    // word.
    for (const auto& r : rows) EXPECT_EQ(Run(r.command), r.text) << r.command;
    StartSession();
    // The command that just succeeded is refused now that a session is open.
    EXPECT_EQ(Run("protocol 0"), "Disconnect first\n");
    EXPECT_EQ(Run("slist"), "Already in a session\n");
}

TEST_F(LoopTest, StatusShowsDriverSessionNodesAndSlots) {
    StartSession();
    // Nodes print in hexadecimal: 127001 is 0001F019 and 8335791 is 007F31AF. L marks a local slot
    // and S the server's.
    EXPECT_EQ(Run("net_status"),
              "  Driver:   Loopback\n"
              "  Protocol: LOOPBACK(0)\n"
              "  Session:  UNNAMED\n"
              "  ClientNode:0001F019\n"
              "  ServerNode:007F31AF\n"
              "Name       Node     Alive Flg CLA SCR\n"
              "---------- -------- ----- --- --- ---\n"
              "           007F31AF     0 LS  000 0\n"
              "           0001F019     0 L   000 0\n"
              "0 timeouts pending\n\n\n");
}

TEST_F(LoopTest, RemoteJoinsWordsWithinFiftyCharacters) {
    StartSession();
    std::string word48(48, 'w');
    // The first two words take 9 characters; a space and the third would make 58, past the limit
    // of 50. That word is dropped whole, not cut to fit.
    std::string cmd = "remote abcde fgh " + word48;
    EXPECT_EQ(Run("remote"), "Usage: REMOTE <remote command>\n");
    sv_Active = 1;
    EXPECT_EQ(Run(cmd.c_str()), "Server is local\n");
    sv_Active = 0;
    Run(cmd.c_str());
    Run(("remote " + std::string(51, 'x')).c_str());   // the first word alone is too long
    NET_Service("test");
    auto got = Drain(NET_PopServerMsg);
    // Of the four commands one sends something: the bare one prints its usage, the one with a
    // local server is refused, and the 51 character word leaves nothing to send.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::string((const char*)got[0].data() + 1), "abcde fgh");
    EXPECT_EQ(got[0][0], MSG_REMOTE);
}

TEST_F(LoopTest, NameVariablesAreSavedAndSentOnlyWhilePlaying) {
    ConVar* name = CON_FindVariable("name");
    ConVar* host = CON_FindVariable("hostname");
    ASSERT_TRUE(name && host);
    EXPECT_STREQ(name->text, "Brask");
    EXPECT_STREQ(host->text, "UNNAMED");
    EXPECT_EQ(name->flags & CVAR_SAVE, CVAR_SAVE);
    EXPECT_EQ(host->flags & CVAR_SAVE, CVAR_SAVE);
    StartSession();
    // The change is made inside a session but with cl_Active at 0, so it stays in this process.
    CON_SetVariableString("name", "Tam");
    NET_Service("test");
    EXPECT_TRUE(Drain(NET_PopServerMsg).empty()) << "no client level runs";
    cl_Active = 1;
    // Besides triggering the message, this puts back the name the test found, which other tests
    // may read.
    CON_SetVariableString("name", "Brask");
    NET_Service("test");
    auto got = Drain(NET_PopServerMsg);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<u8>{MSG_PNAME, 0x19, 0xF0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // client node, no actor
                                       'B', 'r', 'a', 's', 'k', 0}));
}

}  // namespace

namespace {
i32 Lines(const std::string& text, const std::string& needle) { return cinder::CountLimited(text, needle).lines; }
}  // namespace

// Datagrams from 40 senders without a slot (4,000 in ten seconds, each sender its own line) and
// 5,000 nodes that find every slot taken: a few lines a second each, with the count of the rest;
// a sender that has been quiet is heard at once.
TEST(NetLogFloods, ManySendersGiveAFewLinesASecond) {
    nettest::StartNet();
    cinder::PinnedClock clock(PLAT_PerfCounter() + 3600'000'000'000ull);   // after every line other tests wrote
    // Takes all the slots, so the nodes added below find none free and the packet senders have no
    // slot of their own.
    for (i32 n = 1; n <= MAX_PLAYERS; n++) P_AddSlot(0x50000 + n, 0, 0);
    DebugLog log;
    i32 sent = 0;
    // 1000 steps of 10 ms make ten seconds. Four packets a step, shared among 40 senders, bring
    // each sender back every 100 ms.
    for (i32 ms = 0; ms < 10000; ms += 10, clock.Advance(10'000'000ull)) {
        for (i32 k = 0; k < 4; k++, sent++) {
            MSG_Clear(&net_ReceiveBuffer);
            MSG_WC(&net_ReceiveBuffer, 0);
            NET_ProcessPacket(&net_ReceiveBuffer, 0xB000 + (u32)(sent % 40), net_ServerNode);
        }
        // ms / 2 grows by 5 a step and k runs from 0 to 4, so the 5,000 node numbers are all
        // different.
        for (i32 k = 0; k < 5; k++) NET_AddNode(0x90000 + (u32)(ms / 2 + k), "noname", 0, 0);
    }
    clock.Advance(60'000'000'000ull);
    MSG_Clear(&net_ReceiveBuffer);
    MSG_WC(&net_ReceiveBuffer, 0);
    NET_ProcessPacket(&net_ReceiveBuffer, 0xC000, net_ServerNode);
    const std::string text = log.Take();
    // The slot table is global, so it is emptied before the checks.
    for (i32 n = 1; n <= MAX_PLAYERS; n++) P_RemoveNode(0x50000 + n);
    // The burst allowed at once, one line for each interval in the ten seconds, and one for the
    // edge.
    const i32 most = (i32)(LOG_LIMIT_BURST + 10000 / LOG_SITE_INTERVAL_MS + 1);
    // One more than the bound, for the packet sent after the quiet minute.
    EXPECT_LE(Lines(text, "INFO: message from invalid player"), most + 1) << text.substr(0, 3000);
    EXPECT_GE(Lines(text, "INFO: message from invalid player"), 10);
    EXPECT_LE(Lines(text, "no free slot for node"), most) << text.substr(0, 3000);
    EXPECT_GE(Lines(text, "no free slot for node"), 10);
    EXPECT_NE(text.find("INFO: message from invalid player ("), std::string::npos) << "with the count of the rest";
    // The log ends in a newline, so the search starts one before it to find where the last line
    // begins. 33 is the length of the expected text.
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 33), "INFO: message from invalid player")
        << "the quiet sender after the flood";
}
