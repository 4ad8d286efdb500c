// Camera actors.
#include "game/game.h"

void CAM_UpdatePositions() {}
i32 CAM_FindViewCamera() { return 0; }
