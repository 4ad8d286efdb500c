// The UDP session driver against fake peers on 127.0.0.1: this process as the host, and as a
// member of a fake host's session.
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <thread>
#include "core/log_limit.h"
#include "net/msg_cat.h"
#include "net_util.h"
#include "udp_util.h"

using nettest::DebugLog;
using nettest::Drain;
using udptest::Peer;
using udptest::U32At;

namespace {

constexpr i32 UDP_PROTOCOL = 1;

bool IsRemote(u32 node) { return P_NodeExists((i32)node) && !p_Players[P_NodeIndex((i32)node)].local; }

void Pump(i32 times = 3) {
    for (i32 i = 0; i < times; i++) {
        PLAT_Sleep(2);   // loopback datagrams are there at once; this is only slack
        NET_Service("test");
    }
}

// Ends a session without waiting out the resends of records to peers that never answer.
void EndSession() {
    for (const PlayerSlot& s : p_Players)
        if (s.inUse && !s.local) NET_RemoveNode((u32)s.node);
    NET_SelectProtocol(0);
    Drain(NET_PopServerMsg);
    Drain(NET_PopClientMsg);
    CON_SetVariableString("net_hosts", "lan");
    CON_SetVariableValue("net_port", 26731);
    net_Sessions.count = 0;
}

// A newcomer that asks to join every 300 ms from its start, as a client resends its request, and
// keeps the time of its welcome.
struct Newcomer {
    Peer peer;
    u32 session, start, welcomed = 0;
    Newcomer(u16 port, u32 startMs) : peer(port), start(startMs) {
        peer.Enum(1);
        Pump();
        session = U32At(peer.TakeKind(DPK_SESSION), 9);
    }
    void Ask(u32 t) {
        if (t >= start && (t - start) % 300 == 0) peer.Join(session, 77);
    }
    // After the host's pump: whether it is welcomed (at t).
    bool Welcomed(u32 t) {
        std::vector<u8> welcome = peer.TakeKind(DPK_WELCOME, 0);
        if (welcome.empty()) return false;
        welcomed = t;
        peer.token = U32At(welcome, 13);
        return true;
    }
};

struct UdpHostTest : ::testing::Test {
    u16 port = 0;
    void SetUp() override {
        nettest::StartNet();
        CON_SetVariableValue("net_port", 0);
        ASSERT_TRUE(NET_SelectProtocol(UDP_PROTOCOL));
        ASSERT_TRUE(NET_HostSession("arena"));
        port = DP_LocalPort();
        ASSERT_NE(port, 0);
        cinder::ClearConsole();
    }
    void TearDown() override {
        EndSession();
        net_Clock = SYS_FloatTime;
        dp_Clock = PLAT_Milliseconds;
        EXPECT_EQ(TO_Count(), 0);
    }
    // A peer that has joined; its WELCOME is checked and returned.
    std::vector<u8> JoinPeer(Peer& p, u32 nonce) {
        std::vector<u8> reply;
        p.Enum(nonce);
        Pump();
        reply = p.TakeKind(DPK_SESSION);
        EXPECT_FALSE(reply.empty());
        if (reply.empty()) return reply;
        p.session = U32At(reply, 9);
        p.Join(p.session, nonce);
        Pump();
        reply = p.TakeKind(DPK_WELCOME);
        EXPECT_FALSE(reply.empty());
        if (reply.empty()) return reply;
        EXPECT_EQ(U32At(reply, 5), nonce);
        p.token = U32At(reply, 13);
        p.id = U32At(reply, 17);
        EXPECT_NE(p.token, 0u);
        EXPECT_NE(p.id, 0u);
        Pump();
        return reply;
    }
    // n peers that send to this host.
    std::vector<std::unique_ptr<Peer>> Peers(i32 n) const {
        std::vector<std::unique_ptr<Peer>> peers;
        for (i32 i = 0; i < n; i++) peers.push_back(std::make_unique<Peer>(port));
        return peers;
    }
    // A join to sessionId that the driver answers with the server taking nothing from its queue; the
    // WELCOME's token and id are kept.
    void JoinUnqueued(Peer& p, u32 sessionId, u32 nonce) {
        p.Join(sessionId, nonce);
        PLAT_Sleep(5);
        DP_Service();
        std::vector<u8> welcome = p.TakeKind(DPK_WELCOME);
        ASSERT_FALSE(welcome.empty());
        p.token = U32At(welcome, 13);
        p.id = U32At(welcome, 17);
    }
};

TEST(UdpProtocols, ListedAfterTheLoopbackAndNamedInTheStatus) {
    nettest::StartNet();
    ASSERT_TRUE(NET_SelectProtocol(0));
    cinder::ClearConsole();
    CON_ExecuteCommand("plist", 0);
    EXPECT_EQ(cinder::ConsoleText(),
              "Available network protocols\n===========================\n*[0] LOOPBACK\n [1] UDP\n\n");
    CON_SetVariableValue("net_port", 0);
    ASSERT_TRUE(NET_SelectProtocol(UDP_PROTOCOL));
    EXPECT_FLOAT_EQ(CON_GetVariableValue("net_timeoutlength"), 0.3f);
    ASSERT_TRUE(NET_HostSession("arena"));
    cinder::ClearConsole();
    CON_ExecuteCommand("net_status", 0);
    std::string status = cinder::ConsoleText();
    EXPECT_EQ(status.rfind("  Driver:   UDP\n  Protocol: UDP(1)\n  Session:  arena\n", 0), 0u) << status;
    EXPECT_EQ(NetDrv_DirectPlay.GuaranteedSupported(), 0);
    EXPECT_GE(NetDrv_DirectPlay.MaxMessageSize(), 1024);
    EndSession();
}

TEST(UdpProtocols, SlistSearchesTheNetworkRatherThanTheLoopback) {
    nettest::StartNet();
    ASSERT_TRUE(NET_SelectProtocol(0));
    Peer silent;
    char hosts[64];
    snprintf(hosts, sizeof(hosts), "127.0.0.1:%u", silent.Port());
    CON_SetVariableString("net_hosts", hosts);
    cinder::ClearConsole();
    CON_ExecuteCommand("slist", 0);
    EXPECT_EQ(cinder::ConsoleText(), "Searching for sessions...\n=========================\n   No sessions available\n\n");
    EXPECT_EQ(net_Protocol, UDP_PROTOCOL);
    EndSession();
}

TEST(UdpProtocols, APortInUseRefusesTheSessionWithALine) {
    nettest::StartNet();
    Peer squatter;
    CON_SetVariableValue("net_port", squatter.Port());
    ASSERT_TRUE(NET_SelectProtocol(UDP_PROTOCOL));
    cinder::ClearConsole();
    EXPECT_FALSE(NET_HostSession("arena"));
    EXPECT_NE(cinder::ConsoleText().find("Address already in use"), std::string::npos) << cinder::ConsoleText();
    EXPECT_NE(DP_LocalPort(), 0) << "a socket to search from stays";
    EndSession();
}

TEST_F(UdpHostTest, EnumerationAnswersOnlyTheGamesOwnSearchers) {
    Peer p(port);
    p.Enum(77);
    Pump();
    std::vector<u8> reply = p.TakeKind(DPK_SESSION);
    ASSERT_EQ(reply.size(), 13u + 6);
    EXPECT_EQ(U32At(reply, 5), 77u);
    EXPECT_EQ(std::string((const char*)reply.data() + 13), "arena");

    struct {
        const char* what;
        ByteWriter bytes;
    } refused[] = {{"another secret", udptest::Head(DPK_ENUM)}, {"bad magic", ByteWriter{}}, {"short", udptest::Head(DPK_ENUM)}};
    udptest::Game(&refused[0].bytes, "otherone");
    BW_U32(&refused[0].bytes, 1);
    BW_U32(&refused[1].bytes, 0x12345678);
    BW_U8(&refused[1].bytes, DPK_ENUM);
    BW_Bytes(&refused[2].bytes, dp_AppId, 10);
    for (auto& c : refused) {
        p.Send(c.bytes);
        Pump();
        EXPECT_TRUE(p.Take(30).empty()) << c.what;
    }
}

TEST_F(UdpHostTest, JoiningMakesAPlayerEveryoneHearsOf) {
    Peer a(port), b(port);
    std::vector<u8> welcomeA = JoinPeer(a, 11);
    ASSERT_EQ(welcomeA.size(), 22u + 4 + 4 + 4);
    EXPECT_EQ(welcomeA[21], 1) << "the host's server player";
    EXPECT_EQ(U32At(welcomeA, 22), net_ServerNode);
    const u32 roster = U32At(welcomeA, 26);
    EXPECT_EQ(U32At(welcomeA, 30), net_ServerNode) << "named as the server";
    EXPECT_TRUE(IsRemote(a.id));

    std::vector<u8> welcomeB = JoinPeer(b, 12);
    ASSERT_EQ(welcomeB.size(), 22u + 8 + 4 + 4);
    EXPECT_EQ(U32At(welcomeB, 26), a.id);
    EXPECT_EQ(U32At(welcomeB, 30), roster + 1) << "one join later";
    EXPECT_EQ(U32At(welcomeB, 34), net_ServerNode);
    EXPECT_NE(b.id, a.id);
    EXPECT_TRUE(IsRemote(b.id));
    std::vector<u8> added = a.TakeKind(DPK_ADDED);
    ASSERT_EQ(added.size(), 17u);
    EXPECT_EQ(U32At(added, 5), a.token);
    EXPECT_EQ(U32At(added, 9), b.id);
    EXPECT_EQ(U32At(added, 13), roster + 1);
    EXPECT_EQ(a.TakeKind(DPK_ADDED), added) << "sent twice against loss";

    // A welcome that was lost: the same request is answered alike, with no new player.
    b.Join(b.session, 12);
    Pump();
    std::vector<u8> again = b.TakeKind(DPK_WELCOME);
    EXPECT_EQ(again, welcomeB);
    EXPECT_TRUE(a.TakeKind(DPK_ADDED, 30).empty());
}

TEST_F(UdpHostTest, SendersAreTheirAddressAndTokenNotTheirClaims) {
    Peer a(port), b(port), stranger(port);
    JoinPeer(a, 1);
    JoinPeer(b, 2);
    DebugLog log;
    a.Up(net_ServerNode, {0, 42, 7});
    b.Up(net_ServerNode, {0, 43}, a.token);        // a's token from b's address
    a.Up(net_ServerNode, {0, 44}, a.token ^ 1);    // a's address with a wrong token
    stranger.Up(net_ServerNode, {0, 45}, a.token);
    Pump();
    std::string lines = log.Take();
    std::vector<u32> senders;
    auto got = Drain(NET_PopServerMsg, &senders);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<u8>{42, 7}));
    EXPECT_EQ(senders[0], a.id);
    EXPECT_NE(lines.find("that is not in the session dropped"), std::string::npos) << lines;
}

