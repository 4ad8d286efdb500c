// Actor messages, the per-actor think step, service runs and suspension records. Queue links and
// record handles live in actor words that scripts can overwrite, so each is checked where it is used.
#include <bit>
#include <cstring>
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"

PC_Message pc_Messages[PC_MAXMESSAGES];
ConVar pc_AMsg, pc_AMsgParm[4];

// Suspension records by handle (slot + 1): a handle read from an actor is only trusted through here.
// Each record also knows its actor, and each actor its one record, so that a record whose handle a
// script overwrote, or whose actor was cleared while it suspended, is freed rather than lost.
constexpr i32 PC_MAXSAVEBLOCKS = 1024;
static PC_SaveBlock* pc_SaveBlocks[PC_MAXSAVEBLOCKS];
static u32 pc_RecordOf[MAX_ACTORS];   // handle of the record the actor owns, 0 for none

static i32 PoolIndex(const Actor* actor) {
    const i32 i = A_ActorIndex(actor);
    return i >= 0 && i < MAX_ACTORS ? i : -1;
}

PC_SaveBlock* PC_GetSaveBlock(const Actor* actor) {
    const i32 i = PoolIndex(actor);
    const u32 h = actor->saveBlock;
    return i >= 0 && h != 0 && h == pc_RecordOf[i] ? pc_SaveBlocks[h - 1] : nullptr;
}

PC_SaveBlock* PC_AllocSaveBlock(Actor* actor) {
    const i32 owner = PoolIndex(actor);
    if (owner < 0) return nullptr;
    PC_FreeSaveBlock(actor);   // a record whose handle the actor no longer holds
    for (i32 i = 0; i < PC_MAXSAVEBLOCKS; i++)
        if (!pc_SaveBlocks[i]) {
            pc_SaveBlocks[i] = (PC_SaveBlock*)MM_Malloc(sizeof(PC_SaveBlock), "PCsav");
            actor->saveBlock = pc_RecordOf[owner] = (u32)i + 1;
            return pc_SaveBlocks[i];
        }
    return nullptr;
}

void PC_FreeSaveBlock(Actor* actor) {
    actor->saveBlock = 0;
    const i32 owner = PoolIndex(actor);
    if (owner < 0) return;
    const u32 h = pc_RecordOf[owner];
    pc_RecordOf[owner] = 0;
    if (h == 0) return;
    MM_Free(pc_SaveBlocks[h - 1]);
    pc_SaveBlocks[h - 1] = nullptr;
}

// Messages ---------------------------------------------------------------------------------------

void PC_PostMessageRaw(Actor* a, u32 msg, u32 p1, u32 p2, u32 p3, u32 p4) {
    if (!a || a->scriptOffset == 0) return;
    i32 r = 1;
    while (r < PC_MAXMESSAGES && pc_Messages[r].next != 0) r++;
    if (r == PC_MAXMESSAGES) {
        static LogSite poolFull = LOG_SiteWithBurst(1);
        LOG_Limited(&poolFull, SYS_Printf, "PC_PostMessage: message pool full, message %u to actor %d dropped\n", msg,
                    A_ActorIndex(a));
        return;
    }
    pc_Messages[r] = PC_Message{msg, {p1, p2, p3, p4}, -1};
    i32 tail = a->msgTail;
    if (tail <= 0 || tail >= PC_MAXMESSAGES || pc_Messages[tail].next != -1) {
        a->msgHead = a->msgTail = (i16)r;
    } else {
        pc_Messages[tail].next = r;
        a->msgTail = (i16)r;
    }
}

void PC_PostMessage(Actor* a, i32 msg, f32 p1, f32 p2, f32 p3, f32 p4) {
    using std::bit_cast;
    PC_PostMessageRaw(a, (u32)msg, bit_cast<u32>(p1), bit_cast<u32>(p2), bit_cast<u32>(p3), bit_cast<u32>(p4));
}

PC_Message* PC_NextMessage(Actor* a) {
    i32 head = a->msgHead;
    if (head == 0) return &pc_Messages[0];
    if (head < 0 || head >= PC_MAXMESSAGES || pc_Messages[head].next == 0) {
        // A head that names no queued record: the queue is lost, not followed.
        a->msgHead = a->msgTail = 0;
        return &pc_Messages[0];
    }
    PC_Message* m = &pc_Messages[head];
    i32 next = m->next;
    if (next > 0 && next < PC_MAXMESSAGES && next != head) a->msgHead = (i16)next;
    else a->msgHead = a->msgTail = 0;
    m->next = 0;
    return m;
}

