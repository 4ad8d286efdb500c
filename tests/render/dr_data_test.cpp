// The sample game's pictures as sfdgen wrote them: each passes the check and has the shape the
// engine expects of it; a console scene drawn in the real font screenshots the same bytes each time.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include "core/common.h"
#include "core/console.h"
#include "host/input.h"
#include "tests/render/dr_frame.h"

namespace {

std::vector<u8> ReadGenerated(const std::string& name) {
    std::ifstream f(std::string(CINDER_BIN_DIR) + "/gen/zor/" + name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

TEST(SampleSprites, EachPassesTheCheckWithTheShapeItsUserExpects) {
    struct Case {
        const char* name;
        i32 frames;
        i32 width, height, hotx, hoty;   // of frame 0
    };
    const Case cases[] = {
        {"fonts/scifnt.sfd", 97, 8, 8, 0, 0},   // frame 0 is the blank, whose cell keeps its size
        {"console.sfd", 1, 320, 200, 0, 0},
        {"sprites/beg.sfd", 1, 320, 200, 0, 0},
        {"sprites/lflare.sfd", 1, 32, 32, 16, 16},
        {"default.sfd", 1, 8, 8, 4, 4},
        {"sprites/things.sfd", 6, 16, 16, 8, 8},   // the status bar's pictures placed for the world
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> data = ReadGenerated(c.name);
        const char* why = nullptr;
        ASSERT_TRUE(DR_CheckAnim(data.data(), (u32)data.size(), &why)) << (why ? why : "");
        EXPECT_EQ(((const Anim*)data.data())->count, c.frames);
        const Pic* p = DR_PIC(data.data(), 0);
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, c.height);
        EXPECT_EQ(p->hotx, c.hotx);
        EXPECT_EQ(p->hoty, c.hoty);
    }
    // Every glyph is one row of 8 cells high and at most 8 wide; 'A' is 5 across, the cursor a full cell.
    std::vector<u8> font = ReadGenerated("fonts/scifnt.sfd");
    for (i32 i = 0; i < 97; i++) {
        const Pic* g = DR_PIC(font.data(), i);
        EXPECT_EQ(g->height, 8) << i;
        EXPECT_GE(g->width, 1) << i;
        EXPECT_LE(g->width, 8) << i;
    }
    EXPECT_EQ(DR_PIC(font.data(), 'A' - 32)->width, 5);
    EXPECT_EQ(DR_PIC(font.data(), 96)->width, 8);
}

// Every font holds its letters whole: the tails of g, j, p, q and y (and the menus' comma) reach
// below the line the other small letters stand on, rather than being squeezed above it, where a p
// reads as an r (the console's and messages' "up" read "ur").
TEST(SampleSprites, TheFontsLettersReachBelowTheLine) {
    const struct {
        const char* name;
        i32 count, tail;
        const char* tails;
    } fonts[] = {
        {"fonts/menufont.sfd", 97, 2, "gjpqy,"},
        {"fonts/menugray.sfd", 97, 2, "gjpqy,"},
        {"fonts/scifnt.sfd", 97, 1, "gjpqy"},
        {"fonts/pdfntred.sfd", 94, 1, "gjpqy"},
        {"fonts/pdfntgrn.sfd", 94, 1, "gjpqy"},
    };
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.name);
        std::vector<u8> font = ReadGenerated(f.name);
        const char* why = nullptr;
        ASSERT_TRUE(DR_CheckAnim(font.data(), (u32)font.size(), &why)) << (why ? why : "");
        ASSERT_EQ(((const Anim*)font.data())->count, f.count);
        // The lowest row with ink of a glyph.
        auto lowest = [&](char c) {
            const Pic* g = DR_PIC(font.data(), c - 32);
            for (i32 y = g->height - 1; y >= 0; y--)
                for (i32 x = 0; x < g->width; x++)
                    if (PicTexels(g)[y * g->width + x]) return y;
            return -1;
        };
        const i32 line = lowest('a');
        ASSERT_GT(line, 0);
        for (char c : {'b', 'e', 'm', 'x', 'A', 'Z'}) EXPECT_EQ(lowest(c), line) << c;
        for (const char* c = f.tails; *c; c++) EXPECT_GE(lowest(*c), line + f.tail) << *c;
    }
}

