// Damage, powers, player and team questions, and the assassin ring.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "script/pc_prims.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"

namespace cinder {
namespace {

// Calls script primitives straight from C++ on a freshly started server world, then compares the
// pushed words, the console text and the actor and player records with worked values. SetUp makes
// two plain actors that own no player slot, so they also serve as the non-player in the refusal
// checks. AddPlayer builds the real players from slot 1 up, and the ring tests link those through
// assassinTarget, which holds an actor index or -1 for none. The random table is shared state, so
// a check that depends on a draw first places its index with IndexDrawing.
class DamagePrimTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        attacker = A_SpawnActor(0, 0, 0, 0, 0, 0);
        target = A_SpawnActor(0, 0, 0, 0, 0, 0);
        P_AddSlot(1, 1, 1);   // the server's own slot
        p_Players[0].active = 1;
    }
    void TearDown() override { world.Stop(); }
    static Actor* A(i32 i) { return A_GetActor(i); }
    // A random-table position whose next draw is the value.
    static i32 IndexDrawing(i32 value) {
        // Tries all 256 positions. M_Random moves the index on, so a match is set back before
        // returning: the caller can draw at once, or keep the position and replay the same draw
        // later.
        for (i32 i = 0; i < 256; i++) {
            M_SetRandomIndex(i);
            if (M_Random() == value) {
                M_SetRandomIndex(i);
                return i;
            }
        }
        ADD_FAILURE() << "no draw of " << value;
        return 0;
    }
    // A player slot, active, joined the seconds ago given, with an actor of its own.
    i32 AddPlayer(f32 joinedAgo = 5) {
        // The slot number comes from next and not from P_AddSlot, so the two must stay in step.
        // Counting starts at 1 because SetUp has given slot 0 to the server.
        const i32 slot = next++;
        P_AddSlot(10 + slot, 0, 0);
        PlayerSlot& s = p_Players[slot];
        s.active = 1;
        s.joinTime = host_GameTime - joinedAgo;
        const i32 a = A_SpawnActor(0, 0, 0, 0, 0, 0);
        A(a)->FLAGS |= AF_PLAYER;
        // A player's actor stores the complement of its slot as owner: slot 1 gives -2, slot 2
        // gives -3.
        A(a)->owner = ~slot;
        s.actor = A(a);
        return a;
    }
    ServerWorld world;
    i32 attacker = -1, target = -1, next = 1;
};

// The cases fit damage of base plus spread times draw over 32, less a fifth of the armour rounded
// to nearest, with the armour losing what it absorbed. In the first, 10 + 2 * 64 / 32 = 14 and
// armour 50 absorbs 10, so health drops to 96 and armour to 40. Armour 100 could absorb 20 but
// loses just the 12 dealt, leaving 88.
TEST_F(DamagePrimTest, ArmourSoaksAFifthOfItselfAndWearsDown) {
    struct Case {
        const char* what;
        i32 base, spread, random, armour;
        i32 health, armourAfter;
    } cases[] = {
        {"14 - 10 gives 4", 10, 2, 64, 50, 96, 40},
        {"armour takes it all", 12, 0, 0, 100, 100, 88},
        {"armour 2 absorbs 0", 5, 0, 0, 2, 95, 2},
        {"armour 3 absorbs 1", 5, 0, 0, 3, 96, 2},
        {"no armour", 7, 1, 255, 0, 86, 0},
        {"armour below nothing comes back to 0", 3, 0, 0, -5, 96, 0},
    };
    for (const Case& c : cases) {
        Actor* t = A(target);
        t->HEALTH = 100;
        // A value of -1 means immune to that damage type, so only type 0 is left open. Armour -5
        // is not that mark: its fifth is -1, which turns 3 damage into 4.
        for (i32 i = 0; i < 4; i++) t->damage[i] = -1;
        t->damage[0] = c.armour;
        A(attacker)->damage[0] = c.base;
        A(attacker)->damageSpread[0] = c.spread;
        const i32 at = IndexDrawing(c.random);
        EXPECT_TRUE(Call(PCP_PerformDamage, {E(attacker), E(target)}).empty());
        EXPECT_EQ(t->HEALTH, c.health) << c.what;
        EXPECT_EQ(t->damage[0], c.armourAfter) << c.what;
        // Draws once by hand to learn where the index should end, then rewinds and hits again. The
        // second hit starts from worn armour and lowered health, so only the index is compared.
        M_SetRandomIndex(at);
        M_Random();
        const i32 afterOne = M_GetRandomIndex();
        M_SetRandomIndex(at);
        Call(PCP_PerformDamage, {E(attacker), E(target)});
        EXPECT_EQ(M_GetRandomIndex(), afterOne) << c.what << ": one draw, for the one type not immune";
    }
    // Immune to everything: nothing changes and nothing is drawn.
    for (i32 i = 0; i < 4; i++) A(target)->damage[i] = -1;
    A(target)->HEALTH = 50;
    const i32 r0 = M_GetRandomIndex();
    Call(PCP_PerformDamage, {E(attacker), E(target)});
    EXPECT_EQ(A(target)->HEALTH, 50);
    EXPECT_EQ(M_GetRandomIndex(), r0);
    // Words a script filled with anything never overflow.
    for (i32 i = 0; i < 4; i++) {
        A(attacker)->damage[i] = INT32_MAX;
        A(attacker)->damageSpread[i] = INT32_MAX;
        A(target)->damage[i] = INT32_MIN;
    }
    // Health starts 5 above the lowest i32, so an unclamped subtraction would wrap round; the
    // result has to stop at the floor.
    A(target)->HEALTH = INT32_MIN + 5;
    Call(PCP_PerformDamage, {E(attacker), E(target)});
    EXPECT_EQ(A(target)->HEALTH, INT32_MIN);
}

