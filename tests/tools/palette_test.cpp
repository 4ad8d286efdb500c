// The palette and texture writers: the colour tables' properties and the .tex layout.
#include <gtest/gtest.h>
#include "tests/tools/tool_run.h"
#include "tools/palette_src.h"

namespace {

// Runs palgen once for all palette tests and texgen inside each texture test, then checks the
// files they write byte by byte. The palette tests look up a table entry, turn it into a colour
// through the palette and compare brightness, which this weighted sum gives: the weights add up to
// 1, so black is 0 and white 255. The texture tests check the header, the sizes and the refusal of
// bad descriptions.
double Lum(const u8* rgb) { return 0.30 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2]; }

// The directory and the tool's result are static, so one palgen run serves every test, and the
// tests must only read its files. The palette itself is loaded again for each test.
class PaletteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new std::string(cinder::MakeTempDir());
        result = new tooltest::RunResult(tooltest::Run("palgen", {tooltest::Source("data/palette.txt"), *dir}));
    }
    static void TearDownTestSuite() {
        delete dir;
        delete result;
    }
    void SetUp() override {
        // A failed run stops each test here with the tool's own output, before any missing table
        // is read.
        ASSERT_EQ(result->code, 0) << result->output;
        pal = tooltest::ReadBytes(*dir + "/morvane.pal");
        // 256 colours of three bytes each.
        ASSERT_EQ(pal.size(), 768u);
    }
    std::vector<u8> Table(const std::string& name) { return tooltest::ReadBytes(*dir + "/" + name); }
    const u8* Rgb(u8 index) const { return &pal[index * 3u]; }

    static std::string* dir;
    static tooltest::RunResult* result;
    std::vector<u8> pal;
};
std::string* PaletteTest::dir;
tooltest::RunResult* PaletteTest::result;

TEST_F(PaletteTest, IndexOneIsTheDarkestColour) {
    EXPECT_LT(Lum(Rgb(1)), 8.0);
    // Ties are allowed: another colour may be as dark as index 1, but none darker.
    for (int i = 2; i < 256; i++) EXPECT_GE(Lum(Rgb((u8)i)), Lum(Rgb(1))) << i;
}

TEST_F(PaletteTest, ColourMapRow32IsTheColoursBrighterAboveDarkerToBlackBelow) {
    std::vector<u8> cm = Table("colormap.lmp");
    ASSERT_EQ(cm.size(), 16384u);
    for (int c = 0; c < 256; c++) {
        // Row 32 is the neutral row, where every colour maps to itself.
        EXPECT_EQ(cm[32 * 256 + c], c);
        if (c > 0) {
            // The last row sends every colour to index 1, the darkest one. Index 0 is left out
            // because it stays 0 in all rows.
            EXPECT_EQ(cm[63 * 256 + c], 1) << c;
        }
    }
    for (int row = 0; row < 64; row++) EXPECT_EQ(cm[row * 256], 0) << "0 stays 0 in row " << row;
    // No row is brighter on the whole than the one above it; row 0 is well above row 32.
    std::vector<double> sums;
    for (int row = 0; row < 64; row++) {
        double sum = 0;
        // Adds up the brightness of a whole row, since single colours may be rounded to a slightly
        // brighter neighbour in the palette.
        for (int c = 1; c < 256; c++) sum += Lum(Rgb(cm[row * 256 + c]));
        if (!sums.empty()) {
            EXPECT_LE(sum, sums.back()) << "row " << row;
        }
        sums.push_back(sum);
    }
    EXPECT_GT(sums[0], sums[32] * 1.3);
    EXPECT_GT(sums[32], sums[48] * 1.5);
}

TEST_F(PaletteTest, TranslucencyWeighsTheRowAboutSixTenths) {
    std::vector<u8> tt = Table("transtbl.lmp");
    ASSERT_EQ(tt.size(), 65536u);
    // White over black and black over white differ, each nearer its row's colour.
    const u8 white = 246, black = 1;
    ASSERT_GT(Lum(Rgb(white)), 250);
    // The first index chooses the row and the row's colour weighs more, so swapping the two
    // indices gives a different mix.
    double wb = Lum(Rgb(tt[white * 256 + black])), bw = Lum(Rgb(tt[black * 256 + white]));
    // 0.6 * 255 is 153 and 0.4 * 255 is 102. With a tolerance of 20 the two ranges, 133 to 173 and
    // 82 to 122, don't overlap, so a table with rows and columns swapped fails.
    EXPECT_NEAR(wb, 0.6 * 255, 20);
    EXPECT_NEAR(bw, 0.4 * 255, 20);
    int differ = 0;
    // Each unequal pair is counted twice, once in either order, and a colour with itself never
    // counts.
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) differ += tt[a * 256 + b] != tt[b * 256 + a];
    EXPECT_GT(differ, 10000);
}

