// Sound, music, text and console primitives: the composed text, what reaches which client, and
// commands stuffed by a script.
#include <cstring>
#include "game/physics.h"
#include "tests/script/prim2_fixture.h"

namespace cinder {
namespace {

using svtest::FakeNet;
using svtest::Sent;

// Copies the four bytes out, because an offset such as 5 is not aligned for an i32. There is no
// bounds check: at + 4 must not pass the end of b.
i32 I32At(const std::vector<u8>& b, size_t at) {
    i32 v = 0;
    memcpy(&v, b.data() + at, 4);
    return v;
}

class TextTest : public Prim2Test {
protected:
    void SetUp() override {
        Prim2Test::SetUp();
        // The second string is a backslash and an n in the script source; the tests look it up as
        // a real line break.
        Strings({"hello ", "\\n", "%s%d%n"});
        ClearConsole();
    }
    // Clears the console first, so the returned text is that of this one print.
    std::string Printed(std::vector<PrimArg> args) {
        ClearConsole();
        CallPrim(PCP_PcPrint, args);
        return ConsoleText();
    }
};

TEST_F(TextTest, ComposedTextJoinsValuesInOrder) {
    const std::string long300(300, 'x');
    // Numbers are followed by a space and strings are not. 1e20 and 0.01 show the float's stored
    // value, not the decimal typed, and an unusable argument is skipped without stopping those
    // after it.
    struct Case {
        const char* what;
        std::vector<PrimArg> args;
        std::string text;
    } cases[] = {
        {"a string, 100 and a line break", {S(Str("hello ")), I(100), S(Str("\n"))}, "hello 100 \n"},
        {"a float keeps its fraction", {F(2.5f)}, "2.5 "},
        {"a whole float keeps its point", {F(2.0f), F(-0.125f)}, "2. -0.125 "},
        {"decimal from exponent -1 to 13, else exponent notation", {F(1e20f), F(0.25f), F(0.01f)},
         "1.0000000200409e+20 0.25 9.9999997764826e-03 "},
        {"actors and code references as numbers", {E(7), PrimArg{12, PCV_CODE}}, "7 12 "},
        {"unknown tags and bad string indices add nothing", {PrimArg{5, 9}, S(100000), S(-3), I(-1)}, "-1 "},
        {"percent signs are plain characters", {S(Str("%s%d%n"))}, "%s%d%n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printed(c.args), c.text) << c.what;
}

TEST_F(TextTest, TextStopsAt255Characters) {
    std::vector<PrimArg> args;
    for (i32 i = 0; i < 26; i++) args.push_back(S(Str("hello ")));   // 156 characters
    for (i32 i = 0; i < 30; i++) args.push_back(I(1000));            // 5 each: the 20th is cut
    // 156 characters leave 99: nineteen numbers take 95, and the twentieth gives its four digits
    // but not its space. This last string then finds no room.
    args.push_back(S(Str("hello ")));
    const std::string text = Printed(args);
    std::string expected;
    for (i32 i = 0; i < 26; i++) expected += "hello ";
    for (i32 i = 0; i < 19; i++) expected += "1000 ";
    expected += "1000";
    // The console folds lines at its width; compare without its breaks.
    std::string flat;
    for (char c : text)
        if (c != '\n') flat += c;
    EXPECT_EQ(flat.size(), 255u);
    EXPECT_EQ(flat, expected);
}

TEST_F(TextTest, SysprintWritesTheDebugLogUnchanged) {
    nettest::DebugLog log;
    // Used as a printf format, this text would make the log read arguments that are not there; it
    // has to come out character for character.
    CallPrim(PCP_SysPrint, {S(Str("%s%d%n")), I(3)});
    EXPECT_EQ(log.Take(), "%s%d%n3 ");
}

TEST_F(TextTest, DprintShowsNothing) {
    CallPrim(PCP_DPrint, {I(1), S(Str("hello "))});
    EXPECT_EQ(ConsoleText(), "");
}

// "stuffCmd" runs several commands; a "wait" holds the rest to the next frame's commands. The
// debug log keeps the line.
TEST_F(TextTest, StuffedCommandsRunAndWaitForTheNextFrame) {
    ASSERT_EQ(world.LoadScripts({{"stuff.pcasm", R"(
.primitive stuffCmd 1
.service stuff 0
    PUSHS "ph_friction 0.5;wait;ph_slopeslide 100"
    CALLD stuffCmd
    END
)"}}),
              "");
    PH_Init();
    const f32 friction = ph_friction.value, slide = ph_slopeslide.value;
    // Both are zeroed, so the 0.5 and 100 checked below must come from the stuffed commands. The
    // variables are global and outlive the test, hence the restore at the end.
    ph_friction.value = 0;
    ph_slopeslide.value = 0;
    nettest::DebugLog log;
    PC_RunService(0, "stuff");
    EXPECT_EQ(ph_friction.value, 0.5f);
    // The wait has held this command back; CON_RunFrameCommands plays the next frame's part and
    // runs it.
    EXPECT_EQ(ph_slopeslide.value, 0.0f);
    CON_RunFrameCommands();
    EXPECT_EQ(ph_slopeslide.value, 100.0f);
    EXPECT_NE(log.Take().find("stuffCmd: ph_friction 0.5;wait;ph_slopeslide 100"), std::string::npos);
    ph_friction.value = friction;
    ph_slopeslide.value = slide;
}

// Clients a and b have the actors pa and pb, while other belongs to neither. Each test makes a
// primitive send something and then reads which peer got what.
class TextSendTest : public Prim2SendTest {
protected:
    void SetUp() override {
        Prim2SendTest::SetUp();
        ASSERT_EQ(world.LoadScripts({{"s.pcasm", ".service main 0\n    END\n.string \"on the wall\"\n"}}), "");
        pa = Spawn(100, 0, 0);
        pb = Spawn(200, 0, 0);
        other = Spawn(300, 0, 0);
        a->actor = A(pa);
        b->actor = A(pb);
        a->camera = b->camera = A(other);   // every client hears what is near the cameras
        // Drops whatever was sent during setup, so that the tests count from nothing.
        FakeNet::sent.clear();
    }
    i32 pa = -1, pb = -1, other = -1;
};

TEST_F(TextSendTest, TextsReachEveryoneOrTheActorsPlayer) {
    const i32 s = PC_FindStringExact("on the wall");
    struct Case {
        const char* what;
        PC_PrimFunc fn;
        std::vector<PrimArg> args;
        bool toA, toB;
        u8 colour;
        i32 kind;
        std::string text;
    } cases[] = {
        {"gamePrint to everyone", PCP_GamePrint, {F(2), I(300), S(s), I(4)}, true, true, 300 & 0xff, 1, "on the wall4 "},
        {"gamePrint with no values", PCP_GamePrint, {F(2), I(7)}, true, true, 7, 1, ""},
        {"infoPrint to everyone", PCP_InfoPrint, {F(2), I(7), S(s)}, true, true, 7, 3, "on the wall"},
        {"gamePrintPlayer to b's player", PCP_GamePrintPlayer, {E(pb), F(1), I(7), S(s)}, false, true, 7, 1,
         "on the wall"},
        {"infoPrintPlayer to a's player", PCP_InfoPrintPlayer, {E(pa), F(1), I(7), F(1.5f)}, true, false, 7, 3, "1.5 "},
        {"gamePrintPlayer for no player's actor", PCP_GamePrintPlayer, {E(other), F(1), I(7), S(s)}, false, false, 0,
         0, ""},
        {"gamePrintPlayer for no actor", PCP_GamePrintPlayer, {E(-1), F(1), I(7), S(s)}, false, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallPrim(c.fn, c.args);
        // SentTo leaves the log as it is, while TakeSent empties it for both peers, so the first
        // client has to be read before the second.
        auto toA = SentTo(PEER_A);
        auto toB = TakeSent(PEER_B);
        ASSERT_EQ(toA.size(), c.toA ? 1u : 0u);
        ASSERT_EQ(toB.size(), c.toB ? 1u : 0u);
        const Sent& m = c.toA ? toA[0] : c.toB ? toB[0] : Sent{};
        if (!c.toA && !c.toB) continue;
        EXPECT_EQ(m.type, MSG_TEXT);
        // The colour 300 keeps its low byte: 300 - 256 = 44.
        EXPECT_EQ(m.body[4], c.colour);   // one byte
        // The integer after the colour byte is 1 for the gamePrint forms and 3 for the infoPrint
        // forms.
        EXPECT_EQ(I32At(m.body, 5), c.kind);
        EXPECT_EQ(m.Text(), c.text);
    }
}

TEST_F(TextSendTest, SoundsAndMusicGoToTheClients) {
    // The first client is expected to get one message in each case, so only toB varies. forceSound
    // marks a sound by negating its id, which has no effect on 0: that case looks the same as a
    // plain start.
    struct Case {
        const char* what;
        PC_PrimFunc fn;
        std::vector<PrimArg> args;
        u8 type;
        i32 sound, actor;
        bool toB;
    } cases[] = {
        {"playSound", PCP_PlaySound, {E(other), I(5)}, MSG_STARTSOUND, 5, other, true},
        {"forceSound negates the id", PCP_ForceSound, {E(other), I(5)}, MSG_STARTSOUND, -5, other, true},
        {"forceSound of 0 starts sound 0", PCP_ForceSound, {E(other), I(0)}, MSG_STARTSOUND, 0, other, true},
        {"playSoundPlayer only to the listener", PCP_PlaySoundPlayer, {E(other), I(5), E(pa)}, MSG_STARTSOUND, 5,
         other, false},
        {"stopSound of every sound", PCP_StopSound, {E(other), I(-1)}, MSG_STOPSOUND, -1, other, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallPrim(c.fn, c.args);
        auto toA = SentTo(PEER_A);
        auto toB = TakeSent(PEER_B);
        ASSERT_EQ(toA.size(), 1u);
        ASSERT_EQ(toB.size(), c.toB ? 1u : 0u);
        EXPECT_EQ(toA[0].type, c.type);
        EXPECT_EQ(I32At(toA[0].body, 0), c.sound);
        EXPECT_EQ(I32At(toA[0].body, 4), c.actor);
    }
    CallPrim(PCP_PlayMusic, {I(3)});
    // This also drops the first client's copy of the music message; otherwise the check for an
    // empty list at the end would fail.
    auto m = TakeSent(PEER_B);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, MSG_MUSIC);
    EXPECT_EQ(I32At(m[0].body, 0), 3);
    EXPECT_EQ(sv_Info.song, 3);
    // An actor outside the pool plays nothing.
    CallPrim(PCP_PlaySound, {E(900), I(5)});
    EXPECT_TRUE(TakeSent(PEER_A).empty());
}

}  // namespace
}  // namespace cinder
