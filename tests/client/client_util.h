// A client in a level on the scriptable fake driver: its records allocated as a level start does
// (a local server shares the process, so no map is loaded), the server's node known from a WELCOME,
// and messages from the server (or any node) fed through the client's handler.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "client/client.h"
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "game/game.h"
#include "host/host.h"
#include "net/msg_cat.h"
#include "net/net_util.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/server_world.h"

namespace cltest {

using nettest::FakeNet;

inline void InitClientOnce() {
    static bool done = false;
    nettest::StartNet();
    if (done) return;
    done = true;
    CL_Init();
    SV_Init();
}

// A real client and a real server in one process on the loopback (or the protocol given), once the
// server world has its level: the session hosted, the single-player server running the map "world",
// the client connected.
inline bool StartLoopbackGame(i32 protocol = 0) {
    InitClientOnce();
    host_GameTime = 10;
    if (!NET_SelectProtocol(protocol) || !NET_HostSession("UNNAMED")) return false;
    sv_Active = 1;
    memset(&sv_Info, 0, sizeof(sv_Info));
    sv_Info.active = 1;
    sv_Info.serverNode = net_ServerNode;
    sv_Info.levelState = 1;
    sv_Info.gameMode = 2;
    COM_StrCopy(sv_Info.mapName, "world", sizeof(sv_Info.mapName));
    return CL_Connect(0, 1);
}

inline void PumpLoopback() {
    NET_SignalEvents();
    NET_Service("test");
}

// One host frame of a single-player game, the client's and the server's steps in the host's order;
// beforeSmoothing runs between the client's handler and its smoothing pass, when both sides have
// predicted the same frames.
inline void HostFrame(cinder::ServerWorld& world, const std::function<void()>& beforeSmoothing = {}) {
    PumpLoopback();
    CL_HandleMsgs();
    if (cl_Active) CL_SendMove();
    PumpLoopback();
    SV_HandleMsgs();
    SV_UpdateCameras();
    world.Step();
    SV_Frame();
    PumpLoopback();
    CL_HandleMsgs();
    if (beforeSmoothing) beforeSmoothing();
    if (cl_Active) CL_SmoothActors();
}

// The client's level ended, the trace copies freed, what is in flight dropped, the session closed.
inline void EndLoopbackGame() {
    CL_EndLevel();
    for (PlayerSlot& s : p_Players) SV_FreeClientCaches(&s);
    for (i32 i = 0; i < 4; i++) PumpLoopback();
    CL_DropQueuedMessages();
    NetMsg m;
    while (NET_PopServerMsg(&m)) free(m.data);
    cl_ServerNode = 0;
    sv_Active = 0;
    NET_SelectProtocol(0);
    memset(&sv_Info, 0, sizeof(sv_Info));
}

// One message as the server writes it: flags, type and fields.
struct Msg {
    u8 bytes[1024];
    MsgBuffer buf{bytes, 0, (i32)sizeof(bytes), 0, 0, 0};
    explicit Msg(u8 type, u8 flags = 0) {
        MSG_WC(&buf, flags);
        MSG_WC(&buf, type);
    }
    Msg& C(i32 v) { return MSG_WC(&buf, v), *this; }
    Msg& S(i32 v) { return MSG_WS(&buf, v), *this; }
    Msg& L(u32 v) { return MSG_WL(&buf, v), *this; }
    Msg& F(f32 v) { return MSG_WF(&buf, v), *this; }
    Msg& Z(const char* s) { return MSG_WSTR(&buf, s), *this; }
};

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitClientOnce();
        // The built game's resources: a level start loads the status bar's pictures.
        ASSERT_EQ(chdir(CINDER_BIN_DIR "/game"), 0);
        RES_Init();
        FakeNet::Start({});
        memset(&sv_Info, 0, sizeof(sv_Info));
        sv_Info.active = 1;   // a local server: the level is not loaded by the client
        sv_Info.serverNode = FakeNet::SERVER;
        sv_Info.gameMode = 0;
        savedTime = host_GameTime;
        host_GameTime = 50;
        // The server's WELCOME makes its node the one heard.
        Msg w(MSG_WELCOME);
        MSG_WriteWelcome(&w.buf, 1, 0, nullptr);
        Deliver(w);
        ASSERT_EQ(cl_ServerNode, FakeNet::SERVER);
        ASSERT_EQ(CL_StartLevel("room"), 1);
        FakeNet::sent.clear();
        cinder::ClearConsole();
    }
    void TearDown() override {
        CL_EndLevel();
        CL_ShowScoreOverlay(0);
        CON_ExecuteCommand("ShowScore 0", 0);
        cl_ServerNode = 0;
        cl_Paused = 0;
        memset(&sv_Info, 0, sizeof(sv_Info));
        host_GameTime = savedTime;
        // Reliable sends to the server's node wait for acknowledgements the fake driver never brings.
        TimeoutRec r;
        while (TO_First() && TO_Get(&r)) {
            MM_Free(r.packet);
            TO_EraseCurrent();
        }
        FakeNet::Stop();
        P_ClearAll();
    }
    // Hands a message to the client's handler as its inbox would, from the given node.
    void Deliver(const Msg& m, u32 from = FakeNet::SERVER) {
        CL_HandleMessage(0, from, m.bytes[0], m.bytes + 1, (u32)m.buf.size - 1);
    }
    // The game messages the client sent to the server since the last call: (flags, type, fields).
    struct Sent {
        u8 flags, type;
        std::vector<u8> body;
        i32 reliable;
    };
    std::vector<Sent> SentToServer() {
        std::vector<Sent> out;
        for (const auto& d : FakeNet::sent) {
            if (d.to != FakeNet::SERVER || d.bytes.empty() || d.bytes[0] == NF_ACK) continue;
            size_t at = d.bytes[0] == NF_RELIABLE ? 7 : 0;
            if (d.bytes.size() < at + 2) continue;
            out.push_back({d.bytes[at], d.bytes[at + 1],
                           std::vector<u8>(d.bytes.begin() + at + 2, d.bytes.end()), at ? 1 : 0});
        }
        FakeNet::sent.clear();
        return out;
    }
    f32 savedTime = 0;
};

// An UPDATE of one record.
inline Msg Update(const UpdateRecord& r) {
    Msg m(MSG_UPDATE);
    m.S(1);
    MSG_WriteUpdateRecord(&m.buf, &r);
    return m;
}

}  // namespace cltest
