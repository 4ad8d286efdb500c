// Level changes: the level left keeps its state without the players, who arrive in the next level
// at a start spot with their inventories re-created and re-chained.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/host.h"
#include "sg_fixture.h"

namespace cinder {
namespace {

class ChangeLevelTest : public SaveFixture {
protected:
    // Gives the player n actors on a chain (item, weapon or subactor), each marked by its HEALTH.
    std::vector<i32> Give(i32 n, i32 Actor::*link, i32 base) {
        i32 holder = A_ActorIndex(player->actor);
        std::vector<i32> out;
        for (i32 k = 0; k < n; k++) {
            i32 a = A_SpawnActor(100 + k, 100, 0, 0.25f * k, 0, 0);
            a_ActorPool[a].HEALTH = base + k;
            a_ActorPool[a].owner = holder;
            out.push_back(a);
        }
        // In order: the first given is the chain's head.
        for (i32 k = n - 1; k >= 0; k--) {
            a_ActorPool[out[k]].*link = player->actor->*link;
            player->actor->*link = out[k];
            if (link == &Actor::SUBACTOR) a_ActorPool[out[k]].FLAGS |= AF_SUBACTOR;
        }
        return out;
    }
    // The HEALTH marks along one of the player's chains.
    std::vector<i32> Chain(i32 Actor::*link) {
        std::vector<i32> out;
        i32 holder = A_ActorIndex(player->actor);
        for (i32 a = player->actor->*link, steps = 0; a >= 0 && steps < MAX_ACTORS; a = a_ActorPool[a].*link, steps++) {
            EXPECT_TRUE(a_ActorPool[a].FLAGS & AF_INUSE);
            EXPECT_EQ(a_ActorPool[a].owner, holder);
            out.push_back(a_ActorPool[a].HEALTH);
        }
        return out;
    }
    static std::vector<i32> Range(i32 base, i32 n) {
        std::vector<i32> v;
        for (i32 k = 0; k < n; k++) v.push_back(base + k);
        return v;
    }
};

TEST_F(ChangeLevelTest, APlayerArrivesWithItsCarriedChainsAndTheLevelLeftIsRestored) {
    player->actor->HEALTH = 55;
    Give(40, &Actor::itemChain, 1000);
    Give(3, &Actor::weaponChain, 2000);
    Give(2, &Actor::SUBACTOR, 3000);
    const std::string firstLevel(sv_Info.mapName);

    ClearConsole();
    CON_ExecuteCommand("WARPTO second", 0);
    CON_RunFrameCommands();
    EXPECT_STREQ(sv_Info.mapName, "second");
    EXPECT_STREQ(sv_Info.prevMapName, "world");
    EXPECT_NE(ConsoleText().find("save level doesn't exist, spawning new\n"), std::string::npos) << ConsoleText();
    // The 40 given, then the draught he set out with.
    EXPECT_NE(ConsoleText().find("carries 32 items at most; 9 left behind\n"), std::string::npos) << ConsoleText();
    ASSERT_NE(player->actor, nullptr);
    EXPECT_EQ(player->actor->HEALTH, 55);
    EXPECT_EQ(player->actor->POS[0], 600) << "at the new level's start spot";
    EXPECT_NEAR(player->actor->ORI0, 1.5707963f, 1e-5) << "with the spot's yaw";
    EXPECT_EQ(Chain(&Actor::itemChain), Range(1000, 32));
    std::vector<i32> weapons = Range(2000, 3);
    weapons.insert(weapons.end(), 3, 0);   // then his own knife, sling and bow
    EXPECT_EQ(Chain(&Actor::weaponChain), weapons);
    EXPECT_EQ(Chain(&Actor::SUBACTOR), Range(3000, 2));
    EXPECT_EQ(player->actor->curItem, player->actor->itemChain);
    EXPECT_EQ(player->actor->curWeapon, player->actor->weaponChain);
    EXPECT_EQ(PlayerActors(), 1);
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        if (a_ActorPool[i].FLAGS & AF_INUSE) {
            EXPECT_NE(a_ActorPool[i].HEALTH, 77) << "the first level's marker stays behind";
        }
    }
    EXPECT_TRUE(std::filesystem::exists(SlotPath(0) + "/world.sav"));
    EXPECT_TRUE(std::filesystem::exists(SlotPath(0) + "/second.sav")) << "the new level is saved too";

