// The text-script tokenizer. One script is current; opening another pushes it on a stack.
#include "core/sc_script.h"
#include <strings.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/common.h"
#include "core/res.h"
#include "core/zone.h"
#include "host/sys.h"

static char sc_Token[SC_MAXTOKEN + 1];
char* sc_String = sc_Token;
i32 sc_Number;
f32 sc_Float;
i32 sc_Line;
u8 sc_End;
u8 sc_Crossed;

static char sc_ScriptName[128];
static u8* sc_Buffer;
static i32 sc_Size;
static i32 sc_Pos;
static u8 sc_UnGetFlag;
static u8 sc_KeepQuotes = 1;
static u8 sc_Opened;

// An enclosing script. The current token and the quote mode are kept too: a nested script (an
// exec inside exec) must not leave its last token in place of the one the outer reader ungot.
struct TextScriptState {
    i32 number;
    i32 line;
    u8 end;
    u8 crossed;
    u8 unget;
    u8 keepQuotes;
    i32 pos;
    u8* buffer;
    i32 size;
    char name[128];
    char token[SC_MAXTOKEN + 1];
};
static TextScriptState sc_Stack[SC_STACKSIZE];
static i32 sc_StackIndex;

bool SC_IsOpen() { return sc_Opened != 0; }

static void PushScript() {
    if (sc_StackIndex >= SC_STACKSIZE) SYS_Error("PushScript:  ScriptStackIndex >= SCRIPTSTACKSIZE\n");
    TextScriptState& s = sc_Stack[sc_StackIndex++];
    s.number = sc_Number;
    s.line = sc_Line;
    s.end = sc_End;
    s.crossed = sc_Crossed;
    s.unget = sc_UnGetFlag;
    s.keepQuotes = sc_KeepQuotes;
    s.pos = sc_Pos;
    s.buffer = sc_Buffer;
    s.size = sc_Size;
    memcpy(s.name, sc_ScriptName, sizeof(s.name));
    memcpy(s.token, sc_Token, sizeof(s.token));
}

static void PopScript() {
    TextScriptState& s = sc_Stack[--sc_StackIndex];
    sc_Number = s.number;
    sc_Line = s.line;
    sc_End = s.end;
    sc_Crossed = s.crossed;
    sc_UnGetFlag = s.unget;
    sc_KeepQuotes = s.keepQuotes;
    sc_Pos = s.pos;
    sc_Buffer = s.buffer;
    sc_Size = s.size;
    memcpy(sc_ScriptName, s.name, sizeof(sc_ScriptName));
    memcpy(sc_Token, s.token, sizeof(sc_Token));
    sc_Opened = 1;
}

i32 SC_Open(const char* name, u8 throughResources) {
    bool pushed = false;
    if (sc_Opened) {
        PushScript();
        pushed = true;
    }
    COM_StrCopy(sc_ScriptName, name, sizeof(sc_ScriptName));
    void* data = nullptr;
    i32 size = DISK_LoadToZone(name, &data, throughResources);
    if (size < 0) {
        if (pushed) PopScript();
        else sc_Opened = 0;
        return 0;
    }
    sc_Buffer = (u8*)data;
    sc_Size = size;
    sc_Pos = 0;
    sc_Line = 1;
    sc_End = 0;
    sc_Crossed = 0;
    sc_KeepQuotes = 1;
    sc_UnGetFlag = 0;
    sc_Opened = 1;
    return 1;
}

void SC_Close() {
    if (!sc_Opened) return;
    if (sc_Buffer) MM_Free(sc_Buffer);
    sc_Buffer = nullptr;
    sc_Opened = 0;
    if (sc_StackIndex > 0) PopScript();
}

void SC_Rewind() {
    sc_Pos = 0;
    sc_Line = 1;
    sc_End = 0;
    sc_UnGetFlag = 0;
}

static void CheckOpen() {
    if (!sc_Opened) SYS_Error("SC_ call before SC_Open().");
}

