// Damage, player, team and assassin primitives: the damage rule every weapon goes through, the
// players' powers, scores, PDD pages and downloads, questions about players and teams, and the
// target ring of the assassin game, in which every player hunts one other.
#include <cstdint>
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "host/host.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"
#include "server/server.h"

// A player is an active slot that is not the server's own; the player of an actor the first such
// slot, in slot order, whose actor it is.
static bool IsPlayer(const PlayerSlot& s) { return s.active && !s.server; }

static PlayerSlot* PlayerOf(const Actor* a) {
    const i32 slot = P_SlotOfActor(a);
    return slot < MAX_PLAYERS ? &p_Players[slot] : nullptr;
}

static i32 ActorIndexOf(const PlayerSlot& s) { return s.actor ? A_ActorIndex(s.actor) : -1; }

static i32 Clamp32(i64 v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (i32)v; }

// Damage -------------------------------------------------------------------------------------------

// Armour soaks up to a fifth of itself per hit and wears down by what it soaks; -1 is immune. The
// arithmetic is wide, so that whatever a script stores in the words no sum overflows.
void PCP_PerformDamage(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* attacker = A.E(0);
    Actor* t = A.E(1);
    if (!attacker || !t) return;
    i64 total = 0;
    for (i32 i = 0; i < 4; i++) {
        i64 armour = t->damage[i];
        if (armour == -1) continue;
        const i64 r = M_Random();
        const i64 dmg = ((r & 255) >> 5) * (i64)attacker->damageSpread[i] + attacker->damage[i];
        const i64 absorb = FloatToInt32((f32)armour * 0.2f);
        if (dmg > absorb) {
            total += dmg - absorb;
            armour -= absorb;
        } else {
            armour -= dmg;
        }
        t->damage[i] = Clamp32(armour < 0 ? 0 : armour);
    }
    if (total > 0) t->HEALTH = Clamp32((i64)t->HEALTH - total);
}

// Powers, scores, pages, downloads ----------------------------------------------------------------

// A slot that joined within the last second takes no powers yet.
static PlayerSlot* PowerSlot(const Actor* a) {
    if (a)
        for (PlayerSlot& s : p_Players)
            if (IsPlayer(s) && s.joinTime + 1 < host_GameTime && s.actor == a) return &s;
    LOG_LIMITED(CON_Printf, "SetPower: Actor not a player!\n");
    return nullptr;
}

void PCP_SetPower(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (PlayerSlot* s = PowerSlot(A.E(0))) s->statusFlags |= (u32)A.I(1);
}

void PCP_UnSetPower(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (PlayerSlot* s = PowerSlot(A.E(0))) s->statusFlags &= ~(u32)A.I(1);
}

void PCP_ScorePoints(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 slot = P_SlotOfActor(A.E(0));
    if (slot >= MAX_PLAYERS) return;
    p_Players[slot].score = (i32)((u32)p_Players[slot].score + (u32)A.I(1));
    SV_SendScore(slot);
}

void PCP_OpenPDD(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 slot = P_SlotOfActor(A.E(0));
    if (slot < MAX_PLAYERS) SV_SendPddOpen(slot, A.I(1));
}

// To the first slot whose actor this is, active or not; the sender passes over an inactive one.
void PCP_Download(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    if (!a) return;
    for (PlayerSlot& s : p_Players)
        if (s.actor == a) {
            SV_SendStatDown(&s, A.I(1), A.I(2));
            return;
        }
}

// Players and teams ---------------------------------------------------------------------------------

void PCP_GetPlayerName(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const PlayerSlot* s = PlayerOf(A.E(0));
    CON_SetVariableString("gString1", s ? s->name : "unknown");
}

void PCP_GetPlayerName2(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const PlayerSlot* s = PlayerOf(A.E(0));
    CON_SetVariableString("gString2", s ? s->name : "unknown");
}

void PCP_GetPlayerTeam(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const PlayerSlot* s = PlayerOf(A.E(0));
    PC_PushInt(s ? s->team : 0);
}

// Team numbers outside 0..3 are refused by the team table with a console line.
void PCP_GetTeamName(i32 argc, u32* argv, u32* tags) {
    ARGS;
    CON_SetVariableString("gString1", P_TeamName(A.I(0)));
}

void PCP_GetTeamColor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushInt(P_TeamColor(A.I(0)));
}

void PCP_PlayersOnTeam(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 team = A.I(0);
    i32 n = 0;
    for (const PlayerSlot& s : p_Players) n += IsPlayer(s) && s.team == team ? 1 : 0;
    PC_PushInt(n);
}

