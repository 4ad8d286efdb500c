// Renderer set-up: the console commands and their texts, the colour tables, liquid.txt and
// clamp.txt, the view window and the resource format checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include "core/console.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "host/sys.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "support/cinder_test.h"
#include "support/mbm_fixture.h"
#include "world/world.h"

using namespace cinder;

namespace {

// Builds a small game directory on disk, runs the renderer's set-up on it once and checks the
// resulting globals, console texts and tables. The fixtures point the renderer at twelve local
// faces and put the globals back afterwards, because the set-up state lives on from test to test.
// Console tests send a command and read the text it printed. Liquid and clamp tests write their
// text files, set up the resources again and only then run the readers. File paths are relative,
// so the scratch directory must be the working directory while a test runs.
void Write(const std::string& path, const std::vector<u8>& bytes) {
    // Makes each parent directory in turn: for ZOR/TEXT/LIQUID.TXT first ZOR, then ZOR/TEXT. A
    // directory that already exists makes mkdir fail, which does no harm here.
    for (size_t p = path.find('/'); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0755);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be read straight away.
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}
void WriteText(const std::string& path, const std::string& text) { Write(path, std::vector<u8>(text.begin(), text.end())); }

// One scratch game for the process: RV_Init registers its commands once.
const std::string& Game() {
    static std::string dir;
    // Later calls return the same directory without running the set-up again.
    if (!dir.empty()) return dir;
    StartCore(16);
    dir = MakeTempDir(true);
    Write("ZOR/DEFAULT.TEX", TexBytes(8, 8));
    Write("ZOR/DEFAULT.TBL", std::vector<u8>(256, 7));
    Write("ZOR/DEFAULT.SFD", std::vector<u8>(32, 1));
    // Only 16 bytes, so that a table falling back on this lump is itself too short and its padding
    // can be tested.
    Write("ZOR/DEFAULT.LMP", std::vector<u8>(16, 2));
    std::vector<u8> colormap(16384);
    // Each row of 256 entries holds its row number, 0 to 63, so a lookup shows which row it hit.
    for (size_t i = 0; i < colormap.size(); i++) colormap[i] = (u8)(i / 256);
    Write("ZOR/COLORMAP.LMP", colormap);
    Write("ZOR/TRANSTBL.LMP", std::vector<u8>(300, 9));   // short: padded
    Write("ZOR/TABLES/RED1.TBL", std::vector<u8>(256, 1));
    // All files above are written before this point, so that the resource and renderer set-up find
    // them.
    RES_Init();
    ClearConsole();
    RV_Init();
    // The tests enter the directory themselves in SetUp, so the process does not stay in it.
    RestoreWorkingDir();
    return dir;
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir(Game().c_str()), 0);
        planes[0] = MapPlane{{0, 0, 1}, 12.5f, 0, 0};
        for (i32 i = 0; i < 12; i++) {
            faces[i] = MapFace{};
            faces[i].plane = &planes[0];
            // Every face gets its own light width, one more than its index, so printed data shows
            // which face was read.
            faces[i].lightWidth = (i16)(i + 1);
            faces[i].lightHeight = 3;
        }
        // The renderer's own face list is kept, because the array put in its place belongs to the
        // fixture and goes away with it.
        savedFaces = rv_Faces;
        savedCount = rv_NumFaces;
        rv_Faces = faces;
        rv_NumFaces = 12;
        vid_ScreenWidth = 320;
        vid_ScreenHeight = 200;
    }
    void TearDown() override {
        rv_Faces = savedFaces;
        rv_NumFaces = savedCount;
        vid_ScreenWidth = vid_ScreenHeight = 0;
        while (SC_IsOpen()) SC_Close();
        RestoreWorkingDir();
    }
    // Clears the console first, so the returned text holds only what this command printed. The
    // frame's commands are run before the text is read.
    std::string Run(const std::string& command) {
        ClearConsole();
        CON_ExecuteCommand(command.c_str(), 0);
        CON_RunFrameCommands();
        return ConsoleText();
    }
    bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    MapPlane planes[1];
    MapFace faces[12];
    MapFace* savedFaces = nullptr;
    i32 savedCount = 0;
};

