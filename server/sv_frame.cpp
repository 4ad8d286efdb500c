// The server frame: the trace copies follow each client's dead reckoning, and on every update tick
// each client is sent what differs between the actors it may see and its copy of them.
#include <cmath>
#include <cstring>
#include "client/client.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "server/server.h"
#include "world/world.h"

constexpr f32 SV_SILENCE_KICK = 180;   // seconds without MOVE before a client is dropped
constexpr f32 SV_SILENCE_HOLD = 5;     // seconds without MOVE after which a client gets no updates
constexpr i32 SV_UPDATEBUFFER = 1024;

// Per trace copy, in its otherwise unused pad byte: a one-shot change the actor has shed already but
// this client has not been sent yet.
enum TracePending : u8 { TP_CHANGED = 1, TP_POLYSCALE = 2 };

static ClientActor* SV_Traces(PlayerSlot* s) { return (ClientActor*)s->traceActors; }

// The same rule as the client's own pass over its records.
static bool SV_ClientSkips(const ClientActor& c) {
    return !(c.flags & AF_INUSE) || ((c.flags & AF_INVISIBLE) && !(c.flags & AF_CAMERA));
}

static bool SV_IsClient(const PlayerSlot& s) { return s.active && !s.server; }

bool SV_EncodeActorDelta(Actor* a, ClientActor* c, MsgBuffer* out, u32* mask, bool refresh, bool rest) {
    refresh = refresh || rest;
    UpdateRecord r{};
    u32 m = 0;
    u32 flags = a->FLAGS | ((c->pad[0] & TP_CHANGED) ? (u32)AF_CHANGED : 0u);
    if (flags != c->flags || (c->pad[0] & TP_CHANGED)) {
        m |= UB_FLAGS;
        r.flags = flags;
        c->flags = flags & ~AF_CHANGED;
        c->pad[0] &= ~TP_CHANGED;
    }
    f32 dev = sv_positiondeviation.value;
    if (refresh || fabsf(a->POS[0] - c->origin[0]) > dev || fabsf(a->POS[1] - c->origin[1]) > dev ||
        fabsf(a->POS[2] - c->origin[2]) > dev) {
        m |= UB_ORIGIN;
        for (i32 k = 0; k < 3; k++) {
            c->origin[k] = a->POS[k];
            r.origin[k] = SV_Round16(a->POS[k]);
        }
    }
    f32 vel[3] = {a->VEL[0] + a->thrustWorld[0], a->VEL[1] + a->thrustWorld[1], a->VEL[2] + a->thrustWorld[2]};
    if (rest) vel[0] = vel[1] = vel[2] = 0;
    if (refresh || vel[0] != c->velocity[0] || vel[1] != c->velocity[1]) {
        m |= UB_VELXY;
        c->velocity[0] = vel[0];
        c->velocity[1] = vel[1];
    }
    if (refresh || vel[2] != c->velocity[2]) {
        m |= UB_VELZ;
        c->velocity[2] = vel[2];
    }
    for (i32 k = 0; k < 3; k++) r.velocity[k] = SV_Round16(vel[k]);
    const f32 ori[3] = {a->ORI0, a->ORI1, a->ORI2};
    const u32 oriBits[3] = {UB_ANGLE0, UB_ANGLE1, UB_ANGLE2};
    for (i32 k = 0; k < 3; k++) {
        if (refresh || ori[k] != c->angles[k]) {
            m |= oriBits[k];
            c->angles[k] = ori[k];
        }
        r.angles[k] = ori[k];
    }
    if (refresh || a->STATE != c->state) {
        m |= UB_STATE;
        c->state = a->STATE;
    }
    r.state = (i16)(a->STATE & 0xffff);
    if (a->RAD != c->radius || a->HEIGHT != c->height) {
        m |= UB_SIZE;
        c->radius = r.radius = a->RAD;
        c->height = r.height = a->HEIGHT;
    }
    if (a->RHEIGHT != c->renderHeight) {
        m |= UB_RHEIGHT;
        c->renderHeight = r.renderHeight = a->RHEIGHT;
    }
    if (c->pad[0] & TP_POLYSCALE) {
        // A texture change the actor has shed already: sent once, then both are 0.
        m |= UB_SCALE;
        r.hScale = c->hscale;
        r.vScale = c->vscale;
        c->hscale = c->vscale = 0;
        c->pad[0] &= ~TP_POLYSCALE;
    } else if (a->hScale != c->hscale || a->vScale != c->vscale) {
        m |= UB_SCALE;
        c->hscale = r.hScale = a->hScale;
        c->vscale = r.vScale = a->vScale;
    }
    u8 sprite = sv_parallelSprites.value == 0 ? (u8)(a->SPRITETYPE & 0xff) : (u8)M_ClampedInt(sv_parallelSprites.value, 0, 255);
    if (sprite != (u8)c->spriteType) {
        m |= UB_SPRITETYPE;
        r.spriteType = sprite;
        c->spriteType = (i8)sprite;
    }
    if ((u8)(a->TRANS & 0xff) != (u8)c->spriteTranslation) {
        m |= UB_TRANS;
        r.translation = (u8)(a->TRANS & 0xff);
        c->spriteTranslation = (i8)r.translation;
    }
    if (a->LIGHTRAD != c->lightRadius) {
        m |= UB_LIGHTRAD;
        c->lightRadius = r.lightRadius = a->LIGHTRAD;
    }
    if ((u32)a->LIGHTINT != c->lightIntensity) {
        m |= UB_LIGHTINT;
        c->lightIntensity = (u32)a->LIGHTINT;
        r.lightIntensity = a->LIGHTINT;
    }
    for (i32 k = 0; k < 5; k++) {
        if (a->fx[k] != c->fx[k]) {
            m |= UB_FX0 << k;
            c->fx[k] = r.fx[k] = a->fx[k];
        }
    }
    *mask = m;
    if (!m) return false;
    r.mask = m;
    r.actor = (u32)A_ActorIndex(a);
    MSG_WriteUpdateRecord(out, &r);
    return (m & UB_RELIABLE) != 0;
}

