// The client: its records of the world, start-up, joining, leaving and tearing down, the messages it
// sends on its own, its commands and the pause, score and scoreboard overlays.
#include "client/client.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "audio/sound.h"
#include "client/cl_stat.h"
#include "client/mnu_man.h"
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "server/server.h"
#include "world/world.h"

u32 cl_Active = 0;
u8 cl_Paused = 0;
u8 cl_MoviePlaying = 0;
u8 demo_Playing = 0;
bool cl_RulesArrived = false;
ClientActor* cl_Actors = nullptr;
StatusInfo* cl_Status = nullptr;
ClientActorExtra* cl_ActorExtras = nullptr;
char cl_MusicFile[128];
i32 cl_CDTrack = 0;
i32 cl_BullseyeSprite = -1;
SongEntry cl_Songs[CL_MAXSONGS];

ConVar cl_SmoothCorrection, cl_SmoothOCorrection, cl_SmoothFrames, cl_SmoothOFrames, cl_showupdates, cl_bandwidth,
    cl_playernames;
static ConVar cl_UpdateDelay, cl_showactors;

static Overlay cl_PauseOverlay, cl_ScoreOverlay, cl_Scoreboard;

constexpr i32 CL_SAYMAX = 100;   // characters of one chat line

// ---- Sending ----

static void CL_SendEmpty(u8 type, i32 reliable) {
    MSG_Clear(&msg_General);
    MSG_WriteFields(&msg_General, 0, type, nullptr);
    NET_SendToServer(&msg_General, reliable);
}

void CL_SendMove() {
    // Without a local server the rule variables show the server's rules, copied as they arrive rather
    // than every frame: a rule the player sets meanwhile (the skill picked for a new journey before the
    // disconnect) is his for the next game. A demo's rules are the recording's, never copied.
    if (cl_RulesArrived && !sv_Info.active && !demo_Playing) RULE_CopyToCvars();
    cl_RulesArrived = false;
    const i32 p = P_FindConsolePlayer();
    if (p < 0) return;
    PlayerSlot& s = p_Players[p];
    MoveMsg m{};
    u8 reserved = 0;
    IN_BuildCommand(&m.buttons, &reserved, &s.p_CmdPlayerAngle, &m.mouseX, &m.mouseY, &m.joyX, &m.joyY);
    m.playerAngle = s.p_CmdPlayerAngle;
    m.farZ = s.farZ;
    MSG_Clear(&msg_State);
    MSG_WriteMove(&msg_State, &m);
    NET_SendToServer(&msg_State, 0);
}

bool CL_SendLeave() {
    if (cl_Active) CL_SendEmpty(MSG_LEAVEREQ, 1);
    return true;
}

void CL_SendPauseRequest() {
    if (cl_Active) CL_SendEmpty(MSG_PAUSEREQ, 1);
}

void CL_SendSay(const char* text) {
    MsgField f[1] = {{0, 0, text}};
    MSG_Clear(&msg_General);
    MSG_WriteFields(&msg_General, 0, MSG_MESSAGE, f);
    NET_SendToServer(&msg_General, 1);
}

void CL_SendTravel(i32 accept, i32 row) {
    MsgField f[2] = {{accept, 0, nullptr}, {row, 0, nullptr}};
    MSG_Clear(&msg_State);
    MSG_WriteFields(&msg_State, 0, MSG_TRANS_RESPONSE, f);
    NET_SendToServer(&msg_State, 1);
}

// ---- Level ----

void CL_EndLevel() {
    // Effects may follow the records released below.
    CL_ClearEffects();
    SB_EndLevel();
    if (cl_Active && !sv_Info.active) RES_FreeLevel();
    MIDI_Stop();
    // The CD commands exist only while a CD device is open (not under -nosound, nor without a drive).
    if (CON_FindCommand("CD_STOP")) CON_ExecuteCommand("CD_STOP", 0);
    CD_Stop();
    SND_StopAll();
    if (cl_Actors) MM_Free(cl_Actors);
    if (cl_ActorExtras) MM_Free(cl_ActorExtras);
    if (cl_Status) MM_Free(cl_Status);
    cl_Actors = nullptr;
    cl_ActorExtras = nullptr;
    cl_Status = nullptr;
    OVL_Remove(&cl_PauseOverlay);
    // The pause goes with the level: a server starting the next one unpauses only the clients it
    // already has, and a client joining it afresh would stand still for good.
    cl_Paused = 0;
    cl_Active = 0;
}