bool SC_GetString() {
    CheckOpen();
    if (sc_UnGetFlag) {
        sc_UnGetFlag = 0;
        return true;
    }
    sc_Crossed = 0;
    // Blanks, control and high bytes separate tokens; ';' runs a comment to the end of the line.
    for (;;) {
        if (sc_Pos >= sc_Size) {
            sc_End = 1;
            return false;
        }
        u8 c = sc_Buffer[sc_Pos];
        if (c <= 32 || c >= 128) {
            if (c == '\n') {
                sc_Line++;
                sc_Crossed = 1;
            }
            sc_Pos++;
        } else if (c == ';') {
            while (sc_Pos < sc_Size && sc_Buffer[sc_Pos] != '\n') sc_Pos++;
        } else {
            break;
        }
    }
    i32 len = 0;
    if (sc_Buffer[sc_Pos] == '"') {
        sc_Pos++;
        if (sc_KeepQuotes) sc_Token[len++] = '"';
        while (sc_Pos < sc_Size && sc_Buffer[sc_Pos] != '"' && len < SC_MAXTOKEN)
            sc_Token[len++] = (char)sc_Buffer[sc_Pos++];
        if (sc_Pos < sc_Size && sc_Buffer[sc_Pos] == '"') {
            if (sc_KeepQuotes && len < SC_MAXTOKEN) sc_Token[len++] = '"';
            sc_Pos++;
        }
    } else {
        while (sc_Pos < sc_Size && len < SC_MAXTOKEN) {
            u8 c = sc_Buffer[sc_Pos];
            if (c < 33 || c > 127 || c == ';') break;
            sc_Token[len++] = (char)c;
            sc_Pos++;
        }
    }
    sc_Token[len] = 0;
    return true;
}

bool SC_GetStringNoQuotes() {
    sc_KeepQuotes = 0;
    return SC_GetString();
}

void SC_MustGetString() {
    sc_KeepQuotes = 1;
    if (!SC_GetString()) SC_ScriptError("Missing string.");
}

void SC_MustGetStringNoQuotes() {
    sc_KeepQuotes = 0;
    if (!SC_GetString()) SC_ScriptError("Missing string.");
    sc_KeepQuotes = 1;
}

void SC_MustGetStringName(const char* expected) {
    SC_MustGetString();
    if (!SC_Compare(expected)) {
        char msg[600];
        snprintf(msg, sizeof(msg), "Missing '%s'", expected);
        SC_ScriptError(msg);
    }
}

bool SC_ParseNumber(const char* text, i32* value) {
    if (!text[0]) return false;
    char* stop = nullptr;
    errno = 0;
    long long v = strtoll(text, &stop, 0);
    if (*stop) return false;
    // Out of range saturates, as a 32-bit conversion would.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = (i32)v;
    return true;
}

bool SC_GetNumber() {
    if (!SC_GetString()) return false;
    if (!SC_ParseNumber(sc_String, &sc_Number))
        SYS_Error("SC_GetNumber: Bad numeric constant \"%s\".\nScript %s, Line %d", sc_String, sc_ScriptName,
                  sc_Line);
    return true;
}

void SC_MustGetNumber() {
    if (!SC_GetNumber()) SC_ScriptError("Missing integer.");
}

bool SC_GetFloat() {
    CheckOpen();
    if (!SC_GetString()) return false;
    char* stop = nullptr;
    double v = strtod(sc_String, &stop);
    // Infinities and NaNs are no decimal numbers; they must not reach the game's arithmetic.
    if (!sc_String[0] || *stop || !std::isfinite((f32)v)) SC_ScriptError("SC_GetFloat: Bad numeric constant\n");
    sc_Float = (f32)v;
    return true;
}

void SC_MustGetFloat() {
    if (!SC_GetFloat()) SC_ScriptError("Missing float.\n");
}

void SC_UnGet() { sc_UnGetFlag = 1; }

i32 SC_MatchString(const char** list) {
    for (i32 i = 0; list[i]; i++)
        if (SC_Compare(list[i])) return i;
    return -1;
}

i32 SC_MustMatchString(const char** list) {
    i32 i = SC_MatchString(list);
    if (i == -1) SC_ScriptError(nullptr);
    return i;
}

bool SC_Compare(const char* text) { return strcasecmp(text, sc_String) == 0; }

void SC_ScriptError(const char* message) {
    SYS_Error("Script error, \"%s\" line %d: %s", sc_ScriptName, sc_Line, message ? message : "Bad syntax.");
}
