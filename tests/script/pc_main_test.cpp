// Machine start-up: the primitive registry and its three sets in order, every primitive short of its
// arguments, and the saved machine state with its refusals.
#include <cctype>
#include <sstream>
#include "core/bytes.h"
#include "core/res.h"
#include "script/pc_prims.h"
#include "tests/script/vm_fixture.h"
#include "tests/support/guarded_args.h"

namespace cinder {
namespace {

// Checks the primitive registry against three ordered word lists, calls the registered handlers
// with no arguments on a full stack, and saves and reloads the machine state. The lists are joined
// and compared by index, so a primitive added or moved in the registry needs the same change here.
// The state tests queue messages for two actors, write globals and message pool to a block, and
// compare raw bytes after a load. A refused block must leave those bytes as they were.
const char* const kFirstSet =
    "dprint dprint2 dprint3 pcprint pcprint2 pcprint3 sysprint sysprint2 sysprint3 cos sin setAnim forceAnim thrust "
    "thrustStrafe thrustStrafePitch jump frand playSound forceSound playSoundPlayer stopSound playMusic spawn spawnXYZ "
    "dupspawn spawnClass runService remove angleToActor distToActor distToActorCompare distToActorXY "
    "distBetweenActors findPlayer getPlayers setFaceFlags unSetFaceFlags setPlayerFlags unSetPlayerFlags moveToward "
    "postMsg postMsg4 keyValue keyValueActor keyValueFor manyKeyValuesFor keyValueTexture findTexture "
    "dimmerIndexForName dimmerCount dimmerSetLightStyle dimmerGetLightStyle dimmerSetIntensity dimmerGetIntensity "
    "dimmerGetIndexFromTargetName findActorNamed findAllActorsNamed countActorsNamed countActorsInLargeRangeNamed "
    "countActorsInRange findActor countActors keyString keyStringLwr keyStringFor keyStringForLwr keyNormalFor "
    "manyKeyStringsFor shootAt stuffCmd stuffCmd2 stuffCmd3 particle particleXYZ particleXYZVector getAnimDuration "
    "gamePrint gamePrint2 gamePrint3 gamePrint4 notePrint notePrint2 notePrint3 notePrint4 gamePrintPlayer "
    "gamePrintPlayer2 gamePrintPlayer3 gamePrintPlayer4 infoPrint infoPrintPlayer infoPrintPlayer2 infoPrintPlayer3 "
    "infoPrintPlayer4 findActorsInRange findActorsInRangeNoGrid findActorsInLine findVisibleActorsInRange "
    "findClosestVisibleActorInRange pcBreak spawnLevel transition warpToKeyedLevel";
// Follows the 103 names of the first list, so these take indexes 103 to 160.
const char* const kSecondSet =
    "getPlayerName getPlayerName2 getPlayerTeam getTeamName getTeamColor getPlayerHandicap playersOnTeam "
    "setAssassinTarget getAssassinTarget getAssassinTargeter AssassinGraphLink AssassinGraphRemove AssassinGraphCheck "
    "openPDD setIntensityColor setPower setAnimMatch unSetPower performDamage linkSubactor unlinkSubactor "
    "offsetSubactor angleSubactor cameraTarget copyIntToFloat copyFloatToInt packSplineVector clevSetSplineSnakeInfo "
    "sqrt cubicRoot fabs normalize acos asin atan atan2 dotProduct crossProduct polyChangeTexture "
    "polyChangeAllTextures shortestAngleToActor shortestAngleToVector angleToLowestPositive linkActor unlinkActor "
    "floor ceil pitchToActor pitchToActorFireOffset scorePoints leadTarget leadTargetShotGun anglesToVector "
    "anglesToActor countAvailableActorSlots getPlayersCamera getCameras download";
// Takes indexes 161 to 196 and closes the 197 names that the tests expect at the front of the
// registry.
const char* const kPhysicsSet =
    "setVertical actorAlreadyMoving getFaceBelow getFaceBelowTop setVelParallelToFloor setVelToActor setVelZToActor "
    "checkPosition expandActor clearLineOfSightPos clearLineOfSightPosNoActors clearLineOfSightPosVerbose "
    "clearLineOfSightVerbose clearLineOfSightPosPosVerbose clearLineOfSightPosVeryVerbose clearLineOfSight "
    "clearLineOfMotion clearLineOfMotionPos clearLineOfMotionPosVerbose moveActor attemptMoveActor respawnPlayer "
    "findNonThinkingInRange thrustPitch cameraAngleAdjust cameraAngleAdjust2 findVisibleActorsAtPitch "
    "findNonThinkingVisible angleToXY perfectInelasticCollision inelasticCollision elasticCollision normalizeAngle "
    "addNormalizedAngles compNAngDiff swingDirection";


// Splits on white space and lowers the case, because the registry keeps its names in lower case.
// The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
std::vector<std::string> Words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        for (char& c : w) c = (char)tolower((unsigned char)c);
        out.push_back(w);
    }
    return out;
}

