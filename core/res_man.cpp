// The resource manager: one directory of every file the game sources offer (the last added game
// wins), resource ids for names, a purgeable zone cache of their bytes, and locks that pin them
// for the level or the whole game.
#include "core/res.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "client/mnu_man.h"
#include "core/bytes.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/zone.h"
#include "platform/platform.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "world/world.h"


// Merges files from packs and disk directories into a single table of upper-case names, then loads
// their bytes on first need. RES_AddGame registers a source, and ReadPack or RES_ScanDirectory
// fills the table through AddDirEntryReal. RES_GetId ties a name to a resource entry, and Load
// reads the bytes into a zone block owned by that entry. Locks work by changing the block's zone
// tag, and RES_FreeLevel turns the level's locks back into cache. RES_Init has to run first, since
// it resets the lists and counts that the other functions share. Indices and ids stay fixed until
// the next RES_Init.
static const char RES_DEFAULTGAME[] = "ZOR";
// Serves both as the file extension and as the tag in the pack header. The extension copy takes
// the closing zero too; the tag compare takes MPK_TAGSIZE characters without it.
static const char RES_PACKEXT[] = "MPK";

// A chunk of directory entries. A directory game's file keeps its real relative path beside the
// upper-case name, so that it opens whatever case it has on disk.
struct ResDirChunk {
    ResDirEntry entries[RES_CHUNK];
    char realName[RES_CHUNK][RES_NAMESIZE];
};
// Chunks are appended and never grown or moved, because the zone is handed the address of an
// entry's data field as the owner of its block, and callers hold ResEntry pointers while more
// entries are made.
struct ResEntryChunk {
    ResEntry entries[RES_CHUNK];
};
struct ResListNode {
    void* chunk;
    ResListNode* next;
};

static ResGame res_Games[RES_MAXGAMES];
static char res_GameReal[RES_MAXGAMES][RES_NAMESIZE];   // a directory game's path on disk
static i32 res_NumGames;
static ResListNode* res_DirList;
static ResListNode* res_DirTail;
// Entries in use, and also the index the next new name gets. The list has a free slot at this
// index once its first chunk exists.
static i32 res_NumDir;
static ResListNode* res_ResList;
static ResListNode* res_ResTail;
static i32 res_NumRes;
// True outside a level: a level lock taken then still works but prints a warning. RES_Init and
// RES_FreeLevel set it, RES_OpenLevelLocks clears it.
static bool res_LevelLockFlag;

// ---- Chunked lists ----------------------------------------------------------------------------

static void AddChunk(ResListNode** head, ResListNode** tail, u32 bytes, const char* arrayName,
                     const char* listName) {
    void* chunk = MM_Malloc(bytes, arrayName);
    // Zeroed so that unused slots have empty names and null data pointers; the callers then put -1
    // where 0 would be a valid index.
    memset(chunk, 0, bytes);
    ResListNode* node = (ResListNode*)MM_Malloc(sizeof(ResListNode), listName);
    node->chunk = chunk;
    node->next = nullptr;
    // Appending at the tail keeps the chunks in index order, which the lookups by index /
    // RES_CHUNK depend on.
    if (*tail) (*tail)->next = node;
    else *head = node;
    *tail = node;
}

static void AddDirChunk() {
    AddChunk(&res_DirList, &res_DirTail, sizeof(ResDirChunk), "directory array", "directory list");
    ResDirChunk* c = (ResDirChunk*)res_DirTail->chunk;
    for (ResDirEntry& e : c->entries) {
        e.game = -1;
        e.length = (u32)-1;
        e.id = -1;
    }
}

static void AddResChunk() {
    AddChunk(&res_ResList, &res_ResTail, sizeof(ResEntryChunk), "resource array", "resource list");
    ResEntryChunk* c = (ResEntryChunk*)res_ResTail->chunk;
    for (ResEntry& e : c->entries) {
        e.dirEntry = -1;
        e.id = -1;
    }
}

// Index 600 follows 600 / 256 = 2 links and is slot 600 % 256 = 88 of that chunk. The index may
// equal res_NumDir, which is how AddDirEntryReal reaches the slot it is about to fill.
static ResDirChunk* DirChunk(i32 index) {
    ResListNode* n = res_DirList;
    for (i32 i = index / RES_CHUNK; i > 0 && n; i--) n = n->next;
    return n ? (ResDirChunk*)n->chunk : nullptr;
}

// An entry stores its own index, so a wrong index or a damaged list shows up as a mismatch and
// goes to SYS_Error. Callers use the result without a null test.
static ResDirEntry* DirOf(i32 index) {
    ResDirChunk* c = (index >= 0 && index < res_NumDir) ? DirChunk(index) : nullptr;
    if (!c || c->entries[index % RES_CHUNK].id != index) SYS_Error("RES_MAN: Dir List Desynchronized.\n");
    return &c->entries[index % RES_CHUNK];
}

// The same check for resource ids. It does not load anything, so data may be null in the entry
// returned.
static ResEntry* EntryOf(ResId id) {
    ResListNode* n = (id >= 0 && id < res_NumRes) ? res_ResList : nullptr;
    for (i32 i = id / RES_CHUNK; i > 0 && n; i--) n = n->next;
    ResEntry* e = n ? &((ResEntryChunk*)n->chunk)->entries[id % RES_CHUNK] : nullptr;
    if (!e || e->id != id) SYS_Error("RES_MAN: Id List Desynchronized.\n");
    return e;
}

