// The console registry, executor, configuration files and output.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "host/sys.h"
#include "host/input.h"
#include "support/cinder_test.h"
#include "support/player_files.h"

namespace {

i32 g_calls;
i32 g_lastArgc;
std::string g_lastArgs;
void RecordCmd(i32 argc, char** argv) {
    g_calls++;
    g_lastArgc = argc;
    g_lastArgs.clear();
    for (i32 i = 0; i < argc; i++) g_lastArgs += std::string(i ? "|" : "") + argv[i];
}

i32 g_callbacks;
void CountCallback(ConVar*) { g_callbacks++; }

ConVar t_num, t_clamped, t_str, t_clampedStr, t_shadow, t_user;

struct ConsoleTest : ::testing::Test {
    static void SetUpTestSuite() {
        cinder::StartCore();
        CON_AddCommand("t_cmd", RecordCmd, 0);
        CON_AddCommand("t_framecmd", RecordCmd, CMD_FRAME);
        CON_AddVariable(&t_num, "t_num", 3, 0);
        CON_SetVariableCallback(&t_num, CountCallback);
        CON_AddVariable(&t_clamped, "t_clamped", 72, 0);
        CON_ClampVariable(&t_clamped, 1, 72);
        CON_AddStringVariable(&t_str, "t_str", "abc", 0);
        CON_AddStringVariable(&t_clampedStr, "t_cstr", "x", 0);
        CON_ClampVariable(&t_clampedStr, 0, 10);
    }
    void SetUp() override {
        cinder::ClearConsole();
        t_num.value = 3;
        t_clamped.value = 72;
        CON_SetVariableString("t_str", "abc");
        g_calls = 0;
        g_callbacks = 0;
        CON_RunFrameCommands();
    }
    static std::string Out() { return cinder::ConsoleText(); }
};

TEST_F(ConsoleTest, RegistrationIgnoresExistingNamesInAnyCase) {
    t_shadow.value = 42;
    CON_AddVariable(&t_shadow, "T_CMD", 1, 0);  // a command of that name exists
    EXPECT_EQ(t_shadow.value, 42);
    EXPECT_EQ(CON_FindVariable("T_CMD"), nullptr);
    CON_AddVariable(&t_shadow, "T_NUM", 9, 0);
    EXPECT_EQ(CON_GetVariableValue("t_num"), 3);
    EXPECT_TRUE(CON_NameExists("T_Str"));
    EXPECT_EQ(CON_GetVariableValue("t_str"), 0);
    EXPECT_EQ(CON_GetVariableString("t_num"), nullptr);
    EXPECT_STREQ(CON_GetVariableString("T_STR"), "abc");
    EXPECT_EQ(CON_GetVariableValue("no_such_var"), 0);
}

TEST_F(ConsoleTest, SetVariableValueClampsAndCallsBack) {
    struct Case { f32 set, expect; } cases[] = {{100, 72}, {0, 1}, {72, 72}, {30.5f, 30.5f}};
    for (auto c : cases) {
        CON_SetVariableValue("t_clamped", c.set);
        EXPECT_EQ(t_clamped.value, c.expect) << c.set;
    }
    CON_SetVariableValue("t_num", 5);
    EXPECT_EQ(g_callbacks, 1);
    CON_SetVariableValue("t_str", 5);  // string variables ignore numbers
    EXPECT_STREQ(t_str.text, "abc");
    EXPECT_NE(cinder::FatalMessage([] { CON_ClampVariable(&t_user, 2, 1); }).find("minValue > maxValue"),
              std::string::npos);
}

TEST_F(ConsoleTest, SetVariableStringHonoursTheClampedSize) {
    static ConVar v;  // registered records live for the whole run
    CON_AddStringVariable(&v, "t_cs16", "", 0);
    CON_ClampVariable(&v, 0, 16);
    CON_SetVariableString("t_cs16", "0123456789abcdefghij");
    EXPECT_STREQ(v.text, "0123456789abcde");
}

TEST_F(ConsoleTest, ShowsAndSetsVariablesFromTheConsole) {
    t_clamped.value = 72;
    t_num.value = 3;
    CON_StuffCmd("t_clamped", 0);
    CON_StuffCmd("t_num", 0);
    CON_StuffCmd("t_str", 0);
    EXPECT_NE(Out().find("t_clamped = 72 [1.00, 72.00]"), std::string::npos) << Out();
    EXPECT_NE(Out().find("t_num = 3"), std::string::npos);
    EXPECT_NE(Out().find("t_str = abc"), std::string::npos);
    EXPECT_EQ(g_callbacks, 0);

    struct Case { const char* cmd; const char* var; f32 expect; } cases[] = {
        {"t_clamped 200", "t_clamped", 72}, {"t_clamped 10", "t_clamped", 10}, {"t_clamped +5", "t_clamped", 15},
        {"t_clamped off", "t_clamped", 1},  {"t_num tog", "t_num", 0},         {"t_num TOG", "t_num", 1},
        {"t_num abc", "t_num", 0},          {"t_num 2.5xyz", "t_num", 2.5f},   {"T_NUM +-1", "t_num", 1.5f},
        // Decimal numbers only: no hexadecimal, infinity or NaN forms.
        {"t_num 1e2", "t_num", 100},        {"t_num 0x10", "t_num", 0},        {"t_num -.5", "t_num", -0.5f},
        {"t_num inf", "t_num", 0},          {"t_num +nan", "t_num", 0},        {"t_clamped +0x20", "t_clamped", 1},
    };
    for (auto c : cases) {
        CON_StuffCmd(c.cmd, 0);
        EXPECT_FLOAT_EQ(CON_GetVariableValue(c.var), c.expect) << c.cmd;
    }
}

TEST_F(ConsoleTest, StringVariablesDropQuotes) {
    struct Case { const char* cmd; const char* var; const char* expect; } cases[] = {
        {"t_str \"\"", "t_str", "Default"},          {"t_str hello", "t_str", "hello"},
        {"t_str \"two words\"", "t_str", "two words"}, {"t_cstr \"\"", "t_cstr", ""},
        {"t_cstr abcdefghijkl", "t_cstr", "abcdefghi"}, {"t_cstr \"abcdefghijkl\"", "t_cstr", "abcdefgh"},
    };
    for (auto c : cases) {
        CON_StuffCmd(c.cmd, 0);
        EXPECT_STREQ(CON_GetVariableString(c.var), c.expect) << c.cmd;
    }
}

TEST_F(ConsoleTest, SplitsLinesAtUnquotedSemicolonsAndHonoursWait) {
    CON_StuffCmd("t_cmd a;t_cmd b", 0);
    EXPECT_EQ(g_calls, 2);
    CON_StuffCmd("t_cmd \"a;b\"", 0);
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(g_lastArgs, "t_cmd|\"a;b\"");

    g_calls = 0;
    CON_StuffCmd("t_cmd 1;wait;t_cmd 2;WAIT;t_cmd 3", 0);
    EXPECT_EQ(g_calls, 1);
    CON_RunFrameCommands();
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_lastArgs, "t_cmd|2");
    CON_RunFrameCommands();
    EXPECT_EQ(g_lastArgs, "t_cmd|3");

