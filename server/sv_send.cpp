// The server's event senders: everything a client is told besides the per-frame updates.
#include <cmath>
#include <cstring>
#include "audio/sound.h"
#include "client/cl_stat.h"
#include "client/client.h"
#include "core/common.h"
#include "core/log_limit.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "server/server.h"
#include "world/world.h"

// Builds a fixed-layout message in buf after a zero flags byte.
static MsgBuffer* SV_Build(MsgBuffer* buf, u8 type, const MsgField* fields) {
    // The buffers passed in are shared globals, so a message must be sent before the next one is
    // built in the same buffer. A type without fields passes null.
    MSG_Clear(buf);
    MSG_WriteFields(buf, 0, type, fields);
    return buf;
}

// A single receiver: a slot in 0..15 that is active.
static PlayerSlot* SV_Receiver(i32 slot) {
    // The broadcast value -1 also gives null here, so callers that allow it must test for it
    // first.
    if (slot < 0 || slot >= MAX_PLAYERS || !p_Players[slot].active) return nullptr;
    return &p_Players[slot];
}

// Slot -1 means all clients. Any other slot that is out of range or not active is silently
// skipped.
static void SV_SendToSlotOrAll(i32 slot, MsgBuffer* buf, i32 reliable) {
    if (slot == -1) {
        NET_SendToClients(buf, reliable);
        return;
    }
    if (PlayerSlot* s = SV_Receiver(slot)) NET_Send(sv_Info.serverNode, (u32)s->node, buf, reliable);
}

void SV_SendTransition(const char* nextMap) {
    NET_SendToClients(SV_Build(&msg_State, MSG_TRANSITION, nullptr), 1);
    // State 2 is what lets SV_HandleTransition accept the clients' answer, and nextMap is the map
    // it will then warp to.
    sv_Info.levelState = 2;
    COM_StrCopy(sv_Info.nextMap, nextMap, sizeof(sv_Info.nextMap));
}

void SV_Text(i32 player, f32 seconds, i32 colour, i32 kind, const char* text) {
    if (player != -1 && !SV_Receiver(player)) return;
    // Colour goes out as its low byte only, so 300 would arrive as 44.
    MsgField f[4] = {{0, seconds, nullptr}, {colour & 0xff, 0, nullptr}, {kind, 0, nullptr}, {0, 0, text}};
    SV_SendToSlotOrAll(player, SV_Build(&msg_General, MSG_TEXT, f), 0);
}

void SV_SendPddOpen(i32 player, i32 page) {
    if (player != -1 && !SV_Receiver(player)) return;
    MsgField f[1] = {{page, 0, nullptr}};
    SV_SendToSlotOrAll(player, SV_Build(&msg_General, MSG_PDDOPEN, f), 1);
}

void SV_SendShowScores(i32 show) {
    MsgField f[1] = {{show & 0xff, 0, nullptr}};
    NET_SendToClients(SV_Build(&msg_General, MSG_SHOWSCORES, f), 1);
    // Tests the same low byte that was sent, so the server's state agrees with what the clients
    // were told. Hiding the scores leaves the level state as it is.
    if (show & 0xff) {
        sv_Info.levelState = 4;
        sv_Info.scoresShownTime = host_RealTime;
    }
}

void SV_StopSound(i32 sound, i32 actor) {
    MsgField f[2] = {{sound, 0, nullptr}, {actor, 0, nullptr}};
    NET_SendToClients(SV_Build(&msg_General, MSG_STOPSOUND, f), 0);
}

void SV_SendMusic(i32 song) {
    MsgField f[1] = {{song, 0, nullptr}};
    NET_SendToClients(SV_Build(&msg_General, MSG_MUSIC, f), 1);
    // Remembered so that SV_SendMusicTo can give a later joiner the song already playing.
    sv_Info.song = song;
}

void SV_SendMusicTo(i32 slot) {
    PlayerSlot* s = SV_Receiver(slot);
    if (!s) return;
    MsgField f[1] = {{sv_Info.song, 0, nullptr}};
    NET_Send(sv_Info.serverNode, (u32)s->node, SV_Build(&msg_State, MSG_MUSIC, f), 1);
}

void SV_SendMusicAll() {
    MsgField f[1] = {{sv_Info.song, 0, nullptr}};
    NET_SendToClients(SV_Build(&msg_State, MSG_MUSIC, f), 1);
}

void SV_SendScore(i32 slot) {
    if (slot < 0 || slot >= MAX_PLAYERS) return;
    // The score is sent as its low 16 bits, so -1 goes out as 65535. The player is named by node,
    // not by slot.
    MsgField f[2] = {{p_Players[slot].node, 0, nullptr}, {p_Players[slot].score & 0xffff, 0, nullptr}};
    NET_SendToClients(SV_Build(&msg_General, MSG_SCORE, f), 1);
}

