// Actors: the pool of 512 world actors. The simulation proper comes later; the pool already exists
// so that the engine's callers have records to read.
#include "game/game.h"
#include "core/zone.h"

Actor* a_Actors = nullptr;

void A_Register() {}
void A_RunActors() {}
i32 A_SpawnActor(f32, f32, f32, f32, f32, f32) { return -1; }
Actor* A_GetActor(i32 index) { return a_Actors ? &a_Actors[index] : nullptr; }
i32 A_ActorIndex(const Actor* actor) { return a_Actors ? (i32)(actor - a_Actors) : -1; }
void A_RemoveActor(i32) {}