    g_calls = 0;
    CON_StuffCmd("t_cmd 1;wait", 0);
    CON_RunFrameCommands();
    EXPECT_EQ(g_calls, 1);
    CON_StuffCmd("t_cmd 1; wait", 0);  // a blank before it: no wait, an unknown command
    EXPECT_NE(Out().find("Unknown command:   wait"), std::string::npos) << Out();
}

TEST_F(ConsoleTest, FrameCommandsWaitForTheFramePoint) {
    CON_StuffCmd("t_framecmd x", 0);
    EXPECT_EQ(g_calls, 0);
    CON_RunFrameCommands();
    EXPECT_EQ(g_calls, 1);
    // Issued while the frame commands run, a frame command runs at once.
    CON_StuffCmd("t_framecmd ;t_cmd \"t_framecmd y\"", 0);
    CON_AddCommand("t_nested", [](i32, char**) { CON_StuffCmd("t_framecmd nested", 0); }, CMD_FRAME);
    g_calls = 0;
    CON_StuffCmd("t_nested", 0);
    CON_RunFrameCommands();
    EXPECT_EQ(g_lastArgs, "t_framecmd|nested");
}

// A frame command that held its frame (a network search) leaves the frame commands after it, also
// those its own line expands into, to the next frame, in the order they were given: what its line
// still holds runs ahead of what was queued after that line, and a wait in it still waits a frame.
TEST_F(ConsoleTest, AFrameCommandThatYieldsLeavesTheRestToTheNextFrame) {
    static std::vector<std::string> order;
    CON_AddCommand("t_slow", [](i32 argc, char** argv) {
        order.push_back(argc > 1 ? argv[1] : "");
        CON_YieldFrame();
    }, CMD_FRAME);
    CON_AddCommand("t_note", [](i32 argc, char** argv) { order.push_back(argc > 1 ? argv[1] : ""); }, CMD_FRAME);
    CON_AddCommand("t_slowpair", [](i32, char**) { CON_StuffCmd("t_slow c1;t_slow c2", 0); }, CMD_FRAME);
    using Frames = std::vector<std::vector<std::string>>;
    const struct {
        std::vector<const char*> lines;
        Frames frames;
    } cases[] = {
        {{"t_slow a", "t_slow b", "t_note after", "t_slowpair"}, {{"a"}, {"b"}, {"after", "c1"}, {"c2"}, {}}},
        {{"wait;t_slow b;t_slow c", "t_slow d"}, {{"b"}, {"c"}, {"d"}, {}}},
        {{"wait;t_slow b;t_note c;t_note c2", "t_note d"}, {{"b"}, {"c", "c2", "d"}, {}}},
        {{"wait;t_slow b;t_note c;wait;t_note e", "t_note d"}, {{"b"}, {"c", "d"}, {"e"}, {}}},
        {{"alias t_two \"t_slow b;t_note c\"", "wait;t_note a;t_two;t_note z", "t_note d"},
         {{"a", "b"}, {"c", "z", "d"}, {}}},
    };
    for (const auto& c : cases) {
        for (const char* line : c.lines) CON_StuffCmd(line, 0);
        for (size_t f = 0; f < c.frames.size(); f++) {
            order.clear();
            CON_RunFrameCommands();
            EXPECT_EQ(order, c.frames[f]) << c.lines[0] << ", frame " << f;
        }
    }
    CON_YieldFrame();   // outside the frame commands: nothing waits
    CON_StuffCmd("t_note x;t_note y", 0);
    order.clear();
    CON_RunFrameCommands();
    EXPECT_EQ(order, (std::vector<std::string>{"x", "y"}));
}

