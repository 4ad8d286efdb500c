// The text-script tokenizer. One script is current; opening another pushes it on a stack.
#include "core/sc_script.h"
#include <strings.h>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/common.h"
#include "core/res.h"
#include "core/zone.h"
#include "core/error.h"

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

// The bases are spelled out rather than left to strtol, whose newer C libraries also take a 0b
// prefix: decimal, 0x or 0X hexadecimal, a leading 0 octal, after blanks and a sign as strtol takes
// them. Out of range saturates, as a 32-bit conversion does.
bool SC_ParseNumber(const char* text, i32* value) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    i32 base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    if (!*p) return false;
    i64 v = 0;
    for (; *p; p++) {
        i32 digit;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        else return false;
        if (digit >= base) return false;
        if (v <= (i64)INT_MAX + 1) v = v * base + digit;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = (i32)v;
    return true;
}

// A decimal number: digits with an optional point and fraction, an optional exponent; blanks and
// a sign before it as strtod takes them. No hexadecimal, infinity or NaN spellings.
static bool IsDecimal(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    if (*p == '-' || *p == '+') p++;
    bool digits = false;
    while (*p >= '0' && *p <= '9') p++, digits = true;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, digits = true;
    }
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '-' || *p == '+') p++;
        if (!(*p >= '0' && *p <= '9')) return false;
        while (*p >= '0' && *p <= '9') p++;
    }
    return *p == 0;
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
    // Infinities and NaNs are no decimal numbers; they must not reach the game's arithmetic.
    double v = IsDecimal(sc_String) ? strtod(sc_String, nullptr) : NAN;
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) SC_ScriptError("SC_GetFloat: Bad numeric constant\n");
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
