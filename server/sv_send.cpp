// The server's event senders: everything a client is told besides the per-frame updates.
#include <cstring>
#include "client/client.h"
#include "core/common.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "render/rv_raster.h"
#include "server/server.h"
#include "world/world.h"

// Builds a fixed-layout message in buf after a zero flags byte.
static MsgBuffer* SV_Build(MsgBuffer* buf, u8 type, const MsgField* fields) {
    MSG_Clear(buf);
    MSG_WriteFields(buf, 0, type, fields);
    return buf;
}

// A single receiver: a slot in 0..15 that is active.
static PlayerSlot* SV_Receiver(i32 slot) {
    if (slot < 0 || slot >= MAX_PLAYERS || !p_Players[slot].active) return nullptr;
    return &p_Players[slot];
}

static void SV_SendToSlotOrAll(i32 slot, MsgBuffer* buf, i32 reliable) {
    if (slot == -1) {
        NET_SendToClients(buf, reliable);
        return;
    }
    if (PlayerSlot* s = SV_Receiver(slot)) NET_Send(sv_Info.serverNode, (u32)s->node, buf, reliable);
}

void SV_SendTransition(const char* nextMap) {
    NET_SendToClients(SV_Build(&msg_State, MSG_TRANSITION, nullptr), 1);
    sv_Info.levelState = 2;
    COM_StrCopy(sv_Info.nextMap, nextMap, sizeof(sv_Info.nextMap));
}

void SV_Text(i32 player, f32 seconds, i32 colour, i32 kind, const char* text) {
    if (player != -1 && !SV_Receiver(player)) return;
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
    MsgField f[2] = {{p_Players[slot].node, 0, nullptr}, {p_Players[slot].score & 0xffff, 0, nullptr}};
    NET_SendToClients(SV_Build(&msg_General, MSG_SCORE, f), 1);
}

void SV_SendStatDown(PlayerSlot* slot, i32 function, i32 file) {
    if (!slot || !slot->active) return;
    MsgField f[2] = {{function, 0, nullptr}, {file, 0, nullptr}};
    NET_Send(sv_Info.serverNode, (u32)slot->node, SV_Build(&msg_General, MSG_STATDOWN, f), 1);
}

void SV_DropClient(PlayerSlot* slot, const char* reason) {
    MsgField f[1] = {{0, 0, reason}};
    NET_Send(sv_Info.serverNode, (u32)slot->node, SV_Build(&msg_General, MSG_KICK, f), 1);
    SV_FreeClientCaches(slot);
    P_RemovePlayer(slot);
    slot->active = 0;
}

// The view of every client's camera decides what it is sent and which effects it sees.
static_assert(sizeof(MapPlane) == sizeof(ViewPlane), "the slot's view record holds map planes");
void SV_UpdateCameras() {
    for (PlayerSlot& s : p_Players) {
        if (!s.active || s.server || !s.camera) continue;
        const Actor* c = s.camera;
        RV_SetupViewForPoint(c->POS, c->ORI2, c->ORI1, c->ORI0, reinterpret_cast<MapPlane*>(s.view));
    }
}