// The sphere test shared by both relevance tests.
struct Bounds {
    u32 flags;
    f32 origin[3];
    f32 radius, height, renderHeight, h, v;
    i32 spriteType;
    f32 fx[3];
    i32 lightRadius;
};

static bool SV_BoundsVisible(const Bounds& b, const PlayerSlot* s, f32 minRadius) {
    if ((b.flags & AF_INVISIBLE) && !(b.flags & (AF_CAMERA | AF_EFFECT | AF_LIGHT))) return false;
    f32 r = b.radius;
    if (!(b.flags & AF_POLYOBJ) && !(b.h == 1.0f && b.v == 1.0f)) r = fmaxf(b.h, b.v) * b.radius;
    r = fmaxf(r, minRadius);
    f32 centre[3] = {b.origin[0], b.origin[1], b.origin[2]};
    if (b.spriteType >= 4) {
        f32 d[3] = {b.fx[0] - b.origin[0], b.fx[1] - b.origin[1], b.fx[2] - b.origin[2]};
        r = fmaxf(r, 0.5f * sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        for (i32 k = 0; k < 3; k++) centre[k] = b.origin[k] + 0.5f * d[k];
    }
    if (b.flags & AF_LIGHT) r = fmaxf(r, (f32)b.lightRadius);
    r += 50;
    f32 top = centre[2] + ((b.flags & AF_POLYOBJ) ? b.renderHeight : b.height * b.renderHeight);
    if (top <= s->farZ) return false;
    for (const ViewPlane& p : s->view) {
        f32 dist = p.normal[0] * centre[0] + p.normal[1] * centre[1] + p.normal[2] * centre[2] - p.dist;
        if (dist < -(r + sv_cullRange.value)) return false;
    }
    return true;
}

bool SV_ActorVisible(Actor* a, PlayerSlot* s) {
    if (!(a->FLAGS & AF_INUSE)) return false;
    if (a == s->camera) return true;
    Bounds b{a->FLAGS, {a->POS[0], a->POS[1], a->POS[2]}, a->RAD, a->HEIGHT, a->RHEIGHT, a->hScale, a->vScale,
             a->SPRITETYPE, {a->fx[0], a->fx[1], a->fx[2]}, a->LIGHTRAD};
    return SV_BoundsVisible(b, s, 5);
}

bool SV_ActorRelevant(ClientActor* c, PlayerSlot* s) {
    if (!(c->flags & AF_INUSE)) return false;
    Bounds b{c->flags, {c->origin[0], c->origin[1], c->origin[2]}, c->radius, c->height, c->renderHeight, c->hscale,
             c->vscale, (i32)(i8)c->spriteType, {c->fx[0], c->fx[1], c->fx[2]}, c->lightRadius};
    return SV_BoundsVisible(b, s, 0);
}

// One-shot changes leave the actor for every client's copy at once, so that a client whose tick is
// skipped still gets them later.
static void SV_ShedOneShotChanges() {
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor& a = a_ActorPool[i];
        bool changed = (a.FLAGS & AF_CHANGED) != 0;
        bool scale = (a.FLAGS & AF_POLYOBJ) && (a.hScale != 0 || a.vScale != 0);
        if (!changed && !scale) continue;
        for (PlayerSlot& s : p_Players) {
            if (!SV_IsClient(s) || !s.traceActors) continue;
            ClientActor& c = SV_Traces(&s)[i];
            if (changed) c.pad[0] |= TP_CHANGED;
            if (scale) {
                c.pad[0] |= TP_POLYSCALE;
                c.hscale = a.hScale;
                c.vscale = a.vScale;
            }
        }
        a.FLAGS &= ~AF_CHANGED;
        if (scale) a.hScale = a.vScale = 0;
    }
}

