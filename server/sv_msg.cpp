// The server's handling of what its clients send: joining, moves, names and chat, pausing, teams,
// bandwidth, transitions, leaving and remote console commands. Every value a client sends is
// checked before it indexes anything; a bad message is dropped with a debug-log line.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"

// Messages enter through SV_QueueMessage as private copies, and SV_HandleMsgs takes them out one
// at a time, lays each into the shared net_ReceiveBuffer and switches on its first byte. The
// handlers then pull fields in wire order, since each read advances the cursor, and unread bytes
// are logged at the end. Accepted input changes the sender's slot in p_Players or sv_Info, and the
// answers go out through the SV_Send functions and SV_Text. A transition answer counts only in the
// level states 2 and 3, so it depends on an offer made earlier.
static ConVar sv_remoteword;

// Indexed by sv_Info.gameMode. Entry 0 is a blank placeholder, which SV_ModeHasPlayersNamed keeps
// from being shown.
static const char* const sv_ModeNames[7] = {
    "", "KILL AT WILL", "STRIKE FORCE", "ASSASSIN", "ARSENAL", "CAPTURE THE CRYSTAL", "STOCKPILE",
};

constexpr i32 SV_CHATPIECE = 23;    // characters of one chat TEXT
constexpr i32 SV_CHATLINE = 199;    // characters of a whole chat line
constexpr i32 SV_REMOTEWORD = 5;    // characters of the remote access word

void SV_InitMessages() { CON_AddStringVariable(&sv_remoteword, "sv_remoteword", "", CVAR_NOSAVE); }

// Takes only the unread part of buf: size counts the bytes from the cursor on. The queue gets its
// own heap copy, so the caller may reuse buf at once; SV_HandleMsgs frees the copy.
void SV_QueueMessage(i32 slot, u32 node, MsgBuffer* buf, u8 flags) {
    NetMsg m{slot, node, flags, nullptr, (u32)buf->size};
    // An empty message still gets one byte, because malloc(0) may return null.
    m.data = (u8*)malloc(m.size ? m.size : 1);
    memcpy(m.data, buf->base + buf->cursor, m.size);
    NET_QueueServerMsg(&m);
}

// Also the bounds check for sv_ModeNames: a mode outside 1..6 must not reach the table.
static bool SV_ModeHasPlayersNamed() { return sv_Info.gameMode >= 1 && sv_Info.gameMode <= 6; }

// The slot is used unchecked here; SV_HandleMessage has already held it to 0..MAX_PLAYERS-1.
void SV_ReadMove(i32 slot, u32, MsgBuffer* buf, u8 flags) {
    PlayerSlot* s = &p_Players[slot];
    s->lastHeard = host_GameTime;
    s->gotCommand = 1;
    u32 buttons = MSG_RL(buf);
    u8 spare = (u8)MSG_RC(buf);
    s->farZ = MSG_RF(buf);
    // From here on a field is on the wire only if its flag bit is set. An absent one counts as 0
    // and consumes nothing, so with MOVE_MOUSEY alone the next long goes to my. Changing the order
    // of these reads would shift each later value.
    s->p_CmdPlayerAngle = (flags & MOVE_ANGLE) ? MSG_RF(buf) : 0;
    i32 mx = (flags & MOVE_MOUSEX) ? (i32)MSG_RL(buf) : 0;
    i32 my = (flags & MOVE_MOUSEY) ? (i32)MSG_RL(buf) : 0;
    i32 jx = (flags & MOVE_JOYX) ? (i32)MSG_RL(buf) : 0;
    i32 jy = (flags & MOVE_JOYY) ? (i32)MSG_RL(buf) : 0;
    IN_ApplyCommand(s, buttons, spare, mx, my, jx, jy);
}

