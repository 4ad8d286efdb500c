// The searches by distance, line and sight, and dupspawn's copy, in a compiled room whose grid has
// 4 x 4 cells of 256 units and a wall for the sight tests.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "core/mathlib.h"
#include "game/physics.h"
#include "host/host.h"
#include "script/pc_prims.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"

namespace cinder {
namespace {

// The wall stands between x 800 and 820 for y up to 400.
const char* const kRoom = R"(
room 0 0 0 1024 1024 256 { floor floortile ceiling ashceil walls stonewall }
box 800 0 0 820 400 256 { all stonewall }
)";

class FindPrimTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_TRUE(world.LoadLevel(kRoom)) << ConsoleText();
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if (a_ActorPool[i].FLAGS & AF_INUSE) A_RemoveActor(i);
        self = Put(1000, 1000, 0, 0);   // SELF, out of the way and unselected
        pc_CurrentActor = self;
    }
    void TearDown() override {
        EXPECT_EQ(PH_ContactsInUse(), 0);
        pc_CurrentActor = 0;
        world.Stop();
    }
    // A selected actor (both masks 1), solid, 16 wide and 48 high, in the grid.
    static i32 Put(f32 x, f32 y, f32 z = 0, u32 masks = 1) {
        const i32 i = A_SpawnActor(x, y, z, 0, 0, 0);
        Actor* a = A_GetActor(i);
        A_UnlinkActor(a);
        a->RAD = 16;
        a->HEIGHT = 48;
        a->FLAGS |= AF_SOLID;
        a->script10[11] = a->script10[12] = (i32)masks;
        A_LinkActor(a);
        return i;
    }
    static Actor* A(i32 i) { return A_GetActor(i); }
    ServerWorld world;
    i32 self = -1;
};

TEST_F(FindPrimTest, RangeFindersWalkTheGridAndStopAtTheLimit) {
    const i32 centre = Put(512, 512);
    // One per cell in grid order (rows, then cells), and two in the centre's own cell.
    const i32 c11 = Put(300, 300), c21 = Put(600, 300), c12 = Put(300, 600), c22a = Put(572, 592);
    const i32 c22b = Put(700, 700);
    PrimResult r = CallPrim(PCP_FindActorsInRange, {E(centre), I(1), I(1), F(0), F(400), I(2)});
    EXPECT_EQ(r.words, (std::vector<u32>{(u32)c11, (u32)c21, 2}));
    EXPECT_EQ(r.tags, (std::vector<u32>{PCV_ACTOR, PCV_ACTOR, PCV_INT}));
    // No limit: all five, the centre's cell in its list order (the last linked first).
    EXPECT_EQ(Call(PCP_FindActorsInRange, {E(centre), I(1), I(1), F(0), F(400), I(0)}),
              (std::vector<u32>{(u32)c11, (u32)c21, (u32)c12, (u32)c22b, (u32)c22a, 5}));
    // The centre counts itself; SELF never does.
    EXPECT_EQ(Call(PCP_CountActorsInRange, {E(centre), I(1), I(1), F(400)}), std::vector<u32>{6});
    A(self)->POS[0] = 512;   // moved without relinking: the grid still has it in its far cell
    pc_CurrentActor = centre;
    EXPECT_EQ(Call(PCP_CountActorsInRange, {E(centre), I(1), I(1), F(400)}), std::vector<u32>{5});
    pc_CurrentActor = self;
    // The range's bounds: squared distances, both ends taken.
    EXPECT_EQ(Call(PCP_FindActorsInRange, {E(centre), I(1), I(1), F(100), I(100), I(0)}),
              (std::vector<u32>{(u32)c22a, 1}));
    // Outside the grid nothing is found.
    A(centre)->POS[0] = -5000;
    EXPECT_EQ(Call(PCP_CountActorsInRange, {E(centre), I(1), I(1), F(400)}), std::vector<u32>{0});
}

TEST_F(FindPrimTest, TheNoGridFinderGoesInIndexOrderByPlainDistance) {
    const i32 centre = Put(512, 512);
    const i32 a = Put(612, 512), b = Put(512, 812), c = Put(512, 312);
    Put(900, 900, 0, 2);   // unselected
    EXPECT_EQ(Call(PCP_FindActorsInRangeNoGrid, {E(centre), I(1), I(1), F(100), F(200), I(0)}),
              (std::vector<u32>{(u32)a, (u32)c, 2}));
    EXPECT_EQ(Call(PCP_FindActorsInRangeNoGrid, {E(centre), I(1), I(1), F(0), F(300), I(1)}),
              (std::vector<u32>{(u32)a, 1}));
    EXPECT_EQ(Call(PCP_FindActorsInRangeNoGrid, {E(centre), I(1), I(1), F(0), F(300), I(-1)}).size(), 4u);
    (void)b;
}

