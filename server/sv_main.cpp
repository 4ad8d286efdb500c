// The server: session start and end, level start, pausing, and the console commands that inspect
// or change the server's actors and players.
#include "server/server.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "render/rv_setup.h"
#include "script/pc.h"
#include "world/world.h"

// SV_Start raises this with sv_Info.active once the network session exists, and SV_Shutdown and
// SV_Disconnect lower both. Between the two, SV_SpawnServer may run once for each level. The
// console commands below test this flag before they touch a slot or an actor.
u8 sv_Active = 0;
u8 sv_Paused = 0;
ServerInfo sv_Info;

ConVar sv_SpawnWorldActors;
ConVar sv_updateDelay, sv_cullRange, sv_parallelSprites, sv_cameraLerp, sv_stats, sv_multiplePacketsPerFrame,
    sv_updatecheck, sv_positiondeviation;


// ---- Trace copies ----

void SV_AllocClientCaches(PlayerSlot* slot) {
    // Entry i is this client's copy of a_ActorPool[i], so the block must span the whole pool. A
    // block that exists is kept with its contents, so a second call for the same slot changes
    // nothing.
    if (!slot->traceActors) slot->traceActors = MM_Malloc(MAX_ACTORS * sizeof(ClientActor), "traceactors");
    if (!slot->traceStats) slot->traceStats = MM_Malloc(sizeof(StatusInfo), "tracestats");
}

void SV_FreeClientCaches(PlayerSlot* slot) {
    if (slot->traceActors) MM_Free(slot->traceActors);
    if (slot->traceStats) MM_Free(slot->traceStats);
    // The null pointers matter: SV_Frame and SV_SendStatInfo skip a slot without its copies, and
    // SV_AllocClientCaches allocates only where it finds null.
    slot->traceActors = nullptr;
    slot->traceStats = nullptr;
}

// ---- Session and level ----

static PlayerSlot* SV_OwnSlot() {
    // The looked-up index may lie outside the slots, so callers must expect null.
    // sv_Info.serverNode has to be set before this is called.
    i32 i = P_NodeIndex((i32)sv_Info.serverNode);
    return (i >= 0 && i < MAX_PLAYERS) ? &p_Players[i] : nullptr;
}

// Ends the loaded level and can be called at any time: with levelState 0 it does nothing. Session
// flags, the player slots' activity and the network are left to the callers.
static void SV_EndLevel() {
    if (sv_Info.levelState == 0) return;
    A_FreeActors();
    for (PlayerSlot& slot : p_Players) {
        // These pointed at actors that are now freed. The frame code tests both for null before it
        // uses them.
        slot.actor = nullptr;
        slot.camera = nullptr;
        SV_FreeClientCaches(&slot);
    }
    RES_FreeLevel();
    sv_Info.levelState = 0;
    // This erases the name of the level just ended, so a caller that still needs it must copy it
    // first, as SV_SpawnServer does.
    sv_Info.mapName[0] = 0;
    sv_Info.nextMap[0] = 0;
}

// Every client but the server's own is told why, loses its trace copies and its player.
static void SV_KickAll(const char* reason) {
    for (PlayerSlot& slot : p_Players)
        if (slot.active && !slot.server) SV_DropClient(&slot, reason);
    // SV_Disconnect resets the network soon after this, so the network is serviced and waited on
    // here, while the messages of the drops can still go out.
    NET_Service("SV_Disconnect");
    NET_WaitIdle();
}

bool SV_Start() {
    SG_ResetSavedPlayers();
    const char* host = CON_GetVariableString("hostname");
    // A null pointer must not reach the %s below.
    if (!host) host = "";
    // The session is opened before any server state changes, so on failure sv_Info and sv_Active
    // keep their old values.
    if (!NET_HostSession(host)) {
        SYS_Printf("couldn't create session\n");
        return false;
    }
    // This also sets levelState to 0, which turns SV_EndLevel into a no-op until the next spawn. A
    // level still loaded must therefore be ended before the server starts.
    memset(&sv_Info, 0, sizeof(sv_Info));
    sv_Active = 1;
    sv_Info.active = 1;
    sv_Info.serverNode = net_ServerNode;
    // SV_OwnSlot searches by serverNode, so this has to follow the assignment above. If the node
    // has no slot, the server starts without a player of its own.
    if (PlayerSlot* own = SV_OwnSlot()) {
        snprintf(own->name, sizeof(own->name), "%s", host);
        own->active = 1;
        own->joinTime = own->lastHeard = host_GameTime;
    }
    PC_ResetLevel();
    return true;
}