// The text is the access word with the command directly behind it: with the word "abcde",
// "abcdestatus" runs "status". Only the first five characters are compared, without regard to
// case, and a text of exactly five is refused because no command follows.
void SV_ParseRemote(i32 slot, u32 node, MsgBuffer* buf) {
    const char* text = MSG_RSTR(buf);
    const char* word = sv_remoteword.text ? sv_remoteword.text : "";
    // An unset or short word would let anyone in.
    if (strlen(word) >= (size_t)SV_REMOTEWORD && strlen(text) > (size_t)SV_REMOTEWORD &&
        strncasecmp(text, word, SV_REMOTEWORD) == 0) {
        CON_StuffCmd(text + SV_REMOTEWORD, 1);
        return;
    }
    LOG_LIMITED(SYS_Printf, "SV: refused remote command from slot %d (node %u)\n", slot, node);
}

void SV_ParseTeamUpdate(i32 slot, u32 node, MsgBuffer* buf) {
    i32 team = MSG_RC(buf);
    i32 colour = MSG_RC(buf);
    const char* name = MSG_RSTR(buf);
    if (team >= MAX_TEAMS) {
        LOG_LIMITED(SYS_Printf, "SV: team %d from node %u refused\n", team, node);
        return;
    }
    // The team must be set before SV_SendPlayerInfo, which gathers the slots' teams and the team
    // names and colours afresh for all clients.
    P_SetTeam(slot, team);
    P_SetTeamColor(team, (u32)colour);
    P_SetTeamName(team, name);
    SV_SendPlayerInfo();
}

// Forwards the unread rest of buf behind a new flags and type byte. The bytes are taken over as
// they are, so the caller must already have put correct fields there.
void SV_RelayPlayerName(MsgBuffer* buf, u8 flags, i32 type, i32 reliable) {
    static MsgBuffer relay;
    // The relay buffer is allocated on first use and kept for later calls.
    if (!relay.base) MSG_Alloc(&relay, 1024);
    MSG_Clear(&relay);
    MSG_WC(&relay, flags);
    MSG_WC(&relay, type);
    MSG_WBUF(&relay, buf->base + buf->cursor, (u32)buf->size);
    // Marks the input as consumed, so that it does not look like a message with bytes left over.
    buf->cursor += buf->size;
    buf->size = 0;
    NET_SendToClients(&relay, reliable);
}

// A name change speaks for the sender only: its own node and actor go out, whatever it claims.
static void SV_HandlePlayerName(PlayerSlot* s, MsgBuffer* buf, u8 flags) {
    // The claimed node and actor are thrown away, but they must be read to bring the cursor to the
    // name.
    MSG_RL(buf);
    MSG_RL(buf);
    char name[sizeof(s->name)];
    COM_StrCopy(name, MSG_RSTR(buf), sizeof(name));
    MsgBuffer tmp;
    u8 bytes[64];
    tmp = MsgBuffer{bytes, 0, (i32)sizeof(bytes), 0, 0, 0};
    MSG_WL(&tmp, (u32)s->node);
    MSG_WL(&tmp, s->actor ? (u32)A_ActorIndex(s->actor) : (u32)-1);   // -1: no actor
    MSG_WSTR(&tmp, name);
    SV_RelayPlayerName(&tmp, flags, MSG_PNAME, 1);
}

// Splits a line at spaces into TEXT messages for all clients. With 30 characters and spaces at 10
// and 20, position 23 is no space, so the search runs back from 22 to 20; 20 characters go out,
// the space is skipped and the last 9 follow. A cut is at least 1, so no piece is empty and each
// round shortens the rest.
void SV_SendChat(const char* line, i32 colour) {
    char piece[SV_CHATPIECE + 1];
    const char* rest = line;
    for (;;) {
        i32 len = (i32)strlen(rest);
        if (len < SV_CHATPIECE) {
            SV_Text(-1, 4.0f, colour, 2, rest);
            return;
        }
        i32 cut = -1;
        if (rest[SV_CHATPIECE] == ' ')
            cut = SV_CHATPIECE;
        else
            for (i32 i = SV_CHATPIECE - 1; i >= 1 && cut < 0; i--)
                if (rest[i] == ' ') cut = i;
        if (cut < 0) return;   // a word too long for one piece ends the line
        memcpy(piece, rest, cut);
        piece[cut] = 0;
        SV_Text(-1, 4.0f, colour, 2, piece);
        rest += cut + 1;
    }
}

