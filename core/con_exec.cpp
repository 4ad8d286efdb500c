// Console command execution: ';'-separated lines, "wait", frame commands, aliases, the built-in
// commands, the '+' arguments of the command line and userdef.cfg.
#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "client/mnu_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "core/error.h"
#include "host/input.h"
#include "platform/plat_replace.h"
#include "platform/platform.h"

static constexpr i32 FRAMECMD_SLOTS = 128;
static constexpr i32 MAX_ALIASES = 64;
static constexpr i32 MAX_TOKENS = 9;
static constexpr i32 CMDLINE_MAX = 255;
// Guards against typed input that would never finish: self-expanding aliases, self-including
// files and loops that multiply. Legitimate configuration stays far below these.
static constexpr i32 MAX_NESTING = 32;
static constexpr i32 MAX_EXEC_NESTING = 16;
static constexpr i32 MAX_COMMANDS_PER_LINE = 10000;

static char* con_FrameCmds[FRAMECMD_SLOTS];
// The argument of a slot queued by CON_QueueFrameCall: its command runs with it as it is.
static char* con_FrameArgs[FRAMECMD_SLOTS];
static i32 con_FrameWrite, con_FrameRead;
static bool con_RunningFrame;
static bool con_FrameYielded;   // the frame's commands stop here; the rest run in the next frame
// What the yielding command's own line still held, in its order: it goes back to the front of the
// ring, ahead of what was queued after that line.
static char* con_Deferred[FRAMECMD_SLOTS];
static i32 con_NumDeferred;

struct Alias {
    char* name;
    char* text;
};
static Alias con_Aliases[MAX_ALIASES];
static i32 con_NumAliases;

static i32 con_FrameHolds;     // ConFrameCommandHold objects alive
static i32 con_Nesting;        // depth of nested CON_StuffCmd calls
static i32 con_Depth;          // CON_StuffCmd and CON_ExecuteCommand calls in progress
static i32 con_ExecNesting;
static i32 con_CommandBudget;  // commands left for the current top-level line
static bool con_BudgetReported;
// Set once start-up has run userdef.cfg or installed the default bindings: a start-up that ends
// before then must not save over the player's file what it never read.
static bool con_UserDefsRead = false;

