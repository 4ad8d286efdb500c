// The status bar's keys, logs and on-screen messages.
#include "sb_fixture.h"

namespace cinder {
namespace {

// Feeds keys, console commands and direct calls to the status bar and checks the globals they
// leave behind. Key and SB_TravelKeyEvent return 1 when the bar takes a key and 0 when it leaves
// it to others. What a key does depends on the open page or list, sv_Info.gameMode and
// sv_Info.levelState, so each test sets those first, and later steps build on earlier ones.
// TalkLineText reads one row of the talk log through c_str(), which cuts the copy at the first
// zero byte, so short rows compare equal to plain text.
std::string TalkLineText(i32 line) { return std::string(sb_TalkLog + line * SB_TALKWIDTH, SB_TALKWIDTH).c_str(); }

TEST_F(StatusBarTest, SixMessagesScrollTheFirstOut) {
    const char* texts[] = {"one", "two", "three", "four", "five", "six"};
    // Five slots take six messages, so "one" drops out and the rest move down an index; the newest
    // is at index 4.
    for (const char* t : texts) SB_AddMessage(5, 254, t);
    const char* expected[] = {"two", "three", "four", "five", "six"};
    for (i32 i = 0; i < 5; i++) EXPECT_STREQ(sb_Messages[i].text, expected[i]) << i;
    SB_AddMessage(2, 255, "a message far longer than the line");
    // 23 characters are kept.
    EXPECT_STREQ(sb_Messages[4].text, "a message far longer th");
}

TEST_F(StatusBarTest, MessageLettersGatherAndSpreadWithTime) {
    struct Case {
        f32 timeLeft;
        // Grows by 8 over 0.4 s, measured from the message's start or back from its end: 0.1 s
        // after the start gives 2, and 0.15 s before the end gives 3.
        i32 spacing;
        // 0x80 at spacings up to 3, 0x40 at 6 and 0 at the full 8.
        u32 blend;
    };
    // A 2 s message: spacing 0 when it appears, 8 from 0.4 s, back towards 0 after 1.6 s.
    const Case cases[] = {
        {2.0f, 0, 0x80}, {1.9f, 2, 0x80}, {1.7f, 6, 0x40}, {1.6f, 8, 0}, {1.0f, 8, 0},
        {0.4f, 8, 0},    {0.3f, 6, 0x40}, {0.15f, 3, 0x80}, {0.05f, 1, 0x80}, {0.0f, 0, 0x80},
    };
    for (const Case& c : cases) {
        ScreenMessage m{};
        m.totalTime = 2;
        m.timeLeft = c.timeLeft;
        i32 spacing;
        u32 blend;
        SB_MessageStyle(&m, &spacing, &blend);
        EXPECT_EQ(spacing, c.spacing) << c.timeLeft;
        EXPECT_EQ(blend, c.blend) << c.timeLeft;
    }
}

TEST_F(StatusBarTest, ExpiredMessagesBubbleOutOneStepPerFrame) {
    SB_AddMessage(0.5f, 1, "short");
    SB_AddMessage(5, 2, "long");
    // One frame longer than the first message's 0.5 s, so a single draw both expires it and moves
    // it behind "long", which has 4.4 s left.
    host_FrameTime = 0.6f;
    SB_DrawMessages(65, 0, nullptr);
    EXPECT_STREQ(sb_Messages[0].text, "long");
    EXPECT_LE(sb_Messages[1].timeLeft, 0);
    EXPECT_GT(Ink(65, 0, 256, 8), 0) << "the long one drawn in the first line";
}

TEST_F(StatusBarTest, TalkTextIsCutIntoLinesOf31) {
    std::string text(70, 'x');
    // The alphabet's 26 letters do not divide 31, so rows start at 'a', 'f' and 'k' and a wrong
    // cut shows in the text.
    for (size_t i = 0; i < text.size(); i++) text[i] = (char)('a' + i % 26);
    SB_AddTalk(1, text.c_str());
    // 70 characters make rows of 31, 31 and 8, and the head moves on by three.
    EXPECT_EQ(sb_TalkHead, 3u);
    EXPECT_EQ(TalkLineText(0), text.substr(0, 31));
    EXPECT_EQ(TalkLineText(1), text.substr(31, 31));
    EXPECT_EQ(TalkLineText(2), text.substr(62));
    EXPECT_EQ(TalkLineText(3), "");
}

TEST_F(StatusBarTest, ReceivedTalkGoesAboveWhatIsBeingTyped) {
    sv_Info.gameMode = 1;
    PDD_OpenPage(7);
    for (char c : std::string("abc")) EXPECT_EQ(Key(c), 1);
    // The typed row starts as row 0; each received line takes its place and pushes it down one,
    // while the cursor's column stays 3.
    SB_AddTalk(1, "first");
    SB_AddTalk(1, "second");
    EXPECT_EQ(TalkLineText(0), "first");
    EXPECT_EQ(TalkLineText(1), "second");
    EXPECT_EQ(TalkLineText(2), "abc");
    EXPECT_EQ(sb_TalkCursor, 3);
    EXPECT_EQ(sb_PddPage, 7) << "letters on the chat page of a network game are typed";
    // ENTER sends the line: its row is emptied and the cursor goes back to column 0.
    EXPECT_EQ(Key(K_ENTER), 1);
    EXPECT_EQ(TalkLineText(2), "");
    EXPECT_EQ(sb_TalkCursor, 0);
}

TEST_F(StatusBarTest, TheFiftyFirstNoteOverwritesLineZeroAndTheViewStays) {
    char text[40];
    for (i32 i = 1; i <= 50; i++) {
        snprintf(text, sizeof(text), "note %d", i);
        SB_AddNote(200, text);
    }
    // 50 rows less the 19 that PGUP and PGDN step by in NotePageKeys.
    EXPECT_EQ(sb_NoteView, 31);
    SB_AddNote(201, "note 51, longer than thirty characters");
    EXPECT_STREQ(sb_NoteLog[0].text, "note 51, longer than thirty ch");
    EXPECT_EQ(sb_NoteLog[0].colour, 201);
    // The fiftieth note brought the head round to 0, so the next one went into row 0 and left it
    // at 1.
    EXPECT_EQ(sb_NoteHead, 1);
    EXPECT_EQ(sb_NoteView, 31) << "pinned: the newest notes are then hidden";
}

TEST_F(StatusBarTest, CornerListKeys) {
    EXPECT_EQ(Key(K_ENTER), 0) << "both lists closed";
    EXPECT_EQ(Key('['), 1);
    EXPECT_EQ(sb_WeaponListOpen, 1u);
    // The same key opens the item list once the weapon list is closed, as the second press below
    // shows.
    EXPECT_EQ(Key(']'), 1) << "next weapon while the weapon list is open";
    EXPECT_EQ(sb_ItemListOpen, 0u);
    EXPECT_EQ(Key(K_ENTER), 1);
    EXPECT_EQ(sb_WeaponListOpen, 0u);
    EXPECT_EQ(Key(']'), 1);
    EXPECT_EQ(sb_ItemListOpen, 1u);
    EXPECT_EQ(Key('x'), 0);
    EXPECT_EQ(Key(K_ENTER), 1);
    EXPECT_EQ(sb_ItemListOpen, 0u);
}

TEST_F(StatusBarTest, JournalKeysStepAndJumpThroughPages) {
    // Open beforehand, so that the journal's opening can be seen to close it.
    SB_OpenWeaponList();
    EXPECT_EQ(Key('`'), 1);
    EXPECT_EQ(sb_PddOpen, 1);
    EXPECT_EQ(in_Enabled, 0);
    EXPECT_EQ(sb_WeaponListOpen, 0u);
    struct Step {
        i32 key;
        u8 shift;
        i32 page;
    };
    // Each row starts from the page the one before it left. TAB steps forward and shift+TAB back,
    // wrapping between 0 and 7; letters jump straight to a page in either case.
    const Step steps[] = {
        {K_TAB, 0, 1}, {K_TAB, 1, 0}, {K_TAB, 1, 7}, {K_TAB, 0, 0}, {'M', 1, 4}, {'n', 0, 6},
        {'t', 0, 7},   {'w', 0, 0},   {'L', 1, 5},   {'e', 0, 3},   {'a', 0, 1}, {'i', 0, 2},
    };
    for (const Step& s : steps) {
        key_ShiftDown = s.shift;
        EXPECT_EQ(Key(s.key), 1) << s.key;
        EXPECT_EQ(sb_PddPage, s.page) << s.key;
        EXPECT_EQ(sb_Overlays[SBO_PDDMID].callback != nullptr, true);
    }
    key_ShiftDown = 0;
    EXPECT_EQ(Key('q'), 0) << "not a page letter";
    EXPECT_EQ(Key(K_LEFTARROW), 0) << "page 2: the previous item, and LEFT's own binding runs";
    EXPECT_EQ(Key('`'), 1);
    EXPECT_EQ(sb_PddOpen, 0);
    EXPECT_EQ(in_Enabled, 1);
}

TEST_F(StatusBarTest, KeysInADemoOrWithoutALevel) {
    demo_Playing = 1;
    EXPECT_EQ(Key('`'), 0);
    EXPECT_EQ(Key('['), 0);
    demo_Playing = 0;
    cl_Active = 0;
    EXPECT_EQ(Key('`'), 0);
    EXPECT_EQ(SB_TravelKeyEvent(K_ENTER), 0);
    cl_Active = 1;
}

TEST_F(StatusBarTest, ArmourAndEnemySelectionsStepOverKnownRows) {
    // Bits are armour rows here: 1 and 4 are known. The selection skips the unknown rows between
    // them, in both directions.
    status.pddArmorMask = (1u << 1) | (1u << 4);
    PDD_OpenPage(1);
    Key(K_RIGHTARROW);
    EXPECT_EQ(pdd_ArmorSelection, 1);
    Key(K_RIGHTARROW);
    EXPECT_EQ(pdd_ArmorSelection, 4);
    Key(K_RIGHTARROW);
    EXPECT_EQ(pdd_ArmorSelection, 1) << "wraps";
    Key(K_LEFTARROW);
    EXPECT_EQ(pdd_ArmorSelection, 4);
    status.pddEnemyMask = 1u << 7;   // the enemy table's row 20
    PDD_SetPage(3);
    Key(K_LEFTARROW);
    EXPECT_EQ(pdd_EnemySelection, 20);
    // With no bit set the search has to end after one round instead of looping for a known row.
    status.pddEnemyMask = 0;
    Key(K_RIGHTARROW);
    EXPECT_EQ(pdd_EnemySelection, 20) << "nothing known: back where it started";
}

TEST_F(StatusBarTest, LinkPageKeys) {
    PDD_OpenPage(5);
    // Each of these keys would move or open something in a filled list; with no entries the
    // selection must not go to -1 or past the end.
    for (i32 k : std::initializer_list<i32>{K_END, K_ENTER, K_PGDN, K_DOWNARROW, K_UPARROW, K_PGUP}) Key(k);
    EXPECT_EQ(pdd_LinkSelection, 0) << "an empty list";
    EXPECT_EQ(pdd_LinkTop, 0);
    EXPECT_EQ(pdd_LinkOpened, 0);
    for (i32 i = 1; i <= 25; i++) PDD_Download(5, i);
    struct Step {
        i32 key, selection, top;
    };
    // The top follows the selection so that it stays within 19 rows: END picks 24 with top 24 - 18
    // = 6, and PGUP picks 24 - 19 = 5 and pulls the top up to 5. Both ends clamp without wrapping.
    const Step steps[] = {
        {K_END, 24, 6},  {K_PGUP, 5, 5},   {K_UPARROW, 4, 4}, {K_PGDN, 23, 5},  {K_DOWNARROW, 24, 6},
        {K_DOWNARROW, 24, 6}, {K_HOME, 0, 0}, {K_PGUP, 0, 0}, {K_PGDN, 19, 1},
    };
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(pdd_LinkSelection, s.selection) << s.key;
        EXPECT_EQ(pdd_LinkTop, s.top) << s.key;
    }
    // The steps end on entry 19. ENTER opens it, marks it visited and records it as current; a
    // second ENTER closes it.
    Key(K_ENTER);
    EXPECT_EQ(pdd_LinkOpened, 1);
    EXPECT_EQ(pdd_LinkFiles.visited[19], 1u);
    EXPECT_EQ(pdd_LinkFiles.current, 19u);
    Key(K_ENTER);
    EXPECT_EQ(pdd_LinkOpened, 0);
}

TEST_F(StatusBarTest, LinkIdsAtTheTopOfTheRangeDrawTheirTitles) {
    // A title's text is the link's id + 100: ids from the server up to the largest draw without overflow.
    for (u32 id : {0x7FFFFF9Cu, 0x7FFFFFFFu, 0xFFFFFFFFu}) PDD_Download(5, (i32)id);
    // Emptied first, so the text found below can only come from this draw. The smallest id,
    // 0x7FFFFF9C, plus 100 is 0x80000000, the first sum beyond a signed 32-bit integer.
    ClearConsole();
    PDD_DrawLinksPage(0, 0, &sb_Overlays[SBO_PDDMID]);
    EXPECT_NE(ConsoleText().find("bad string id requested"), std::string::npos) << ConsoleText();
}

TEST_F(StatusBarTest, NotePageKeys) {
    PDD_OpenPage(6);
    struct Step {
        i32 key, view;
    };
    // The view moves over all 50 rows whether or not they hold notes. END gives 50 - 19 = 31, but
    // PGDN and DOWN go on to the last row, 49; PGUP from 11 stops at 0.
    const Step steps[] = {
        {K_UPARROW, 0}, {K_DOWNARROW, 1}, {K_PGUP, 0}, {K_END, 31}, {K_PGDN, 49}, {K_DOWNARROW, 49},
        {K_PGUP, 30},   {K_PGUP, 11},     {K_PGUP, 0}, {K_PGDN, 19}, {K_HOME, 0},
    };
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(sb_NoteView, s.view) << s.key;
    }
}