TEST_F(DamagePrimTest, PowersNeedAPlayerThatJoinedOverASecondAgo) {
    // These take slots 1 and 2 in this order, which is how their flags are read back below.
    const i32 fresh = AddPlayer(0.5f), settled = AddPlayer(2);
    ClearConsole();
    Call(PCP_SetPower, {E(fresh), I(1)});
    EXPECT_EQ(ConsoleText(), "SetPower: Actor not a player!\n");
    EXPECT_EQ(p_Players[1].statusFlags, 0u);
    ClearConsole();
    // Powers are bits: setting 3 turns on 1 and 2, and unsetting 1 leaves 2.
    Call(PCP_SetPower, {E(settled), I(3)});
    Call(PCP_UnSetPower, {E(settled), I(1)});
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_EQ(p_Players[2].statusFlags, 2u);
    Call(PCP_UnSetPower, {E(attacker), I(2)});
    EXPECT_EQ(ConsoleText(), "SetPower: Actor not a player!\n");
}

TEST_F(DamagePrimTest, PlayersAndTeams) {
    const i32 p1 = AddPlayer(), p2 = AddPlayer();
    COM_StrCopy(p_Players[1].name, "Ash", sizeof(p_Players[1].name));
    p_Players[1].team = 2;
    p_Players[2].team = 2;
    p_Players[1].handicap = 30;
    p_Players[0].team = 2;   // the server's slot is no player
    Call(PCP_GetPlayerName, {E(p1)});
    EXPECT_STREQ(CON_GetVariableString("gString1"), "Ash");
    Call(PCP_GetPlayerName2, {E(attacker)});
    EXPECT_STREQ(CON_GetVariableString("gString2"), "unknown");
    EXPECT_EQ(Call(PCP_GetPlayerTeam, {E(p2)}), std::vector<u32>{2});
    EXPECT_EQ(Call(PCP_GetPlayerTeam, {E(-1)}), std::vector<u32>{0});
    EXPECT_EQ(Call(PCP_PlayersOnTeam, {I(2)}), std::vector<u32>{2});
    ClearConsole();
    EXPECT_EQ(Call(PCP_GetPlayerHandicap, {E(p1)}), std::vector<u32>{30});
    EXPECT_EQ(Call(PCP_GetPlayerHandicap, {E(attacker)}), std::vector<u32>{0});
    EXPECT_EQ(ConsoleText(), "getHandicap: Invalid actor\n");
    Call(PCP_GetTeamName, {I(1)});
    EXPECT_STREQ(CON_GetVariableString("gString1"), "Team 1");
    EXPECT_EQ(Call(PCP_GetTeamColor, {I(1)}), std::vector<u32>{255});
    // Team numbers outside 0..3 read nothing past the table.
    EXPECT_EQ(Call(PCP_GetTeamColor, {I(4)}), std::vector<u32>{0});
    // gString1 still holds the name from the call above, so the empty text shows that a bad number
    // overwrites it.
    Call(PCP_GetTeamName, {I(-1)});
    EXPECT_STREQ(CON_GetVariableString("gString1"), "");
    // Scores add up.
    p_Players[1].score = 5;
    Call(PCP_ScorePoints, {E(p1), I(-2)});
    EXPECT_EQ(p_Players[1].score, 3);
    Call(PCP_ScorePoints, {E(attacker), I(7)});
    EXPECT_EQ(p_Players[1].score, 3);
}

