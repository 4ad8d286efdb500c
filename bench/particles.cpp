// bench_particles: one frame's particle work with a full pool of 2048 (moving every particle, then
// drawing it into the 3D view: small opaque, small and large blended blobs) at 320 x 200 and
// 640 x 480 over a cleared frame and z-buffer, against the clear alone.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "core/common.h"
#include "core/zone.h"
#include "display/display.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"

namespace {

constexpr int FRAMES = 200;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The renderer's globals are left pointing into this call's vectors, which are freed on return, so
// they must be set again, as the next call does, before anything more is drawn.
void Run(int W, int H) {
    std::vector<u8> frame((size_t)W * H), trans(65536);
    std::vector<u8*> rows(H);
    for (int y = 0; y < H; y++) rows[y] = frame.data() + (size_t)y * W;
    for (int i = 0; i < 65536; i++) trans[i] = (u8)(i * 7);
    vid_ScreenWidth = W, vid_ScreenHeight = H, vid_ScreenOffset = rows.data(), rv_TransTable = trans.data();
    rv_ViewSize = 1;
    RV_SetupViewport();
    RV_UpdateRenderOffsets();
    rv_ViewOrigin[0] = rv_ViewOrigin[1] = rv_ViewOrigin[2] = 0;
    RV_SetupView();
    // A fixed step instead of the measured time, so the particles' movement does not depend on how
    // fast the machine draws.
    host_FrameTime = 1.0f / 72;
    const int types[] = {PE_SINGLE, PE_FOUNTAIN, PE_PUFF, PE_EXPLOSION};
    double drawBest = 1e30, clearBest = 1e30;
    volatile u8 sink = 0;
    for (int round = 0; round < 5; round++) {
        // Emptying the pool and rewinding the random index makes each round start from the same
        // particles, so the rounds' times can be compared.
        RV_InitParticles();
        M_SetRandomIndex(0);
        for (int i = 0; i < RV_MAXPARTICLES; i++) {
            f32 depth = 60 + (f32)(i % 97) * 8;
            // The spread grows with depth, which runs from 60 to 60 + 96 * 8 = 828, so near and
            // far particles fill the same cone: for random values from 0 to 1, a depth of 100
            // gives x within 50 and y within 30 of the axis.
            f32 p[3] = {(M_FRandom() - 0.5f) * depth, (M_FRandom() - 0.5f) * depth * 0.6f, -depth};
            f32 v[3] = {M_FRandom() - 0.5f, M_FRandom() - 0.5f, 0};
            RV_SpawnParticle(types[i % 4], p, v, (u32)(i % 12), 1000, 0);
        }
        double t0 = Now();
        for (int f = 0; f < FRAMES; f++) {
            memset(frame.data(), f, frame.size());
            memset(rv_ZBuffer, 0, (size_t)W * H * 2);
            RV_UpdateParticles();
            // Only the drawing runs in single precision; the default is restored before the clock
            // is read again in doubles.
            SYS_SetFPUSingle();
            RV_DrawParticles();
            SYS_SetFPUDefault();
            sink = sink + frame[(size_t)f % frame.size()];
        }
        double t1 = Now();
        for (int f = 0; f < FRAMES; f++) {
            memset(frame.data(), f, frame.size());
            memset(rv_ZBuffer, 0, (size_t)W * H * 2);
            sink = sink + frame[(size_t)f % frame.size()];
        }
        double t2 = Now();
        if (t1 - t0 < drawBest) drawBest = t1 - t0;
        if (t2 - t1 < clearBest) clearBest = t2 - t1;
    }
    printf("2048 particles %dx%d: %.3f ms\n", W, H, drawBest / FRAMES * 1e3);
    printf("clear of the frame and z-buffer: %.4f ms\n", clearBest / FRAMES * 1e3);
    // The clear is timed in both loops, so a ratio of 3 would mean the particles alone cost two
    // clears.
    printf("ratio clear and particles / clear: %.1f\n", drawBest / clearBest);
}

}  // namespace

int main() {
    MM_Init();
    ClearMainZone();
    Run(320, 200);
    Run(640, 480);
    return 0;
}
