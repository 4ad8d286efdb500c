// Fuzzes the particle effects as a server's PARTICLE messages reach them: every record spawns one
// effect with fields from the input, then the pool is moved and drawn in software and through a
// counting Direct3D driver, and a 3D line is drawn between two of the input's points. The pool's
// lists must stay whole and every pixel inside the frame.
#include "fuzz_support.h"
#include <vector>
#include "core/bytes.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"

static std::vector<u8> g_pixels;
static std::vector<u8*> g_rows;
static u32 g_polys = 0;

static void CountPoly(const VidTLVertex*, i32 count, u8) {
    if (count < 3 || count > 6) abort();
    g_polys++;
}

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_particles");
    vid_ScreenWidth = 64;
    vid_ScreenHeight = 40;
    rv_ViewSize = 1;
    RV_SetupViewport();
    g_pixels.assign(64 * 40, 0);
    for (i32 y = 0; y < 40; y++) g_rows.push_back(g_pixels.data() + y * 64);
    vid_ScreenOffset = g_rows.data();
    RV_UpdateRenderOffsets();
    static std::vector<u8> trans(65536);
    for (size_t i = 0; i < trans.size(); i++) trans[i] = (u8)(i * 7);
    rv_TransTable = trans.data();
    rv_FlatPolyDriver = CountPoly;
}

static void CheckPool() {
    i32 active = 0, free = 0;
    for (i32 i = rv_ActiveParticles; i >= 0; i = rv_Particles[i].next)
        if (++active > RV_MAXPARTICLES) abort();
    for (i32 i = rv_FreeParticles; i >= 0; i = rv_Particles[i].next)
        if (++free > RV_MAXPARTICLES) abort();
    if (active + free != RV_MAXPARTICLES || active != rv_NumActiveParticles) abort();
}

static void Frame(bool hardware) {
    vid_D3DActive = hardware;
    RV_SetupView();
    SYS_SetFPUSingle();
    RV_DrawParticles();
    SYS_SetFPUDefault();
    vid_D3DActive = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    RV_InitParticles();
    ByteReader r = BR_Reader(data, (u32)size);
    M_SetRandomIndex(BR_U8(&r));
    rv_ViewYaw = BR_F32(&r);
    if (!std::isfinite(rv_ViewYaw)) rv_ViewYaw = 0;
    for (i32 n = 0; n < 8 && BR_Left(&r) >= 32; n++) {
        i32 type = BR_I32(&r), colour = BR_I32(&r);
        f32 origin[3], vector[3];
        for (f32& v : origin) v = BR_F32(&r);
        for (f32& v : vector) v = BR_F32(&r);
        f32 value = BR_F32(&r);
        f32 dt = (f32)(BR_U8(&r) + 1) * 0.001f;   // 0.001 .. 0.256, the host's clamp and beyond
        u8 how = BR_U8(&r);
        if (how & 1) SYS_SetFPUSingle();
        RV_SpawnParticleEffect(origin, type, colour, (how & 2) ? nullptr : vector, value);
        SYS_SetFPUDefault();
        host_FrameTime = dt > 0.1f ? 0.1f : dt;
        RV_UpdateParticles();
        CheckPool();
        Frame(how & 4);
        if (how & 8) {
            vid_D3DActive = how & 16;
            SYS_SetFPUSingle();
            RV_Draw3DLine(origin, vector, colour, (u32)type);
            RV_Draw3DLineNoZ(vector, origin, colour, (u32)type);
            SYS_SetFPUDefault();
            vid_D3DActive = 0;
        }
    }
    return 0;
}
