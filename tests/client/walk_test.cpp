// The whole program in this process on the built sample game, its clock pinned: the first run's
// default keys, pressed through the platform layer, walk, turn, jump and strafe the player over the
// loopback; the camera follows; the screenshot at the end is the same every run; the keys are saved.
// The program's start-up is once per process, so this runs alone (ctest runs every test alone).
#include <gtest/gtest.h>
#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "platform/platform.h"
#include "render/render.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {


using cinder::program::Frames;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(WalkTest, DefaultKeysWalkThePlayerAndTheScreenshotRepeats) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cinder::program::Start({"-windowed", "-nosound"}, true));
    const std::string dir = std::filesystem::current_path().string();   // the game's copy
    Frames(5);
    M_SetRandomIndex(0);
    CON_StuffCmd("killmenu", 0);   // the main menu opens at start-up and would take the keys
    CON_StuffCmd("map demo", 0);
    Frames(60);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    const i32 me = P_FindConsolePlayer();
    ASSERT_GE(me, 0);
    Actor* player = p_Players[me].actor;
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(CAM_FindViewCamera());
    const f32 start[3] = {player->POS[0], player->POS[1], player->POS[2]};
    const f32 view0[3] = {rv_ViewOrigin[0], rv_ViewOrigin[1], rv_ViewOrigin[2]};
    // The start spot is 96 units from the hall's west wall, facing east: the camera, which would
    // sit 112 behind, outside the hall, stops inside it short of the wall, above the warden's chest.
    EXPECT_GT(view0[0], 5);
    EXPECT_LT(view0[0], player->POS[0] - 60);
    EXPECT_NEAR(view0[1], player->POS[1], 0.5f);
    EXPECT_GT(view0[2], player->POS[2] + 56);

    // Each default key reaches the server as its button while held, and forward walks the player.
    PlayerSlot& slot = p_Players[me];
    struct Key {
        SDL_Scancode sc;
        u32 button;
        i32 frames;
    } keys[] = {
        {SDL_SCANCODE_UP, UC_FORWARD, 40},
        {SDL_SCANCODE_LEFT, UC_TURNLEFT, 20},
        {SDL_SCANCODE_COMMA, UC_STRAFELEFT, 20},
        {SDL_SCANCODE_SLASH, UC_JUMP, 6},
    };
    for (const Key& k : keys) {
        const f32 before[3] = {player->POS[0], player->POS[1], player->POS[2]};
        const f32 yaw = player->ORI0;
        cinder::program::Key(k.sc, true);
        Frames(k.frames);
        EXPECT_TRUE(slot.rawButtons & k.button) << "scan code " << k.sc;
        if (k.button == UC_TURNLEFT) {
            EXPECT_GT(slot.cmdAngleDelta, 0);
            EXPECT_GT(player->ORI0, yaw + 0.5f) << "20 frames at 160 degrees a second turn the player";
        } else if (k.button == UC_STRAFELEFT) {
            EXPECT_LT(slot.cmdSideways, 0);
            const f32 left = -sinf(yaw) * (player->POS[0] - before[0]) + cosf(yaw) * (player->POS[1] - before[1]);
            EXPECT_GT(left, 20) << "a third of a second at 100 units a second to the left";
        } else if (k.button == UC_JUMP) {
            EXPECT_GT(player->POS[2], before[2] + 1) << "the jump lifted the player";
        } else if (k.button == UC_FORWARD) {
            // The forward axis is the speed itself: 100 units a second, no more.
            EXPECT_GT(hypotf(player->POS[0] - start[0], player->POS[1] - start[1]), 20);
            EXPECT_LE(hypotf(player->POS[0] - start[0], player->POS[1] - start[1]), 100.0f * k.frames / 60 + 1);
        }
        cinder::program::Key(k.sc, false);
        Frames(2);
        EXPECT_FALSE(slot.rawButtons & k.button) << "scan code " << k.sc;
    }
    Frames(60);
    // The camera follows: the view moved with the player, and the client's camera record is the
    // server's camera to the wire's rounding.
    ASSERT_TRUE(CAM_FindViewCamera());
    EXPECT_GT(hypotf(rv_ViewOrigin[0] - view0[0], rv_ViewOrigin[1] - view0[1]), 20);
    Actor* camera = slot.camera;
    ASSERT_NE(camera, nullptr);
    const ClientActor& seen = cl_Actors[A_ActorIndex(camera)];
    for (i32 k = 0; k < 3; k++) EXPECT_NEAR(seen.origin[k], camera->POS[k], 0.5f) << k;

    CON_StuffCmd("screenshot", 0);
    Frames(3);
    const std::string shot = ReadFile(dir + "/SHOT00.pcx");
    ASSERT_FALSE(shot.empty()) << cinder::ConsoleText();
    if (const char* keep = getenv("CINDER_WALK_SHOT")) std::ofstream(keep, std::ios::binary) << shot;

    HOST_Shutdown();
    const std::string saved = ReadFile(dir + "/userdef.cfg");
    for (const char* line : {"bind UPARROW +forward\n", "bind LEFTARROW +turnleft\n", "bind / +jump\n",
                             "bind , +strafeleft\n", "bind z showscore\n", "mouse1 +attack\n", "joy4 nextitem\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
    cinder::RestoreWorkingDir();
    std::filesystem::remove_all(dir);
}

}  // namespace
