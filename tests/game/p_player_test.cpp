// Players and teams: spawning and removing a player's actor, the command pass through the p_Cmd
// variables, the slot queries and the four teams.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "client/client.h"
#include "core/console.h"
#include "game/game.h"
#include "net/net.h"
#include "p_scripts.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "support/server_world.h"

namespace cinder {
namespace {

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_EQ(world.LoadScripts({{"players.pcasm", kPlayerScripts}}), "");
        ClearConsole();
    }
    void TearDown() override {
        // A player's actor is in use and carries its slot's complement; so does its camera's target.
        for (i32 i = 0; i < MAX_PLAYERS; i++) {
            const PlayerSlot& s = p_Players[i];
            if (!s.actor) continue;
            EXPECT_TRUE(s.actor->FLAGS & AF_INUSE) << i;
            EXPECT_TRUE(s.actor->FLAGS & AF_PLAYER) << i;
            EXPECT_EQ(s.actor->owner, ~i);
        }
        world.Stop();
    }
    ServerWorld world;
};

TEST_F(PlayerTest, ASpawnedPlayerGetsItsActorAndCameraAndTheScriptSeesNoOwnerYet) {
    PlayerSlot* s = world.AddPlayer();
    ASSERT_NE(s->actor, nullptr);
    ASSERT_NE(s->camera, nullptr);
    EXPECT_EQ(G(G_SPAWNS), 1u);
    EXPECT_EQ((i32)G(G_SPAWNOWNER), -1);
    EXPECT_EQ(s->actor->owner, ~0);
    EXPECT_EQ(s->camera->TARGET, A_ActorIndex(s->actor));
    EXPECT_TRUE(s->camera->FLAGS & AF_CAMERA);
    EXPECT_EQ(s->camera->POS[2], s->actor->POS[2] + 512);
    EXPECT_EQ(s->cameraDistance, 384);
    EXPECT_EQ(a_actorsInUse.value, 2);

    // Leaving takes both away and runs the leave service.
    P_RemoveNode(s->node);
    EXPECT_EQ(s->actor, nullptr);
    EXPECT_EQ(s->camera, nullptr);
    EXPECT_EQ(G(G_LEAVES), 1u);
    EXPECT_EQ(a_actorsInUse.value, 0);
    EXPECT_EQ(FatalMessage([] { P_SpawnPlayer(nullptr); }), "P_SpawnPlayer:  NULL player\n");
    EXPECT_EQ(FatalMessage([] { P_RemovePlayer(nullptr); }), "P_RemovePlayer:  NULL player\n");
}

TEST_F(PlayerTest, AnImpulseActsOnceAndTheOtherAxesRepeat) {
    PlayerSlot* s = world.AddPlayer();
    // The server's own slot is skipped, also when it is active.
    P_AddSlot(99, 1, 1);
    p_Players[1].active = 1;
    s->cmdImpulse = 7;
    s->cmdForward = 0.5f;
    // A flag word above 2^24 reaches the script rounded to a float.
    s->cmdFlags = 0x1000001;
    world.Step();
    EXPECT_EQ(G(G_THINKS), 1u);
    EXPECT_EQ(GF(G_IMPULSE), 7.0f);
    EXPECT_EQ(GF(G_FORWARD), 0.5f);
    EXPECT_EQ(GF(G_FLAGS), 16777216.0f);
    EXPECT_EQ(s->cmdImpulse, 0);
    world.Step();
    EXPECT_EQ(G(G_THINKS), 2u);
    EXPECT_EQ(GF(G_IMPULSE), 0.0f);
    EXPECT_EQ(GF(G_FORWARD), 0.5f);
    EXPECT_EQ(p_Players[1].actor, nullptr);
}

TEST_F(PlayerTest, TheConsolePlayerIsTheLocalNodesSlotOnly) {
    P_AddSlot(5, 0, 0);
    P_AddSlot(1, 1, 0);
    EXPECT_EQ(P_ConsolePlayer(), 1);
    // In use or not, the node decides.
    p_Players[1].inUse = 0;
    EXPECT_EQ(P_ConsolePlayer(), 1);
    // Without a local client no slot answers, also one never cleared (node 0).
    p_Players[3].node = 0;
    net_ClientNode = 0;
    EXPECT_EQ(FatalMessage([] { P_ConsolePlayer(); }), "No console player\n");
    net_ClientNode = 7;
    EXPECT_EQ(FatalMessage([] { P_ConsolePlayer(); }), "No console player\n");
    EXPECT_EQ(FatalMessage([] { P_NodeIndex(7); }), "Node 7 not found in lookup\n");
}

