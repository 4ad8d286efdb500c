// The server's console commands and its refusal of unusable map names.
#include <string>
#include "server_util.h"

namespace {

using svtest::FakeNet;
using svtest::Sent;

class CommandsTest : public svtest::ServerFixture {
protected:
    // The console is emptied first, so the returned text is what this one command printed, with
    // nothing left from an earlier step.
    std::string Run(const char* line) {
        cinder::ClearConsole();
        CON_ExecuteCommand(line, 0);
        return cinder::ConsoleText();
    }
};

TEST_F(CommandsTest, KickAnswersEachCase) {
    i32 ownIndex = (i32)(own - p_Players), aIndex = (i32)(a - p_Players);
    struct {
        std::string line;
        bool server;
        const char* text;
    } cases[] = {
        {"kick 1", false, "Only available on server\n"},
        {"kick", true, "Usage: KICK <player #>\n"},
        {"kick 16", true, "There is no player 16\n"},
        {"kick -1", true, "There is no player -1\n"},
        {"kick 9", true, "There is no player 9\n"},
        {"kick " + std::to_string(ownIndex), true, "Try disconnect\n"},
    };
    // Each refused line must print its exact text and leave both slots active. sv_Active is set
    // per row, as the first row runs without a server.
    for (const auto& c : cases) {
        sv_Active = c.server;
        EXPECT_EQ(Run(c.line.c_str()), c.text) << c.line;
        EXPECT_TRUE(a->active && own->active) << c.line;
    }
    EXPECT_TRUE(TakeSent(PEER_A).empty());
    sv_Active = 1;
    EXPECT_EQ(Run(("kick " + std::to_string(aIndex)).c_str()), "");
    EXPECT_FALSE(a->active);
    auto sent = TakeSent(PEER_A);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MSG_KICK);
    EXPECT_EQ(sent[0].Text(), "Server kick");
}

TEST_F(CommandsTest, InfoListsTheSlots) {
    snprintf(own->name, sizeof(own->name), "host");
    snprintf(a->name, sizeof(a->name), "alice");
    own->joinTime = 1.5f;
    a->joinTime = 2;
    a->lastHeard = 3.25f;
    b->active = 0;
    for (PlayerSlot& s : p_Players) s.farZ = 0;
    PlayerSlot* local = &p_Players[P_NodeIndex(FakeNet::CLIENT)];
    snprintf(sv_Info.mapName, sizeof(sv_Info.mapName), "demo");
    char expected[1024];
    i32 o = (i32)(own - p_Players), il = (i32)(local - p_Players), ia = (i32)(a - p_Players),
        ib = (i32)(b - p_Players);
    // The expected text lists the host, the local client, A and B in this order and the table runs
    // by slot number, so another layout would spoil the comparison.
    ASSERT_TRUE(o < il && il < ia && ia < ib);
    // The four slot numbers are passed twice, for the table rows and again for the farZ lines. The
    // header counts one player although both the host and A are listed with a start time.
    snprintf(expected, sizeof(expected),
             "Map:demo  Players:1\n\n[##] LCGS Started lastCCU Name\n---- ---- ------- ------- ----\n"
             "[%02d] LCGS    1.50    0.00 host\n[%02d] LC                    Available\n"
             "[%02d]  CG     2.00    3.25 alice\n[%02d]  C                    Available\n\n"
             "[%02d] farZ:0\n[%02d] farZ:0\n[%02d] farZ:0\n[%02d] farZ:0\n",
             o, il, ia, ib, o, il, ia, ib);
    EXPECT_EQ(Run("sv_info"), expected);
    sv_Active = 0;
    EXPECT_EQ(Run("sv_info"), "Only available on server\n");
}

TEST_F(CommandsTest, PositionsNeedAServerAndListPlayersWithActors) {
    EXPECT_EQ(Run("positions"), "\nPlayer Positions:\n");
    sv_Active = 0;
    EXPECT_EQ(Run("positions"), "No server active\n");
}

TEST_F(CommandsTest, DumpWithoutPoolOrPastThePoolPrintsNothing) {
    EXPECT_EQ(Run("sv_dump ?").substr(0, 18), "Usage:\n  SV_DUMP ?");
    // The dump goes through the global pool pointer, so it is swapped here and put back before the
    // local vector goes away.
    Actor* savedPool = a_ActorPool;
    a_ActorPool = nullptr;
    EXPECT_EQ(Run("sv_dump"), "Not Available\n");
    std::vector<Actor> pool(MAX_ACTORS);
    a_ActorPool = pool.data();
    EXPECT_EQ(Run("sv_dump 512 all"), "\n");
    a_ActorPool = savedPool;
}