using MainTest = VmTest;

TEST_F(MainTest, AllThreeSetsRegisterInOrder) {
    std::vector<std::string> expected = Words(kFirstSet);
    for (const char* set : {kSecondSet, kPhysicsSet})
        for (const std::string& w : Words(set)) expected.push_back(w);
    // Guards the lists themselves: a name lost or doubled in an edit stops here instead of
    // shifting the comparisons below.
    ASSERT_EQ(expected.size(), 103u + 58u + 36u);
    std::vector<const char*> names(1000);
    std::vector<PC_PrimFunc> handlers(1000);
    i32 n = PC_ListPrimaries(names.data(), handlers.data(), 1000);
    // A lower bound, since tests register primitives of their own; the comparison covers just the
    // first 197 entries.
    ASSERT_GE(n, 197);
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(names[i], expected[i]) << i;
    // Nodes come in blocks of 100, rounded up: 197 nodes need (197 + 99) / 100 = 2 blocks.
    EXPECT_EQ(pc_PrimBlockCount, (pc_PrimNodeCount + 99) / 100);
}

// An object file may pass a primitive fewer arguments than it takes, with the stack full: every
// registered primitive called so reads no word past the ones it was passed (they end at a guard
// page) and pushes nothing past the stack.
TEST_F(MainTest, EveryPrimitiveCalledWithoutArgumentsOnAFullStackStaysInside) {
    std::vector<const char*> names(1000);
    std::vector<PC_PrimFunc> handlers(1000);
    const i32 n = PC_ListPrimaries(names.data(), handlers.data(), 1000);
    ASSERT_GE(n, 197);
    GuardedArgs guard;
    for (i32 i = 0; i < n; i++) {
        // Refilled before each call so that one handler's changes cannot hide another's. Slot k
        // holds k, which makes an overwritten top slot show up as a value other than PC_ESTKSIZE -
        // 1.
        for (i32 k = 0; k < PC_ESTKSIZE; k++) {
            pc_estk->value[k] = (u32)k;
            pc_estk->tag[k] = PCV_INT;
        }
        pc_estk->count = PC_ESTKSIZE;
        pc_cstk->count = 0;
        pc_CurrentActor = actor;
        handlers[i](0, guard.Words(nullptr, 0), guard.Tags(nullptr, 0));
        // The count must be exactly as before: a handler given no arguments may neither pop nor
        // push here.
        EXPECT_EQ(pc_estk->count, PC_ESTKSIZE) << names[i];
        EXPECT_EQ(pc_estk->value[PC_ESTKSIZE - 1], (u32)PC_ESTKSIZE - 1) << names[i];
    }
    pc_estk->count = 0;
}

// Empty on purpose: the registration test tells the two apart by address.
void First(i32, u32*, u32*) {}
void Second(i32, u32*, u32*) {}