TEST_F(UdpHostTest, HostSendsAndRelaysWithEachMembersToken) {
    Peer a(port), b(port);
    JoinPeer(a, 1);
    JoinPeer(b, 2);
    a.TakeKind(DPK_ADDED);
    a.Up(b.id, {0, 9, 9});
    Pump();
    std::vector<u8> relayed = b.TakeKind(DPK_DOWN);
    EXPECT_EQ(relayed, (std::vector<u8>{'C', 'V', 'U', 'D', DPK_DOWN, (u8)b.token, (u8)(b.token >> 8),
                                        (u8)(b.token >> 16), (u8)(b.token >> 24), (u8)a.id, 0, 0, 0, 0, 9, 9}));
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, 5);
    NET_Send(net_ServerNode, a.id, &msg_General, 0);
    std::vector<u8> down = a.TakeKind(DPK_DOWN);
    ASSERT_EQ(down.size(), 15u);
    EXPECT_EQ(U32At(down, 5), a.token);
    EXPECT_EQ(U32At(down, 9), net_ServerNode);
    EXPECT_EQ(down[14], 5);
}

TEST_F(UdpHostTest, LeavingOrBeingRemovedEndsThePlayer) {
    Peer a(port), b(port);
    JoinPeer(a, 1);
    JoinPeer(b, 2);
    a.TakeKind(DPK_ADDED);
    a.Leave();
    Pump();
    EXPECT_FALSE(P_NodeExists((i32)a.id));
    std::vector<u8> removed = b.TakeKind(DPK_REMOVED);
    ASSERT_EQ(removed.size(), 17u);
    EXPECT_EQ(U32At(removed, 9), a.id);
    a.Up(net_ServerNode, {0, 1});   // gone: no longer heard
    Pump();
    EXPECT_TRUE(Drain(NET_PopServerMsg).empty());

    EXPECT_EQ(NetDrv_DirectPlay.DestroyPlayer(b.id), 1);
    Pump();
    EXPECT_FALSE(P_NodeExists((i32)b.id));
    std::vector<u8> closed = b.TakeKind(DPK_CLOSED);
    ASSERT_EQ(closed.size(), 10u);
    EXPECT_EQ(U32At(closed, 5), b.token);
    EXPECT_EQ(closed[9], 1) << "dropped, not the session's end";
}

