// Player, flag and message primitives: the players' actors, polyobject face flags and player
// flags, and actor messages to one actor or to all.
#include <cstring>
#include "game/game.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"
#include "world/world.h"

// The actor of a slot that plays and lives, else null.
static Actor* LivingPlayerActor(const PlayerSlot& s) {
    if (!s.active || s.server || !s.actor || s.actor->HEALTH <= 0) return nullptr;
    return s.actor;
}

void PCP_FindPlayer(i32 argc, u32* argv, u32* tags) {
    const Actor* from = PC_Args{argc, argv, tags}.E(0);
    i32 best = -1;
    f32 bestDist = 0;
    for (const PlayerSlot& s : p_Players) {
        const Actor* p = LivingPlayerActor(s);
        if (!p || !from) continue;
        const f32 dx = p->POS[0] - from->POS[0], dy = p->POS[1] - from->POS[1], dz = p->POS[2] - from->POS[2];
        const f32 d = dx * dx + dy * dy + dz * dz;
        // Strictly nearer only: on a tie the lower slot keeps it.
        if (best < 0 || d < bestDist) {
            best = A_ActorIndex(p);
            bestDist = d;
        }
    }
    PC_PushInt(best);
}

void PCP_GetPlayers(i32, u32*, u32*) {
    i32 n = 0;
    for (const PlayerSlot& s : p_Players) {
        const Actor* p = LivingPlayerActor(s);
        if (!p) continue;
        if (PC_StackRoom() <= 1) break;   // the count still has to fit
        PC_PushInt(A_ActorIndex(p));
        n++;
    }
    PC_PushInt(n);
}

// Faces whose flags change give up their cached edge planes: the reversed-plane bit is part of
// the plane those were built from.
static void ChangeFaceFlags(i32 argc, u32* argv, u32* tags, bool set) {
    const PC_Args a{argc, argv, tags};
    const Actor* actor = a.E(0);
    Polyobj* poly = actor && (actor->FLAGS & AF_POLYOBJ) ? RV_GetPolyFromActor(actor) : nullptr;
    if (!poly) {
        PC_PrimFault("not a polyobject actor");
        return;
    }
    const u32 mask = (u32)a.I(1);
    for (i32 f = 0; f < poly->numFaces; f++) {
        MapFace* face = &poly->firstFace[f];
        const u32 flags = set ? face->flags | mask : face->flags & ~mask;
        if (flags == face->flags) continue;
        face->flags = flags;
        PH_ReleaseFaceEdges(face);
    }
}

void PCP_SetFaceFlags(i32 argc, u32* argv, u32* tags) { ChangeFaceFlags(argc, argv, tags, true); }
void PCP_UnSetFaceFlags(i32 argc, u32* argv, u32* tags) { ChangeFaceFlags(argc, argv, tags, false); }

static void ChangePlayerFlags(i32 argc, u32* argv, u32* tags, bool set) {
    const PC_Args a{argc, argv, tags};
    const i32 slot = P_SlotOfActor(a.E(0));
    if (slot >= MAX_PLAYERS) return;
    const u32 mask = (u32)a.I(1);
    u32& flags = p_Players[slot].playerFlags;
    flags = set ? flags | mask : flags & ~mask;
}

void PCP_SetPlayerFlags(i32 argc, u32* argv, u32* tags) { ChangePlayerFlags(argc, argv, tags, true); }
void PCP_UnSetPlayerFlags(i32 argc, u32* argv, u32* tags) { ChangePlayerFlags(argc, argv, tags, false); }

// A negative actor broadcasts to every actor in use but the one whose script runs.
static void Post(const PC_Args& a, const f32 p[4]) {
    const i32 target = a.I(0), message = a.I(1);
    if (target >= 0) {
        if (Actor* to = a.E(0)) PC_PostMessage(to, message, p[0], p[1], p[2], p[3]);
        return;
    }
    if (!a_ActorPool) return;
    for (i32 i = 0; i < MAX_ACTORS; i++)
        if ((a_ActorPool[i].FLAGS & AF_INUSE) && i != pc_CurrentActor)
            PC_PostMessage(&a_ActorPool[i], message, p[0], p[1], p[2], p[3]);
}

void PCP_PostMsg(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    const f32 p[4] = {a.F(2), a.F(3), -1.0f, -1.0f};
    Post(a, p);
}

void PCP_PostMsg4(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    const f32 p[4] = {a.F(2), a.F(3), a.F(4), a.F(5)};
    Post(a, p);
}
