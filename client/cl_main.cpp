// The client. Message handling, smoothing and the level start come with the networking issue.
#include "client/client.h"
#include "core/console.h"
#include "render/render.h"

u32 cl_Active = 0;
u8 cl_Paused = 0;
u8 cl_MoviePlaying = 0;
u8 demo_Playing = 0;
ClientActor* cl_Actors = nullptr;
char cl_MusicFile[128];
i32 cl_CDTrack = 0;

void CL_Init() {}
void CL_HandleMsgs() {}
void CL_SendMove() {}
void CL_StartLevel() { RV_InitParticles(); }
bool CL_Connect(i32, i32) {
    CON_Printf("Connection not available\n");
    return false;
}
void CL_SendLeave() {}
void CL_ForceDisconnect() {}
void CL_SendPauseRequest() {}
void CL_SmoothActors() {}
void CL_SmoothToPosition(i32, const f32*) {}
