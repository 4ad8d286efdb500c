// The client's message handling: every server-to-client message from the client's inbox, applied to
// the client records, the player table, the sounds, the music and the screens. Only the server's node
// is heard, and every index from the wire is checked before it is used.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "audio/sound.h"
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "render/render.h"
#include "server/server.h"
#include "world/world.h"

// Turns queued network messages into client state. CL_QueueMessage copies the bytes into the
// inbox, CL_HandleMsgs pops them, and CL_HandleMessage loads them into the shared
// net_ReceiveBuffer, filters them by type, sender and running level, and calls the parser for the
// type. The parsers take their fields from that buffer in order, and bytes they leave unread are
// logged. cl_ServerNode is 0 until a WELCOME is accepted; from then on it is the one node whose
// messages get through.
u32 cl_ServerNode = 0;

// Copies the unread part of buf, size bytes from the cursor on, so the caller may reuse the buffer
// at once. The copy belongs to the inbox until it is popped; whoever pops it frees it.
void CL_QueueMessage(i32 slot, u32 node, MsgBuffer* buf, u8 flags) {
    NetMsg m{slot, node, flags, nullptr, (u32)buf->size};
    // An empty message still gets one byte, because malloc(0) may return null.
    m.data = (u8*)malloc(m.size ? m.size : 1);
    memcpy(m.data, buf->base + buf->cursor, m.size);
    NET_QueueClientMsg(&m);
}

// Empties the inbox without applying anything, freeing the copies CL_QueueMessage made.
void CL_DropQueuedMessages() {
    NetMsg m;
    while (NET_PopClientMsg(&m)) free(m.data);
}

// ---- Player table ----

static i32 CL_SlotOfNode(i32 node) {
    // A free slot may still hold an old node number, so inUse is tested along with the node.
    for (i32 i = 0; i < MAX_PLAYERS; i++)
        if (p_Players[i].inUse && p_Players[i].node == node) return i;
    return -1;
}

// Whether the node's slot is the server's: the local server, or the host's server as the network
// driver registered it.
static bool CL_IsServerSlot(u32 node) {
    const i32 i = CL_SlotOfNode((i32)node);
    return i >= 0 && p_Players[i].server;
}

// The slot of a node, created when it has none; -1 (with a line) when all 16 are taken.
static i32 CL_SlotForNode(i32 node, bool announce) {
    i32 i = CL_SlotOfNode(node);
    if (i >= 0) return i;
    if (announce) LOG_LIMITED(SYS_Printf, "node %d not found, adding\n", node);
    P_AddSlot(node, 0, 0);
    // The table is searched again after P_AddSlot: finding no slot now is how a full table shows
    // itself.
    i = CL_SlotOfNode(node);
    if (i < 0) LOG_LIMITED(SYS_Printf, "CL: no free player slot for node %d, record skipped\n", node);
    return i;
}

static bool CL_TeamValid(i32 team) { return team >= 0 && team < MAX_TEAMS; }

// Applies one entry of a WELCOME or PLAYERINFO list to the player table. The team is checked
// before the slot is looked up, so a bad entry neither creates a slot nor changes one.
static void CL_TakePlayerEntry(const PlayerEntry& e) {
    if (!CL_TeamValid(e.team)) {
        LOG_LIMITED(SYS_Printf, "CL: player of node %d with team %d skipped\n", e.node, e.team);
        return;
    }
    i32 i = CL_SlotForNode(e.node, false);
    if (i < 0) return;
    PlayerSlot& s = p_Players[i];
    COM_StrCopy(s.name, e.name, sizeof(s.name));
    s.active = 1;
    s.score = e.score;
    s.team = e.team;
    s.actorIndex = e.actor;
}