// A map name must fit the service names and may name no path outside the maps.
static bool SV_MapNameUsable(const char* map) {
    // A name of exactly 58 characters passes: with "_post" (5) and the terminating zero it fills
    // the 64-byte buffer.
    if (strlen(map) > (size_t)SV_MAXMAPNAME) {
        CON_Printf("Map name too long: %s\n", map);
        return false;
    }
    if (strchr(map, '/') || strchr(map, '\\') || strchr(map, ':') || strstr(map, "..")) {
        CON_Printf("Bad map name: %s\n", map);
        return false;
    }
    return true;
}

// Runs the service common to all maps, then the map's own or, failing that, the default one. For
// map "town" and suffix "pre" that is common_pre, then town_pre or default_pre.
static void SV_RunLevelService(const char* map, const char* suffix) {
    // The longest common name, "common_post", needs 12 bytes with its zero, and "default_post"
    // below needs 13. A longer suffix would be cut at 15 characters.
    char common[16], name[64];
    snprintf(common, sizeof(common), "common_%s", suffix);
    PC_RunService(0, common);
    snprintf(name, sizeof(name), "%s_%s", map, suffix);
    if (PC_FindService(name) >= 0) {
        PC_RunService(0, name);
        return;
    }
    CON_Printf("Can't find %s, running default_%s\n", name, suffix);
    char def[16];
    snprintf(def, sizeof(def), "default_%s", suffix);
    PC_RunService(0, def);
}

// Replaces the current level with the named one and returns 1, or 0 on failure. A bad name is
// refused before anything changes, but a map that fails to load leaves the old level already gone.
i32 SV_SpawnServer(const char* map) {
    if (!SV_MapNameUsable(map)) return 0;
    ConFrameCommandHold hold;   // the services' level changes wait until this start is done
    char name[SV_MAXMAPNAME + 1];
    snprintf(name, sizeof(name), "%s", map);   // the caller's text may be the session's own map name
    // Must come before SV_EndLevel, which empties mapName.
    COM_StrCopy(sv_Info.prevMapName, sv_Info.mapName, sizeof(sv_Info.prevMapName));
    SV_EndLevel();
    CL_StopEvent();
    // Set before the map is loaded, so that after a failed load the next SV_EndLevel still does
    // its full clean-up.
    sv_Info.levelState = 1;
    sv_Info.lastUpdateTime = host_GameTime;
    // Values outside the range are pulled to its ends: a rule_netgame of 9 gives mode 6. Mode 0
    // permits the cheats, and mode 3 makes SV_SendStatInfo send the assassin targets.
    sv_Info.gameMode = M_ClampedInt(CON_GetVariableValue("rule_netgame"), 0, 6);
    sv_Info.skill = M_ClampedInt(CON_GetVariableValue("rule_skill"), 0, 3);
    // The full integer range sets no limit on the rule itself; it keeps the conversion from float
    // defined for huge values.
    sv_Info.teamMode = M_ClampedInt(CON_GetVariableValue("rule_teammode"), INT32_MIN, INT32_MAX);
    if (PlayerSlot* own = SV_OwnSlot()) own->joinTime = host_GameTime;
    for (PlayerSlot& slot : p_Players) slot.score = 0;
    COM_StrCopy(sv_Info.mapName, name, sizeof(sv_Info.mapName));
    if (!RV_LoadMap(name)) {
        CON_Printf("Unable to spawn server:  %s\n", name);
        return 0;
    }
    // The world is whole before anything runs in it: the services and the spawner probe and trace it.
    BuildFaceCellGrid();
    A_InitActors();
    PC_ClearMessages();
    // The order is "pre" service, map actors, "post" service, so only the last finds the map's
    // actors in place. Flag value 2 in loadFlags drops both the common and the map's "post"
    // service.
    SV_RunLevelService(name, "pre");
    RV_SpawnMapActors();
    if (!(sv_Info.loadFlags & 2)) SV_RunLevelService(name, "post");
    // A new level does not start paused. The clients hold their own pause state, so they are sent
    // a 0 reliably.
    if (sv_Paused) {
        sv_Paused = 0;
        MSG_Clear(&msg_General);
        MsgField f[1] = {{0, 0, nullptr}};
        MSG_WriteFields(&msg_General, 0, MSG_PAUSE, f);
        NET_SendToClients(&msg_General, 1);
    }
    return 1;
}

