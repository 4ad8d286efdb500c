// Client actors in the first sample level drawn by the virtual Direct3D device: shadows, blended,
// translated, pulsing, flickering and lit sprites of each type. Frames come out the same run to run
// and the actors show.
#include <gtest/gtest.h>
#include <vector>
#include "client/client.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "platform/plat_d3d.h"
#include "render/rv_frame.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"

namespace cinder {
namespace {

constexpr i32 kD3D320 = 10;

class D3DActorSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        ASSERT_TRUE(SEQ_Load("anims.seq")) << ConsoleText();
        ASSERT_TRUE(view.StartDisplay(kD3D320)) << ConsoleText();
        ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
        savedActors = cl_Actors, savedExtras = cl_ActorExtras;
        actors.assign(MAX_ACTORS, ClientActor{});
        extras.assign(MAX_ACTORS, ClientActorExtra{});
        cl_Actors = actors.data(), cl_ActorExtras = extras.data();
        savedTime = host_GameTime;
        host_GameTime = 0.3f;
        view.Place({{100, 250, 64}, 4.7123890f, 1.5707964f, 0});
    }
    void TearDown() override {
        cl_Actors = savedActors, cl_ActorExtras = savedExtras;
        host_GameTime = savedTime;
        rv_NumSprites = 0;
        view.StopDisplay();
        SEQ_Unload();
        view.Stop();
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
    }
    ClientActor& Add(i32 i, const char* anim, u32 flags, i8 type, f32 x, f32 y, f32 z) {
        ClientActor& a = actors[(size_t)i];
        a.state = SEQ_AnimFirstFrame(SEQ_FindAnim(anim));
        a.flags = AF_INUSE | flags;
        a.spriteType = type;
        a.origin[0] = x, a.origin[1] = y, a.origin[2] = z;
        a.angles[0] = 0.3f * (f32)i;
        a.radius = 16, a.height = 48, a.hscale = a.vscale = 1, a.renderHeight = 0.5f;
        return a;
    }
    void Populate() {
        Add(0, "figure_stand", AF_SHADOW, 3, 300, 250, 0);
        Add(1, "figure_pose", AF_SHADOW | AF_MIRROR | AF_PLAYER, 3, 340, 200, 0);
        Add(2, "ghost_drift", AF_TRANS150, 3, 380, 300, 16);
        Add(3, "ghost_drift", AF_TRANS100 | AF_SHADOW, 3, 420, 230, 24);
        Add(4, "torch_burn", AF_PULSE | AF_LIGHT, 3, 460, 280, 32).lightRadius = 200;
        actors[4].lightIntensity = 0xFFC08060u | 180;
        Add(5, "torch_burn", AF_FLICKER, 0, 500, 220, 40).angles[1] = 0.4f;
        Add(6, "bullseye", 0, 1, 350, 260, 1);
        Add(7, "bullseye", 0, 2, 450, 250, 30);
        for (i32 t = 1; t <= 9; t++)
            Add(7 + t, "figure_walk", AF_SHADOW, 3, 550 + 20 * t, 150 + 25 * t, 0).spriteTranslation = (i8)t;
    }
    ViewHarness view;
    std::vector<ClientActor> actors;
    std::vector<ClientActorExtra> extras;
    ClientActor* savedActors = nullptr;
    ClientActorExtra* savedExtras = nullptr;
    f32 savedTime = 0;
};

TEST_F(D3DActorSceneTest, SameFrameRunToRunAndTheActorsShow) {
    view.RenderPresented();
    std::vector<u32> empty = view.Presented();
    Populate();
    view.RenderPresented();
    std::vector<u32> first = view.Presented();
    for (auto& e : extras) e = ClientActorExtra{};   // the floor traces are made afresh
    view.RenderPresented();
    ASSERT_EQ(first.size(), empty.size());
    EXPECT_TRUE(view.Presented() == first);
    i32 changed = 0;
    for (size_t i = 0; i < first.size(); i++) changed += first[i] != empty[i];
    EXPECT_GT(changed, 500);
    EXPECT_GT(rv_NumSprites, 10);
}

}  // namespace
}  // namespace cinder
