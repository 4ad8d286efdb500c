// A level's services that ask for another level while it starts: the change waits for the next
// frame's command point instead of starting a level inside the one being started.
#include <gtest/gtest.h>
#include <string>
#include "core/console.h"
#include "net/net.h"
#include "server/server.h"
#include "sg_fixture.h"
#include "support/cinder_test.h"
#include "support/server_world.h"

namespace cinder {
namespace {

const char* const kChangingScripts = R"(
.primitive stuffCmd 1
.service common_pre 0
    PUSHS "t_change pre"
    CALLD stuffCmd
    END
.service common_post 0
    PUSHS "t_change post"
    CALLD stuffCmd
    END
.service default_pre 0
    END
.service default_post 0
    END
)";

bool g_starting = false;
std::string g_changes;   // each change with whether a level start was running when it ran

void ChangeCmd(i32 argc, char** argv) { g_changes += std::string(argc > 1 ? argv[1] : "") + (g_starting ? "!" : "") + " "; }
void StartCmd(i32, char**) {
    g_starting = true;
    SV_SpawnServer("world");
    g_starting = false;
}

TEST(LevelStartTest, ALevelChangeAskedForDuringTheStartWaitsForTheNextFrame) {
    ServerWorld world;
    world.Start();
    ASSERT_EQ(world.LoadScripts({{"change.pcasm", kChangingScripts}}), "");
    ASSERT_TRUE(world.LoadLevel(kSaveRoom)) << ConsoleText();
    ASSERT_NE(world.AddPlayer(), nullptr);
    sv_Info.serverNode = (u32)net_ClientNode;   // the server's own slot, as on a local game
    CON_AddCommand("t_change", ChangeCmd, CMD_FRAME);
    CON_AddCommand("t_start", StartCmd, CMD_FRAME);
    g_changes.clear();
    CON_StuffCmd("t_start", 0);   // typed: runs at the frame's command point, as "map" does
    ClearConsole();
    CON_RunFrameCommands();
    EXPECT_EQ(g_changes, "") << "nothing ran inside the start";
    EXPECT_NE(ConsoleText().find("t_change waits for the next frame: a level is starting\n"), std::string::npos)
        << ConsoleText();
    CON_RunFrameCommands();
    EXPECT_EQ(g_changes, "pre post ");
    world.Stop();
}

}  // namespace
}  // namespace cinder
