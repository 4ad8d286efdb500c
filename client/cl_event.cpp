// The presentation event queue: pictures, movies, demos, sounds and console commands in turn, the
// play order circular. Each kind brings its own start, frame, stop and key behaviour.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "audio/sound.h"
#include "client/client.h"
#include "client/mnu_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/res.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "net/net.h"
#include "render/dr_draw.h"

enum EventKind : u32 { EV_NONE, EV_PICTURE, EV_MOVIE, EV_DEMO, EV_COMMAND, EV_SOUND };

struct QueuedEvent {
    u32 kind;
    f32 duration;    // 0: until it ends by itself or is skipped
    f32 remaining;
    void (*onStart)(QueuedEvent* e);
    void (*onFrame)(QueuedEvent* e);
    void (*onStop)(QueuedEvent* e);
    bool (*onKey)(QueuedEvent* e, i32 key);
    u32 resource;    // pictures
    char name[52];
};

constexpr i32 CL_MAXEVENTS = 35;

static struct {
    QueuedEvent entries[CL_MAXEVENTS];
    u32 running;
    i32 current;
    i32 count;
} cl_Queue;

// Each start of an entry has its own number; an end reported for it (a demo that finished or could
// not start) moves the queue on at the next frame, never inside the network pump or a teardown.
static u32 cl_EventStarts = 0;
static u32 cl_EventEnded = 0;   // the start whose end was reported; 0 none

static const char* const cl_EventListing[] = {"NUL\n", "PIC: %s\n", "FLC: %s\n", "DEM: %s\n", "CMD: %s\n",
                                              "SND: %s\n"};

// ---- Moving through the queue ----

static QueuedEvent* CL_Current() { return &cl_Queue.entries[cl_Queue.current]; }

static void CL_StartCurrent() {
    QueuedEvent* n = CL_Current();
    n->remaining = n->duration;
    cl_EventStarts++;
    if (!cl_EventStarts) cl_EventStarts = 1;
    n->onStart(n);
}

static void CL_Advance() {
    QueuedEvent* e = CL_Current();
    e->onStop(e);
    cl_Queue.current = (cl_Queue.current + 1) % cl_Queue.count;
    CL_StartCurrent();
}

// Moves past every entry of the current one's kind (a run of movies as a whole).
static void CL_Skip() {
    QueuedEvent* e = CL_Current();
    e->onStop(e);
    i32 start = cl_Queue.current;
    u32 kind = e->kind;
    do cl_Queue.current = (cl_Queue.current + 1) % cl_Queue.count;
    while (cl_Queue.current != start && CL_Current()->kind == kind);
    CL_StartCurrent();
}

// The current entry's end, to be acted on at the next frame.
static void CL_EndCurrentLater() { cl_EventEnded = cl_EventStarts; }

// ---- Callbacks by kind ----

static void CL_EventNothing(QueuedEvent*) {}
static bool CL_EventNoKey(QueuedEvent*, i32) { return false; }

static void CL_PicFrame(QueuedEvent* e) {
    ResId id = (ResId)e->resource;
    DR_DrawPic(DR_PIC(RES_GetData(id), 0), (u32)id, 0, 0, 0);
}

static bool CL_PicKey(QueuedEvent*, i32 key) {
    if (key != K_SPACE) return false;
    CL_Advance();
    return true;
}

// A movie the player refused (said so once) is passed over from then on, not tried again.
static void CL_RefusedStart(QueuedEvent*) { CL_EndCurrentLater(); }

static void CL_MovieStart(QueuedEvent* e) {
    if (VD_PlayVideo(e->name)) {
        cl_MoviePlaying = 1;
        return;
    }
    e->onStart = CL_RefusedStart;
    e->onFrame = CL_EventNothing;
    CL_EndCurrentLater();
}

static void CL_MovieFrame(QueuedEvent*) {
    if (VD_VideoDone()) CL_Advance();
}

static void CL_MovieStop(QueuedEvent*) {
    cl_MoviePlaying = 0;
    VD_StopVideo();
}

static bool CL_MovieKey(QueuedEvent*, i32 key) {
    switch (key) {
    case K_SPACE: CL_Advance(); return true;
    case K_ENTER: CL_Skip(); return true;
    case K_ESCAPE: CL_Skip(); return false;   // the menus still see it
    default: return false;
    }
}