TEST_F(UdpHostTest, EndingTheSessionTellsEveryMemberTheGameEnded) {
    Peer a(port);
    JoinPeer(a, 1);
    NET_CloseSession();
    std::vector<u8> closed = a.TakeKind(DPK_CLOSED);
    ASSERT_EQ(closed.size(), 10u);
    EXPECT_EQ(U32At(closed, 5), a.token);
    EXPECT_EQ(closed[9], 0);
}

TEST_F(UdpHostTest, OversizedDatagramIsTakenAndDropped) {
    Peer a(port);
    JoinPeer(a, 1);
    DebugLog log;
    a.Up(net_ServerNode, std::vector<u8>(3000, 0));
    a.Up(net_ServerNode, std::vector<u8>(DP_MAX_PAYLOAD + 1, 0));
    a.Up(net_ServerNode, {0, 42});
    Pump();
    std::string lines = log.Take();
    EXPECT_NE(lines.find("sent a 3013 byte datagram: dropped"), std::string::npos) << lines;
    EXPECT_NE(lines.find("sent a 1038 byte datagram: dropped"), std::string::npos) << lines;
    EXPECT_EQ(Drain(NET_PopServerMsg), (std::vector<std::vector<u8>>{{42}}));
}

TEST_F(UdpHostTest, SessionHoldsSixteenPlayers) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (i32 i = 0; i < 15; i++) {
        peers.push_back(std::make_unique<Peer>(port));
        JoinPeer(*peers.back(), 100 + i);
    }
    Peer late(port);
    late.Join(peers[0]->session, 5);
    Pump();
    std::vector<u8> refused = late.TakeKind(DPK_REFUSED);
    ASSERT_EQ(refused.size(), 9u);
    EXPECT_EQ(U32At(refused, 5), 5u);
}

// With every place taken, a member joins again from its address with a new request: its old player
// leaves and the new one takes the place, heard as a player of the game.
TEST_F(UdpHostTest, AFullSessionTakesAPlayerThatJoinsAgain) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (i32 i = 0; i < DP_MAX_PLAYERS - 1; i++) {
        peers.push_back(std::make_unique<Peer>(port));
        JoinPeer(*peers.back(), 100 + i);
    }
    Peer& again = *peers[4];
    const u32 old = again.id;
    nettest::DebugLog log;
    again.Join(again.session, 999);
    Pump();
    std::vector<u8> welcome = again.TakeKind(DPK_WELCOME);
    ASSERT_FALSE(welcome.empty());
    again.token = U32At(welcome, 13);
    again.id = U32At(welcome, 17);
    again.Up(net_ServerNode, {0, MSG_MESSAGE, 7});
    Pump();
    std::string lines = log.Take();
    EXPECT_FALSE(P_NodeExists((i32)old));
    EXPECT_TRUE(IsRemote(again.id)) << lines;
    std::vector<u32> senders;
    EXPECT_EQ(Drain(NET_PopServerMsg, &senders), (std::vector<std::vector<u8>>{{MSG_MESSAGE, 7}}));
    EXPECT_EQ(senders, std::vector<u32>{again.id});
    EXPECT_EQ(lines.find("no free slot"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("invalid player"), std::string::npos) << lines;
}

TEST_F(UdpHostTest, ListenHostsPlayersShareTheSocket) {
    ASSERT_TRUE(NET_Connect(0));
    ASSERT_NE(net_ClientNode, 0u);
    EXPECT_NE(net_ClientNode, net_ServerNode);
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, 8);
    NET_Send(net_ServerNode, net_ClientNode, &msg_General, 0);
    NET_Send(net_ClientNode, net_ServerNode, &msg_General, 0);
    Pump(1);
    EXPECT_EQ(Drain(NET_PopClientMsg), (std::vector<std::vector<u8>>{{8}}));
    EXPECT_EQ(Drain(NET_PopServerMsg), (std::vector<std::vector<u8>>{{8}}));
    Peer a(port);
    std::vector<u8> welcome = JoinPeer(a, 3);
    ASSERT_EQ(welcome.size(), 22u + 8 + 4 + 4);
    EXPECT_EQ(welcome[21], 2);
}

TEST_F(UdpHostTest, ReliableMessagesAreAckedOrTheSilentPeerDropped) {
    Peer a(port), silent(port);
    JoinPeer(a, 1);
    JoinPeer(silent, 2);
    static f64 now;
    now = 100;
    net_Clock = [] { return now; };
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, 6);
    NET_Send(net_ServerNode, a.id, &msg_General, 1);
    NET_Send(net_ServerNode, silent.id, &msg_General, 1);
    std::vector<u8> wrapped = a.TakeKind(DPK_DOWN);
    ASSERT_EQ(wrapped.size(), 13u + 9);
    EXPECT_EQ(wrapped[13], NF_RELIABLE);
    a.Up(net_ServerNode, {NF_ACK, wrapped[14], wrapped[15], wrapped[16], wrapped[17]});
    Pump(1);
    EXPECT_EQ(TO_Count(), 1) << "the acknowledged record is gone";
    for (i32 i = 0; i <= NET_MAX_RESENDS && P_NodeExists((i32)silent.id); i++) {
        now += 0.31;
        Pump(1);
    }
    EXPECT_FALSE(P_NodeExists((i32)silent.id));
    EXPECT_TRUE(IsRemote(a.id));
    EXPECT_EQ(TO_Count(), 0);
}

