// A server on the scriptable fake driver: the server's own slot plus remote client slots, and the
// messages the server sent them decoded back to type and fields.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "net/msg_cat.h"
#include "net/net_util.h"
#include "server/server.h"
#include "support/cinder_test.h"

namespace svtest {

using nettest::FakeNet;

inline void InitServerOnce() {
    static bool done = false;
    nettest::StartNet();
    if (done) return;
    done = true;
    SV_Init();
}

// One message the server sent: receiver, type and the raw fields after the type byte.
struct Sent {
    u32 to;
    u8 type;
    std::vector<u8> body;
    std::string Text() const {   // the string field of a TEXT or KICK
        size_t at = type == MSG_TEXT ? 9 : 0;
        return at < body.size() ? std::string((const char*)body.data() + at) : std::string();
    }
};

class ServerFixture : public ::testing::Test {
protected:
    static constexpr u32 PEER_A = 300, PEER_B = 301;

    void SetUp() override {
        InitServerOnce();
        FakeNet::Start({PEER_A, PEER_B});
        sv_Active = 1;
        sv_Paused = 0;
        memset(&sv_Info, 0, sizeof(sv_Info));
        sv_Info.active = 1;
        sv_Info.serverNode = FakeNet::SERVER;
        own = &p_Players[P_NodeIndex(FakeNet::SERVER)];
        own->active = 1;
        a = &p_Players[P_NodeIndex(PEER_A)];
        b = &p_Players[P_NodeIndex(PEER_B)];
        a->active = b->active = 1;
        savedTime = host_GameTime;
        cinder::ClearConsole();
    }
    void TearDown() override {
        sv_Active = 0;
        memset(&sv_Info, 0, sizeof(sv_Info));
        host_GameTime = savedTime;
        FakeNet::Stop();
        P_ClearAll();
        // A test that changed a rule puts it back.
        for (auto& r : savedRules) CON_SetVariableValue(r.first.c_str(), r.second);
    }
    void SetRule(const char* name, f32 v) {
        savedRules.emplace_back(name, CON_GetVariableValue(name));
        CON_SetVariableValue(name, v);
    }
    // The game messages sent to one node since the last call, reliable wrappers unwrapped.
    std::vector<Sent> SentTo(u32 node) {
        std::vector<Sent> out;
        for (const auto& d : FakeNet::sent) {
            if (d.to != node || d.bytes.empty()) continue;
            size_t at = d.bytes[0] == NF_RELIABLE ? 7 : 0;
            if (d.bytes[0] == NF_ACK || d.bytes.size() < at + 2) continue;
            out.push_back({d.to, d.bytes[at + 1], std::vector<u8>(d.bytes.begin() + at + 2, d.bytes.end())});
        }
        return out;
    }
    std::vector<Sent> TakeSent(u32 node) {
        auto v = SentTo(node);
        FakeNet::sent.clear();
        return v;
    }

    PlayerSlot* own = nullptr;
    PlayerSlot* a = nullptr;
    PlayerSlot* b = nullptr;
    f32 savedTime = 0;
    std::vector<std::pair<std::string, f32>> savedRules;
};

}  // namespace svtest
