// Debug dumps of the client's actor records and of the server's trace copies of them, and the
// comparison of the two for the local player.
#include <cstdlib>
#include <cstring>
#include "client/client.h"
#include "core/console.h"
#include "game/game.h"
#include "server/server.h"

// Switch bits shared with the server's dump (SV_DumpSwitches).
enum ClientDumpBits : u32 {
    CD_RADIUS = 0x1, CD_HEIGHT = 0x2, CD_POSITION = 0x4, CD_VELOCITY = 0x8, CD_FLAGS = 0x20, CD_ORIENT = 0x200,
    CD_TRANS = 0x400, CD_STATE = 0x800, CD_RHEIGHT = 0x1000, CD_SCALE = 0x2000, CD_SPRTYPE = 0x4000,
    // CD_MISMATCH prints nothing in CL_DumpFields. It only marks a mask built by CL_Differences,
    // which is therefore nonzero even if no field bit is set.
    CD_LIGHT = 0x8000, CD_MISMATCH = 0x20000,
};

static const char* const cl_SwitchLines[] = {
    "  switches:  POSITION  VELOCITY\n", "             ORIENT    STATE\n", "             RADIUS    HEIGHT\n",
    "             TRANS     FLAGS\n",    "             SCALE     RENDERHEIGHT\n", "             SPRTYPE   LIGHT\n",
};

// Prints one line for each set bit it knows, in a fixed order whatever order the switches were
// typed in. Client records and trace copies share this layout, so their dumps can be read side by
// side. Note that the angles come out last component first.
static void CL_DumpFields(u32 sw, const ClientActor* a) {
    if (sw & CD_POSITION) CON_Printf("   POS: <%.2f,%.2f,%.2f>\n", a->origin[0], a->origin[1], a->origin[2]);
    if (sw & CD_VELOCITY) CON_Printf("   VEL: <%.2f,%.2f,%.2f>\n", a->velocity[0], a->velocity[1], a->velocity[2]);
    if (sw & CD_ORIENT) CON_Printf("   ORI: <%.2f,%.2f,%.2f>\n", a->angles[2], a->angles[1], a->angles[0]);
    if (sw & CD_STATE) CON_Printf("   STATE: %d\n", a->state);
    if (sw & CD_RADIUS) CON_Printf("   RAD:   %.2f\n", a->radius);
    if (sw & CD_HEIGHT) CON_Printf("   HEIGHT:%.2f\n", a->height);
    if (sw & CD_FLAGS) CON_Printf("   FLAGS: 0x%08x\n", a->flags);
    if (sw & CD_TRANS) CON_Printf("   TRANS: %d\n", a->spriteTranslation);
    if (sw & CD_RHEIGHT) CON_Printf("   RHEIGHT:%.1f\n", a->renderHeight);
    if (sw & CD_SCALE) CON_Printf("   HSCALE:%.1f  VSCALE:%.1f\n", a->hscale, a->vscale);
    if (sw & CD_SPRTYPE) CON_Printf("   SPRITETYPE:%d\n", a->spriteType);
    if (sw & CD_LIGHT) CON_Printf("   LIGHTRAD:%d  LIGHTINT:%d\n", a->lightRadius, a->lightIntensity);
}

void CL_DumpActor(u32 sw, const ClientActor* a, i32 index) {
    CON_Printf("   ID:%3d", index);
    // The inactive mark matters when one record is asked for by index, or when SV_ReconcileCmd
    // shows a pair of which only one side is in use.
    CON_Printf((a->flags & AF_INUSE) ? "\n" : "(INACTIVE)\n");
    CL_DumpFields(sw, a);
}

// Looks at the first character only: "12x" passes and is later read as 12, while "-1" does not
// count as an index.
static bool CL_IsIndex(const char* arg) { return arg[0] >= '0' && arg[0] <= '9'; }

// The record an index argument names, -1 for one outside the pool.
static i32 CL_IndexArg(const char* arg) {
    long v = strtol(arg, nullptr, 10);
    // The range is tested while the value is still a long, so a huge number cannot wrap into a
    // valid index when narrowed.
    return v >= 0 && v < MAX_ACTORS ? (i32)v : -1;
}

static void CL_DumpCmd(i32 argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "?") == 0) {
        CON_Printf("Usage:\n");
        CON_Printf("  CL_DUMP [<?> | [index] [switches]]\n\n");
        for (const char* line : cl_SwitchLines) CON_Printf("%s", line);
        return;
    }
    if (!cl_Active || !cl_Actors) {
        CON_Printf("Not Available\n");
        return;
    }
    // The 2 is the argument position where switches begin, after the command and the index;
    // tr_dump passes 3 because a player number comes first.
    const u32 sw = SV_DumpSwitches(2, argc, argv);
    CON_Printf("\nCLIENT ACTOR LIST\n\n");
    // Without an index only records in use are listed. A named index is dumped even when its
    // record is free.
    if (argc < 2) {
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if (cl_Actors[i].flags & AF_INUSE) CL_DumpActor(sw, &cl_Actors[i], i);
        return;
    }
    if (!CL_IsIndex(argv[1])) return;
    const i32 i = CL_IndexArg(argv[1]);
    if (i >= 0) CL_DumpActor(sw, &cl_Actors[i], i);
}

static void CL_TraceDumpOne(u32 sw, const ClientActor* a, i32 index) {
    CON_Printf("ID:%4d\n", index);
    CL_DumpFields(sw, a);
}

