// Spawning, services, removal, the mask and class searches, shootAt and notePrint, called as the
// interpreter calls them.
#include <gtest/gtest.h>
#include <bit>
#include <cstring>
#include <string>
#include <vector>
#include "core/common.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"

namespace cinder {
namespace {

// Exercises primitives on a live actor pool, partly by direct calls with word and tag arrays and
// partly through small assembled scripts run as services. Direct calls show what is pushed and
// with which tag; the scripts show what happens to a run, and to its caller, when a nested service
// faults or the engine refuses a request. Both routes share pc_CurrentActor as SELF, the
// evaluation stack and the script globals. Scripts must be loaded before a test looks up their
// strings, and pc_Globals is indexed in the order of the .global lines, so here 0 is runs and 1 is
// lastSelf.
const char* const kServices = R"(
.primitive runService 2
.global runs
.global lastSelf
.string "mark"
.string "recurse"
.string "nothere"
.string "Found"
.string "keys"

.service mark 0
    INCG runs
    SELF
    DPGE lastSelf
    END

; Runs itself again from inside: the nesting must end.
.service recurse 0
    INCG runs
    SELF
    PUSHS "recurse"
    CALLD runService
    END
)";

class SpawnPrimTest : public ::testing::Test {
protected:
    void SetUp() override { world.Start(); }
    // Tests point SELF at their own actors, so it goes back to 0 before the world stops.
    void TearDown() override {
        pc_CurrentActor = 0;
        world.Stop();
    }
    static i32 Spawn(f32 x = 0, f32 y = 0, f32 z = 0) { return A_SpawnActor(x, y, z, 0, 0, 0); }
    static Actor* A(i32 i) { return A_GetActor(i); }
    // The searches by mask read these two words of the actor, the first mask from 11 and the
    // second from 12.
    static void Masks(i32 i, u32 m1, u32 m2) {
        A(i)->script10[11] = (i32)m1;
        A(i)->script10[12] = (i32)m2;
    }
    ServerWorld world;
};

TEST_F(SpawnPrimTest, SpawnTakesOwnerPlaceAndYawAndDrawsOneRandomValue) {
    // Spawns fill an empty pool from index 0, so after six of them A(5) is the last one.
    for (i32 i = 0; i < 6; i++) Spawn();
    Actor* five = A(5);
    five->POS[0] = 10, five->POS[1] = 20, five->POS[2] = 30;
    five->ORI0 = 1.25f, five->ORI1 = 0.5f, five->ORI2 = 0.25f;
    host_GameTime = 42.5f;
    const i32 r0 = M_GetRandomIndex();
    PrimResult r = CallPrim(PCP_Spawn, {E(5)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.tags[0], (u32)PCV_INT);
    const Actor* n = A(r.Int(0));
    EXPECT_EQ(n->owner, 5);
    EXPECT_EQ(n->NEXTPARSE, 42.5f);
    EXPECT_EQ(n->POS[0], 10.0f);
    EXPECT_EQ(n->POS[2], 30.0f);
    EXPECT_EQ(n->ORI0, 1.25f);
    // Only the yaw comes from the spawner; its other two angles, 0.5 and 0.25 here, are not passed
    // on.
    EXPECT_EQ(n->ORI1, 0.0f);
    EXPECT_EQ(n->ORI2, 0.0f);
    EXPECT_NE(M_GetRandomIndex(), r0) << "the spawn's draw advances the table";

    // One draw made by hand gives the index to expect, and the rewind lets the spawn make that
    // same draw.
    M_SetRandomIndex(r0);
    M_Random();
    const i32 afterOne = M_GetRandomIndex();
    M_SetRandomIndex(r0);
    // The y coordinate is passed as an integer on purpose: the tag decides how a word is read, so
    // 2 must arrive as 2.0.
    r = CallPrim(PCP_SpawnXYZ, {E(5), F(1), I(2), F(3)});
    const Actor* x = A(r.Int(0));
    EXPECT_EQ(x->POS[0], 1.0f);
    EXPECT_EQ(x->POS[1], 2.0f);
    EXPECT_EQ(x->POS[2], 3.0f);
    EXPECT_EQ(x->owner, 5);
    EXPECT_EQ(M_GetRandomIndex(), afterOne) << "one draw, no more";

    // spawnClass leaves owner as the spawn set it and draws nothing.
    M_SetRandomIndex(r0);
    r = CallPrim(PCP_SpawnClass, {E(5), I(0)});
    EXPECT_EQ(A(r.Int(0))->owner, -1);
    EXPECT_EQ(M_GetRandomIndex(), r0);
}

TEST_F(SpawnPrimTest, AFullPoolGivesMinusOneAndAnExpendableActorMakesRoom) {
    for (i32 i = 0; i < MAX_ACTORS; i++) Spawn();
    const f32 inUse = a_actorsInUse.value;
    const i32 r0 = M_GetRandomIndex();
    // One argument list serves all four, as each reads only the leading words it needs. Failure
    // still pushes exactly one word, so a script's stack keeps its depth whether or not the spawn
    // worked.
    for (PC_PrimFunc fn : {PCP_Spawn, PCP_SpawnXYZ, PCP_DupSpawn, PCP_SpawnClass}) {
        PrimResult r = CallPrim(fn, {E(3), F(0), F(0), F(0)});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r.Int(0), -1);
    }
    EXPECT_EQ(M_GetRandomIndex(), r0) << "nothing drawn when nothing is spawned";
    EXPECT_EQ(a_actorsInUse.value, inUse);
    // AF_NC marks the actor as expendable. The spawn takes over its record, which is why the new
    // actor has index 77 too.
    A(77)->FLAGS |= AF_NC;
    EXPECT_EQ(Call(PCP_Spawn, {E(3)}), std::vector<u32>{77});
    EXPECT_EQ(A(77)->owner, 3);
}

TEST_F(SpawnPrimTest, ActorArgumentsOutsideThePoolNameNoActor) {
    // Each primitive keeps its usual push count for a bad actor: -1 from the spawns, a zero count
    // from the finder, and nothing from remove and shootAt.
    for (i32 bad : {-1, 512, 100000}) {
        EXPECT_EQ(Call(PCP_Spawn, {E(bad)}), std::vector<u32>{(u32)-1});
        EXPECT_EQ(Call(PCP_DupSpawn, {E(bad)}), std::vector<u32>{(u32)-1});
        EXPECT_EQ(Call(PCP_FindActorsInRange, {E(bad), I(1), I(1), F(0), F(100), I(0)}), std::vector<u32>{0});
        EXPECT_TRUE(Call(PCP_Remove, {E(bad)}).empty());
        EXPECT_TRUE(Call(PCP_ShootAt, {E(bad), F(10), F(10)}).empty());
    }
}

TEST_F(SpawnPrimTest, FindActorListsSelfAndCountActorsLeavesItOut) {
    const i32 a = Spawn(), b = Spawn(), c = Spawn();
    Masks(a, 1, 2);
    Masks(b, 3, 2);
    Masks(c, 1, 4);
    pc_CurrentActor = a;
    PrimResult r = CallPrim(PCP_FindActor, {I(8), I(8)});
    EXPECT_EQ(r.words, std::vector<u32>{0});
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_INT});
    // An actor matches when each of its masks shares a bit with the one asked for. With 1 and 2, a
    // and b match while c fails on 4 against 2; asking for 6 below lets c in. The counts are one
    // lower than a list would be because a is SELF.
    r = CallPrim(PCP_FindActor, {I(1), F(2)});
    EXPECT_EQ(r.words, (std::vector<u32>{(u32)a, (u32)b, 2}));
    EXPECT_EQ(r.tags, (std::vector<u32>{PCV_ACTOR, PCV_ACTOR, PCV_INT}));
    EXPECT_EQ(Call(PCP_CountActors, {I(1), I(2)}), std::vector<u32>{1});
    EXPECT_EQ(Call(PCP_CountActors, {I(1), I(6)}), std::vector<u32>{2});
}

