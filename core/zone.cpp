// Zone memory: one region reserved at start-up, handed out as tagged, named blocks with a next-fit
// rover. Purgeable blocks (tag >= TAG_PURGELEVEL) are freed by the allocator when it needs room.
#include "core/zone.h"
#include <cstdint>
#include <cstring>
#include "core/console.h"
#include "core/error.h"
#include "host/host.h"

u8* mm_Base = nullptr;
i32 mm_BaseSize = 0;
MemZone* mm_MainZone = nullptr;
i32 mm_StatFree = 0, mm_StatPurgable = 0, mm_StatLargestRun = 0, mm_StatLargestFree = 0;

static constexpr i32 HEADER_SIZE = (i32)sizeof(MemBlock);
static constexpr i32 TRAILER_SIZE = 4;         // ZONEID again after the payload
static constexpr i32 BLOCK_ALIGN = 8;          // every block starts and ends on this
static constexpr i32 MIN_BLOCK = 48;           // the block of a 0-byte request
static constexpr i32 SPLIT_SLACK = 64;         // more slack than this is split off
static constexpr u32 OWNER_NONE = 2;           // in use without an owner
static constexpr u32 OWNER_ZONE = 1;           // the sentinel: owned by its zone
static constexpr u32 OWNER_HANDLE_BASE = 256;  // owner values from here on are owner-table handles

// Owner table: 32-bit handles in the block headers stand for the owners' 64-bit pointer addresses.
static constexpr i32 MAX_OWNERS = 65536;
static void** mm_Owners[MAX_OWNERS];
static i32 mm_OwnerNextFree[MAX_OWNERS];  // free-list links; -1 ends the list
static i32 mm_OwnerFreeHead = -1;
static i32 mm_OwnersUsed = 0;             // slots ever handed out; those above are untouched

// Zones living in the region: the main zone and the secondary zones cut off its end.
static constexpr i32 MAX_ZONES = 8;
static MemZone* mm_Zones[MAX_ZONES];
static i32 mm_NumZones = 0;

static bool mm_FreedSinceMalloc = false;
static bool mm_MainZoneSet = false;
static i32 mm_NumReserved = 0;
static i32 mm_ReservedSize = 0;

// ---- Offsets and owners ---------------------------------------------------------------------------

MemBlock* MM_BlockOf(void* payload) { return (MemBlock*)((u8*)payload - HEADER_SIZE); }
MemBlock* MM_BlockAt(u32 offset) { return (MemBlock*)(mm_Base + offset); }
u32 MM_OffsetOf(const void* p) { return (u32)((const u8*)p - mm_Base); }

static inline MemBlock* Next(const MemBlock* b) { return MM_BlockAt(b->next); }
static inline MemBlock* Prev(const MemBlock* b) { return MM_BlockAt(b->prev); }
static inline bool IsFree(const MemBlock* b) { return b->tag == TAG_FREE; }
static inline u32 ZoneOffset(const MemZone* z) { return MM_OffsetOf(z); }
static inline MemBlock* Sentinel(MemZone* z) { return &z->blocklist; }
static inline void* PayloadOf(MemBlock* b) { return (u8*)b + HEADER_SIZE; }

static inline i64 RoundUp(i64 n) { return (n + BLOCK_ALIGN - 1) & ~(i64)(BLOCK_ALIGN - 1); }
static inline bool Aligned(u64 n) { return n % BLOCK_ALIGN == 0; }

static inline void WriteTrailer(MemBlock* b) {
    i32 id = ZONEID;
    memcpy((u8*)b + b->size - TRAILER_SIZE, &id, TRAILER_SIZE);
}

static inline bool TrailerIntact(const MemBlock* b) {
    i32 id;
    memcpy(&id, (const u8*)b + b->size - TRAILER_SIZE, TRAILER_SIZE);
    return id == ZONEID;
}