TEST_F(StatusBarTest, ChatPageInSinglePlayerSwitchesPages) {
    PDD_OpenPage(7);
    EXPECT_EQ(Key('w'), 1);
    EXPECT_EQ(sb_PddPage, 0);
    PDD_SetPage(7);
    // Neither a page letter nor, in single player, typed text, so the key is left alone and the
    // log stays empty.
    EXPECT_EQ(Key('z'), 0);
    EXPECT_EQ(TalkLineText(0), "");
}

TEST_F(StatusBarTest, ChatLineIsSentWhenFull) {
    sv_Info.gameMode = 1;
    PDD_OpenPage(7);
    for (i32 i = 0; i < 30; i++) Key('a' + i % 26);
    EXPECT_EQ(sb_TalkCursor, 30);
    Key(K_RIGHTARROW);
    EXPECT_EQ(sb_TalkCursor, 30) << "the cursor stays below 31";
    // The 31st character fills the line, which sends it without ENTER: the row is emptied and the
    // cursor returns to 0.
    Key('z');
    EXPECT_EQ(sb_TalkCursor, 0);
    EXPECT_EQ(TalkLineText(0), "");
    Key(K_LEFTARROW);
    EXPECT_EQ(sb_TalkCursor, 0);
    Key('q');
    Key(K_BACKSPACE);
    EXPECT_EQ(TalkLineText(0), "");
    EXPECT_EQ(Key(200), 0) << "a key outside 32..122 is not typed";
}