TEST_F(UdpHostTest, ReliableMessagesSurviveLossBothWays) {
    Peer a(port);
    JoinPeer(a, 1);
    static f64 now;
    now = 100;
    net_Clock = [] { return now; };
    constexpr u32 N = 40;
    // To the peer: it loses every third datagram and every fourth of its acknowledgements.
    for (u32 i = 0; i < N; i++) {
        MSG_Clear(&msg_General);
        MSG_WC(&msg_General, 0);
        MSG_WC(&msg_General, (i32)i);
        NET_Send(net_ServerNode, a.id, &msg_General, 1);
    }
    std::set<u32> got;
    u32 seen = 0, acks = 0;
    for (i32 round = 0; round < 40 && TO_Count(); round++) {
        for (std::vector<u8> d; !(d = a.TakeKind(DPK_DOWN, 5)).empty();) {
            if (++seen % 3 == 0) continue;
            ASSERT_EQ(d.size(), 13u + 9);
            u32 seq = U32At(d, 14);
            got.insert(seq);
            if (++acks % 4 == 0) continue;
            a.Up(net_ServerNode, {NF_ACK, d[14], d[15], d[16], d[17]});
        }
        Pump(1);
        now += 0.31;
        Pump(1);
    }
    EXPECT_EQ(got.size(), N);
    EXPECT_EQ(TO_Count(), 0);
    EXPECT_TRUE(IsRemote(a.id));
    // From the peer: wrappers arrive out of order, twice, or not at first; the server takes each once, in order.
    auto wrapper = [](u32 seq) { return nettest::Wrapper(seq, {0, (u8)(100 + seq)}); };
    for (u32 seq : {1u, 0u, 0u, 3u, 2u, 1u, 5u, 4u}) a.Up(net_ServerNode, wrapper(seq));
    Pump();
    std::vector<std::vector<u8>> want;
    for (u8 i = 0; i < 6; i++) want.push_back({(u8)(100 + i)});
    EXPECT_EQ(Drain(NET_PopServerMsg), want);
}

u32 g_ms;
u32 FakeMs() { return g_ms; }

TEST_F(UdpHostTest, ADroppedMemberIsToldAndItsDatagramsAnsweredWithTheEnd) {
    Peer a(port);
    JoinPeer(a, 1);
    ASSERT_TRUE(NetDrv_DirectPlay.DestroyPlayer(a.id));   // as the reliable layer does when it gives up
    EXPECT_EQ(U32At(a.TakeKind(DPK_CLOSED), 5), a.token);
    Pump();
    EXPECT_FALSE(P_NodeExists((i32)a.id));
    while (!a.Take(20).empty()) {}
    nettest::DebugLog log;
    for (i32 i = 0; i < 3; i++) {
        ByteWriter alive = udptest::Head(DPK_ALIVE);
        BW_U32(&alive, a.token);
        a.Send(alive);
        Pump(1);
        EXPECT_EQ(U32At(a.TakeKind(DPK_CLOSED), 5), a.token) << "datagram " << i;
    }
    EXPECT_EQ(log.Take().find("not in the session"), std::string::npos) << "no line a datagram";
}

TEST_F(UdpHostTest, AFullReceiveQueueCountsItsDropsInTheStatus) {
    Peer a(port);
    JoinPeer(a, 1);
    const u32 before = dp_QueueDrops;
    nettest::DebugLog log;
    for (i32 batch = 0; batch < 6; batch++) {   // in batches the socket's own buffer holds
        for (i32 i = 0; i < 200; i++) a.Up(net_ServerNode, {0, MSG_MESSAGE, 1});
        PLAT_Sleep(5);
        DP_Service();   // into the queue, none taken out
    }
    EXPECT_GE(dp_QueueDrops - before, 100u) << "1200 datagrams for 1024 places";
    std::string lines = log.Take();
    EXPECT_LE(std::count(lines.begin(), lines.end(), '\n'), 8) << "the drops are not logged one by one";
    cinder::ClearConsole();
    CON_ExecuteCommand("net_status", 0);
    EXPECT_NE(cinder::ConsoleText().find("  Queue drops: " + std::to_string(dp_QueueDrops) + "\n"), std::string::npos);
}

// A member keeps the host's queue full: a newcomer still becomes a player and is heard.
TEST_F(UdpHostTest, AFloodingMemberKeepsNoNewcomerOut) {
    Peer flood(port), late(port);
    JoinPeer(flood, 1);
    auto burst = [&] {   // in batches the socket's own buffer holds, none taken out
        for (i32 i = 0; i < 200; i++) flood.Up(net_ServerNode, {0, MSG_MESSAGE, 1});
        PLAT_Sleep(5);
        DP_Service();
    };
    for (i32 i = 0; i < 6; i++) burst();
    const u32 drops = dp_QueueDrops;
    ASSERT_NO_FATAL_FAILURE(JoinUnqueued(late, flood.session, 2));
    burst();
    for (u8 i = 0; i < 3; i++) late.Up(net_ServerNode, {0, MSG_MESSAGE, (u8)(10 + i)});
    PLAT_Sleep(5);
    DP_Service();
    burst();
    EXPECT_GT(dp_QueueDrops, drops) << "the queue was full throughout";
    nettest::DebugLog log;
    std::vector<std::vector<u8>> fromLate;
    for (i32 round = 0; round < 40; round++) {
        Pump(1);
        std::vector<u32> senders;
        auto got = Drain(NET_PopServerMsg, &senders);
        for (size_t i = 0; i < got.size(); i++)
            if (senders[i] == late.id) fromLate.push_back(got[i]);
    }
    std::string lines = log.Take();
    EXPECT_TRUE(IsRemote(late.id));
    EXPECT_EQ(fromLate, (std::vector<std::vector<u8>>{{MSG_MESSAGE, 10}, {MSG_MESSAGE, 11}, {MSG_MESSAGE, 12}}));
    EXPECT_EQ(lines.find("invalid player"), std::string::npos) << lines;
}