TEST_F(SetupTest, ColourTablesAndDefaults) {
    ASSERT_NE(rv_ColorMap, nullptr);
    EXPECT_EQ(rv_ColorMap[256 * 63 + 5], 63);
    // A short translucency table is refused for the default lump, itself short: its bytes are kept
    // and the rest maps each colour to itself.
    EXPECT_EQ(rv_TransTable[15], 2);
    // From entry 16 on the value is the low byte of the index: 16 gives 16 and 65535 gives 255.
    // The 300 bytes of 9 in the refused table do not show up.
    EXPECT_EQ(rv_TransTable[16], 16);
    EXPECT_EQ(rv_TransTable[65535], 255);
    EXPECT_EQ(rv_TranslationTables[0], nullptr);
    EXPECT_EQ(rv_TranslationTables[1][0], 1);
    EXPECT_EQ(rv_TranslationTables[9][255], 7);   // the default table stands in
    EXPECT_EQ(rv_RenderDist, 992.0f);
    EXPECT_EQ(rv_FadeDist, 742.0f);
    EXPECT_EQ(rv_AmbientLight, 32);
    EXPECT_EQ(vid_ColorMask, 0xFFFFFFFFu);
    EXPECT_EQ(rv_Initialized, 1);
    EXPECT_NE(CON_FindVariable("rv_rendertorches"), nullptr);
    EXPECT_EQ(CON_FindVariable("rv_polymax")->value, 2048.0f);
}

// The fade distance is held at least 1 below the render distance, and the fade scale is 64 divided
// by the gap between the two. Both are set first, since other tests share these globals.
TEST_F(SetupTest, DistanceAndLightCommands) {
    rv_RenderDist = 992.0f;
    rv_FadeDist = 742.0f;
    EXPECT_TRUE(Has(Run("rv_fadedist"), "rv_FadeDist = 742.0\n"));
    Run("rv_fadedist 2000");
    // 2000 lies beyond the render distance of 992, so it becomes 991; the gap of 1 then gives a
    // scale of 64.
    EXPECT_EQ(rv_FadeDist, 991.0f);
    EXPECT_EQ(rv_FadeScale, 64.0f);
    Run("rv_fadedist 600");
    // 992 - 600 leaves a gap of 392.
    EXPECT_FLOAT_EQ(rv_FadeScale, 64.0f / 392.0f);
    Run("rv_renderdist 500");
    EXPECT_EQ(rv_RenderDist, 500.0f);
    // Lowering the render distance to 500 pulls the fade distance of 600 down with it, to 499.
    EXPECT_EQ(rv_FadeDist, 499.0f);
    EXPECT_TRUE(Has(Run("rv_renderdist"), "rv_RenderDist = 500.0\n"));
    rv_RenderDist = 992.0f;
    rv_FadeDist = 742.0f;
    // The scale that matches the restored distances: 64 / (992 - 742) = 0.256.
    rv_FadeScale = 0.256f;

    EXPECT_TRUE(Has(Run("rv_ambientlight"), "rv_ambientlight = 32\n"));
    struct Case {
        const char* arg;
        i32 light;
    };
    // Values are limited to 0..255, and a number is read up to its first other character, so 40x
    // gives 40.
    for (const Case& c : {Case{"300", 255}, Case{"-5", 0}, Case{"40x", 40}}) {
        // Cleared before each command, so the stale bits found afterwards must come from it. A
        // changed ambient light makes the faces' lighting out of date.
        faces[3].flags = 0;
        Run(std::string("rv_ambientlight ") + c.arg);
        EXPECT_EQ(rv_AmbientLight, c.light) << c.arg;
        EXPECT_EQ(faces[3].flags & FF_STALEMASK, (u32)FF_STALEMASK) << c.arg;
    }
    rv_AmbientLight = 32;
}

// A refused factor leaves the old one in place; text that is no number is refused in the same way
// as 0. An accepted factor also sets up the view again, which the size and projection checks show.
TEST_F(SetupTest, FovSetsTheViewAndRefusesNonPositive) {
    EXPECT_TRUE(Has(Run("rv_fov"), "rv_fov = 1.50\n"));
    for (const char* bad : {"rv_fov 0", "rv_fov -2", "rv_fov x"}) {
        EXPECT_TRUE(Has(Run(bad), "rv_fov:  the factor must be above 0\n")) << bad;
        EXPECT_EQ(rv_fov, 1.5f) << bad;
    }
    Run("rv_fov 2");
    EXPECT_EQ(rv_fov, 2.0f);
    EXPECT_EQ(rv_ViewWidth, 320);
    EXPECT_EQ(rv_ViewHeight, 200);
    // A factor of 2 gives 320 / 2 = 160 across. The vertical scale is 160 * 200 / 320 * 4/3, about
    // 133.3, so the larger of the two is 160.
    EXPECT_EQ(rv_XScale, 160.0f);
    EXPECT_FLOAT_EQ(rv_YScale, 160.0f * 200 / 320 * 1.3333334f);
    // Half the width less half a pixel: 320 / 2 - 0.5.
    EXPECT_EQ(rv_XCenter, 159.5f);
    EXPECT_EQ(rv_ProjScaleMax, 160.0f);
    // Row 10 starts 10 * 320 = 3200 entries into the buffer.
    EXPECT_EQ(rv_ZBufferOffset[10], rv_ZBuffer + 3200);
    // The set-up runs once per process, so the factor of 1.5 must be put back for tests that
    // expect it.
    Run("rv_fov 1.5");
}