TEST_F(FindPrimTest, TheLineTakesACylinderReachedAtItsEndButNotOneBehindIt) {
    const i32 ahead = Put(100, 500), behind = Put(-50 + 200, 600);
    Put(100, 800);
    // From (0, 500, 24) east for 84: the cylinder's surface at x 84 is the segment's end.
    EXPECT_EQ(Call(PCP_FindActorsInLine, {I(1), I(1), F(0), F(500), F(24), F(84), F(500), F(24)}),
              (std::vector<u32>{(u32)ahead, 1}));
    EXPECT_EQ(Call(PCP_FindActorsInLine, {I(1), I(1), F(0), F(500), F(24), F(83), F(500), F(24)}),
              (std::vector<u32>{0}));
    // Starting past the cylinder and going on away from it: t < 0, not taken.
    EXPECT_EQ(Call(PCP_FindActorsInLine, {I(1), I(1), F(200), F(600), F(24), F(400), F(600), F(24)}),
              (std::vector<u32>{0}));
    EXPECT_EQ(Call(PCP_FindActorsInLine, {I(1), I(1), F(100), F(600), F(24), F(400), F(600), F(24)}),
              (std::vector<u32>{(u32)behind, 1}));
}

TEST_F(FindPrimTest, VisibleActorsAreInTheViewAndInSight) {
    const i32 o = Put(600, 200);
    A(o)->ORI0 = 0;
    const i32 front = Put(700, 210), back = Put(450, 200), hidden = Put(900, 200), same = Put(600, 200);
    const i32 high = Put(650, 200, 150);
    (void)back, (void)hidden, (void)high;
    const std::initializer_list<PrimArg> args = {E(o), I(1), I(1), F(0), F(400), I(0), F(1.0f), F(1.0f)};
    EXPECT_EQ(Call(PCP_FindVisibleActorsInRange, args), (std::vector<u32>{(u32)same, (u32)front, 2}));
    // A limit of one stops after the first taken.
    EXPECT_EQ(Call(PCP_FindVisibleActorsInRange, {E(o), I(1), I(1), F(0), F(400), I(1), F(1.0f), F(1.0f)}),
              (std::vector<u32>{(u32)same, 1}));
    // Whole turns on the yaw change nothing, and a yaw of any size ends.
    A(o)->ORI0 = 4 * M_2PI_F;
    EXPECT_EQ(Call(PCP_FindVisibleActorsInRange, args), (std::vector<u32>{(u32)same, (u32)front, 2}));
    for (f32 yaw : {1e30f, -1e30f, INFINITY, NAN}) {
        A(o)->ORI0 = yaw;
        EXPECT_GE(Call(PCP_FindVisibleActorsInRange, args).back(), 1u) << yaw << ": the one on its spot at least";
    }
}

TEST_F(FindPrimTest, TheClosestVisibleIgnoresItsOwnSide) {
    const i32 owner3 = Put(300, 650);
    const i32 projectile = Put(200, 600);
    A(projectile)->owner = owner3;
    const i32 sibling = Put(250, 640);
    A(sibling)->owner = owner3;
    const i32 mine = Put(260, 570);
    A(mine)->owner = projectile;
    const i32 enemy = Put(450, 600), farEnemy = Put(500, 600);
    (void)farEnemy;
    pc_CurrentActor = projectile;
    const std::initializer_list<PrimArg> args = {I(1), I(1), F(0), F(500), F(1.5f), F(1.5f)};
    PrimResult r = CallPrim(PCP_FindClosestVisibleActorInRange, args);
    EXPECT_EQ(r.words, std::vector<u32>{(u32)enemy});
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_ACTOR});
    A_RemoveActor(enemy);
    A_RemoveActor(farEnemy);
    EXPECT_EQ(Call(PCP_FindClosestVisibleActorInRange, args), std::vector<u32>{(u32)-1});
}

TEST_F(FindPrimTest, DupspawnCopiesTheWordsAndLinksTheCopy) {
    const i32 parent = Put(100, 100);
    const i32 src = Put(300, 300);
    Actor* s = A(src);
    s->ORI1 = 0.5f;
    s->classIndex = 12;
    s->HEALTH = 77;
    s->damage[2] = 5;
    s->LIGHTINT = 0x01020304;
    s->speedBonus = 3;
    s->RHEIGHT = 0.9f;
    s->thrustWorld[0] = 4;
    A_LinkSubactor(parent, src);
    const i32 n = Call(PCP_DupSpawn, {E(src)})[0];
    ASSERT_GE(n, 0);
    const Actor* c = A(n);
    EXPECT_EQ(c->ORI1, 0.5f);
    EXPECT_EQ(c->classIndex, 12);
    EXPECT_EQ(c->owner, parent);
    EXPECT_EQ(c->HEALTH, 77);
    EXPECT_EQ(c->damage[2], 5);
    EXPECT_EQ(c->LIGHTINT, 0x01020304);
    EXPECT_EQ(c->speedBonus, 3.0f);
    EXPECT_EQ(c->RHEIGHT, 0.5f) << "not copied";
    EXPECT_EQ(c->thrustWorld[0], 0.0f) << "not copied";
    EXPECT_TRUE(c->FLAGS & AF_SOLID);
    EXPECT_TRUE(c->FLAGS & AF_LINKED);
    EXPECT_FALSE(c->FLAGS & AF_SUBACTOR) << "in no parent's chain";
    // In the grid: the range search finds it beside its source.
    pc_CurrentActor = parent;
    EXPECT_EQ(Call(PCP_CountActorsInRange, {E(src), I(1), I(1), F(1)}), std::vector<u32>{2});
    A_RemoveActor(n);   // would be fatal if it claimed to be a subactor
    EXPECT_FALSE(A(n)->FLAGS & AF_INUSE);
}

}  // namespace
}  // namespace cinder
