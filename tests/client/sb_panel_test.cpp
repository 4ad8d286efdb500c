// The corner panels and lists: bar lengths, the list window, layout, speeds and level changes.
#include "sb_fixture.h"

namespace cinder {
namespace {

// Sets the status values and panel states, draws panels or runs the bar's commands, then checks
// pixels and the overlays' fields. Count tallies the pixels of one colour in a rectangle, and Ink
// tells whether anything was drawn there; kBar is the colour of the bars and kRow that of the
// current entry's highlight. Drawing a list also moves its top, which is kept in a global from one
// draw to the next. The overlays from SBO_PDDMID up to SBO_COUNT are treated as one group, and
// SBO_MESSAGES stays outside it.
constexpr u8 kBar = 140, kRow = 233;

TEST_F(StatusBarTest, HealthAndArmourBarsMeasureTheirValues) {
    struct Case {
        i32 value, healthPixels, armourPixels;
    };
    // Health fills 51 pixels at 999, so 600 gives 30.6, drawn as 31. Armour fills 10 pixels at
    // 2000, so 1400 gives 7. Values below zero draw nothing and larger ones stop at the full bar.
    const Case cases[] = {
        {999, 51, 5}, {0, 0, 0}, {600, 31, 3}, {1400, 51, 7}, {-20, 0, 0}, {2000, 51, 10}, {5000, 51, 10},
    };
    for (const Case& c : cases) {
        ClearFrame();
        status.health = c.value;
        for (i32& a : status.armor) a = c.value;
        SB_DrawWeaponPanel(0, 0, nullptr);
        SB_DrawItemPanel(100, 50, nullptr);
        // The bars' first rows: the digits above them never reach these.
        EXPECT_EQ(Count(0, 30, 70, 31, kBar), c.healthPixels) << c.value;
        // The four armour bars start 13 pixels apart, at x 106, 119, 132 and 145 for a panel drawn
        // at 100.
        for (i32 i = 0; i < 4; i++)
            EXPECT_EQ(Count(100 + 6 + 13 * i, 83, 100 + 6 + 13 * i + 12, 84, kBar), c.armourPixels) << c.value << " " << i;
    }
}

TEST_F(StatusBarTest, WeaponListOfThreeWithTheFirstCurrentLeavesTheFirstRowBlank) {
    status.weaponCount = 3;
    status.weaponCurrent = 0;
    // Ids no animation answers: the rows hold their highlight and digits only.
    for (i32 i = 0; i < 3; i++) status.weapons[i] = {1000 + i, 10 * i};
    SB_DrawWeaponList(0, 0, nullptr);
    // The window keeps a row above the current entry, so current 0 puts the top at -1. Rows are 18
    // pixels high, and entry n lands in row n + 1.
    EXPECT_EQ(sb_WeaponTop, -1);
    EXPECT_EQ(Ink(0, 0, 66, 18), 0) << "row 0 shows entry -1";
    EXPECT_GT(Count(0, 18, 60, 35, kRow), 500) << "entry 0, the current one, is highlighted in row 1";
    EXPECT_GT(Ink(0, 54, 66, 72), 0) << "entry 2 in row 3";
    EXPECT_EQ(Ink(0, 72, 66, 113), 0) << "rows past the count stay blank";
}

TEST_F(StatusBarTest, SteppingTheItemListKeepsOneRowAroundTheCurrentEntry) {
    status.itemCount = 25;
    for (i32 i = 0; i < 25; i++) status.items[i] = {1000 + i, i};
    // Each draw moves the top only as far as the current entry needs. Once entry 4 is reached it
    // trails by four, so entry 10 ends with top 6.
    for (i32 cur = 0; cur <= 10; cur++) {
        status.itemCurrent = cur;
        // Leaves only the last draw, with entry 10 current, for the pixel checks.
        ClearFrame();
        SB_DrawItemList(200, 40, nullptr);
    }
    EXPECT_EQ(sb_ItemTop, 6);
    // The current entry (10) is in the fifth row; the up and down arrows both show.
    EXPECT_GT(Count(228, 40 + 80, 265, 40 + 99, kRow), 400);
    EXPECT_EQ(Count(228, 40, 265, 40 + 79, kRow), 0);
    EXPECT_GT(Count(213, 40, 220, 44, 104), 0) << "up arrow";
    EXPECT_GT(Count(213, 156, 220, 160, 104), 0) << "down arrow";
    // The window rule alone, from anywhere.
    EXPECT_EQ(SB_ListTop(-50, 10), 6);
    // A top that is too far down comes back to one row above the entry, 10 - 1 = 9, while one
    // already in range, such as 8, is kept.
    EXPECT_EQ(SB_ListTop(50, 10), 9);
    EXPECT_EQ(SB_ListTop(8, 10), 8);
}

TEST_F(StatusBarTest, CurrentIndexBeyondTheListDrawsNoEntry) {
    status.weaponCount = 2;
    // Both current indexes lie past their counts, so no row may be highlighted and no entry read
    // through them.
    status.weaponCurrent = 120;
    status.itemCount = 90;   // a record the writer never makes: drawn as 25
    status.itemCurrent = 100;
    SB_DrawWeaponPanel(0, 0, nullptr);
    SB_DrawItemPanel(260, 0, nullptr);
    SB_DrawWeaponList(0, 40, nullptr);
    SB_DrawItemList(260, 40, nullptr);
    EXPECT_EQ(Count(0, 40, 320, 200, kRow), 0);
}

TEST_F(StatusBarTest, SpeedIsClampedAndMovesOnlyTheNinePanels) {
    Run("sb_speed 1000");
    EXPECT_EQ(sb_speed.value, 500);
    for (i32 i = SBO_PDDMID; i < SBO_COUNT; i++) EXPECT_EQ(sb_Overlays[i].speedX, 500) << i;
    EXPECT_EQ(sb_Overlays[SBO_MESSAGES].speedX, 100);
    Run("sb_speed 0");
    EXPECT_EQ(sb_speed.value, 1);
    // The variable outlives the test, so it is put back to 100, the speed the messages overlay
    // still has.
    Run("sb_speed 100");
}

TEST_F(StatusBarTest, LevelChangeKeepsListTopsAndClosesEverything) {
    SB_OpenWeaponList();
    SB_OpenItemList();
    PDD_Open();
    // Set after the lists were opened and with no draw following, so the values read back show
    // what the level change itself does to them.
    sb_WeaponTop = 4;
    sb_ItemTop = 7;
    SB_EndLevel();
    SB_StartLevel();
    EXPECT_EQ(sb_WeaponListOpen, 0u);
    EXPECT_EQ(sb_ItemListOpen, 0u);
    EXPECT_EQ(sb_PddOpen, 0);
    EXPECT_EQ(sb_WeaponTop, 4);
    EXPECT_EQ(sb_ItemTop, 7);
    const Overlay* o = sb_Overlays;
    // A closed list is tucked up behind its panel with their bottom edges level; the closed
    // journal sits wholly above the screen, at minus its own height.
    EXPECT_EQ(o[SBO_WEAPONLIST].y, o[SBO_WEAPONPANEL].h - o[SBO_WEAPONLIST].h);
    EXPECT_EQ(o[SBO_ITEMLIST].y, o[SBO_ITEMPANEL].h - o[SBO_ITEMLIST].h);
    EXPECT_EQ(o[SBO_PDDMID].y, -o[SBO_PDDMID].h);
    EXPECT_EQ(o[SBO_MESSAGES].x, 65);
}

TEST_F(StatusBarTest, LayoutSnapsPanelsToTheirStates) {
    const Overlay* o = sb_Overlays;
    EXPECT_EQ(o[SBO_ITEMPANEL].x, 320 - 60);
    EXPECT_EQ(o[SBO_PDDMID].x, 64);
    Run("sb_toggle1");
    // A toggle sets only the target, and the overlay then slides towards it. SB_LayoutPanels puts
    // y there at once, so nothing is moving afterwards.
    EXPECT_EQ(o[SBO_WEAPONLIST].targetY, o[SBO_WEAPONPANEL].h);
    PDD_Open();
    PDD_SetPage(5);
    SB_LayoutPanels(640, 480);
    EXPECT_EQ(o[SBO_WEAPONLIST].y, o[SBO_WEAPONPANEL].h);
    EXPECT_FALSE(OVL_IsMoving(&o[SBO_WEAPONLIST]));
    EXPECT_EQ(o[SBO_PDDMID].y, 0);
    EXPECT_EQ(o[SBO_PDDMID].x, 320 - 58 - 198);
    EXPECT_EQ(o[SBO_ITEMPDD].y, 0);
    Run("sb_toggle1");
    EXPECT_EQ(o[SBO_WEAPONLIST].targetY, o[SBO_WEAPONPANEL].h - o[SBO_WEAPONLIST].h);
}

TEST_F(StatusBarTest, ScreenSaverBouncesPanelsAndPutsThemBack) {
    Run("sb_screensave");
    for (i32 i = SBO_PDDMID; i < SBO_COUNT; i++) EXPECT_TRUE(sb_Overlays[i].flags & OVL_BOUNCE) << i;
    EXPECT_FALSE(sb_Overlays[SBO_MESSAGES].flags & OVL_BOUNCE);
    // Stands in for the bouncing: the panel has to return to its layout place, (260, 0), when the
    // saver is switched off.
    OVL_SetPos(&sb_Overlays[SBO_ITEMPANEL], 17, 90);
    Run("sb_screensave");
    for (i32 i = SBO_PDDMID; i < SBO_COUNT; i++) EXPECT_FALSE(sb_Overlays[i].flags & OVL_BOUNCE) << i;
    EXPECT_EQ(sb_Overlays[SBO_ITEMPANEL].x, 260);
    EXPECT_EQ(sb_Overlays[SBO_ITEMPANEL].y, 0);
}

TEST_F(StatusBarTest, HidingShowsOrHidesTheRightPanels) {
    // Despite its name this hides the two corner panels as well as their lists; the journal is
    // left showing.
    SB_SetListsVisible(0);
    const i32 corner[] = {SBO_WEAPONPANEL, SBO_ITEMPANEL, SBO_WEAPONLIST, SBO_ITEMLIST};
    for (i32 i : corner) EXPECT_TRUE(sb_Overlays[i].flags & OVL_HIDDEN) << i;
    EXPECT_FALSE(sb_Overlays[SBO_PDDMID].flags & OVL_HIDDEN);
    SB_SetPanelsHidden(1);
    for (i32 i = SBO_PDDMID; i < SBO_COUNT; i++) EXPECT_TRUE(sb_Overlays[i].flags & OVL_HIDDEN) << i;
    EXPECT_FALSE(sb_Overlays[SBO_MESSAGES].flags & OVL_HIDDEN);
    // Both switches are undone before the flags are checked, as the corner overlays were hidden by
    // each of them.
    SB_SetPanelsHidden(0);
    SB_SetListsVisible(1);
    for (i32 i = SBO_PDDMID; i < SBO_COUNT; i++) EXPECT_FALSE(sb_Overlays[i].flags & OVL_HIDDEN) << i;
}

TEST_F(StatusBarTest, PanelsDrawNothingWithoutAClientLevel) {
    // Full health would draw a full bar, so a blank frame shows that the inactive client stopped
    // the drawing.
    status.health = 999;
    cl_Active = 0;
    SB_DrawWeaponPanel(0, 0, nullptr);
    PDD_DrawNotesPage(64, 0, &sb_Overlays[SBO_PDDMID]);
    cl_Active = 1;
    EXPECT_EQ(Ink(0, 0, 320, 200), 0);
}

}  // namespace
}  // namespace cinder