// A reduced view sits in the middle of the screen; clearing fills every row with the back colour.
TEST_F(SetupTest, TheViewIsCentredAndTheScreenCleared) {
    // Filled with a value other than the back colour, so a pixel the clearing missed would show.
    std::vector<u8> screen(320 * 200, 77);
    std::vector<u8*> rows(200);
    for (i32 y = 0; y < 200; y++) rows[(size_t)y] = screen.data() + 320 * y;
    u8** savedOffset = vid_ScreenOffset;
    vid_ScreenOffset = rows.data();
    rv_ViewSize = 0.5f;
    RV_SetupViewport();
    RV_UpdateRenderOffsets();
    EXPECT_EQ(rv_ViewWidth, 160);
    EXPECT_EQ(rv_ViewHeight, 100);
    EXPECT_TRUE(RV_ViewIsReduced());
    // A 160 x 100 view in 320 x 200 leaves 80 columns on the left and 50 rows on top; its last
    // row, 99, lands on screen row 149.
    EXPECT_EQ(rv_RenderOffset[0], rows[50] + 80);
    EXPECT_EQ(rv_RenderOffset[99], rows[149] + 80);
    rv_backcolor.value = 300.0f + 4;   // the low byte of its integer
    RV_ClearScreen();
    // 304 does not fit a byte; 304 - 256 = 48 is what gets written.
    EXPECT_EQ(screen[0], (u8)304);
    EXPECT_EQ(screen[320 * 200 - 1], (u8)304);
    rv_backcolor.value = 0;
    rv_ViewSize = 1.0f;
    RV_SetupViewport();
    // The row table is local to this test, so the global pointer must not outlive it.
    vid_ScreenOffset = savedOffset;
}

// Two numbers mark the faces from the first to the last, both included. A first number above the
// last marks nothing, and a last number past the end stops at the final face.
TEST_F(SetupTest, FaceMarkingCommands) {
    Run("rv_enginecmd 10 5");
    for (MapFace& f : faces) EXPECT_EQ(f.flags & FF_HIGHLIGHT, 0u);
    Run("rv_enginecmd 0 3");
    for (i32 i = 0; i < 12; i++) EXPECT_EQ((faces[i].flags & FF_HIGHLIGHT) != 0, i <= 3) << i;
    Run("rv_enginecmd 10 99");   // limited to the faces there are
    EXPECT_TRUE(faces[11].flags & FF_HIGHLIGHT);
    // A single number does not mark the face it names.
    Run("rv_enginecmd 4");
    EXPECT_FALSE(faces[4].flags & FF_HIGHLIGHT);

    // Face 5 has light width 5 + 1 = 6. Printing a face also highlights it, as the flag check
    // below shows.
    std::string out = Run("rv_printfacedata 5");
    EXPECT_TRUE(Has(out, "Face #5:\n    light size (6, 3)\n   plane:  (0.00, 0.00, 1.00) d = 12.50)\n")) << out;
    EXPECT_TRUE(faces[5].flags & FF_HIGHLIGHT);
    EXPECT_TRUE(Has(Run("rv_printfacedata"), "USAGE:  rv_printfacedata <face number>\n"));
    // With 12 faces the highest valid number is 11, so 12 is the first one refused.
    EXPECT_TRUE(Has(Run("rv_printfacedata 12"), "rv_printfacedata:  face 12 is not in 0 .. 11\n"));
    EXPECT_TRUE(Has(Run("rv_printfacedata -1"), "face -1 is not in 0 .. 11"));
    // An empty face list gets its own message instead of a range; TearDown puts the count back.
    rv_NumFaces = 0;
    EXPECT_TRUE(Has(Run("rv_printfacedata 0"), "no map is loaded"));
}

