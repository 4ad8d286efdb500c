// Spawning, services, removal, the searches by category mask and class, and the two primitives that
// act on other actors: shootAt (a direct hit) and notePrint (a line for every player's note log).
#include <cstdio>
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "host/host.h"
#include "script/pc_args.h"
#include "script/pc_find.h"
#include "script/pc_prims.h"
#include "server/server.h"

// A full pool ends the run that asked for the spawn: the spawn gives -1 and the game goes on.
static bool RoomToSpawn() {
    if (A_RoomToSpawn()) return true;
    PC_PrimFault("Ran out of actors");
    return false;
}

// Nested service runs -------------------------------------------------------------------------------

// A service run from a primitive may itself run services; the depth and the runs of one frame are
// bounded, so that a script calling itself ends instead of exhausting the machine's stack or time.
constexpr i32 PC_MAXNESTING = 16;
constexpr i32 PC_MAXNESTEDRUNS = 4096;
static i32 pc_Nesting;
static i32 pc_NestedRuns;
static f32 pc_NestedRunsTime = -1;

namespace {
struct NestingGuard {
    NestingGuard() { pc_Nesting++; }
    ~NestingGuard() { pc_Nesting--; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};
}  // namespace

// Runs the named service in the actor as PC_RunService does, with the caller's stacks and SELF kept
// aside, so that the calling script goes on as after any other primitive.
static void NestedService(i32 actor, u32 nameString) {
    if (host_GameTime != pc_NestedRunsTime) {
        pc_NestedRunsTime = host_GameTime;
        pc_NestedRuns = 0;
    }
    if (pc_Nesting >= PC_MAXNESTING || pc_NestedRuns >= PC_MAXNESTEDRUNS) {
        LOG_LIMITED(SYS_Printf, "runService: services nested too deep or run too often in one frame\n");
        PC_PrimFault("services nested too deep");
        return;
    }
    pc_NestedRuns++;
    const char* name = PC_GetString((i32)nameString);
    // A script may name a missing service every frame.
    const i32 service = PC_FindService(name);
    if (service < 0) {
        LOG_LIMITED(CON_Printf, "Service (%s) not found.\n", name);
        return;
    }
    static_assert(sizeof(PC_EvalStack) + sizeof(PC_CallStack) < 4096, "kept on the machine stack per level");
    const PC_EvalStack estk = *pc_estk;
    const PC_CallStack cstk = *pc_cstk;
    const i32 self = pc_CurrentActor;
    {
        NestingGuard nest;
        PC_RunServiceIndex(actor, service);
    }
    *pc_estk = estk;
    *pc_cstk = cstk;
    pc_CurrentActor = self;
}

// Spawning, services, removal ------------------------------------------------------------------------

// The shared random table advances once per spawn: later draws stay where the scripts expect them.
static i32 SpawnAt(const Actor* from, f32 x, f32 y, f32 z) {
    M_Random();
    const i32 owner = A_ActorIndex(from);
    const i32 n = A_SpawnActor(x, y, z, from->ORI0, 0, 0);
    a_ActorPool[n].owner = owner;
    a_ActorPool[n].NEXTPARSE = host_GameTime;
    return n;
}

void PCP_Spawn(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* from = A.E(0);
    if (!from || !RoomToSpawn()) {
        PC_PushInt(-1);
        return;
    }
    PC_PushInt(SpawnAt(from, from->POS[0], from->POS[1], from->POS[2]));
}

void PCP_SpawnXYZ(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* from = A.E(0);
    const f32 x = A.F(1), y = A.F(2), z = A.F(3);
    if (!from || !RoomToSpawn()) {
        PC_PushInt(-1);
        return;
    }
    PC_PushInt(SpawnAt(from, x, y, z));
}

// The words a copy takes: animation state and word 4, class to script offset, the next think, the
// velocity, masks, size, health, damage, scales, sprite, world actor, light and a few script words.
static const u8 pc_DupWords[][2] = {
    {0, 4}, {7, 25}, {29, 31}, {46, 46}, {48, 48}, {55, 56}, {58, 70}, {73, 77}, {83, 86}, {88, 88},
};

void PCP_DupSpawn(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* src = A.E(0);
    if (!src || !RoomToSpawn()) {
        PC_PushInt(-1);
        return;
    }
    // Taken first: an expendable source may be the very slot the spawn reuses.
    u32 words[ACTOR_WORDS];
    memcpy(words, src, sizeof(words));
    const i32 n = A_SpawnActor(src->POS[0], src->POS[1], src->POS[2], src->ORI0, src->ORI1, src->ORI2);
    Actor* copy = &a_ActorPool[n];
    A_UnlinkActor(copy);
    u32 out[ACTOR_WORDS];
    memcpy(out, copy, sizeof(out));
    for (const auto& r : pc_DupWords)
        for (i32 w = r[0]; w <= r[1]; w++) out[w] = words[w];
    memcpy(copy, out, sizeof(out));
    // The copy is in no cell yet and in no parent's chain: with the source's link bits it would stay
    // out of the grid (invisible to searches and physics), and a removal would look for it in a chain.
    copy->FLAGS = (words[71] | AF_INUSE) & ~(u32)(AF_LINKED | AF_SUBACTOR);
    copy->FLAGS2 = words[72];
    A_LinkActor(copy);
    PC_PushInt(n);
}

void PCP_SpawnClass(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* from = A.E(0);
    const bool named = A.Tag(1) == PCV_STRING;
    const u32 service = A.Word(1);
    if (!from || !RoomToSpawn()) {
        PC_PushInt(-1);
        return;
    }
    const i32 n = A_SpawnActor(from->POS[0], from->POS[1], from->POS[2], from->ORI0, 0, 0);
    if (named) NestedService(n, service);
    PC_PushInt(n);
}

void PCP_RunService(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (A.Tag(1) != PCV_STRING || !A.E(0)) return;
    NestedService(A.I(0), A.Word(1));
}

void PCP_Remove(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    if (!a) return;
    // A subactor that its owner's chain does not hold (a flag or owner the script wrote) is a fault of
    // the script: its run ends.
    if ((a->FLAGS & AF_INUSE) && (a->FLAGS & AF_SUBACTOR) && !PC_ChainHolds(a->owner, A.I(0))) {
        PC_PrimFault("subactor not found in parent");
        return;
    }
    A_RemoveActor(A.I(0));
}

// Searches by mask and class -------------------------------------------------------------------------

void PCP_CountActors(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const u32 m1 = (u32)A.I(0), m2 = (u32)A.I(1);
    i32 n = 0;
    if (a_ActorPool)
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if (i != pc_CurrentActor && PC_InUse(i) && PC_MasksMatch(&a_ActorPool[i], m1, m2)) n++;
    PC_PushInt(n);
}

void PCP_FindActor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const u32 m1 = (u32)A.I(0), m2 = (u32)A.I(1);
    PC_ActorList list;
    if (a_ActorPool)
        for (i32 i = 0; i < MAX_ACTORS && !list.Full(); i++)
            if (PC_InUse(i) && PC_MasksMatch(&a_ActorPool[i], m1, m2)) list.Push(i);
    PC_PushInt(list.count);
}