TEST_F(SpawnPrimTest, ClassFindersSkipSelfAndTagTheirCountsAsActors) {
    std::vector<i32> of7;
    for (i32 i = 0; i < 5; i++) {
        const i32 n = Spawn();
        // The second actor gets another class, leaving four of class 7. With the first of them as
        // SELF, three remain to be found.
        A(n)->classIndex = i == 1 ? 9 : 7;
        if (i != 1) of7.push_back(n);
    }
    pc_CurrentActor = of7[0];
    PrimResult r = CallPrim(PCP_FindAllActorsNamed, {I(7)});
    EXPECT_EQ(r.words, (std::vector<u32>{(u32)of7[1], (u32)of7[2], (u32)of7[3], 3}));
    EXPECT_EQ(r.tags, (std::vector<u32>(4, PCV_ACTOR)));
    r = CallPrim(PCP_FindActorNamed, {F(7)});
    EXPECT_EQ(r.words, std::vector<u32>{(u32)of7[1]});
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_ACTOR});
    r = CallPrim(PCP_FindActorNamed, {I(12)});
    EXPECT_EQ(r.words, std::vector<u32>{(u32)-1});
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_ACTOR});
    r = CallPrim(PCP_CountActorsNamed, {I(7)});
    EXPECT_EQ(r.words, std::vector<u32>{3});
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_ACTOR});
    // The others stay at the origin, so this one lies exactly 101 from the centre: range 100
    // leaves it out and range 101 takes it, the bound being inclusive.
    A(of7[3])->POS[0] = 101;
    EXPECT_EQ(Call(PCP_CountActorsInLargeRangeNamed, {E(of7[0]), I(7), F(100)}), std::vector<u32>{2});
    EXPECT_EQ(Call(PCP_CountActorsInLargeRangeNamed, {E(of7[0]), I(7), F(101)}), std::vector<u32>{3});
}

