// 2D pictures in software: placement, clipping, the blend and colour rules, the scaled loops' edges,
// frame lookup and the sprite file check.
#include <cmath>
#include <functional>
#include "core/zone.h"
#include "tests/render/dr_frame.h"

namespace {

using drtest::AsPic;
using drtest::MakePic;

// Each test sets up a small indexed screen, draws a picture built in memory by MakePic and reads
// pixels back with Row, At and Count. In the expected rows a digit is a texel value and a dot an
// untouched pixel of the zero background. PaddingClean is asked as well, because a write outside
// the screen's own pixels would not show in the rows compared.
class PicTest : public drtest::FrameTest {};

// A 2 x 2 picture: 1 2 / 3 4.
const std::vector<u8> kQuad = {1, 2, 3, 4};

// Texel 1 lands at the given position less the hot spot: position 2,1 with hot spot 1,1 puts it at
// column 1, row 0, hence ".12.." in the first row. DR_DrawPic and DR_DrawPic4 take 320x200 units,
// so at 640x400 a texel covers 2 x 2 pixels; DR_DrawPic2 and DR_DrawPic3 take screen pixels.
TEST_F(PicTest, PlacementSubtractsTheHotSpotScalesVirtualUnitsAndSkipsWhatIsOffScreen) {
    struct Case {
        const char* name;
        i32 width, height;
        std::function<void(const Pic*)> draw;
        i32 hotx, hoty;
        // Only the listed rows and their first five columns are compared. A closing row of dots
        // checks that the picture ends where it should.
        std::vector<std::string> rows;   // the first rows, their first columns
    };
    // The clipped cases fix which texels survive. At x = -1 column 0 of the picture is cut and
    // texels 2 and 4 land in screen column 0; at x = -2 the right edge is at 0, which is
    // exclusive, so nothing shows.
    const Case cases[] = {
        {"at its hot spot, top-left texel at 0,0", 16, 8, [](const Pic* p) { DR_DrawPic2(p, 0, 0, 1, 1); }, 1, 1,
         {"12...", "34...", "....."}},
        {"640x400 doubles", 640, 400, [](const Pic* p) { DR_DrawPic(p, 0, 0, 0, 0); }, 0, 0,
         {"1122.", "1122.", "3344.", "3344.", "....."}},
        {"ends at the left edge (X1 = 0)", 16, 8, [](const Pic* p) { DR_DrawPic2(p, 0, 0, -2, 0); }, 0, 0,
         {".....", "....."}},
        {"clipped left", 16, 8, [](const Pic* p) { DR_DrawPic2(p, 0, 0, -1, 0); }, 0, 0, {"2....", "4...."}},
        {"clipped at the top", 16, 8, [](const Pic* p) { DR_DrawPic2(p, 0, 0, 0, -1); }, 0, 0, {"34...", "....."}},
        {"virtual hot spot at 320x200", 320, 200, [](const Pic* p) { DR_DrawPic(p, 0, 0, 2, 1); }, 1, 1,
         {".12..", ".34..", "....."}},
        {"explicit scale on screen", 16, 8, [](const Pic* p) { DR_DrawPic3(p, 0, 0, 1, 0, 2.0f, 1.0f); }, 0, 0,
         {".1122", ".3344", "....."}},
        {"virtual with extra scale", 320, 200, [](const Pic* p) { DR_DrawPic4(p, 0, 0, 0, 0, 1.0f, 2.0f); }, 0, 0,
         {"12...", "12...", "34...", "34...", "....."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case keeps the pixels of the case before out of the comparison.
        Screen(c.width, c.height);
        std::vector<u8> pic = MakePic(2, 2, c.hotx, c.hoty, kQuad);
        c.draw(AsPic(pic));
        for (size_t y = 0; y < c.rows.size(); y++) EXPECT_EQ(Row((i32)y, 5), c.rows[y]) << "row " << y;
        EXPECT_TRUE(PaddingClean());
    }
}

// The picture is 2 x 2 at 15,6 on a 16 x 8 screen: column 15 is the last, so texels 2 and 4 are
// cut, while rows 6 and 7 both fit. The first draw relies on the fixture's own starting screen.
TEST_F(PicTest, APictureStartingAtTheLastColumnDrawsThatColumnOnly) {
    std::vector<u8> pic = MakePic(2, 2, 0, 0, kQuad);
    DR_DrawPic2(AsPic(pic), 0, 0, 15, 6);
    EXPECT_EQ(Row(6), "...............1");
    EXPECT_EQ(Row(7), "...............3");
    EXPECT_TRUE(PaddingClean());
    // Below the screen, right of it, or clipped to nothing across the bottom: nothing at all.
    Screen(16, 8);
    // Columns run 0 to 15 and rows 0 to 7, so x = 16 and y = 8 are the first positions wholly
    // outside.
    DR_DrawPic2(AsPic(pic), 0, 0, 16, 0);
    DR_DrawPic2(AsPic(pic), 0, 0, 0, 8);
    // Two rows starting at -2 end at row 0, which is exclusive, whatever the scale from virtual
    // units.
    DR_DrawPic(AsPic(pic), 0, 0, 0, -2);
    for (i32 y = 0; y < 8; y++) EXPECT_EQ(Count(y, 0), 16);
}

TEST_F(PicTest, EveryMemberAppliesItsRuleAndLeavesTexelZeroAloneExceptTheOpaqueOne) {
    // Texel s = 5 over destination d = 2 with colour c = 9; T[r * 256 + col] = r * 16 + col.
    using drtest::TransEntry;
    // The table entry tells the order of the lookup. Texel 5 over pixel 2 gives 5 * 16 + 2 = 82
    // when the texel picks the table row, and 2 * 16 + 5 = 37 when the pixel does. In the coloured
    // members 9 takes the place of the texel's value, but texel 0 still leaves the pixel alone.
    struct Case {
        const char* name;
        std::function<void(const Pic*)> draw;
        u8 drawn;   // the pixel after drawing s over d
        u8 zero;    // the pixel after drawing texel 0 over d
    };
    const Case cases[] = {
        {"DR_DrawPic", [](const Pic* p) { DR_DrawPic(p, 0, 0, 0, 0); }, 5, 2},
        {"DR_DrawPic2", [](const Pic* p) { DR_DrawPic2(p, 0, 0, 0, 0); }, 5, 2},
        {"DR_DrawPicOpaque", [](const Pic* p) { DR_DrawPicOpaque(p, 0, 0, 0, 0); }, 5, 0},
        {"DR_DrawPic3", [](const Pic* p) { DR_DrawPic3(p, 0, 0, 0, 0, 1, 1); }, 5, 2},
        {"DR_DrawPic4", [](const Pic* p) { DR_DrawPic4(p, 0, 0, 0, 0, 1, 1); }, 5, 2},
        {"DR_DrawPicT150", [](const Pic* p) { DR_DrawPicT150(p, 0, 0, 0, 0); }, TransEntry(5, 2), 2},
        {"DR_DrawPicT150b", [](const Pic* p) { DR_DrawPicT150b(p, 0, 0, 0, 0, 1, 1); }, TransEntry(5, 2), 2},
        {"DR_DrawPicT150c", [](const Pic* p) { DR_DrawPicT150c(p, 0, 0, 0, 0); }, TransEntry(5, 2), 2},
        {"DR_DrawPicT100", [](const Pic* p) { DR_DrawPicT100(p, 0, 0, 0, 0); }, TransEntry(2, 5), 2},
        {"DR_DrawPicT100b", [](const Pic* p) { DR_DrawPicT100b(p, 0, 0, 0, 0, 1, 1); }, TransEntry(2, 5), 2},
        {"DR_DrawPicT100c", [](const Pic* p) { DR_DrawPicT100c(p, 0, 0, 0, 0); }, TransEntry(2, 5), 2},
        {"DR_DrawPicLit", [](const Pic* p) { DR_DrawPicLit(p, 0, 0, 9, 0, 0); }, 9, 2},
        {"DR_DrawPicLitT150", [](const Pic* p) { DR_DrawPicLitT150(p, 0, 0, 9, 0, 0); }, TransEntry(9, 2), 2},
        {"DR_DrawPicLit2", [](const Pic* p) { DR_DrawPicLit2(p, 0, 0, 0, 0, 9); }, 9, 2},
        {"DR_DrawPicLit3", [](const Pic* p) { DR_DrawPicLit3(p, 0, 0, 0, 0, 9); }, TransEntry(9, 2), 2},
        {"DR_DrawPicRemap", [](const Pic* p) { DR_DrawPicRemap(p, 0, 0, 0, 0, 9); }, TransEntry(2, 9), 2},
        {"DR_DrawPicLit4", [](const Pic* p) { DR_DrawPicLit4(p, 0, 0, 0, 0, 1, 1, 9); }, 9, 2},
        {"DR_DrawPicLitT150b", [](const Pic* p) { DR_DrawPicLitT150b(p, 0, 0, 0, 0, 1, 1, 9); }, TransEntry(9, 2), 2},
        {"DR_DrawPicLitT100b", [](const Pic* p) { DR_DrawPicLitT100b(p, 0, 0, 0, 0, 1, 1, 9); }, TransEntry(2, 9), 2},
    };
    Screen(320, 200);   // virtual and screen placement agree
    // One picture covers both columns of the table: texel 5 at column 0 and texel 0 at column 1.
    std::vector<u8> pic = MakePic(2, 1, 0, 0, {5, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument fills the screen with d = 2, so an untouched pixel reads 2 and an
        // opaque zero can be told from a skipped one.
        Screen(320, 200, 2);
        c.draw(AsPic(pic));
        EXPECT_EQ(At(0, 0), c.drawn);
        EXPECT_EQ(At(1, 0), c.zero);
        // The neighbours to the right and below must keep d, which shows that the picture covered
        // 2 x 1 pixels and no more.
        EXPECT_EQ(At(2, 0), 2);
        EXPECT_EQ(At(0, 1), 2);
        EXPECT_TRUE(PaddingClean(2));
    }
}

TEST_F(PicTest, ScaledLoopsNeverReadPastTheLastColumnOrRow) {
    // Clipped by 7 pixels at scale 2, the first column rounds to 4 (3.5 to even): held at column 3.
    std::vector<u8> wide = MakePic(4, 1, 0, 0, {1, 2, 3, 4});
    // Four texels at scale 2 span 8 pixels, from -7 up to but not including 1, so one pixel is
    // visible. Texel 4 there is the last column; index 4 would be one past it.
    DR_DrawPic3(AsPic(wide), 0, 0, -7, 0, 2.0f, 1.0f);
    EXPECT_EQ(Row(0, 3), "4..");
    // The same rounding for rows: 7 / 2 = 3.5 goes to row 4 and must be held at row 3.
    std::vector<u8> tall = MakePic(1, 4, 0, 0, {1, 2, 3, 4});
    Screen(16, 8);
    DR_DrawPic3(AsPic(tall), 0, 0, 0, -7, 1.0f, 2.0f);
    EXPECT_EQ(Row(0, 2), "4.");
    // A scale of zero, a negative one or no number draws nothing.
    Screen(16, 8);
    DR_DrawPic3(AsPic(wide), 0, 0, 2, 2, 0.0f, 1.0f);
    DR_DrawPic3(AsPic(wide), 0, 0, 8, 2, -1.0f, 1.0f);
    // NAN compares false with everything, so a plain test for a scale of zero or less would let it
    // through.
    DR_DrawPic3(AsPic(wide), 0, 0, 2, 2, NAN, 1.0f);
    for (i32 y = 0; y < 8; y++) EXPECT_EQ(Count(y, 0), 16);
}

// The bounds are fractions of the picture's size. The four quadrants hold 1, 2, 3 and 4, so one
// row of the screen tells which part was drawn. From 0.5 of 4 rows the band starts at row 2, and
// it stays at screen row 2 instead of moving up; an end of 2.0 is held at the picture's end.
TEST_F(PicTest, BandsOfRowsAndColumnsDrawOnlyTheirPart) {
    Screen(320, 200);
    std::vector<u8> pic = MakePic(4, 4, 0, 0, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4});
    DR_DrawPicRows(AsPic(pic), 0, 0, 0, 0, 0.5f, 2.0f);
    EXPECT_EQ(Row(0, 5), ".....");
    EXPECT_EQ(Row(2, 5), "3344.");
    EXPECT_EQ(Row(3, 5), "3344.");
    Screen(320, 200);
    // A start of -1.0 is held at column 0, and 0.5 of 4 columns ends the band before column 2.
    DR_DrawPicColumns(AsPic(pic), 0, 0, 0, 0, -1.0f, 0.5f);
    EXPECT_EQ(Row(0, 5), "11...");
    EXPECT_EQ(Row(3, 5), "33...");
    Screen(320, 200);
    // A band whose start lies beyond its end is empty.
    DR_DrawPicRows(AsPic(pic), 0, 0, 0, 0, 0.7f, 0.2f);
    for (i32 y = 0; y < 4; y++) EXPECT_EQ(Count(y, 0), 320);
}

// The row table exists but its eight pointers are null, so a drawer that skipped the check would
// write through a null row.
TEST_F(PicTest, NothingIsWrittenWithoutAFrame) {
    std::vector<u8> pic = MakePic(2, 2, 0, 0, kQuad);
    std::vector<u8*> none(8, nullptr);
    vid_ScreenOffset = none.data();
    DR_DrawPic2(AsPic(pic), 0, 0, 0, 0);
    DR_FillRect(0, 0, 320, 200, 3);
    DR_HLine(0, 5, 1, 3);
    DR_AutomapLine(0, 0, 10, 10, 3);
    // The real rows go back before the test returns, since the global would otherwise point into a
    // vector that is gone.
    vid_ScreenOffset = rows.data();
    EXPECT_EQ(Count(0, 0), 16);
}

// The first texel identifies the frame: 7 for frame 0, 8 for frame 1. One past the last index, a
// negative index and a huge one must all give frame 0.
TEST_F(PicTest, FrameLookupFallsBackToFrameZeroAndANullAnimIsFatal) {
    std::vector<u8> anim = drtest::MakeAnim({{1, 1, 0, 0, {7}}, {2, 1, 0, 0, {8, 9}}});
    const Anim* a = drtest::AsAnim(anim);
    EXPECT_EQ(PicTexels(DR_PIC(a, 1))[0], 8);
    for (i32 index : {2, -1, 1000000})
        EXPECT_EQ(PicTexels(DR_PIC(a, index))[0], 7) << index;
    // The file name and line number passed in come back in the message, so the error points at the
    // caller.
    std::string message = cinder::FatalMessage([] { DR_PtrFromAnimIndex("menu.cpp", 42, nullptr, 0); });
    EXPECT_EQ(message, "DR_PtrFromAnimIndex:  anim == NULL from menu.cpp(42)\n");
}

TEST_F(PicTest, WaveCopyBendsRowsAndRefusesADestinationTooSmall) {
    // Eight header bytes come before the texels: width, height and the two hot spot values, two
    // bytes each.
    std::vector<u8> src = MakePic(2, 4, 1, 3, {1, 1, 2, 2, 3, 3, 4, 4});
    // Filled with 0xEE so that the columns beside each bent row are seen to be written as 0 and
    // not just left.
    std::vector<u8> dst(8 + 4 * 4, 0xEE);
    // Amplitude 1, wavelength 4, phase 0: offsets 1 + round(sin(0, 90, 180, 270 degrees)) = 1, 2, 1, 0.
    DrWave wave{AsPic(src), (Pic*)dst.data(), 16, 1.0f, 4.0f, 0.0f};
    ASSERT_EQ(DR_WavePic(&wave), 1);
    const Pic* out = AsPic(dst);
    EXPECT_EQ(out->width, 4);
    EXPECT_EQ(out->height, 4);
    EXPECT_EQ(out->hotx, 2);
    EXPECT_EQ(out->hoty, 3);
    EXPECT_EQ(std::vector<u8>(dst.begin() + 8, dst.end()),
              (std::vector<u8>{0, 1, 1, 0, 0, 0, 2, 2, 0, 3, 3, 0, 4, 4, 0, 0}));
    // A destination of 15 texels cannot hold 4 x 4: nothing is touched.
    std::vector<u8> small(8 + 15, 0xEE);
    DrWave tooSmall{AsPic(src), (Pic*)small.data(), 15, 1.0f, 4.0f, 0.0f};
    EXPECT_EQ(DR_WavePic(&tooSmall), 0);
    // The header bytes are compared too, so the refusal has to come before the width and height
    // are written.
    EXPECT_EQ(small, std::vector<u8>(8 + 15, 0xEE));
    // Rounding that would push a row past either side keeps it inside: amplitude 1.5 rounds to 2.
    std::vector<u8> roomy(8 + 5 * 4, 0);
    // The width is 2 + 2 * 1.5 = 5. Row 1 has the peak of the wave: 2 + 2 = 4 would put its second
    // texel at column 5, outside the row, so it starts at column 3.
    DrWave round{AsPic(src), (Pic*)roomy.data(), 20, 1.5f, 4.0f, 0.0f};
    ASSERT_EQ(DR_WavePic(&round), 1);
    EXPECT_EQ(AsPic(roomy)->width, 5);
    EXPECT_EQ(roomy[8 + 5 + 3], 2);   // row 1 would start at column 4; it ends at the last column
    EXPECT_EQ(roomy[8 + 5 + 4], 2);
}

// ---- The sprite file check ------------------------------------------------------------------------

std::vector<u8> Bytes(std::initializer_list<i32> words) {
    ByteWriter w;
    // Each value becomes four bytes, so Bytes({1, 8, 0x00010001}) is a count, one table entry and
    // only half of the 8-byte header.
    for (i32 v : words) BW_I32(&w, v);
    return w.data;
}

// The data is a count, a table with one 4-byte offset per frame, then frames of an 8-byte header
// and their texels. The reason text is compared exactly, so a case must fail at its own check and
// not at an earlier or later one.
TEST(SpriteCheck, RefusesWhatADrawCouldNotTrust) {
    struct Case {
        const char* name;
        std::vector<u8> data;
        const char* why;   // null: accepted
    };
    std::vector<u8> good = drtest::MakeAnim({{2, 2, 0, 0, {1, 2, 3, 4}}, {0, 0, 0, 0, {}}});
    // Frame 1 is empty, so its header ends the data. Losing 5 of those 8 bytes leaves frame 0
    // whole, and the refusal names frame 1.
    std::vector<u8> shortTexels(good.begin(), good.end() - 5);   // frame 0's texels reach into frame 1
    std::vector<u8> negative = drtest::MakeAnim({{1, 1, 0, 0, {1}}});
    // With one frame the header starts at 4 + 4 = 8, and the height is its second 16-bit value.
    negative[8 + 2] = 0xFF, negative[8 + 3] = 0xFF;                // height -1
    std::vector<u8> hotNegative = drtest::MakeAnim({{1, 1, -3, -4, {1}}});
    // A count of 3 needs 4 + 3 * 4 = 16 bytes before the first frame, and only 12 are there. The
    // huge count guards the arithmetic: (0x7FFFFFFF + 1) * 4 is 2 to the power 33, which a 32-bit
    // sum would turn into 0 and accept.
    const Case cases[] = {
        {"two frames, one empty", good, nullptr},
        {"a negative hot spot", hotNegative, nullptr},
        {"empty", {}, "short read"},
        {"count only, zero", Bytes({0}), "no frames"},
        {"negative count", Bytes({-1}), "no frames"},
        {"table past the end", Bytes({3, 12, 12}), "frame table past the end"},
        {"offset past the end", Bytes({1, 4000}), "frame 0: header past the end"},
        {"header cut short", Bytes({1, 8, 0x00010001}), "frame 0: header past the end"},
        {"texels past the end", shortTexels, "frame 1: header past the end"},
        {"negative height", negative, "frame 0: negative size"},
        {"huge count", Bytes({0x7FFFFFFF, 8}), "frame table past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a text that is not null proves that acceptance sets the reason to null.
        const char* why = "unset";
        EXPECT_EQ(DR_CheckAnim(c.data.data(), (u32)c.data.size(), &why), c.why == nullptr);
        if (c.why) EXPECT_STREQ(why, c.why);
        else EXPECT_EQ(why, nullptr);
    }
    // Texels one short of a frame of 2 x 2.
    std::vector<u8> cut = drtest::MakeAnim({{2, 2, 0, 0, {1, 2, 3, 4}}});
    // One byte less leaves three of the four texels, the smallest cut that must be refused.
    cut.pop_back();
    const char* why = nullptr;
    EXPECT_FALSE(DR_CheckAnim(cut.data(), (u32)cut.size(), &why));
    EXPECT_STREQ(why, "frame 0: texels past the end");
}

TEST(SpriteCheck, ARefusedResourceBecomesOneEmptyFrameAndOthersAreLeftAlone) {
    cinder::StartCore();
    void* data = nullptr;
    // The block comes from the memory manager under the tag later given to the check, which may
    // put another block in its place through the pointer's address.
    MM_TagMalloc(6, TAG_CACHE, &data, "SPRITES\\BAD.SFD");
    memcpy(data, "sprite", 6);
    i32 size = 6;
    // The capture keeps the refusal's log line out of the test output; the text itself is dropped
    // here.
    testing::internal::CaptureStderr();
    DR_CheckSpriteResource("SPRITES\\BAD.SFD", &data, &size, TAG_CACHE);
    testing::internal::GetCapturedStderr();
    // One empty frame takes 16 bytes: 4 for the count, 4 for its offset and 8 for its header, with
    // no texels.
    ASSERT_EQ(size, 16);
    EXPECT_TRUE(DR_CheckAnim(data, (u32)size, nullptr));
    const Pic* frame = DR_PIC(data, 0);
    EXPECT_EQ(frame->width, 0);
    EXPECT_EQ(frame->height, 0);
    MM_Free(data);
    // Other resources are not sprite files.
    char text[] = "sprite";
    void* other = text;
    i32 otherSize = 6;
    DR_CheckSpriteResource("TEXT\\MENU.TXT", &other, &otherSize, TAG_CACHE);
    EXPECT_EQ(other, (void*)text);
    EXPECT_EQ(otherSize, 6);
}

}  // namespace
