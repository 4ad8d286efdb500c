// Fuzzes the actor effects as a server's UPDATE messages reach them: up to eight client actors with
// every field from the input (effect parameters often NaN, infinite, huge, zero, negative or the
// marker) run through the effect table for a few frames, each frame ending with the client effects'
// step. Lines and particle effects go to the real renderer (a small software frame), effect sprites
// are counted. Work per frame stays bounded, and every live effect shows a frame of the table.
#include "fuzz_support.h"
#include <bit>
#include <cmath>
#include <vector>
#include "client/cl_fx.h"
#include "core/bytes.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_frame.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"

namespace {

constexpr i32 NUMACTORS = 8;
std::vector<u8> g_Pixels;
std::vector<u8*> g_Rows;
std::vector<u8> g_Sequence;
ClientActor g_Actors[NUMACTORS];
ClientActorExtra g_Extras[NUMACTORS];
u32 g_Calls = 0;

void CountLine(const f32* a, const f32* b, i32 colour, u32 flags) {
    g_Calls++;
    RV_Draw3DLine(a, b, colour, flags);
}
void CountParticle(const f32* origin, i32 type, i32 colour, const f32* vector, f32 value) {
    g_Calls++;
    RV_SpawnParticleEffect(origin, type, colour, vector, value);
}
void CountSprite(ClientActor* a, ClientActorExtra* e) {
    g_Calls++;
    FuzzExpect(!(a->flags & AF_EFFECT), "a drawn effect carries AF_EFFECT");
    FuzzExpect(e->floorFace == nullptr, "an effect's extra record is not zeroed");
}
const ClFxOutput kOutput = {CountLine, CountParticle, CountSprite};

// A sequence file of eight animations over twelve frames, chains and loops among them.
std::vector<u8> Sequence() {
    ByteWriter w;
    BW_Zeros(&w, SEQ_HEADERSIZE);
    BW_PatchU32(&w, 4, SEQ_VERSION);
    BW_PatchU32(&w, 8, BW_Pos(&w));
    BW_PatchU32(&w, 20, BW_Pos(&w));
    BW_PatchU32(&w, 24, 1);
    BW_Name(&w, "figure");
    BW_PatchU32(&w, 32, BW_Pos(&w));
    BW_PatchU32(&w, 36, 8);
    const char* names[8] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};
    for (i32 i = 0; i < 8; i++) {
        BW_Name(&w, names[i]);
        BW_I32(&w, i);
    }
    BW_PatchU32(&w, 44, BW_Pos(&w));
    BW_PatchU32(&w, 48, 12);
    const i32 next[12] = {-1, 2, 1, 4, -1, 5, 7, 6, 9, 10, 11, -1};
    const f32 duration[12] = {1, 0.1f, 0.1f, 0.05f, 0.05f, 0, 0, 0.02f, 1e-30f, 0.3f, 0, 0.5f};
    for (i32 i = 0; i < 12; i++) {
        BW_I32(&w, 0);
        BW_I32(&w, i);
        BW_I32(&w, -1);
        BW_I32(&w, next[i]);
        BW_F32(&w, duration[i]);
        BW_U16(&w, 0);
        BW_U16(&w, 0);
    }
    return w.data;
}

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_effects");
    a_gravity.value = 2400, a_lowgravity.value = 1200;
    vid_ScreenWidth = 64;
    vid_ScreenHeight = 40;
    rv_ViewSize = 1;
    RV_SetupViewport();
    g_Pixels.assign(64 * 40, 0);
    for (i32 y = 0; y < 40; y++) g_Rows.push_back(g_Pixels.data() + y * 64);
    vid_ScreenOffset = g_Rows.data();
    RV_UpdateRenderOffsets();
    static std::vector<u8> trans(65536);
    for (size_t i = 0; i < trans.size(); i++) trans[i] = (u8)(i * 7);
    rv_TransTable = trans.data();
    g_Sequence = Sequence();
    if (!SEQ_ParseFile(g_Sequence.data(), (u32)g_Sequence.size())) abort();
    cl_FxOutput = &kOutput;
}

// A parameter: one of the values that break things, or the input's own bits.
f32 Param(ByteReader* r) {
    static const f32 special[] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f, -1.0f, 1.0f, 1e30f, -1e30f, 3e9f,
                                  1e-30f, 0.5f, 7.0f, 42.0f, 128.0f, 255.0f};
    const u8 how = BR_U8(r);
    if (how < 128) return special[how & 15];
    return std::bit_cast<f32>(BR_U32(r));
}

void ReadActor(ByteReader* r, ClientActor* a) {
    *a = ClientActor{};
    for (f32& v : a->origin) v = Param(r);
    for (f32& v : a->angles) v = Param(r);
    for (f32& v : a->velocity) v = Param(r);
    a->state = BR_I32(r);
    a->flags = BR_U32(r) | AF_INUSE | AF_EFFECT;
    a->spriteType = BR_I8(r);
    a->spriteTranslation = BR_I8(r);
    a->radius = Param(r), a->height = Param(r), a->hscale = Param(r), a->vscale = Param(r);
    a->renderHeight = Param(r);
    a->lightRadius = BR_I32(r);
    a->lightIntensity = BR_U32(r);
    for (f32& v : a->fx) v = Param(r);
    a->fx[4] = (f32)(BR_U8(r) % 48) - 2;   // mostly valid indices, a few outside
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    RV_InitParticles();
    CL_ClearEffects();
    ByteReader r = BR_Reader(data, (u32)size);
    M_SetRandomIndex(BR_U8(&r));
    i32 n = 0;
    while (n < NUMACTORS && BR_Left(&r) >= 40) {
        ReadActor(&r, &g_Actors[n]);
        g_Extras[n] = ClientActorExtra{};
        for (i32 k = 0; k < 3; k++) g_Extras[n].prevOrigin[k] = Param(&r);
        n++;
    }
    cl_Actors = nullptr;   // the followed records are the target's own
    host_GameTime = 100.0f;
    for (i32 frame = 0; frame < 4; frame++) {
        const f32 dt = (f32)(BR_U8(&r) % 100 + 1) * 0.001f;
        host_FrameTime = dt;
        host_GameTime += dt;
        RV_SetupView();
        SYS_SetFPUSingle();
        for (i32 i = 0; i < n; i++) {
            ClientActor* a = &g_Actors[i];
            if (!(a->flags & AF_EFFECT)) continue;
            g_Calls = 0;
            const i32 index = FxInt(a->fx[4]);
            if (CL_ValidFxIndex(index)) ActorFxTable[index](a, &g_Extras[i]);
            // Four bolts of 257 lines, or two particle loops of a pool, or a pool of sprites.
            FuzzExpect(g_Calls <= 2 * RV_MAXPARTICLES + 64, "an entry's work is not bounded");
            for (i32 k = 0; k < 3; k++) g_Extras[i].prevOrigin[k] = a->origin[k];
        }
        g_Calls = 0;
        CL_UpdateEffects();
        FuzzExpect(g_Calls <= CL_MAXEFFECTS, "more sprites than the pool");
        RV_UpdateParticles();
        RV_DrawParticles();
        SYS_SetFPUDefault();
        for (const ClientEffect& e : cl_Effects)
            FuzzExpect(!(e.flags & EF_INUSE) || SEQ_ValidFrame(e.frame), "an effect without a frame");
    }
    CL_ClearEffects();
    return 0;
}
