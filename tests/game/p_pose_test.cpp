// The warden's animations follow his height: crouched he shows the crouched twins (whose pictures
// hang from half the crouched height, so he stays on the floor), risen the standing ones, and
// crouching or rising in the middle of one goes on at the same frame.
#include <gtest/gtest.h>
#include <string>
#include "game/game.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "support/server_world.h"

namespace cinder {
namespace {

constexpr u32 kAttack = 0x2;

class PlayerPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.frameTime = 1.0f / 60;
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel("room 0 0 0 1024 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
                                    "actor 100 256 0 { key actortype startspot key fromlevel start key angle 0 }\n"))
            << ConsoleText();
        CON_SetVariableValue("rule_monsters", 0);
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        faults = pc_FaultCount;
        Frames(30, 0, 0);
    }
    void TearDown() override {
        EXPECT_EQ(pc_FaultCount, faults) << "script faults: " << ConsoleText();
        world.Stop();
    }
    void Frames(i32 n, f32 forward, f32 vertical, u32 flags = 0) {
        for (i32 i = 0; i < n; i++) {
            me->cmdForward = forward;
            me->cmdVertical = vertical;
            me->cmdFlags = flags;
            world.Step();
        }
    }
    // The index of the animation named, to compare with the one he shows.
    static i32 Anim(const char* name) {
        const i32 i = SEQ_FindAnim(name);
        EXPECT_GE(i, 0) << name;
        return i;
    }
    i32 Shown() const { return me->actor->anim; }
    i32 FrameOffset() const { return me->actor->STATE - SEQ_AnimFirstFrame(me->actor->anim); }

    ServerWorld world;
    PlayerSlot* me = nullptr;
    i32 faults = 0;
};

TEST_F(PlayerPoseTest, CrouchedHeShowsTheCrouchedTwins) {
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        f32 forward, vertical;
        const char* shown;
        f32 height;
    } steps[] = {
        {0, -1, "figure_crouch", 32},   {150, -1, "figure_crouch_walk", 32}, {150, 0, "figure_walk", 56},
        {0, 0, "figure_stand", 56},     {0, -1, "figure_crouch", 32},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.shown));
        Frames(20, s.forward, s.vertical);
        EXPECT_EQ(Shown(), Anim(s.shown));
        EXPECT_FLOAT_EQ(me->actor->HEIGHT, s.height);
    }
    Frames(1, 0, -1, kAttack);
    EXPECT_EQ(Shown(), Anim("figure_crouch_swing")) << "a crouched swing";
    Frames(30, 0, -1);
    EXPECT_EQ(Shown(), Anim("figure_crouch")) << "and crouched again after it";
}

// Rising in the middle of the crouched walk and crouching again: the step goes on where it was.
TEST_F(PlayerPoseTest, CrouchingMidWalkKeepsTheStep) {
    ASSERT_FALSE(HasFatalFailure());
    Frames(14, 150, 0);   // into the walk's second frame
    ASSERT_EQ(Shown(), Anim("figure_walk"));
    const i32 at = FrameOffset();
    ASSERT_GT(at, 0);
    Frames(1, 150, -1);
    EXPECT_EQ(Shown(), Anim("figure_crouch_walk"));
    EXPECT_EQ(FrameOffset(), at);
    Frames(1, 150, 0);
    EXPECT_EQ(Shown(), Anim("figure_walk"));
    EXPECT_EQ(FrameOffset(), at);
}

}  // namespace
}  // namespace cinder
