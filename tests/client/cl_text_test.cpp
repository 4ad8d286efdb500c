// Text the client draws over the game in the game's own fonts: the pause message, the score overlay,
// the scoreboard and the travel-progress screen each show their words, glyph beside glyph.
#include <algorithm>
#include <string>
#include <vector>
#include "client/cl_stat.h"
#include "client/mnu_man.h"
#include "client_util.h"
#include "platform/plat_display.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "sb_fixture.h"

namespace {

using cltest::ClientFixture;

// Columns of [x0, x1) holding ink in rows [y0, y1): a word of n glyphs side by side covers several
// columns per glyph; glyphs drawn over each other cover one glyph's width.
template <typename Ink>
i32 InkColumns(i32 x0, i32 y0, i32 x1, i32 y1, Ink ink) {
    i32 n = 0;
    for (i32 x = x0; x < x1; x++) {
        bool any = false;
        for (i32 y = y0; y < y1 && !any; y++) any = ink(x, y);
        n += any;
    }
    return n;
}

// The client in a level, drawing into a 320 x 200 frame of its own with the game's fonts.
class ClientTextTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        savedWidth = vid_ScreenWidth, savedHeight = vid_ScreenHeight, savedOffset = vid_ScreenOffset;
        savedD3D = vid_D3DActive;
        vid_D3DActive = 0;
        pixels.assign(320 * 200, 0);
        rows.resize(200);
        for (i32 y = 0; y < 200; y++) rows[y] = pixels.data() + y * 320;
        vid_ScreenWidth = 320, vid_ScreenHeight = 200, vid_ScreenOffset = rows.data();
        host_SciFontId = RES_LockGameData("fonts\\scifnt.sfd", &host_SciFont);
        savedMenuFont = mnu_MenuFont, savedMenuFontId = mnu_MenuFontId;
        mnu_MenuFontId = RES_LockGameData("fonts\\menufont.sfd", &mnu_MenuFont);
        ASSERT_TRUE(host_SciFont && mnu_MenuFont);
    }
    void TearDown() override {
        host_SciFont = nullptr;
        mnu_MenuFont = savedMenuFont, mnu_MenuFontId = savedMenuFontId;
        vid_ScreenWidth = savedWidth, vid_ScreenHeight = savedHeight, vid_ScreenOffset = savedOffset;
        vid_D3DActive = savedD3D;
        for (PlayerSlot& s : p_Players) s.active = 0;
        ClientFixture::TearDown();
    }
    i32 Columns(i32 y0, i32 y1) {
        return InkColumns(0, y0, 320, y1, [&](i32 x, i32 y) { return pixels[(size_t)y * 320 + x] != 0; });
    }
    std::vector<u8> pixels;
    std::vector<u8*> rows;
    i32 savedWidth = 0, savedHeight = 0;
    u8** savedOffset = nullptr;
    u8 savedD3D = 0;
    void* savedMenuFont = nullptr;
    i32 savedMenuFontId = -1;
};

TEST_F(ClientTextTest, OverlaysOverTheGameShowTheirWords) {
    sv_Info.gameMode = 1;
    p_Players[3].active = 1;
    p_Players[3].score = 12;
    COM_StrCopy(p_Players[3].name, "Ashwalker", sizeof(p_Players[3].name));
    CON_ExecuteCommand("ShowScore 1", 0);
    CL_ShowScoreOverlay(1);
    cl_Status->timeLeft = 3725;
    Overlay timer{};
    timer.callback = SV_TimerOverlayDraw;
    struct Case {
        const char* what;
        Overlay* overlay;
        i32 x, y;
        i32 rowFrom, rowTo;   // the band the text stands in
        i32 columns;          // at least this many columns hold ink
    };
    const Case cases[] = {
        {"PAUSED", CL_PauseOverlay(), 0, 0, 95, 120, 40},
        // "12 Ashwalker" from the scoreboard's bottom line up.
        {"scoreboard", CL_Scoreboard(), 1, 1, 186, 200, 11 * 4},
        // "Ashwalker  12" at y 100 and "Press USE to continue" at y 190.
        {"score overlay names", CL_ScoreOverlay(), 0, 0, 100, 110, 11 * 4},
        {"score overlay footer", CL_ScoreOverlay(), 0, 0, 190, 200, 19 * 4},
        {"match clock", &timer, 0, 0, 190, 200, 8 * 4},   // "01:02:05"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(pixels.begin(), pixels.end(), 0);
        ASSERT_NE(c.overlay->callback, nullptr);
        c.overlay->callback(c.x, c.y, c.overlay);
        EXPECT_GE(Columns(c.rowFrom, c.rowTo), c.columns);
    }
    CL_ShowScoreOverlay(0);
}