static void CL_DemoStart(QueuedEvent* e) {
    // One that cannot start (a missing file) must not hold the loop.
    if (!DEMO_Play(e->name)) CL_EndCurrentLater();
}

// Ends the playback: the client's teardown stops the demo; a client that never started a level has
// none to run, so the demo is stopped here then.
static void CL_EndDemo() {
    CL_Disconnect();
    if (demo_Playing) DEMO_Stop();
}

static void CL_DemoStop(QueuedEvent*) {
    if (demo_Playing) CL_EndDemo();
}

static bool CL_DemoKey(QueuedEvent*, i32 key) {
    if (!demo_Playing) return false;
    if (key == K_SPACE) {
        CL_EndDemo();
        return true;
    }
    if (key == K_RIGHTARROW) {
        host_GameTime += 0.2f;   // fast forward
        return true;
    }
    return false;
}

static void CL_CommandStart(QueuedEvent* e) {
    char line[64];
    snprintf(line, sizeof(line), "WAIT;%s", e->name);
    CON_StuffCmd(line, 0);
}

static void CL_SoundStart(QueuedEvent* e) { SND_Start(-1, SEQ_SoundIndex(e->name), nullptr); }

// ---- Filling the queue ----

void CL_QueueEvent(u32 kind, f32 duration, const char* name) {
    if (cl_Queue.count >= CL_MAXEVENTS) {
        LOG_LIMITED(CON_Printf, "Queue is full\n");   // scripts queue through the console
        return;
    }
    QueuedEvent* e = &cl_Queue.entries[cl_Queue.count];
    memset(e, 0, sizeof(*e));
    const char* ext = kind == EV_PICTURE ? "sfd" : kind == EV_MOVIE ? "avi" : kind == EV_DEMO ? "dem" : nullptr;
    // Cut so that the default extension still fits: a long name can lose its own extension in the
    // cut, and then needs room for the default one.
    snprintf(e->name, sizeof(e->name), "%s", name);
    size_t len = strlen(e->name);
    if (ext && (len < 4 || e->name[len - 4] != '.')) {
        if (len > sizeof(e->name) - 5) e->name[sizeof(e->name) - 5] = 0;
        COM_DefaultExtension(e->name, ext);
    }
    e->kind = kind < 6 ? kind : EV_NONE;
    e->duration = e->remaining = duration;
    e->onStart = e->onFrame = e->onStop = CL_EventNothing;
    e->onKey = CL_EventNoKey;
    switch (e->kind) {
    case EV_PICTURE: {
        char id[sizeof(e->name)];
        memcpy(id, e->name, sizeof(id));   // the lookup upper-cases its argument
        e->resource = (u32)RES_GetId(id);
        e->onFrame = CL_PicFrame;
        e->onKey = CL_PicKey;
        break;
    }
    case EV_MOVIE:
        e->onStart = CL_MovieStart;
        e->onFrame = CL_MovieFrame;
        e->onStop = CL_MovieStop;
        e->onKey = CL_MovieKey;
        break;
    case EV_DEMO:
        e->onStart = CL_DemoStart;
        e->onStop = CL_DemoStop;
        e->onKey = CL_DemoKey;
        break;
    case EV_COMMAND:
        e->onStart = CL_CommandStart;
        e->duration = e->remaining = 1.0f;
        break;
    case EV_SOUND:
        e->onStart = CL_SoundStart;
        e->duration = e->remaining = 0.1f;
        break;
    }
    cl_Queue.count++;
}

// ---- Driving it ----

void CL_EventFrame() {
    if (!cl_Queue.running || !cl_Queue.count) return;
    if (cl_EventEnded && cl_EventEnded == cl_EventStarts) {
        cl_EventEnded = 0;
        CL_Advance();
        return;
    }
    QueuedEvent* e = CL_Current();
    if (e->remaining <= 0 && e->duration != 0) {
        CL_Advance();
        return;
    }
    e->onFrame(e);
    e->remaining -= host_FrameTime;
}

i32 CL_EventKey(i32 key) {
    if (!cl_Queue.running || !cl_Queue.count) return 0;
    return CL_Current()->onKey(CL_Current(), key);
}

void CL_EventFinished(const char* name) {
    if (cl_Queue.running && cl_Queue.count && !strcasecmp(CL_Current()->name, name)) CL_EndCurrentLater();
}

