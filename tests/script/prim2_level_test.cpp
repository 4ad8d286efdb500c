// Particle, level transition and start-up helpers: what the clients are told, the travel rows
// offered, a warp named in a map key, "pc_stats" and spawning with a service.
#include <cstring>
#include "net/msg_cat.h"
#include "render/render.h"
#include "tests/script/prim2_fixture.h"
#include "world/world.h"

namespace cinder {
namespace {

using svtest::FakeNet;
using svtest::Sent;

// Ties player a to a spawned actor so that primitives given that actor act for a player, and
// leaves the fake network empty. Each test then calls a primitive and takes what was sent to one
// peer.
class LevelSendTest : public Prim2SendTest {
protected:
    void SetUp() override {
        Prim2SendTest::SetUp();
        pa = Spawn(100, 0, 0);
        a->actor = A(pa);
        // The effects in the particle test start at x 50 to 100, on the side these planes face.
        for (PlayerSlot* s : {a, b, own}) {
            s->farZ = -1e30f;
            for (ViewPlane& v : s->view) v = {{1, 0, 0}, 0, {0, 0}};
        }
        sv_Info.levelState = 1;
        // The tests expect exactly one message, so those sent while the clients were set up must
        // go.
        FakeNet::sent.clear();
    }
    // Takes what peer B was sent, so it also proves that the offer reaches a client other than the
    // travelling player.
    MultiTransitionMsg Offered() {
        auto sent = TakeSent(PEER_B);
        MultiTransitionMsg m{};
        EXPECT_EQ(sent.size(), 1u);
        // A fatal assertion cannot be used in a function that returns a value, so a wrong count
        // gives back an empty message.
        if (sent.size() != 1) return m;
        EXPECT_EQ(sent[0].type, MSG_MULTITRANSITION);
        std::vector<u8> body = sent[0].body;
        MsgBuffer buf{body.data(), 0, (i32)body.size(), (i32)body.size(), 0, 0};
        EXPECT_TRUE(MSG_ReadMultiTransition(&buf, &m));
        return m;
    }
    i32 pa = -1;
};

// Rows are taken from the left until one is below 1 or past the table, and what was taken so far
// is still offered. With 3, 7, 0, 9, 2 the 0 ends the list at {3, 7}. Row 30 ends it too, but
// prints a line because the last valid row is 29. Even an empty list is sent and moves the level
// state to 3.
TEST_F(LevelSendTest, TransitionOffersTheRowsUpToTheFirstBelowOne) {
    struct Case {
        const char* what;
        std::vector<PrimArg> args;
        std::vector<u8> rows;
        const char* line;
    } cases[] = {
        {"3, 7, 0, 9, 2", {E(pa), I(3), I(7), I(0), I(9), I(2)}, {3, 7}, ""},
        {"all five", {E(pa), I(1), I(2), F(3), I(4), I(29)}, {1, 2, 3, 4, 29}, ""},
        {"row 0 first: an empty list", {E(pa), I(0), I(5), I(6), I(7), I(8)}, {}, ""},
        {"a negative row ends the list", {E(pa), I(4), I(-2), I(6), I(7), I(8)}, {4}, ""},
        {"a row past the table is refused", {E(pa), I(4), I(30), I(6), I(7), I(8)}, {4}, "transition: no travel row 30\n"},
        {"fewer arguments than rows", {E(pa), I(5)}, {5}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearConsole();
        // The call before left the state at 3; without this the check below could pass on the old
        // value.
        sv_Info.levelState = 1;
        CallPrim(PCP_Transition, c.args);
        MultiTransitionMsg m = Offered();
        EXPECT_EQ(m.node, (i32)PEER_A) << "the travelling player's node";
        EXPECT_EQ(std::vector<u8>(m.rows, m.rows + m.count), c.rows);
        EXPECT_EQ(sv_Info.levelState, 3);
        EXPECT_EQ(ConsoleText(), c.line);
    }
    // An actor that is no player's offers nothing.
    sv_Info.levelState = 1;
    CallPrim(PCP_Transition, {E(Spawn()), I(3)});
    EXPECT_TRUE(TakeSent(PEER_B).empty());
    EXPECT_EQ(sv_Info.levelState, 1);
}

// Unlike the offer, this picks the map at once: row 2 is "vents" and the level state becomes 2.
TEST_F(LevelSendTest, SpawnLevelSendsTheTransitionToTheRowsMap) {
    CallPrim(PCP_SpawnLevel, {I(2)});
    auto sent = TakeSent(PEER_A);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MSG_TRANSITION);
    EXPECT_EQ(sv_Info.levelState, 2);
    EXPECT_STREQ(sv_Info.nextMap, "vents");
    // Just below the table, just past it and far past it; each must be refused before anything is
    // sent or changed.
    for (i32 row : {-1, 30, 1 << 20}) {
        ClearConsole();
        sv_Info.levelState = 1;
        CallPrim(PCP_SpawnLevel, {I(row)});
        EXPECT_TRUE(TakeSent(PEER_A).empty()) << row;
        EXPECT_EQ(sv_Info.levelState, 1);
        EXPECT_EQ(ConsoleText(), "spawnLevel: no travel row " + std::to_string(row) + "\n");
    }
}

// Row 0 is blank because 0 ends an offered list. Rows 1 to 20 have maps, and the rest up to the
// table's end are blank.
TEST_F(LevelSendTest, TheTravelMapHasThirtyRows) {
    EXPECT_STREQ(sv_TravelMap[0].level, "");
    EXPECT_STREQ(sv_TravelMap[3].level, "demo") << "the row the journal's map page gives it";
    for (i32 r = 1; r <= 20; r++) {
        EXPECT_GT(strlen(sv_TravelMap[r].level), 0u) << r;
        EXPECT_LE(strlen(sv_TravelMap[r].level), 9u) << r;
    }
    for (i32 r = 21; r < SV_TRAVELROWS; r++) EXPECT_STREQ(sv_TravelMap[r].level, "") << r;
    EXPECT_EQ(sv_TravelMap[20].x, 74);
    EXPECT_EQ(sv_TravelMap[20].y, 79);
}

// The chosen row comes back from the client: the server takes that row's map as the next.
TEST_F(LevelSendTest, TheAnsweredRowNamesTheNextMap) {
    // The state must be 3, an offer under way, before the answer is handled.
    CallPrim(PCP_Transition, {E(pa), I(2), I(3)});
    ASSERT_EQ(sv_Info.levelState, 3);
    u8 bytes[64];
    MsgBuffer buf{bytes, 0, (i32)sizeof(bytes), 0, 0, 0};
    MsgField f[2] = {{0, 0, nullptr}, {2, 0, nullptr}};
    MSG_WriteFields(&buf, 0, MSG_TRANS_RESPONSE, f);
    // The message goes in without the first byte written, hence the size less one and the copy
    // from bytes + 1. The data is a heap block of its own, which this test does not free.
    NetMsg m{(i32)(a - p_Players), (u32)a->node, 1, (u8*)malloc((size_t)buf.size), (u32)buf.size - 1};
    memcpy(m.data, bytes + 1, (size_t)buf.size - 1);
    NET_QueueServerMsg(&m);
    SV_HandleMsgs();
    // The answer carries row 2, which is "vents" in the travel table.
    EXPECT_STREQ(sv_Info.nextMap, "vents");
    EXPECT_EQ(sv_Info.levelState, 1) << "declined";
}

// The plain form takes its place and yaw from the actor, the vector form takes both from its
// arguments, and the XYZ form has no direction, so its first number is 0 although the actor's yaw
// is 1.5.
TEST_F(LevelSendTest, ParticlesCarryTheActorsYawOrTheGivenVector) {
    A(pa)->ORI0 = 1.5f;
    // The head is read first and then the arguments, whose layout depends on the effect's kind.
    auto decode = [&](i32 argKind) {
        auto sent = TakeSent(PEER_A);
        ParticleMsg p{};
        EXPECT_EQ(sent.size(), 1u);
        if (sent.size() != 1) return p;
        EXPECT_EQ(sent[0].type, MSG_PARTICLE);
        std::vector<u8> body = sent[0].body;
        MsgBuffer buf{body.data(), 0, (i32)body.size(), (i32)body.size(), 0, 0};
        EXPECT_TRUE(MSG_ReadParticleHead(&buf, &p));
        EXPECT_TRUE(MSG_ReadParticleArgs(&buf, &p, argKind));
        return p;
    };
    // Guards the 2 handed to decode below: with another kind the arguments would be read wrongly.
    ASSERT_EQ(RV_ParticleEffectArgKind(PE_BEAM), 2);
    CallPrim(PCP_Particle, {E(pa), I(PE_BEAM), I(3), F(0.5f)});
    ParticleMsg p = decode(2);
    EXPECT_EQ(p.effect, PE_BEAM);
    EXPECT_EQ(p.scheme, 3);
    EXPECT_EQ(p.param, 0.5f);
    EXPECT_EQ(p.origin[0], 100);
    EXPECT_EQ(p.fvec[0], 1.5f);
    EXPECT_EQ(p.fvec[1], 0.0f);
    EXPECT_EQ(p.fvec[2], 0.0f);
    // Integers among the coordinates are converted, so I(3) is read back as height 3 and I(8) as
    // 8.0.
    CallPrim(PCP_ParticleXYZVector, {F(50), F(2), I(3), I(PE_BEAM), I(1), F(2), F(0.25f), F(-4), I(8)});
    p = decode(2);
    EXPECT_EQ(p.origin[0], 50);
    EXPECT_EQ(p.origin[2], 3);
    EXPECT_EQ(p.fvec[0], 0.25f);
    EXPECT_EQ(p.fvec[1], -4.0f);
    EXPECT_EQ(p.fvec[2], 8.0f);
    CallPrim(PCP_ParticleXYZ, {F(60), F(0), F(0), I(PE_BEAM), I(1), F(2)});
    p = decode(2);
    EXPECT_EQ(p.origin[0], 60);
    EXPECT_EQ(p.fvec[0], 0.0f);
}

// A level whose exit names its map in a key.
const char* const kExitRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
actor 100 100 0 { key actortype thing key exit m1 key trap "m1;quit" key far ..\m1 }
actor 200 100 0 { key actortype thing }
)";

// Replaces the handler of WARPTO with one that writes down its arguments, so a test can see which
// warps were run without changing the level.
class WarpTest : public Prim2Test {
protected:
    void SetUp() override {
        Prim2Test::SetUp();
        spawnWorld = sv_SpawnWorldActors.value;
        sv_SpawnWorldActors.value = 1;
        Strings({"exit", "trap", "far", "missing"});
        ASSERT_TRUE(world.LoadLevel(kExitRoom)) << ConsoleText();
        // Keeps the first match, unlike a plain loop that would end on the second actor, which has
        // no exit.
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if ((A(i)->FLAGS & AF_INUSE) && A(i)->worldActor >= 0 && self < 0) self = i;
        ASSERT_GE(self, 0);
        pc_CurrentActor = self;
        // The warp command records what it is asked; the real one comes back afterwards.
        warp = CON_FindCommand("WARPTO");
        // The command may not be registered in this program, so it is added when the lookup fails.
        // In that case the saved handler is Record as well, and putting it back changes nothing.
        if (!warp) {
            CON_AddCommand("WARPTO", Record, 1);
            warp = CON_FindCommand("WARPTO");
        }
        saved = warp->handler;
        warp->handler = Record;
        warps.clear();
        // Runs whatever was queued earlier, so that the tests start with an empty queue; the
        // console is cleared after it for the same reason.
        CON_RunFrameCommands();
        ClearConsole();
    }
    void TearDown() override {
        warp->handler = saved;
        sv_SpawnWorldActors.value = spawnWorld;
        Prim2Test::TearDown();
    }
    // Joins the arguments after the command name with single spaces. It is static because a
    // handler is a plain function pointer, which is why the list it fills is static too and has to
    // be cleared for each test.
    static void Record(i32 argc, char** argv) {
        std::string w;
        for (i32 i = 1; i < argc; i++) w += std::string(i > 1 ? " " : "") + argv[i];
        warps.push_back(w);
    }
    inline static std::vector<std::string> warps;
    ConCommand* warp = nullptr;
    ConCmdHandler saved = nullptr;
    i32 self = -1;
    f32 spawnWorld = 0;
};

// The primitive prints and queues the warp but does not run it, so a script never changes the
// level in the middle of its own run.
TEST_F(WarpTest, AKeyedMapWarpsAmongTheNextFrameCommands) {
    Call(PCP_WarpToKeyedLevel, {S(Str("exit"))});
    EXPECT_EQ(ConsoleText(), "Key found - Warping to m1\n");
    EXPECT_TRUE(warps.empty()) << "not before the frame commands run";
    CON_RunFrameCommands();
    EXPECT_EQ(warps, std::vector<std::string>{"m1"});
}

// The key's value comes from the map, so it is checked before it is queued: "m1;quit" and "..\m1"
// are printed as found and then refused.
TEST_F(WarpTest, OnlyAPlainMapNameWarps) {
    struct Case {
        const char* what;
        PrimArg key;
        std::string console;
    } cases[] = {
        {"a command spliced into the value", S(Str("trap")),
         "Key found - Warping to m1;quit\nwarpToKeyedLevel: \"m1;quit\" is not a map name\n"},
        {"a path", S(Str("far")), "Key found - Warping to ..\\m1\nwarpToKeyedLevel: \"..\\m1\" is not a map name\n"},
        {"a missing key", S(Str("missing")), "Key not found\n"},
        {"a key that is no string", I(Str("exit")), "Not a key string\n"},
    };
    for (const Case& c : cases) {
        ClearConsole();
        Call(PCP_WarpToKeyedLevel, {c.key});
        // Run in every case, so that a warp queued by mistake would reach the list checked at the
        // end.
        CON_RunFrameCommands();
        EXPECT_EQ(ConsoleText(), c.console) << c.what;
    }
    EXPECT_TRUE(warps.empty());
}

// A queued call hands its argument over whole, whatever it holds.
TEST_F(WarpTest, AFrameCallIsNeverParsed) {
    CON_QueueFrameCall("WARPTO", "a;quit \"b\" c");
    CON_QueueFrameCall("nosuchcommand", "x");
    CON_RunFrameCommands();
    // One argument with its quotes and semicolon intact. Parsing would have cut it at the
    // semicolon and dropped the quotes.
    EXPECT_EQ(warps, std::vector<std::string>{"a;quit \"b\" c"});
    EXPECT_EQ(ConsoleText(), "Unknown command:  nosuchcommand\n");
}

// The expected text is built from the live counters, so it follows the sample scripts as they
// change. The two checks at the end make sure that real scripts were counted.
TEST_F(Prim2Test, StatsPrintTheObjectFilesCounts) {
    ASSERT_TRUE(world.LoadSampleScripts());
    ClearConsole();
    CON_ExecuteCommand("pc_stats", 0);
    // The console's lines keep no tabs.
    char expected[512];
    snprintf(expected, sizeof(expected), "Services %d\nRoutines %d\nPrimaries %d\nnumNats %d\nnumGlobs %d\nnumStrings %d\n",
             pc_NumServices, pc_NumRoutines, pc_NumPrims, pc_NumNats, pc_NumGlobals, pc_NumStrings);
    EXPECT_EQ(ConsoleText(), expected);
    EXPECT_GT(pc_NumServices, 10);
    EXPECT_GT(pc_NumPrims, 2);
}

// The service stores SELF in the global "made", which proves both that it ran and that it ran in
// the new actor. The name is matched without regard to case.
TEST_F(Prim2Test, SpawnWithServiceRunsTheServiceInTheNewActor) {
    ASSERT_EQ(world.LoadScripts({{"s.pcasm", R"(
.global made
.service Brazier_Lit 0
    SELF
    DPGE made
    END
)"}}),
              "");
    const i32 a = PC_SpawnWithService(10, 20, 30, 1.25f, "brazier_lit");
    ASSERT_GE(a, 0);
    EXPECT_EQ((i32)pc_Globals[0], a);
    EXPECT_EQ(A(a)->POS[2], 30.0f);
    EXPECT_EQ(A(a)->ORI0, 1.25f);
    ClearConsole();
    // An unknown service is reported, but the actor is spawned all the same.
    const i32 b = PC_SpawnWithService(0, 0, 0, 0, "nothing");
    EXPECT_GE(b, 0);
    EXPECT_EQ(ConsoleText(), "Service (nothing) not found.\n");
}

}  // namespace
}  // namespace cinder
