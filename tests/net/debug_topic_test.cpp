// The reliable records' debug lines come with the tests' debug topic, never with net_debug, which is
// registered and does nothing.
#include <gtest/gtest.h>
#include "net/msg_cat.h"
#include "net_util.h"

namespace {

using nettest::DebugLog;
using nettest::FakeNet;
using nettest::Wrapper;

// Runs the same two reliable records through the fake network under different settings and
// compares the captured log. Every case sets the topic list and net_debug before the records
// arrive, and puts both back before the next one.
constexpr u32 PEER = 300;

TEST(DebugTopicTest, ReliableRecordsAreLoggedForTheTopicAlone) {
    struct Case {
        const char* what;
        const char* topics;   // CINDER_DEBUGLOG
        f32 netDebug;
        const char* log;
    } cases[] = {
        {"net_debug has no effect", nullptr, 1, ""},
        {"the topic logs each record in order", "net.reliable", 0,
         "NET: reliable 0 from 300 to 100\nNET: reliable 1 from 300 to 100\n"},
        {"among other names", "net, net.reliable", 1,
         "CINDER_DEBUGLOG: no topic \"net\"\nNET: reliable 0 from 300 to 100\nNET: reliable 1 from 300 to 100\n"},
        {"an empty list", "", 0, ""},
    };
    for (const Case& c : cases) {
        FakeNet::Start({PEER});
        DebugLog log;
        SYS_ReadDebugTopics(c.topics);
        CON_SetVariableValue("net_debug", c.netDebug);
        const std::vector<u8> inner = {0, MSG_MESSAGE, 'a'};
        FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(1, inner));   // held until 0 comes
        // Record 0 releases the held record 1, so the log shows 0 before 1 although they arrived
        // the other way round. Both messages must reach the server whatever the log settings are.
        FakeNet::Arrive(PEER, FakeNet::SERVER, Wrapper(0, inner));
        EXPECT_EQ(log.Take(), c.log) << c.what;
        EXPECT_EQ(nettest::Drain(NET_PopServerMsg).size(), 2u) << c.what;
        SYS_ReadDebugTopics(nullptr);
        CON_SetVariableValue("net_debug", 0);
        FakeNet::Stop();
    }
    // Reading a null list clears the topics, so no bit is left set for later tests.
    EXPECT_EQ(sys_DebugTopics, 0u);
}

}  // namespace
