// Level changes: the level left is saved without its players, the next is loaded or started fresh,
// and each player's actor arrives with its items, weapons and subactors re-created and re-chained.
#include <cstring>
#include "core/console.h"
#include "core/zone.h"
#include "game/game.h"
#include "game/savegame.h"
#include "host/host.h"
#include "script/pc.h"
#include "server/server.h"
#include "world/world.h"

namespace {

// A carried record and, when its script was suspended, a copy of its suspension record: the
// original goes with the actor when the level is left.
struct Carried {
    Actor record;
    PC_SaveBlock* block;
};

struct CarryList {
    Carried entries[SG_CARRYMAX];
    i32 count;
};

struct Carry {
    bool has;
    Carried actor;
    CarryList items, weapons, subactors;
};

Carry sg_Carry[MAX_PLAYERS];

bool Carries(const PlayerSlot& s) { return s.active && !s.server && s.actor; }

void DropMessages(Actor* a) {
    for (i32 n = 0; a->msgHead && n < PC_MAXMESSAGES; n++) PC_NextMessage(a);
}

// Walks a chain from first through link, at most the pool's size, calling fn on every actor in use.
template <typename Fn>
void WalkChain(i32 first, i32 Actor::*link, Fn fn) {
    for (i32 a = first, steps = 0; a >= 0 && a < MAX_ACTORS && steps < MAX_ACTORS; steps++) {
        Actor* act = &a_ActorPool[a];
        if (!(act->FLAGS & AF_INUSE)) break;
        i32 next = act->*link;
        fn(act);
        a = next;
    }
}

void Take(Carried* c, const Actor* a) {
    c->record = *a;
    c->block = nullptr;
    if (const PC_SaveBlock* b = PC_GetSaveBlock(a)) {
        c->block = (PC_SaveBlock*)MM_Malloc(sizeof(PC_SaveBlock), "SG_carry");
        *c->block = *b;
    }
}

void Release(Carried* c) {
    if (c->block) MM_Free(c->block);
    c->block = nullptr;
}

// Copies a chain's records into a list; returns how many did not fit.
i32 TakeChain(CarryList* list, i32 first, i32 Actor::*link) {
    i32 over = 0;
    WalkChain(first, link, [&](Actor* a) {
        if (list->count < SG_CARRYMAX) Take(&list->entries[list->count++], a);
        else over++;
    });
    return over;
}

// Re-creates a carried record with its suspension record; -1 when the pool is full.
i32 Respawn(Carried* c, const f32 pos[3], f32 yaw) {
    if (!A_RoomToSpawn()) {
        Release(c);
        return -1;
    }
    i32 index = SG_RespawnCarried(&c->record, pos, yaw);
    Actor* a = &a_ActorPool[index];
    if (c->block) {
        if (PC_SaveBlock* b = PC_AllocSaveBlock(a)) *b = *c->block;
        else a->FLAGS2 &= ~AF2_SUSPENDED;   // no room: its script starts afresh
    }
    Release(c);
    return index;
}

void RemovePlayerActors() {
    for (i32 i = 0; i < MAX_ACTORS; i++)
        if ((a_ActorPool[i].FLAGS & (AF_INUSE | AF_PLAYER)) == (AF_INUSE | AF_PLAYER)) A_RemoveActor(i);
    for (PlayerSlot& s : p_Players) s.actor = nullptr;
}

// Re-creates a list and appends it to the holder's chain; returns the chain's head.
i32 Rechain(CarryList* list, i32 holder, i32 Actor::*link, const char* what, const char* player) {
    i32 head = -1, tail = -1, lost = 0;
    for (i32 k = 0; k < list->count; k++) {
        Carried* c = &list->entries[k];
        f32 pos[3] = {c->record.POS[0], c->record.POS[1], c->record.POS[2]};
        i32 index = Respawn(c, pos, c->record.ORI0);
        if (index < 0) {
            lost++;
            continue;
        }
        Actor* a = &a_ActorPool[index];
        // Its own chains held actors that stayed behind.
        a->itemChain = a->weaponChain = a->curItem = a->curWeapon = -1;
        if (link != &Actor::SUBACTOR) a->SUBACTOR = -1;
        a->*link = -1;
        a->owner = holder;
        if (tail < 0) head = index;
        else a_ActorPool[tail].*link = index;
        tail = index;
    }
    if (lost) CON_Printf("SG_ChangeLevel: no room for %d %s of %s\n", lost, what, player);
    list->count = 0;
    return head;
}

}  // namespace

