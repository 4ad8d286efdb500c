// The whole server step on a compiled level with the sample game's scripts: a player walks, turns,
// jumps onto a step, opens a door by touching it and stops at a wall, with its camera following and
// the world's own actors thinking; the same inputs give the same actor records.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "core/common.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/input.h"
#include "support/cinder_test.h"
#include "support/server_world.h"

namespace cinder {
namespace {

// A hall whose east part is a raised step 32 high; a door across the step; a light and a figure.
const char* const kHall = R"(
room 0 0 0 1024 512 256 { floor floortile ceiling ashceil walls stonewall }
box 400 0 0 1024 512 32 { all step }
actor 128 256 0 { key actortype startspot key angle 0 }
actor 200 420 128 { key actortype RotatingLight }
actor 200 80 0 { key actortype PatrolFigure }
polyobj 820 256 32 { key actortype Door key depth 150 box 800 0 32 840 512 176 { all doorwood } }
)";

// The forward axis as the input layer fills it at the default in_ForwardSpeed: units per second.
constexpr f32 kWalk = 100;

class ServerStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(kHall)) << ConsoleText();
        player = world.AddPlayer();
        ASSERT_NE(player, nullptr);
        me = player->actor;
    }
    void TearDown() override { world.Stop(); }

    // Runs frames with the command until done says so or the frames run out; returns the frames run.
    template <class Done>
    i32 Run(f32 forward, i32 maxFrames, Done done) {
        player->cmdForward = forward;
        for (i32 f = 0; f < maxFrames; f++) {
            if (done()) return f;
            world.Step();
        }
        return maxFrames;
    }
    Actor* Find(u32 flag) {
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = A_GetActor(i);
            if ((a->FLAGS & AF_INUSE) && (a->FLAGS & flag) && a != me) return a;
        }
        return nullptr;
    }
    bool OnGround() const { return me->FLAGS2 & AF2_ONGROUND; }

    ServerWorld world;
    PlayerSlot* player = nullptr;
    Actor* me = nullptr;
};


TEST_F(ServerStepTest, ThePlayerWalksJumpsOpensTheDoorAndStopsAtTheWall) {
    EXPECT_EQ(me->POS[0], 128);
    EXPECT_EQ(me->RAD, 16);
    Actor* door = Find(AF_POLYOBJ);
    ASSERT_NE(door, nullptr);
    const f32 doorZ = door->POS[2];

    // Settle on the floor, then walk east until the step stops us.
    Run(0, 120, [&] { return OnGround(); });
    ASSERT_TRUE(OnGround());
    EXPECT_NEAR(me->POS[2], 0.25f, 1e-3f);
    f32 lastX = me->POS[0];
    i32 stuck = 0;
    Run(kWalk, 600, [&] {
        stuck = me->POS[0] - lastX < 0.01f ? stuck + 1 : 0;
        lastX = me->POS[0];
        return stuck > 5;
    });
    EXPECT_NEAR(me->POS[0], 400 - 16, 1.5f);
    EXPECT_LT(me->POS[2], 1);

    // A turn: the yaw delta turns the actor and the run follows the new yaw.
    player->cmdYawDelta = 0.5f;
    world.Step();
    player->cmdYawDelta = -0.5f;
    world.Step();
    player->cmdYawDelta = 0;
    EXPECT_NEAR(me->ORI0, 0, 1e-6f);

    // Jump onto the step and walk on to the door.
    player->cmdFlags = PCF_JUMP;
    world.Step();
    player->cmdFlags = 0;
    world.Step(3);
    EXPECT_GT(me->POS[2], 5);
    Run(kWalk, 240, [&] { return OnGround() && me->POS[2] > 30; });
    EXPECT_NEAR(me->POS[2], 32.25f, 1e-2f);
    EXPECT_GT(me->POS[0], 400);

    // Touching the door opens it: it sinks into the floor; the player walks over it to the east wall.
    Run(kWalk, 600, [&] { return door->POS[2] < doorZ - 145; });
    EXPECT_LT(door->POS[2], doorZ - 145);
    lastX = me->POS[0];
    stuck = 0;
    Run(kWalk, 900, [&] {
        stuck = me->POS[0] - lastX < 0.01f ? stuck + 1 : 0;
        lastX = me->POS[0];
        return stuck > 5;
    });
    EXPECT_NEAR(me->POS[0], 1024 - 16, 1.5f);
    EXPECT_NEAR(door->POS[2], doorZ - 150, 1e-3f);

    // The camera: 112 behind and 48 above his chest (its box's middle), looking down past him at the
    // point 96 ahead of his chest.
    Run(0, 10, [] { return false; });
    const Actor* cam = player->camera;
    EXPECT_NEAR(cam->POS[0], me->POS[0] - 112 * cosf(me->ORI0), 0.05f);
    EXPECT_NEAR(cam->POS[1], me->POS[1] - 112 * sinf(me->ORI0), 0.05f);
    EXPECT_NEAR(cam->POS[2], me->POS[2] + 40 - 6 + 48, 0.05f);
    EXPECT_FLOAT_EQ(cam->ORI0, me->ORI0 - 1.5707964f);
    EXPECT_NEAR(cam->ORI1, 1.5707964f - atan2f(48, 113 + 96), 1e-4f);
    EXPECT_EQ(cam->TARGET, A_ActorIndex(me));
}