TEST_F(PlayerTest, SlotQueriesSkipTheServersSlot) {
    P_AddSlot(10, 0, 1);
    P_AddSlot(11, 0, 0);
    P_AddSlot(12, 0, 0);
    for (i32 i = 0; i < 3; i++) p_Players[i].active = 1;
    p_Players[2].active = 0;
    p_Players[0].actorIndex = 5;
    p_Players[1].actorIndex = 6;
    strcpy(p_Players[0].name, "Host");
    strcpy(p_Players[1].name, "Ash");
    EXPECT_STREQ(P_NameByActorIndex(6), "Ash");
    EXPECT_STREQ(P_NameByActorIndex(5), "None");
    EXPECT_STREQ(P_NameByActorIndex(40), "None");
    EXPECT_EQ(P_CountActive(), 2);
    EXPECT_EQ(P_CountActiveClients(), 1);
    Actor* a = A_GetActor(A_SpawnActor(0, 0, 0, 0, 0, 0));
    p_Players[1].actor = a;
    EXPECT_TRUE(P_IsPlayerActor(a));
    EXPECT_EQ(P_SlotOfActor(a), 1);
    p_Players[1].actor = nullptr;
    p_Players[0].actor = a;
    EXPECT_FALSE(P_IsPlayerActor(a));
    EXPECT_EQ(P_SlotOfActor(a), MAX_PLAYERS);
    p_Players[0].actor = nullptr;
    // A full table takes no seventeenth node; an unknown node is reported and changes nothing.
    for (i32 n = 20; n < 40; n++) P_AddSlot(n, 0, 0);
    EXPECT_FALSE(P_NodeExists(35));
    EXPECT_EQ(P_NodeIndex(32), 15);
    ClearConsole();
    P_RemoveNode(77);
    EXPECT_EQ(P_CountActive(), 2);
}

TEST_F(PlayerTest, TeamScoresNamesAndColours) {
    struct Player {
        i32 team, score;
    } players[] = {{1, 5}, {1, 3}, {2, 4}};
    for (const Player& p : players) {
        i32 slot = 0;
        while (p_Players[slot].inUse) slot++;
        P_AddSlot(slot + 1, 0, 0);
        p_Players[slot].active = 1;
        P_SetTeam(slot, p.team);
        p_Players[slot].score = p.score;
    }
    struct {
        i32 team, score, inGame;
    } cases[] = {{0, 0, 0}, {1, 8, 1}, {2, 4, 1}, {3, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(P_TeamScore(c.team), c.score) << c.team;
        EXPECT_EQ(P_TeamInGame(c.team), c.inGame) << c.team;
    }
    EXPECT_STREQ(P_TeamName(2), "Team 2");
    EXPECT_EQ(P_TeamColor(3), 255);
    const std::string forty(40, 'x');
    P_SetTeamName(1, (std::string(30, 'n') + std::string(10, 'x')).c_str());
    EXPECT_EQ(std::string(P_TeamName(1)), std::string(30, 'n'));
    P_SetTeamColor(1, 0x1234);
    EXPECT_EQ(p_Teams[1].color, 0x1234u);
    EXPECT_EQ(P_TeamColor(1), 0x34);

    // A team number from a message or the console outside 0..3 never indexes the teams.
    ClearConsole();
    P_SetTeam(0, 4);
    P_SetTeamColor(-1, 9);
    P_SetTeamName(4, forty.c_str());
    EXPECT_EQ(P_TeamColor(7), 0);
    EXPECT_STREQ(P_TeamName(-2), "");
    EXPECT_EQ(p_Players[0].team, 1);
    EXPECT_EQ(ConsoleText(),
              "P_SetTeam: no team 4\nP_SetTeamColor: no team -1\nP_SetTeamName: no team 4\nP_TeamColor: no team 7\n"
              "P_TeamName: no team -2\n");
}

TEST_F(PlayerTest, ATeamVariableChangeSendsTheWholeChoice) {
    auto sent = [] { return std::vector<u8>(msg_State.base, msg_State.base + msg_State.size); };
    if (!msg_State.base) MSG_InitBuffers();
    MSG_Clear(&msg_State);
    CON_SetVariableValue("team", 2);   // no client in this process: nothing is sent
    EXPECT_TRUE(sent().empty());
    cl_Active = 1;
    CON_SetVariableValue("team", 9);   // kept in range by the variable
    EXPECT_EQ(sent(), (std::vector<u8>{0, 72, 3, 255, 'M', 'u', 't', 'i', 'e', 's', 0}));
    CON_SetVariableString("teamname", "Reds");
    EXPECT_EQ(sent(), (std::vector<u8>{0, 72, 3, 255, 'R', 'e', 'd', 's', 0}));
    cl_Active = 0;
    CON_SetVariableValue("team", 0);
    CON_SetVariableString("teamname", "Muties");
}

TEST_F(PlayerTest, ClearingResetsSlotsAndTeams) {
    P_AddSlot(3, 1, 0);
    P_SetTeamName(0, "Red");
    P_ClearAll();
    const PlayerSlot& s = p_Players[0];
    EXPECT_EQ(s.inUse, 0);
    EXPECT_EQ(s.node, -1);
    EXPECT_EQ(s.bandwidth, 1048576.0f);
    EXPECT_EQ(s.assassinTarget, -1);
    EXPECT_EQ(s.farZ, -3.4028235e38f);
    EXPECT_STREQ(P_TeamName(0), "Team 0");
    EXPECT_EQ(P_TeamColor(0), 255);
}

}  // namespace
}  // namespace cinder
