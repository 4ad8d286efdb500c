// Movies shown by the driver: the letterbox layout, pictures too tall for it, the movie's palette on an
// 8-bit display, the end of a movie, and the files the flat interface refuses.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "display/display.h"
#include "display/vid_avi.h"
#include "display/vid_driver.h"
#include "platform/plat_display.h"
#include "support/cinder_test.h"
#include "tools/avi_write.h"

namespace {

// Plays small generated movies through the driver and checks the pixels that the display last
// presented. Time comes from this variable and not from a real clock, so the test decides which
// movie frame is due. The usual path is SetMode, VD_PlayVideo on a file written by Movie, a step
// of the clock, and then Frame, after which Shown copies the result. The mode has to be set before
// the movie starts, and the clock moved before Frame.
u32 g_Now = 0;
u32 TestClock() { return g_Now; }
u8 g_palette[768];

struct MovieDriver : ::testing::Test {
    std::string dir;
    void SetUp() override {
        // Set before StartCore so that SDL finds it when sound is opened; the final 0 keeps a
        // value the environment already has.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        cinder::StartCore();
        PLAT_DDTestReset();
        dir = cinder::MakeTempDir();
        // The cast wraps at 256. Entry 9, the one Frame draws with, is bytes 27 to 29: 198, 205
        // and 212.
        for (i32 i = 0; i < 768; i++) g_palette[i] = (u8)(i * 7 + i / 3);
        g_Now = 5000;
        AVI_SetClock(TestClock);
    }
    void TearDown() override {
        // The driver goes first, so the count below shows only what it failed to release.
        VD_Shutdown();
        AVI_SetClock(nullptr);
        EXPECT_EQ(PLAT_DDLiveObjects(), 0);
        PLAT_DDTestReset();
    }
    // Sets the software mode of this size and depth: full screen for 8 bits, a window on the 16-bit desktop.
    static void SetMode(i32 w, i32 h, i32 bits) {
        VD_CreateModeList(0, 1, 0);
        const VidModeList* l = VD_ModeList();
        for (i32 i = 0; i < l->ModeCount(); i++) {
            const VidModeInfo& r = l->Record(i);
            // A window takes its depth from the desktop, so bits is compared only for full screen.
            // The windowed field is compared with a bool and therefore has to be exactly 0 or 1.
            if (r.device.software && r.mode.windowed == (bits == 16) && r.mode.width == w && r.mode.height == h &&
                (bits == 16 || r.mode.bitsPerPixel == bits)) {
                // VD_SetMode takes the mode by address, so it is checked afterwards that the mode
                // in use is still the one asked for.
                i32 mode = i;
                ASSERT_EQ(VD_SetMode(&mode, g_palette, g_palette), 0);
                ASSERT_EQ(mode, i);
                if (bits == 16) PLAT_DisplayFrameWindow(w, h);
                return;
            }
        }
        // FAIL and the assertions above leave only this helper; the calling test carries on.
        FAIL() << "no mode " << w << "x" << h << "x" << bits;
    }
    // A movie of `frames` frames; frame f shows index f + 1 left of the middle and 200 right of it.
    std::string Movie(i32 w, i32 h, i32 frames, const char* name = "m.avi") {
        // A second call under the default name overwrites the file of the first, so a test stops
        // one movie before it writes the next.
        aviwrite::Movie m;
        m.width = w;
        m.height = h;
        for (i32 i = 0; i < 256; i++) m.palette[i * 3 + 2] = (u8)i;   // blue ramp
        for (i32 f = 0; f < frames; f++) {
            std::vector<unsigned char> p((size_t)(w * h));
            for (i32 y = 0; y < h; y++)
                for (i32 x = 0; x < w; x++) p[(size_t)(y * w + x)] = (unsigned char)(x < w / 2 ? f + 1 : 200);
            m.frames.push_back(p);
        }
        m.rle = true;
        m.audio.assign((size_t)frames * 735, 128);
        std::string path = dir + "/" + name;
        std::vector<u8> bytes = aviwrite::Write(m);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
    // Begins and ends one frame with the game drawing index 9 everywhere.
    static void Frame() {
        i32 pitch = 0;
        u8* f = VD_BeginFrame(&pitch);
        // Without a frame pointer nothing is drawn, but the frame is still ended.
        for (i32 y = 0; f && y < vd_ScreenHeight; y++) memset(f + (size_t)y * pitch, 9, (size_t)vd_ScreenWidth);
        VD_EndFrame();
    }
    static std::vector<u32> Shown(i32* w, i32* h) {
        const u32* f = PLAT_DisplayLastFrame(w, h);
        // The pixels are copied, so a later frame cannot change a result already taken; no frame
        // gives an empty vector.
        return f ? std::vector<u32>(f, f + (size_t)*w * *h) : std::vector<u32>();
    }
};

TEST_F(MovieDriver, LayoutFillsTheHeightAndFitsTallPictures) {
    struct Case {
        i32 mw, mh;
        i32 top, height;
    };
    // 320x200 fills 480 rows of 640x480 exactly; 4:3 pictures would need 576 and are fitted into 480.
    for (Case c : {Case{320, 200, 0, 480}, Case{320, 240, 0, 480}, Case{160, 120, 0, 480}, Case{320, 100, 120, 240}}) {
        SetMode(640, 480, 16);
        ASSERT_EQ(VD_PlayVideo(Movie(c.mw, c.mh, 4).c_str()), 1);
        // One step of 67 makes movie frame 1 due.
        g_Now += 67;
        Frame();
        VidDriver* d = VD_Driver();
        // The rows are scaled with the width and then by a further 1.2: 100 rows become 100 x 2 x
        // 1.2 = 240, and the 240 rows left over are split into borders of 120 above and below.
        EXPECT_EQ(d->movieHeight, c.height) << c.mw << "x" << c.mh;
        EXPECT_EQ(d->movieTop, c.top) << c.mw << "x" << c.mh;
        EXPECT_EQ(d->movieTop + d->movieHeight + d->movieBottom, 480);
        i32 w, h;
        std::vector<u32> shown = Shown(&w, &h);
        ASSERT_EQ(h, 480);
        // Frame 1 shows index 2 on the left: blue 2 through the 5-6-5 table.
        EXPECT_EQ(shown[(size_t)(c.top + 1) * w + 10], 0xFF000000u) << "blue 2 / 8 = 0";
        // 200 / 8 = 25 in five bits, which widens again to 25 << 3 | 25 >> 2 = 206.
        EXPECT_EQ(shown[(size_t)(c.top + 1) * w + 600] & 0xFF, (u32)((200 / 8) << 3 | (200 / 8) >> 2));
        if (c.top > 0) {
            // Column 600 is bright inside the picture, so a picture that began a row too early
            // would show here.
            EXPECT_EQ(shown[(size_t)(c.top - 1) * w + 600], 0xFF000000u) << "the border is black";
        }
        VD_StopVideo();
    }
}

TEST_F(MovieDriver, LetterboxedFramesAreTheSameEveryRun) {
    std::vector<std::vector<u32>> runs;
    std::string path = Movie(320, 100, 6);
    for (i32 run = 0; run < 2; run++) {
        // The clock returns to the same start before the movie opens, so both runs see identical
        // times.
        g_Now = 5000;
        SetMode(640, 480, 16);
        ASSERT_EQ(VD_PlayVideo(path.c_str()), 1);
        std::vector<u32> all;
        for (i32 f = 1; f < 6; f++) {
            g_Now = 5000 + (u32)f * 67;
            Frame();
            i32 w, h;
            std::vector<u32> s = Shown(&w, &h);
            all.insert(all.end(), s.begin(), s.end());
        }
        runs.push_back(all);
        VD_Shutdown();
    }
    // Keeps two empty captures from passing as equal: five frames of 640x480 have to be there.
    ASSERT_EQ(runs[0].size(), (size_t)5 * 640 * 480);
    // Comparing to a bool avoids printing about 1.5 million pixels on a mismatch.
    EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(MovieDriver, OnAnEightBitDisplayTheMoviePaletteHoldsOnlyDuringTheMovie) {
    SetMode(320, 200, 8);
    ASSERT_TRUE(VD_Driver()->display8Bit);
    ASSERT_EQ(VD_PlayVideo(Movie(320, 200, 3).c_str()), 1);
    EXPECT_EQ(VD_VideoDone(), 0);
    g_Now += 67;
    Frame();
    i32 w, h;
    std::vector<u32> shown = Shown(&w, &h);
    EXPECT_TRUE(VD_Driver()->moviePaletteActive);
    EXPECT_EQ(shown[(size_t)100 * w + 300], 0xFF0000C8u) << "index 200 in the movie's blue ramp";
    g_Now += 67;
    Frame();
    // The frame that finds the movie over is not presented.
    g_Now += 67;
    // Frames 0, 1 and 2 are used up by the third step of 67. The count is taken just before the
    // call that discovers this.
    u32 presented = PLAT_DisplayPresentCount();
    Frame();
    EXPECT_EQ(PLAT_DisplayPresentCount(), presented);
    EXPECT_EQ(VD_VideoDone(), 1);
    // The next frame is the game's again, in the game's colours.
    Frame();
    shown = Shown(&w, &h);
    EXPECT_FALSE(VD_Driver()->moviePaletteActive);
    // Index 9 through the game's palette is 198, 205, 212, so the pixel is 0xFFC6CDD4.
    EXPECT_EQ(shown[(size_t)100 * w + 300],
              0xFF000000u | (u32)g_palette[27] << 16 | (u32)g_palette[28] << 8 | g_palette[29]);
}

TEST_F(MovieDriver, FilesThatCannotPlaySaySo) {
    SetMode(320, 200, 16);
    std::string good = Movie(32, 20, 3);
    std::ifstream in(good, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::string cut = dir + "/cut.avi";
    // Only the first half of a complete movie is written, so the file breaks off in the middle.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size() / 2);
    aviwrite::Movie silent;
    silent.width = 8;
    silent.height = 8;
    // A movie with pictures but no sound track is refused too.
    silent.withAudio = false;
    silent.frames.assign(2, std::vector<unsigned char>(64, 1));
    std::vector<u8> s = aviwrite::Write(silent);
    std::string mute = dir + "/mute.avi";
    std::ofstream(mute, std::ios::binary).write((const char*)s.data(), (std::streamsize)s.size());
    for (const std::string& path : {cut, mute, dir + "/absent.avi"}) {
        cinder::ClearConsole();
        EXPECT_EQ(VD_PlayVideo(path.c_str()), 0) << path;
        EXPECT_NE(cinder::ConsoleText().find("Could not play video " + path + "\n"), std::string::npos)
            << cinder::ConsoleText();
        // A refused movie counts as finished, so a caller waiting for its end does not wait for
        // ever.
        EXPECT_EQ(VD_VideoDone(), 1);
    }
}

}  // namespace