// All three fields are read before the slot is looked up, so the message is consumed even when the
// table is full and the record is skipped.
void CL_ParsePlayerName(i32, u32, MsgBuffer* buf) {
    i32 node = (i32)MSG_RL(buf);
    i32 actor = (i32)MSG_RL(buf);
    const char* name = MSG_RSTR(buf);
    i32 i = CL_SlotForNode(node, true);
    if (i < 0) return;
    PlayerSlot& s = p_Players[i];
    s.active = 1;
    COM_StrCopy(s.name, name, sizeof(s.name));
    // An actor of -1 means the message names none; the slot keeps the actor index it had.
    if (actor != -1) s.actorIndex = actor;
}

void CL_ParseScore(i32, u32, MsgBuffer* buf) {
    i32 node = (i32)MSG_RL(buf);
    // The score travels as 16 bits and is sign-extended here: 0xFFFF becomes -1, not 65535.
    i32 score = (i16)MSG_RS(buf);
    // The plain lookup comes first because only a slot created here is made active; a slot that
    // already exists keeps its active flag and just takes the score.
    i32 i = CL_SlotOfNode(node);
    if (i < 0) {
        i = CL_SlotForNode(node, true);
        if (i < 0) return;
        p_Players[i].active = 1;
    }
    p_Players[i].score = score;
}

// Accepting a WELCOME is what binds the client to its server. A damaged one changes nothing, so
// cl_ServerNode keeps its value and a later WELCOME can still be taken.
static void CL_ParseWelcome(u32 node, MsgBuffer* buf) {
    i32 joined = 0, n = 0;
    PlayerEntry players[16];
    if (!MSG_ReadWelcome(buf, &joined, &n, players)) {
        LOG_LIMITED(SYS_Printf, "CL: damaged WELCOME from node %u dropped\n", node);
        MSG_Clear(buf);
        return;
    }
    for (i32 k = 0; k < n; k++) {
        // Uses the same team test as CL_TakePlayerEntry, so an entry that will be skipped there
        // does not use up a slot here.
        if (CL_SlotOfNode(players[k].node) < 0 && CL_TeamValid(players[k].team)) P_AddSlot(players[k].node, 0, 0);
        CL_TakePlayerEntry(players[k]);
    }
    sv_Info.serverNode = node;
    cl_ServerNode = node;
    // Looked up only after the entries are applied, so that a slot they have just created for the
    // server is found and marked too.
    i32 server = CL_SlotOfNode((i32)node);
    if (server >= 0) p_Players[server].server = 1;
    i32 me = P_FindConsolePlayer();
    if (me >= 0) p_Players[me].joinTime = host_GameTime;
}

// The message is read completely before anything is applied, so damaged data leaves players and
// teams as they were. Slots whose node is not in the list are not removed or reset.
static void CL_ParsePlayerInfo(u32 node, MsgBuffer* buf) {
    i32 n = 0;
    PlayerEntry players[16];
    TeamEntry teams[MAX_TEAMS];
    if (!MSG_ReadPlayerInfo(buf, &n, players, teams)) {
        LOG_LIMITED(SYS_Printf, "CL: damaged PLAYERINFO from node %u dropped\n", node);
        MSG_Clear(buf);
        return;
    }
    for (i32 k = 0; k < n; k++) CL_TakePlayerEntry(players[k]);
    // Every team's colour and name are replaced, since the message carries a full set of MAX_TEAMS
    // entries.
    for (i32 t = 0; t < MAX_TEAMS; t++) {
        P_SetTeamColor(t, teams[t].colour);
        P_SetTeamName(t, teams[t].name);
    }
}

// ---- Status ----

static i32 CL_Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A current value of 255 means that no entry is selected. Otherwise it must index the list: with
// count 3, 0 to 2 pass and 3 fails, and an empty list passes only with 255.
static bool CL_ListValid(const StatList& l) {
    return l.count <= STATUS_MAXLIST && (l.current == 255 || l.current < l.count);
}

// Expects a list that passed CL_ListValid, as count bounds the writes to out. The wire's 255
// becomes -1, the value SB_ClearStatus also uses for no current entry. Entries beyond count keep
// their old contents.
static void CL_TakeList(const StatList& l, i32* count, i32* current, StatusEntry* out) {
    *count = l.count;
    *current = l.current == 255 ? -1 : l.current;
    for (i32 k = 0; k < l.count; k++) out[k] = {l.id[k], l.value[k]};
}