// In a game, the scoreboard at (1, 1) with the screen's height stands its lowest line on the
// screen's bottom: the whole line shows, the tails of its g, p and y too, as it does drawn alone
// there. At a match's end it stands in the middle of the screen, its lines as the overlay places them.
TEST_F(ClientTextTest, TheScoreboardsLowestLineShowsWhole) {
    sv_Info.gameMode = 1;
    for (PlayerSlot& s : p_Players) s.active = 0;
    p_Players[3].active = 1;
    p_Players[3].score = 4;
    COM_StrCopy(p_Players[3].name, "Sparky", sizeof(p_Players[3].name));
    auto alone = [&](const char* text, i32 x, i32 y) {
        std::fill(pixels.begin(), pixels.end(), 0);
        const u32 flags = FONT_VIRTUAL | FONT_ONECOLOUR | FontColour(P_TeamColor(0));
        DR_DrawFont((const Anim*)host_SciFont, (u32)host_SciFontId, text, x, y, 8, flags, 1, 1);
        return pixels;
    };
    CON_ExecuteCommand("ShowScore 1", 0);
    Overlay* board = CL_Scoreboard();
    const struct {
        i32 x, y, lineY;
    } places[] = {{1, 1, 192}, {110, -107, 85}};
    for (const auto& p : places) {
        SCOPED_TRACE(p.y);
        std::fill(pixels.begin(), pixels.end(), 0);
        board->callback(p.x, p.y, board);
        const std::vector<u8> drawn = pixels;
        EXPECT_TRUE(drawn == alone("4 Sparky", p.x, p.lineY));
    }
    CON_ExecuteCommand("ShowScore 0", 0);
}

// Configure Keys: the selected label at full size, the others at three quarters, each with its
// shadow within its row of 15 ("Sidestep", whose p reaches below the line, among them); the
// selected row's keys in white, the others' in green.
TEST_F(ClientTextTest, TheKeyConfigurationsRowsKeepApartAndShowTheCursor) {
    Menu menu{};
    menu.count = 9;
    for (i32 i = 0; i < menu.count; i++) menu.items[i].type = MIT_BINDING;
    Overlay ovl{};
    ovl.w = 320;
    ovl.h = 200;
    ovl.userData = &menu;
    menu.overlay = &ovl;
    i32 heights[2] = {0, 0};   // the label's ink rows, not selected and selected
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        for (MenuItem& it : menu.items) it.label[0] = it.command[0] = 0;
        COM_StrCopy(menu.items[4].label, "Sidestep", sizeof(menu.items[4].label));
        COM_StrCopy(menu.items[4].command, "alt", sizeof(menu.items[4].command));
        menu.current = selected ? 4 : 3;
        std::fill(pixels.begin(), pixels.end(), 0);
        MNU_DrawKeyConfig(0, 0, &ovl);
        const i32 top = 54 + 4 * 15;   // the row's
        i32 first = 200, last = -1, outside = 0, keys = 0;
        for (i32 y = 30; y < 200; y++)
            for (i32 x = 0; x < 320; x++) {
                const u8 c = pixels[(size_t)y * 320 + x];
                if (!c) continue;
                outside += y < top || y >= top + 15;
                if (x < 170) first = std::min(first, y), last = std::max(last, y);
                else keys += c == (selected ? 255 : 140);
            }
        EXPECT_EQ(outside, 0) << "within its row";
        EXPECT_GT(keys, 3 * 10) << "\"ALT\" in the row's colour";
        heights[selected] = last - first + 1;
    }
    EXPECT_GE(heights[1], 12) << "the selected label at full size";
    EXPECT_LE(heights[0], heights[1] * 3 / 4 + 2) << "the others at three quarters";
}

