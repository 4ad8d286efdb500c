// Players: the 16 player slots shared by client, server and network layer.
#include <cfloat>
#include <cstring>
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

static void P_ClearSlot(PlayerSlot* slot) {
    memset(slot, 0, sizeof(*slot));
    slot->node = -1;
    slot->bandwidth = 1048576.0f;
    slot->assassinTarget = -1;
    slot->farZ = -FLT_MAX;
}

void P_ClearAll() {
    for (PlayerSlot& slot : p_Players) P_ClearSlot(&slot);
}

void P_AddSlot(i32 node, i32 local, i32 server) {
    for (PlayerSlot& slot : p_Players) {
        if (slot.inUse) continue;
        slot.inUse = 1;
        slot.node = node;
        slot.local = local;
        slot.server = server;
        slot.score = 0;
        return;
    }
}

void P_RemoveNode(i32 node) {
    for (PlayerSlot& slot : p_Players) {
        if (!slot.inUse || slot.node != node) continue;
        slot.inUse = 0;
        slot.active = 0;
        slot.node = -1;
        return;
    }
    SYS_Printf("Node %d does not exist to remove\n", node);
}

i32 P_NodeExists(i32 node) {
    for (const PlayerSlot& slot : p_Players)
        if (slot.inUse && slot.node == node) return 1;
    return 0;
}

i32 P_NodeIndex(i32 node) {
    for (i32 i = 0; i < MAX_PLAYERS; i++)
        if (p_Players[i].inUse && p_Players[i].node == node) return i;
    SYS_Error("Node %d not found in lookup\n", node);
}
