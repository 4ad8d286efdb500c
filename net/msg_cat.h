// The game messages between client and server: their type numbers, their layouts, and the
// writers and readers of the messages whose fields depend on masks and counts.
#pragma once
#include "core/types.h"
#include "net/net.h"

enum MsgType : u8 {
    MSG_PNAME = 1, MSG_HNAME = 2,
    MSG_KICK = 33, MSG_WELCOME, MSG_PAUSE, MSG_INFO, MSG_LITERAL, MSG_PARTICLE, MSG_STATINFO, MSG_STARTSOUND,
    MSG_STOPSOUND, MSG_MUSIC, MSG_STATDOWN, MSG_SCORE, MSG_UPDATE, MSG_TEXT, MSG_TRANSITION, MSG_NEWLEVEL,
    MSG_PLAYERINFO, MSG_MULTITRANSITION, MSG_SHOWSCORES, MSG_PDDOPEN,
    MSG_MOVE = 64, MSG_REMOTE, MSG_JOINREQ, MSG_INFOREQ, MSG_LEAVEREQ, MSG_PAUSEREQ, MSG_MESSAGE, MSG_IMPULSE,
    MSG_TEAMUPDATE, MSG_TRANS_RESPONSE, MSG_BANDWIDTH, MSG_LEFT,
};

// Fields of the messages with a fixed layout, in wire order: b u8, h i16, l i32, f f32, z string.
// A null layout marks a message with a layout of its own below.
struct MsgLayout {
    u8 type;
    const char* name;
    const char* fields;
    u8 reliable;
};
const MsgLayout* MSG_Layout(i32 type);   // null for unused types
extern const MsgLayout msg_Layouts[];
extern const i32 msg_LayoutCount;

// One field value of a fixed layout.
struct MsgField {
    i32 i;
    f32 f;
    const char* s;
};
// Writes [flags][type][fields] from values (one per layout letter); false when the type has no fixed layout.
bool MSG_WriteFields(MsgBuffer* buf, u8 flags, u8 type, const MsgField* values);
// Reads the fields after the type byte; strings point into the buffer. False when the data ran out.
bool MSG_ReadFields(MsgBuffer* buf, u8 type, MsgField* values);

// ---- MOVE ----
enum MoveOptionBits : u8 {
    MOVE_MOUSEX = 0x04, MOVE_MOUSEY = 0x08, MOVE_JOYX = 0x10, MOVE_JOYY = 0x20, MOVE_ANGLE = 0x80,
};
struct MoveMsg {
    u32 buttons;
    f32 farZ;
    f32 playerAngle;
    i32 mouseX, mouseY, joyX, joyY;
};
void MSG_WriteMove(MsgBuffer* buf, const MoveMsg* m);          // the flags byte from the non-zero values
bool MSG_ReadMove(MsgBuffer* buf, u8 flags, MoveMsg* m);       // after the type byte; absent values are 0

// ---- UPDATE ----
// UB_PLACE carries no field and the server never sets it; a client takes it as a placement like UB_ORIGIN.
enum UpdateBits : u32 {
    UB_FLAGS = 0x1, UB_ORIGIN = 0x2, UB_PLACE = 0x4, UB_VELXY = 0x8, UB_VELZ = 0x10, UB_ANGLE2 = 0x20,
    UB_ANGLE1 = 0x40, UB_ANGLE0 = 0x80, UB_STATE = 0x100, UB_SIZE = 0x400, UB_RHEIGHT = 0x800, UB_SCALE = 0x1000,
    UB_SPRITETYPE = 0x2000, UB_LIGHTRAD = 0x4000, UB_SKIP = 0x8000, UB_FX0 = 0x10000, UB_FX1 = 0x20000,
    UB_FX2 = 0x40000, UB_FX3 = 0x80000, UB_FX4 = 0x100000, UB_TRANS = 0x200000, UB_LIGHTINT = 0x400000,
};
// Bits whose records go in the reliable UPDATE stream.
constexpr u32 UB_RELIABLE = UB_FLAGS | UB_SIZE | UB_RHEIGHT | UB_SCALE | UB_SPRITETYPE | UB_LIGHTRAD | UB_FX0 |
                            UB_FX1 | UB_FX2 | UB_FX3 | UB_FX4 | UB_TRANS | UB_LIGHTINT;