// Ends the level and the server but leaves the local client and the selected network protocol
// alone, unlike SV_Disconnect. The level is ended even when no server is active.
bool SV_Shutdown() {
    SV_EndLevel();
    if (sv_Active) {
        SV_KickAll("Server shutdown");
        sv_Info.serverNode = 0;
        sv_Info.active = 0;
        sv_Info.loadFlags = 0;
        sv_Active = 0;
    }
    return true;
}

// Takes down both ends, server first and then the local client, and leaves the network reset with
// the same protocol selected again.
void SV_Disconnect() {
    if (sv_Active) {
        SV_EndLevel();
        SV_KickAll("Server shutdown");
        sv_Info.serverNode = 0;
        sv_Info.active = 0;
        sv_Info.loadFlags = 0;
        sv_Active = 0;
    }
    if (cl_Active) CL_Disconnect();
    // Read before the reset, because it is needed afterwards to select the protocol again; a
    // negative value is not selected.
    i32 protocol = net_Protocol;
    NET_Reset();
    // Both ends are gone, so what they left queued is nobody's: the local client's KICK sent above
    // would be read in the next session, whose local nodes have the same numbers, before that
    // server's WELCOME.
    NET_DropInboxes();
    if (protocol >= 0) NET_SelectProtocol(protocol);
}

void SV_TogglePause() {
    if (!sv_Active) return;
    // The result is 0 or 1, and this new state is what the message carries, so a client is told
    // the state and not merely to toggle.
    sv_Paused = !sv_Paused;
    MSG_Clear(&msg_General);
    MsgField f[1] = {{sv_Paused, 0, nullptr}};
    MSG_WriteFields(&msg_General, 0, MSG_PAUSE, f);
    NET_SendToClients(&msg_General, 1);
}

static void SV_PauseCmd(i32, char**) { SV_TogglePause(); }

// ---- Player commands ----

void SV_KickCmd(i32 argc, char** argv) {
    if (!sv_Active) {
        CON_Printf("Only available on server\n");
        return;
    }
    if (argc < 2) {
        CON_Printf("Usage: KICK <player #>\n");
        return;
    }
    i32 n = atoi(argv[1]);
    // The range tests must stay first, since they guard the array access after them.
    if (n < 0 || n >= MAX_PLAYERS || !p_Players[n].active) {
        CON_Printf("There is no player %d\n", n);
        return;
    }
    // The server's own player cannot be dropped alone; ending the session is the job of
    // disconnect.
    if (p_Players[n].server) {
        CON_Printf("Try disconnect\n");
        return;
    }
    SV_DropClient(&p_Players[n], "Server kick");
}

static void SV_InfoCmd(i32, char**) {
    if (!sv_Active) {
        CON_Printf("Only available on server\n");
        return;
    }
    CON_Printf("Map:%s  Players:%d\n", sv_Info.mapName, P_CountActiveClients());
    CON_Printf("\n");
    CON_Printf("[##] LCGS Started lastCCU Name\n");
    CON_Printf("---- ---- ------- ------- ----\n");
    for (i32 i = 0; i < MAX_PLAYERS; i++) {
        const PlayerSlot& s = p_Players[i];
        if (!s.inUse && !s.active) continue;
        // The letters follow the LCGS heading: L local, C in use, G active, S the server's own
        // slot. A slot in use but not yet active is listed as Available.
        CON_Printf("[%02d] %s%s", i, s.local ? "L" : " ", s.inUse ? "C" : " ");
        if (s.active)
            CON_Printf("G%s %7.2f %7.2f %s\n", s.server ? "S" : " ", s.joinTime, s.lastHeard, s.name);
        else
            CON_Printf("                   Available\n");
    }
    CON_Printf("\n");
    for (i32 i = 0; i < MAX_PLAYERS; i++)
        if (p_Players[i].inUse || p_Players[i].active) CON_Printf("[%02d] farZ:%.0f\n", i, p_Players[i].farZ);
}

