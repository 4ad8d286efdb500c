// Demo recording and playback. A demo is every message the client handled, with the game time it
// was handled at; playback hands them back through a driver of its own that poses as the server.
// A demo file is hostile input: a bad record ends the playback with a line, never the program.
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include "client/client.h"
#include "core/bytes.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/res.h"
#include "host/host.h"
#include "net/net.h"
#include "platform/plat_event.h"
#include "platform/plat_replace.h"
#include "platform/platform.h"
#include "server/server.h"

u8 demo_Recording = 0;

static i32 demo_File = -1;   // the demo played back
static PlatReplacement demo_Out = {-1, {}, {}};   // the recording, renamed over the demo when whole
static u32 demo_HeaderWritten = 0;
static f32 demo_StartTime = 0;
static constexpr f32 DEMO_MAX_TIME = 16777216.0f;   // 2^24 s
static char demo_Name[DEMO_NAME_SIZE];      // as opened, extension included
static char demo_Path[DEMO_NAME_SIZE + 160];   // in the game directory

// Playback: the next record, read ahead.
static f32 demo_NextTime = 0;
static u32 demo_NextLength = 0;   // 0: no more records
static MsgBuffer demo_Buffer;
static PlatEvent* vcr_Event = nullptr;
static f32 demo_HandedOutAt = -1;   // the game time of the frame that handed out the latest record

// ---- Names and files ----

// The demo's name with its extension, refused (false) unless it is a plain name in the game directory
// that fits.
static bool DEMO_MakeName(const char* given, char* out) {
    if (given[0] == '.' || !COM_IsPlainName(given, DEMO_NAME_SIZE - 5)) return false;
    memcpy(out, given, strlen(given) + 1);
    COM_DefaultExtension(out, "dem");
    return true;
}

static void DEMO_SetPaths(const char* name) {
    snprintf(demo_Name, sizeof(demo_Name), "%s", name);
    snprintf(demo_Path, sizeof(demo_Path), "%s\\%s", RES_GameDir(), demo_Name);
}

static void DEMO_CloseFile() {
    if (demo_File >= 0) PLAT_Close(demo_File);
    demo_File = -1;
}

static void DEMO_KeptLine() { CON_Printf("file error writing demo - %s left as it was\n", demo_Name); }

// Ends a recording: the whole recording replaces the old demo; a recording without its header
// leaves the old one alone, and says so.
static void DEMO_EndRecording() {
    demo_Recording = 0;
    char why[160];
    if (demo_HeaderWritten && PLAT_FinishReplace(&demo_Out, why, sizeof(why))) return;
    PLAT_AbandonReplace(&demo_Out);
    if (demo_HeaderWritten) DEMO_KeptLine();
    else CON_Printf("%s: the recording ended before its game began; nothing recorded\n", demo_Name);
}

// A write that failed (a full disk) ends the recording; the cut file never replaces the old demo.
static void DEMO_WriteFailed() {
    PLAT_AbandonReplace(&demo_Out);
    demo_Recording = 0;
    DEMO_KeptLine();
}

static bool DEMO_Put(const void* bytes, size_t size) {
    char why[160];
    return PLAT_ReplaceWrite(&demo_Out, bytes, size, why, sizeof(why));
}

// ---- Recording ----

void DEMO_WriteHeader() {
    if (!demo_Recording || demo_HeaderWritten) return;
    demo_StartTime = host_GameTime;
    ByteWriter w;
    BW_Bytes(&w, DEMO_MAGIC, 8);
    BW_U32(&w, 0);
    BW_F32(&w, DEMO_VERSION);
    BW_I32(&w, DEMO_FORMAT);
    BW_F32(&w, demo_StartTime);
    BW_Zeros(&w, DEMO_HEADER_SIZE - 24);
    if (!DEMO_Put(w.data.data(), w.data.size())) {
        DEMO_WriteFailed();
        return;
    }
    demo_HeaderWritten = 1;
}

void DEMO_WriteMessage(const u8* bytes, u32 length, u8 flags) {
    if (!demo_Recording || !demo_HeaderWritten) return;
    static u8 record[8 + DEMO_MAX_RECORD];
    if (length + 1 >= (u32)DEMO_MAX_RECORD) {
        SYS_Printf("DEMO_WriteMessage: %u byte message not recorded\n", length);
        return;
    }
    f32 time = host_GameTime - demo_StartTime;
    u32 n = length + 1;
    memcpy(record, &time, 4);
    for (i32 i = 0; i < 4; i++) record[4 + i] = (u8)(n >> (8 * i));
    record[8] = flags;
    if (length) memcpy(record + 9, bytes, (size_t)length);
    if (!DEMO_Put(record, 8 + n)) DEMO_WriteFailed();
}

// ---- Playback ----