static void SV_BeginStream(MsgBuffer* b) {
    MSG_Clear(b);
    MSG_WC(b, 0);
    MSG_WC(b, MSG_UPDATE);
    MSG_WS(b, 0);
}

// The update tick ends the stream, after its records: a client takes no motion older than one it
// has (a reader that knows no tick ignores it).
static void SV_SendStream(MsgBuffer* b, i32 count, u32 node, i32 reliable, u32 tick) {
    b->base[b->cursor + 2] = (u8)count;
    b->base[b->cursor + 3] = (u8)(count >> 8);
    MSG_WL(b, tick);
    NET_Send(sv_Info.serverNode, node, b, reliable);
}

// Unreliable differences assume delivery: each relevant actor's whole motion goes again this often,
// so a lost or overtaken update (the one that stops a motion) is mended soon after.
constexpr f32 SV_REFRESH_INTERVAL = 0.4f;
static u32 sv_UpdateTicks[MAX_PLAYERS];
static f32 sv_LastRefresh[MAX_PLAYERS][MAX_ACTORS];
// Whether a difference in an actor's motion went to the client since its last refresh: a record
// taken late leaves the client's copy where its dead reckoning went meanwhile, which the trace copy
// does not know.
static bool sv_Unsettled[MAX_PLAYERS][MAX_ACTORS];
// Where each actor came to rest, and since when (game time).
static f32 sv_RestAt[MAX_ACTORS][3];
static f32 sv_RestSince[MAX_ACTORS];

void SV_ResetRefresh(const PlayerSlot* s) {
    i32 slot = (i32)(s - p_Players);
    if (slot < 0 || slot >= MAX_PLAYERS) return;
    // Spread over the interval, so that the refreshes do not all fall in one frame.
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        sv_LastRefresh[slot][i] = host_GameTime - SV_REFRESH_INTERVAL * (f32)(i % 16) / 16;
        sv_Unsettled[slot][i] = false;
    }
}

