// The first sample level in a Direct3D mode: its textures uploaded at load, fixed views drawn by the
// virtual device the same every run, and the software picture back in a software mode.
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "core/res.h"
#include "display/display.h"
#include "display/vid_driver.h"
#include "display/vid_texcache.h"
#include "platform/plat_d3d.h"
#include "render/rv_setup.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"
#include "tests/display/d3d_views.h"
#include "world/world.h"

namespace cinder {
namespace {


// Checks what a Direct3D mode does with the level's textures and with the presented frame. The
// fixture starts only the harness, so each test picks its own display mode and starts it before
// loading the level. Two tests then read the handles that the level's textures and liquids carry
// after loading, or after they are prepared again. The third switches one loaded level from
// software to Direct3D and back, comparing whole frames. The teardown stops the harness before it
// counts the device's live objects, because objects still in use would be counted too.
class D3DViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game")); }
    void TearDown() override {
        view.Stop();
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
        PLAT_D3DTestSetTextureMemory(4u << 20);
    }
    // Shots come back in the order of kPoses, so the same index in two results is the same view
    // and the frames can be compared pairwise.
    std::vector<std::vector<u32>> RenderAll() {
        std::vector<std::vector<u32>> shots;
        for (const ViewPose& p : kPoses) {
            view.Place(p);
            view.RenderPresented();
            shots.push_back(view.Presented());
        }
        return shots;
    }
    ViewHarness view;
};

TEST_F(D3DViewTest, ALevelLoadedInADirect3DModeUploadsEveryTexture) {
    ASSERT_TRUE(view.StartDisplay(kD3D320)) << ConsoleText();
    ASSERT_EQ(vid_D3DActive, 1);
    // The slots hold the budget; the textures' own copies live in system memory and take none of it.
    const u32 freeWithSlots = PLAT_D3DFreeTextureMemory();
    EXPECT_LT(freeWithSlots, 4u << 20) << "the slots took their budget";
    ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
    // Equality with the figure taken before the load shows that loading the level used none of the
    // device's free texture memory.
    EXPECT_EQ(PLAT_D3DFreeTextureMemory(), freeWithSlots);
    ASSERT_GT(rv_NumTextures, 0);
    i32 sized = 0, warped = 0;
    std::set<u32> handles;
    for (i32 i = 0; i < rv_NumTextures; i++) {
        const MapTexture& t = rv_Textures[i];
        // A texture with a zero invWidth is left out of both the checks and the count, so the
        // total at the end expects no handles for it.
        if (t.invWidth == 0) continue;
        sized++;
        for (i32 m = 0; m < 3; m++) {
            EXPECT_NE(t.hwTex[m], 0u) << "texture " << i << " level " << m;
            handles.insert(t.hwTex[m]);
        }
        EXPECT_EQ(t.hwTex[3], 0u) << "texture " << i;
    }
    EXPECT_GT(sized, 0);
    for (i32 i = 0; i < rv_NumLiquids; i++) {
        // Only liquids with a frame count of zero are counted here, each with eight handles; those
        // with frames of their own are passed over.
        if (rv_LiquidFrameCounts[i] != 0) continue;
        warped++;
        for (i32 f = 0; f < 8; f++) {
            EXPECT_NE(rv_Liquids[i].hwFrames[f], 0u) << "liquid " << i << " frame " << f;
            handles.insert(rv_Liquids[i].hwFrames[f]);
        }
    }
    // A missing handle is zero and has already failed above. Taking it out keeps it from standing
    // in for a real one. The set merges duplicates, so 10 sized textures and 2 warped liquids must
    // leave exactly 10 * 3 + 2 * 8 = 46 handles.
    handles.erase(0u);
    EXPECT_EQ(handles.size(), (size_t)(sized * 3 + warped * 8)) << "every upload a texture of its own";
}

// Each frame of an animated liquid is made at its own size (the frames as the level holds them, one
// of them then another size).
TEST_F(D3DViewTest, AnAnimatedLiquidsFramesAreMadeAtTheirOwnSizes) {
    ASSERT_TRUE(view.StartDisplay(kD3D320)) << ConsoleText();
    ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
    i32 lava = -1;
    for (i32 i = 0; i < rv_NumLiquids && lava < 0; i++)
        if (rv_LiquidFrameCounts[i] > 1) lava = i;
    ASSERT_GE(lava, 0) << "the sample game has an animated liquid";
    // This points into the live table, at the liquid's own row, so the write to ids[1] below is
    // seen when the level is prepared again.
    i32* ids = rv_LiquidFrameIds + lava * RV_MAXLIQUIDFRAMES;
    auto sizeOf = [](i32 id, i32* w, i32* h) {
        // Width and height are the first two 16-bit values, low byte first: bytes 0x40 and 0x01
        // give 0x0140, or 320.
        const u8* d = (const u8*)RES_GetData(id);
        *w = (i16)(d[0] | d[1] << 8), *h = (i16)(d[2] | d[3] << 8);
    };
    char stepName[] = "textures\\step.tex";
    const i32 other = RES_GetId(stepName);
    i32 w0, h0, w1, h1;
    sizeOf(ids[0], &w0, &h0);
    sizeOf(other, &w1, &h1);
    const VidTextureCache& cache = VD_Driver()->textureCache;
    const i32 firstClass = cache.ChooseSize(w0, h0, 1).cls, otherClass = cache.ChooseSize(w1, h1, 1).cls;
    // With equal classes the last check could not tell frame 1 from its neighbours.
    ASSERT_NE(firstClass, otherClass) << w0 << "x" << h0 << " and " << w1 << "x" << h1;
    ids[1] = other;
    DISP_PrepareLevel();
    for (i32 k = 0; k < rv_LiquidFrameCounts[lava]; k++) {
        const u32 handle = rv_Liquids[lava].hwFrames[k];
        ASSERT_NE(handle, 0u) << "frame " << k;
        // Bits 16 to 23 of a handle hold its size class: 0x00030005 would give 3. Only frame 1 was
        // swapped, so the others must still have the class of frame 0.
        EXPECT_EQ((i32)(handle >> 16 & 0xFF), k == 1 ? otherClass : firstClass) << "frame " << k;
    }
}

TEST_F(D3DViewTest, FixedViewsAreTheSameEveryRunAndTheSoftwarePictureReturns) {
    ASSERT_TRUE(view.StartDisplay(kSoftware320)) << ConsoleText();
    ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
    std::vector<std::vector<u32>> software = RenderAll();

    // The textures of the level already loaded are made for the new device.
    ASSERT_TRUE(view.SetMode(kD3D320)) << ConsoleText();
    ASSERT_EQ(vid_D3DActive, 1);
    ASSERT_NE(rv_Textures[0].hwTex[0], 0u);
    std::vector<std::vector<u32>> first = RenderAll(), second = RenderAll();
    ASSERT_EQ(first.size(), std::size(kPoses));
    for (size_t i = 0; i < first.size(); i++) {
        ASSERT_EQ(first[i].size(), 320u * 200u) << "view " << i;
        EXPECT_TRUE(first[i] == second[i]) << "view " << i;
        std::set<u32> colours(first[i].begin(), first[i].end());
        EXPECT_GT(colours.size(), 8u) << "view " << i << " is a textured picture";
        // A frame equal to the software one would mean the device had not drawn it.
        EXPECT_FALSE(first[i] == software[i]) << "view " << i << " is the device's";
    }

    ASSERT_TRUE(view.SetMode(kSoftware320)) << ConsoleText();
    ASSERT_EQ(vid_D3DActive, 0);
    std::vector<std::vector<u32>> back = RenderAll();
    for (size_t i = 0; i < std::size(kPoses); i++) EXPECT_TRUE(back[i] == software[i]) << "view " << i;
}

}  // namespace
}  // namespace cinder
