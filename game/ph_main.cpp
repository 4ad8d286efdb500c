// Physics start-up.
#include "game/game.h"

#include "world/world.h"

void PH_Init() {}