void SV_SendStatDown(PlayerSlot* slot, i32 function, i32 file) {
    if (!slot || !slot->active) return;
    MsgField f[2] = {{function, 0, nullptr}, {file, 0, nullptr}};
    NET_Send(sv_Info.serverNode, (u32)slot->node, SV_Build(&msg_General, MSG_STATDOWN, f), 1);
}

// Works on a slot that is not active too, which the join refusals rely on. The reason is sent
// first, while the slot still holds its node; then the caches and the player are released.
void SV_DropClient(PlayerSlot* slot, const char* reason) {
    MsgField f[1] = {{0, 0, reason}};
    NET_Send(sv_Info.serverNode, (u32)slot->node, SV_Build(&msg_General, MSG_KICK, f), 1);
    SV_FreeClientCaches(slot);
    P_RemovePlayer(slot);
    slot->active = 0;
}

// Whole units on the wire; a far-off value saturates instead of wrapping round.
i16 SV_Round16(f32 v) {
    long r = lroundf(v);
    // Halves round away from zero, so 1.5 gives 2 and -1.5 gives -2; 40000 is held at 32767.
    return (i16)(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
}

void SV_SendParticle(i32 type, const f32* origin, u8 scheme, f32 parameter, const f32* vector) {
    // The clients refuse an effect or scheme outside their tables; don't send what they drop.
    if (type < 0 || type > 46 || scheme > 11) {
        LOG_LIMITED(CON_Printf, "SV_SendParticle: effect %d, colour scheme %d refused\n", type, scheme);
        return;
    }
    static const f32 none[3] = {0, 0, 0};
    // A missing vector becomes zeros, since both the message and the visibility test below read
    // it.
    if (!vector) vector = none;
    ParticleMsg m{};
    m.effect = (u8)type;
    m.scheme = scheme;
    m.param = parameter;
    for (i32 k = 0; k < 3; k++) {
        m.origin[k] = SV_Round16(origin[k]);
        // The vector is stored both rounded and as floats. The effect's argument kind is handed to
        // MSG_WriteParticle along with the record.
        m.ivec[k] = SV_Round16(vector[k]);
        m.fvec[k] = vector[k];
    }
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, MSG_PARTICLE);
    MSG_WriteParticle(&msg_General, &m, RV_ParticleEffectArgKind(type));
    for (const PlayerSlot& s : p_Players) {
        // The message is built once and sent to each client that can see the effect. Visibility is
        // judged with the exact values, not the rounded ones.
        if (!s.active || s.server || !RV_ParticleEffectVisible(type, &s, origin, vector, parameter)) continue;
        NET_Send(sv_Info.serverNode, (u32)s.node, &msg_General, 0);
    }
}

// The view of every client's camera decides what it is sent and which effects it sees.
static_assert(sizeof(MapPlane) == sizeof(ViewPlane), "the slot's view record holds map planes");
void SV_UpdateCameras() {
    for (PlayerSlot& s : p_Players) {
        // A slot without a camera keeps the view it had.
        if (!s.active || s.server || !s.camera) continue;
        const Actor* c = s.camera;
        RV_SetupViewForPoint(c->POS, c->ORI2, c->ORI1, c->ORI0, reinterpret_cast<MapPlane*>(s.view));
    }
}

// ---- Join-time messages ----

static i32 SV_PlayerEntries(PlayerEntry out[MAX_PLAYERS]) {
    i32 n = 0;
    for (const PlayerSlot& s : p_Players) {
        if (!s.active) continue;
        // Entries are packed without gaps, so an index here is not a slot number; with slots 0 and
        // 3 active, slot 3 becomes entry 1. The node identifies the player.
        PlayerEntry& e = out[n++];
        e.node = s.node;
        e.score = s.score;
        e.team = s.team;
        // A player without an actor is listed with 0 here, unlike the -1 of a relayed name change.
        e.actor = s.actor ? A_ActorIndex(s.actor) : 0;
        COM_StrCopy(e.name, s.name, sizeof(e.name));
    }
    return n;
}

void SV_SendWelcome(i32 slot) {
    PlayerSlot* s = SV_Receiver(slot);
    if (!s) return;
    PlayerEntry players[MAX_PLAYERS];
    i32 n = SV_PlayerEntries(players);
    MSG_Clear(&msg_State);
    MSG_WC(&msg_State, 0);
    MSG_WC(&msg_State, MSG_WELCOME);
    MSG_WriteWelcome(&msg_State, s->joinRequested, n, players);
    NET_Send(sv_Info.serverNode, (u32)s->node, &msg_State, 1);
}

void SV_SendPlayerInfo() {
    PlayerEntry players[MAX_PLAYERS];
    i32 n = SV_PlayerEntries(players);
    TeamEntry teams[MAX_TEAMS];
    // All teams are sent, including those without players, so no count for them is needed.
    for (i32 t = 0; t < MAX_TEAMS; t++) {
        teams[t].colour = (u8)P_TeamColor(t);
        COM_StrCopy(teams[t].name, P_TeamName(t), sizeof(teams[t].name));
    }
    MSG_Clear(&msg_State);
    MSG_WC(&msg_State, 0);
    MSG_WC(&msg_State, MSG_PLAYERINFO);
    MSG_WritePlayerInfo(&msg_State, n, players, teams);
    NET_SendToClients(&msg_State, 1);
}

