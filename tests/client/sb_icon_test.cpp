// The sample game's icons through its own translation services: every weapon, armour, draught and
// key of the sample game draws a picture of its own, the status bar's small and the journal's large.
#include <fstream>
#include <algorithm>
#include <set>
#include <vector>
#include "client/sb_local.h"
#include "sb_fixture.h"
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
    std::vector<u8> image;
};

TEST_F(SampleIconTest, EveryItemOfTheSampleGameHasItsOwnIcon) {
    const struct {
        const char* service;
        std::vector<i32> ids;
        i32 size;
    } sets[] = {
        {"TranslateWeaponToInvAnim", {1, 4, 8}, 16},
        {"TranslateItemToInvAnim", {1, 128, 256, 512}, 16},
        {"TranslateWeaponToPDDAnim", {1, 4, 8}, 32},
        {"TranslateArmorToPDDAnim", {1, 2}, 32},
        {"TranslateItemToPDDAnim", {1, 128, 256, 512}, 32},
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
            EXPECT_GT(inside, s.size * s.size / 8);
            EXPECT_EQ(Ink(0, 0, 320, 200), inside) << "nothing outside its square";
            seen.insert(Square(x0, y0, s.size));
        }
        EXPECT_EQ(seen.size(), s.ids.size()) << s.service << ": each id its own picture";
    }
    // Ids the sample game does not use draw nothing.
    for (const char* service : {"TranslateWeaponToInvAnim", "TranslateItemToPDDAnim", "TranslateArmorToPDDAnim"}) {
        ClearFrame();
        SB_DrawIcon(service, 64, X, Y);
        EXPECT_EQ(Ink(0, 0, 320, 200), 0) << service;
    }
}

}  // namespace
}  // namespace cinder