static void ResetOwners() {
    mm_OwnerFreeHead = -1;
    mm_OwnersUsed = 0;
}

static bool OwnerSlotLeft() { return mm_OwnerFreeHead >= 0 || mm_OwnersUsed < MAX_OWNERS; }

// Returns a handle for the owner, or 0 when the table is full.
static u32 AcquireOwner(void** owner) {
    i32 slot;
    if (mm_OwnerFreeHead >= 0) {
        slot = mm_OwnerFreeHead;
        mm_OwnerFreeHead = mm_OwnerNextFree[slot];
    } else if (mm_OwnersUsed < MAX_OWNERS) {
        slot = mm_OwnersUsed++;
    } else {
        return 0;
    }
    mm_Owners[slot] = owner;
    return OWNER_HANDLE_BASE + (u32)slot;
}

static void** OwnerPointer(u32 handle) {
    if (handle < OWNER_HANDLE_BASE) return nullptr;
    u32 slot = handle - OWNER_HANDLE_BASE;
    return slot < (u32)mm_OwnersUsed ? mm_Owners[slot] : nullptr;
}

static void ReleaseOwner(u32 handle) {
    u32 slot = handle - OWNER_HANDLE_BASE;
    if (handle < OWNER_HANDLE_BASE || slot >= (u32)mm_OwnersUsed) return;
    mm_Owners[slot] = nullptr;
    mm_OwnerNextFree[slot] = mm_OwnerFreeHead;
    mm_OwnerFreeHead = (i32)slot;
}

void** MM_OwnerOf(const MemBlock* block) { return OwnerPointer(block->owner); }

// ---- Zone lookup ------------------------------------------------------------------------------------

static void RegisterZone(MemZone* zone) {
    for (i32 i = 0; i < mm_NumZones; i++)
        if (mm_Zones[i] == zone) return;
    if (mm_NumZones == MAX_ZONES) SYS_Error("MM_InitZone: too many zones");
    mm_Zones[mm_NumZones++] = zone;
}

// The zone whose blocks include the block at this offset, or null.
// A zone laid out later inside another one's block is found first.
static MemZone* ZoneOfBlock(u64 off) {
    for (i32 i = mm_NumZones - 1; i >= 0; i--) {
        MemZone* z = mm_Zones[i];
        u64 start = ZoneOffset(z) + sizeof(MemZone);
        u64 end = (u64)ZoneOffset(z) + (u64)z->size;
        if (off >= start && off + MIN_BLOCK <= end) return z;
    }
    return nullptr;
}

// The header of a payload handed out by the zone, or null when the pointer cannot be one: the
// header is only read once the pointer is known to lie inside a zone.
static MemBlock* CheckedBlock(void* payload, MemZone** zoneOut) {
    if (!mm_Base || !payload) return nullptr;
    uintptr_t p = (uintptr_t)payload, base = (uintptr_t)mm_Base;
    if (p < base + HEADER_SIZE || p >= base + (uintptr_t)mm_BaseSize) return nullptr;
    u64 off = (u64)(p - base) - HEADER_SIZE;
    if (!Aligned(off)) return nullptr;
    MemZone* z = ZoneOfBlock(off);
    if (!z) return nullptr;
    MemBlock* b = MM_BlockAt((u32)off);
    if (b->id != ZONEID) return nullptr;
    if (zoneOut) *zoneOut = z;
    return b;
}

