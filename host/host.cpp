// The host: start-up in a fixed order, one frame in a fixed order of stages, the session
// commands, focus changes and shutdown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "audio/sound.h"
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/mnu_man.h"
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "net/net.h"
#include "platform/platform.h"
#include "render/render.h"
#include "script/pc.h"
#include "server/server.h"

// A table of steps brings the engine up, HOST_Frame then moves messages, input, simulation and
// drawing along in turn, and console commands replace the running session. The commands that start
// a game share one path: HOST_PrepareSession ends the old session, the server starts and spawns
// the level where one is hosted, and a local client connects last. Quitting takes several frames:
// prompts receive the addresses of flags, and HOST_QuitHandling turns those into host_Quitting.
// While sys_Paused is set, input and drawing stop but network service and message handling go on.
f32 host_GameTime = 0;
u8 host_QuitConfirmed = 0;
u8 host_EndPictureShown = 0;
u8 host_QuitAnswer = 0;
void* host_SciFont = nullptr;
i32 host_SciFontId = -1;
i32 sys_Paused = 0;
ConVar host_framerate, host_CurrentTime, host_FrameTimeVar, host_CameraTilt;

void HOST_PrintBanner() {
    CON_Printf(" ===== Cindervale Demo =====\n");
    CON_Printf("            Version:  %.1f\n", 0.5);
}

// Nothing ends here: the prompt gets the address of host_QuitConfirmed, and HOST_QuitHandling acts
// at the end of a frame that finds it set.
static void HOST_QuitCmd(i32, char**) {
    CON_CenterPrint("Are you sure you want to quit? (y/n)", 1, &host_QuitConfirmed);
}

// The server test comes first, so a machine running both server and client shuts the server down
// instead of sending a leave. For a pure client, announce also picks the way out: CL_SendLeave
// when true, CL_ForceDisconnect when false. With neither side active the call does nothing.
static void HOST_EndSession(bool announce) {
    if (!sv_Active && !cl_Active) return;
    if (announce) CON_Printf("Disconnecting....\n");
    host_Quitting = 0;
    CON_Show();
    if (sv_Active) {
        SV_Shutdown();
        NET_Reset();
    } else if (announce) {
        CL_SendLeave();
    } else {
        CL_ForceDisconnect();
    }
}

static void HOST_DisconnectCmd(i32, char**) { HOST_EndSession(true); }
static void HOST_ForceDisconnectCmd(i32, char**) { HOST_EndSession(false); }

static void HOST_VersionCmd(i32, char**) { HOST_PrintBanner(); }

// Every session command first ends what runs and sets the client and network variables for the
// kind of game, directly: no clamping, no callback.
static void HOST_PrepareSession(bool network) {
    CL_ClearEvents();
    SV_Disconnect();
    // These variables are looked up by name and each may be missing, so every pointer is tested
    // before its write.
    ConVar* deadReckon = CON_FindVariable("cl_DeadReckon");
    ConVar* smooth = CON_FindVariable("cl_SmoothCorrection");
    ConVar* bandwidth = CON_FindVariable("bandwidth");
    if (deadReckon) deadReckon->value = network ? 3.0f : 0.0f;
    if (smooth) smooth->value = network ? 1.0f : 0.0f;
    if (bandwidth) bandwidth->value = network ? 56700.0f : 1000000.0f;
}

static void HOST_StartSinglePlayer(const char* map) {
    HOST_PrepareSession(false);
    NET_SelectProtocol(0);
    CON_SetVariableValue("rule_netgame", 0);
    CON_SetVariableValue("rule_respawn", 0);
    CON_SetVariableValue("rule_monsters", 1);
    // A failed SV_Start just returns, while a failed spawn must also shut down the server that
    // SV_Start brought up. The save and the connection need a spawned level.
    if (!SV_Start()) return;
    if (!SV_SpawnServer(map)) {
        SV_Shutdown();
        return;
    }
    SG_ClearSlot();
    SG_SaveLevel(0);
    if (CL_Connect(0, 1)) {
        DEMO_WriteHeader();
        host_Quitting = 0;
    }
}

static void HOST_MapCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("usage:  MAP <mapname>\n");
        return;
    }
    HOST_StartSinglePlayer(argv[1]);
}