static void CL_DrawPause(i32, i32, Overlay*) {
    if (mnu_Current || !mnu_MenuFont) return;
    DR_DrawFont((const Anim*)mnu_MenuFont, (u32)mnu_MenuFontId, "PAUSED", 160, 100, -2,
                FONT_VIRTUAL | FONT_CENTRED | FONT_PROPORTIONAL, 1, 1);
}

i32 CL_StartLevel(const char* map) {
    CL_EndLevel();
    cl_Actors = (ClientActor*)MM_Malloc(MAX_ACTORS * sizeof(ClientActor), "CLACTORS");
    cl_ActorExtras = (ClientActorExtra*)MM_Malloc(MAX_ACTORS * sizeof(ClientActorExtra), "CLEXTRA");
    cl_Status = (StatusInfo*)MM_Malloc(sizeof(StatusInfo), "CLSTATBAR");
    memset(cl_Actors, 0, MAX_ACTORS * sizeof(ClientActor));
    memset(cl_ActorExtras, 0, MAX_ACTORS * sizeof(ClientActorExtra));
    memset(cl_Status, 0, sizeof(StatusInfo));
    CL_ResetUpdateOrder();
    RV_InitParticles();
    SB_StartLevel();
    IN_ReleaseAll();
    cl_PauseOverlay.w = cl_PauseOverlay.h = 1;
    OVL_Add(&cl_PauseOverlay, 1, 1, nullptr, 850);
    OVL_SetFlags(&cl_PauseOverlay, OVL_HIDDEN);
    OVL_SetCallback(&cl_PauseOverlay, CL_DrawPause);
    COM_StrCopy(cl_MusicFile, "default", sizeof(cl_MusicFile));
    SND_ResetUpdateTimer();
    cl_Active = 1;
    if (!sv_Info.active) {
        if (!RV_LoadMap(map)) {
            CON_Printf("CL: Unable to load map: %s\n", map);
            return 0;
        }
        COM_StrCopy(sv_Info.mapName, map, sizeof(sv_Info.mapName));
        BuildFaceCellGrid();   // the spawner's services probe and trace the world
        RV_SpawnMapActors();
    }
    SB_ClearTravelProgress();
    if (sv_Info.gameMode == 3) {
        char name[] = "sprites\\bullseye.sfd";
        cl_BullseyeSprite = RES_GetId(name);
    }
    CON_SetVariableValue("con_bottomy", 100);
    CON_Hide();
    CON_ExecuteCommand("ShowScore 1", 0);
    OVL_SetPos(&cl_Scoreboard, 1, 1);
    return 1;
}

// ---- Joining and leaving ----

static void CL_Teardown() {
    if (cl_Active) CL_EndLevel();
}

// Set when the server is gone or never answered: the client leaves at the end of the frame, outside
// the network pump that found it.
static const char* cl_LeaveReason = nullptr;
static f64 cl_JoinStart = 0;   // when a join to a remote server was sent, until its WELCOME
constexpr f64 CL_JOIN_WAIT = 10;

bool CL_Connect(i32 session, i32 joinKind) {
    if (cl_Active) {
        CL_EndLevel();
        DEMO_EndGame();
        NET_CloseSession();
    }
    cl_ServerNode = 0;
    cl_LeaveReason = nullptr;
    if (!NET_Connect(session)) {
        CON_Printf("Connection not available\n");
        if (!mnu_Current) MNU_StartMenu_f(0, nullptr);
        return false;
    }
    cl_JoinStart = sv_Active ? 0 : SYS_FloatTime();
    MsgField f[5] = {{8, 0, nullptr},
                     {joinKind, 0, nullptr},
                     {M_ClampedInt(CON_GetVariableValue("team"), INT32_MIN, INT32_MAX), 0, nullptr},
                     {M_ClampedInt(CON_GetVariableValue("rule_handicap"), 0, 3), 0, nullptr},
                     {0, 0, CON_GetVariableString("name")}};
    MSG_Clear(&msg_General);
    MSG_WriteFields(&msg_General, 0, MSG_JOINREQ, f);
    NET_SendToAll(&msg_General, 1, net_ClientNode);
    return true;
}

void CL_Disconnect() {
    CL_Teardown();
    DEMO_EndGame();
    NET_CloseSession();
    cl_ServerNode = 0;
}