// Forgets every zone laid out in [from, to) except keep, giving back the owner handles of its blocks
// (a zone laid out again or freed with its enclosing block takes its blocks with it).
static void DropZonesWithin(u64 from, u64 to, const MemZone* keep) {
    for (i32 i = mm_NumZones - 1; i >= 0; i--) {
        MemZone* z = mm_Zones[i];
        u64 zoff = ZoneOffset(z);
        if (z == keep || zoff < from || zoff >= to) continue;
        MemBlock* s = Sentinel(z);
        u64 start = zoff + sizeof(MemZone), end = zoff + (u64)z->size;
        u64 limit = (u64)z->size / MIN_BLOCK;  // no more blocks fit: stops on a damaged list
        for (u32 off = s->next; off != MM_OffsetOf(s) && limit--; off = MM_BlockAt(off)->next) {
            if (off < start || (u64)off + HEADER_SIZE > end || !Aligned(off)) break;
            MemBlock* b = MM_BlockAt(off);
            if (b->owner >= OWNER_HANDLE_BASE) ReleaseOwner(b->owner);
        }
        memmove(&mm_Zones[i], &mm_Zones[i + 1], (size_t)(mm_NumZones - i - 1) * sizeof(mm_Zones[0]));
        mm_NumZones--;
    }
}

// ---- Set-up -------------------------------------------------------------------------------------

static void LayOutZone(MemZone* zone) {
    u32 zoff = ZoneOffset(zone);
    u32 first = zoff + (u32)sizeof(MemZone);
    MemBlock* s = Sentinel(zone);
    s->size = 0;
    s->tag = TAG_STATIC;
    s->id = 0;
    s->next = s->prev = first;
    s->owner = OWNER_ZONE;
    memset(s->name, 0, sizeof(s->name));

    MemBlock* b = MM_BlockAt(first);
    b->size = zone->size - (i32)sizeof(MemZone);
    b->tag = TAG_FREE;
    b->id = ZONEID;
    b->next = b->prev = MM_OffsetOf(s);
    b->owner = 0;
    memset(b->name, 0, sizeof(b->name));
    WriteTrailer(b);
    zone->rover = first;
}

i32 MM_Init() {
    if (mm_Base) MM_Shutdown();
    ResetOwners();
    mm_NumZones = 0;
    mm_FreedSinceMalloc = false;
    mm_MainZoneSet = false;
    mm_NumReserved = 0;
    mm_ReservedSize = 0;

    i32 size = 0;
    void* region = SYS_ReserveMemory(&size);
    size &= ~(BLOCK_ALIGN - 1);
    if (!region || size < (i32)sizeof(MemZone) + MIN_BLOCK)
        SYS_Error("Memory allocation failed\nTry to free hard drive space.\n");
    mm_Base = (u8*)region;
    mm_BaseSize = size;
    mm_MainZone = (MemZone*)region;
    mm_MainZone->size = size;
    return size;
}

void* MM_Reserve(i32 bytes) {
    if (mm_MainZoneSet) SYS_Error("MM_Reserve: called after ClearMainZone!");
    i64 rounded = RoundUp(bytes);
    // The rest must still hold the zone header and one block.
    if (!mm_MainZone || bytes <= 0 ||
        rounded > (i64)mm_MainZone->size - (i64)sizeof(MemZone) - MIN_BLOCK)
        SYS_Error("MM_Reserve: failed for %i bytes", bytes);
    mm_MainZone->size -= (i32)rounded;
    u8* piece = (u8*)mm_MainZone + mm_MainZone->size;
    i32 pieceSize = (i32)rounded;
    memcpy(piece, &pieceSize, sizeof(pieceSize));
    mm_NumReserved++;
    mm_ReservedSize += pieceSize;
    return piece;
}

static void MM_AvailCmd(i32 argc, char** argv);
static void MM_DumpCmd(i32 argc, char** argv);

i32 ClearMainZone() {
    LayOutZone(mm_MainZone);
    RegisterZone(mm_MainZone);
    mm_MainZoneSet = true;
    CON_AddCommand("mm_dump", MM_DumpCmd, CMD_NOW);
    CON_AddCommand("mm_avail", MM_AvailCmd, CMD_NOW);
    return mm_MainZone->size;
}