// The name is copied first because starting the new game ends the server that sv_Info describes.
// The level comes back as a single-player game, whatever kind of session was running.
static void HOST_RestartCmd(i32, char**) {
    char map[64];
    COM_StrCopy(map, sv_Info.mapName, sizeof(map));
    HOST_StartSinglePlayer(map);
}

// Starts a network server; false when it did not come up.
static bool HOST_StartServer(const char* map) {
    HOST_PrepareSession(true);
    // Protocol 0 is the one single player selects, so a network game replaces it with 1 and keeps
    // a nonzero choice made earlier.
    if (net_Protocol == 0) NET_SelectProtocol(1);
    if (!SV_Start()) return false;
    if (!SV_SpawnServer(map)) {
        SV_Shutdown();
        return false;
    }
    SG_ClearSlot();
    SG_SaveLevel(0);
    return true;
}

static void HOST_ServeCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("usage:  SERVE <mapname>\n");
        return;
    }
    if (!HOST_StartServer(argv[1])) return;
    host_Quitting = 0;
    HOST_PrintBanner();
}

static void HOST_ListenCmd(i32 argc, char** argv) {
    // A name of 99 characters is accepted; 100 or more gets the usage line.
    if (argc < 2 || strlen(argv[1]) >= 100) {
        CON_Printf("Usage: LISTEN <map name>\n");
        return;
    }
    if (!HOST_StartServer(argv[1])) return;
    if (CL_Connect(0, 1)) {
        DEMO_WriteHeader();
        host_Quitting = 0;
    }
}

static void HOST_JoinCmd(i32 argc, char** argv) {
    // No argument, or text that does not start with a number, gives session 0.
    i32 session = argc > 1 ? atoi(argv[1]) : 0;
    HOST_PrepareSession(true);
    if (net_Protocol == 0) NET_SelectProtocol(1);
    if (CL_Connect(session, 1)) DEMO_WriteHeader();
    // The search held this frame while it waited for answers: a second one waits for the next frame,
    // and so do the commands queued after this one, which keep their order.
    CON_YieldFrame();
}

void HOST_RegisterCommands() {
    CON_AddCommand("quit", HOST_QuitCmd, 0);
    CON_AddCommand("disconnect", HOST_DisconnectCmd, 0);
    CON_AddCommand("restart", HOST_RestartCmd, CMD_FRAME);
    CON_AddCommand("version", HOST_VersionCmd, 0);
    CON_AddCommand("map", HOST_MapCmd, CMD_FRAME);
    CON_AddCommand("serve", HOST_ServeCmd, CMD_FRAME);
    CON_AddCommand("listen", HOST_ListenCmd, CMD_FRAME);
    CON_AddCommand("join", HOST_JoinCmd, CMD_FRAME);
    CON_AddCommand("forcedisconnect", HOST_ForceDisconnectCmd, CMD_FRAME);
    CON_AddCommand("screenshot", M_ScreenShot, CMD_FRAME);
    CON_AddVariable(&host_framerate, "framerate", 0, 0);
    CON_AddVariable(&host_CurrentTime, "CurrentTime", 0, 0);
    CON_AddVariable(&host_FrameTimeVar, "FrameTime", 0, 0);
    CON_AddVariable(&host_CameraTilt, "CameraTilt", 25, 0);
    // The default of 25 is also the upper bound, so the tilt can only be lowered from it.
    CON_ClampVariable(&host_CameraTilt, 0, 25);

}

const char* host_BuildStamp = "unknown";

// Carries the sizes from HOST_InitMemory to HOST_InitConsole, since memory is set up before there
// is a console to print them on. They are in bytes: 12582912 prints as 12.0 MB.
static i32 host_CacheSize, host_FreeSize;

static void HOST_InitMemory() {
    MM_Init();
    host_CacheSize = RV_InitSurfaceCache();
    host_FreeSize = ClearMainZone();
}

static void HOST_InitConsole() {
    CON_Init();
    MSG_InitBuffers();
    MSG_Init();
    CON_Printf("%.1f MB free memory\n", host_FreeSize / 1048576.0);
    CON_Printf("%.1f MB surface cache\n", host_CacheSize / 1048576.0);
}

