// Interpreter: the byte-exact examples, the arithmetic and comparison rules, delays, jump tables,
// calls across actors, string naturals, and every run-time check ending its run with its message.
#include <climits>
#include "core/log_limit.h"
#include "platform/platform.h"
#include "tests/script/vm_fixture.h"

namespace cinder {
namespace {

// Assembles small script files in memory, runs them through the interpreter and checks what is
// left behind: the value stack, globals, actor fields and console text. An RpcFile collects
// services, routines, names and raw bytes; Load hands it to the interpreter, Run starts a service
// by name, and Stack and ConsoleText read the results. Code addresses count from the start of the
// file, and the code bytes begin at address 20, which is why patches index code[address - 20].
// Console lines are limited by time, so tests that compare console text often control the clock as
// well.
class ParseTest : public VmTest {
protected:
    // Runs the code of one service, frame `frame`, built by fill, in the test actor.
    std::vector<Value> RunBody(const std::function<void(RpcFile&)>& fill, u8 frame = 0) {
        // The fill function must end the code itself, with END or an instruction that stops the
        // run, because nothing is appended after it. The frame size is the number of locals the
        // body may use: with the default of 0, even local 0 is out of range.
        RpcFile f;
        f.Service("main", frame);
        fill(f);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(Load(f));
        Run("main");
        return Stack();
    }
    static void Push(RpcFile& f, const Value& v) {
        // Strings are pushed by a 16-bit index. Any tag other than string or float goes through
        // PSHID with just its word, so {PCV_ACTOR, 3} is written into the code as a plain 3.
        if (v.tag == PCV_STRING) f.Bytes({OP("PUSHS")}).I16((i32)v.word);
        else f.Bytes({OP(v.tag == PCV_FLOAT ? "PUSHF" : "PSHID")}).I32((i32)v.word);
    }
};

TEST_F(ParseTest, RoutineAt200CalledWithFiveLeavesSix) {
    RpcFile f;
    // Most opcodes here are raw numbers instead of OP() lookups, so the test pins the encoding
    // itself and not merely its agreement with the name table. The call operand C8 00 00 00 is
    // address 200, low byte first.
    f.Service("main", 0).Bytes({0x01, 0x05, 0x7B, 0xC8, 0x00, 0x00, 0x00, OP("END")});
    f.At(200).routines.push_back({"inc", 200, 0});
    f.Bytes({0x01, 0x01, 0x2D, 0x00, 0x01, 0x01, 0x08, 0x7C, 0x01});
    ASSERT_TRUE(Load(f));
    Run("main");
    EXPECT_EQ(Stack(), (std::vector<Value>{I(6)}));
    // A balanced call and return must leave nothing on the call stack once the run has ended.
    EXPECT_EQ(pc_cstk->count, 0);
}

TEST_F(ParseTest, JumpsAreRelativeToTheirDisplacementField) {
    // Landing at 97, 98 or 99 leaves [0, -1], [-1] or []: only 98 gives [-1].
    auto stack = RunBody([](RpcFile& f) {
        // The three one-byte instructions fill 97 to 99, so the second JMP sits at 100 and its
        // displacement field at 101. FD FF is -3, and 101 - 3 = 98, the PUSHN1.
        f.Jump(OP("JMP"), 100).At(97).Bytes({OP("PUSHZ"), OP("PUSHN1"), OP("END")});
        f.Bytes({OP("JMP"), 0xFD, 0xFF});
    });
    EXPECT_EQ(stack, (std::vector<Value>{I(-1)}));

    stack = RunBody([](RpcFile& f) {
        // The pushed 1 is not zero, so JZ is not taken and the run must continue after the
        // two-byte field, at PUSHN1. If it were taken it would land at 101 + 64 = 165, beyond the
        // code.
        f.Bytes({OP("PSHIB"), 1}).Jump(OP("JMP"), 100).At(100).Bytes({OP("JZ"), 0x40, 0x00});
        f.Bytes({OP("PUSHN1"), OP("END")});
    });
    EXPECT_EQ(stack, (std::vector<Value>{I(-1)}));
}

TEST_F(ParseTest, ZeroTestsLookAtTheRawWord) {
    struct Case {
        // -0.0f equals zero as a number but has its sign bit set, so its word is not zero and JZ
        // must not jump.
        Value v;
        bool jumps;
    } cases[] = {{F(-0.0f), false}, {F(0.0f), true}, {I(0), true}, {I(5), false}};
    for (const Case& c : cases) {
        auto stack = RunBody([&](RpcFile& f) {
            Push(f, c.v);
            // Counted from the field, 4 skips the field's own two bytes, PUSHZ and END, and lands
            // on PUSHN1. A taken jump therefore leaves -1 and an untaken one 0.
            f.Bytes({OP("JZ")}).I16(4).Bytes({OP("PUSHZ"), OP("END"), OP("PUSHN1"), OP("END")});
        });
        EXPECT_EQ(stack, (std::vector<Value>{I(c.jumps ? -1 : 0)})) << AsFloat(c.v.word);
    }
}

TEST_F(ParseTest, ArithmeticAndComparisonRules) {
    struct Case {
        const char* op;
        // Mixed operands are computed as floats, integer results wrap at 32 bits (65536 * 65536
        // gives 0), and DIV gives a float even for two integers, so 1 / 0 is infinity and not a
        // fault. MOD takes the sign of the dividend. TEQ accepts a difference of 0.005 but not
        // 0.02, while TLT has no such tolerance, so 1.0 and 1.005 are both equal and less. Shift
        // counts use their low five bits, making 33 act as 1, and SHR keeps the sign. BAND and
        // LAND work on raw words, so -0.0f counts as true.
        Value a, b, result;
    } cases[] = {
        {"ADD", I(2), F(3.5f), F(5.5f)},
        {"ADD", I(INT_MAX), I(1), I(INT_MIN)},
        {"SUB", I(INT_MIN), I(1), I(INT_MAX)},
        {"MUL", I(65536), I(65536), I(0)},
        {"MUL", F(1.5f), I(2), F(3.0f)},
        {"DIV", I(7), I(2), F(3.5f)},
        {"DIV", I(1), I(0), F(INFINITY)},
        {"MOD", I(7), I(2), I(1)},
        {"MOD", I(-7), I(2), I(-1)},
        {"MOD", F(-7.5f), I(2), F(-1.5f)},
        {"MOD", I(INT_MIN), I(-1), I(0)},
        {"TEQ", F(1.0f), F(1.005f), I(1)},
        {"TEQ", F(1.0f), F(1.02f), I(0)},
        {"TEQ", I(3), F(3.004f), I(1)},
        {"TEQ", I(3), {PCV_ACTOR, 3}, I(1)},
        {"TNE", F(1.0f), F(1.02f), I(1)},
        {"TLT", F(1.0f), F(1.005f), I(1)},
        {"TLT", I(-1), I(1), I(1)},
        {"TGE", F(NAN), F(NAN), I(0)},
        {"TLE", I(4), F(4.0f), I(1)},
        {"TGT", I(5), I(4), I(1)},
        {"SHL", I(1), I(33), I(2)},
        {"SHR", I(-8), I(1), I(-4)},
        {"SHR", I(-8), I(33), I(-4)},
        {"BAND", F(1.0f), I(-1), I((i32)Bits(1.0f))},
        {"LAND", I(2), F(-0.0f), I(1)},
        {"LOR", I(0), I(0), I(0)},
        {"BXOR", I(6), I(3), I(5)},
    };
    for (const Case& c : cases) {
        auto stack = RunBody([&](RpcFile& f) {
            Push(f, c.a);
            Push(f, c.b);
            f.Bytes({OP(c.op), OP("END")});
        });
        EXPECT_EQ(stack, (std::vector<Value>{c.result})) << c.op << " " << c.a << " " << c.b;
    }
}

TEST_F(ParseTest, UnaryOperationsAndConversions) {
    struct Case {
        const char* op;
        // Negating INT_MIN wraps back to INT_MIN. CVFI rounds halves to the even neighbour (2.5
        // gives 2, 3.5 gives 4), turns NaN into 0 and wraps large values: 3000000000 - 4294967296
        // = -1294967296. LNOT tests the raw word, so -0.0f is true and gives 0.
        Value a, result;
    } cases[] = {
        {"NEG", I(INT_MIN), I(INT_MIN)}, {"NEG", F(2.0f), F(-2.0f)},   {"BNOT", I(0), I(-1)},
        {"LNOT", F(-0.0f), I(0)},        {"CVIF", I(-3), F(-3.0f)},    {"CVFI", F(2.5f), I(2)},
        {"CVFI", F(3.5f), I(4)},         {"CVFI", F(NAN), I(0)},       {"CVFI", F(3e9f), I(-1294967296)},
        {"CVFI", {PCV_ACTOR, 7}, I(7)},
    };
    for (const Case& c : cases) {
        auto stack = RunBody([&](RpcFile& f) {
            Push(f, c.a);
            f.Bytes({OP(c.op), OP("END")});
        });
        EXPECT_EQ(stack, (std::vector<Value>{c.result})) << c.op << " " << c.a;
    }
}

TEST_F(ParseTest, IncrementsAndAltFormsWrap) {
    auto stack = RunBody([](RpcFile& f) {
        f.globals = 3;
        f.Bytes({OP("PSHID")}).I32(INT_MAX).Bytes({OP("DPGI"), 0, OP("INCG"), 0, OP("EXGI"), 0});
        // Local 0 exists because this body is run with a frame of 1, passed as the last argument
        // of RunBody.
        f.Bytes({OP("PSHID")}).I32(INT_MIN).Bytes({OP("DPLI"), 0, OP("DECL"), 0, OP("EXLI"), 0});
        // The global stays an integer: 7 * 0.5 = 3.5 is rounded to 4 when stored, where truncation
        // would leave 3.
        f.Bytes({OP("PSHIB"), 7, OP("DPGI"), 1, OP("PUSHF")}).F32(0.5f).Bytes({OP("ALTGM"), 1, OP("EXGI"), 1});
        // With two integers the in-place division truncates, so 7 / -2 gives -3. This differs from
        // DIV, which would give the float -3.5. The byte operand is sign-extended, which is how
        // 0xFE arrives as -2.
        f.Bytes({OP("PSHIB"), 7, OP("DPGI"), 2, OP("PSHIB"), (u8)-2, OP("ALTGD"), 2, OP("EXGI"), 2, OP("END")});
    }, 1);
    EXPECT_EQ(stack, (std::vector<Value>{I(INT_MIN), I(INT_MAX), I(4), I(-3)}));
}

TEST_F(ParseTest, DelaySetsTheNextRunTime) {
    struct Case {
        Value v;
        // A positive delay is added to the old NEXTPARSE (10 + 0.5), but from -1 it counts from
        // the clock instead: 12 + 0.5 = 12.5 and 12 + 2 = 14. Zero of either type gives -1. A
        // negative float is stored as it is, whereas a negative integer becomes -1.
        f32 before, expected;
    } cases[] = {
        {I(0), 10.0f, -1.0f},   {F(0.0f), 10.0f, -1.0f}, {F(0.5f), 10.0f, 10.5f}, {F(0.5f), -1.0f, 12.5f},
        {F(-2.0f), 5.0f, -2.0f}, {I(-3), 5.0f, -1.0f},   {I(2), -1.0f, 14.0f},
    };
    SetTime(12.0f);
    for (const Case& c : cases) {
        A(actor)->NEXTPARSE = c.before;
        RunBody([&](RpcFile& f) {
            Push(f, c.v);
            // DLY must end the run at once. The PUSHZ behind it is a probe: if it ran, the stack
            // would not be empty.
            f.Bytes({OP("DLY"), OP("PUSHZ")});
        });
        EXPECT_EQ(A(actor)->NEXTPARSE, c.expected) << c.v << " from " << c.before;
        EXPECT_TRUE(Stack().empty());
    }
}

TEST_F(ParseTest, JumpTableKinds) {
    // Each entry jumps to "taken" (pushes 1); the end of the table falls through to push 0.
    struct Case {
        // The cases pair a selector that matches with one that does not. Kinds 1, 2 and 3 compare
        // with an operand of one, two and four bytes, kind 9 tests a range with two operands, and
        // kind 10 uses the range as an index into a list of jumps. Kind 11 is the first unknown
        // one.
        u8 kind;
        i32 value, high;
        Value selector;
        i32 result;
    } cases[] = {
        {1, 5, 0, I(5), 1},         {1, 5, 0, I(6), 0},     {2, -300, 0, I(-300), 1}, {3, 100000, 0, I(100000), 1},
        {3, 100000, 0, I(99999), 0}, {4, 7, 0, I(8), 1},    {4, 7, 0, I(7), 0},       {5, 7, 0, I(6), 1},
        {5, 7, 0, I(7), 0},         {6, 7, 0, I(8), 1},     {6, 7, 0, I(-8), 0},      {7, 7, 0, I(7), 1},
        {7, 7, 0, I(8), 0},         {8, 7, 0, I(7), 1},     {8, 7, 0, I(6), 0},       {9, 5, 8, F(6.7f), 1},
        {9, 5, 8, I(9), 0},         {10, 1, 3, I(2), 11},   {10, 1, 3, I(3), 12},     {10, 1, 3, I(0), 0},
        {11, 0, 0, I(0), 0},
    };
    for (const Case& c : cases) {
        ClearConsole();
        auto stack = RunBody([&](RpcFile& f) {
            Push(f, c.selector);
            f.Bytes({OP("JTAB"), c.kind});
            std::vector<u32> fields;   // displacement fields to patch, with the target index
            if (c.kind == 1) f.Bytes({(u8)c.value});
            else if (c.kind == 2) f.I16(c.value);
            else if (c.kind <= 10) f.I32(c.value);
            if (c.kind >= 9 && c.kind <= 10) f.I32(c.high);
            u32 field = f.Here();
            // The unknown kind gets neither operands nor a displacement. The interpreter skips
            // just its kind byte, so the next byte must already be the 0 that ends the table.
            if (c.kind <= 10) f.I16(0);
            f.Bytes({0, OP("PUSHZ"), OP("END")});
            u32 taken = f.Here();
            f.Bytes({OP("PSHIB"), 1, OP("END")});
            // Writes a 16-bit displacement, low byte first, measured from the address of the field
            // itself as for JMP. It is applied after the targets are emitted, since their
            // addresses are not known earlier.
            auto patch = [&](u32 at, u32 target) {
                i32 d = (i32)target - (i32)at;
                f.code[at - 20] = (u8)d;
                f.code[at - 20 + 1] = (u8)(d >> 8);
            };
            // Kind 10 jumps in two steps: its displacement leads to a list of further
            // displacements, and the selector minus the low bound picks one. With bounds 1 to 3,
            // selector 2 picks entry 1, whose code pushes 11.
            if (c.kind == 10) {
                u32 table = f.Here();
                patch(field, table);
                std::vector<u32> targets;
                // The three fields are reserved together first because they must be adjacent; the
                // code they lead to follows them.
                for (i32 i = 0; i < 3; i++) f.I16(0);
                for (i32 i = 0; i < 3; i++) {
                    targets.push_back(f.Here());
                    f.Bytes({OP("PSHIB"), (u8)(10 + i), OP("END")});
                }
                // A list entry is also relative to its own field, hence table + 2 * i and not the
                // start of the list.
                for (i32 i = 0; i < 3; i++) patch(table + 2 * i, targets[i]);
            } else if (c.kind <= 10) {
                patch(field, taken);
            }
        });
        EXPECT_EQ(stack, (std::vector<Value>{I(c.result)})) << "kind " << (int)c.kind << " " << c.selector;
        if (c.kind == 11) {
            EXPECT_EQ(ConsoleText(), "PC_MAN: Unknown opcode in JmpTbl! [11]\n");
        }
    }
}

TEST_F(ParseTest, RoutineFrameTakesArgumentsInPushOrder) {
    RpcFile f;
    f.Service("main", 0);
    u32 call = f.Here();
    f.Bytes({OP("PSHIB"), 10, OP("PSHIB"), 20, OP("CALLD")}).I32(0).Bytes({OP("END")});
    u32 r = f.Here();
    // The callee has a frame of 4 with 2 arguments, and RET repeats the frame size so that the
    // whole frame is dropped. Reading the locals in order shows that the first value pushed
    // becomes local 0.
    f.Routine("two", 4, 2).Bytes({OP("EXLI"), 0, OP("EXLI"), 1, OP("EXLI"), 2, OP("EXLI"), 3, OP("RET"), 4});
    // The call operand starts 5 bytes in: two PSHIB instructions of two bytes, then the CALLD
    // opcode. Patching one byte is enough because the routine's address is below 256 and the other
    // three bytes are already zero.
    f.code[call + 5 - 20] = (u8)r;
    ASSERT_TRUE(Load(f));
    // The 3 is the number of call stack slots ahead of the callee's first local. The values are
    // planted before Run and must survive it, which shows that entering a routine does not clear
    // locals beyond the arguments.
    pc_cstk->slot[3 + 2] = 77;   // locals 2 and 3 keep what their slots held
    pc_cstk->slot[3 + 3] = 88;
    Run("main");
    EXPECT_EQ(Stack(), (std::vector<Value>{I(10), I(20), I(77), I(88)}));
}

TEST_F(ParseTest, PrimitivesFollowTheCallingConvention) {
    SteppingClock clock;   // both unregistered calls' lines
    // Static so that the handler, a lambda without captures, can reach it. The handler clears it
    // on entry, so it holds the arguments of the latest call.
    static std::vector<Value> seen;
    PC_RegisterPrimary("testSum", [](i32 argc, u32* argv, u32* tags) {
        seen.clear();
        for (i32 i = 0; i < argc; i++) seen.push_back({tags[i], argv[i]});
        PC_PushInt((i32)argv[0] + (i32)argv[1]);
    });
    RpcFile f;
    // A negative call operand names a primitive, counted from -1: -3 is entry 2, TESTSUM, and -1
    // is entry 0. TESTSUM must find the handler registered as testSum, so case does not matter.
    f.prims = {{"noSuchPrim", 1}, {"other", 0}, {"TESTSUM", 2}};
    f.Service("main", 0).Bytes({OP("PSHIB"), 3, OP("PSHIB"), 4, OP("CALLD")}).I32(-3);
    f.Bytes({OP("PSHIB"), 9, OP("CALLD")}).I32(-1).Bytes({OP("CALLD")}).I32(-1).Bytes({OP("END")});
    ASSERT_TRUE(Load(f));
    Run("main");
    EXPECT_EQ(seen, (std::vector<Value>{I(3), I(4)}));
    // The sum replaces its two arguments, 3 and 4. The unregistered calls do not end the run, and
    // their argument 9 stays on the stack.
    EXPECT_EQ(Stack(), (std::vector<Value>{I(7), I(9)}));
    EXPECT_EQ(ConsoleText(), "PC_Parse: Primary (nosuchprim) unregistered!\nPC_Parse: Primary (nosuchprim) unregistered!\n");
}

TEST_F(ParseTest, CalleRunsTheRoutineWithAnotherActorAsSelf) {
    i32 other = A_SpawnActor(0, 0, 0, 0, 0, 0);
    RpcFile f;
    f.globals = 1;
    f.Service("main", 0);
    // The address operand of PUSHC begins one byte after its opcode; it is filled in once the
    // routine's address is known.
    u32 ref = f.Here() + 1;
    f.Bytes({OP("PUSHC")}).I32(0).Bytes({OP("PSHIB"), (u8)other, OP("CALLE"), OP("SELF"), OP("END")});
    u32 r = f.Here();
    f.Routine("who", 0, 0).Bytes({OP("SELF"), OP("DPGE"), 0, OP("RET"), 0});
    memcpy(&f.code[ref - 20], &r, 4);
    ASSERT_TRUE(Load(f));
    Run("main");
    // The routine stored its own SELF, so the global must name the other actor. The SELF executed
    // after the return must again give the caller, which shows that the call restored it.
    EXPECT_EQ(pc_Globals[0], (u32)other);
    EXPECT_EQ(Stack(), (std::vector<Value>{{PCV_ACTOR, (u32)actor}}));
}

TEST_F(ParseTest, UnregisteredNaturalEndsTheRun) {
    RpcFile f;
    f.nats = {{"noSuchVariable", 2}, {"CURRENTTIME", 2}};
    // An unknown natural name does not stop the file from loading; it faults on use. The known one
    // is read first, so its 10.0 stays on the stack, and the PUSHZ after the fault must not run.
    f.Service("main", 0).Bytes({OP("EXNF"), 1, OP("EXNF"), 0, OP("PUSHZ"), OP("END")});
    ASSERT_TRUE(Load(f));
    Run("main");
    EXPECT_EQ(ConsoleText(), "Unregistered natural! (noSuchVariable)\n");
    EXPECT_EQ(Stack(), (std::vector<Value>{F(10.0f)}));
}

// A script cannot give a console variable (gravity, friction) a NaN or an infinity: the value is
// kept, the run goes on, and the refusal is said.
TEST_F(ParseTest, NaturalsRefuseValuesOutOfRange) {
    // Static because the console is given its address, and the variable may be looked up after
    // this test returns.
    static ConVar gravity;
    CON_AddVariable(&gravity, "t_gravity", 2400, 0);
    struct Case {
        std::function<void(RpcFile&)> ops;
        // The refused results are a stored NaN, 2400 / 0, 2400 * 3e38, which exceeds the float
        // range, and an added negative infinity. The last case, 2400 - 100 = 2300, shows that
        // ordinary arithmetic still goes through.
        f32 expected;
    } cases[] = {
        {[](RpcFile& f) { f.Bytes({OP("PUSHF")}).F32(NAN).Bytes({OP("DPNF"), 0}); }, 2400},
        {[](RpcFile& f) { f.Bytes({OP("PUSHF")}).F32(0).Bytes({OP("ALTND"), 0}); }, 2400},
        {[](RpcFile& f) { f.Bytes({OP("PUSHF")}).F32(3e38f).Bytes({OP("ALTNM"), 0}); }, 2400},
        {[](RpcFile& f) { f.Bytes({OP("PUSHF")}).F32(-INFINITY).Bytes({OP("ALTNA"), 0}); }, 2400},
        {[](RpcFile& f) { f.Bytes({OP("PUSHF")}).F32(100).Bytes({OP("ALTNS"), 0}); }, 2300},
    };
    ClearConsole();
    for (const Case& c : cases) {
        gravity.value = 2400;
        RpcFile f;
        f.nats = {{"t_gravity", 2}};
        f.Service("main", 0);
        c.ops(f);
        f.Bytes({OP("PSHIB"), 7, OP("END")});
        ASSERT_TRUE(Load(f));
        Run("main");
        EXPECT_EQ(gravity.value, c.expected);
        EXPECT_EQ(Stack(), (std::vector<Value>{I(7)})) << "the run goes on";
    }
    // The text is searched, not compared whole, and after all the cases: repeated lines may be
    // held back, so there need not be one for each refusal.
    EXPECT_NE(ConsoleText().find("PC_Parse: t_gravity refused a value out of range in routine "), std::string::npos)
        << ConsoleText();
    // Reading leaves a value as it is; the message words take any bits.
    gravity.value = NAN;
    // The NaN is set directly from C++, past the check on script writes. The script then copies it
    // to AMsgParm1, which must accept it.
    RpcFile f;
    f.nats = {{"t_gravity", 2}, {"AMsgParm1", 2}};
    f.Service("main", 0).Bytes({OP("EXNF"), 0, OP("DPNF"), 1, OP("PSHIB"), 7, OP("END")});
    ASSERT_TRUE(Load(f));
    Run("main");
    EXPECT_TRUE(std::isnan(gravity.value));
    EXPECT_TRUE(std::isnan(pc_AMsgParm[0].value));
    EXPECT_EQ(Stack(), (std::vector<Value>{I(7)}));
    // The message words are global, so the NaN is removed before other tests can see it.
    pc_AMsgParm[0].value = 0;
    gravity.value = 2400;
}

TEST_F(ParseTest, RunawayLoopStopsAtTheBudget) {
    RpcFile f;
    f.Service("main", 0);
    // Listing this address as a routine adds no bytes; it gives the fault message the name spin
    // instead of main.
    f.routines.push_back({"spin", f.Here(), 0});
    // Address 21 is the INCG: the code starts at 20 and the service's header takes one byte.
    f.Bytes({OP("INCG"), 0}).Jump(OP("JMP"), 21);
    f.globals = 1;
    ASSERT_TRUE(Load(f));
    A(actor)->NEXTPARSE = 3.0f;
    Run("main");
    EXPECT_EQ(ConsoleText(), "PC_Parse: Runaway Loop in routine spin\n");
    // A pass is two instructions with INCG first, so the count is half the budget rounded up. A
    // budget of 5 would give 3.
    EXPECT_EQ(pc_Globals[0], (u32)(PC_BUDGET + 1) / 2);
    // A run ended by a fault must leave the actor's next run time alone.
    EXPECT_EQ(A(actor)->NEXTPARSE, 3.0f);
}

// A three-instruction loop over a table of 1,000 unknown kinds: each skipped byte is charged to the
// run, so the run ends at the budget after a few passes, and the repeated line is written once.
TEST_F(ParseTest, UnknownJumpTableKindsAreChargedToTheBudget) {
    const auto savedCounter = plat_CounterHook;
    // A counter that stands still puts the whole run at one moment, so repeats of the same line
    // are held back however long the test takes.
    plat_CounterHook = [] { return (u64)5000000000; };
    RpcFile f;
    f.Service("main", 0);
    f.routines.push_back({"table", f.Here(), 0});
    const u32 loop = f.Here();
    // PUSHZ supplies the selector that JTAB takes off again, so the stack does not grow from pass
    // to pass.
    f.Bytes({OP("INCG"), 0, OP("PUSHZ"), OP("JTAB")});
    for (i32 i = 0; i < 1000; i++) f.Bytes({0xFF});
    f.Bytes({0}).Jump(OP("JMP"), loop);
    f.globals = 1;
    ASSERT_TRUE(Load(f));
    Run("main");
    plat_CounterHook = savedCounter;
    // A pass costs 1,004, and the division rounds up because an unfinished last pass has already
    // done its INCG. A budget of 2,009 would give 3.
    const i32 passes = (PC_BUDGET + 1003) / 1004;   // INCG, PUSHZ, JTAB and its bytes, JMP
    EXPECT_EQ(pc_Globals[0], (u32)passes);
    EXPECT_EQ(ConsoleText(), "PC_MAN: Unknown opcode in JmpTbl! [255]\nPC_Parse: Runaway Loop in routine table\n");
}

// Fault lines of many different texts in one think (a jump table of 1,000 unknown kinds cycling
// 11..255, hundreds of routines each looping away, every undefined opcode) write a few lines, and the
// count of the rest; each line, with a routine name longer than any buffer of the old limit, is a
// line of its own.
TEST_F(ParseTest, ManyDifferentFaultTextsInOneThinkWriteAFewLines) {
    PinnedClock clock(9000000000ull);
    // Measures output by how far the console's current line has moved, so a long line that wraps
    // counts more than once.
    auto printed = [](i32 before) { return con_Out.currentLine - before; };

    RpcFile table;
    table.Service("main", 0);
    table.routines.push_back({"table", table.Here(), 0});
    const u32 loop = table.Here();
    table.Bytes({OP("PUSHZ"), OP("JTAB")});
    // Starting at 11 keeps clear of the known kinds 1 to 10, which would take operands, and of 0,
    // which would end the table early.
    for (i32 i = 0; i < 1000; i++) table.Bytes({(u8)(11 + i % 245)});
    table.Bytes({0}).Jump(OP("JMP"), loop);
    ASSERT_TRUE(Load(table));
    i32 before = con_Out.currentLine;
    Run("main");
    EXPECT_LE(printed(before), (i32)LOG_LIMIT_BURST + 1) << ConsoleText();
    const LimitedLines kinds = CountLimited(ConsoleText(), "Unknown opcode in JmpTbl!");
    EXPECT_GE(kinds.lines, 1);

    RpcFile spin;
    const std::string longName(190, 'r');
    for (i32 i = 0; i < 300; i++) {
        spin.Service("s" + std::to_string(i), 0);
        // The first routine gets the 190-character name; the others get short, distinct names so
        // that no two fault texts are alike.
        spin.routines.push_back({(i ? "spin" + std::to_string(i) : longName), spin.Here(), 0});
        // The jump targets its own opcode, the shortest possible endless loop.
        spin.Jump(OP("JMP"), spin.Here());
    }
    for (i32 op = 138; op < 256; op++) {
        spin.Service("u" + std::to_string(op), 0);
        spin.routines.push_back({"undefined" + std::to_string(op), spin.Here(), 0});
        spin.Bytes({(u8)op});
    }
    spin.Bytes({OP("END"), OP("END")});   // the last routine's header lies within the code
    ASSERT_TRUE(Load(spin)) << ConsoleText();
    ClearConsole();
    before = con_Out.currentLine;
    for (i32 i = 0; i < 300; i++) Run(("s" + std::to_string(i)).c_str());
    EXPECT_LE(printed(before), (i32)(LOG_LIMIT_BURST + 1) * 2) << ConsoleText();   // long lines wrap once
    const std::string console = ConsoleText();
    // The newline in front proves that the long message before it was properly ended and that
    // spin1 did not get joined to it.
    EXPECT_NE(console.find("\nPC_Parse: Runaway Loop in routine spin1\n"), std::string::npos) << console;
    before = con_Out.currentLine;
    for (i32 op = 138; op < 256; op++) Run(("u" + std::to_string(op)).c_str());
    EXPECT_LE(printed(before), (i32)LOG_LIMIT_BURST * 2) << ConsoleText();   // two lines each
}

TEST_F(ParseTest, StringNaturalsTakeOneSlotAndKeepLiveText) {
    static ConVar text;
    CON_AddStringVariable(&text, "vmtesttext", "hello", 0);
    CON_SetVariableString("vmtesttext", "hello");
    text.value = 0;
    RpcFile f;
    f.strings = {"zero", "one"};
    f.nats = {{"vmtesttext", 3}, {"CurrentTime", 2}};
    // Reading the same natural twice must give the same slot, not take a new one each time.
    f.Service("main", 0).Bytes({OP("EXNS"), 0, OP("EXNS"), 0, OP("END")});
    ASSERT_TRUE(Load(f));
    Run("main");
    const u32 slot = 2 + 1;   // after the two strings and the one service name
    EXPECT_EQ(Stack(), (std::vector<Value>{{PCV_STRING, slot}, {PCV_STRING, slot}}));
    EXPECT_STREQ(PC_GetString((i32)slot), "hello");
    // The slot has to lead to the variable's current text. A pointer remembered from the first
    // read would now refer to freed memory.
    CON_SetVariableString("vmtesttext", "replaced");   // the old text is freed
    EXPECT_STREQ(PC_GetString((i32)slot), "replaced");

    struct Case {
        Value v;
        const char* text;
    } cases[] = {{F(2.0f), "2."},  {F(0.5f), "0.5"},     {F(-123.25f), "-123.25"}, {F(0.0009765625f), "9.765625e-04"},
                 {I(-42), "-42"}, {{PCV_STRING, 1}, "one"}, {{PCV_STRING, slot}, "one"}, {{PCV_STRING, 99}, ""}};
    for (const Case& c : cases) {
        text.value = 0;   // each case loads the file afresh
        RpcFile g = f;
        // The copy keeps the strings and naturals and replaces the code. It must again have
        // exactly one service, or the natural's slot would no longer be 3.
        g.code.clear();
        g.services.clear();
        g.Service("main", 0);
        Push(g, c.v);
        g.Bytes({OP("DPNS"), 0, OP("END")});
        ASSERT_TRUE(Load(g));
        Run("main");
        EXPECT_STREQ(text.text, c.text) << c.v;
    }
}

TEST_F(ParseTest, FaultsEndTheRunAndTheNextActorRunsNormally) {
    SteppingClock clock;   // each case's line, like the one before it or not
    // Bodies run in a routine with one local and no arguments, in a file with one global, so local
    // 1 and global 5 are the out-of-range ones. In "recurse forever" the 3 steps back over the
    // CALLD opcode and the routine's two header bytes. Both that case and "push forever" rely on
    // Here() being evaluated after the preceding Bytes call, as C++17 guarantees for chained
    // calls.
    struct Case {
        const char* name;
        std::function<void(RpcFile&)> body;
        const char* message;
    } cases[] = {
        {"jump out", [](RpcFile& f) { f.Bytes({OP("JMP")}).I16(2000); }, "PC_Parse: Jump outside the code in routine bad\n"},
        {"jump into the header", [](RpcFile& f) { f.Jump(OP("JMP"), 4); }, "PC_Parse: Jump outside the code in routine bad\n"},
        {"pop empty", [](RpcFile& f) { f.Bytes({OP("POP1")}); }, "PC_Parse: Stack underflow in routine bad\n"},
        {"pop n past the bottom", [](RpcFile& f) { f.Bytes({OP("PSHIB"), 1, OP("PSHIB"), 3, OP("POP")}); },
         "PC_Parse: Stack underflow in routine bad\n"},
        {"push forever", [](RpcFile& f) { f.Bytes({OP("PUSHZ")}).Jump(OP("JMP"), f.Here() - 1); },
         "PC_Parse: Stack overflow in routine bad\n"},
        {"recurse forever", [](RpcFile& f) { f.Bytes({OP("CALLD")}).I32((i32)f.Here() - 3); },
         "PC_Parse: Call stack overflow in routine bad\n"},
        {"field 200", [](RpcFile& f) { f.Bytes({OP("EXSI"), 200}); }, "PC_Parse: Bad field index (200) in routine bad\n"},
        {"actor 600", [](RpcFile& f) { f.Bytes({OP("PSHIW")}).I16(600).Bytes({OP("EXMI"), 0}); },
         "PC_Parse: Bad actor index (600) in routine bad\n"},
        {"INT_MIN / -1", [](RpcFile& f) {
             // The quotient, 2147483648, does not fit in 32 bits. The in-place form divides as
             // integers and has to fault, where DIV would give a float.
             f.Bytes({OP("PSHID")}).I32(INT_MIN).Bytes({OP("DPGI"), 0, OP("PUSHN1"), OP("ALTGD"), 0});
         }, "PC_Parse: Integer division overflow in routine bad\n"},
        {"local / 0", [](RpcFile& f) { f.Bytes({OP("PUSHZ"), OP("ALTLD"), 0}); },
         "PC_Parse: Integer division by zero in routine bad\n"},
        {"MOD 0", [](RpcFile& f) { f.Bytes({OP("PUSHZ"), OP("PUSHZ"), OP("MOD")}); },
         "PC_Parse: Integer MOD by zero in routine bad\n"},
        {"global 5", [](RpcFile& f) { f.Bytes({OP("INCG"), 5}); }, "PC_Parse: Bad global index (5) in routine bad\n"},
        {"local past the frame", [](RpcFile& f) { f.Bytes({OP("EXLI"), 1}); }, "PC_Parse: Bad local index (1) in routine bad\n"},
        {"natural 9", [](RpcFile& f) { f.Bytes({OP("INCN"), 9}); }, "PC_Parse: Bad natural index (9) in routine bad\n"},
        {"primitive 50", [](RpcFile& f) { f.Bytes({OP("CALLD")}).I32(-50); },
         "PC_Parse: Invalid primitive (-50) in routine bad\n"},
        {"call address 5", [](RpcFile& f) { f.Bytes({OP("CALLD")}).I32(5); },
         "PC_Parse: Invalid call address in routine bad\n"},
        {"abort", [](RpcFile& f) { f.Bytes({OP("ABORT")}); }, "PC_Parse: non-compiled code hit in routine bad\n"},
        {"return past the linkage", [](RpcFile& f) { f.Bytes({OP("PUSHZ"), OP("DPLI"), 0, OP("RET"), 0}); },
         "PC_Parse: Bad return linkage in routine bad\n"},
        {"return a larger frame", [](RpcFile& f) { f.Bytes({OP("RET"), 9}); },
         "PC_Parse: Call stack underflow in routine bad\n"},
        {"unknown code", [](RpcFile& f) { f.Bytes({200}); }, "PC_Parse: Unknown Code [200]!\nin routine bad\n"},
        {"operand past the end", [](RpcFile& f) { f.Bytes({OP("PSHID"), 1, 2}); },
         "PC_Parse: Instruction runs past the code in routine bad\n"},
        {"falls off the end", [](RpcFile& f) { f.Bytes({OP("NOP")}); }, "PC_Parse: Position outside the code in routine bad\n"},
        // Each instruction length at the very end of the code, whole and cut short.
        {"2 bytes off the end", [](RpcFile& f) { f.Bytes({OP("PSHIB"), 1}); },
         "PC_Parse: Position outside the code in routine bad\n"},
        {"3 bytes off the end", [](RpcFile& f) { f.Bytes({OP("PSHIW")}).I16(1); },
         "PC_Parse: Position outside the code in routine bad\n"},
        {"4 bytes off the end", [](RpcFile& f) { f.Bytes({OP("PUSHZ"), OP("DPLI"), 0, OP("DJNZ"), 0}).I16(-4); },
         "PC_Parse: Position outside the code in routine bad\n"},
        {"5 bytes off the end", [](RpcFile& f) { f.Bytes({OP("PSHID")}).I32(1); },
         "PC_Parse: Position outside the code in routine bad\n"},
        {"2 bytes, 1 left", [](RpcFile& f) { f.Bytes({OP("PSHIB")}); },
         "PC_Parse: Instruction runs past the code in routine bad\n"},
        {"3 bytes, 2 left", [](RpcFile& f) { f.Bytes({OP("PSHIW"), 1}); },
         "PC_Parse: Instruction runs past the code in routine bad\n"},
        {"4 bytes, 3 left", [](RpcFile& f) { f.Bytes({OP("DJNZ"), 0, 1}); },
         "PC_Parse: Instruction runs past the code in routine bad\n"},
    };
    i32 good = A_SpawnActor(0, 0, 0, 0, 0, 0);
    for (const Case& c : cases) {
        RpcFile f;
        f.globals = 1;
        u32 goodAt = f.Here();
        f.Routine("good", 0, 0).Bytes({OP("PUSHF")}).F32(1.0f).Bytes({OP("DLY")});
        u32 badAt = f.Here();
        // The bad routine must come last: the cases that fall off the end or cut an instruction
        // short need its final byte to be the final byte of the code.
        f.Routine("bad", 1, 0);
        c.body(f);
        ASSERT_TRUE(Load(f)) << c.name;
        // The offset is that of the routine's header, not of its first instruction.
        A(actor)->scriptOffset = (i32)badAt;
        A(actor)->NEXTPARSE = 5.0f;
        A(good)->scriptOffset = (i32)goodAt;
        A(good)->NEXTPARSE = 5.0f;
        ClearConsole();
        EXPECT_TRUE(PC_ActorThink(A(actor), actor));
        EXPECT_EQ(ConsoleText(), c.message) << c.name;
        // The faulting actor keeps its run time, and the think still returns true.
        EXPECT_EQ(A(actor)->NEXTPARSE, 5.0f) << c.name;
        ClearConsole();
        // The second actor thinks right after the fault with the same interpreter state. Its
        // changed run time and the empty console show that nothing of the failed run was carried
        // over.
        EXPECT_TRUE(PC_ActorThink(A(good), good));
        EXPECT_EQ(A(good)->NEXTPARSE, 10.0f) << c.name;
        EXPECT_EQ(ConsoleText(), "") << c.name;
    }
}

// An actor whose routine faults at every think (a routine word that names no routine, a frame its
// header cannot hold) writes its line once a second, the count of those held back riding on the next;
// another fault's line is written all the same.
TEST_F(ParseTest, AFaultRepeatedEveryFrameIsWrittenOnceASecond) {
    // Static so that the counter hook, a lambda without captures, can read the time the test sets.
    static u64 now;
    const auto savedCounter = plat_CounterHook;
    plat_CounterHook = [] { return now; };
    now = 7000000000ull;
    RpcFile f;
    const u32 header = f.Here();
    f.Routine("wide", 1, 5).Bytes({OP("END")});   // more arguments than its frame
    f.Service("main", 0).Bytes({OP("END")});
    ASSERT_TRUE(Load(f));
    const i32 other = A_SpawnActor(0, 0, 0, 0, 0, 0);
    A(actor)->scriptOffset = 16713132;
    A(other)->scriptOffset = (i32)header;
    auto think = [&](i32 frames) {
        for (i32 i = 0; i < frames; i++) {
            // Both actors are made due again before thinking, so that each frame produces two
            // faults: 60 frames give 120.
            A(actor)->NEXTPARSE = A(other)->NEXTPARSE = 1.0f;
            PC_ActorThink(A(actor), actor);
            PC_ActorThink(A(other), other);
        }
    };
    // The console's lines as one text (the invalid-call line has no newline of its own; a long line
    // wraps).
    auto text = [] {
        // Removing the newlines makes the comparison independent of where the console wrapped a
        // line.
        std::string t = ConsoleText();
        std::erase(t, '\n');
        return t;
    };
    const i32 faults = pc_FaultCount;
    think(60);
    EXPECT_EQ(pc_FaultCount - faults, 120) << "every run still ends at its fault";
    EXPECT_EQ(text(), "PC_Parse: Invalid call address in routine >Invalid"
                      "PC_Parse: Arguments exceed the frame in routine >Invalid");
    ClearConsole();
    // Moves the counter on by the one second after which a held-back line may be written again.
    now += 1000000000ull;
    think(1);
    // The 59 is the 60 thinks of the first second less the one whose line was written.
    EXPECT_EQ(text(), "PC_Parse: Invalid call address in routine >Invalid"
                      "PC_Parse: Arguments exceed the frame in routine >Invalid (59 more like it not shown)");
    // The hook is global; left in place, it would freeze the time for the tests that follow.
    plat_CounterHook = savedCounter;
}

}  // namespace
}  // namespace cinder
