// The script compiler: small programs compiled and run in the script machine, every diagnostic with
// its place, and the sample game's scripts.
#include <gtest/gtest.h>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "tools/rcc/rcc.h"
#include "tools/tool_run.h"

namespace {

namespace fs = std::filesystem;

// One word of the script machine with its type tag. The defaulted comparison goes by tag and by
// raw bits, so the integer 2 never equals the float 2.0, and an expected float has to match the
// computed one to the last bit.
struct Value {
    u32 tag, word;
    bool operator==(const Value&) const = default;
};
// Shows the word read both as an integer and as a float, so a failed comparison is readable
// whichever the tag says. gtest finds this operator through the namespace of Value, so the two
// must stay in the same one.
std::ostream& operator<<(std::ostream& os, const Value& v) {
    return os << "{tag " << v.tag << ", " << (i32)v.word << " / " << std::bit_cast<f32>(v.word) << "}";
}
Value I(i32 v) { return {PCV_INT, (u32)v}; }
// Keeps the bit pattern instead of converting the number: F(2.0f) holds 0x40000000, not 2.
Value F(f32 v) { return {PCV_FLOAT, std::bit_cast<u32>(v)}; }
Value E(i32 v) { return {PCV_ACTOR, (u32)v}; }

// What the test primitives saw: each argument of "probe" with its tag.
std::vector<Value> g_probes;
// Pushes no result, in keeping with its void declaration in PRELUDE. Records pile up over calls
// until a test clears g_probes, so their order is the order in which the script ran.
void Probe(i32 argc, u32* words, u32* tags) {
    for (i32 i = 0; i < argc; i++) g_probes.push_back({tags[i], words[i]});
}
// A list as the finders push one: actors 3 and 4, then the count.
void List(i32, u32*, u32*) {
    // Nothing spawns these two for the test: the scripts only pass the indexes on to probe.
    PC_PushActor(3);
    PC_PushActor(4);
    // The count goes on last so that it lies on top, telling the compiled code how many actors are
    // beneath it. foreach then takes them from the top down, which is why the lists case expects 4
    // before 3.
    PC_PushInt(2);
}

// A distance and then a flag, as the verbose traces push them.
void DistanceAndFlag(i32, u32*, u32*) {
    // The distance is pushed first and so lies under the flag. A compiled call has to drop the
    // flag to use the distance: distanceAndFlag() * 2 must give 5.0, from 2.5, and not 2, from the
    // flag.
    PC_PushFloat(2.5f);
    PC_PushInt(1);
}

// Declarations every program of the table starts with.
const char* PRELUDE =
    "primitive void probe(any v);\n"
    "primitive list pairOfActors();\n"
    "natural float AMsg;\n";

// Gives each test a started core, a script machine with the test primitives and two actors, self
// and other. Compile swaps the loaded program, the test runs it, and what it handed to probe is
// read back from g_probes. TearDown fails any test during which the machine counted a new fault,
// even if its values were right.
class Rcc : public ::testing::Test {
protected:
    // The bytes of the loaded program. They belong to the fixture and not to Compile, so the
    // pointer handed to PC_ParseObject stays valid after Compile returns.
    std::vector<u8> image;
    std::string diagnostics;
    i32 self = -1, other = -1;
    // The machine's fault count when the test began. Only the difference matters, so faults
    // counted by earlier tests do no harm.
    i32 faults = 0;

    void SetUp() override {
        cinder::InstallFatalHook();
        cinder::StartCore(16);
        // Has to come before the SetTime call below, which writes CurrentTime by name.
        CON_AddVariable(&host_CurrentTime, "CurrentTime", 0, 0);
        PC_InitMachine(nullptr);
        // SetUp runs anew for each test, but a static local lasts for the whole process, so the
        // primitives are registered by the first test only.
        static bool registered = false;
        if (!registered) {
            registered = true;
            PC_RegisterPrimary("probe", Probe);
            PC_RegisterPrimary("pairOfActors", List);
            PC_RegisterPrimary("distanceAndFlag", DistanceAndFlag);
        }
        A_InitActors();
        PC_ClearMessages();
        SetTime(10.0f);
        // The order of these two spawns is relied on: the table of programs expects self to be
        // actor 1 and other to be actor 2.
        self = A_SpawnActor(0, 0, 0, 0, 0, 0);
        other = A_SpawnActor(0, 0, 0, 0, 0, 0);
        A_GetActor(self)->TARGET = other;
        g_probes.clear();
        cinder::ClearConsole();
        // Taken last, so that only what the test itself does is held against it.
        faults = pc_FaultCount;
    }
    void TearDown() override {
        EXPECT_EQ(pc_FaultCount, faults) << cinder::ConsoleText();
        PC_UnloadObject();
    }