void CL_LeaveBrokenLevel() {
    const bool playback = demo_Playing;
    if (!playback) CL_SendLeave();
    CL_Disconnect();
    if (!playback) CON_Show();   // a demo of the attract loop just ends
}

void CL_ServerLost() { cl_LeaveReason = "The connection to the server is lost"; }

bool CL_JoinRefused(const char* why) {
    static char reason[64];
    if (!cl_JoinStart || cl_ServerNode) return false;
    COM_StrCopy(reason, why && *why ? why : "The server refused the join", sizeof(reason));
    cl_LeaveReason = reason;
    cl_JoinStart = 0;
    return true;
}

void CL_LeaveGame(const char* why) {
    CON_Printf("%s\n", why);
    cl_LeaveReason = nullptr;
    cl_JoinStart = 0;
    CL_ShowScoreOverlay(0);
    CL_Disconnect();
    NET_DiscardPending();   // nobody is left to acknowledge them
    NET_SelectProtocol(net_Protocol);   // a fresh start, ready for the next search and join
    if (!mnu_Current) MNU_StartMenu_f(0, nullptr);
}

// Set when the match a host's process served is over: its server ends at the end of the frame.
static bool cl_EndHostedMatch = false;

void CL_EndMatch() {
    CON_ExecuteCommand("ShowScore 0", 0);
    CL_EndLevel();
    DEMO_EndGame();
    // A server left running would keep the attract demos from playing. It ends outside the network
    // pump, once the others have had the end of the match, and closes the session as it goes.
    if (sv_Active) cl_EndHostedMatch = true;
    else NET_CloseSession();
    CON_StuffCmd("wait;queuecommand queuedemoloop", 0);
    CON_StuffCmd("wait;queuestart", 0);
    if (!mnu_Current) MNU_StartMenu_f(0, nullptr);
}

void CL_CheckServer() {
    if (cl_EndHostedMatch) {
        cl_EndHostedMatch = false;
        if (sv_Active && !cl_Active) SV_Disconnect();
    }
    if (cl_ServerNode) cl_JoinStart = 0;
    if (cl_JoinStart && SYS_FloatTime() - cl_JoinStart > CL_JOIN_WAIT) cl_LeaveReason = "The server did not answer the join";
    if (cl_LeaveReason) CL_LeaveGame(cl_LeaveReason);
}

void CL_ForceDisconnect() {
    if (cl_Active && !demo_Playing)
        for (i32 i = 0; i < 4; i++) CL_SendEmpty(MSG_LEFT, 0);
    CL_Teardown();
    NET_CloseSession();
    DEMO_EndGame();
    cl_ServerNode = 0;
}

// ---- Score displays ----

static bool CL_ModeHasScores() { return sv_Info.gameMode == 1 || (sv_Info.gameMode >= 3 && sv_Info.gameMode <= 6); }

// The small font is a fixed pitch: without its spacing every glyph lands on the first one's place.
constexpr i32 CL_SMALLPITCH = 8;

static void CL_SmallText(const char* text, i32 x, i32 y, i32 colour) {
    u32 flags = FONT_VIRTUAL | (colour >= 0 ? FONT_ONECOLOUR | FontColour(colour) : 0u);
    DR_DrawFont((const Anim*)host_SciFont, (u32)host_SciFontId, text, x, y, CL_SMALLPITCH, flags, 1, 1);
}

static void CL_CentredText(const char* text, i32 y, i32 colour) {
    i32 w = DR_FontStringWidth((const Anim*)host_SciFont, (u32)host_SciFontId, text, CL_SMALLPITCH, FONT_VIRTUAL, 1);
    CL_SmallText(text, 160 - w / 2, y, colour);
}

static void CL_DrawScoreOverlay(i32, i32, Overlay*) {
    if (!host_SciFont) return;
    char line[192];
    if (CL_ModeHasScores()) {
        i32 y = 100;
        for (const PlayerSlot& s : p_Players) {
            if (!s.active || s.server) continue;
            snprintf(line, sizeof(line), "%s  %d", s.name, s.score);
            CL_CentredText(line, y, P_TeamColor(s.team));
            y -= 8;
        }
        if (sv_Info.teamMode) {
            CL_CentredText("Team Scores", y, -1);
            y -= 8;
            for (i32 t = 0; t < MAX_TEAMS; t++) {
                if (!P_TeamInGame(t)) continue;
                snprintf(line, sizeof(line), "%s  %d", P_TeamName(t), P_TeamScore(t));
                CL_CentredText(line, y, P_TeamColor(t));
                y -= 8;
            }
        }
    } else if (sv_Info.gameMode == 0 || sv_Info.gameMode == 2) {
        snprintf(line, sizeof(line), "Leaving: %s", sv_Info.mapName);
        CL_CentredText(line, 80, -1);
        snprintf(line, sizeof(line), "Destination: %s", sv_Info.nextMap);
        CL_CentredText(line, 100, -1);
    }
    CL_CentredText("Press USE to continue", 190, -1);
}

