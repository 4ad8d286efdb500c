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

struct PlayerSlot {
    u8 active;
    u8 local;
    u8 serverSlot;
    char name[24];
    i32 team;
    i32 clientActor;
    i32 node;
    f32 p_CmdPlayerAngle;
    // The ten command fields of the current move, in order.
    f32 cmdForward, cmdSideways, cmdVertical, cmdNorth, cmdEast, cmdYawDelta, cmdPitchDelta, cmdAngleDelta;
    i32 cmdImpulse;
    u32 cmdFlags;
    u32 rawButtons;
    u32 sixDof;
    Actor* actor;
    Actor* camera;
    f32 lowestVisible;
    ViewPlane view[5];
};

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
i32 P_TeamColor(i32 team);
i32 SEQ_SoundIndex(const char* name);

struct MapFace;
struct Polyobj;
// The face edge-plane cache of physics and the poly grid.
void PH_ResetFaceEdgeCache();
void PH_ReleaseFaceEdges(MapFace* face);
void A_PolyGridLink(Actor* actor, Polyobj* poly);