TEST_F(ConsoleTest, TooManyFrameCommandsAreRefusedNotFatal) {
    std::string fatal = cinder::FatalMessage([] { CON_StuffCmd("loop 200 t_framecmd", 0); });
    EXPECT_EQ(fatal, "");
    EXPECT_NE(Out().find("Too many frame commands"), std::string::npos);
    CON_RunFrameCommands();
    EXPECT_EQ(g_calls, 127);
}

TEST_F(ConsoleTest, PassesAtMostNineTokens) {
    CON_StuffCmd("t_cmd 1 2 3 4 5 6 7 8 9 10 11", 0);
    EXPECT_EQ(g_lastArgc, 9);
    EXPECT_EQ(g_lastArgs, "t_cmd|1|2|3|4|5|6|7|8");
}

TEST_F(ConsoleTest, EchoJoinsAndDropsQuotes) {
    CON_StuffCmd("echo \"hello there\"   world", 0);
    CON_StuffCmd("echo", 0);
    EXPECT_NE(Out().find("hello there world\n\n"), std::string::npos) << Out();
}

TEST_F(ConsoleTest, IfComparesWithAMargin) {
    struct Case { const char* cond; bool runs; } cases[] = {
        {"user1 == 1", true},  {"0.00005 == 0", true}, {"1 != 1.00001", false}, {"2 > 1.9998", true},
        {"2 > 1.99995", false}, {"1 >= 1.00005", true}, {"1 < 1.00005", false}, {"1 <= 0.99995", true},
        {"t_str == 0", true},  {"nosuch == 0", true}, {"0x10 == 0", true},    {"user1 == 1e0", true},
    };
    for (auto c : cases) {
        g_calls = 0;
        CON_StuffCmd((std::string("if ") + c.cond + " t_cmd").c_str(), 0);
        EXPECT_EQ(g_calls, c.runs ? 1 : 0) << c.cond;
    }
    CON_StuffCmd("if 1 =< 1 t_cmd", 0);
    EXPECT_NE(Out().find("Invalid relation \"=<\""), std::string::npos);
    CON_StuffCmd("if 1 ==", 0);
    EXPECT_NE(Out().find("Usage:  IF (expr) (rel) (exp) (commands)"), std::string::npos);
}