// Counts a call in progress; the count drops again also when a script error unwinds the frame.
struct DepthGuard {
    i32& count;
    explicit DepthGuard(i32& c) : count(c) { count++; }
    ~DepthGuard() { count--; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// A line that comes from outside the console (typed, bound, queued, the command line) gets a
// fresh budget; the commands it expands into share it.
static void StartLine() {
    if (con_Depth > 0) return;
    con_CommandBudget = MAX_COMMANDS_PER_LINE;
    con_BudgetReported = false;
}

static bool BudgetLeft() {
    if (con_CommandBudget > 0) return true;
    if (!con_BudgetReported) CON_Printf("Too many commands in one line, the rest is ignored.\n");
    con_BudgetReported = true;
    return false;
}

static char* ZoneCopy(const char* text, size_t len, const char* tag) {
    char* c = (char*)MM_Malloc((u32)len + 1, tag);
    memcpy(c, text, len);
    c[len] = 0;
    return c;
}

bool CON_RunningFrameCommands() { return con_RunningFrame; }

void CON_YieldFrame() {
    if (con_RunningFrame) con_FrameYielded = true;
}

static void AddFrameCommand(const char* line, const char* argument = nullptr) {
    if (con_FrameCmds[con_FrameWrite]) SYS_Error("AddFrameCommand:  Frame command isn't NULL.\n");
    if ((con_FrameWrite + 1) % FRAMECMD_SLOTS == con_FrameRead) {
        // A full ring refuses the command rather than ending the program.
        CON_Printf("AddFrameCommand:  Too many frame commands.\n");
        return;
    }
    con_FrameCmds[con_FrameWrite] = ZoneCopy(line, strlen(line), "framecmd");
    con_FrameArgs[con_FrameWrite] = argument ? ZoneCopy(argument, strlen(argument), "framecmd") : nullptr;
    con_FrameWrite = (con_FrameWrite + 1) % FRAMECMD_SLOTS;
}

// A frame command met after the frame yielded: it waits with the rest of its line.
static void DeferFrameCommand(const char* line) {
    if (con_NumDeferred == FRAMECMD_SLOTS) {
        CON_Printf("AddFrameCommand:  Too many frame commands.\n");
        return;
    }
    con_Deferred[con_NumDeferred++] = ZoneCopy(line, strlen(line), "framecmd");
}

// Puts the deferred commands in front of the ring's next slot, first one first.
static void RequeueDeferred() {
    for (i32 i = con_NumDeferred - 1; i >= 0; i--) {
        const i32 before = (con_FrameRead + FRAMECMD_SLOTS - 1) % FRAMECMD_SLOTS;
        if (before == con_FrameWrite || con_FrameCmds[before]) {
            CON_Printf("AddFrameCommand:  Too many frame commands.\n");
            MM_Free(con_Deferred[i]);
            continue;
        }
        con_FrameCmds[before] = con_Deferred[i];
        con_FrameArgs[before] = nullptr;
        con_FrameRead = before;
    }
    con_NumDeferred = 0;
}

void CON_QueueFrameCall(const char* command, const char* argument) {
    if (!command || !argument) SYS_Error("CON_QueueFrameCall:  NULL cmd\n");
    AddFrameCommand(command, argument);
}

// A queued call: the command's handler with exactly its name and the one argument.
static void RunFrameCall(char* command, char* argument) {
    ConCommand* c = CON_FindCommand(command);
    if (!c) {
        CON_Printf("Unknown command:  %s\n", command);
        return;
    }
    char* argv[3] = {command, argument, nullptr};
    c->handler(2, argv);
}

void CON_RunFrameCommands() {
    con_RunningFrame = true;
    con_FrameYielded = false;
    i32 end = con_FrameWrite;
    while (con_FrameRead != end && !con_FrameYielded) {
        char* cmd = con_FrameCmds[con_FrameRead];
        if (!cmd) {
            con_RunningFrame = false;
            SYS_Error("CON_RunFrameCommands:  NULL Frame command.\n");
        }
        // The slot is given up first: a command that abandons the frame is not run again.
        char* arg = con_FrameArgs[con_FrameRead];
        con_FrameCmds[con_FrameRead] = con_FrameArgs[con_FrameRead] = nullptr;
        con_FrameRead = (con_FrameRead + 1) % FRAMECMD_SLOTS;
        try {
            if (arg) RunFrameCall(cmd, arg);
            else CON_StuffCmd(cmd, 0);
        } catch (...) {
            RequeueDeferred();
            con_RunningFrame = false;
            MM_Free(cmd);
            if (arg) MM_Free(arg);
            throw;
        }
        RequeueDeferred();
        MM_Free(cmd);
        if (arg) MM_Free(arg);
    }
    con_RunningFrame = false;
}

static bool IsWait(const char* seg, size_t len) { return len == 4 && strncasecmp(seg, "wait", 4) == 0; }

static void RunSegment(const char* seg, size_t len, u8 echo) {
    char buf[CMDLINE_MAX + 1];
    if (len > CMDLINE_MAX) len = CMDLINE_MAX;
    memcpy(buf, seg, len);
    buf[len] = 0;
    CON_ExecuteCommand(buf, echo);
}

void CON_StuffCmd(const char* line, u8 echo) {
    if (!line) SYS_Error("CON_StuffCmd:  NULL cmd\n");
    StartLine();
    if (con_Nesting >= MAX_NESTING) {
        // Runaway recursion ends the whole line, so that loops around it stop too.
        if (!con_BudgetReported) CON_Printf("Commands nested too deeply, the rest is ignored: %.200s\n", line);
        con_CommandBudget = 0;
        con_BudgetReported = true;
        return;
    }
    DepthGuard depth(con_Depth), nesting(con_Nesting);
    bool inQuotes = false;
    const char* start = line;
    const char* p = line;
    for (; *p; p++) {
        if (*p == '"') inQuotes = !inQuotes;
        if (*p != ';' || inQuotes) continue;
        size_t len = (size_t)(p - start);
        if (IsWait(start, len)) {
            // After a yield the wait itself waits too, so that what follows it still runs a frame
            // after the commands before it.
            if (p[1] && con_RunningFrame && con_FrameYielded) DeferFrameCommand(start);
            else if (p[1]) AddFrameCommand(p + 1);
            return;
        }
        RunSegment(start, len, echo);
        start = p + 1;
    }
    size_t len = (size_t)(p - start);
    if (len && !IsWait(start, len)) RunSegment(start, len, echo);
}

// Splits a command into at most nine tokens; quotes stay part of their token.
static i32 Tokenize(char* buf, char** argv) {
    i32 argc = 0;
    u8* p = (u8*)buf;
    while (argc < MAX_TOKENS) {
        while (*p && (*p <= 32 || *p >= 128)) p++;
        if (!*p) break;
        argv[argc++] = (char*)p;
        bool inQuotes = false;
        while (*p) {
            if (*p == '"') inQuotes = !inQuotes;
            else if ((*p == ' ' || *p == '\n') && !inQuotes) break;
            p++;
        }
        if (!*p) break;
        *p++ = 0;
    }
    return argc;
}

// Decimal text as atof reads it, but without the hexadecimal, infinity and NaN forms: a token that
// does not start with a decimal number gives 0.
static f32 DecimalValue(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= 9 && *p <= 13)) p++;
    const char* start = p;
    if (*p == '+' || *p == '-') p++;
    i32 digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) digits++;
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9'; p++) digits++;
    if (!digits) return 0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') e++;
            p = e;
        }
    }
    char number[CMDLINE_MAX + 1];
    size_t n = (size_t)(p - start);
    if (n > CMDLINE_MAX) n = CMDLINE_MAX;
    memcpy(number, start, n);
    number[n] = 0;
    return (f32)strtod(number, nullptr);
}

