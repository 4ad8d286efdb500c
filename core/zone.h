// Zone memory: one region reserved at start-up, handed out as tagged, named blocks.
// Block headers keep their fixed 40-byte layout on 64-bit hosts: links are 32-bit offsets from the
// start of the reserved region and owners are 32-bit handles into an owner table.
#pragma once
#include "core/types.h"

enum MemTag : i32 {
    TAG_FREE = 0,
    TAG_STATIC = 1,
    TAG_LEVEL = 5,
    TAG_PURGELEVEL = 10,  // tags from here on are purgeable and need an owner
    TAG_CACHE = 12,
    TAG_SURFCACHE = 13,
};

constexpr i32 ZONEID = 0x1D4A11;

struct MemBlock {
    i32 size;     // whole block: header, payload and trailer
    i32 tag;
    i32 id;       // ZONEID
    u32 next;     // offset of the next block from mm_Base
    u32 prev;
    u32 owner;    // 0 free, 2 in use without owner, >= 256 an owner-table handle
    char name[16];
};
static_assert(sizeof(MemBlock) == 40, "zone block header is 40 bytes");

struct MemZone {
    i32 size;          // the whole region, header included
    MemBlock blocklist; // sentinel
    u32 rover;         // offset of the block the next search starts at
};
static_assert(sizeof(MemZone) == 48, "zone header is 48 bytes");

extern u8* mm_Base;        // start of the reserved region; all block offsets count from here
extern i32 mm_BaseSize;    // size of the reserved region
extern MemZone* mm_MainZone;

// Statistics of the last MM_Stats.
extern i32 mm_StatFree, mm_StatPurgable, mm_StatLargestRun, mm_StatLargestFree;

i32 MM_Init();
void* MM_Reserve(i32 bytes);
i32 ClearMainZone();
MemBlock* MM_InitZone(void* region);
void* MM_Malloc(u32 bytes, const char* name);
void* MM_TagMalloc(u32 bytes, i32 tag, void** owner, const char* name);
void* MM_TagMallocFromZone(MemZone* zone, u32 bytes, i32 tag, void** owner, const char* name);
void* MM_MallocFromZone(MemZone* zone, u32 bytes, const char* name);
void MM_Free(void* payload);
void MM_Shrink(void* payload, u32 bytes);
void MM_ChangeTag(void* payload, i32 tag);
void MM_FreeTags(i32 low, i32 high);
void MM_FreeTagsFromZone(MemZone* zone, i32 low, i32 high);
i64 MM_Stats();   // free + purgeable: two sums of up to the zone size each
void MM_CheckHeap();
void MM_CheckZone(MemZone* zone);
void MM_Shutdown();

// Helpers for code that walks blocks (dumps, tests).
MemBlock* MM_BlockOf(void* payload);
MemBlock* MM_BlockAt(u32 offset);
u32 MM_OffsetOf(const void* p);
void** MM_OwnerOf(const MemBlock* block);   // the owner's pointer address, or null without owner