// Applies a partial update: each mask bit says that its field is present, and fields without their
// bit keep their value. Needs cl_Status to be set, which the dispatcher checks before calling.
void CL_ParseStatInfo(i32, u32 node, MsgBuffer* buf) {
    StatInfoMsg m;
    bool ok = MSG_ReadStatInfo(buf, &m);
    // Both lists are checked before the first write, so a bad weapon list cannot leave health or
    // items half updated. A list whose mask bit is clear is not looked at.
    if (!ok || ((m.mask & SIB_ITEMS) && !CL_ListValid(m.items)) ||
        ((m.mask & SIB_WEAPONS) && !CL_ListValid(m.weapons))) {
        LOG_LIMITED(SYS_Printf, "CL: STATINFO from node %u with a bad list or short data dropped\n", node);
        MSG_Clear(buf);
        return;
    }
    StatusInfo& s = *cl_Status;
    // Values out of range are pulled to the nearest limit instead of dropping the message: 1200 is
    // stored as 999 and -5 as 0.
    if (m.mask & SIB_HEALTH) s.health = CL_Clamp(m.health, 0, 999);
    if (m.mask & SIB_ARMOUR)
        for (i32 k = 0; k < 4; k++) s.armor[k] = CL_Clamp(m.armour[k], 0, 2000);
    if (m.mask & SIB_STATUS) {
        // The exclusive or leaves bit 2 set only when it changed, so the console command runs on a
        // change and not on every update. From 0 to 2 it runs "blackandwhite 1"; from 2 to 3 it
        // runs nothing. The old flags are needed for this, so they are overwritten afterwards.
        if ((m.statusFlags ^ s.statusFlags) & 2)
            CON_ExecuteCommand((m.statusFlags & 2) ? "blackandwhite 1" : "blackandwhite 0", 0);
        s.statusFlags = m.statusFlags;
    }
    if (m.mask & SIB_MATCHTIME) s.timeLeft = m.matchSeconds;
    // The seven spare fields use consecutive mask bits starting at SIB_SPARE0, so k = 2 tests
    // SIB_SPARE0 << 2 and fills spare[2].
    for (i32 k = 0; k < 7; k++)
        if (m.mask & (SIB_SPARE0 << k)) s.spare[k] = m.spare[k];
    if (m.mask & SIB_ASSASSIN) s.assassinTarget = m.assassinTarget;
    if (m.mask & SIB_ITEMS) CL_TakeList(m.items, &s.itemCount, &s.itemCurrent, s.items);
    if (m.mask & SIB_WEAPONS) CL_TakeList(m.weapons, &s.weaponCount, &s.weaponCurrent, s.weapons);
    if (m.mask & SIB_ENEMYMASK) s.pddEnemyMask = m.enemyMask;
    if (m.mask & SIB_ARMOURMASK) s.pddArmorMask = m.armourMask;
}

// ---- Sounds and music ----

void CL_ParseStartSound(i32, u32 node, MsgBuffer* buf) {
    i32 sound = (i32)MSG_RL(buf);
    i32 actor = (i32)MSG_RL(buf);
    f32 origin[3];
    for (f32& v : origin) v = MSG_RF(buf);
    // An actor of -1 is allowed and stands for a sound with no actor record to update. Coordinates
    // must be finite because they go on into the actor's position as well as to the sound code.
    if (actor < -1 || actor >= MAX_ACTORS || !std::isfinite(origin[0]) || !std::isfinite(origin[1]) ||
        !std::isfinite(origin[2])) {
        LOG_LIMITED(SYS_Printf, "CL: STARTSOUND %d for actor %d from node %u dropped\n", sound, actor, node);
        return;
    }
    // The record follows the sound also when sound is off: the server's copy follows it either way.
    if (actor >= 0 && cl_Actors) {
        CL_SmoothToPosition(actor, origin);
        cl_Actors[actor].flags |= AF_INUSE;
    }
    // The two SYS_Profile calls form a pair around the sound work; a return added between them
    // would leave the section open.
    SYS_Profile(PROF_SOUND, 1);
    SND_Start(actor, sound, origin);
    SYS_Profile(PROF_SOUND, 0);
}