static void ShowVariable(const ConVar* v) {
    if (v->text) CON_Printf("%s = %s\n", v->name, v->text);
    else if (v->clamped) CON_Printf("%s = %g [%.2f, %.2f]\n", v->name, v->value, v->minValue, v->maxValue);
    else CON_Printf("%s = %g\n", v->name, v->value);
}

// Copies at most limit characters of tok, leaving out its double quotes; returns the length kept.
static size_t CopyWithoutQuotes(char* out, const char* tok, size_t limit) {
    size_t n = 0;
    for (size_t i = 0; i < limit && tok[i]; i++)
        if (tok[i] != '"') out[n++] = tok[i];
    out[n] = 0;
    return n;
}

static void SetVariableFromToken(ConVar* v, const char* tok) {
    if (v->text) {
        MM_Free(v->text);
        size_t tokLen = strlen(tok);
        if (v->clamped && (i32)v->maxValue >= 1) {
            size_t size = (size_t)(i32)v->maxValue;
            v->text = (char*)MM_Malloc((u32)size, "varstring");
            CopyWithoutQuotes(v->text, tok, size - 1);
        } else {
            v->text = (char*)MM_Malloc((u32)tokLen + 1, "varstring");
            if (CopyWithoutQuotes(v->text, tok, tokLen) == 0) {
                MM_Free(v->text);
                v->text = ZoneCopy("Default", 7, "varstring");
            }
        }
    } else {
        f32 value;
        if (!strcasecmp(tok, "on")) value = 1;
        else if (!strcasecmp(tok, "off")) value = 0;
        else if (!strcasecmp(tok, "tog")) value = v->value == 0 ? 1.0f : 0.0f;
        else if (tok[0] == '+') value = v->value + DecimalValue(tok + 1);
        else value = DecimalValue(tok);
        // A value beyond the float range would be saved as "inf" or "nan" and read back as 0.
        if (!std::isfinite(value)) {
            CON_Printf("%s: %s is out of range, %g kept\n", v->name, tok, v->value);
            return;
        }
        if (v->clamped) {
            if (value > v->maxValue) value = v->maxValue;
            else if (value < v->minValue) value = v->minValue;
        }
        v->value = value;
    }
    if (v->callback) v->callback(v);
}

