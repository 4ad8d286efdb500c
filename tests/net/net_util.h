// Shared set-up of the network tests: the core and the network started once per process, the
// debug log captured, and a scriptable lossy driver with a clock of its own.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "client/client.h"
#include "core/console.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/sys.h"
#include "net/net.h"
#include "platform/plat_event.h"
#include "server/server.h"
#include "support/cinder_test.h"

namespace nettest {

inline void StartNet() {
    static bool started = false;
    cinder::StartCore();
    if (started) return;
    started = true;
    MSG_InitBuffers();
    MSG_Init();
    NET_Init();
}

// What SYS_Printf writes while it lives.
struct DebugLog {
    u16 saved;
    DebugLog() : saved(DebugOutputFlags) {
        DebugOutputFlags = 0;
        ::testing::internal::CaptureStderr();
    }
    std::string Take() {
        std::string s = ::testing::internal::GetCapturedStderr();
        DebugOutputFlags = saved;
        return s;
    }
};

inline std::vector<u8> Bytes(const MsgBuffer& b) {
    return std::vector<u8>(b.base + b.cursor, b.base + b.cursor + b.size);
}

// Drains an inbox into payload copies (type byte on).
inline std::vector<std::vector<u8>> Drain(i32 (*pop)(NetMsg*), std::vector<u32>* senders = nullptr) {
    std::vector<std::vector<u8>> out;
    NetMsg m;
    while (pop(&m)) {
        out.emplace_back(m.data, m.data + m.size);
        if (senders) senders->push_back(m.senderNode);
        free(m.data);
    }
    return out;
}

// ---- A driver without guaranteed delivery, scripted by the test ----

struct Datagram {
    u32 from, to;
    std::vector<u8> bytes;
};

struct FakeNet {
    static constexpr u32 SERVER = 100, CLIENT = 200;
    inline static f64 now = 0;
    inline static std::vector<Datagram> sent;             // everything the layer sent
    inline static std::deque<Datagram> incoming;          // what Receive hands out
    inline static std::function<bool(const Datagram&)> drop;   // a sent datagram that is lost
    inline static PlatEvent* events[2];

    static f64 Clock() { return now; }
    static i32 Zero() { return 0; }
    static i32 One() { return 1; }
    inline static i32 maxSize = 1024;
    static i32 Max() { return maxSize; }
    static i32 Timeout() { return 1000; }
    static i32 Send(u32 from, u32 to, const u8* bytes, i32 size, i32) {
        Datagram d{from, to, std::vector<u8>(bytes, bytes + size)};
        if (!drop || !drop(d)) sent.push_back(d);
        return 1;
    }
    static i32 Receive(u32 node, u32* from, u8* buffer, i32* size) {
        for (auto it = incoming.begin(); it != incoming.end(); ++it) {
            if (it->to != node) continue;
            if ((i32)it->bytes.size() > *size) return 0;
            *from = it->from;
            *size = (i32)it->bytes.size();
            memcpy(buffer, it->bytes.data(), it->bytes.size());
            incoming.erase(it);
            return 1;
        }
        return 0;
    }
    static i32 Open(i32) { return 1; }
    static i32 Create(const char*) { return 1; }
    static i32 Join(i32) { return 1; }
    static i32 Enum() {
        net_Sessions.count = 1;
        snprintf(net_Sessions.entries[0].name, 32, "fake");
        return 1;
    }
    static i32 CreatePlayer(PlatEvent* e, i32 isServer) {
        events[isServer ? 0 : 1] = e;
        NET_AddNode(isServer ? SERVER : CLIENT, "", 1, isServer);
        return 1;
    }
    inline static std::vector<u32> destroyed;   // the players the layer asked the driver to remove
    static i32 Destroy(u32 node) {
        destroyed.push_back(node);
        return 0;
    }
    inline static NetDriver driver = {Zero, Zero, Send, Receive, Zero, Zero, Max, Timeout, Zero, Open, Zero,
                                      Enum, Create, Join, Zero, CreatePlayer, Destroy, Zero};

    // Selects the fake protocol and opens a session with both local nodes and the given peers.
    static void Start(std::initializer_list<u32> peers) {
        StartNet();
        sent.clear();
        destroyed.clear();
        incoming.clear();
        drop = nullptr;
        maxSize = 1024;
        now = 1000;
        net_Clock = Clock;
        NET_AddProtocol("FAKE", &driver, nullptr);
        ASSERT_TRUE(NET_SelectProtocol((i32)net_Protocols.count - 1));
        ASSERT_TRUE(NET_HostSession("test"));
        ASSERT_TRUE(NET_Connect(0));
        for (u32 p : peers) NET_AddNode(p, "", 0, 0);
    }
    static void Stop() {
        // The session's pending records go with their peers, not through 25 resends.
        for (const PlayerSlot& s : p_Players)
            if (s.inUse && !s.local) NET_RemoveNode((u32)s.node);
        NET_SelectProtocol(0);
        net_Protocols.count--;
        net_Clock = SYS_FloatTime;
        drop = nullptr;
        Drain(NET_PopServerMsg);
        Drain(NET_PopClientMsg);
    }
    // A datagram for a local node, and one pump.
    static void Arrive(u32 from, u32 to, std::vector<u8> bytes) {
        incoming.push_back({from, to, std::move(bytes)});
        NET_SignalEvents();
        NET_Service("test");
    }
    static void Pump() {
        NET_SignalEvents();
        NET_Service("test");
    }
};

inline std::vector<u8> Wrapper(u32 seq, std::vector<u8> inner) {
    std::vector<u8> d{1, (u8)seq, (u8)(seq >> 8), (u8)(seq >> 16), (u8)(seq >> 24), (u8)inner.size(),
                      (u8)(inner.size() >> 8)};
    d.insert(d.end(), inner.begin(), inner.end());
    return d;
}

inline std::vector<u8> Ack(u32 seq) { return {3, (u8)seq, (u8)(seq >> 8), (u8)(seq >> 16), (u8)(seq >> 24)}; }

}  // namespace nettest
