// Game simulation services used by the engine core: physics, actors, players, sequences, cameras,
// save games.
#pragma once
#include <cstddef>
#include "core/console.h"
#include "core/types.h"

constexpr i32 MAX_ACTORS = 512;
constexpr i32 MAX_PLAYERS = 16;

// Actor flag bits (FLAGS, word 71). Bits not named here belong to the scripts.
enum ActorFlags : u32 {
    AF_SHADOW = 0x1, AF_FRICTION = 0x2, AF_SOLID = 0x4, AF_GRAVITY = 0x8, AF_PULSE = 0x10,
    AF_INVISIBLE = 0x20, AF_NOCLIP = 0x40, AF_MIRROR = 0x80, AF_NOSLIDE = 0x100, AF_TRANS150 = 0x200,
    AF_STEPUP = 0x400, AF_ONFLOOR = 0x800, AF_TRANS100 = 0x1000, AF_NOLEDGE = 0x2000, AF_LINKED = 0x4000,
    AF_POLYOBJ = 0x8000, AF_NOGRID = 0x10000, AF_LIGHT = 0x20000, AF_EFFECT = 0x40000,
    AF_HIGHLIGHT = 0x80000, AF_FLICKER = 0x400000, AF_LOWGRAVITY = 0x800000, AF_HIDDEN = 0x1000000,
    AF_NODRAW = AF_HIDDEN, AF_NC = 0x2000000, AF_PLAYER = 0x4000000, AF_CHANGED = 0x8000000,
    AF_SUBACTOR = 0x20000000, AF_CAMERA = 0x40000000, AF_INUSE = 0x80000000u,
};

// FLAGS2 bits (word 72).
enum ActorFlags2 : u32 {
    AF2_SUSPENDED = 0x1, AF2_PERIODIC = 0x2, AF2_TURNMSG = 0x10, AF2_NOACTORSLIDE = 0x400,
    AF2_GODMODE = 0x4000, AF2_CONSTMSG = 0x8000, AF2_ONFLAGGEDFLOOR = 0x10000, AF2_ONGROUND = 0x20000,
    AF2_UNSTOPPABLE = 0x40000, AF2_AIRBORNE = 0x80000, AF2_NOPUSH = 0x800000, AF2_CLIPHIDDEN = 0x1000000,
    AF2_INLIQUID = 0x2000000,
};