static Alias* FindAlias(const char* name) {
    for (i32 i = 0; i < con_NumAliases; i++)
        if (!strcasecmp(con_Aliases[i].name, name)) return &con_Aliases[i];
    return nullptr;
}

void CON_ExecuteCommand(const char* command, u8 echo) {
    if (echo) CON_Printf("%s\n", command);
    StartLine();
    DepthGuard depth(con_Depth);
    if (!BudgetLeft()) return;
    con_CommandBudget--;

    char buf[CMDLINE_MAX + 1];
    COM_StrCopy(buf, command, sizeof(buf));
    char* argv[MAX_TOKENS + 1];
    i32 argc = Tokenize(buf, argv);
    if (argc == 0) return;
    argv[argc] = nullptr;

    if (ConCommand* c = CON_FindCommand(argv[0])) {
        if (c->flags && con_RunningFrame && con_FrameHolds > 0) {
            CON_Printf("%s waits for the next frame: a level is starting\n", argv[0]);
            AddFrameCommand(command);
        } else if (c->flags && con_RunningFrame && con_FrameYielded) {
            DeferFrameCommand(command);
        } else if (c->flags && !con_RunningFrame) {
            AddFrameCommand(command);
        } else {
            c->handler(argc, argv);
        }
        CON_MoveCommandToFront(c);
        return;
    }
    if (ConVar* v = CON_FindVariable(argv[0])) {
        CON_MoveVarToFront(v);
        if (argc == 1) ShowVariable(v);
        else SetVariableFromToken(v, argv[1]);
        return;
    }
    if (Alias* a = FindAlias(argv[0])) {
        CON_StuffCmd(a->text, 0);
        return;
    }
    CON_Printf("Unknown command:  %s\n", command);
}

// Joins argv[first..] with single blanks into out (at most CMDLINE_MAX characters).
static void JoinTokens(char* out, i32 first, i32 argc, char** argv) {
    size_t n = 0;
    out[0] = 0;
    for (i32 i = first; i < argc; i++) {
        if (i > first && n < CMDLINE_MAX) out[n++] = ' ';
        for (const char* s = argv[i]; *s && n < CMDLINE_MAX; s++) out[n++] = *s;
    }
    out[n] = 0;
}

static f32 OperandValue(const char* tok) {
    f32 v = DecimalValue(tok);
    if (v != 0) return v;
    ConVar* var = CON_FindVariable(tok);
    return var && !var->text ? var->value : 0;
}

void CON_HelpCmd(i32 argc, char** argv) {
    const char* prefix = argc > 1 ? argv[1] : "";
    size_t len = strlen(prefix);
    CON_Printf("======== CONSOLE COMMANDS ========\n");
    for (ConCommand* c = con_CmdList; c; c = c->next)
        if (!strncasecmp(c->name, prefix, len)) CON_Printf("    %s\n", c->name);
    CON_Printf("======== CONSOLE VARIABLES ========\n");
    for (ConVar* v = con_VarList; v; v = v->next) {
        if (strncasecmp(v->name, prefix, len)) continue;
        if (v->text) CON_Printf("    %s (%s)\n", v->name, v->text);
        else CON_Printf("    %s (%g)\n", v->name, v->value);
    }
}

void CON_ExecCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("    usage:  EXEC <filename>\n");
        return;
    }
    if (con_ExecNesting >= MAX_EXEC_NESTING) {
        CON_Printf("Unable to EXEC %s: files nested too deeply\n", argv[1]);
        return;
    }
    if (!SC_Open(argv[1], 0)) {
        CON_Printf("Unable to EXEC %s\n", argv[1]);
        return;
    }
    con_ExecNesting++;
    try {
        // The first token of the next line is kept here, not with an unget: a nested exec reuses the
        // tokenizer's token buffer.
        char pending[512];
        bool havePending = SC_GetString();
        if (havePending) COM_StrCopy(pending, sc_String, sizeof(pending));
        while (havePending) {
            char line[CMDLINE_MAX + 1];
            COM_StrCopy(line, pending, sizeof(line));
            size_t n = strlen(line);
            havePending = false;
            while (SC_GetString()) {
                if (sc_Crossed) {
                    COM_StrCopy(pending, sc_String, sizeof(pending));
                    havePending = true;
                    break;
                }
                if (n < CMDLINE_MAX) line[n++] = ' ';
                for (const char* s = sc_String; *s && n < CMDLINE_MAX; s++) line[n++] = *s;
                line[n] = 0;
            }
            CON_StuffCmd(line, 0);
        }
    } catch (...) {
        // A script error abandoning the frame must not leave the file open.
        con_ExecNesting--;
        SC_Close();
        throw;
    }
    SC_Close();
    con_ExecNesting--;
}