MemBlock* MM_InitZone(void* region) {
    uintptr_t p = (uintptr_t)region, base = (uintptr_t)mm_Base;
    bool inside = mm_Base && p >= base && p - base + sizeof(i32) <= (u64)mm_BaseSize && Aligned(p - base);
    i32 size = 0;
    if (inside) memcpy(&size, region, sizeof(size));
    if (!inside || size < (i32)sizeof(MemZone) + MIN_BLOCK || p - base + (u64)size > (u64)mm_BaseSize)
        SYS_Error("MM_InitZone: region outside the zone memory");
    MemZone* zone = (MemZone*)region;
    // Laid out again: its old blocks, and any zones inside them, are gone.
    DropZonesWithin(p - base, p - base + (u64)size, nullptr);
    zone->size = size & ~(BLOCK_ALIGN - 1);
    LayOutZone(zone);
    RegisterZone(zone);
    return MM_BlockAt(zone->blocklist.next);
}

void MM_Shutdown() {
    if (mm_Base) SYS_FreeMemory(mm_Base);
    mm_Base = nullptr;
    mm_BaseSize = 0;
    mm_MainZone = nullptr;
    mm_NumZones = 0;
    mm_MainZoneSet = false;
    mm_NumReserved = 0;
    mm_ReservedSize = 0;
    ResetOwners();
}

// ---- Freeing ------------------------------------------------------------------------------------

// Block b takes in the block after it; the rover leaves the one that goes.
static void AbsorbNext(MemZone* zone, MemBlock* b) {
    MemBlock* gone = Next(b);
    b->size += gone->size;
    b->next = gone->next;
    Next(gone)->prev = MM_OffsetOf(b);
    if (zone->rover == MM_OffsetOf(gone)) zone->rover = MM_OffsetOf(b);
}

// Frees a block in use and merges it with free neighbours; returns the free block that now holds it.
static MemBlock* FreeBlock(MemZone* zone, MemBlock* b) {
    // A zone laid out inside this block's payload goes with it.
    DropZonesWithin((u64)MM_OffsetOf(b) + HEADER_SIZE, (u64)MM_OffsetOf(b) + (u64)b->size, zone);
    if (b->owner >= OWNER_HANDLE_BASE) {
        if (void** owner = OwnerPointer(b->owner)) *owner = nullptr;
        ReleaseOwner(b->owner);
    }
    b->owner = 0;
    b->tag = TAG_FREE;

    MemBlock* s = Sentinel(zone);
    MemBlock* prev = Prev(b);
    if (prev != s && IsFree(prev)) {
        AbsorbNext(zone, prev);
        b = prev;
    }
    MemBlock* next = Next(b);
    if (next != s && IsFree(next)) AbsorbNext(zone, b);
    mm_FreedSinceMalloc = true;
    return b;
}

void MM_Free(void* payload) {
    MemZone* zone = nullptr;
    MemBlock* b = CheckedBlock(payload, &zone);
    if (!b) SYS_Error("MM_Free: freed a pointer without ZONEID");
    if (b->tag == TAG_FREE) SYS_Error("MM_Free: freed a freed pointer");
    FreeBlock(zone, b);
}

// Cuts block b down to keep bytes; the tail becomes a free block whose name begins with mark.
static MemBlock* SplitTail(MemBlock* b, i32 keep, char mark) {
    MemBlock* rest = MM_BlockAt(MM_OffsetOf(b) + (u32)keep);
    rest->size = b->size - keep;
    rest->tag = TAG_FREE;
    rest->id = ZONEID;
    rest->owner = 0;
    memset(rest->name, 0, sizeof(rest->name));
    rest->name[0] = mark;
    rest->prev = MM_OffsetOf(b);
    rest->next = b->next;
    Next(rest)->prev = MM_OffsetOf(rest);
    b->next = MM_OffsetOf(rest);
    b->size = keep;
    WriteTrailer(rest);
    return rest;
}

// ---- Statistics ---------------------------------------------------------------------------------

struct ZoneStats {
    i32 freeBytes, purgable, largestRun, largestFree;
};