void CL_StopEvent() {
    if (!cl_Queue.running) return;
    cl_Queue.running = 0;
    cl_EventEnded = 0;
    if (cl_Queue.count) CL_Current()->onStop(CL_Current());
}

void CL_ClearEvents() {
    CL_StopEvent();
    cl_Queue.current = cl_Queue.count = 0;
}

// ---- Commands ----

static void CL_QueuePicCmd(i32 argc, char** argv) {
    if (argc != 3) {
        CON_Printf("Usage: QueuePic <duration> <name>\n");
        return;
    }
    CL_QueueEvent(EV_PICTURE, (f32)atof(argv[1]), argv[2]);
}

static void CL_QueueNamed(i32 argc, char** argv, u32 kind, const char* usage) {
    if (argc != 2) CON_Printf("%s", usage);
    else CL_QueueEvent(kind, 0, argv[1]);
}

static void CL_QueueDemoCmd(i32 argc, char** argv) { CL_QueueNamed(argc, argv, EV_DEMO, "Usage: QueueDemo <name>\n"); }
static void CL_QueueFlicCmd(i32 argc, char** argv) { CL_QueueNamed(argc, argv, EV_MOVIE, "Usage: QueueFlic <name>\n"); }
static void CL_QueueSoundCmd(i32 argc, char** argv) {
    CL_QueueNamed(argc, argv, EV_SOUND, "Usage: QueueSound <name>\n");
}

// The words, each followed by one blank, cut to 49 characters.
static void CL_QueueCommandCmd(i32 argc, char** argv) {
    constexpr size_t limit = 49;
    char text[limit + 1];
    size_t len = 0;
    for (i32 i = 1; i < argc; i++) {
        for (const char* p = argv[i]; *p && len < limit; p++) text[len++] = *p;
        if (len < limit) text[len++] = ' ';
    }
    text[len] = 0;
    CL_QueueEvent(EV_COMMAND, 1.0f, text);
}

static void CL_QueueClearCmd(i32, char**) { CL_ClearEvents(); }

static void CL_QueueStartCmd(i32, char**) {
    CON_Hide();
    if (cl_Queue.running || !cl_Queue.count) return;
    cl_Queue.running = 1;
    CL_StartCurrent();
}

static void CL_QueueStopCmd(i32, char**) { CL_StopEvent(); }

static void CL_QueueListCmd(i32, char**) {
    for (i32 i = 0; i < cl_Queue.count; i++) {
        const QueuedEvent& e = cl_Queue.entries[i];
        CON_Printf("%c[%02d] %3.0f/%3.0f ", i == cl_Queue.current ? '>' : ' ', i, e.duration - e.remaining, e.duration);
        CON_Printf(cl_EventListing[e.kind], e.name);
    }
}

static void CL_QueueDemoloopCmd(i32, char**) {
    static const char* const lines[] = {"queueclear",      "queuepic 10 sprites\\title", "queuedemo demo1",
                                        "queuedemo demo2", "queuedemo demo3",           "queuestart"};
    for (const char* line : lines) CON_ExecuteCommand(line, 0);
}

// 1 when the command line names a game to start, so the start-up configuration can leave the
// attract loop out.
static ConVar cl_LevelNamed;

void CL_InitEvents() {
    const f32 named = MNU_CommandLineStartsGame() ? 1.0f : 0.0f;
    CON_AddVariable(&cl_LevelNamed, "cl_levelnamed", named, 0);
    cl_LevelNamed.value = named;   // a second start-up in one process reads its own command line
    CON_AddCommand("queuepic", CL_QueuePicCmd, 0);
    CON_AddCommand("queuedemo", CL_QueueDemoCmd, 0);
    CON_AddCommand("queueflic", CL_QueueFlicCmd, 0);
    CON_AddCommand("queuecommand", CL_QueueCommandCmd, 0);
    CON_AddCommand("queuesound", CL_QueueSoundCmd, 0);
    CON_AddCommand("queueclear", CL_QueueClearCmd, 0);
    CON_AddCommand("queuestart", CL_QueueStartCmd, 0);
    CON_AddCommand("queuestop", CL_QueueStopCmd, 0);
    CON_AddCommand("queuelist", CL_QueueListCmd, 0);
    CON_AddCommand("queuedemoloop", CL_QueueDemoloopCmd, 0);
    memset(&cl_Queue, 0, sizeof(cl_Queue));
    cl_EventEnded = 0;
}
