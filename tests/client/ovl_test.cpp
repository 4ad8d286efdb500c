// The overlay manager: depth order and its re-sort, eased and linear moves, bouncing, hiding, and
// the screen rectangles taken out of the 3D view.
#include <gtest/gtest.h>
#include <vector>
#include "client/ovl_man.h"
#include "core/common.h"
#include "display/display.h"
#include "host/host.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "support/cinder_test.h"

namespace {

// Checks how the overlay manager sorts, moves, draws and clips the overlays of its one global
// list. A test starts with that list empty on a 640 x 400 screen: overlays already there are taken
// off, kept, and put back with their position and depth at the end. Tests add overlays from the
// fixture's own six and only then set flags, speeds and clip sizes, because adding resets them.
// OVL_Update, OVL_Draw or OVL_SetClipRects then runs one step whose result is compared. Teardown
// also walks the list to check that depths still ascend.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        savedTime = host_FrameTime;
        savedW = vid_ScreenWidth;
        savedH = vid_ScreenHeight;
        vid_ScreenWidth = 640;
        vid_ScreenHeight = 400;
        // Asks for the first overlay again after each removal, so the loop never follows the link
        // of one just taken off.
        for (Overlay* o = OVL_First(); o; o = OVL_First()) {
            kept.push_back(o);
            OVL_Remove(o);
        }
    }
    void TearDown() override {
        // The six are members of the fixture and end with it, so none may stay in the global list.
        // Removing one that a test never added does nothing.
        for (Overlay& o : ovl) OVL_Remove(&o);
        for (Overlay* o : kept) OVL_Add(o, o->x, o->y, nullptr, o->depth);
        host_FrameTime = savedTime;
        vid_ScreenWidth = savedW;
        vid_ScreenHeight = savedH;
        // The list never holds an overlay twice and stays ascending.
        u32 last = 0;
        for (Overlay* o = OVL_First(); o; o = o->next) {
            EXPECT_GE(o->depth, last);
            last = o->depth;
        }
    }
    std::vector<Overlay*> Order() {
        std::vector<Overlay*> out;
        for (Overlay* o = OVL_First(); o; o = o->next) out.push_back(o);
        return out;
    }
    Overlay ovl[6]{};
    std::vector<Overlay*> kept;
    f32 savedTime = 0;
    i32 savedW = 0, savedH = 0;
};

TEST_F(OverlayTest, DepthOrdersTheListAndEqualDepthsFlipOnEveryResort) {
    Overlay &a = ovl[0], &b = ovl[1], &c = ovl[2], &d = ovl[3];
    OVL_Add(&a, 0, 0, nullptr, 5);
    OVL_Add(&b, 0, 0, nullptr, 5);
    EXPECT_EQ(Order(), (std::vector<Overlay*>{&b, &a}));
    OVL_Add(&c, 0, 0, nullptr, 9);
    // Adding c sorts the list again, and a and b, equal at 5, change places: b, a becomes a, b.
    EXPECT_EQ(Order(), (std::vector<Overlay*>{&a, &b, &c}));
    OVL_Add(&d, 0, 0, nullptr, 0);
    EXPECT_EQ(d.depth, 3u) << "depth 0 takes the count of overlays listed";
    // With a, b and c listed, d gets depth 3, which is below 5 and so comes first.
    EXPECT_EQ(Order().front(), &d);
    OVL_Add(&a, 7, 7, nullptr, 1);
    EXPECT_EQ(a.x, 0) << "adding a listed overlay changes nothing";
    OVL_Remove(&c);
    OVL_Remove(&c);
    EXPECT_FALSE(OVL_IsListed(&c));
    EXPECT_EQ(Order().size(), 3u);
}