TEST_F(StatusBarTest, HudTalkTakesPrintableCharactersOnly) {
    Run("talktoggle");
    EXPECT_EQ(sb_TalkMode, 0u) << "single player has no talk";
    sv_Info.gameMode = 1;
    Run("talktoggle");
    EXPECT_EQ(sb_TalkMode, 1u);
    // The line being typed is shown as a message of its own, in slot 0, with 100 s to live.
    EXPECT_EQ(sb_Messages[0].input, 1);
    EXPECT_FLOAT_EQ(sb_Messages[0].timeLeft, 100);
    // Every key is taken while talk is on, even those that add no character: 200, SHIFT and 9 are
    // swallowed.
    for (i32 k : std::initializer_list<i32>{'h', 'i', ';', '"', 200, K_SHIFT, 9, '!'}) EXPECT_EQ(Key(k), 1);
    EXPECT_STREQ(sb_TalkInput, "hi;\"!");
    Key(K_BACKSPACE);
    EXPECT_STREQ(sb_TalkInput, "hi;\"");
    ClearConsole();
    // The text holds a semicolon and a quote, which have a meaning in console lines; an empty
    // console shows that it was not run as one.
    Key(K_ENTER);
    EXPECT_EQ(sb_TalkMode, 0u);
    EXPECT_STREQ(sb_TalkInput, "");
    EXPECT_EQ(ConsoleText(), "") << "typed text is never run as a console line";
    Run("talktoggle");
    for (i32 i = 0; i < 33; i++) Key('x');
    EXPECT_STREQ(sb_TalkInput, "") << "sent at 33 characters";
    // Sending by filling the line keeps talk on, unlike ENTER; ESCAPE is needed to leave it.
    EXPECT_EQ(sb_TalkMode, 1u);
    Key(K_ESCAPE);
    EXPECT_EQ(sb_TalkMode, 0u);
}