// An actor is at rest while the client would not move it and it stays within a unit of one place.
static void SV_TrackRest() {
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor& a = a_ActorPool[i];
        bool moving = host_GameTime < sv_RestSince[i];   // a clock set back counts from now
        for (i32 k = 0; k < 3; k++)
            moving = moving || SV_Round16(a.VEL[k] + a.thrustWorld[k]) != 0 || fabsf(a.POS[k] - sv_RestAt[i][k]) > 1;
        if (!moving) continue;
        memcpy(sv_RestAt[i], a.POS, sizeof(sv_RestAt[i]));
        sv_RestSince[i] = host_GameTime;
    }
}

// A copy that leaves the view is no longer updated, so it must not go on moving: out of the view it
// is brought to rest where the actor is, when it still moves, when a motion went out since the last
// refresh (the client may have taken it late), and when the actor has come to rest somewhere else.
// A record that stops the copy or moves it goes reliably: nothing would mend its loss.
enum SvRest { SVR_NONE, SVR_SETTLE, SVR_RELIABLE };
static SvRest SV_PutToRest(const Actor& a, const ClientActor& c, bool unsettled) {
    if (!(c.flags & AF_INUSE)) return SVR_NONE;
    if (c.velocity[0] != 0 || c.velocity[1] != 0 || c.velocity[2] != 0) return SVR_RELIABLE;
    const f32 near = fmaxf(1, sv_positiondeviation.value);
    bool elsewhere = false;
    for (i32 k = 0; k < 3; k++) elsewhere = elsewhere || fabsf(a.POS[k] - c.origin[k]) > near;
    if (elsewhere && host_GameTime - sv_RestSince[A_ActorIndex(&a)] >= SV_REFRESH_INTERVAL) return SVR_RELIABLE;
    return unsettled ? SVR_SETTLE : SVR_NONE;
}

static void SV_UpdateClient(PlayerSlot* s) {
    if (!s->camera) {
        // Another client's view would decide what this one sees.
        LOG_LIMITED(SYS_Printf, "no camera\n");
        return;
    }
    const Actor* cam = s->camera;
    RV_SetupViewForPoint(cam->POS, cam->ORI2, cam->ORI1, cam->ORI0, reinterpret_cast<MapPlane*>(s->view));
    MsgBuffer* streams[2] = {&msg_ReliableUpdate, &msg_State};
    i32 counts[2] = {0, 0};
    SV_BeginStream(streams[0]);
    SV_BeginStream(streams[1]);
    f32 used = 0, budget = s->bandwidth * host_FrameTime;
    i32 limit = NET_MaxMessageSize() < SV_UPDATEBUFFER ? NET_MaxMessageSize() : SV_UPDATEBUFFER;
    ClientActor* traces = SV_Traces(s);
    const i32 slot = (i32)(s - p_Players);
    const u32 tick = ++sv_UpdateTicks[slot] ? sv_UpdateTicks[slot] : ++sv_UpdateTicks[slot];   // 0: no tick
    f32* refreshed = sv_LastRefresh[slot];
    bool* unsettled = sv_Unsettled[slot];
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = &a_ActorPool[i];
        ClientActor* c = &traces[i];
        // Another player's camera is not sent, save to a client that holds it already (one that was
        // sent before it became a camera, or its own old one): its record follows it to its end.
        if ((a->FLAGS & AF_CAMERA) && a != s->camera && !(c->flags & AF_INUSE)) continue;
        // An actor gone from the world is sent its end wherever its copy has drifted to.
        const bool ended = (c->flags & AF_INUSE) && !(a->FLAGS & AF_INUSE);
        const bool away = !ended && !SV_ActorRelevant(c, s) && !SV_ActorVisible(a, s);
        const SvRest rest = away ? SV_PutToRest(*a, *c, unsettled[i]) : SVR_NONE;
        if (away && rest == SVR_NONE) continue;
        MSG_Clear(&msg_General);
        u32 mask = 0;
        if (refreshed[i] == 0 || host_GameTime < refreshed[i]) refreshed[i] = host_GameTime;   // counted from now
        const bool refresh = away || host_GameTime - refreshed[i] >= SV_REFRESH_INTERVAL;
        if (refresh) refreshed[i] = host_GameTime;
        const bool reliable = SV_EncodeActorDelta(a, c, &msg_General, &mask, refresh, away) || rest == SVR_RELIABLE;
        const i32 stream = reliable ? 0 : 1;   // 0 the reliable one
        if (refresh) unsettled[i] = false;
        else if (mask & UB_MOTION) unsettled[i] = true;
        if (!mask) continue;
        MSG_WBUF(streams[stream], msg_General.base + msg_General.cursor, (u32)msg_General.size);
        counts[stream]++;
        used += (f32)(msg_General.size - 8) + 10;
        if (used > budget) break;
        const i32 margin[2] = {108, 104};
        bool full = false;
        for (i32 k = 0; k < 2; k++) {
            if (!counts[k] || streams[k]->size + margin[k] < limit) continue;
            if (sv_multiplePacketsPerFrame.value == 0) {
                full = true;
            } else {
                SV_SendStream(streams[k], counts[k], (u32)s->node, k == 0, tick);
                SV_BeginStream(streams[k]);
                counts[k] = 0;
            }
        }
        if (full) break;
    }
    for (i32 k = 0; k < 2; k++)
        if (counts[k]) SV_SendStream(streams[k], counts[k], (u32)s->node, k == 0, tick);
}

