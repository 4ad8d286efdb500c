// The session driver's result texts, and the UDP driver's failures that compute one.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <thread>
#include "net/net.h"
#include "net_util.h"
#include "udp_util.h"

namespace {

using udptest::Peer;
using udptest::U32At;

// Each failing driver call returns 0 and leaves a text saying why, and these tests compare that
// text with the one expected. The fixture opens the UDP protocol and afterwards restores the
// loopback and the variables it changed. Refusals that need no peer run against the driver alone,
// while the join failures need a fake host answering on a second thread, because the calling
// thread is busy inside the driver.
constexpr i32 UDP_PROTOCOL = 1;

TEST(DpErrorText, EachResultHasItsTextAndAnUnlistedOneLeavesTheBuffer) {
    const struct {
        u32 result;
        const char* text;
    } cases[] = {
        {DP_OK, "**No Error**"},
        {DPERR_ALREADYINITIALIZED, "Already Initialized"},
        {DPERR_GENERIC, "Generic (undocumented)"},
        {DPERR_INVALIDPARAMS, "Invalid Parameters"},
        {DPERR_OUTOFMEMORY, "Out of memory"},
        {DPERR_UNSUPPORTED, "Unsupported"},
        {DPERR_USERCANCEL, "User cancel"},
        {0x88770001, "kept"},   // not a listed result
    };
    for (const auto& c : cases) {
        // The buffer starts with a known word, so the unlisted result shows that nothing was
        // written to it.
        char text[DP_ERRORTEXT] = "kept";
        NET_DPErrorString(c.result, text);
        EXPECT_STREQ(text, c.text) << std::hex << c.result;
    }
}

// Ends what a test opened: the loopback protocol again.
struct UdpErrorTest : ::testing::Test {
    void SetUp() override {
        nettest::StartNet();
        // Port 0 lets the system pick a free port, so a test cannot collide with one already in
        // use.
        CON_SetVariableValue("net_port", 0);
        ASSERT_TRUE(NET_SelectProtocol(UDP_PROTOCOL));
    }
    void TearDown() override {
        NET_SelectProtocol(0);
        CON_SetVariableString("net_hosts", "lan");
        CON_SetVariableValue("net_port", 26731);
        // A session left listed here would give a later JoinSession(0) something to join, where
        // the refusal test expects none.
        net_Sessions.count = 0;
    }
    // The argument is evaluated first, so the driver call has finished before its text is read.
    static std::string After(i32 result) {
        EXPECT_EQ(result, 0);
        return DP_ErrorText();
    }
};

TEST_F(UdpErrorTest, RefusedCallsComputeTheTextThatFits) {
    NetDriver& d = NetDrv_DirectPlay;
    const u8 byte = 0;
    EXPECT_EQ(After(d.JoinSession(0)), "Invalid Parameters") << "no session was found";
    EXPECT_EQ(After(d.Send(1, 2, &byte, -1, 0)), "Invalid Parameters");
    EXPECT_EQ(After(d.DestroyPlayer(77)), "Invalid player");
    ASSERT_EQ(d.CreateSession("den"), 1);
    // The same call as above gets another text now that this process hosts a session.
    EXPECT_EQ(After(d.JoinSession(0)), "Already Initialized");
    PlatEvent* event = PLAT_EventCreate("test", true);
    EXPECT_EQ(d.CreatePlayer(event, 1), 1);
    EXPECT_EQ(After(d.CreatePlayer(event, 1)), "Can't create player") << "a host has one server player";
    d.CloseSession();
    PLAT_EventClose(event);
    d.CloseProtocol();
    // The length is 1 here, not -1, so the missing socket is the reason for refusal.
    EXPECT_EQ(After(d.Send(1, 2, &byte, 1, 0)), "Invalid Object") << "no socket";
}

// A host that lists one session and then refuses the join, or never answers it.
void ServeOnce(Peer* host, bool refuse) {
    // Unsigned subtraction keeps the 3 s limit right even if the millisecond counter wraps.
    for (u32 start = PLAT_Milliseconds(); PLAT_Milliseconds() - start < 3000;) {
        PlatUdpAddr from;
        std::vector<u8> d = host->Take(50, &from);
        // The kind is the fifth byte, after four bytes of magic.
        if (d.size() < 5) continue;
        host->to = from;
        if (d[4] == DPK_ENUM && d.size() == 33) {
            ByteWriter w = udptest::Head(DPK_SESSION);
            // The searcher's nonce, bytes 29 to 32 of the 33, is echoed in the reply; a join
            // carries the session there and its nonce at 33.
            BW_U32(&w, U32At(d, 29));
            BW_U32(&w, 0x5E55);
            BW_Name(&w, "den");
            host->Send(w);
        } else if (d[4] == DPK_JOIN && d.size() == 37) {
            if (!refuse) return;
            ByteWriter w = udptest::Head(DPK_REFUSED);
            BW_U32(&w, U32At(d, 33));
            host->Send(w);
            return;
        }
    }
}

TEST_F(UdpErrorTest, ARefusedJoinIsUnavailableAndAnUnansweredOneTimesOut) {
    const struct {
        bool refuse;
        const char* text;
    } cases[] = {{true, "Unavailable"}, {false, "Timeout"}};
    for (const auto& c : cases) {
        Peer host;
        char hosts[64];
        snprintf(hosts, sizeof(hosts), "127.0.0.1:%u", host.Port());
        CON_SetVariableString("net_hosts", hosts);
        std::thread t(ServeOnce, &host, c.refuse);
        ASSERT_EQ(NetDrv_DirectPlay.EnumSessions(), 1);
        EXPECT_EQ(After(NetDrv_DirectPlay.JoinSession(0)), c.text);
        // The thread uses host through a pointer, so it must end before host leaves scope.
        t.join();
    }
}

}  // namespace
