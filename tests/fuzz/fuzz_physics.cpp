// Fuzzes the moves: the input is a set of actors (box, flags, velocity, pushes, turns) and polyobject
// drives, run through a compiled level for a few frames of varying length. After every frame no
// contact record is out, no actor holds a value that is not a number, and an actor that began the
// frame inside the level's first room (0..256 x 0..256 x 0..128) clear of every world face is still
// clear of them, but for a top up to 0.25 into a ceiling: a landing puts a box 0.25 above what it
// lands on whatever is over it, and the next rise finds no room there.
#include "fuzz_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include "core/bytes.h"
#include "core/res.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "render/render.h"
#include "script/pc.h"
#include "world/world.h"

static std::string g_dir, g_home;
static f32 g_lo[3], g_hi[3];
static constexpr f32 kLandingLift = 0.25f;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    std::vector<u8> level = FuzzStartOnDoorLevel("fuzz_physics", &g_dir, &g_home);
    PH_Init();
    A_Register();
    if (!RV_ParseMapData("door", level.data(), (u32)level.size()) || rv_NumBspNodes == 0) abort();
    BuildFaceCellGrid();
    for (i32 k = 0; k < 3; k++) {
        g_lo[k] = rv_BspNodes[0].mins[k];
        g_hi[k] = rv_BspNodes[0].maxs[k];
    }
    if (chdir(g_home.c_str()) != 0) abort();
}

static f32 Span(u16 v, f32 lo, f32 hi) { return lo + (hi - lo) * (f32)v / 65535.0f; }

static bool Finite(const Actor* a) {
    const f32* w = (const f32*)a;
    for (i32 k : {26, 27, 28, 29, 30, 31, 41, 42, 43, 5, 6})
        if (!std::isfinite(w[k])) return false;
    return true;
}

static bool ClearOfWorld(Actor* a, f32 topSlack = 0) {
    PH_MoveRecord r{};
    PH_SetupMoveRecord(a, &r);
    r.clipMask = CLIP_WORLD;
    r.height -= topSlack;
    r.delta[0] = r.delta[1] = r.delta[2] = 0;
    return PH_TestPosition(&r) == 0;
}

static void Check(bool ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "fuzz_physics: %s\n", what);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    static const u32 kFlags[] = {AF_SOLID, AF_GRAVITY, AF_STEPUP, AF_NOSLIDE, AF_NOLEDGE, AF_NOCLIP, AF_PLAYER, AF_NC,
                                 AF_LOWGRAVITY, AF_FRICTION, AF_ONFLOOR, AF_NOGRID};
    static const u32 kFlags2[] = {AF2_ONGROUND, AF2_CLIPHIDDEN, AF2_NOACTORSLIDE, AF2_TURNMSG};
    ByteReader r = BR_Reader(data, (u32)size);
    A_InitActors();
    PC_ClearMessages();
    const i32 frames = 1 + BR_U8(&r) % 4;
    const u8 frameTime = BR_U8(&r);
    // The level's polyobjects, driven by the input.
    for (i32 i = 0; i < rv_NumWorldActors && r.ok; i++) {
        WorldActor* wa = &rv_WorldActors[i];
        if (wa->polyobj < 0) continue;
        InitializePolyobjData(wa);
        Actor* p = A_GetActor(A_SpawnActor(wa->origin[0], wa->origin[1], wa->origin[2], 0, 0, 0));
        p->STATE = wa->polyobj;
        p->FLAGS |= AF_POLYOBJ | AF_SOLID;
        p->scriptOffset = 1;
        RV_LinkPolyToActor(wa, p);
        const u8 mode = BR_U8(&r);
        p->FLAGS2 = (mode & 1 ? (u32)AF2_NOPUSH : 0u) | (mode & 2 ? (u32)AF2_UNSTOPPABLE : 0u) | AF2_TURNMSG;
        for (i32 k = 0; k < 3; k++) {
            p->VEL[k] = (f32)BR_I8(&r) * 4;
            p->polyTarget[k] = p->POS[k] + (f32)BR_I8(&r);
            p->turnRate[k] = (f32)BR_I8(&r) / 32;
            p->turnTarget[k] = (f32)BR_I8(&r) / 16;
        }
    }
    // The actors: a box, flags, velocity, pushes and turns each.
    while (BR_Has(&r, 32)) {
        const u16 fl = BR_U16(&r);
        const u8 fl2 = BR_U8(&r), rad = BR_U8(&r), height = BR_U8(&r), step = BR_U8(&r);
        f32 pos[3];
        for (i32 k = 0; k < 3; k++) pos[k] = Span(BR_U16(&r), g_lo[k] - 64, g_hi[k] + 64);
        i32 index = A_SpawnActor(pos[0], pos[1], pos[2], 0, 0, 0);
        Actor* a = A_GetActor(index);
        for (i32 b = 0; b < 12; b++)
            if (fl & (1u << b)) a->FLAGS |= kFlags[b];
        for (i32 b = 0; b < 4; b++)
            if (fl2 & (1u << b)) a->FLAGS2 |= kFlags2[b];
        a->RAD = 1 + rad / 4.0f;
        a->HEIGHT = 1 + height / 2.0f;
        a->stepHeight = (f32)(step % 40);
        a->scriptOffset = 1;
        for (i32 k = 0; k < 3; k++) a->VEL[k] = (f32)BR_I16(&r) / 8;
        for (i32 k = 0; k < 3; k++) a->thrustWorld[k] = (f32)BR_I8(&r);
        a->angularImpulse[2] = (f32)BR_I8(&r) / 16;
        a->turnRate[2] = (f32)BR_I8(&r) / 8;
        a->turnTarget[2] = (f32)BR_I8(&r) / 8;
        for (i32 k = 0; k < 3; k++) a->polyTarget[k] = pos[k] + (f32)BR_I8(&r);
        if (a->FLAGS & AF_NOGRID) A_UnlinkActor(a);
        if (a_actorsInUse.value >= MAX_ACTORS - 1) break;
    }
    host_FrameTime = 0.001f + 0.099f * frameTime / 255.0f;
    std::vector<bool> inside(MAX_ACTORS);
    for (i32 f = 0; f < frames; f++) {
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = A_GetActor(i);
            inside[i] = (a->FLAGS & AF_INUSE) && !(a->FLAGS & (AF_POLYOBJ | AF_NOCLIP)) && a->POS[0] - a->RAD > 1 &&
                        a->POS[0] + a->RAD < 255 && a->POS[1] - a->RAD > 1 && a->POS[1] + a->RAD < 255 &&
                        a->POS[2] > 0.1f && a->POS[2] + a->HEIGHT < 127 && ClearOfWorld(a);
        }
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = A_GetActor(i);
            if (!(a->FLAGS & AF_INUSE)) continue;
            if (!(a->FLAGS & AF_POLYOBJ)) PH_TurnActor(a);
            PH_ActorPhysics(a);
            Check(PH_ContactsInUse() == 0, "a contact record is out after a step");
        }
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = A_GetActor(i);
            if (!(a->FLAGS & AF_INUSE)) continue;
            Check(Finite(a), "an actor holds a value that is not a number");
            if (inside[i]) Check(ClearOfWorld(a, kLandingLift), "an actor clear of the world ended inside a face");
        }
    }
    PC_ClearMessages();
    return 0;
}
