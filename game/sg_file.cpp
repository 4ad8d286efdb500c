// The slot directories and their files. A slot is only ever replaced whole: its new contents go into
// a directory beside it, which is swapped in once every file is written, so a slot never mixes two
// games and a failed write leaves the old one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "game/savegame.h"
#include "platform/plat_replace.h"
#include "platform/platform.h"
#include "server/server.h"

SG_FileOps sg_FileOps = {PLAT_ReplaceFile};

void SG_DefaultFileOps() { sg_FileOps.write = PLAT_ReplaceFile; }

void SG_SlotDir(i32 slot, char* out, size_t size) { snprintf(out, size, "%s/%d", RES_GameDir(), slot); }

void SG_SlotFile(i32 slot, const char* file, char* out, size_t size) {
    snprintf(out, size, "%s/%d/%s", RES_GameDir(), slot, file);
}

void SG_LevelFileName(const char* map, char* out, size_t size) {
    char name[RES_PATHSIZE];
    COM_StrCopy(name, map, sizeof(name));
    // The extension is forced to "sav".
    if (char* dot = strrchr(name, '.')) *dot = 0;
    snprintf(out, size, "%s.sav", name);
}

bool SG_MapNameUsable(const char* map) {
    if (!map || !COM_IsPlainName(map, SV_MAXMAPNAME)) {
        CON_Printf("Bad map name: %s\n", map ? map : "");
        return false;
    }
    char file[RES_PATHSIZE], path[RES_PATHSIZE];
    snprintf(file, sizeof(file) - 5, "MAPS\\%s", map);
    COM_DefaultExtension(file, "mbm");
    u32 base = 0, length = 0;
    if (!RES_Locate(path, &base, &length, file)) {
        CON_Printf("No such map: %s\n", map);
        return false;
    }
    return true;
}

bool SG_ParseSlot(const char* text, i32* slot) {
    char* end = nullptr;
    errno = 0;
    long n = text ? strtol(text, &end, 10) : 0;
    if (!text || end == text || *end || errno || n < 1 || n > SG_NUMSLOTS - 1) {
        CON_Printf("Bad save slot %s: slots are 1 to %d\n", text ? text : "", SG_NUMSLOTS - 1);
        return false;
    }
    *slot = (i32)n;
    return true;
}

bool SG_ReadFile(const char* path, u32 max, std::vector<u8>* out) {
    u64 size = 0;
    i32 h = PLAT_OpenRead(path, &size);
    if (h < 0) return false;
    if (size > max) {
        PLAT_Close(h);
        return false;
    }
    out->resize((size_t)size);
    bool ok = size == 0 || PLAT_Read(h, out->data(), (i32)size) == (i32)size;
    PLAT_Close(h);
    return ok;
}

namespace {

struct Listing {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
};

void Collect(const char* name, const PlatFileInfo* info, void* user) {
    Listing* l = (Listing*)user;
    if (info->kind == PPATH_FILE && !info->link) l->files.push_back(name);
    else if (info->kind == PPATH_DIR && !info->link) l->dirs.push_back(name);
}

bool IsScratch(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0; }

// Deletes the files of a directory and then the directory; nothing deeper is touched, nor anything
// a link of that name leads to.
void RemoveFlatDir(const char* dir) {
    PlatFileInfo info{};
    if (!PLAT_PathInfo(dir, &info) || info.link || info.kind != PPATH_DIR) return;
    Listing l;
    if (!PLAT_ListDir(dir, "*", Collect, &l)) return;
    for (const std::string& f : l.files) {
        char path[4096 + 256];
        snprintf(path, sizeof(path), "%s/%s", dir, f.c_str());
        PLAT_RemoveFile(path);
    }
    PLAT_RemoveDir(dir);
}

bool Exists(const char* path, PlatPathKind kind) {
    PlatFileInfo info{};
    return PLAT_PathInfo(path, &info) && info.kind == kind;
}

}  // namespace

std::vector<SG_File> SG_ReadSlot(i32 slot) {
    char dir[RES_PATHSIZE];
    SG_SlotDir(slot, dir, sizeof(dir));
    Listing l;
    std::vector<SG_File> out;
    PLAT_ListDir(dir, "*", Collect, &l);
    for (const std::string& f : l.files) {
        if (IsScratch(f)) continue;
        char path[RES_PATHSIZE * 2];
        snprintf(path, sizeof(path), "%s/%s", dir, f.c_str());
        SG_File file{f, {}};
        // A file that cannot be read, or an empty one, is not part of the game.
        if (!SG_ReadFile(path, SG_MAXFILE, &file.data) || file.data.empty()) continue;
        out.push_back(std::move(file));
    }
    return out;
}

