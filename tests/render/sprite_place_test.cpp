// Where actors stand in the picture, drawn by the software renderer and by the Direct3D device: the
// sample game's bodies and things, each with the height, scale and render height its script gives it,
// on the first sample level's floor. Each is drawn with its lowest row on the floor under its origin
// and centred on it; of two, the farther one's feet are higher on the screen and the nearer one is in
// front where they overlap.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "client/client.h"
#include "game/game.h"
#include "platform/plat_d3d.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "support/actor_scene.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"

namespace cinder {
namespace {

struct Body {
    const char* anim;
    f32 x, y, height, vscale;
    i32 frame = 0;   // of the animation
};

// What the actor's sprite covers: the pixels that differ from the empty view.
struct Cover {
    i32 count = 0, top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
};

constexpr i32 kD3D320 = 10;

// The parameter: whether the Direct3D device draws.
class SpritePlaceTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        ASSERT_TRUE(SEQ_Load("anims.seq")) << ConsoleText();
        if (GetParam()) {
            ASSERT_TRUE(view.StartDisplay(kD3D320)) << ConsoleText();
        } else {
            view.SetScreen(320, 200);
        }
        ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
        scene.Install();
        // Looking east along the hall from its west end, 64 above its floor.
        view.Place({{100, 250, 64}, 4.7123890f, 1.5707964f, 0});
        empty = Render();
    }
    void TearDown() override {
        scene.Restore();
        rv_NumSprites = 0;
        if (GetParam()) view.StopDisplay();
        SEQ_Unload();
        view.Stop();
        if (GetParam()) {
            EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
        }
    }
    std::vector<u32> Render() {
        if (GetParam()) {
            view.RenderPresented();
            return view.Presented();
        }
        view.Render();
        return std::vector<u32>(view.Frame().begin(), view.Frame().end());
    }
    void Put(i32 i, const Body& b) {
        // Unlit: the floor's light could give a texel the very colour of the floor behind it.
        ClientActor& a = scene.Add(i, b.anim, AF_FLICKER, 3, b.x, b.y, 0);
        a.state += b.frame;
        a.height = b.height, a.vscale = b.vscale, a.hscale = b.vscale;
        a.renderHeight = 0.5f;   // every actor's, as it is spawned
    }
    void Clear() {
        for (ClientActor& a : scene.actors) a = ClientActor{};
        scene.ClearFloorTraces();
    }
    Cover Covered(const std::vector<u32>& frame) const {
        Cover c;
        for (i32 y = 0; y < view.height; y++)
            for (i32 x = 0; x < view.width; x++) {
                size_t at = (size_t)y * (size_t)view.width + (size_t)x;
                if (frame[at] == empty[at]) continue;
                c.count++;
                c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
                c.left = std::min(c.left, x), c.right = std::max(c.right, x);
            }
        return c;
    }
    // The screen position of a world point in the view last rendered.
    static void Project(f32 x, f32 y, f32 z, f32* sx, f32* sy) {
        const f32 d[3] = {x - rv_ViewOrigin[0], y - rv_ViewOrigin[1], z - rv_ViewOrigin[2]};
        f32 v[3];
        RV_TransformToView(d, v);
        *sx = v[0] / v[2] * rv_XScale + rv_XCenter;
        *sy = rv_YCenter - v[1] / v[2] * rv_YScale;
    }
    ViewHarness view;
    ClientActorScene scene;
    std::vector<u32> empty;
};

// Each body and thing of the sample game as its script makes it (height, scale) rests on the floor
// under its origin: a draught beside the fallen warden lies where he lies, and the crouched warden
// stands where the standing one does.
TEST_P(SpritePlaceTest, EachRestsOnTheFloorUnderItsOrigin) {
    const Body bodies[] = {
        {"figure_stand", 300, 250, 56, 1},  {"figure_walk", 300, 250, 56, 1, 1}, {"figure_down", 300, 250, 56, 1, 2},
        {"rat_run", 300, 250, 20, 1},       {"golem_stride", 320, 250, 72, 1},   {"thing_draught", 300, 250, 24, 2},
        {"thing_jerkin", 300, 250, 24, 2},  {"thing_forgekey", 300, 250, 24, 2}, {"crown_gleam", 300, 250, 24, 2},
        {"rat_down", 300, 250, 20, 1, 1},   {"golem_down", 320, 250, 72, 1, 1},
        {"hound_run", 300, 250, 24, 1},     {"hound_down", 300, 250, 24, 1, 1},
        // The crouched warden, 32 high: still, each foot lifted walking, reeling, fallen.
        {"figure_crouch", 300, 250, 32, 1}, {"figure_crouch_walk", 300, 250, 32, 1}, {"figure_crouch_walk", 300, 250, 32, 1, 2},
        {"figure_crouch_pain", 300, 250, 32, 1, 1}, {"figure_crouch_down", 300, 250, 32, 1, 2},
    };
    for (const Body& b : bodies) {
        SCOPED_TRACE(std::string(b.anim) + " frame " + std::to_string(b.frame));
        Clear();
        Put(0, b);
        const Cover c = Covered(Render());
        ASSERT_GT(c.count, 20);
        f32 fx, fy;
        Project(b.x, b.y, 0, &fx, &fy);
        EXPECT_NEAR((f32)c.bottom + 0.5f, fy, 1.5f) << "rests on the floor";
        EXPECT_NEAR((f32)(c.left + c.right + 1) * 0.5f, fx, 2.5f) << "is centred on its origin";
    }
}

TEST_P(SpritePlaceTest, TwoActorsStandOnTheFloorInDepthOrder) {
    // The warden 200 ahead of the eye, the rat 18 beyond him and a little aside.
    const Body warden = {"figure_stand", 300, 250, 56, 1}, rat = {"rat_run", 318, 262, 20, 1};
    Cover alone[2];
    std::vector<u32> frames[2];
    const Body* bodies[2] = {&warden, &rat};
    for (i32 k = 0; k < 2; k++) {
        Clear();
        Put(k, *bodies[k]);
        frames[k] = Render();
        alone[k] = Covered(frames[k]);
        ASSERT_GT(alone[k].count, 40) << bodies[k]->anim;
        f32 fx, fy;
        Project(bodies[k]->x, bodies[k]->y, 0, &fx, &fy);
        // Its lowest texel row rests on the floor: its lowest pixel row is the floor's under it.
        EXPECT_NEAR((f32)alone[k].bottom + 0.5f, fy, 1.5f) << bodies[k]->anim << " stands on the floor";
        EXPECT_NEAR((f32)(alone[k].left + alone[k].right + 1) * 0.5f, fx, 2.0f) << bodies[k]->anim << " is centred";
    }
    EXPECT_LT(alone[1].bottom, alone[0].bottom) << "the farther rat's feet are higher on the screen";
    // Both at once: where they overlap the warden, nearer, is what shows.
    Clear();
    Put(0, warden);
    Put(1, rat);
    const std::vector<u32> both = Render();
    i32 overlap = 0;
    for (size_t at = 0; at < both.size(); at++) {
        bool w = frames[0][at] != empty[at], r = frames[1][at] != empty[at];
        if (w) {
            EXPECT_EQ(both[at], frames[0][at]) << "pixel " << at;
        } else if (r) {
            EXPECT_EQ(both[at], frames[1][at]) << "pixel " << at;
        }
        overlap += w && r;
    }
    EXPECT_GT(overlap, 20) << "the two overlap on the screen";
}

INSTANTIATE_TEST_SUITE_P(Renderers, SpritePlaceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Direct3D" : "Software"; });

}  // namespace
}  // namespace cinder
