// The menus on the sample game's texts, fonts and sounds: the menu stack and ESCAPE, items by type,
// number and text entry, the host options by game mode, saving, key configuration, credits and help.
#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>
#include "client/mnu_man.h"
#include "client/ovl_man.h"
#include "core/console.h"
#include "core/sc_script.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "net/net.h"
#include "render/render.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"

namespace cinder {
namespace {

// Feeds key events straight to the menu code and checks the menu stack, the console variables and
// the text the menus show. The hooks record the console lines and sounds a menu sends, so a test
// compares them as lists, and one that needs a line's effect executes it itself. The menus,
// bindings, server flags and variables are globals, which is why the fixture resets them around
// each test and tests set the selection directly. Opening a menu or drawing it may rewrite its
// items, so the checks on labels and flags come after that step.
std::vector<std::string> g_lines;
std::vector<i32> g_sounds;
// Stores a std::string copy, so a recorded line stays comparable even if the next one is built in
// the same buffer.
void RecordLine(const char* line) { g_lines.push_back(line); }
void RecordSound(i32 sound) { g_sounds.push_back(sound); }

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallFatalHook();
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        ASSERT_TRUE(SEQ_Load("anims.seq")) << ConsoleText();
        SV_Init();
        P_Init();
        IN_InitCommands();
        NET_RegisterCommands();
        TXT_LoadStrings();
        // Bindings are global, and the key configuration rows list whatever is bound, so a
        // leftover binding would show up in the compared text.
        for (i32 k = 0; k < 256; k++) KEY_ClearBinding(k);
        // The button commands and the mouse switch are the display layer's, which these tests do
        // not start.
        static const char* buttons[] = {"mouse1", "mouse2", "mouse3", "joy1", "joy2", "joy3", "joy4"};
        // The first three names go to the mouse handler and the other four to the joystick's. The
        // key configuration test binds through them with "mouse3 +jump" and "joy2 +jump".
        for (i32 i = 0; i < 7; i++) CON_AddCommand(buttons[i], i < 3 ? IN_MouseBindCmd : IN_JoyBindCmd, 0);
        for (char*& b : in_MouseBindings) b = nullptr;
        for (char*& b : in_JoyBindings) b = nullptr;
        // Static because the console is handed its address and the tests look the variable up by
        // name after SetUp has returned.
        static ConVar mouse;
        CON_AddVariable(&mouse, "Mouse", 0, 0);
        MNU_Init();
        // Hooked only after MNU_Init, so what the menus send while starting is not recorded; the
        // clears below drop what the previous test left.
        mnu_StuffHook = RecordLine;
        mnu_SoundHook = RecordSound;
        g_lines.clear();
        g_sounds.clear();
        // Tests set these flags to pretend a server runs or is paused; TearDown puts the values
        // back.
        saved = {sv_Active, sv_Paused};
    }
    void TearDown() override {
        // Invariants of the stack: the open menu is a real one and its selection is inside it.
        if (mnu_Current) {
            EXPECT_GE(mnu_Current->current, 0);
            // An empty menu has no valid index, so there any selection that is not negative
            // passes.
            EXPECT_TRUE(mnu_Current->count == 0 || mnu_Current->current < mnu_Current->count);
        }
        sv_Active = saved[0], sv_Paused = saved[1];
        mnu_StuffHook = [](const char*) {};
        mnu_SoundHook = [](i32) {};
        key_ShiftDown = 0;
        // Cleared only after the checks above, which need the menu the test left open.
        mnu_Current = nullptr;
        SEQ_Unload();
        view.Stop();
    }
    static void Keys(std::initializer_list<i32> keys) {
        for (i32 k : keys) MNU_KeyEvent(k);
    }
    // Opens menu m from the main menu's stack (as its item would).
    static void OpenFromMain(Menu* m) {
        // Opening may itself send lines or sounds; clearing afterwards leaves only what the test's
        // own keys cause.
        MNU_Open(m);
        g_lines.clear();
        g_sounds.clear();
    }
    // Lets the overlays finish their slides.
    static void Settle() {
        // A hundred updates at 0.05 add up to 5 of frame time for the slides. The frame time keeps
        // this value afterwards.
        host_FrameTime = 0.05f;
        for (i32 i = 0; i < 100; i++) OVL_Update();
    }
    static MenuItem& Selected() { return mnu_Current->items[mnu_Current->current]; }
    ViewHarness view;
    std::array<u8, 2> saved{};
};

