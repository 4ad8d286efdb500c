// The sample game's third-person camera on a compiled room with the real traces: a wall behind the
// warden brings it in over his head, turning beside walls moves it smoothly, it looks past him at
// what lies ahead, and a raised eye stays raised.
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
    // A room 512 x 512 x 320 with the warden's start at (x, 256) facing east.
    void Begin(i32 x) {
        world.frameTime = 1.0f / 60;
        world.Start();
        running = true;
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        const std::string map = "room 0 0 0 512 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
                                "actor " + std::to_string(x) + " 256 0 { key actortype startspot key fromlevel start key angle 0 }\n";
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