void CL_ParseStopSound(i32, u32 node, MsgBuffer* buf) {
    i32 sound = (i32)MSG_RL(buf);
    i32 actor = (i32)MSG_RL(buf);
    // The same actor range as for STARTSOUND, with -1 allowed, but no actor record is touched
    // here.
    if (actor < -1 || actor >= MAX_ACTORS) {
        LOG_LIMITED(SYS_Printf, "CL: STOPSOUND %d for actor %d from node %u dropped\n", sound, actor, node);
        return;
    }
    SYS_Profile(PROF_SOUND, 1);
    SND_StopActorSound(actor, sound);
    SYS_Profile(PROF_SOUND, 0);
}

// Chooses the CD track and the music file. A song from 1 to CL_MAXSONGS - 1 takes its track from
// cl_Songs, and its file too if it has one; any other number gives track 2. Without a file of its
// own, the song falls back to the map's name.
void CL_ParseMusic(i32, u32, MsgBuffer* buf) {
    i32 song = (i32)MSG_RL(buf);
    const char* name = sv_Info.mapName;
    if (song >= 1 && song < CL_MAXSONGS) {
        cl_CDTrack = (i32)cl_Songs[song].cdTrack;
        if (cl_Songs[song].midiFile) name = cl_Songs[song].midiFile;
    } else {
        cl_CDTrack = 2;
    }
    // The extra 8 bytes hold the "MUSIC\" prefix, 6 characters, while the name is built. The copy
    // into cl_MusicFile then cuts a longer result to that array's size.
    char file[sizeof(cl_MusicFile) + 8];
    snprintf(file, sizeof(file), "MUSIC\\%s", name);
    COM_StrCopy(cl_MusicFile, file, sizeof(cl_MusicFile));
    // The file and track are recorded above even when both players are switched off, so
    // cl_MusicFile and cl_CDTrack show the last choice either way.
    if (midi_active.value != 0) MIDI_Play(cl_MusicFile);
    if (cd_active.value != 0) CD_Play(cl_CDTrack);
}

void CL_ParseStatDown(i32, u32, MsgBuffer* buf) {
    i32 function = (i32)MSG_RL(buf);
    i32 file = (i32)MSG_RL(buf);
    PDD_Download(function, file);
}

// ---- Level ----

static void CL_SendEmptyLeave() {
    MSG_Clear(&msg_General);
    MSG_WriteFields(&msg_General, 0, MSG_LEAVEREQ, nullptr);
    NET_SendToServer(&msg_General, 1);
}

static void CL_ParseNewLevel(MsgBuffer* buf) {
    MsgField f[4];
    MSG_ReadFields(buf, MSG_NEWLEVEL, f);
    char map[SV_MAXMAPNAME + 1];
    if (!COM_IsPlainName(f[3].s, SV_MAXMAPNAME)) {   // room for the level services' names
        LOG_LIMITED(CON_Printf, "CL: Bad map name from server: %.64s\n", f[3].s);
        // A refused name ends a running level and asks to leave, before any of the new rules are
        // stored in sv_Info.
        if (cl_Active) CL_EndLevel();
        CL_SendEmptyLeave();
        return;
    }
    COM_StrCopy(map, f[3].s, sizeof(map));
    sv_Info.gameMode = f[0].i;
    sv_Info.skill = f[1].i;
    sv_Info.teamMode = f[2].i;
    cl_RulesArrived = true;
    CL_ShowScoreOverlay(0);
    // The handlers here set levelState to 1 for a new level, 2 for a transition, 3 for a multi
    // transition and 4 for the end scores. It is set before the load, so CL_StartLevel already
    // runs with 1.
    sv_Info.levelState = 1;
    // A level that did not load leaves none: the old one is freed, so the game is left.
    if (!CL_StartLevel(map)) CL_LeaveBrokenLevel();
}

