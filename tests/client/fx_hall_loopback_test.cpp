// The effects hall as a player sees it: the sample scripts set the plinths on a real server, and a
// real client on the loopback receives every one of them with the effect and parameters the hall's
// fixture gives it.
#include <bit>
#include <fstream>
#include <set>
#include <string>
#include "client_util.h"
#include "core/common.h"
#include "support/fx_hall.h"
#include "support/server_world.h"

namespace {

class FxHallLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(std::string(CINDER_SOURCE_DIR) + "/data/maps/fxhall.map");
        const std::string map((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << cinder::ConsoleText();
        ASSERT_TRUE(world.LoadLevel(map.c_str())) << cinder::ConsoleText();
        ASSERT_TRUE(cltest::StartLoopbackGame());
    }
    void TearDown() override {
        cltest::EndLoopbackGame();
        world.Stop();
    }
    static void Pump() { cltest::PumpLoopback(); }
    void Frame() { cltest::HostFrame(world); }
    cinder::ServerWorld world;
};

TEST_F(FxHallLoopbackTest, TheClientReceivesEveryPlinthAsTheFixtureShowsIt) {
    for (i32 f = 0; f < 3; f++) Frame();
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    std::vector<ClientActor> want(MAX_ACTORS);
    std::vector<ClientActorExtra> extras(MAX_ACTORS);
    cinder::FxHall hall;
    ASSERT_EQ(hall.Populate(want.data(), extras.data()), 43);
    std::vector<i32> plinths;   // the server's actor of each entry
    for (i32 w = 0; w < rv_NumWorldActors; w++)
        if (KV_HasKeyValue(&rv_WorldActors[w], "actortype", "fxshow"))
            for (i32 i = 0; i < MAX_ACTORS; i++)
                if ((A_GetActor(i)->FLAGS & AF_INUSE) && A_GetActor(i)->worldActor == w) plinths.push_back(i);
    ASSERT_EQ(plinths.size(), 43u);
    // The player looks over the hall from its entrance, turning across it so that every plinth is
    // in view at some time; each one received is checked.
    std::set<size_t> seen;
    Actor* me = p_Players[P_FindConsolePlayer()].actor;
    ASSERT_NE(me, nullptr);
    constexpr u32 SHOWN = AF_INVISIBLE | AF_FLICKER | AF_LIGHT;   // AF_EFFECT comes and goes with bursts
    for (f32 yaw : {0.0f, 0.5f, -0.5f, 0.9f, -0.9f}) {
        me->ORI0 = yaw;
        for (i32 f = 0; f < 20; f++) Frame();
        for (size_t n = 0; n < plinths.size(); n++) {
            const ClientActor& c = cl_Actors[plinths[n]];
            if (!(c.flags & AF_INUSE)) continue;
            SCOPED_TRACE(testing::Message() << "entry " << n);
            seen.insert(n);
            for (i32 k = 0; k < 5; k++) EXPECT_EQ(std::bit_cast<u32>(c.fx[k]), std::bit_cast<u32>(want[n].fx[k])) << k;
            EXPECT_EQ(c.flags & SHOWN, want[n].flags & SHOWN);
            EXPECT_EQ(c.lightRadius, want[n].lightRadius);
            EXPECT_EQ(c.lightIntensity, want[n].lightIntensity);
            EXPECT_EQ(c.spriteType, want[n].spriteType);
            EXPECT_EQ(c.hscale, want[n].hscale);
        }
    }
    std::string missing;
    for (size_t n = 0; n < plinths.size(); n++)
        if (!seen.count(n)) missing += " " + std::to_string(n);
    EXPECT_EQ(missing, "") << "every plinth reaches the client";
}

}  // namespace
