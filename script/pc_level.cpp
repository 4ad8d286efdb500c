// Particle, level transition and spawning-with-service primitives.
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "game/game.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"
#include "server/server.h"
#include "world/world.h"

// Script handlers here unpack their arguments by position through PC_Args and pass the work on to
// the server: particles at an actor or at a point, level transitions, and a warp queued as a
// console call. The handlers push no result for the script. Travel rows and world actor indices
// are range-checked before they index a table. PC_SpawnWithService is the exception in kind: it
// takes plain C++ values and returns an actor index.
void PCP_Particle(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    const Actor* at = a.E(0);
    if (!at) return;
    const f32 yaw[3] = {at->ORI0, 0, 0};
    SV_SendParticle(a.I(1), at->POS, (u8)a.I(2), a.F(3), yaw);
}

void PCP_ParticleXYZ(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    const f32 at[3] = {a.F(0), a.F(1), a.F(2)};
    SV_SendParticle(a.I(3), at, (u8)a.I(4), a.F(5), nullptr);
}

void PCP_ParticleXYZVector(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    const f32 at[3] = {a.F(0), a.F(1), a.F(2)}, extra[3] = {a.F(6), a.F(7), a.F(8)};
    SV_SendParticle(a.I(3), at, (u8)a.I(4), a.F(5), extra);
}

// Row 0 is accepted here, unlike in PCP_Transition, which stops at it.
void PCP_SpawnLevel(i32 argc, u32* argv, u32* tags) {
    const i32 row = PC_Args{argc, argv, tags}.I(0);
    if (row < 0 || row >= SV_TRAVELROWS) {
        LOG_LIMITED(CON_Printf, "spawnLevel: no travel row %d\n", row);
        return;
    }
    SV_SendTransition(sv_TravelMap[row].level);
}

// Rows are offered from the first on up to the first below 1; row 0, the city, never is.
void PCP_Transition(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    // The loop below reads at most arguments 1 to 5, so n cannot pass the five slots.
    u32 rows[5];
    i32 n = 0;
    // With rows 3, 7, 0, 9 after the actor, 3 and 7 are kept, the 0 ends the list and 9 is not
    // looked at.
    for (i32 i = 1; i <= 5 && i < a.argc; i++) {
        const i32 row = a.I(i);
        if (row < 1) break;
        if (row >= SV_TRAVELROWS) {
            LOG_LIMITED(CON_Printf, "transition: no travel row %d\n", row);
            break;
        }
        rows[n++] = (u32)row;
    }
    SV_SendMultiTransition(a.E(0), n, rows);
}

// The warp runs among the next frame commands, after this script pass.
void PCP_WarpToKeyedLevel(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    if (a.Tag(0) != PCV_STRING) {
        LOG_LIMITED(CON_Printf, "Not a key string\n");
        return;
    }
    const Actor* self = PC_SelfActor();
    const i32 wa = self ? self->worldActor : -1;
    // -1 is no fault: it leaves k at -1 and ends as a missing key.
    if (wa != -1 && (wa < 0 || wa >= rv_NumWorldActors)) {
        PC_PrimFault("bad world actor index");
        return;
    }
    const i32 k = wa >= 0 ? KV_FindKey(wa, PC_GetString((i32)a.Word(0))) : -1;
    if (k < 0) {
        LOG_LIMITED(CON_Printf, "Key not found\n");
        return;
    }
    // k counts within this world actor's own key list; keys[k] turns it into an index into the
    // shared pair table.
    const char* map = rv_KvPairs[rv_WorldActors[wa].keys[k]].value;
    LOG_LIMITED(CON_Printf, "Key found - Warping to %s\n", map);
    if (!COM_IsWord(map, SV_MAXMAPNAME)) {   // a key's value can name a map but not a command
        LOG_LIMITED(CON_Printf, "warpToKeyedLevel: \"%s\" is not a map name\n", map);
        return;
    }
    CON_QueueFrameCall("WARPTO", map);
}

// Returns the new actor's index, or -1 without running the service when there is no room.
i32 PC_SpawnWithService(f32 x, f32 y, f32 z, f32 yaw, const char* service) {
    if (!A_RoomToSpawn()) {
        LOG_LIMITED(CON_Printf, "PC_SpawnWithService: Ran out of actors for %s\n", service);
        return -1;
    }
    const i32 actor = A_SpawnActor(x, y, z, yaw, 0, 0);
    PC_RunService(actor, service);
    return actor;
}
