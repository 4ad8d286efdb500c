// The sample game's third-person camera on a compiled room with the real traces: a wall behind the
// warden brings it in over his head, turning beside walls moves it smoothly, it looks past him at
// what lies ahead, a pillar behind him never lets his figure hide a biter at his front, and a raised
// eye stays raised.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include "core/mathlib.h"
#include "game/game.h"
#include "host/input.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "support/server_world.h"

namespace cinder {
namespace {

constexpr f32 kHalfPi = 1.5707964f;

class CameraFollowTest : public ::testing::Test {
protected:
    // A room 512 x 512 x 320 with the warden's start at (x, 256) facing east, and what more the map
    // holds.
    void Begin(i32 x, const std::string& more = "") {
        world.frameTime = 1.0f / 60;
        world.Start();
        running = true;
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        const std::string map = "room 0 0 0 512 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
                                "actor " + std::to_string(x) + " 256 0 { key actortype startspot key fromlevel start key angle 0 }\n" + more;
        ASSERT_TRUE(world.LoadLevel(map.c_str())) << ConsoleText();
        CON_SetVariableValue("rule_monsters", 0);
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        ASSERT_NE(me->camera, nullptr);
        faults = pc_FaultCount;
        Frames(30, 0);
    }
    void TearDown() override {
        if (!running) return;
        EXPECT_EQ(pc_FaultCount, faults) << "script faults: " << ConsoleText();
        world.Stop();
    }
    void Frames(i32 n, f32 turn, u32 buttons = 0) {
        for (i32 i = 0; i < n; i++) {
            me->cmdAngleDelta = turn;
            me->rawButtons = buttons;
            world.Step();
        }
    }
    // Where the middle of the view passes the warden: the height of its sight line above his feet.
    f32 SightOverWarden() const {
        const Actor *c = me->camera, *p = me->actor;
        const f32 d = hypotf(p->POS[0] - c->POS[0], p->POS[1] - c->POS[1]);
        const f32 down = kHalfPi - c->ORI1;
        return c->POS[2] - tanf(down) * d - p->POS[2];
    }

