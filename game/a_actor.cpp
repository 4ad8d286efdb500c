// Actors: the pool of 512 world actors. The simulation proper comes later; the pool already exists
// so that the engine's callers have records to read, and spawning takes the first free slot.
#include "game/game.h"
#include <cmath>
#include <cstring>
#include "core/zone.h"
#include "world/world.h"

Actor* a_Actors = nullptr;

void A_Register() {}
void A_RunActors() {}
i32 A_SpawnActor(f32 x, f32 y, f32 z, f32 ori0, f32 ori1, f32 ori2) {
    if (!a_Actors) return -1;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = &a_Actors[i];
        if (a->FLAGS & AF_INUSE) continue;
        memset(a, 0, sizeof(*a));
        a->POS[0] = x, a->POS[1] = y, a->POS[2] = z;
        a->ORI0 = ori0, a->ORI1 = ori1, a->ORI2 = ori2;
        a->FLAGS = AF_INUSE;
        a->worldActor = -1;
        return i;
    }
    return -1;
}
Actor* A_GetActor(i32 index) { return a_Actors && index >= 0 && index < MAX_ACTORS ? &a_Actors[index] : nullptr; }
i32 A_ActorIndex(const Actor* actor) { return a_Actors ? (i32)(actor - a_Actors) : -1; }
void A_RemoveActor(i32 index) {
    if (Actor* a = A_GetActor(index)) a->FLAGS = 0;
}

// The poly grid itself comes with physics; the covered cell rectangle is kept already.
void A_PolyGridLink(Actor*, Polyobj* poly) {
    if (!poly || rv_FaceGridWidth <= 0) return;
    i32 r[4] = {(i32)floorf((poly->mins[0] - rv_FaceGridOriginX) / FACECELL_SIZE),
                (i32)floorf((poly->mins[1] - rv_FaceGridOriginY) / FACECELL_SIZE),
                (i32)floorf((poly->maxs[0] - rv_FaceGridOriginX) / FACECELL_SIZE),
                (i32)floorf((poly->maxs[1] - rv_FaceGridOriginY) / FACECELL_SIZE)};
    if (r[0] >= rv_FaceGridWidth || r[1] >= rv_FaceGridHeight || r[2] < 0 || r[3] < 0) {
        poly->inPolyGrid = 0;
        return;
    }
    r[0] = r[0] < 0 ? 0 : r[0];
    r[1] = r[1] < 0 ? 0 : r[1];
    r[2] = r[2] >= rv_FaceGridWidth ? rv_FaceGridWidth - 1 : r[2];
    r[3] = r[3] >= rv_FaceGridHeight ? rv_FaceGridHeight - 1 : r[3];
    memcpy(poly->gridRect, r, sizeof(r));
    poly->inPolyGrid = 1;
}