// The journal draws a picture at its page's corner, where the description's box starts: each
// picture's hot spot puts it clear of its box (wide 188 x 63, tall 89 x 126, both at x 10).
TEST(SampleSprites, TheJournalsPicturesStandClearOfTheirWords) {
    const struct {
        const char* name;
        std::vector<bool> tall;   // a frame beside a tall box, else below a wide one
    } sprites[] = {
        // Knife, sling, bow, jerkin, mail, draught, the three keys and the cloak: the armour's box is tall.
        {"sprites/pddicons.sfd", {false, false, false, true, true, false, false, false, false, true}},
        // The rat's, the wraith's and the hound's frames beside tall boxes, the golem's below a wide one.
        {"sprites/pddbeasts.sfd", {true, true, true, true, true, true, true, true, false, false}},
    };
    for (const auto& s : sprites) {
        SCOPED_TRACE(s.name);
        std::vector<u8> icons = ReadGenerated(s.name);
        const char* why = nullptr;
        ASSERT_TRUE(DR_CheckAnim(icons.data(), (u32)icons.size(), &why)) << (why ? why : "");
        ASSERT_EQ(((const Anim*)icons.data())->count, (i32)s.tall.size());
        for (i32 i = 0; i < (i32)s.tall.size(); i++) {
            const Pic* p = DR_PIC(icons.data(), i);
            const i32 x0 = -p->hotx, y0 = -p->hoty, x1 = x0 + p->width, y1 = y0 + p->height;
            const i32 bx1 = 10 + (s.tall[i] ? 89 : 188), by1 = s.tall[i] ? 126 : 63;
            EXPECT_TRUE(x1 <= 10 || x0 >= bx1 || y1 <= 0 || y0 >= by1) << "picture " << i << " over its words";
            EXPECT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= 198 && y1 <= 135) << "picture " << i << " off the page";
        }
    }
}

// The menus open over the title picture, and at 640 x 480 the main menu's last row comes down to its
// bottom rows: the whole picture holds only the night sky (its gradient's dark indices), nothing
// behind the menus' titles and words.
TEST(SampleSprites, TheTitleLeavesTheMenusWordsClear) {
    std::vector<u8> title = ReadGenerated("sprites/title.sfd");
    const char* why = nullptr;
    ASSERT_TRUE(DR_CheckAnim(title.data(), (u32)title.size(), &why)) << (why ? why : "");
    const Pic* p = DR_PIC(title.data(), 0);
    ASSERT_EQ(p->width, 320);
    ASSERT_EQ(p->height, 200);
    i32 over = 0;
    for (i32 y = 0; y < 200; y++)
        for (i32 x = 0; x < 320; x++) over += PicTexels(p)[y * 320 + x] > 15;
    EXPECT_EQ(over, 0);
}

