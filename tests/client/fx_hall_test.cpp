// The sample game's effects hall through the whole frame: shown a row at a time, every effect of the
// table shows (it draws lines or particles, spawns effect sprites or changes its actor), and the
// four seconds of it from a fixed view come out the same bytes run to run.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "client/cl_fx.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_frame.h"
#include "support/cinder_test.h"
#include "support/fx_hall.h"
#include "support/view_harness.h"

namespace cinder {
namespace {

// What each table entry did over the run, counted around its calls.
i32 g_Activity[CL_NUMACTORFX];
u32 g_Lines = 0, g_Particles = 0;
void (*g_Saved[CL_NUMACTORFX])(ClientActor*, ClientActorExtra*);

void CountLine(const f32* a, const f32* b, i32 c, u32 f) {
    g_Lines++;
    RV_Draw3DLine(a, b, c, f);
}
void CountParticle(const f32* o, i32 t, i32 c, const f32* v, f32 p) {
    g_Particles++;
    RV_SpawnParticleEffect(o, t, c, v, p);
}
const ClFxOutput kCounting = {CountLine, CountParticle, RV_RenderActor};

template <i32 N>
void Watched(ClientActor* a, ClientActorExtra* e) {
    const u32 lines = g_Lines, particles = g_Particles;
    const i32 effects = CL_CountEffects();
    ClientActor before = *a;
    g_Saved[N](a, e);
    const bool changed = memcmp(&before, a, sizeof(before)) != 0;
    g_Activity[N] += (g_Lines != lines) + (g_Particles != particles) + (CL_CountEffects() != effects) + changed;
}
template <i32... N>
void WatchAll(std::integer_sequence<i32, N...>) {
    ((ActorFxTable[N] = Watched<N>), ...);
}

class FxHallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        ASSERT_TRUE(SEQ_Load("anims.seq")) << ConsoleText();
        view.SetScreen(320, 200);
        ASSERT_TRUE(view.LoadLevel("fxhall")) << ConsoleText();
        savedActors = cl_Actors, savedExtras = cl_ActorExtras;
        actors.assign(MAX_ACTORS, ClientActor{});
        extras.assign(MAX_ACTORS, ClientActorExtra{});
        cl_Actors = actors.data(), cl_ActorExtras = extras.data();
        memcpy(g_Saved, ActorFxTable, sizeof(g_Saved));
        memset(g_Activity, 0, sizeof(g_Activity));
        WatchAll(std::make_integer_sequence<i32, CL_NUMACTORFX>{});
        cl_FxOutput = &kCounting;
        // From the entrance, above the plinths, looking down the hall.
        view.Place({{20, 384, 220}, 4.7123890f, 1.25f, 0});
    }
    void TearDown() override {
        memcpy(ActorFxTable, g_Saved, sizeof(g_Saved));
        cl_FxOutput = &cl_DefaultFxOutput;
        CL_ClearEffects();
        cl_Actors = savedActors, cl_ActorExtras = savedExtras;
        rv_NumSprites = 0;
        host_GameTime = 0;
        SEQ_Unload();
        view.Stop();
    }
    // Each row for a second at 72 frames a second, from a fresh start; the PCX of every half second.
    std::vector<u8> Run() {
        CL_ClearEffects();
        RV_InitParticles();
        EXPECT_EQ(hall.Populate(actors.data(), extras.data()), CL_NUMACTORFX);
        view.ResetClock();
        host_GameTime = 1.0f;
        std::vector<u8> pictures;
        for (i32 f = 1; f <= 4 * 72; f++) {
            if (f % 72 == 1) hall.Show(actors.data(), f / 72);
            const f32 t = (f32)f / 72;
            hall.Move(actors.data(), t);
            host_GameTime = 1.0f + t;
            host_FrameTime = 1.0f / 72;
            RV_UpdateParticles();
            view.Render(false);
            if (f % 36 == 0) {
                const std::vector<u8> pcx = view.PCX();
                pictures.insert(pictures.end(), pcx.begin(), pcx.end());
            }
        }
        return pictures;
    }
    ViewHarness view;
    FxHall hall;
    std::vector<ClientActor> actors;
    std::vector<ClientActorExtra> extras;
    ClientActor* savedActors = nullptr;
    ClientActorExtra* savedExtras = nullptr;
};

TEST_F(FxHallTest, EveryEffectShowsAndTheViewRepeatsByteForByte) {
    view.Render();
    const std::vector<u8> empty = view.Frame();
    const std::vector<u8> first = Run();
    const std::vector<u8> frame = view.Frame();
    for (i32 i = 0; i < CL_NUMACTORFX; i++) {
        if (i == 36 || i == 41) {
            EXPECT_EQ(g_Activity[i], 0) << i;
        } else {
            EXPECT_GT(g_Activity[i], 0) << "entry " << i << " showed nothing";
        }
    }
    EXPECT_EQ(Run(), first);
    i32 changed = 0;
    for (size_t i = 0; i < frame.size(); i++) changed += frame[i] != empty[i];
    EXPECT_GT(changed, 300);
    if (const char* out = getenv("CINDER_FXHALL_PCX")) view.WritePCX(out);
}

}  // namespace
}  // namespace cinder
