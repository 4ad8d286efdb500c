// The server and the game-session record shared by server and client.
#pragma once
#include <cstdio>
#include "core/types.h"

struct MsgBuffer;
struct PlayerSlot;
struct Actor;
struct Overlay;

struct ServerInfo {
    u32 serverNode;   // the local server's node; on a pure client the sender of WELCOME
    u32 active;       // a local server runs: the client neither loads the map nor frees the level
    char mapName[128];
    char nextMap[128];
    char prevMapName[128];
    i32 levelState;   // 0 no level, 1 playing, 2 transition screen, 3 travel map, 4 scores shown
    u32 loadFlags;    // bit value 2: the post-spawn services are skipped
    f32 lastUpdateTime;
    i32 song;
    i32 gameMode;
    i32 skill;
    i32 teamMode;
    u32 gameFlags;
    f32 scoresShownTime;
};

// A row of the travel map: the journal marks and draws it, the server reads its map name.
struct TravelMapNode {
    u32 visible;
    u32 current;   // the selected row
    i32 x, y;      // on the city picture
    char level[10];
    char title[42];
};
static_assert(sizeof(TravelMapNode) == 68, "travel-map rows are 68 bytes");
constexpr i32 SV_TRAVELROWS = 30;
extern TravelMapNode sv_TravelMap[SV_TRAVELROWS];

// Service names are formed in a 64-byte buffer: "%s_post" leaves 58 characters for the map.
constexpr i32 SV_MAXMAPNAME = 58;

extern u8 sv_Active;
extern u8 sv_Paused;
extern ServerInfo sv_Info;
struct ConVar;
extern ConVar sv_SpawnWorldActors;   // 0: map entities other than startspots and polyobjects stay out
extern ConVar sv_updateDelay, sv_cullRange, sv_parallelSprites, sv_cameraLerp, sv_stats,
    sv_multiplePacketsPerFrame, sv_updatecheck, sv_positiondeviation;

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
void SV_KickCmd(i32 argc, char** argv);
// Debug dumps share one switch vocabulary; the client's dumps use it too.
u32 SV_DumpSwitches(i32 first, i32 argc, char** argv);

// Trace copies: the server's picture of what one client holds.
void SV_AllocClientCaches(PlayerSlot* slot);
void SV_FreeClientCaches(PlayerSlot* slot);

// Event senders.
void SV_SendTransition(const char* nextMap);
void SV_SendShowScores(i32 show);
// A text for one player's screen (player -1: every player) for the given seconds.
void SV_Text(i32 player, f32 seconds, i32 colour, i32 kind, const char* text);
void SV_SendPddOpen(i32 player, i32 page);
void SV_StopSound(i32 sound, i32 actor);
void SV_SendMusic(i32 song);
void SV_SendMusicTo(i32 slot);
void SV_SendMusicAll();
void SV_SendScore(i32 slot);
void SV_SendStatDown(PlayerSlot* slot, i32 function, i32 file);
void SV_DropClient(PlayerSlot* slot, const char* reason);
void SV_SendWelcome(i32 slot);
void SV_StartSound(const f32* origin, i32 sound, i32 actor);
void SV_StartSoundTo(const f32* origin, i32 sound, i32 actor, Actor* owner);
// A particle effect to every client whose view it may reach; vector may be null (0, 0, 0).
void SV_SendParticle(i32 type, const f32* origin, u8 scheme, f32 parameter, const f32* vector);
// Nothing is sent, with a debug-log line, when the actor is no player's.
void SV_SendMultiTransition(Actor* player, i32 n, const u32* rows);
void SV_SendNewLevel();
void SV_SendNewLevelTo(i32 slot);
void SV_SendPlayerInfo();

// Message handling.
void SV_ReadMove(i32 slot, u32 node, MsgBuffer* buf, u8 flags);
void SV_ParseRemote(i32 slot, u32 node, MsgBuffer* buf);
void SV_ParseTeamUpdate(i32 slot, u32 node, MsgBuffer* buf);
void SV_RelayPlayerName(MsgBuffer* buf, u8 flags, i32 type, i32 reliable);
// Sends a chat line to every client in pieces of at most 23 characters, cut at blanks.
void SV_SendChat(const char* line, i32 colour);

// The frame's updates.
struct ClientActor;
// A position or velocity as the wire carries it: rounded to whole units, saturated.
i16 SV_Round16(f32 v);
// refresh: the whole motion (origin, velocity, angles, state) is written whether it differs or not;
// rest: the same, with the velocity 0, so that the copy stands where the actor is.
bool SV_EncodeActorDelta(Actor* actor, ClientActor* trace, MsgBuffer* out, u32* mask, bool refresh = false,
                         bool rest = false);
// A slot's trace copies start again: its refresh times count from now.
void SV_ResetRefresh(const PlayerSlot* slot);
bool SV_ActorVisible(Actor* actor, PlayerSlot* slot);
bool SV_ActorRelevant(ClientActor* trace, PlayerSlot* slot);
void SV_SendStatInfo();

// Game rules.
void SV_InitRules();
void SV_CheckRules();
i32 SV_TimeLeft();
void SV_TimerOverlayDraw(i32 x, i32 y, Overlay* ovl);
i32 SV_WriteRules(FILE* f);
i32 SV_ReadRules(FILE* f);
// The same block in memory; reading returns 0 on a short block.
struct ByteWriter;
struct ByteReader;
void SV_WriteRulesBlock(ByteWriter* w);
i32 SV_ReadRulesBlock(ByteReader* r);
void RULE_CopyToCvars();
// The last announced limits (time, score): a limit is announced once when it changes.
extern f32 sv_AnnouncedLimits[2];
void SV_FormatClock(i32 seconds, char* out, i32 size);   // "hh:mm:ss" of the match timer
void SV_InitMessages();