TEST_F(ConsoleTest, LoopRoundsItsCount) {
    struct Case { const char* count; i32 runs; } cases[] = {{"2.5", 2}, {"3.5", 4}, {"0", 0}, {"-3", 0}, {"user2", 2}};
    for (auto c : cases) {
        g_calls = 0;
        CON_StuffCmd((std::string("loop ") + c.count + " t_cmd").c_str(), 0);
        EXPECT_EQ(g_calls, c.runs) << c.count;
    }
}

TEST_F(ConsoleTest, AliasesExpandAndAreLimited) {
    CON_StuffCmd("alias t_a \"t_cmd 1;t_cmd 2\"", 0);
    CON_StuffCmd("t_a", 0);
    EXPECT_EQ(g_calls, 2);
    CON_StuffCmd("alias t_a t_cmd", 0);  // redefining keeps working
    g_calls = 0;
    CON_StuffCmd("T_A", 0);
    EXPECT_EQ(g_calls, 1);
    for (i32 i = 0; i < 70; i++) CON_StuffCmd(("alias t_many" + std::to_string(i) + " echo").c_str(), 0);
    EXPECT_NE(Out().find("Max Number of ALIASES reached."), std::string::npos);
    CON_StuffCmd("alias t_a \"t_cmd 3\"", 0);
    CON_StuffCmd("t_a", 0);
    EXPECT_EQ(g_lastArgs, "t_cmd|3");
    CON_StuffCmd("aliaslist", 0);
    EXPECT_NE(Out().find("   t_a:   t_cmd 3 "), std::string::npos) << Out();  // quotes became blanks
    // A redefinition replaces the whole entry, the name's spelling included, in its old place.
    CON_StuffCmd("alias T_A t_cmd", 0);
    cinder::ClearConsole();
    CON_StuffCmd("aliaslist", 0);
    EXPECT_NE(Out().find("===========================\n   T_A:  t_cmd\n"), std::string::npos) << Out();
}

TEST_F(ConsoleTest, RunawayInputIsRefusedWithALine) {
    // Aliases are full from the previous test in this process; reuse an existing name.
    CON_StuffCmd("alias t_a t_a", 0);
    EXPECT_EQ(cinder::FatalMessage([] { CON_StuffCmd("t_a", 0); }), "");
    EXPECT_NE(Out().find("nested too deeply"), std::string::npos);
    cinder::ClearConsole();
    EXPECT_EQ(cinder::FatalMessage([] { CON_StuffCmd("loop 1000000 loop 1000000 t_cmd", 0); }), "");
    EXPECT_LE(g_calls, 10000);
    EXPECT_NE(Out().find("Too many commands"), std::string::npos);
    // The next line from outside starts with a fresh budget, whichever entry it comes through.
    g_calls = 0;
    CON_ExecuteCommand("t_cmd", 0);
    CON_StuffCmd("t_cmd", 0);
    EXPECT_EQ(g_calls, 2);
}

void FatalCmd(i32, char**) { SYS_Error("t_fatal"); }