// Every player hunts one other, each is hunted once, and the walk from the first comes back to it.
void ExpectOneRing(const std::vector<i32>& actors) {
    std::set<i32> hunted;
    for (const PlayerSlot& s : p_Players)
        if (s.active && !s.server) hunted.insert(s.assassinTarget);
    // A set drops repeats, so equality means no two players share a target. Two separate loops, 1
    // with 2 and 3 with 4, would still pass here; the walk below catches them by returning after 2
    // steps instead of 4.
    EXPECT_EQ(hunted, std::set<i32>(actors.begin(), actors.end()));
    i32 t = actors[0], steps = 0;
    do {
        const i32 slot = P_SlotOfActor(A_GetActor(t));
        ASSERT_LT(slot, MAX_PLAYERS);
        t = p_Players[slot].assassinTarget;
        // The count also ends a walk caught in a loop that leaves out the first actor, after 17
        // steps.
        steps++;
    } while (t != actors[0] && steps <= 16);
    EXPECT_EQ(steps, (i32)actors.size());
}

TEST_F(DamagePrimTest, JoiningPlayersMakeOneRing) {
    std::vector<i32> actors = {AddPlayer()};
    Call(PCP_AssassinGraphLink, {E(actors[0])});
    EXPECT_EQ(p_Players[1].assassinTarget, -1) << "alone";
    // The ring is checked after each join, because the next link is made into whatever the last
    // one left.
    for (i32 n = 2; n <= 4; n++) {
        actors.push_back(AddPlayer());
        Call(PCP_AssassinGraphLink, {E(actors.back())});
        SCOPED_TRACE(n);
        ExpectOneRing(actors);
    }
    EXPECT_EQ(Call(PCP_GetAssassinTargeter, {I(actors[0])}).size(), 1u);
    EXPECT_EQ(Call(PCP_GetAssassinTargeter, {I(attacker)}), std::vector<u32>{(u32)-1});
}

TEST_F(DamagePrimTest, TheCheckRebuildsABrokenRing) {
    std::vector<i32> actors;
    for (i32 n = 0; n < 4; n++) actors.push_back(AddPlayer());
    struct Break {
        const char* what;
        i32 slot, target;
    } breaks[] = {{"out of the pool", 2, 600}, {"no player's actor", 3, attacker}, {"a loop past the first", 2, actors[1]}};
    for (const Break& b : breaks) {
        // Restores the whole ring before each break so the cases stay independent. In the last
        // case slot 2 is given actors[1], its own actor, and a walk from slot 1 circles there
        // without coming back.
        for (i32 k = 0; k < 4; k++) p_Players[1 + k].assassinTarget = actors[(k + 1) % 4];
        p_Players[b.slot].assassinTarget = b.target;
        Call(PCP_AssassinGraphCheck, {});
        SCOPED_TRACE(b.what);
        ExpectOneRing(actors);
    }
    // One player with a target is rebuilt to none.
    for (i32 k = 2; k <= 4; k++) p_Players[k].active = 0;
    p_Players[1].assassinTarget = actors[1];
    Call(PCP_AssassinGraphCheck, {});
    EXPECT_EQ(p_Players[1].assassinTarget, -1);
}

TEST_F(DamagePrimTest, RemovalJoinsTheHunterToTheNext) {
    const i32 p = AddPlayer(), a = AddPlayer(), q = AddPlayer();
    Call(PCP_SetAssassinTarget, {E(p), I(a)});
    Call(PCP_SetAssassinTarget, {E(a), I(q)});
    Call(PCP_SetAssassinTarget, {E(q), I(p)});
    EXPECT_EQ(Call(PCP_GetAssassinTarget, {E(a)}), std::vector<u32>{(u32)q});
    EXPECT_EQ(Call(PCP_GetAssassinTargeter, {I(q)}), std::vector<u32>{(u32)a});
    Call(PCP_AssassinGraphRemove, {E(a)});
    EXPECT_EQ(p_Players[1].assassinTarget, q);
    EXPECT_EQ(p_Players[2].assassinTarget, -1);
    // Two hunting each other: the one left hunts nobody.
    p_Players[2].active = 0;
    // Now p and q hunt each other. Passing q's target on to p would make p hunt itself, so p must
    // end with -1.
    Call(PCP_AssassinGraphRemove, {E(q)});
    EXPECT_EQ(p_Players[1].assassinTarget, -1);
    EXPECT_EQ(Call(PCP_GetAssassinTarget, {E(attacker)}), std::vector<u32>{(u32)-1});
}

}  // namespace
}  // namespace cinder
