// A sample level with a dozen particle effects and 3D lines renders the same bytes run to run, and
// the effects show in it.
#include <gtest/gtest.h>
#include "core/common.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/render.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"

namespace cinder {
namespace {

// Draws one scene of the demo level from a fixed spot, with or without its effects, and compares
// the images byte for byte. Every scene resets the particles and the random index before it spawns
// anything, so nothing left by the scene before can change the picture. The 3D lines go in after
// the level is rendered and before the image is taken, which makes them part of the comparison.
// The level must be loaded and the view placed before a scene is drawn.
class PartSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        view.SetScreen(320, 200);
        ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
        view.Place({{128, 256, 96}, 0, 0, 0});
    }
    void TearDown() override {
        RV_InitParticles();
        view.Stop();
    }

    // The scene from a reset pool and random index: effects spawned, moved twice, then a frame
    // with lines drawn into it.
    std::vector<u8> Scene(bool withEffects) {
        RV_InitParticles();
        M_SetRandomIndex(0);
        if (withEffects) {
            struct Effect {
                i32 type, colour;
                f32 origin[3], vector[3], value;
            } effects[] = {
                {PE_SPARK, 1, {120, 250, 40}, {0, 0, 0}, 0.5f},     {PE_SPARK_BURST, 2, {140, 260, 40}, {0, 0, 50}, 1},
                {PE_DEBRIS, 3, {110, 240, 30}, {20, 0, 80}, 0},     {PE_PUFF, 8, {130, 270, 45}, {0, 0, 0}, 0},
                {PE_EXPLOSION, 95, {128, 256, 20}, {0, 0, 0}, 1},   {PE_BURST, 9, {100, 230, 30}, {0, 0, 0}, 0},
                {PE_FOUNTAIN, 1, {150, 250, 10}, {0, 0, 0}, 300},   {PE_SPRAY, 6, {128, 230, 50}, {0, 0, 40}, 20},
                {PE_RING, 7, {128, 256, 10}, {0, 0, 0}, 40},        {PE_TRAIL, 140, {90, 220, 40}, {170, 290, 40}, 2},
                {PE_BEAM, 4, {80, 256, 30}, {180, 256, 30}, 6},     {PE_SHOCKWAVE, 11, {128, 256, 30}, {0, 0, 0}, 0.5f},
            };
            for (const Effect& e : effects) RV_SpawnParticleEffect(e.origin, e.type, e.colour, e.vector, e.value);
            // A fixed step keeps the movement independent of the real clock; the two updates cover
            // 2/72 of a second in all.
            host_FrameTime = 1.0f / 72;
            RV_UpdateParticles();
            RV_UpdateParticles();
        }
        view.Render();
        if (withEffects) {
            // The lines must follow the render call, since they are drawn straight into the
            // finished frame.
            const f32 a[3] = {60, 200, 20}, b[3] = {200, 300, 30}, c[3] = {200, 200, 25};
            SYS_SetFPUSingle();
            RV_Draw3DLine(a, b, 40, 0);
            RV_Draw3DLine(b, c, 200, AF_TRANS150);
            RV_DrawLightning(a, c, 3, RV_LINE_SCHEMECOLOUR, 2, 4, 12);
            SYS_SetFPUDefault();
        }
        return view.PCX();
    }

    ViewHarness view;
};

TEST_F(PartSceneTest, TheSceneIsTheSameBytesRunToRunAndShowsItsEffects) {
    std::vector<u8> plain = Scene(false);
    std::vector<u8> first = Scene(true);
    std::vector<u8> second = Scene(true);
    EXPECT_EQ(first, second);
    // Without this check the equality above would also hold if no effect were drawn at all.
    EXPECT_NE(first, plain);
}

}  // namespace
}  // namespace cinder