TEST_F(ConsoleTest, AnAbandonedCommandLeavesTheExecutorUsable) {
    CON_AddCommand("t_fatal", FatalCmd, 0);
    CON_AddCommand("t_fatalframe", FatalCmd, CMD_FRAME);
    std::string dir = cinder::MakeTempDir();
    std::ofstream(dir + "/fatal.cfg") << "t_cmd before\nt_fatal\nt_cmd after\n";
    // More unwound lines than the nesting limit allows at once, through aliases and files too.
    CON_StuffCmd("alias t_a \"t_cmd;t_fatal\"", 0);  // the alias table may be full: reuse a name
    for (i32 i = 0; i < 40; i++) {
        EXPECT_EQ(cinder::FatalMessage([] { CON_StuffCmd("t_cmd;t_a", 0); }), "t_fatal");
        EXPECT_EQ(cinder::FatalMessage([&] { CON_StuffCmd(("exec " + dir + "/fatal.cfg").c_str(), 0); }), "t_fatal");
    }
    EXPECT_FALSE(SC_IsOpen());
    EXPECT_EQ(cinder::FatalMessage([] {
                  CON_StuffCmd("t_fatalframe", 0);
                  CON_RunFrameCommands();
              }),
              "t_fatal");
    EXPECT_FALSE(CON_RunningFrameCommands());
    g_calls = 0;
    CON_StuffCmd("t_cmd;t_framecmd", 0);  // runs now; the frame command waits again
    EXPECT_EQ(g_calls, 1);
    CON_RunFrameCommands();
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(cinder::FatalMessage([&] { CON_StuffCmd(("exec " + dir + "/fatal.cfg").c_str(), 0); }), "t_fatal");
    EXPECT_EQ(g_lastArgs, "t_cmd|before");
    EXPECT_EQ(Out().find("nested too deeply"), std::string::npos) << Out();
}

TEST_F(ConsoleTest, HelpListsNamesByPrefix) {
    CON_StuffCmd("help t_c", 0);
    std::string out = Out();
    EXPECT_NE(out.find("======== CONSOLE COMMANDS ========"), std::string::npos);
    EXPECT_NE(out.find("    t_cmd"), std::string::npos);
    EXPECT_NE(out.find("    t_cstr ("), std::string::npos);
    EXPECT_EQ(out.find("    t_num"), std::string::npos);
}

TEST_F(ConsoleTest, UnknownCommandsPrintTheWholeCommand) {
    CON_StuffCmd("nosuch thing here", 0);
    EXPECT_NE(Out().find("Unknown command:  nosuch thing here"), std::string::npos);
    EXPECT_NE(cinder::FatalMessage([] { CON_StuffCmd(nullptr, 0); }).find("CON_StuffCmd:  NULL cmd"),
              std::string::npos);
}

TEST_F(ConsoleTest, ExecRunsFileLinesAndRefusesSelfInclusion) {
    std::string dir = cinder::MakeTempDir();
    {
        std::ofstream f(dir + "/Test.CFG");
        f << "t_cmd one two ; a comment\n"
             "t_cmd \"three;four\"\n"
             "\n"
             "t_num 7\n";
        std::ofstream g(dir + "/self.cfg");
        g << "exec " << dir << "/self.cfg\n";
    }
    CON_StuffCmd(("exec " + dir + "/test.cfg").c_str(), 0);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_lastArgs, "t_cmd|\"three;four\"");
    EXPECT_EQ(t_num.value, 7);
    CON_StuffCmd("exec nosuchfile.cfg", 0);
    EXPECT_NE(Out().find("Unable to EXEC nosuchfile.cfg"), std::string::npos);
    CON_StuffCmd("exec", 0);
    EXPECT_NE(Out().find("    usage:  EXEC <filename>"), std::string::npos);
    EXPECT_EQ(cinder::FatalMessage([&] { CON_StuffCmd(("exec " + dir + "/self.cfg").c_str(), 0); }), "");
    EXPECT_NE(Out().find("nested too deeply"), std::string::npos);
}

TEST_F(ConsoleTest, PrintWrapsAndDropsControlCharacters) {
    CON_Print(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(CON_Line(0)).size(), 128u);
    EXPECT_EQ(std::string(CON_Line(1)).size(), 128u);
    EXPECT_EQ(std::string(CON_Line(2)).size(), 44u);
    CON_Print("\na\tb\n");
    EXPECT_STREQ(CON_Line(3), "ab");
    EXPECT_EQ(con_Out.bottomLine, con_Out.currentLine);
    EXPECT_EQ(con_Out.notifyHold, 1.75f);
    CON_StuffCmd("clear", 0);
    EXPECT_EQ(con_Out.currentLine, 0);
    CON_Print("first\n");
    EXPECT_STREQ(CON_Line(0), "first");
}

}  // namespace

