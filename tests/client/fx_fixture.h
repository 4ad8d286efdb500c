// The client effects' fixture: a small sequence file, recording sinks for lines, particles and drawn
// effect sprites, the clock and the random index under the test's control, and one client actor
// run through the real actor pass.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "client/cl_fx.h"
#include "core/common.h"
#include "game/game.h"
#include "game/seq_fixture.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/rv_frame.h"
#include "render/rv_raster.h"
#include "support/cinder_test.h"
#include "world/world.h"

namespace cinder::fxtest {

struct Line {
    f32 from[3], to[3];
    i32 colour;
    u32 flags;
};
struct Particle {
    f32 origin[3];
    i32 type, colour;
    bool hasVector;
    f32 vector[3];
    f32 value;
};

inline std::vector<Line> g_Lines;
inline std::vector<Particle> g_Particles;
inline std::vector<ClientActor> g_Sprites;   // the draw records handed to the renderer

inline void RecordLine(const f32* from, const f32* to, i32 colour, u32 flags) {
    Line l{{from[0], from[1], from[2]}, {to[0], to[1], to[2]}, colour, flags};
    g_Lines.push_back(l);
}
inline void RecordParticle(const f32* origin, i32 type, i32 colour, const f32* vector, f32 value) {
    Particle p{{origin[0], origin[1], origin[2]}, type, colour, vector != nullptr, {}, value};
    if (vector) memcpy(p.vector, vector, sizeof(p.vector));
    g_Particles.push_back(p);
}
inline void RecordSprite(ClientActor* a, ClientActorExtra*) { g_Sprites.push_back(*a); }
inline const ClFxOutput kRecorder = {RecordLine, RecordParticle, RecordSprite};

// Animations of the fixture's sequence file, by index.
enum { STILL, LOOP, BRIEF, A3, A4, A5, A6, A7, ZERO, NUM_ANIMS };
// Frames: still 0 (1 s, ends); loop 1 -> 2 -> 1 (0.1 s each); brief 3 (0.05 s) -> 4 (0.05 s, ends);
// a3..a7 frames 5..9 (1 s, end); zero 10 (no duration) -> 11 (no duration) -> 12 (1 s, ends).
inline seqtest::File FxSequence() {
    seqtest::File f;
    f.sprites = {"figure"};
    f.anims = {{"still", 0}, {"loop", 1}, {"brief", 3}, {"a3", 5}, {"a4", 6},
               {"a5", 7},    {"a6", 8},   {"a7", 9},    {"zero", 10}};
    f.frames.resize(13);
    for (i32 i = 0; i < 13; i++) f.frames[(size_t)i].picture = i;
    f.frames[1].next = 2, f.frames[1].duration = 0.1f;
    f.frames[2].next = 1, f.frames[2].duration = 0.1f;
    f.frames[3].next = 4, f.frames[3].duration = 0.05f;
    f.frames[4].duration = 0.05f;
    f.frames[10].next = 11, f.frames[10].duration = 0;
    f.frames[11].next = 12, f.frames[11].duration = 0;
    return f;
}

// The index that makes the next M_Random () return value.
inline i32 IndexBefore(i32 value) {
    const i32 saved = M_GetRandomIndex();
    for (i32 i = 0; i < 256; i++) {
        M_SetRandomIndex(i);
        if (M_Random() == value) {
            M_SetRandomIndex(saved);
            return i;
        }
    }
    M_SetRandomIndex(saved);
    return -1;
}

class FxTest : public ::testing::Test {
public:
    void SetUp() override {
        InstallFatalHook();
        StartCore(16);
        image = FxSequence().Bytes();
        ASSERT_TRUE(SEQ_ParseFile(image.data(), (u32)image.size()));
        a_gravity.value = 2400, a_lowgravity.value = 1200;
        savedActors = cl_Actors, savedExtras = cl_ActorExtras;
        actors.assign(MAX_ACTORS, ClientActor{});
        extras.assign(MAX_ACTORS, ClientActorExtra{});
        cl_Actors = actors.data(), cl_ActorExtras = extras.data();
        memcpy(savedPlanes, rv_FrustumPlanes, sizeof(savedPlanes));
        memset(rv_FrustumPlanes, 0, sizeof(savedPlanes));   // everything in view
        cl_FxOutput = &kRecorder;
        g_Lines.clear(), g_Particles.clear(), g_Sprites.clear();
        CL_ClearEffects();
        cl_Paused = 0;
        host_GameTime = 10.0f, host_FrameTime = 0.05f;
        M_SetRandomIndex(0);
    }
    void TearDown() override {
        // Whatever a test did, every live effect shows a frame of the table.
        for (const ClientEffect& e : cl_Effects) {
            if (e.flags & EF_INUSE) {
                EXPECT_TRUE(SEQ_ValidFrame(e.frame));
            }
        }
        for (const ClientActor& s : g_Sprites) EXPECT_FALSE(s.flags & AF_EFFECT);
        CL_ClearEffects();
        cl_FxOutput = &cl_DefaultFxOutput;
        memcpy(rv_FrustumPlanes, savedPlanes, sizeof(savedPlanes));
        cl_Actors = savedActors, cl_ActorExtras = savedExtras;
        cl_Paused = 0;
        host_GameTime = 0, host_FrameTime = 0.05f;
        SEQ_Unload();
    }
    // An invisible effect actor: the pass runs its entry and draws nothing of it.
    ClientActor& Actor(i32 fx, i32 i = 0) {
        ClientActor& a = actors[(size_t)i];
        a = ClientActor{};
        a.flags = AF_INUSE | AF_INVISIBLE | AF_EFFECT;
        a.spriteType = 4;
        a.origin[0] = 100, a.origin[1] = 200, a.origin[2] = 50;
        a.radius = 16, a.height = 40, a.renderHeight = 0.5f, a.hscale = a.vscale = 1;
        a.fx[4] = (f32)fx;
        VectorCopy(extras[(size_t)i].prevOrigin, a.origin);
        return a;
    }
    // One drawn frame dt after the last: the actor pass (entries, then the effects), truncating
    // as the software frame does. The sinks hold that frame's calls only.
    void Frame(f32 dt = 0.05f) {
        host_FrameTime = dt;
        host_GameTime += dt;
        g_Lines.clear(), g_Particles.clear(), g_Sprites.clear();
        rv_ActorFloorZ = RV_NOLIMIT;
        SYS_SetFPUSingle();
        RV_RenderActors();
        SYS_SetFPUDefault();
    }
    // Runs one entry directly, truncating, without the effects' step.
    void Run(i32 i = 0) {
        ClientActor& a = actors[(size_t)i];
        SYS_SetFPUSingle();
        ActorFxTable[FxInt(a.fx[4])](&a, &extras[(size_t)i]);
        SYS_SetFPUDefault();
    }
    std::vector<u8> image;
    std::vector<ClientActor> actors;
    std::vector<ClientActorExtra> extras;
    ClientActor* savedActors = nullptr;
    ClientActorExtra* savedExtras = nullptr;
    MapPlane savedPlanes[5];
};

inline f32 Dist(const f32* a, const f32* b) {
    f32 d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return VectorLength(d);
}

}  // namespace cinder::fxtest