// A world actor: exactly 108 little-endian 32-bit words, because compiled scripts address its fields
// by word index and level saves store the records byte for byte. The reference words hold handles
// (index + 1, 0 none), never pointers, so that every word keeps its place on 64-bit hosts.
struct Actor {
    i32 prevAnim;              // 0
    i32 anim;                  // 1
    i32 STATE;                 // 2: frame, or the polyobject index of an AF_POLYOBJ actor
    f32 nextFrameTime;         // 3
    f32 shotSpeed;             // 4
    f32 moveSpeed;             // 5
    f32 moveHeading;           // 6
    i32 classIndex;            // 7: script string index
    i32 TARGET;                // 8
    i32 owner;                 // 9: parent, holder, or ~slot of a player's actor
    i32 script10[14];          // 10..23 script words
    i32 scriptOffset;          // 24
    f32 NEXTPARSE;             // 25
    f32 POS[3];                // 26..28
    f32 VEL[3];                // 29..31
    f32 thrustWorld[3];        // 32..34
    f32 angularImpulse[3];     // 35..37
    f32 polyTarget[3];         // 38..40
    f32 ORI0, ORI1, ORI2;      // 41..43
    i32 script44;              // 44
    u32 armourInfoMask;        // 45
    u32 enemyInfoMask;         // 46
    i32 script47[2];           // 47, 48
    f32 turnRate[3];           // 49..51
    f32 turnTarget[3];         // 52..54
    f32 RAD, HEIGHT, RHEIGHT;  // 55..57
    f32 MASS;                  // 58
    i32 HEALTH;                // 59
    i32 script60;              // 60
    i32 damage[4];             // 61..64
    i32 damageSpread[4];       // 65..68
    i32 script69[2];           // 69, 70
    u32 FLAGS;                 // 71
    u32 FLAGS2;                // 72
    f32 hScale, vScale;        // 73, 74
    f32 floorDist;             // 75
    i32 SPRITETYPE;            // 76
    i32 worldActor;            // 77
    i32 itemChain;             // 78: a holder's first item; an item's next
    i32 curItem;               // 79
    i32 weaponChain;           // 80
    i32 curWeapon;             // 81
    i32 SUBACTOR;              // 82: a parent's first subactor; a subactor's next sibling
    i32 LIGHTRAD, LIGHTINT;    // 83, 84
    f32 centroid[3];           // 85..87 script words the map key "centroid" fills
    f32 speedBonus;            // 88 script word: added to the player's forward speed
    i32 script89[2];           // 89, 90
    f32 stepHeight;            // 91
    i32 TRANS;                 // 92
    f32 animRate;              // 93
    f32 fx[5];                 // 94..98
    f32 subOffset[3];          // 99..101
    f32 subYaw;                // 102
    u32 faceBelow;             // 103: face index + 1
    u32 gridPrev, gridNext;    // 104, 105: actor index + 1
    i16 msgHead, msgTail;      // 106: message pool records, 0 empty
    u32 saveBlock;             // 107: suspension record handle
};
static_assert(sizeof(Actor) == 432, "Actor record is 108 words");
static_assert(offsetof(Actor, scriptOffset) == 96 && offsetof(Actor, NEXTPARSE) == 100);
static_assert(offsetof(Actor, ORI0) == 164 && offsetof(Actor, FLAGS) == 284);
static_assert(offsetof(Actor, SUBACTOR) == 328 && offsetof(Actor, stepHeight) == 364);
static_assert(offsetof(Actor, faceBelow) == 412 && offsetof(Actor, saveBlock) == 428);
constexpr i32 ACTOR_WORDS = 108;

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

extern Actor* a_ActorPool;   // 512 records, "a_actors"; null before the first level
extern PlayerSlot p_Players[MAX_PLAYERS];
extern i32 p_PlayerThinkService;   // "PlayerThink", -1 when the scripts lack it

void PH_Init();
void A_Register();
void A_RegisterCommands();   // the teleport and position-marker commands, from A_Register
void P_Init();
void SEQ_Init();
void SG_Init();
void SG_ClearSlot();
void SG_SaveLevel(i32 slot);
void P_RunCommands();
void A_RunActors();
void CAM_UpdatePositions();
i32 CAM_FindViewCamera();
// A_SpawnActor ends the program when no record is free or expendable: callers fed by scripts, maps or
// peers ask A_RoomToSpawn first and refuse the spawn.
bool A_RoomToSpawn();
// What A_InitActors takes of the zone for a level of that many grid cells (the map loader makes sure
// of the room before the level starts).
u64 A_LevelBytes(u32 cells);
i32 A_SpawnActor(f32 x, f32 y, f32 z, f32 ori0, f32 ori1, f32 ori2);
Actor* A_GetActor(i32 index);
i32 A_ActorIndex(const Actor* actor);
void A_RemoveActor(i32 index);