// At full size a further sizeup hides the lists and leaves the target alone. The next sizedown
// only undoes that, and the one after it starts to shrink the view in steps of 0.1.
TEST_F(SetupTest, ViewSizeKeys) {
    rv_ViewSizeTarget = 1.0f;
    rv_ListsHidden = 0;
    Run("sizeup");
    EXPECT_EQ(rv_ViewSizeTarget, 1.0f);
    EXPECT_EQ(rv_ListsHidden, 1);
    EXPECT_EQ(rv_ViewSizeSpeed, 0.8f);
    Run("sizedown");   // only shows the lists again
    EXPECT_EQ(rv_ListsHidden, 0);
    EXPECT_EQ(rv_ViewSizeTarget, 1.0f);
    Run("sizedown");
    EXPECT_FLOAT_EQ(rv_ViewSizeTarget, 0.9f);
    EXPECT_EQ(rv_ViewSizeSpeed, -0.8f);
    // Eight more steps from 0.9 would reach 0.1, but the target stops at 0.5.
    for (i32 i = 0; i < 8; i++) Run("sizedown");
    EXPECT_EQ(rv_ViewSizeTarget, 0.5f);
    rv_ViewSizeTarget = 1.0f;
    rv_ViewSizeSpeed = 0;
}

// The two commands clear the mark colours at opposite moments: the first when it is switched on,
// the second when it is switched off. Switching on the second also ends the first, and the marks
// survive that change.
TEST_F(SetupTest, SnapshotCommands) {
    rv_ColorSnapshot = rv_ColorSnapshotHold = 0;
    faces[2].markColor = 9;
    EXPECT_TRUE(Has(Run("colorrendersnapshot"), "ColorRenderSnapshot Active.\n"));
    EXPECT_EQ(faces[2].markColor, 0);
    EXPECT_EQ(rv_ColorSnapshot, 1);
    faces[2].markColor = 9;
    EXPECT_TRUE(Has(Run("colorrendersnapshot"), "ColorRenderSnapshot Deactive.\n"));
    EXPECT_EQ(faces[2].markColor, 9);
    // Set by hand to show that the second command turns the first one off.
    rv_ColorSnapshot = 1;
    EXPECT_TRUE(Has(Run("colorrendersnapshot2"), "ColorRenderSnapshot2 Active.\n"));
    EXPECT_EQ(rv_ColorSnapshot, 0);
    EXPECT_EQ(faces[2].markColor, 9);
    EXPECT_TRUE(Has(Run("colorrendersnapshot2"), "ColorRenderSnapshot2 Deactive.\n"));
    EXPECT_EQ(faces[2].markColor, 0);
    EXPECT_EQ(rv_ColorSnapshotHold, 0);
}

class LiquidTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // Each lava frame has its own fill value, so the frames can be told apart by their pixels.
        for (i32 k = 1; k <= 4; k++) Write("ZOR/TEXTURES/LAVA" + std::to_string(k) + ".TEX", TexBytes(16, 16, (u8)k));
        Write("ZOR/TEXTURES/WATER.TEX", TexBytes(32, 16, 9));
    }
    void TearDown() override {
        // The scratch game is shared, so a text file left here would be found by later tests. The
        // paths are relative, so the files must go before the base TearDown leaves the directory.
        remove("ZOR/TEXT/LIQUID.TXT");
        remove("ZOR/CLAMP.TXT");
        RES_Init();
        SetupTest::TearDown();
    }
    // The order matters: files first, then the resource set-up, then the readers. The console is
    // cleared just before the readers, so its text holds only their messages.
    void Start(const std::string& liquids, const std::string& clamps) {
        WriteText("ZOR/TEXT/LIQUID.TXT", liquids);
        WriteText("ZOR/CLAMP.TXT", clamps);
        RES_Init();
        ClearConsole();
        RV_InitLiquids();
        InitClampTextures();
    }
    static i32 Id(const char* name) {
        // The name is passed on from a writable copy, not from the caller's constant string.
        char buf[64];
        snprintf(buf, sizeof(buf), "%s", name);
        return RES_GetId(buf);
    }
};

