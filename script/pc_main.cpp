// Script machine start-up, the primitive registry, the per-server and per-level resets and the
// machine state a level save carries.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "core/bytes.h"
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/sys.h"
#include "script/pc.h"
#include "script/pc_prims.h"
#include "server/server.h"

// Registry nodes carry their own copy of the name: callers pass literals.
constexpr i32 PC_PRIMNAME = 48;
// One registered primitive. Nodes are cut from larger blocks and linked newest first.
struct PC_PrimNode {
    char name[PC_PRIMNAME];
    PC_PrimFunc handler;
    PC_PrimNode* next;
};
// The first set alone has 103 names, so it already opens a second block.
constexpr i32 PC_NODESPERBLOCK = 100;

static PC_PrimNode* pc_PrimList;
// The next unused node in the current block; it is meaningful just while pc_PrimBlockLeft is above
// 0.
static PC_PrimNode* pc_PrimBlock;
static i32 pc_PrimBlockLeft;
i32 pc_PrimNodeCount, pc_PrimBlockCount;

// Adds a handler under the lower-cased name. A name of 48 characters or more is refused, as its
// NUL would not fit, and a name already present keeps its first handler.
void PC_RegisterPrimary(const char* name, PC_PrimFunc handler) {
    char lower[PC_PRIMNAME];
    size_t len = strlen(name);
    if (len >= sizeof(lower)) {
        CON_Printf("Primary name too long! (%s)\n", name);
        return;
    }
    // Running to len inclusive copies the NUL as well.
    for (size_t i = 0; i <= len; i++) lower[i] = name[i] >= 'A' && name[i] <= 'Z' ? (char)(name[i] - 'A' + 'a') : name[i];
    // Tested after lowering, so "setAnim" and "SETANIM" count as the same name.
    if (PC_LookupPrimary(lower)) {
        CON_Printf("Duplicate Primary! (%s)\n", lower);
        return;
    }
    if (pc_PrimBlockLeft == 0) {
        pc_PrimBlock = (PC_PrimNode*)MM_Malloc(PC_NODESPERBLOCK * sizeof(PC_PrimNode), "PC_PrimCmds");
        pc_PrimBlockLeft = PC_NODESPERBLOCK;
        pc_PrimBlockCount++;
    }
    PC_PrimNode* n = pc_PrimBlock++;
    pc_PrimBlockLeft--;
    memcpy(n->name, lower, len + 1);
    n->handler = handler;
    n->next = pc_PrimList;
    pc_PrimList = n;
    pc_PrimNodeCount++;
}

// Compares exactly against lower-case names, so the caller must pass lower case; null means not
// registered.
PC_PrimFunc PC_LookupPrimary(const char* name) {
    for (PC_PrimNode* n = pc_PrimList; n; n = n->next)
        if (!strcmp(n->name, name)) return n->handler;
    return nullptr;
}

// Fills the arrays in registration order although the list runs newest first, by counting the
// index down from the total. With 5 nodes and a max of 3, indices 4 and 3 are skipped and the
// three oldest land in 2, 1 and 0. The return value is the full total, which can exceed max.
i32 PC_ListPrimaries(const char** names, PC_PrimFunc* handlers, i32 max) {
    i32 n = pc_PrimNodeCount, i = n;
    for (PC_PrimNode* node = pc_PrimList; node; node = node->next)
        if (--i < max) {
            names[i] = node->name;
            handlers[i] = node->handler;
        }
    return n;
}

bool PC_FindPrimary(const char* name) { return PC_LookupPrimary(name) != nullptr; }

// Primitives ------------------------------------------------------------------------------------

// Takes its arguments and does nothing: a breakpoint hook for script debugging.
static void PC_PrimBreak(i32, u32*, u32*) {}