// The weapon panel draws the current weapon's icon at (30, 8) and its value from row 17, and the
// weapon list's rows are 18 apart (icon at row 8 of each): a weapon icon ends above its value and
// inside its row, and the panel's dark well under it ends above the value too.
TEST(SampleSprites, TheWeaponIconsEndAboveTheirValue) {
    std::vector<u8> icons = ReadGenerated("sprites/icons.sfd");
    const char* why = nullptr;
    ASSERT_TRUE(DR_CheckAnim(icons.data(), (u32)icons.size(), &why)) << (why ? why : "");
    for (i32 i = 0; i < 3; i++) {   // the knife, the sling, the bow
        const Pic* p = DR_PIC(icons.data(), i);
        i32 bottom = -1;   // the lowest row with ink, on the screen
        for (i32 y = 0; y < p->height; y++)
            for (i32 x = 0; x < p->width; x++)
                if (PicTexels(p)[y * p->width + x]) bottom = 8 - p->hoty + y;
        EXPECT_GE(bottom, 8) << "weapon " << i;
        EXPECT_LT(bottom, 17) << "weapon " << i << " runs under its value";
    }
    std::vector<u8> panel = ReadGenerated("statbar/weapcur.sfd");
    ASSERT_TRUE(DR_CheckAnim(panel.data(), (u32)panel.size(), &why)) << (why ? why : "");
    const Pic* p = DR_PIC(panel.data(), 0);
    ASSERT_GE(p->height, 25);
    const u8 well = PicTexels(p)[10 * p->width + 36];
    for (i32 y = 17; y < 25; y++) EXPECT_NE(PicTexels(p)[y * p->width + 36], well) << "the well at row " << y;
}

// The console's background stands behind the menus (open while no level runs, and the Gatherings'
// backdrop): only the dark greys of its shading, no name or bright rim through the menus' words.
TEST(SampleSprites, TheConsoleBackgroundIsPlainDarkRock) {
    std::vector<u8> back = ReadGenerated("console.sfd");
    const char* why = nullptr;
    ASSERT_TRUE(DR_CheckAnim(back.data(), (u32)back.size(), &why)) << (why ? why : "");
    const Pic* p = DR_PIC(back.data(), 0);
    ASSERT_EQ(p->width, 320);
    ASSERT_EQ(p->height, 200);
    i32 bright = 0, blank = 0;
    for (i32 i = 0; i < 320 * 200; i++) bright += PicTexels(p)[i] > 15, blank += PicTexels(p)[i] == 0;
    EXPECT_EQ(bright, 0);
    EXPECT_EQ(blank, 0);   // opaque: nothing of what lies under it shows through
}

// The scripts' messages (the plates, the doors, the ending) read over every wall, floor and ceiling
// of the levels: the colour they are drawn in is far from each texture's own colours.
TEST(SampleSprites, TheScriptsMessagesStandOutOfEveryWall) {
    std::ifstream src(std::string(CINDER_SOURCE_DIR) + "/data/scripts/player.rc");
    const std::string text((std::istreambuf_iterator<char>(src)), {});
    const size_t at = text.find("const int TELL_COLOUR = ");
    ASSERT_NE(at, std::string::npos);
    const i32 colour = atoi(text.c_str() + at + strlen("const int TELL_COLOUR = "));
    ASSERT_GT(colour, 0);
    ASSERT_LT(colour, 256);
    const std::vector<u8> pal = ReadGenerated("morvane.pal"), light = ReadGenerated("colormap.lmp");
    ASSERT_EQ(pal.size(), 768u);
    ASSERT_EQ(light.size(), 64u * 256u);
    const auto lum = [&](u8 c) { return 0.30 * pal[c * 3] + 0.59 * pal[c * 3 + 1] + 0.11 * pal[c * 3 + 2]; };
    for (const char* name : {"stonewall", "pillar", "floortile", "ashceil", "step", "trim", "moss", "doorwood", "sign"}) {
        const std::vector<u8> tex = ReadGenerated(std::string("textures/") + name + ".tex");
        ASSERT_GT(tex.size(), 20u) << name;
        ByteReader r = BR_Reader(tex.data(), (u32)tex.size());
        const i32 w = BR_I16(&r), h = BR_I16(&r);
        ASSERT_TRUE(r.ok && w > 0 && h > 0 && tex.size() >= 20u + (size_t)w * h) << name;
        // Lit brighter than its own colours (row 0), as it is (32), and half way.
        for (i32 row : {0, 16, 32}) {
            i32 near = 0;
            for (i32 i = 0; i < w * h; i++) {
                const u8 t = light[row * 256 + tex[20 + i]];
                const i32 d = abs(pal[t * 3] - pal[colour * 3]) + abs(pal[t * 3 + 1] - pal[colour * 3 + 1]) +
                              abs(pal[t * 3 + 2] - pal[colour * 3 + 2]);
                near += d < 120 && fabs(lum(t) - lum((u8)colour)) < 40;
            }
            EXPECT_LT(near, w * h / 50) << name << " lit by row " << row << ": texels too like colour " << colour;
        }
    }
}

