// Actors: the pool of 512 world actors, the actor and polyobject grids over the face-cell grid, and
// the item, weapon and subactor chains. Scripts can write every word of a record, so links read from
// a record are range-checked and chain walks are bounded by the pool size.
#include <cfloat>
#include <cmath>
#include <cstring>
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "world/world.h"

Actor* a_ActorPool = nullptr;
i32 a_SpawnCursor = 0;
u32* a_ActorGridCells = nullptr;
u32* a_PolyGridCells = nullptr;
PolyGridNode a_PolyGridNodes[A_POLYNODES];
i32 a_PolyGridFree = 0;
ConVar a_actorsInUse;

i32 a_GridWidth, a_GridHeight;
A_CellRange* a_CellRanges;   // in the "a_actorgrid" block, after the list heads
// The engine's own copy of each actor's place in the cell lists: the cell whose list holds it, + 1
// (0 none, so that a pool a caller set up itself starts unlinked) and its neighbours there (index + 1, 0 none). The record's gridPrev and gridNext mirror
// them for the walks and the scripts; a script that writes those words can misdirect a walk but not
// the unlinks, which read these, so a link and an unlink cost the same however long the list is.
static i32 a_LinkCell[MAX_ACTORS];
static u16 a_LinkPrev[MAX_ACTORS];
u16 a_GridNextLinks[MAX_ACTORS];
u32 a_GridBoxStamp = 1;
// Two buffers of runs: compacting copies every run from one into the other.
static A_RunSlots a_RunBuffers[2];
static i32 a_RunBuffer;
const A_RunSlots* a_RunSlots = &a_RunBuffers[0];
static i32 a_RunTop = A_RUNFLOOR;   // the first slot past every run
static bool a_PolyNodesWarned;
static bool a_Removing[MAX_ACTORS];    // a removal in progress: a chain that loops back is cut

ConVar a_friction, a_momentummin, a_gravity, a_lowgravity;
static ConVar a_frictionair, a_momentummax, a_gravitymax, a_jumpheight, a_acceleration;

void A_Register() {
    CON_AddVariable(&a_frictionair, "a_frictionair", 1.0f, 0);
    CON_AddVariable(&a_friction, "a_friction", 6.5f, 0);
    CON_AddVariable(&a_momentummin, "a_momentummin", 12.0f, 0);
    CON_AddVariable(&a_momentummax, "a_momentummax", 300.0f, 0);
    CON_AddVariable(&a_gravitymax, "a_gravitymax", 10240.0f, 0);
    CON_AddVariable(&a_gravity, "a_gravity", 2400.0f, 0);
    CON_AddVariable(&a_lowgravity, "a_lowgravity", 1200.0f, 0);
    CON_AddVariable(&a_jumpheight, "a_jumpheight", 600.0f, 0);
    CON_AddVariable(&a_acceleration, "a_acceleration", 10.0f, 0);
    CON_AddVariable(&a_actorsInUse, "a_actorsInUse", 0, 0);
    A_RegisterCommands();
}

static bool ValidIndex(i32 index) { return index >= 0 && index < MAX_ACTORS; }

// Indices that scripts hand to the engine through primitives: a bad one is logged and ignored.
static bool ScriptIndex(i32 index, const char* fn) {
    if (a_ActorPool && ValidIndex(index)) return true;
    LOG_LIMITED(SYS_Printf, "%s: no actor %d\n", fn, index);
    return false;
}

Actor* A_GetActor(i32 index) { return a_ActorPool ? &a_ActorPool[index] : nullptr; }
i32 A_ActorIndex(const Actor* actor) { return a_ActorPool ? (i32)(actor - a_ActorPool) : -1; }

