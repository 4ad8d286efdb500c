// The map loader. Map files come with the world model; until then no map reports a mode.
#include "world/world.h"
#include "core/error.h"
#include "game/game.h"

void RV_GetMapModes(const char*, u32* mask) { *mask = 0; }

// No map yet: an empty grid and no polyobjects.
i32 rv_FaceGridWidth = 0, rv_FaceGridHeight = 0;
f32 rv_FaceGridOriginX = 0, rv_FaceGridOriginY = 0;
Polyobj* rv_Polyobjs = nullptr;
i32 rv_NumPolyobjs = 0;

Polyobj* RV_GetPolyFromActor(Actor* actor) {
    if (!actor || actor->STATE < 0 || actor->STATE >= rv_NumPolyobjs)
        SYS_Error("RV_GetPolyFromActor:  Invalid polyobj index\n");
    return &rv_Polyobjs[actor->STATE];
}