static void SV_HandleJoin(i32 slot, MsgBuffer* buf) {
    if (!sv_Active) return;
    PlayerSlot* s = &p_Players[slot];
    i32 version = (i32)MSG_RL(buf);
    i32 kind = (i32)MSG_RL(buf);
    i32 team = (i32)MSG_RL(buf);
    i32 handicap = (i32)MSG_RL(buf);
    const char* name = MSG_RSTR(buf);
    // Version and player limit are tested before anything is written to the slot. SV_DropClient
    // can refuse a sender that is not active yet, because it uses the slot's node directly.
    if (version != 8) {
        LOG_LIMITED(CON_Printf, "Version %d client rejected\n", version);
        SV_DropClient(s, "Version Mismatch");
        return;
    }
    i32 max = M_ClampedInt(CON_GetVariableValue("rule_maxplayers"), 0, MAX_PLAYERS);
    i32 active = P_CountActive();
    if (active >= max) {
        LOG_LIMITED(CON_Printf, "client rejected -\nalready %d players of %d max\n", active, max);
        SV_DropClient(s, "Max players already in game");
        return;
    }
    if (kind != 1) return;
    s->joinRequested = 1;
    // A repeated join or a team out of range stops here, with joinRequested already noted and the
    // rest of the slot untouched.
    if (team < 0 || team >= MAX_TEAMS || s->active) return;
    // Must precede the sends below: SV_SendWelcome, SV_SendNewLevelTo and SV_SendMusicTo skip a
    // slot that is not active, and the player list would leave it out.
    s->active = 1;
    s->joinTime = s->lastHeard = host_GameTime;
    s->team = team;
    s->handicap = ClampInt(handicap, 0, 3);
    COM_StrCopy(s->name, name, sizeof(s->name));
    // The slot is already marked active at this point; SV_DropClient clears that again when no
    // actor can be had.
    if (!P_SpawnPlayer(s)) {
        SV_DropClient(s, "Ran out of actors");
        return;
    }
    SV_SendWelcome(slot);
    SV_SendNewLevelTo(slot);
    SV_SendPlayerInfo();
    SV_SendMusicTo(slot);
    if (SV_ModeHasPlayersNamed()) {
        char text[64];
        snprintf(text, sizeof(text), "%s joined", s->name);
        SV_Text(-1, 0.5f, 255, 1, text);
        SV_Text(slot, 5.0f, 255, 1, "Welcome to:");
        SV_Text(slot, 5.0f, 255, 1, sv_ModeNames[sv_Info.gameMode]);
    }
}

static void SV_AnnounceLeave(const PlayerSlot* s) {
    if (!SV_ModeHasPlayersNamed()) return;
    char text[64];
    snprintf(text, sizeof(text), "%s left", s->name);
    SV_Text(-1, 0.5f, 255, 1, text);
}

static void SV_HandleTransition(MsgBuffer* buf) {
    // Both fields are read before the state is tested, so an ignored answer leaves no unread bytes
    // behind.
    i32 accept = (i32)MSG_RL(buf);
    i32 row = (i32)MSG_RL(buf);
    // Only a transition the server offered is answered.
    if (sv_Info.levelState != 2 && sv_Info.levelState != 3) return;
    // In state 3 the client picks a row of the travel table. In state 2 the map was fixed by
    // SV_SendTransition and the row is ignored.
    if (sv_Info.levelState == 3 && row >= 0 && row < SV_TRAVELROWS)
        COM_StrCopy(sv_Info.nextMap, sv_TravelMap[row].level, sizeof(sv_Info.nextMap));
    if (!accept) {
        sv_Info.levelState = 1;
        return;
    }
    PC_RunService(0, "hexmoorLeaveLevelCallback");
    char line[160];
    snprintf(line, sizeof(line), "WAIT;WARPTO %s", sv_Info.nextMap);
    CON_StuffCmd(line, 0);
}