// A name with %d or %i is a list of numbered frames, and its first number is the frame count. For
// a plain name the first number is the strength of a warp. The last number is the hazard. Of the
// eight entries four are refused, and the rest are stored without gaps.
TEST_F(LiquidTest, EntriesOfEveryKind) {
    Start("lava%d 4 0 1 2 3\n"
          "water 3 2 1 1 5\n"
          "bad%s 1 1 1 1 1\n"
          "two%d%d 1 1 1 1 1\n"
          "many%d 20 5 0 0 0\n"
          "zero%i 0 5 0 0 0\n"
          "dot.ted 1 1 1 1 1\n"
          "a_name_so_long_that_its_resource_name_cannot_be_held%d 4 0 0 0 0\n",
          "");
    std::string out = ConsoleText();
    EXPECT_TRUE(out.find("bad%s: a name may hold one %d or %i and no other '%'; skipped") != std::string::npos) << out;
    EXPECT_TRUE(out.find("two%d%d: a name may hold") != std::string::npos) << out;
    EXPECT_TRUE(out.find("dot.ted: a texture name holds no '.'; skipped") != std::string::npos) << out;
    EXPECT_TRUE(out.find("many%d has 20 frames; the first 16 are used") != std::string::npos) << out;
    EXPECT_TRUE(out.find("cannot_be_held%d...: the name is too long; skipped") != std::string::npos) << out;
    ASSERT_EQ(rv_NumLiquids, 4);
    // lava%d: frames lava1..lava4, speed 0 becomes 10.
    EXPECT_EQ(rv_LiquidFrameCounts[0], 4);
    EXPECT_EQ(rv_LiquidSpeeds[0], 10);
    EXPECT_EQ(rv_LiquidResIds[0], Id("textures\\lava1.tex"));
    // The first liquid's frame ids start at 0, and numbering in the file names starts at 1, hence
    // k + 1.
    for (i32 k = 0; k < 4; k++) EXPECT_EQ(rv_LiquidFrameIds[k], Id(("textures\\lava" + std::to_string(k + 1) + ".tex").c_str()));
    EXPECT_EQ(rv_LiquidScrollU[0], 1);
    EXPECT_EQ(rv_Liquids[0].hazard, 3);
    // Scales are one over the texture's size in pixels, here 16.
    EXPECT_FLOAT_EQ(rv_Liquids[0].tScale, 1.0f / 16);
    // water: warped, its scales doubled.
    EXPECT_EQ(rv_LiquidFrameCounts[1], 0);
    EXPECT_EQ(rv_LiquidAmps[1], 3);
    EXPECT_EQ(rv_LiquidSpeeds[1], 2);
    EXPECT_FLOAT_EQ(rv_Liquids[1].sScale, 2.0f / 32);
    EXPECT_FLOAT_EQ(rv_Liquids[1].tScale, 2.0f / 16);
    EXPECT_NE(rv_LiquidPixels[1], nullptr);
    // The many%d and zero%i textures do not exist; the 8 x 8 default is used for every frame, so
    // the sizes agree and the entries are kept.
    EXPECT_EQ(rv_LiquidFrameCounts[2], 16);
    EXPECT_EQ(rv_LiquidFrameCounts[3], 1);   // a count of 0 counts 1
    // One full wave takes 64 entries and 65536 means 1.0. Entry 16 is the top of the wave; 48 is
    // the bottom, and 48 + 64 is the same point one wave later.
    EXPECT_EQ(rv_SineTable[16], 65536);
    EXPECT_EQ(rv_SineTable[48 + 64], -65536);
}

// More warped liquids than the zone can hold are refused one by one with a line; values out of
// their range are said and made harmless.
TEST_F(LiquidTest, WarpsThatDoNotFitAndValuesOutOfRange) {
    // At 256 x 256 each warp needs 65536 pixels, so a thousand of them cannot all fit and the zone
    // is sure to run out.
    Write("ZOR/TEXTURES/SEA.TEX", TexBytes(256, 256, 4));
    std::string text = "lava%d -3 0 0 0 9\nwater 1 1 0 0 -1\n";
    for (i32 i = 0; i < 1000; i++) text += "sea 3 2 0 0 0\n";
    Start(text, "");
    std::string out = ConsoleText();
    EXPECT_TRUE(Has(out, "liquid.txt:  no room for the warp of sea (256 x 256); skipped")) << out.substr(0, 2000);
    EXPECT_TRUE(Has(out, "lava%d has -3 frames; one is used")) << out.substr(0, 2000);
    EXPECT_TRUE(Has(out, "lava%d: hazard 9 is not 0..7; none")) << out.substr(0, 2000);
    EXPECT_TRUE(Has(out, "water: hazard -1 is not 0..7; none")) << out.substr(0, 2000);
    // There are 1002 entries, and the first refusal has its own line, so the rest are counted:
    // with 200 liquids kept, this line would say 801.
    EXPECT_TRUE(Has(out, "liquid.txt:  " + std::to_string(1002 - rv_NumLiquids - 1) + " more warps had no room; skipped"))
        << out;
    ASSERT_GT(rv_NumLiquids, 3);
    EXPECT_LT(rv_NumLiquids, 1002);
    EXPECT_EQ(rv_Liquids[0].hazard, 0);
    EXPECT_EQ(rv_LiquidFrameCounts[0], 1);
    EXPECT_EQ(rv_Liquids[1].hazard, 0);
    // Draws each liquid that was kept, so the buffers are used as well as reserved.
    for (i32 i = 0; i < rv_NumLiquids; i++) RV_AnimateLiquid(i);
    EXPECT_EQ(cinder::FatalMessage([] { RV_InitLiquids(); }), "");   // again, over the first table
}