// The last entry of that name (names are unique, but a later one would win).
static i32 FindDir(const char* name) {
    i32 found = -1, index = 0;
    // The count ends the walk as well as the list: the last chunk has unused slots whose empty
    // names would match an empty string. The compare is exact, so callers pass names already in
    // upper case.
    for (ResListNode* n = res_DirList; n && index < res_NumDir; n = n->next) {
        ResDirChunk* c = (ResDirChunk*)n->chunk;
        for (i32 i = 0; i < RES_CHUNK && index < res_NumDir; i++, index++)
            if (strcmp(c->entries[i].name, name) == 0) found = index;
    }
    return found;
}

static i32 FindRes(const char* name) {
    i32 index = 0;
    for (ResListNode* n = res_ResList; n && index < res_NumRes; n = n->next) {
        ResEntryChunk* c = (ResEntryChunk*)n->chunk;
        for (i32 i = 0; i < RES_CHUNK && index < res_NumRes; i++, index++)
            if (strcmp(c->entries[i].name, name) == 0) return index;
    }
    return -1;
}

// Changes ASCII letters alone, whatever the locale; other bytes and the backslashes stay as they
// are.
static void UpperCase(char* s) {
    for (; *s; s++)
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

// ---- Directory entries ------------------------------------------------------------------------

static void AddDirEntryReal(i32 game, char* name, u32 offset, u32 length, const char* realName) {
    if (!res_DirList) AddDirChunk();
    UpperCase(name);
    // A name that does not fit its field could never be asked for by its whole name.
    if (strlen(name) >= (size_t)RES_NAMESIZE) {
        SYS_Printf("RES_MAN: name too long, skipped: %s\n", name);
        return;
    }
    // A name already listed keeps its slot and index, and its source is overwritten below. That is
    // how a later game wins, and resource entries that hold this index follow to the new source on
    // their next load.
    i32 index = FindDir(name);
    if (index < 0) {
        index = res_NumDir;
        ResDirEntry* e = &DirChunk(index)->entries[index % RES_CHUNK];
        COM_StrCopy(e->name, name, sizeof(e->name));
        e->id = index;
        res_NumDir++;
        // The next chunk is made as soon as the current one is full: after entry 255 the count is
        // 256 and the second chunk is added, so index 256 has its slot ready.
        if (res_NumDir % RES_CHUNK == 0) AddDirChunk();
    }
    ResDirChunk* c = DirChunk(index);
    ResDirEntry* e = &c->entries[index % RES_CHUNK];
    e->game = game;
    e->offset = offset;
    e->length = length;
    // Written as empty when there is no real name, so that an overwritten entry does not keep the
    // disk path of its former source.
    COM_StrCopy(c->realName[index % RES_CHUNK], realName ? realName : "", RES_NAMESIZE);
}

void RES_AddDirEntry(i32 game, char* name, u32 offset, u32 length) {
    AddDirEntryReal(game, name, offset, length, nullptr);
}

// The real path of a directory game's file (empty: map the upper-case name).
static const char* RealNameOf(i32 index) { return DirChunk(index)->realName[index % RES_CHUNK]; }

// ---- Games ------------------------------------------------------------------------------------

static bool IsDirectory(const char* path, char* real, size_t realSize) {
    PlatFileInfo info;
    return PLAT_MapPath(path, real, realSize) && PLAT_PathInfo(real, &info) && info.kind == PPATH_DIR;
}

// A copy of what the listing callback is given, so that a directory can be sorted and cut to the
// limit before any of it is entered.
struct ScanItem {
    std::string name;
    PlatFileInfo info;
};

static void CollectItem(const char* name, const PlatFileInfo* info, void* user) {
    ((std::vector<ScanItem>*)user)->push_back({name, *info});
}

// A scan enters every directory once (by device and inode), follows no link to a directory and lists
// at most RES_MAXSCAN entries, so that links that loop or a game at the root of the disk end.
constexpr i32 RES_MAXSCAN = 65536;
// One state is shared by the whole recursion, so the entry limit and the set of visited
// directories hold for the tree and not for a single directory.
struct ScanState {
    std::set<std::pair<u64, u64>> entered;
    i32 listed = 0;
    LogSite skipped{};
};

// Enters the files of one directory and calls itself for those below. relative is used when sub is
// set; at the root it is ignored. Byte order puts A.TXT before a.txt, so where both exist a.txt is
// entered last and takes the entry.
static void ScanTree(const char* relative, i32 game, i32 sub, ScanState* scan) {
    std::string pattern = std::string(res_Games[game].path) + "\\" + (sub ? std::string(relative) + "\\" : "") + "*.*";
    // The pattern is only measured and printed; the listing below uses the real path. With a game
    // path of 3 characters, relative may have 71: 3 + 1 + 71 + 1 + 3 = 79.
    if (pattern.size() > 79) {
        LOG_Limited(&scan->skipped, SYS_Printf, "RES_MAN: path too long, not scanned: %s\n", pattern.c_str());
        return;
    }
    std::string dir = res_GameReal[game];
    if (sub) {
        std::string rel = relative;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        dir += "/" + rel;
    }
    std::vector<ScanItem> items;
    if (scan->listed >= RES_MAXSCAN || !PLAT_ListDir(dir.c_str(), "*", CollectItem, &items)) return;
    // Sorted, so that names differing only in case resolve the same way on every run.
    std::sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.name < b.name; });
    // The early return above guarantees that listed is below the limit, so the subtraction is
    // positive. With 65000 already listed, a directory of 1000 is cut to its first 536 names.
    if (items.size() > (size_t)(RES_MAXSCAN - scan->listed)) {
        SYS_Printf("RES_MAN: %s: more than %d entries, the rest not scanned.\n", res_Games[game].path, RES_MAXSCAN);
        items.resize((size_t)(RES_MAXSCAN - scan->listed));
    }
    scan->listed += (i32)items.size();
    for (const ScanItem& it : items) {
        if (it.name == "." || it.name == "..") continue;
        // A backslash is legal in some file systems' names but is the separator here: a file
        // called A\B would pass for B in directory A.
        if (it.name.find('\\') != std::string::npos) {
            LOG_Limited(&scan->skipped, SYS_Printf, "RES_MAN: backslash in a file name, skipped: %s\n",
                        it.name.c_str());
            continue;
        }
        std::string rel = sub ? std::string(relative) + "\\" + it.name : it.name;
        if (it.info.kind == PPATH_DIR) {
            // The link test comes first so that a link does not mark its target as entered, which
            // would make the scan skip the real directory later.
            bool first = !it.info.link && scan->entered.insert({it.info.device, it.info.inode}).second;
            if (it.info.link)
                LOG_Limited(&scan->skipped, SYS_Printf, "RES_MAN: link to a directory not followed: %s\n", rel.c_str());
            else if (first)
                ScanTree(rel.c_str(), game, 1, scan);
            continue;
        }
        // An empty file gets no entry, so it does not hide a file of the same name from an earlier
        // game.
        if (it.info.kind != PPATH_FILE || it.info.size == 0) continue;
        if (rel.size() >= (size_t)RES_NAMESIZE) {
            LOG_Limited(&scan->skipped, SYS_Printf, "RES_MAN: name too long, skipped: %s\n", rel.c_str());
            continue;
        }
        // ResEntry sizes and DISK_Read counts are signed 32-bit, so 0x7fffffff bytes is the
        // largest file that can be described.
        if (it.info.size > 0x7fffffff) {
            LOG_Limited(&scan->skipped, SYS_Printf, "RES_MAN: file too large, skipped: %s\n", rel.c_str());
            continue;
        }
        char name[RES_NAMESIZE], real[RES_NAMESIZE];
        COM_StrCopy(name, rel.c_str(), sizeof(name));
        // rel is turned into the disk form only after name was copied from it. name is upper-cased
        // in place by AddDirEntryReal, while real keeps the case on disk.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        COM_StrCopy(real, rel.c_str(), sizeof(real));
        AddDirEntryReal(game, name, 0, (u32)it.info.size, real);
    }
}