// Joined and gone before the server took anything from the queue: the join and what the player
// sent go with its leave, and the players that stay keep their order.
TEST_F(UdpHostTest, APlayerThatComesAndGoesUnheardLeavesNothing) {
    Peer stays(port), brief(port);
    JoinPeer(stays, 1);
    stays.Up(net_ServerNode, {0, MSG_MESSAGE, 1});
    ASSERT_NO_FATAL_FAILURE(JoinUnqueued(brief, stays.session, 2));
    brief.Up(net_ServerNode, {0, MSG_MESSAGE, 2});
    stays.Up(net_ServerNode, {0, MSG_MESSAGE, 3});
    brief.Leave();
    stays.Up(net_ServerNode, {0, MSG_MESSAGE, 4});
    PLAT_Sleep(5);
    DP_Service();
    nettest::DebugLog log;
    Pump();
    std::string lines = log.Take();
    std::vector<u32> senders;
    EXPECT_EQ(Drain(NET_PopServerMsg, &senders),
              (std::vector<std::vector<u8>>{{MSG_MESSAGE, 1}, {MSG_MESSAGE, 3}, {MSG_MESSAGE, 4}}));
    EXPECT_EQ(senders, std::vector<u32>(3, stays.id));
    EXPECT_FALSE(P_NodeExists((i32)brief.id));
    EXPECT_EQ(lines.find("invalid player"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("does not exist"), std::string::npos) << lines;
}

TEST_F(UdpHostTest, ASenderOfMoreThanAHundredJoinsASecondIsIgnoredForAWhile) {
    Peer flood(port), other(port);
    JoinPeer(flood, 1);
    for (u32 n = 2; n <= 101; n++) flood.Join(flood.session, n);
    Pump(20);
    while (!flood.Take(20).empty()) {}
    flood.Join(flood.session, 500);
    Pump();
    EXPECT_TRUE(flood.TakeKind(DPK_WELCOME, 100).empty());
    JoinPeer(other, 7);
    EXPECT_TRUE(IsRemote(other.id)) << "another address still joins";
}

// Requests that can never join cost nobody a place: a newcomer joins within 2 s while 32 source
// ports ask for the wrong session or with the wrong secret, steadily or in bursts past the limit.
TEST_F(UdpHostTest, RequestsThatCanNeverJoinKeepNoNewcomerOut) {
    constexpr i32 PORTS = 32;
    constexpr u32 START = 1500, STEP = 20;
    struct Case {
        const char* what;
        u32 sessionFlip;
        const char* secret;
        u32 every, burst;
    } cases[] = {
        {"the wrong session, ten a second from each port", 1, "emberkin", 100, 1},
        {"the wrong session, 101 every ten seconds from each port", 1, "emberkin", 10000, DP_JOIN_FLOOD + 1},
        {"the wrong secret, ten a second from each port", 0, "notours", 100, 1},
    };
    g_ms = PLAT_Milliseconds();
    dp_Clock = FakeMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Peer>> ports = Peers(PORTS);
        Newcomer late(port, START);
        const u32 session = late.session;
        const u32 begin = g_ms;
        for (u32 t = 0; t <= START + 2000; t += STEP) {
            g_ms = begin + t;
            if (t % c.every == 0) {
                for (auto& p : ports) {   // a burst at a time, as the socket's own buffer holds
                    for (u32 k = 0; k < c.burst; k++) p->Join(session ^ c.sessionFlip, 10 + k, c.secret);
                    if (c.burst > 1) NET_Service("test");
                }
            }
            late.Ask(t);
            NET_Service("test");
            if (late.Welcomed(t)) break;
        }
        EXPECT_GE(late.welcomed, START) << "no newcomer joined";
        for (auto& p : ports) EXPECT_TRUE(p->Take(0).empty()) << "nothing is answered";
        late.peer.Leave();   // its place for the next case
        Pump();
        g_ms += 2 * DP_BARRED_MS;   // and nothing counted or barred is left of it
    }
    dp_Clock = PLAT_Milliseconds;
}

// More flooding addresses than a table would hold: each is still held to the limit, and a newcomer
// joins within 2 s while they flood, once the places their unfinished joins held are freed.
TEST_F(UdpHostTest, FortyAddressesFloodingJoinsAreAllLimitedAndANewcomerJoinsMeanwhile) {
    constexpr i32 ADDRESSES = 40;
    constexpr u32 STEP = 8, LATE = 6000, END = 8000;   // 125 requests a second from each address
    std::vector<std::unique_ptr<Peer>> peers = Peers(ADDRESSES);
    Peer& first = *peers[0];
    first.Enum(1);
    Pump();
    const u32 session = U32At(first.TakeKind(DPK_SESSION), 9);
    static f64 seconds;
    seconds = 100;
    net_Clock = [] { return seconds; };
    const u32 begin = g_ms = (PLAT_Milliseconds() / 1000 + 1) * 1000;   // counted from a whole second of the clock
    dp_Clock = FakeMs;
    sv_Active = 1;   // a running server: the places of joins never completed are freed after 5 s
    std::vector<i32> answered(ADDRESSES);
    Peer late(port);
    u32 welcomed = 0;
    nettest::DebugLog log;
    for (u32 t = 0; t <= END && !welcomed; t += STEP) {
        g_ms = begin + t;
        seconds = 100 + t / 1000.0;
        for (i32 i = 0; i < ADDRESSES; i++) peers[i]->Join(session, 1000 + i);   // a repeat is answered alike
        if (t >= LATE && (t - LATE) % 296 == 0) late.Join(session, 77);
        NET_Service("test");
        for (i32 i = 0; i < ADDRESSES; i++)
            for (std::vector<u8> d; !(d = peers[i]->Take(0)).empty();)
                answered[i] += d[4] == DPK_WELCOME || d[4] == DPK_REFUSED;
        if (!late.TakeKind(DPK_WELCOME, 0).empty()) welcomed = t;
    }
    sv_Active = 0;
    std::string lines = log.Take();
    EXPECT_GE(welcomed, LATE) << "a newcomer during the flood";
    for (i32 i = 0; i < ADDRESSES; i++) EXPECT_LE(answered[i], DP_JOIN_FLOOD) << "address " << i;
    EXPECT_LE(std::count(lines.begin(), lines.end(), '\n'), 8 * ADDRESSES) << "a few lines an address, not one a request";
    dp_Clock = PLAT_Milliseconds;
}

