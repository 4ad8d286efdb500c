// Command-line switches, file-name extensions, the random table and screenshots.
#pragma once
#include <cstdarg>
#include <cstddef>
#include "core/types.h"

extern i32 com_argc;
extern char** com_argv;

void COM_InitArgv(i32 argc, char** argv);
i32 COM_CheckParm(const char* parm);
void COM_DefaultExtension(char* path, const char* ext);
void COM_ForceExtension(char* path, const char* ext);

i32 M_Random();
f32 M_FRandom();
i32 M_GetRandomIndex();
void M_SetRandomIndex(i32 index);
void M_ScreenShot(i32 argc, char** argv);
// A PCX image of 8-bit rows and a 768-byte palette into buf (width x height x 2 + 1000 bytes); its length.
u32 M_EncodePCX(u8* buf, i32 width, i32 height, u8* const* rows, const u8* palette);

// Bounded copy that always terminates (dst holds size bytes).
void COM_StrCopy(char* dst, const char* src, size_t size);
// Formats into out (size bytes, at least 2). A text too long for it is cut, and the cut text still ends with the
// line feed the whole text ends with, so that the next line printed starts a line of its own. Gives the length
// kept in out.
size_t COM_VFormatLine(char* out, size_t size, const char* fmt, va_list ap);

// Names from files, datagrams and scripts that reach a path or a console line. A plain name has 1 to
// maxLength characters and no separator, drive colon or parent step: it stays in its folder. A word
// is letters, digits, '_' and '-' alone: it stays one argument of a command.
bool COM_IsPlainName(const char* name, size_t maxLength);
bool COM_IsWord(const char* name, size_t maxLength);