static ZoneStats ComputeStats(MemZone* zone) {
    ZoneStats st = {0, 0, 0, 0};
    i32 run = 0;
    MemBlock* s = Sentinel(zone);
    for (MemBlock* b = Next(s); b != s; b = Next(b)) {
        if (b->owner == 0) {
            st.freeBytes += b->size;
            if (b->size > st.largestFree) st.largestFree = b->size;
            run += b->size;
        } else if (b->tag >= TAG_PURGELEVEL) {
            st.purgable += b->size;
            run += b->size;
        } else {
            if (run > st.largestRun) st.largestRun = run;
            run = 0;
        }
    }
    if (run > st.largestRun) st.largestRun = run;
    return st;
}

i64 MM_Stats() {
    if (!mm_MainZone) return 0;
    if (!mm_MainZoneSet) {
        mm_StatFree = mm_StatPurgable = mm_StatLargestRun = mm_StatLargestFree = mm_MainZone->size;
        return (i64)mm_StatFree + mm_StatPurgable;
    }
    ZoneStats st = ComputeStats(mm_MainZone);
    mm_StatFree = st.freeBytes;
    mm_StatPurgable = st.purgable;
    mm_StatLargestRun = st.largestRun;
    mm_StatLargestFree = st.largestFree;
    return (i64)st.freeBytes + st.purgable;
}

// ---- Allocation ---------------------------------------------------------------------------------

enum AllocKind { ALLOC_MALLOC, ALLOC_TAGMALLOC, ALLOC_TAGFROMZONE, ALLOC_MALLOCFROMZONE };

static inline bool Contains(const MemBlock* b, u32 off) {
    u32 start = MM_OffsetOf(b);
    return off >= start && (u64)off < (u64)start + (u64)b->size;
}

[[noreturn]] static void AllocFailed(AllocKind kind, MemZone* zone, u32 bytes, const char* name) {
    if (kind == ALLOC_TAGFROMZONE || kind == ALLOC_MALLOCFROMZONE) {
        ZoneStats st = ComputeStats(zone);
        if (kind == ALLOC_TAGFROMZONE)
            SYS_Error("MM_TagMallocFromZone: %lld FREE - failed on %i bytes [%s]",
                      (long long)st.freeBytes + st.purgable, (i32)bytes, name);
        SYS_Error("MM_MallocFromZone: %lld FREE - failed on %i bytes [%s]", (long long)st.freeBytes + st.purgable,
                  (i32)bytes, name);
    }
    i64 avail = MM_Stats();
    SYS_Error(" %8d Free\n+%8d Purgable\n ========\n%.1fM Avail out of %.1fM\n\n\n %8d Largest contig freeable\n"
              " %8d Largest Free block\n\n\n%s: %lld FREE - failed on %u bytes [%s]",
              mm_StatFree, mm_StatPurgable, avail / 1048576.0, mm_MainZone->size / 1048576.0, mm_StatLargestRun,
              mm_StatLargestFree, kind == ALLOC_MALLOC ? "MM_Malloc" : "MM_TagMalloc", (long long)avail, bytes, name);
}

