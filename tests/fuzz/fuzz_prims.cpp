// Fuzzes the script primitives: every registered primitive, called as the interpreter calls it (its
// arguments on the evaluation stack, wherever the stack stands; at its top, ending at a guard page)
// with words and tags from the input, in a small compiled level with actors, players and cameras
// drawn from the input and a few services that run primitives themselves. After every call the
// stacks are within their bounds, SELF names a slot, every contact record is back in the ring, and
// the actor count matches the pool.
#include "fuzz_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "core/bytes.h"
#include "core/res.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"
#include "tests/support/guarded_args.h"
#include "tools/rpcasm/rpcasm.h"
#include "world/world.h"

static std::string g_dir, g_home;
static std::vector<u8> g_image;
static std::vector<const char*> g_names;
static std::vector<PC_PrimFunc> g_prims;
static ConVar g_currentTime, g_frameTime;
static cinder::GuardedArgs g_guard;

// Services that call back into the primitives, themselves included.
static const char kScripts[] = R"(
.primitive runService 2
.primitive spawnClass 2
.primitive remove 1
.primitive dupspawn 1
.global runs
.string "again"
.string "spawner"
.string "quiet"
.string "remover"

.service again 0
    INCG runs
    SELF
    PUSHS "again"
    CALLD runService
    END

.service spawner 0
    SELF
    PUSHS "spawner"
    CALLD spawnClass
    SELF
    CALLD dupspawn
    END

.service remover 0
    SELF
    CALLD remove
    END

.service quiet 0
    END
)";

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    std::vector<u8> level = FuzzStartOnDoorLevel("fuzz_prims", &g_dir, &g_home);
    PC_InitMachine(nullptr);
    PH_Init();
    A_Register();
    P_Init();
    if (!CON_FindVariable("CurrentTime")) CON_AddVariable(&g_currentTime, "CurrentTime", 0, 0);
    if (!CON_FindVariable("FrameTime")) CON_AddVariable(&g_frameTime, "FrameTime", 0, 0);
    SV_Init();
    if (!RV_ParseMapData("door", level.data(), (u32)level.size()) || rv_NumBspNodes == 0) abort();
    BuildFaceCellGrid();
    if (chdir(g_home.c_str()) != 0) abort();
    std::string errors;
    if (!rpcasm::Assemble({{"fuzz.pcasm", kScripts}}, &g_image, &errors)) {
        fprintf(stderr, "fuzz_prims: %s", errors.c_str());
        abort();
    }
    if (!PC_ParseObject(g_image.data(), (u32)g_image.size())) abort();
    const i32 n = PC_ListPrimaries(nullptr, nullptr, 0);
    g_names.resize((size_t)n);
    g_prims.resize((size_t)n);
    PC_ListPrimaries(g_names.data(), g_prims.data(), n);
}

static u32 Word(ByteReader* r) { return BR_U32(r); }

static f32 Coord(ByteReader* r, f32 lo, f32 hi) { return lo + (hi - lo) * (f32)BR_U16(r) / 65535.0f; }

// Actors the engine would make: placed in or near the level, sized, with masks, classes, owners,
// health and damage words a script might set, and the flags of ordinary actors.
static void MakeWorld(ByteReader* r) {
    A_InitActors();
    PC_ClearMessages();
    P_ClearAll();
    sv_Active = 1;
    net_ClientNode = 1;
    static const u32 kFlags[] = {AF_SOLID, AF_GRAVITY, AF_NC, AF_NOGRID, AF_STEPUP, AF_NOSLIDE, AF_LIGHT, AF_NOCLIP};
    const f32* lo = rv_BspNodes[0].mins;
    const f32* hi = rv_BspNodes[0].maxs;
    const i32 actors = 1 + BR_U8(r) % 48;
    for (i32 i = 0; i < actors && r->ok; i++) {
        const f32 x = Coord(r, lo[0] - 64, hi[0] + 64), y = Coord(r, lo[1] - 64, hi[1] + 64);
        const f32 z = Coord(r, lo[2], hi[2]);
        const i32 n = A_SpawnActor(x, y, z, Coord(r, -7, 7), Coord(r, -2, 2), 0);
        Actor* a = A_GetActor(n);
        A_UnlinkActor(a);
        const u8 flags = BR_U8(r);
        for (i32 b = 0; b < 8; b++)
            if (flags & (1 << b)) a->FLAGS |= kFlags[b];
        a->RAD = Coord(r, 0, 64);
        a->HEIGHT = Coord(r, 0, 128);
        a->script10[11] = (i32)(BR_U8(r) & 7);
        a->script10[12] = (i32)(BR_U8(r) & 7);
        a->classIndex = BR_U8(r) % 6;
        a->owner = (i32)(BR_U8(r) % (actors + 1)) - 1;
        a->HEALTH = (i32)Word(r);
        a->shotSpeed = Coord(r, -10, 500);
        for (i32 k = 0; k < 3; k++) a->VEL[k] = Coord(r, -300, 300);
        for (i32 k = 0; k < 4; k++) {
            a->damage[k] = (i32)(BR_U8(r)) - 1;
            a->damageSpread[k] = (i32)(BR_U8(r) % 8);
        }
        a->scriptOffset = BR_U8(r) & 1;   // takes messages
        A_LinkActor(a);
    }
    const i32 players = BR_U8(r) % 5;
    for (i32 s = 0; s < players && r->ok; s++) {
        P_AddSlot(s + 1, s == 0, s == 3);
        PlayerSlot& p = p_Players[s];
        p.active = BR_U8(r) & 1 ? 1 : 0;
        p.joinTime = Coord(r, 0, 20);
        p.team = BR_U8(r) % 6 - 1;
        const i32 pa = BR_U8(r) % MAX_ACTORS, cam = BR_U8(r) % MAX_ACTORS;
        Actor* a = A_GetActor(pa);
        if (a->FLAGS & AF_INUSE) {
            a->FLAGS |= AF_PLAYER;
            a->owner = ~s;
            p.actor = a;
        }
        if (A_GetActor(cam)->FLAGS & AF_INUSE) {
            p.camera = A_GetActor(cam);
            p.camera->FLAGS |= AF_CAMERA;
            p.camera->TARGET = (i32)(BR_U8(r) % 40) - 1;
        }
        p.assassinTarget = (i32)(BR_U8(r) % 40) - 1;
    }
}

