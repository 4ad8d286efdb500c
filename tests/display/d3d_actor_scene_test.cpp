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
#include "support/actor_scene.h"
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
        scene.Install();
        view.Place({{100, 250, 64}, 4.7123890f, 1.5707964f, 0});
    }
    void TearDown() override {
        scene.Restore();
        rv_NumSprites = 0;
        view.StopDisplay();
        SEQ_Unload();
        view.Stop();
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
    }
    ClientActor& Add(i32 i, const char* anim, u32 flags, i8 type, f32 x, f32 y, f32 z) {
        return scene.Add(i, anim, flags, type, x, y, z);
    }
    void Populate() {
        scene.AddSprites();
    }
    ViewHarness view;
    ClientActorScene scene;
};

TEST_F(D3DActorSceneTest, SameFrameRunToRunAndTheActorsShow) {
    view.RenderPresented();
    std::vector<u32> empty = view.Presented();
    Populate();
    view.RenderPresented();
    std::vector<u32> first = view.Presented();
    scene.ClearFloorTraces();   // the floor traces are made afresh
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