void PC_ClearMessages() { memset(pc_Messages, 0, sizeof(pc_Messages)); }

// The think step -----------------------------------------------------------------------------------

static void SetAMsg(const PC_Message* m) {
    pc_AMsg.value = (f32)m->msg;
    for (i32 k = 0; k < 4; k++) pc_AMsgParm[k].value = std::bit_cast<f32>(m->p[k]);
}

bool PC_ActorThink(Actor* a, i32 index) {
    static const PC_Message constMsg{AMSG_CONSTANT, {0, 0, 0, 0}, 0};
    if (!pc_estk || a->scriptOffset <= 0) return true;
    if (a->FLAGS2 & AF2_PERIODIC) {
        const u32 none = std::bit_cast<u32>(-1.0f);
        PC_PostMessageRaw(a, AMSG_PERIODIC, std::bit_cast<u32>(host_GameTime), none, none, none);
    }
    pc_CurrentActor = index;
    PC_Message m = a->FLAGS2 & AF2_CONSTMSG ? constMsg : *PC_NextMessage(a);
    i32 runs = 0, timedRuns = 0;
    bool timedOver = false;
    for (;;) {
        const bool timed = m.msg == 0;
        if (timed) {
            if (timedOver || a->NEXTPARSE < 0 || !(host_GameTime > a->NEXTPARSE)) return true;
            if (timedRuns++ >= PC_MAXTIMEDRUNS) return true;   // the rest catches up next frame
        }
        if (runs++ >= PC_MAXRUNS) {
            LOG_LIMITED(SYS_Printf, "PC_ActorThink: actor %d ran %d times in one think\n", index, PC_MAXRUNS);
            return true;
        }
        const f32 due = a->NEXTPARSE;
        const u32 routine = (u32)a->scriptOffset;
        for (i32 k = 0; k < 4; k++) pc_ThinkStub[1 + k] = (u8)(routine >> (8 * k));
        SetAMsg(&m);
        pc_CurrentActor = index;
        if (PC_SaveBlock* s = PC_GetSaveBlock(a)) {
            *pc_cstk = s->cstk;
            *pc_estk = s->estk;
            PC_Parse(s->resume, s->frameBase);
            if (!(a->FLAGS2 & AF2_SUSPENDED)) PC_FreeSaveBlock(a);
        } else {
            pc_cstk->count = pc_estk->count = 0;
            PC_Parse(PC_STUBBASE, 0);
        }
        if (!(a->FLAGS & AF_INUSE)) return false;
        // A timed run must move its due time on (or end it); one that did not, such as a run that
        // faulted before its DLY, ends the timed runs of this think.
        if (timed && !(a->NEXTPARSE > due || a->NEXTPARSE < 0)) timedOver = true;
        m = *PC_NextMessage(a);
        if (a->scriptOffset < 20) {
            for (i32 n = 0; a->msgHead && n < PC_MAXMESSAGES; n++) PC_NextMessage(a);
            return true;
        }
    }
}

// Services ----------------------------------------------------------------------------------------

void PC_RunServiceIndex(i32 actor, i32 service) {
    if (service < 0 || service >= pc_NumServices) {
        LOG_LIMITED(SYS_Printf, "PC_RunServiceIndex: no service %d\n", service);
        return;
    }
    if (actor < 0 || actor >= MAX_ACTORS) {
        LOG_LIMITED(SYS_Printf, "PC_RunServiceIndex: no actor %d for %s\n", actor, pc_Services[service].name);
        return;
    }
    const u32 code = pc_Services[service].code;
    pc_cstk->count = pc_Code[code];
    pc_estk->count = 0;
    pc_CurrentActor = actor;
    PC_Parse(code + 1, 0);
}

void PC_RunService(i32 actor, const char* name) {
    i32 s = PC_FindService(name);
    if (s < 0) {
        LOG_LIMITED(CON_Printf, "Service (%s) not found.\n", name);
        return;
    }
    PC_RunServiceIndex(actor, s);
}

void PC_RunServiceInPool(Actor* pool, i32 actor, const char* name) {
    Actor* const outer = pc_RunPool;
    pc_RunPool = pool;
    PC_RunService(actor, name);
    pc_RunPool = outer;
}

f32 PC_RunServiceIndexParms(i32 actor, i32 service, u32 p1, u32 p2, u32 p3, u32 p4) {
    const u32 p[4] = {p1, p2, p3, p4};
    for (i32 k = 0; k < 4; k++) pc_AMsgParm[k].value = std::bit_cast<f32>(p[k]);
    PC_RunServiceIndex(actor, service);
    return pc_AMsgParm[0].value;
}
