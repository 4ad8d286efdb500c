// Players: the 16 player slots shared by client, server and network layer.
#include "game/game.h"
#include "host/sys.h"

PlayerSlot p_Players[MAX_PLAYERS];

void P_Init() {}
void P_RunCommands() {}
i32 P_ConsolePlayer() { return 0; }
i32 P_TeamColor(i32) { return 0; }