// relative is the directory below the game root, in its real case with backslashes.
void RES_ScanDirectory(const char* relative, i32 game, i32 sub) {
    if (game < 0 || game >= res_NumGames || res_Games[game].isPack != 0) return;
    ScanState scan;
    PlatFileInfo root;
    // The root counts as entered from the start, so a directory below that has the same device and
    // inode is not scanned as a second copy of the game.
    if (PLAT_PathInfo(res_GameReal[game], &root)) scan.entered.insert({root.device, root.inode});
    ScanTree(relative, game, sub, &scan);
    LOG_LimitFlush(&scan.skipped, SYS_Printf, res_Games[game].path);
}

// Every index entry is checked before it is entered: its name must end inside its field and its
// data must lie inside the pack. Bad entries are skipped; nothing past the file is ever read.
static void ReadPack(i32 game) {
    ResGame* g = &res_Games[game];
    i64 packSize = DISK_HandleSize(g->handle);
    u8 header[MPK_HEADERSIZE];
    DISK_Seek(g->handle, 0);
    if (packSize < MPK_HEADERSIZE || DISK_Read(g->handle, header, MPK_HEADERSIZE) != MPK_HEADERSIZE) {
        SYS_Printf("RES_MAN: pack %s has no header.\n", g->path);
        return;
    }
    ByteReader h = BR_Reader(header, sizeof(header));
    BR_Seek(&h, MPK_TAGOFFSET);
    const u8* tag = BR_Ptr(&h, MPK_TAGSIZE);
    BR_Seek(&h, MPK_INDEXOFFSET);
    u32 indexOffset = BR_U32(&h);
    u32 indexSize = BR_U32(&h);
    // The reader's state is tested before tag is used, since the pointer means nothing if the
    // header could not supply it. A file with another tag adds no entries and prints no line.
    if (!h.ok || memcmp(tag, RES_PACKEXT, MPK_TAGSIZE) != 0) return;
    // Rounds down to whole entries: an index size of 200 gives 3 entries and 192 bytes, and the
    // last 8 bytes are ignored.
    u32 count = indexSize / MPK_INDEXENTRY;
    u32 bytes = count * MPK_INDEXENTRY;
    // Added in 64 bits because a 32-bit sum could wrap: offset 4294967232 plus 64 would become 0
    // and pass.
    if ((i64)indexOffset + bytes > packSize) {
        SYS_Printf("RES_MAN: pack %s: index (%u bytes at %u) lies past the end (%lld bytes), no files used.\n",
                   g->path, indexSize, indexOffset, (long long)packSize);
        return;
    }
    if (count == 0) return;
    MM_Stats();
    // The room is tested beforehand, with 64 bytes to spare, so that a pack with a huge index is
    // passed over with a message instead of being asked of MM_Malloc.
    if ((i64)bytes + 64 > (i64)mm_StatLargestRun) {
        SYS_Printf("RES_MAN: pack %s: no room for its index (%u bytes), no files used.\n", g->path, bytes);
        return;
    }
    u8* index = (u8*)MM_Malloc(bytes, "pack index");
    // The cast may give a negative number for offsets past 2 GB; DISK_Seek counts it as unsigned.
    DISK_Seek(g->handle, (i32)indexOffset);
    if (DISK_Read(g->handle, index, (i32)bytes) != (i32)bytes) {
        SYS_Printf("RES_MAN: pack %s: short read of its index, no files used.\n", g->path);
        MM_Free(index);
        return;
    }
    ByteReader r = BR_Reader(index, bytes);
    LogSite skipped{};
    for (u32 i = 0; i < count; i++) {
        // Each record gets its own reader, so leaving one early with continue does not shift the
        // start of the next.
        ByteReader rec = BR_Sub(&r, MPK_INDEXENTRY);
        char name[RES_NAMESIZE];
        if (!BR_Field(&rec, name, sizeof(name), MPK_ENTRYNAMESIZE)) {
            LOG_Limited(&skipped, SYS_Printf, "RES_MAN: pack %s: entry %u has an unterminated name, skipped.\n",
                        g->path, i);
            continue;
        }
        u32 offset = BR_U32(&rec);
        u32 length = BR_U32(&rec);
        if (!name[0]) {
            LOG_Limited(&skipped, SYS_Printf, "RES_MAN: pack %s: entry %u has no name, skipped.\n", g->path, i);
            continue;
        }
        // The sum is again 64-bit. The second test keeps the length within the signed sizes used
        // by ResEntry and DISK_Read.
        if ((i64)offset + length > packSize || length > 0x7fffffff) {
            LOG_Limited(&skipped, SYS_Printf, "RES_MAN: pack %s: entry %u (%s) lies past the end, skipped.\n",
                        g->path, i, name);
            continue;
        }
        RES_AddDirEntry(game, name, offset, length);
    }
    LOG_LimitFlush(&skipped, SYS_Printf, g->path);
    MM_Free(index);
}

