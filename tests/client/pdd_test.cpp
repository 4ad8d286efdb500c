// The PDD: downloads, the travel map's node selection, the text box, pages from the server, the
// notes page and icons the sequences lack.
#include <unistd.h>
#include "sb_fixture.h"

namespace cinder {
namespace {

// Drives the journal through console commands, direct calls and the fixture's Travel helper, then
// reads back its file lists, the travel map, the console text or the pixels drawn. Downloads fill
// the link and map lists, and some kinds also open a page, whose drawing function becomes the
// callback of the middle overlay. Travel rows mark nodes visible and current, and node selection
// moves the current mark among the visible ones. The tests share global state, so each relies on
// the fixture's fresh status, cleared travel marks and empty console, and itself resets the other
// globals it changes.
TEST_F(StatusBarTest, DownloadingALinkTwiceKeepsOneEntry) {
    Run("pdd_download 5 7");
    EXPECT_EQ(status.newLinkFlag & 0xFF, 1);
    status.newLinkFlag = 0;
    Run("pdd_download 5 3");
    // File 7 is already entry 0, so the count stays 2, while the current entry goes back to 0 and
    // the flag is raised again.
    Run("pdd_download 5 7");
    EXPECT_EQ(pdd_LinkFiles.count, 2u);
    EXPECT_EQ(pdd_LinkFiles.current, 0u);
    EXPECT_EQ(status.newLinkFlag & 0xFF, 1) << "set again";
    ClearConsole();
    Run("pdd_listfiles");
    EXPECT_EQ(ConsoleText(), "[0] 7\n[1] 3\n");
    ClearConsole();
    Run("pdd_download 1");
    EXPECT_EQ(ConsoleText(), "Usage: PDD_DOWNLOAD <func> <file>\n");
}

TEST_F(StatusBarTest, TheWeaponPanelBlinksUntilEveryLinkIsOpened) {
    PDD_Download(5, 2);
    PDD_DrawLinksPage(64, 0, &sb_Overlays[SBO_PDDMID]);
    EXPECT_EQ(status.newLinkFlag & 0xFF, 1);
    // Drawing the links page works the flag out again from the visited marks, so marking the one
    // entry is enough to clear it at the next draw.
    pdd_LinkFiles.visited[0] = 1;
    PDD_DrawLinksPage(64, 0, &sb_Overlays[SBO_PDDMID]);
    EXPECT_EQ(status.newLinkFlag & 0xFF, 0);
}

TEST_F(StatusBarTest, ListsHoldTwoHundredFiles) {
    for (i32 i = 0; i < 200; i++) PDD_Download(5, 1000 + i);
    ClearConsole();
    PDD_Download(5, 5);
    EXPECT_EQ(ConsoleText(), "Max pdd files exceeded: 200\n");
    EXPECT_EQ(pdd_LinkFiles.count, 200u);
    // The full list still accepts a file it holds: 1010 was the eleventh added, so entry 10
    // becomes current. The search for duplicates must therefore come before the limit is applied.
    PDD_Download(5, 1010);
    EXPECT_EQ(pdd_LinkFiles.current, 10u);
}

TEST_F(StatusBarTest, DownloadKindsOpenTheirPages) {
    PDD_Download(6, 1);
    PDD_Download(99, 1);
    // Neither of the two downloads opens the journal, and together they leave one map entry.
    EXPECT_EQ(sb_PddOpen, 0);
    EXPECT_EQ(pdd_MapFiles.count, 1u);
    PDD_Download(8, 1);
    EXPECT_EQ(sb_PddOpen, 1);
    EXPECT_EQ(sb_PddPage, 0);
    PDD_Close();
    PDD_Download(4, 9);
    EXPECT_EQ(sb_PddOpen, 1);
    EXPECT_EQ(sb_PddPage, 4);
    // Kind 4 both opens page 4 and adds a map. The new entry becomes current and starts out not
    // loaded.
    EXPECT_EQ(pdd_MapFiles.count, 2u);
    EXPECT_EQ(pdd_MapFiles.current, 1u);
    EXPECT_EQ(pdd_MapFiles.loaded[1], 0u);
}

TEST_F(StatusBarTest, PagesFromTheServerOutsideTheEightAreIgnored) {
    // Valid pages run from 0 to 7, so 8 is the first one past the end. A refused page leaves the
    // journal closed and the page number as it was.
    for (i32 page : {8, -1, 1 << 30}) {
        PDD_OpenPage(page);
        EXPECT_EQ(sb_PddOpen, 0) << page;
        EXPECT_EQ(sb_PddPage, 0) << page;
    }
    PDD_OpenPage(2);
    EXPECT_EQ(sb_PddOpen, 1);
    EXPECT_EQ(sb_PddPage, 2);
    EXPECT_EQ(sb_Overlays[SBO_PDDMID].callback, PDD_DrawItemPage);
}

TEST_F(StatusBarTest, MapNodeSelection) {
    struct Node {
        i32 row, x, y;
    };
    struct Case {
        const char* what;
        i32 start;
        std::vector<Node> nodes;
        i32 direction, expected;
    };
    const Case cases[] = {
        {"right: dx 0 does not qualify, dx 1 does", 1, {{1, 100, 50}, {2, 100, 51}, {3, 101, 80}}, 1, 3},
        {"equally far: the earlier row", 1, {{1, 100, 50}, {4, 90, 60}, {2, 90, 40}}, 0, 2},
        {"up takes dy below 0", 1, {{1, 100, 50}, {2, 100, 70}, {3, 130, 20}}, 2, 3},
        {"down: nothing qualifies, the start stays", 1, {{1, 100, 50}, {2, 90, 50}}, 3, 1},
        {"the nearest of several", 5, {{5, 100, 50}, {6, 80, 50}, {7, 95, 55}, {8, 60, 50}}, 0, 7},
    };
    // Directions are 0 left, 1 right, 2 up and 3 down. A node must lie strictly on the chosen side
    // before distance counts. In the last case, going left from (100, 50), row 7 at (95, 55) is
    // about 7 away, against 20 for row 6 and 40 for row 8.
    for (const Case& c : cases) {
        for (TravelMapNode& n : sv_TravelMap) n.visible = n.current = 0;
        for (const Node& n : c.nodes) {
            sv_TravelMap[n.row].visible = 1;
            sv_TravelMap[n.row].x = n.x;
            sv_TravelMap[n.row].y = n.y;
        }
        sv_TravelMap[c.start].current = 1;
        PDD_SelectMapNode(c.direction);
        // Checks the whole table, so a mark left behind on the start node fails as well.
        for (i32 i = 0; i < SB_TRAVELROWS; i++) EXPECT_EQ(sv_TravelMap[i].current, i == c.expected ? 1u : 0u) << c.what << " " << i;
    }
}

TEST_F(StatusBarTest, MapNodeSelectionWithoutACurrentNodeStartsFromTheCity) {
    sv_TravelMap[0].x = sv_TravelMap[0].y = 0;
    sv_TravelMap[2].visible = 1;
    sv_TravelMap[2].x = 10;
    // One call does both steps: row 0 is made visible and current, then the move right from (0, 0)
    // reaches row 2 at x 10.
    PDD_SelectMapNode(1);
    EXPECT_EQ(ConsoleText(), "no map, setting one\n");
    EXPECT_EQ(sv_TravelMap[0].visible, 1u);
    EXPECT_EQ(sv_TravelMap[2].current, 1u);
}

TEST_F(StatusBarTest, TravelRowsFromTheServerAreMarked) {
    const u8 rows[] = {2, 30, 5, 255};
    Travel(rows, 4, false);
    EXPECT_EQ(sv_Info.levelState, 3);
    for (i32 i = 0; i < SB_TRAVELROWS; i++) {
        // Rows 30 and 255 lie outside the table and are skipped. The last valid row, 5, becomes
        // the current one, and 2 is only visible.
        EXPECT_EQ(sv_TravelMap[i].visible, i == 2 || i == 5 ? 1u : 0u) << i;
        EXPECT_EQ(sv_TravelMap[i].current, i == 5 ? 1u : 0u) << i;
    }
    EXPECT_EQ(sb_PddOpen, 0) << "another player travels";
    EXPECT_EQ(ConsoleText(), "") << "rows outside the table are skipped quietly";
    // An empty list clears the earlier marks.
    Travel(rows, 0, true);
    for (const TravelMapNode& n : sv_TravelMap) EXPECT_EQ(n.visible | n.current, 0u);
}

// Rows of 6 pixels from top with ink, counted until the first empty one.
i32 LinesFrom(const ViewHarness& v, i32 x0, i32 x1, i32 top) {
    i32 lines = 0;
    // Probes a single pixel row in each line, the third of its six: with top 10 these are rows 12,
    // 18, 24 and so on.
    for (i32 y = top + 2; y < v.height; y += 6, lines++) {
        bool ink = false;
        for (i32 x = x0; x < x1; x++) ink |= v.Pixel(x, y) != 0;
        if (!ink) break;
    }
    return lines;
}

TEST_F(StatusBarTest, TextBoxWrapsWords) {
    struct Case {
        const char* what;
        std::string text;
        i32 width, height, lines;
    };
    const Case cases[] = {
        {"a 70-character word in a line of 10", std::string(70, 'M'), 60, 120, 7},
        {"words that fit share a line", "MMM MMM MMM MMM", 60, 120, 2},
        {"separators of every kind", "MMMMMMMM\tMMMMMMMM\nMMMMMMMM   MM", 60, 120, 4},
        {"a box too small shows the lines that fit", std::string(70, 'M'), 60, 20, 3},
        {"a box narrower than a glyph shows nothing", "MMMM", 5, 120, 0},
        {"empty", "", 60, 120, 0},
    };
    // A glyph takes 6 pixels, so a width of 60 holds 10 characters. Two words of three and their
    // space take 7 and a third would need 11, hence two lines for four words. A height of 20 has
    // room for 20 / 6 = 3 lines.
    for (const Case& c : cases) {
        ClearFrame();
        PDD_DrawTextBox(20, 10, c.width, c.height, c.text.c_str());
        EXPECT_EQ(LinesFrom(view, 20, 20 + c.width + 6, 10), c.lines) << c.what;
        // No ink may fall above the box, left of it, or more than one glyph's width beyond its
        // right edge.
        EXPECT_EQ(Ink(0, 0, 320, 10) + Ink(0, 0, 20, 200) + Ink(20 + c.width + 6, 0, 320, 200), 0) << c.what;
    }
}

TEST_F(StatusBarTest, NotesPageFromView40ShowsTheLastTenLines) {
    for (i32 i = 0; i < 50; i++) SB_AddNote(200, "MMMMMM");
    sb_NoteView = 40;
    PDD_DrawNotesPage(64, 0, &sb_Overlays[SBO_PDDMID]);
    // Notes 40 to 49 are the ten left to show from view 40.
    EXPECT_EQ(LinesFrom(view, 76, 120, 12), 10);
    EXPECT_EQ(Count(76, 12, 120, 200, 200), Ink(76, 12, 120, 200)) << "lines in their own colour";
    // The scroll thumb sits 40 x 105 / 50 = 84 pixels down the bar.
    EXPECT_EQ(Count(70, 94, 73, 99, 15), 15);
}

TEST_F(StatusBarTest, IconsTheSequencesLackDrawNothing) {
    // A local server's game: the services run in actor 0 of its pool.
    sv_Active = 1;
    A_InitActors();
    i32 frame = -1;
    // No scripts: the service is missing and the id comes back as the animation.
    EXPECT_NE(SB_IconPicture("NoSuchService", 2, &frame), nullptr);
    EXPECT_EQ(SB_IconPicture("NoSuchService", 1 << 14, &frame), nullptr);
    EXPECT_EQ(SB_IconPicture("NoSuchService", -3, &frame), nullptr);
    status.weaponCount = 1;
    status.weaponCurrent = 0;
    status.weapons[0] = {1 << 14, 5};
    PDD_DrawWeaponPage(64, 0, &sb_Overlays[SBO_PDDMID]);
    EXPECT_GT(Ink(64, 0, 262, 63), 0) << "the description still shows";
    // The fixture's teardown does not reset this flag, so the test must.
    sv_Active = 0;
}

TEST_F(StatusBarTest, InfoPagesWithoutAnEntrySaySo) {
    Overlay* mid = &sb_Overlays[SBO_PDDMID];
    PDD_DrawWeaponPage(64, 0, mid);
    // The ink of the page without any weapon is the measure for the second draw: a weapon that
    // matches no row must leave the same amount.
    i32 none = Ink(64, 0, 262, 135);
    EXPECT_GT(none, 0);
    ClearFrame();
    status.weaponCount = 1;
    status.weaponCurrent = 0;
    status.weapons[0] = {1 << 13, 5};   // no row has this bit
    PDD_DrawWeaponPage(64, 0, mid);
    EXPECT_EQ(Ink(64, 0, 262, 135), none);
    ClearFrame();
    PDD_DrawArmorPage(64, 0, mid);
    PDD_DrawEnemyPage(64, 0, mid);
    PDD_DrawLinksPage(64, 0, mid);
    PDD_DrawChatPage(64, 0, mid);
    EXPECT_GT(Ink(64, 0, 262, 135), 0);
}

i32 g_OverlayDraws = 0;
void CountDraw(i32, i32, Overlay*) { g_OverlayDraws++; }

TEST_F(StatusBarTest, ProgressScreenIsRedrawnAtMostTwentyTimesASecond) {
    SB_DrawTravelProgress(0.5f);
    ASSERT_TRUE(view.StartDisplay(0));
    Overlay counter{};
    OVL_Add(&counter, 0, 0, nullptr, 500);
    // A size of one pixel at the corner puts the counter on the screen, so each drawing of the
    // overlays calls it once.
    OVL_SetWidth(&counter, 1);
    OVL_SetHeight(&counter, 1);
    OVL_SetCallback(&counter, CountDraw);
    g_OverlayDraws = 0;
    const u8 rows[] = {2, 3};
    Travel(rows, 2, true);
    sb_TravelLine = {1, 3, 2};
    SB_BeginTravel();
    // Eleven calls in quick succession fall within one interval of 50 ms, so just one redraws.
    for (i32 i = 0; i <= 10; i++) SB_DrawTravelProgress(i * 0.1f);
    EXPECT_EQ(g_OverlayDraws, 1);
    // Sleeps longer than the 50 ms between redraws. Real time has to pass, since the host's clock
    // variables stand still in the test.
    usleep(60000);
    SB_DrawTravelProgress(1.0f);
    EXPECT_EQ(g_OverlayDraws, 2);
    cl_Active = 0;
    usleep(60000);
    SB_DrawTravelProgress(1.0f);
    EXPECT_EQ(g_OverlayDraws, 2) << "no client level, no progress screen";
    cl_Active = 1;
    // The counter is a local variable and must leave the global list before the function returns.
    OVL_Remove(&counter);
    view.StopDisplay();
    sv_Info.levelState = 0;
}

TEST_F(StatusBarTest, TravelRowsNameTheirMaps) {
    EXPECT_STREQ(SB_TravelRowMap(3), "demo");
    EXPECT_EQ(SB_TravelRowMap(0), nullptr) << "the Vale itself is no level";
    EXPECT_EQ(SB_TravelRowMap(30), nullptr);
    EXPECT_EQ(SB_TravelRowMap(-1), nullptr);
    strcpy(sv_Info.mapName, "VENTS");
    // Looks up the other way, from the running level's map name to its row, and gives -1 for a
    // name no row has.
    EXPECT_EQ(PDD_CurrentLevelRow(), 2);
    strcpy(sv_Info.mapName, "nowhere");
    EXPECT_EQ(PDD_CurrentLevelRow(), -1);
}

}  // namespace
}  // namespace cinder