// Bits of an actor's motion, which travels in either stream.
constexpr u32 UB_MOTION = UB_ORIGIN | UB_PLACE | UB_VELXY | UB_VELZ | UB_ANGLE0 | UB_ANGLE1 | UB_ANGLE2 | UB_STATE;
struct UpdateRecord {
    u32 mask;
    u32 actor;       // 0..511
    u32 flags;
    i16 origin[3];
    i16 velocity[3];
    f32 angles[3];
    i16 state;
    f32 radius, height, renderHeight, hScale, vScale;
    u8 spriteType, translation;
    i32 lightRadius, lightIntensity;
    f32 fx[5];
};
void MSG_WriteUpdateRecord(MsgBuffer* buf, const UpdateRecord* r);
// False (the message is refused) when the data ran out or the actor index is outside the pool.
bool MSG_ReadUpdateRecord(MsgBuffer* buf, UpdateRecord* r);

// ---- STATINFO ----
enum StatInfoBits : u32 {
    SIB_HEALTH = 0x1, SIB_ARMOUR = 0x2, SIB_STATUS = 0x4, SIB_ITEMS = 0x8, SIB_WEAPONS = 0x10, SIB_ENEMYMASK = 0x20,
    SIB_ARMOURMASK = 0x40, SIB_MATCHTIME = 0x80, SIB_SPARE0 = 0x100, SIB_ASSASSIN = 0x8000,
};
constexpr i32 STAT_MAX_LIST = 25;
struct StatList {
    u8 count;
    u8 current;      // 255 none
    i32 id[STAT_MAX_LIST];
    i16 value[STAT_MAX_LIST];
};
struct StatInfoMsg {
    u32 mask;
    i16 health;
    i16 armour[4];
    u32 statusFlags;
    i32 matchSeconds;
    i32 spare[7];
    i16 assassinTarget;
    StatList items, weapons;
    u32 enemyMask, armourMask;
};
void MSG_WriteStatInfo(MsgBuffer* buf, const StatInfoMsg* s);   // mask and fields, after the type byte
bool MSG_ReadStatInfo(MsgBuffer* buf, StatInfoMsg* s);          // false on short data or a list over 25

// ---- WELCOME and PLAYERINFO ----
struct PlayerEntry {
    i32 node, score, team, actor;
    char name[24];
};
struct TeamEntry {
    u8 colour;
    char name[52];
};
void MSG_WritePlayerEntry(MsgBuffer* buf, const PlayerEntry* p);
bool MSG_ReadPlayerEntry(MsgBuffer* buf, PlayerEntry* p);
// WELCOME fields: joined flag, count, records. At most 16 records are read; more refuse the message.
void MSG_WriteWelcome(MsgBuffer* buf, i32 joined, i32 n, const PlayerEntry* players);
bool MSG_ReadWelcome(MsgBuffer* buf, i32* joined, i32* n, PlayerEntry players[16]);
void MSG_WritePlayerInfo(MsgBuffer* buf, i32 n, const PlayerEntry* players, const TeamEntry teams[4]);
bool MSG_ReadPlayerInfo(MsgBuffer* buf, i32* n, PlayerEntry players[16], TeamEntry teams[4]);

// ---- PARTICLE and MULTITRANSITION ----
struct ParticleMsg {
    u8 effect, scheme;
    i16 origin[3];
    f32 param;
    i16 ivec[3];     // argument kind 1
    f32 fvec[3];     // argument kind 2
};
// argKind is the effect type's argument kind (0 none, 1 three i16, 2 three f32).
void MSG_WriteParticle(MsgBuffer* buf, const ParticleMsg* p, i32 argKind);
bool MSG_ReadParticleHead(MsgBuffer* buf, ParticleMsg* p);
bool MSG_ReadParticleArgs(MsgBuffer* buf, ParticleMsg* p, i32 argKind);
struct MultiTransitionMsg {
    i32 node;
    u8 count;
    u8 rows[255];
};
void MSG_WriteMultiTransition(MsgBuffer* buf, const MultiTransitionMsg* m);
bool MSG_ReadMultiTransition(MsgBuffer* buf, MultiTransitionMsg* m);
