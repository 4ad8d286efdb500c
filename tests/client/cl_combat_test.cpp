// The sample game's combat seen from a real client on the loopback: the warden fights a creature on
// the server (his commands scripted there, after the client's MOVE), and what the fight does to his
// health, his armour and his score reaches the client's records through STATINFO and SCORE.
#include <cmath>
#include <string>
#include "client_util.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "host/input.h"
#include "script/pc.h"
#include "support/server_world.h"

namespace {

std::string Arena(const char* creature, i32 z) {
    return std::string("room 0 0 0 1536 512 320 { floor floortile ceiling ashceil walls stonewall }\n"
                       "actor 128 256 0 { key actortype startspot key angle 0 }\n"
                       "actor 640 256 ") +
           std::to_string(z) + " { key actortype " + creature + " key angle 180 }\n";
}

class ClientCombatTest : public ::testing::Test {
protected:
    void Begin(const std::string& map) {
        world.Start();
        running = true;
        ASSERT_TRUE(world.LoadSampleScripts()) << cinder::ConsoleText();
        ASSERT_TRUE(world.LoadLevel(map.c_str())) << cinder::ConsoleText();
        ASSERT_TRUE(cltest::StartLoopbackGame());
    }
    void End() {
        if (!running) return;
        running = false;
        cltest::EndLoopbackGame();
        world.Stop();
    }
    void TearDown() override { End(); }
    static void Pump() { cltest::PumpLoopback(); }
    PlayerSlot* Me() { return &p_Players[P_FindConsolePlayer()]; }
    // One host frame; once the warden is in, he faces the creature and holds the attack button.
    void Frame(i32 creature, i32 weapon) {
        Pump();
        CL_HandleMsgs();
        if (cl_Active) CL_SendMove();
        Pump();
        SV_HandleMsgs();
        SV_UpdateCameras();
        PlayerSlot* me = Me();
        if (me->actor && creature >= 0) {
            const Actor* c = A_GetActor(creature);
            const f32 turn = atan2f(c->POS[1] - me->actor->POS[1], c->POS[0] - me->actor->POS[0]) - me->actor->ORI0;
            me->cmdAngleDelta = remainderf(turn, M_2PI_F);
            me->cmdImpulse = weapon;
            me->cmdFlags = PCF_ATTACK;
        }
        world.Step();
        SV_Frame();
        Pump();
        CL_HandleMsgs();
        if (cl_Active) CL_SmoothActors();
    }
    static i32 FindClass(const char* name) {
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            const Actor* a = A_GetActor(i);
            if ((a->FLAGS & AF_INUSE) && a->classIndex && !strcmp(PC_GetString(a->classIndex), name)) return i;
        }
        return -1;
    }
    cinder::ServerWorld world;
    bool running = false;
};

TEST_F(ClientCombatTest, HealthArmourAndScoreReachTheClient) {
    const struct {
        const char* creature;
        i32 z, weapon, score;
        bool armourWorn;   // the wraith's bolts wear the warden's cloak
    } cases[] = {
        {"CinderRat", 0, 1, 10, false},
        {"AshWraith", 96, 3, 25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.creature);
        Begin(Arena(c.creature, c.z));
        ASSERT_FALSE(HasFatalFailure());
        const i32 creature = FindClass(c.creature);
        ASSERT_GE(creature, 0);
        Frame(-1, 0);
        Frame(-1, 0);
        ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
        ASSERT_NE(cl_Status, nullptr);
        ASSERT_NE(Me()->actor, nullptr);
        Me()->actor->script10[20 - 10] = 0;   // his grace on arriving spent: the creature comes at once
        const Actor* C = A_GetActor(creature);
        for (i32 f = 0; f < 20 * 60 && (C->FLAGS & AF_INUSE); f++) Frame(creature, f == 0 ? c.weapon : 0);
        for (i32 f = 0; f < 10; f++) Frame(-1, 0);
        EXPECT_FALSE(C->FLAGS & AF_INUSE) << "the creature is dead and gone";
        const Actor* me = Me()->actor;
        ASSERT_NE(me, nullptr);
        EXPECT_TRUE(me->HEALTH < 100 || me->damage[1] < 20) << "struck";
        EXPECT_GT(me->HEALTH, 0);
        EXPECT_EQ(cl_Status->health, me->HEALTH);
        for (i32 k = 0; k < 4; k++) EXPECT_EQ(cl_Status->armor[k], me->damage[k]) << k;
        EXPECT_EQ(cl_Status->armor[1] < 20, c.armourWorn) << cl_Status->armor[1];
        EXPECT_EQ(Me()->score, c.score);
        End();
    }
}

}  // namespace