// A speed of 0 counts as 10 steps a second, and a negative speed runs backwards. With four frames,
// time 0.42 gives step 4, which wraps to frame 0; at time 1.0 step 10 gives frame 2. Backwards,
// step 1 gives frame 3.
TEST_F(LiquidTest, AnimatedLiquidsStepTenTimesASecondAtSpeedZero) {
    Start("lava%d 4 0 0 0 0\nback%d 4 -10 0 0 0\n", "");
    ASSERT_EQ(rv_NumLiquids, 2);
    struct Case {
        f32 time;
        i32 frame, backFrame;
    };
    const Case cases[] = {{0.0f, 0, 0}, {0.1f, 1, 3}, {0.31f, 3, 1}, {0.42f, 0, 0}, {1.0f, 2, 2}};
    for (const Case& c : cases) {
        // A liquid steps only once per frame number, so each case needs a new one.
        rv_FrameCount++;
        rv_LiquidTime = c.time;
        RV_AnimateLiquid(0);
        RV_AnimateLiquid(1);
        EXPECT_EQ(rv_Liquids[0].frame, c.frame) << c.time;
        EXPECT_EQ(rv_Liquids[1].frame, c.backFrame) << c.time;
        const u8* data = (const u8*)RES_GetData(rv_LiquidFrameIds[c.frame]);
        // Pixels begin after the texture's 20-byte header: two 16-bit sizes and four 32-bit mip
        // offsets.
        EXPECT_EQ(rv_LiquidPixels[0], data + 20) << c.time;
    }
    // Once per render frame: the same frame number does not step again.
    rv_LiquidTime = 0.1f;
    RV_AnimateLiquid(0);
    // Time 0.1 would mean frame 1, but the frame number has not changed, so the last case's frame
    // 2 stays.
    EXPECT_EQ(rv_Liquids[0].frame, 2);
    rv_LiquidTime = 0;
}

// Every frame of an animated liquid is read at its first frame's size: a frame of another size, or a
// missing one whose default differs, refuses the liquid with a line; a default of the same size stands in.
TEST_F(LiquidTest, AnimatedFramesOfAnotherSizeRefuseTheLiquid) {
    const struct {
        const char* name;
        i32 w, h;
    } textures[] = {{"MUD1", 16, 16}, {"MUD2", 16, 16}, {"MUD3", 8, 8}, {"WIDE1", 16, 16},
                    {"WIDE2", 32, 16}, {"TINY1", 8, 8},  {"TINY3", 8, 8}};
    for (const auto& t : textures) Write(std::string("ZOR/TEXTURES/") + t.name + ".TEX", TexBytes(t.w, t.h, 5));
    testing::internal::CaptureStderr();   // the missing frames' warnings
    // The second lava entry asks for a fifth frame that has no file; the 8 x 8 default does not
    // match 16 x 16. For tiny the second frame is missing, but its own size is 8 x 8 as well.
    Start("mud%d 3 0 0 0 0\nlava%d 4 0 0 0 0\nwide%d 2 0 0 0 0\nlava%d 5 0 0 0 0\ntiny%d 3 0 0 0 0\n", "");
    testing::internal::GetCapturedStderr();
    std::string out = ConsoleText();
    for (const char* line : {"liquid.txt:  mud%d: frame 3 is 8 x 8, not 16 x 16 as frame 1; skipped\n",
                             "liquid.txt:  wide%d: frame 2 is 32 x 16, not 16 x 16 as frame 1; skipped\n",
                             "liquid.txt:  lava%d: frame 5 is 8 x 8, not 16 x 16 as frame 1; skipped\n"})
        EXPECT_TRUE(Has(out, line)) << line << out;
    EXPECT_FALSE(Has(out, "tiny%d:")) << out;
    ASSERT_EQ(rv_NumLiquids, 2);
    EXPECT_EQ(rv_LiquidResIds[0], Id("textures\\lava1.tex"));
    EXPECT_EQ(rv_LiquidFrameCounts[0], 4);
    EXPECT_FLOAT_EQ(rv_Liquids[0].sScale, 1.0f / 16);
    EXPECT_EQ(rv_LiquidResIds[1], Id("textures\\tiny1.tex"));
    EXPECT_EQ(rv_LiquidFrameCounts[1], 3);
    EXPECT_FLOAT_EQ(rv_Liquids[1].sScale, 1.0f / 8);
    // Each liquid owns a block of RV_MAXLIQUIDFRAMES ids. Those past tiny's three frames must be
    // 0, so nothing from a refused entry is left in the block.
    for (i32 k = 3; k < RV_MAXLIQUIDFRAMES; k++) EXPECT_EQ(rv_LiquidFrameIds[RV_MAXLIQUIDFRAMES + k], 0) << k;
}

