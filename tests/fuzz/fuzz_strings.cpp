// Fuzzes the string tables: the input becomes text\menu.txt of a directory game, the tables are
// loaded and every id of every table is looked up. The menu table must hold what a model of the
// id/string pairs expects, every other table nothing.
#include "fuzz_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "host/sys.h"

static void Expect(bool ok, const char* what, i32 file = -1, i32 id = -1) {
    if (ok) return;
    fprintf(stderr, "check failed: %s (file %d id %d)\n", what, file, id);
    abort();
}

static std::string g_workDir, g_homeDir, g_menuPath;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_strings");
    g_workDir = FuzzWorkDir("fuzz_strings", &g_homeDir);
    if (mkdir((g_workDir + "/ZOR").c_str(), 0700) != 0 || mkdir((g_workDir + "/ZOR/text").c_str(), 0700) != 0)
        abort();
    g_menuPath = g_workDir + "/ZOR/text/menu.txt";
}

static bool InZone(const void* p) {
    const u8* b = (const u8*)p;
    return b >= mm_Base && b < mm_Base + mm_BaseSize;
}

// TXT_LoadStrings forgets, not frees, the tables it replaces: the strings of one input are given
// back before the next, or the zone would fill up.
static void FreeTables() {
    for (i32 file = 0; file < TXT_NUMFILES; file++)
        for (i32 id = 1; id <= TXT_MAXID; id++) {
            const char* s = TXT_GetString(file, id);
            if (InZone(s)) MM_Free((void*)s);
        }
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    StartOnce();
    FILE* f = fopen(g_menuPath.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    std::vector<std::string> expected(TXT_MAXID + 1, "Default");
    const std::vector<ModelToken> tokens = ModelTokens(data, size, false);
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        i32 id;
        if (SC_ParseNumber(tokens[i].text.c_str(), &id) && id >= 1 && id <= TXT_MAXID) expected[id] = tokens[i + 1].text;
    }

    if (chdir(g_workDir.c_str()) != 0) abort();
    RES_Init();
    TXT_LoadStrings();
    Expect(!SC_IsOpen(), "a string file left open");
    for (i32 file = 0; file < TXT_NUMFILES; file++)
        for (i32 id = 1; id <= TXT_MAXID; id++) {
            const char* s = TXT_GetString(file, id);
            Expect(s != nullptr, "null string", file, id);
            Expect(strlen(s) <= (size_t)SC_MAXTOKEN, "string longer than a token", file, id);
            if (file == TXT_MENU) Expect(expected[id] == s, "menu string differs from the model", file, id);
            else Expect(!strcmp(s, "Default"), "a table without a file holds a string", file, id);
        }
    const i32 badIds[] = {0, -1, TXT_MAXID + 1, INT32_MIN, INT32_MAX};
    for (i32 id : badIds) Expect(!strcmp(TXT_GetString(TXT_MENU, id), "Default"), "a bad id gave a string", 1, id);
    FreeTables();
    MM_CheckHeap();
    // From the second input on, every input leaves the zone as the one before did.
    static i32 freeAfter = -1;
    MM_Stats();
    if (freeAfter < 0) freeAfter = mm_StatFree;
    Expect(mm_StatFree == freeAfter, "zone memory not given back");
    if (chdir(g_homeDir.c_str()) != 0) abort();
    return 0;
}