// The actor pool and its grids.
struct Polyobj;
constexpr i32 A_POLYNODES = 2000;
struct PolyGridNode {
    i32 actor;   // actor index
    i32 next;    // node index + 1, 0 ends
};
extern i32 a_SpawnCursor;
extern u32* a_ActorGridCells;   // per cell the first actor's index + 1, 0 empty
extern u16 a_GridNextLinks[MAX_ACTORS];   // per actor the next in its cell's list, index + 1, 0 last
// Per grid cell, compact copies of what the actor walks test first (POS, RAD, HEIGHT) for the
// actors its list holds, in one run of slots, the list's last actor first: a link appends, and a
// walk in list order reads the run from its end. At least A_RUNFLOOR readable slots lie before
// every run, so that four-wide reads back from a run's end stay in the buffer. The copies are the
// records' as long as the run's stamp is a_GridBoxStamp: links, unlinks and physics' moves keep
// them, and physics opens a new stamp whenever the records may have been written behind its back.
constexpr i32 A_RUNSLOTS = 2048, A_RUNFLOOR = 4;
struct A_RunSlots {
    alignas(16) f32 x[A_RUNSLOTS];
    alignas(16) f32 y[A_RUNSLOTS];
    alignas(16) f32 z[A_RUNSLOTS];
    alignas(16) f32 rad[A_RUNSLOTS];
    alignas(16) f32 height[A_RUNSLOTS];
    u16 actor[A_RUNSLOTS];
};
extern const A_RunSlots* a_RunSlots;
extern u32 a_GridBoxStamp;
// Per ActorGrid cell, a range holding its actors' positions, so that a search can pass over a
// neighbouring cell without walking its list (links widen it; unlinks leave it wide until the cell
// empties or enough unlinks have piled up to pay for a walk that tightens it), and its run.
struct A_CellRange {
    f32 lo[3], hi[3];
    i32 members;   // links less unlinks since the last walk
    i32 unlinks;   // unlinks since the last walk
    u16 runStart, runCount, runCap, pad;
    u32 runStamp;
};
extern A_CellRange* a_CellRanges;       // per cell, in the grid's block
extern i32 a_GridWidth, a_GridHeight;   // the geometry the grid blocks were allocated for
// The range and run of a cell whose list holds actors; null for an empty cell or one outside.
inline A_CellRange* A_ListedCell(i32 cx, i32 cy) {
    if (!a_ActorGridCells || cx < 0 || cy < 0 || cx >= a_GridWidth || cy >= a_GridHeight) return nullptr;
    const i32 cell = cy * a_GridWidth + cx;
    return a_ActorGridCells[cell] ? &a_CellRanges[cell] : nullptr;
}
// A run's copies taken again from the records, under the current stamp.
void A_TakeRunCopies(A_CellRange* cell);
// The first slot and the length of a cell's run, its copies taken again when the stamp is new;
// false when the cell lies outside the grid.
bool A_GetCellRun(i32 cx, i32 cy, i32* start, i32* count);
// A new stamp: every copy is taken again from its record when next asked for.
void A_NewGridBoxStamp();
// For physics that moved an actor: a cell whose list still holds it takes in its position, in its
// range and its copy. That matters for one a script left listed with its AF_LINKED
// bit cleared, which moves without an unlink and a link.
void A_MovedByPhysics(const Actor* actor);
extern u32* a_PolyGridCells;    // per cell the first node's index + 1, 0 empty
extern PolyGridNode a_PolyGridNodes[A_POLYNODES];
extern i32 a_PolyGridFree;      // first free node + 1, 0 none
extern ConVar a_actorsInUse;
// The actor module's movement variables that physics reads.
extern ConVar a_friction, a_momentummin, a_gravity, a_lowgravity;

