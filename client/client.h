// The client, its presentation event queue and the client's actor copies.
#pragma once
#include "core/types.h"

struct MsgBuffer;

struct ClientActor {
    f32 origin[3];
    f32 angles[3];     // yaw (ORI0), pitch (ORI1), roll (ORI2)
    f32 velocity[3];   // thrust included, whole units
    i32 state;         // animation frame; the polyobject index of an AF_POLYOBJ record
    u32 flags;
    i8 spriteType;
    i8 spriteTranslation;
    u8 pad[2];
    f32 radius, height, hscale, vscale, renderHeight;   // polyobjects: hscale/vscale carry a texture change
    i32 lightRadius;
    u32 lightIntensity;
    f32 fx[5];         // fx[4] indexes the actor effect table
    f32 stateTime;     // seconds in the current frame; every update record zeroes it
};
// The server compares its trace copies with the first 40 bytes (origin, angles, velocity, state).
static_assert(sizeof(ClientActor) == 100, "ClientActor record is 100 bytes");

struct MapFace;
// The client's companion of each actor copy: smoothing state, and the renderer's light bits and
// cached floor trace (floorFace null: not traced yet).
struct ClientActorExtra {
    f32 targetAngles[3];
    f32 prevOrigin[3];
    f32 smoothError[3];
    u32 resetWord;
    f32 updateTime;
    u32 lightBits;
    f32 traceOrigin[3];
    MapFace* floorFace;
    f32 floorDist;
};

struct StatusEntry {
    i32 id, value;
};
constexpr i32 STATUS_MAXLIST = 25;
struct StatusInfo {
    i32 health;
    i32 armor[4];
    i32 newLinkFlag;
    u32 pddEnemyMask, pddArmorMask;
    i32 timeLeft;
    i32 spare[7];
    i32 assassinTarget;
    i32 itemCount, itemCurrent;
    StatusEntry items[STATUS_MAXLIST];
    i32 weaponCount, weaponCurrent;
    StatusEntry weapons[STATUS_MAXLIST];
    u32 statusFlags;
};
static_assert(sizeof(StatusInfo) == 488, "StatusInfo is a packed run of 32-bit fields");

extern u32 cl_Active;
extern u8 cl_Paused;
extern u8 cl_MoviePlaying;
extern u8 demo_Playing;
extern bool cl_RulesArrived;   // a level's rules came from the server since the last move
extern ClientActor* cl_Actors;
extern StatusInfo* cl_Status;   // the player's own status, null without a client level
extern ClientActorExtra* cl_ActorExtras;
extern char cl_MusicFile[128];
extern i32 cl_CDTrack;

// The client's actor effects: ActorFxTable[fx[4]] draws one kind for an actor.
constexpr i32 CL_NUMACTORFX = 43;
bool CL_ValidFxIndex(i32 index);
extern void (*ActorFxTable[CL_NUMACTORFX])(ClientActor* actor, ClientActorExtra* extra);

// The music table of text\music.txt: the MIDI file (null none) and CD track of each song number.
struct SongEntry {
    char* midiFile;   // zone block "midi"
    u32 cdTrack;
};
constexpr i32 CL_MAXSONGS = 128;
extern SongEntry cl_Songs[CL_MAXSONGS];
extern i32 cl_BullseyeSprite;   // resource of the assassin's target marker, -1 none
// Fills the music table from a text of lines: song number, CD track, MIDI file name.
void CL_LoadSongs(const char* file, u8 throughResources);

struct ConVar;
extern ConVar cl_SmoothCorrection, cl_SmoothOCorrection, cl_SmoothFrames, cl_SmoothOFrames, cl_showupdates,
    cl_bandwidth, cl_playernames;

