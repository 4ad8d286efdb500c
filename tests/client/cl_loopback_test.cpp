// A real client and a real server on the loopback in one process, on a compiled level: the client
// joins, its records come from the update streams, the server's trace copy of them stays what the
// client holds, and the dumps and the reconciliation report on both.
#include <cmath>
#include <string>
#include "client_util.h"
#include "core/common.h"
#include "host/input.h"
#include "support/server_world.h"

namespace {

const char* const kRoom = R"(
room 0 0 0 1024 512 256 { floor floortile ceiling ashceil walls stonewall }
actor 128 256 0 { key actortype startspot key angle 0 }
actor 200 420 128 { key actortype RotatingLight }
)";

class ClientLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << cinder::ConsoleText();
        ASSERT_TRUE(world.LoadLevel(kRoom)) << cinder::ConsoleText();
        saved = {cl_DeadReckon.value, cl_SmoothCorrection.value, in_ForwardSpeed.value, in_TurnSpeed.value};
        in_ForwardSpeed.value = 100;
        in_TurnSpeed.value = 1;
        savedEnabled = in_Enabled;
        in_Enabled = 1;
        ASSERT_TRUE(cltest::StartLoopbackGame());
    }
    void TearDown() override {
        IN_ReleaseAll();
        in_Enabled = savedEnabled;
        cltest::EndLoopbackGame();
        world.Stop();
        cl_DeadReckon.value = saved[0];
        cl_SmoothCorrection.value = saved[1];
        in_ForwardSpeed.value = saved[2];
        in_TurnSpeed.value = saved[3];
    }
    static void Pump() { cltest::PumpLoopback(); }
    // One host frame; the gap is measured when both sides have predicted the same frames.
    void Frame(f32* worstGap = nullptr) {
        cltest::HostFrame(world, [&] {
            if (worstGap && cl_Active) *worstGap = fmaxf(*worstGap, WorstTraceGap());
        });
    }
    PlayerSlot* Me() { return &p_Players[P_FindConsolePlayer()]; }
    // The largest distance on any axis between the server's trace copy and where the client's
    // record is going (its origin plus the error still to work off).
    f32 WorstTraceGap() {
        const ClientActor* traces = (const ClientActor*)Me()->traceActors;
        f32 worst = 0;
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            const ClientActor& c = cl_Actors[i];
            if (!(c.flags & AF_INUSE) || !(traces[i].flags & AF_INUSE)) continue;
            for (i32 k = 0; k < 3; k++)
                worst = fmaxf(worst, fabsf(traces[i].origin[k] - (c.origin[k] + cl_ActorExtras[i].smoothError[k])));
        }
        return worst;
    }
    cinder::ServerWorld world;
    std::vector<f32> saved;
    u8 savedEnabled = 0;
};

TEST_F(ClientLoopbackTest, TheClientJoinsAndItsRecordsFollowThePool) {
    Frame();
    Frame();
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    ASSERT_EQ(cl_ServerNode, net_ServerNode);
    PlayerSlot* me = Me();
    EXPECT_EQ(P_FindConsolePlayer(), 1) << "the server's own slot comes first";
    ASSERT_NE(me->actor, nullptr);
    ASSERT_NE(me->traceActors, nullptr);
    for (i32 f = 0; f < 30; f++) Frame();
    const i32 mine = A_ActorIndex(me->actor);
    EXPECT_TRUE(cl_Actors[mine].flags & AF_INUSE);
    for (i32 k = 0; k < 3; k++) EXPECT_NEAR(cl_Actors[mine].origin[k], me->actor->POS[k], 0.5f) << k;
    // The view camera the renderer will use is the player's camera record.
    EXPECT_EQ(CAM_FindViewCamera(), 1);
}

TEST_F(ClientLoopbackTest, TheTraceCopyStaysWithinTheWiresRoundingOfTheClient) {
    cl_DeadReckon.value = 0;
    cl_SmoothCorrection.value = 0;
    for (i32 f = 0; f < 10; f++) Frame();
    ASSERT_EQ(cl_Active, 1u);
    f32 worst = 0;
    IN_PressButton(BT_FORWARD);
    IN_PressButton(BT_TURNLEFT);
    for (i32 f = 0; f < 90; f++) Frame(&worst);
    EXPECT_GT(Me()->actor->POS[0], 140) << "the player walked";
    EXPECT_LE(worst, 0.5f) << "positions travel rounded to whole units";

    // Network prediction: both sides extrapolate, the client from velocities rounded to whole
    // units per second. Every moved actor's origin is resent each tick, so the drift between two
    // ticks stays far below 0.01; a second of drift (0.5) covers actors a tick's budget holds back.
    cl_DeadReckon.value = 3;
    cl_SmoothCorrection.value = 1;
    worst = 0;
    for (i32 f = 0; f < 90; f++) Frame(&worst);
    EXPECT_LE(worst, 1.0f);
}

TEST_F(ClientLoopbackTest, DumpsAndTheReconciliationReportOnBothCopies) {
    for (i32 f = 0; f < 120; f++) Frame();
    ASSERT_EQ(cl_Active, 1u);
    const i32 mine = A_ActorIndex(Me()->actor);
    cinder::ClearConsole();
    CON_ExecuteCommand(("cl_dump " + std::to_string(mine) + " position flags").c_str(), 0);
    char expect[160];
    const ClientActor& c = cl_Actors[mine];
    snprintf(expect, sizeof(expect), "\nCLIENT ACTOR LIST\n\n   ID:%3d\n   POS: <%.2f,%.2f,%.2f>\n   FLAGS: 0x%08x\n", mine,
             c.origin[0], c.origin[1], c.origin[2], c.flags);
    EXPECT_EQ(cinder::ConsoleText(), expect);
    cinder::ClearConsole();
    CON_ExecuteCommand("tr_dump 1 600", 0);
    EXPECT_EQ(cinder::ConsoleText(), "\nTRACE ACTOR LIST\n\n");
    cinder::ClearConsole();
    CON_ExecuteCommand("tr_dump 0", 0);
    EXPECT_EQ(cinder::ConsoleText(), "Invalid player\n");
    cinder::ClearConsole();
    CON_ExecuteCommand("tr_dump", 0);
    EXPECT_EQ(cinder::ConsoleText(), "Must specify player number\n");

    // Reconciled after a still moment: the client holds what the wire carried of the trace copy
    // (a resting player sits a fraction above the floor, which travels as whole units).
    cinder::ClearConsole();
    CON_ExecuteCommand("sv_reconcile", 0);
    EXPECT_EQ(cinder::ConsoleText(), "player 1 correct\n");
    EXPECT_LE(WorstTraceGap(), 0.5f);
}

}  // namespace
