// The client. Message handling, smoothing and the level start come with the networking issue.
#include "client/client.h"
#include <cstdlib>
#include <cstring>
#include "core/console.h"
#include "net/net.h"
#include "render/render.h"

u32 cl_Active = 0;
u8 cl_Paused = 0;
u8 cl_MoviePlaying = 0;
u8 demo_Playing = 0;
ClientActor* cl_Actors = nullptr;
StatusInfo* cl_Status = nullptr;
ClientActorExtra* cl_ActorExtras = nullptr;
char cl_MusicFile[128];
i32 cl_CDTrack = 0;

void CL_Init() { CL_InitDeadReckon(); }
void CL_HandleMsgs() {}
void CL_SendMove() {}
void CL_StartLevel() {
    CL_ClearEffects();
    RV_InitParticles();
}
bool CL_Connect(i32, i32) {
    CON_Printf("Connection not available\n");
    return false;
}
void CL_SendLeave() {}
void CL_ForceDisconnect() {}
void CL_Disconnect() {
    CL_ClearEffects();
    cl_Active = 0;
}
void CL_SendPauseRequest() {}
void CL_SmoothActors() {}
void CL_SmoothToPosition(i32, const f32*) {}

void CL_QueueMessage(i32 slot, u32 node, MsgBuffer* buf, u8 flags) {
    NetMsg m{slot, node, flags, nullptr, (u32)buf->size};
    m.data = (u8*)malloc(m.size ? m.size : 1);
    memcpy(m.data, buf->base + buf->cursor, m.size);
    NET_QueueClientMsg(&m);
}
