// The client's side of a scripted session on the loopback, for the tests that drive a real server
// without a client: raw messages to the server, and the session's end.
#pragma once
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/common.h"
#include "game/game.h"
#include "host/input.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "server/server.h"
#include "net/net_util.h"
#include "support/server_world.h"

namespace cinder::loopback {

// The network layer and the server started, a session hosted on the loopback and joined by the local
// client's node, the server running the map "world".
inline bool StartSession() {
    nettest::StartNet();
    SV_Init();
    host_GameTime = 10;
    if (!NET_SelectProtocol(0) || !NET_HostSession("UNNAMED") || !NET_Connect(0)) return false;
    sv_Active = 1;
    sv_Info.active = 1;
    sv_Info.serverNode = net_ServerNode;
    sv_Info.levelState = 1;
    COM_StrCopy(sv_Info.mapName, "world", sizeof(sv_Info.mapName));
    return true;
}

// One message (type, then its fields) to the server.
inline void SendToServer(u8 flags, u8 type, const std::vector<u8>& fields, i32 reliable) {
    u8 bytes[256];
    MsgBuffer buf{bytes, 0, (i32)sizeof(bytes), 0, 0, 0};
    MSG_WC(&buf, flags);
    MSG_WC(&buf, type);
    MSG_WBUF(&buf, fields.data(), (u32)fields.size());
    NET_SendToServer(&buf, reliable);
}

inline void SendJoin() {
    u8 bytes[128];
    MsgBuffer buf{bytes, 0, (i32)sizeof(bytes), 0, 0, 0};
    MsgField f[5] = {{8, 0, nullptr}, {1, 0, nullptr}, {0, 0, nullptr}, {3, 0, nullptr}, {0, 0, "scripted"}};
    MSG_WriteFields(&buf, 0, MSG_JOINREQ, f);
    SendToServer(bytes[0], MSG_JOINREQ, std::vector<u8>(bytes + 2, bytes + buf.size), 1);
}

inline void SendMove(u32 buttons) {
    u8 bytes[64];
    MsgBuffer buf{bytes, 0, (i32)sizeof(bytes), 0, 0, 0};
    MoveMsg mv{buttons, -1000.0f, 0, 0, 0, 0, 0};
    MSG_WriteMove(&buf, &mv);
    SendToServer(bytes[0], MSG_MOVE, std::vector<u8>(bytes + 2, bytes + buf.size), 0);
}

// One host frame on the server side: deliver, handle, step the world, update the clients.
inline void ServerFrame(ServerWorld& world) {
    NET_SignalEvents();
    NET_Service("test");
    SV_HandleMsgs();
    SV_UpdateCameras();
    world.Step();
    SV_Frame();
    NET_SignalEvents();
    NET_Service("test");
}

// The trace copies freed, what is in flight delivered and dropped, the loopback closed.
inline void EndSession() {
    for (PlayerSlot& s : p_Players) SV_FreeClientCaches(&s);
    NET_SignalEvents();
    for (i32 i = 0; i < 4; i++) NET_Service("test");
    NetMsg m;
    while (NET_PopServerMsg(&m)) free(m.data);
    while (NET_PopClientMsg(&m)) free(m.data);
    sv_Active = 0;
    NET_SelectProtocol(0);
    memset(&sv_Info, 0, sizeof(sv_Info));
}

}  // namespace cinder::loopback
