// Console display and line editing: the prompt's answers, completion, history and its search, the
// scroll-back keys, sliding, and what the panel and the centre box draw on a small frame.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <algorithm>
#include "client/client.h"
#include "core/bytes.h"
#include "client/mnu_man.h"
#include "core/console.h"
#include "host/input.h"
#include "host/sys.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "support/cinder_test.h"

namespace {

std::vector<std::string> g_ran;
void RecordCmd(i32 argc, char** argv) {
    std::string line;
    for (i32 i = 0; i < argc; i++) line += std::string(i ? " " : "") + argv[i];
    g_ran.push_back(line);
}
void Unused(i32, char**) {}
ConVar t_alpvar;

class ConDispTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cinder::StartCore();
        CON_AddCommand("t_run", RecordCmd, 0);
        CON_AddCommand("t_alpha", Unused, 0);
        CON_AddCommand("t_alpine", Unused, 0);
        CON_AddVariable(&t_alpvar, "t_alpvar", 0, 0);
    }
    void SetUp() override {
        cinder::ClearConsole();
        CON_InitDisplay();   // a fresh input ring, open console, no prompt
        CON_SetVariableValue("con_bottomy", 200);
        g_ran.clear();
        key_ShiftDown = 0;
        savedMenu = mnu_Current;
        savedActive = cl_Active;
        mnu_Current = nullptr;
        cl_Active = 0;
    }
    void TearDown() override {
        key_ShiftDown = 0;
        mnu_Current = savedMenu;
        cl_Active = savedActive;
    }
    static void Type(const std::string& text) {
        for (char c : text) EXPECT_TRUE(CON_KeyEvent((u8)c)) << c;
    }
    static void Key(i32 key, bool shift = false) {
        key_ShiftDown = shift;
        CON_KeyEvent(key);
        key_ShiftDown = 0;
    }
    static void Enter(const std::string& text) {
        Type(text);
        Key(K_ENTER);
    }
    static std::string Input() { return CON_InputText(); }

private:
    Menu* savedMenu = nullptr;
    u32 savedActive = 0;
};

TEST_F(ConDispTest, APromptTakesEveryKeyAndOnlyLowerCaseYIsYes) {
    struct Case {
        const char* text;
        i32 key;
        u8 answer;
    };
    const Case cases[] = {
        {"Are you sure you want to quit? (y/n)", 'y', 1},
        {"Are you sure you want to quit? (y/n)", 'Y', 0},   // SHIFT+y arrives as 'Y'
        {"Are you sure you want to quit? (y/n)", K_ENTER, 0},
        {"", 'q', 1},    // an empty prompt is answered yes by any key
        {"x", 'n', 1},   // so is one of a single character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.key));
        u8 answer = 7;
        CON_CenterPrint(c.text, 1, &answer);
        EXPECT_TRUE(CON_PromptOpen());
        EXPECT_TRUE(CON_KeyEvent(c.key));
        EXPECT_EQ(answer, c.answer);
        EXPECT_FALSE(CON_PromptOpen());
        EXPECT_EQ(Input(), ">");   // the key went to the prompt, not the input line
    }
    u8 answer = 7;
    CON_CenterPrint("Save?", 1, &answer);
    CON_CancelPrompt();
    EXPECT_EQ(answer, 0);
}

TEST_F(ConDispTest, WhichKeysTheConsoleTakes) {
    EXPECT_FALSE(CON_KeyEvent(K_ESCAPE));
    EXPECT_FALSE(CON_KeyEvent(K_F1));
    // Without SHIFT the console key types a back-quote.
    EXPECT_TRUE(CON_KeyEvent('`'));
    EXPECT_EQ(Input(), ">`");
    // A menu outside a level takes the keys; during a level the console does.
    static Menu open;
    mnu_Current = &open;
    EXPECT_FALSE(CON_KeyEvent('a'));
    cl_Active = 1;
    EXPECT_TRUE(CON_KeyEvent('a'));
    mnu_Current = nullptr;
    cl_Active = 0;
    // SHIFT + the console key closes; closed, typing is not taken; the key opens it again.
    key_ShiftDown = 1;
    EXPECT_TRUE(CON_KeyEvent('~'));
    key_ShiftDown = 0;
    EXPECT_FALSE(CON_KeyEvent('b'));
    key_ShiftDown = 1;
    EXPECT_TRUE(CON_KeyEvent('~'));
    key_ShiftDown = 0;
    EXPECT_TRUE(CON_KeyEvent('b'));
    EXPECT_EQ(Input(), ">`ab");
}