static bool OfClass(i32 i, i32 cls) {
    return i != pc_CurrentActor && PC_InUse(i) && a_ActorPool[i].classIndex == cls;
}

void PCP_FindActorNamed(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 cls = A.I(0);
    if (a_ActorPool)
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if (OfClass(i, cls)) {
                PC_PushActor(i);
                return;
            }
    PC_PushActor(-1);
}

void PCP_FindAllActorsNamed(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 cls = A.I(0);
    PC_ActorList list;
    if (a_ActorPool)
        for (i32 i = 0; i < MAX_ACTORS && !list.Full(); i++)
            if (OfClass(i, cls)) list.Push(i);
    PC_PushActor(list.count);
}

void PCP_CountActorsNamed(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 cls = A.I(0);
    i32 n = 0;
    if (a_ActorPool)
        for (i32 i = 0; i < MAX_ACTORS; i++) n += OfClass(i, cls) ? 1 : 0;
    PC_PushActor(n);
}

void PCP_CountActorsInLargeRangeNamed(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* c = A.E(0);
    const i32 cls = A.I(1);
    const f32 range = A.F(2);
    i32 n = 0;
    if (c)
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if (OfClass(i, cls) && PC_Dist2(c, &a_ActorPool[i]) <= range * range) n++;
    PC_PushActor(n);
}

// Hits and notes ------------------------------------------------------------------------------------

void PCP_ShootAt(i32 argc, u32* argv, u32* tags) {
    ARGS;
    Actor* self = PC_SelfActor();
    Actor* t = A.E(0);
    const f32 reach = A.F(1), damage = A.F(2);
    // A free record is hit by nothing: a message queued to it would be lost with its pool records.
    if (!self || !t || !(t->FLAGS & AF_INUSE)) return;
    const f32 limit = self->RAD + t->RAD + reach;
    if (!(PC_Dist2(self, t) <= limit * limit) || limit < 0) return;
    const i32 health = FloatToInt32((f32)t->HEALTH - damage);
    if (health > 0) {
        t->HEALTH = health;
        PC_PostMessage(t, 3, damage, 0.0f, -1.0f, -1.0f);
    } else {
        t->HEALTH = 0;
        PC_PostMessage(t, 2, damage, 0.0f, -1.0f, -1.0f);
    }
}

void PC_NoteText(i32 argc, const u32* argv, const u32* tags, char out[PC_NOTETEXT + 1]) {
    ARGS;
    size_t len = 0;
    out[0] = 0;
    for (i32 i = 2; argc >= 3 && i < argc && len < (size_t)PC_NOTETEXT; i++) {
        char piece[256];
        const u32 tag = A.Tag(i);
        if (tag == PCV_STRING) {
            snprintf(piece, sizeof(piece), "%s", PC_GetString((i32)A.Word(i)));
        } else if (tag == PCV_INT || tag == PCV_CODE || tag == PCV_ACTOR) {
            snprintf(piece, sizeof(piece), "%d ", (i32)A.Word(i));
        } else if (tag == PCV_FLOAT) {
            char number[128];
            PC_ValueText(A.Word(i), tag, number, sizeof(number));
            snprintf(piece, sizeof(piece), "%s ", number);
        } else {
            continue;
        }
        const size_t n = strlen(piece), take = n < PC_NOTETEXT - len ? n : PC_NOTETEXT - len;
        memcpy(out + len, piece, take);
        len += take;
        out[len] = 0;
    }
}

void PCP_NotePrint(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const f32 seconds = A.F(0);
    const i32 colour = A.I(1);
    char text[PC_NOTETEXT + 1];
    PC_NoteText(argc, argv, tags, text);
    SV_Text(-1, seconds, colour & 0xff, 4, text);
}
