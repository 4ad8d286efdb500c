// Physics start-up.
#include "game/game.h"

void PH_Init() {}