TEST_F(PaletteTest, TheNineTintsKeepZeroAndTint) {
    const struct {
        const char* name;
        int channel;   // the channel the tint favours; -1 for darkening
    } tints[] = {{"red1", 0}, {"slime", 1}, {"char", -1}, {"black1", -1}, {"red2brn", 0},
                 {"bluetst", 2}, {"water", 2}, {"goldtst", 0}, {"redtint", 0}};
    const u8 grey = 17;   // a mid grey of the grey ramp
    for (const auto& t : tints) {
        std::vector<u8> tbl = Table(std::string("tables/") + t.name + ".tbl");
        ASSERT_EQ(tbl.size(), 256u) << t.name;
        EXPECT_EQ(tbl[0], 0) << t.name;
        // Index 0 is kept for itself, so no other colour may turn into it.
        for (int c = 1; c < 256; c++) EXPECT_NE(tbl[c], 0) << t.name << " " << c;
        const u8* out = Rgb(tbl[grey]);
        if (t.channel < 0) {
            EXPECT_LT(Lum(out), Lum(Rgb(grey))) << t.name;
        } else {
            // The favoured channel must be strictly greater than both others; starting from a
            // grey, any lead comes from the tint.
            for (int k = 0; k < 3; k++) {
                if (k != t.channel) {
                    EXPECT_GT(out[t.channel], out[k]) << t.name;
                }
            }
        }
    }
    std::vector<u8> black = Table("tables/black1.tbl");
    for (int c = 1; c < 256; c++) EXPECT_EQ(black[c], 1);
}

TEST_F(PaletteTest, StandInsChangeNothing) {
    EXPECT_EQ(Table("default.pal"), pal);
    std::vector<u8> lmp = Table("default.lmp"), tbl = Table("default.tbl");
    ASSERT_EQ(lmp.size(), 65536u);   // long enough for the colour map and the translucency table
    ASSERT_EQ(tbl.size(), 256u);
    // The cast wraps at 256, so each run of 256 bytes maps every index to itself. Whichever row is
    // read, the colour stays the same.
    for (size_t i = 0; i < lmp.size(); i++) ASSERT_EQ(lmp[i], (u8)i) << i;
    for (size_t i = 0; i < tbl.size(); i++) ASSERT_EQ(tbl[i], (u8)i) << i;
}

TEST(Texgen, MipLevelsFollowTheHeaderAndUseNoTransparentIndex) {
    std::string dir = cinder::MakeTempDir();
    tooltest::WriteText(dir + "/brick.txt", "size 64 32\nseed 3\nramp stone\nfill 0.5\nnoise 0.2 8\nbricks 16 8 1 -0.3\n");
    // A description with frames writes one numbered file per frame, glow1 to glow3, while one
    // without writes a single file under the plain name.
    tooltest::WriteText(dir + "/glow.txt", "size 16 16\nframes 3\nramp lava\nfill 0.2\ncells 0.6 2\n");
    for (const char* src : {"brick.txt", "glow.txt"}) {
        tooltest::RunResult r = tooltest::Run("texgen", {tooltest::Source("data/palette.txt"), dir + "/" + src, dir});
        ASSERT_EQ(r.code, 0) << r.output;
    }
    const struct {
        const char* file;
        u32 w, h;
    } cases[] = {{"brick.tex", 64, 32}, {"glow1.tex", 16, 16}, {"glow2.tex", 16, 16}, {"glow3.tex", 16, 16}};
    for (const auto& c : cases) {
        std::vector<u8> tex = tooltest::ReadBytes(dir + "/" + c.file);
        ByteReader r = BR_Reader(tex.data(), (u32)tex.size());
        EXPECT_EQ((u32)BR_I16(&r), c.w);
        EXPECT_EQ((u32)BR_I16(&r), c.h);
        // Two 16-bit sizes and four 32-bit offsets make a header of 20 bytes.
        u32 expect = 20;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(BR_U32(&r), expect) << c.file << " level " << k;
            // Each level halves both sides. For 64 x 32 the offsets are 20, 2068, 2580 and 2708,
            // and the file ends at 2740.
            expect += (c.w >> k) * (c.h >> k);
        }
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(tex.size(), expect) << c.file;
        // No texel may use index 0, which is reserved for transparency.
        for (size_t i = 20; i < tex.size(); i++) ASSERT_NE(tex[i], 0) << c.file << " byte " << i;
    }
    // The frames of an animation differ; the same description gives the same bytes.
    EXPECT_NE(tooltest::ReadBytes(dir + "/glow1.tex"), tooltest::ReadBytes(dir + "/glow2.tex"));
    // The bytes are kept first because the second run writes to the same file.
    std::vector<u8> before = tooltest::ReadBytes(dir + "/brick.tex");
    tooltest::Run("texgen", {tooltest::Source("data/palette.txt"), dir + "/brick.txt", dir});
    EXPECT_EQ(tooltest::ReadBytes(dir + "/brick.tex"), before);
}

TEST(Texgen, BadDescriptionsAreRefusedWithTheirLine) {
    std::string dir = cinder::MakeTempDir();
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"size 48 64\n", ":1: size takes two powers of two"},
        {"ramp nosuch\n", ":1: ramp takes the name of a ramp"},
        {"fill 0.5\nswirl 1\n", ":2: unknown statement: swirl"},
        {"key X stone 0.5\nchars\nXX\nX\nend\n", ":2: character rows differ in length"},
        {"chars\nXY\nend\n", ":1: no key for X"},
        {"frames 17\n", ":1: frames takes one whole number in range"},
    };
    for (const auto& c : cases) {
        tooltest::WriteText(dir + "/bad.txt", c.text);
        tooltest::RunResult r = tooltest::Run("texgen", {tooltest::Source("data/palette.txt"), dir + "/bad.txt", dir});
        EXPECT_NE(r.code, 0) << c.text;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.text << "\n" << r.output;
    }
}

}  // namespace
