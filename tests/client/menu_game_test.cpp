// The whole program in this process on the built sample game, its clock pinned, driven by keys pressed
// through the platform layer: the main menu at start-up starts the demo level from the skill menu,
// and hosts a game over UDP from the network menus, or joins one a server in another process hosts. The program's start-up is once per process, so
// each test runs alone (ctest runs every test alone).
#include <gtest/gtest.h>
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <strings.h>
#include "client/client.h"
#include "client/mnu_man.h"
#include "core/console.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/net.h"
#include "platform/platform.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/server_process.h"
#include "support/whole_program.h"

namespace {


using cinder::ServerProcess;
using cinder::program::Frames;

// A press and a release, with time for the menus' slides between keys.
void Press(SDL_Scancode sc) {
    for (bool down : {true, false}) {
        cinder::program::Key(sc, down);
        Frames(down ? 2 : 30);
    }
}

// The program with no game named on its command line.
bool StartProgram() {
    if (!cinder::program::Start({"-windowed", "-nosound"}, true)) return false;
    CON_StuffCmd("queueclear", 0);   // the attract loop would start demos behind the menus
    Frames(10);
    return true;
}

bool SkipUnlessAlone() { return !cinder::program::CannotStart().empty(); }

TEST(MenuGameTest, TheSkillMenuStartsTheDemoLevel) {
    if (SkipUnlessAlone()) GTEST_SKIP() << "needs the built game and a process of its own";
    ASSERT_TRUE(StartProgram());
    ASSERT_EQ(mnu_Current, &mnu_Main) << cinder::ConsoleText();
    Press(SDL_SCANCODE_RETURN);   // a new journey
    ASSERT_EQ(mnu_Current, &mnu_Skill);
    Press(SDL_SCANCODE_RETURN);   // the third skill, selected when the menu opens
    Frames(120);
    EXPECT_EQ(mnu_Current, nullptr);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_EQ(sv_Active, 1);
    EXPECT_EQ(strcasecmp(sv_Info.mapName, "demo"), 0) << sv_Info.mapName;
    EXPECT_EQ(CON_GetVariableValue("rule_skill"), 2);
    EXPECT_EQ(CON_GetVariableValue("rule_netgame"), 0);
}

// Over the attract loop's demo, whose recording has rules of its own: the journey starts at the skill
// the player picks, not the recording's.
TEST(MenuGameTest, TheSkillPickedOverThePlayingDemoIsTheGamesSkill) {
    if (SkipUnlessAlone()) GTEST_SKIP() << "needs the built game and a process of its own";
    ASSERT_TRUE(cinder::program::Start({"-windowed", "-nosound"}, true));
    for (i32 i = 0; i < 1500 && !(demo_Playing && cl_Active); i++) Frames(1);   // after the title
    ASSERT_TRUE(demo_Playing && cl_Active) << "the attract loop plays no demo\n" << cinder::ConsoleText();
    Frames(30);
    ASSERT_EQ(sv_Info.skill, 2) << "the recording's skill";
    ASSERT_EQ(mnu_Current, &mnu_Main) << cinder::ConsoleText();
    Press(SDL_SCANCODE_RETURN);   // a new journey
    ASSERT_EQ(mnu_Current, &mnu_Skill);
    Press(SDL_SCANCODE_UP);
    Press(SDL_SCANCODE_UP);
    Press(SDL_SCANCODE_RETURN);   // the first skill, the gentlest
    Frames(120);
    EXPECT_EQ(mnu_Current, nullptr);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_EQ(sv_Active, 1);
    EXPECT_EQ(demo_Playing, 0);
    EXPECT_EQ(strcasecmp(sv_Info.mapName, "demo"), 0) << sv_Info.mapName;
    EXPECT_EQ(sv_Info.skill, 0);
    EXPECT_EQ(CON_GetVariableValue("rule_skill"), 0);
    EXPECT_EQ(CON_GetVariableValue("rule_netgame"), 0);
}

TEST(MenuGameTest, TheNetworkMenusHostAGameOverUdp) {
    if (SkipUnlessAlone()) GTEST_SKIP() << "needs the built game and a process of its own";
    ASSERT_TRUE(StartProgram());
    CON_SetVariableValue("net_port", 0);   // a port of the system's choosing
    ASSERT_EQ(mnu_Current, &mnu_Main) << cinder::ConsoleText();
    Press(SDL_SCANCODE_DOWN);
    Press(SDL_SCANCODE_RETURN);   // gatherings: the protocols after the loopback
    ASSERT_EQ(mnu_Current, &mnu_Protocol);
    ASSERT_GE(mnu_Protocol.count, 1);
    EXPECT_STREQ(mnu_Protocol.items[0].label, "udp");
    Press(SDL_SCANCODE_RETURN);   // udp
    ASSERT_EQ(mnu_Current, &mnu_HostJoin);
    Press(SDL_SCANCODE_RETURN);   // host a gathering and play
    ASSERT_EQ(mnu_Current, &mnu_GameType);
    Press(SDL_SCANCODE_RETURN);   // free for all
    ASSERT_EQ(mnu_Current, &mnu_Host);
    EXPECT_FALSE(mnu_Host.items[0].flags & MIF_DISABLED) << mnu_Host.items[1].label;
    Press(SDL_SCANCODE_RETURN);   // begin
    Frames(180);
    EXPECT_EQ(mnu_Current, nullptr);
    EXPECT_EQ(net_Protocol, 1);
    EXPECT_EQ(sv_Active, 1) << cinder::ConsoleText();
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_EQ(strcasecmp(sv_Info.mapName, "demo"), 0) << sv_Info.mapName;
    EXPECT_EQ(CON_GetVariableValue("rule_netgame"), 1);
}

// A host's timed match, alone: at its end the host's use ends it for everyone, and the host, whose
// server ended with it, is back at the main menu with the title and the demos behind it, as a
// guest is. Its server left running kept the demos from playing: a grey screen without a prompt.
TEST(MenuGameTest, AHostedMatchsEndTakesTheHostToTheMenuOverTheDemos) {
    if (SkipUnlessAlone()) GTEST_SKIP() << "needs the built game and a process of its own";
    ASSERT_TRUE(cinder::program::Start({"-windowed", "-nosound", "+net_port", "0", "+rule_netgame", "1",
                                        "+rule_scorelimit", "0", "+rule_timelimit", "0.05", "+listen", "demo"},
                                       true));
    Frames(120);
    ASSERT_EQ(sv_Active, 1) << cinder::ConsoleText();
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_EQ(mnu_Current, nullptr);
    for (i32 i = 0; i < 600 && sv_Info.levelState != 4; i++) Frames(1);
    ASSERT_EQ(sv_Info.levelState, 4) << "the three-second match did not end";
    Frames(150);   // use ends the match two seconds after its end
    Press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(cl_Active, 0u);
    EXPECT_EQ(sv_Active, 0) << "the host's server ends with the match";
    EXPECT_EQ(mnu_Current, &mnu_Main);
    for (i32 i = 0; i < 15 * 60 && !demo_Playing; i++) Frames(1);
    EXPECT_EQ(demo_Playing, 1) << "the attract demos play again";
    EXPECT_EQ(mnu_Current, &mnu_Main) << "behind the main menu";
}

TEST(MenuGameTest, TheNetworkMenusJoinAServerInAnotherProcess) {
    if (SkipUnlessAlone()) GTEST_SKIP() << "needs the built game and a process of its own";
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(StartProgram());
    CON_SetVariableValue("net_port", 0);
    CON_SetVariableString("net_hosts", ("127.0.0.1:" + std::to_string(server.port)).c_str());
    ASSERT_TRUE(server.WaitForLevel()) << "the server in the other process never started its level";
    Press(SDL_SCANCODE_DOWN);
    Press(SDL_SCANCODE_RETURN);   // gatherings
    Press(SDL_SCANCODE_RETURN);   // udp
    ASSERT_EQ(mnu_Current, &mnu_HostJoin);
    Press(SDL_SCANCODE_DOWN);
    Press(SDL_SCANCODE_RETURN);   // join a gathering: the sessions found
    ASSERT_EQ(mnu_Current, &mnu_Sessions);
    ASSERT_GE(mnu_Sessions.count, 1) << cinder::ConsoleText();
    EXPECT_STREQ(mnu_Sessions.items[0].label, "UNNAMED");
    Press(SDL_SCANCODE_RETURN);   // the first session
    ASSERT_EQ(mnu_Current, &mnu_Join);
    Press(SDL_SCANCODE_RETURN);   // begin
    for (i32 i = 0; i < 300 && !cl_Active; i++) Frames(1);
    EXPECT_EQ(mnu_Current, nullptr);
    EXPECT_EQ(sv_Active, 0);   // no server of its own: the other process is the server
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_EQ(strcasecmp(sv_Info.mapName, "demo"), 0) << sv_Info.mapName;
    // The host closes: the client says so and is back at the main menu, ready to search again. The
    // client plays on meanwhile, acknowledging what the host sends as it ends.
    kill(server.pid, SIGTERM);
    for (i32 i = 0; i < 1500 && cl_Active; i++) {
        Frames(1);
        usleep(2000);
    }
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
    EXPECT_EQ(cl_Active, 0u);
    EXPECT_EQ(mnu_Current, &mnu_Main);
    EXPECT_NE(cinder::ConsoleText().find("The host has ended the game"), std::string::npos) << cinder::ConsoleText();
    EXPECT_TRUE(net_ProtocolOpen);
}

}  // namespace
