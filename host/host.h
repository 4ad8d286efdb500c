// The host: start-up, the per-frame driver, session commands and shutdown.
#pragma once
#include "core/types.h"
#include "core/console.h"

extern f32 host_RealTime;
extern f32 host_FrameTime;   // 0.001 .. 0.1 s
extern f32 host_GameTime;
extern u8 host_QuitConfirmed;
extern u8 host_EndPictureShown;
extern u8 host_QuitAnswer;
extern void* host_SciFont;
extern i32 host_SciFontId;   // its resource id: the texture key of its glyphs
extern i32 sys_Paused;
extern const char* host_BuildStamp;   // when the program was built, set by its entry
extern ConVar host_framerate, host_CurrentTime, host_FrameTimeVar, host_CameraTilt;

// Start-up; false when a close request ended it before it was done.
bool HOST_Init();
void HOST_Frame();
void HOST_Shutdown();
void HOST_AppActivate(u8 inactive);
void HOST_PrintBanner();
void HOST_RegisterCommands();   // the host's commands and variables (start-up step 7)

// The system layer's reservation of the zone block (once at start-up) and its release at exit.
void* SYS_ReserveMemory(i32* size);
void SYS_FreeMemory(void* block);
