// Players and teams: the 16 player slots shared by client, server and network layer, the players'
// actors, the per-frame command pass and the four teams.
#include <cfloat>
#include <cstdio>
#include <cstring>
#include "client/client.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "script/pc.h"
#include "world/world.h"

// Holds the player and team tables and drives the players' actors from them. P_AddSlot claims a
// slot for a node, P_SpawnPlayer gives it an actor and a camera, and P_RunCommands then hands its
// command fields to the think service through the p_Cmd variables; P_RemoveNode frees the slot and
// its actor again. Slots never move, so the index identifies the player: the actor's owner stores
// its bitwise complement, -3 for slot 2. P_ClearAll lays down the defaults that are not zero, such
// as node -1.
PlayerSlot p_Players[MAX_PLAYERS];
TeamInfo p_Teams[MAX_TEAMS];

// Negative until P_Init has found the service, and afterwards too when the scripts lack it.
i32 p_PlayerThinkService = -1;

// Shared by all players: P_RunCommands overwrites them before each service call, so a script reads
// the command of the player being run. After the pass they keep the values of the last player that
// ran.
ConVar p_CmdForward, p_CmdSideways, p_CmdNorth, p_CmdEast, p_CmdVertical, p_CmdYawDelta, p_CmdPitchDelta,
    p_CmdAngleDelta, p_CmdImpulse, p_CmdFlags, p_CmdPlayerAngle;
static ConVar p_team, p_teamcolor, p_teamname;

// Whichever of the three variables changed, the whole team state is sent; without an active client
// P_SendTeamUpdate does nothing.
static void P_TeamVarChanged(ConVar*) { P_SendTeamUpdate(); }

// The players' script service is looked up once; a file without it is reported here, and the
// command pass then runs nothing.
void P_Init() {
    CON_AddVariable(&p_CmdForward, "p_CmdForward", 0, 0);
    CON_AddVariable(&p_CmdSideways, "p_CmdSideways", 0, 0);
    CON_AddVariable(&p_CmdNorth, "p_CmdNorth", 0, 0);
    CON_AddVariable(&p_CmdEast, "p_CmdEast", 0, 0);
    CON_AddVariable(&p_CmdVertical, "p_CmdVertical", 0, 0);
    CON_AddVariable(&p_CmdYawDelta, "p_CmdYawDelta", 0, 0);
    CON_AddVariable(&p_CmdPitchDelta, "p_CmdPitchDelta", 0, 0);
    CON_AddVariable(&p_CmdAngleDelta, "p_CmdAngleDelta", 0, 0);
    CON_AddVariable(&p_CmdImpulse, "p_CmdImpulse", 0, 0);
    CON_AddVariable(&p_CmdFlags, "p_CmdFlags", 0, 0);
    CON_AddVariable(&p_CmdPlayerAngle, "p_CmdPlayerAngle", 0, 0);
    CON_AddVariable(&p_team, "team", 0, 0);
    // Keeps the value among the team numbers that TeamIndex accepts.
    CON_ClampVariable(&p_team, 0, 3);
    CON_AddVariable(&p_teamcolor, "teamcolor", 255, 0);
    CON_ClampVariable(&p_teamcolor, 0, 255);
    CON_AddStringVariable(&p_teamname, "teamname", "Muties", 0);
    // The callbacks are attached after the variables have their defaults and ranges, so
    // registering them cannot trigger a send.
    CON_SetVariableCallback(&p_team, P_TeamVarChanged);
    CON_SetVariableCallback(&p_teamcolor, P_TeamVarChanged);
    CON_SetVariableCallback(&p_teamname, P_TeamVarChanged);
    p_PlayerThinkService = PC_FindService("PlayerThink");
    if (p_PlayerThinkService < 0) CON_Printf("Service (%s) not found.\n", "PlayerThink");
}

// The slot table ----------------------------------------------------------------------------------

static void P_ClearSlot(PlayerSlot* slot) {
    // Must come first: the fields set below need start values other than zero.
    memset(slot, 0, sizeof(*slot));
    // P_FindConsolePlayer compares nodes without testing inUse, so an unused slot must not keep a
    // real node number.
    slot->node = -1;
    slot->bandwidth = 1048576.0f;
    slot->assassinTarget = -1;
    slot->farZ = -FLT_MAX;
}

// Only forgets the players: the actor and camera pointers are zeroed without P_RemovePlayer, so no
// leave service runs and no actor is removed here.
void P_ClearAll() {
    for (PlayerSlot& slot : p_Players) P_ClearSlot(&slot);
    for (i32 t = 0; t < MAX_TEAMS; t++) {
        p_Teams[t].color = 255;
        memset(p_Teams[t].name, 0, sizeof(p_Teams[t].name));
        snprintf(p_Teams[t].name, sizeof(p_Teams[t].name), "Team %d", t);
    }
}

