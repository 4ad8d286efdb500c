// String tables: eight files of numbered strings under text\, read once at start-up.
#include <cstring>
#include "core/console.h"
#include "core/log_limit.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"

static char* txt_Tables[TXT_NUMFILES][TXT_MAXID + 1];

static const char* const txt_FileNames[TXT_NUMFILES] = {
    "text\\credits.txt", "text\\menu.txt",    "text\\pddweap.txt", "text\\pdditem.txt",
    "text\\pddarmor.txt", "text\\pddenemy.txt", "text\\pddlink.txt", "text\\pdd.txt",
};

// A bad id skips its string with a console line (a file of many gives a few and their count);
// nothing in a string file ends the program.
static void LoadFile(i32 file) {
    const char* fileName = txt_FileNames[file];
    if (!SC_Open(fileName, 1)) {
        CON_Printf("Unable to open %s\n", fileName);
        return;
    }
    LogSite refused{};
    while (SC_GetStringNoQuotes()) {
        i32 id;
        bool number = SC_ParseNumber(sc_String, &id);
        if (!number)
            LOG_Limited(&refused, CON_Printf, "ID not a number [%s]: %s\n", sc_String, fileName);
        else if (id < 1 || id > TXT_MAXID)
            LOG_Limited(&refused, CON_Printf, "ID out of range [%i]: %s\n", id, fileName);
        if (!SC_GetStringNoQuotes()) {
            CON_Printf("ERR: expected string in %s\n", fileName);
            break;
        }
        if (!number || id < 1 || id > TXT_MAXID) continue;
        size_t len = strlen(sc_String);
        char* copy = (char*)MM_Malloc((u32)len + 1, "string");
        memcpy(copy, sc_String, len + 1);
        if (txt_Tables[file][id]) MM_Free(txt_Tables[file][id]);
        txt_Tables[file][id] = copy;
    }
    LOG_LimitFlush(&refused, CON_Printf, fileName);
    SC_Close();
}

void TXT_LoadStrings() {
    // Earlier tables belong to an earlier zone (tests start the engine repeatedly).
    memset(txt_Tables, 0, sizeof(txt_Tables));
    static const i32 order[TXT_NUMFILES] = {TXT_CREDITS, TXT_PDDWEAP, TXT_PDDITEM, TXT_PDDARMOR,
                                            TXT_PDDENEMY, TXT_PDDLINK, TXT_MENU, TXT_PDD};
    for (i32 file : order) LoadFile(file);
}

const char* TXT_GetString(i32 file, i32 id) {
    if (id < 1 || id > TXT_MAXID) {
        CON_Printf("bad string id requested: file:%d id:%d\n", file, id);
        return "Default";
    }
    i32 table = (file >= 1 && file < TXT_NUMFILES) ? file : TXT_CREDITS;
    return txt_Tables[table][id] ? txt_Tables[table][id] : "Default";
}
