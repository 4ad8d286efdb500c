// The actor frame pass (scripts and animation, then turning and physics, then the subactors on their
// parents) and the actor module's developer commands: teleports and ten position markers.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "client/client.h"
#include "core/bytes.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/sys.h"
#include "platform/plat_replace.h"
#include "platform/platform.h"
#include "script/pc.h"
#include "server/server.h"

// The frame pass ----------------------------------------------------------------------------------

void A_RunActors() {
    if (!a_ActorPool) return;
    Actor* pool = a_ActorPool;

    SYS_Profile(PROF_SCRIPTS, 1);
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = &pool[i];
        if (!(a->FLAGS & AF_INUSE)) continue;
        if (a->scriptOffset > 0 && !PC_ActorThink(a, i)) continue;
        if (a->FLAGS & AF_POLYOBJ) continue;
        if (a->SPRITETYPE < 4) {
            SEQ_Advance(*a);
            continue;
        }
        // A shape between two points: its box spans from the base to the far point in ORI.
        f32 base[3] = {a->POS[0], a->POS[1], a->POS[2]};
        if (a->FLAGS & AF_SUBACTOR) {
            const i32 p = a->owner;
            if (p >= 0 && p < MAX_ACTORS)
                for (i32 k = 0; k < 3; k++) base[k] = pool[p].POS[k] + a->VEL[k];
        }
        const f32 dx = a->ORI1 - base[0], dy = a->ORI2 - base[1], dz = a->ORI0 - base[2];
        a->RAD = sqrtf(dx * dx + dy * dy);
        a->HEIGHT = fabsf(dz);
    }
    SYS_Profile(PROF_SCRIPTS, 0);

    SYS_Profile(PROF_PHYSICS, 1);
    {
        PH_ReachScope reach;
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = &pool[i];
            if (!(a->FLAGS & AF_INUSE) || (a->FLAGS & AF_SUBACTOR)) continue;
            if (!(a->FLAGS & AF_POLYOBJ)) PH_TurnActor(a);
            PH_ActorPhysics(a);
        }
    }
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = &pool[i];
        if ((a->FLAGS & (AF_INUSE | AF_SUBACTOR)) != (AF_INUSE | AF_SUBACTOR)) continue;
        A_UnlinkActor(a);
        // Scripts can write owner: a parent outside the pool counts as an inactive one.
        const i32 p = a->owner;
        if (p < 0 || p >= MAX_ACTORS || !(pool[p].FLAGS & AF_INUSE)) {
            LOG_LIMITED(CON_Printf, "Inactive subactor parent\n");
            continue;
        }
        const Actor* P = &pool[p];
        const f32 c = cosf(P->ORI0), s = sinf(P->ORI0);
        const f32 ox = a->subOffset[0], oy = a->subOffset[1], oz = a->subOffset[2];
        a->POS[0] = P->POS[0] + ox * c + oy * s;
        a->POS[1] = P->POS[1] + ox * s - oy * c;
        a->POS[2] = P->POS[2] + oz;
        a->ORI0 = a->subYaw + P->ORI0;
        a->VEL[0] = P->VEL[0];
        a->VEL[1] = P->VEL[1];
        a->VEL[2] = P->VEL[2];
    }
    SYS_Profile(PROF_PHYSICS, 0);
}

// Teleports ---------------------------------------------------------------------------------------

// The console player's actor index, -1 when there is none: a command typed on a server without a
// local player does nothing rather than end the program.
static i32 ConsoleActor() {
    const i32 slot = P_FindConsolePlayer();
    const Actor* a = slot >= 0 ? p_Players[slot].actor : nullptr;
    return a ? A_ActorIndex(a) : -1;
}

// An actor number typed at the console: one outside the pool is refused with the usage line.
static bool ActorArg(const char* word, bool consoleAllowed, i32* out) {
    const i32 n = atoi(word);
    if (n == -1 && consoleAllowed) {
        *out = ConsoleActor();
        return *out >= 0;
    }
    *out = n;
    return n >= 0 && n < MAX_ACTORS;
}

static void A_MoveActorCmd(i32 argc, char** argv) {
    if (!sv_Active || !cl_Active || !a_ActorPool) return;
    i32 n;
    if (argc < 5 || !ActorArg(argv[1], false, &n)) {
        CON_Printf("usage:  %s actorNum x y z\n", argv[0]);
        return;
    }
    const f32 pos[3] = {(f32)atof(argv[2]), (f32)atof(argv[3]), (f32)atof(argv[4])};
    A_SetActorPos(n, pos);
}