// At a level's end the exit names the map left and the next, as the game-session record holds
// them, each line centred in the small font: drawn as the same words drawn alone.
TEST_F(ClientTextTest, TheLevelExitNamesTheMapsLeftAndReached) {
    auto alone = [&](const std::string& text, i32 y) {
        const Anim* font = (const Anim*)host_SciFont;
        const i32 w = DR_FontStringWidth(font, (u32)host_SciFontId, text.c_str(), 8, FONT_VIRTUAL, 1);
        DR_DrawFont(font, (u32)host_SciFontId, text.c_str(), 160 - w / 2, y, 8, FONT_VIRTUAL, 1, 1);
    };
    const struct {
        const char *left, *next;
    } exits[] = {{"DEMO", "forge"}, {"forge", "vents"}, {"vents", "demo"}};
    sv_Info.gameMode = 0;
    CL_ShowScoreOverlay(1);
    for (const auto& e : exits) {
        SCOPED_TRACE(std::string(e.left) + " -> " + e.next);
        COM_StrCopy(sv_Info.mapName, e.left, sizeof(sv_Info.mapName));
        COM_StrCopy(sv_Info.nextMap, e.next, sizeof(sv_Info.nextMap));
        std::fill(pixels.begin(), pixels.end(), 0);
        CL_ScoreOverlay()->callback(0, 0, CL_ScoreOverlay());
        const std::vector<u8> drawn = pixels;
        std::fill(pixels.begin(), pixels.end(), 0);
        alone(std::string("Leaving: ") + e.left, 80);
        alone(std::string("Destination: ") + e.next, 100);
        alone("Press USE to continue", 190);
        EXPECT_GE(Columns(80, 90), 10 * 4);
        EXPECT_TRUE(drawn == pixels) << "not \"Leaving: " << e.left << "\" and \"Destination: " << e.next << "\"";
    }
    CL_ShowScoreOverlay(0);
}

}  // namespace

namespace cinder {
namespace {

// The travel-progress screen drawn through the display during a level load, over the score overlay
// the level's end put up.
TEST_F(StatusBarTest, TravelingShowsItsWords) {
    ASSERT_TRUE(view.StartDisplay(0));
    CL_ShowScoreOverlay(1);
    // "Traveling..." blinks: on for 0.2 s of every 0.4 s; the screen is drawn until it is caught on.
    i32 best = 0, w = 0, h = 0;
    for (i32 k = 0; k < 12 && best == 0; k++) {
        SB_BeginTravel();
        SB_DrawTravelProgress(0.5f);
        const u32* f = PLAT_DisplayLastFrame(&w, &h);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(w, 320);
        const u32 box = f[(size_t)199 * w + 112];   // the box's own colour, below the text
        auto ink = [&](i32 x, i32 y) { return f[(size_t)y * w + x] != box; };
        i32 words = InkColumns(110, 177, 210, 185, ink);
        i32 percent = InkColumns(110, 187, 210, 195, ink);
        EXPECT_GE(percent, 3 * 4) << "\"50%\"";
        EXPECT_GE(InkColumns(0, 80, 320, 90, ink), 13 * 4) << "\"Leaving: demo\"";
        if (words) best = words;
        else usleep(100000);
    }
    EXPECT_GE(best, 9 * 4) << "\"Traveling...\"";
    CL_ShowScoreOverlay(0);
    view.StopDisplay();
}

}  // namespace
}  // namespace cinder
