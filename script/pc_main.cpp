// Script interpreter: start-up and the services the engine calls. The virtual machine itself comes
// with the game simulation; until then no script file is loaded and no service runs.
#include "script/pc.h"
#include <cstdarg>
#include <cstdio>
#include "core/console.h"
#include "host/sys.h"
#include "server/server.h"

void PC_Init() {}

void PC_Error(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    CON_Printf("%s", text);
    SV_Shutdown();
    throw ScriptErrorUnwind{};
}

void PC_PostMessage(Actor*, i32, f32, f32, f32, f32) {}
const char* PC_GetString(i32) { return ""; }
void PC_RunService(i32, const char* service) { CON_Printf("Service (%s) not found.", service); }
i32 PC_FindString(const char*) { return 0; }
i32 PC_FindStringExact(const char*) { return 0; }
