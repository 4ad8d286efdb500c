// The server and the game-session record.
#pragma once
#include "core/types.h"

struct MsgBuffer;

struct ServerInfo {
    char mapName[128];
    char prevMapName[128];
    u32 levelState;   // 1 playing, 2 transition screen, 3 travel map, 4 scores shown
    u32 loadFlags;
    i32 gameMode;
    i32 skill;
    f32 scoresShownTime;
};

extern u8 sv_Active;
extern u8 sv_Paused;
extern ServerInfo sv_Info;
struct ConVar;
extern ConVar sv_SpawnWorldActors;   // 0: map entities other than startspots and polyobjects stay out

void SV_Init();
void SV_HandleMsgs();
// Files a delivered message (the buffer's cursor after its flags byte) for the handler.
void SV_QueueMessage(i32 slot, u32 node, MsgBuffer* buf, u8 flags);
void SV_UpdateCameras();
void SV_Frame();
bool SV_Start();
i32 SV_SpawnServer(const char* map);
bool SV_Shutdown();
void SV_Disconnect();
void SV_TogglePause();
void SV_SendShowScores(i32 show);
// A text for one player's screen (player -1: every player) for the given seconds.
void SV_Text(i32 player, f32 seconds, i32 colour, i32 kind, const char* text);