static void CL_ParseKick(MsgBuffer* buf) {
    const char* reason = MSG_RSTR(buf);
    // A kick recorded in a demo ends the playback, not the player's game: the attract loop goes on
    // to its next entry (the title picture) behind a closed console.
    const bool playback = demo_Playing;
    CL_ShowScoreOverlay(0);
    // The reason is passed as an argument and not as the format, so a percent sign in the server's
    // text is printed as it is.
    CON_Printf("%s", reason);
    CON_Printf("\n");
    CL_EndLevel();
    DEMO_EndGame();
    NET_CloseSession();
    NET_Reset();
    if (!playback) CON_Show();
}

// A non-zero byte ends play but keeps the level up behind the scoreboard; zero finishes the match
// through CL_EndMatch.
static void CL_ParseShowScores(MsgBuffer* buf) {
    i32 show = MSG_RC(buf);
    if (show) {
        sv_Info.levelState = 4;   // over here as on the server: the match clock stops
        CON_ExecuteCommand("ShowScore 1", 0);
        SB_AddMessage(10.0f, -2, "End of game");
        SB_AddMessage(10.0f, -1, "Hit USE to continue");
        // The last argument drops by 7 for each active client, making room for longer lists: 4
        // clients give -7 * 4 - 100 = -128.
        OVL_MoveTo(CL_Scoreboard(), 110, -7 * P_CountActiveClients() - 100);
        return;
    }
    CL_EndMatch();
}

static void CL_ParseMultiTransition(u32 node, MsgBuffer* buf) {
    MultiTransitionMsg m;
    bool ok = MSG_ReadMultiTransition(buf, &m);
    // Stops at the first row outside the travel map, and does not look at the rows at all when the
    // read failed. One bad row rejects the whole message, so no partial list is marked.
    for (i32 k = 0; ok && k < m.count; k++) ok = m.rows[k] < SB_TRAVELROWS;
    if (!ok) {
        LOG_LIMITED(SYS_Printf, "CL: MULTITRANSITION from node %u with a bad row dropped\n", node);
        MSG_Clear(buf);
        return;
    }
    SB_MarkTravelRows(m.rows, m.count);
    // An empty list is still passed to SB_MarkTravelRows, but it starts no transition: levelState
    // and the overlays stay as they are.
    if (m.count == 0) return;
    sv_Info.levelState = 3;
    SB_ClearTravelProgress();
    i32 me = P_FindConsolePlayer();
    // Only the client whose own node the message names gets the PDD call; the others, and a client
    // without a console player, get the score overlay.
    if (me >= 0 && p_Players[me].node == m.node) PDD_Download(4, 0);
    else CL_ShowScoreOverlay(1);
}

static void CL_ParseText(MsgBuffer* buf) {
    MsgField f[4];
    MSG_ReadFields(buf, MSG_TEXT, f);
    const f32 seconds = f[0].f;
    // The colour is kept as an unsigned byte for the logs and reinterpreted as signed for the
    // screen message, so 255 reaches SB_AddMessage as -1.
    const u8 colour = (u8)f[1].i;
    const char* text = f[3].s;
    // A line shown for no finite time would hold its place on the screen for good.
    if (f[2].i != 4 && !(seconds >= 0 && std::isfinite(seconds))) {
        LOG_LIMITED(SYS_Printf, "CL: TEXT shown for %g s dropped\n", seconds);
        return;
    }
    switch (f[2].i) {
    case 1:
        SB_AddMessage(seconds, (i8)colour, text);
        SB_AddNote(colour, text);
        break;
    case 2:
        SB_AddMessage(seconds, (i8)colour, text);
        SB_AddTalk(colour, text);
        break;
    case 4: SB_AddNote(colour, text); break;
    default: SB_AddMessage(seconds, (i8)colour, text); break;
    }
}

