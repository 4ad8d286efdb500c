// Fake peers of the UDP driver: plain sockets on 127.0.0.1 that speak its wire protocol byte by byte.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "core/bytes.h"
#include "net/net_dp.h"
#include "platform/plat_udp.h"
#include "platform/platform.h"

namespace udptest {

inline ByteWriter Head(u8 kind) {
    ByteWriter w;
    BW_U32(&w, DP_MAGIC);
    BW_U8(&w, kind);
    return w;
}

inline void Game(ByteWriter* w, const char* secret = "emberkin") {
    BW_Bytes(w, dp_AppId, 16);
    u8 s[DP_SECRET_LEN] = {};
    memcpy(s, secret, strlen(secret) < DP_SECRET_LEN ? strlen(secret) : DP_SECRET_LEN);
    BW_Bytes(w, s, DP_SECRET_LEN);
}

struct Peer {
    i32 sock = -1;
    PlatUdpAddr to{};
    u32 token = 0, id = 0, session = 0;

    explicit Peer(u16 hostPort = 0, u16 ownPort = 0) {
        char why[128];
        sock = PLAT_UdpOpen(ownPort, true, why, sizeof(why));
        EXPECT_GE(sock, 0) << why;
        to = PlatUdpAddr{PLAT_UDP_LOOPBACK, hostPort};
    }
    ~Peer() { PLAT_UdpClose(sock); }
    Peer(const Peer&) = delete;

    u16 Port() const { return PLAT_UdpPort(sock); }
    void Send(const ByteWriter& w) { EXPECT_TRUE(PLAT_UdpSend(sock, &to, w.data.data(), w.data.size())); }
    // The next datagram within ms; empty when none came.
    std::vector<u8> Take(i32 ms = 200, PlatUdpAddr* from = nullptr) {
        static u8 buf[4096];
        u32 start = PLAT_Milliseconds();
        for (;;) {
            PlatUdpAddr a;
            i32 n = PLAT_UdpReceive(sock, &a, buf, sizeof(buf));
            // A port another test's host still sends to may have been given to this peer: only its
            // own host's datagrams count.
            if (n >= 0 && to.port && (a.ip != to.ip || a.port != to.port)) continue;
            if (n >= 0) {
                if (from) *from = a;
                return std::vector<u8>(buf, buf + (n < (i32)sizeof(buf) ? n : (i32)sizeof(buf)));
            }
            i32 left = ms - (i32)(PLAT_Milliseconds() - start);
            if (left <= 0) return {};
            PLAT_UdpWait(sock, left);
        }
    }
    // The next datagram of the kind, skipping others; with ms 0 among those already waiting.
    std::vector<u8> TakeKind(u8 kind, i32 ms = 200) {
        u32 start = PLAT_Milliseconds();
        for (;;) {
            i32 left = ms - (i32)(PLAT_Milliseconds() - start);
            if (left <= 0 && ms) return {};
            std::vector<u8> d = Take(left > 0 ? left : 0);
            if (d.empty() && !ms) return {};
            if (d.size() >= 5 && d[4] == kind) return d;
        }
    }
    void Enum(u32 nonce, const char* secret = "emberkin") {
        ByteWriter w = Head(DPK_ENUM);
        Game(&w, secret);
        BW_U32(&w, nonce);
        Send(w);
    }
    void Join(u32 sessionId, u32 nonce, const char* secret = "emberkin") {
        ByteWriter w = Head(DPK_JOIN);
        Game(&w, secret);
        BW_U32(&w, sessionId);
        BW_U32(&w, nonce);
        Send(w);
    }
    void Up(u32 toId, std::vector<u8> payload, u32 withToken = 0) {
        ByteWriter w = Head(DPK_UP);
        BW_U32(&w, withToken ? withToken : token);
        BW_U32(&w, toId);
        BW_Bytes(&w, payload.data(), payload.size());
        Send(w);
    }
    void Leave() {
        ByteWriter w = Head(DPK_LEAVE);
        BW_U32(&w, token);
        Send(w);
    }
};

// The head fields of a datagram: kind, then the u32 at byte offset at.
inline u32 U32At(const std::vector<u8>& d, size_t at) {
    ByteReader r = BR_Reader(d.data(), (u32)d.size());
    BR_Seek(&r, (u32)at);
    return BR_U32(&r);
}

}  // namespace udptest
