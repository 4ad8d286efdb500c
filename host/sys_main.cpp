// The program entry, the window procedure and the fixed-rate main loop.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "audio/sound.h"
#include "core/common.h"
#include "core/console.h"
#include "display/display.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "net/net.h"
#include "platform/platform.h"
#include "server/server.h"

// Carries the program from its command line to its exit code. SYS_Main opens the log outputs and
// the window, starts the host, then alternates SYS_LoopPass and SYS_WaitForFrame until a pass
// returns false, and tears everything down. A pass takes at most one message off the queue and
// runs sys_FrameFunc if a frame is due; both functions work out the due time from
// sys_LastFrameDue. host_Quitting stops the frames, but passes go on serving the network while
// TO_First still returns something.
u16 DebugOutputFlags = 0;
u32 sys_DebugTopics = 0;
i32 host_Quitting = 0;
f32 host_RealTime = 0;
f32 host_FrameTime = 0;
void (*sys_FrameFunc)() = HOST_Frame;
extern i32 sys_OutputTxt;

// Set after a frame that ran to its end, so the time elapsed after an abandoned frame covers that
// frame too.
static f32 sys_LastFrameStart;
// When the last frame was due: the next is due a period later, so a frame begun late by a wait's
// slack does not put off every later one and the rate holds.
static f64 sys_LastFrameDue;
constexpr f64 SYS_DUE_SLACK = 1e-4;   // a clock's rounding does not put a frame off by a whole period

static const char* WINDOW_TITLE = "Cindervale Demo";

static void SYS_CloseLogOutputs() {
    if (DebugOutputFlags & DEBUG_LOGCONSOLE) PLAT_CloseLogConsole();
    if (DebugOutputFlags & DEBUG_AUX) PLAT_CloseAuxDevice();
    if ((DebugOutputFlags & DEBUG_OUTPUTTXT) && sys_OutputTxt >= 0) {
        PLAT_Close(sys_OutputTxt);
        // Keeps a second call from closing the handle twice, and makes later SYS_Printf calls pass
        // the file by.
        sys_OutputTxt = -1;
    }
}

long SYS_WndProc(i32 msg, u64 wParam, i64 lParam) {
    // Once the host is quitting, focus changes no longer touch the input devices or the music.
    if (host_Quitting) return PLAT_DefWindowProc(msg, wParam, lParam);
    switch (msg) {
    case WM_DESTROY:
        PLAT_PostQuit(0);
        return 0;
    case WM_SETFOCUS:
        // VID_SetMode holds this flag while it changes the window, so a focus change during the
        // switch neither pauses the music nor releases the input.
        if (sys_ModeSwitching) return 0;
        DISP_RestoreMode();
        IN_ActivateKeyboard();
        IN_AcquireMouse();
        MIDI_Pause(0);
        CD_Pause(0);
        HOST_AppActivate(0);
        PLAT_SetWindowTitle(WINDOW_TITLE);
        return 0;
    case WM_KILLFOCUS:
        if (sys_ModeSwitching) return 0;
        IN_DeactivateKeyboard();
        IN_UnacquireMouse();
        MIDI_Pause(1);
        CD_Pause(1);
        HOST_AppActivate(1);
        PLAT_SetWindowTitle("Cindervale Demo (Paused)");
        return 0;
    case WM_PAINT:
        PLAT_PaintBlack();
        return 0;
    case WM_POWERBROADCAST:
        if (wParam == 0) {
            SYS_Printf("WM_POWERBROADCAST msg\n");
            // The call toggles, so without the test a game already paused would start running
            // again.
            if (!sv_Paused) SV_TogglePause();
            return 1;
        }
        break;
    }
    return PLAT_DefWindowProc(msg, wParam, lParam);
}

// Takes one message off the queue; of the keys only Pause and Ctrl reach the game this way.
static void SYS_PumpMessage() {
    PlatMsg m;
    if (!PLAT_PeekMessage(&m)) return;
    bool alt = (m.lParam & PLAT_KF_ALTDOWN) != 0;
    switch (m.msg) {
    case WM_KEYDOWN:
    case WM_KEYUP: {
        u8 down = m.msg == WM_KEYDOWN;
        if (m.wParam == PVK_PAUSE) KEY_Event(K_PAUSE, down);
        else if (m.wParam == PVK_CONTROL) KEY_Event(K_CTRL, down);
        return;
    }
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        if (m.wParam == PVK_F4 && alt) {
            CON_StuffCmd("Disconnect", 0);
            host_Quitting = 1;
            return;
        }
        // Alt by itself stops here, and so does the screen saver request below: neither reaches
        // the default handling.
        if (m.wParam == PVK_MENU) return;
        break;
    case WM_SYSCOMMAND:
        if (m.wParam == PSC_SCREENSAVE) return;
        break;
    case WM_QUIT:
        host_Quitting = 1;
        break;
    }
    SYS_WndProc(m.msg, m.wParam, m.lParam);
}