TEST_F(OverlayTest, AddResetsWhatTheOwnerSetBeforeButKeepsThePictureLessSize) {
    Overlay& o = ovl[0];
    o.flags = OVL_HIDDEN | OVL_CLIPS;
    o.w = 40;
    o.h = 30;
    o.speedX = 5;
    o.userData = &o;
    OVL_Add(&o, 3, 4, nullptr, 10);
    EXPECT_EQ(o.flags, (u32)OVL_NOPICTURE);
    EXPECT_EQ(o.picture, -1);
    // With no picture given, the size the owner set is kept.
    EXPECT_EQ(o.w, 40);
    EXPECT_EQ(o.clipW, 0);
    EXPECT_EQ(o.speedX, 100);
    EXPECT_EQ(o.userData, nullptr);
    // The target starts at the position, so a new overlay has nowhere to move.
    EXPECT_EQ(o.targetX, 3);
    EXPECT_EQ(o.targetY, 4);
}

TEST_F(OverlayTest, MovesEaseToTheTargetAndStopThere) {
    Overlay& o = ovl[0];
    OVL_Add(&o, 0, 0, nullptr, 1);
    host_FrameTime = 0.01f;
    OVL_MoveTo(&o, 100, 0);
    EXPECT_EQ(o.velX, 100);
    EXPECT_TRUE(OVL_IsMoving(&o));
    OVL_Update();
    EXPECT_EQ(o.x, 1) << "100 x 1 x 0.01";
    // One update has already run. The limit of 1000 ends the loop if easing stalls short of the
    // target.
    i32 updates = 1;
    while (o.x != 100 && updates < 1000) {
        OVL_Update();
        updates++;
    }
    EXPECT_EQ(o.x, 100);
    EXPECT_LT(updates, 1000);
    EXPECT_TRUE(OVL_IsMoving(&o)) << "moving for one update after arriving";
    OVL_Update();
    EXPECT_FALSE(OVL_IsMoving(&o));
    // Upward and linear: 1000 px/s for 0.1 s covers 50 at once.
    OVL_SetFlags(&o, OVL_LINEAR);
    OVL_SetSpeed(&o, 1000, 1000);
    OVL_SetPos(&o, 0, 80);
    OVL_MoveTo(&o, 50, 30);
    host_FrameTime = 0.1f;
    OVL_Update();
    EXPECT_EQ(o.x, 50);
    EXPECT_EQ(o.y, 30);
}

TEST_F(OverlayTest, SpeedsAndStepsRoundHalfwayToEven) {
    Overlay& o = ovl[0];
    OVL_Add(&o, 0, 0, nullptr, 1);
    const struct {
        f32 speed;
        i32 vel;
    } cases[] = {{2.5f, 2}, {3.5f, 4}, {2.4f, 2}, {2.6f, 3}};
    for (const auto& c : cases) {
        OVL_SetPos(&o, 0, 0);
        OVL_SetSpeed(&o, c.speed, c.speed);
        // Opposite directions show that rounding is the same for both signs: 2.5 gives 2 and -2,
        // 3.5 gives 4 and -4.
        OVL_MoveTo(&o, 100, -100);
        EXPECT_EQ(o.velX, c.vel) << c.speed;
        EXPECT_EQ(o.velY, -c.vel) << c.speed;
    }
    // A linear step of 20 x 0.125 = 2.5 pixels goes 2.
    OVL_SetFlags(&o, OVL_LINEAR);
    OVL_SetPos(&o, 0, 0);
    OVL_SetSpeed(&o, 20, 20);
    OVL_MoveTo(&o, 100, 0);
    host_FrameTime = 0.125f;
    OVL_Update();
    EXPECT_EQ(o.x, 2);
}

