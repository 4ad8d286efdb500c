// The sample game's icons through its own translation services: every weapon, armour, draught and
// key of the sample game draws a picture of its own, the status bar's small and the journal's large.
#include <fstream>
#include <algorithm>
#include <set>
#include <vector>
#include "client/sb_local.h"
#include "sb_fixture.h"
#include "core/sc_script.h"
#include "script/pc.h"

namespace cinder {
namespace {

class SampleIconTest : public StatusBarTest {
protected:
    void SetUp() override {
        StatusBarTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        PC_InitMachine(nullptr);
        std::ifstream in(std::string(CINDER_BIN_DIR) + "/gen/zor/scripts.rpc", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(image.empty()) << "scripts.rpc not built";
        ASSERT_TRUE(PC_ParseObject(image.data(), (u32)image.size())) << ConsoleText();
        sv_Active = 1;    // a local server's game: the services run in actor 0 of its pool
        A_InitActors();
    }
    void TearDown() override {
        sv_Active = 0;
        PC_UnloadObject();
        StatusBarTest::TearDown();
    }
    std::vector<u8> Square(i32 x, i32 y, i32 size) const {
        std::vector<u8> pixels;
        for (i32 j = y; j < y + size; j++)
            for (i32 i = x; i < x + size; i++) pixels.push_back(view.Pixel(i, j));
        return pixels;
    }
    std::vector<u8> Whole() const {
        std::vector<u8> pixels;
        for (i32 j = 0; j < 200; j++)
            for (i32 i = 0; i < 320; i++) pixels.push_back(view.Pixel(i, j));
        return pixels;
    }
    std::vector<u8> image;
};

TEST_F(SampleIconTest, EveryItemOfTheSampleGameHasItsOwnIcon) {
    const struct {
        const char* service;
        std::vector<i32> ids;
        i32 size;   // the square the picture stands in
        i32 ink;    // the least of it painted
    } sets[] = {
        {"TranslateWeaponToInvAnim", {1, 4, 8}, 16, 32},
        {"TranslateItemToInvAnim", {1, 128, 256, 512}, 16, 32},
        {"TranslateWeaponToPDDAnim", {1, 4, 8}, 32, 128},
        {"TranslateArmorToPDDAnim", {1, 2, 4}, 32, 128},
        {"TranslateItemToPDDAnim", {1, 128, 256, 512}, 32, 128},
        {"TranslateEnemyToPDDAnim", {1, 2, 4, 8}, 72, 200},   // the rat, the wraith, the hound, the golem
    };
    constexpr i32 X = 100, Y = 50;
    for (const auto& s : sets) {
        std::set<std::vector<u8>> seen;
        for (i32 id : s.ids) {
            SCOPED_TRACE(testing::Message() << s.service << " " << id);
            ClearFrame();
            SB_DrawIcon(s.service, id, X, Y);
            // Where the picture's hot spot puts it: the journal's stand below or beside the page's words.
            i32 x0 = 320, y0 = 200;
            for (i32 j = 0; j < 200; j++)
                for (i32 i = 0; i < 320; i++)
                    if (view.Pixel(i, j)) x0 = std::min(x0, i), y0 = std::min(y0, j);
            ASSERT_LT(x0, 320) << "a picture drawn";
            const i32 inside = Ink(x0, y0, x0 + s.size, y0 + s.size);
            EXPECT_GT(inside, s.ink);
            EXPECT_EQ(Ink(0, 0, 320, 200), inside) << "nothing outside its square";
            seen.insert(Square(x0, y0, s.size));
        }
        EXPECT_EQ(seen.size(), s.ids.size()) << s.service << ": each id its own picture";
    }
    // Ids the sample game does not use draw nothing.
    for (const char* service :
         {"TranslateWeaponToInvAnim", "TranslateItemToPDDAnim", "TranslateArmorToPDDAnim", "TranslateEnemyToPDDAnim"}) {
        ClearFrame();
        SB_DrawIcon(service, 64, X, Y);
        EXPECT_EQ(Ink(0, 0, 320, 200), 0) << service;
    }
}

// Every page the sample game's weapons, armour, items and creatures open in the journal shows its
// whole description in its box, and its picture clear of the words.
TEST_F(SampleIconTest, EveryJournalPageShowsItsWholeTextClearOfItsPicture) {
    const struct {
        const char* service;
        PddInfoRow* rows;
        i32 count, table;
        std::vector<u32> ids;
    } pages[] = {
        {"TranslateWeaponToPDDAnim", pdd_WeaponInfo, 13, TXT_PDDWEAP, {1, 4, 8}},
        {"TranslateArmorToPDDAnim", pdd_ArmorInfo, 6, TXT_PDDARMOR, {1, 2, 4}},
        {"TranslateItemToPDDAnim", pdd_ItemInfo, 29, TXT_PDDITEM, {1, 128, 256, 512}},
        {"TranslateEnemyToPDDAnim", pdd_EnemyInfo, 23, TXT_PDDENEMY, {1, 2, 4, 8}},
    };
    constexpr i32 X = 64, Y = 0;   // the page's corner, as the journal opens it
    for (const auto& p : pages)
        for (u32 id : p.ids) {
            SCOPED_TRACE(testing::Message() << p.service << " " << id);
            const PddInfoRow* row = nullptr;
            for (i32 i = 0; i < p.count; i++)
                if (p.rows[i].id == id) row = &p.rows[i];
            ASSERT_NE(row, nullptr);
            const char* text = SB_Text(p.table, row->textId);
            ClearFrame();
            PDD_DrawTextBox(X + row->boxX, Y + row->boxY, row->boxW, 200, text);
            const std::vector<u8> whole = Whole();
            ClearFrame();
            PDD_DrawTextBox(X + row->boxX, Y + row->boxY, row->boxW, row->boxH, text);
            const std::vector<u8> words = Whole();
            EXPECT_EQ(words, whole) << "the text runs out of its box: " << text;
            ClearFrame();
            SB_DrawIcon(p.service, (i32)id, X, Y);
            const std::vector<u8> picture = Whole();
            i32 over = 0, painted = 0, outside = 0;
            for (size_t k = 0; k < words.size(); k++) {
                const i32 x = (i32)k % 320, y = (i32)k / 320;
                over += words[k] && picture[k];
                painted += picture[k] != 0;
                outside += picture[k] && (x < X || x >= X + 198 || y >= Y + 135);
            }
            EXPECT_GT(painted, 0);
            EXPECT_EQ(over, 0) << "the picture over the words";
            EXPECT_EQ(outside, 0) << "the picture off the page, under its neighbours";
        }
}

// A guest of a remote host (no server in its process, no server actor pool) draws the icons and
// journal pictures a host draws, from the services of its own pack, and its console stays quiet.
TEST_F(SampleIconTest, AGuestDrawsWhatAHostDraws) {
    // Every corner panel and list, and the four picture pages, once for each weapon and item.
    const auto frames = [&] {
        status.weaponCount = 3;
        status.weapons[0] = {1, 999};
        status.weapons[1] = {4, 20};
        status.weapons[2] = {8, 15};
        status.itemCount = 2;
        status.items[0] = {1, 1};
        status.items[1] = {128, 1};
        status.pddArmorMask = 3;
        status.pddEnemyMask = 0xF;
        std::vector<std::vector<u8>> shots;
        for (i32 k = 0; k < 3; k++) {
            status.weaponCurrent = k;
            status.itemCurrent = k % 2;
            pdd_ArmorSelection = k % 2;
            pdd_EnemySelection = k;
            ClearFrame();
            SB_DrawWeaponPanel(0, 0, &sb_Overlays[SBO_WEAPONPANEL]);
            SB_DrawWeaponList(0, 40, &sb_Overlays[SBO_WEAPONLIST]);
            SB_DrawItemPanel(260, 0, &sb_Overlays[SBO_ITEMPANEL]);
            SB_DrawItemList(260, 40, &sb_Overlays[SBO_ITEMLIST]);
            shots.push_back(Whole());
            for (auto page : {PDD_DrawWeaponPage, PDD_DrawArmorPage, PDD_DrawItemPage, PDD_DrawEnemyPage}) {
                ClearFrame();
                page(64, 0, &sb_Overlays[SBO_PDDMID]);
                shots.push_back(Whole());
            }
        }
        return shots;
    };
    const auto host = frames();
    A_FreeActors();   // between a local server's levels: no actor 0, no icon
    const auto none = frames();
    for (size_t i = 0; i < host.size(); i++) EXPECT_NE(host[i], none[i]) << "shot " << i << " has pictures";

    sv_Active = 0;   // the guest's level starts without a server in its process
    SB_EndLevel();
    SB_StartLevel();
    ClearConsole();
    const i32 faults = pc_FaultCount;
    const auto guest = frames();
    for (size_t i = 0; i < host.size(); i++) EXPECT_EQ(guest[i], host[i]) << "shot " << i;
    EXPECT_EQ(pc_FaultCount, faults);
    EXPECT_EQ(ConsoleText(), "");
}

}  // namespace
}  // namespace cinder