namespace {

TEST_F(ConsoleTest, UserDefsKeepSavedVariablesAndBindings) {
    static ConVar saved, name, other;
    CON_AddVariable(&saved, "t_saved", 2.5f, CVAR_SAVE);
    CON_AddStringVariable(&name, "name", "Ash Walker", CVAR_SAVE);
    CON_AddStringVariable(&other, "t_model", "robe", CVAR_SAVE);
    cinder::MakeTempDir(true);
    // The game directory may be one that earlier tests added: it is made here, empty.
    std::filesystem::create_directories(RES_GameDir());
    CON_ExecUserDefs();   // only what start-up has read is saved; there is no userdef.cfg yet
    char fire[] = " +attack ";  // a quoted binding is stored with blanks for its quotes
    char jump[] = "+jump";
    key_Bindings['f'] = fire;
    key_Bindings[13] = jump;
    CON_SaveUserDefs();
    key_Bindings['f'] = key_Bindings[13] = nullptr;
    std::ifstream f(std::string(RES_GameDir()) + "/userdef.cfg");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    cinder::RestoreWorkingDir();
    EXPECT_NE(text.find("t_saved 2.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("name \"Ash Walker\"\n"), std::string::npos);
    EXPECT_NE(text.find("t_model robe\n"), std::string::npos);
    EXPECT_EQ(text.find("t_num"), std::string::npos);
    EXPECT_NE(text.find("bind ENTER +jump\n"), std::string::npos);
    EXPECT_NE(text.find("bind f \"+attack\"\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ConsoleTest, ALoopAtTheNestingLimitStopsWithTheLine) {
    // t_a: other tests fill the alias table but always define this one first.
    CON_StuffCmd("alias t_a \"loop 1e30 t_a\"", 0);
    EXPECT_EQ(cinder::FatalMessage([] { CON_StuffCmd("t_a", 0); }), "");
    EXPECT_NE(Out().find("nested too deeply"), std::string::npos);
    CON_StuffCmd("t_cmd after", 0);  // the next line runs normally
    EXPECT_EQ(g_lastArgs, "t_cmd|after");
}

}  // namespace

namespace {

TEST_F(ConsoleTest, ValuesBeyondTheFloatRangeAreRefused) {
    // Each line starts from t_num = 3e38; a refused one keeps it and calls no callback.
    const char* refused[] = {"t_num 1e39", "t_num -1e39", "t_num +1e39", "T_NUM +-1e39", "t_num +3e38"};
    for (const char* cmd : refused) {
        t_num.value = 3e38f;
        g_callbacks = 0;
        cinder::ClearConsole();
        CON_StuffCmd(cmd, 0);
        EXPECT_EQ(t_num.value, 3e38f) << cmd;
        EXPECT_EQ(g_callbacks, 0) << cmd;
        EXPECT_NE(Out().find("out of range"), std::string::npos) << cmd << ": " << Out();
    }
    for (f32 v : {INFINITY, -INFINITY, NAN}) {
        t_num.value = 3;
        CON_SetVariableValue("t_num", v);
        EXPECT_EQ(t_num.value, 3) << v;
    }
    EXPECT_EQ(g_callbacks, 0);
}

// userdef.cfg of the game directory, made empty here: earlier tests may have added a game.
struct UserDefsTest : ConsoleTest {
    void SetUp() override {
        ConsoleTest::SetUp();
        cinder::MakeTempDir(true);
        std::filesystem::create_directories(RES_GameDir());
        path = std::string(RES_GameDir()) + "/userdef.cfg";
        IN_InitCommands();   // bind, and no bindings
        CON_AddCommand("mouse1", IN_MouseBindCmd, 0);
        CON_ExecUserDefs();
        // Without a saved file the first run binds the default keys; these tests start from none.
        for (i32 k = 0; k < 256; k++) KEY_ClearBinding(k);
    }
    void TearDown() override { cinder::RestoreWorkingDir(); }
    std::string Saved() const {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    std::string path;
};

TEST_F(UserDefsTest, LongBindingsReadBackWholeLineByLine) {
    // Quoted bindings longer than a saved line, with ';' in them, on every letter (and its twin).
    std::vector<std::string> typed;
    for (char k = 'a'; k <= 'z'; k++) {
        std::string text = std::string(" echo ") + k + std::string(220, 'x') + ";echo done ";
        KEY_SetBinding(k, text.c_str());
    }
    CON_StuffCmd("mouse1 \"+attack;+jump\"", 0);
    std::vector<std::string> before(256);
    for (i32 k = 0; k < 256; k++) before[k] = key_Bindings[k] ? key_Bindings[k] : "";
    CON_SaveUserDefs();

    for (i32 k = 0; k < 256; k++) KEY_ClearBinding(k);
    CON_StuffCmd("mouse1 nothing", 0);
    CON_StuffCmd(("exec " + path).c_str(), 0);
    i32 bound = 0;
    for (i32 k = 0; k < 256; k++) {
        if (before[k].empty()) {
            EXPECT_EQ(key_Bindings[k], nullptr) << k;
            continue;
        }
        bound++;
        ASSERT_NE(key_Bindings[k], nullptr) << k;
        // The saved part of the binding, its closing quote kept.
        EXPECT_EQ(std::string(key_Bindings[k]), before[k].substr(0, 199) + " ") << k;
    }
    EXPECT_EQ(bound, 52);
    EXPECT_STREQ(in_MouseBindings[0], " +attack;+jump ");
    for (i32 k = 0; k < 256; k++) KEY_ClearBinding(k);
}

TEST_F(UserDefsTest, SavedValuesStayOnTheirLines) {
    // Scripts and menus may set texts that no console line could hold.
    static ConVar model, host;
    CON_AddStringVariable(&model, "t_model2", "robe", CVAR_SAVE);
    CON_AddStringVariable(&host, "hostname", "x", CVAR_SAVE);
    CON_SetVariableString("t_model2", "robe\nquit");
    CON_SetVariableString("hostname", "my \"host\"\nquit");
    KEY_SetBinding('q', "echo a\rquit");
    CON_SaveUserDefs();
    KEY_ClearBinding('q');
    std::string saved = Saved();
    EXPECT_NE(saved.find("t_model2 \"robe quit\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("hostname \"my  host  quit\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("bind q echo a quit\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\nquit"), std::string::npos) << saved;
}

// Texts with blanks or ';' are saved in quotes and read back whole; a clamped one keeps what the
// console let it hold, its quotes counted.
TEST_F(UserDefsTest, TextsWithBlanksComeBackWhole) {
    static ConVar hosts, list, plain, clamped, clamped2, high;
    CON_AddStringVariable(&hosts, "t_hosts", "lan", CVAR_SAVE);
    CON_AddStringVariable(&list, "t_list", "a", CVAR_SAVE);
    CON_AddStringVariable(&plain, "t_plain", "a", CVAR_SAVE);
    CON_AddStringVariable(&clamped, "t_cname", "a", CVAR_SAVE);
    CON_ClampVariable(&clamped, 0, 10);
    CON_AddStringVariable(&high, "t_high", "a", CVAR_SAVE);
    CON_AddStringVariable(&clamped2, "t_cname2", "a", CVAR_SAVE);
    CON_ClampVariable(&clamped2, 0, 10);
    struct Case {
        const char* typed;
        const char* name;
        const char* value;
        const char* line;
    } cases[] = {
        {"t_hosts \"lan 127.0.0.1\"", "t_hosts", "lan 127.0.0.1", "t_hosts \"lan 127.0.0.1\"\n"},
        {"t_list \"echo a;echo b\"", "t_list", "echo a;echo b", "t_list \"echo a;echo b\"\n"},
        {"t_plain 127.0.0.1", "t_plain", "127.0.0.1", "t_plain 127.0.0.1\n"},
        {"t_cname \"ab cdefghij\"", "t_cname", "ab cdefg", "t_cname \"ab cdefg\"\n"},
        {"t_cname2 abcdefghijk", "t_cname2", "abcdefghi", "t_cname2 abcdefghi\n"},
        // The file's tokenizer splits at bytes from 128 up, the typed line's does not.
        {"t_high caf\xc3\xa9", "t_high", "caf\xc3\xa9", "t_high \"caf\xc3\xa9\"\n"},
    };
    for (const Case& c : cases) CON_StuffCmd(c.typed, 0);
    CON_SaveUserDefs();
    std::string saved = Saved();
    for (const Case& c : cases) {
        EXPECT_STREQ(CON_GetVariableString(c.name), c.value) << c.typed;
        EXPECT_NE(saved.find(c.line), std::string::npos) << c.line << saved;
        CON_SetVariableString(c.name, "x");
    }
    CON_StuffCmd(("exec " + path).c_str(), 0);
    for (const Case& c : cases) EXPECT_STREQ(CON_GetVariableString(c.name), c.value) << c.typed;
}

// A run without a module (the sound layer under -nosound) keeps the settings only that module
// registers; the old file's bindings and the run's own names are written from the run.
TEST_F(UserDefsTest, SettingsTheRunNeverRegisteredAreKept) {
    static ConVar volume;
    CON_AddVariable(&volume, "t_volume", 0.5f, CVAR_SAVE);
    std::ofstream(path) << "t_snd_volume 0.4\n  t_cd_volume \"7\"\r\nt_volume 0.9\nbind x +forward\nmouse2 +jump\n"
                           "echo hi\n"
                           // The executor ends a word at a byte from 128 up: this line sets t_volume.
                           "t_volume\xff\xff 0.7\n\n";
    KEY_SetBinding('y', "+back");
    CON_SaveUserDefs();
    std::string saved = Saved();
    EXPECT_NE(saved.find("t_snd_volume 0.4\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("  t_cd_volume \"7\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("t_volume 0.5\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("bind y +back\n"), std::string::npos) << saved;
    for (const char* gone : {"t_volume 0.9", "+forward", "mouse2", "echo hi", "0.7"})
        EXPECT_EQ(saved.find(gone), std::string::npos) << gone << ": " << saved;
    CON_SaveUserDefs();   // kept again by the next run
    KEY_ClearBinding('y');
    EXPECT_EQ(Saved(), saved);
}

// A line too long for the console's format is cut, and still ends: the next output has its own line.
TEST_F(ConsoleTest, ALongUnknownCommandEndsItsLine) {
    CON_StuffCmd((std::string(300, 'z') + ";t_cmd").c_str(), 0);
    CON_Printf("next\n");
    std::string out = Out();
    EXPECT_NE(out.find("\nnext"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown command:  zzz"), std::string::npos) << out;
    EXPECT_EQ(g_calls, 1);
}

// A disk that fills up while the file is written (here a file size limit) keeps the old file, and
// the debug log says so.
TEST_F(UserDefsTest, AFailedSaveKeepsTheOldFile) {
    std::ofstream(path) << "t_saved 1\n";
    KEY_SetBinding('a', std::string(300, 'x').c_str());
    u16 flags = DebugOutputFlags;
    DebugOutputFlags = 0;   // the debug log goes to stderr
    testing::internal::CaptureStderr();
    {
        cinder::FileSizeLimit limit(100);
        CON_SaveUserDefs();
    }
    std::string log = testing::internal::GetCapturedStderr();
    DebugOutputFlags = flags;
    EXPECT_EQ(Saved(), "t_saved 1\n");
    EXPECT_EQ(log.rfind("Unable to save userdefs: ", 0), 0u) << log;
    EXPECT_NE(log.find("userdef.cfg (write: File too large)\n"), std::string::npos) << log;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(RES_GameDir()), {}), 1) << "no scratch file left";

    CON_SaveUserDefs();
    EXPECT_NE(Saved(), "t_saved 1\n");
}

// Nothing at userdef.cfg or beside it holds the shutdown's save, is replaced or is written through,
// but a link to the player's own file.
TEST_F(UserDefsTest, NoPipeLinkOrDirectoryHoldsOrTakesTheSave) {
    u16 flags = DebugOutputFlags;
    DebugOutputFlags = 0;
    playerfiles::RunCases(
        path, [] { CON_SaveUserDefs(); },
        [&](const std::string& out) {
            if (out.find("Unable to save userdefs: ") == std::string::npos) return true;
            EXPECT_NE(out.find("(not a regular file, left as it is)"), std::string::npos) << out;
            return false;
        });
    DebugOutputFlags = flags;
}

}  // namespace