TEST_F(ConDispTest, EditingKeysShapeTheInputLine) {
    Type("abc");
    Key(K_BACKSPACE);
    EXPECT_EQ(Input(), ">ab");
    Key(K_LEFTARROW);
    EXPECT_EQ(Input(), ">a");
    Key(K_RIGHTARROW);   // the cursor is at the end already
    EXPECT_EQ(Input(), ">a");
    Type("bcd");
    Key(K_BACKSPACE, true);
    EXPECT_EQ(Input(), ">");
    Key(K_BACKSPACE);   // never the prompt
    EXPECT_EQ(Input(), ">");
    // A full line refuses further characters: the cursor stops at column 254.
    Type(std::string(300, 'x'));
    EXPECT_EQ(Input(), ">" + std::string(253, 'x'));
}

TEST_F(ConDispTest, EnterPrintsTheLineAndRunsItWithoutItsPrompt) {
    Key(K_ENTER);   // an empty line does nothing
    EXPECT_EQ(cinder::ConsoleText(), "");
    Enter("t_run one two");
    EXPECT_EQ(g_ran, std::vector<std::string>{"t_run one two"});
    EXPECT_EQ(cinder::ConsoleText(), ">t_run one two\n");
    EXPECT_EQ(Input(), ">");
}

TEST_F(ConDispTest, TabCyclesCommandsThenVariablesAndTypingKeepsThePrefix) {
    // Nothing to complete on an empty line, and the next TAB takes its own prefix.
    Key(K_TAB);
    EXPECT_EQ(Input(), ">");
    Type("T_ALP");
    std::vector<std::string> seen;
    for (i32 i = 0; i < 4; i++) {
        Key(K_TAB);
        seen.push_back(Input());
    }
    // Newest commands first; after the commands the variables, then round again.
    EXPECT_EQ(seen, (std::vector<std::string>{">t_alpine ", ">t_alpha ", ">t_alpvar ", ">t_alpine "}));
    // TAB, a character, TAB: the character leaves the TAB flag, so the first prefix completes again.
    Key(K_BACKSPACE, true);
    Type("t_alp");
    Key(K_TAB);
    Type("z");
    Key(K_TAB);
    EXPECT_EQ(Input(), ">t_alpine ");
    // Any other key ends the cycle: the line itself becomes the prefix, which only one name extends.
    Key(K_BACKSPACE, true);
    Type("t_alph");
    Key(K_TAB);
    Key(K_TAB);
    EXPECT_EQ(Input(), ">t_alpha ");
}

TEST_F(ConDispTest, HistoryAndItsSearchGoBackAtMostThirtyOneLines) {
    Enter("t_run one");
    Enter("echo two");
    Enter("t_run three");
    Key(K_UPARROW);
    EXPECT_EQ(Input(), ">t_run three");
    Key(K_UPARROW);
    EXPECT_EQ(Input(), ">echo two");
    Key(K_DOWNARROW);
    EXPECT_EQ(Input(), ">t_run three");
    Key(K_DOWNARROW);
    EXPECT_EQ(Input(), ">");
    // F8 with a prefix: newest match first, then older ones, then round to the newest again.
    Type("T_R");
    Key(K_F8);
    EXPECT_EQ(Input(), ">t_run three");
    Key(K_F8);
    EXPECT_EQ(Input(), ">t_run one");
    Key(K_F8);
    EXPECT_EQ(Input(), ">t_run three");
    // With only the prompt every earlier line matches.
    Key(K_BACKSPACE, true);
    Key(K_F8);
    Key(K_F8);
    EXPECT_EQ(Input(), ">echo two");

    // Forty lines: the ring keeps the newest 31 behind the current one.
    CON_InitDisplay();
    for (i32 i = 0; i < 40; i++) Enter("t_run " + std::to_string(i));
    for (i32 i = 0; i < 40; i++) Key(K_UPARROW);
    EXPECT_EQ(Input(), ">t_run 9");
    Key(K_BACKSPACE, true);
    Type("t_run 8");
    Key(K_F8);   // line 8's slot now holds the current line: nothing found, the line stays
    EXPECT_EQ(Input(), ">t_run 8");
    Key(K_BACKSPACE);
    Type("9");
    Key(K_F8);
    EXPECT_EQ(Input(), ">t_run 9");
}

