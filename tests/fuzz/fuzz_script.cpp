// Fuzzes the text-script tokenizer and configuration files: the input is written as a text file,
// read token by token (checked against a model of the token rules, with ungets and a nested
// script in the middle), then run through the console's exec; then (one input in four) as userdef.cfg,
// read and saved as at start-up and exit, the saved file reading back to itself. Only the bare core's commands exist,
// and three saved variables of the target's own.
#include "fuzz_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "host/sys.h"

static const char kFileName[] = "in.cfg";
static std::string g_workDir, g_homeDir, g_filePath;

struct SavedVar {
    ConVar* var;
    f32 value;
};
static std::vector<SavedVar> g_vars;
static i32 g_zoneFree;   // free zone bytes between inputs, with the saved texts' blocks

// Saved variables of each kind, their texts set back between inputs.
static ConVar g_savedText, g_savedShort, g_savedNumber;
static const char kTextDefault[] = "lan 127.0.0.1", kShortDefault[] = "ab";

// The blocks of the saved texts: set back to the same texts they may still land in blocks of
// another size (a free run too small to split goes with the block).
static i32 TextBlockBytes() { return MM_BlockOf(g_savedText.text)->size + MM_BlockOf(g_savedShort.text)->size; }

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_script");
    CON_AddStringVariable(&g_savedText, "t_text", kTextDefault, CVAR_SAVE);
    CON_AddStringVariable(&g_savedShort, "t_short", kShortDefault, CVAR_SAVE);
    CON_ClampVariable(&g_savedShort, 0, 10);
    CON_AddVariable(&g_savedNumber, "t_number", 2.5f, CVAR_SAVE);
    // Their texts in the blocks a set gives them (a clamped text's block is its full length).
    CON_SetVariableString("t_text", kTextDefault);
    CON_SetVariableString("t_short", kShortDefault);
    for (ConVar* v = con_VarList; v; v = v->next) g_vars.push_back({v, v->value});
    MM_Stats();
    g_zoneFree = mm_StatFree + TextBlockBytes();
    // Scripts run in a directory of our own, so "exec in.cfg" finds the input and nothing else.
    g_workDir = FuzzWorkDir("fuzz_script", &g_homeDir);
    g_filePath = g_workDir + "/" + kFileName;
}

static void ExpectToken(const ModelToken& t) {
    FuzzExpect(strlen(sc_String) <= (size_t)SC_MAXTOKEN, "token longer than SC_MAXTOKEN");
    FuzzExpect(t.text == sc_String, "token differs from the model");
    FuzzExpect(sc_Line == t.line, "line differs from the model");
    FuzzExpect((sc_Crossed != 0) == t.crossed, "crossed flag differs from the model");
}

static const char* kWords[] = {"exec", "alias", "echo", "{", "}", "\"\"", nullptr};

// Reads the open script to its end in the current quote mode, with ungets chosen by the input.
// A nested script is opened once at token nestAt; the outer one must go on as if it had not been.
static void ReadAll(const std::vector<ModelToken>& model, bool noQuotes, size_t nestAt, const u8* data, size_t size,
                    const std::vector<ModelToken>& nestedModel) {
    size_t i = 0;
    for (;;) {
        bool got = noQuotes ? SC_GetStringNoQuotes() : SC_GetString();
        if (!got) break;
        FuzzExpect(i < model.size(), "more tokens than the model");
        ExpectToken(model[i]);
        FuzzExpect(SC_Compare(model[i].text.c_str()), "SC_Compare refuses the token itself");
        i32 match = SC_MatchString(kWords);
        FuzzExpect(match >= -1 && match < (i32)(sizeof(kWords) / sizeof(kWords[0])) - 1, "SC_MatchString index");
        i32 value;
        SC_ParseNumber(sc_String, &value);
        u8 choice = size ? data[i % size] : 0;
        if (choice & 1) {
            SC_UnGet();
            FuzzExpect(noQuotes ? SC_GetStringNoQuotes() : SC_GetString(), "SC_UnGet lost the token");
            ExpectToken(model[i]);
        }
        if (i == nestAt) {
            if (choice & 2) SC_UnGet();
            // A file that does not exist leaves the current script in place.
            FuzzExpect(!SC_Open("missing.cfg", 0), "a missing file opened");
            FuzzExpect(SC_IsOpen(), "a failed open closed the current script");
            FuzzExpect(SC_Open(kFileName, 0) == 1, "the input does not open a second time");
            size_t n = 0;
            while (SC_GetStringNoQuotes()) {
                FuzzExpect(n < nestedModel.size(), "more nested tokens than the model");
                ExpectToken(nestedModel[n++]);
            }
            FuzzExpect(n == nestedModel.size(), "fewer nested tokens than the model");
            FuzzExpect(sc_End == 1, "end not flagged");
            SC_Close();
            FuzzExpect(SC_IsOpen(), "closing the nested script closed the outer one");
            if (choice & 2) {
                FuzzExpect(noQuotes ? SC_GetStringNoQuotes() : SC_GetString(), "ungot token lost by the nested script");
            }
            ExpectToken(model[i]);
        }
        i++;
    }
    FuzzExpect(i == model.size(), "fewer tokens than the model");
    FuzzExpect(sc_End == 1, "end not flagged");
    FuzzExpect(!SC_GetString(), "a token after the end");
}