void CON_AliasCmd(i32 argc, char** argv) {
    if (argc < 3) {
        CON_Printf("usage:  ALIAS \"<console commands>\"\n");
        return;
    }
    Alias* a = FindAlias(argv[1]);
    if (!a) {
        if (con_NumAliases >= MAX_ALIASES) {
            CON_Printf("Max Number of ALIASES reached.\n");
            return;
        }
        a = &con_Aliases[con_NumAliases++];
    } else {
        // The whole entry is replaced: a redefinition in other letter case shows its own spelling.
        MM_Free(a->name);
        MM_Free(a->text);
    }
    a->name = ZoneCopy(argv[1], strlen(argv[1]), "aliasname");
    a->text = ZoneCopy(argv[2], strlen(argv[2]), "alias");
    for (char* s = a->text; *s; s++)
        if (*s == '"') *s = ' ';
}

void CON_AliasListCmd(i32, char**) {
    CON_Printf("\nALIAS LIST\n===========================\n");
    for (i32 i = 0; i < con_NumAliases; i++) CON_Printf("   %s:  %s\n", con_Aliases[i].name, con_Aliases[i].text);
    CON_Printf("\n");
}

void CON_EchoCmd(i32 argc, char** argv) {
    // The joined text and its newline hold at most 255 characters; the quotes are left out after.
    char text[CMDLINE_MAX + 1];
    JoinTokens(text, 1, argc, argv);
    size_t len = strlen(text);
    if (len > CMDLINE_MAX - 1) len = CMDLINE_MAX - 1;
    text[len] = '\n';
    text[len + 1] = 0;
    char out[CMDLINE_MAX + 1];
    CopyWithoutQuotes(out, text, sizeof(out) - 1);
    CON_Print(out);
}

void CON_IfCmd(i32 argc, char** argv) {
    if (argc < 5) {
        CON_Printf("Usage:  IF (expr) (rel) (exp) (commands)\n");
        CON_Printf("(expr):either a variable or float value\n");
        CON_Printf("(rel):one of ==, !=, >, <, >=, <=\n");
        CON_Printf("Relations have a 0.0001 margin of equality\n");
        return;
    }
    f32 a = OperandValue(argv[1]);
    f32 b = OperandValue(argv[3]);
    const char* rel = argv[2];
    f32 d = a - b;
    bool holds;
    if (!strcmp(rel, "==")) holds = d > -0.0001f && d < 0.0001f;
    else if (!strcmp(rel, "!=")) holds = d <= -0.0001f || d >= 0.0001f;
    else if (!strcmp(rel, ">=")) holds = a >= b - 0.0001f;
    else if (!strcmp(rel, "<=")) holds = a <= b + 0.0001f;
    else if (!strcmp(rel, ">")) holds = a > b + 0.0001f;
    else if (!strcmp(rel, "<")) holds = a < b - 0.0001f;
    else {
        CON_Printf("Invalid relation \"%s\"\n", rel);
        return;
    }
    if (!holds) return;
    char cmd[CMDLINE_MAX + 1];
    JoinTokens(cmd, 4, argc, argv);
    CON_StuffCmd(cmd, 0);
}

void CON_LoopCmd(i32 argc, char** argv) {
    if (argc < 3) {
        CON_Printf("Usage:  LOOP (expr) (commands)\n");
        CON_Printf("(expr):either a variable or float value\n");
        CON_Printf("Executes the commands (expr) times.\n");
        return;
    }
    f32 value = OperandValue(argv[1]);
    if (!std::isfinite(value)) return;
    f64 count = std::nearbyint((f64)value);
    char cmd[CMDLINE_MAX + 1];
    JoinTokens(cmd, 2, argc, argv);
    for (f64 i = 0; i < count && BudgetLeft(); i++) CON_StuffCmd(cmd, 0);
}

