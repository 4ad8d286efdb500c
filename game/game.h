// Game simulation services used by the engine core: physics, actors, players, sequences, cameras,
// save games.
#pragma once
#include "core/types.h"

constexpr i32 MAX_ACTORS = 512;
constexpr i32 MAX_PLAYERS = 16;

enum ActorFlags : u32 {
    AF_SHADOW = 0x1, AF_PULSE = 0x10, AF_INVISIBLE = 0x20, AF_MIRROR = 0x80, AF_TRANS150 = 0x200,
    AF_TRANS100 = 0x1000, AF_POLYOBJ = 0x8000, AF_LIGHT = 0x20000, AF_EFFECT = 0x40000,
    AF_HIGHLIGHT = 0x80000, AF_FLICKER = 0x400000, AF_NODRAW = 0x1000000, AF_PLAYER = 0x4000000,
    AF_CAMERA = 0x40000000, AF_INUSE = 0x80000000u,
};

// The fields of a world actor the engine core reads and writes; the simulation completes the record.
struct Actor {
    f32 POS[3];
    f32 ORI0, ORI1, ORI2;
    i32 STATE;
    u32 FLAGS;
    i32 classIndex;
    f32 RAD, HEIGHT, RHEIGHT, hScale, vScale;
    i32 SPRITETYPE;
    i32 worldActor;
    f32 centroid[3];
    f32 speedBonus;
    i32 owner;
    i32 itemHead;     // an item's or weapon's next link is this same field
    i32 currentItem;
    i32 weaponHead;
    i32 currentWeapon;
    u8 rest[432 - 100];
};
static_assert(sizeof(Actor) == 432, "Actor record is 432 bytes");

struct ViewPlane {
    f32 normal[3];
    f32 dist;
    f32 extra[2];
};

// One player slot of the table shared by server, client, network layer and saves. The host's
// command code names some fields by what it fills in (cmdForward for the forward axis and so on).
struct PlayerSlot {
    i32 inUse;
    i32 active;
    i32 joinRequested;
    i32 node;             // -1 none
    f32 bandwidth;        // bytes per second the server may send this client
    i32 local;
    i32 server;           // the server's own slot: skipped by every player pass
    f32 joinTime;
    f32 lastHeard;
    i32 gotCommand;
    i32 team;
    i32 handicap;
    i32 score;
    i32 assassinTarget;   // actor index, -1 none
    f32 p_CmdPlayerAngle; // player angle of the last MOVE
    char name[24];
    // The movement and turning of the current command, in order.
    f32 cmdForward, cmdSideways, cmdVertical, cmdNorth, cmdEast;
    f32 cmdYawDelta, cmdPitchDelta, cmdAngleDelta;
    i32 cmdImpulse;
    u32 cmdFlags;
    u32 rawButtons;       // button word of the last MOVE
    u32 statusFlags;
    Actor* actor;
    Actor* camera;
    f32 cameraDistance;
    u32 playerFlags;
    f32 farZ;
    i32 actorIndex;       // on a client: the player's actor index as the server reported it
    ViewPlane view[5];    // the server's 120-byte view record of the player's camera
    void* traceActors;
    void* traceStats;
    u32 sixDof;           // the host's six-degrees-of-freedom toggle state
};
static_assert(sizeof(ViewPlane) * 5 == 120, "view record is 120 bytes");

extern Actor* a_Actors;
extern PlayerSlot p_Players[MAX_PLAYERS];

void PH_Init();
void A_Register();
void P_Init();
void SEQ_Init();
void SG_Init();
void SG_ClearSlot();
void SG_SaveLevel(i32 slot);
void P_RunCommands();
void A_RunActors();
void CAM_UpdatePositions();
i32 CAM_FindViewCamera();
i32 A_SpawnActor(f32 x, f32 y, f32 z, f32 ori0, f32 ori1, f32 ori2);
Actor* A_GetActor(i32 index);
i32 A_ActorIndex(const Actor* actor);
void A_RemoveActor(i32 index);
i32 P_ConsolePlayer();
// The slot table as the network layer uses it.
void P_ClearAll();
void P_AddSlot(i32 node, i32 local, i32 server);
void P_RemoveNode(i32 node);
i32 P_NodeExists(i32 node);
i32 P_NodeIndex(i32 node);
i32 P_TeamColor(i32 team);
i32 SEQ_SoundIndex(const char* name);
// The sprite resource and the frame within it that an animation frame shows.
void SEQ_FrameSprite(i32 animFrame, i32* resource, i32* spriteFrame);