TEST_F(MainTest, RegistrationCopiesTheNameAndTheFirstOfADuplicateWins) {
    static const char name[] = "MainTestPrim";   // read-only: registration must not write it
    PC_RegisterPrimary(name, First);
    EXPECT_STREQ(name, "MainTestPrim");
    // Differs from the first name in case alone, so it is a duplicate once lowered, and the
    // handler already there stays.
    PC_RegisterPrimary("MAINTESTPRIM", Second);
    EXPECT_EQ(ConsoleText(), "Duplicate Primary! (maintestprim)\n");
    EXPECT_EQ(PC_LookupPrimary("maintestprim"), First);
    EXPECT_TRUE(PC_FindPrimary("maintestprim"));
    // The lookup does not lower its argument; callers must pass the name in lower case.
    EXPECT_FALSE(PC_FindPrimary("MainTestPrim"));

    i32 blocks = pc_PrimBlockCount, nodes = pc_PrimNodeCount;
    static std::vector<std::string> more;
    // With 100 nodes to a block, 150 more cross at least one block boundary from any starting
    // count: 201 nodes in 3 blocks become 351 in 4.
    for (i32 i = 0; i < 150; i++) more.push_back("maintestmore" + std::to_string(i));
    for (const std::string& s : more) PC_RegisterPrimary(s.c_str(), First);
    EXPECT_EQ(pc_PrimNodeCount, nodes + 150);
    EXPECT_EQ(pc_PrimBlockCount, (pc_PrimNodeCount + 99) / 100);
    EXPECT_GE(pc_PrimBlockCount, blocks + 1);
}

TEST_F(MainTest, AMsgVariablesAreRegistered) {
    for (const char* v : {"AMsg", "AMsgParm1", "AMsgParm2", "AMsgParm3", "AMsgParm4", "gData1", "gData4"})
        EXPECT_NE(CON_FindVariable(v), nullptr) << v;
    EXPECT_STREQ(CON_GetVariableString("gString3"), "0");
    EXPECT_NE(CON_FindCommand("pc_stats"), nullptr);
    // The third primitive list has this name too; here it must also exist as a console command.
    EXPECT_NE(CON_FindCommand("expandActor"), nullptr);
}

class StateTest : public VmTest {
protected:
    i32 other = -1;
    // The scripts must be set before the posts, because a message to an actor without one is not
    // kept. Posts take the lowest free record from 1 up, so the first actor's queue is records 1
    // and 3 and the other's is record 2. The refusal cases rely on these numbers.
    void SetUp() override {
        VmTest::SetUp();
        RpcFile f;
        f.globals = 3;
        f.Service("main", 0).Bytes({OP("END")});
        f.Routine("think", 0, 0).Bytes({OP("END")});
        ASSERT_TRUE(Load(f));
        other = A_SpawnActor(0, 0, 0, 0, 0, 0);
        A(actor)->scriptOffset = A(other)->scriptOffset = (i32)f.routines[0].code;
        pc_Globals[0] = 11;
        pc_Globals[2] = 33;
        PC_PostMessageRaw(A(actor), 5, 1, 2, 3, 4);
        PC_PostMessageRaw(A(other), 6, 0, 0, 0, 0);
        PC_PostMessageRaw(A(actor), 7, 0, 0, 0, 0);
    }
    std::vector<u8> Save() {
        ByteWriter w;
        PC_WriteState(&w);
        return w.data;
    }
    bool LoadBytes(const std::vector<u8>& b) {
        ByteReader r = BR_Reader(b.data(), (u32)b.size());
        return PC_ReadState(&r);
    }
    // Raw bytes of the globals, then of the whole pool. The actors' queue heads and tails are not
    // part of it.
    std::vector<u8> Snapshot() {
        std::vector<u8> s((u8*)pc_Globals, (u8*)(pc_Globals + pc_NumGlobals));
        s.insert(s.end(), (u8*)pc_Messages, (u8*)(pc_Messages + PC_MAXMESSAGES));
        return s;
    }
};