// Forty addresses ask to join again and again and never say a word of the game, below the flood's
// rate or above it, with the same request or a new one each time: the places they take are given up,
// and a newcomer that starts a second into the flood joins within 2 s.
TEST_F(UdpHostTest, FortyAddressesJoiningWithoutAWordKeepNoNewcomerOut) {
    constexpr i32 ADDRESSES = 40;
    constexpr u32 LATE = 1000, WITHIN = 2000;
    struct Case {
        const char* what;
        u32 every;   // ms between the requests of each address
        bool fresh;  // a new nonce each time: a new player each time
    } cases[] = {
        {"the same request, 125 a second", 8, false},
        {"a new request each time, 125 a second", 8, true},
        {"a new request each time, 50 a second", 20, true},
        {"a new request each time, 12 a second", 80, true},
        {"the same request, 12 a second", 80, false},
    };
    static f64 seconds;
    net_Clock = [] { return seconds; };
    dp_Clock = FakeMs;
    g_ms = (PLAT_Milliseconds() / 1000 + 1) * 1000;
    seconds = 100;
    sv_Active = 1;   // a running server: the places of joins never completed are freed after 5 s
    u32 nonce = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Peer>> peers = Peers(ADDRESSES);
        Newcomer late(port, LATE);
        const u32 begin = g_ms;
        const f64 secondsBegin = seconds;
        for (u32 t = 0; t <= LATE + WITHIN; t += 4) {
            g_ms = begin + t;
            seconds = secondsBegin + t / 1000.0;
            if (t % c.every == 0) {
                nonce += c.fresh ? ADDRESSES : 0;
                for (i32 i = 0; i < ADDRESSES; i++) peers[i]->Join(late.session, nonce + (u32)i);
            }
            late.Ask(t);
            NET_Service("test");
            for (auto& p : peers)
                while (!p->Take(0).empty()) {}
            if (late.Welcomed(t)) break;
        }
        EXPECT_GE(late.welcomed, LATE) << "no newcomer joined within 2 s";
        late.peer.Leave();   // its place and the flood's for the next case
        peers.clear();
        for (u32 t = 0; t < 2 * DP_BARRED_MS; t += 500) {
            g_ms += 500;
            seconds += 0.5;
            NET_Service("test");
        }
    }
    sv_Active = 0;
    dp_Clock = PLAT_Milliseconds;
}

// A member that missed every copy of an announcement learns the players from the host's next
// keep-alive.
TEST_F(UdpHostTest, TheKeepAliveCarriesThePlayersAsTheyStand) {
    Peer a(port), b(port);
    JoinPeer(a, 1);
    JoinPeer(b, 2);
    b.Leave();
    Pump();
    ASSERT_FALSE(P_NodeExists((i32)b.id));
    std::vector<u8> removed;
    for (std::vector<u8> d; !(d = a.Take(20)).empty();)   // a loses all of them
        if (d[4] == DPK_REMOVED) removed = d;
    ASSERT_EQ(removed.size(), 17u);
    g_ms = PLAT_Milliseconds();
    dp_Clock = FakeMs;
    g_ms += DP_ALIVE_MS;
    Pump(1);
    std::vector<u8> alive = a.TakeKind(DPK_ALIVE);
    ByteWriter want = udptest::Head(DPK_ALIVE);
    BW_U32(&want, a.token);
    BW_U32(&want, U32At(removed, 13));   // the roster of the last change
    BW_U8(&want, 2);
    BW_U32(&want, net_ServerNode);
    BW_U32(&want, a.id);
    EXPECT_EQ(alive, want.data);
}

TEST_F(UdpHostTest, AMemberNotHeardFromForTenSecondsIsRemoved) {
    Peer a(port), b(port);
    JoinPeer(a, 1);
    JoinPeer(b, 2);
    g_ms = PLAT_Milliseconds();
    dp_Clock = FakeMs;
    g_ms += 2000;
    Pump(1);
    EXPECT_EQ(U32At(b.TakeKind(DPK_ALIVE), 5), b.token) << "the host says it is there";
    g_ms += 6000;
    ByteWriter alive = udptest::Head(DPK_ALIVE);
    BW_U32(&alive, b.token);
    b.Send(alive);
    Pump(1);
    g_ms += 1000;
    Pump(1);
    EXPECT_TRUE(IsRemote(a.id)) << "9 s without a word";
    g_ms += 2000;
    Pump(1);
    EXPECT_FALSE(P_NodeExists((i32)a.id)) << "11 s without a word";
    EXPECT_TRUE(IsRemote(b.id));
    EXPECT_FALSE(a.TakeKind(DPK_CLOSED).empty());
    std::vector<u8> removed = b.TakeKind(DPK_REMOVED);
    ASSERT_EQ(removed.size(), 17u);
    EXPECT_EQ(U32At(removed, 9), a.id);
    dp_Clock = PLAT_Milliseconds;
}

namespace {
i32 CountOf(const std::string& text, const std::string& needle) { return cinder::CountLimited(text, needle).lines; }
}  // namespace