void A_InitActors() {
    a_actorsInUse.value = 0;
    if (!a_ActorPool) {
        a_ActorPool = (Actor*)MM_Malloc(MAX_ACTORS * sizeof(Actor), "a_actors");
    } else {
        // Suspension records of the old level die with it; a carried actor's copy has taken its own.
        for (i32 i = 0; i < MAX_ACTORS; i++) PC_FreeSaveBlock(&a_ActorPool[i]);
    }
    memset(a_ActorPool, 0, MAX_ACTORS * sizeof(Actor));
    memset(a_Removing, 0, sizeof(a_Removing));

    a_GridWidth = rv_FaceGridWidth > 0 ? rv_FaceGridWidth : 0;
    a_GridHeight = rv_FaceGridHeight > 0 && a_GridWidth ? rv_FaceGridHeight : 0;
    if (a_GridHeight == 0) a_GridWidth = 0;
    u32 cells = (u32)a_GridWidth * (u32)a_GridHeight;
    u32 bytes = (cells ? cells : 1) * sizeof(u32);
    if (a_ActorGridCells) MM_Free(a_ActorGridCells);
    a_ActorGridCells = (u32*)MM_Malloc(bytes + (cells ? cells : 1) * sizeof(A_CellRange), "a_actorgrid");
    memset(a_ActorGridCells, 0, bytes);
    static_assert(sizeof(A_CellRange) % 4 == 0);
    a_CellRanges = (A_CellRange*)((u8*)a_ActorGridCells + bytes);
    A_RebuildGridBounds();

    a_SpawnCursor = 0;
    for (i32 i = 0; i < A_POLYNODES; i++) a_PolyGridNodes[i] = PolyGridNode{-1, i + 1 < A_POLYNODES ? i + 2 : 0};
    a_PolyGridFree = 1;
    a_PolyNodesWarned = false;

    if (a_PolyGridCells) MM_Free(a_PolyGridCells);
    a_PolyGridCells = (u32*)MM_Malloc(bytes, "a_polygrid");
    memset(a_PolyGridCells, 0, bytes);
}

u64 A_LevelBytes(u32 cells) {
    const u64 c = cells ? cells : 1;
    const u64 pool = a_ActorPool ? 0 : (u64)MAX_ACTORS * sizeof(Actor);
    return pool + c * (sizeof(u32) + sizeof(A_CellRange)) + c * sizeof(u32);
}

void A_FreeActors() {
    if (a_ActorPool) {
        for (i32 i = 0; i < MAX_ACTORS; i++) PC_FreeSaveBlock(&a_ActorPool[i]);
        MM_Free(a_ActorPool);
        a_ActorPool = nullptr;
    }
    if (a_ActorGridCells) MM_Free(a_ActorGridCells);
    a_ActorGridCells = nullptr;
    a_CellRanges = nullptr;
    // The lists went with the grid: nothing is linked any more.
    memset(a_LinkCell, 0, sizeof(a_LinkCell));
    memset(a_LinkPrev, 0, sizeof(a_LinkPrev));
    memset(a_GridNextLinks, 0, sizeof(a_GridNextLinks));
    a_SpawnCursor = 0;
}

void A_NewGridBoxStamp() {
    if (++a_GridBoxStamp == 0) {   // after the wrap no copy may look current
        const i32 cells = a_CellRanges ? a_GridWidth * a_GridHeight : 0;
        for (i32 c = 0; c < cells; c++) a_CellRanges[c].runStamp = 0;
        a_GridBoxStamp = 1;
    }
}

// Runs of compact copies ---------------------------------------------------------------------------

static A_RunSlots& Slots() { return a_RunBuffers[a_RunBuffer]; }

static void StoreCopy(i32 slot, i32 actor) {
    A_RunSlots& s = Slots();
    const Actor& a = a_ActorPool[actor];
    s.x[slot] = a.POS[0];
    s.y[slot] = a.POS[1];
    s.z[slot] = a.POS[2];
    s.rad[slot] = a.RAD;
    s.height[slot] = a.HEIGHT;
    s.actor[slot] = (u16)actor;
}

// Moves n copies of a run within or between the two buffers (the ranges may overlap).
static void MoveRun(A_RunSlots& to, i32 toAt, A_RunSlots& from, i32 at, i32 n) {
    memmove(&to.x[toAt], &from.x[at], n * sizeof(f32));
    memmove(&to.y[toAt], &from.y[at], n * sizeof(f32));
    memmove(&to.z[toAt], &from.z[at], n * sizeof(f32));
    memmove(&to.rad[toAt], &from.rad[at], n * sizeof(f32));
    memmove(&to.height[toAt], &from.height[at], n * sizeof(f32));
    memmove(&to.actor[toAt], &from.actor[at], n * sizeof(u16));
}

// Every run packed from the floor up in the other buffer, each as long as it is.
static void CompactRuns() {
    A_RunSlots& from = Slots();
    A_RunSlots& to = a_RunBuffers[a_RunBuffer ^ 1];
    i32 top = A_RUNFLOOR;
    const i32 cells = a_GridWidth * a_GridHeight;
    for (i32 c = 0; c < cells; c++) {
        A_CellRange& r = a_CellRanges[c];
        const i32 n = r.runCount, at = r.runStart;
        MoveRun(to, top, from, at, n);
        r.runStart = (u16)top;
        r.runCap = (u16)n;
        top += n;
    }
    a_RunBuffer ^= 1;
    a_RunSlots = &Slots();
    a_RunTop = top;
}