TEST_F(MenuTest, EscapeWalksTheStackBackAndTheLastCloseUnpauses) {
    // No server is started here: the flags alone are what the menus look at and change.
    sv_Active = 1, sv_Paused = 1;
    ASSERT_EQ(mnu_Current, &mnu_Main);
    Keys({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER});   // options
    ASSERT_EQ(mnu_Current, &mnu_Options);
    Keys({K_ENTER});   // controls
    ASSERT_EQ(mnu_Current, &mnu_Controls);
    Keys({K_ENTER});   // key configuration
    ASSERT_EQ(mnu_Current, &mnu_KeyConfig);
    Settle();
    Keys({K_ESCAPE});
    EXPECT_EQ(mnu_Current, &mnu_Controls);
    Settle();
    Keys({K_ESCAPE});
    EXPECT_EQ(mnu_Current, &mnu_Options);
    // The options menu slides in from the left.
    EXPECT_LT(mnu_Options.overlay->x, 0);
    // No Settle has run since the last ESCAPE, so the overlay is still at its starting place off
    // to the left while its target is already the resting place, 0.
    EXPECT_EQ(mnu_Options.overlay->targetX, 0);
    EXPECT_EQ(sv_Paused, 1);
    // The first ESCAPE goes from the options to the main menu, the second closes that. The pause
    // held at every step back and lifts only when no menu is left.
    Keys({K_ESCAPE, K_ESCAPE});
    EXPECT_EQ(mnu_Current, nullptr);
    EXPECT_EQ(sv_Paused, 0);
    // ESCAPE with no menu opens the main menu and pauses a running game.
    Keys({K_ESCAPE});
    EXPECT_EQ(mnu_Current, &mnu_Main);
    EXPECT_EQ(sv_Paused, 1);
    key_ShiftDown = 1;
    Keys({K_ESCAPE});
    EXPECT_EQ(mnu_Current, nullptr);
    EXPECT_EQ(sv_Paused, 0);
}

TEST_F(MenuTest, ItemsAnswerByTypeAndDisabledOnesAreNotAvailable) {
    OpenFromMain(&mnu_Controls);
    mnu_Controls.current = 2;   // joystick sensitivity x
    // One step down from 0.03 must land exactly on 0, with one slider sound. The next press has
    // nowhere to go, so the recorded sounds stay at one.
    CON_SetVariableValue("JoySensitivityX", 0.03f);
    Keys({K_LEFTARROW});
    EXPECT_FLOAT_EQ(CON_GetVariableValue("JoySensitivityX"), 0);
    EXPECT_EQ(g_sounds, std::vector<i32>{mnu_SndSlider});
    Keys({K_LEFTARROW});   // at its floor: no sound
    EXPECT_EQ(g_sounds.size(), 1u);
    mnu_Controls.current = 4;   // the mouse toggle
    const f32 mouse = CON_GetVariableValue("Mouse");
    Keys({K_ENTER});
    EXPECT_EQ(CON_GetVariableValue("Mouse"), mouse == 0 ? 1 : 0);
    // Disabled after the toggle above has worked once: the next key must leave the value as ENTER
    // set it and show the refusal as centred text.
    mnu_Controls.items[4].flags |= MIF_DISABLED;
    Keys({K_RIGHTARROW});
    EXPECT_EQ(CON_GetVariableValue("Mouse"), mouse == 0 ? 1 : 0);
    EXPECT_STREQ(CON_CenterText(), "Not available");
    // '~' is left to the console; other keys are taken.
    EXPECT_EQ(MNU_KeyEvent('~'), 0);
    EXPECT_EQ(MNU_KeyEvent('x'), 1);
}