static void SV_PositionsCmd(i32, char**) {
    if (!sv_Active) {
        CON_Printf("No server active\n");
        return;
    }
    CON_Printf("\nPlayer Positions:\n");
    for (const PlayerSlot& s : p_Players) {
        if (!s.active || s.server || !s.actor) continue;
        const f32* p = s.actor->POS;
        // The second pair is the 256-unit grid cell. With a grid origin of -1024, x = -700 gives
        // 324 / 256 = 1.27, so cell 1. Flooring puts a position just below the origin in cell -1,
        // where a plain cast would give 0.
        CON_Printf("<%.1f,%.1f,%.1f> (%d,%d) [%s]\n", p[0], p[1], p[2],
                   (i32)floorf((p[0] - rv_FaceGridOriginX) / 256), (i32)floorf((p[1] - rv_FaceGridOriginY) / 256),
                   s.name);
    }
}

// The cheats change the local player's actor, in a single-player level only.
static Actor* SV_CheatActor() {
    // Null makes each cheat return silently. It also results when the console player has no actor,
    // as between levels.
    if (!sv_Active || !cl_Active || sv_Info.gameMode != 0) return nullptr;
    i32 p = P_ConsolePlayer();
    return (p >= 0 && p < MAX_PLAYERS) ? p_Players[p].actor : nullptr;
}

static void SV_NoclipCmd(i32, char**) {
    Actor* a = SV_CheatActor();
    if (!a) return;
    a->FLAGS ^= AF_NOCLIP;
    CON_Printf((a->FLAGS & AF_NOCLIP) ? "No Clipping Mode On\n" : "No Clipping Mode Off\n");
}

static void SV_GodCmd(i32, char**) {
    Actor* a = SV_CheatActor();
    if (!a) return;
    a->FLAGS2 ^= AF2_GODMODE;
    CON_Printf((a->FLAGS2 & AF2_GODMODE) ? "God Mode ON\n" : "God Mode OFF\n");
}

static void SV_FlyCmd(i32, char**) {
    Actor* a = SV_CheatActor();
    if (!a) return;
    // The flag means gravity applies, so the messages run the other way: a cleared flag is fly
    // mode on.
    a->FLAGS ^= AF_GRAVITY;
    CON_Printf((a->FLAGS & AF_GRAVITY) ? "Fly Mode Off\n" : "Fly Mode On\n");
}

// ---- Debug dump ----

enum DumpBits : u32 {
    // DUMP_ALL has bits that no single word sets. All the other words together give 0x1ffbf, so
    // SV_DumpActor can tell "all" from them.
    DUMP_RADIUS = 0x1, DUMP_HEIGHT = 0x2, DUMP_POSITION = 0x4, DUMP_VELOCITY = 0x8, DUMP_MASS = 0x10,
    DUMP_FLAGS = 0x20, DUMP_HEALTH = 0x80, DUMP_TARGET = 0x100, DUMP_ORIENT = 0x200, DUMP_TRANS = 0x400,
    DUMP_STATE = 0x800, DUMP_RHEIGHT = 0x1000, DUMP_SCALE = 0x2000, DUMP_SPRTYPE = 0x4000, DUMP_LIGHT = 0x8000,
    DUMP_SUBACTOR = 0x10000, DUMP_ALL = 0xffffffffu,
};

// Combines the words from argv[first] on, ignoring case and skipping unknown words. "sv_dump 12
// radius flags" with first 2 gives 0x1 | 0x20 = 0x21; no words give 0.
u32 SV_DumpSwitches(i32 first, i32 argc, char** argv) {
    static const struct {
        const char* word;
        u32 bit;
    } words[] = {
        {"radius", DUMP_RADIUS},   {"height", DUMP_HEIGHT},     {"position", DUMP_POSITION},
        {"velocity", DUMP_VELOCITY}, {"mass", DUMP_MASS},       {"flags", DUMP_FLAGS},
        {"health", DUMP_HEALTH},   {"target", DUMP_TARGET},     {"orient", DUMP_ORIENT},
        {"trans", DUMP_TRANS},     {"state", DUMP_STATE},       {"renderheight", DUMP_RHEIGHT},
        {"scale", DUMP_SCALE},     {"sprtype", DUMP_SPRTYPE},   {"light", DUMP_LIGHT},
        {"subactor", DUMP_SUBACTOR}, {"all", DUMP_ALL},
    };
    u32 mask = 0;
    for (i32 i = first; i < argc; i++)
        for (const auto& w : words)
            if (strcasecmp(argv[i], w.word) == 0) mask |= w.bit;
    return mask;
}

