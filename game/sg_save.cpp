// Save games.
#include "game/game.h"

void SG_Init() {}
void SG_ClearSlot() {}
void SG_SaveLevel(i32) {}