static void CL_ParseParticle(u32 node, MsgBuffer* buf) {
    ParticleMsg p;
    if (!MSG_ReadParticleHead(buf, &p)) {
        LOG_LIMITED(SYS_Printf, "CL: PARTICLE %d scheme %d from node %u dropped\n", p.effect, p.scheme, node);
        MSG_Clear(buf);
        return;
    }
    // The effect decides how its arguments are laid out on the wire, so the kind has to be known
    // before they are read.
    const i32 kind = RV_ParticleEffectArgKind(p.effect);
    if (!MSG_ReadParticleArgs(buf, &p, kind)) return;
    const f32 origin[3] = {(f32)p.origin[0], (f32)p.origin[1], (f32)p.origin[2]};
    f32 vec[3] = {(f32)p.ivec[0], (f32)p.ivec[1], (f32)p.ivec[2]};
    // Kind 2 carries its vector as floats, which replace the converted integers. For kind 0 the
    // spawn call below gets a null vector.
    if (kind == 2) memcpy(vec, p.fvec, sizeof(vec));
    RV_SpawnParticleEffect(origin, p.effect, p.scheme, kind ? vec : nullptr, p.param);
}

// ---- Dispatch ----

// Types that act only while a client level runs.
static bool CL_NeedsLevel(i32 type) {
    // NEWLEVEL must stay out of this list, since it is what starts a level. WELCOME and PLAYERINFO
    // are left out too, so the player table can be filled before one runs.
    switch (type) {
    case MSG_KICK: case MSG_LITERAL: case MSG_PARTICLE: case MSG_STATINFO: case MSG_STARTSOUND:
    case MSG_STOPSOUND: case MSG_MUSIC: case MSG_STATDOWN: case MSG_SCORE: case MSG_UPDATE: case MSG_TEXT:
    case MSG_TRANSITION: case MSG_MULTITRANSITION: case MSG_SHOWSCORES:
        return true;
    default: return false;
    }
}

// Relies on the numeric order of the message types from MSG_KICK to MSG_PDDOPEN. A type added
// inside that range passes here and, without a case in the dispatcher, is cleared by its default
// branch.
static bool CL_Handled(i32 type) {
    return type == MSG_PNAME || type == MSG_HNAME || (type >= MSG_KICK && type <= MSG_PDDOPEN) || type == MSG_JOINREQ;
}