// A run with no room left moves to the top, twice as long. The runs hold at most MAX_ACTORS copies,
// so after a compaction the longest run's new room always fits.
static_assert(A_RUNFLOOR + 3 * MAX_ACTORS <= A_RUNSLOTS);
static void GrowRun(A_CellRange& r) {
    const i32 cap = r.runCap < 4 ? 8 : 2 * r.runCap;
    if (a_RunTop + cap > A_RUNSLOTS) CompactRuns();
    A_RunSlots& s = Slots();
    const i32 n = r.runCount, at = r.runStart, top = a_RunTop;
    MoveRun(s, top, s, at, n);
    r.runStart = (u16)top;
    r.runCap = (u16)cap;
    a_RunTop = top + cap;
}

// The actor now heads the cell's list: its copy ends the run.
static void RunAppend(i32 cell, i32 actor) {
    A_CellRange& r = a_CellRanges[cell];
    if (r.runCount == r.runCap) GrowRun(r);
    StoreCopy(r.runStart + r.runCount++, actor);
}

static i32 RunSlotOf(const A_CellRange& r, i32 actor) {
    const u16* slots = Slots().actor;
    for (i32 i = r.runStart, end = r.runStart + r.runCount; i < end; i++)
        if (slots[i] == actor) return i;
    return -1;
}

static void RunRemove(i32 cell, i32 actor) {
    A_CellRange& r = a_CellRanges[cell];
    const i32 at = RunSlotOf(r, actor);
    if (at < 0) return;
    A_RunSlots& s = Slots();
    const i32 n = r.runStart + r.runCount - at - 1;
    memmove(&s.x[at], &s.x[at + 1], n * sizeof(f32));
    memmove(&s.y[at], &s.y[at + 1], n * sizeof(f32));
    memmove(&s.z[at], &s.z[at + 1], n * sizeof(f32));
    memmove(&s.rad[at], &s.rad[at + 1], n * sizeof(f32));
    memmove(&s.height[at], &s.height[at + 1], n * sizeof(f32));
    memmove(&s.actor[at], &s.actor[at + 1], n * sizeof(u16));
    r.runCount--;
}

// Every run from the lists as they stand.
static void RebuildRuns() {
    a_RunTop = A_RUNFLOOR;
    const i32 cells = a_GridWidth * a_GridHeight;
    for (i32 c = 0; c < cells; c++) {
        A_CellRange& r = a_CellRanges[c];
        r.runStart = (u16)a_RunTop;
        r.runCount = r.runCap = 0;
        r.runStamp = 0;
    }
    u16 list[MAX_ACTORS];
    for (i32 c = 0; c < cells; c++) {
        i32 n = 0;
        for (i32 a = (i32)a_ActorGridCells[c] - 1; a >= 0 && n < MAX_ACTORS; a = (i32)a_GridNextLinks[a] - 1)
            list[n++] = (u16)a;
        while (n > 0) RunAppend(c, list[--n]);
    }
}

void A_TakeRunCopies(A_CellRange* r) {
    for (i32 i = r->runStart, end = r->runStart + r->runCount; i < end; i++) StoreCopy(i, Slots().actor[i]);
    r->runStamp = a_GridBoxStamp;
}

bool A_GetCellRun(i32 cx, i32 cy, i32* start, i32* count) {
    if (!a_ActorGridCells || cx < 0 || cy < 0 || cx >= a_GridWidth || cy >= a_GridHeight) return false;
    A_CellRange& r = a_CellRanges[cy * a_GridWidth + cx];
    if (r.runStamp != a_GridBoxStamp) A_TakeRunCopies(&r);
    *start = r.runStart;
    *count = r.runCount;
    return true;
}

// Grid cells ---------------------------------------------------------------------------------------

static i32 CellCoord(f32 v, f32 origin) {
    f32 c = floorf((v - origin) / 256.0f);
    // NaN and far-away positions land outside every grid.
    return c >= 0.0f && c < 65536.0f ? (i32)c : -1;
}