// Reads the next record head and its bytes: 1 read, 0 at the end of the file (or a record cut
// short), -1 a record no reader accepts.
i32 DEMO_ReadMessage(DemoRecordHead* head, MsgBuffer* out) {
    u8 raw[8];
    if (demo_File < 0 || PLAT_Read(demo_File, raw, 8) != 8) return 0;
    ByteReader r = BR_Reader(raw, 8);
    head->time = BR_F32(&r);
    head->length = BR_U32(&r);
    if (head->length == 0) return 0;
    if (head->length >= DEMO_MAX_RECORD || (i32)head->length > out->maxSize) return -1;
    MSG_Clear(out);
    if (PLAT_Read(demo_File, out->base, (i32)head->length) != (i32)head->length) return 0;
    out->size = (i32)head->length;
    return 1;
}

// Reads ahead; a bad record ends the records with a line.
static bool DEMO_ReadAhead() {
    DemoRecordHead head{};
    i32 r = DEMO_ReadMessage(&head, &demo_Buffer);
    // A time no recording reaches (past where frame steps still move a float game time on) would
    // hold the playback for ever.
    if (r == 1 && !(std::fabs(head.time) <= DEMO_MAX_TIME)) {
        CON_Printf("%s: record time %g is out of range: playback ends\n", demo_Name, (double)head.time);
        r = 0;
    }
    demo_NextTime = head.time;
    demo_NextLength = r == 1 ? head.length : 0;
    if (r < 0) CON_Printf("%s: bad record of %u bytes: playback ends\n", demo_Name, head.length);
    return r == 1;
}

// Reads and checks the 68-byte header.
static bool DEMO_ReadHeader() {
    u8 raw[DEMO_HEADER_SIZE];
    if (PLAT_Read(demo_File, raw, DEMO_HEADER_SIZE) != DEMO_HEADER_SIZE) return false;
    ByteReader r = BR_Reader(raw, DEMO_HEADER_SIZE);
    const u8* magic = BR_Ptr(&r, 9);   // compared as a terminated text: the byte after it is 0
    BR_Skip(&r, 3);
    f32 version = BR_F32(&r);
    i32 format = BR_I32(&r);
    return r.ok && !memcmp(magic, DEMO_MAGIC, 8) && magic[8] == 0 && version == DEMO_VERSION &&
           format == DEMO_FORMAT;
}

static void DEMO_EndPlayback() {
    DEMO_CloseFile();
    demo_Playing = 0;
    demo_NextLength = 0;
}

i32 DEMO_Play(const char* name) {
    if (cl_Active || sv_Active) return 0;
    if (demo_Recording) DEMO_Stop();
    char full[DEMO_NAME_SIZE];
    if (!DEMO_MakeName(name, full)) {
        CON_Printf("Bad demo name\n");
        return 0;
    }
    DEMO_CloseFile();
    DEMO_SetPaths(full);
    u64 size = 0;
    demo_File = PLAT_OpenRead(demo_Path, &size);
    if (demo_File < 0) {
        demo_File = -1;
        return 0;
    }
    if (!DEMO_ReadHeader()) {
        DEMO_CloseFile();
        return 0;
    }
    demo_Playing = 1;
    if (!NET_SelectProtocol(DEMO_PROTOCOL) || !NET_Connect(0)) {
        SYS_Printf("VCR Connection not available\n");
        DEMO_EndPlayback();
        CL_EventFinished(demo_Name);
        return 0;
    }
    // No WELCOME need come first: the recorded server is the only sender there is.
    cl_ServerNode = VCR_SERVER_NODE;
    demo_StartTime = host_GameTime;
    demo_HandedOutAt = -1;
    if (!DEMO_ReadAhead()) {
        DEMO_EndPlayback();
        CL_EventFinished(demo_Name);
        return 0;
    }
    return 1;
}

void DEMO_EndGame() {
    if (demo_Recording && !demo_HeaderWritten) return;
    DEMO_Stop();
}

void DEMO_Stop() {
    if (demo_Recording) {
        DEMO_EndRecording();
    } else if (demo_Playing) {
        DEMO_EndPlayback();
        CL_EventFinished(demo_Name);
    } else {
        DEMO_CloseFile();
    }
}

// ---- The playback driver ----

static i32 Vcr_Init() {
    MSG_Alloc(&demo_Buffer, DEMO_MAX_RECORD);
    return 0;
}
static i32 Vcr_Zero() { return 0; }
static i32 Vcr_One() { return 1; }
static i32 Vcr_Send(u32, u32, const u8*, i32, i32) { return 1; }

static i32 Vcr_Receive(u32 node, u32* from, u8* buffer, i32* size) {
    if (!demo_Playing || node != VCR_CLIENT_NODE) return 0;
    if (!demo_NextLength) {
        // The last records handed out reach the client first (a recorded KICK ends the level itself).
        if (host_GameTime == demo_HandedOutAt) return 0;
        CL_Disconnect();
        if (demo_Playing) DEMO_Stop();   // a client that never started a level has nothing to tear down
        return 0;
    }
    f32 t = host_GameTime - demo_StartTime;
    if (demo_NextTime >= t) {
        PLAT_EventReset(vcr_Event);
        return 0;
    }
    // The pump of a live game holds 1024 bytes; a demo carries nothing a live server could not send.
    if ((i32)demo_NextLength > *size || demo_NextLength > DEMO_MAX_DATAGRAM) {
        CON_Printf("%s: %u byte record does not fit: playback ends\n", demo_Name, demo_NextLength);
        demo_NextLength = 0;
        return 0;
    }
    memcpy(buffer, demo_Buffer.base, demo_NextLength);
    *size = (i32)demo_NextLength;
    *from = VCR_SERVER_NODE;
    demo_HandedOutAt = host_GameTime;
    DEMO_ReadAhead();
    return 1;
}