TEST_F(ServerStepTest, TheWorldsActorsThinkOnTheirOwn) {
    Actor* light = Find(AF_LIGHT);
    ASSERT_NE(light, nullptr);
    Actor* figure = nullptr;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = A_GetActor(i);
        if ((a->FLAGS & AF_INUSE) && (a->FLAGS & AF_SOLID) && !(a->FLAGS & (AF_PLAYER | AF_POLYOBJ))) figure = a;
    }
    ASSERT_NE(figure, nullptr);
    const f32 x0 = figure->POS[0];
    world.Step(60);
    EXPECT_GT(light->ORI0, 1.0f);
    EXPECT_GT(std::fabs(figure->POS[0] - x0), 50);
    world.Step(150);
    // It turned back at least once and stays in the hall.
    EXPECT_GT(figure->POS[0], 0);
    EXPECT_LT(figure->POS[0], 400);
}

TEST_F(ServerStepTest, AnActorWithoutAScriptStillAnimates) {
    const i32 a = A_SpawnActor(300, 256, 0, 0, 0, 0);
    const i32 walk = SEQ_FindAnim("figure_walk");
    ASSERT_GE(walk, 0);
    SEQ_SetState(a, walk);
    const i32 first = A_GetActor(a)->STATE;
    i32 changes = 0, last = first;
    for (i32 f = 0; f < 120; f++) {
        world.Step();
        changes += A_GetActor(a)->STATE != last ? 1 : 0;
        last = A_GetActor(a)->STATE;
    }
    EXPECT_EQ(A_GetActor(a)->scriptOffset, 0);
    EXPECT_GT(changes, 2);
}

// The command's axes as the player's script reads them: speeds in units per second along and to
// the right of the yaw, and the angle delta (the turn keys and the mouse) turning the actor.
TEST_F(ServerStepTest, TheAxesRunStrafeAndTurnThePlayerAtTheirSpeeds) {
    Run(0, 120, [&] { return OnGround(); });
    ASSERT_TRUE(OnGround());
    const struct {
        f32 forward, sideways, angleDelta;
        f32 yaw, velX, velY;
    } cases[] = {
        {kWalk, 0, 0, 0, kWalk, 0},
        {-kWalk, 0, 0, 0, -kWalk, 0},
        {0, kWalk, 0, 0, 0, -kWalk},                              // strafe right
        {0, -kWalk, 0, 0, 0, kWalk},                              // strafe left
        {kWalk, 0, 1.5707964f, 1.5707964f, 0, kWalk},             // a quarter turn left, then north
        {kWalk, kWalk, 0, 0, kWalk, -kWalk},
    };
    for (const auto& c : cases) {
        me->ORI0 = 0;
        player->cmdForward = c.forward;
        player->cmdSideways = c.sideways;
        player->cmdAngleDelta = c.angleDelta;
        world.Step();
        EXPECT_NEAR(me->ORI0, c.yaw, 1e-6f) << c.forward << " " << c.sideways;
        EXPECT_NEAR(me->VEL[0], c.velX, 0.01f) << c.forward << " " << c.sideways;
        EXPECT_NEAR(me->VEL[1], c.velY, 0.01f) << c.forward << " " << c.sideways;
        player->cmdForward = player->cmdSideways = player->cmdAngleDelta = 0;
        world.Step(30);   // stopped and back on the ground before the next case
    }
}

TEST_F(ServerStepTest, TheSameInputsGiveTheSameActorsByteForByte) {
    auto script = [&] {
        std::vector<u8> out;
        for (i32 f = 0; f < 400; f++) {
            player->cmdForward = f < 300 ? kWalk : 0.0f;
            player->cmdYawDelta = f % 50 == 10 ? 0.3f : f % 50 == 30 ? -0.3f : 0.0f;
            player->cmdFlags = f % 60 == 59 ? (u32)PCF_JUMP : 0u;
            world.Step();
        }
        return world.ActorBytes();
    };
    const std::vector<u8> first = script();
    world.Stop();
    world.Start();
    ASSERT_TRUE(world.LoadSampleScripts());
    ASSERT_TRUE(world.LoadLevel(kHall));
    player = world.AddPlayer();
    me = player->actor;
    EXPECT_EQ(script(), first);
}

}  // namespace
}  // namespace cinder
