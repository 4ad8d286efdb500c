// The server. Sessions, message handling and game rules come with the networking issue; until then
// no server can start, so `map` and friends report that the server could not be started.
#include "server/server.h"
#include <cstdlib>
#include <cstring>
#include "core/console.h"
#include "net/net.h"
#include "host/sys.h"

u8 sv_Active = 0;
u8 sv_Paused = 0;
ServerInfo sv_Info;

ConVar sv_SpawnWorldActors;

void SV_Init() { CON_AddVariable(&sv_SpawnWorldActors, "sv_SpawnWorldActors", 1, 0); }
void SV_HandleMsgs() {}
void SV_UpdateCameras() {}
void SV_Frame() {}
bool SV_Start() {
    SYS_Printf("couldn't create session\n");
    return false;
}
i32 SV_SpawnServer(const char* map) {
    CON_Printf("Unable to spawn server:  %s", map);
    return 0;
}
bool SV_Shutdown() {
    sv_Active = 0;
    return true;
}
void SV_Disconnect() { SV_Shutdown(); }
void SV_TogglePause() {
    if (sv_Active) sv_Paused = !sv_Paused;
}
void SV_SendShowScores(i32) {}

void SV_Text(i32, f32, i32, i32, const char*) {}

void SV_QueueMessage(i32 slot, u32 node, MsgBuffer* buf, u8 flags) {
    NetMsg m{slot, node, flags, nullptr, (u32)buf->size};
    m.data = (u8*)malloc(m.size ? m.size : 1);
    memcpy(m.data, buf->base + buf->cursor, m.size);
    NET_QueueServerMsg(&m);
}