// A list never runs past the stack: it stops at the room left, and the count says how many it holds.
TEST_F(SpawnPrimTest, ListsStopAtTheRoomLeftOnTheStack) {
    for (i32 i = 0; i < 300; i++) {
        const i32 n = Spawn();
        Masks(n, 1, 1);
        A(n)->classIndex = 4;
    }
    pc_CurrentActor = 0;
    for (PC_PrimFunc fn : {PCP_FindActor, PCP_FindAllActorsNamed, PCP_FindActorsInLine}) {
        // One set of words is shared by three primitives. The first two words are masks, except
        // that the class finder reads the first as a class number, hence the 4.
        std::vector<u32> words(16, 0), tags(16, PCV_INT);
        words[0] = words[1] = 1;
        if (fn == PCP_FindAllActorsNamed) words[0] = 4;
        words[7] = std::bit_cast<u32>(10.0f);   // the line's end x, through every actor at the origin
        tags[2] = tags[3] = tags[4] = tags[5] = tags[6] = tags[7] = PCV_FLOAT;
        // Words 2 to 4 are the line's start and 5 to 7 its end, so it runs straight up from (0, 0,
        // -5) to (0, 0, 10) through the stacked cylinders.
        words[2] = words[3] = words[5] = words[6] = std::bit_cast<u32>(0.0f);
        words[4] = std::bit_cast<u32>(-5.0f);
        A(0)->RAD = 0;
        for (i32 i = 1; i < 300; i++) A(i)->RAD = 1, A(i)->HEIGHT = 10;
        // With 100 entries in use, 28 are left on the stack. The list has to keep one back for its
        // count, so 27 of the matching actors fit.
        pc_estk->count = 100;
        fn(fn == PCP_FindActorsInLine ? 8 : fn == PCP_FindAllActorsNamed ? 1 : 2, words.data(), tags.data());
        ASSERT_EQ(pc_estk->count, PC_ESTKSIZE);
        EXPECT_EQ(pc_estk->value[PC_ESTKSIZE - 1], 27u) << "27 found and the count";
    }
    pc_estk->count = 0;
}