// Ten seconds of refused datagrams, 400 a second of each kind: strangers on 40 source ports,
// datagrams over the size limit from the same ports, a member's for a player 999 that does not
// exist, and 14 addresses joining again and again, each saying a word as a client does once
// welcomed. Each kind writes a few lines a second with their counts, and a line of another kind
// still shows.
TEST_F(UdpHostTest, FloodsOfRefusedDatagramsWriteAFewLinesASecond) {
    Peer member(port);
    JoinPeer(member, 1);
    std::vector<std::unique_ptr<Peer>> churn = Peers(14);
    ByteWriter stranger = udptest::Head(DPK_UP);
    BW_U32(&stranger, 0x1234567);
    BW_U32(&stranger, net_ServerNode);
    ByteWriter unknown = udptest::Head(DPK_UP);
    BW_U32(&unknown, member.token);
    BW_U32(&unknown, 999);
    BW_U8(&unknown, 0);
    std::vector<u8> big(1100, 0);
    memcpy(big.data(), stranger.data.data(), stranger.data.size());
    cinder::PinnedClock clock(PLAT_PerfCounter());
    nettest::DebugLog log;
    i32 sent = 0;
    for (i32 ms = 0; ms < 10000; ms += 10, clock.Advance(10'000'000ull)) {
        for (i32 k = 0; k < 4; k++, sent++) {
            const u16 from = (u16)(41000 + sent % 40);
            DP_HandleDatagram(PLAT_UDP_LOOPBACK, from, stranger.data.data(), (i32)stranger.data.size());
            DP_HandleDatagram(PLAT_UDP_LOOPBACK, from, big.data(), (i32)big.size());
            DP_HandleDatagram(PLAT_UDP_LOOPBACK, member.Port(), unknown.data.data(), (i32)unknown.data.size());
            ByteWriter join = udptest::Head(DPK_JOIN);
            udptest::Game(&join);
            BW_U32(&join, member.session);
            BW_U32(&join, 5000 + (u32)sent);   // a new nonce: the old player goes
            if (k) continue;
            Peer& c = *churn[(size_t)((ms / 10) % 14)];
            DP_HandleDatagram(PLAT_UDP_LOOPBACK, c.Port(), join.data.data(), (i32)join.data.size());
            std::vector<u8> welcome = c.TakeKind(DPK_WELCOME, 0);
            if (welcome.size() < 17) continue;
            ByteWriter word = udptest::Head(DPK_UP);
            BW_U32(&word, U32At(welcome, 13));
            BW_U32(&word, member.id);   // relayed to the member, which reads nothing
            BW_U8(&word, 0);
            DP_HandleDatagram(PLAT_UDP_LOOPBACK, c.Port(), word.data.data(), (i32)word.data.size());
        }
        if (ms == 5000) {
            ByteWriter leave = udptest::Head(DPK_LEAVE);
            BW_U32(&leave, member.token);
            DP_HandleDatagram(PLAT_UDP_LOOPBACK, member.Port(), leave.data.data(), (i32)leave.data.size());
        }
    }
    const std::string lines = log.Take();
    const i32 most = (i32)(LOG_LIMIT_BURST + 10000 / LOG_SITE_INTERVAL_MS + 1);
    for (const char* kind : {"that is not in the session dropped", "sent a 1100 byte datagram: dropped",
                             "for unknown player 999 dropped", "joins again: its old player goes",
                             "joined as player"}) {
        EXPECT_LE(CountOf(lines, kind), most) << kind << "\n" << lines.substr(0, 3000);
        EXPECT_GE(CountOf(lines, kind), 3) << kind << "\n" << lines.substr(0, 3000);
    }
    EXPECT_GE(CountOf(lines, "more like it not shown)"), 20) << "the floods are counted";
    EXPECT_EQ(CountOf(lines, std::to_string(member.Port()) + " left"), 1)
        << "a member's leave during the floods is heard";
    EXPECT_LE(std::count(lines.begin(), lines.end(), '\n'),
              (i32)(LOG_ALL_BURST + 10000 / LOG_ALL_INTERVAL_MS) + 2 * 10)
        << "a few lines a second all told";
}

// ---- This process as a member of a fake host's session ----

struct FakeHost {
    Peer sock;
    u32 session = 0x5E55, token = 0xABCD1234, yourId = 7, serverId = 3;
    // Answers one search and one join, within a few seconds.
    void Serve() {
        for (u32 start = PLAT_Milliseconds(); PLAT_Milliseconds() - start < 4000;) {
            PlatUdpAddr from;
            std::vector<u8> d = sock.Take(50, &from);
            if (d.size() < 5) continue;
            sock.to = from;
            if (d[4] == DPK_ENUM && d.size() == 33) {
                ByteWriter w = udptest::Head(DPK_SESSION);
                BW_U32(&w, U32At(d, 29));
                BW_U32(&w, session);
                BW_Name(&w, "den");
                sock.Send(w);
            } else if (d[4] == DPK_JOIN && d.size() == 37 && U32At(d, 29) == session) {
                ByteWriter w = udptest::Head(DPK_WELCOME);
                BW_U32(&w, U32At(d, 33));
                BW_U32(&w, session);
                BW_U32(&w, token);
                BW_U32(&w, yourId);
                BW_U8(&w, 1);
                BW_U32(&w, serverId);
                BW_U32(&w, 0);          // the roster
                BW_U32(&w, serverId);   // the host's server player
                sock.Send(w);
                return;
            }
        }
    }
    // A keep-alive with the players as they stand at roster; an announcement of a join or leave.
    void Alive(u32 roster, std::vector<u32> ids) {
        ByteWriter w = udptest::Head(DPK_ALIVE);
        BW_U32(&w, token);
        BW_U32(&w, roster);
        BW_U8(&w, (u8)ids.size());
        for (u32 id : ids) BW_U32(&w, id);
        sock.Send(w);
    }
    void Announce(u8 kind, u32 id, u32 roster) {
        ByteWriter w = udptest::Head(kind);
        BW_U32(&w, token);
        BW_U32(&w, id);
        BW_U32(&w, roster);
        sock.Send(w);
    }
    void Down(u32 from, std::vector<u8> payload, u32 withToken = 0) {
        ByteWriter w = udptest::Head(DPK_DOWN);
        BW_U32(&w, withToken ? withToken : token);
        BW_U32(&w, from);
        BW_Bytes(&w, payload.data(), payload.size());
        sock.Send(w);
    }
};

struct UdpMemberTest : ::testing::Test {
    FakeHost host;
    void SetUp() override {
        nettest::StartNet();
        char hosts[64];
        snprintf(hosts, sizeof(hosts), "127.0.0.1:%u", host.sock.Port());
        CON_SetVariableString("net_hosts", hosts);
        ASSERT_TRUE(NET_SelectProtocol(UDP_PROTOCOL));
        cinder::ClearConsole();
    }
    void TearDown() override { EndSession(); }
    void Join() {
        std::thread t([this] { host.Serve(); });
        bool joined = NET_Connect(0);
        t.join();
        ASSERT_TRUE(joined);
    }
};

TEST_F(UdpMemberTest, FindsAndJoinsTheHostAndKnowsItsPlayers) {
    std::thread t([this] { host.Serve(); });
    CON_ExecuteCommand("slist", 0);
    bool joined = NET_Connect(0);
    t.join();
    EXPECT_EQ(cinder::ConsoleText(), "Searching for sessions...\n=========================\n   [0] DEN\n\n");
    ASSERT_TRUE(joined);
    EXPECT_EQ(net_ClientNode, 7u);
    EXPECT_TRUE(IsRemote(3));
    EXPECT_STREQ(net_SessionName, "DEN");
}