// The items or weapons of a holder as the status bar lists them; a damaged chain ends at 25.
// The members of a holder's chain from its first, each member naming the next through the same
// link (itemChain for items, weaponChain for weapons).
static void SV_ChainList(i32 first, i32 Actor::*link, i32 current, i32* count, i32* cur, StatusEntry out[]) {
    *count = 0;
    *cur = -1;
    // Chains are actor indices ending at -1; one out of the pool ends the list too.
    i32 h = first;
    while (h >= 0 && h < MAX_ACTORS && *count < STATUS_MAXLIST) {
        const Actor& m = a_ActorPool[h];
        if (h == current) *cur = *count;
        out[*count].id = m.script10[12];   // word 22: the item's id bit
        out[*count].value = m.script10[1];  // word 11
        (*count)++;
        h = m.*link;
    }
}

static void SV_FillList(StatList* l, i32 count, i32 cur, const StatusEntry* e) {
    l->count = (u8)count;
    l->current = cur < 0 ? 255 : (u8)cur;
    for (i32 k = 0; k < count; k++) {
        l->id[k] = e[k].id;
        l->value[k] = (i16)e[k].value;
    }
}

// A holder's chain list taken into the trace copy's (count, current, entries) when it differs, and
// the copy's into the message's list; whether it differed.
static bool SV_TakeChainList(i32 first, i32 Actor::*link, i32 current, i32* count, i32* cur, StatusEntry* entries,
                             StatList* out) {
    StatusEntry list[STATUS_MAXLIST];
    i32 n, at;
    SV_ChainList(first, link, current, &n, &at, list);
    const bool changed = n != *count || at != *cur || memcmp(list, entries, n * sizeof(StatusEntry));
    if (changed) {
        *count = n;
        *cur = at;
        memcpy(entries, list, n * sizeof(StatusEntry));
    }
    SV_FillList(out, *count, *cur, entries);
    return changed;
}

