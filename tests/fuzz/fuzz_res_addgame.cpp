// Fuzzes the pack reader: the input is written as a pack file, added as a game, and every entry
// it offers is located, loaded and listed. Corrupt indexes must be skipped, never read past.
#include "fuzz_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "host/sys.h"
#include "render/dr_draw.h"
#include "world/world.h"

static std::string g_workDir, g_homeDir, g_packPath;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_res_addgame");
    // A directory of our own with an empty default game, so only the pack supplies files. The
    // fuzzer's own working directory (its corpus paths) is given back after every input.
    g_workDir = FuzzWorkDir("fuzz_res", &g_homeDir);
    if (mkdir((g_workDir + "/ZOR").c_str(), 0700) != 0) abort();
    g_packPath = g_workDir + "/input.mpk";
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    StartOnce();
    FILE* f = fopen(g_packPath.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    if (chdir(g_workDir.c_str()) != 0) abort();
    RES_Init();
    RES_AddGame(g_packPath.c_str());
    for (i32 i = 0; i < RES_NumDirEntries(); i++) {
        const ResDirEntry* d = RES_DirEntry(i);
        if (strnlen(d->name, sizeof(d->name)) >= sizeof(d->name)) abort();
        if ((u64)d->offset + d->length > size) abort();
        char name[RES_PATHSIZE];
        COM_StrCopy(name, d->name, sizeof(name));
        ResId id = RES_GetId(name);
        const u8* bytes = (const u8*)RES_GetData(id);
        i32 length = RES_GetSize(id);
        // A resource whose bytes its format check refuses is replaced as it loads; any other is the
        // pack's bytes exactly.
        const u8* packed = data + d->offset;
        size_t ext = strlen(name) >= 4 ? strlen(name) - 4 : 0;
        const char* why = nullptr;
        bool refused = RES_CheckFormat(name, packed, (i32)d->length) != nullptr ||
                       (!strcasecmp(name + ext, ".sfd") && !DR_CheckAnim(packed, d->length, &why));
        if (!refused && (length != (i32)d->length || memcmp(bytes, packed, (size_t)length) != 0)) abort();
        void* copy = nullptr;
        i32 n = DISK_LoadToZone(d->name, &copy, 1);
        if (n != (i32)d->length) abort();   // the file's own bytes, whatever the check made of them
        MM_Free(copy);
        char path[RES_PATHSIZE];
        u32 offset, len;
        COM_StrCopy(name, d->name, sizeof(name));
        if (!RES_Locate(path, &offset, &len, name)) abort();
    }
    CON_ExecuteCommand("dir \\", 0);
    CON_ExecuteCommand("res_idlist", 0);
    if (chdir(g_homeDir.c_str()) != 0) abort();
    return 0;
}