ConFrameCommandHold::ConFrameCommandHold() { con_FrameHolds++; }
ConFrameCommandHold::~ConFrameCommandHold() {
    if (con_FrameHolds > 0) con_FrameHolds--;
}

void CON_InitExec() {
    for (i32 i = 0; i < FRAMECMD_SLOTS; i++) con_FrameCmds[i] = con_FrameArgs[i] = nullptr;
    con_FrameWrite = con_FrameRead = 0;
    con_RunningFrame = con_FrameYielded = false;
    con_NumDeferred = 0;
    con_NumAliases = 0;
    con_Nesting = con_Depth = con_ExecNesting = 0;
    con_FrameHolds = 0;
    con_CommandBudget = MAX_COMMANDS_PER_LINE;
    con_UserDefsRead = false;
}

void CON_ExecCommandLine() {
    for (i32 i = 0; i < com_argc; i++) {
        if (com_argv[i][0] != '+') continue;
        char cmd[128];
        if (i + 1 < com_argc) snprintf(cmd, sizeof(cmd), "%s %s", com_argv[i] + 1, com_argv[i + 1]);
        else snprintf(cmd, sizeof(cmd), "%s", com_argv[i] + 1);
        CON_ExecuteCommand(cmd, 0);
    }
}

static void UserDefsPath(char* out, size_t size) { snprintf(out, size, "%s\\userdef.cfg", RES_GameDir()); }

static constexpr size_t SAVED_BINDING = 199;   // characters of a binding that are saved
static constexpr size_t USERDEFS_MAXOLD = 1 << 20;   // of an old file, the part whose lines are kept

static void AppendLine(std::string& out, const char* fmt, ...) CINDER_PRINTF(2, 3);
static void AppendLine(std::string& out, const char* fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        size_t at = out.size();
        out.resize(at + (size_t)n + 1);
        vsnprintf(&out[at], (size_t)n + 1, fmt, again);
        out.resize(at + (size_t)n);
    }
    va_end(again);
}

// At most limit characters of a saved value, kept on its line: control characters (a line break
// that a script put in) become blanks, and so do the quotes of a value written in quotes.
static std::string OneLine(const char* text, size_t limit, bool quoted) {
    std::string s(text, strnlen(text, limit));
    for (char& c : s)
        if ((u8)c < 32 || (quoted && c == '"')) c = ' ';
    return s;
}

// A binding is saved so that it reads back as one whole line: the blanks that stood for quotes at
// its ends become quotes again, and a quote left open (by the cut to the saved length, or by the
// binding itself) is closed, so that the next line is not read into it.
static void AppendBinding(std::string& out, const char* prefix, const char* text) {
    std::string b = OneLine(text, SAVED_BINDING, false);
    if (!b.empty() && b.find(' ') != std::string::npos) {
        if (b.front() == ' ') b.front() = '"';
        if (b.back() == ' ') b.back() = '"';
    }
    if (std::count(b.begin(), b.end(), '"') % 2) b += '"';
    AppendLine(out, "%s %s\n", prefix, b.c_str());
}

// Whether a text reads back from the file as one token only in quotes: the file's tokenizer splits at
// blanks, control characters and bytes from 128 up, and takes ';' for a comment.
static bool NeedsQuotes(const char* text) {
    for (const u8* p = (const u8*)text; *p; p++)
        if (*p <= 32 || *p >= 128 || *p == ';') return true;
    return false;
}