// One name can add two games: ZOR stands for the pack ZOR.MPK and for the directory ZOR, and each
// that exists takes its own slot. A name containing a dot is tried as a pack exactly as given. A
// source that finds no slot or has too long a path is refused with a line, and the other may still
// be added.
void RES_AddGame(const char* name) {
    char packPath[512];
    COM_StrCopy(packPath, name, sizeof(packPath));
    if (!strchr(name, '.')) {
        size_t n = strlen(packPath);
        // The 5 bytes are the dot, the three letters and the closing zero; the memcpy below brings
        // that zero along.
        if (n + 5 < sizeof(packPath)) {
            packPath[n] = '.';
            memcpy(packPath + n + 1, RES_PACKEXT, sizeof(RES_PACKEXT));
        }
    }
    i32 packGame = -1, dirGame = -1;
    i32 handle = -1;
    if (DISK_OpenRead(packPath, &handle) >= 0) {
        if (res_NumGames >= RES_MAXGAMES || strlen(packPath) >= (size_t)RES_NAMESIZE) {
            SYS_Printf("RES_MAN: pack %s not added (%s).\n", packPath,
                       res_NumGames >= RES_MAXGAMES ? "too many games" : "path too long");
            DISK_Close(handle);
        } else {
            packGame = res_NumGames++;
            ResGame* g = &res_Games[packGame];
            COM_StrCopy(g->path, packPath, sizeof(g->path));
            g->isPack = 1;
            g->handle = handle;
        }
    }
    char real[512];
    if (IsDirectory(name, real, sizeof(real))) {
        if (res_NumGames >= RES_MAXGAMES || strlen(name) >= (size_t)RES_NAMESIZE ||
            strlen(real) >= (size_t)RES_NAMESIZE) {
            SYS_Printf("RES_MAN: directory %s not added (%s).\n", name,
                       res_NumGames >= RES_MAXGAMES ? "too many games" : "path too long");
        } else {
            dirGame = res_NumGames++;
            ResGame* g = &res_Games[dirGame];
            COM_StrCopy(g->path, name, sizeof(g->path));
            COM_StrCopy(res_GameReal[dirGame], real, RES_NAMESIZE);
            g->isPack = 0;
            g->handle = -1;
        }
    } else if (handle < 0) {
        // handle keeps its value even when the pack was found but refused above, so this warning
        // means that neither a pack nor a directory was there.
        SYS_Printf("WARNING: Couldn't locate game \"%s\".\n", name);
        return;
    }
    // The pack is read before the directory is scanned, so loose files replace files of the same
    // name in the pack beside them.
    if (packGame >= 0) ReadPack(packGame);
    if (dirGame >= 0) RES_ScanDirectory(name, dirGame, 0);
}