void CL_Init();
void CL_InitEvents();
void CL_HandleMsgs();
// Files a delivered message (the buffer's cursor after its flags byte) for the handler.
void CL_QueueMessage(i32 slot, u32 node, MsgBuffer* buf, u8 flags);
void CL_SendMove();
// The client's level records for a map; 0 when a pure client cannot load the map.
i32 CL_StartLevel(const char* map);
void CL_EndLevel();
bool CL_Connect(i32 session, i32 joinKind);
bool CL_SendLeave();
void CL_ForceDisconnect();
void CL_SendPauseRequest();
void CL_SendSay(const char* text);
void CL_SendTravel(i32 accept, i32 row);
void CL_ShowScoreOverlay(i32 show);
// The pause overlay and the scoreboard (the handler shows, hides and moves them).
struct Overlay;
Overlay* CL_PauseOverlay();
Overlay* CL_Scoreboard();
Overlay* CL_ScoreOverlay();
// The node the client takes messages from: the sender of the first WELCOME; 0 before it.
extern u32 cl_ServerNode;

// Message parsers (sender slot, sender node, the received message after its type byte).
void CL_ParseActorUpdates(i32 slot, u32 node, MsgBuffer* buf);
void CL_ParseStatInfo(i32 slot, u32 node, MsgBuffer* buf);
void CL_ParsePlayerName(i32 slot, u32 node, MsgBuffer* buf);
void CL_ParseStartSound(i32 slot, u32 node, MsgBuffer* buf);
void CL_ParseStopSound(i32 slot, u32 node, MsgBuffer* buf);
void CL_ParseMusic(i32 slot, u32 node, MsgBuffer* buf);
void CL_ParseScore(i32 slot, u32 node, MsgBuffer* buf);
void CL_ParseStatDown(i32 slot, u32 node, MsgBuffer* buf);
// Handles one message as the queue does (type byte first); the fuzz target and tests feed it.
void CL_HandleMessage(i32 slot, u32 node, u8 flags, const u8* data, u32 size);
// Empties the client's inbox without handling it.
void CL_DropQueuedMessages();

// The debug dumps of client records (switch bits of SV_DumpSwitches).
void CL_DumpActor(u32 switches, const ClientActor* actor, i32 index);
void CL_InitDumps();
void SV_ReconcileCmd(i32 argc, char** argv);
void CL_ClearEvents();
void CL_EventFrame();
i32 CL_EventKey(i32 key);
void CL_SmoothActors();
struct ConVar;
extern ConVar cl_DeadReckon;   // 0 none, 1 position from velocity, 2 animation, 3 both
void CL_InitDeadReckon();
// One frame's dead reckoning of a record: adds the displacement to d and advances the animation.
void CL_DeadReckonActor(ClientActor* actor, f32 frameTime, f32 d[3]);
// Ends the current presentation event, leaving the queue.
void CL_StopEvent();
// Tears the client level down.
void CL_Disconnect();
// Leaves a game whose new level did not load: the server is told, the game is left as by
// disconnect, and the console opens on the reason already printed.
void CL_LeaveBrokenLevel();
// The network layer lost the client's server: the client leaves at the end of the frame.
void CL_ServerLost();
// A KICK before the WELCOME of a join to a remote server: the server refused the join and the client
// leaves at the end of the frame, saying why. False when no such join waits.
bool CL_JoinRefused(const char* why);
// A new level's records take updates of any tick.
void CL_ResetUpdateOrder();
// Leaves a game that cannot go on: says why, ends the level and the session, opens the main menu.
void CL_LeaveGame(const char* why);
// Leaves when the server is lost or has not answered a join in time, and ends a hosted match's
// server (the host frame's last step).
void CL_CheckServer();
// The match is over for everyone (SHOWSCORES 0): the level and the session end, the attract loop
// plays again behind the main menu; a host ends its server as well, at the frame's end.
void CL_EndMatch();
// Lets the client actor glide to the position (sets its smoothing error, stamps the game time).
void CL_SmoothToPosition(i32 actor, const f32* position);
// The animations of the spline-snake effect's head and body, which the scripts choose
// ("clevSetSplineSnakeInfo"); written by the server's primitive, read by the client's effects.
extern i32 cl_SnakeHeadAnim, cl_SnakeBodyAnim;
// Frees every client effect: at teardown and level change, before the records they follow go.
void CL_ClearEffects();
// The presentation event queue: a demo of that name has ended (the queue moves on at its next frame).
void CL_EventFinished(const char* name);
void CL_QueueEvent(u32 kind, f32 duration, const char* name);
