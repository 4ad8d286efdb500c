// Player, flag and message primitives: the living players' actors, player flags, polyobject face
// flags and messages to one actor or to all.
#include "tests/script/prim2_fixture.h"
#include "game/ph_edge.h"
#include "world/world.h"

namespace cinder {
namespace {

// Each test starts with a loaded script and with self, a plain actor at the origin that fills no
// player slot. Tests that need players bind them to slots through Player, then call a primitive
// through the harness and check the words it returns or the state it changes.
class PlayerPrimTest : public Prim2Test {
protected:
    void SetUp() override {
        Prim2Test::SetUp();
        ASSERT_EQ(world.LoadScripts({{"p.pcasm", ".service main 0\n    END\n.routine think 0 0\n    END\n"}}), "");
        self = Spawn(0, 0, 0);
    }
    // A slot of a living player whose actor stands at (x, 0, 0).
    i32 Player(i32 slot, f32 x, i32 health = 100) {
        // The slot is filled directly, with no connection behind it. The return value is the
        // actor's index, not the slot, and a health of 0 or less makes a dead player.
        PlayerSlot& s = p_Players[slot];
        s.inUse = s.active = 1;
        s.server = 0;
        const i32 i = Spawn(x, 0, 0);
        A(i)->HEALTH = health;
        s.actor = A(i);
        return i;
    }
    i32 self = -1;
};

TEST_F(PlayerPrimTest, FindPlayerTakesTheNearestLivingPlayerAndTheLowerSlotOnATie) {
    EXPECT_EQ(Call(PCP_FindPlayer, {E(self)}), std::vector<u32>{(u32)-1});
    Player(0, 10, 0);
    EXPECT_EQ(Call(PCP_FindPlayer, {E(self)}), std::vector<u32>{(u32)-1}) << "a dead player is not found";
    // Distances from self are 300, 200 and 200, so slots 2 and 3 tie on opposite sides and slot 2
    // must win.
    const i32 farther = Player(1, 300);
    const i32 tieLow = Player(2, -200);
    const i32 tieHigh = Player(3, 200);
    p_Players[4].inUse = p_Players[4].active = 1;
    p_Players[4].server = 1;   // the server's own slot is no player
    // At distance 1 this actor would win if the server's slot were counted.
    p_Players[4].actor = A(Spawn(1, 0, 0));
    PrimResult r = CallPrim(PCP_FindPlayer, {E(self)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.tags[0], (u32)PCV_INT);
    EXPECT_EQ(r.Int(0), tieLow);
    EXPECT_EQ(Call(PCP_FindPlayer, {E(tieHigh)}), std::vector<u32>{(u32)tieHigh}) << "its own actor, at 0";
    EXPECT_EQ(Call(PCP_FindPlayer, {E(farther)}), std::vector<u32>{(u32)farther});
}

TEST_F(PlayerPrimTest, GetPlayersListsTheLivingInSlotOrder) {
    EXPECT_EQ(Call(PCP_GetPlayers, {}), std::vector<u32>{0});
    // Slots are filled in the order 2, 0, 5 and at distances 5, 9 and 1, so neither spawn order
    // nor nearness could give the expected list. The count comes last.
    const i32 p2 = Player(2, 5), p0 = Player(0, 9), p5 = Player(5, 1);
    Player(7, 3, -4);   // dead
    PrimResult r = CallPrim(PCP_GetPlayers, {});
    EXPECT_EQ(r.words, (std::vector<u32>{(u32)p0, (u32)p2, (u32)p5, 3}));
    EXPECT_EQ(r.tags, (std::vector<u32>{PCV_INT, PCV_INT, PCV_INT, PCV_INT}));
}

TEST_F(PlayerPrimTest, PlayerFlagsChangeOnlyThatPlayersWord) {
    const i32 a = Player(0, 5), b = Player(1, 6);
    p_Players[1].playerFlags = 0x10;
    Call(PCP_SetPlayerFlags, {E(a), I(1)});
    EXPECT_EQ(p_Players[0].playerFlags, 1u);
    EXPECT_EQ(p_Players[1].playerFlags, 0x10u);
    // 6.0 is turned into the integer 6, so 0x10 becomes 0x16; clearing 0x12 then leaves 0x4.
    Call(PCP_SetPlayerFlags, {E(b), F(6.0f)});
    Call(PCP_UnSetPlayerFlags, {E(b), I(0x12)});
    EXPECT_EQ(p_Players[1].playerFlags, 0x4u);
    Call(PCP_SetPlayerFlags, {E(self), I(-1)});   // no player's actor: nothing
    // -1 would set all 32 bits, so a write to either slot would show below.
    Call(PCP_SetPlayerFlags, {E(700), I(-1)});
    EXPECT_EQ(p_Players[0].playerFlags, 1u);
    EXPECT_EQ(p_Players[1].playerFlags, 0x4u);
}

TEST_F(PlayerPrimTest, MessagesGoToOneActorOrToAllButSelf) {
    std::vector<i32> scripted;
    for (i32 i = 0; i < 4; i++) scripted.push_back(Spawn());
    const i32 unscripted = Spawn();
    A(unscripted)->scriptOffset = 0;
    for (i32 i : scripted) A(i)->scriptOffset = 1;
    A(self)->scriptOffset = 1;
    // The sender is the actor that pc_CurrentActor names. The fixture's self is one more scripted
    // receiver here, so it appears in the list below.
    pc_CurrentActor = scripted[1];
    Call(PCP_PostMsg, {E(-1), I(90), I(5), F(2.5f)});
    for (i32 i : {self, scripted[0], scripted[2], scripted[3]}) {
        // PC_NextMessage takes the message off the actor's queue. Record 0 stands for an empty
        // queue, which is why msgHead 0 below means that nothing arrived.
        PC_Message* m = PC_NextMessage(A(i));
        ASSERT_NE(m, &pc_Messages[0]) << i;
        EXPECT_EQ(m->msg, 90u);
        EXPECT_EQ(std::bit_cast<f32>(m->p[0]), 5.0f) << "an integer parameter arrives as its float";
        EXPECT_EQ(std::bit_cast<f32>(m->p[1]), 2.5f);
        // PostMsg was given two parameters, and the remaining two are filled with -1.0.
        EXPECT_EQ(std::bit_cast<f32>(m->p[2]), -1.0f);
        EXPECT_EQ(std::bit_cast<f32>(m->p[3]), -1.0f);
    }
    EXPECT_EQ(A(scripted[1])->msgHead, 0) << "the sender is left out";
    EXPECT_EQ(A(unscripted)->msgHead, 0);
    // Leaving out the sender applies to the broadcast: a message addressed to the current actor by
    // index does arrive.
    Call(PCP_PostMsg4, {E(scripted[1]), I(91), F(1), F(2), I(3), F(4)});
    PC_Message* m = PC_NextMessage(A(scripted[1]));
    ASSERT_NE(m, &pc_Messages[0]);
    EXPECT_EQ(m->msg, 91u);
    EXPECT_EQ(std::bit_cast<f32>(m->p[2]), 3.0f);
    EXPECT_EQ(std::bit_cast<f32>(m->p[3]), 4.0f);
    // An actor past the pool gets nothing, and a call with fewer arguments reads only those.
    Call(PCP_PostMsg, {E(512), I(92), F(1), F(1)});
    Call(PCP_PostMsg, {E(scripted[0])});
    m = PC_NextMessage(A(scripted[0]));
    ASSERT_NE(m, &pc_Messages[0]);
    // The loop above already took message 90, so this one is from the short call: the absent
    // message number and first parameter read as 0.
    EXPECT_EQ(m->msg, 0u);
    EXPECT_EQ(std::bit_cast<f32>(m->p[0]), 0.0f);
}

// A door room: the polyobject's faces take and lose flag bits, and a face whose flags change gives
// up its cached edge planes; a plain actor is a script fault.
const char* const kDoorRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
polyobj 248 128 0 { key actortype door box 240 96 0 256 160 96 { all doorwood } }
)";

TEST_F(PlayerPrimTest, FaceFlagsChangeOnEveryFaceOfThePolyobject) {
    ASSERT_TRUE(world.LoadLevel(kDoorRoom)) << ConsoleText();
    i32 door = -1;
    for (i32 i = 0; i < MAX_ACTORS; i++)
        if ((A(i)->FLAGS & AF_INUSE) && (A(i)->FLAGS & AF_POLYOBJ)) door = i;
    ASSERT_GE(door, 0) << "the map spawns its door";
    Polyobj* poly = RV_GetPolyFromActor(A(door));
    ASSERT_NE(poly, nullptr);
    ASSERT_GT(poly->numFaces, 0);
    auto cacheAll = [&] {
        // An ASSERT in a lambda returns from the lambda, not from the test. PH_FaceEdges fills
        // edgeCache, which the checks below read.
        for (i32 f = 0; f < poly->numFaces; f++) ASSERT_NE(PH_FaceEdges(&poly->firstFace[f]), nullptr);
    };
    cacheAll();
    Call(PCP_SetFaceFlags, {E(door), I(FF_NODRAW | FF_REVERSED)});
    for (i32 f = 0; f < poly->numFaces; f++) {
        EXPECT_EQ(poly->firstFace[f].flags & (FF_NODRAW | FF_REVERSED), (u32)(FF_NODRAW | FF_REVERSED));
        EXPECT_EQ(poly->firstFace[f].edgeCache, nullptr) << f;
    }
    // The planes must be built again here, or the next check would find the nulls left by the
    // first change.
    cacheAll();
    Call(PCP_SetFaceFlags, {E(door), I(FF_NODRAW)});   // no change: the planes stay
    for (i32 f = 0; f < poly->numFaces; f++) EXPECT_NE(poly->firstFace[f].edgeCache, nullptr) << f;
    Call(PCP_UnSetFaceFlags, {E(door), I(FF_REVERSED)});
    for (i32 f = 0; f < poly->numFaces; f++) {
        EXPECT_EQ(poly->firstFace[f].flags & (FF_NODRAW | FF_REVERSED), (u32)FF_NODRAW);
        EXPECT_EQ(poly->firstFace[f].edgeCache, nullptr) << f;
    }
}

// Through the interpreter: a plain actor ends the script run as a fault, and the program goes on.
TEST_F(PlayerPrimTest, FaceFlagsOfAPlainActorAreAScriptFault) {
    // The global named after is the first one declared, so it is pc_Globals[0]; INCG raises it if
    // the call returns to the script.
    ASSERT_EQ(world.LoadScripts({{"f.pcasm", R"(
.global after
.primitive setFaceFlags 2
.service flag 0
    SELF
    PSHIB 8
    CALLD setFaceFlags
    INCG after
    END
)"}}),
              "");
    const i32 faults = pc_FaultCount;
    PC_RunService(self, "flag");
    EXPECT_EQ(pc_FaultCount, faults + 1);
    EXPECT_EQ(pc_Globals[0], 0u) << "the run ended at the call";
    EXPECT_NE(ConsoleText().find("not a polyobject actor"), std::string::npos) << ConsoleText();
}

}  // namespace
}  // namespace cinder