// ---- Resource ids and loading -----------------------------------------------------------------

static ResId NewEntry(const char* name, i32 dirEntry) {
    if (!res_ResList) AddResChunk();
    ResId id = res_NumRes;
    ResListNode* n = res_ResList;
    for (i32 i = id / RES_CHUNK; i > 0; i--) n = n->next;
    ResEntry* e = &((ResEntryChunk*)n->chunk)->entries[id % RES_CHUNK];
    COM_StrCopy(e->name, name, sizeof(e->name));
    // Only the name and its directory index are recorded here; the bytes come with the first size,
    // data or lock request.
    e->data = nullptr;
    e->lockCount = 0;
    e->scope = RES_SCOPE_NONE;
    e->dirEntry = dirEntry;
    e->id = id;
    e->size = 0;
    res_NumRes++;
    if (res_NumRes % RES_CHUNK == 0) AddResChunk();
    return id;
}

// Existing resources are searched first, so that a name keeps one id however often it is asked
// for. -1 means that no game offers the file.
static ResId FindOrMake(const char* name) {
    i32 id = FindRes(name);
    if (id >= 0) return id;
    i32 dir = FindDir(name);
    if (dir < 0) return -1;
    return NewEntry(name, dir);
}

// A missing FOO\GUN.ABC gives the id of DEFAULT.ABC, so several missing names can share one id,
// its data and its lock count. The default is tried once; if it is missing too, SYS_Error is
// called. The caller's buffer is changed to upper case.
ResId RES_GetId(char* name) {
    UpperCase(name);
    bool isDefault = strncmp(name, "DEFAULT.", 8) == 0;
    ResId id = FindOrMake(name);
    if (id >= 0) return id;
    if (isDefault) SYS_Error("RES_MAN: Unable to locate default resource '%s'.\n", name);
    // A name without an extension falls back to "DEFAULT." itself.
    char def[16] = "DEFAULT.";
    const char* dot = strchr(name, '.');
    // At most three characters after the first dot are taken, so def needs 8 + 3 + 1 = 12 of its
    // 16 bytes.
    if (dot) strncat(def, dot + 1, 3);
    SYS_Printf("Warning: Can't find '%s', using '%s'.\n", name, def);
    id = FindOrMake(def);
    if (id < 0) SYS_Error("RES_MAN: Unable to locate default resource '%s'.\n", def);
    return id;
}

// The zone tag that the entry's lock state asks for.
static i32 TagFor(const ResEntry* e) {
    // Load asks this while allocating. A lock without a scope counts as a level lock here.
    if (e->lockCount <= 0) return TAG_CACHE;
    return e->scope == RES_SCOPE_GAME ? TAG_STATIC : TAG_LEVEL;
}

static void Load(ResEntry* e);

// A resource whose bytes do not fit its format is refused like a missing one: the default of its
// extension's bytes stand in under its name. A bad default is kept, with a line; readers check.
static void LoadDefaultFor(ResEntry* e, const char* why) {
    char def[16] = "DEFAULT.";
    if (const char* dot = strchr(e->name, '.')) strncat(def, dot + 1, 3);
    i32 dir = FindDir(def), own = e->dirEntry;
    // Load and this function call each other, and this test ends the recursion: while the
    // default's bytes load, dirEntry is the default's own index, so a bad default finds itself
    // here and is kept.
    if (dir < 0 || dir == own) {
        SYS_Printf("RES_MAN: '%s' is not valid (%s).\n", e->name, why);
        return;
    }
    SYS_Printf("Warning: '%s' is not valid (%s), using '%s'.\n", e->name, why, def);
    // The refused block is released before Load allocates a new one through the same field.
    MM_Free(e->data);
    e->dirEntry = dir;
    Load(e);
    // The entry's own index is put back, so that a reload after the cache dropped the block tries
    // the real file again. The size stays that of the default's bytes.
    e->dirEntry = own;
}

// Expects data to be null. It finds the source, allocates under the tag the lock state asks for,
// reads, and then checks the format, which may end in a second pass for the default.
static void Load(ResEntry* e) {
    ResDirEntry* d = DirOf(e->dirEntry);
    if (d->game < 0 || d->game >= res_NumGames) SYS_Error("RES_MAN: Dir List Desynchronized.\n");
    ResGame* g = &res_Games[d->game];
    i32 handle = g->handle;
    char path[RES_PATHSIZE];
    if (g->isPack) {
        // A pack's handle is shared by all its files and stays open, so the position must be set
        // before each read. A directory game's file is opened and closed here.
        DISK_Seek(handle, (i32)d->offset);
    } else {
        const char* real = RealNameOf(e->dirEntry);
        if (real[0]) snprintf(path, sizeof(path), "%s/%s", res_GameReal[d->game], real);
        else snprintf(path, sizeof(path), "%s\\%s", g->path, d->name);
        if (DISK_OpenRead(path, &handle) < 0) SYS_Error("RES_MAN: Unable to open raw listed source '%s'.\n", path);
    }
    MM_TagMalloc(d->length, TagFor(e), &e->data, e->name);
    e->size = (i32)d->length;
    i32 got = DISK_Read(handle, e->data, (i32)d->length);
    if (!g->isPack) DISK_Close(handle);
    if (got != (i32)d->length) {
        // The partly filled block is freed first, so the entry does not go on holding bytes that
        // were not fully read.
        MM_Free(e->data);
        SYS_Error("RES_MAN: Short read of '%s' (%d of %u bytes).\n", e->name, got, d->length);
    }
    // Data and size are passed by address and may both be changed, so later code must take them
    // from the entry and not from the directory's length.
    DR_CheckSpriteResource(e->name, &e->data, &e->size, TagFor(e));
    if (const char* why = RES_CheckFormat(e->name, (const u8*)e->data, e->size)) LoadDefaultFor(e, why);
}

