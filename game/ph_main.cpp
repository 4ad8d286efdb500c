// Physics start-up.
#include "game/game.h"

#include "world/world.h"

void PH_Init() {}
void PH_ResetFaceEdgeCache() {}
void PH_ReleaseFaceEdges(MapFace* face) {
    if (face) face->edgeCache = nullptr;
}
