// Files and the resource manager: game directories and pack files, the last added first.
#pragma once
#include "core/types.h"

typedef i32 ResId;

constexpr i32 RES_MAXGAMES = 10;
constexpr i32 RES_NAMESIZE = 56;      // names hold at most 55 characters
constexpr i32 RES_CHUNK = 256;        // directory and resource entries per zone block
constexpr i32 RES_PATHSIZE = 128;     // room RES_Locate needs for its path
// The pack file: a header, the files' data, and an index of fixed entries, all little-endian.
constexpr i32 MPK_HEADERSIZE = 48;
constexpr i32 MPK_TAGOFFSET = 35;      // the three characters "MPK"
constexpr i32 MPK_TAGSIZE = 3;
constexpr i32 MPK_INDEXOFFSET = 40;    // u32 offset of the index, then u32 its size in bytes
constexpr i32 MPK_INDEXENTRY = 64;     // an index entry: the name field, then u32 offset and u32 length
constexpr i32 MPK_ENTRYNAMESIZE = 56;  // NUL-terminated relative path with backslashes

enum ResScope : i32 { RES_SCOPE_NONE = 0, RES_SCOPE_LEVEL = 1, RES_SCOPE_GAME = 2 };

struct ResGame {
    char path[RES_NAMESIZE];   // the directory, or the pack file's path, as given
    i32 isPack;                // 1 pack, 0 directory, -1 unused
    i32 handle;                // a pack's handle, open for the whole run; -1 for directories
};
static_assert(sizeof(ResGame) == 64, "ResGame is 64 bytes");

struct ResDirEntry {
    char name[RES_NAMESIZE];   // relative path, backslashes, upper case
    i32 game;
    u32 offset;                // in the pack; 0 for directory games
    u32 length;
    i32 id;                    // the entry's own index
};
static_assert(sizeof(ResDirEntry) == 72, "ResDirEntry is 72 bytes");

struct ResEntry {
    char name[RES_NAMESIZE];
    void* data;                // zone block owned through this field; null when not cached
    i32 lockCount;
    i32 scope;                 // ResScope
    i32 dirEntry;
    i32 id;
    i32 size;
};

void RES_Init();
void RES_AddGame(const char* name);
void RES_AddDirEntry(i32 game, char* name, u32 offset, u32 length);
void RES_ScanDirectory(const char* relative, i32 game, i32 sub);
ResId RES_GetId(char* name);          // the name is converted to upper case in place
i32 RES_GetSize(ResId id);
void* RES_GetData(ResId id);
void RES_Lock(ResId id);
void RES_Unlock(ResId id);
ResId RES_LockGame(const char* name);
ResId RES_LockGameData(const char* name, void** data);
ResId RES_LockLevel(const char* name);
ResId RES_LockLevelData(const char* name, void** data);
void RES_OpenLevelLocks();
void RES_FreeLevel();
// path must hold RES_PATHSIZE bytes; it is a path DISK_OpenRead opens.
i32 RES_Locate(char* path, u32* offset, u32* length, char* name);
const char* RES_GameDir();
void RES_ListMaps();

// Read-only views for the console commands' neighbours and tests.
i32 RES_NumGames();
const ResGame* RES_Game(i32 index);
i32 RES_NumDirEntries();
const ResDirEntry* RES_DirEntry(i32 index);
i32 RES_NumEntries();
const ResEntry* RES_Entry(ResId id);

// Disk helpers. Paths are game paths (backslashes, any case) or real ones.
i32 DISK_FileExists(const char* path);
i32 DISK_OpenRead(const char* path, i32* handle);
i32 DISK_OpenWrite(const char* path);
void DISK_Close(i32 handle);
void DISK_Seek(i32 handle, i32 offset);   // the offset counts as unsigned: packs may pass 2 GB
i32 DISK_Read(i32 handle, void* buffer, i32 count);   // bytes read; fewer only at the end or on error
i32 DISK_Write(i32 handle, const void* buffer, i32 count);
i64 DISK_HandleSize(i32 handle);   // -1 when it cannot be told
// The block holds one byte more than the length, a zero, so text readers may treat it as a string.
i32 DISK_LoadToZone(const char* name, void** data, u8 throughResources);