// Takes the lowest free slot and leaves the table as it is when all are in use. A node already
// present is not noticed; lookups by node then find the lower of its slots.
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
        // The slot is marked free before the actor goes, so while the leave service runs
        // P_SlotOfActor no longer reports this actor as a player's.
        slot.inUse = 0;
        slot.active = 0;
        slot.node = -1;
        if (slot.camera || slot.actor) P_RemovePlayer(&slot);
        return;
    }
    LOG_LIMITED(SYS_Printf, "Node %d does not exist to remove\n", node);
}

i32 P_NodeExists(i32 node) {
    for (const PlayerSlot& slot : p_Players)
        if (slot.inUse && slot.node == node) return 1;
    return 0;
}

// An unknown node ends in SYS_Error, so a caller that is not sure asks P_NodeExists first.
i32 P_NodeIndex(i32 node) {
    for (i32 i = 0; i < MAX_PLAYERS; i++)
        if (p_Players[i].inUse && p_Players[i].node == node) return i;
    SYS_Error("Node %d not found in lookup\n", node);
}

// Node 0 is "no local client": a slot never answers for it, also a cleared one whose node is unset.
i32 P_FindConsolePlayer() {
    if (net_ClientNode != 0)
        for (i32 i = 0; i < MAX_PLAYERS; i++)
            if ((u32)p_Players[i].node == net_ClientNode) return i;
    return -1;
}

// For callers that cannot go on without a local player; P_FindConsolePlayer reports the same case
// as -1.
i32 P_ConsolePlayer() {
    const i32 slot = P_FindConsolePlayer();
    if (slot < 0) SYS_Error("No console player\n");
    return slot;
}

i32 P_IsPlayerActor(const Actor* actor) { return P_SlotOfActor(actor) < MAX_PLAYERS; }

// "No player" is MAX_PLAYERS, not -1, also for a null actor. Compare the result with MAX_PLAYERS
// before using it as an index.
i32 P_SlotOfActor(const Actor* actor) {
    if (!actor) return MAX_PLAYERS;
    for (i32 i = 0; i < MAX_PLAYERS; i++) {
        const PlayerSlot& s = p_Players[i];
        if (s.active && !s.server && s.actor == actor) return i;
    }
    return MAX_PLAYERS;
}

// Compares the slot's actorIndex field, not its actor pointer, so the number alone is enough. The
// result points into the slot and changes with it.
const char* P_NameByActorIndex(i32 index) {
    for (const PlayerSlot& s : p_Players)
        if (s.active && !s.server && s.actorIndex == index) return s.name;
    return "None";
}

// Counts active server slots as well; P_CountActiveClients leaves them out.
i32 P_CountActive() {
    i32 n = 0;
    for (const PlayerSlot& s : p_Players) n += s.active ? 1 : 0;
    return n;
}

i32 P_CountActiveClients() {
    i32 n = 0;
    for (const PlayerSlot& s : p_Players) n += s.active && !s.server ? 1 : 0;
    return n;
}

// Players' actors ---------------------------------------------------------------------------------

bool P_SpawnPlayer(PlayerSlot* slot) {
    if (!slot) SYS_Error("P_SpawnPlayer:  NULL player\n");
    // The spot is drawn also for a saved actor, so that the random table advances the same way.
    const StartSpot* spot = RV_PickStartSpot();
    i32 index = SG_NextSavedPlayer();
    // A saved actor is taken over as it stands: it is neither moved to the start spot nor given
    // the spawn service.
    if (index >= 0 && index < MAX_ACTORS && a_ActorPool && (a_ActorPool[index].FLAGS & AF_INUSE)) {
        a_ActorPool[index].FLAGS |= AF_PLAYER;
        slot->actor = &a_ActorPool[index];
    } else {
        // -1 is the ordinary case of no saved actor. Another index that fails the test is logged,
        // and a new actor is spawned instead.
        if (index != -1) LOG_LIMITED(SYS_Printf, "P_SpawnPlayer: saved player actor %d is not in use\n", index);
        if (!A_RoomToSpawn()) {
            LOG_LIMITED(CON_Printf, "P_SpawnPlayer: Ran out of actors for %s\n", slot->name);
            // With no actor the slot is skipped by P_RunCommands, and P_RemovePlayer has nothing
            // to remove.
            slot->actor = slot->camera = nullptr;
            return false;
        }
        index = A_SpawnActor(spot->origin[0], spot->origin[1], spot->origin[2], spot->angle, 0, 0);
        // Set before the spawn service, so the script already sees a player's actor.
        a_ActorPool[index].FLAGS |= AF_PLAYER;
        slot->actor = &a_ActorPool[index];
        PC_RunService(index, "player_spawn");
    }
    // Set after the spawn service, which therefore still sees owner -1.
    slot->actor->owner = ~(i32)(slot - p_Players);
    // When only the camera fails, the actor stays in the slot although the result is false;
    // P_RemovePlayer can still remove it.
    if (CAM_Init(slot)) return true;
    LOG_LIMITED(CON_Printf, "P_SpawnPlayer: Ran out of actors for the camera of %s\n", slot->name);
    return false;
}