// Loads the resource if needed, because the size can differ from the directory's length once a
// default has stood in or the sprite check has changed it.
i32 RES_GetSize(ResId id) {
    ResEntry* e = EntryOf(id);
    if (!e->data) Load(e);
    return e->size;
}

// Without a lock the block is cache and may be purged by a later zone allocation. Lock the id
// before keeping the pointer across other calls.
void* RES_GetData(ResId id) {
    ResEntry* e = EntryOf(id);
    if (!e->data) Load(e);
    return e->data;
}

static void SetTag(ResEntry* e, i32 tag) {
    // Nothing needs doing for an entry without data: when it is loaded later, TagFor picks the tag
    // from the lock state.
    if (!e->data) return;
    if (MM_BlockOf(e->data)->id != ZONEID) SYS_Error("RES_MAN: Resource block of '%s' lost its zone id.\n", e->name);
    MM_ChangeTag(e->data, tag);
}

// The first lock loads and pins; later locks count. A game lock always pins with the static tag,
// also over an earlier level lock, so that the level's end does not free it. A level lock outside
// a level is improper whatever the resource's scope; the warning names what was asked for.
static void LockEntry(ResEntry* e, i32 scope, const char* asked = nullptr) {
    if (scope == RES_SCOPE_GAME) e->scope = RES_SCOPE_GAME;
    else if (scope == RES_SCOPE_LEVEL) {
        if (e->scope == RES_SCOPE_NONE) e->scope = RES_SCOPE_LEVEL;
        if (res_LevelLockFlag) CON_Printf("Warning: Improper Level Lock '%s'.\n", asked ? asked : e->name);
    }
    // Counted before loading, so that TagFor sees a locked entry and the new block is never
    // purgeable in between.
    e->lockCount++;
    if (!e->data) Load(e);
    // Needed for a block that was already in the cache, which still has the cache tag when its
    // first lock arrives.
    if (e->lockCount == 1) SetTag(e, scope == RES_SCOPE_GAME ? TAG_STATIC : TAG_LEVEL);
    else if (scope == RES_SCOPE_GAME) SetTag(e, TAG_STATIC);
}

// Records no scope and gives no warning outside a level, but the block gets the level tag, and
// RES_FreeLevel drops the lock like a level lock.
void RES_Lock(ResId id) { LockEntry(EntryOf(id), RES_SCOPE_NONE); }

// The last unlock keeps the bytes as cache and forgets the scope. With a game lock and a level
// lock on one entry the count is 2, and a single unlock leaves it pinned with the static tag.
void RES_Unlock(ResId id) {
    ResEntry* e = EntryOf(id);
    if (e->lockCount <= 0) {
        SYS_Printf("RES_MAN: '%s' unlocked more often than locked.\n", e->name);
        return;
    }
    if (--e->lockCount == 0) {
        SetTag(e, TAG_CACHE);
        e->scope = RES_SCOPE_NONE;
    }
}

// Works on a copy because RES_GetId changes its argument. The id returned may be that of the
// default, which is then the resource that gets locked.
ResId RES_LockGame(const char* name) {
    char upper[RES_PATHSIZE];
    COM_StrCopy(upper, name, sizeof(upper));
    ResId id = RES_GetId(upper);
    LockEntry(EntryOf(id), RES_SCOPE_GAME);
    return id;
}

ResId RES_LockGameData(const char* name, void** data) {
    ResId id = RES_LockGame(name);
    *data = EntryOf(id)->data;
    return id;
}

// Passes the requested name on, so that the warning shows it even when the id belongs to a
// default.
ResId RES_LockLevel(const char* name) {
    char upper[RES_PATHSIZE];
    COM_StrCopy(upper, name, sizeof(upper));
    ResId id = RES_GetId(upper);
    LockEntry(EntryOf(id), RES_SCOPE_LEVEL, upper);
    return id;
}

ResId RES_LockLevelData(const char* name, void** data) {
    ResId id = RES_LockLevel(name);
    *data = EntryOf(id)->data;
    return id;
}

void RES_OpenLevelLocks() { res_LevelLockFlag = false; }