// Mixed case is fine here because registration lowers it. Numbered variants such as dprint2 and
// dprint3 share one handler, which is given the argument count.
static const PC_PrimEntry pc_FirstSet[] = {
    {"dprint", PCP_DPrint}, {"dprint2", PCP_DPrint}, {"dprint3", PCP_DPrint},
    {"pcprint", PCP_PcPrint}, {"pcprint2", PCP_PcPrint}, {"pcprint3", PCP_PcPrint},
    {"sysprint", PCP_SysPrint}, {"sysprint2", PCP_SysPrint}, {"sysprint3", PCP_SysPrint},
    {"cos", PCP_Cos}, {"sin", PCP_Sin}, {"setAnim", PCP_SetAnim}, {"forceAnim", PCP_ForceAnim},
    {"thrust", PCP_Thrust}, {"thrustStrafe", PCP_ThrustStrafe}, {"thrustStrafePitch", PCP_ThrustStrafePitch},
    {"jump", PCP_Jump}, {"frand", PCP_FRand}, {"playSound", PCP_PlaySound}, {"forceSound", PCP_ForceSound},
    {"playSoundPlayer", PCP_PlaySoundPlayer}, {"stopSound", PCP_StopSound}, {"playMusic", PCP_PlayMusic},
    {"spawn", PCP_Spawn}, {"spawnXYZ", PCP_SpawnXYZ}, {"dupspawn", PCP_DupSpawn}, {"spawnClass", PCP_SpawnClass},
    {"runService", PCP_RunService}, {"remove", PCP_Remove}, {"angleToActor", PCP_AngleToActor},
    {"distToActor", PCP_DistToActor}, {"distToActorCompare", PCP_DistToActorCompare},
    {"distToActorXY", PCP_DistToActorXY}, {"distBetweenActors", PCP_DistBetweenActors},
    {"findPlayer", PCP_FindPlayer}, {"getPlayers", PCP_GetPlayers}, {"setFaceFlags", PCP_SetFaceFlags},
    {"unSetFaceFlags", PCP_UnSetFaceFlags}, {"setPlayerFlags", PCP_SetPlayerFlags},
    {"unSetPlayerFlags", PCP_UnSetPlayerFlags}, {"moveToward", PCP_MoveToward}, {"postMsg", PCP_PostMsg},
    {"postMsg4", PCP_PostMsg4}, {"keyValue", PCP_KeyValue}, {"keyValueActor", PCP_KeyValueActor},
    {"keyValueFor", PCP_KeyValueFor}, {"manyKeyValuesFor", PCP_ManyKeyValuesFor},
    {"keyValueTexture", PCP_KeyValueTexture}, {"findTexture", PCP_FindTexture},
    {"dimmerIndexForName", PCP_DimmerIndexForName}, {"dimmerCount", PCP_DimmerCount},
    {"dimmerSetLightStyle", PCP_DimmerSetLightStyle}, {"dimmerGetLightStyle", PCP_DimmerGetLightStyle},
    {"dimmerSetIntensity", PCP_DimmerSetIntensity}, {"dimmerGetIntensity", PCP_DimmerGetIntensity},
    {"dimmerGetIndexFromTargetName", PCP_DimmerGetIndexFromTargetName}, {"findActorNamed", PCP_FindActorNamed},
    {"findAllActorsNamed", PCP_FindAllActorsNamed}, {"countActorsNamed", PCP_CountActorsNamed},
    {"countActorsInLargeRangeNamed", PCP_CountActorsInLargeRangeNamed},
    {"countActorsInRange", PCP_CountActorsInRange}, {"findActor", PCP_FindActor}, {"countActors", PCP_CountActors},
    {"keyString", PCP_KeyString}, {"keyStringLwr", PCP_KeyStringLwr}, {"keyStringFor", PCP_KeyStringFor},
    {"keyStringForLwr", PCP_KeyStringForLwr}, {"keyNormalFor", PCP_KeyNormalFor},
    {"manyKeyStringsFor", PCP_ManyKeyStringsFor}, {"shootAt", PCP_ShootAt}, {"stuffCmd", PCP_StuffCmd},
    {"stuffCmd2", PCP_StuffCmd}, {"stuffCmd3", PCP_StuffCmd}, {"particle", PCP_Particle},
    {"particleXYZ", PCP_ParticleXYZ}, {"particleXYZVector", PCP_ParticleXYZVector},
    {"getAnimDuration", PCP_GetAnimDuration}, {"gamePrint", PCP_GamePrint}, {"gamePrint2", PCP_GamePrint},
    {"gamePrint3", PCP_GamePrint}, {"gamePrint4", PCP_GamePrint}, {"notePrint", PCP_NotePrint},
    {"notePrint2", PCP_NotePrint}, {"notePrint3", PCP_NotePrint}, {"notePrint4", PCP_NotePrint},
    {"gamePrintPlayer", PCP_GamePrintPlayer}, {"gamePrintPlayer2", PCP_GamePrintPlayer},
    {"gamePrintPlayer3", PCP_GamePrintPlayer}, {"gamePrintPlayer4", PCP_GamePrintPlayer},
    {"infoPrint", PCP_InfoPrint}, {"infoPrintPlayer", PCP_InfoPrintPlayer}, {"infoPrintPlayer2", PCP_InfoPrintPlayer},
    {"infoPrintPlayer3", PCP_InfoPrintPlayer}, {"infoPrintPlayer4", PCP_InfoPrintPlayer},
    {"findActorsInRange", PCP_FindActorsInRange}, {"findActorsInRangeNoGrid", PCP_FindActorsInRangeNoGrid},
    {"findActorsInLine", PCP_FindActorsInLine}, {"findVisibleActorsInRange", PCP_FindVisibleActorsInRange},
    {"findClosestVisibleActorInRange", PCP_FindClosestVisibleActorInRange}, {"pcBreak", PC_PrimBreak},
    {"spawnLevel", PCP_SpawnLevel}, {"transition", PCP_Transition}, {"warpToKeyedLevel", PCP_WarpToKeyedLevel},
};
// PC_InitMachine passes the same 103 as a literal, so adding or removing a name means changing
// both numbers.
static_assert(sizeof(pc_FirstSet) / sizeof(pc_FirstSet[0]) == 103, "the first primitive set has 103 names");

