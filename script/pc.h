// The script interpreter's entry points used by the engine core.
#pragma once
#include "core/types.h"

struct Actor;

void PC_Init();
[[noreturn]] void PC_Error(const char* fmt, ...) CINDER_PRINTF(1, 2);
void PC_PostMessage(Actor* target, i32 message, f32 p1, f32 p2, f32 p3, f32 p4);
const char* PC_GetString(i32 index);
void PC_RunService(i32 actorIndex, const char* service);
i32 PC_FindString(const char* text);
i32 PC_FindStringExact(const char* text);
