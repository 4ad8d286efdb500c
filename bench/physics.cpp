// bench_physics: one frame of physics for 512 actors walking over the floor of a sample level, and one
// for the same actors once they rest on the ground, each in microseconds and as a ratio to a frame of the same actors doing
// nothing (a call per actor that only reads it), timed in the same run.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "script/pc.h"
#include "world/world.h"

namespace {

constexpr int FRAMES = 100;
constexpr int ROUNDS = 7;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

volatile u32 g_sink;
__attribute__((noinline)) void Idle(Actor* a) { g_sink = g_sink + a->FLAGS; }

template <class Fn>
double BestFrame(Fn frame) {
    double best = 1e30;
    for (int r = 0; r < ROUNDS; r++) {
        double t0 = Now();
        for (int f = 0; f < FRAMES; f++) frame(f);
        double t = (Now() - t0) / FRAMES;
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const char* game = argc > 1 ? argv[1] : CINDER_GAME_DIR;
    static char arg0[] = "bench_physics", arg1[] = "-maxmem", arg2[] = "16";
    static char* args[] = {arg0, arg1, arg2, nullptr};
    COM_InitArgv(3, args);
    MM_Init();
    ClearMainZone();
    CON_Init();
    if (chdir(game) != 0) {
        fprintf(stderr, "bench_physics: no game directory %s\n", game);
        return 1;
    }
    RES_Init();
    RV_Init();
    A_Register();
    PH_Init();
    if (!RV_LoadMap("vents")) {
        fprintf(stderr, "bench_physics: the level did not load\n");
        return 1;
    }
    BuildFaceCellGrid();
    A_InitActors();
    host_FrameTime = 1.0f / 72;

    // 512 actors spread over the cavern hall's floor on both sides of the lava channel, each where
    // its box is clear of the pillars and the ramp.
    Actor* actors[MAX_ACTORS];
    i32 n = 0;
    for (f32 y = -236; y < 500 && n < MAX_ACTORS; y += 28)
        for (f32 x = 280; x < 1260 && n < MAX_ACTORS; x += 32) {
            if (x > 610 && x < 800) continue;
            Actor* a = A_GetActor(A_SpawnActor(x, y, 1, 0, 0, 0));
            a->FLAGS |= AF_SOLID | AF_GRAVITY | AF_STEPUP | AF_FRICTION;
            a->RAD = 8;
            a->HEIGHT = 40;
            a->stepHeight = 18;
            PH_MoveRecord r{};
            PH_SetupMoveRecord(a, &r);
            r.clipMask = CLIP_WORLD;
            r.delta[0] = r.delta[1] = r.delta[2] = 0;
            if (PH_TestPosition(&r)) {
                A_RemoveActor(A_ActorIndex(a));
                continue;
            }
            actors[n++] = a;
        }
    auto physics = [&](int) {
        for (i32 i = 0; i < n; i++) {
            PH_TurnActor(actors[i]);
            PH_ActorPhysics(actors[i]);
        }
    };
    for (int f = 0; f < 20; f++) physics(f);   // settle onto the floor

    auto idle = [&](int) {
        for (i32 i = 0; i < n; i++) Idle(actors[i]);
    };
    // Walking: back and forth along x at 150 units per second, turning as they go.
    auto walk = [&](int f) {
        for (i32 i = 0; i < n; i++) {
            Actor* a = actors[i];
            a->VEL[0] = (f + i) & 1 ? 150.0f : -150.0f;
            a->VEL[1] = i & 2 ? 40.0f : -40.0f;
            a->turnTarget[2] = a->ORI0 + 1;
            a->turnRate[2] = 3;
        }
        physics(f);
    };
    const double idleWalk = BestFrame(idle);
    const double moving = BestFrame(walk);
    for (i32 i = 0; i < n; i++) actors[i]->VEL[0] = actors[i]->VEL[1] = actors[i]->VEL[2] = 0;
    for (int f = 0; f < 5; f++) physics(f);
    // The frame of the actors at rest alone: a few comparisons each.
    Actor* still[MAX_ACTORS];
    i32 resting = 0;
    for (i32 i = 0; i < n; i++)
        if (actors[i]->FLAGS2 & AF2_ONGROUND) still[resting++] = actors[i];
    auto idleStill = [&](int) {
        for (i32 i = 0; i < resting; i++) Idle(still[i]);
    };
    auto rested = [&](int) {
        for (i32 i = 0; i < resting; i++) {
            PH_TurnActor(still[i]);
            PH_ActorPhysics(still[i]);
        }
    };
    const double idleRest = BestFrame(idleStill);
    const double rest = BestFrame(rested);
    if (PH_ContactsInUse() != 0) {
        fprintf(stderr, "bench_physics: contact records left out\n");
        return 1;
    }
    printf("moving: %d actors, %.1f us a frame (idle %.2f us), ratio %.1f\n", n, moving * 1e6, idleWalk * 1e6,
           moving / idleWalk);
    printf("resting: %d actors, %.2f us a frame (idle %.2f us), ratio %.1f\n", resting, rest * 1e6, idleRest * 1e6,
           rest / idleRest);
    return 0;
}