// Drops the level's locks whatever their count, then frees the remaining level blocks. A late
// RES_Unlock for one of those locks finds a count of 0 and merely prints a line.
void RES_FreeLevel() {
    for (ResId id = 0; id < res_NumRes; id++) {
        ResEntry* e = EntryOf(id);
        if (e->scope == RES_SCOPE_GAME) continue;
        e->lockCount = 0;
        e->scope = RES_SCOPE_NONE;
        // Must come before MM_FreeTags: retagged as cache, the resources survive the freeing of
        // the level tag and need not be read again if the next level wants them.
        SetTag(e, TAG_CACHE);
    }
    res_LevelLockFlag = true;
    RV_FlushSurfaceCache();
    MM_FreeTags(TAG_LEVEL, TAG_LEVEL);
    RV_ClearWorld();   // the world's arrays were level blocks: nothing may reach them now
}

// ---- Locating files ---------------------------------------------------------------------------

i32 RES_Locate(char* path, u32* offset, u32* length, char* name) {
    // Returns 0 and leaves path, offset and length untouched when the name is not listed. For a
    // pack, path is the pack itself and offset the file's place in it; for a directory game, path
    // is the file and offset is 0.
    UpperCase(name);
    i32 index = FindDir(name);
    if (index < 0) return 0;
    ResDirEntry* d = DirOf(index);
    *offset = d->offset;
    *length = d->length;
    const ResGame* g = &res_Games[d->game];
    const char* real = RealNameOf(index);
    if (g->isPack) snprintf(path, RES_PATHSIZE, "%s", g->path);
    else if (real[0]) snprintf(path, RES_PATHSIZE, "%s/%s", res_GameReal[d->game], real);
    else snprintf(path, RES_PATHSIZE, "%s\\%s", g->path, d->name);
    return 1;
}

// Gives the directory of the last game added. RES_AddGame adds a directory after its pack, so the
// current directory is the answer when the last name had a pack alone or no game exists.
const char* RES_GameDir() {
    if (res_NumGames == 0 || res_Games[res_NumGames - 1].isPack) return ".";
    return res_Games[res_NumGames - 1].path;
}

// A file under MAPS\ that is no map takes no row: the row it would have used goes to the next name,
// and no name is left in a row beyond the maps.
void RES_ListMaps() {
    i32 row = 0;
    for (i32 i = 0; i < res_NumDir && row < 50; i++) {
        const ResDirEntry* d = DirOf(i);
        if (strncmp(d->name, "MAPS\\", 5) != 0) continue;
        MenuMapEntry* m = &mnu_Maps[row];
        char name[sizeof(m->name)];
        COM_StrCopy(name, d->name + 5, sizeof(name));
        if (!strstr(name, ".MBM")) continue;
        u32 modes = 0;
        // Needs the name with its extension, so the dot is cut afterwards: MAPS\E1.MBM is passed
        // on as E1.MBM and listed as E1.
        RV_GetMapModes(name, &modes);
        m->modes = (i32)modes;
        *strchr(name, '.') = 0;
        memcpy(m->name, name, sizeof(m->name));
        row++;
    }
}

// ---- Views ------------------------------------------------------------------------------------

i32 RES_NumGames() { return res_NumGames; }
const ResGame* RES_Game(i32 index) { return index >= 0 && index < res_NumGames ? &res_Games[index] : nullptr; }
i32 RES_NumDirEntries() { return res_NumDir; }
// Unlike RES_Game, which gives null for a bad index, this and RES_Entry end in SYS_Error, so
// callers must stay below the counts.
const ResDirEntry* RES_DirEntry(i32 index) { return DirOf(index); }
i32 RES_NumEntries() { return res_NumRes; }
const ResEntry* RES_Entry(ResId id) { return EntryOf(id); }

// ---- Console commands -------------------------------------------------------------------------

static void RES_IdStatCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("Not enough arguments.\n");
        return;
    }
    i32 n;
    char* stop;
    long v = strtol(argv[1], &stop, 10);
    // The whole argument must be a number in range: 12x, an empty word, -1 and the count itself
    // all give -1.
    n = (stop == argv[1] || *stop || v < 0 || v >= res_NumRes) ? -1 : (i32)v;
    if (n < 0) {
        CON_Printf("Resource number is beyond list.\n");
        return;
    }
    const ResEntry* e = EntryOf(n);
    CON_Printf("Statistics for Res entry %d\n", n);
    CON_Printf("Title: %s\n", e->name);
    // Shows the low 32 bits of the address, as %X takes a 32-bit value.
    if (e->data) CON_Printf("Data pointer: %X\n", (u32)(uintptr_t)e->data);
    else CON_Printf("Data pointer: Cached out\n");
    CON_Printf("Data size: %d\n", e->size);
    CON_Printf("From entry # : %d\n", e->dirEntry);
    CON_Printf("Reference count: %d\n", e->lockCount);
    if (e->scope == RES_SCOPE_LEVEL) CON_Printf("Status: Level locked\n");
    else if (e->scope == RES_SCOPE_GAME) CON_Printf("Status: Game locked\n");
    else CON_Printf("Status: Unlocked\n");
}

static void RES_IdListCmd(i32, char**) {
    static const char* scopeWords[3] = {"None ", "Level", "Game "};
    CON_Printf("Currently cached resources:\n");
    CON_Printf("   ID Scope Name\n");
    for (ResId id = 0; id < res_NumRes; id++) {
        const ResEntry* e = EntryOf(id);
        if (!e->data) continue;
        i32 s = e->scope >= 0 && e->scope <= 2 ? e->scope : 0;
        CON_Printf("%5d %s %s\n", id, scopeWords[s], e->name);
    }
}

