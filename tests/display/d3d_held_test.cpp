// The Direct3D modes' frames held to the pixels the virtual device gave before it was made faster
// (a frame's triangles held back and drawn together, a band of rows to a thread): the first sample
// level's fixed views and its scene of sprites at 640x480 and 1024x768, presented. The hashes were
// taken from the code before that change; they are taken again, the same way, when the level, its
// textures, the sprites or the palette change.
#include <gtest/gtest.h>
#include <cinttypes>
#include <cstdio>
#include <vector>
#include "core/res.h"
#include "display/display.h"
#include "game/game.h"
#include "platform/plat_d3d.h"
#include "render/rv_frame.h"
#include "support/actor_scene.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"
#include "tests/display/d3d_views.h"

namespace cinder {
namespace {

constexpr i32 kD3D640 = 15, kD3D1024 = 17;

u64 Hash(u64 h, const std::vector<u32>& frame) {
    for (u32 p : frame)
        for (i32 k = 0; k < 4; k++) h = (h ^ (u8)(p >> (8 * k))) * 1099511628211ull;
    return h;
}

TEST(D3DHeld, TheDirect3DModesFramesAreTheDevicesPixelsOfBefore) {
    ViewHarness view;
    ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
    ASSERT_TRUE(SEQ_Load("anims.seq")) << ConsoleText();
    ASSERT_TRUE(view.StartDisplay(kD3D640)) << ConsoleText();
    ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
    struct Mode {
        i32 mode, width;
        u64 expected;
    };
    const Mode modes[] = {{kD3D640, 640, 0x500ac2db501063f9ull}, {kD3D1024, 1024, 0x662e8b554bc983b4ull}};
    for (const Mode& m : modes) {
        ASSERT_TRUE(view.SetMode(m.mode)) << ConsoleText();
        ASSERT_EQ(vid_D3DActive, 1);
        ASSERT_EQ(view.width, m.width);
        u64 h = 1469598103934665603ull;
        for (const ViewPose& p : kPoses) {
            view.Place(p);
            view.RenderPresented();
            ASSERT_EQ(view.Presented().size(), (size_t)view.width * (size_t)view.height);
            h = Hash(h, view.Presented());
        }
        ClientActorScene scene;
        scene.Install();
        scene.AddSprites();
        view.Place({{100, 250, 64}, 4.7123890f, 1.5707964f, 0});
        view.RenderPresented();
        h = Hash(h, view.Presented());
        scene.Restore();
        rv_NumSprites = 0;
        char got[40];
        snprintf(got, sizeof(got), "0x%016" PRIx64, h);
        EXPECT_EQ(h, m.expected) << m.width << " wide: " << got;
    }
    view.StopDisplay();
    SEQ_Unload();
    view.Stop();
    EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
}

}  // namespace
}  // namespace cinder