TEST_F(OverlayTest, ABouncingOverlayPicksItsNextTargetFromTheRandomTable) {
    Overlay& o = ovl[0];
    o.w = 20;
    o.h = 10;
    OVL_Add(&o, 5, 5, nullptr, 1);
    OVL_SetFlags(&o, OVL_BOUNCE);
    const i32 index = M_GetRandomIndex();
    OVL_Update();
    // Rewinds the table so that the two draws below repeat the numbers the update took. The order
    // matters: the vertical target is drawn first. A draw of 128 would give ty = 128 x 390 / 256 =
    // 195.
    M_SetRandomIndex(index);
    const i32 ty = (M_Random() * (vid_ScreenHeight - 10)) / 256;
    const i32 tx = (M_Random() * (vid_ScreenWidth - 20)) / 256;
    EXPECT_EQ(o.targetX, tx);
    EXPECT_EQ(o.targetY, ty);
}

TEST_F(OverlayTest, HiddenAndOffScreenOverlaysAreNotDrawn) {
    static std::vector<Overlay*> drawn;
    drawn.clear();
    auto draw = [](i32, i32, Overlay* o) { drawn.push_back(o); };
    const i32 w = vid_ScreenWidth;
    struct Case {
        i32 x, y;
        u32 flags;
        bool shown;
    } cases[] = {
        {0, 0, 0, true}, {0, 0, OVL_HIDDEN, false}, {w, 0, 0, false}, {-10, 0, 0, false},
        {300, 190, OVL_VIRTUAL, true}, {320, 0, OVL_VIRTUAL, false},
    };
    // An overlay 10 wide at -10 ends at 0 and is off the screen. Virtual positions count in 320 x
    // 200 and double here: (300, 190) lands at (600, 380), still visible, while 320 lands at 640,
    // just past the edge.
    for (const Case& c : cases) {
        Overlay& o = ovl[0];
        o.w = o.h = 10;
        OVL_Add(&o, c.x, c.y, nullptr, 1);
        OVL_SetFlags(&o, c.flags);
        OVL_SetCallback(&o, draw);
        drawn.clear();
        OVL_Draw();
        EXPECT_EQ(drawn.size(), c.shown ? 1u : 0u) << c.x << "," << c.y << " flags " << c.flags;
        // The next case adds the same overlay again, which would change nothing if it were still
        // listed.
        OVL_Remove(&o);
    }
}

TEST_F(OverlayTest, ClippingOverlaysCoverTheirScreenRectangleInViewCoordinates) {
    const i32 savedVW = rv_ViewWidth, savedVH = rv_ViewHeight;
    rv_ViewWidth = 600;
    rv_ViewHeight = 300;
    static std::vector<std::vector<i32>> rects;
    rects.clear();
    Overlay &virt = ovl[0], &real = ovl[1], &hidden = ovl[2];
    OVL_Add(&virt, 11, 21, nullptr, 1);
    OVL_SetFlags(&virt, OVL_VIRTUAL);
    OVL_SetClipSize(&virt, 100, 51);
    OVL_Add(&real, 5, 7, nullptr, 2);
    OVL_SetClipSize(&real, 20, 30);
    OVL_Add(&hidden, 0, 0, nullptr, 3);
    OVL_SetClipSize(&hidden, 50, 50);
    OVL_SetFlags(&hidden, OVL_HIDDEN);
    ovl_CoverRect = [](i32 x0, i32 x1, i32 y0, i32 y1) { rects.push_back({x0, x1, y0, y1}); };
    OVL_SetClipRects();
    ovl_CoverRect = RV_CoverRect;
    // The second rectangle is in real pixels and only loses the view's corner, ((640 - 600) / 2,
    // (400 - 300) / 2) = (20, 50): x 5 to 25 becomes -15 to 5. Negative edges are passed on
    // unclamped, and the hidden overlay adds no rectangle.
    const std::vector<std::vector<i32>>& got = rects;
    // Scaled inward by 2: x0 = ceil(22), x1 = floor(222), y0 = ceil(42), y1 = floor(144); then less (20, 50).
    EXPECT_EQ(got, (std::vector<std::vector<i32>>{{2, 202, -8, 94}, {-15, 5, -43, -13}}));
    rv_ViewWidth = savedVW;
    rv_ViewHeight = savedVH;
}

}  // namespace
