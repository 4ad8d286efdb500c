// Key events, bindings and the action words.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/zone.h"
#include "host/input.h"
#include "host/sys.h"
#include "support/cinder_test.h"

namespace {

// Sends key and button events through the input layer and checks what comes out in three shared
// places: the text stored in key_Bindings, the bit words in in_Buttons, and g_log, where small
// test commands record that they ran. Bindings are made either directly or through console lines,
// so the same tests also cover the parsing of "bind" and "unbind". The fixture registers its
// commands once for the suite, then puts bindings, buttons, console and log back before each test,
// since all of them are globals that outlive a test.
std::vector<std::string> g_log;

// "klog a b" records "a b".
void LogCmd(i32 argc, char** argv) {
    std::string s;
    // The command word argv[0] is skipped, and the blank goes before each argument but the first,
    // so a record has no blank at its end.
    for (i32 i = 1; i < argc; i++) s += (i > 1 ? " " : "") + std::string(argv[i]);
    g_log.push_back(s);
}
void PlusCmd(i32, char**) { g_log.push_back("+ktest"); }
void MinusCmd(i32, char**) { g_log.push_back("-ktest"); }
// Rebinds the key 'r' while its own binding runs.
void RebindCmd(i32, char**) {
    g_log.push_back("rebind");
    // This frees the block whose text is being run, so the caller must not read that block again
    // once the command returns.
    KEY_SetBinding('r', "klog replaced");
}

void ClearAllBindings() {
    // The entry is read afresh on each turn because clearing one key also clears its twin:
    // clearing 'A' (65) has emptied 'a' before the loop reaches 97.
    for (i32 k = 0; k < 256; k++)
        if (key_Bindings[k]) KEY_ClearBinding(k);
}

struct KeyTest : ::testing::Test {
    static void SetUpTestSuite() {
        cinder::StartCore();
        CON_AddCommand("klog", LogCmd, 0);
        CON_AddCommand("+ktest", PlusCmd, 0);
        CON_AddCommand("-ktest", MinusCmd, 0);
        // There is no "+rebind" to go with it, so a key bound to "+rebind" reaches RebindCmd on
        // its release alone.
        CON_AddCommand("-rebind", RebindCmd, 0);
        CON_AddCommand("rebindnow", RebindCmd, 0);
    }
    void SetUp() override {
        ClearAllBindings();
        // Tests read in_Buttons without a reset of their own: they count on BT_ATTACK starting at
        // 0 and BT_LOOKTOGGLE starting held.
        IN_InitCommands();
        CON_HideNow();
        g_log.clear();
        cinder::ClearConsole();
    }
    void TearDown() override { ClearAllBindings(); }
    static void Tap(i32 key) {
        KEY_Event(key, 1);
        KEY_Event(key, 0);
    }
};

TEST_F(KeyTest, NameTableRoundTripsAndFirstRowWins) {
    static const struct {
        const char* name;
        i32 key;
    } rows[] = {
        {"ALT", 184}, {"SPACE", 32}, {"BACKSPACE", 127}, {"ENTER", 13}, {"UPARROW", 173}, {"DOWNARROW", 175},
        {"RIGHTARROW", 174}, {"LEFTARROW", 172}, {"SHIFT", 182}, {"CTRL", 157}, {"TAB", 9}, {"F1", 187},
        {"F10", 196}, {"F11", 215}, {"F12", 216}, {"PGUP", 201}, {"PGDN", 209}, {"HOME", 199}, {"END", 207},
        {"INS", 210}, {"DEL", 211}, {"SEMICOLON", 59}, {"QUOTE", 34}, {"PAUSE", 255}, {"SCROLL", 225},
        {"PRINTSCREEN", 224}, {"CAPS", 226}, {"ESCAPE", 27},
    };
    // This test goes from number to name; the other direction is covered where "bind enter" must
    // land on K_ENTER.
    for (const auto& r : rows) {
        ASSERT_NE(KEY_NameForKey(r.key), nullptr) << r.name;
        EXPECT_STREQ(KEY_NameForKey(r.key), r.name);
    }
    EXPECT_EQ(KEY_NameForKey('a'), nullptr);   // printable keys have no row
    EXPECT_EQ(KEY_NameForKey(39), nullptr);    // the apostrophe is not QUOTE
    EXPECT_EQ(KEY_NameForKey(-1), nullptr);
}

TEST_F(KeyTest, ShiftMap) {
    static const struct {
        u8 key, shifted;
    } rows[] = {
        {'a', 'A'}, {'z', 'Z'}, {'{', '['}, {'}', ']'}, {'1', '!'}, {'2', '@'}, {'6', '^'}, {'0', ')'},
        {'-', '_'}, {'=', '+'}, {'`', '~'}, {'/', '?'}, {',', '<'}, {'.', '>'}, {';', ':'}, {'\'', '"'},
        {'[', '['}, {']', ']'}, {'\\', '\\'}, {'A', 'A'}, {K_SHIFT, K_SHIFT}, {K_ENTER, K_ENTER},
    };
    // The map goes one way: '{' gives '[' but '[' gives itself, as 'A' does. The cast makes a
    // failure print the key's number instead of a raw character.
    for (const auto& r : rows) EXPECT_EQ(key_ShiftMap[r.key], r.shifted) << (int)r.key;
}

TEST_F(KeyTest, BindingIsStoredForTheShiftedTwin) {
    static const struct {
        i32 key, twin;
    } rows[] = {{'a', 'A'}, {'A', 'a'}, {'1', '!'}, {'!', '1'}, {'\'', '"'}, {'"', '\''}, {'[', '{'}};
    // Twins hold in both directions although the map does not: 'A' maps to itself, so its twin 'a'
    // is the key whose map entry is 'A'.
    for (const auto& r : rows) {
        KEY_SetBinding(r.key, "klog x");
        ASSERT_NE(key_Bindings[r.twin], nullptr) << r.key;
        EXPECT_STREQ(key_Bindings[r.twin], "klog x");
        EXPECT_NE(key_Bindings[r.key], key_Bindings[r.twin]);   // each has its own copy
        // Clearing through the twin must empty both entries, which also leaves nothing behind for
        // the next row.
        KEY_ClearBinding(r.twin);
        EXPECT_EQ(key_Bindings[r.key], nullptr);
    }
    KEY_SetBinding(K_SHIFT, "klog s");   // no twin: nothing else is bound
    i32 bound = 0;
    // Counting the whole table catches a stray copy on any key; the total can be 1 only because
    // each row above cleared its pair.
    for (i32 k = 0; k < 256; k++) bound += key_Bindings[k] != nullptr;
    EXPECT_EQ(bound, 1);
}

TEST_F(KeyTest, BindingFromAnExistingBlock) {
    // The text may be the key's own block or its twin's; both are freed while the binding is stored.
    static const struct {
        i32 key, source;
    } rows[] = {{'a', 'a'}, {'A', 'a'}, {'a', 'A'}, {'!', '1'}};
    for (const auto& r : rows) {
        // The quotes are already blanks after this first store, so the second store must carry
        // "klog  old " over unchanged, which fails if the text is read after its block is freed.
        KEY_SetBinding(r.source, "klog \"old\"");
        KEY_SetBinding(r.key, key_Bindings[r.source]);
        // For 'a' the map gives the twin 'A'. 'A' maps to itself, so there the twin is the source
        // key 'a'.
        i32 twin = key_ShiftMap[r.key] != r.key ? key_ShiftMap[r.key] : r.source;
        EXPECT_STREQ(key_Bindings[r.key], "klog  old ") << r.key;
        EXPECT_STREQ(key_Bindings[twin], "klog  old ") << r.key;
        EXPECT_NE(key_Bindings[r.key], key_Bindings[twin]);
    }
}

TEST_F(KeyTest, QuotesBecomeBlanksAndBadKeysAreFatal) {
    KEY_SetBinding('q', "say \"hi\"");
    EXPECT_STREQ(key_Bindings[(u8)'q'], "say  hi ");
    // 256 is the first number past the table's last key, 255.
    EXPECT_EQ(cinder::FatalMessage([] { KEY_SetBinding(256, "x"); }), "Attempt to bind bad key\n");
    // The bad key is reported even when the text is null.
    EXPECT_EQ(cinder::FatalMessage([] { KEY_SetBinding(-1, nullptr); }), "Attempt to bind bad key\n");
}

TEST_F(KeyTest, HeldActionPressAndRelease) {
    CON_StuffCmd("bind w +forward", 0);
    KEY_Event('w', 1);
    EXPECT_EQ(in_Buttons[BT_FORWARD], BS_HELD | BS_PRESSED);
    KEY_Event('w', 1);   // a repeat presses once per hold
    EXPECT_EQ(in_Buttons[BT_FORWARD], BS_HELD | BS_PRESSED);
    KEY_Event('w', 0);
    // A release swaps the held bit for the released bit and leaves the pressed bit, so a tap that
    // begins and ends between two reads of the word still shows.
    EXPECT_EQ(in_Buttons[BT_FORWARD], BS_RELEASED | BS_PRESSED);
    KEY_Event('w', 0);   // a word that is not held does not change
    EXPECT_EQ(in_Buttons[BT_FORWARD], BS_RELEASED | BS_PRESSED);
}

TEST_F(KeyTest, ReleaseTurnsOnlyTheFirstCharacter) {
    // On release the binding runs again with its first sign flipped and the rest as it stands:
    // "+ktest;klog two" becomes "-ktest;klog two", so "two" is logged both times. A binding
    // without a leading sign runs nothing on release.
    static const struct {
        const char* binding;
        std::vector<std::string> press, release;
    } rows[] = {
        {"+ktest", {"+ktest"}, {"-ktest"}},
        {"-ktest", {"-ktest"}, {"+ktest"}},
        {"+ktest;klog two", {"+ktest", "two"}, {"-ktest", "two"}},
        {"klog plain", {"plain"}, {}},
    };
    for (const auto& r : rows) {
        KEY_SetBinding('k', r.binding);
        g_log.clear();
        KEY_Event('k', 1);
        EXPECT_EQ(g_log, r.press) << r.binding;
        g_log.clear();
        KEY_Event('k', 0);
        EXPECT_EQ(g_log, r.release) << r.binding;
        EXPECT_STREQ(key_Bindings[(u8)'k'], r.binding);   // the stored text is untouched
    }
}

TEST_F(KeyTest, MinusBindingAndLonePlus) {
    KEY_SetBinding('x', "-attack");
    // The press runs "-attack" on a word that is not held, which changes nothing; the release
    // flips it to "+attack" and leaves the button held.
    KEY_Event('x', 1);
    EXPECT_EQ(in_Buttons[BT_ATTACK], 0u);
    KEY_Event('x', 0);
    EXPECT_EQ(in_Buttons[BT_ATTACK], BS_HELD | BS_PRESSED);

    KEY_SetBinding('p', "+");
    KEY_Event('p', 1);
    EXPECT_NE(cinder::ConsoleText().find("Unknown command:  +"), std::string::npos);
    cinder::ClearConsole();
    // A lone sign is sent as a command on the press but not on the release, so no second message
    // appears.
    KEY_Event('p', 0);
    EXPECT_EQ(cinder::ConsoleText().find("Unknown command"), std::string::npos);
}

TEST_F(KeyTest, ShiftedKeyRunsTheTwinsBinding) {
    KEY_SetBinding('a', "klog A");
    KEY_Event(K_SHIFT, 1);
    EXPECT_EQ(key_ShiftDown, 1);
    Tap('a');
    KEY_Event(K_SHIFT, 0);
    EXPECT_EQ(key_ShiftDown, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A"}));
    // With SHIFT held the key looked up is the shifted one.
    KEY_SetBinding('1', "klog one");
    // Freed by hand because KEY_ClearBinding would empty '1' as well. With '1' still bound, an
    // empty log proves that the lookup went to '!'.
    MM_Free(key_Bindings[(u8)'!']);
    // Without this the teardown would find the old pointer and free it a second time.
    key_Bindings[(u8)'!'] = nullptr;
    g_log.clear();
    KEY_Event(K_SHIFT, 1);
    Tap('1');
    KEY_Event(K_SHIFT, 0);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(KeyTest, ConsumedPressStillReleases) {
    CON_StuffCmd("bind w +forward", 0);
    // Neither yes nor no, so the change to 0 shows that the prompt took the key.
    u8 answer = 9;
    CON_CenterPrint("Really? (y/n)", 1, &answer);   // the prompt takes every key
    KEY_Event('w', 1);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(in_Buttons[BT_FORWARD], 0u);
    in_Buttons[BT_FORWARD] = BS_HELD;   // pressed before the prompt opened
    // The release runs "-forward" although its press went to the prompt; otherwise a button held
    // from before would stay held. No pressed bit appears, since none was set by hand.
    KEY_Event('w', 0);
    EXPECT_EQ(in_Buttons[BT_FORWARD], BS_RELEASED);
}

TEST_F(KeyTest, BindingMayRebindItsKeyWhileRunning) {
    // Release: "-rebind" replaces the binding it was made from.
    KEY_SetBinding('r', "+rebind");
    KEY_Event('r', 1);   // "+rebind" is unknown, nothing else happens
    // The flipped text "-rebind" is a registered command, and it replaces the binding in the
    // middle of the release.
    KEY_Event('r', 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"rebind"}));
    EXPECT_STREQ(key_Bindings[(u8)'r'], "klog replaced");
    // Press: the rest of the line runs although its block is gone.
    KEY_SetBinding('r', "rebindnow;klog after");
    g_log.clear();
    KEY_Event('r', 1);
    // "replaced" is missing because the new binding takes effect only from the next key event.
    EXPECT_EQ(g_log, (std::vector<std::string>{"rebind", "after"}));
}

TEST_F(KeyTest, BindCommand) {
    CON_StuffCmd("bind", 0);
    std::string out = cinder::ConsoleText();
    // Names are right-aligned to ten characters with a blank between columns, three to a row;
    // ESCAPE closes a full row.
    EXPECT_NE(out.find("Bindable keys:\n       ALT      SPACE  BACKSPACE\n     ENTER"), std::string::npos) << out;
    EXPECT_NE(out.find("       CAPS     ESCAPE\n\nusage:  BIND <key> <action>"), std::string::npos) << out;

    // The quotes keep the semicolon from splitting the console line and are then stored as blanks,
    // which is why the text begins and ends with one. The key name matches in either case.
    CON_StuffCmd("bind enter \"klog a;klog b\"", 0);
    EXPECT_STREQ(key_Bindings[K_ENTER], " klog a;klog b ");
    cinder::ClearConsole();
    CON_StuffCmd("bind ENTER", 0);
    EXPECT_NE(cinder::ConsoleText().find("Key \"ENTER\" is current bound to:  klog a;klog b "), std::string::npos);
    cinder::ClearConsole();
    CON_StuffCmd("bind j", 0);
    EXPECT_NE(cinder::ConsoleText().find("Key \"j\" is not currently bound."), std::string::npos);

    // Without quotes the action ends at the first blank, so "extra" is dropped.
    CON_StuffCmd("bind jump +jump extra", 0);   // not a key name: the character 'j'
    EXPECT_STREQ(key_Bindings[(u8)'j'], "+jump");
    EXPECT_STREQ(key_Bindings[(u8)'J'], "+jump");
}

TEST_F(KeyTest, UnbindCommand) {
    CON_StuffCmd("bind W +forward", 0);
    CON_StuffCmd("unbind w", 0);
    EXPECT_EQ(key_Bindings[(u8)'w'], nullptr);
    EXPECT_EQ(key_Bindings[(u8)'W'], nullptr);
    cinder::ClearConsole();
    CON_StuffCmd("unbind w", 0);   // unbound: silent
    EXPECT_EQ(cinder::ConsoleText().find("unbind"), std::string::npos);
    CON_StuffCmd("unbind", 0);
    EXPECT_NE(cinder::ConsoleText().find("usage:  UNBIND <key>"), std::string::npos);
}

TEST_F(KeyTest, ActionWordsWhileInputDisabled) {
    CON_StuffCmd("+attack", 0);
    // While input is off, the press, the release and IN_ReleaseAll all leave the words alone, so
    // the attack pressed earlier stays held.
    in_Enabled = 0;
    CON_StuffCmd("+forward", 0);
    CON_StuffCmd("-attack", 0);
    IN_ReleaseAll();
    EXPECT_EQ(in_Buttons[BT_FORWARD], 0u);
    EXPECT_EQ(in_Buttons[BT_ATTACK], BS_HELD | BS_PRESSED);
    // The flag is global; the checks above are EXPECT and not ASSERT, so this line is reached even
    // when one fails.
    in_Enabled = 1;
}

TEST_F(KeyTest, ReleaseAllKeepsTheModeWords) {
    static const struct {
        const char* command;
        i32 word;
        bool released;
    } rows[] = {
        {"+forward", BT_FORWARD, true},   {"+turnleft", BT_TURNLEFT, true},  {"+attack2", BT_ATTACK2, true},
        {"+rollneg", BT_ROLLNEG, true},   {"+use", BT_USE, true},            {"+midcamera", BT_MIDCAMERA, true},
        {"+speed", BT_SPEED, false},      {"+strafe", BT_STRAFE, false},     {"+look", BT_LOOK, false},
        {"+6DOF", BT_6DOF, false},        {"+aimup", BT_AIMUP, false},       {"+aimdown", BT_AIMDOWN, false},
    };
    for (const auto& r : rows) CON_StuffCmd(r.command, 0);
    IN_StatButtonDown();
    IN_ReleaseAll();
    // Only the held bit is compared, as a released word keeps other bits.
    for (const auto& r : rows) EXPECT_EQ((in_Buttons[r.word] & BS_HELD) == 0, r.released) << r.command;
    EXPECT_EQ(in_Buttons[BT_STATBAR] & BS_HELD, 0u);
    EXPECT_EQ(in_Buttons[BT_LOOKTOGGLE] & BS_HELD, BS_HELD);   // mouse look starts on
}

TEST_F(KeyTest, AllActionPairsExist) {
    static const char* names[] = {"forward", "backward", "strafeleft", "straferight", "turnleft", "turnright",
                                  "up", "down", "attack", "attack2", "jump", "speed", "strafe", "look", "6DOF",
                                  "yawpos", "yawneg", "pitchpos", "pitchneg", "rollpos", "rollneg", "use",
                                  "aimup", "aimdown", "raisecamera", "midcamera", "lowercamera"};
    // The assert checks the number of names and the loop checks their order: each name must stand
    // at the index of its button word.
    static_assert(sizeof(names) / sizeof(names[0]) == BT_NUMACTIONS);
    for (i32 w = 0; w < BT_NUMACTIONS; w++) {
        CON_StuffCmd(("+" + std::string(names[w])).c_str(), 0);
        EXPECT_EQ(in_Buttons[w], BS_HELD | BS_PRESSED) << names[w];
        CON_StuffCmd(("-" + std::string(names[w])).c_str(), 0);
        EXPECT_EQ(in_Buttons[w], BS_RELEASED | BS_PRESSED) << names[w];
    }
}

TEST_F(KeyTest, StatusBarButtonAndAnyButtonActive) {
    for (ButtonState& b : in_Buttons) b = 0;
    EXPECT_EQ(IN_AnyButtonActive(), 0);
    IN_StatButtonDown();
    // This button sets the held bit alone and clears to 0, without the pressed and released bits
    // of the action words.
    EXPECT_EQ(in_Buttons[BT_STATBAR], BS_HELD);
    EXPECT_EQ(IN_AnyButtonActive(), 0);   // held alone counts only for the turn words
    IN_StatButtonUp();
    EXPECT_EQ(in_Buttons[BT_STATBAR], 0u);
    in_Buttons[BT_TURNRIGHT] = BS_HELD;
    EXPECT_EQ(IN_AnyButtonActive(), 1);
    in_Buttons[BT_TURNRIGHT] = 0;
    in_Buttons[BT_JUMP] = BS_RELEASED;
    EXPECT_EQ(IN_AnyButtonActive(), 1);
    in_Buttons[BT_JUMP] = 0;
    // A negative value shows that the stick counts in either direction.
    in_JoyY = -3;
    EXPECT_EQ(IN_AnyButtonActive(), 1);
    in_JoyY = 0;
}

TEST_F(KeyTest, ButtonEvents) {
    KEY_ButtonEvent("+ktest", 1);
    KEY_ButtonEvent("+ktest", 0);
    KEY_ButtonEvent(nullptr, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"+ktest", "-ktest"}));

    u8 answer = 7;
    CON_CenterPrint("Sure? (y/n)", 1, &answer);
    KEY_ButtonEventRepeat("+ktest", 1, 1);   // leaves the prompt alone
    EXPECT_EQ(answer, 7);
    // Even a button with no text answers the prompt.
    KEY_ButtonEvent(nullptr, 1);   // a button answers no
    EXPECT_EQ(answer, 0);

    g_log.clear();
    // With 0 as the last argument the press runs nothing here, while the release below still runs
    // "-ktest".
    KEY_ButtonEventRepeat("+ktest", 1, 0);
    KEY_ButtonEventRepeat("+ktest", 0, 0);
    KEY_ButtonEventRepeat(nullptr, 1, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"-ktest"}));
}

TEST_F(KeyTest, KeysOutsideTheRangeAreIgnored) {
    // Events and clearing ignore a number outside 0 to 255, unlike KEY_SetBinding, which ends in a
    // fatal error.
    KEY_Event(256, 1);
    KEY_Event(-5, 1);
    KEY_ClearBinding(300);
    EXPECT_EQ(key_ShiftDown, 0);
}

}  // namespace