// Reach is measured between the surfaces: centres 30 apart less two radii of 10 leave 10, so a
// reach of 10 hits and 9.9 misses. Health is rounded and stops at 0: 5 - 2.4 = 2.6 becomes 3, and
// 3 - 100 becomes 0. The last column is the message queued, 2 for a kill, 3 for a hurt and 0 for
// none.
TEST_F(SpawnPrimTest, ShootAtHurtsOrKillsWithinReach) {
    struct Case {
        i32 health;
        f32 damage, reach;
        i32 health2, message;
    } cases[] = {
        {10, 10, 10, 0, 2}, {11, 10, 10, 1, 3}, {5, 2.4f, 10, 3, 3}, {10, 10, 9.9f, 10, 0}, {3, 100, 10, 0, 2},
    };
    const i32 self = Spawn(), t = Spawn(30, 0, 0);
    A(self)->RAD = 10;
    A(t)->RAD = 10;
    A(t)->scriptOffset = 1;   // takes messages
    pc_CurrentActor = self;
    for (const Case& c : cases) {
        PC_ClearMessages();
        // The actor's own queue ends are reset along with the shared messages, or the next case
        // would read on from the previous one's place.
        A(t)->msgHead = A(t)->msgTail = 0;
        A(t)->HEALTH = c.health;
        EXPECT_TRUE(Call(PCP_ShootAt, {E(t), F(c.reach), F(c.damage)}).empty());
        EXPECT_EQ(A(t)->HEALTH, c.health2) << c.health << " - " << c.damage;
        const PC_Message* m = PC_NextMessage(A(t));
        EXPECT_EQ(m->msg, (u32)c.message);
        if (c.message) {
            // The message carries the full damage as float bits, even when the target had less
            // health to lose, as in the last case.
            EXPECT_EQ(std::bit_cast<f32>(m->p[0]), c.damage);
            EXPECT_EQ(std::bit_cast<f32>(m->p[1]), 0.0f);
            EXPECT_EQ(std::bit_cast<f32>(m->p[2]), -1.0f);
            EXPECT_EQ(std::bit_cast<f32>(m->p[3]), -1.0f);
        }
    }
    // A free record is no target: nothing is queued to it.
    PC_ClearMessages();
    A_RemoveActor(t);
    A(t)->HEALTH = 10;
    Call(PCP_ShootAt, {E(t), F(100), F(10)});
    EXPECT_EQ(A(t)->HEALTH, 10);
    EXPECT_EQ(A(t)->msgHead, 0);
}

std::string Note(std::initializer_list<PrimArg> args) {
    std::vector<u32> w, t;
    for (const PrimArg& a : args) w.push_back(a.word), t.push_back(a.tag);
    // The extra byte holds the terminator, as the text itself may be PC_NOTETEXT long.
    char text[PC_NOTETEXT + 1];
    PC_NoteText((i32)w.size(), w.data(), t.data(), text);
    return text;
}

TEST_F(SpawnPrimTest, NoteTextJoinsItsPieces) {
    ASSERT_EQ(world.LoadScripts({{"s.pcasm", kServices}}), "");
    const i32 mark = PC_FindStringExact("mark");
    ASSERT_STREQ(PC_GetString(mark), "mark");
    const PrimArg found = S(PC_FindStringExact("Found")), keys = S(PC_FindStringExact("keys"));
    // The first two arguments are not part of the text. A number is followed by a space and a
    // string is not, which gives the single gap before the last word.
    EXPECT_EQ(Note({F(3), I(15), found, I(2), keys}), "Found2 keys");
    EXPECT_EQ(Note({F(3), I(15), F(1.5f), E(7), PrimArg{5, 9}, S(mark)}), "1.5 7 mark");
    EXPECT_EQ(Note({F(3), I(15)}), "");
    std::vector<PrimArg> many = {F(3), I(15)};
    // Each number takes six digits and a space, so forty of them come to about 280 characters,
    // past the 239 that fit.
    for (i32 i = 0; i < 40; i++) many.push_back(I(123456));
    std::vector<u32> w, t;
    for (const PrimArg& a : many) w.push_back(a.word), t.push_back(a.tag);
    char text[PC_NOTETEXT + 1];
    PC_NoteText((i32)w.size(), w.data(), t.data(), text);
    EXPECT_EQ(strlen(text), (size_t)PC_NOTETEXT) << "cut at 239";
    // The primitive itself sends it and pushes nothing.
    EXPECT_TRUE(Call(PCP_NotePrint, {F(3), I(15), found}).empty());
}