// Each digit is appended and the result stored at once, held to 1000 at most: 5, 50, 500, and then
// 5000 becomes 1000. Twelve nines make a number too large for 32 bits, so the entry must stay at
// the limit however many digits follow.
TEST_F(MenuTest, NumberEntryStoresTheClampedDigitsAsTyped) {
    OpenFromMain(&mnu_Host);
    mnu_Host.current = 3;   // time limit
    struct Case {
        std::vector<i32> keys;
        std::vector<f32> stored;
    } cases[] = {
        {{'1', '2'}, {1, 12}},
        {{'5', '0', '0', '0'}, {5, 50, 500, 1000}},
        {{'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}, {9, 99, 999, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
    };
    for (const Case& c : cases) {
        Keys({K_UPARROW, K_DOWNARROW});   // any other key starts the entry anew
        ASSERT_EQ(mnu_Host.current, 3);
        for (size_t i = 0; i < c.keys.size(); i++) {
            MNU_KeyEvent(c.keys[i]);
            EXPECT_EQ(CON_GetVariableValue("RULE_TIMELIMIT"), c.stored[i]) << i;
        }
    }
}

TEST_F(MenuTest, TextFieldsCommitTrimmedDefaultsAndStripCommandCharacters) {
    OpenFromMain(&mnu_Join);
    mnu_Join.current = 1;   // name
    // Two blanks trim to nothing, which gives the default name. The next ENTER starts from an
    // empty field, not from that name, so the result is "ab". Quotes and semicolons are dropped
    // because they have a meaning of their own in console lines.
    Keys({K_ENTER, ' ', ' ', K_ENTER});
    EXPECT_STREQ(CON_GetVariableString("name"), "Brask");
    Keys({K_ENTER, 'a', '"', ';', 'b', K_ENTER});
    EXPECT_STREQ(CON_GetVariableString("name"), "ab");
    OpenFromMain(&mnu_Host);
    mnu_Host.current = 10;   // host name
    Keys({K_ENTER, K_ENTER});
    EXPECT_STREQ(CON_GetVariableString("hostname"), "UNNAMED");
    // Reaching the field's length commits it.
    Keys({K_ENTER});
    // The tenth character, the "a" of "Ha", fills the field and commits it. The last two letters
    // then arrive as ordinary menu keys and must not change the stored name.
    for (char c : std::string("Ashfall Hall")) MNU_KeyEvent(c);
    EXPECT_FALSE(mnu_Editing);
    EXPECT_STREQ(CON_GetVariableString("hostname"), "Ashfall Ha");
}

TEST_F(MenuTest, TheSkillMenuOpensOnItsThirdItemAndStartsTheDemoLevel) {
    EXPECT_EQ(mnu_Skill.current, 2);
    Keys({K_ENTER});
    ASSERT_EQ(mnu_Current, &mnu_Skill);
    EXPECT_EQ(Selected().labelId, 19);
    g_lines.clear();
    Keys({K_ENTER});
    // The skill is the item's index counted from 0, so the third item sends 2. The rules are set
    // before the old game is left, and the protocol is chosen before the map starts. Comparing the
    // whole list also catches an extra or misplaced line.
    const std::vector<std::string> expected = {"RULE_SKILL 2",    "rule_netgame 0", "rule_handicap 0", "WAIT;DISCONNECT",
                                               "WAIT;PROTOCOL 0", "WAIT;MAP DEMO",  "KILLMENU"};
    EXPECT_EQ(g_lines, expected);
}

// The cases share the same variables, so each starts from what the one before left: mode 2 sets
// both limits to 0, and mode 5 must bring them up to 5. Changing the order changes what is tested.
TEST_F(MenuTest, HostOptionsFollowTheGameMode) {
    struct Case {
        i32 mode;
        f32 monsters, teammode, timelimit, scorelimit;
        bool monstersOn, teamModeOn, limitsOn, teamOn;
    } cases[] = {
        {2, 1, 0, 0, 0, false, false, false, false},
        {5, 0, 1, 5, 5, true, false, true, true},
        {1, 0, 0, 5, 5, true, true, true, false},
    };
    for (const Case& c : cases) {
        // Written straight into the variable; the menu has to notice the mode by itself when it
        // opens and draws.
        CON_FindVariable("rule_netgame")->value = (f32)c.mode;
        OpenFromMain(&mnu_Host);
        MNU_Draw(0, 0, mnu_Host.overlay);   // updates the items as it draws
        EXPECT_EQ(CON_GetVariableValue("rule_monsters"), c.monsters) << c.mode;
        EXPECT_EQ(CON_GetVariableValue("rule_teammode"), c.teammode) << c.mode;
        EXPECT_EQ(CON_GetVariableValue("rule_timelimit"), c.timelimit) << c.mode;
        EXPECT_EQ(CON_GetVariableValue("rule_scorelimit"), c.scorelimit) << c.mode;
        auto on = [](i32 i) { return !(mnu_Host.items[i].flags & MIF_DISABLED); };
        EXPECT_EQ(on(4), c.monstersOn) << c.mode;
        EXPECT_EQ(on(7), c.teamModeOn) << c.mode;
        EXPECT_EQ(on(2) && on(3), c.limitsOn) << c.mode;
        EXPECT_EQ(on(8), c.teamOn) << c.mode;
        // Without monsters the skill has no choice left: it is set to 2 and its row is disabled.
        if (c.monsters == 0) {
            EXPECT_EQ(CON_GetVariableValue("rule_skill"), 2);
            EXPECT_FALSE(on(5));
        }
        EXPECT_EQ(mnu_Host.current, 0);
    }
}

TEST_F(MenuTest, AHostMenuWhoseModeAdmitsNoMapDisablesItsStart) {
    // Emptied first, so that only the two entries below can be chosen and not the sample game's
    // own maps.
    for (MenuMapEntry& m : mnu_Maps) m = MenuMapEntry{};
    mnu_Maps[0] = {MNU_MAPUSED | 0x02, "COOP"};
    mnu_Maps[1] = {MNU_MAPUSED | 0x01, "ARENA"};
    CON_FindVariable("rule_netgame")->value = 1;
    OpenFromMain(&mnu_Host);
    EXPECT_FALSE(mnu_Host.items[0].flags & MIF_DISABLED);
    // Mode 1 passes over entry 0, whose bit belongs to another mode, and settles on entry 1.
    EXPECT_EQ(mnu_HostMode.map, 1);
    CON_FindVariable("rule_netgame")->value = 3;
    OpenFromMain(&mnu_Host);
    EXPECT_TRUE(mnu_Host.items[0].flags & MIF_DISABLED);
    // With no map to offer in mode 3, the row still names the last one chosen; only the start item
    // shows that the game cannot begin.
    EXPECT_STREQ(mnu_Host.items[1].label, (std::string(TXT_GetString(1, 39)) + "ARENA").c_str());
}

// Nothing typed falls back to the level's title, and to "SAVEGAME" for a map without one. Quotes
// and semicolons are removed because the description is sent inside quotes. The 24 letters of the
// long description are saved whole, though the message shows only the first 13.
TEST_F(MenuTest, SavingQuotesTheDescriptionAndDefaultsToTheLevelTitle) {
    sv_Active = 1;
    struct Case {
        const char* map;
        std::string typed, saved, shown;
    } cases[] = {
        {"demo", "", "Cinder Hall Road", "Cinder Hall Road"},
        {"nowhere", "", "SAVEGAME", "SAVEGAME"},
        {"VENTS", "", "The Ember Vents", "The Ember Vents"},   // the travel map's title of the level
        {"demo", "Before the; \"gate\"", "Before the gate", "Before the gate"},
        {"demo", "A long walk to the forge", "A long walk to the forge", "A long walk t"},
    };
    for (const Case& c : cases) {
        snprintf(sv_Info.mapName, sizeof(sv_Info.mapName), "%s", c.map);
        OpenFromMain(&mnu_Save);
        mnu_Save.current = 2;
        Keys({K_ENTER});
        for (char ch : c.typed) MNU_KeyEvent(ch);
        // A long text may fill the field and commit by itself; a further ENTER would then start a
        // new edit of the slot.
        if (mnu_Editing) Keys({K_ENTER});
        ASSERT_FALSE(g_lines.empty());
        // Slots are numbered from 1 in the command, so row 2 saves to slot 3.
        EXPECT_EQ(g_lines[0], "KILLMENU;SAVEGAME 3  \"" + c.saved + "\"");
        EXPECT_STREQ(mnu_Save.items[2].label, c.saved.c_str());
        EXPECT_EQ(std::string(CON_CenterText()), "Game '" + c.shown + "' Saved");
    }
    // Without a local server the slots are not available.
    sv_Active = 0;
    OpenFromMain(&mnu_Save);
    Keys({K_ENTER});
    EXPECT_TRUE(g_lines.empty());
    EXPECT_FALSE(mnu_Editing);
}

TEST_F(MenuTest, KeyConfigurationBindsListsAndKeepsAtMostTwoInputs) {
    KEY_SetBinding('/', "+jump");
    CON_ExecuteCommand("mouse3 +jump", 0);
    CON_ExecuteCommand("joy2 +jump", 0);
    KEY_SetBinding('q', "prevweapon");
    OpenFromMain(&mnu_KeyConfig);
    EXPECT_STREQ(mnu_KeyConfig.items[11].command, "/ mouse3 joy2 ");
    EXPECT_STREQ(mnu_KeyConfig.items[16].command, "q ");   // Q is q's twin and not listed
    mnu_KeyConfig.current = 11;   // "+jump"
    Keys({K_ENTER});
    EXPECT_TRUE(mnu_BindWait);
    // The row already has three inputs, so the new key replaces them all: the slash, mouse3 and
    // joy2 go. A letter is bound in both cases, yet the row lists only the small one.
    Keys({'j'});
    EXPECT_FALSE(mnu_BindWait);
    EXPECT_STREQ(mnu_KeyConfig.items[11].command, "j ");
    EXPECT_EQ(key_Bindings['/'], nullptr);
    EXPECT_EQ(in_MouseBindings[2], nullptr);
    EXPECT_STREQ(key_Bindings['J'], "+jump");
    // One input: a second is added beside it.
    Keys({K_ENTER});
    // Buttons count from 0 here, so button 1 is listed as mouse2.
    MNU_BindButton(0, 1);
    EXPECT_STREQ(mnu_KeyConfig.items[11].command, "j mouse2 ");
    // ESCAPE ends a wait without binding.
    mnu_KeyConfig.current = 27;   // "dropitem"
    // ESCAPE is used up by the wait and does not step back a menu, so the "k" after it is an
    // ordinary key and binds nothing.
    Keys({K_ENTER, K_ESCAPE, 'k'});
    EXPECT_EQ(key_Bindings['k'], nullptr);
    EXPECT_EQ(mnu_Current, &mnu_KeyConfig);
}

// With the default keys the rows read as the game plays them, in the README's words: D rises,
// PGDN, END and DEL tilt the view (the weapons never aim with it), TAB is mouse look, and each press
// of PGUP or INS steps the camera up or down.
TEST_F(MenuTest, TheKeyConfigurationsRowsSayWhatTheDefaultKeysDo) {
    MNU_DefaultBindings();
    OpenFromMain(&mnu_KeyConfig);
    const struct {
        const char *label, *keys;
    } rows[] = {{"Rise", "d "},          {"Crouch", "c "},      {"Leap", "/ mouse3 joy2 "}, {"Camera Up", "pgup "},
                {"Camera Middle", "home "}, {"Camera Down", "ins "}, {"Mouse Look", "tab "},     {"Look Up", "pgdn "},
                {"Look Ahead", "end "},    {"Look Down", "del "}};
    for (const auto& r : rows) {
        const MenuItem* found = nullptr;
        // Row 0 is left out of the search, which stops at the first matching label.
        for (i32 i = 1; i < mnu_KeyConfig.count && !found; i++)
            if (!strcmp(mnu_KeyConfig.items[i].label, r.label)) found = &mnu_KeyConfig.items[i];
        ASSERT_NE(found, nullptr) << "no row \"" << r.label << "\"";
        EXPECT_STREQ(found->command, r.keys) << r.label;
    }
}

TEST_F(MenuTest, TheKeyConfigurationDoesNotWrapAndScrollsNineRows) {
    OpenFromMain(&mnu_KeyConfig);
    // Forty presses are more than the 30 rows, so the cursor reaches the last, 29, and must stay
    // there. After each press it must lie in the nine rows shown from top on.
    for (i32 i = 0; i < 40; i++) {
        Keys({K_DOWNARROW});
        EXPECT_GE(mnu_KeyConfig.current, mnu_KeyConfig.top);
        EXPECT_LT(mnu_KeyConfig.current, mnu_KeyConfig.top + 9);
    }
    EXPECT_EQ(mnu_KeyConfig.current, 29);
    g_sounds.clear();
    Keys({K_DOWNARROW});
    EXPECT_EQ(mnu_KeyConfig.current, 29);
    EXPECT_TRUE(g_sounds.empty());
    EXPECT_EQ(mnu_DefaultKeys[7], 'd');   // "+up"
    EXPECT_EQ(mnu_DefaultKeys[8], 'c');   // "+down"
}

TEST_F(MenuTest, CreditsSpeedStaysWithinItsRange) {
    OpenFromMain(&mnu_Credits);
    // Each end is tried with the key that would lead out of the range 0 to 10.
    mnu_CreditsSpeed = 0;
    Keys({K_UPARROW});
    EXPECT_EQ(mnu_CreditsSpeed, 0);
    mnu_CreditsSpeed = 10;
    Keys({K_DOWNARROW});
    EXPECT_EQ(mnu_CreditsSpeed, 10);
    EXPECT_EQ(MNU_KeyEvent(K_ENTER), 1);
}

TEST_F(MenuTest, HelpPagesTurnAndClosingUnpausesEvenAGamePausedBefore) {
    sv_Active = 1, sv_Paused = 0;
    // While the help is closed it takes F1 but leaves a key such as "a" to others.
    EXPECT_EQ(MNU_HelpKeyEvent('a'), 0);
    EXPECT_EQ(MNU_HelpKeyEvent(K_F1), 1);
    EXPECT_TRUE(mnu_HelpActive);
    EXPECT_EQ(sv_Paused, 1);
    // Turning back from the first page goes round to page 3, the last, while turning forward from
    // there closes the help.
    EXPECT_EQ(MNU_HelpKeyEvent(K_PGUP), 1);
    EXPECT_EQ(MNU_HelpPage(), 3);
    EXPECT_EQ(MNU_HelpKeyEvent(K_PGDN), 1);   // past the last page: closed
    EXPECT_FALSE(mnu_HelpActive);
    EXPECT_EQ(sv_Paused, 0);
    sv_Paused = 1;   // paused before the help opened
    MNU_HelpKeyEvent(K_F1);
    MNU_HelpKeyEvent(K_ESCAPE);
    EXPECT_EQ(sv_Paused, 0);
}

TEST_F(MenuTest, ValuesOutsideAnItemsRangeDrawClamped) {
    OpenFromMain(&mnu_Controls);
    // Set directly to reach a value the slider itself would not give. Each row is then drawn as
    // the selected one, and an empty FatalMessage means that no fatal error was raised.
    CON_FindVariable("JoySensitivityX")->value = 5;
    for (i32 sel = 0; sel < mnu_Controls.count; sel++) {
        mnu_Controls.current = sel;
        EXPECT_EQ(FatalMessage([] { MNU_Draw(0, 0, mnu_Controls.overlay); }), "");
    }
    EXPECT_EQ(FatalMessage([] { MNU_DrawSlider(100, 100, 50, 4, 0, 1, -3); }), "");
}

}  // namespace
}  // namespace cinder