void CL_ShowScoreOverlay(i32 show) {
    if (!show) {
        OVL_Remove(&cl_ScoreOverlay);
        return;
    }
    cl_ScoreOverlay.w = cl_ScoreOverlay.h = 10;
    OVL_Add(&cl_ScoreOverlay, 0, 0, nullptr, 950);
    OVL_SetCallback(&cl_ScoreOverlay, CL_DrawScoreOverlay);
}

static void CL_DrawScoreboard(i32 x, i32 y, Overlay* ovl) {
    if (!cl_Active || !CL_ModeHasScores() || !host_SciFont) return;
    i32 order[MAX_PLAYERS], n = 0;
    for (i32 i = 0; i < MAX_PLAYERS; i++)
        if (p_Players[i].active && !p_Players[i].server) order[n++] = i;
    std::sort(order, order + n, [](i32 a, i32 b) { return p_Players[a].score < p_Players[b].score; });
    const i32 me = P_FindConsolePlayer();
    // Placed a row down with the screen's height, the overlay reaches a row past the screen's bottom:
    // the lowest line stands on the screen's bottom instead, its letters' tails on it too.
    i32 line = std::min(y + ovl->h, 200) - 8;
    for (i32 k = 0; k < n; k++, line -= 7) {
        const PlayerSlot& s = p_Players[order[k]];
        char text[96];
        i32 len = snprintf(text, sizeof(text), order[k] == me ? "%d [%s]" : "%d %s", s.score, s.name);
        if (sv_Info.gameMode == 3 && len > 0 && len < (i32)sizeof(text)) {
            const char* target = P_NameByActorIndex(s.assassinTarget);
            snprintf(text + len, sizeof(text) - len, "->%s", target ? target : "");
        }
        CL_SmallText(text, x, line, P_TeamColor(s.team));
    }
}

static void CL_ShowScoreCmd(i32 argc, char** argv) {
    if (!CL_ModeHasScores()) return;
    bool show = argc < 2 ? !OVL_IsListed(&cl_Scoreboard) : atoi(argv[1]) != 0;
    if (!show) {
        OVL_Remove(&cl_Scoreboard);
        return;
    }
    if (OVL_IsListed(&cl_Scoreboard)) return;
    cl_Scoreboard.w = 100;
    cl_Scoreboard.h = 200;
    OVL_Add(&cl_Scoreboard, 1, 1, nullptr, 500);
    OVL_SetCallback(&cl_Scoreboard, CL_DrawScoreboard);
}

// The overlays the message handler moves and shows.
Overlay* CL_PauseOverlay() { return &cl_PauseOverlay; }
Overlay* CL_Scoreboard() { return &cl_Scoreboard; }
Overlay* CL_ScoreOverlay() { return &cl_ScoreOverlay; }

// ---- Commands ----

static void CL_TargetCmd(i32, char**) {
    if (!cl_Active || !cl_Status) return;
    if (sv_Info.gameMode != 3) {
        CON_Printf("Not playing assassin\n");
        return;
    }
    const char* name = cl_Status->assassinTarget >= 0 ? P_NameByActorIndex(cl_Status->assassinTarget) : nullptr;
    CON_Printf("Your target is %s\n", name ? name : "None");
}

static void CL_PrintPauseCmd(i32, char**) {
    if (sys_Paused) CON_Printf("SYS_PAUSED");
    if (sv_Paused) CON_Printf("  SV_PAUSED");
    if (cl_Paused) CON_Printf("  CL_PAUSED");
    CON_Printf("\n");
}

static void CL_PauseCmd(i32, char**) { CL_SendPauseRequest(); }