// Aliases and queued frame commands of one input must not carry into the next: their blocks are
// given back, the executor emptied and the variables set back.
static void ResetConsole() {
    std::vector<void*> blocks;
    MemBlock* sentinel = &mm_MainZone->blocklist;
    for (MemBlock* b = MM_BlockAt(sentinel->next); b != sentinel; b = MM_BlockAt(b->next)) {
        if (b->tag == TAG_FREE) continue;
        if (!strcmp(b->name, "alias") || !strcmp(b->name, "aliasname") || !strcmp(b->name, "framecmd"))
            blocks.push_back((u8*)b + sizeof(MemBlock));
    }
    for (void* p : blocks) MM_Free(p);
    CON_InitExec();
    for (const SavedVar& s : g_vars) s.var->value = s.value;
    CON_SetVariableString("t_text", kTextDefault);
    CON_SetVariableString("t_short", kShortDefault);
}

static void RunFrames() {
    for (i32 frame = 0; frame < 4; frame++) CON_RunFrameCommands();
}

static std::vector<std::string> SortedLines(const std::vector<u8>& text) {
    std::vector<std::string> lines;
    std::string line;
    for (u8 c : text) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The input as userdef.cfg: run at start-up, saved at exit; what was saved, run and saved again, is
// the same file (every value comes back whole, the lines of names no module registered are kept).
static void UserDefsRoundTrip(const unsigned char* data, size_t size) {
    FuzzWriteFile("userdef.cfg", data, size);
    CON_ExecUserDefs();
    RunFrames();
    CON_SaveUserDefs();
    const std::vector<u8> saved = FuzzReadFile("userdef.cfg");
    CON_ExecUserDefs();
    RunFrames();
    CON_SaveUserDefs();
    // Setting a variable moves it to the front of the list: the order of the lines may change.
    FuzzExpect(SortedLines(FuzzReadFile("userdef.cfg")) == SortedLines(saved),
               "a saved userdef.cfg does not read back to itself");
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    StartOnce();
    FILE* f = fopen(g_filePath.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    if (chdir(g_workDir.c_str()) != 0) abort();

    const std::vector<ModelToken> quoted = ModelTokens(data, size, true);
    const std::vector<ModelToken> bare = ModelTokens(data, size, false);
    size_t nestAt = quoted.empty() ? 0 : (size ? data[0] : 0) % quoted.size();

    FuzzExpect(SC_Open(kFileName, 0) == 1, "the input does not open");
    ReadAll(quoted, false, nestAt, data, size, bare);
    SC_Rewind();
    ReadAll(quoted, false, (size_t)-1, data, size, bare);
    SC_Close();
    FuzzExpect(!SC_IsOpen(), "a script left open");

    FuzzExpect(SC_Open(kFileName, 0) == 1, "the input does not open");
    ReadAll(bare, true, bare.empty() ? 0 : nestAt % bare.size(), data, size, bare);
    SC_Close();
    FuzzExpect(!SC_IsOpen(), "a script left open");

    CON_StuffCmd("exec in.cfg", 0);
    FuzzExpect(!SC_IsOpen(), "exec left a script open");
    // Lines after a "wait" run in later frames.
    RunFrames();
    // A save syncs two files to the disk: one input in four (by its first byte) takes that time.
    if (size && (data[0] & 3) == 0) UserDefsRoundTrip(data, size);
    ResetConsole();
    MM_CheckHeap();
    // Whatever the input, everything it took from the zone is given back.
    MM_Stats();
    FuzzExpect(mm_StatFree + TextBlockBytes() == g_zoneFree, "zone memory not given back");
    if (chdir(g_homeDir.c_str()) != 0) abort();
    return 0;
}
