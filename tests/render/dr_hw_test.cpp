// The Direct3D members against a recording fake of the VD_ glue: texture keys, wide halves, clipped
// texture windows, colours and blending, flat fills and lines.
#include <functional>
#include "tests/render/dr_frame.h"

namespace {

using drtest::AsPic;
using drtest::MakePic;
using drtest::RecordingGlue;

// Each test draws through the public members with Direct3D switched on, then reads back the
// ordered list of glue calls the fake recorded, so no device is needed. Cached keys outlive a
// clear of that list and are only reset between tests, so a key used twice in one test is uploaded
// once. Row 0 of the software frame must still be all 0 at the end, which is how a fall back to
// software drawing is noticed.
class HwTest : public drtest::HardwareTest {
protected:
    // Texels run 1 .. 251 and repeat, so none is 0. The odd period makes rows of a 300-wide
    // picture start differently (1, then 50), so a wrong row or column offset shows up.
    static std::vector<u8> Ramp(i32 width, i32 height) {
        std::vector<u8> t((size_t)width * height);
        for (size_t i = 0; i < t.size(); i++) t[i] = (u8)(i % 251 + 1);
        return t;
    }
};

// One expected vertex: position in pixels from the screen's centre, and its place in the texture.
struct Corner {
    f32 sx, sy, tu, tv;
};

// Corners go top left, top right, bottom right, bottom left, and all four must share one colour
// and rhw. Depth is pinned to 0, so quads drawn with another sz need their own checks. A wrong
// vertex count ends only this helper, not the calling test.
void ExpectQuad(const drtest::GlueCall& c, const Corner (&corners)[4], u32 colour, f32 rhw) {
    ASSERT_EQ(c.vertices.size(), 4u);
    for (i32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const VidTLVertex& v = c.vertices[i];
        EXPECT_FLOAT_EQ(v.sx, corners[i].sx);
        EXPECT_FLOAT_EQ(v.sy, corners[i].sy);
        EXPECT_FLOAT_EQ(v.tu, corners[i].tu);
        EXPECT_FLOAT_EQ(v.tv, corners[i].tv);
        EXPECT_EQ(v.color, colour);
        EXPECT_EQ(v.specular, 0u);
        EXPECT_FLOAT_EQ(v.rhw, rhw);
        EXPECT_FLOAT_EQ(v.sz, 0);
    }
}

TEST_F(HwTest, APictureIsCachedOnceUnderItsKeyAndDrawnAsOneCentreRelativeQuad) {
    std::vector<u8> pic = MakePic(4, 2, 0, 0, Ramp(4, 2));
    DR_DrawPic2(AsPic(pic), 7, 3, 2, 1);
    EXPECT_EQ(RecordingGlue::Ops(), "find cache tex");
    const drtest::GlueCall& cache = RecordingGlue::Last("cache");
    EXPECT_EQ(cache.key1, 7u);
    EXPECT_EQ(cache.key2, 3u);
    EXPECT_EQ(cache.width, 4);
    EXPECT_EQ(cache.height, 2);
    EXPECT_EQ(cache.pixels, Ramp(4, 2));
    // Pixels 2 .. 6 x 1 .. 3 on a 16 x 8 screen whose centre is (8, 4); the texture window moved by half
    // a pixel (1/8 of it across, 1/4 down), so that each pixel samples the texel under its middle.
    ExpectQuad(RecordingGlue::Last("tex"),
               {{-6, -3, 0.125f, 0.25f}, {-2, -3, 1.125f, 0.25f}, {-2, -1, 1.125f, 1.25f}, {-6, -1, 0.125f, 1.25f}},
               Colour(255, 255), 0.05f);
    // Only the calls are forgotten here, not the cached key, so the second draw must find it and
    // skip the upload.
    RecordingGlue::calls.clear();
    DR_DrawPic2(AsPic(pic), 7, 3, 2, 1);
    EXPECT_EQ(RecordingGlue::Ops(), "find tex");
}

TEST_F(HwTest, QuadsCrossingTheEdgesNarrowTheirTextureWindow) {
    std::vector<u8> pic = MakePic(10, 8, 0, 0, Ramp(10, 8));
    // X0 = 11, X1 = 21 on a 16-pixel screen: the quad ends at column 15 and tu1 is 1 - 5 / 10; the
    // bottom, exactly at the edge, also ends one row short with its whole texture.
    // (Each window then moves by half a pixel: half its width over the quad's pixels.)
    DR_DrawPic2(AsPic(pic), 1, 0, 11, 0);
    // The window is 0.5 wide over the 4 columns 11 .. 14, so half a pixel is 0.0625. Down, the
    // whole texture covers 7 rows.
    const f32 u = 0.5f * 0.5f / 4, v = 0.5f / 7;
    ExpectQuad(RecordingGlue::Last("tex"),
               {{3, -4, u, v}, {7, -4, 0.5f + u, v}, {7, 3, 0.5f + u, 1 + v}, {3, 3, u, 1 + v}}, Colour(255, 255),
               0.05f);
    // Five columns off the left and two rows off the top.
    DR_DrawPic2(AsPic(pic), 1, 0, -5, -2);
    // Half of the 10 columns and a quarter of the 8 rows are cut, leaving windows of 0.5 over 5
    // pixels and 0.75 over 6, so the shifts are 0.05 and 0.0625.
    const f32 u2 = 0.5f * 0.5f / 5, v2 = 0.75f * 0.5f / 6;
    ExpectQuad(RecordingGlue::Last("tex"),
               {{-8, -4, 0.5f + u2, 0.25f + v2}, {-3, -4, 1 + u2, 0.25f + v2}, {-3, 2, 1 + u2, 1 + v2},
                {-8, 2, 0.5f + u2, 1 + v2}},
               Colour(255, 255), 0.05f);
    // Less than a pixel across is not drawn.
    RecordingGlue::calls.clear();
    DR_HwQuad(3, 3.5f, 0, 4, 255, 255, 0.05f, 0);
    EXPECT_EQ(RecordingGlue::Ops(), "");
}

TEST_F(HwTest, WidePicturesGoAsTwoHalvesAndAnOddWidthKeepsItsLastColumn) {
    Screen(640, 480);
    for (i32 width : {300, 301}) {
        SCOPED_TRACE(width);
        RecordingGlue::calls.clear();
        std::vector<u8> texels = Ramp(width, 3);
        std::vector<u8> pic = MakePic(width, 3, 0, 0, texels);
        // The width doubles as the first key, because the halves of 300 stay cached while 301 is
        // drawn and a shared key would suppress its uploads.
        DR_DrawPic2(AsPic(pic), (u32)width, 2, 0, 0);
        EXPECT_EQ(RecordingGlue::Ops(), "find cache tex find cache tex");
        // With the order checked above, calls 1 and 4 are the uploads and 2 and 5 the quads of the
        // left and right halves.
        const drtest::GlueCall& left = RecordingGlue::calls[1];
        const drtest::GlueCall& right = RecordingGlue::calls[4];
        EXPECT_EQ(left.key2, 2u + DR_LEFTHALF_KEY);
        EXPECT_EQ(right.key2, 2u + DR_RIGHTHALF_KEY);
        EXPECT_EQ(left.width, 150);
        // The odd column goes to the right half: 301 splits into 150 and 151.
        EXPECT_EQ(right.width, width - 150);
        for (i32 y = 0; y < 3; y++) {
            EXPECT_EQ(left.pixels[(size_t)y * 150], texels[(size_t)y * width]);
            EXPECT_EQ(right.pixels[(size_t)y * right.width], texels[(size_t)y * width + 150]);
            EXPECT_EQ(right.pixels[(size_t)y * right.width + right.width - 1], texels[(size_t)y * width + width - 1]);
        }
        // The halves meet at (X0 + X1) >> 1.
        i32 xm = width >> 1;
        // The left quad's top right corner and the right quad's top left must coincide, at 150 -
        // 320 = -170 for both widths, or a gap or overlap would appear.
        EXPECT_FLOAT_EQ(RecordingGlue::calls[2].vertices[1].sx, (f32)(xm - 320));
        EXPECT_FLOAT_EQ(RecordingGlue::calls[5].vertices[0].sx, (f32)(xm - 320));
    }
}

TEST_F(HwTest, LightAndAlphaFollowTheMember) {
    Screen(320, 200);
    std::vector<u8> pic = MakePic(2, 2, 0, 0, Ramp(2, 2));
    struct Case {
        const char* name;
        std::function<void()> draw;
        const char* op;
        u32 colour;
    };
    const Pic* p = AsPic(pic);
    const Case cases[] = {
        {"T150", [&] { DR_DrawPicT150(p, 1, 1, 0, 0); }, "texblend", Colour(150, 255)},
        {"T100c", [&] { DR_DrawPicT100c(p, 1, 1, 0, 0); }, "texblend", Colour(100, 255)},
        {"lit", [&] { DR_DrawPicLit(p, 1, 1, 37, 0, 0); }, "tex", Colour(255, 37)},
        {"lit T150", [&] { DR_DrawPicLitT150(p, 1, 1, 37, 0, 0); }, "texblend", Colour(150, 37)},
        {"remap is opaque in hardware", [&] { DR_DrawPicRemap(p, 1, 1, 0, 0, 37); }, "tex", Colour(255, 37)},
        {"hardware-only T100", [&] { DR_HwPicT100(p, 1, 1, 0, 0, 0.05f, 0); }, "texblend", Colour(100, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a quad left by an earlier case with the same op could satisfy the lookup.
        RecordingGlue::calls.clear();
        c.draw();
        EXPECT_EQ(RecordingGlue::Last(c.op).vertices[0].color, c.colour);
    }
}

TEST_F(HwTest, HardwareOnlyMembersPassTheirDepthAndDrawNothingInSoftware) {
    std::vector<u8> pic = MakePic(2, 2, 1, 1, Ramp(2, 2));
    DR_HwPic(AsPic(pic), 4, 5, 8, 4, 0.25f, 0.75f);
    const drtest::GlueCall& quad = RecordingGlue::Last("tex");
    EXPECT_FLOAT_EQ(quad.vertices[0].rhw, 0.25f);
    EXPECT_FLOAT_EQ(quad.vertices[0].sz, 0.75f);
    // The hot spot is subtracted from the position: 8 - 1 = 7, which is -1 from the centre at 8.
    EXPECT_FLOAT_EQ(quad.vertices[0].sx, -1);
    // The same members must now make no glue call at all, not even a key lookup.
    vid_D3DActive = 0;
    RecordingGlue::calls.clear();
    DR_HwPic(AsPic(pic), 4, 5, 8, 4, 0.25f, 0.75f);
    DR_HwPicLitT150(AsPic(pic), 4, 5, 3, 8, 4, 0.25f, 0.75f);
    // A single frame is enough for a font here, since ' ' is its first glyph.
    std::vector<u8> font = drtest::MakeAnim({{2, 2, 0, 0, Ramp(2, 2)}});
    DR_DrawFontScaled(drtest::AsAnim(font), 4, "   ", 0, 0, 2, 0, 1, 0, 0.25f, 0.75f);
    EXPECT_EQ(RecordingGlue::Ops(), "");
    vid_D3DActive = 1;
    DR_DrawFontScaled(drtest::AsAnim(font), 4, " ", 0, 0, 2, FONT_ONECOLOUR | FONT_T100 | FontColour(12), 1, 0,
                      0.25f, 0.75f);
    // One colour takes precedence over the T100 order: the glyph blends at alpha 150, not 100, in
    // colour 12.
    EXPECT_EQ(RecordingGlue::Last("texblend").vertices[0].color, Colour(150, 12));
}

TEST_F(HwTest, RectanglesAndScreenLinesAreFlatQuads) {
    Screen(640, 480);
    // Virtual units double across and grow by 2.4 down, so 160 x 100 ends at the centre. The left
    // edge is clamped to 0, and only the low byte of 0x10A, 10, picks the colour.
    DR_FillRect(-10, 0, 160, 100, 0x10A);
    // This reference points into the recorded list, so it must be used before the next draw can
    // make that list grow and move.
    const drtest::GlueCall& fill = RecordingGlue::Last("flat");
    EXPECT_EQ(fill.blended, 0);
    ExpectQuad(fill, {{-320, -240, 0, 0}, {0, -240, 0, 0}, {0, 0, 0, 0}, {-320, 0, 0, 0}}, Colour(255, 10), 0.2f);
    DR_FadeRect(0, 0, 320, 200, 1);
    EXPECT_EQ(RecordingGlue::Last("flat").blended, 1);
    EXPECT_EQ(RecordingGlue::Last("flat").vertices[0].color, Colour(150, 1));
    // Line coordinates are real pixels, unlike the rectangles' above: the swapped ends give
    // columns 10 .. 19 of row 5, one pixel high.
    DR_HLine(20, 10, 5, 3);
    ExpectQuad(RecordingGlue::Last("flat"), {{-310, -235, 0, 0}, {-300, -235, 0, 0}, {-300, -234, 0, 0},
                                             {-310, -234, 0, 0}},
               Colour(255, 3), 0.2f);
}

TEST_F(HwTest, LinesAreTwoPixelBandsDrawnInBothWindingsAndTinyOnesAreSkipped) {
    Screen(320, 200);
    DR_HwLine(160, 160.3f, 100, 100, 5);   // 0.3 pixels: under the limit
    EXPECT_EQ(RecordingGlue::Ops(), "");
    DR_AutomapLine(0, 100, 10, 100, 5);
    ASSERT_EQ(RecordingGlue::Ops(), "flat flat");
    const drtest::GlueCall& front = RecordingGlue::calls[0];
    const drtest::GlueCall& back = RecordingGlue::calls[1];
    // Along x: the band lies 2 pixels toward negative y.
    EXPECT_FLOAT_EQ(front.vertices[0].sx, -160);
    EXPECT_FLOAT_EQ(front.vertices[1].sx, -150);
    EXPECT_FLOAT_EQ(front.vertices[2].sy, -2);
    EXPECT_FLOAT_EQ(front.vertices[3].sy, -2);
    for (i32 i = 0; i < 4; i++) {
        // The second quad holds the same corners in reverse order, so one of the two faces the
        // viewer whichever way the line runs.
        EXPECT_FLOAT_EQ(back.vertices[i].sx, front.vertices[3 - i].sx);
        EXPECT_FLOAT_EQ(back.vertices[i].sy, front.vertices[3 - i].sy);
        EXPECT_EQ(front.vertices[i].color, Colour(255, 5));
        EXPECT_FLOAT_EQ(front.vertices[i].rhw, 0.05f);
    }
    // Dashes of colour 0 are left out in hardware as well.
    RecordingGlue::calls.clear();
    // Over 10 pixels, colour 7 covers 0 .. 3 and 6 .. 9. Those two dashes, each in both windings,
    // make four quads.
    DR_DashedLine(0, 5, 10, 5, 7, 0, 3, 3, 0);
    EXPECT_EQ(RecordingGlue::Ops(), "flat flat flat flat");
}

}  // namespace