static void RES_DirCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("syntax: dir (subdir)\n");
        return;
    }
    if (strcmp(argv[1], "\\") == 0 || strcmp(argv[1], ".") == 0) {
        for (i32 i = 0; i < res_NumDir; i++) {
            const ResDirEntry* d = DirOf(i);
            if (!strchr(d->name, '\\')) CON_Printf("    %s\n", d->name);
        }
        return;
    }
    char prefix[RES_PATHSIZE];
    // One byte is held back for the backslash added below: 126 characters, the backslash and the
    // closing zero fill the 128 bytes.
    COM_StrCopy(prefix, argv[1], sizeof(prefix) - 1);
    UpperCase(prefix);
    strcat(prefix, "\\");
    size_t n = strlen(prefix);
    for (i32 i = 0; i < res_NumDir; i++) {
        const ResDirEntry* d = DirOf(i);
        // Files in deeper directories match too and are shown with the rest of their path.
        if (strncmp(d->name, prefix, n) == 0) CON_Printf("    %s\n", d->name + n);
    }
}

static void RES_FileInfoCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("syntax: res_fileinfo (path\\name)\n");
        return;
    }
    char name[RES_PATHSIZE];
    COM_StrCopy(name, argv[1], sizeof(name));
    UpperCase(name);
    i32 index = FindDir(name);
    if (index < 0) {
        CON_Printf("File not found in game listings.\n");
        return;
    }
    const ResDirEntry* d = DirOf(index);
    CON_Printf("File: %s\n", d->name);
    CON_Printf("Size: %d\n", (i32)d->length);
    CON_Printf("Offset: %d\n", (i32)d->offset);
    CON_Printf("Game Info:\n");
    CON_Printf("  Name: %s\n", res_Games[d->game].path);
    CON_Printf("  IsPack: %d\n", res_Games[d->game].isPack);
}

static void RES_LocatorCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("syntax: res_locator (path\\name)\n");
        return;
    }
    char name[RES_PATHSIZE], path[RES_PATHSIZE];
    COM_StrCopy(name, argv[1], sizeof(name));
    u32 offset, length;
    // An unknown name prints nothing; res_fileinfo is the command that reports it.
    if (!RES_Locate(path, &offset, &length, name)) return;
    CON_Printf("Filename: %s\n", path);
    CON_Printf("Position: %d\n", (i32)offset);
    CON_Printf("Length: %d\n", (i32)length);
}

// ---- Start-up ---------------------------------------------------------------------------------

// Gives back what an earlier RES_Init built: tests and the fuzzer start the resource manager many
// times over one zone.
static void ReleaseAll() {
    for (i32 i = 0; i < res_NumGames; i++)
        if (res_Games[i].isPack == 1) DISK_Close(res_Games[i].handle);
    // The data blocks go before the chunks, because the pointers to them are stored inside the
    // chunks.
    for (ResId id = 0; id < res_NumRes; id++) {
        ResEntry* e = EntryOf(id);
        if (e->data) MM_Free(e->data);
    }
    ResListNode* lists[2] = {res_DirList, res_ResList};
    for (ResListNode* n : lists)
        while (n) {
            // Read before the node that holds it is freed.
            ResListNode* next = n->next;
            MM_Free(n->chunk);
            MM_Free(n);
            n = next;
        }
}

void RES_Init() {
    // Has to come first, since it works from the old counts and lists that the lines below reset.
    // At the first start these are zero and null, and it does nothing.
    ReleaseAll();
    for (ResGame& g : res_Games) {
        memset(g.path, 0, sizeof(g.path));
        g.isPack = -1;
        g.handle = -1;
    }
    memset(res_GameReal, 0, sizeof(res_GameReal));
    res_NumGames = 0;
    // The tails are cleared as well: AddChunk would otherwise link the new chunk to a freed node.
    res_DirList = res_DirTail = res_ResList = res_ResTail = nullptr;
    res_NumDir = res_NumRes = 0;
    res_LevelLockFlag = true;
    AddDirChunk();
    AddResChunk();

    // Added first, so that games named on the command line override its files.
    RES_AddGame(RES_DEFAULTGAME);
    i32 p = COM_CheckParm("-game");
    if (!p) p = COM_CheckParm("+game");
    // Takes words up to the next one that starts with - or +. For -game A B +x, A is added and
    // then B, so B wins where both have a file.
    if (p)
        for (i32 i = p + 1; i < com_argc && com_argv[i][0] != '-' && com_argv[i][0] != '+'; i++)
            RES_AddGame(com_argv[i]);

    CON_AddCommand("res_idstat", RES_IdStatCmd, CMD_NOW);
    CON_AddCommand("res_idlist", RES_IdListCmd, CMD_NOW);
    CON_AddCommand("dir", RES_DirCmd, CMD_NOW);
    CON_AddCommand("res_fileinfo", RES_FileInfoCmd, CMD_NOW);
    CON_AddCommand("res_locator", RES_LocatorCmd, CMD_NOW);
}