// The client zeroes its records on NEWLEVEL; the trace copies start equal to them.
static void SV_PrepareTraceCopies(PlayerSlot* s) {
    // Allocation comes first because the lines below write into these caches.
    SV_AllocClientCaches(s);
    memset(s->traceActors, 0, MAX_ACTORS * sizeof(ClientActor));
    SV_ResetRefresh(s);
    SB_ClearStatus((StatusInfo*)s->traceStats);
}

static MsgBuffer* SV_BuildNewLevel() {
    MsgField f[4] = {{sv_Info.gameMode, 0, nullptr}, {sv_Info.skill, 0, nullptr}, {sv_Info.teamMode, 0, nullptr},
                     {0, 0, sv_Info.mapName}};
    return SV_Build(&msg_State, MSG_NEWLEVEL, f);
}

void SV_SendNewLevel() {
    for (PlayerSlot& s : p_Players)
        if (s.active && !s.server) SV_PrepareTraceCopies(&s);
    NET_SendToClients(SV_BuildNewLevel(), 1);
}

void SV_SendNewLevelTo(i32 slot) {
    PlayerSlot* s = SV_Receiver(slot);
    if (!s) return;
    SV_PrepareTraceCopies(s);
    NET_Send(sv_Info.serverNode, (u32)s->node, SV_BuildNewLevel(), 1);
}

// ---- Sounds and travel ----

static bool SV_Hears(const PlayerSlot& s, i32 sound, const f32* origin) {
    // A negative sound number is tested by its absolute value, while the message keeps the sign:
    // -12 is looked up as 12 and sent as -12. A player without a camera hears nothing.
    return s.camera && SND_Audible(sound < 0 ? -sound : sound, s.camera->POS, origin);
}

void SV_StartSound(const f32* origin, i32 sound, i32 actor) {
    MsgField f[5] = {{sound, 0, nullptr}, {actor, 0, nullptr}, {0, origin[0], nullptr}, {0, origin[1], nullptr},
                     {0, origin[2], nullptr}};
    SV_Build(&msg_General, MSG_STARTSOUND, f);
    for (PlayerSlot& s : p_Players) {
        if (!s.active || s.server || !SV_Hears(s, sound, origin)) continue;
        NET_Send(sv_Info.serverNode, (u32)s.node, &msg_General, 0);
        // The client places its record at a positioned sound; the copy follows.
        if (actor >= 0 && actor < MAX_ACTORS && s.traceActors)
            memcpy(((ClientActor*)s.traceActors)[actor].origin, origin, sizeof(f32) * 3);
    }
}

// Only the client whose actor is owner gets the sound, and only if it is in earshot. A null owner
// reaches nobody.
void SV_StartSoundTo(const f32* origin, i32 sound, i32 actor, Actor* owner) {
    for (PlayerSlot& s : p_Players) {
        if (!s.active || s.server || !owner || s.actor != owner || !SV_Hears(s, sound, origin)) continue;
        MsgField f[5] = {{sound, 0, nullptr}, {actor, 0, nullptr}, {0, origin[0], nullptr},
                         {0, origin[1], nullptr}, {0, origin[2], nullptr}};
        NET_Send(sv_Info.serverNode, (u32)s.node, SV_Build(&msg_General, MSG_STARTSOUND, f), 0);
    }
}

void SV_SendMultiTransition(Actor* player, i32 n, const u32* rows) {
    i32 slot = P_SlotOfActor(player);
    // Without a player's slot nothing is sent and the level state stays as it was.
    if (slot < 0 || slot >= MAX_PLAYERS) {
        LOG_LIMITED(SYS_Printf, "SV_SendMultiTransition: actor %d is no player's\n",
                    player ? A_ActorIndex(player) : -1);
        return;
    }
    MultiTransitionMsg m{};
    m.node = p_Players[slot].node;
    // The count is one byte on the wire, so it is clamped rather than wrapped: -1 gives 0, and 300
    // gives 255.
    m.count = (u8)(n < 0 ? 0 : (n > 255 ? 255 : n));
    for (i32 k = 0; k < m.count; k++) m.rows[k] = (u8)(rows[k] & 0xff);
    MSG_Clear(&msg_State);
    MSG_WC(&msg_State, 0);
    MSG_WC(&msg_State, MSG_MULTITRANSITION);
    MSG_WriteMultiTransition(&msg_State, &m);
    // Goes to all clients, with the node in the message telling which player the choice belongs
    // to.
    NET_SendToClients(&msg_State, 1);
    // State 3 makes SV_HandleTransition take the map from the row the client sends back.
    sv_Info.levelState = 3;
}