void PC_RegisterSet(const PC_PrimEntry* set, i32 count) {
    for (i32 i = 0; i < count; i++) PC_RegisterPrimary(set[i].name, set[i].handler);
}

// Start-up ----------------------------------------------------------------------------------------

void PC_InitMachine(const char* objectFile) {
    // Stacks, console variables and the first set are made once; a later call goes straight to
    // loading its object file.
    static bool started;
    if (!started) {
        started = true;
        PC_ClearMessages();
        pc_estk = (PC_EvalStack*)MM_Malloc(sizeof(PC_EvalStack), "pc_estk");
        pc_cstk = (PC_CallStack*)MM_Malloc(sizeof(PC_CallStack), "pc_cstk");
        memset(pc_estk, 0, sizeof(*pc_estk));
        memset(pc_cstk, 0, sizeof(*pc_cstk));
        CON_AddVariable(&pc_AMsg, "AMsg", 0, 0);
        CON_AddVariable(&pc_AMsgParm[0], "AMsgParm1", 0, 0);
        CON_AddVariable(&pc_AMsgParm[1], "AMsgParm2", 0, 0);
        CON_AddVariable(&pc_AMsgParm[2], "AMsgParm3", 0, 0);
        CON_AddVariable(&pc_AMsgParm[3], "AMsgParm4", 0, 0);
        CON_AddCommand("pc_stats", PC_StatsCmd, 0);
        PC_RegisterSet(pc_FirstSet, 103);
    }
    // A null name starts the machine without loading an object.
    if (objectFile) PC_LoadObject(objectFile);
    static bool laterSets;
    if (!laterSets) {
        laterSets = true;
        PC_InitPrims2();
        PH_InitPrims();
    }
}