TEST_F(ConDispTest, ScrollKeysMoveTheBottomLineWithinTheScrollBack) {
    for (i32 i = 0; i < 40; i++) CON_Printf("line %d\n", i);
    i32 current = con_Out.currentLine;
    struct Step {
        i32 key;
        i32 bottom;
    };
    const Step steps[] = {
        {K_PGUP, current - 1}, {K_PGUP, current - 2}, {K_PGDN, current - 1}, {K_PGDN, current},
        {K_PGDN, current},     {K_HOME, 200 / 8 - 1}, {K_END, current},
    };
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(con_Out.bottomLine, s.bottom) << s.key;
    }
    // HOME never goes past the newest line.
    cinder::ClearConsole();
    CON_Printf("one\ntwo\n");
    Key(K_HOME);
    EXPECT_EQ(con_Out.bottomLine, con_Out.currentLine);
}

TEST_F(ConDispTest, AnOpenConsoleSlidesToItsBottomWhichStaysWithinEightAndTwoHundred) {
    f32 savedTime = host_FrameTime;
    host_FrameTime = 0.1f;
    CON_SetVariableValue("con_bottomy", 4);
    CON_RunFrame();
    EXPECT_EQ(CON_GetVariableValue("con_bottomy"), 8);
    EXPECT_TRUE(CON_IsVisible());
    CON_SetVariableValue("con_bottomy", 500);
    CON_RunFrame();
    EXPECT_EQ(CON_GetVariableValue("con_bottomy"), 200);
    CON_HideNow();
    for (i32 i = 0; i < 20; i++) CON_RunFrame();
    EXPECT_FALSE(CON_IsVisible());
    host_FrameTime = savedTime;
}

// ---- Drawing ------------------------------------------------------------------------------------



// A font whose glyphs are single texels: each drawn character is one pixel at its column's left.
std::vector<u8> DotFont() {
    ByteWriter w;
    BW_I32(&w, 97);
    for (i32 i = 0; i < 97; i++) BW_I32(&w, 4 + 4 * 97 + 9 * i);
    for (i32 i = 0; i < 97; i++) {
        for (i32 v : {1, 1, 0, 0}) BW_U16(&w, (u32)v);
        BW_U8(&w, 1);
    }
    return w.data;
}