static void Check(bool ok, const char* what, const char* prim) {
    if (ok) return;
    fprintf(stderr, "fuzz_prims: %s after %s\n", what, prim);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    ByteReader r = BR_Reader(data, (u32)size);
    host_GameTime = Coord(&r, 0, 100);
    g_currentTime.value = host_GameTime;
    host_FrameTime = 0.05f;
    M_SetRandomIndex(BR_U8(&r));
    MakeWorld(&r);
    if (!r.ok) return 0;
    PC_ResetLevel();
    for (i32 call = 0; call < 64 && r.ok; call++) {
        const u16 pick = BR_U16(&r);
        const i32 argc = BR_U8(&r) % 13;
        const i32 base = BR_U8(&r) % (PC_ESTKSIZE - argc + 1);
        pc_CurrentActor = BR_U16(&r) % MAX_ACTORS;
        for (i32 i = 0; i < argc; i++) {
            const u8 kind = BR_U8(&r);
            u32 w = Word(&r);
            // Mostly small numbers and actor indices, so that the primitives reach their work.
            if (kind & 0x80) w = (kind & 0x40) ? w % 600 - 40 : (u32)(i32)(w % 256);
            const u32 tag = (kind & 0x20) ? PCV_FLOAT : (kind & 7);
            if (tag == PCV_STRING && (kind & 0x80)) w %= 8;   // the services' names among them
            if (tag == PCV_FLOAT && (kind & 0x80)) w = std::bit_cast<u32>((f32)((i32)(w % 4000) - 1000) * 0.25f);
            pc_estk->value[base + i] = w;
            pc_estk->tag[base + i] = tag;
        }
        if (!r.ok) break;
        const i32 which = pick % (i32)g_prims.size();
        const char* name = g_names[(size_t)which];
        pc_estk->count = base;
        pc_cstk->count = 0;
        // At the top of the stack the words are handed over from copies that end at a guard page,
        // so that a primitive reading one it was not passed stops the run.
        u32* words = &pc_estk->value[base];
        u32* tags = &pc_estk->tag[base];
        if (base + argc == PC_ESTKSIZE) {
            words = g_guard.Words(words, argc);
            tags = g_guard.Tags(tags, argc);
        }
        try {
            g_prims[(size_t)which](argc, words, tags);
        } catch (const ScriptErrorUnwind&) {
            // A script error ends the server's run; the world is rebuilt for the next input.
            return 0;
        }
        Check(pc_estk->count >= 0 && pc_estk->count <= PC_ESTKSIZE, "evaluation stack out of bounds", name);
        Check(pc_cstk->count >= 0 && pc_cstk->count <= PC_CSTKSIZE, "call stack out of bounds", name);
        Check(pc_CurrentActor >= 0 && pc_CurrentActor < MAX_ACTORS, "SELF outside the pool", name);
        Check(PH_ContactsInUse() == 0, "contact records not given back", name);
        i32 inUse = 0;
        for (i32 i = 0; i < MAX_ACTORS; i++) inUse += (a_ActorPool[i].FLAGS & AF_INUSE) ? 1 : 0;
        Check((i32)a_actorsInUse.value == inUse, "actor count differs from the pool", name);
    }
    P_ClearAll();
    return 0;
}
