// The first sample level in a Direct3D mode with each texture store of the virtual device (palette
// indices, 16 and 32 bits): lit and textured, close to the software picture in colour and shape, and
// the same after the device lost its surfaces.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#include "display/display.h"
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"
#include "tests/display/d3d_views.h"
#include "render/dr_draw.h"
#include "tests/render/dr_frame.h"

namespace cinder {
namespace {


// Writes a frame as PPM into CINDER_KEEP_VIEWS, for a look.
void Keep(const std::vector<u32>& f, i32 w, i32 h, const std::string& name) {
    const char* dir = getenv("CINDER_KEEP_VIEWS");
    if (!dir || f.size() != (size_t)w * h) return;
    FILE* out = fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
    if (!out) return;
    fprintf(out, "P6\n%d %d\n255\n", w, h);
    for (u32 p : f) {
        u8 rgb[3] = {(u8)(p >> 16), (u8)(p >> 8), (u8)p};
        fwrite(rgb, 1, 3, out);
    }
    fclose(out);
}

struct Likeness {
    f64 meanDifference;   // per channel, 0 .. 255
    f64 meanColor[2][3];  // of each frame
    f64 farPixels;        // share of pixels whose channels differ by more than 96
};

Likeness Compare(const std::vector<u32>& a, const std::vector<u32>& b) {
    Likeness l{};
    for (size_t i = 0; i < a.size(); i++) {
        i32 worst = 0;
        for (i32 c = 0; c < 3; c++) {
            i32 ca = (i32)(a[i] >> (16 - 8 * c)) & 255, cb = (i32)(b[i] >> (16 - 8 * c)) & 255;
            l.meanDifference += std::abs(ca - cb);
            l.meanColor[0][c] += ca;
            l.meanColor[1][c] += cb;
            worst = std::max(worst, std::abs(ca - cb));
        }
        if (worst > 96) l.farPixels++;
    }
    l.meanDifference /= 3.0 * (f64)a.size();
    for (auto& m : l.meanColor)
        for (f64& c : m) c /= (f64)a.size();
    l.farPixels /= (f64)a.size();
    return l;
}

class D3DFormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        ASSERT_TRUE(view.StartDisplay(kSoftware320)) << ConsoleText();
        ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
        for (const ViewPose& p : kPoses) {
            view.Place(p);
            view.RenderPresented();
            software.push_back(view.Presented());
        }
    }
    void TearDown() override {
        view.Stop();
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
        PLAT_D3DTestSetTextureMemory(4u << 20);
        PLAT_D3DTestReset();
    }
    std::vector<u32> Render(const ViewPose& p) {
        view.Place(p);
        view.RenderPresented();
        return view.Presented();
    }
    // The pictures drawn one over another at (x, y) in a frame of their own; the frame's pixels under
    // the first one's rectangle.
    std::vector<u32> DrawPics(const std::vector<const Pic*>& pics, i32 x, i32 y) {
        DISP_BeginFrame();
        u32 key = 1;
        for (const Pic* p : pics) DR_DrawPic2(p, 0x7000, key++, x, y);
        DISP_EndFrame();
        i32 fw = 0, fh = 0;
        const u32* f = PLAT_DisplayLastFrame(&fw, &fh);
        std::vector<u32> out;
        for (i32 r = y; r < y + pics[0]->height; r++)
            for (i32 c = x; c < x + pics[0]->width; c++) out.push_back(f ? f[(size_t)r * fw + c] & 0xFFFFFF : 0);
        return out;
    }
    // The pictures as each texture store draws them against the software picture, channel by channel.
    void ExpectPicsAsSoftware(const std::vector<const Pic*>& pics, std::initializer_list<i32> stores) {
        const i32 w = pics[0]->width;
        std::vector<u32> soft = DrawPics(pics, 40, 30);
        for (i32 bits : stores) {
            ASSERT_TRUE(PLAT_D3DSetTextureDepth(bits));
            ASSERT_TRUE(view.SetMode(kD3D320)) << ConsoleText();
            std::vector<u32> d3d = DrawPics(pics, 40, 30);
            for (size_t i = 0; i < soft.size(); i++)
                for (i32 c = 0; c < 3; c++)
                    EXPECT_NEAR((i32)(d3d[i] >> (8 * c) & 255), (i32)(soft[i] >> (8 * c) & 255), 16)
                        << bits << " bits, pixel " << i % w << "," << i / w << " channel " << c;
            ASSERT_TRUE(view.SetMode(kSoftware320)) << ConsoleText();
        }
    }
    ViewHarness view;
    std::vector<std::vector<u32>> software;
};