TEST_F(StatusBarTest, TransitionScreenKeys) {
    sv_Info.levelState = 2;
    EXPECT_EQ(SB_TravelKeyEvent(K_SPACE), 1);
    EXPECT_EQ(SB_TravelKeyEvent(K_ESCAPE), 1);
    EXPECT_EQ(SB_TravelKeyEvent('x'), 0);
    // The same handler takes keys in level state 2 but leaves ENTER alone in state 1.
    sv_Info.levelState = 1;
    EXPECT_EQ(SB_TravelKeyEvent(K_ENTER), 0);
}

TEST_F(StatusBarTest, TravelMapKeysSelectTravelAndCancel) {
    const u8 rows[] = {2, 4, 3};
    Travel(rows, 3, true);
    EXPECT_EQ(sv_Info.levelState, 3);
    EXPECT_EQ(sb_PddOpen, 1);
    EXPECT_EQ(sb_PddPage, 4);
    EXPECT_EQ(SB_TravelKeyEvent('q'), 1) << "every key is the travel map's";
    EXPECT_EQ(SB_TravelKeyEvent(K_LEFTARROW), 1);
    EXPECT_EQ(sv_TravelMap[4].current, 1u) << "(73, 41) lies left of (95, 67)";
    // ENTER starts the journey line from row 3 to the selected row 4, and the journal closes only
    // with the later '~'.
    EXPECT_EQ(SB_TravelKeyEvent(K_ENTER), 1);
    EXPECT_EQ(sb_TravelLine.active, 1);
    EXPECT_EQ(sb_TravelLine.fromRow, 3) << "the demo level's row";
    EXPECT_EQ(sb_TravelLine.toRow, 4);
    EXPECT_EQ(sb_PddOpen, 1) << "the journal stays down for the progress line";
    EXPECT_EQ(SB_TravelKeyEvent('~'), 1);
    EXPECT_EQ(sb_PddOpen, 0);
    EXPECT_EQ(in_Enabled, 1);
}

