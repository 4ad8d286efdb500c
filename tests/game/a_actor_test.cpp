// Actor pool: round-robin spawning, expendable reuse, the actor grid's cells, the polyobject grid,
// recursive removal of chains and subactors, teleports, and links that scripts have damaged.
#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include <vector>
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "platform/platform.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "world/world.h"

namespace cinder {
namespace {

constexpr f32 OX = -512, OY = 1024;   // grid origin; 4 x 3 cells
constexpr i32 W = 4, H = 3;

class ActorTest : public ::testing::Test {
protected:
    Polyobj polys[2] = {};

    void SetUp() override {
        InstallFatalHook();
        StartCore(16);
        PC_InitMachine(nullptr);
        rv_FaceGridWidth = W;
        rv_FaceGridHeight = H;
        rv_FaceGridOriginX = OX;
        rv_FaceGridOriginY = OY;
        rv_Polyobjs = polys;
        rv_NumPolyobjs = 2;
        A_Register();
        A_InitActors();
        PC_ClearMessages();
        ClearConsole();
    }
    void TearDown() override {
        // The count matches the records, and every linked actor sits once in the list of its cell.
        i32 inUse = 0;
        std::set<i32> listed;
        for (i32 c = 0; c < W * H; c++) {
            i32 prev = -1;
            for (i32 a = (i32)a_ActorGridCells[c] - 1; a >= 0; a = A_GridNext(A_GetActor(a))) {
                EXPECT_TRUE(listed.insert(a).second) << "actor " << a << " listed twice";
                EXPECT_EQ((i32)A_GetActor(a)->gridPrev - 1, prev);
                EXPECT_EQ(A_GridCell(A_GetActor(a)->POS[0], A_GetActor(a)->POS[1]), c);
                prev = a;
            }
            // The cell's run of compact copies holds the same actors, the list's last first.
            std::vector<i32> list;
            for (i32 a = (i32)a_ActorGridCells[c] - 1; a >= 0; a = A_GridNext(A_GetActor(a))) list.insert(list.begin(), a);
            i32 start = -1, count = -1;
            ASSERT_TRUE(A_GetCellRun(c % W, c / W, &start, &count));
            EXPECT_GE(start, A_RUNFLOOR);
            EXPECT_LE(start + count, A_RUNSLOTS);
            EXPECT_EQ(std::vector<i32>(a_RunSlots->actor + start, a_RunSlots->actor + start + count), list) << "cell " << c;
        }
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            const Actor* a = A_GetActor(i);
            if (a->FLAGS & AF_INUSE) inUse++;
            EXPECT_EQ((a->FLAGS & AF_LINKED) != 0, listed.count(i) == 1) << "actor " << i;
        }
        EXPECT_EQ(a_actorsInUse.value, (f32)inUse);
        rv_Polyobjs = nullptr;
        rv_NumPolyobjs = 0;
    }
    static i32 Spawn(f32 x = 0, f32 y = OY) { return A_SpawnActor(x, y, 0, 0, 0, 0); }
    static Actor* A(i32 i) { return A_GetActor(i); }
    static i32 FreeNodes() {
        i32 n = 0;
        for (i32 f = a_PolyGridFree; f; f = a_PolyGridNodes[f - 1].next) n++;
        return n;
    }
    static std::vector<i32> PolyCells(i32 actor) {
        std::vector<i32> cells;
        for (i32 c = 0; c < W * H; c++)
            for (u32 n = a_PolyGridCells[c]; n; n = (u32)a_PolyGridNodes[n - 1].next)
                if (a_PolyGridNodes[n - 1].actor == actor) cells.push_back(c);
        return cells;
    }
};

TEST_F(ActorTest, SpawningIsRoundRobin) {
    a_SpawnCursor = MAX_ACTORS - 1;
    EXPECT_EQ(Spawn(), 0);
    EXPECT_EQ(Spawn(), 1);
    EXPECT_EQ(Spawn(), 2);
    A_RemoveActor(1);
    A_RemoveActor(1);   // a free slot: nothing
    EXPECT_EQ(Spawn(), 3);
    const Actor* a = A(3);
    EXPECT_EQ(a->FLAGS, AF_INUSE | AF_CHANGED | AF_LINKED);
    EXPECT_EQ(a->NEXTPARSE, host_GameTime);
    EXPECT_EQ(a->nextFrameTime, 0.0f);
    EXPECT_EQ(a->TARGET, -1);
    EXPECT_EQ(a->SUBACTOR, -1);
    EXPECT_EQ(a->MASS, 1.0f);
    EXPECT_EQ(a->RHEIGHT, 0.5f);
    EXPECT_EQ(a->SPRITETYPE, 1);
    EXPECT_EQ(a->scriptOffset, 0);
}

TEST_F(ActorTest, AFullPoolReusesAnExpendableActorOrIsFatal) {
    for (i32 i = 0; i < MAX_ACTORS; i++) Spawn();
    EXPECT_EQ(a_actorsInUse.value, 512.0f);
    A(200)->FLAGS |= AF_NC;
    a_SpawnCursor = 100;
    EXPECT_EQ(Spawn(), 200);
    EXPECT_EQ(a_actorsInUse.value, 512.0f);
    EXPECT_EQ(FatalMessage([] { Spawn(); }), "Ran out of actors\n");
}

TEST_F(ActorTest, GridCellsOfPositions) {
    struct Case {
        f32 x, y;
        i32 cell;
    } cases[] = {
        {OX - 0.5f, OY, -1},       {OX, OY, 0},           {OX + 255.9f, OY, 0},      {OX + 256, OY, 1},
        {OX + 256 * W - 0.01f, OY + 10, W - 1}, {OX + 256 * W, OY, -1}, {OX, OY + 256 * H - 1, (H - 1) * W},
        {OX, OY + 256 * H, -1},    {OX, OY - 0.01f, -1},  {NAN, OY, -1},             {OX, INFINITY, -1},
    };
    for (const Case& c : cases) {
        i32 a = Spawn(c.x, c.y);
        EXPECT_EQ(A_GridCell(c.x, c.y), c.cell) << c.x << ", " << c.y;
        EXPECT_EQ((A(a)->FLAGS & AF_LINKED) != 0, c.cell >= 0) << c.x << ", " << c.y;
    }
}

TEST_F(ActorTest, LinkingIsIdempotentAndUnlinkToleratesAMissingActor) {
    i32 a = Spawn(), b = Spawn();
    A_LinkActor(A(a));
    EXPECT_EQ(a_ActorGridCells[A_GridCell(0, OY)], (u32)b + 1);   // still b first: a stayed where it was
    A_UnlinkActor(A(a));
    A_UnlinkActor(A(a));
    EXPECT_FALSE(A(a)->FLAGS & AF_LINKED);
    A(a)->FLAGS |= AF_LINKED;   // a script set the bit: the actor is not in the list
    A_UnlinkActor(A(a));
    EXPECT_FALSE(A(a)->FLAGS & AF_LINKED);
    A(b)->gridNext = 7000;   // a damaged link ends the walk
    A_LinkActor(A(a));
    A(b)->gridNext = 0;
    A(a)->FLAGS |= AF_NOGRID;
    A_UnlinkActor(A(a));
    A_LinkActor(A(a));
    EXPECT_FALSE(A(a)->FLAGS & AF_LINKED);
}

TEST_F(ActorTest, ListsStaySoundWhenScriptsMoveOrFreeALinkedActor) {
    const i32 a = Spawn(OX), b = Spawn(OX), c = Spawn(OX);   // cell 0 holds c, b, a
    // A script moves b into the next cell without relinking it: the unlink takes it from the list
    // that holds it, and the relink puts it where it now stands.
    A(b)->POS[0] = OX + 300;
    A_UnlinkActor(A(b));
    EXPECT_EQ(A(c)->gridNext, (u32)a + 1);
    A_LinkActor(A(b));
    EXPECT_EQ(a_ActorGridCells[1], (u32)b + 1);
    // A script cuts c's link: an unlink of a still joins the engine's neighbours.
    A(c)->gridNext = 0;
    A_UnlinkActor(A(a));
    A_LinkActor(A(a));
    EXPECT_EQ(A(a)->gridNext, (u32)c + 1);
    EXPECT_EQ(A(c)->gridNext, 0u);
    // A script clears the bit of a listed actor: linking it again does not list it twice.
    A(c)->FLAGS &= ~AF_LINKED;
    A_LinkActor(A(c));
    // A script frees linked c by its flags; the spawn that reuses the slot elsewhere keeps a listed.
    A(c)->FLAGS = 0;
    a_actorsInUse.value -= 1;   // the script's freeing is not counted
    a_SpawnCursor = c - 1;
    EXPECT_EQ(Spawn(OX + 600, OY), c);
    EXPECT_EQ(a_ActorGridCells[0], (u32)a + 1);
    EXPECT_EQ(A(a)->gridNext, 0u);
    EXPECT_EQ(a_ActorGridCells[2], (u32)c + 1);
    EXPECT_EQ(A(c)->gridNext, 0u);
}

// The runs of compact copies follow links, unlinks, moves and removals under one stamp without being
// taken again, through runs that outgrow their room and the compactions that follow.
TEST_F(ActorTest, CellRunsKeepTheirCopiesThroughLinksMovesAndCompactions) {
    A_NewGridBoxStamp();
    i32 start, count;
    for (i32 c = 0; c < W * H; c++) A_GetCellRun(c % W, c / W, &start, &count);
    u32 seed = 12345;
    auto next = [&seed](u32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto place = [&](f32 out[3]) {
        out[0] = OX + (f32)next(256 * W);
        out[1] = OY + (f32)next(256 * H);
        out[2] = (f32)next(64);
    };
    for (i32 i = 0; i < MAX_ACTORS - 12; i++) {
        f32 p[3];
        place(p);
        A_SpawnActor(p[0], p[1], p[2], 0, 0, 0);
    }
    // Each phase crowds most actors into one cell, a different one each time: its run outgrows every
    // room it had, and the room the others left runs out.
    for (i32 op = 0; op < 8000; op++) {
        const i32 a = (i32)next(MAX_ACTORS), crowded = op / 500 % (W * H);
        f32 p[3];
        place(p);
        switch (next(8)) {
        case 0: A_RemoveActor(a); break;
        case 1:
            if (A_RoomToSpawn()) A_SpawnActor(p[0], p[1], p[2], 0, 0, 0);
            break;
        case 2:   // physics moving an actor a script left listed with its bit cleared
            if (A(a)->FLAGS & AF_LINKED) {
                A(a)->FLAGS &= ~AF_LINKED;
                A(a)->POS[0] = OX + 256 * (f32)(A_GridCell(A(a)->POS[0], A(a)->POS[1]) % W) + (f32)next(256);
                A(a)->POS[2] = p[2];
                A_MovedByPhysics(A(a));
                A(a)->FLAGS |= AF_LINKED;
            }
            break;
        case 3: break;
        default:
            p[0] = OX + 256 * (f32)(crowded % W) + 100;
            p[1] = OY + 256 * (f32)(crowded / W) + 100;
            if (A(a)->FLAGS & AF_INUSE) A_SetActorPos(a, p);
        }
        if (next(3) == 0 && (A(a)->FLAGS & AF_INUSE)) {
            place(p);
            A_SetActorPos(a, p);
        }
    }
    for (i32 c = 0; c < W * H; c++) {
        ASSERT_TRUE(A_GetCellRun(c % W, c / W, &start, &count));
        for (i32 s = start; s < start + count; s++) {
            const Actor* a = A(a_RunSlots->actor[s]);
            EXPECT_EQ(a_RunSlots->x[s], a->POS[0]);
            EXPECT_EQ(a_RunSlots->y[s], a->POS[1]);
            EXPECT_EQ(a_RunSlots->z[s], a->POS[2]);
            EXPECT_EQ(a_RunSlots->rad[s], a->RAD);
            EXPECT_EQ(a_RunSlots->height[s], a->HEIGHT);
        }
    }
}

TEST_F(ActorTest, PolyobjectCellsFollowItsBox) {
    i32 a = Spawn();
    A(a)->FLAGS |= AF_POLYOBJ;
    A(a)->STATE = 1;
    Polyobj* p = &polys[1];
    p->owner = A(a);
    auto box = [&](f32 x0, f32 x1, f32 y0, f32 y1) {
        p->mins[0] = x0;
        p->maxs[0] = x1;
        p->mins[1] = y0;
        p->maxs[1] = y1;
        A_PolyGridLink(A(a), p);
    };
    box(OX + 10, OX + 300, OY + 10, OY + 20);
    EXPECT_EQ(PolyCells(a), (std::vector<i32>{0, 1}));
    EXPECT_EQ(FreeNodes(), A_POLYNODES - 2);
    box(OX + 266, OX + 556, OY + 10, OY + 20);   // one column to the right
    EXPECT_EQ(PolyCells(a), (std::vector<i32>{1, 2}));
    EXPECT_EQ(FreeNodes(), A_POLYNODES - 2);
    box(OX - 100, OX + 5000, OY - 100, OY + 300);   // clamped to the grid
    EXPECT_EQ(PolyCells(a), (std::vector<i32>{0, 1, 2, 3, 4, 5, 6, 7}));
    box(OX - 900, OX - 600, OY, OY + 20);   // wholly off the map
    EXPECT_TRUE(PolyCells(a).empty());
    EXPECT_EQ(FreeNodes(), A_POLYNODES);
    EXPECT_EQ(p->inPolyGrid, 0);

    box(OX, OX + 10, OY, OY + 10);
    A_RemoveActor(a);
    EXPECT_TRUE(PolyCells(a).empty());
    EXPECT_EQ(p->owner, nullptr);
    EXPECT_EQ(FreeNodes(), A_POLYNODES);
}

TEST_F(ActorTest, RemovingAPolyobjectActorWithoutItsPolyobjectFreesIt) {
    polys[0].disabled = 1;
    for (i32 state : {0, 2, -1}) {   // disabled, past the map's, none
        i32 a = Spawn();
        A(a)->FLAGS |= AF_POLYOBJ;
        A(a)->STATE = state;
        ClearConsole();
        A_RemoveActor(a);
        EXPECT_EQ(A(a)->FLAGS, 0u) << state;
        EXPECT_NE(ConsoleText().find("has no polyobject " + std::to_string(state)), std::string::npos) << ConsoleText();
    }
}

TEST_F(ActorTest, AnEmptyNodePoolMakesNoLinks) {
    i32 a = Spawn();
    A(a)->FLAGS |= AF_POLYOBJ;
    for (i32 i = 0; i < A_POLYNODES; i++) A_PolyGridAdd(A(a), 0, 0);
    EXPECT_EQ(FreeNodes(), 0);
    A_PolyGridAdd(A(a), 1, 0);
    EXPECT_TRUE(a_PolyGridCells[1] == 0);
    A_PolyGridRemove(A(a), 0, 0);
    EXPECT_EQ(FreeNodes(), 1);
    A(a)->FLAGS &= ~AF_POLYOBJ;
}

TEST_F(ActorTest, RemovalFreesWeaponsItemsAndSubactors) {
    i32 holder = Spawn();
    i32 w[3], item[3];
    for (i32 i = 0; i < 3; i++) {
        w[i] = Spawn();
        item[i] = Spawn();
        A(w[i])->owner = holder;
        A(w[i])->itemChain = item[i];
        A(item[i])->owner = w[i];
    }
    A(holder)->weaponChain = w[0];
    A(w[0])->weaponChain = w[1];
    A(w[1])->weaponChain = w[2];
    i32 sub1 = Spawn(), sub2 = Spawn();
    A_LinkSubactor(holder, sub1);
    A_LinkSubactor(holder, sub2);
    EXPECT_EQ(A(holder)->SUBACTOR, sub2);
    i32 subItem = Spawn(), subWeapon = Spawn();   // a subactor's own inventories go with it
    A(sub1)->itemChain = subItem;
    A(sub2)->weaponChain = subWeapon;
    EXPECT_EQ(a_actorsInUse.value, 11.0f);
    A_RemoveActor(holder);
    for (i32 i : {holder, w[0], w[1], w[2], item[0], item[1], item[2], sub1, sub2, subItem, subWeapon})
        EXPECT_EQ(A(i)->FLAGS, 0u) << i;
    EXPECT_EQ(a_actorsInUse.value, 0.0f);
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(ActorTest, DamagedChainsAreCutWithALine) {
    SteppingClock clock;   // each case's line, like the one before it or not
    struct Case {
        const char* what;
        i32 weapon, item, sub;
        const char* line;
    } cases[] = {
        {"a free weapon", 300, -1, -1, "weapon inv: inactive item\n"},
        {"a weapon past the pool", 9999, -1, -1, "weapon inv: inactive item\n"},
        {"an item that is the holder", -1, -2, -1, "item inv: inactive item\n"},
        {"a free subactor", -1, -1, 301, "subactors: inactive in list\n"},
    };
    for (const Case& c : cases) {
        ClearConsole();
        i32 h = Spawn();
        A(h)->weaponChain = c.weapon;
        A(h)->itemChain = c.item == -2 ? h : c.item;
        A(h)->SUBACTOR = c.sub;
        A_RemoveActor(h);
        EXPECT_EQ(A(h)->FLAGS, 0u) << c.what;
        EXPECT_EQ(ConsoleText(), c.line) << c.what;
    }
    i32 parent = Spawn(), child = Spawn();
    A(child)->FLAGS &= ~AF_SUBACTOR;
    EXPECT_FALSE(A_UnlinkSubactor(parent, child));
    EXPECT_FALSE(A_UnlinkSubactor(-1, child));
    EXPECT_EQ(A(parent)->SUBACTOR, -1);

    // Indices scripts pass through the primitives are refused, not followed.
    const f32 pos[3] = {0, 0, 0};
    A_SetActorPos(600, pos);
    A_SetSubactorOffset(-1, 1, 2, 3);
    A_SetSubactorAngle(512, 1);
    A_LinkSubactor(parent, 9999);
    A_LinkSubactor(parent, parent);
    EXPECT_EQ(A(parent)->SUBACTOR, -1);
}

// A subactor flag and owner a script wrote, that the named parent's chain does not hold: the removal
// (and the spawn that reclaims such an actor flagged NC) takes out what the chain holds, says so and
// goes on; the chain is left as it was.
TEST_F(ActorTest, ASubactorItsParentDoesNotHoldIsRemovedWithALine) {
    struct Case {
        const char* what;
        i32 owner;          // -2: the other actor, whose chain holds another subactor
        i32 parentChain;    // the owner's SUBACTOR word, -3 for itself
    } cases[] = {
        {"no owner", -1, 0},
        {"an owner past the pool", 9999, 0},
        {"an empty chain", -2, -1},
        {"a chain that loops on its head", -2, -3},
        {"a chain of another subactor", -2, 0},
    };
    // Each case a few seconds after the last: the line goes through the once-a-second limit.
    static u64 clock;
    const auto savedCounter = plat_CounterHook;
    plat_CounterHook = [] { return clock; };
    for (const Case& c : cases) {
        clock += 5000000000ull;
        A_InitActors();
        const i32 parent = Spawn(), other = Spawn(), child = Spawn();
        if (c.parentChain == 0) A_LinkSubactor(parent, other);
        else A(parent)->SUBACTOR = c.parentChain == -3 ? parent : c.parentChain;
        const i32 chain = A(parent)->SUBACTOR;
        A(child)->FLAGS = AF_INUSE | AF_SUBACTOR | AF_NC;   // as a.FLAGS = 0xA2000000 writes it
        A(child)->owner = c.owner == -2 ? parent : c.owner;
        A(child)->SUBACTOR = 77;
        ClearConsole();
        a_SpawnCursor = child - 1;
        const i32 fresh = A_SpawnActor(0, 0, 0, 0, 0, 0);   // reclaims the NC actor
        EXPECT_EQ(fresh, child) << c.what;
        EXPECT_EQ(A(child)->FLAGS & ~AF_LINKED, AF_INUSE | AF_CHANGED) << c.what;
        EXPECT_EQ(A(parent)->SUBACTOR, chain) << c.what;
        EXPECT_EQ(a_actorsInUse.value, 3.0f) << c.what;
        EXPECT_NE(ConsoleText().find("A_RemoveActor: subactor " + std::to_string(child) + " not found in parent"),
                  std::string::npos)
            << c.what << ": " << ConsoleText();
        // The chain it named is whole.
        A_RemoveActor(parent);
        EXPECT_EQ(A(other)->FLAGS & ~AF_LINKED, c.parentChain == 0 ? 0u : AF_INUSE | AF_CHANGED) << c.what;
    }
    plat_CounterHook = savedCounter;
}

// A script that damaged the chains of many records at once (flags written over records never
// spawned): their removals write each line once in a second, not once a record.
TEST_F(ActorTest, ManyDamagedChainsWriteTheirLinesOnceASecond) {
    const auto savedCounter = plat_CounterHook;
    plat_CounterHook = [] { return (u64)9000000000; };
    std::vector<i32> damaged;
    for (i32 i = 0; i < 10; i++) {
        damaged.push_back(Spawn());
        A(damaged.back())->weaponChain = 300;
        A(damaged.back())->itemChain = 301;
        A(damaged.back())->SUBACTOR = 302;
    }
    ClearConsole();
    for (i32 a : damaged) A_RemoveActor(a);
    plat_CounterHook = savedCounter;
    EXPECT_EQ(ConsoleText(), "weapon inv: inactive item\nitem inv: inactive item\nsubactors: inactive in list\n");
    for (i32 a : damaged) EXPECT_EQ(A(a)->FLAGS, 0u);
}

TEST_F(ActorTest, RemovingASubactorUnlinksItFromItsParent) {
    i32 parent = Spawn(), a = Spawn(), b = Spawn();
    A_LinkSubactor(parent, a);
    A_LinkSubactor(parent, b);
    A_RemoveActor(b);
    EXPECT_EQ(A(parent)->SUBACTOR, a);
    A_UnlinkSubactor(parent, a);
    EXPECT_EQ(A(parent)->SUBACTOR, -1);
    EXPECT_FALSE(A(a)->FLAGS & AF_SUBACTOR);
}

TEST_F(ActorTest, TeleportMovesThePlayersCameraAndRelinksBoth) {
    i32 player = Spawn(), camera = Spawn();
    A(player)->FLAGS |= AF_PLAYER;
    A(player)->owner = ~3;
    A(player)->FLAGS2 |= AF2_ONGROUND;
    A(camera)->TARGET = player;
    p_Players[3].camera = A(camera);
    const f32 to[3] = {OX + 600, OY + 300, 40};
    A_SetActorPos(player, to);
    EXPECT_EQ(A(player)->POS[0], to[0]);
    EXPECT_EQ(A(camera)->POS[2], 296.0f);
    EXPECT_TRUE(A(camera)->FLAGS & AF_CHANGED);
    EXPECT_FALSE(A(player)->FLAGS2 & AF2_ONGROUND);
    EXPECT_EQ(A_GridCell(A(camera)->POS[0], A(camera)->POS[1]), 6);

    A(player)->owner = ~40;   // no such player slot: the camera stays
    const f32 back[3] = {OX, OY, 0};
    A_SetActorPos(player, back);
    EXPECT_EQ(A(camera)->POS[0], to[0]);
    p_Players[3].camera = nullptr;
}

TEST_F(ActorTest, RemovalReleasesTheSuspensionRecord) {
    i32 a = Spawn();
    ASSERT_NE(PC_AllocSaveBlock(A(a)), nullptr);
    u32 handle = A(a)->saveBlock;
    A_RemoveActor(a);
    EXPECT_EQ(A(a)->saveBlock, 0u);
    i32 b = Spawn();
    PC_AllocSaveBlock(A(b));
    EXPECT_EQ(A(b)->saveBlock, handle);   // the slot was given back
    PC_FreeSaveBlock(A(b));
}

TEST_F(ActorTest, ScriptWordsKeepTheirPlaces) {
    // Compiled scripts address fields by word index.
    struct Case {
        i32 word;
        size_t offset;
    } cases[] = {{8, offsetof(Actor, TARGET)},     {24, offsetof(Actor, scriptOffset)}, {26, offsetof(Actor, POS)},
                 {41, offsetof(Actor, ORI0)},      {55, offsetof(Actor, RAD)},          {59, offsetof(Actor, HEALTH)},
                 {71, offsetof(Actor, FLAGS)},     {72, offsetof(Actor, FLAGS2)},       {78, offsetof(Actor, itemChain)},
                 {82, offsetof(Actor, SUBACTOR)},  {93, offsetof(Actor, animRate)},     {94, offsetof(Actor, fx)},
                 {102, offsetof(Actor, subYaw)},   {106, offsetof(Actor, msgHead)},     {107, offsetof(Actor, saveBlock)}};
    for (const Case& c : cases) EXPECT_EQ(c.offset, (size_t)c.word * 4) << c.word;
}

}  // namespace
}  // namespace cinder