class ConDrawTest : public ConDispTest {
protected:
    void SetUp() override {
        ConDispTest::SetUp();
        savedWidth = vid_ScreenWidth, savedHeight = vid_ScreenHeight, savedOffset = vid_ScreenOffset;
        pixels.assign(320 * 200, 0);
        for (i32 y = 0; y < 200; y++) rows[y] = pixels.data() + 320 * y;
        vid_ScreenWidth = 320, vid_ScreenHeight = 200, vid_ScreenOffset = rows;
        CON_SetColumns(320, 200);
        CON_SetPictures(font.data(), 77, -1);
        savedRealTime = host_RealTime;
        host_RealTime = 0;   // the cursor's blink shows
    }
    void TearDown() override {
        CON_SetPictures(nullptr, -1, -1);
        vid_ScreenWidth = savedWidth, vid_ScreenHeight = savedHeight, vid_ScreenOffset = savedOffset;
        host_RealTime = savedRealTime;
        ConDispTest::TearDown();
    }
    // The columns of row y that hold colour c, as text positions (pixel 8 + 8 i).
    std::string Marks(i32 y, u8 c) const {
        std::string s;
        for (i32 i = 0; i < 39; i++) s += pixels[320 * y + 8 + 8 * i] == c ? 'x' : '.';
        while (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }
    void Slide(f32 seconds) {
        f32 saved = host_FrameTime;
        host_FrameTime = seconds;
        CON_RunFrame();
        host_FrameTime = saved;
    }
    std::vector<u8> font = DotFont(), pixels;
    u8* rows[200];

private:
    i32 savedWidth = 0, savedHeight = 0;
    u8** savedOffset = nullptr;
    f32 savedRealTime = 0;
};

TEST_F(ConDrawTest, ThePanelShowsTheScrollBackAboveTheInputLineAndItsCursor) {
    CON_SetVariableValue("con_bottomy", 100);
    Slide(1);   // fully out: 100 rows
    CON_Printf("ab d\nxyz\n");
    Type("hi");
    CON_Draw();
    // h = 100: the input line at row 92 in the prompt colour, the cursor after it; lines above it.
    EXPECT_EQ(Marks(92, 28), "xxxx");     // '>', 'h', 'i' and the cursor in column 3
    EXPECT_EQ(Marks(84, 18), "xxx");      // "xyz", the line before the current (empty) one
    EXPECT_EQ(Marks(76, 18), "xxxx");     // "ab d": the blank is a glyph too, a dot in this font
    EXPECT_EQ(Marks(68, 18), "");
    EXPECT_EQ(Marks(100, 18), "");
    // Past its blink half-period the cursor is not drawn.
    std::fill(pixels.begin(), pixels.end(), 0);
    host_RealTime = 0.3f;
    CON_Draw();
    EXPECT_EQ(Marks(92, 28), "xxx");
}

TEST_F(ConDrawTest, ClosedTheConsoleShowsOnlyItsNotifyLines) {
    CON_SetVariableValue("con_toplines", 2);
    CON_HideNow();
    Slide(1);
    CON_Printf("one\ntwo\nthree\n");
    Slide(0.01f);
    CON_Draw();
    // More than con_toplines lines waiting: the first notify line moves to current - con_toplines + 1,
    // leaving "three" at the top.
    EXPECT_EQ(Marks(0, 18), "xxxxx");
    EXPECT_EQ(Marks(8, 18), "");
    CON_SetVariableValue("con_toplines", 0);
}

TEST_F(ConDrawTest, TheCentreBoxDarkensAroundItsTextAndFadesOut) {
    std::vector<u8> trans(65536);
    for (i32 i = 0; i < 65536; i++) trans[i] = (u8)(i >> 8 ? 200 : 0);   // colour 1 over anything: 200
    u8* savedTrans = rv_TransTable;
    rv_TransTable = trans.data();
    f32 savedTime = host_FrameTime;
    host_FrameTime = 0.01f;
    CON_CenterPrint("Hello", 0, nullptr);
    CON_DrawCenterPrint();
    // Glyphs of width 1 with spacing 1: 5 x 2 = 10, w = 10 / 2 + 10 = 15: columns 145 .. 174.
    EXPECT_EQ(pixels[320 * 60 + 144], 0);
    EXPECT_EQ(pixels[320 * 60 + 145], 200);
    EXPECT_EQ(pixels[320 * 106 + 174], 200);
    EXPECT_EQ(pixels[320 * 107 + 150], 0);
    // Centred on 160: the text starts 5 left of it, in colour 255.
    EXPECT_EQ(pixels[320 * 80 + 155], 255);
    EXPECT_EQ(pixels[320 * 80 + 163], 255);
    EXPECT_EQ(pixels[320 * 80 + 165], 200);
    // A text longer than its room is cut, and a message runs for 2 seconds.
    CON_CenterPrint(std::string(400, 'w').c_str(), 0, nullptr);
    host_FrameTime = 2.0f;
    CON_DrawCenterPrint();
    std::fill(pixels.begin(), pixels.end(), 0);
    CON_DrawCenterPrint();
    EXPECT_EQ(pixels[320 * 80 + 160], 0);
    host_FrameTime = savedTime;
    rv_TransTable = savedTrans;
}

}  // namespace
