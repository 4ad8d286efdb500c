// Players: the 16 player slots shared by client, server and network layer.
#include "game/game.h"
#include "core/console.h"
#include "host/sys.h"
#include "script/pc.h"

PlayerSlot p_Players[MAX_PLAYERS];

i32 p_PlayerThinkService = -1;

// The players' script service is looked up once; a file without it is reported here, and the
// command pass then runs nothing.
void P_Init() {
    p_PlayerThinkService = PC_FindService("PlayerThink");
    if (p_PlayerThinkService < 0) CON_Printf("Service (%s) not found.\n", "PlayerThink");
}
void P_RunCommands() {}
i32 P_ConsolePlayer() { return 0; }
i32 P_TeamColor(i32) { return 0; }