void SV_SendStatInfo() {
    for (PlayerSlot& s : p_Players) {
        if (!SV_IsClient(s) || !s.gotCommand || !s.actor || !s.traceStats) continue;
        const Actor& a = *s.actor;
        StatusInfo& t = *(StatusInfo*)s.traceStats;
        const StatusInfo before = t;
        StatInfoMsg msg{};
        u32 m = 0;
        if (a.HEALTH != t.health) {
            m |= SIB_HEALTH;
            t.health = a.HEALTH;
        }
        if (memcmp(a.damage, t.armor, sizeof(t.armor)) != 0) {
            m |= SIB_ARMOUR;
            memcpy(t.armor, a.damage, sizeof(t.armor));
        }
        if (s.statusFlags != t.statusFlags) {
            m |= SIB_STATUS;
            t.statusFlags = s.statusFlags;
        }
        i32 left = SV_TimeLeft();
        if (left != t.timeLeft) {
            m |= SIB_MATCHTIME;
            t.timeLeft = left;
        }
        if (sv_Info.gameMode == 3 && s.assassinTarget != t.assassinTarget) {
            m |= SIB_ASSASSIN;
            t.assassinTarget = s.assassinTarget;
        }
        if (SV_TakeChainList(a.itemChain, &Actor::itemChain, a.curItem, &t.itemCount, &t.itemCurrent, t.items,
                             &msg.items))
            m |= SIB_ITEMS;
        if (SV_TakeChainList(a.weaponChain, &Actor::weaponChain, a.curWeapon, &t.weaponCount, &t.weaponCurrent,
                             t.weapons, &msg.weapons))
            m |= SIB_WEAPONS;
        if (a.enemyInfoMask != t.pddEnemyMask) {
            m |= SIB_ENEMYMASK;
            t.pddEnemyMask = a.enemyInfoMask;
        }
        if (a.armourInfoMask != t.pddArmorMask) {
            m |= SIB_ARMOURMASK;
            t.pddArmorMask = a.armourInfoMask;
        }
        if (!m) continue;
        msg.mask = m;
        msg.health = (i16)t.health;
        for (i32 k = 0; k < 4; k++) msg.armour[k] = (i16)t.armor[k];
        msg.statusFlags = t.statusFlags;
        msg.matchSeconds = t.timeLeft;
        msg.assassinTarget = (i16)t.assassinTarget;
        msg.enemyMask = t.pddEnemyMask;
        msg.armourMask = t.pddArmorMask;
        MSG_Clear(&msg_State);
        MSG_WC(&msg_State, 0);
        MSG_WC(&msg_State, MSG_STATINFO);
        MSG_WriteStatInfo(&msg_State, &msg);
        // Full lists need up to 338 bytes; a driver with smaller messages would end the program.
        if (msg_State.size > NET_MaxMessageSize() - 10) {
            LOG_LIMITED(SYS_Printf, "SV: %d byte STATINFO for node %d exceeds the driver's messages\n", msg_State.size,
                        s.node);
            t = before;   // the client has none of it
            continue;
        }
        NET_Send(sv_Info.serverNode, (u32)s.node, &msg_State, 1);
    }
}

void SV_Frame() {
    if (!a_ActorPool) return;
    const i32 show = M_ClampedInt(cl_showupdates.value, INT32_MIN, INT32_MAX);
    for (PlayerSlot& s : p_Players) {
        if (!SV_IsClient(s) || !s.traceActors) continue;
        ClientActor* traces = SV_Traces(&s);
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            ClientActor& c = traces[i];
            if (SV_ClientSkips(c)) continue;
            f32 d[3] = {0, 0, 0};
            CL_DeadReckonActor(&c, host_FrameTime, d);
            for (i32 k = 0; k < 3; k++) c.origin[k] += d[k];
            if (show == 2 || show == 3) {
                // Where the server believes this client sees the actor.
                const f32 at[3] = {c.origin[0], c.origin[1], c.origin[2] + c.height};
                RV_SpawnParticleEffect(at, PE_MARKER, 255, nullptr, 1.0f);
            }
        }
    }
    if (sv_Info.levelState == 1) SV_CheckRules();
    if (sv_Info.lastUpdateTime + sv_updateDelay.value > host_GameTime) return;
    sv_Info.lastUpdateTime = host_GameTime;
    SV_ShedOneShotChanges();
    SV_TrackRest();
    for (PlayerSlot& s : p_Players) {
        if (!SV_IsClient(s) || !s.gotCommand) continue;
        f32 dt = host_GameTime - s.lastHeard;
        if (dt > SV_SILENCE_KICK) {
            SV_DropClient(&s, "CCU Timeout");
            continue;
        }
        if (dt > SV_SILENCE_HOLD || !s.traceActors) continue;
        SV_UpdateClient(&s);
    }
    SV_SendStatInfo();
}