// The caller must pass an index inside the pool. The ID line is printed whatever the switches, and
// an unused entry is marked INACTIVE.
static void SV_DumpActor(i32 index, u32 sw) {
    const Actor& a = a_ActorPool[index];
    const char* name = PC_GetString(a.classIndex);
    CON_Printf("%s", (a.FLAGS & AF_NC) ? "NC " : "   ");
    CON_Printf((a.FLAGS & AF_INUSE) ? "ID:%4d  NAME: %s\n" : "ID:%4d  NAME: %s (INACTIVE)\n", index, name ? name : "");
    if (sw & DUMP_POSITION) CON_Printf("   POS: <%.2f,%.2f,%.2f>\n", a.POS[0], a.POS[1], a.POS[2]);
    if (sw & DUMP_VELOCITY) CON_Printf("   VEL: <%.2f,%.2f,%.2f>\n", a.VEL[0], a.VEL[1], a.VEL[2]);
    // Printed from ORI2 down to ORI0, the order in which SV_UpdateClient hands the angles to the
    // view set-up.
    if (sw & DUMP_ORIENT) CON_Printf("   ORI: <%.2f,%.2f,%.2f>\n", a.ORI2, a.ORI1, a.ORI0);
    if (sw & DUMP_STATE) CON_Printf("   STATE: %d\n", a.STATE);
    if (sw & DUMP_RADIUS) CON_Printf("   RAD:   %.2f\n", a.RAD);
    if (sw & DUMP_HEIGHT) CON_Printf("   HEIGHT:%.2f\n", a.HEIGHT);
    if (sw & DUMP_MASS) CON_Printf("   MASS:  %.2f\n", a.MASS);
    if (sw & DUMP_FLAGS) CON_Printf("   FLAGS: 0x%08x\n", a.FLAGS);
    if (sw & DUMP_TARGET) CON_Printf("   TARGET:%d\n", a.TARGET);
    if (sw & DUMP_TRANS) CON_Printf("   TRANS: %d\n", a.TRANS);
    if (sw & DUMP_HEALTH) CON_Printf("   HEALTH:%d\n", a.HEALTH);
    if (sw & DUMP_RHEIGHT) CON_Printf("   RHEIGHT:%.1f\n", a.RHEIGHT);
    if (sw & DUMP_SCALE) CON_Printf("   hScale:%.1f  vScale:%.1f\n", a.hScale, a.vScale);
    if (sw & DUMP_SPRTYPE) CON_Printf("   SPRITETYPE:%d\n", a.SPRITETYPE);
    if (sw & DUMP_LIGHT) CON_Printf("   LIGHTRAD:%d  LIGHTINT:%d\n", a.LIGHTRAD, a.LIGHTINT);
    if (sw & DUMP_SUBACTOR) {
        CON_Printf("   SUBACTOR: ");
        // The chain holds actor indices ending at -1; a damaged or circular chain ends at the pool's size.
        i32 h = a.SUBACTOR;
        for (i32 n = 0; h >= 0 && h < MAX_ACTORS && n < MAX_ACTORS; n++) {
            CON_Printf("%d->", h);
            h = a_ActorPool[h].SUBACTOR;
        }
        CON_Printf("\n");
    }
    // An equality test, unlike those above: this line appears only for the word "all".
    if (sw == DUMP_ALL) CON_Printf("   NEXTPARSE:%.2f\n", a.NEXTPARSE);
}

