// Save games with a scripted client on the loopback: it joins and walks, the game is saved and
// loaded back, and a level change moves it; each time the client is told the new level.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "support/loopback_session.h"
#include "client/client.h"
#include "core/common.h"
#include "host/input.h"
#include "net/msg_cat.h"
#include "net/net_util.h"
#include "sg_fixture.h"

namespace cinder {
namespace {

class SaveLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.extraMaps = {{"second", kSecondRoom}};
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(kSaveRoom)) << ConsoleText();
        ASSERT_TRUE(loopback::StartSession());
        cl_Active = 1;   // as with a local client: loads spawn the players on the server
        SG_DefaultFileOps();
        SG_Init();
        SG_SaveLevel(0);
        me = &p_Players[P_NodeIndex(net_ClientNode)];
        savedSpeed = in_ForwardSpeed.value;
        in_ForwardSpeed.value = 100;
    }
    void TearDown() override {
        loopback::EndSession();
        cl_Active = 0;
        world.Stop();
        in_ForwardSpeed.value = savedSpeed;
    }
    void Send(u8 flags, u8 type, const std::vector<u8>& fields, i32 reliable) {
        loopback::SendToServer(flags, type, fields, reliable);
    }
    void Join() { loopback::SendJoin(); }
    void Walk(i32 frames) {
        for (i32 f = 0; f < frames; f++) {
            loopback::SendMove(UC_FORWARD);
            Frame();
        }
    }
    void Frame() { loopback::ServerFrame(world); }
    // The types of the messages the client received since the last call, updates left out.
    std::vector<u8> Received() {
        std::vector<u8> out;
        NetMsg m;
        while (NET_PopClientMsg(&m)) {
            if (m.size > 0 && m.data[0] != MSG_UPDATE && m.data[0] != MSG_STATINFO) out.push_back(m.data[0]);
            free(m.data);
        }
        return out;
    }
    void Command(const char* line) {
        ClearConsole();
        CON_ExecuteCommand(line, 0);
        CON_RunFrameCommands();
        NET_SignalEvents();
        NET_Service("test");
    }

    ServerWorld world;
    PlayerSlot* me = nullptr;
    f32 savedSpeed = 0;
};

TEST_F(SaveLoopbackTest, TheClientWalksSavesLoadsAndChangesLevel) {
    Join();
    Frame();
    ASSERT_NE(me->actor, nullptr) << ConsoleText();
    Walk(3);
    Received();
    const f32 savedX = me->actor->POS[0];
    Command("savegame 3 \"first\"");
    EXPECT_NE(ConsoleText().find("Saving level to"), std::string::npos) << ConsoleText();
    Walk(3);
    const f32 elsewhere[3] = {300, 100, 0};
    A_SetActorPos(A_ActorIndex(me->actor), elsewhere);
    Received();

    Command("loadgame 3");
    ASSERT_NE(me->actor, nullptr) << ConsoleText();
    EXPECT_EQ(me->actor->POS[0], savedX) << "the player takes its saved actor";
    EXPECT_EQ(Received(), (std::vector<u8>{MSG_NEWLEVEL, MSG_PLAYERINFO, MSG_MUSIC}));
    Walk(5);
    EXPECT_NE(me->actor->POS[0], savedX) << "and walks on";
    Received();

    Command("WARPTO second");
    ASSERT_NE(me->actor, nullptr) << ConsoleText();
    EXPECT_STREQ(sv_Info.mapName, "second");
    EXPECT_EQ(me->actor->POS[0], 600);
    EXPECT_EQ(Received(), (std::vector<u8>{MSG_NEWLEVEL, MSG_PLAYERINFO}));
    Walk(5);
    EXPECT_NE(me->actor->POS[1], 600) << "the carried actor walks in the new level, along the spot's yaw";
}

}  // namespace
}  // namespace cinder
