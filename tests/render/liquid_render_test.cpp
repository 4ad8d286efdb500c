// Liquids of a game whose liquid.txt gives a lava of speed 0 and a still water: the lava's frames
// step ten times a second and the still water draws its texture unchanged.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "core/res.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"

namespace cinder {
namespace {

class LiquidRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);  // before the arguments: its first start clears them
        std::string dir = MakeTempDir();
        std::filesystem::copy_file(CINDER_BIN_DIR "/game/ZOR.MPK", dir + "/ZOR.MPK");
        std::filesystem::create_directories(dir + "/LIQ/TEXT");
        std::ofstream(dir + "/LIQ/TEXT/LIQUID.TXT") << "water 0 0 0 0 0\nlava%d 4 0 0 0 1\n";
        SetArgs({"-game", "LIQ"});
        ASSERT_TRUE(view.Start(dir));
        SetArgs({});
        view.SetScreen(320, 200);
        ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
        ASSERT_EQ(rv_NumLiquids, 2);
    }
    void TearDown() override { view.Stop(); }
    static i32 Liquid(bool animated) {
        for (i32 i = 0; i < rv_NumLiquids; i++)
            if ((rv_LiquidFrameCounts[i] != 0) == animated) return i;
        return -1;
    }
    // One step of the liquid at that liquid time, inside the frame as the face stage does it.
    static void Animate(i32 liquid, f32 time) {
        rv_FrameCount++;
        rv_LiquidTime = time;
        SYS_SetFPUSingle();
        RV_AnimateLiquid(liquid);
        SYS_SetFPUDefault();
    }
    ViewHarness view;
};

TEST_F(LiquidRenderTest, ALavaOfSpeedZeroStepsTenFramesASecond) {
    i32 lava = Liquid(true);
    ASSERT_GE(lava, 0);
    EXPECT_EQ(rv_LiquidSpeeds[lava], 10);
    std::vector<i32> frames;
    for (i32 k = 1; k <= 9; k++) {
        Animate(lava, 0.05f * (f32)k + 0.001f);
        frames.push_back(rv_Liquids[lava].frame);
    }
    EXPECT_EQ(frames, (std::vector<i32>{0, 1, 1, 2, 2, 3, 3, 0, 0}));
}

TEST_F(LiquidRenderTest, StillWaterDrawsItsTextureUnchanged) {
    i32 water = Liquid(false);
    ASSERT_GE(water, 0);
    ASSERT_EQ(rv_LiquidAmps[water], 0);
    const u8* tex = (const u8*)RES_GetData(rv_LiquidResIds[water]);
    i32 w = tex[0] | tex[1] << 8, h = tex[2] | tex[3] << 8;
    for (f32 t : {0.0f, 0.7f, 13.3f}) {
        memset(rv_LiquidPixels[water], 0, (size_t)(w * h));
        Animate(water, t);
        EXPECT_EQ(memcmp(rv_LiquidPixels[water], tex + TEX_HEADERSIZE, (size_t)(w * h)), 0) << t;
    }
}

}  // namespace
}  // namespace cinder
