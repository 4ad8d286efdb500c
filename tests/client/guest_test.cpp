// The whole program in this process as the guest of a gathering a dedicated server in another
// process hosts: its status bar and journal show the weapons' icons and pictures, asked of the
// scripts of its own pack, and its console carries no script fault. The program's start-up is once
// per process, so this runs alone (ctest runs every test alone).
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>
#include <string>
#include "client/cl_stat.h"
#include "client/client.h"
#include "core/console.h"
#include "host/host.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/server_process.h"
#include "support/whole_program.h"

namespace {

using cinder::program::Frames;

void Press(SDL_Scancode sc) {
    for (bool down : {true, false}) {
        cinder::program::Key(sc, down);
        Frames(down ? 2 : 20);
    }
}

TEST(GuestTest, AGuestSeesItsWeaponIconsAndTheJournalsPictures) {
    if (!cinder::program::CannotStart().empty()) GTEST_SKIP() << "needs the built game and a process of its own";
    cinder::ServerProcess server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(cinder::program::Start({"-windowed", "-nosound"}, true));
    CON_StuffCmd("queueclear", 0);   // no attract demo behind the game
    CON_SetVariableValue("net_port", 0);
    CON_SetVariableString("net_hosts", ("127.0.0.1:" + std::to_string(server.port)).c_str());
    ASSERT_TRUE(server.WaitForLevel()) << "the server in the other process never started its level";
    CON_StuffCmd("join 0", 0);
    // The warden's three weapons reach the status bar with the host's first status.
    for (i32 i = 0; i < 3000 && !(cl_Active && cl_Status && cl_Status->weaponCount == 3); i++) {
        Frames(1);
        usleep(2000);
    }
    ASSERT_EQ(sv_Active, 0) << "the host is the other process";
    ASSERT_TRUE(cl_Active && cl_Status) << cinder::ConsoleText();
    ASSERT_EQ(cl_Status->weaponCount, 3) << cinder::ConsoleText();
    for (i32 k = 0; k < 3; k++) {
        i32 frame = -1;
        EXPECT_NE(SB_IconPicture("TranslateWeaponToInvAnim", cl_Status->weapons[k].id, &frame), nullptr) << k;
        EXPECT_NE(SB_IconPicture("TranslateWeaponToPDDAnim", cl_Status->weapons[k].id, &frame), nullptr) << k;
    }
    // The corner list and every page of the journal drawn, frame after frame.
    cinder::ClearConsole();
    Press(SDL_SCANCODE_LEFTBRACKET);
    Frames(30);
    Press(SDL_SCANCODE_GRAVE);
    for (i32 page = 0; page < 8; page++) {
        Frames(10);
        Press(SDL_SCANCODE_TAB);
    }
    Press(SDL_SCANCODE_GRAVE);
    Frames(30);
    const std::string text = cinder::ConsoleText();
    EXPECT_EQ(text.find("PC_Parse"), std::string::npos) << text;
    EXPECT_EQ(text.find("not found"), std::string::npos) << text;
    HOST_Shutdown();
    cinder::RestoreWorkingDir();
}

}  // namespace