TEST_F(D3DFormatsTest, EveryTextureStoreDrawsTheLitTexturedLevel) {
    std::vector<std::vector<u32>> sixteen;
    for (i32 bits : {16, 8, 32}) {
        ASSERT_TRUE(PLAT_D3DSetTextureDepth(bits));
        ASSERT_TRUE(view.SetMode(kD3D320)) << bits << ConsoleText();
        ASSERT_EQ(vid_D3DActive, 1);
        for (size_t i = 0; i < std::size(kPoses); i++) {
            std::vector<u32> f = Render(kPoses[i]);
            ASSERT_EQ(f.size(), 320u * 200u);
            Keep(f, 320, 200, "d3d" + std::to_string(bits) + "_" + std::to_string(i));
            Keep(software[i], 320, 200, "soft_" + std::to_string(i));
            size_t lit = 0;
            for (u32 p : f) lit += (p & 0xFFFFFF) != 0;
            std::set<u32> colours(f.begin(), f.end());
            EXPECT_GT(lit, f.size() * 95 / 100) << bits << " bits, view " << i << ": the hall is lit";
            EXPECT_GT(colours.size(), 16u) << bits << " bits, view " << i << ": and textured";
            if (bits == 16) sixteen.push_back(f);
            if (bits == 32) {
                EXPECT_TRUE(f == sixteen[i]) << "view " << i << ": the same precision in 4 bytes";
            }
        }
        ASSERT_TRUE(view.SetMode(kSoftware320)) << ConsoleText();
    }
}

// Light above a texel's own colour brightens it in the software frame; modulation stops at the
// texel's colour, so a Direct3D frame may be darker where the light is strong, but evenly in the
// three channels (no tint), with its liquids and its shapes where the software frame has them.
TEST_F(D3DFormatsTest, TheDirect3DPictureIsTheSoftwarePictureInColourAndShape) {
    for (i32 bits : {16, 8}) {
        ASSERT_TRUE(PLAT_D3DSetTextureDepth(bits));
        ASSERT_TRUE(view.SetMode(kD3D320)) << bits << ConsoleText();
        for (size_t i = 0; i < std::size(kPoses); i++) {
            Likeness l = Compare(Render(kPoses[i]), software[i]);
            EXPECT_LT(l.meanDifference, 40.0) << bits << " bits, view " << i;
            EXPECT_LT(l.farPixels, 0.05) << bits << " bits, view " << i << ": nothing black where colour is";
            f64 shift[3];
            for (i32 c = 0; c < 3; c++) {
                shift[c] = l.meanColor[0][c] - l.meanColor[1][c];
                EXPECT_NEAR(shift[c], 0, 40.0) << bits << " bits, view " << i << ", channel " << c;
            }
            EXPECT_NEAR(shift[0], shift[1], 8.0) << bits << " bits, view " << i << ": no tint";
            EXPECT_NEAR(shift[2], shift[1], 8.0) << bits << " bits, view " << i << ": no tint";
        }
        ASSERT_TRUE(view.SetMode(kSoftware320)) << ConsoleText();
    }
}

// A picture smaller than its texture class (a glyph is resampled to it) keeps every column, in the
// software picture's colours within two steps of a 5-bit channel (texels and dither): nothing is lost
// at the texel edges and full light tints nothing.
TEST_F(D3DFormatsTest, APictureDrawnByTheDeviceIsTheSoftwarePicture) {
    const i32 w = 6, h = 10;
    std::vector<u8> texels((size_t)w * h);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) texels[(size_t)y * w + x] = (u8)(x & 1 ? 246 : 20 + 5 * x);   // white between greys
    std::vector<u8> pic = drtest::MakePic(w, h, 0, 0, texels);
    ExpectPicsAsSoftware({drtest::AsPic(pic)}, {16, 8});
}

// Index 0 of a picture is transparent: a sprite or a picture drawn over the view shows what lies
// under it there, in every texture store (the palette-index one keys it, the others test its alpha).
TEST_F(D3DFormatsTest, APicturesTransparentTexelsShowWhatLiesUnderIt) {
    const i32 w = 8, h = 8;
    std::vector<u8> under((size_t)w * h, 246), over((size_t)w * h);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) over[(size_t)y * w + x] = (u8)((x + y) & 1 ? 0 : 20 + 5 * x);
    std::vector<u8> a = drtest::MakePic(w, h, 0, 0, under), b = drtest::MakePic(w, h, 0, 0, over);
    ExpectPicsAsSoftware({drtest::AsPic(a), drtest::AsPic(b)}, {8, 16, 32});
}

TEST_F(D3DFormatsTest, AFrameAfterTheSurfacesWereLostEqualsTheFrameBefore) {
    for (i32 bits : {8, 16, 32}) {
        ASSERT_TRUE(PLAT_D3DSetTextureDepth(bits));
        ASSERT_TRUE(view.SetMode(kD3D320)) << bits << ConsoleText();
        for (const ViewPose& p : kPoses) {
            std::vector<u32> before = Render(p);
            PLAT_DDTestLoseSurfaces();
            std::vector<u32> after = Render(p);
            EXPECT_TRUE(after == before) << bits << " bits";
        }
        ASSERT_TRUE(view.SetMode(kSoftware320)) << ConsoleText();
    }
}

}  // namespace
}  // namespace cinder