void A_InitActors();
void A_FreeActors();
void A_ClearActor(Actor* actor, f32 x, f32 y, f32 z, f32 ori0, f32 ori1, f32 ori2);
void A_SetActorPos(i32 index, const f32 pos[3]);
void A_LinkActor(Actor* actor);
void A_UnlinkActor(Actor* actor);
// The cell of a point, -1 when it lies outside the grid.
i32 A_GridCell(f32 x, f32 y);
// Next actor of a grid list, -1 at its end (bad links end it too).
i32 A_GridNext(const Actor* actor);
// The first actor of a cell's list, or the first polyobject node's index; -1 when empty or outside.
i32 A_GridFirst(i32 cx, i32 cy);
// Rebuilds every cell's range from its list, for a caller that rewrote the list heads itself.
void A_RebuildGridBounds();
// Every cell's range from the positions its actors hold now, which scripts may have written.
void A_RefreshGridRanges();
i32 A_PolyGridFirst(i32 cx, i32 cy);
void A_PolyGridAdd(Actor* actor, i32 cx, i32 cy);
void A_PolyGridRemove(Actor* actor, i32 cx, i32 cy);
void A_PolyGridLink(Actor* actor, Polyobj* poly);
void A_LinkSubactor(i32 parent, i32 child);
// False, with a line, when parent's chain does not hold child.
bool A_UnlinkSubactor(i32 parent, i32 child);
void A_SetSubactorOffset(i32 index, f32 x, f32 y, f32 z);
void A_SetSubactorAngle(i32 index, f32 yaw);
// Players and teams. The four teams: a colour (only its low byte is a palette index) and a name.
constexpr i32 MAX_TEAMS = 4;
constexpr i32 P_TEAMNAMELEN = 30;   // characters kept of a team name
struct TeamInfo {
    u32 color;
    char name[52];
};
extern TeamInfo p_Teams[MAX_TEAMS];
extern ConVar p_CmdForward, p_CmdSideways, p_CmdNorth, p_CmdEast, p_CmdVertical, p_CmdYawDelta,
    p_CmdPitchDelta, p_CmdAngleDelta, p_CmdImpulse, p_CmdFlags, p_CmdPlayerAngle;
i32 P_ConsolePlayer();       // fatal when no slot has the local client's node
i32 P_FindConsolePlayer();   // the same, -1 when none
// The slot table as the network layer uses it.
void P_ClearAll();
void P_AddSlot(i32 node, i32 local, i32 server);
void P_RemoveNode(i32 node);
i32 P_NodeExists(i32 node);
i32 P_NodeIndex(i32 node);
i32 P_IsPlayerActor(const Actor* actor);
i32 P_SlotOfActor(const Actor* actor);   // MAX_PLAYERS when none
const char* P_NameByActorIndex(i32 index);
i32 P_CountActive();
i32 P_CountActiveClients();
// False, with a line, when the pool has no room for the player's actor or camera: the caller drops the
// player (whatever was spawned goes with the slot's removal).
bool P_SpawnPlayer(PlayerSlot* slot);
void P_RemovePlayer(PlayerSlot* slot);
// Team numbers outside 0..3 are refused with a console line.
void P_SetTeam(i32 slot, i32 team);
void P_SetTeamColor(i32 team, u32 color);
void P_SetTeamName(i32 team, const char* text);
i32 P_TeamColor(i32 team);
const char* P_TeamName(i32 team);
i32 P_TeamInGame(i32 team);
i32 P_TeamScore(i32 team);
void P_SendTeamUpdate();
// Camera actors.
bool CAM_Init(PlayerSlot* slot);   // false when the pool has no room
void CAM_Remove(PlayerSlot* slot);
void CAM_ResetServices();   // the service is looked up again at the next placement
// The saved-player queue of a loaded game: the next actor index, -1 when all are handed out.
void SG_ResetSavedPlayers();
i32 SG_NextSavedPlayer();
i32 SEQ_SoundIndex(const char* name);
// The sprite resource and the frame within it that an animation frame shows.
void SEQ_FrameSprite(i32 animFrame, i32* resource, i32* spriteFrame);
struct Pic;
// The picture an animation frame shows; null for a frame outside the frame table.
const Pic* SEQ_FramePicture(i32 animFrame);

struct MapFace;
// The face edge-plane cache of physics.
void PH_ResetFaceEdgeCache();
void PH_ReleaseFaceEdges(MapFace* face);

