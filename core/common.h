// Command-line switches, file-name extensions, the random table and screenshots.
#pragma once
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

// Bounded copy that always terminates (dst holds size bytes).
void COM_StrCopy(char* dst, const char* src, size_t size);
