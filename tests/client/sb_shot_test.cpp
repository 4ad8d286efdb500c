// Screenshots of the status bar over the first sample level in a fixed scene: the corner panels with
// their lists open, three journal pages and the travel map; the same bytes run to run and in another
// process.
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>
#include "sb_fixture.h"

namespace cinder {
namespace {

long FirstDifference(const std::vector<u8>& a, const std::vector<u8>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) return (long)i;
    return a.size() == b.size() ? -1 : (long)std::min(a.size(), b.size());
}

const char* const kShots[] = {"status bar", "weapon page", "notes page", "links page", "travel map"};

class StatusBarShotTest : public StatusBarTest {
protected:
    void SetUp() override {
        StatusBarTest::SetUp();
        ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
    }
    // The scene: a warden part way through the Vale, with things in both lists, notes and lore.
    void Scene() {
        SB_EndLevel();
        SB_StartLevel();
        // What outlives a level starts the same in every process: list tops and the pages' animations.
        sb_WeaponTop = sb_ItemTop = 0;
        for (PddInfoRow& r : pdd_WeaponInfo) r.shownFrame = 0, r.nextFrameTime = 0;
        pdd_ArmorSelection = pdd_EnemySelection = 0;
        status.health = 734;
        status.armor[0] = 1800;
        status.armor[2] = 640;
        status.newLinkFlag = 1;
        status.weaponCount = 3;
        status.weaponCurrent = 1;
        for (i32 i = 0; i < 3; i++) status.weapons[i] = {1 + i, 25 * (i + 1)};
        status.weapons[1].id = 1 << 2;   // the Ember Sling's row
        status.itemCount = 8;
        status.itemCurrent = 4;
        for (i32 i = 0; i < 8; i++) status.items[i] = {1 + i, 3 + i};
        const char* notes[] = {"Found the glass key", "The forge gate is sealed", "A wraith haunts the gallery",
                               "Three fragments remain"};
        for (i32 i = 0; i < 4; i++) SB_AddNote((u8)(82 + 40 * i), notes[i]);
        for (i32 id : {1, 3, 5, 2}) PDD_Download(5, id);
        pdd_LinkFiles.visited[1] = 1;
        pdd_LinkSelection = 2;
        SB_AddMessage(4, -2, "The gate opens");
        sb_Messages[0].timeLeft = 2;   // half-way: at full spacing
        host_RealTime = 12.75f;
    }
    std::vector<u8> Shot() {
        view.Place({{128, 256, 96}, 0, 0, 0});
        view.Render();
        SB_LayoutPanels(320, 200);   // every panel where its state puts it, no motion
        OVL_Draw();
        return view.PCX();
    }
    std::vector<std::vector<u8>> ShootAll() {
        std::vector<std::vector<u8>> shots;
        Scene();
        SB_OpenWeaponList();
        SB_OpenItemList();
        shots.push_back(Shot());
        Scene();
        PDD_OpenPage(0);
        shots.push_back(Shot());
        PDD_SetPage(6);
        shots.push_back(Shot());
        PDD_SetPage(5);
        shots.push_back(Shot());
        const u8 rows[] = {2, 4, 3};
        Travel(rows, 3, true);
        PDD_SelectMapNode(0);
        shots.push_back(Shot());
        sv_Info.levelState = 0;
        return shots;
    }
};

TEST_F(StatusBarShotTest, ScreenshotsAreTheSameRunToRunAndInAnotherProcess) {
    std::vector<std::vector<u8>> first = ShootAll();
    ASSERT_EQ(first.size(), std::size(kShots));
    std::vector<std::vector<u8>> second = ShootAll();
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(FirstDifference(second[i], first[i]), -1) << kShots[i];
    // Each shot differs from the one before: every scene drew something of its own.
    for (size_t i = 1; i < first.size(); i++) EXPECT_NE(FirstDifference(first[i], first[i - 1]), -1) << kShots[i];
    std::string dir = MakeTempDir();
    ASSERT_TRUE(RunTestsInChild("StatusBarShotTest.WriteTheShots", "CINDER_SB_SHOTS", dir));
    for (size_t i = 0; i < first.size(); i++) {
        std::vector<u8> other = ReadFileBytes(PictureFile(dir, "sb", i));
        EXPECT_EQ(FirstDifference(other, first[i]), -1) << kShots[i] << " in another process";
    }
}

// Run by the test above in a process of its own; CINDER_SB_SHOTS names where the shots go.
TEST_F(StatusBarShotTest, WriteTheShots) {
    const char* dir = getenv("CINDER_SB_SHOTS");
    if (!dir) GTEST_SKIP() << "only as the other process of the screenshot test";
    std::vector<std::vector<u8>> shots = ShootAll();
    ASSERT_TRUE(WritePictures(dir, "sb", shots));
}

}  // namespace
}  // namespace cinder