// Camera and actor are tested separately because a spawn can fail with only one of them made. A
// second call finds the actor pointer null and does not run the leave service again.
void P_RemovePlayer(PlayerSlot* slot) {
    if (!slot) SYS_Error("P_RemovePlayer:  NULL player\n");
    if (slot->camera) CAM_Remove(slot);
    if (slot->actor) {
        i32 index = A_ActorIndex(slot->actor);
        // The service runs on the actor's index, so it has to come before A_RemoveActor.
        PC_RunService(index, "player_leave");
        A_RemoveActor(index);
        slot->actor = nullptr;
    }
}

// The command values reach the scripts as floats: an impulse or flag word above 2^24 loses its low
// bits on the way.
void P_RunCommands() {
    for (PlayerSlot& s : p_Players) {
        if (!s.active || s.server || !s.actor) continue;
        // A script may have removed the player's actor; a free record runs nothing.
        if (!(s.actor->FLAGS & AF_INUSE)) continue;
        p_CmdForward.value = s.cmdForward;
        p_CmdSideways.value = s.cmdSideways;
        p_CmdVertical.value = s.cmdVertical;
        p_CmdNorth.value = s.cmdNorth;
        p_CmdEast.value = s.cmdEast;
        p_CmdYawDelta.value = s.cmdYawDelta;
        p_CmdPitchDelta.value = s.cmdPitchDelta;
        p_CmdAngleDelta.value = s.cmdAngleDelta;
        // The step through u32 keeps the value positive: an impulse of -1 reaches the scripts as
        // 4294967296.
        p_CmdImpulse.value = (f32)(u32)s.cmdImpulse;
        p_CmdFlags.value = (f32)s.cmdFlags;
        p_CmdPlayerAngle.value = s.p_CmdPlayerAngle;
        SYS_Profile(PROF_SCRIPTS, 1);
        PC_RunServiceIndex(A_ActorIndex(s.actor), p_PlayerThinkService);
        SYS_Profile(PROF_SCRIPTS, 0);
        // An impulse acts once, while the other command fields stay in force until they are
        // overwritten. A slot skipped above keeps its impulse for a later pass.
        s.cmdImpulse = 0;
    }
}

// Teams -------------------------------------------------------------------------------------------

// Team numbers come from messages and console words: one outside the four teams is refused.
static bool TeamIndex(i32 team, const char* fn) {
    if (team >= 0 && team < MAX_TEAMS) return true;
    LOG_LIMITED(CON_Printf, "%s: no team %d\n", fn, team);
    return false;
}

void P_SetTeam(i32 slot, i32 team) {
    if (slot < 0 || slot >= MAX_PLAYERS) {
        LOG_LIMITED(CON_Printf, "P_SetTeam: no player %d\n", slot);
        return;
    }
    if (TeamIndex(team, "P_SetTeam")) p_Players[slot].team = team;
}

void P_SetTeamColor(i32 team, u32 color) {
    if (TeamIndex(team, "P_SetTeamColor")) p_Teams[team].color = color;
}

void P_SetTeamName(i32 team, const char* text) {
    if (!TeamIndex(team, "P_SetTeamName")) return;
    // strncpy writes no terminator when the text fills P_TEAMNAMELEN; the zeros laid down here
    // supply it, so the array must be longer than that.
    memset(p_Teams[team].name, 0, sizeof(p_Teams[team].name));
    strncpy(p_Teams[team].name, text ? text : "", P_TEAMNAMELEN);
}

// Only the low byte of the stored word is returned: 0x1FF reads as 255. A team out of range gives
// 0.
i32 P_TeamColor(i32 team) { return TeamIndex(team, "P_TeamColor") ? (i32)(p_Teams[team].color & 255) : 0; }

const char* P_TeamName(i32 team) { return TeamIndex(team, "P_TeamName") ? p_Teams[team].name : ""; }

// The number is not checked: one outside the teams simply matches no player.
i32 P_TeamInGame(i32 team) {
    for (const PlayerSlot& s : p_Players)
        if (s.active && !s.server && s.team == team) return 1;
    return 0;
}

i32 P_TeamScore(i32 team) {
    i32 sum = 0;
    for (const PlayerSlot& s : p_Players)
        if (s.active && !s.server && s.team == team) sum += s.score;
    return sum;
}

// The reader has to take the fields in the order written here: team, colour, name.
void P_SendTeamUpdate() {
    if (!cl_Active) return;
    MSG_Clear(&msg_State);
    MSG_WC(&msg_State, 0);
    MSG_WC(&msg_State, MSG_TEAMUPDATE);
    MSG_WC(&msg_State, (i32)FloatToInt32(p_team.value));
    MSG_WC(&msg_State, (i32)FloatToInt32(p_teamcolor.value));
    MSG_WSTR(&msg_State, p_teamname.text ? p_teamname.text : "");
    NET_SendToServer(&msg_State, 1);
}
