// bench_physics: one frame of physics for 512 actors walking over the floor of a sample level, and one
// for the same actors once they rest on the ground, each in microseconds and as a ratio to a frame of the same actors doing
// nothing (a call per actor that only reads it), timed in the same run. Then a whole server step with
// the sample game's scripts: 16 players running with their 16 cameras and 480 thinking world actors,
// with the shares of scripts, physics and cameras in it. Each part ends with a hash of the actor pool
// (and of the message pool after the step), so that a change for speed shows it moved nothing;
// "-check" runs a few frames of each and prints the hashes alone, for the test that holds them.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"
#include "world/world.h"

namespace {

int FRAMES = 100;
int ROUNDS = 7;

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

u64 Hash(const void* data, size_t size, u64 h = 1469598103934665603ull) {
    const u8* p = (const u8*)data;
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && strcmp(argv[1], "-check") == 0;
    if (check) {
        argc--;
        argv++;
        FRAMES = 4;
        ROUNDS = 2;
    }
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
    // One pass of the frame's physics, as the server's frame runs it.
    auto physics = [&](int) {
        PH_ReachScope reach;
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
        PH_ReachScope reach;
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
    const u64 actorsHash = Hash(a_ActorPool, MAX_ACTORS * sizeof(Actor));
    if (check) {
        printf("actors hash %016llx\n", (unsigned long long)actorsHash);
    } else {
        printf("moving: %d actors, %.1f us a frame (idle %.2f us), ratio %.1f\n", n, moving * 1e6, idleWalk * 1e6,
               moving / idleWalk);
        printf("resting: %d actors, %.2f us a frame (idle %.2f us), ratio %.1f\n", resting, rest * 1e6,
               idleRest * 1e6, rest / idleRest);
        printf("  actors hash %016llx\n", (unsigned long long)actorsHash);
    }

    // The server step: the clear places found above for 16 players and 480 world actors.
    f32 places[MAX_ACTORS][3];
    for (i32 i = 0; i < n; i++) memcpy(places[i], actors[i]->POS, sizeof(places[i]));
    CON_AddVariable(&host_CurrentTime, "CurrentTime", 0, 0);
    CON_AddVariable(&host_FrameTimeVar, "FrameTime", 0, 0);
    PC_InitMachine("scripts.rpc");
    P_Init();
    SEQ_Load("anims.seq");
    sv_Active = 1;
    A_InitActors();
    PC_ClearMessages();
    M_SetRandomIndex(0);
    host_GameTime = 10;
    host_FrameTimeVar.value = host_FrameTime;
    P_ClearAll();
    net_ClientNode = 1;
    constexpr i32 PLAYERS = 16, THINKERS = 480;
    if (n < PLAYERS + THINKERS / 2) {
        fprintf(stderr, "bench_physics: only %d clear places\n", n);
        return 1;
    }
    i32 place = 0;
    for (i32 s = 0; s < PLAYERS; s++) {
        P_AddSlot(s + 1, s == 0, 0);
        p_Players[s].active = 1;
        P_SpawnPlayer(&p_Players[s]);
        A_SetActorPos(A_ActorIndex(p_Players[s].actor), places[place++]);
        p_Players[s].cmdForward = 1;
        p_Players[s].cmdYawDelta = s & 1 ? 0.02f : -0.02f;
    }
    // Half the world actors walk to and fro, half are turning lights floating above the others.
    for (i32 t = 0; t < THINKERS; t++) {
        const f32* at = places[place + t % (n - place)];
        const bool light = t >= THINKERS / 2;
        i32 a = A_SpawnActor(at[0], at[1], at[2] + (light ? 96.0f : 0.0f), 0, 0, 0);
        PC_RunService(a, light ? "RotatingLight" : "PatrolFigure");
        // Walkers this close pass through one another: their collisions would fill the message pool.
        if (!light) A_GetActor(a)->FLAGS &= ~AF_SOLID;
        A_GetActor(a)->NEXTPARSE = host_GameTime + 0.001f * (f32)t;
    }
    // The physics pass alone, timed on a copy of each frame's world taken before the step (the pass
    // in the step sees it after the scripts): the actors, their grid cells and the message pool are
    // put back before the step runs, so the step is the one a server would run.
    const size_t cells = (size_t)(rv_FaceGridWidth > 0 ? rv_FaceGridWidth : 0) * (size_t)(rv_FaceGridHeight > 0 ? rv_FaceGridHeight : 0);
    static Actor savedPool[MAX_ACTORS];
    static PC_Message savedMessages[PC_MAXMESSAGES];
    std::vector<u32> savedCells(cells ? cells : 1);
    auto physicsPass = [&] {
        PH_ReachScope reach;
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = A_GetActor(i);
            if (!(a->FLAGS & AF_INUSE) || (a->FLAGS & AF_SUBACTOR)) continue;
            if (!(a->FLAGS & AF_POLYOBJ)) PH_TurnActor(a);
            PH_ActorPhysics(a);
        }
    };
    double tCommands = 0, tActors = 0, tCameras = 0, tPhysics = 0;
    bool timePhysics = false;
    auto step = [&](int) {
        if (timePhysics) {
            memcpy(savedPool, a_ActorPool, sizeof(savedPool));
            memcpy(savedMessages, pc_Messages, sizeof(savedMessages));
            if (cells) memcpy(savedCells.data(), a_ActorGridCells, cells * 4);
            const i32 random = M_GetRandomIndex();
            double p0 = Now();
            physicsPass();
            tPhysics += Now() - p0;
            memcpy(a_ActorPool, savedPool, sizeof(savedPool));
            memcpy(pc_Messages, savedMessages, sizeof(savedMessages));
            if (cells) memcpy(a_ActorGridCells, savedCells.data(), cells * 4);
            A_RebuildGridBounds();
            M_SetRandomIndex(random);
        }
        double t0 = Now();
        P_RunCommands();
        double t1 = Now();
        A_RunActors();
        double t2 = Now();
        CAM_UpdatePositions();
        double t3 = Now();
        tCommands += t1 - t0;
        tActors += t2 - t1;
        tCameras += t3 - t2;
        host_GameTime += host_FrameTime;
        host_CurrentTime.value = host_GameTime;
    };
    auto idleWorld = [&](int) {
        for (i32 i = 0; i < MAX_ACTORS; i++) Idle(A_GetActor(i));
    };
    for (int f = 0; f < 20; f++) step(f);   // the spawns' first thinks and landings
    const double idleStep = BestFrame(idleWorld);
    const double server = BestFrame(step);
    tCommands = tActors = tCameras = 0;
    timePhysics = true;
    const int shareFrames = check ? 20 : 200;
    for (int f = 0; f < shareFrames; f++) step(f);
    const double phys = tPhysics / shareFrames, actorPass = tActors / shareFrames;
    const double scripts = tCommands / shareFrames + (actorPass > phys ? actorPass - phys : 0);
    const double total = (tCommands + tActors + tCameras) / shareFrames;
    if (PH_ContactsInUse() != 0) {
        fprintf(stderr, "bench_physics: contact records left out\n");
        return 1;
    }
    const u64 stepHash = Hash(pc_Messages, sizeof(pc_Messages), Hash(a_ActorPool, MAX_ACTORS * sizeof(Actor)));
    if (check) {
        printf("step hash %016llx\n", (unsigned long long)stepHash);
        return 0;
    }
    printf("server step: %d players, %d cameras, %d world actors, %.1f us a frame (idle %.2f us), ratio %.1f\n",
           PLAYERS, PLAYERS, THINKERS, server * 1e6, idleStep * 1e6, server / idleStep);
    printf("  shares: scripts %.1f%%, physics %.1f%%, cameras %.1f%%\n", 100 * scripts / total,
           100 * (phys < actorPass ? phys : actorPass) / total, 100 * (tCameras / shareFrames) / total);
    printf("  step hash %016llx\n", (unsigned long long)stepHash);
    return 0;
}