TEST_F(CommandsTest, DumpWalksTheSubactorChainOfIndices) {
    Actor* savedPool = a_ActorPool;
    std::vector<Actor> pool(MAX_ACTORS);
    a_ActorPool = pool.data();
    pool[4].FLAGS = AF_INUSE;
    // 0 is a real index here, not an end: the chain runs 4, 0, 7 and stops at -1.
    pool[4].SUBACTOR = 0;
    pool[0].SUBACTOR = 7;
    pool[7].SUBACTOR = -1;
    EXPECT_EQ(Run("sv_dump 4 subactor"), "\n   ID:   4  NAME: \n   SUBACTOR: 0->7->\n");
    pool[7].SUBACTOR = 4;   // circular: the walk still ends
    // With 7 linked back to 4 the walk repeats 0, 7, 4. Just its start is compared, so the length
    // at which it stops is left open.
    const std::string walk = "\n   ID:   4  NAME: \n   SUBACTOR: 0->7->4->0->";
    EXPECT_EQ(Run("sv_dump 4 subactor").substr(0, walk.size()), walk);
    a_ActorPool = savedPool;
}

TEST_F(CommandsTest, CameraLerpSetsEveryClientsFlagOrIsUndone) {
    ConVar* v = CON_FindVariable("sv_cameraLerp");
    ASSERT_NE(v, nullptr);
    // Setting the variable to 0 sets flag 2 on A and B, and setting it to 1 clears it again. The
    // host's own slot does not get the flag.
    CON_SetVariableValue("sv_cameraLerp", 0);
    EXPECT_EQ(a->playerFlags & 2, 2u);
    EXPECT_EQ(b->playerFlags & 2, 2u);
    EXPECT_EQ(own->playerFlags & 2, 0u);
    CON_SetVariableValue("sv_cameraLerp", 1);
    EXPECT_EQ(a->playerFlags & 2, 0u);
    sv_Active = 0;
    cinder::ClearConsole();
    CON_SetVariableValue("sv_cameraLerp", 0);
    EXPECT_EQ(v->value, 1);
    EXPECT_EQ(cinder::ConsoleText(), "Not Available\n");
    // Set twice without a server, a value other than 0 flips to 0.
    CON_SetVariableValue("sv_cameraLerp", 5);
    EXPECT_EQ(v->value, 0);
    // Written straight to the field: with no server active, CON_SetVariableValue would refuse the
    // change and turn the 1 into 0.
    v->value = 1;
}

TEST_F(CommandsTest, UnusableMapNamesAreRefusedBeforeLoading) {
    // One character past SV_MAXMAPNAME, and plain letters throughout, so that length is the reason
    // for the refusal.
    std::string longName(SV_MAXMAPNAME + 1, 'm');
    struct {
        std::string map;
        const char* text;
    } cases[] = {
        {longName, "Map name too long: "},
        {"../demo", "Bad map name: "},
        {"maps/demo", "Bad map name: "},
        {"maps\\demo", "Bad map name: "},
        {"c:demo", "Bad map name: "},
    };
    for (const auto& c : cases) {
        sv_Info.levelState = 0;
        cinder::ClearConsole();
        EXPECT_EQ(SV_SpawnServer(c.map.c_str()), 0) << c.map;
        EXPECT_EQ(cinder::ConsoleText(), c.text + c.map + "\n") << c.map;
        EXPECT_EQ(sv_Info.levelState, 0) << c.map;
    }
}

TEST_F(CommandsTest, PauseTogglesOnAServerOnlyAndTellsTheClients) {
    SV_TogglePause();
    EXPECT_EQ(sv_Paused, 1);
    auto sent = TakeSent(PEER_A);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MSG_PAUSE);
    EXPECT_EQ(sent[0].body, (std::vector<u8>{1, 0, 0, 0}));
    sv_Active = 0;
    // Without a server the toggle changes nothing, so the state is still the 1 of the first call.
    SV_TogglePause();
    EXPECT_EQ(sv_Paused, 1);
    sv_Paused = 0;
}

}  // namespace