// Words after the command, joined by blanks while the line stays within 100 characters.
static void CL_SayCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("Usage: SAY <message>\n");
        return;
    }
    char text[CL_SAYMAX + 1];
    COM_StrCopy(text, argv[1], sizeof(text));
    size_t len = strlen(text);
    for (i32 i = 2; i < argc; i++) {
        size_t w = strlen(argv[i]);
        if (len + 1 + w > (size_t)CL_SAYMAX) break;
        text[len++] = ' ';
        memcpy(text + len, argv[i], w + 1);
        len += w;
    }
    CL_SendSay(text);
}

static void CL_BandwidthChanged(ConVar* var) {
    if (!cl_Active) {
        CON_Printf("No effect without client\n");
        return;
    }
    MsgField f[1] = {{0, var->value, nullptr}};
    MSG_Clear(&msg_General);
    MSG_WriteFields(&msg_General, 0, MSG_BANDWIDTH, f);
    NET_SendToServer(&msg_General, 1);
}

// ---- Music table ----

static constexpr i32 CL_MAXCDTRACK = 99;

// text\music.txt: lines of song number, CD track and MIDI file name. A bad number lands in entry 0
// (a file of many gives a few lines and their count); a line that breaks off ends the table with a
// debug-log line.
void CL_LoadSongs(const char* file, u8 throughResources) {
    if (!SC_Open(file, throughResources)) {
        CON_Printf("Unable to open %s\n", file);
        return;
    }
    LogSite refused{};
    while (SC_GetString()) {
        i32 song = 0, track = 0;
        if (!SC_ParseNumber(sc_String, &song) || !SC_GetString() || !SC_ParseNumber(sc_String, &track) ||
            !SC_GetStringNoQuotes()) {
            SYS_Printf("%s: bad line %d, the rest ignored\n", file, sc_Line);
            break;
        }
        if (song < 1 || song >= CL_MAXSONGS) {
            LOG_Limited(&refused, SYS_Printf, "Song number(%i) > Max(%d): in %s\n", song, CL_MAXSONGS - 1, file);
            song = 0;
        }
        // A disc holds tracks 1..99; 0 plays none.
        if (track < 0 || track > CL_MAXCDTRACK) {
            LOG_Limited(&refused, SYS_Printf, "%s: CD track %d of song %d is not 0..%d; none\n", file, track, song,
                        CL_MAXCDTRACK);
            track = 0;
        }
        SongEntry& e = cl_Songs[song];
        e.cdTrack = (u32)track;
        if (e.midiFile) MM_Free(e.midiFile);
        size_t n = strlen(sc_String) + 1;
        e.midiFile = (char*)MM_Malloc((u32)n, "midi");
        memcpy(e.midiFile, sc_String, n);
    }
    LOG_LimitFlush(&refused, SYS_Printf, file);
    SC_Close();
}

void CL_Init() {
    CON_AddCommand("target", CL_TargetCmd, 0);
    CON_AddCommand("printpause", CL_PrintPauseCmd, 0);
    if (!CON_FindCommand("pause")) CON_AddCommand("pause", CL_PauseCmd, 0);
    CON_AddCommand("ShowScore", CL_ShowScoreCmd, 0);
    CON_AddCommand("say", CL_SayCmd, 0);
    CL_InitDumps();
    CL_InitDeadReckon();
    CON_AddVariable(&cl_SmoothCorrection, "cl_SmoothCorrection", 0, 0);
    CON_AddVariable(&cl_SmoothOCorrection, "cl_SmoothOCorrection", 0, 0);
    CON_AddVariable(&cl_bandwidth, "bandwidth", 56700, 0);
    CON_ClampVariable(&cl_bandwidth, 1000, 1048576);
    CON_SetVariableCallback(&cl_bandwidth, CL_BandwidthChanged);
    CON_AddVariable(&cl_UpdateDelay, "cl_UpdateDelay", 1, 0);
    CON_ClampVariable(&cl_UpdateDelay, 0, 60);
    CON_AddVariable(&cl_playernames, "cl_playernames", 1, 0);
    CON_AddVariable(&cl_SmoothFrames, "cl_SmoothFrames", 4, 0);
    CON_ClampVariable(&cl_SmoothFrames, 1, 60);
    CON_AddVariable(&cl_SmoothOFrames, "cl_SmoothOFrames", 3, 0);
    CON_ClampVariable(&cl_SmoothOFrames, 1, 60);
    CON_AddVariable(&cl_showupdates, "cl_showupdates", 0, 0);
    CON_AddVariable(&cl_showactors, "cl_showactors", 0, 0);
    CL_LoadSongs("text\\music.txt", 1);
}
