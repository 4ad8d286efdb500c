// The text-script tokenizer: whole files read token by token, with a stack of enclosing scripts.
#pragma once
#include "core/types.h"

extern char* sc_String;
extern i32 sc_Number;
extern f32 sc_Float;
extern i32 sc_Line;
extern u8 sc_End;
extern u8 sc_Crossed;

constexpr i32 SC_MAXTOKEN = 511;      // characters of one token
constexpr i32 SC_STACKSIZE = 32;      // enclosing scripts kept while another is open

i32 SC_Open(const char* name, u8 throughResources);
void SC_Close();
void SC_Rewind();
bool SC_GetString();
bool SC_GetStringNoQuotes();
void SC_MustGetString();
void SC_MustGetStringNoQuotes();
void SC_MustGetStringName(const char* expected);
bool SC_GetNumber();
void SC_MustGetNumber();
bool SC_GetFloat();
void SC_MustGetFloat();
void SC_UnGet();
i32 SC_MatchString(const char** list);
i32 SC_MustMatchString(const char** list);
bool SC_Compare(const char* text);
[[noreturn]] void SC_ScriptError(const char* message);

// Converts a token as an integer the way SC_GetNumber does (0x hexadecimal, leading 0 octal);
// false when the text is not wholly a number. For readers that refuse a bad value instead of
// ending the program.
bool SC_ParseNumber(const char* text, i32* value);
// Whether a script is open (for callers that must not call SC_ reads otherwise).
bool SC_IsOpen();

// String tables.
enum TextFile : i32 {
    TXT_CREDITS = 0, TXT_MENU, TXT_PDDWEAP, TXT_PDDITEM, TXT_PDDARMOR, TXT_PDDENEMY, TXT_PDDLINK, TXT_PDD,
    TXT_NUMFILES
};
constexpr i32 TXT_MAXID = 500;

void TXT_LoadStrings();
const char* TXT_GetString(i32 file, i32 id);
