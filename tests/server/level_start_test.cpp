// The server's level start on compiled maps with scripts of the test's own: the services that run at
// spawn see the whole world, and a pool that a script or the map fills refuses the spawns and joins
// that find no room instead of ending the program.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "core/console.h"
#include "game/game.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/loopback_session.h"
#include "support/server_world.h"

namespace cinder {
namespace {

const char* const kRoom = R"(
room 0 0 0 1024 512 256 { floor floortile ceiling ashceil walls stonewall }
actor 128 256 0 { key actortype startspot key angle 0 }
)";

// The room, 256 high, with an actor of the type on its floor.
std::string RoomWith(const char* actortype) {
    return std::string(kRoom) + "actor 512 256 0 { key actortype " + actortype + " }\n";
}

const char* const kScripts = R"(
.primitive expandActor 3
.primitive spawn 1
.global fits
.global tooTall
.global spawned

; Whether a box fits where the actor stands: one lower than the room, one taller.
.service prober 0
    SELF
    PUSHF 64.0
    PUSHF 16.0
    CALLD expandActor
    DPGI fits
    SELF
    PUSHF 1000.0
    PUSHF 16.0
    CALLD expandActor
    DPGI tooTall
    END

; Spawns until the spawn refuses: the run ends there.
.service filler 0
more:
    SELF
    CALLD spawn
    POP1
    INCG spawned
    JMP more
)";

class LevelStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A prober; a filler that spawns until the pool is full.
        world.extraMaps = {{"probe", RoomWith("prober")}, {"fill", RoomWith("filler")}};
        world.Start();
        ASSERT_EQ(world.LoadScripts({{"start.pcasm", kScripts}}), "");
        ASSERT_TRUE(world.LoadLevel(kRoom)) << ConsoleText();
        ASSERT_TRUE(loopback::StartSession());
        sv_Info.gameMode = 2;
        me = &p_Players[P_NodeIndex(net_ClientNode)];
        ClearConsole();
    }
    void TearDown() override {
        loopback::EndSession();
        world.Stop();
    }
    // The reason of each KICK the client was sent.
    static std::vector<std::string> Kicks() {
        std::vector<std::string> out;
        NetMsg m;
        while (NET_PopClientMsg(&m)) {
            if (m.size > 1 && m.data[0] == MSG_KICK) out.emplace_back((const char*)m.data + 1, m.size - 1);
            free(m.data);
        }
        for (std::string& s : out) s = s.c_str();
        return out;
    }
    static u32 Global(i32 i) { return pc_Globals[i]; }

    ServerWorld world;
    PlayerSlot* me = nullptr;
};

TEST_F(LevelStartTest, ASpawnServiceSeesTheWorld) {
    ASSERT_EQ(SV_SpawnServer("probe"), 1) << ConsoleText();
    EXPECT_EQ(Global(0), 1u) << "a box lower than the room fits";
    EXPECT_EQ(Global(1), 0u) << "a box taller than the room meets the ceiling";
}

// A script fills the pool at level start: the level runs, and a join finds no room for the player's
// actor (or, with one record left, for its camera): the client is told why, the server goes on.
TEST_F(LevelStartTest, AJoinIntoAFullPoolIsRefusedAndTheServerGoesOn) {
    SteppingClock clock;   // the second start's refusal is written as the first's
    for (i32 left : {0, 1}) {
        SCOPED_TRACE(left);
        ClearConsole();
        ASSERT_EQ(SV_SpawnServer("fill"), 1) << ConsoleText();
        EXPECT_EQ(a_actorsInUse.value, (f32)MAX_ACTORS);
        EXPECT_NE(ConsoleText().find("spawn: Ran out of actors"), std::string::npos) << ConsoleText();
        for (i32 i = 0; i < left; i++) A_RemoveActor(MAX_ACTORS - 1 - i);
        const f32 inUse = a_actorsInUse.value;
        Kicks();
        loopback::SendJoin();
        loopback::ServerFrame(world);
        EXPECT_FALSE(me->active);
        EXPECT_EQ(me->actor, nullptr);
        EXPECT_EQ(me->camera, nullptr);
        EXPECT_EQ(a_actorsInUse.value, inUse) << "nothing of the refused player is left";
        EXPECT_EQ(Kicks(), std::vector<std::string>{"Ran out of actors"});
        EXPECT_NE(ConsoleText().find("P_SpawnPlayer: Ran out of actors"), std::string::npos) << ConsoleText();
        EXPECT_EQ(sv_Active, 1);
        loopback::ServerFrame(world);
    }
}

}  // namespace
}  // namespace cinder
