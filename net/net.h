// Message buffers, the network drivers, the network layer with its reliable delivery, and the
// protocols and sessions.
#pragma once
#include "core/types.h"

struct PlatEvent;

// ---- Message buffers ----

// A fixed-capacity byte buffer: writers append after the unread bytes, readers consume at the cursor.
struct MsgBuffer {
    u8* base;        // zone block "COMBUFFER"
    i32 cursor;      // read offset from base
    i32 maxSize;
    i32 size;        // bytes written and not yet read
    u8 overflowed;   // a write was refused: later writes and the send are refused until MSG_Clear
    u8 readFailed;   // a read went past the data (the rest of the message reads as zeros)
};

extern MsgBuffer msg_General;          // most requests and events, ACKs and resends
extern MsgBuffer msg_State;            // client-to-server state messages and the server's state
extern MsgBuffer msg_ReliableUpdate;   // the server's reliable UPDATE stream

void MSG_InitBuffers();
void MSG_Init();
void MSG_Alloc(MsgBuffer* buf, u32 capacity);
MsgBuffer* MSG_Clear(MsgBuffer* buf);
void MSG_BeginRead(MsgBuffer* buf);
void MSG_Compact(MsgBuffer* buf);
i32 MSG_Room(const MsgBuffer* buf);
void MSG_WC(MsgBuffer* buf, i32 c);
void MSG_WS(MsgBuffer* buf, i32 v);
void MSG_WL(MsgBuffer* buf, u32 v);
void MSG_WF(MsgBuffer* buf, f32 v);
void MSG_WSTR(MsgBuffer* buf, const char* text);
void MSG_WBUF(MsgBuffer* buf, const void* bytes, u32 n);
i32 MSG_RC(MsgBuffer* buf);
i32 MSG_RS(MsgBuffer* buf);   // the low 16 bits; the caller's field says whether it is signed
u32 MSG_RL(MsgBuffer* buf);
f32 MSG_RF(MsgBuffer* buf);
const char* MSG_RSTR(MsgBuffer* buf);
const u8* MSG_RB(MsgBuffer* buf, u32 n);
void MSG_DumpHex(MsgBuffer* buf);
void MSG_DumpBytes(MsgBuffer* buf);
void MSG_DumpUnread(MsgBuffer* buf);
i32 ClampInt(i32 value, i32 lo, i32 hi);

// ---- Drivers ----

// The 18 operations every driver fills in, in this slot order.
struct NetDriver {
    i32 (*Init)();
    i32 (*Shutdown)();
    i32 (*Send)(u32 from, u32 to, const u8* bytes, i32 size, i32 guaranteed);
    // 0 nothing waiting, 1 a game datagram copied (size in: capacity, out: length), 2 a driver message consumed
    i32 (*Receive)(u32 node, u32* from, u8* buffer, i32* size);
    i32 (*GuaranteedSupported)();
    i32 (*DriverFlag)();
    i32 (*MaxMessageSize)();
    i32 (*TimeoutMs)();
    i32 (*EnumProtocols)();
    i32 (*OpenProtocol)(i32 index);
    i32 (*CloseProtocol)();
    i32 (*EnumSessions)();
    i32 (*CreateSession)(const char* name);
    i32 (*JoinSession)(i32 index);
    i32 (*CloseSession)();
    i32 (*CreatePlayer)(PlatEvent* event, i32 isServer);
    i32 (*DestroyPlayer)(u32 node);
    i32 (*EnumPlayers)();
};

extern NetDriver NetDrv_Loopback, NetDrv_DirectPlay, NetDrv_Vcr;

constexpr u32 LOOP_SERVER_NODE = 8335791;
constexpr u32 LOOP_CLIENT_NODE = 127001;
constexpr u32 VCR_SERVER_NODE = 9999999;
constexpr u32 VCR_CLIENT_NODE = 6666666;
constexpr i32 DEMO_PROTOCOL = 999;

struct NetProtocol {
    char name[104];
    NetDriver* driver;
    u8 guid[16];
};

struct NetSession {
    char name[32];
    u8 guid[16];
    u32 valid;
};

struct NetProtocolList {
    u32 count;
    NetProtocol entries[15];
};

struct NetSessionList {
    u32 count;
    NetSession entries[30];
};

// Appends a protocol served by driver; false when the list is full.
bool NET_AddProtocol(const char* name, NetDriver* driver, const u8* guid);

// ---- Network layer ----

// A received game message waiting for its handler; data is a malloc'd copy from the type byte on,
// owned (and freed) by whoever pops it.
struct NetMsg {
    i32 senderSlot;
    u32 senderNode;
    u8 flags;
    u8* data;
    u32 size;
};

// One pending reliable message.
struct TimeoutRec {
    f32 deadline;
    i32 tries;
    u32 from;
    u32 to;
    u32 sequence;
    u8* packet;      // zone block "timeoutmes"
    u32 size;
};