static void CL_TraceDumpCmd(i32 argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "?") == 0) {
        CON_Printf("Usage:\n");
        CON_Printf("  TR_DUMP ?\t\tThis display\n");
        CON_Printf("  TR_DUMP p#\tAll player tractors\n");
        CON_Printf("  TR_DUMP p# index [switches]\n");
        CON_Printf("  TR_DUMP p# name [switches]\n");
        for (const char* line : cl_SwitchLines) CON_Printf("%s", line);
        return;
    }
    // The trace copies live in the server's player slots, so this needs a running server in the
    // same process as well as an active client.
    if (!cl_Active || !cl_Actors || !sv_Active) {
        CON_Printf("Not Available\n");
        return;
    }
    if (argc < 2) {
        CON_Printf("Must specify player number\n");
        return;
    }
    const long p = strtol(argv[1], nullptr, 10);
    // The bounds test must stay first, since the later tests index p_Players with p. The trace
    // pointer is checked here too because the loop below reads through it.
    if (p < 0 || p >= MAX_PLAYERS || !p_Players[p].active || !p_Players[p].traceActors) {
        CON_Printf("Invalid player\n");
        return;
    }
    const ClientActor* traces = (const ClientActor*)p_Players[p].traceActors;
    const u32 sw = SV_DumpSwitches(3, argc, argv);
    CON_Printf("\nTRACE ACTOR LIST\n\n");
    if (argc < 3) {
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if (traces[i].flags & AF_INUSE) CL_TraceDumpOne(sw, &traces[i], i);
        return;
    }
    if (!CL_IsIndex(argv[2])) return;
    const i32 i = CL_IndexArg(argv[2]);
    if (i >= 0) CL_TraceDumpOne(sw, &traces[i], i);
}

// The trace copy keeps the server's exact origin and velocity (so that the next difference is
// found), while the client holds them in the whole units the wire carries: a client value is
// right when it is the trace value rounded as it was sent.
static bool CL_AsSent(const f32* client, const f32* trace) {
    // A trace origin of 10.3 matches a client value of 10, where an exact comparison would report
    // a mismatch that is only the wire's rounding.
    for (i32 k = 0; k < 3; k++)
        if (client[k] != (f32)SV_Round16(trace[k])) return false;
    return true;
}

// The fields in which two records differ, as dump switches.
static u32 CL_Differences(const ClientActor& c, const ClientActor& t) {
    u32 m = CD_MISMATCH;
    if (!CL_AsSent(c.origin, t.origin)) m |= CD_POSITION;
    if (!CL_AsSent(c.velocity, t.velocity)) m |= CD_VELOCITY;
    // Angles are compared byte for byte without rounding, so even 0 and -0 count as different.
    if (memcmp(c.angles, t.angles, sizeof(c.angles))) m |= CD_ORIENT;
    if (c.state != t.state) m |= CD_STATE;
    if (c.radius != t.radius) m |= CD_RADIUS;
    if (c.height != t.height) m |= CD_HEIGHT;
    if (c.flags != t.flags) m |= CD_FLAGS;
    if (c.spriteTranslation != t.spriteTranslation) m |= CD_TRANS;
    if (c.renderHeight != t.renderHeight) m |= CD_RHEIGHT;
    if (c.hscale != t.hscale || c.vscale != t.vscale) m |= CD_SCALE;
    if (c.spriteType != t.spriteType) m |= CD_SPRTYPE;
    if (c.lightRadius != t.lightRadius || c.lightIntensity != t.lightIntensity) m |= CD_LIGHT;
    return m;
}

// The records compared are the first 40 bytes: origin, angles, velocity and state.
static_assert(offsetof(ClientActor, flags) == 40, "the compared head of a record");
// Decides whether a pair is reported at all. A difference in flags, radius, scale or light alone
// passes here and shows up only when the head also differs, because CL_Differences then checks
// those fields too.
static bool CL_HeadsAgree(const ClientActor& c, const ClientActor& t) {
    return CL_AsSent(c.origin, t.origin) && CL_AsSent(c.velocity, t.velocity) &&
           !memcmp(c.angles, t.angles, sizeof(c.angles)) && c.state == t.state;
}

void SV_ReconcileCmd(i32, char**) {
    const i32 me = P_FindConsolePlayer();
    // The test for a negative player number must come before p_Players is indexed with it.
    if (!sv_Active || !cl_Active || !cl_Actors || me < 0 || !p_Players[me].traceActors) {
        CON_Printf("Not available\n");
        return;
    }
    const ClientActor* traces = (const ClientActor*)p_Players[me].traceActors;
    bool all = true;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const ClientActor& c = cl_Actors[i];
        const ClientActor& t = traces[i];
        // A record in use on either side is compared, so an actor known to only one of them can be
        // caught; slots free on both are passed over.
        if (!((c.flags | t.flags) & AF_INUSE)) continue;
        if (CL_HeadsAgree(c, t)) continue;
        all = false;
        CON_Printf("** %d Mismatch **\n", i);
        // One mask drives both dumps below, so the client and trace blocks print the same fields
        // in the same order.
        const u32 sw = CL_Differences(c, t);
        CON_Printf("================================\n");
        CON_Printf("CLACTOR:\n");
        CL_DumpActor(sw, &c, i);
        CON_Printf("\nTRACTOR:\n");
        CL_DumpActor(sw, &t, i);
    }
    if (all) CON_Printf("player %d correct\n", me);
}

// The commands can be registered before any level runs, since each handler checks the client or
// server state itself and prints a notice when its data is absent.
void CL_InitDumps() {
    CON_AddCommand("cl_dump", CL_DumpCmd, 0);
    CON_AddCommand("tr_dump", CL_TraceDumpCmd, 0);
    CON_AddCommand("sv_reconcile", SV_ReconcileCmd, 0);
}