    // The time is kept in two places, the host's variable and the console variable. Both are set
    // together so that they cannot disagree within a step.
    static void SetTime(f32 t) {
        host_GameTime = t;
        CON_SetVariableValue("CurrentTime", t);
    }

    // Compiles one file "t.rc" (the prelude, then text) and loads it.
    bool Compile(const std::string& text) {
        // Emptied first, so that First() can only return a line from this compile. Tests that call
        // rcc::Compile directly have to do this themselves.
        diagnostics.clear();
        // Compiled into a local, so a refused program leaves both image and the program already
        // loaded as they were.
        std::vector<u8> object;
        if (!rcc::Compile({{"t.rc", PRELUDE + text}}, &object, &diagnostics)) return false;
        image = object;
        // Lets one test load many programs in turn, as the table tests do: the previous one goes
        // before the next is parsed.
        PC_UnloadObject();
        return PC_ParseObject(image.data(), (u32)image.size());
    }

    // The first error (or warning) line of the last compile.
    std::string First() const { return diagnostics.substr(0, diagnostics.find('\n')); }
};

}  // namespace

namespace {

// Each program is a service "t" run once in the test actor (whose TARGET is the other actor); the
// values it hands to probe are what the machine computed, tags and all.
TEST_F(Rcc, ProgramsComputeWhatTheMachineRulesGive) {
    // Value compares bits, so the expected quotient is worked out in single precision rather than
    // written as a rounded decimal.
    const f32 third = 1.0f / 3.0f;
    // Some results differ from C. Dividing integers gives a float, 7 / 2 being 3.5; a float stored
    // in an int goes to the nearest, 2.6 to 3 and -2.6 to -3; 1 << 33 shifts by 1 and gives 2; 010
    // is ten, not octal. Since only equality has a tolerance, 1.0 == 1.005 and 1.0 < 1.005 both
    // hold.
    const struct {
        const char* name;
        // In the loop program 5 is skipped, so sum is 40 after 9, which is not above 40, and 50
        // after 10, where it breaks. In the switch program pick(2.6) rounds to case 3 and gives
        // 20, while holes(7) falls in a gap between cases and gives 0. In the fields program
        // target().HEALTH -= 3 reads and writes the field but must call target() once, so calls
        // ends at 1.
        const char* source;
        std::vector<Value> probes;
    } cases[] = {
        {"mixed arithmetic",
         "service t() { int i = 7; float f = 2;\n"
         "  probe(2 + 3.5); probe(i / 2); probe(i % 2); probe(-i % 2); probe(i % 2.0); probe(i * 2);\n"
         "  probe(i - 0.5); probe(-f); probe(1 / 3.0); probe(f); }",
         {F(5.5f), F(3.5f), I(1), I(-1), F(1.0f), I(14), F(6.5f), F(-2.0f), F(third), F(2.0f)}},
        {"integers wrap, floats stored as integers round",
         "service t() { int i = 2147483647; int r = 2.6; int n = -2.6; probe(i + 1); probe(r); probe(n);\n"
         "  probe(1 << 33); probe(-8 >> 1); probe(~0); probe(0x80000000); }",
         {I(INT32_MIN), I(3), I(-3), I(2), I(-4), I(-1), I(INT32_MIN)}},
        {"equality has a tolerance with floats, ordering none",
         "service t() { float a = 1.0; int three = 3;\n"
         "  probe(a == 1.005); probe(a == 1.02); probe(three == 3.004); probe(a < 1.005); probe(a != 1.005);\n"
         "  probe(three >= 3); probe(self == self); probe(self.TARGET != self); }",
         {I(1), I(0), I(1), I(1), I(0), I(1), I(1), I(1)}},
        {"logic short-circuits",
         "global int calls;\n routine int count() { calls++; return 1; }\n"
         "service t() { probe(0 && count()); probe(1 || count()); probe(1 && count()); probe(calls);\n"
         "  probe(!0.0); probe(!2); }",
         {I(0), I(1), I(1), I(1), I(1), I(0)}},
        {"loops with break and continue",
         "service t() { int i = 0; int sum = 0;\n"
         "  while (i < 10) { i++; if (i == 5) continue; sum += i; if (sum > 40) break; }\n"
         "  probe(i); probe(sum); while (1) { i--; if (i <= 0) break; } probe(i); }",
         {I(10), I(50), I(0)}},
        {"switch: a dense table, a range, a default, and falling through",
         "routine int pick(float v) { switch (v) {\n"
         "  case 1: return 10; case 2: case 3: return 20; case 4: return 40; case 6: return 60;\n"
         "  case 10 .. 12: return 100; case -5: return -50; default: return 0; } }\n"
         "routine int fall(int v) { int r = 0; switch (v) { case 1: r += 1; case 2: r += 2; break; case 3: r = 3; } return r; }\n"
         "routine int holes(int v) { switch (v) { case 1: case 2: case 3: case 4: case 8: return v; case 5 .. 6: return 56; }\n"
         "  return 0; }\n"
         "service t() { probe(pick(1)); probe(pick(2.6)); probe(pick(4)); probe(pick(5)); probe(pick(6));\n"
         "  probe(pick(11)); probe(pick(-5)); probe(pick(13)); probe(fall(1)); probe(fall(2)); probe(fall(3)); probe(fall(9));\n"
         "  probe(holes(5)); probe(holes(7)); probe(holes(8)); probe(holes(0)); }",
         {I(10), I(20), I(40), I(0), I(60), I(100), I(-50), I(0), I(3), I(2), I(3), I(0), I(56), I(0), I(8), I(0)}},
        {"calls convert their arguments and results",
         "routine float half(float x) { return x / 2; }\n"
         "routine int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); }\n"
         "routine int rounded() { return 2.6; }\n"
         "routine actor who() { return self; }\n"
         "routine string name() { return \"rat\"; }\n"
         "service t() { probe(half(3)); probe(fact(5)); probe(rounded()); probe(self.TARGET.who()); probe(who()); }",
         {F(1.5f), I(120), I(3), E(2), E(1)}},   // SELF is actor 1, its TARGET actor 2
        {"fields by name, of SELF and of another actor",
         "field int counter = 12;\n"
         "service t() { self.HEALTH = 41.6; self.POS[2] = 5; actor t = self.TARGET; t.HEALTH = self.HEALTH + 1;\n"
         "  t.POS[1] += 2.5; t.counter++; t.counter++; probe(self.HEALTH); probe(self.POS[2]); probe(t.HEALTH);\n"
         "  probe(t.POS[1]); probe(t.counter); probe(t.word[12]); probe(bits(asfloat(7))); probe(010);\n"
         "  target().HEALTH -= 3; probe(t.HEALTH); probe(calls); }\n"
         "global int calls;\n routine actor target() { calls++; return self.TARGET; }",
         {I(42), F(5.0f), I(43), F(2.5f), I(2), I(2), I(7), I(10), I(40), I(1)}},
        {"lists: every actor, and a break that leaves the rest",
         "service t() { foreach (actor a in pairOfActors()) probe(a);\n"
         "  foreach (actor a in pairOfActors()) { probe(a); break; } pairOfActors(); probe(rand(1)); }",
         {E(4), E(3), E(4), I(0)}},
        {"a primitive's later values are dropped: the call gives its first",
         "primitive float, int distanceAndFlag();\n"
         "service t() { float d = distanceAndFlag() * 2; probe(d); distanceAndFlag(); probe(distanceAndFlag()); }",
         {F(5.0f), F(2.5f)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Compile(c.source)) << diagnostics;
        // Warnings count too. Calling a primitive as a statement and ignoring what it returns, as
        // the last two programs do, must not raise one.
        EXPECT_EQ(diagnostics, "");
        g_probes.clear();
        PC_RunService(self, "t");
        EXPECT_EQ(g_probes, c.probes);
        // Catches values left behind where the compiled code has to drop them itself: the actors
        // remaining after a break out of foreach, an unused list, or a second value nobody asked
        // for.
        EXPECT_EQ(pc_estk->count, 0) << "the program leaves its stack as it found it";
    }
}

// An actor's routine answers its messages, delays its timed runs and waits suspended, keeping its
// locals, until a message ends the wait.
TEST_F(Rcc, MessagesDelaysAndSuspension) {
    ASSERT_TRUE(Compile("message HELLO = 5; message WAIT = 6; message WAKE = 7;\n"
                        "service Brain() { self.scriptOffset = brain; }\n"
                        "routine brain() {\n"
                        "  switch (AMsg) {\n"
                        "  case HELLO: probe(1); end;\n"
                        "  case WAIT: int n = 0;\n"
                        "    while (1) { n++; probe(n); suspend; if (AMsg == WAKE) break; }\n"
                        "    self.FLAGS2 = self.FLAGS2 & ~1; probe(100 + n); delay 0;\n"
                        "  }\n"
                        "  if (AMsg) end;\n"
                        "  probe(0); delay 0.5; }\n"))
        << diagnostics;
    Actor* a = A_GetActor(self);
    // Brain only stores the routine in scriptOffset. The routine first runs in the thinks below.
    PC_RunService(self, "Brain");
    ASSERT_NE(a->scriptOffset, 0);
    // One actor goes through all the steps, so each depends on the ones before. The wait counts 1
    // on message 6 and 2 on message 9, then message 7 breaks the loop and 100 + 2 is probed: n has
    // outlived two suspensions.
    const struct {
        f32 time;
        i32 message;   // 0: none
        std::vector<Value> probes;
        bool suspended;
        // The run at 10.2 was due at 10.0, so delay 0.5 gives 10.5 and not 10.7; the run at 10.6
        // was due at 10.5 and gives 11.0. Lateness therefore does not add up. A delay of 0 leaves
        // -1, and even at 20.0 nothing runs.
        f32 nextParse;
    } steps[] = {
        {10.0f, 5, {I(1)}, false, 10.0f},         // the greeting
        {10.2f, 0, {I(0)}, false, 10.5f},         // the timed run that was due
        {10.4f, 0, {}, false, 10.5f},             // not yet due
        {10.6f, 0, {I(0)}, false, 11.0f},         // due: delay counts from the due time
        {10.6f, 6, {I(1)}, true, 11.0f},          // waits
        {10.7f, 9, {I(2)}, true, 11.0f},          // another message: waits on, its count kept
        {10.8f, 7, {I(102)}, false, -1.0f},       // wakes; delay 0 ends the timed runs
        {20.0f, 0, {}, false, -1.0f},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.time << " message " << s.message);
        SetTime(s.time);
        // Posted after the clock is set and before the think that delivers it. Steps without a
        // message still think, which shows that nothing runs before its time.
        if (s.message) PC_PostMessage(a, s.message, -1, -1, -1, -1);
        g_probes.clear();
        EXPECT_TRUE(PC_ActorThink(a, self));
        EXPECT_EQ(g_probes, s.probes);
        // Expected up from the step that sends 6 until the one that sends 7, where the script
        // masks the lowest bit out of FLAGS2 itself after leaving its loop.
        EXPECT_EQ((a->FLAGS2 & AF2_SUSPENDED) != 0, s.suspended);
        EXPECT_FLOAT_EQ(a->NEXTPARSE, s.nextParse);
    }
}

// Strings are pooled in the string table; a string constant and a routine as a value.
TEST_F(Rcc, StringsConstantsAndCodeReferences) {
    // The doubled backslashes leave the escapes for the script compiler to read, so \t and \x41
    // become a tab and the letter A. In MASK the shift binds tighter than the or: 16 | 3 is 19.
    ASSERT_TRUE(Compile("const string RAT = \"Cinder Rat\"; const float HALF = 0.5; const int MASK = 1 << 4 | 3;\n"
                        "routine r() { }\n"
                        "service t() { probe(RAT); probe(\"Cinder Rat\"); probe(\"a\\tb\\x41\"); probe(HALF); probe(MASK);\n"
                        "  self.scriptOffset = r; probe(self.scriptOffset == r); }"))
        << diagnostics;
    PC_RunService(self, "t");
    // Stops the test here if a probe is missing, since the checks below index g_probes directly.
    ASSERT_EQ(g_probes.size(), 6u);
    // Equal tag and equal word: the named constant and the literal share one entry of the string
    // table, beyond merely having the same text.
    EXPECT_EQ(g_probes[0], g_probes[1]);
    EXPECT_EQ(g_probes[0].tag, (u32)PCV_STRING);
    EXPECT_STREQ(PC_GetString((i32)g_probes[0].word), "Cinder Rat");
    EXPECT_STREQ(PC_GetString((i32)g_probes[2].word), "a\tbA");
    EXPECT_EQ(g_probes[3], F(0.5f));
    EXPECT_EQ(g_probes[4], I(19));
    EXPECT_EQ(g_probes[5], I(1));
    // The program has just one routine, so it is entry 0, and its name used as a value must be its
    // code offset.
    EXPECT_EQ(A_GetActor(self)->scriptOffset, (i32)pc_Routines[0].code);
}

// Every diagnostic names its file, line and column; with an error nothing is built.
TEST_F(Rcc, ErrorsNameTheirPlace) {
    const struct {
        const char* source;
        // Only the first line is compared, so a case does not depend on what else the compiler
        // reports after it.
        const char* first;
    } cases[] = {
        // lexing
        {"service t() { int x = 1 # 2; }", "t.rc:4:25: error: unexpected character '#'"},
        {"service t() {\n probe(\"open); }", "t.rc:5:8: error: string not closed"},
        {"/* never closed", "t.rc:4:1: error: comment not closed"},
        {"const int A = 12ab;", "t.rc:4:15: error: malformed number"},
        {"const int A = 4294967296;", "t.rc:4:15: error: integer 4294967296 is too large"},
        {"const string A = \"\\q\";", "t.rc:4:19: error: unknown escape in a string"},
        {"const string A = \"\\x00\";", "t.rc:4:18: error: a string cannot hold a NUL byte"},
        // declarations
        {"int x;", "t.rc:4:1: error: expected a declaration, found 'int'"},
        {"global int x; global float x;", "t.rc:4:28: error: 'x' is already declared"},
        {"service probe() { }", "t.rc:4:9: error: 'probe' is already declared"},
        {"service t(int a) { }", "t.rc:4:11: error: a service takes no arguments: its inputs are the AMsg variables"},
        {"service t() {", "t.rc:4:13: error: '{' is not closed"},
        {"class C { field int f = 108; }", "t.rc:4:25: error: a field's word is 0 to 107"},
        {"const int A = AMsg;", "t.rc:4:15: error: a constant's value must be a constant"},
        {"message M = 1.5;", "t.rc:4:13: error: a message number is an integer"},
        {"primitive void, int p();", "t.rc:4:17: error: only a value of a type can be followed by more values"},
        {"primitive float, list p();", "t.rc:4:18: error: only a value of a type can be followed by more values"},
        // names, types and counts
        {"service t() { nothing(); }", "t.rc:4:15: error: 'nothing' is not declared"},
        {"service t() { probe(1, 2); }", "t.rc:4:15: error: 'probe' takes 1 argument, not 2"},
        {"routine r(int a, float b) { }\nservice t() { r(1); }", "t.rc:5:15: error: 'r' takes 2 arguments, not 1"},
        {"routine r(float a) { }\nservice t() { r(\"x\"); }", "t.rc:5:17: error: argument 1 of 'r' is string, not float"},
        {"service t() { float f = \"x\"; }", "t.rc:4:25: error: the value of 'f' is string, not float"},
        {"service t() { probe(\"a\" + 1); }", "t.rc:4:25: error: '+' takes numbers, not string"},
        {"service t() { probe(1.5 & 1); }", "t.rc:4:25: error: '&' takes integers, not float"},
        {"service t() { probe(\"a\" == 1); }", "t.rc:4:25: error: cannot compare string with int"},
        {"routine r() { }\nservice t() { probe(r()); }", "t.rc:5:21: error: argument 1 of 'probe' has no value"},
        {"service t() { probe(pairOfActors()); }", "t.rc:4:21: error: argument 1 of 'probe' is a list of actors: take it apart with foreach"},
        {"service t() { foreach (actor a in 3) { } }", "t.rc:4:35: error: foreach takes a list of actors, not int"},
        // fields
        {"service t() { int i = 0; probe(i.HEALTH); }", "t.rc:4:34: error: '.HEALTH' needs an actor, not int"},
        {"service t() { probe(self.NOSUCH); }", "t.rc:4:26: error: 'NOSUCH' is no actor field"},
        {"service t() { probe(self.POS); }", "t.rc:4:26: error: field 'POS' has 3 words: give an index"},
        {"service t() { probe(self.POS[3]); }", "t.rc:4:29: error: field 'POS' has 3 words: index 0 to 2"},
        // statements
        {"service t() { break; }", "t.rc:4:15: error: break outside a loop or switch"},
        {"service t() { switch (1) { case 1: continue; } }", "t.rc:4:36: error: continue outside a loop"},
        {"service t() { switch (AMsg) { case 1: case 0 .. 2: } }", "t.rc:4:39: error: this case is already taken"},
        {"service t() { int i = 0; switch (AMsg) { case i: } }", "t.rc:4:47: error: a case value must be a constant"},
        {"routine int r(int a) { if (a) return 1; }", "t.rc:4:41: error: routine 'r' can reach its end without returning a value"},
        {"routine int r() { return; }", "t.rc:4:25: error: routine 'r' gives int: return one"},
        {"service t() { return 1; }", "t.rc:4:22: error: a service gives no value: its results go through the AMsg variables"},
        {"service t() { 1 + 2; }", "t.rc:4:15: error: this statement does nothing"},
        {"service t() { probe(1) = 2; }", "t.rc:4:24: error: '=' needs a variable or field on its left"},
        {"service s() { }\nservice t() { s(); }", "t.rc:5:15: error: 's' is a service: run it with runService"},
        {"service t() { int a; int a; }", "t.rc:4:26: error: 'a' is already declared in this block"},
        {"service t() { probe(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "1; }",
         "t.rc:4:218: error: nested too deeply"},
        // warnings only
        {"service t() { end; probe(1); }", "t.rc:4:20: warning: this is never run"},
        {"service t() { float unread; unread = 2; }", "t.rc:4:21: warning: local 'unread' is never read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        bool ok = Compile(c.source);
        EXPECT_EQ(First(), c.first);
        // A program with only a warning must still compile, and load too, since Compile returns
        // the parser's answer; one with an error must be refused.
        EXPECT_EQ(ok, strstr(c.first, "warning") != nullptr);
    }
    // A NUL byte written into a string as it stands is refused as the escaped one is.
    const char nul[] = "const string A = \"a\0b\";";
    // The length is passed because a string built from the bare pointer would end at the embedded
    // NUL. The 1 taken off is the literal's own terminator.
    EXPECT_FALSE(Compile(std::string(nul, sizeof nul - 1)));
    // Column 18 is the opening quote: this error points at the string as a whole, where an unknown
    // escape points at its backslash.
    EXPECT_EQ(First(), "t.rc:4:18: error: a string cannot hold a NUL byte");
    // A body goes on after an error, to the next statement.
    EXPECT_FALSE(Compile("service t() {\n  nothing();\n  if (1) { probe(1, 2); }\n  int ok = 1;\n  probe(ok + \"x\");\n}"));
    EXPECT_EQ(diagnostics,
              "t.rc:5:3: error: 'nothing' is not declared\n"
              "t.rc:6:12: error: 'probe' takes 1 argument, not 2\n"
              "t.rc:8:12: error: '+' takes numbers, not string\n");
}

// Declarations are seen in every file whatever the order; errors name the file they are in; the same
// sources give the same bytes.
TEST_F(Rcc, FilesShareOneSetOfNames) {
    // The first file uses probe, twice and K, all of which are declared only in the second.
    std::vector<rcc::Source> sources = {
        {"a.rc", "service t() { probe(twice(K)); }\n"},
        {"b.rc", std::string(PRELUDE) + "const int K = 21;\nroutine int twice(int x) { return x * 2; }\n"},
    };
    std::vector<u8> one, two;
    ASSERT_TRUE(rcc::Compile(sources, &one, &diagnostics)) << diagnostics;
    ASSERT_TRUE(rcc::Compile(sources, &two, &diagnostics)) << diagnostics;
    EXPECT_EQ(one, two);
    // The program is loaded from a copy, since one is handed to another compile further down.
    image = one;
    ASSERT_TRUE(PC_ParseObject(image.data(), (u32)image.size()));
    PC_RunService(self, "t");
    EXPECT_EQ(g_probes, std::vector<Value>{I(42)});
    // A module is the source's file name without its extension.
    EXPECT_STREQ(PC_GetString(pc_Services[0].module), "a");
    EXPECT_STREQ(PC_GetString(pc_Routines[0].module), "b");
    sources[1].text += "service u() { K = 1; }\n";
    diagnostics.clear();
    EXPECT_FALSE(rcc::Compile(sources, &one, &diagnostics));
    EXPECT_EQ(First(), "b.rc:6:17: error: '=' needs a variable or field on its left");
}

// The sample game's scripts compile without a word, calling only primitives the engine registers, to
// the bytes the build packed.
TEST(RccSamples, CompileWarningFreeToTheBuiltFile) {
    cinder::StartCore();
    PC_InitMachine(nullptr);
    rcc::Options options;
    // Primitives the lookup does not find are reported as warnings, and the check for empty
    // diagnostics below turns those into a failure. The machine is started first because the
    // lookup goes to it.
    options.primitiveKnown = [](const std::string& name) { return PC_FindPrimary(name.c_str()); };
    const std::string dir = std::string(CINDER_SOURCE_DIR) + "/data/scripts/";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".rc" && e.path().filename() != "defs.rc") names.push_back(e.path().string());
    // directory_iterator gives files in no fixed order, so they are sorted to make the comparison
    // with the built file repeatable.
    std::sort(names.begin(), names.end());
    // Put in front after the sort, having been left out of the loop above: a second copy would
    // declare its names twice, which is an error.
    names.insert(names.begin(), dir + "defs.rc");
    std::vector<rcc::Source> sources;
    for (const std::string& n : names) {
        std::ifstream in(n);
        sources.push_back({n, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::vector<u8> object;
    std::string diagnostics;
    ASSERT_TRUE(rcc::Compile(sources, &object, &diagnostics, nullptr, options)) << diagnostics;
    EXPECT_EQ(diagnostics, "");
    std::ifstream built(std::string(CINDER_BIN_DIR) + "/gen/zor/scripts.rpc", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<u8> packed((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
    EXPECT_EQ(object, packed);
}

// The command writes nothing when a source has an error, and exits non-zero; it knows the engine's
// primitives by name.
TEST(RccTool, WritesNothingOnError) {
    std::string dir = cinder::MakeTempDir();
    tooltest::WriteText(dir + "/bad.rc", "service t() { nothing(); }\n");
    // One name the engine has and one it lacks. The exact output expected below holds a single
    // warning, so cos must have been recognised.
    tooltest::WriteText(dir + "/good.rc", "primitive float cos(float a);\nprimitive void Frobnicate();\nservice t() { }\n");
    tooltest::RunResult r = tooltest::Run("rcc", {"-o", dir + "/out.rpc", dir + "/bad.rc"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("bad.rc:1:15: error: 'nothing' is not declared"), std::string::npos) << r.output;
    // The good run below writes to the same path, so this has to be checked before it.
    EXPECT_FALSE(fs::exists(dir + "/out.rpc"));
    // With -S the command also leaves a listing in the given directory, named after the source:
    // good.rc gives good.pcasm. A warning alone neither changes the exit code nor holds back the
    // output.
    r = tooltest::Run("rcc", {"-S", dir, "-o", dir + "/out.rpc", dir + "/good.rc"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, dir + "/good.rc:2:16: warning: the engine registers no primitive 'Frobnicate': calls of it do nothing\n");
    EXPECT_TRUE(fs::exists(dir + "/out.rpc"));
    EXPECT_TRUE(fs::exists(dir + "/good.pcasm"));
    // Reached even when a check above fails, since the EXPECT forms do not leave the test.
    fs::remove_all(dir);
}

}  // namespace