// ---- Animation sequences (anims.seq) ------------------------------------------------------------
// The file: a 52-byte header of 13 i32 words (version 4 at 4; offset and count of the sound table at
// 8 and 12, of the sprite names at 20 and 24, of the animations at 32 and 36, of the frames at 44
// and 48), then sounds (name, priority, instances, flags), sprite names, animations (name, first
// frame) and the frame table, every record packed.
constexpr i32 SEQ_VERSION = 4;
constexpr i32 SEQ_HEADERSIZE = 52;
constexpr i32 SEQ_NAMESIZE = 43;   // longest name that still makes a resource path: "sprites\\%s.sfd"

enum SeqFrameFlags : u16 {
    SEQ_SETTRANS = 0x1, SEQ_SETFLICKER = 0x2, SEQ_SETTRANS2 = 0x4,
    SEQ_CLEARTRANS = 0x8, SEQ_CLEARFLICKER = 0x10, SEQ_CLEARTRANS2 = 0x20,
};

// A frame, used in place in the locked file data: packed, since the table may start at any byte.
struct __attribute__((packed)) SeqFrame {
    i32 sprite;     // the sprite file's resource id (in the file: its number, negative the default)
    i32 frame;      // picture within the sprite file
    i32 sound;      // played when the frame ends, -1 none
    i32 next;       // -1: the animation ends here
    f32 duration;   // seconds at animation rate 1
    u16 flags;      // SeqFrameFlags, applied when the frame is entered
    i16 event;      // 6..14 posted as a message when the frame ends, 0 none
};
static_assert(sizeof(SeqFrame) == 24, "a frame is 24 bytes in the file");

// Names are offsets into the file data, so that the records keep their 8 bytes on 64-bit hosts.
struct SeqAnim {
    u32 name;
    i32 firstFrame;
};
static_assert(sizeof(SeqAnim) == 8, "animHdr holds 8 bytes per animation");

struct SeqSound {
    u32 name;
    u8 priority, instances, flags, pad;
};
static_assert(sizeof(SeqSound) == 8, "soundHdr holds 8 bytes per sound");

// Empty (counts 0) before loading and after a refused file.
extern SeqFrame* seq_Frames;
extern i32 seq_NumFrames;
extern SeqAnim* seq_Anims;
extern i32 seq_NumAnims;
extern SeqSound* seq_Sounds;
extern i32 seq_NumSounds;
extern i32 seq_NumSprites;

// Checks a whole sequence file: null when every offset, count, name and index in it holds, else why.
const char* SEQ_CheckFile(const u8* data, u32 size);
// Loads a checked image in place (no resources are resolved); false, with empty tables and a
// console line, when it is refused.
bool SEQ_ParseFile(u8* data, u32 size);
// Locks, checks and resolves the named file and registers its sounds; false leaves empty tables.
bool SEQ_Load(const char* name);
void SEQ_Unload();

bool SEQ_ValidFrame(i32 frame);
bool SEQ_ValidAnim(i32 anim);
const char* SEQ_AnimName(i32 anim);    // "" outside the table
const char* SEQ_SoundName(i32 sound);  // "" outside the table

// Indices outside the tables leave the actor as it was, with a debug-log line.
void SEQ_SetState(i32 actor, i32 anim);
void SEQ_SetNextState(i32 actor, i32 anim);
void SEQ_ChangeAnimKeepOffset(i32 actor, i32 anim);
void SEQ_Advance(Actor& actor);
struct ClientActor;
void SEQ_AdvanceEffect(ClientActor& actor, f32 frameTime);
f32 SEQ_TimeLeft(const Actor& actor);

i32 SEQ_AnimFirstFrame(i32 anim);   // -1 outside the table
f32 SEQ_FrameDuration(i32 frame);   // 0 outside the table
i32 SEQ_NextFrame(i32 frame);       // the frame itself at a chain's end; -1 outside the table
bool SEQ_FrameReachable(i32 from, i32 to);
i32 SEQ_FindAnim(const char* name);
// SEQ_SoundIndex, SEQ_FrameSprite and SEQ_FramePicture are declared with the services above.
