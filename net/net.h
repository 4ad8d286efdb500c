// Message buffers and the network layer.
#pragma once
#include "core/types.h"

struct MsgBuffer {
    u8* base;
    i32 cursor;
    i32 maxSize;
    i32 size;
};

extern MsgBuffer msg_State;   // client-to-server state messages (1024 bytes)
extern i32 net_Protocol;

void MSG_InitBuffers();
void MSG_Init();
MsgBuffer* MSG_Clear(MsgBuffer* buf);
void MSG_WC(MsgBuffer* buf, i32 c);
void MSG_WL(MsgBuffer* buf, u32 v);

void NET_Init();
void NET_Reset();
void NET_WaitIdle();
void NET_Service(const char* label);
void NET_SignalEvents();
void NET_Frame();
i32 NET_SelectProtocol(i32 index);
i32 TO_First();
void NET_SendToServer(MsgBuffer* buf, i32 reliable);

void DEMO_WriteHeader();