void PC_Init() { PC_InitMachine("scripts.rpc"); }

// Does not return: it prints, shuts the server down and throws, so code after a call is not
// reached. Text beyond 255 characters is cut.
void PC_Error(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    // Printed through "%s" so that a percent sign in the finished text is not taken as a format.
    CON_Printf("%s", text);
    SV_Shutdown();
    throw ScriptErrorUnwind{};
}

// Empties the message pool and zeroes the script globals while the loaded object stays. Before a
// load there are no globals to clear, hence the null test.
void PC_ResetLevel() {
    PC_ClearMessages();
    if (pc_Globals) memset(pc_Globals, 0, (size_t)pc_NumGlobals * 4);
}

// Saved state -------------------------------------------------------------------------------------

void PC_WriteState(ByteWriter* w) {
    BW_U32(w, pc_CodeLimit);
    BW_U32(w, (u32)pc_NumGlobals);
    for (i32 i = 0; i < pc_NumGlobals; i++) BW_U32(w, pc_Globals[i]);
    for (const PC_Message& m : pc_Messages) {
        BW_U32(w, m.msg);
        for (u32 p : m.p) BW_U32(w, p);
        BW_I32(w, m.next);
    }
}

// Every queue of an actor in use must run from its head to its tail through records no other queue
// holds, and every record in use must belong to one.
static bool QueuesSound(const PC_Message* pool, const Actor* actors) {
    // Record 0 is never part of a queue, because 0 as a head or tail means empty. In the other
    // records a next of 0 marks a free one and -1 the last of a queue.
    if (pool[0].next != 0) return false;
    for (i32 r = 1; r < PC_MAXMESSAGES; r++)
        if (pool[r].next < -1 || pool[r].next >= PC_MAXMESSAGES) return false;
    // Without actors there are no heads to follow, so the link ranges are all that gets checked.
    if (!actors) return true;
    bool seen[PC_MAXMESSAGES] = {};
    for (i32 a = 0; a < MAX_ACTORS; a++) {
        const Actor* act = &actors[a];
        if (!(act->FLAGS & AF_INUSE)) continue;
        i32 head = act->msgHead, tail = act->msgTail;
        // The range test comes first because head indexes seen and pool below. An empty queue has
        // both ends 0; one end alone at 0 is refused.
        if (head < 0 || head >= PC_MAXMESSAGES || tail < 0 || tail >= PC_MAXMESSAGES || (head == 0) != (tail == 0))
            return false;
        for (i32 r = head, steps = 0; r != 0;) {
            // A record already seen means a loop or two queues sharing it, and a next of 0 means a
            // free record inside a queue. With 3 leading to 5 and 5 holding -1, the tail must be
            // 5, and a second actor whose chain reaches 5 is refused.
            if (seen[r] || pool[r].next == 0 || ++steps >= PC_MAXMESSAGES) return false;
            seen[r] = true;
            if (pool[r].next == -1) {
                if (r != tail) return false;
                break;
            }
            r = pool[r].next;
        }
    }
    // Catches records that are marked in use but that no actor's queue reaches.
    for (i32 r = 1; r < PC_MAXMESSAGES; r++)
        if (pool[r].next != 0 && !seen[r]) return false;
    return true;
}