    ServerWorld world;
    PlayerSlot* me = nullptr;
    i32 faults = 0;
    bool running = false;
};

// With the west wall right behind him the camera cannot stand back: it stands over his head
// instead of sliding down into him, and still looks past him.
TEST_F(CameraFollowTest, AWallBehindBringsItInOverHisHead) {
    Begin(24);
    ASSERT_FALSE(HasFatalFailure());
    const Actor *c = me->camera, *p = me->actor;
    EXPECT_LT(p->POS[0] - c->POS[0], 40.0f) << "held in by the wall";
    EXPECT_GT(c->POS[2] - p->POS[2], p->HEIGHT + 16) << "above his head";
    EXPECT_GT(SightOverWarden(), p->HEIGHT) << "the middle of the view passes over him";
}

// In the open the view's middle passes over his head to the floor ahead, so he stands low in the
// view and what lies before him shows.
TEST_F(CameraFollowTest, ItLooksPastHimAtWhatLiesAhead) {
    Begin(256);
    ASSERT_FALSE(HasFatalFailure());
    const Actor *c = me->camera, *p = me->actor;
    EXPECT_NEAR(p->POS[0] - c->POS[0], 112.0f, 1.0f) << "the whole distance behind him";
    EXPECT_GT(SightOverWarden(), p->HEIGHT) << "the middle of the view passes over him";
    EXPECT_LT(c->ORI1, kHalfPi) << "looking down ahead, not level";
}

// Turning in place beside the walls (a full turn in two seconds) never throws the camera from near
// to far between two frames: what a wall took it gets back a little at a time (and gives up at
// once, never passing through the wall).
TEST_F(CameraFollowTest, TurningBesideWallsMovesItSmoothly) {
    for (const i32 x : {24, 60, 100}) {
        SCOPED_TRACE(x);
        Begin(x);
        ASSERT_FALSE(HasFatalFailure());
        auto away = [&] {
            const Actor *c = me->camera, *p = me->actor;
            return hypotf(c->POS[0] - p->POS[0], c->POS[1] - p->POS[1]);
        };
        f32 most = 0, nearest = 1000, farthest = 0;
        for (i32 f = 0; f < 120; f++) {
            const f32 before = away();
            Frames(1, M_2PI_F / 120);
            most = std::max(most, away() - before);
            nearest = std::min(nearest, away());
            farthest = std::max(farthest, away());
        }
        EXPECT_LT(most, 4.5f) << "240 units a second at 60 frames a second";
        EXPECT_LT(nearest, (f32)x) << "the wall held it in";
        EXPECT_GT(farthest, 100.0f) << "and let it go back";
        TearDown();
    }
}

// Whether the segment from a to b passes through the box from lo to hi.
bool SegmentMeetsBox(const f32 a[3], const f32 b[3], const f32 lo[3], const f32 hi[3]) {
    f32 enter = 0, leave = 1;
    for (i32 k = 0; k < 3; k++) {
        const f32 d = b[k] - a[k];
        if (fabsf(d) < 1e-6f) {
            if (a[k] < lo[k] || a[k] > hi[k]) return false;
            continue;
        }
        f32 t0 = (lo[k] - a[k]) / d, t1 = (hi[k] - a[k]) / d;
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0), leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

// A pillar behind him (or behind and aside) takes the camera's distance: it rises and looks down over
// his shoulder, so that a biter 60 ahead of him (a rat's middle, 10 above the floor) is never behind
// his figure's box from the eye; and while he turns beside the pillar its height moves smoothly.
TEST_F(CameraFollowTest, APillarBehindNeverHidesABiterAhead) {
    struct Case {
        i32 pillarX, pillarY;
    } cases[] = {{196, 256}, {170, 256}, {200, 280}, {206, 236}};
    for (const Case& c : cases) {
        SCOPED_TRACE("pillar at " + std::to_string(c.pillarX) + ", " + std::to_string(c.pillarY));
        Begin(256, "prism " + std::to_string(c.pillarX) + " " + std::to_string(c.pillarY) + " 24 8 0 320 { all pillar }\n");
        ASSERT_FALSE(HasFatalFailure());
        const Actor *cam = me->camera, *p = me->actor;
        EXPECT_LT(p->POS[0] - cam->POS[0], 90.0f) << "the pillar took some of its distance";
        const f32 eye[3] = {cam->POS[0], cam->POS[1], cam->POS[2]};
        const f32 biter[3] = {p->POS[0] + 60, p->POS[1], p->POS[2] + 10};
        const f32 lo[3] = {p->POS[0] - p->RAD, p->POS[1] - p->RAD, p->POS[2]};
        const f32 hi[3] = {p->POS[0] + p->RAD, p->POS[1] + p->RAD, p->POS[2] + p->HEIGHT};
        EXPECT_FALSE(SegmentMeetsBox(eye, biter, lo, hi)) << "eye at " << eye[0] << ", " << eye[1] << ", " << eye[2];
        EXPECT_GT(SightOverWarden(), p->HEIGHT) << "the middle of the view passes over him";
        f32 steepest = 0;
        for (i32 f = 0; f < 120; f++) {
            const f32 before = cam->POS[2];
            Frames(1, M_2PI_F / 120);
            steepest = std::max(steepest, fabsf(cam->POS[2] - before));
        }
        EXPECT_LT(steepest, 4.5f) << "its height moves 240 units a second at most";
        TearDown();
    }
}

// One press of raise lifts the eye a step; it stays up while he turns about and back, until middle.
TEST_F(CameraFollowTest, ARaisedEyeStaysUntilChanged) {
    Begin(256);
    ASSERT_FALSE(HasFatalFailure());
    const f32 low = me->camera->POS[2];
    Frames(1, 0, UC_RAISECAMERA);
    Frames(30, 0);
    const f32 high = me->camera->POS[2];
    EXPECT_NEAR(high - low, 24.0f, 0.5f);
    Frames(60, M_PI_F / 60);
    Frames(60, -M_PI_F / 60);
    EXPECT_NEAR(me->camera->POS[2], high, 0.5f) << "still raised after turning";
    Frames(1, 0, UC_MIDCAMERA);
    Frames(30, 0);
    EXPECT_NEAR(me->camera->POS[2], low, 0.5f);
}

}  // namespace
}  // namespace cinder