static void* Allocate(AllocKind kind, MemZone* zone, u32 bytes, i32 tag, void** owner, const char* name) {
    if (!name) name = "";
    if (tag == TAG_FREE) SYS_Error("MM_TagMalloc: tag 0 invalid");
    if (!owner && tag >= TAG_PURGELEVEL) SYS_Error("MM_Malloc: purgable block w/o user");
    if (!zone || (zone == mm_MainZone && !mm_MainZoneSet)) SYS_Error("MM_TagMalloc: zone not set up [%s]", name);
    // Checked before the search, which may purge blocks on its way.
    if (owner && !OwnerSlotLeft()) SYS_Error("MM_TagMalloc: too many owned blocks [%s]", name);
    // 64-bit so that requests near 4 GB cannot wrap to a small block.
    i64 need = RoundUp((i64)bytes + HEADER_SIZE + TRAILER_SIZE);

    MemBlock* s = Sentinel(zone);
    MemBlock* cand = MM_BlockAt(zone->rover);
    MemBlock* scan = cand;
    MemBlock* start = Prev(cand);
    u32 startOff = MM_OffsetOf(start);
    bool found = IsFree(cand) && cand->size >= need;
    while (!found) {
        if (scan == start) {
            // One full circle: the block before the rover is the last one that may give room.
            if (scan != s && !IsFree(scan) && scan->tag >= TAG_PURGELEVEL) {
                MemBlock* merged = FreeBlock(zone, scan);
                if (Contains(merged, MM_OffsetOf(cand))) cand = merged;
                found = IsFree(cand) && cand->size >= need;
            }
            break;
        }
        if (IsFree(scan)) {
            scan = Next(scan);
        } else if (scan->tag < TAG_PURGELEVEL) {
            scan = cand = Next(scan);
        } else {
            // The freed block joins the candidate's run (it is the candidate or directly after it).
            MemBlock* merged = FreeBlock(zone, scan);
            cand = merged;
            scan = Next(merged);
            if (MM_OffsetOf(merged) != startOff && Contains(merged, startOff)) {
                // The free block before the rover has been swallowed: the circle is done.
                found = cand->size >= need;
                break;
            }
        }
        found = IsFree(cand) && cand->size >= need;
    }
    if (!found) AllocFailed(kind, zone, bytes, name);

    // A slot is still free: purging during the search only releases slots.
    u32 handle = owner ? AcquireOwner(owner) : OWNER_NONE;

    if (cand->size - need > SPLIT_SLACK) SplitTail(cand, (i32)need, '*');

    cand->owner = handle;
    if (owner) *owner = PayloadOf(cand);
    cand->tag = tag;
    cand->id = ZONEID;
    memset(cand->name, 0, sizeof(cand->name));
    strncpy(cand->name, name, sizeof(cand->name) - 1);
    WriteTrailer(cand);
    zone->rover = cand->next;
    return PayloadOf(cand);
}

void* MM_Malloc(u32 bytes, const char* name) {
    if (mm_FreedSinceMalloc && mm_MainZone) {
        mm_MainZone->rover = mm_MainZone->blocklist.next;
        mm_FreedSinceMalloc = false;
    }
    return Allocate(ALLOC_MALLOC, mm_MainZone, bytes, TAG_STATIC, nullptr, name);
}

void* MM_TagMalloc(u32 bytes, i32 tag, void** owner, const char* name) {
    return Allocate(ALLOC_TAGMALLOC, mm_MainZone, bytes, tag, owner, name);
}

void* MM_TagMallocFromZone(MemZone* zone, u32 bytes, i32 tag, void** owner, const char* name) {
    return Allocate(ALLOC_TAGFROMZONE, zone, bytes, tag, owner, name);
}

void* MM_MallocFromZone(MemZone* zone, u32 bytes, const char* name) {
    return Allocate(ALLOC_MALLOCFROMZONE, zone, bytes, TAG_STATIC, nullptr, name);
}

// ---- Shrinking and tags -------------------------------------------------------------------------

void MM_Shrink(void* payload, u32 bytes) {
    if (bytes < 64) return;
    MemZone* zone = nullptr;
    MemBlock* b = CheckedBlock(payload, &zone);
    if (!b) SYS_Error("MM_Shrink: shrank a pointer without ZONEID");
    if (b->tag == TAG_FREE) SYS_Error("MM_Shrink: shrank a freed pointer");
    i64 oldSize = b->size;
    i64 newSize = RoundUp(oldSize - (i64)bytes + TRAILER_SIZE);
    if (newSize > oldSize) {
        SYS_Printf("MM_Shrink: newsize > oldsize");
        return;
    }
    if (oldSize - newSize < 64) return;
    // The block keeps its header and trailer; a shrink that leaves less would cut into them.
    if (newSize < MIN_BLOCK) SYS_Error("MM_Shrink: shrank %u bytes off a %d-byte block [%.15s]", bytes, b->size, b->name);

    MemBlock* rest = SplitTail(b, (i32)newSize, '$');
    WriteTrailer(b);
    zone->rover = MM_OffsetOf(rest);

    MemBlock* next = Next(rest);
    if (next != Sentinel(zone) && IsFree(next)) AbsorbNext(zone, rest);
}