    ClearConsole();
    player->actor->HEALTH = 56;
    ASSERT_TRUE(SG_ChangeLevel(firstLevel.c_str())) << ConsoleText();
    EXPECT_EQ(ConsoleText().find("spawning new"), std::string::npos);
    EXPECT_TRUE(a_ActorPool[marker].FLAGS & AF_INUSE);
    EXPECT_EQ(a_ActorPool[marker].HEALTH, 77) << "the level as it was left";
    EXPECT_EQ(PlayerActors(), 1) << "the saved level held no players";
    EXPECT_EQ(player->actor->HEALTH, 56);
    EXPECT_EQ(player->actor->POS[0], 128);
    EXPECT_EQ(Chain(&Actor::itemChain), Range(1000, 32));
    EXPECT_EQ(Chain(&Actor::SUBACTOR), Range(3000, 2));
    EXPECT_EQ(player->actor->owner, ~0);
}

// The spawner fills the pool and refuses the extra world actors; the arriving player is refused too,
// who is dropped with the reason while the level goes on.
TEST_F(ChangeLevelTest, ALevelWithNoRoomForThePlayerDropsItAndGoesOn) {
    ClearConsole();
    CON_ExecuteCommand("WARPTO crowded", 0);
    EXPECT_EQ(FatalMessage([] { CON_RunFrameCommands(); }), "");
    EXPECT_STREQ(sv_Info.mapName, "crowded");
    EXPECT_EQ(a_actorsInUse.value, (f32)MAX_ACTORS);
    EXPECT_NE(ConsoleText().find("P_SpawnPlayer: Ran out of actors for"), std::string::npos) << ConsoleText();
    EXPECT_FALSE(player->active);
    EXPECT_EQ(player->actor, nullptr);
    world.Step(2);
}

TEST_F(ChangeLevelTest, ARefusedSaveOfTheNextLevelStopsTheChangeBeforeAnythingIsLost) {
    WriteSlotFile(0, "second.sav", Bytes("3\nBrask\n\x1a too short"));
    Give(2, &Actor::itemChain, 1000);
    const std::vector<u8> pool = world.ActorBytes();
    ClearConsole();
    EXPECT_FALSE(SG_ChangeLevel("second"));
    EXPECT_NE(ConsoleText().find("Refused level save"), std::string::npos) << ConsoleText();
    EXPECT_EQ(world.ActorBytes(), pool);
    EXPECT_STREQ(sv_Info.mapName, "world");
}

TEST_F(ChangeLevelTest, ACarriedScriptKeepsItsSuspensionAndIsDueAtOnceInTheNewLevel) {
    player->actor->NEXTPARSE = host_GameTime + 1000;
    player->actor->nextFrameTime = -1;   // a stopped animation stays stopped
    PC_SaveBlock* block = PC_AllocSaveBlock(player->actor);
    ASSERT_NE(block, nullptr);
    block->resume = 123;
    block->estk.count = 2;
    player->actor->FLAGS2 |= AF2_SUSPENDED;
    ASSERT_TRUE(SG_ChangeLevel("second"));
    const PC_SaveBlock* carried = PC_GetSaveBlock(player->actor);
    ASSERT_NE(carried, nullptr) << "the suspended script goes along";
    EXPECT_EQ(carried->resume, 123u);
    EXPECT_EQ(carried->estk.count, 2);
    EXPECT_EQ(player->actor->NEXTPARSE, host_GameTime);
    EXPECT_EQ(player->actor->nextFrameTime, -1);
    EXPECT_EQ(player->actor->floorDist, 0);
    EXPECT_NE(player->camera, nullptr);
}

}  // namespace
}  // namespace cinder