TEST_F(StateTest, SaveAndLoadRestoreGlobalsAndThePool) {
    std::vector<u8> saved = Save();
    // Two header words, three globals and 512 records of 24 bytes: 8 + 12 + 12288 = 12308.
    EXPECT_EQ(saved.size(), 8u + 3 * 4 + 512 * 24);
    std::vector<u8> before = Snapshot();
    PC_ResetLevel();
    EXPECT_EQ(pc_Globals[0], 0u);
    // A next of 0 marks a free record; -1 ends a queue.
    EXPECT_EQ(pc_Messages[1].next, 0);
    // The block has no room for queue heads and tails, so the load depends on the ones still held
    // by the actors.
    ASSERT_TRUE(LoadBytes(saved));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(PC_NextMessage(A(actor))->msg, 5u);
    EXPECT_EQ(PC_NextMessage(A(actor))->msg, 7u);
    EXPECT_EQ(PC_NextMessage(A(other))->msg, 6u);

    // The same through a save file.
    std::string path = MakeTempDir() + "/state.bin";
    i32 h = DISK_OpenWrite(path.c_str());
    EXPECT_EQ(PC_SaveState(h), 1);
    DISK_Close(h);
    PC_ClearMessages();
    ASSERT_EQ(DISK_OpenRead(path.c_str(), &h) >= 0, true);
    EXPECT_TRUE(PC_LoadState(h));
    DISK_Close(h);
    EXPECT_EQ(pc_Messages[1].next, 0);   // the file was written after the three were taken
    // Taking a message frees its record through next and leaves msg in place, so the 5 is still
    // there to be saved.
    EXPECT_EQ(pc_Messages[1].msg, 5u);
}

TEST_F(StateTest, AForeignOrCorruptBlockIsRefusedAndChangesNothing) {
    const std::vector<u8> good = Save();
    // Returns a copy of the good block with one word replaced, low byte first.
    auto patched = [&](u32 at, u32 v) {
        std::vector<u8> b = good;
        const u8 le[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
        if (at + 4 <= b.size()) std::copy(le, le + 4, b.begin() + at);
        return b;
    };
    // Record 0 starts at byte 20, after the header and globals. A record's next is its last word,
    // so record 2's is at 20 + 48 + 20 = 88.
    const u32 pool = 8 + 3 * 4;
    // Record 2's next is tried at 700, past the 512 records, and at -5. Record 100 is marked in
    // use though no actor leads to it, and pointing record 3 back at 1 makes the first queue run
    // 1, 3, 1 without end.
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    } cases[] = {
        {"another code limit", patched(0, pc_CodeLimit + 1)},
        {"another global count", patched(4, 4)},
        {"a next past the pool", patched(pool + 2 * 24 + 20, 700)},
        {"a next below -1", patched(pool + 2 * 24 + 20, (u32)-5)},
        {"record 0 in use", patched(pool + 20, (u32)-1)},
        {"a record no queue holds", patched(pool + 100 * 24 + 20, (u32)-1)},
        {"a queue that loops", patched(pool + 3 * 24 + 20, 1)},
        {"cut short", std::vector<u8>(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) {
        PC_ResetLevel();
        // The good block has 0 here, so a load that wrote its globals before finding the fault
        // would wipe the 99 and show in the snapshot.
        pc_Globals[1] = 99;
        std::vector<u8> before = Snapshot();
        EXPECT_FALSE(LoadBytes(c.bytes)) << c.what;
        EXPECT_EQ(Snapshot(), before) << c.what;
    }
    // The actors' heads and tails are checked against the pool too.
    A(actor)->msgTail = 2;
    // Following next from record 1 ends at 3, so a tail of 2, the other actor's record, does not
    // fit.
    EXPECT_FALSE(LoadBytes(good));
    A(actor)->msgTail = 3;
    A(other)->msgHead = 600;
    EXPECT_FALSE(LoadBytes(good));
    A(other)->msgHead = 2;
    // With heads and tails restored the same bytes load, so the two refusals came from the actors'
    // fields.
    EXPECT_TRUE(LoadBytes(good));
}

}  // namespace
}  // namespace cinder