static void SV_HandleMessage(const NetMsg& m) {
    MsgBuffer* buf = &net_ReceiveBuffer;
    // The shared buffer is emptied first, so nothing of the previous message can be read as part
    // of this one. The flags travel in the NetMsg, not in these bytes.
    MSG_Clear(buf);
    MSG_WBUF(buf, m.data, m.size);
    if (m.senderSlot < 0 || m.senderSlot >= MAX_PLAYERS) {
        LOG_LIMITED(SYS_Printf, "SV: message from node %u without a slot dropped\n", m.senderNode);
        MSG_Clear(buf);
        return;
    }
    i32 slot = m.senderSlot;
    PlayerSlot* s = &p_Players[slot];
    i32 type = MSG_RC(buf);
    switch (type) {
    case MSG_PNAME: SV_HandlePlayerName(s, buf, m.flags); break;
    case MSG_HNAME: MSG_Clear(buf); break;
    case MSG_MOVE: SV_ReadMove(slot, m.senderNode, buf, m.flags); break;
    case MSG_REMOTE: SV_ParseRemote(slot, m.senderNode, buf); break;
    case MSG_JOINREQ: SV_HandleJoin(slot, buf); break;
    case MSG_INFOREQ: {
        MsgField f[2] = {{0, 0, sv_Info.mapName}, {P_CountActive() - 1, 0, nullptr}};
        MSG_Clear(&msg_General);
        MSG_WriteFields(&msg_General, 0, MSG_INFO, f);
        NET_Send(sv_Info.serverNode, m.senderNode, &msg_General, 0);
        break;
    }
    case MSG_LEAVEREQ:
        if (s->active) {
            SV_DropClient(s, "Client kick as requested");
            SV_AnnounceLeave(s);
        }
        break;
    case MSG_PAUSEREQ:
        // Only a player of the game pauses it: a node that has joined the session and no more
        // would freeze everyone else's game.
        if (s->active && (s->local || CON_GetVariableValue("rule_RemotePause") != 0)) SV_TogglePause();
        break;
    case MSG_MESSAGE: {
        char line[SV_CHATLINE + 1];
        // snprintf cuts name and text together to 199 characters, so a long message loses its end
        // and its newline.
        snprintf(line, sizeof(line), "%s: %s\n", s->name, MSG_RSTR(buf));
        SV_SendChat(line, P_TeamColor(s->team) & 0xff);
        break;
    }
    case MSG_IMPULSE: IN_SetImpulse(s, MSG_RL(buf)); break;
    case MSG_TEAMUPDATE: SV_ParseTeamUpdate(slot, m.senderNode, buf); break;
    case MSG_TRANS_RESPONSE: SV_HandleTransition(buf); break;
    case MSG_BANDWIDTH: {
        f32 bw = MSG_RF(buf);
        // A NaN fails both comparisons of the clamp below and would be stored as it is. Finite
        // values are held to 1000..1048576: 200 becomes 1000.
        if (!std::isfinite(bw)) {
            LOG_LIMITED(SYS_Printf, "SV: bandwidth from node %u refused\n", m.senderNode);
            break;
        }
        s->bandwidth = bw < 1000 ? 1000 : (bw > 1048576 ? 1048576 : bw);
        break;
    }
    // The same teardown as in SV_DropClient, but without a KICK message, since the client has
    // already gone.
    case MSG_LEFT:
        if (s->active) {
            SV_FreeClientCaches(s);
            P_RemovePlayer(s);
            s->active = 0;
            SV_AnnounceLeave(s);
        }
        break;
    default:
        // The bytes are dumped only if the log line was let through, and before the buffer is
        // cleared. Clearing it also keeps the leftover check below quiet.
        if (LOG_LIMITED(SYS_Printf, "SV: Unknown message type: %d (flags=%d)\n", type, m.flags)) MSG_DumpUnread(buf);
        MSG_Clear(buf);
        break;
    }
    if (buf->size > 0) LOG_LIMITED(SYS_Printf, "SV: %d bytes left in buffer\n", buf->size);
}

void SV_HandleMsgs() {
    NET_Service("SV: HandleMsgs");
    NetMsg m;
    while (NET_PopServerMsg(&m)) {
        SV_HandleMessage(m);
        // The handler worked on a copy in net_ReceiveBuffer, so the queued bytes can go as soon as
        // it returns.
        free(m.data);
    }
}
