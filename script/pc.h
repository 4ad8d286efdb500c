// The script machine: the object file, the interpreter, actor messages and services, the primitive
// registry and the machine state a level save carries.
#pragma once
#include <cstddef>
#include "core/types.h"

struct Actor;
struct ConVar;

// Value tags of the evaluation stack.
enum PC_ValueType : u32 { PCV_INT = 1, PCV_FLOAT = 2, PCV_STRING = 3, PCV_CODE = 4, PCV_ACTOR = 5 };

constexpr u32 PC_MAJOR = 2, PC_MINOR = 17;
constexpr u32 PC_HEADERSIZE = 20;
constexpr i32 PC_ESTKSIZE = 128;
constexpr i32 PC_CSTKSIZE = 256;
constexpr i32 PC_BUDGET = 19999;
constexpr i32 PC_MAXMESSAGES = 512;
constexpr i32 PC_MAXGLOBALS = 65536;   // a file asking for more is refused

// Primitive handler: (argument count, argument words, their tags); results are pushed.
typedef void (*PC_PrimFunc)(i32 argc, u32* argv, u32* tags);

struct PC_Service {
    const char* name;
    u32 code;
    u16 module;
};
typedef PC_Service PC_Routine;

struct PC_Prim {
    char* name;          // lower-cased in place in the image
    PC_PrimFunc handler;  // bound at the first call
    u16 carried;
    u8 argc;
};

struct PC_Natural {
    const char* name;
    u32 type;
    ConVar* var;         // bound at the first access
};

struct PC_EvalStack {
    u32 value[PC_ESTKSIZE];
    u32 tag[PC_ESTKSIZE];
    i32 count;
};

struct PC_CallStack {
    u32 slot[PC_CSTKSIZE];
    i32 count;
};

// An actor's suspended run: where it resumes and both stacks.
struct PC_SaveBlock {
    u32 resume;
    u32 frameBase;
    PC_CallStack cstk;
    PC_EvalStack estk;
};

struct PC_Message {
    u32 msg;
    u32 p[4];    // raw words
    i32 next;    // 0 free, -1 last of its queue, else the next record
};
static_assert(sizeof(PC_Message) == 24, "a message record is 24 bytes in a save");

enum : u32 { AMSG_CONSTANT = 32, AMSG_DROPITEM = 41, AMSG_USEITEM = 43, AMSG_PERIODIC = 46 };

// Loaded object file.
extern const u8* pc_Code;
extern u32 pc_CodeSize;     // bytes of the image
extern u32 pc_CodeLimit;    // end of the code region: the symbol table's offset
extern PC_Service* pc_Services;
extern PC_Routine* pc_Routines;
extern PC_Prim* pc_Prims;
extern PC_Natural* pc_Nats;
extern u32* pc_Globals;
extern const char** pc_Strings;
extern i32 pc_NumServices, pc_NumRoutines, pc_NumPrims, pc_NumNats, pc_NumGlobals, pc_NumStrings;
extern i32 pc_NumFileStrings;   // S: the file's own strings
extern i32 pc_StringRoom;       // S + N + V entries
extern ConVar** pc_StringVars;  // the variable of each string-natural slot (entries S + N on)

// Machine state.
extern PC_EvalStack* pc_estk;
extern PC_CallStack* pc_cstk;
extern i32 pc_CurrentActor;
// The actor records a run's fields and SELF refer to: the server's pool, or for the length of
// PC_RunServiceInPool the records its caller keeps.
extern Actor* pc_RunPool;
extern PC_Message pc_Messages[PC_MAXMESSAGES];
extern ConVar pc_AMsg, pc_AMsgParm[4];