enum NetFlags : u8 { NF_RELIABLE = 1, NF_ACK = 3 };
constexpr i32 NET_MAX_HELD = 50;
constexpr i32 NET_MAX_RESENDS = 25;

extern NetDriver* net_Driver;
extern NetProtocolList net_Protocols;
extern NetSessionList net_Sessions;
extern i32 net_Protocol;
extern u32 net_ProtocolOpen;
extern u32 net_InSession;
extern char net_SessionName[32];
extern u32 net_Ready;
extern u32 net_ServerNode, net_ClientNode;
extern PlatEvent* net_ServerEvent;
extern PlatEvent* net_ClientEvent;
extern f32 net_Time;
extern MsgBuffer net_SendBuffer, net_ReceiveBuffer;
// The clock of the pump and the reliable sends (SYS_FloatTime; tests put their own in).
extern f64 (*net_Clock)();

void NET_Init();
void NET_Reset();
void NET_WaitIdle();
void NET_Send(u32 from, u32 to, MsgBuffer* message, i32 reliable);
void NET_SendToServer(MsgBuffer* buf, i32 reliable);
void NET_SendToClients(MsgBuffer* buf, i32 reliable);
void NET_SendToAll(MsgBuffer* buf, i32 reliable, u32 from);
i32 NET_MaxMessageSize();
void NET_Service(const char* label);
void NET_ProcessPacket(MsgBuffer* datagram, u32 from, u32 to);
void NET_SignalEvents();
// Sleeps up to seconds, waking early for a datagram (which is then pumped).
void NET_WaitForTraffic(f64 seconds);
// Drops every reliable message still waiting for its acknowledgement (their receivers are gone).
void NET_DiscardPending();
void NET_Frame();
void NET_LogMsg(const char* fmt, ...);
void NET_LogPacket(const char* fmt, ...);
void NET_LogMark(const char* fmt, ...);

void NET_QueueServerMsg(const NetMsg* msg);
void NET_QueueClientMsg(const NetMsg* msg);
i32 NET_PopServerMsg(NetMsg* out);
i32 NET_PopClientMsg(NetMsg* out);
// Frees every message both inboxes still hold, for a session that ends with its server and client.
void NET_DropInboxes();

void NET_AddNode(u32 node, const char* name, i32 local, i32 isServer);
void NET_RemoveNode(u32 node);

i32 NET_QueueHeld(u32 sender, u32 node, u32 sequence, MsgBuffer* buf);
i32 NET_TakeHeld(u32 sender, u32 node, u32 sequence, MsgBuffer* out);
i32 NET_HeldCount(u32 node);
void NET_LatencyQueue(u32 sender, u32 node, f32 due, MsgBuffer* buf);
i32 NET_LatencyTake(u32* sender, u32 node, f32 now, MsgBuffer* out);

void TO_Insert(const TimeoutRec* rec);
i32 TO_First();
i32 TO_Get(TimeoutRec* out);
void TO_Next();
void TO_EraseCurrent();
i32 TO_Count();

// The sequence numbers of one (local slot, peer slot) pair.
struct SeqState {
    u32 outgoing;
    u32 expected;
};
extern SeqState net_SeqTable[16][16];

// ---- Protocols and sessions ----

i32 NET_SelectProtocol(i32 index);
NetProtocol* NET_CurrentProtocol();
i32 NET_EnumSessions();
i32 NET_HostSession(const char* name);
i32 NET_Connect(i32 session);
void NET_CloseSession();
void NET_RegisterCommands();

// ---- Demos ----

constexpr i32 DEMO_HEADER_SIZE = 68;
constexpr i32 DEMO_MAX_RECORD = 2048;    // a reader accepts records below this
constexpr u32 DEMO_MAX_DATAGRAM = 1024;  // and hands out none larger than a live datagram
constexpr i32 DEMO_NAME_SIZE = 128;
constexpr char DEMO_MAGIC[] = "MORVDEMO";
constexpr f32 DEMO_VERSION = 0.5f;
constexpr i32 DEMO_FORMAT = 8;

// A record's head: seconds since the recording began, and n = the flags byte + the message.
struct DemoRecordHead {
    f32 time;
    u32 length;
};

extern u8 demo_Recording;
void DEMO_Init();
void DEMO_WriteHeader();
// Appends a message the client took from its inbox to a demo being recorded.
void DEMO_WriteMessage(const u8* bytes, u32 length, u8 flags);
// Closes the demo file: recording or playback ends.
void DEMO_Stop();
// The client leaves its game: a playback ends, and so does the recording of that game; a recording
// that still waits for the game it announced ("Now start/join a game") waits on.
void DEMO_EndGame();
i32 DEMO_ReadMessage(DemoRecordHead* head, MsgBuffer* out);
i32 DEMO_Play(const char* name);
// A game launched by a lobby joins the lobby's session; there is no lobby for the UDP driver.
i32 NET_LobbyConnect();
