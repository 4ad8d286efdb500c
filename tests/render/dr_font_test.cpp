// Fonts, rectangles and lines in software.
#include <cmath>
#include "tests/render/dr_frame.h"

namespace {

using drtest::AsAnim;
using drtest::FrameSpec;

// An ordinary font ' ' .. '}': 'A' is 5 wide, 'B' 7, every other glyph 4; each glyph is one row of
// its character's low digit, so a drawn glyph shows where it landed.
std::vector<u8> OrdinaryFont() {
    std::vector<FrameSpec> frames;
    for (i32 c = ' '; c <= '}'; c++) {
        i32 width = c == 'A' ? 5 : c == 'B' ? 7 : 4;
        frames.push_back({width, 1, 0, 0, std::vector<u8>((size_t)width, (u8)(c % 10 + 1))});
    }
    return drtest::MakeAnim(frames);
}

// A digits font '0' .. '9': one texel of value digit + 1 each.
std::vector<u8> DigitsFont() {
    std::vector<FrameSpec> frames;
    for (i32 d = 0; d < 10; d++) frames.push_back({1, 1, 0, 0, {(u8)(d + 1)}});
    return drtest::MakeAnim(frames);
}

class FontTest : public drtest::FrameTest {
protected:
    std::vector<u8> font = OrdinaryFont(), digits = DigitsFont();
};

TEST_F(FontTest, StringWidthsFollowSpacingProportionAndScale) {
    struct Case {
        const char* text;
        u32 flags;
        i32 spacing;
        f32 sx;
        bool digitsFont;
        i32 width;
    };
    const Case cases[] = {
        {"AB", 0, 8, 0, false, 16},
        {"AB", FONT_PROPORTIONAL, 8, 0, false, 5 + 8 + 7 + 8},
        {" ", FONT_PROPORTIONAL, 8, 0, false, 6},
        {"|", FONT_PROPORTIONAL, 20, 0, false, 6},
        {"~", FONT_PROPORTIONAL, 8, 0, false, 8},          // no glyph: the spacing
        {"\xc8", FONT_PROPORTIONAL, 8, 0, false, 8},       // code 200 has none either
        {"1 2", FONT_DIGITS, 3, 0, true, 9},
        {"1 2", FONT_DIGITS | FONT_PROPORTIONAL, 3, 0, true, 4 + 3 + 4},
        // Each advance is scaled and rounded to even: 19.5 -> 20, 22.5 -> 22.
        {"AB", FONT_SCALED | FONT_PROPORTIONAL, 8, 1.5f, false, 42},
        // Flags other than 4, 8 and 16 do not count.
        {"AB", FONT_CENTRED | FONT_VIRTUAL | FONT_SHADOW | FONT_T150, 8, 0, false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Anim* f = AsAnim(c.digitsFont ? digits : font);
        EXPECT_EQ(DR_FontStringWidth(f, 0, c.text, c.spacing, c.flags, c.sx), c.width);
    }
}

TEST_F(FontTest, GlyphsLandAtTheirAdvancesAndCentringCountsOnlyGlyphs) {
    Screen(40, 4);
    // "AB" proportional at x 1: 'A' (value 6) over 1 .. 5, 'B' (value 7) from 1 + 5 + 1.
    DR_DrawFont(AsAnim(font), 0, "AB", 1, 0, 1, FONT_PROPORTIONAL, 0, 0);
    EXPECT_EQ(Row(0, 16), ".66666.7777777..");
    // Digits "1 2" centred on 10 with spacing 3: only the two digits count (6 / 2), the blank advances 3.
    DR_DrawFont(AsAnim(digits), 0, "1 2", 10, 1, 3, FONT_DIGITS | FONT_CENTRED, 0, 0);
    EXPECT_EQ(Row(1, 16), ".......2.....3..");
    // Without a glyph nothing is drawn and the spacing is still advanced.
    DR_DrawFont(AsAnim(font), 0, "~A", 0, 2, 8, 0, 0, 0);
    EXPECT_EQ(Row(2, 16), "........66666...");
    EXPECT_EQ(cinder::FatalMessage([&] { DR_DrawFont(AsAnim(font), 0, nullptr, 0, 0, 8, 0, 0, 0); }),
              "DR_DrawFont:  NULL string\n");
    EXPECT_EQ(cinder::FatalMessage([&] { DR_FontStringWidth(AsAnim(font), 0, nullptr, 8, 0, 0); }),
              "DR_DrawFont:  NULL string\n");
    // A missing font is fatal at its first glyph, naming this module.
    std::string noFont = cinder::FatalMessage([] { DR_DrawFont(nullptr, 0, "A", 0, 0, 8, 0, 0, 0); });
    EXPECT_EQ(noFont.rfind("DR_PtrFromAnimIndex:  anim == NULL from dr_draw.cpp(", 0), 0u) << noFont;
    EXPECT_TRUE(PaddingClean());
}

TEST_F(FontTest, FlagsChooseTheMemberThatDrawsEachGlyph) {
    using drtest::TransEntry;
    struct Case {
        const char* name;
        u32 flags;
        u8 pixel;   // glyph 'A' (texel 6) over destination 2, colour 9
    };
    const u32 c9 = FontColour(9);
    const Case cases[] = {
        {"plain", 0, 6},
        {"T150", FONT_T150, TransEntry(6, 2)},
        {"T100", FONT_T100, TransEntry(2, 6)},
        {"64 wins over 128", FONT_T150 | FONT_T100, TransEntry(6, 2)},
        {"one colour", FONT_ONECOLOUR | c9, 9},
        {"one colour T150", FONT_ONECOLOUR | FONT_T150 | c9, TransEntry(9, 2)},
        {"one colour T100 on screen blends as T150", FONT_ONECOLOUR | FONT_T100 | c9, TransEntry(9, 2)},
        {"virtual one colour T100 remaps", FONT_VIRTUAL | FONT_ONECOLOUR | FONT_T100 | c9, TransEntry(2, 9)},
        {"virtual scaled one colour T100", FONT_VIRTUAL | FONT_SCALED | FONT_ONECOLOUR | FONT_T100 | c9,
         TransEntry(2, 9)},
        {"scaled on screen ignores 32, 64 and 128", FONT_SCALED | FONT_ONECOLOUR | FONT_T150 | c9, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen(320, 200, 2);
        DR_DrawFont(AsAnim(font), 0, "A", 0, 0, 8, c.flags, 1.0f, 1.0f);
        EXPECT_EQ(At(0, 0), c.pixel);
        EXPECT_EQ(At(5, 0), 2);
    }
}

TEST_F(FontTest, TheShadowIsDrawnFirstTwoPixelsDownRightInColourOne) {
    Screen(16, 8);
    DR_DrawFont(AsAnim(font), 0, "A", 3, 1, 8, FONT_SHADOW, 0, 0);
    // One colour 1 in the 150 order over 0: T[1 * 256 + 0].
    EXPECT_EQ(At(5, 3), drtest::TransEntry(1, 0));
    EXPECT_EQ(At(9, 3), drtest::TransEntry(1, 0));
    EXPECT_EQ(Row(1), "...66666........");
    // The shadow's own colour bit is kept: colour 4 becomes 5.
    Screen(16, 8);
    DR_DrawFont(AsAnim(font), 0, "A", 0, 0, 8, FONT_SHADOW | FONT_ONECOLOUR | FontColour(4), 0, 0);
    EXPECT_EQ(At(2, 2), drtest::TransEntry(5, 0));
    EXPECT_EQ(At(0, 0), 4);
}

TEST_F(FontTest, SingleCharactersAndTheFixedFlagForms) {
    Screen(320, 200);
    DR_DrawAnimFrame(AsAnim(font), 0, 'B', 2, 0);
    EXPECT_EQ(Row(0, 10), "..7777777.");
    DR_DrawAnimFrameAt(AsAnim(font), 0, "AA", 0, 1, 6);
    EXPECT_EQ(Row(1, 12), "66666.66666.");
    DR_DrawFontPropCentred(AsAnim(font), 0, "AA", 20, 2, 1);
    EXPECT_EQ(Row(2, 32), "..............66666.66666.......");
}

// ---- Rectangles -------------------------------------------------------------------------------------

TEST_F(FontTest, RectanglesKeepTheirOwnEdges) {
    // In 640 x 480 the whole virtual screen: DR_FillRect leaves the bottom row, DR_FadeRect does not.
    Screen(640, 480);
    DR_FillRect(0, 0, 320, 200, 3);
    EXPECT_EQ(Count(0, 3), 640);
    EXPECT_EQ(Count(478, 3), 640);
    EXPECT_EQ(Count(479, 3), 0);
    Screen(640, 480, 2);
    DR_FadeRect(320, 200, 0, 0, 9);   // corners in any order
    EXPECT_EQ(Count(0, drtest::TransEntry(9, 2)), 640);
    EXPECT_EQ(Count(479, drtest::TransEntry(9, 2)), 640);
    EXPECT_TRUE(PaddingClean(2));
    // DR_GraphBar in pixels: rows y1 .. y2 - 1, columns x1 .. x2 - 1, never the last column.
    Screen(16, 8);
    DR_GraphBar(6, 3, 2, 1, 5);
    DR_GraphBar(12, 6, 40, 20, 7);
    EXPECT_EQ(Row(0), "................");
    EXPECT_EQ(Row(1), "..5555..........");
    EXPECT_EQ(Row(2), "..5555..........");
    EXPECT_EQ(Row(3), "................");
    EXPECT_EQ(Row(6), "............777.");
    EXPECT_EQ(Row(7), "................");
    // Only the low byte of the colour fills; off screen nothing.
    Screen(320, 200);
    DR_FillRect(10, 10, 12, 11, 0x105);
    DR_FillRect(-50, -50, -10, -10, 5);
    DR_FillRect(400, 0, 500, 10, 5);
    EXPECT_EQ(Row(10, 14), "..........55..");
    EXPECT_EQ(Count(0, 0), 320);
}

// ---- Lines ------------------------------------------------------------------------------------------

TEST_F(FontTest, ScreenLinesDrawTheirPinnedEnds) {
    Screen(32, 32);
    DR_HLine(10, 20, 4, 5);   // columns 10 .. 19
    DR_HLine(20, 10, 5, 6);   // either order
    DR_VLine(2, 10, 20, 7);   // rows 10 .. 20
    DR_HLine(-5, 100, 100, 8);   // clamped: the last row, columns 0 .. 30
    EXPECT_EQ(Row(4), "..........5555555555............");
    EXPECT_EQ(Row(5), "..........6666666666............");
    EXPECT_EQ(Row(31), "8888888888888888888888888888888.");
    for (i32 y = 0; y < 31; y++) EXPECT_EQ(At(2, y), y >= 10 && y <= 20 ? 7 : 0) << y;
    EXPECT_TRUE(PaddingClean());
}

TEST_F(FontTest, AutomapLinesUseAPenOfOneVirtualPixel) {
    Screen(320, 200);
    DR_AutomapLine(0, 0, 3, 3, 5);
    DR_AutomapLine(10, 1, 4, 2, 6);   // x leads, right to left
    EXPECT_EQ(Row(0, 12), "5...........");
    EXPECT_EQ(Row(1, 12), ".5......666.");
    EXPECT_EQ(Row(2, 12), "..5.6666....");
    EXPECT_EQ(Row(3, 12), "...5........");
    Screen(640, 400);
    DR_AutomapLine(0, 0, 2, 0, 5);
    EXPECT_EQ(Row(0, 8), "555555..");
    EXPECT_EQ(Row(1, 8), "555555..");
    EXPECT_EQ(Row(2, 8), "........");
    // A pen of 2.4 pixels is 3 wide.
    Screen(768, 480);
    DR_AutomapLine(0, 0, 0, 0, 5);
    EXPECT_EQ(Row(0, 5), "555..");
    EXPECT_EQ(Row(2, 5), "555..");
    EXPECT_EQ(Row(3, 5), ".....");
}

TEST_F(FontTest, DashesFollowTheirPhase) {
    struct Case {
        f32 phase;
        i32 cB;
        const char* row;   // columns 0 .. 11 of a line from (0, 5) to (10, 5), dashes of 3
    };
    const Case cases[] = {
        {0, 0, "7777..7777.."},   // cA on 0 .. 3 and 6 .. 9, cB (left out) on 3 .. 6 and 9 .. 10
        {0, 9, "77799977799."},    // cB over the shared end points
        {4, 0, "..7777..777."},   // starts with a cB dash of 2
        {-2, 0, "777777..777."},  // the remainder keeps its sign: -2 is within lenA, a cA dash of 5
        {6, 0, "7777..7777.."},   // a whole period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        Screen(320, 200);
        DR_DashedLine(0, 5, 10, 5, 7, c.cB, 3, 3, c.phase);
        EXPECT_EQ(Row(5, 12), c.row);
    }
    // A period of 0 or less, a negative length, a phase that is no number, or a line under 1 long: nothing.
    Screen(320, 200);
    DR_DashedLine(0, 5, 10, 5, 7, 9, 0, 0, 0);
    DR_DashedLine(0, 5, 10, 5, 7, 9, 3, -5, 0);
    DR_DashedLine(0, 5, 10, 5, 7, 9, -3, 4, 0);
    DR_DashedLine(0, 5, 10, 5, 7, 9, 3, 3, NAN);
    DR_DashedLine(0, 5, 10, 5, 7, 9, 3, 3, INFINITY);
    DR_DashedLine(0, 5, 0.5f, 5, 7, 9, 3, 3, 0);
    EXPECT_EQ(Count(5, 0), 320);
    // Lengths too small to advance end the line instead of hanging.
    DR_DashedLine(0, 5, 10, 5, 7, 0, 1e-7f, 1e-7f, 0);
}

}  // namespace