void PCP_GetPlayerHandicap(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const PlayerSlot* s = PlayerOf(A.E(0));
    if (!s) LOG_LIMITED(CON_Printf, "getHandicap: Invalid actor\n");
    PC_PushInt(s ? s->handicap : 0);
}

// The assassin ring -----------------------------------------------------------------------------

void PCP_SetAssassinTarget(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (PlayerSlot* s = PlayerOf(A.E(0))) s->assassinTarget = A.I(1);
}

void PCP_GetAssassinTarget(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const PlayerSlot* s = PlayerOf(A.E(0));
    PC_PushInt(s ? s->assassinTarget : -1);
}

void PCP_GetAssassinTargeter(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 target = A.I(0);
    i32 hunter = -1;
    for (const PlayerSlot& s : p_Players)
        if (IsPlayer(s) && s.assassinTarget == target) hunter = ActorIndexOf(s);
    PC_PushInt(hunter);
}

static void LogRing() {
    for (const PlayerSlot& s : p_Players)
        if (IsPlayer(s)) LOG_LIMITED(SYS_Printf, "%d -> %d\n", ActorIndexOf(s), s.assassinTarget);
}

// The joining player J goes in once, after the first other player P in slot order: J hunts whom P
// hunted, P hunts J. So with any number of players each is hunted exactly once and the ring's walk
// comes back to its start. P hunting nobody yet (or J already) makes the pair hunt each other.
static void RingInsert(PlayerSlot* j) {
    const i32 ji = ActorIndexOf(*j);
    LOG_LIMITED(SYS_Printf, "linking %d\n", ji);
    for (PlayerSlot& p : p_Players) {
        if (!IsPlayer(p) || &p == j) continue;
        const i32 old = p.assassinTarget;
        j->assassinTarget = old == -1 || old == ji ? ActorIndexOf(p) : old;
        p.assassinTarget = ji;
        return;
    }
    j->assassinTarget = -1;
}

static void RingRebuild() {
    LOG_LIMITED(SYS_Printf, "errored list:\n");
    LogRing();
    LOG_LIMITED(SYS_Printf, "Reassigning targets\n");
    for (PlayerSlot& s : p_Players) s.assassinTarget = -1;
    for (PlayerSlot& s : p_Players)
        if (IsPlayer(s) && P_IsPlayerActor(s.actor)) RingInsert(&s);
    LogRing();
}

static void RingCheck() {
    if (P_CountActiveClients() > 1) {
        const PlayerSlot* first = nullptr;
        for (const PlayerSlot& s : p_Players) {
            if (!IsPlayer(s)) continue;
            if (!first) first = &s;
            if (s.assassinTarget < 0 || s.assassinTarget >= MAX_ACTORS) {
                LOG_LIMITED(SYS_Printf, "Invalid actor %d in graph\n", s.assassinTarget);
                RingRebuild();
                return;
            }
        }
        const i32 start = ActorIndexOf(*first);
        i32 t = first->assassinTarget;
        for (i32 steps = 0; t != start;) {
            const PlayerSlot* p = t >= 0 && t < MAX_ACTORS && a_ActorPool ? PlayerOf(&a_ActorPool[t]) : nullptr;
            if (!p) {
                LOG_LIMITED(SYS_Printf, "non player actor in graph\n");
                RingRebuild();
                return;
            }
            t = p->assassinTarget;
            if (++steps > MAX_PLAYERS) {
                LOG_LIMITED(SYS_Printf, "bad loop in graph\n");
                RingRebuild();
                return;
            }
        }
        return;
    }
    for (const PlayerSlot& s : p_Players)
        if (IsPlayer(s) && s.assassinTarget != -1) {
            LOG_LIMITED(SYS_Printf, "Bad 1 player graph\n");
            RingRebuild();
            return;
        }
}

void PCP_AssassinGraphLink(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PlayerSlot* j = PlayerOf(A.E(0));
    if (!j) return;
    RingInsert(j);
    LogRing();
    RingCheck();
}

void PCP_AssassinGraphRemove(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 a = A.I(0);
    LOG_LIMITED(SYS_Printf, "removing %d\n", a);
    PlayerSlot* leaving = PlayerOf(A.E(0));
    const i32 next = leaving ? leaving->assassinTarget : -1;
    for (PlayerSlot& s : p_Players)
        if (IsPlayer(s) && s.assassinTarget == a) s.assassinTarget = next == ActorIndexOf(s) ? -1 : next;
    if (leaving) leaving->assassinTarget = -1;
    LogRing();
}

void PCP_AssassinGraphCheck(i32, u32*, u32*) { RingCheck(); }