void MM_ChangeTag(void* payload, i32 tag) {
    MemBlock* b = CheckedBlock(payload, nullptr);
    if (!b) SYS_Error("MM_ChangeTag: got a pointer without ZONEID");
    // A free block given a tag, or a used block given tag 0, would break the block list.
    if (b->tag == TAG_FREE) SYS_Error("MM_ChangeTag: changed a freed pointer");
    if (tag == TAG_FREE) SYS_Error("MM_ChangeTag: tag 0 invalid");
    if (tag >= TAG_PURGELEVEL && b->owner < OWNER_HANDLE_BASE)
        SYS_Error("MM_ChangeTag: an owner is required for purgable blocks");
    b->tag = tag;
}

void MM_FreeTagsFromZone(MemZone* zone, i32 low, i32 high) {
    if (!zone) return;
    MemBlock* s = Sentinel(zone);
    for (MemBlock* b = Next(s); b != s;) {
        if (!IsFree(b) && b->tag >= low && b->tag <= high) b = FreeBlock(zone, b);
        b = Next(b);
    }
}

void MM_FreeTags(i32 low, i32 high) { MM_FreeTagsFromZone(mm_MainZone, low, high); }

// ---- Checks and dumps ---------------------------------------------------------------------------

// A link that leads to a header inside the zone (or to its sentinel).
static bool ValidLink(MemZone* zone, u32 off) {
    if (off == MM_OffsetOf(Sentinel(zone))) return true;
    u64 start = ZoneOffset(zone) + sizeof(MemZone);
    u64 end = (u64)ZoneOffset(zone) + (u64)zone->size;
    return off >= start && (u64)off + HEADER_SIZE <= end && Aligned(off);
}

static bool SizeFits(MemZone* zone, const MemBlock* b) {
    u64 end = (u64)ZoneOffset(zone) + (u64)zone->size;
    return b->size >= 8 && (u64)MM_OffsetOf(b) + (u64)b->size <= end;
}

enum LinkFault { FAULT_NONE, FAULT_NONEXT, FAULT_TOUCH, FAULT_BACKLINK, FAULT_TWOFREE };

enum WalkMode {
    WALK_CHECK,      // silent, stops at the first fault
    WALK_DUMP,       // prints the blocks and every fault
    WALK_FAULTDUMP,  // the same, printed before a check's fatal: a later trailer must not hide its fault
};