TEST_F(UdpMemberTest, TakesOnlyWhatItsHostSendsWithItsToken) {
    Join();
    Peer impostor(host.sock.Port());
    DebugLog log;
    host.Down(3, {0, 42});
    host.Down(3, {0, 43}, host.token + 1);
    host.Down(9, {0, 44});   // a player the host relays for has joined
    {
        ByteWriter w = udptest::Head(DPK_DOWN);
        BW_U32(&w, host.token);
        BW_U32(&w, 3);
        BW_U8(&w, 0);
        BW_U8(&w, 45);
        PlatUdpAddr me = host.sock.to;
        EXPECT_TRUE(PLAT_UdpSend(impostor.sock, &me, w.data.data(), w.data.size()));
    }
    Pump();
    log.Take();
    std::vector<u32> senders;
    EXPECT_EQ(Drain(NET_PopClientMsg, &senders), (std::vector<std::vector<u8>>{{42}, {44}}));
    EXPECT_EQ(senders, (std::vector<u32>{3, 9}));
    EXPECT_TRUE(IsRemote(9));
    EXPECT_TRUE(p_Players[P_NodeIndex(3)].server) << "the host's server speaks for the game";
    EXPECT_FALSE(p_Players[P_NodeIndex(9)].server) << "a player it relays for does not";

    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, 66);
    NET_Send(net_ClientNode, 3, &msg_General, 0);
    std::vector<u8> up = host.sock.TakeKind(DPK_UP);
    ASSERT_EQ(up.size(), 15u);
    EXPECT_EQ(U32At(up, 5), host.token);
    EXPECT_EQ(U32At(up, 9), 3u);
    EXPECT_EQ(up[14], 66);
}

TEST_F(UdpMemberTest, HostClosingRemovesItsPlayers) {
    Join();
    ByteWriter w = udptest::Head(DPK_CLOSED);
    BW_U32(&w, host.token);
    host.sock.Send(w);
    Pump();
    EXPECT_FALSE(P_NodeExists(3));
    EXPECT_TRUE(P_NodeExists(7));
}

// The member is told whether the game ended or only it was dropped.
TEST(UdpMemberWords, TheHostsEndAndADropSayWhich) {
    struct {
        std::vector<u8> why;
        const char* says;
    } cases[] = {{{}, "The host has ended the game\n"},
                 {{0}, "The host has ended the game\n"},
                 {{1}, "The host has dropped you from the game\n"}};
    for (auto& c : cases) {
        FakeHost host;
        nettest::StartNet();
        char hosts[64];
        snprintf(hosts, sizeof(hosts), "127.0.0.1:%u", host.sock.Port());
        CON_SetVariableString("net_hosts", hosts);
        ASSERT_TRUE(NET_SelectProtocol(UDP_PROTOCOL));
        std::thread t([&] { host.Serve(); });
        bool joined = NET_Connect(0);
        t.join();
        ASSERT_TRUE(joined);
        cinder::ClearConsole();
        ByteWriter w = udptest::Head(DPK_CLOSED);
        BW_U32(&w, host.token);
        BW_Bytes(&w, c.why.data(), c.why.size());
        host.sock.Send(w);
        Pump();
        EXPECT_EQ(cinder::ConsoleText(), c.says) << c.why.size();
        EndSession();
    }
}

// Every copy of the first announcement of a join, and of the leave, is lost: the host's keep-alives
// mend the player list, and what comes late or out of order changes nothing.
TEST_F(UdpMemberTest, TheHostsKeepAliveMendsMissedAnnouncements) {
    Join();
    ASSERT_TRUE(IsRemote(3));
    host.Alive(1, {3, 7, 9});   // 9 joined at roster 1
    Pump();
    EXPECT_TRUE(IsRemote(9));
    host.Alive(1, {3, 7, 9});   // 9 left at roster 2: a keep-alive from before its leave comes late
    Pump();
    EXPECT_TRUE(IsRemote(9));
    host.Alive(2, {3, 7});
    Pump();
    EXPECT_FALSE(P_NodeExists(9));
    EXPECT_TRUE(IsRemote(3));
    EXPECT_TRUE(P_NodeExists(7)) << "the member's own player stays";
    host.Announce(DPK_ADDED, 9, 1);   // the lost announcements turn up at last
    host.Alive(1, {3, 7, 9});
    Pump();
    EXPECT_FALSE(P_NodeExists(9));
    host.Announce(DPK_ADDED, 11, 3);   // and announcements still work
    host.Announce(DPK_ADDED, 11, 3);
    Pump();
    EXPECT_TRUE(IsRemote(11));
    host.Announce(DPK_REMOVED, 11, 4);
    Pump();
    EXPECT_FALSE(P_NodeExists(11));
}

TEST_F(UdpMemberTest, AHostNotHeardFromForTenSecondsIsLost) {
    Join();
    g_ms = PLAT_Milliseconds();
    dp_Clock = FakeMs;
    g_ms += 1500;
    Pump(1);
    EXPECT_EQ(U32At(host.sock.TakeKind(DPK_ALIVE), 5), host.token);
    g_ms += 8000;
    Pump(1);
    EXPECT_TRUE(IsRemote(3));
    g_ms += 2000;
    Pump(1);
    EXPECT_FALSE(P_NodeExists(3));
    dp_Clock = PLAT_Milliseconds;
}

TEST_F(UdpMemberTest, LeavingTellsTheHost) {
    Join();
    NET_CloseSession();
    std::vector<u8> leave = host.sock.TakeKind(DPK_LEAVE);
    ASSERT_EQ(leave.size(), 9u);
    EXPECT_EQ(U32At(leave, 5), host.token);
}

TEST_F(UdpMemberTest, NoAnswerMeansNoServers) {
    Peer closed;   // bound, so nothing else takes the port, but never answers
    char hosts[64];
    snprintf(hosts, sizeof(hosts), "127.0.0.1:%u", closed.Port());
    CON_SetVariableString("net_hosts", hosts);
    EXPECT_FALSE(NET_Connect(0));
    EXPECT_EQ(cinder::ConsoleText(), "No servers available\n");
    NET_Reset();   // as a kick leaves it: no protocol open
    cinder::ClearConsole();
    EXPECT_FALSE(NET_Connect(0));
    EXPECT_EQ(cinder::ConsoleText(), "No servers available\n");
}

}  // namespace