i32 A_GridCell(f32 x, f32 y) {
    if (!a_ActorGridCells) return -1;
    i32 cx = CellCoord(x, rv_FaceGridOriginX), cy = CellCoord(y, rv_FaceGridOriginY);
    if (cx < 0 || cy < 0 || cx >= a_GridWidth || cy >= a_GridHeight) return -1;
    return cy * a_GridWidth + cx;
}

static i32 LinkTarget(u32 link) { return link >= 1 && link <= (u32)MAX_ACTORS ? (i32)link - 1 : -1; }

i32 A_GridNext(const Actor* actor) { return (i32)a_GridNextLinks[A_ActorIndex(actor)] - 1; }

i32 A_GridFirst(i32 cx, i32 cy) {
    if (!a_ActorGridCells || cx < 0 || cy < 0 || cx >= a_GridWidth || cy >= a_GridHeight) return -1;
    return LinkTarget(a_ActorGridCells[cy * a_GridWidth + cx]);
}

i32 A_PolyGridFirst(i32 cx, i32 cy) {
    if (!a_PolyGridCells || cx < 0 || cy < 0 || cx >= a_GridWidth || cy >= a_GridHeight) return -1;
    u32 link = a_PolyGridCells[cy * a_GridWidth + cx];
    return link >= 1 && link <= (u32)A_POLYNODES ? (i32)link - 1 : -1;
}

static void ClearRange(A_CellRange* r) {
    r->lo[0] = r->lo[1] = r->lo[2] = FLT_MAX;
    r->hi[0] = r->hi[1] = r->hi[2] = -FLT_MAX;
    r->members = r->unlinks = 0;
}

static void WidenRange(A_CellRange* r, const Actor* a) {
    for (i32 k = 0; k < 3; k++) {
        if (a->POS[k] < r->lo[k]) r->lo[k] = a->POS[k];
        if (a->POS[k] > r->hi[k]) r->hi[k] = a->POS[k];
    }
}

// The range of a cell from what its list holds now.
static void WalkRange(i32 cell) {
    A_CellRange* r = &a_CellRanges[cell];
    ClearRange(r);
    i32 steps = 0;
    for (i32 a = LinkTarget(a_ActorGridCells[cell]); a >= 0 && steps < MAX_ACTORS; a = A_GridNext(&a_ActorPool[a]), steps++) {
        WidenRange(r, &a_ActorPool[a]);
        r->members++;
    }
}

static void RebuildLinks();

void A_RefreshGridRanges() {
    if (!a_ActorGridCells || !a_CellRanges) return;
    const i32 cells = a_GridWidth * a_GridHeight;
    for (i32 c = 0; c < cells; c++)
        if (a_ActorGridCells[c]) WalkRange(c);
}

void A_RebuildGridBounds() {
    if (!a_ActorGridCells || !a_CellRanges) return;
    RebuildLinks();
    RebuildRuns();
    const i32 cells = a_GridWidth * a_GridHeight;
    for (i32 c = 0; c < cells; c++) WalkRange(c);
    if (!cells) ClearRange(&a_CellRanges[0]);
}

void A_MovedByPhysics(const Actor* actor) {
    const uintptr_t offset = (uintptr_t)actor - (uintptr_t)a_ActorPool;
    if (!a_ActorPool || offset >= MAX_ACTORS * sizeof(Actor)) return;   // a record outside the pool
    const i32 self = (i32)(offset / sizeof(Actor));
    const i32 cell = a_LinkCell[self] - 1;
    if (!a_CellRanges || cell < 0 || cell >= a_GridWidth * a_GridHeight) return;
    WidenRange(&a_CellRanges[cell], actor);
    const i32 slot = RunSlotOf(a_CellRanges[cell], self);
    if (slot >= 0) StoreCopy(slot, self);
}

static void SetNext(i32 a, u32 link) {
    a_GridNextLinks[a] = (u16)link;
    a_ActorPool[a].gridNext = link;
}
static void SetPrev(i32 a, u32 link) {
    a_LinkPrev[a] = (u16)link;
    a_ActorPool[a].gridPrev = link;
}

// After an actor left a cell's list: an empty cell forgets its range, a crowded one is walked again
// once it has lost as many actors as it holds.
static void Unlinked(i32 cell) {
    A_CellRange* r = &a_CellRanges[cell];
    if (!a_ActorGridCells[cell]) {
        ClearRange(r);
        return;
    }
    r->members--;
    if (++r->unlinks > r->members) WalkRange(cell);
}