// Needs RES_Init to have run. The font's pointer and id stay in globals, so other code can draw
// with it.
static void HOST_InitFonts() {
    host_SciFontId = RES_LockGameData("fonts\\scifnt.sfd", &host_SciFont);
    char consoleBack[] = "console.sfd";
    CON_SetPictures(host_SciFont, host_SciFontId, RES_GetId(consoleBack));
}

static void HOST_Announce() {
    SYS_Printf("Built %s\n", host_BuildStamp);
    HOST_PrintBanner();
}

static void HOST_ExecStartupConfig() {
    char cmd[64];
    snprintf(cmd, sizeof(cmd), "exec %s.cfg", "zordemo");
    CON_StuffCmd(cmd, 0);
}

// The start-up, in order.
static void (*const host_StartupSteps[])() = {
    HOST_InitMemory, HOST_InitConsole, HOST_RegisterCommands, RES_Init, PC_Init, PH_Init, A_Register, SV_Init,
    CL_Init, CL_InitEvents, P_Init, RV_Init, SYS_Init, SND_Init, HOST_InitFonts, SEQ_Init, VID_Init,
    IN_InitCommands, TXT_LoadStrings, IN_InitInventoryCommands, MNU_Init, SB_Init, SG_Init, SND_PostInit,
    HOST_Announce, HOST_ExecStartupConfig, CON_ExecUserDefs, CON_ExecCommandLine,
};

// The steps return nothing, so only a close request gives false. The check precedes each step, and
// the steps already done are not undone here.
bool HOST_Init() {
    for (void (*step)() : host_StartupSteps) {
        // A close request cannot wait for the main loop: a long start-up would not answer it.
        if (PLAT_CloseRequested()) {
            SYS_Printf("Close requested during start-up\n");
            return false;
        }
        step();
    }
    return true;
}

// The clear is skipped only when the view will paint every pixel: a camera exists, the back colour
// is 0, the console is hidden and the view is full size. If one of these fails, old pixels could
// show through.
static void HOST_ClearScreenIfNeeded() {
    bool covered = CAM_FindViewCamera() && rv_backcolor.value == 0 && !CON_IsVisible() && !RV_ViewIsReduced();
    if (covered) return;
    SYS_Profile(PROF_RASTERIZE, 1);
    RV_ClearScreen();
    SYS_Profile(PROF_RASTERIZE, 0);
}

static void HOST_QuitHandling() {
    if (host_QuitConfirmed) {
        host_EndPictureShown = 1;
        // This also clears host_Quitting and shows the console, so it must run before
        // host_Quitting is set below, and CON_HideNow has to follow it.
        HOST_EndSession(true);
        CON_StuffCmd("killmenu", 0);
        CON_StuffCmd("queueclear", 0);
        CON_StuffCmd("queuepic 100 sprites\\beg", 0);
        CON_StuffCmd("queuestart", 0);
        CON_CenterPrint("", 1, &host_QuitAnswer);
        CON_HideNow();
        // Cleared so that the session is ended and the picture queued once per confirmation, not
        // every frame.
        host_QuitConfirmed = 0;
    }
    // Repeated each frame while the end picture is up, so a console opened meanwhile does not
    // cover it.
    if (host_EndPictureShown) CON_HideNow();
    if (host_QuitAnswer) {
        host_Quitting = 1;
        host_EndPictureShown = 0;
    }
}