static void SV_DumpCmd(i32 argc, char** argv) {
    // Answered before the test for a running server, so the usage text can be read at any time.
    if (argc > 1 && strcmp(argv[1], "?") == 0) {
        static const char* usage[] = {
            "Usage:\n", "  SV_DUMP ?\t\tThis display\n", "  SV_DUMP       Display all actors\n",
            "  SV_DUMP index [switches]\n", "  SV_DUMP name [switches]\n", "  switches:  POSITION  VELOCITY\n",
            "             ORIENT    STATE\n", "             RADIUS    HEIGHT\n", "             MASS      FLAGS\n",
            "             TARGET    RENDERHEIGHT\n", "             TRANS     HEALTH\n",
            "             SCALE     SPRTYPE\n", "             LIGHT     SUBACTOR\n", "             ALL\n",
        };
        for (const char* line : usage) CON_Printf("%s", line);
        return;
    }
    if (!sv_Active || !a_ActorPool) {
        CON_Printf("Not Available\n");
        return;
    }
    // Switches start at argument 2, because argument 1 selects the actors. Without arguments the
    // mask is 0 and each actor in use gets just its ID line.
    u32 sw = SV_DumpSwitches(2, argc, argv);
    CON_Printf("\n");
    if (argc < 2) {
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if (a_ActorPool[i].FLAGS & AF_INUSE) SV_DumpActor(i, sw);
        return;
    }
    // A leading digit means an index, and this form also shows an unused entry. Anything else,
    // "-1" included, is taken as a name.
    if (argv[1][0] >= '0' && argv[1][0] <= '9') {
        // An index past the pool selects nothing.
        long index = strtol(argv[1], nullptr, 10);
        // The range is tested on the long value, before the cast could cut it down to a
        // valid-looking index.
        if (index >= 0 && index < MAX_ACTORS) SV_DumpActor((i32)index, sw);
        return;
    }
    size_t len = strlen(argv[1]);
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        if (!(a_ActorPool[i].FLAGS & AF_INUSE)) continue;
        const char* name = PC_GetString(a_ActorPool[i].classIndex);
        // Only the typed length is compared, so "gu" selects every actor in use whose class name
        // begins with those letters in either case.
        if (name && strncasecmp(name, argv[1], len) == 0) SV_DumpActor(i, sw);
    }
}

// ---- Start-up ----

// On a running server the camera service reads bit 1 of every client's player flags; without one
// the change is undone.
static void SV_CameraLerpChanged(ConVar* var) {
    if (!sv_Active) {
        CON_Printf("Not Available\n");
        // The variable already holds the new value here, so undoing means flipping it: 0 becomes 1
        // and any other value becomes 0.
        var->value = var->value == 0 ? 1 : 0;
        return;
    }
    for (PlayerSlot& slot : p_Players) {
        if (!slot.active || slot.server) continue;
        // The flag has the opposite sense to the variable: it is set when sv_cameraLerp is 0.
        if (var->value == 0)
            slot.playerFlags |= 2;
        else
            slot.playerFlags &= ~2u;
    }
}

void SV_Init() {
    DEMO_Init();
    if (COM_CheckParm("-dedicated")) CON_AddCommand("pause", SV_PauseCmd, 0);
    CON_AddCommand("sv_dump", SV_DumpCmd, 0);
    CON_AddCommand("noclip", SV_NoclipCmd, 0);
    CON_AddCommand("bigcheater", SV_GodCmd, 0);
    CON_AddCommand("fly", SV_FlyCmd, 0);
    CON_AddCommand("positions", SV_PositionsCmd, 0);
    CON_AddCommand("kick", SV_KickCmd, 0);
    CON_AddCommand("sv_info", SV_InfoCmd, 0);
    // Seconds of game time between update ticks. At 0 every server frame sends updates; 0.1 allows
    // at most about ten ticks a second.
    CON_AddVariable(&sv_updateDelay, "sv_updateDelay", 0, 0);
    // World units added to an actor's bounding sphere in the view test, so actors slightly outside
    // the view are still sent.
    CON_AddVariable(&sv_cullRange, "sv_cullRange", 40, 0);
    // At 0 each actor's own sprite type is sent; any other value, clamped to 0..255, replaces it
    // for all actors.
    CON_AddVariable(&sv_parallelSprites, "sv_parallelSprites", 0, 0);
    CON_AddVariable(&sv_cameraLerp, "sv_cameraLerp", 1, 0);
    CON_SetVariableCallback(&sv_cameraLerp, SV_CameraLerpChanged);
    CON_AddVariable(&sv_stats, "sv_stats", 0, 0);
    CON_AddVariable(&sv_SpawnWorldActors, "sv_SpawnWorldActors", 1, 0);
    // At 0 a full stream ends that client's updates for the tick; otherwise the stream is sent and
    // a new one begun.
    CON_AddVariable(&sv_multiplePacketsPerFrame, "sv_multiplePacketsPerFrame", 0, 0);
    CON_AddVariable(&sv_updatecheck, "sv_updatecheck", 0, 0);
    // How far a coordinate may differ from the client's copy before the origin is sent again. At 0
    // any difference counts.
    CON_AddVariable(&sv_positiondeviation, "sv_positiondeviation", 0, 0);
    SV_InitRules();
    SV_InitMessages();
}