// Reads the block into pool and returns where its globals lie; null with why when it is refused.
static const u8* ReadBlock(ByteReader* r, PC_Message* pool, const Actor* actors, const char** why) {
    if (BR_U32(r) != pc_CodeLimit || !r->ok) {
        *why = r->ok ? "the script state belongs to another object file (code limit)" : r->why;
        return nullptr;
    }
    if (BR_U32(r) != (u32)pc_NumGlobals || !r->ok) {
        *why = r->ok ? "the script state has another number of globals" : r->why;
        return nullptr;
    }
    // This points into the reader's own buffer, so the buffer must stay alive until the caller has
    // copied the globals out.
    const u8* globals = BR_Ptr(r, (u32)pc_NumGlobals * 4);
    for (i32 i = 0; i < PC_MAXMESSAGES; i++) {
        PC_Message& m = pool[i];
        m.msg = BR_U32(r);
        for (u32& p : m.p) p = BR_U32(r);
        m.next = BR_I32(r);
    }
    // One test covers the globals and the pool reads above, and it comes before the pool's
    // contents are judged.
    if (!r->ok) {
        *why = r->why;
        return nullptr;
    }
    if (!QueuesSound(pool, actors)) {
        *why = "the message pool does not match the actors' queues";
        return nullptr;
    }
    return globals;
}

// Tries a block against the given actors without touching the live globals or messages. Returns
// null when it would be accepted, otherwise the reason. The reader is moved on either way.
const char* PC_CheckState(ByteReader* r, const Actor* actors) {
    static PC_Message pool[PC_MAXMESSAGES];
    const char* why = nullptr;
    return ReadBlock(r, pool, actors, &why) ? nullptr : why;
}

// Checks the queues against the live actor pool, so the actors' heads and tails must already be
// those of the save. Nothing live is written until the whole block has passed, so a refusal leaves
// the machine as it was.
bool PC_ReadState(ByteReader* r) {
    static PC_Message pool[PC_MAXMESSAGES];
    const char* why = nullptr;
    const u8* globals = ReadBlock(r, pool, a_ActorPool, &why);
    if (!globals) {
        SYS_Printf("PC_LoadState: %s\n", why);
        return false;
    }
    // Assembled byte by byte, lowest first, so neither alignment nor the machine's byte order
    // matters: bytes 78 56 34 12 in hex give 0x12345678.
    for (i32 i = 0; i < pc_NumGlobals; i++)
        pc_Globals[i] = (u32)globals[4 * i] | (u32)globals[4 * i + 1] << 8 | (u32)globals[4 * i + 2] << 16 |
                        (u32)globals[4 * i + 3] << 24;
    memcpy(pc_Messages, pool, sizeof(pool));
    return true;
}

// Gathers the block in memory first and hands it to the disk in a single write.
i32 PC_SaveState(i32 handle) {
    ByteWriter w;
    PC_WriteState(&w);
    DISK_Write(handle, w.data.data(), (i32)w.data.size());
    return 1;
}

bool PC_LoadState(i32 handle) {
    // Field by field: nothing after a differing one is read.
    u8 head[8];
    for (i32 i = 0; i < 2; i++) {
        if (DISK_Read(handle, head + 4 * i, 4) != 4) return false;
        ByteReader hr = BR_Reader(head + 4 * i, 4);
        // The first field must equal the code limit and the second the number of globals, so the
        // size computed below from pc_NumGlobals fits the saved block.
        if (BR_U32(&hr) != (i ? (u32)pc_NumGlobals : pc_CodeLimit)) return false;
    }
    // Uses the struct's size for the pool's saved size, which holds while a PC_Message is nothing
    // but the four-byte fields PC_WriteState writes. With 10 globals the first part is 40 bytes.
    u32 rest = (u32)pc_NumGlobals * 4 + PC_MAXMESSAGES * sizeof(PC_Message);
    u8* block = (u8*)MM_Malloc(8 + rest, "PCstate");
    // The two fields already read are put back in front, because PC_ReadState expects the block
    // from its start.
    memcpy(block, head, 8);
    bool ok = DISK_Read(handle, block + 8, (i32)rest) == (i32)rest;
    if (ok) {
        ByteReader r = BR_Reader(block, 8 + rest);
        ok = PC_ReadState(&r);
    }
    // Reached after a short read as well as after a refusal. PC_ReadState has copied what it
    // keeps, so nothing points into the block any more.
    MM_Free(block);
    return ok;
}
