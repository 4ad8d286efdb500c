// A box actor of the physics and primitive tests.
#pragma once
#include "game/game.h"

namespace cinder {

// A box actor of no owner with its bottom centre at (x, y, z), linked into the grid; its index.
inline i32 PlaceBoxActor(f32 x, f32 y, f32 z, f32 rad, f32 height, u32 flags) {
    const i32 i = A_SpawnActor(x, y, z, 0, 0, 0);
    Actor* a = A_GetActor(i);
    A_UnlinkActor(a);
    a->RAD = rad;
    a->HEIGHT = height;
    a->FLAGS |= flags;
    a->owner = -1;
    A_LinkActor(a);
    return i;
}

}  // namespace cinder