static void MoveMe(i32 argc, char** argv, bool relative) {
    if (!sv_Active || !a_ActorPool) return;
    const i32 me = ConsoleActor();
    if (argc < 4) {
        CON_Printf("you are %d\nusage:  %s x y z\n", me, argv[0]);
        return;
    }
    if (me < 0) return;
    f32 pos[3] = {(f32)atof(argv[1]), (f32)atof(argv[2]), (f32)atof(argv[3])};
    if (relative)
        for (i32 k = 0; k < 3; k++) pos[k] += a_ActorPool[me].POS[k];
    A_SetActorPos(me, pos);
}

static void A_MoveMeCmd(i32 argc, char** argv) { MoveMe(argc, argv, false); }
static void A_MoveMeRelCmd(i32 argc, char** argv) { MoveMe(argc, argv, true); }

// Toward zero, as the C conversion does, without its undefined cases (a script can write NaN).
static i32 Truncate(f32 v) { return v > -2147483648.0f && v < 2147483648.0f ? (i32)v : INT32_MIN; }

static void A_MoveActorToCmd(i32 argc, char** argv) {
    if (!sv_Active || !cl_Active || !a_ActorPool) return;
    i32 from, to;
    if (argc < 3 || !ActorArg(argv[1], true, &from) || !ActorArg(argv[2], true, &to)) {
        CON_Printf("usage:  %s actorNum actorNum\n", argv[0]);
        return;
    }
    if (from == to) return;
    const f32 pos[3] = {a_ActorPool[to].POS[0], a_ActorPool[to].POS[1], a_ActorPool[to].POS[2]};
    CON_Printf("moving:  %d to %d (%i,%i,%i)\n", from, to, Truncate(pos[0]), Truncate(pos[1]), Truncate(pos[2]));
    A_SetActorPos(from, pos);
}

// Position markers --------------------------------------------------------------------------------

constexpr i32 A_NUMMARKERS = 10;
constexpr i32 A_MARKERFILESIZE = A_NUMMARKERS * 16;
constexpr size_t A_MARKERNAMESIZE = 128;   // the whole name with "._PM" and its terminating zero

// One marker as its file record holds it; the filler bytes are kept as they came.
struct PosMarker {
    f32 pos[3];
    u8 used;
    u8 fill[3];
};
static_assert(sizeof(PosMarker) == 16, "a marker is a 16-byte file record");

// Static: the markers live through level changes and loaded games.
static PosMarker a_Markers[A_NUMMARKERS];

// -1 with the syntax lines when there is no argument; -2 for a number outside 0..9.
static i32 MarkerArg(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("syntax:  %s #\n", argv[0]);
        CON_Printf("# can range between 0 and 9\n");
        return -1;
    }
    const i32 n = atoi(argv[1]);
    return n >= 0 && n < A_NUMMARKERS ? n : -2;
}

static void A_SavePosMarkCmd(i32 argc, char** argv) {
    if (!sv_Active || !a_ActorPool) return;
    const i32 n = MarkerArg(argc, argv);
    if (n < 0) return;
    const i32 me = ConsoleActor();
    if (me < 0) return;
    for (i32 k = 0; k < 3; k++) a_Markers[n].pos[k] = a_ActorPool[me].POS[k];
    a_Markers[n].used = 1;
    CON_Printf("Position Marker %d saved\n", n);
}

static void A_LoadPosMarkCmd(i32 argc, char** argv) {
    if (!sv_Active || !a_ActorPool) return;
    const i32 n = MarkerArg(argc, argv);
    if (n < 0) return;
    if (!a_Markers[n].used) {
        CON_Printf("Marker %d is empty\n", n);
        return;
    }
    const i32 me = ConsoleActor();
    if (me < 0) return;
    A_SetActorPos(me, a_Markers[n].pos);
    CON_Printf("Position Marker %d loaded\n", n);
}

static void A_ClearPosMarkCmd(i32 argc, char** argv) {
    if (!sv_Active) return;
    const i32 n = MarkerArg(argc, argv);
    if (n < 0) return;
    a_Markers[n].used = 0;
    CON_Printf("Position Marker %d cleared\n", n);
}