void HOST_Frame() {
    // A paused server freezes game time, and the two console variables keep their last values.
    // Otherwise a frame of 0.05 s takes 10.0 to 10.05.
    if (!sv_Paused) {
        host_GameTime += host_FrameTime;
        host_FrameTimeVar.value = host_FrameTime;
        host_CurrentTime.value = host_GameTime;
    }
    if (demo_Playing) {
        NET_SignalEvents();
        NET_Service("DemoCmds");
        CL_HandleMsgs();
    }
    if (!sys_Paused) {
        IN_ReadKeyboard();
        IN_PollMouseJoy();
    }
    NET_Service("Input");
    CL_HandleMsgs();
    SV_HandleMsgs();
    if (cl_Active && !cl_Paused) {
        CL_SendMove();
        NET_Service("CL_Update");
    }
    if (sv_Active && !sv_Paused && !cl_MoviePlaying) {
        // Second call this frame: a move sent just above and carried by NET_Service can reach this
        // frame's simulation instead of the next.
        SV_HandleMsgs();
        SV_UpdateCameras();
        P_RunCommands();
        A_RunActors();
        SYS_Profile(PROF_SERVER, 1);
        CAM_UpdatePositions();
        SV_Frame();
        SYS_Profile(PROF_SERVER, 0);
    }
    NET_Service("SV_Update");
    if (!sys_Paused) {
        DISP_BeginFrame();
        RV_UpdateRenderOffsets();
        SYS_Profile(PROF_OVLCON, 1);
        OVL_Update();
        SYS_Profile(PROF_OVLCON, 0);
    }
    NET_Service("Before Render");
    if (cl_Active && !sys_Paused && !cl_MoviePlaying) {
        bool levelEnded = false;
        if (!cl_Paused) {
            SYS_Profile(PROF_SOUND, 1);
            SND_Update();
            SYS_Profile(PROF_SOUND, 0);
            RV_UpdateParticles();
            CL_HandleMsgs();
            // The messages just handled may have ended the client's session, so cl_Active is
            // tested again and rendering is skipped if it is gone. A paused client bypasses this
            // block but still renders its view.
            if (!cl_Active) levelEnded = true;
            else {
                HOST_ClearScreenIfNeeded();
                CL_SmoothActors();
            }
        }
        if (!levelEnded) {
            RV_ClearFrameCounters();
            bool camera = CAM_FindViewCamera() != 0;
            if (camera) {
                SYS_Profile(PROF_RASTERIZE, 1);
                RV_RenderView();
                SYS_Profile(PROF_RASTERIZE, 0);
            }
            NET_Frame();
            // A frame time of 0.02 s prints as 50.00 fps. A negative count of pixels left is shown
            // as 0.
            if (host_framerate.value != 0)
                CON_Printf("%2.2f fps %u/%u/%u  S: %3u L: %3d\n", 1.0f / host_FrameTime, (u32)rv_FacesTried,
                           (u32)rv_FacesVisible, (u32)rv_FacesDrawn, (u32)rv_SurfacesBuilt,
                           rv_SpanPixelsLeft > 0 ? rv_SpanPixelsLeft : 0);
        }
    }
    NET_Service("Before Blit");
    if (!sys_Paused) {
        SYS_Profile(PROF_OVLCON, 1);
        // Without a client no view was rendered this frame, so the old picture has to be wiped
        // before the overlays are drawn.
        if (!cl_Active) RV_ClearScreen();
        CL_EventFrame();
        if (!cl_MoviePlaying) {
            // What is drawn later lies on top. A menu or help screen without a game goes over the
            // console; otherwise the console covers the overlays. The centre print comes last, so
            // neither hides it.
            if ((mnu_Current || mnu_HelpActive) && !cl_Active) {
                CON_Draw();
                OVL_Draw();
            } else {
                OVL_Draw();
                CON_Draw();
            }
            CON_DrawCenterPrint();
        }
        SYS_Profile(PROF_OVLCON, 0);
        // Runs after simulation and rendering, so a command that replaces the session does not
        // pull it away from under those stages.
        CON_RunFrameCommands();
        CON_RunFrame();
        CD_Update();
    }
    NET_Service("AfterBlit");
    SV_HandleMsgs();
    CL_HandleMsgs();
    CL_CheckServer();
    if (!sys_Paused) DISP_EndFrame();
    HOST_QuitHandling();
}

void HOST_AppActivate(u8 inactive) {
    if (COM_CheckParm("-dedicated")) return;
    if (inactive) {
        sys_Paused = 1;
        // SV_TogglePause flips the state, so it is called only when the server is not yet paused;
        // otherwise losing focus would resume the game. A pure client can only ask for the pause.
        // Regaining focus clears sys_Paused but leaves the session's own pause alone.
        if (sv_Active && !sv_Paused) SV_TogglePause();
        else if (cl_Active && !cl_Paused) CL_SendPauseRequest();
    } else {
        sys_Paused = 0;
    }
    // Done in both directions: a key let go while another window has the focus would otherwise
    // count as still held.
    IN_ReleaseAll();
}

// User settings are saved while the console that holds them is still up, and memory goes last
// because the other systems may still use it while closing.
void HOST_Shutdown() {
    CON_SaveUserDefs();
    SND_Shutdown();
    VID_Shutdown();
    SYS_ShutdownDevices();
    CON_Shutdown();
    MM_Shutdown();
}