// Takes actor self out of the list that holds it and joins its neighbours.
static void LeaveList(i32 self) {
    const i32 cell = a_LinkCell[self] - 1;
    const u32 prev = a_LinkPrev[self], next = a_GridNextLinks[self];
    if (prev) SetNext((i32)prev - 1, next);
    else a_ActorGridCells[cell] = next;
    if (next) SetPrev((i32)next - 1, prev);
    a_LinkCell[self] = 0;
    a_LinkPrev[self] = a_GridNextLinks[self] = 0;
    RunRemove(cell, self);
    Unlinked(cell);
}

void A_LinkActor(Actor* actor) {
    if (actor->FLAGS & (AF_NOGRID | AF_LINKED)) return;
    i32 cell = A_GridCell(actor->POS[0], actor->POS[1]);
    if (cell < 0) return;
    actor->FLAGS |= AF_LINKED;
    WidenRange(&a_CellRanges[cell], actor);
    const i32 self = A_ActorIndex(actor);
    if (a_LinkCell[self] == cell + 1) {   // a script cleared the bit: it is in the list already
        const i32 slot = RunSlotOf(a_CellRanges[cell], self);
        if (slot >= 0) StoreCopy(slot, self);   // it may have moved while unlinked
        return;
    }
    if (a_LinkCell[self]) LeaveList(self);   // ... or in the list of the cell it was moved from
    const u32 head = a_ActorGridCells[cell];
    if (head) SetPrev((i32)head - 1, (u32)self + 1);
    SetPrev(self, 0);
    SetNext(self, head);
    a_ActorGridCells[cell] = (u32)self + 1;
    a_LinkCell[self] = cell + 1;
    a_CellRanges[cell].members++;
    RunAppend(cell, self);
}

void A_UnlinkActor(Actor* actor) {
    if (!(actor->FLAGS & AF_LINKED)) return;
    actor->FLAGS &= ~AF_LINKED;
    // An actor whose bit a script set is in no list, and one a script moved, even off the grid, is
    // in the list of the cell it was linked into: that is the one it leaves.
    const i32 self = A_ActorIndex(actor);
    if (a_LinkCell[self]) LeaveList(self);
}

// The engine's copy of the links from the lists the records hold, for code that has put records
// and list heads back as they were.
static void RebuildLinks() {
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        a_LinkCell[i] = 0;
        a_LinkPrev[i] = a_GridNextLinks[i] = 0;
    }
    const i32 cells = a_GridWidth * a_GridHeight;
    for (i32 c = 0; c < cells; c++) {
        i32 prev = -1, steps = 0;
        for (i32 a = LinkTarget(a_ActorGridCells[c]); a >= 0 && steps < MAX_ACTORS; steps++) {
            if (a_LinkCell[a]) {   // a list that runs into another: cut it here
                if (prev >= 0) SetNext(prev, 0);
                else a_ActorGridCells[c] = 0;
                break;
            }
            a_LinkCell[a] = c + 1;
            SetPrev(a, prev >= 0 ? (u32)prev + 1 : 0);
            const i32 next = LinkTarget(a_ActorPool[a].gridNext);
            SetNext(a, next >= 0 ? (u32)next + 1 : 0);
            prev = a;
            a = next;
        }
    }
}

// Spawning and removing ---------------------------------------------------------------------------

void A_ClearActor(Actor* a, f32 x, f32 y, f32 z, f32 ori0, f32 ori1, f32 ori2) {
    // A slot a script freed by its flags may still be in a list: the list must not lose its tail.
    if (a_LinkCell[A_ActorIndex(a)] && a_ActorGridCells) LeaveList(A_ActorIndex(a));
    PC_FreeSaveBlock(a);   // an actor that removed itself and then suspended left its record
    memset(a, 0, sizeof(*a));
    a->NEXTPARSE = host_GameTime;
    a->POS[0] = x;
    a->POS[1] = y;
    a->POS[2] = z;
    a->ORI0 = ori0;
    a->ORI1 = ori1;
    a->ORI2 = ori2;
    a->MASS = a->hScale = a->vScale = a->animRate = 1.0f;
    a->FLAGS = AF_INUSE | AF_CHANGED;
    a->RHEIGHT = 0.5f;
    a->SPRITETYPE = 1;
    a->TARGET = a->owner = a->worldActor = -1;
    a->itemChain = a->curItem = a->weaponChain = a->curWeapon = a->SUBACTOR = -1;
    a->floorDist = FLT_MAX;
    A_LinkActor(a);
}