static i32 Vcr_MaxMessageSize() { return DEMO_MAX_RECORD; }
static i32 Vcr_TimeoutMs() { return 1000; }
static i32 Vcr_EnumProtocols() { return (i32)net_Protocols.count; }
static i32 Vcr_Index(i32) { return 1; }

static i32 Vcr_EnumSessions() {
    NetSession& s = net_Sessions.entries[0];
    memset(&s, 0, sizeof(s));
    snprintf(s.name, sizeof(s.name), "demo session");
    s.valid = 1;
    net_Sessions.count = 1;
    return 1;
}

static i32 Vcr_CreateSession(const char*) { return 0; }

static i32 Vcr_CreatePlayer(PlatEvent* event, i32 isServer) {
    if (isServer) SYS_Error("VCR can't create a server player\n");
    vcr_Event = event;
    PLAT_EventReset(event);
    NET_AddNode(VCR_CLIENT_NODE, "client", 1, 0);
    NET_AddNode(VCR_SERVER_NODE, "server", 0, 1);
    return 1;
}

static i32 Vcr_DestroyPlayer(u32) { return 0; }

static i32 Vcr_EnumPlayers() {
    NET_AddNode(VCR_CLIENT_NODE, "client", 1, 0);
    NET_AddNode(VCR_SERVER_NODE, "server", 0, 1);
    return 1;
}

static i32 Vcr_Shutdown() {
    vcr_Event = nullptr;   // the layer closes it
    return 0;
}

NetDriver NetDrv_Vcr = {
    Vcr_Init, Vcr_Shutdown, Vcr_Send, Vcr_Receive, Vcr_One, Vcr_One, Vcr_MaxMessageSize, Vcr_TimeoutMs,
    Vcr_EnumProtocols, Vcr_Index, Vcr_Zero, Vcr_EnumSessions, Vcr_CreateSession, Vcr_Index, Vcr_Zero,
    Vcr_CreatePlayer, Vcr_DestroyPlayer, Vcr_EnumPlayers,
};

// ---- Commands ----

static void DEMO_RecordCmd(i32 argc, char** argv) {
    if (demo_Recording || demo_Playing) DEMO_Stop();
    if (sv_Active || cl_Active) CON_StuffCmd("DISCONNECT", 0);
    if (argc < 2) {
        CON_Printf("Usage: RECORD <demoname>\n");
        return;
    }
    char full[DEMO_NAME_SIZE] = "";
    char why[160];
    bool opened = DEMO_MakeName(argv[1], full);
    if (opened) {
        DEMO_SetPaths(full);
        // A pipe, a device or a directory of that name is the player's: no demo is renamed over it.
        opened = PLAT_BeginReplace(demo_Path, &demo_Out, why, sizeof(why));
    }
    if (!opened) {
        CON_Printf("Couldn't open %s: record aborted\n", full[0] ? full : argv[1]);
        CON_Printf("Couldn't record demo\n");
        return;
    }
    demo_HeaderWritten = 0;
    demo_Recording = 1;
    CON_Printf("Now start/join a game\n");
}

static void DEMO_PlayCmd(i32 argc, char** argv) {
    if (demo_Playing) {
        CON_Printf("Stop playing first\n");
        return;
    }
    if (sv_Active || cl_Active) {
        CON_Printf("Stop game first\n");
        return;
    }
    if (argc < 2) {
        CON_Printf("Usage: DEMO_PLAY <demoname>\n");
        return;
    }
    if (!DEMO_Play(argv[1])) CON_Printf("Couldn't play demo\n");
}

static void DEMO_StopCmd(i32, char**) {
    CON_StuffCmd("DISCONNECT", 0);
    // A playback whose client never started a level has no teardown to end it, nor has a recording
    // still waiting for its game.
    if ((demo_Playing && !cl_Active) || (demo_Recording && !demo_HeaderWritten)) DEMO_Stop();
}

// A recording still open when the program ends keeps what it holds, as a file left open would.
static void DEMO_FinishAtExit() {
    if (!demo_Recording) return;
    demo_Recording = 0;
    char why[160];
    if (!demo_HeaderWritten || !PLAT_FinishReplace(&demo_Out, why, sizeof(why))) PLAT_AbandonReplace(&demo_Out);
}

void DEMO_Init() {
    static bool once = false;
    if (!once) atexit(DEMO_FinishAtExit);
    once = true;
    CON_AddCommand("demo_record", DEMO_RecordCmd, 0);
    CON_AddCommand("demo_stop", DEMO_StopCmd, 0);
    CON_AddCommand("demo_play", DEMO_PlayCmd, 0);
}