TEST_F(SpawnPrimTest, NestedServicesKeepTheCallersStacksAndEnd) {
    ASSERT_EQ(world.LoadScripts({{"s.pcasm", kServices}}), "");
    const i32 caller = Spawn(), target = Spawn();
    pc_CurrentActor = caller;
    // Fills both stacks as if a caller were in the middle of its own work. The nested run must
    // hand them back with the same counts and contents.
    pc_estk->count = 3;
    for (i32 i = 0; i < 3; i++) pc_estk->value[i] = 100 + (u32)i, pc_estk->tag[i] = PCV_INT;
    pc_cstk->count = 5;
    pc_cstk->slot[4] = 77;
    u32 w[2] = {(u32)target, (u32)PC_FindStringExact("mark")}, t[2] = {PCV_ACTOR, PCV_STRING};
    PCP_RunService(2, w, t);
    EXPECT_EQ(pc_Globals[0], 1u);
    EXPECT_EQ(pc_Globals[1], (u32)target) << "SELF in the service is the target";
    EXPECT_EQ(pc_CurrentActor, caller);
    EXPECT_EQ(pc_estk->count, 3);
    EXPECT_EQ(pc_estk->value[2], 102u);
    EXPECT_EQ(pc_cstk->count, 5);
    EXPECT_EQ(pc_cstk->slot[4], 77u);

    // Not a string: nothing runs. A missing service says so; spawnClass still spawns.
    t[1] = PCV_INT;
    PCP_RunService(2, w, t);
    EXPECT_EQ(pc_Globals[0], 1u);
    ClearConsole();
    PrimResult r = CallPrim(PCP_SpawnClass, {E(caller), S(PC_FindStringExact("nothere"))});
    EXPECT_EQ(ConsoleText(), "Service (nothere) not found.\n");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(A(r.Int(0))->FLAGS & AF_INUSE);
    r = CallPrim(PCP_SpawnClass, {E(caller), S(PC_FindStringExact("mark"))});
    EXPECT_EQ(pc_Globals[1], (u32)r.Int(0)) << "the service ran in the new actor";

    // A service that runs itself ends as a script fault, not a crash.
    pc_Globals[0] = 0;
    const i32 faults = pc_FaultCount;
    host_GameTime += 1;
    // Each run adds one to runs before it calls itself, so the global records how deep the nesting
    // went.
    Call(PCP_RunService, {E(target), S(PC_FindStringExact("recurse"))});
    EXPECT_EQ(pc_Globals[0], 16u) << "sixteen runs deep, then refused";
    EXPECT_GT(pc_FaultCount, faults);
    EXPECT_EQ(pc_CurrentActor, caller);
}

// Pushes past the stack's end: the run that called it faults.
void Flood(i32, u32*, u32*) {
    for (i32 i = 0; i < PC_ESTKSIZE + 8; i++) PC_PushInt(i);
}

// The order of the INCG lines tells the runs apart. The flooding service counts only after its
// call, so innerReached stays 0 if the fault ends it there, while reached becomes 1 only if the
// outer service resumes.
const char* const kFlood = R"(
.primitive runService 2
.primitive testFlood 0
.global reached
.global innerReached
.string "flood"

.service flood 0
    CALLD testFlood
    INCG innerReached
    END

.service outer 0
    SELF
    PUSHS "flood"
    CALLD runService
    INCG reached
    END
)";

// A fault inside a nested run ends that run only: the script that ran the service goes on.
TEST_F(SpawnPrimTest, ANestedRunsFaultStaysInsideIt) {
    // A registered primitive can outlive one test, so it is looked up first and not added twice.
    // The lookup uses the lower-case name. It has to exist before the script that calls it is run.
    if (!PC_LookupPrimary("testflood")) PC_RegisterPrimary("testFlood", Flood);
    ASSERT_EQ(world.LoadScripts({{"f.pcasm", kFlood}}), "");
    const i32 a = Spawn();
    const i32 faults = pc_FaultCount;
    host_GameTime += 1;
    PC_RunService(a, "outer");
    EXPECT_EQ(pc_FaultCount, faults + 1);
    EXPECT_EQ(pc_Globals[1], 0u) << "the flooding run ended";
    EXPECT_EQ(pc_Globals[0], 1u) << "the caller went on";
}

