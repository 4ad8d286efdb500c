// bench_render: frames per second of the software renderer at 320x200 and 640x480 over a fixed
// camera path through the sample game's first level, each against a memset of the same frame; then
// the effects hall at 640x480 with every effect running, against the same hall without them.
// Each part ends with a hash of its frames' pixels and depths, so that a change for speed shows it
// drew the same; "-check" draws a few frames of each part and prints the hashes alone, for the test
// that holds them.
// Usage: bench_render [-check] [game directory] (default: the build's game/).
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "client/cl_fx.h"
#include "client/client.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "support/fx_hall.h"
#include "world/world.h"

namespace {

bool g_Check = false;

// FNV-1a over the frame and the depth rows, folded into a running hash.
u64 g_Hash;
void HashFrame(const std::vector<u8>& frame) {
    u64 h = g_Hash ? g_Hash : 1469598103934665603ull;
    for (u8 b : frame) h = (h ^ b) * 1099511628211ull;
    for (i32 y = 0; y < rv_ViewHeight; y++) {
        const u8* z = (const u8*)rv_ZBufferOffset[y];
        for (i32 x = 0; x < rv_ViewWidth * 2; x++) h = (h ^ z[x]) * 1099511628211ull;
    }
    g_Hash = h;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Pose {
    f32 x, y, z, yaw, pitch;
};

// Walks the hall along its length and back, turning and looking about.
Pose PathAt(i32 i, i32 n) {
    f32 t = (f32)i / (f32)n;
    f32 a = t * 6.2831853f;
    return {512 + 380 * sinf(a), 256 + 150 * sinf(2 * a), 96 + 40 * sinf(3 * a), a, 1.2f + 0.3f * sinf(a)};
}

// The crowded scene: 64 client actors along the hall, upright figures with shadows, translucent
// ghosts and pulsing torches.
std::vector<ClientActor> g_Crowd(MAX_ACTORS);
std::vector<ClientActorExtra> g_CrowdExtras(MAX_ACTORS);

void PlaceCrowd() {
    const char* anims[4] = {"figure_walk", "ghost_drift", "torch_burn", "figure_stand"};
    const u32 flags[4] = {AF_SHADOW, AF_TRANS150, AF_PULSE, AF_SHADOW | AF_MIRROR};
    for (i32 i = 0; i < 64; i++) {
        ClientActor& a = g_Crowd[(size_t)i];
        a = ClientActor{};
        a.state = SEQ_AnimFirstFrame(SEQ_FindAnim(anims[i & 3]));
        a.flags = AF_INUSE | flags[i & 3];
        a.spriteType = 3;
        a.origin[0] = 64 + 28 * (f32)(i % 32) + 8 * (f32)(i / 32);
        a.origin[1] = 128 + 256 * (f32)(i / 32) + 20 * (f32)(i % 5);
        a.origin[2] = 1;
        a.radius = 16, a.height = 48, a.hscale = a.vscale = 1, a.renderHeight = 0.5f;
    }
}

// A frame of w x h pixels as the screen the renderer draws into, its view set up.
struct Screen {
    std::vector<u8> frame;
    std::vector<u8*> rows;
    Screen(i32 w, i32 h) : frame((size_t)w * (size_t)h), rows((size_t)h) {
        for (i32 y = 0; y < h; y++) rows[(size_t)y] = frame.data() + (size_t)y * (size_t)w;
        vid_ScreenWidth = w;
        vid_ScreenHeight = h;
        vid_ScreenOffset = rows.data();
        RV_SetupViewport();
        RV_UpdateRenderOffsets();
    }
};

// The effects hall at 640x480: two seconds of a slow turn from the entrance with all 43 effects on
// (the pool of client effects full), against the same frames with no client actors.
int BenchEffectsHall() {
    RES_FreeLevel();
    RV_ClearWorld();
    if (!RV_LoadMap("fxhall")) {
        fprintf(stderr, "bench_render: the effects hall did not load\n");
        return 1;
    }
    BuildFaceCellGrid();
    const i32 w = 640, h = 480, FRAMES = g_Check ? 12 : 144;
    Screen screen(w, h);
    cinder::FxHall hall;
    auto run = [&](bool effects) {
        cl_Actors = nullptr, cl_ActorExtras = nullptr;
        if (effects) {
            for (auto& a : g_Crowd) a = ClientActor{};
            hall.Populate(g_Crowd.data(), g_CrowdExtras.data());
            hall.Show(g_Crowd.data(), -1);
            cl_Actors = g_Crowd.data(), cl_ActorExtras = g_CrowdExtras.data();
        }
        CL_ClearEffects();
        RV_InitParticles();
        M_SetRandomIndex(0);
        host_FrameTime = 1.0f / 72;
        double t0 = Now();
        for (i32 i = 0; i < FRAMES; i++) {
            const f32 t = (f32)i / 72;
            host_GameTime = 1.0f + t;
            if (effects) hall.Move(g_Crowd.data(), t);
            rv_ViewOrigin[0] = 20, rv_ViewOrigin[1] = 384, rv_ViewOrigin[2] = 220;
            rv_ViewYaw = 4.712389f + 0.3f * sinf(t * 3.1415927f);
            rv_ViewPitch = 1.25f;
            rv_ViewRoll = 0;
            RV_ClearFrameCounters();
            RV_UpdateParticles();
            RV_RenderView();
            if (g_Check) HashFrame(screen.frame);
        }
        return Now() - t0;
    };
    double plainBest = 1e30, fxBest = 1e30;
    for (i32 round = 0; round < (g_Check ? 1 : 5); round++) {
        double t = run(false);
        if (t < plainBest) plainBest = t;
        t = run(true);
        if (t < fxBest) fxBest = t;
    }
    cl_Actors = nullptr, cl_ActorExtras = nullptr;
    CL_ClearEffects();
    if (g_Check) {
        printf("effects hall hash %016llx\n", (unsigned long long)g_Hash);
        return 0;
    }
    printf("bench_render %dx%d effects hall (43 effects): %.0f frames/s, %.2f times the hall without them\n", w, h,
           FRAMES / fxBest, fxBest / plainBest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "-check") == 0) {
        g_Check = true;
        argc--;
        argv++;
    }
    const char* game = argc > 1 ? argv[1] : CINDER_GAME_DIR;
    static char arg0[] = "bench_render", arg1[] = "-maxmem", arg2[] = "16";
    static char* args[] = {arg0, arg1, arg2, nullptr};
    COM_InitArgv(3, args);
    MM_Init();
    ClearMainZone();
    CON_Init();
    constexpr i32 cacheSize = 2097152;
    u8* cache = (u8*)MM_Malloc(cacheSize, "surface cache");
    memcpy(cache, &cacheSize, 4);
    MM_InitZone(cache);
    rv_CacheZone = (MemZone*)cache;
    if (chdir(game) != 0) {
        fprintf(stderr, "bench_render: no game directory %s\n", game);
        return 1;
    }
    RES_Init();
    RV_Init();
    if (!RV_LoadMap("demo")) {
        fprintf(stderr, "bench_render: the level did not load\n");
        return 1;
    }
    BuildFaceCellGrid();
    SEQ_Load("anims.seq");
    PlaceCrowd();
    const i32 sizes[2][2] = {{320, 200}, {640, 480}};
    const i32 FRAMES = g_Check ? 40 : 2000;
    for (const auto& s : sizes) {
        i32 w = s[0], h = s[1];
        Screen screen(w, h);
        std::vector<u8>& frame = screen.frame;
        host_FrameTime = 1.0f / 72;
        double renderBest = 1e30, memsetBest = 1e30, crowdBest = 1e30;
        volatile u8 sink = 0;
        auto path = [&]() {
            double t0 = Now();
            for (i32 i = 0; i < FRAMES; i++) {
                Pose p = PathAt(i, FRAMES);
                rv_ViewOrigin[0] = p.x, rv_ViewOrigin[1] = p.y, rv_ViewOrigin[2] = p.z;
                rv_ViewYaw = p.yaw;
                rv_ViewPitch = p.pitch;
                rv_ViewRoll = 0;
                RV_ClearFrameCounters();
                RV_RenderView();
                if (g_Check) HashFrame(frame);
            }
            return Now() - t0;
        };
        if (g_Check) {
            g_Hash = 0;
            path();
            printf("%dx%d hash %016llx\n", w, h, (unsigned long long)g_Hash);
            g_Hash = 0;
            cl_Actors = g_Crowd.data(), cl_ActorExtras = g_CrowdExtras.data();
            path();
            cl_Actors = nullptr, cl_ActorExtras = nullptr;
            printf("%dx%d crowded hash %016llx\n", w, h, (unsigned long long)g_Hash);
            continue;
        }
        for (i32 round = 0; round < 3; round++) {
            cl_Actors = nullptr, cl_ActorExtras = nullptr;
            double t = path();
            if (t < renderBest) renderBest = t;
            cl_Actors = g_Crowd.data(), cl_ActorExtras = g_CrowdExtras.data();
            t = path();
            if (t < crowdBest) crowdBest = t;
            double t1 = Now();
            sink = sink + frame[(size_t)(w * h / 2)];
            for (i32 i = 0; i < FRAMES; i++) {
                memset(frame.data(), i & 255, frame.size());
                sink = sink + frame[(size_t)(i % (w * h))];
            }
            double t2 = Now();
            if (t2 - t1 < memsetBest) memsetBest = t2 - t1;
        }
        cl_Actors = nullptr, cl_ActorExtras = nullptr;
        printf("bench_render %dx%d: %.0f frames/s, a frame costs %.1f memsets of it\n", w, h, FRAMES / renderBest,
               renderBest / memsetBest);
        printf("bench_render %dx%d crowded (64 sprites): %.0f frames/s, %.1f memsets, %.2f times the plain frame\n",
               w, h, FRAMES / crowdBest, crowdBest / memsetBest, crowdBest / renderBest);
    }
    g_Hash = 0;
    return BenchEffectsHall();
}