// Start-up, registry, resets and saves.
void PC_Init();
[[noreturn]] void PC_Error(const char* fmt, ...) CINDER_PRINTF(1, 2);
// objectFile null: start the machine without loading an object file.
void PC_InitMachine(const char* objectFile);
void PC_RegisterPrimary(const char* name, PC_PrimFunc handler);   // copies the name
bool PC_FindPrimary(const char* name);
PC_PrimFunc PC_LookupPrimary(const char* name);
// The registered names and handlers, oldest first; returns how many there are.
i32 PC_ListPrimaries(const char** names, PC_PrimFunc* handlers, i32 max);
extern i32 pc_PrimNodeCount, pc_PrimBlockCount;
void PC_ClearMessages();
void PC_ResetLevel();
// The save block: code limit, global count, the globals, the 512 message records. The handle forms
// work on an open save file; the others on memory.
struct ByteWriter;
struct ByteReader;
i32 PC_SaveState(i32 handle);
bool PC_LoadState(i32 handle);
void PC_WriteState(ByteWriter* w);
bool PC_ReadState(ByteReader* r);
// The checks of PC_ReadState as a dry run against the given actor records: null when the block
// would load, else why. Nothing is changed.
const char* PC_CheckState(ByteReader* r, const Actor* actors);

// Object file.
bool PC_LoadObject(const char* name);
// Parses an image in place (names are lower-cased in it); false and a console line when refused.
bool PC_ParseObject(u8* image, u32 size);
void PC_UnloadObject();
i32 PC_FindService(const char* name);
i32 PC_FindString(const char* text);
i32 PC_FindStringExact(const char* text);
const char* PC_GetString(i32 index);
const char* PC_RoutineForAddress(u32 offset);
// Whether a routine of the loaded object begins at offset.
bool PC_IsRoutine(u32 offset);
void PC_StatsCmd(i32 argc, char** argv);

// Interpreter.
extern const char* const PC_OpNames[138];   // opcodes 0..136, ended by null
void PC_Parse(u32 position, u32 frameBase);
void PC_PushInt(i32 v);
void PC_PushFloat(f32 v);
void PC_PushString(i32 v);
void PC_PushCode(i32 v);
void PC_PushActor(i32 v);
// A primitive that refuses its call ends the script run as a fault, with this reason.
void PC_PrimFault(const char* why);
// A value as text, as string conversion writes it (a float with 14 significant digits).
void PC_ValueText(u32 v, u32 tag, char* out, size_t size);
// Stub positions: a return position outside the image marks the think stub.
constexpr u32 PC_STUBBASE = 0x80000000u;
extern i32 pc_FaultCount;   // faults since start-up, for the console's neighbours and tests
extern u8 pc_ThinkStub[6];

// Messages and services.
void PC_PostMessage(Actor* target, i32 message, f32 p1, f32 p2, f32 p3, f32 p4);
void PC_PostMessageRaw(Actor* target, u32 message, u32 p1, u32 p2, u32 p3, u32 p4);
PC_Message* PC_NextMessage(Actor* actor);
bool PC_ActorThink(Actor* actor, i32 index);
void PC_RunService(i32 actorIndex, const char* service);
// As PC_RunService, in actor records of the caller's own (MAX_ACTORS of them): a client without a
// server of its own asks its status bar's services there. The primitives still see the server's
// world, so that one acting on it refuses as it would with no level.
void PC_RunServiceInPool(Actor* pool, i32 actorIndex, const char* service);
// Spawns an actor at the point facing yaw and runs the named service in it; the new actor's index, or -1
// with a line when the pool is full.
i32 PC_SpawnWithService(f32 x, f32 y, f32 z, f32 yaw, const char* service);
void PC_RunServiceIndex(i32 actorIndex, i32 service);
f32 PC_RunServiceIndexParms(i32 actorIndex, i32 service, u32 p1, u32 p2, u32 p3, u32 p4);
constexpr i32 PC_MAXTIMEDRUNS = 100;   // timed runs of one think
constexpr i32 PC_MAXRUNS = 1024;       // all runs of one think
// Suspension records: handle 0 is none.
PC_SaveBlock* PC_GetSaveBlock(const Actor* actor);
PC_SaveBlock* PC_AllocSaveBlock(Actor* actor);
void PC_FreeSaveBlock(Actor* actor);
