// The sample game's warden and the rise command, headless on the built scripts: the vertical axis
// held up (D by default, "Rise" in Configure Keys) does what the row says, as the crouch below it
// does.
#include <gtest/gtest.h>
#include <algorithm>
#include "game/game.h"
#include "host/input.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "support/server_world.h"

namespace cinder {
namespace {

constexpr f32 kUp = 80;   // what the held key sends (in_VerticalSpeed's default)
constexpr const char* kHall = "room 0 0 0 1024 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
                              "actor 128 256 0 { key actortype startspot key fromlevel start key angle 0 }\n";

class RiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(kHall)) << ConsoleText();
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        faults = pc_FaultCount;
        world.Step(30);   // standing on the floor
    }
    void TearDown() override {
        EXPECT_EQ(pc_FaultCount, faults) << "script faults: " << ConsoleText();
        world.Stop();
    }
    // Frames of a player holding the vertical axis (and the buttons given).
    void Hold(f32 vertical, u32 flags, i32 frames) {
        for (i32 f = 0; f < frames; f++) {
            me->cmdVertical = vertical;
            me->cmdFlags = flags;
            world.Step();
        }
    }
    ServerWorld world;
    PlayerSlot* me = nullptr;
    i32 faults = 0;
};

// Held up it lifts him off the floor as the jump does; held down he crouches and stays on it.
TEST_F(RiseTest, RisingLeapsAsTheJumpDoes) {
    const struct {
        const char* what;
        f32 vertical;
        u32 flags;
        bool leaves;
    } cases[] = {{"standing", 0, 0, false},
                 {"rise", kUp, 0, true},
                 {"jump", 0, PCF_JUMP, true},
                 {"crouch", -kUp, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Hold(0, 0, 60);
        const f32 floor = me->actor->POS[2];
        f32 highest = floor;
        for (i32 f = 0; f < 20; f++) {
            Hold(c.vertical, c.flags, 1);
            highest = std::max(highest, me->actor->POS[2]);
        }
        if (c.leaves) EXPECT_GT(highest, floor + 16);
        else EXPECT_LT(highest, floor + 1);
    }
}

// Fallen, he is told "Attack or use: rise."; two seconds on, rising brings him back as they do.
TEST_F(RiseTest, AFallenWardenRisesWithIt) {
    me->actor->HEALTH = 0;
    Hold(0, 0, 150);
    ASSERT_LE(me->actor->HEALTH, 0) << "he lies until a key raises him";
    Hold(kUp, 0, 2);
    EXPECT_EQ(me->actor->HEALTH, 100);
}

}  // namespace
}  // namespace cinder