// Walks the block list; prints every block whose name begins with the prefix unless checking.
// A damaged trailer is fatal at once (except in a fault dump); the first link fault is returned.
static LinkFault WalkZone(MemZone* zone, const char* prefix, WalkMode mode) {
    const bool print = mode != WALK_CHECK;
    MemBlock* s = Sentinel(zone);
    LinkFault fault = FAULT_NONE;
    i64 listed = 0;
    u64 maxBlocks = (u64)zone->size / MIN_BLOCK + 1;
    if (print) {
        CON_Printf("rsrvd:%i size: %.1fM location: %p\n", mm_NumReserved, mm_ReservedSize / 1048576.0,
                   (void*)((u8*)mm_MainZone + mm_MainZone->size));
        CON_Printf("zone size: %.1fM  location: %p\n", zone->size / 1048576.0, (void*)zone);
    }
    u64 count = 0;
    if (!ValidLink(zone, s->next)) {
        if (print) CON_Printf("ERROR: no next block!\n");
        fault = FAULT_NONEXT;
    }
    for (MemBlock* b = fault ? s : Next(s); b != s; count++) {
        if (count > maxBlocks) {
            if (print) CON_Printf("ERROR: no next block!\n");
            if (!fault) fault = FAULT_NONEXT;
            break;
        }
        size_t plen = prefix ? strlen(prefix) : 0;
        if (print && (plen == 0 || strncmp(b->name, prefix, plen < 16 ? plen : 16) == 0)) {
            CON_Printf("%p sz:%7i tag:%i name:%.15s\n", (void*)b, b->size, b->tag, b->name);
            listed += b->size;
        }
        if (b->id != ZONEID && print) CON_Printf("ERROR: block has invalid ID(%d)\n", b->id);
        if (!SizeFits(zone, b)) {
            if (print) CON_Printf("ERROR: block size does not touch the next block\n");
            if (!fault) fault = FAULT_TOUCH;
            break;
        }
        if (!TrailerIntact(b) && mode != WALK_FAULTDUMP)
            SYS_Error("MM_CheckHeap: block overwrote sentinal.  Block: %.15s\n", b->name);
        if (!ValidLink(zone, b->next)) {
            if (print) CON_Printf("ERROR: no next block!\n");
            if (!fault) fault = FAULT_NONEXT;
            break;
        }
        MemBlock* next = Next(b);
        if (next != s) {
            if ((u64)MM_OffsetOf(b) + (u64)b->size != MM_OffsetOf(next)) {
                if (print) CON_Printf("ERROR: block size does not touch the next block\n");
                if (!fault) fault = FAULT_TOUCH;
            }
            if (next->prev != MM_OffsetOf(b)) {
                if (print) CON_Printf("ERROR: next block doesn't have proper back link\n");
                if (!fault) fault = FAULT_BACKLINK;
            }
            if (IsFree(b) && IsFree(next)) {
                if (print) CON_Printf("ERROR: two consecutive free blocks\n");
                if (!fault) fault = FAULT_TWOFREE;
            }
        }
        if (fault && !print) break;
        b = next;
    }
    if (print) {
        if (listed < 104857.6) CON_Printf("size of listed: %d bytes\n", (i32)listed);
        else CON_Printf("size of listed: %.1fM\n", listed / 1048576.0);
    }
    return fault;
}

void MM_CheckZone(MemZone* zone) {
    if (!zone) return;
    LinkFault fault = WalkZone(zone, nullptr, WALK_CHECK);
    if (fault == FAULT_NONE) return;
    WalkZone(zone, nullptr, WALK_FAULTDUMP);
    switch (fault) {
    case FAULT_BACKLINK: SYS_Error("MM_CheckHeap: next block doesn't have proper back link\n");
    case FAULT_TWOFREE: SYS_Error("MM_CheckHeap: two consecutive free blocks\n");
    case FAULT_TOUCH: SYS_Error("MM_CheckHeap: block+size does not touch the next block\n");
    default: SYS_Error("ERROR: no next block!\n");
    }
}

void MM_CheckHeap() { MM_CheckZone(mm_MainZone); }

static void MM_AvailCmd(i32, char**) {
    i64 avail = MM_Stats();
    CON_Printf(" %8d Free\n+%8d Purgable\n ========\n%.1fM Avail out of %.1fM\n\n\n %8d Largest contig freeable\n"
               " %8d Largest Free block\n",
               mm_StatFree, mm_StatPurgable, avail / 1048576.0, mm_MainZone->size / 1048576.0, mm_StatLargestRun,
               mm_StatLargestFree);
}

static void MM_DumpCmd(i32 argc, char** argv) {
    if (!mm_MainZone) return;
    WalkZone(mm_MainZone, argc > 1 ? argv[1] : nullptr, WALK_DUMP);
}
