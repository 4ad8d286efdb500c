// The frame driver on the sample game: the view size animation, the lowest visible height, the
// dynamic-light pass, actor markers, level start refusals and allocations per frame.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include "client/client.h"
#include "core/common.h"
#include "display/display.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/render.h"
#include "render/rv_frame.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"
#include "demo_view.h"
#include "world/world.h"

// Renders frames of the sample map and checks the globals the renderer leaves behind. The fixture
// points the global actor table at its own zeroed array, so a test sees just the lights it adds,
// and puts the old pointer back afterwards. Some tests render whole frames through the view
// harness; others call a single renderer step after setting up the state it needs. The replaced
// operator new forms raise this counter, which the allocation test compares across a hundred
// frames.
static long g_HeapAllocs = 0;
void* operator new(size_t n) {
    g_HeapAllocs++;
    // A request for zero bytes asks malloc for one, because malloc(0) may return null and that
    // would be thrown as bad_alloc.
    if (void* p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow form too, so that every allocation of the program meets the same delete.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    g_HeapAllocs++;
    return malloc(n ? n : 1);
}
// The memory came from malloc, so each delete form has to hand it to free.
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }

namespace cinder {
namespace {

class FrameTest : public DemoViewTest {
protected:
    void SetUp() override {
        DemoViewTest::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so the failure is tested
        // here before the view is used.
        if (HasFatalFailure()) return;
        view.Place({{128, 256, 96}, 0, 0, 0});
        savedActors = cl_Actors;
        // The renderer reads this array through a raw pointer, so the vector must not be resized
        // while cl_Actors points at it.
        actors.assign(MAX_ACTORS, ClientActor{});
        cl_Actors = actors.data();
    }
    void TearDown() override {
        cl_Actors = savedActors;
        // The size state is global: a test that stops halfway through the animation would
        // otherwise pass its reduced view on to the next one.
        rv_ViewSize = rv_ViewSizeTarget = 1.0f;
        rv_ViewSizeSpeed = 0;
        DemoViewTest::TearDown();
    }
    // Sets up a light without colour, since 200 fills only the low byte. The reference returned
    // lets a caller replace the intensity.
    ClientActor& Light(i32 i, f32 x, f32 y, f32 z, i32 radius) {
        ClientActor& a = actors[(size_t)i];
        a.flags = AF_INUSE | AF_LIGHT;
        a.origin[0] = x, a.origin[1] = y, a.origin[2] = z;
        a.lightRadius = radius;
        a.lightIntensity = 200;
        return a;
    }
    std::vector<ClientActor> actors;
    ClientActor* savedActors = nullptr;
};

TEST_F(FrameTest, TheViewGrowsToFullSizeInFiveEighthsOfASecond) {
    rv_ViewSize = 0.5f;
    rv_ViewSizeTarget = 1.0f;
    rv_ViewSizeSpeed = 0.8f;
    RV_SetupViewport();
    f32 t = 0;
    // The limit of two seconds ends the loop even if the speed never reaches zero.
    while (rv_ViewSizeSpeed != 0 && t < 2) {
        rv_backcolor.value = 3;
        RV_ClearFrameCounters();
        host_FrameTime = 0.025f;
        RV_RenderView();
        t += 0.025f;
        // While the size animates the whole screen is cleared to the back colour first: the border
        // outside the view keeps it.
        if (rv_ViewWidth < 320) {
            EXPECT_EQ(view.Pixel(0, 0), 3);
            EXPECT_EQ(view.Pixel(319, 199), 3);
        }
    }
    rv_backcolor.value = 0;
    // The size has 0.5 to grow at 0.8 a second: 0.5 / 0.8 = 0.625 s, or 25 frames of 0.025 s. The
    // tolerance lets rounding cost one frame more or less.
    EXPECT_NEAR(t, 0.625f, 0.0251f);
    EXPECT_EQ(rv_ViewSize, 1.0f);
    EXPECT_EQ(rv_ViewWidth, 320);
    EXPECT_EQ(rv_ViewHeight, 200);
}

TEST_F(FrameTest, TheLowestVisibleHeightIsTheFloorOrNoLimit) {
    struct Case {
        const char* what;
        ViewPose pose;
        // The lowest finite float stands for no limit, when no floor is in view.
        f32 lowest;
    } cases[] = {
        {"looking down at the hall floor", {{128, 256, 96}, 0, 0, 0}, 0},
        {"outside, looking away from the map", {{-600, 256, 128}, 1.5707964f, 1.5707964f, 0}, -3.4028235e38f},
    };
    for (const Case& c : cases) {
        view.Place(c.pose);
        view.Render();
        EXPECT_EQ(rv_ActorFloorZ, c.lowest) << c.what;
        EXPECT_EQ(p_Players[P_ConsolePlayer()].farZ, c.lowest) << c.what;
    }
}

TEST_F(FrameTest, OnlyTheFirstSixteenLightsInsideTheMapLight) {
    Light(3, -5000, -5000, 64, 100);  // wholly outside the map's cells: takes no index
    // Slots 10 to 26 get lights at x = 100, 140 and so on up to 740. With sixteen places, slot 26
    // is left out. Had the outside light in slot 3 taken a place, the list would start with it and
    // end at slot 24.
    for (i32 i = 0; i < 17; i++) Light(10 + i, 100 + 40 * i, 256, 64, 120);
    view.Render();
    ASSERT_EQ(rv_NumDynamicLights, 16);
    for (i32 i = 0; i < 16; i++) EXPECT_EQ(rv_DynamicLights[i], &actors[(size_t)(10 + i)]) << i;
    i32 lit = 0;
    u32 bits = 0;
    for (i32 i = 0; i < rv_NumFaces; i++)
        if (rv_Faces[i].dynLightFrame == rv_FrameCount && rv_Faces[i].dynLightBits) {
            lit++;
            // Each light owns one bit, so sixteen lights that all reach some face combine to
            // 0xffff.
            bits |= rv_Faces[i].dynLightBits;
            EXPECT_EQ(rv_Faces[i].flags & FF_STALEMASK, FF_STALEMASK);
        }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(bits, 0xffffu) << "each of the sixteen reaches a face";
}

TEST_F(FrameTest, Direct3DLightsFlickerAndTurnWhite) {
    ClientActor& coloured = Light(5, 300, 256, 64, 100);
    coloured.lightIntensity = 0x00ff0040u;
    Light(6, 400, 256, 64, 100).lightIntensity = 200;
    vid_D3DActive = 1;
    M_SetRandomIndex(0);
    // The marking pass runs alone, so the Direct3D flag is on for this call only and no frame is
    // drawn with it.
    RV_MarkDynamicLights();
    vid_D3DActive = 0;
    ASSERT_EQ(rv_NumDynamicLights, 2);
    EXPECT_EQ(actors[5].lightIntensity, 0x00ff0040u) << "a coloured light keeps its colour";
    EXPECT_EQ(actors[6].lightIntensity, 0xffffff00u | 200) << "one without colour becomes white";
    // Rewinding the random index replays the numbers the pass drew, one per light in list order. A
    // byte of 0 gives a radius of 150 - 128 = 22 and 255 gives 150 + 127 = 277.
    M_SetRandomIndex(0);
    for (i32 i = 0; i < 2; i++) {
        f32 r = 150.0f + (f32)((M_Random() & 255) - 128);
        EXPECT_EQ(rv_DynamicLightRadiusSq[i], r * r) << i;
        EXPECT_TRUE(r >= 22 && r <= 277);
    }
}

TEST_F(FrameTest, MarkersNeedATopFarEnoughAhead) {
    view.Render();
    rv_backcolor.value = 0;
    // Zero is the farthest depth, so nothing hides the marker and distance alone decides.
    for (i32 y = 0; y < rv_ViewHeight; y++) memset(rv_ZBufferOffset[y], 0, (size_t)rv_ViewWidth * 2);
    ClientActor a{};
    a.radius = 16;
    a.height = 64;
    a.renderHeight = 1;
    struct Case {
        f32 topZ;  // the eye is at 96 looking down
        bool shown;
    } cases[] = {{0, true}, {76, true}, {76.01f, false}, {95, false}, {100, false}};  // 20 ahead is the least
    for (const Case& c : cases) {
        // The origin is at the actor's feet, 64 below its top. A top at 76 means an origin at 12
        // and a distance of 96 - 76 = 20, just accepted; 76.01 leaves 19.99 and is refused.
        a.origin[0] = 128, a.origin[1] = 256, a.origin[2] = c.topZ - 64;
        i32 x = -1, y = -1;
        SYS_SetFPUSingle();  // markers are placed inside the frame
        bool shown = RV_ProjectActorTop(&a, &x, &y);
        SYS_SetFPUDefault();
        EXPECT_EQ(shown, c.shown) << c.topZ << " at " << x << ", " << y;
        if (c.shown) {
            EXPECT_EQ(x, 159) << c.topZ;
        }
    }
    for (i32 y = 0; y < rv_ViewHeight; y++) memset(rv_ZBufferOffset[y], 0xff, (size_t)rv_ViewWidth * 2);
    // This puts the top back at height 0, which was shown above, so only the depth buffer can
    // refuse it now.
    a.origin[2] = -64;
    i32 x, y;
    EXPECT_FALSE(RV_ProjectActorTop(&a, &x, &y)) << "hidden behind nearer depth";
    EXPECT_FALSE(RV_ZRectVisible(10, 10, 10, 20, 0.01f)) << "an empty rectangle";
}

TEST_F(FrameTest, NothingIsAllocatedPerFrameOnceTheSizeIsSettled) {
    Light(1, 300, 256, 64, 150);
    // Two frames run before measuring, so that first-use allocations are not counted.
    view.Render();
    view.Render();
    MM_Stats();
    i32 freeBefore = mm_StatFree;
    long heapBefore = g_HeapAllocs;
    for (i32 i = 0; i < 100; i++) view.Render();
    // mm_StatFree is read only after MM_Stats, here as before the loop, so both values describe
    // the zone at that moment.
    MM_Stats();
    EXPECT_EQ(mm_StatFree, freeBefore);
    EXPECT_EQ(g_HeapAllocs, heapBefore);
}

TEST_F(FrameTest, AMapWhoseSurfaceOutgrowsTheCacheIsRefused) {
    // A face whose light map needs a mip-0 surface of 64 x 40 blocks: 655360 bytes.
    std::vector<ClientActor>().swap(actors);
    char why[200];
    // The unchanged map has to fit first, so that the later refusal can come only from the altered
    // face.
    ASSERT_TRUE(RV_SurfacesFitCache(why, sizeof(why)));
    MapFace* f = &rv_Faces[0];
    i16 w = f->lightWidth, h = f->lightHeight;
    u8* map = f->lightMap;
    static u8 dummy[1];
    f->lightMap = dummy;
    // A block is 16 texels wide at mip 0: 64 x 16 = 1024 and 40 x 16 = 640, the size the message
    // must name.
    f->lightWidth = 64;
    f->lightHeight = 40;
    EXPECT_FALSE(RV_SurfacesFitCache(why, sizeof(why)));
    EXPECT_NE(std::string(why).find("face 0 needs a 1024 x 640 surface"), std::string::npos) << why;
    // The face belongs to the loaded map, so its own light map and size go back before teardown.
    f->lightWidth = w;
    f->lightHeight = h;
    f->lightMap = map;
}

}  // namespace
}  // namespace cinder
