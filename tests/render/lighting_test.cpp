// Lighting in a render of the first sample level: the surface cache rebuilt after "flushcache",
// and a light style's step changing only the pixels of its dimmer's faces.
#include <gtest/gtest.h>
#include <vector>
#include "core/console.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"
#include "demo_view.h"
#include "world/world.h"

namespace cinder {
namespace {

class LightingTest : public DemoViewTest {
protected:
    // One frame after the last, its clocks running on by seconds.
    void Step(f32 seconds) {
        host_FrameTime = seconds;
        RV_ClearFrameCounters();
        RV_RenderView();
    }
};

TEST_F(LightingTest, FlushCacheRebuildsEverySurfaceInView) {
    view.Place({{128, 256, 96}, 0, 0, 0});  // the hall floor, no dimmer on it
    view.Render();
    i32 first = rv_SurfacesBuilt;
    ASSERT_GT(first, 0);
    Step(1.0f / 72);
    i32 cached = rv_SurfacesBuilt;
    EXPECT_LT(cached, first);
    CON_ExecuteCommand("flushcache", 0);
    CON_RunFrameCommands();
    Step(1.0f / 72);
    EXPECT_EQ(rv_SurfacesBuilt, first);
}

TEST_F(LightingTest, AGlowStepChangesOnlyThePixelsOfItsFaces) {
    i32 glow = RV_FindDimmer("DIM_GLOW");
    ASSERT_GE(glow, 0);
    const Dimmer& d = rv_Dimmers[glow];
    ASSERT_GT(d.numFaces, 0);
    // Inside the lantern room, over its lamp's pool of light.
    view.Place({{512, 600, 160}, 0, 0, 0});
    // The glow's faces painted in one colour mark where they are.
    view.Render();
    std::vector<u8> plain = view.Frame();
    for (i32 i = 0; i < d.numFaces; i++) rv_DimmerFaces[d.firstFace + i]->markColor = 251;
    view.Render();
    std::vector<u8> mask = view.Frame();
    for (i32 i = 0; i < d.numFaces; i++) rv_DimmerFaces[d.firstFace + i]->markColor = 0;
    i32 marked = 0;
    for (size_t p = 0; p < mask.size(); p++) marked += mask[p] == 251 && plain[p] != 251;
    ASSERT_GT(marked, 1000) << "the view sees the glow's faces";

    view.Render();
    std::vector<u8> before = view.Frame();
    Step(0.1f);  // less than the flicker's interval, so only the glow moves
    i32 changed = 0, outside = 0;
    for (size_t p = 0; p < before.size(); p++) {
        if (view.Frame()[p] == before[p]) continue;
        changed++;
        outside += mask[p] != 251;
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace cinder
