// What the finders share: the in-use and mask tests, distances, and the list of found actors
// bounded by the room left on the evaluation stack.
#pragma once
#include "script/pc_args.h"

inline bool PC_InUse(i32 i) { return (a_ActorPool[i].FLAGS & AF_INUSE) != 0; }

// Two category bit masks the scripts keep in words 21 and 22: an actor is taken when both match.
inline bool PC_MasksMatch(const Actor* a, u32 mask1, u32 mask2) {
    return ((u32)a->script10[21 - 10] & mask1) && ((u32)a->script10[22 - 10] & mask2);
}

inline f32 PC_Dist2(const Actor* a, const Actor* b) {
    const f32 dx = b->POS[0] - a->POS[0], dy = b->POS[1] - a->POS[1], dz = b->POS[2] - a->POS[2];
    return dx * dx + dy * dy + dz * dz;
}

// Pushes found actors as E values, leaving room for the count that follows them.
struct PC_ActorList {
    i32 count = 0;
    i32 room = PC_StackRoom() - 1;
    bool Full() const { return count >= room; }
    void Push(i32 index) {
        if (Full()) return;
        PC_PushActor(index);
        count++;
    }
};