// With a strength of 0 no pixel is displaced, whatever the time, so the warped picture must equal
// the 32 x 16 source behind its header.
TEST_F(LiquidTest, AStillWarpDrawsItsTextureUnchanged) {
    Start("water 0 0 0 0 0\nwavy 4 8 1 0 0\n", "");
    Write("ZOR/TEXTURES/WAVY.TEX", TexBytes(16, 16, 3));
    ASSERT_GE(rv_NumLiquids, 1);
    rv_FrameCount++;
    rv_LiquidTime = 1.25f;
    RV_AnimateLiquid(0);
    const u8* src = (const u8*)RES_GetData(rv_LiquidResIds[0]) + 20;
    EXPECT_EQ(memcmp(rv_LiquidPixels[0], src, 32 * 16), 0);
    rv_LiquidTime = 0;
}

// U sets bit 1 and V sets bit 2, so UV gives 3, in either letter case. Refused lines take no slot,
// which puts rock third, at index 2.
TEST_F(LiquidTest, ClampEntries) {
    Start("", "stone U\nwater uv\nlava1 X\nrock V\na.b UV\nname_too_long_for_a_resource_entry_of_fifty_five_chars U\n");
    EXPECT_TRUE(ConsoleText().find("textures\\a.b.tex: a texture name holds no '.'") != std::string::npos);
    EXPECT_TRUE(ConsoleText().find("fifty_five_chars.tex: a texture name holds no '.' and fits 55") != std::string::npos);
    EXPECT_TRUE(ConsoleText().find("InitClampTextures:  Invalid clamp type [X] on textures\\lava1.tex\n") !=
                std::string::npos)
        << ConsoleText();
    ASSERT_EQ(rv_NumClamps, 3);
    EXPECT_EQ(rv_ClampFlags[0], 1);
    EXPECT_EQ(rv_ClampFlags[1], 3);
    EXPECT_EQ(rv_ClampFlags[2], 2);
    EXPECT_EQ(rv_ClampResIds[1], Id("textures\\water.tex"));
}

// A missing file gives a line in the console and a count of 0, even if an earlier test had filled
// the tables.
TEST_F(LiquidTest, MissingFilesGiveNoEntries) {
    RES_Init();
    ClearConsole();
    RV_InitLiquids();
    InitClampTextures();
    EXPECT_TRUE(ConsoleText().find("Unable to open liquid.txt\n") != std::string::npos);
    EXPECT_TRUE(ConsoleText().find("Unable to open clamp.txt\n") != std::string::npos);
    EXPECT_EQ(rv_NumLiquids, 0);
    EXPECT_EQ(rv_NumClamps, 0);
}