bool A_RoomToSpawn() {
    if (!a_ActorPool) return false;
    for (i32 i = 0; i < MAX_ACTORS; i++)
        if (!(a_ActorPool[i].FLAGS & AF_INUSE) || (a_ActorPool[i].FLAGS & AF_NC)) return true;
    return false;
}

i32 A_SpawnActor(f32 x, f32 y, f32 z, f32 ori0, f32 ori1, f32 ori2) {
    if (!a_ActorPool) SYS_Error("Ran out of actors\n");
    i32 first = (a_SpawnCursor + 1) % MAX_ACTORS, slot = first;
    for (;;) {
        Actor* a = &a_ActorPool[slot];
        if (!(a->FLAGS & AF_INUSE)) break;
        if (a->FLAGS & AF_NC) {
            A_RemoveActor(slot);
            break;
        }
        slot = (slot + 1) % MAX_ACTORS;
        if (slot == first) SYS_Error("Ran out of actors\n");
    }
    a_SpawnCursor = slot;
    A_ClearActor(&a_ActorPool[slot], x, y, z, ori0, ori1, ori2);
    a_actorsInUse.value += 1;
    return slot;
}

static void DropMessages(Actor* a) {
    for (i32 n = 0; a->msgHead && n < PC_MAXMESSAGES; n++) PC_NextMessage(a);
    a->msgHead = a->msgTail = 0;
}

// The lines of chains cut where a script's words led them astray: a script can damage many records
// at once, or every frame.
static LogSite a_WeaponsCut = LOG_SiteWithBurst(1), a_ItemsCut = LOG_SiteWithBurst(1),
               a_SubactorsCut = LOG_SiteWithBurst(1);

// Frees every actor of an item or weapon chain, each with its own inventories.
static void FreeChain(i32* chain, i32 Actor::*link, const char* inactive) {
    while (*chain != -1) {
        i32 w = *chain;
        if (!ValidIndex(w) || !(a_ActorPool[w].FLAGS & AF_INUSE) || a_Removing[w]) {
            *chain = -1;
            LOG_Limited(link == &Actor::weaponChain ? &a_WeaponsCut : &a_ItemsCut, CON_Printf, "%s", inactive);
            return;
        }
        Actor* W = &a_ActorPool[w];
        *chain = W->*link;
        W->*link = -1;
        A_RemoveActor(w);
    }
}

static void PolyGridUnlinkAll(Actor* a, Polyobj* p);

// The link of parent's subactor chain that names child, or null when the chain (bounded by the pool,
// ended by any word that names no slot) does not hold it.
static i32* SubactorLink(i32 parent, i32 child) {
    if (!a_ActorPool || !ValidIndex(parent)) return nullptr;
    i32* link = &a_ActorPool[parent].SUBACTOR;
    for (i32 steps = 0; steps < MAX_ACTORS && ValidIndex(*link); steps++) {
        if (*link == child) return link;
        link = &a_ActorPool[*link].SUBACTOR;
    }
    return nullptr;
}