bool SYS_LoopPass() {
    if (host_Quitting && !TO_First()) return false;
    SYS_PumpMessage();
    if (host_Quitting) {
        if (TO_First()) NET_Service("Blocking");
        return true;
    }
    f64 now = SYS_FloatTime();
    host_RealTime = (f32)now;
    f32 elapsed = host_RealTime - sys_LastFrameStart;
    f64 period = 1.0 / sys_ticrate.value;
    // Without this the loop would stand still until the clock caught up. With a period of 0.02, a
    // last due time of 100 and now 50, it becomes 49.98, so a frame is due at 50, at once.
    if (now + period < sys_LastFrameDue) sys_LastFrameDue = now - period;   // a clock set back
    f64 due = sys_LastFrameDue + period;
    if (now < due - SYS_DUE_SLACK) return true;
    host_FrameTime = elapsed;
    // A stall of 3 s counts as 0.1 s, and a negative step from a clock set back is raised to 0.001
    // s.
    if (host_FrameTime > 0.1f) host_FrameTime = 0.1f;
    if (host_FrameTime < 0.001f) host_FrameTime = 0.001f;
    // A throw skips both updates below, so the frame stays due and the next pass tries again
    // without a wait.
    try {
        sys_FrameFunc();
        sys_LastFrameStart = host_RealTime;
        // With a period of 0.02 and a frame due at 10.00, a start at 10.005 keeps 10.00 and the
        // next is due at 10.02. A start at 10.05 is over a period late, so now is taken and the
        // missed frames are dropped, not run in a burst.
        sys_LastFrameDue = now - due < period ? due : now;
    } catch (const ScriptErrorUnwind&) {
        // The abandoned frame never finished, so its start is not taken as the last one.
        SYS_Printf("Script error occurred\n");
    }
    return true;
}

void SYS_WaitForFrame() {
    if (host_Quitting) {
        if (TO_First()) NET_WaitForTraffic(0.01);   // the last acknowledgements come in meanwhile
        return;
    }
    f64 period = 1.0 / sys_ticrate.value;
    f64 left = sys_LastFrameDue + period - SYS_DUE_SLACK - SYS_FloatTime();
    // The cap matters after the clock is set back: left is then huge, and the next pass must come
    // soon to correct sys_LastFrameDue.
    if (left > 0) NET_WaitForTraffic(left < period ? left : period);
}

void SYS_ReadDebugTopics(const char* names) {
    static const struct {
        const char* name;
        u32 bit;
    } topics[] = {{"net.reliable", DT_NETRELIABLE}};
    sys_DebugTopics = 0;
    if (!names) return;
    char word[32];
    for (const char* p = names; *p;) {
        const size_t n = strcspn(p, ", \t");
        if (n > 0) {
            // The copy, cut to 31 characters, serves the message below; matching uses the full
            // length in names, so a cut word cannot match by accident.
            snprintf(word, sizeof(word), "%.*s", (int)(n < sizeof(word) - 1 ? n : sizeof(word) - 1), p);
            u32 bit = 0;
            for (const auto& t : topics)
                if (n == strlen(t.name) && strncmp(p, t.name, n) == 0) bit = t.bit;
            if (bit) sys_DebugTopics |= bit;
            else SYS_Printf("CINDER_DEBUGLOG: no topic \"%s\"\n", word);
        }
        p += n;
        // Steps over one separator but never past the terminator; a run of separators gives empty
        // words, which are skipped.
        if (*p) p++;
    }
}

int SYS_Main(int argc, char** argv) {
    COM_InitArgv(argc, argv);
    DebugOutputFlags = 0;
    if (COM_CheckParm("-mono")) DebugOutputFlags |= DEBUG_AUX;
    if (COM_CheckParm("-logfile")) DebugOutputFlags |= DEBUG_LOGCONSOLE | DEBUG_OUTPUTTXT;
    if (DebugOutputFlags & DEBUG_LOGCONSOLE) PLAT_OpenLogConsole("MorvaneConsole");
    if (DebugOutputFlags & DEBUG_AUX) PLAT_OpenAuxDevice();
    if (DebugOutputFlags & DEBUG_OUTPUTTXT) {
        sys_OutputTxt = PLAT_OpenWrite("output.txt");
        if (sys_OutputTxt < 0) DebugOutputFlags &= ~DEBUG_OUTPUTTXT;
        // A pipe or a directory of that name is the player's: left as it is, and said so.
        if (sys_OutputTxt == PFILE_NOTREGULAR || sys_OutputTxt == PFILE_DIRECTORY)
            SYS_Printf("output.txt is not a regular file: the debug log is not written to it.\n");
    }
    // Read after the log outputs are open, so that a complaint about an unknown topic reaches
    // them.
    SYS_ReadDebugTopics(PLAT_Environment("CINDER_DEBUGLOG"));
    PLAT_InstallSignalHandlers();
    if (!PLAT_CreateWindow(WINDOW_TITLE, 0, 0, 1, 1, !COM_CheckParm("-novideo"))) {
        fprintf(stderr, "Unable to create the window\n");
        SYS_CloseLogOutputs();
        return 1;
    }
    PLAT_InhibitScreenSaver();
    PLAT_ShowCursor(COM_CheckParm("-windowed") != 0);
    if (HOST_Init()) {
        // Both clocks start after HOST_Init, so loading time is not charged to the first frame.
        sys_LastFrameDue = SYS_FloatTime();
        sys_LastFrameStart = (f32)sys_LastFrameDue;
        while (SYS_LoopPass()) SYS_WaitForFrame();
        static const u8 black[768] = {};
        DISP_SetPalette(black);
    }
    HOST_Shutdown();
    if (PLAT_WindowExists()) PLAT_DestroyWindow();
    PLAT_ShowCursor(true);
    SYS_CloseLogOutputs();
    PLAT_Shutdown();
    return 0;
}

// Skips HOST_Shutdown, but std::exit still runs the registered exit handlers, such as the one that
// finishes an open demo recording.
void SYS_EmergencyShutdown() {
    SYS_Printf("Emergency Shutdown\n");
    if (PLAT_WindowExists()) PLAT_DestroyWindow();
    PLAT_ShowCursor(true);
    SYS_CloseLogOutputs();
    std::exit(1);
}

void SYS_ShowLastError() { PLAT_MessageBox("GetLastError", strerror(errno), PBOX_INFORMATION); }