// Each bad texture is a good one with a single byte changed or its end cut off, so only one rule
// is broken at a time. The check needs only a name and bytes, so no fixture is used; a null result
// means the data is accepted.
TEST(ResourceCheckTest, FormatsOfTexturesAndTables) {
    std::vector<u8> good = TexBytes(16, 8);
    auto with = [&](size_t at, u8 v) {
        std::vector<u8> t = good;
        t[at] = v;
        return t;
    };
    struct Case {
        const char* what;
        const char* name;
        std::vector<u8> data;
        bool ok;
    };
    // For a 16 x 8 texture the four mips take 128 + 32 + 8 + 2 bytes, 190 with the header, so an
    // offset of 250 lies past the end. Setting the high byte of the width to 0x80 makes it
    // negative as a signed 16-bit number.
    const Case cases[] = {
        {"good texture", "TEXTURES\\ROCK.TEX", good, true},
        {"width not a power of two", "TEXTURES\\ROCK.TEX", with(0, 12), false},
        {"zero height", "DEFAULT.TEX", with(2, 0), false},
        {"negative width", "TEXTURES\\A.TEX", with(1, 0x80), false},
        {"mip 0 not after the header", "TEXTURES\\A.TEX", with(4, 24), false},
        {"mip 3 past the end", "TEXTURES\\A.TEX", with(16, 250), false},
        {"cut short", "TEXTURES\\A.TEX", std::vector<u8>(good.begin(), good.end() - 1), false},
        {"header only", "TEXTURES\\A.TEX", std::vector<u8>(good.begin(), good.begin() + 10), false},
        {"colormap", "COLORMAP.LMP", std::vector<u8>(16384), true},
        {"short colormap", "COLORMAP.LMP", std::vector<u8>(16383), false},
        {"short translucency", "TRANSTBL.LMP", std::vector<u8>(65535), false},
        {"tint table", "TABLES\\WATER.TBL", std::vector<u8>(256), true},
        {"short tint table", "TABLES\\WATER.TBL", std::vector<u8>(255), false},
        {"palette", "MORVANE.PAL", std::vector<u8>(768), true},
        {"long palette", "MORVANE.PAL", std::vector<u8>(769), false},
        {"other lumps are not checked", "OTHER.LMP", std::vector<u8>(3), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RES_CheckFormat(c.name, c.data.data(), (i32)c.data.size()) == nullptr, c.ok) << c.what;
}

// The id still works after the refusal, but it delivers the bytes and the size of the 8 x 8
// default.
TEST_F(SetupTest, ABadTextureIsRefusedLikeAMissingOne) {
    std::vector<u8> bad = TexBytes(16, 16);
    bad[0] = 15;
    Write("ZOR/TEXTURES/BAD.TEX", bad);
    // Run again after the file is written, so that the new texture is found.
    RES_Init();
    testing::internal::CaptureStderr();
    char name[] = "textures\\bad.tex";
    ResId id = RES_GetId(name);
    const u8* data = (const u8*)RES_GetData(id);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Warning: 'TEXTURES\\BAD.TEX' is not valid (size is not a power of two), using 'DEFAULT.TEX'."),
              std::string::npos)
        << log;
    std::vector<u8> def = TexBytes(8, 8);
    ASSERT_EQ(RES_GetSize(id), (i32)def.size());
    EXPECT_EQ(memcmp(data, def.data(), def.size()), 0);
    remove("ZOR/TEXTURES/BAD.TEX");
    RES_Init();
}

// A default that is itself no texture is kept with a line; texture readers find no pixels in it and
// the liquids refuse it.
TEST_F(SetupTest, ABadDefaultIsKeptWithALine) {
    // A directory of its own, so the broken default does not spoil the scratch game the other
    // tests share.
    std::string game = MakeTempDir(true);
    Write("ZOR/DEFAULT.TEX", std::vector<u8>(10, 1));
    Write("ZOR/TEXT/LIQUID.TXT", std::vector<u8>{'m', 'u', 'd', ' ', '1', ' ', '1', ' ', '0', ' ', '0', ' ', '0', '\n'});
    RES_Init();
    testing::internal::CaptureStderr();
    char name[] = "DEFAULT.TEX";
    ResId id = RES_GetId(name);
    // There is nothing further to fall back on, so the ten bytes stay, although a texture header
    // alone takes 20.
    EXPECT_EQ(RES_GetSize(id), 10);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("RES_MAN: 'DEFAULT.TEX' is not valid (shorter than its header)."), std::string::npos) << log;
    ClearConsole();
    testing::internal::CaptureStderr();
    RV_InitLiquids();
    testing::internal::GetCapturedStderr();
    // The mud texture has no file and its default holds no pixels, so the entry is dropped.
    EXPECT_EQ(rv_NumLiquids, 0);
    EXPECT_NE(ConsoleText().find("liquid.txt:  mud has no texture; skipped"), std::string::npos) << ConsoleText();
    RestoreWorkingDir();
    // Goes back to the shared game and sets up its resources again, so the next test finds the
    // good default.
    ASSERT_EQ(chdir(Game().c_str()), 0);
    RES_Init();
}

}  // namespace