// Runs one message through the checks in a fixed order: known type, sender, then running level. No
// parser is called before all three have passed. A message that fails is cleared, so nothing of it
// remains in the shared buffer.
void CL_HandleMessage(i32 slot, u32 node, u8 flags, const u8* data, u32 size) {
    MsgBuffer* buf = &net_ReceiveBuffer;
    MSG_Clear(buf);
    MSG_WBUF(buf, data, size);
    // Handed to the demo code ahead of the checks, so messages that are dropped below are passed
    // on as well.
    DEMO_WriteMessage(data, size, flags);
    const i32 type = MSG_RC(buf);
    if (!CL_Handled(type)) {
        MSG_Clear(buf);
        return;
    }
    // Until the first WELCOME names the server only the node the driver knows as the host's server is
    // heard, and only its WELCOME or a KICK that refuses the join: another player of the session must
    // not send a newcomer away. Then only the server.
    const bool fromServer = cl_ServerNode ? node == cl_ServerNode : CL_IsServerSlot(node);
    // CL_JoinRefused consumes the reason string, so it is called only while no server is known. A
    // kick during a game skips it and keeps its text for CL_ParseKick. If the refusal is not
    // accepted, the next test drops the kick, as it is not a WELCOME.
    if (fromServer && cl_ServerNode == 0 && type == MSG_KICK && CL_JoinRefused(MSG_RSTR(buf))) {
        MSG_Clear(buf);
        return;
    }
    if (!fromServer || (cl_ServerNode == 0 && type != MSG_WELCOME)) {
        LOG_LIMITED(SYS_Printf, "CL: type %d from node %u dropped: not the server\n", type, node);
        MSG_Clear(buf);
        return;
    }
    if (CL_NeedsLevel(type) && !cl_Active) {
        MSG_Clear(buf);
        return;
    }
    switch (type) {
    case MSG_PNAME: CL_ParsePlayerName(slot, node, buf); break;
    case MSG_HNAME: {
        const char* host = MSG_RSTR(buf);
        // The name goes to the sender's slot, which may be outside the table, so it is checked.
        // The string is read before that and is consumed either way.
        if (slot >= 0 && slot < MAX_PLAYERS) COM_StrCopy(p_Players[slot].name, host, sizeof(p_Players[slot].name));
        break;
    }
    case MSG_KICK: CL_ParseKick(buf); break;
    case MSG_WELCOME: CL_ParseWelcome(node, buf); break;
    case MSG_PAUSE: {
        cl_Paused = MSG_RL(buf) != 0;
        if (cl_Paused) OVL_ClearFlags(CL_PauseOverlay(), OVL_HIDDEN);
        else OVL_SetFlags(CL_PauseOverlay(), OVL_HIDDEN);
        SND_PauseAll(!cl_Paused);
        break;
    }
    case MSG_INFO: {
        MsgField f[2];
        MSG_ReadFields(buf, MSG_INFO, f);
        LOG_LIMITED(CON_Printf, "SERVER INFO:\n  Map:     %s\n  Players: %d\n\n", f[0].s, f[1].i);
        break;
    }
    case MSG_LITERAL:
        // A console line from the wire would run anything a server or a demo file chose.
        LOG_LIMITED(SYS_Printf, "CL: LITERAL from node %u ignored\n", node);
        // Discards the text so that it is not reported as leftover bytes below.
        MSG_Clear(buf);
        break;
    case MSG_PARTICLE: CL_ParseParticle(node, buf); break;
    case MSG_STATINFO:
        if (cl_Status) CL_ParseStatInfo(slot, node, buf);
        else MSG_Clear(buf);
        break;
    case MSG_STARTSOUND: CL_ParseStartSound(slot, node, buf); break;
    case MSG_STOPSOUND: CL_ParseStopSound(slot, node, buf); break;
    case MSG_MUSIC: CL_ParseMusic(slot, node, buf); break;
    case MSG_STATDOWN: CL_ParseStatDown(slot, node, buf); break;
    case MSG_SCORE: CL_ParseScore(slot, node, buf); break;
    case MSG_UPDATE: CL_ParseActorUpdates(slot, node, buf); break;
    case MSG_TEXT: CL_ParseText(buf); break;
    case MSG_TRANSITION:
        sv_Info.levelState = 2;
        CL_ShowScoreOverlay(1);
        break;
    case MSG_NEWLEVEL: CL_ParseNewLevel(buf); break;
    case MSG_PLAYERINFO: CL_ParsePlayerInfo(node, buf); break;
    case MSG_MULTITRANSITION: CL_ParseMultiTransition(node, buf); break;
    case MSG_SHOWSCORES: CL_ParseShowScores(buf); break;
    case MSG_PDDOPEN: {
        i32 page = (i32)MSG_RL(buf);
        if (page >= 0 && page < PDD_NUMPAGES) PDD_OpenPage(page);
        else LOG_LIMITED(SYS_Printf, "CL: PDDOPEN page %d from node %u dropped\n", page, node);
        break;
    }
    default: MSG_Clear(buf); break;   // JOINREQ
    }
    // Bytes remaining here mean that the parser read less than the message held.
    if (buf->size > 0) LOG_LIMITED(SYS_Printf, "CL: %d bytes left in buffer\n", buf->size);
}

// Runs until the inbox is empty, so a message queued while another is handled is taken in the same
// call. This loop owns the popped bytes and frees them whether the message was applied or dropped.
void CL_HandleMsgs() {
    NET_Service("CL: HandleMsgs");
    NetMsg m;
    while (NET_PopClientMsg(&m)) {
        CL_HandleMessage(m.senderSlot, m.senderNode, m.flags, m.data, m.size);
        free(m.data);
    }
}