// Each service counts in after as its last step, so a zero there means the call before it ended
// the run. The test writes target, global 0, to choose the actor.
const char* const kRefused = R"(
.primitive setAnim 2
.primitive forceAnim 2
.primitive remove 1
.primitive spawn 1
.global target
.global after

.service setanim 0
    EXGI target
    PSHIB 0
    CALLD setAnim
    INCG after
    END

.service forceanim 0
    EXGI target
    PSHIB 0
    CALLD forceAnim
    INCG after
    END

.service remove 0
    EXGI target
    CALLD remove
    INCG after
    END

.service spawn 0
    SELF
    CALLD spawn
    DPGI target
    INCG after
    END
)";

// What the engine refuses by ending the program ends only the script run that asked for it.
TEST_F(SpawnPrimTest, ARequestTheEngineWouldEndTheProgramForEndsTheRun) {
    ASSERT_EQ(world.LoadScripts({{"r.pcasm", kRefused}}), "");
    const i32 self = Spawn();
    const i32 poly = Spawn();
    A(poly)->FLAGS |= AF_POLYOBJ;
    const i32 parent = Spawn(), stray = Spawn();
    A(stray)->FLAGS |= AF_SUBACTOR;   // a flag and owner written by a script: the chain does not hold it
    A(stray)->owner = parent;
    const struct {
        const char* service;
        i32 target;
        const char* line;
    } cases[] = {
        {"setanim", poly, "setanim: SEQ_SetNextState:  Invalid on polyobj"},
        {"forceanim", poly, "forceanim: SEQ_SetState:  Invalid on polyobj"},
        {"remove", stray, "remove: subactor not found in parent"},
    };
    for (const auto& c : cases) {
        pc_Globals[0] = (u32)c.target;
        pc_Globals[1] = 0;
        ClearConsole();
        // An empty message means the engine's fatal exit was not reached, while the console line
        // checked next shows that the refusal was still reported.
        EXPECT_EQ(FatalMessage([&] { PC_RunService(self, c.service); }), "") << c.service;
        EXPECT_NE(ConsoleText().find(c.line), std::string::npos) << ConsoleText();
        EXPECT_EQ(pc_Globals[1], 0u) << c.service << ": the run ended";
    }
    // The refused calls must leave their actors as they were: the stray is still in use and the
    // polyobj has kept its state.
    EXPECT_TRUE(A(stray)->FLAGS & AF_INUSE);
    EXPECT_EQ(A(poly)->STATE, 0);

    // A full pool: the spawn refuses and the run ends; so does an engine spawn, with a line.
    while (A_RoomToSpawn()) Spawn();
    ClearConsole();
    EXPECT_EQ(FatalMessage([&] { PC_RunService(self, "spawn"); }), "");
    EXPECT_NE(ConsoleText().find("spawn: Ran out of actors"), std::string::npos) << ConsoleText();
    EXPECT_EQ(pc_Globals[1], 0u);
    // Called from the engine, there is no script run to end, so the failure comes back as -1.
    EXPECT_EQ(PC_SpawnWithService(0, 0, 0, 0, "spawn"), -1);
    EXPECT_NE(ConsoleText().find("PC_SpawnWithService: Ran out of actors for spawn"), std::string::npos);
}

TEST_F(SpawnPrimTest, RemoveFreesTheActor) {
    const i32 a = Spawn();
    // The index is passed as a float, which an actor argument also accepts.
    EXPECT_TRUE(Call(PCP_Remove, {F((f32)a)}).empty());
    EXPECT_FALSE(A(a)->FLAGS & AF_INUSE);
}

}  // namespace
}  // namespace cinder
