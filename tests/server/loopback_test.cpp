// A scripted client on the loopback against a real server on a compiled level: it joins, is told the
// session, and its moves walk its player while the update streams follow the actor pool.
#include <cmath>
#include <cstring>
#include <vector>
#include "support/loopback_session.h"
#include "client/client.h"
#include "core/common.h"
#include "host/input.h"
#include "server_util.h"
#include "support/server_world.h"

namespace {

const char* const kRoom = R"(
room 0 0 0 1024 512 256 { floor floortile ceiling ashceil walls stonewall }
actor 128 256 0 { key actortype startspot key angle 0 }
actor 200 420 128 { key actortype RotatingLight }
)";

struct Got {
    u8 type;
    std::vector<u8> body;
};

class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << cinder::ConsoleText();
        ASSERT_TRUE(world.LoadLevel(kRoom)) << cinder::ConsoleText();
        ASSERT_TRUE(cinder::loopback::StartSession());
        sv_Info.gameMode = 2;   // no limit ends the level under the test
        me = &p_Players[P_NodeIndex(net_ClientNode)];
        savedSpeed = in_ForwardSpeed.value;
        in_ForwardSpeed.value = 100;   // the console default; the input layer is not started here
    }
    void TearDown() override {
        cinder::loopback::EndSession();
        world.Stop();
        in_ForwardSpeed.value = savedSpeed;
    }
    void Send(u8 flags, u8 type, const std::vector<u8>& fields, i32 reliable) {
        cinder::loopback::SendToServer(flags, type, fields, reliable);
    }
    void Join() { cinder::loopback::SendJoin(); }
    void Move(u32 buttons) { cinder::loopback::SendMove(buttons); }
    void Frame() { cinder::loopback::ServerFrame(world); }
    std::vector<Got> Received() {
        std::vector<Got> out;
        NetMsg m;
        while (NET_PopClientMsg(&m)) {
            if (m.size > 0) out.push_back({m.data[0], std::vector<u8>(m.data + 1, m.data + m.size)});
            free(m.data);
        }
        return out;
    }

    cinder::ServerWorld world;
    PlayerSlot* me = nullptr;
    f32 savedSpeed = 0;
};

TEST_F(LoopbackTest, AScriptedClientJoinsIsToldTheSessionAndWalks) {
    Join();
    Frame();
    ASSERT_TRUE(me->active) << cinder::ConsoleText();
    ASSERT_NE(me->actor, nullptr);
    std::vector<Got> joined = Received();
    std::vector<u8> types;
    for (const Got& g : joined) types.push_back(g.type);
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(std::vector<u8>(types.begin(), types.begin() + 4),
              (std::vector<u8>{MSG_WELCOME, MSG_NEWLEVEL, MSG_PLAYERINFO, MSG_MUSIC}));
    // The welcome names the client among the players, with its actor.
    std::vector<u8> body = joined[0].body;
    MsgBuffer wb{body.data(), 0, (i32)body.size(), (i32)body.size(), 0, 0};
    i32 flag = 0, n = 0;
    PlayerEntry players[16];
    ASSERT_TRUE(MSG_ReadWelcome(&wb, &flag, &n, players));
    bool named = false;
    for (i32 k = 0; k < n; k++)
        if (players[k].node == (i32)net_ClientNode) {
            named = true;
            EXPECT_STREQ(players[k].name, "scripted");
            EXPECT_EQ(players[k].actor, A_ActorIndex(me->actor));
        }
    EXPECT_TRUE(named);

    // Walking forward: the moves reach the player's commands and carry it along +x.
    const f32 startX = me->actor->POS[0];
    std::vector<UpdateRecord> records;
    i32 statInfos = 0;
    for (i32 f = 0; f < 30; f++) {
        Move(UC_FORWARD);
        Frame();
        for (const Got& g : Received()) {
            std::vector<u8> body = g.body;
            MsgBuffer buf{body.data(), 0, (i32)body.size(), (i32)body.size(), 0, 0};
            if (g.type == MSG_UPDATE) {
                i32 n = (i16)MSG_RS(&buf);
                for (i32 k = 0; k < n; k++) {
                    UpdateRecord r{};
                    ASSERT_TRUE(MSG_ReadUpdateRecord(&buf, &r));
                    records.push_back(r);
                }
            } else if (g.type == MSG_STATINFO) {
                StatInfoMsg s{};
                EXPECT_TRUE(MSG_ReadStatInfo(&buf, &s));
                if (s.mask & SIB_HEALTH) {
                    EXPECT_EQ(s.health, (i16)me->actor->HEALTH);
                }
                statInfos++;
            }
        }
    }
    EXPECT_GT(me->rawButtons & UC_FORWARD, 0u);
    EXPECT_GT(me->actor->POS[0], startX + 10);
    EXPECT_GT(statInfos, 0);
    ASSERT_FALSE(records.empty());

    // The last origin sent for each actor is the pool's, to the whole unit the stream carries.
    i16 last[MAX_ACTORS][3];
    bool seen[MAX_ACTORS] = {};
    for (const UpdateRecord& r : records) {
        ASSERT_LT(r.actor, (u32)MAX_ACTORS);
        if (!(r.mask & UB_ORIGIN)) continue;
        memcpy(last[r.actor], r.origin, sizeof(last[0]));
        seen[r.actor] = true;
    }
    const i32 mine = A_ActorIndex(me->actor);
    ASSERT_TRUE(seen[mine]);
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        if (!seen[i]) continue;
        const Actor* a = A_GetActor(i);
        for (i32 k = 0; k < 3; k++) EXPECT_NEAR(last[i][k], a->POS[k], 0.5f) << "actor " << i << " axis " << k;
    }
}

}  // namespace
