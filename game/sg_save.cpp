// Save games.
#include "game/game.h"

void SG_Init() {}
void SG_ClearSlot() {}
void SG_SaveLevel(i32) {}
void SG_ResetSavedPlayers() {}
i32 SG_NextSavedPlayer() { return -1; }
i32 SG_ReadDescriptions(char (*)[50]) { return 0; }