namespace cinder {
namespace {

TEST_F(MenuTest, HostingAndJoiningRunTheirLinesWithTheChosenProtocolMapAndTeam) {
    for (MenuMapEntry& m : mnu_Maps) m = MenuMapEntry{};
    mnu_Maps[0] = {MNU_MAPUSED | 0x01, "ARENA"};
    CON_FindVariable("rule_netgame")->value = 1;
    const NetProtocolList saved = net_Protocols;
    // Entry 0 stands for the loopback and is left out of the menu, so its first row is protocol 1.
    // That choice stays in mnu_HostMode after the list is restored, and both the host's and the
    // guest's lines below use it.
    net_Protocols.count = 2;
    snprintf(net_Protocols.entries[1].name, sizeof(net_Protocols.entries[1].name), "UDP");
    OpenFromMain(&mnu_Protocol);
    ASSERT_EQ(mnu_Protocol.count, 1);   // the loopback is not offered
    EXPECT_STREQ(mnu_Protocol.items[0].label, "udp");
    Keys({K_ENTER});
    EXPECT_EQ(mnu_Current, &mnu_HostJoin);
    EXPECT_EQ(mnu_HostMode.protocol, 1);
    net_Protocols = saved;

    OpenFromMain(&mnu_Host);
    // The host plays too, which the expected lines show as LISTEN.
    mnu_HostMode.dedicated = 0;
    g_lines.clear();
    Keys({K_ENTER});
    const std::vector<std::string> host = {"WAIT;QUEUECLEAR", "WAIT;FORCEDISCONNECT", "WAIT;PROTOCOL 1",
                                           "WAIT;LISTEN ARENA", "KILLMENU"};
    EXPECT_EQ(g_lines, host);

    OpenFromMain(&mnu_Join);
    mnu_Join.current = 2;   // team
    // Two steps right choose team 2, and two up go from the team row to the start item. The team
    // is written to its variable on starting, so no line for it is expected.
    Keys({K_RIGHTARROW, K_RIGHTARROW, K_UPARROW, K_UPARROW});
    EXPECT_EQ(mnu_HostMode.team, 2);
    EXPECT_EQ(mnu_Join.current, 0);
    g_lines.clear();
    Keys({K_ENTER});
    EXPECT_EQ(CON_GetVariableValue("team"), 2);
    const std::vector<std::string> join = {"WAIT;DISCONNECT", "WAIT;PROTOCOL 1", "WAIT;JOIN 0", "KILLMENU"};
    EXPECT_EQ(g_lines, join);
}

TEST_F(MenuTest, TheVideoModeMenuListsTheDisplaysModesAndSwitches) {
    ASSERT_TRUE(view.StartDisplay(0)) << ConsoleText();
    OpenFromMain(&mnu_VideoModes);
    ASSERT_GT(mnu_VideoModes.count, 0);
    for (i32 i = 0; i < mnu_VideoModes.count; i++) {
        const MenuItem& it = mnu_VideoModes.items[i];
        EXPECT_EQ(it.runtime1 & 0x44, 0) << it.label;   // neither emulated nor windowed
        EXPECT_EQ(std::string(it.command).rfind("VID_SETMODE ", 0), 0u);
    }
    mnu_VideoModes.current = mnu_VideoModes.count - 1;
    g_lines.clear();
    Keys({K_ENTER});
    ASSERT_EQ(g_lines.size(), 1u);
    // The hook only recorded the line, so it is executed here to switch the mode. The mode's
    // number follows the 12 characters of "VID_SETMODE " and need not equal the row, since the
    // list leaves modes out.
    CON_ExecuteCommand(g_lines[0].c_str(), 0);
    const i32 mode = atoi(g_lines[0].c_str() + 12);
    EXPECT_EQ(vid_CurrentMode, mode);
    view.StopDisplay();
}

// The list is built each time it opens; the cursor stays where the player left it, whatever mode
// runs (a windowed one, which the list leaves out, among them), and only a cursor past the list's end
// goes back to its first row.
TEST_F(MenuTest, TheVideoModeMenuKeepsItsCursorWhereItWasLeft) {
    ASSERT_TRUE(view.StartDisplay(0)) << ConsoleText();
    OpenFromMain(&mnu_VideoModes);
    const i32 count = mnu_VideoModes.count;
    ASSERT_GT(count, 2);
    std::vector<i32> running;
    // The modes to run: first those the list offers, then the windowed ones, marked by 0x40, which
    // it does not.
    for (i32 i = 0; i < count; i++) running.push_back(atoi(mnu_VideoModes.items[i].command + 12));
    for (i32 mode = 0; mode < vid_NumModes; mode++) {
        char text[64] = "";
        i32 f = 0;
        SYS_GetModeInfo(mode, text, &f);
        if (f & 0x40) running.push_back(mode);
    }
    for (i32 mode : running) {
        CON_ExecuteCommand(("VID_SETMODE " + std::to_string(mode)).c_str(), 0);
        ASSERT_EQ(vid_CurrentMode, mode);
        // First, middle and last row, three different ones because the list has more than two.
        for (i32 left : {0, count / 2, count - 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", cursor left on " + std::to_string(left));
            mnu_VideoModes.current = left;
            OpenFromMain(&mnu_VideoModes);
            EXPECT_EQ(mnu_VideoModes.count, count);
            EXPECT_EQ(mnu_VideoModes.current, left);
        }
    }
    mnu_VideoModes.current = count;
    OpenFromMain(&mnu_VideoModes);
    EXPECT_EQ(mnu_VideoModes.current, 0);
    view.StopDisplay();
}

// A menu's title (its text, the underline and both their shadows) stands on the virtual screen: at
// 640 x 400 it is the 320 x 200 picture at twice the size, with nothing of it left at screen pixels.
TEST_F(MenuTest, ATitleDrawsAlikeAtEveryScaleOfTheVirtualScreen) {
    const i32 savedW = vid_ScreenWidth, savedH = vid_ScreenHeight, savedD3D = vid_D3DActive;
    u8** const savedOffset = vid_ScreenOffset;
    u8* const savedTrans = rv_TransTable;
    std::vector<u8> trans(65536);
    // Swapping the two colours must give another result, or a blend with its operands exchanged
    // would go unseen: index 0x0102 gives 16 + 2 = 18, and 0x0201 gives 32 + 1 = 33.
    for (i32 i = 0; i < 65536; i++) trans[i] = (u8)((i >> 8) * 16 + (i & 255));   // the orders differ
    rv_TransTable = trans.data();
    vid_D3DActive = 0;
    // Draws the title into a picture of its own, filled with colour 5, by pointing the screen
    // globals at local rows. Those rows last only for the call, so every draw sets the globals
    // anew and the test restores them at its end.
    auto draw = [&](i32 w, i32 h, bool blended) {
        std::vector<u8> pixels((size_t)w * h, 5);
        std::vector<u8*> rows(h);
        for (i32 y = 0; y < h; y++) rows[y] = pixels.data() + (size_t)y * w;
        vid_ScreenWidth = w, vid_ScreenHeight = h, vid_ScreenOffset = rows.data();
        MNU_DrawMenuTitle(&mnu_Options, 0, 0, blended);
        return pixels;
    };
    for (bool blended : {true, false}) {
        SCOPED_TRACE(blended ? "blended shadow" : "solid shadow");
        const std::vector<u8> small = draw(320, 200, blended), large = draw(640, 400, blended);
        // Every large pixel is compared with the small one it doubles: (7, 3) with (3, 1). A
        // shadow moved by one screen pixel instead of one virtual pixel would be counted in apart.
        i32 drawn = 0, apart = 0;
        for (i32 y = 0; y < 400; y++)
            for (i32 x = 0; x < 640; x++) apart += large[(size_t)y * 640 + x] != small[(size_t)(y / 2) * 320 + x / 2];
        for (u8 p : small) drawn += p != 5;
        // Two blank pictures would also agree, so the title must have changed a fair number of
        // pixels.
        EXPECT_GT(drawn, 500);
        EXPECT_EQ(apart, 0);
    }
    // Put back before the locals go and before TearDown stops the view.
    vid_ScreenWidth = savedW, vid_ScreenHeight = savedH, vid_ScreenOffset = savedOffset;
    vid_D3DActive = savedD3D;
    rv_TransTable = savedTrans;
}

}  // namespace
}  // namespace cinder