TEST_F(StatusBarTest, EndingTheLevelClosesTheJournalOverItsLogs) {
    sv_Info.gameMode = 1;
    // The chat page of a network game writes typed keys into the talk log, so it is the page where
    // a key after the level's end could reach freed memory.
    PDD_OpenPage(7);
    Key('a');
    SB_EndLevel();
    EXPECT_EQ(sb_PddOpen, 0);
    EXPECT_EQ(in_Enabled, 1);
    // The freed talk log is out of reach of every key and appender.
    for (i32 k : std::initializer_list<i32>{'`', 'b', K_ENTER, K_BACKSPACE, K_TAB}) Key(k);
    for (i32 k : std::initializer_list<i32>{'b', K_ENTER, K_BACKSPACE, K_HOME}) Key(k);
    // The calls from here on have no expectations; they fail the test only by crashing or by
    // tripping a memory checker.
    SB_AddTalk(1, "late");
    SB_AddNote(1, "late");
    PDD_DrawChatPage(64, 0, &sb_Overlays[SBO_PDDMID]);
    PDD_DrawNotesPage(64, 0, &sb_Overlays[SBO_PDDMID]);
    PDD_Close();
    // Gives the bar a level and its logs again before the fixture takes over.
    SB_StartLevel();
}

}  // namespace
}  // namespace cinder
