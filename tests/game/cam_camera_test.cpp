// Camera actors: the engine's placement at the player's eyes, the camera service with its raw words,
// the raise button seen once, a lost target restored, and the client's view camera.
#include <gtest/gtest.h>
#include <vector>
#include "client/client.h"
#include "game/game.h"
#include "p_scripts.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "support/cinder_test.h"
#include "support/server_world.h"

namespace cinder {
namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_EQ(world.LoadScripts({{"players.pcasm", kPlayerScripts}}), "");
        player = world.AddPlayer();
        ASSERT_NE(player->camera, nullptr);
    }
    void TearDown() override {
        // Whatever the script did, the camera targets an actor in use.
        if (player->camera) {
            const i32 t = player->camera->TARGET;
            ASSERT_TRUE(t >= 0 && t < MAX_ACTORS);
            EXPECT_TRUE(A_GetActor(t)->FLAGS & AF_INUSE);
        }
        world.Stop();
    }
    ServerWorld world;
    PlayerSlot* player = nullptr;
};

TEST_F(CameraTest, TheEngineCameraSitsAtTheEyesWithoutTheScript) {
    Actor* a = player->actor;
    const f32 at[3] = {0, 0, 0};
    A_SetActorPos(A_ActorIndex(a), at);
    a->ORI0 = 1.0f;
    a->ORI1 = 0.2f;
    a->ORI2 = 0.3f;
    player->playerFlags = 1;
    CAM_UpdatePositions();
    const Actor* c = player->camera;
    EXPECT_EQ(c->POS[0], 0);
    EXPECT_EQ(c->POS[1], 0);
    EXPECT_EQ(c->POS[2], 96);
    EXPECT_EQ(c->ORI0, 1.0f - 1.5707964f);
    EXPECT_EQ(c->ORI1, 0.2f + 1.5707964f);
    EXPECT_EQ(c->ORI2, 0.3f);
    EXPECT_EQ(G(G_CAMRUNS), 0u);
}

TEST_F(CameraTest, TheServiceGetsRawWordsAndTheRaiseButtonOnce) {
    // Words that are denormal or NaN as floats still travel bit for bit.
    const u32 flags = 0x00000006, buttons = 0x11000005;
    player->playerFlags = flags;
    player->rawButtons = buttons | 0x2000000;
    CAM_UpdatePositions();
    EXPECT_EQ(G(G_CAMRUNS), 1u);
    EXPECT_EQ(G(G_CAMFLAGS), flags);
    EXPECT_EQ(GF(G_CAMLOOK), 1.0f);
    EXPECT_EQ(G(G_CAMBUTTONS), buttons | 0x2000000);
    EXPECT_EQ(player->playerFlags, flags);
    EXPECT_EQ(player->rawButtons, 0x10000005u);
    EXPECT_EQ(player->cameraDistance, 385);
    CAM_UpdatePositions();
    EXPECT_EQ(G(G_CAMBUTTONS), 0x10000005u);
    EXPECT_EQ(player->cameraDistance, 386);

    player->playerFlags = 0x7FC00000 | 0x10;   // a quiet NaN pattern with bit 0 clear
    CAM_UpdatePositions();
    EXPECT_EQ(player->playerFlags, 0x7FC00010u);
}

TEST_F(CameraTest, ALostTargetGoesBackToThePlayer) {
    const i32 me = A_ActorIndex(player->actor);
    pc_Globals[G_DROPTARGET] = 1;
    CAM_UpdatePositions();
    EXPECT_EQ(player->camera->TARGET, me);
    pc_Globals[G_DROPTARGET] = 0;
    // A target out of the pool, or one that is free, goes back as well.
    for (i32 t : {600, -7, 300}) {
        player->camera->TARGET = t;
        CAM_UpdatePositions();
        EXPECT_EQ(player->camera->TARGET, me) << t;
    }
    const i32 other = A_SpawnActor(0, 0, 0, 0, 0, 0);
    player->camera->TARGET = other;
    CAM_UpdatePositions();
    EXPECT_EQ(player->camera->TARGET, other);
}

// A peer's drop reaches the removal from the network: a bad reference is forgotten, never fatal.
TEST_F(CameraTest, RemovingABadCameraReferenceForgetsIt) {
    Actor stray{};
    PlayerSlot s{};
    s.camera = &stray;
    EXPECT_EQ(FatalMessage([&] { CAM_Remove(&s); }), "");
    EXPECT_EQ(s.camera, nullptr);
    CAM_Remove(player);
    EXPECT_EQ(player->camera, nullptr);
}

TEST_F(CameraTest, TheClientViewsFromTheFirstCameraCopyAndDropsOneThatStopsBeingIt) {
    std::vector<ClientActor> copies(MAX_ACTORS);
    ClientActor* saved = cl_Actors;
    cl_Actors = copies.data();
    EXPECT_EQ(CAM_FindViewCamera(), 0);
    copies[9].flags = AF_INUSE | AF_CAMERA;
    copies[9].origin[2] = 50;
    copies[9].angles[0] = 0.5f;
    copies[30].flags = AF_INUSE | AF_CAMERA;
    copies[30].origin[2] = 70;
    EXPECT_EQ(CAM_FindViewCamera(), 1);
    EXPECT_EQ(rv_ViewOrigin[2], 50);
    EXPECT_EQ(rv_ViewYaw, 0.5f);
    copies[9].flags = AF_INUSE;
    EXPECT_EQ(CAM_FindViewCamera(), 1);
    EXPECT_EQ(rv_ViewOrigin[2], 70);
    copies[30].flags = 0;
    EXPECT_EQ(CAM_FindViewCamera(), 0);
    cl_Actors = saved;
}

}  // namespace
}  // namespace cinder