void A_RemoveActor(i32 index) {
    if (!a_ActorPool || !ValidIndex(index) || a_Removing[index]) return;
    Actor* a = &a_ActorPool[index];
    if (!(a->FLAGS & AF_INUSE)) return;   // already free: the count stays right
    a_Removing[index] = true;
    DropMessages(a);
    FreeChain(&a->weaponChain, &Actor::weaponChain, "weapon inv: inactive item\n");
    FreeChain(&a->itemChain, &Actor::itemChain, "item inv: inactive item\n");

    if (a->FLAGS & AF_SUBACTOR) {
        // The flag and the owner are words a script may have written: a subactor its parent's chain
        // does not hold is taken out as far as the chain holds it (not at all), with a line.
        i32* link = SubactorLink(a->owner, index);
        if (link) *link = a->SUBACTOR;
        else {
            static LogSite notHeld = LOG_SiteWithBurst(1);
            LOG_Limited(&notHeld, CON_Printf, "A_RemoveActor: subactor %d not found in parent %d\n", index, a->owner);
        }
        a->SUBACTOR = -1;
        a->FLAGS &= ~AF_SUBACTOR;
    } else {
        for (i32 steps = 0; a->SUBACTOR >= 0; steps++) {
            i32 s = a->SUBACTOR;
            if (s >= MAX_ACTORS || steps >= MAX_ACTORS || !(a_ActorPool[s].FLAGS & AF_INUSE) || a_Removing[s]) {
                a->SUBACTOR = -1;
                LOG_Limited(&a_SubactorsCut, CON_Printf, "subactors: inactive in list\n");
                break;
            }
            Actor* S = &a_ActorPool[s];
            // A subactor's own weapons and items go with it: nothing else would ever free them.
            a_Removing[s] = true;
            FreeChain(&S->weaponChain, &Actor::weaponChain, "weapon inv: inactive item\n");
            FreeChain(&S->itemChain, &Actor::itemChain, "item inv: inactive item\n");
            a_Removing[s] = false;
            DropMessages(S);
            A_UnlinkActor(S);
            PC_FreeSaveBlock(S);
            S->FLAGS = 0;
            a_actorsInUse.value -= 1;
            a->SUBACTOR = S->SUBACTOR;
        }
    }

    if (a->FLAGS & AF_POLYOBJ) {
        // A disabled polyobject was never linked or moved: there is nothing of it to undo.
        Polyobj* p = a->STATE >= 0 && a->STATE < rv_NumPolyobjs ? RV_GetPolyFromActor(a) : nullptr;
        if (p) {
            PolyGridUnlinkAll(a, p);
            p->owner = nullptr;
        } else {
            LOG_LIMITED(CON_Printf, "A_RemoveActor: actor %d has no polyobject %d\n", index, a->STATE);
        }
    }

    A_UnlinkActor(a);
    PC_FreeSaveBlock(a);
    a->FLAGS = 0;
    a_actorsInUse.value -= 1;
    a_Removing[index] = false;
}

void A_SetActorPos(i32 index, const f32 pos[3]) {
    if (!ScriptIndex(index, "A_SetActorPos")) return;
    Actor* a = &a_ActorPool[index];
    A_UnlinkActor(a);
    a->POS[0] = pos[0];
    a->POS[1] = pos[1];
    a->POS[2] = pos[2];
    a->FLAGS |= AF_CHANGED;
    if (a->FLAGS & AF_PLAYER) {
        i32 slot = ~a->owner;
        Actor* cam = slot >= 0 && slot < MAX_PLAYERS ? p_Players[slot].camera : nullptr;
        if (cam && cam->TARGET == index) {
            // Cameras live in the grid like any actor, so the move unlinks and relinks it.
            A_UnlinkActor(cam);
            cam->POS[0] = pos[0];
            cam->POS[1] = pos[1];
            cam->POS[2] = pos[2] + 256;
            cam->FLAGS |= AF_CHANGED;
            A_LinkActor(cam);
        }
    }
    a->FLAGS2 &= ~AF2_ONGROUND;
    A_LinkActor(a);
}

// Polyobject grid ---------------------------------------------------------------------------------

void A_PolyGridAdd(Actor* actor, i32 cx, i32 cy) {
    if (!a_PolyGridCells || cx < 0 || cy < 0 || cx >= a_GridWidth || cy >= a_GridHeight) return;
    if (!a_PolyGridFree) {
        if (!a_PolyNodesWarned) SYS_Printf("A_PolyGridAdd: out of poly grid nodes\n");
        a_PolyNodesWarned = true;
        return;
    }
    i32 n = a_PolyGridFree - 1;
    u32* head = &a_PolyGridCells[cy * a_GridWidth + cx];
    a_PolyGridFree = a_PolyGridNodes[n].next;
    a_PolyGridNodes[n].actor = A_ActorIndex(actor);
    a_PolyGridNodes[n].next = (i32)*head;
    *head = (u32)n + 1;
}

void A_PolyGridRemove(Actor* actor, i32 cx, i32 cy) {
    if (!a_PolyGridCells || cx < 0 || cy < 0 || cx >= a_GridWidth || cy >= a_GridHeight) return;
    i32 self = A_ActorIndex(actor);
    u32* link = &a_PolyGridCells[cy * a_GridWidth + cx];
    for (i32 steps = 0; *link && *link <= (u32)A_POLYNODES && steps < A_POLYNODES; steps++) {
        i32 n = (i32)*link - 1;
        if (a_PolyGridNodes[n].actor == self) {
            *link = (u32)a_PolyGridNodes[n].next;
            a_PolyGridNodes[n] = PolyGridNode{-1, a_PolyGridFree};
            a_PolyGridFree = n + 1;
            return;
        }
        link = (u32*)&a_PolyGridNodes[n].next;
    }
}