// A journal page's description starts at the page's top edge: the journal's fonts keep their top
// row free, so that the first line's capitals stand whole below the panel's edge.
TEST(SampleSprites, TheJournalsFontsKeepTheirTopRowFree) {
    for (const char* name : {"fonts/pdfntred.sfd", "fonts/pdfntgrn.sfd", "fonts/pdfntdul.sfd"}) {
        SCOPED_TRACE(name);
        std::vector<u8> font = ReadGenerated(name);
        const char* why = nullptr;
        ASSERT_TRUE(DR_CheckAnim(font.data(), (u32)font.size(), &why)) << (why ? why : "");
        i32 inked = 0, top = 0;
        for (i32 i = 0; i < ((const Anim*)font.data())->count; i++) {
            const Pic* g = DR_PIC(font.data(), i);
            for (i32 y = 0; y < g->height; y++)
                for (i32 x = 0; x < g->width; x++)
                    if (PicTexels(g)[y * g->width + x]) inked++, top += y == 0;
        }
        EXPECT_GT(inked, 0);
        EXPECT_EQ(top, 0);
    }
}

class ConsoleShotTest : public drtest::FrameTest {};

TEST_F(ConsoleShotTest, AFixedConsoleSceneScreenshotsTheSameBytesEveryTime) {
    std::vector<u8> font = ReadGenerated("fonts/scifnt.sfd");
    std::string dir = cinder::MakeTempDir(true);
    f32 savedRealTime = host_RealTime, savedFrameTime = host_FrameTime;
    host_RealTime = 0;
    host_FrameTime = 0.1f;
    CON_InitDisplay();
    CON_SetPictures(font.data(), 5, -1);
    CON_Show();
    for (i32 i = 0; i < 10; i++) CON_RunFrame();
    std::vector<std::vector<u8>> shots;
    for (i32 run = 0; run < 2; run++) {
        Screen(320, 200, 3);
        CON_SetColumns(320, 200);
        cinder::ClearConsole();
        CON_Printf("Cindervale console, line one\nThe quick brown fox: 0123456789 {|}~\n");
        for (char c : std::string("map demo")) CON_KeyEvent((u8)c);
        CON_Draw();
        for (i32 i = 0; i < 10; i++) CON_KeyEvent(K_BACKSPACE);
        char cmd[] = "screenshot";
        char* argv[] = {cmd, nullptr};
        M_ScreenShot(1, argv);
        std::ifstream f(run == 0 ? "SHOT00.pcx" : "SHOT01.pcx", std::ios::binary);
        shots.push_back(std::vector<u8>(std::istreambuf_iterator<char>(f), {}));
    }
    EXPECT_GT(shots[0].size(), 128u + 769u);
    EXPECT_EQ(shots[0], shots[1]);
    // The text is there: the last output line in rows 184 .. 191 in con_color, the input line below
    // it in con_promptcolor.
    i32 text = 0, input = 0;
    for (i32 y = 184; y < 192; y++) text += Count(y, 18);
    for (i32 y = 192; y < 200; y++) input += Count(y, 28);
    EXPECT_GT(text, 100);
    EXPECT_GT(input, 40);
    CON_SetPictures(nullptr, -1, -1);
    host_RealTime = savedRealTime;
    host_FrameTime = savedFrameTime;
    cinder::RestoreWorkingDir();
}

}  // namespace
