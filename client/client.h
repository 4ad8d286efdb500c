// The client, its presentation event queue and the client's actor copies.
#pragma once
#include "core/types.h"

struct MsgBuffer;

struct ClientActor {
    f32 origin[3];
    f32 angles[3];
    i32 state;
    u32 flags;
    i8 spriteType;
    i8 spriteTranslation;
    u8 pad[2];
    f32 radius, height, hscale, vscale, renderHeight;
    i32 lightRadius;
    u32 lightIntensity;
    f32 fx[5];
    u8 rest[96 - 84];
    f32 stateTime;   // seconds in the current frame; every update record zeroes it
};
static_assert(sizeof(ClientActor) == 100, "ClientActor record is 100 bytes");

extern u32 cl_Active;
extern u8 cl_Paused;
extern u8 cl_MoviePlaying;
extern u8 demo_Playing;
extern ClientActor* cl_Actors;
extern char cl_MusicFile[128];
extern i32 cl_CDTrack;

void CL_Init();
void CL_InitEvents();
void CL_HandleMsgs();
// Files a delivered message (the buffer's cursor after its flags byte) for the handler.
void CL_QueueMessage(i32 slot, u32 node, MsgBuffer* buf, u8 flags);
void CL_SendMove();
void CL_StartLevel();
bool CL_Connect(i32 session, i32 joinKind);
void CL_SendLeave();
void CL_ForceDisconnect();
void CL_SendPauseRequest();
void CL_ClearEvents();
void CL_EventFrame();
i32 CL_EventKey(i32 key);
void CL_SmoothActors();
// Lets the client actor glide to the position (sets its smoothing error, stamps the game time).
void CL_SmoothToPosition(i32 actor, const f32* position);