static void A_ClearAllPosMarksCmd(i32, char**) {
    for (PosMarker& m : a_Markers) m.used = 0;
    CON_Printf("Position Markers cleared\n");
}

// A marker file is a plain name in the current directory: no separator, no "..", nothing that
// reaches elsewhere, and short enough to fit the name buffer with its suffix.
static bool MarkerFileName(const char* arg, char* out) {
    const size_t len = strlen(arg);
    if (len == 0 || len + sizeof("._PM") > A_MARKERNAMESIZE || strpbrk(arg, "/\\:") || strstr(arg, "..")) {
        CON_Printf("Bad marker file name: %s\n", arg);
        return false;
    }
    snprintf(out, A_MARKERNAMESIZE, "%s._PM", arg);
    return true;
}

static void A_SavePosMarkFileCmd(i32 argc, char** argv) {
    if (!sv_Active) return;
    if (argc < 2) {
        CON_Printf("syntax:  %s FILENAME\n", argv[0]);
        CON_Printf("Saves position markers to FILENAME._PM\n");
        return;
    }
    char name[A_MARKERNAMESIZE];
    if (!MarkerFileName(argv[1], name)) return;
    ByteWriter w;
    for (const PosMarker& m : a_Markers) {
        for (f32 v : m.pos) BW_F32(&w, v);
        BW_U8(&w, m.used);
        for (u8 b : m.fill) BW_U8(&w, b);
    }
    // Written beside the old file and renamed over it, so that a failed write keeps the old one.
    PlatReplacement file;
    char why[160];
    if (!PLAT_BeginReplace(name, &file, why, sizeof(why))) {
        CON_Printf("Could not create file.\n  %s: %s\n", name, why);
        return;
    }
    if (!PLAT_ReplaceWrite(&file, w.data.data(), w.data.size(), why, sizeof(why)) ||
        !PLAT_FinishReplace(&file, why, sizeof(why))) {
        CON_Printf("Could not write file.\n  %s: %s\n", name, why);
        return;
    }
    CON_Printf("%s saved\n", name);
}

static void A_LoadPosMarkFileCmd(i32 argc, char** argv) {
    if (!sv_Active) return;
    if (argc < 2) {
        CON_Printf("syntax:  %s FILENAME\n", argv[0]);
        CON_Printf("Loads position markers from FILENAME._PM\n");
        return;
    }
    char name[A_MARKERNAMESIZE];
    if (!MarkerFileName(argv[1], name)) return;
    uint64_t size = 0;
    const i32 h = PLAT_OpenRead(name, &size);
    if (h < 0) {
        CON_Printf("Could not open file.\n");
        return;
    }
    u8 bytes[A_MARKERFILESIZE];
    const i32 got = PLAT_Read(h, bytes, A_MARKERFILESIZE);
    PLAT_Close(h);
    // Read whole into a scratch copy: a short file changes no marker.
    ByteReader r = BR_Reader(bytes, got > 0 ? (u32)got : 0);
    PosMarker loaded[A_NUMMARKERS];
    for (PosMarker& m : loaded) {
        for (f32& v : m.pos) v = BR_F32(&r);
        m.used = BR_U8(&r);
        for (u8& b : m.fill) b = BR_U8(&r);
    }
    if (!r.ok || got != A_MARKERFILESIZE) {
        CON_Printf("Could not read file.\n");
        return;
    }
    memcpy(a_Markers, loaded, sizeof(a_Markers));
    CON_Printf("%s loaded\n", name);
}

void A_RegisterCommands() {
    CON_AddCommand("A_MoveActor", A_MoveActorCmd, 0);
    CON_AddCommand("A_MoveMe", A_MoveMeCmd, 0);
    CON_AddCommand("A_MoveActorTo", A_MoveActorToCmd, 0);
    CON_AddCommand("A_MoveMeRel", A_MoveMeRelCmd, 0);
    CON_AddCommand("A_SavePosMark", A_SavePosMarkCmd, 0);
    CON_AddCommand("A_LoadPosMark", A_LoadPosMarkCmd, 0);
    CON_AddCommand("A_ClearPosMark", A_ClearPosMarkCmd, 0);
    CON_AddCommand("A_ClearAllPosMarks", A_ClearAllPosMarksCmd, 0);
    CON_AddCommand("A_SavePosMarkFile", A_SavePosMarkFileCmd, 0);
    CON_AddCommand("A_LoadPosMarkFile", A_LoadPosMarkFileCmd, 0);
}