i32 SG_RespawnCarried(const Actor* record, const f32 pos[3], f32 yaw) {
    i32 index = A_SpawnActor(pos[0], pos[1], pos[2], yaw, 0, 0);
    Actor* a = &a_ActorPool[index];
    A_UnlinkActor(a);
    *a = *record;
    a->POS[0] = pos[0];
    a->POS[1] = pos[1];
    a->POS[2] = pos[2];
    a->ORI0 = yaw;
    // The engine's words of the old level mean nothing here.
    a->gridPrev = a->gridNext = 0;
    a->saveBlock = 0;
    a->msgHead = a->msgTail = 0;
    if (a->FLAGS & AF_LINKED) {
        a->FLAGS &= ~AF_LINKED;
        A_LinkActor(a);
    }
    // Pending thinks and frames are due at once in the new level, whose game time may be another.
    if (a->NEXTPARSE > 0) a->NEXTPARSE = host_GameTime;
    if (a->nextFrameTime > 0) a->nextFrameTime = host_GameTime;
    a->faceBelow = 0;
    a->floorDist = 0;
    return index;
}

bool SG_ChangeLevel(const char* map) {
    if (!a_ActorPool || !SG_MapNameUsable(map)) return false;
    // A save of the next level that would be refused stops the change before anything is lost.
    if (!SG_CheckSlotLevel(0, map, true)) return false;

    for (Carry& c : sg_Carry) {
        c.has = false;
        c.items.count = c.weapons.count = c.subactors.count = 0;
    }
    for (PlayerSlot& s : p_Players) {
        if (!Carries(s)) continue;
        DropMessages(s.actor);
        WalkChain(s.actor->itemChain, &Actor::itemChain, DropMessages);
        WalkChain(s.actor->weaponChain, &Actor::weaponChain, DropMessages);
        WalkChain(s.actor->SUBACTOR, &Actor::SUBACTOR, DropMessages);
    }
    for (i32 i = 0; i < MAX_PLAYERS; i++) {
        PlayerSlot& s = p_Players[i];
        if (!Carries(s)) continue;
        Carry& c = sg_Carry[i];
        c.has = true;
        Take(&c.actor, s.actor);
        i32 over[3] = {TakeChain(&c.items, s.actor->itemChain, &Actor::itemChain),
                       TakeChain(&c.weapons, s.actor->weaponChain, &Actor::weaponChain),
                       TakeChain(&c.subactors, s.actor->SUBACTOR, &Actor::SUBACTOR)};
        static const char* const what[3] = {"items", "weapons", "subactors"};
        for (i32 k = 0; k < 3; k++)
            if (over[k])
                CON_Printf("%s carries %d %s at most; %d left behind\n", s.name, SG_CARRYMAX, what[k], over[k]);
    }
    RemovePlayerActors();
    SG_SaveLevel(0);
    if (!SG_LoadLevel(0, map)) {
        for (Carry& c : sg_Carry) {
            Release(&c.actor);
            for (CarryList* l : {&c.items, &c.weapons, &c.subactors})
                for (i32 k = 0; k < l->count; k++) Release(&l->entries[k]);
        }
        return false;
    }
    RemovePlayerActors();

    SG_ResetSavedPlayers();
    for (i32 i = 0; i < MAX_PLAYERS; i++) {
        const PlayerSlot& s = p_Players[i];
        if (!s.active || s.server) continue;
        const StartSpot* spot = RV_PickStartSpot();
        i32 index = -1;
        // A player who had no actor spawns a fresh one.
        if (sg_Carry[i].has && spot) index = Respawn(&sg_Carry[i].actor, spot->origin, spot->angle);
        if (index >= 0) {
            Actor* a = &a_ActorPool[index];
            a->itemChain = a->curItem = a->weaponChain = a->curWeapon = a->SUBACTOR = -1;
        }
        SG_QueueSavedPlayer(index);
    }
    for (i32 i = 0; i < MAX_PLAYERS; i++) {
        PlayerSlot& s = p_Players[i];
        if (!s.active || s.server) continue;
        Carry& c = sg_Carry[i];
        if (!P_SpawnPlayer(&s)) {
            SV_DropClient(&s, "Ran out of actors");
            continue;
        }
        if (!s.actor) continue;
        i32 holder = A_ActorIndex(s.actor);
        i32 items = Rechain(&c.items, holder, &Actor::itemChain, "items", s.name);
        i32 weapons = Rechain(&c.weapons, holder, &Actor::weaponChain, "weapons", s.name);
        i32 subs = Rechain(&c.subactors, holder, &Actor::SUBACTOR, "subactors", s.name);
        Actor* p = s.actor;
        p->itemChain = p->curItem = items;
        p->weaponChain = p->curWeapon = weapons;
        p->SUBACTOR = subs;
    }
    SG_SaveLevel(0);
    SV_SendNewLevel();
    SV_SendPlayerInfo();
    return true;
}