static bool InRect(const i32 r[4], i32 x, i32 y) { return x >= r[0] && x <= r[1] && y >= r[2] && y <= r[3]; }

static void PolyGridUnlinkAll(Actor* a, Polyobj* p) {
    if (p->inPolyGrid)
        for (i32 y = p->gridRect[2]; y <= p->gridRect[3]; y++)
            for (i32 x = p->gridRect[0]; x <= p->gridRect[1]; x++) A_PolyGridRemove(a, x, y);
    p->inPolyGrid = 0;
}

static i32 PolyCell(f32 v, f32 origin) {
    f32 c = floorf((v - origin) / 256.0f);
    if (!(c > -1e9f)) return -1000000000;   // NaN too
    return c < 1e9f ? (i32)c : 1000000000;
}

void A_PolyGridLink(Actor* a, Polyobj* p) {
    i32 r[4] = {PolyCell(p->mins[0], rv_FaceGridOriginX), PolyCell(p->maxs[0], rv_FaceGridOriginX),
                PolyCell(p->mins[1], rv_FaceGridOriginY), PolyCell(p->maxs[1], rv_FaceGridOriginY)};
    bool valid = !(r[0] >= a_GridWidth || r[2] >= a_GridHeight || r[1] < 0 || r[3] < 0);
    if (valid) {
        if (r[0] < 0) r[0] = 0;
        if (r[2] < 0) r[2] = 0;
        if (r[1] > a_GridWidth - 1) r[1] = a_GridWidth - 1;
        if (r[3] > a_GridHeight - 1) r[3] = a_GridHeight - 1;
    }
    bool linked = p->inPolyGrid != 0;
    if (!valid && !linked) return;
    if (valid == linked && memcmp(r, p->gridRect, sizeof(r)) == 0) return;
    i32 walk[4];
    if (!valid) memcpy(walk, p->gridRect, sizeof(walk));
    else if (!linked) memcpy(walk, r, sizeof(walk));
    else {
        walk[0] = r[0] < p->gridRect[0] ? r[0] : p->gridRect[0];
        walk[1] = r[1] > p->gridRect[1] ? r[1] : p->gridRect[1];
        walk[2] = r[2] < p->gridRect[2] ? r[2] : p->gridRect[2];
        walk[3] = r[3] > p->gridRect[3] ? r[3] : p->gridRect[3];
    }
    for (i32 y = walk[2]; y <= walk[3]; y++)
        for (i32 x = walk[0]; x <= walk[1]; x++) {
            bool inOld = linked && InRect(p->gridRect, x, y), inNew = valid && InRect(r, x, y);
            if (inOld && !inNew) A_PolyGridRemove(a, x, y);
            else if (inNew && !inOld) A_PolyGridAdd(a, x, y);
        }
    p->inPolyGrid = valid;
    if (valid) memcpy(p->gridRect, r, sizeof(r));
}

// Subactors ---------------------------------------------------------------------------------------

void A_LinkSubactor(i32 parent, i32 child) {
    if (!ScriptIndex(parent, "A_LinkSubactor") || !ScriptIndex(child, "A_LinkSubactor") || parent == child) return;
    Actor* p = &a_ActorPool[parent];
    Actor* c = &a_ActorPool[child];
    c->owner = parent;
    c->FLAGS |= AF_SUBACTOR;
    c->SUBACTOR = p->SUBACTOR;
    p->SUBACTOR = child;
}

bool A_UnlinkSubactor(i32 parent, i32 child) {
    i32* link = SubactorLink(parent, child);
    if (!link) {
        static LogSite notHeld = LOG_SiteWithBurst(1);
        LOG_Limited(&notHeld, CON_Printf, "A_UnlinkSubactor: subactor %d not found in parent %d\n", child, parent);
        return false;
    }
    Actor* c = &a_ActorPool[child];
    *link = c->SUBACTOR;
    c->SUBACTOR = -1;
    c->FLAGS &= ~AF_SUBACTOR;
    return true;
}

void A_SetSubactorOffset(i32 index, f32 x, f32 y, f32 z) {
    if (!ScriptIndex(index, "A_SetSubactorOffset")) return;
    Actor* a = &a_ActorPool[index];
    a->subOffset[0] = x;
    a->subOffset[1] = y;
    a->subOffset[2] = z;
}

void A_SetSubactorAngle(i32 index, f32 yaw) {
    if (ScriptIndex(index, "A_SetSubactorAngle")) a_ActorPool[index].subYaw = yaw;
}
