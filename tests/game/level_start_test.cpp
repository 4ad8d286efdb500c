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

// The default level services, empty: each test's scripts end with them.
const std::string kEmptyDefaults = R"(
.service default_pre 0
    END
.service default_post 0
    END
)";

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
    ASSERT_EQ(world.LoadScripts({{"change.pcasm", kChangingScripts + kEmptyDefaults}}), "");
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

// A level service that writes "in use, subactor, NC" into the flags of actors 1..19 (a.FLAGS =
// 0xA2000000): the spawns of the level's actors reclaim them, and the level starts.
const char* const kSubactorFlags = R"(
.service common_pre 1
    PSHIB 19
    DPLI 0
next:
    PSHID -1577058304   ; 0xA2000000
    EXLE 0
    DPMI FLAGS
    DJNZ 0 next
    END
.service common_post 0
    END
)";

TEST(LevelStartTest, SubactorFlagsAScriptWroteDoNotEndTheLevelStart) {
    ServerWorld world;
    world.Start();
    ASSERT_EQ(world.LoadScripts({{"flags.pcasm", kSubactorFlags + kEmptyDefaults}}), "");
    std::string room = "room 0 0 0 1024 512 256 { floor floortile ceiling ashceil walls stonewall }\n"
                       "actor 128 256 0 { key actortype startspot key angle 0 }\n"
                       "polyobj 950 300 0 { key actortype GenericPolyobj box 940 200 0 960 400 100 { all doorwood } }\n";
    for (i32 i = 0; i < 4; i++) room += "actor " + std::to_string(300 + 40 * i) + " 256 0 { key actortype nothing }\n";
    ASSERT_TRUE(world.LoadLevel(room.c_str())) << ConsoleText();
    ASSERT_NE(world.AddPlayer(), nullptr);
    sv_Info.serverNode = (u32)net_ClientNode;
    ClearConsole();
    ASSERT_EQ(SV_SpawnServer("world"), 1) << ConsoleText();
    EXPECT_NE(ConsoleText().find("A_RemoveActor: subactor 1 not found in parent"), std::string::npos) << ConsoleText();
    EXPECT_FALSE(A_GetActor(1)->FLAGS & AF_SUBACTOR);
    world.Stop();
}

}  // namespace
}  // namespace cinder