// The lines of the old file that set a name this run never registered (a module left out, as the
// sound layer with -nosound): they are written again as they stood, so that the setting survives.
static void AppendUnregistered(std::string& out, const char* path) {
    // Read without the zone: the save also runs in the shutdown after a fatal error.
    u64 fileSize = 0;
    i32 fd = PLAT_OpenRead(path, &fileSize);
    if (fd < 0) return;
    std::string old(fileSize < USERDEFS_MAXOLD ? (size_t)fileSize : USERDEFS_MAXOLD, '\0');
    i32 size = old.empty() ? 0 : PLAT_Read(fd, old.data(), (i32)old.size());
    PLAT_Close(fd);
    if (size <= 0) return;
    const char* text = old.data();
    for (i32 at = 0; at < size;) {
        i32 end = at;
        while (end < size && text[end] != '\n') end++;
        // Judged as it would be written: control characters become blanks.
        i32 stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
        std::string line = OneLine(std::string(text + at, (size_t)(stop - at)).c_str(), SIZE_MAX, false);
        at = end + 1;
        // The first word as the executor takes it; a line of several commands (or a comment) is no setting.
        size_t start = 0;
        while (start < line.size() && ((u8)line[start] <= 32 || (u8)line[start] >= 128)) start++;
        // A quote left open would take the lines after it into its token.
        if (start == line.size() || line.find(';') != std::string::npos || std::count(line.begin(), line.end(), '"') % 2)
            continue;
        size_t stopWord = start;
        while (stopWord < line.size() && (u8)line[stopWord] > 32 && (u8)line[stopWord] < 128) stopWord++;
        std::string word = line.substr(start, stopWord - start);
        bool binding = !strcasecmp(word.c_str(), "bind") ||
                       ((!strncasecmp(word.c_str(), "mouse", 5) || !strncasecmp(word.c_str(), "joy", 3)) &&
                        isdigit((u8)word.back()));
        if (binding || word.find('"') != std::string::npos || CON_NameExists(word.c_str()) || FindAlias(word.c_str()))
            continue;
        out += line;
        out += '\n';
    }
}

void CON_SaveUserDefs() {
    if (!con_UserDefsRead) return;
    char path[512], why[256];
    UserDefsPath(path, sizeof(path));
    std::string text;
    for (ConVar* v = con_VarList; v; v = v->next) {
        if (!v->flags) continue;
        // A text with a blank or a ';' stands in quotes, or it would come back as its first word.
        if (!v->text) AppendLine(text, "%s %g\n", v->name, v->value);
        else if (!strcmp(v->name, "name") || !strcmp(v->name, "hostname") || NeedsQuotes(v->text))
            AppendLine(text, "%s \"%s\"\n", v->name, OneLine(v->text, SIZE_MAX, true).c_str());
        else AppendLine(text, "%s %s\n", v->name, OneLine(v->text, SIZE_MAX, false).c_str());
    }
    AppendUnregistered(text, path);
    char prefix[64];
    for (i32 k = 0; k < 256; k++) {
        if (!key_Bindings[k]) continue;
        const char* name = KEY_NameForKey(k);
        if (name) snprintf(prefix, sizeof(prefix), "bind %s", name);
        else snprintf(prefix, sizeof(prefix), "bind %c", (char)k);
        AppendBinding(text, prefix, key_Bindings[k]);
    }
    for (i32 b = 0; b < 3; b++) {
        if (!in_MouseBindings[b]) continue;
        snprintf(prefix, sizeof(prefix), "mouse%d", b + 1);
        AppendBinding(text, prefix, in_MouseBindings[b]);
    }
    for (i32 b = 0; b < 9; b++) {
        if (!in_JoyBindings[b]) continue;
        snprintf(prefix, sizeof(prefix), "joy%d", b + 1);
        AppendBinding(text, prefix, in_JoyBindings[b]);
    }
    if (!PLAT_ReplaceFile(path, text.data(), text.size(), why, sizeof(why)))
        SYS_Printf("Unable to save userdefs: %s (%s)\n", path, why);
}

void CON_ExecUserDefs() {
    char path[512];
    UserDefsPath(path, sizeof(path));
    if (DISK_FileExists(path)) {
        // Run directly, not as a console line: a game directory may hold blanks or ';'.
        char cmd[] = "exec";
        char* argv[] = {cmd, path, nullptr};
        CON_ExecCmd(2, argv);
    } else {
        MNU_DefaultBindings();
    }
    con_UserDefsRead = true;
}