void SG_EmptySlot(i32 slot) {
    char dir[RES_PATHSIZE];
    SG_SlotDir(slot, dir, sizeof(dir));
    Listing l;
    PLAT_ListDir(dir, "*", Collect, &l);
    for (const std::string& f : l.files) {
        char path[RES_PATHSIZE * 2];
        snprintf(path, sizeof(path), "%s/%s", dir, f.c_str());
        PLAT_RemoveFile(path);
    }
}

// The first line of a failed write names what failed: the slot's record files have their own texts,
// a level save and anything else is the save game.
static const char* SG_WriteErrorText(i32 slot, const std::string& file) {
    static const struct {
        const char* file;
        const char* text;
    } texts[] = {{"descript", "ERROR: couldn't write desc."}, {"gameinfo", "ERROR: couldn't write info."}};
    if (strcasecmp(file.c_str(), "levname") == 0)
        return slot == 0 ? "ERROR: couldn't open save info." : "ERROR: couldn't write levname.";
    for (const auto& t : texts)
        if (strcasecmp(file.c_str(), t.file) == 0) return t.text;
    return "ERROR: couldn't write save game.";
}

// The slot's directory and the two beside it that a save passes through. A slot that is a link stays
// one: the new slot is put where it leads.
static bool SG_SlotPaths(i32 slot, char* dir, char* fresh, char* old, size_t size) {
    char name[RES_PATHSIZE];
    SG_SlotDir(slot, name, sizeof(name));
    return PLAT_ResolveLinks(name, dir, size) && snprintf(fresh, size, "%s.new", dir) < (int)size &&
           snprintf(old, size, "%s.old", dir) < (int)size;
}

bool SG_CommitSlot(i32 slot, const std::vector<SG_File>& files) {
    constexpr size_t kPath = 4096;
    static char dir[kPath], fresh[kPath], old[kPath];
    if (!SG_SlotPaths(slot, dir, fresh, old, kPath)) {
        CON_Printf("ERROR: couldn't write save game.\n  %s/%d: a loop of links\n", RES_GameDir(), slot);
        return false;
    }
    RemoveFlatDir(fresh);
    // The new slot is made in a directory of its own: whatever else stands there is left alone.
    PlatFileInfo inTheWay{};
    if (PLAT_PathInfo(fresh, &inTheWay)) {
        CON_Printf("ERROR: couldn't write save game.\n  %s: something else stands there, left as it is\n", fresh);
        return false;
    }
    if (!PLAT_MakeDir(fresh)) {
        CON_Printf("ERROR: couldn't write save game.\n  %s: cannot make the directory\n", fresh);
        return false;
    }
    for (const SG_File& f : files) {
        char path[kPath + RES_PATHSIZE], why[160];
        snprintf(path, sizeof(path), "%s/%s", fresh, f.name.c_str());
        if (!sg_FileOps.write(path, f.data.data(), f.data.size(), why, sizeof(why))) {
            CON_Printf("%s\n  %s/%d/%s: %s; slot %d is kept as it was\n", SG_WriteErrorText(slot, f.name),
                       RES_GameDir(), slot, f.name.c_str(), why, slot);
            RemoveFlatDir(fresh);
            return false;
        }
    }
    RemoveFlatDir(old);
    bool hadOld = Exists(dir, PPATH_DIR);
    if (hadOld && !PLAT_Rename(dir, old)) {
        CON_Printf("ERROR: couldn't write save game.\n  %s: cannot set the old slot aside\n", dir);
        RemoveFlatDir(fresh);
        return false;
    }
    if (!PLAT_Rename(fresh, dir)) {
        if (hadOld) PLAT_Rename(old, dir);
        CON_Printf("ERROR: couldn't write save game.\n  %s: cannot put the new slot in place\n", dir);
        RemoveFlatDir(fresh);
        return false;
    }
    RemoveFlatDir(old);
    return true;
}

bool SG_WriteSlotFile(i32 slot, const char* file, const void* data, size_t size) {
    char path[RES_PATHSIZE * 2], why[160];
    SG_SlotFile(slot, file, path, sizeof(path));
    if (sg_FileOps.write(path, data, size, why, sizeof(why))) return true;
    CON_Printf("  %s: %s\n", path, why);
    return false;
}

void SG_RecoverSlots() {
    for (i32 s = 0; s < SG_NUMSLOTS; s++) {
        constexpr size_t kPath = 4096;
        static char dir[kPath], fresh[kPath], old[kPath];
        if (!SG_SlotPaths(s, dir, fresh, old, kPath)) continue;
        // A save stopped before its swap: the old slot is whole, the new one may not be.
        RemoveFlatDir(fresh);
        if (Exists(old, PPATH_DIR)) {
            if (!Exists(dir, PPATH_DIR)) PLAT_Rename(old, dir);
            else RemoveFlatDir(old);
        }
    }
}
