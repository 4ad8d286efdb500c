// Movies: the reader's refusals, both decoders, and the player paced by an injected clock.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "display/vid_avi.h"
#include "support/cinder_test.h"
#include "tools/avi_write.h"

namespace {

// Movies are built in memory with aviwrite, changed to suit the test, and either handed straight
// to AVI_Parse and the decoders or saved to a temporary file for AviPlayer. The fixture gives the
// player TestClock, which returns g_Now, so time moves just when a test assigns it, and decoded
// frames and sound blocks can be counted exactly. A player is opened, its ok checked and Start
// called before the clock is moved and GetFrame polled.
u32 g_Now = 0;
u32 TestClock() { return g_Now; }

// A small movie: frame i is filled with index i + 1, a tone ramp for the sound.
aviwrite::Movie Small(int frames = 10, int w = 8, int h = 6) {
    aviwrite::Movie m;
    m.width = w;
    m.height = h;
    for (int i = 0; i < 256; i++) m.palette[i * 3] = (unsigned char)i;
    for (int f = 0; f < frames; f++) m.frames.push_back(std::vector<unsigned char>((size_t)(w * h), (unsigned char)(f + 1)));
    // One frame's worth of sound is 735 bytes, since 11025 bytes a second / 15 frames is 735.
    m.audio.resize((size_t)frames * 735);
    for (size_t i = 0; i < m.audio.size(); i++) m.audio[i] = (unsigned char)i;
    return m;
}

struct Movies : ::testing::Test {
    std::string dir;
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);   // the sound goes to the mixer, heard or not
        cinder::StartCore();
        dir = cinder::MakeTempDir();
        g_Now = 1000;
        AVI_SetClock(TestClock);
    }
    void TearDown() override { AVI_SetClock(nullptr); }
    std::string Save(const std::vector<u8>& bytes, const char* name = "m.avi") {
        std::string path = dir + "/" + name;
        // The stream is a temporary, so the file is closed before the path is returned and a
        // player can open it at once.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
};

TEST_F(Movies, FilesThatCannotPlayAreRefusedAtOpen) {
    struct Case {
        const char* what;
        void (*shape)(aviwrite::Movie&);
    };
    // Rate 1 over scale 2 is half a frame a second, which is 0 in whole numbers. Width 0 also
    // needs empty frames, so that pixels and header agree.
    const Case cases[] = {
        {"no audio", [](aviwrite::Movie& m) { m.withAudio = false; }},
        {"rate 0", [](aviwrite::Movie& m) { m.rate = 0; }},
        {"scale 0", [](aviwrite::Movie& m) { m.scale = 0; }},
        {"fps 0", [](aviwrite::Movie& m) { m.rate = 1, m.scale = 2; }},
        {"no audio bytes per second", [](aviwrite::Movie& m) { m.avgBytesOverride = 1; }},
        {"width 0", [](aviwrite::Movie& m) { m.width = 0, m.frames.assign(3, {}); }},
        {"4 GB of audio a second", [](aviwrite::Movie& m) { m.avgBytesOverride = 0xFFFFFFF0u; }},
        {"a byte rate a fifth over", [](aviwrite::Movie& m) { m.avgBytesOverride = m.audioRate * 6 / 5; }},
    };
    for (const Case& c : cases) {
        aviwrite::Movie m = Small();
        c.shape(m);
        AviPlayer p(Save(aviwrite::Write(m)).c_str());
        EXPECT_EQ(p.ok, 0) << c.what;
        EXPECT_EQ(p.audioBlockBytes, 0u) << c.what << ": no buffer sized from the header";
    }
    std::vector<u8> whole = aviwrite::Write(Small());
    // The cuts fall inside the 12-byte RIFF header, a third of the way in, and one byte short of
    // the end.
    for (size_t cut : {size_t(11), whole.size() / 3, whole.size() - 1}) {
        std::vector<u8> part(whole.begin(), whole.begin() + (long)cut);
        AviPlayer p(Save(part).c_str());
        EXPECT_EQ(p.ok, 0) << "cut at " << cut;
    }
    AviPlayer missing((dir + "/absent.avi").c_str());
    EXPECT_EQ(missing.ok, 0);
}

TEST_F(Movies, RatesGiveFramesPerSecondAndMilliseconds) {
    struct Case {
        unsigned rate, scale, fps, ms;
    };
    // Frames per second are cut down, but milliseconds are rounded from the exact ratio: 30000 /
    // 1001 = 29.97 gives 29, and 1000 * 1001 / 30000 = 33.4 gives 33. Working from the cut 29
    // would give 34. At 15 a second the 66.7 ms round up to 67.
    for (Case c : {Case{15, 1, 15, 67}, Case{30000, 1001, 29, 33}}) {
        aviwrite::Movie m = Small();
        m.rate = c.rate;
        m.scale = c.scale;
        AviPlayer p(Save(aviwrite::Write(m)).c_str());
        ASSERT_EQ(p.ok, 1) << c.rate;
        EXPECT_EQ(p.fps, c.fps);
        EXPECT_EQ(p.msPerFrame, c.ms);
        EXPECT_EQ(p.audioBlockBytes, 11025u / c.fps);
    }
}

TEST_F(Movies, IndexAndWalkFindTheSameFrames) {
    aviwrite::Movie m = Small(4);
    std::vector<u8> indexed = aviwrite::Write(m);
    m.index = false;
    std::vector<u8> walked = aviwrite::Write(m);
    AviFile a, b;
    const char* why = "";
    ASSERT_TRUE(AVI_Parse(indexed.data(), (u32)indexed.size(), &a, &why)) << why;
    ASSERT_TRUE(AVI_Parse(walked.data(), (u32)walked.size(), &b, &why)) << why;
    ASSERT_EQ(a.frames.size(), 4u);
    ASSERT_EQ(b.frames.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(a.frames[i].offset, b.frames[i].offset);
        EXPECT_EQ(a.frames[i].size, b.frames[i].size);
    }
    EXPECT_EQ(a.audioBytes, 4u * 735);
    EXPECT_EQ(b.audioBytes, a.audioBytes);
    // Entries are 4 bytes here, so entry 9 starts at byte 36. Bitmap palettes store blue first, so
    // finding Small's red value in the first byte shows that the parser swapped the order.
    EXPECT_EQ(a.video.palette[4 * 9], 9) << "the palette comes from the format, red first";
}

TEST_F(Movies, ClockPacesPicturesAndSound) {
    AviPlayer p(Save(aviwrite::Write(Small(10))).c_str());
    ASSERT_EQ(p.ok, 1);
    p.Start();
    EXPECT_EQ(p.framesDecoded, 1) << "frame 0 at the start";
    EXPECT_EQ(p.audioBlocksWritten, 1);
    i32 w, h, pitch;
    g_Now = 1066;
    EXPECT_EQ(p.GetFrame(&w, &h, &pitch), nullptr) << "nothing before frame 1";
    g_Now = 1067;
    const u8* pic = p.GetFrame(&w, &h, &pitch);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    // A negative pitch steps back through memory, so row 5 lies 40 bytes before pic; row offsets
    // must stay signed.
    EXPECT_EQ(pitch, -8);
    EXPECT_EQ(pic[0], 2) << "frame 1 is filled with 2";
    EXPECT_EQ(pic[5 * pitch], 2) << "the top row, walking down by the pitch";
    EXPECT_EQ(p.GetFrame(&w, &h, &pitch), nullptr) << "the same frame again is not new";
    // Three frames late: one decode, three audio blocks.
    g_Now = 1000 + 4 * 67;
    // Frame 1 was the last one shown and frame 4 is now due. Pictures 2 and 3 are skipped
    // undecoded, but sound blocks 2, 3 and 4 are all written, since dropping one would leave a
    // gap; audioBlock then names the next block, 5.
    i32 decoded = p.framesDecoded, blocks = p.audioBlocksWritten;
    pic = p.GetFrame(&w, &h, &pitch);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic[0], 5);
    EXPECT_EQ(p.framesDecoded, decoded + 1);
    EXPECT_EQ(p.audioBlocksWritten, blocks + 3);
    EXPECT_EQ(p.audioBlock, 5u);
    // Done at frameCount + lead.
    g_Now = 1000 + 9 * 67;
    EXPECT_NE(p.GetFrame(&w, &h, &pitch), nullptr);
    EXPECT_EQ(p.playing, 1);
    // With 10 frames and no lead, frame number 10 is the end: GetFrame itself stops picture and
    // sound there.
    g_Now = 1000 + 10 * 67;
    EXPECT_EQ(p.GetFrame(&w, &h, &pitch), nullptr);
    EXPECT_EQ(p.playing, 0);
    EXPECT_EQ(p.soundPlaying, 0);
}

TEST_F(Movies, AudioLeadShiftsThePicturesAndIsLimitedToTheMovie) {
    aviwrite::Movie m = Small(5);
    m.audioInitialFrames = 2;
    AviPlayer p(Save(aviwrite::Write(m)).c_str());
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.audioLead, 2);
    p.Start();
    EXPECT_EQ(p.audioBlocksWritten, 3) << "blocks 0 .. lead";
    EXPECT_EQ(p.framesDecoded, 1) << "video frame 0 with the sound two frames ahead";
    m.audioInitialFrames = 1000;
    // The second name leaves the file p was opened on untouched.
    AviPlayer q(Save(aviwrite::Write(m), "lead.avi").c_str());
    ASSERT_EQ(q.ok, 1);
    EXPECT_EQ(q.audioLead, 5);
}

TEST_F(Movies, Rle8NeverWritesOutsideThePicture) {
    constexpr i32 W = 4, H = 3;
    struct Case {
        const char* what;
        std::vector<u8> code;
        bool ok;
        std::vector<u8> rows;   // bottom-up
    };
    // A pair is a count and an index; a first byte of 0 means line end (0), picture end (1), a
    // move (2) or that many literals, padded to an even count. A run of 200 in a row 4 wide writes
    // 4 pixels and drops the rest instead of wrapping. The move 2, 1 goes to column 2 of row 1, so
    // 2 of the 3 pixels fit, at out[6] and out[7]. Input that just stops is accepted, but a
    // literal promising 9 bytes with 2 left fails.
    const Case cases[] = {
        {"runs and line ends", {2, 7, 2, 8, 0, 0, 4, 9, 0, 1}, true, {7, 7, 8, 8, 9, 9, 9, 9, 0, 0, 0, 0}},
        {"run past the row", {200, 5, 0, 1}, true, {5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"literal, padded", {0, 3, 1, 2, 3, 0, 0, 1}, true, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"literal past the input", {0, 9, 1, 2}, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta past the picture", {0, 2, 1, 200, 4, 4}, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta, then a run", {0, 2, 2, 1, 3, 6, 0, 1}, true, {0, 0, 0, 0, 0, 0, 6, 6, 0, 0, 0, 0}},
        {"more lines than rows", {0, 0, 0, 0, 0, 0, 0, 0, 4, 4}, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<u8> out(W * H + 16, 0);
        bool ok = AVI_DecodeRle8(c.code.data(), (u32)c.code.size(), W, H, out.data());
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + W * H), c.rows) << c.what;
        for (size_t i = W * H; i < out.size(); i++) EXPECT_EQ(out[i], 0) << c.what << ": wrote past the picture";
    }
}

TEST_F(Movies, UncompressedFramesNeedEveryPaddedRow) {
    // 3 wide rows are padded to 4 bytes.
    const u8 in[8] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    u8 out[6] = {};
    ASSERT_TRUE(AVI_DecodeRaw8(in, 8, 3, 2, out));
    EXPECT_EQ(std::vector<u8>(out, out + 6), (std::vector<u8>{1, 2, 3, 4, 5, 6}));
    // Two rows of 4 bytes need 8; 7 is refused even though just a padding byte is lacking.
    EXPECT_FALSE(AVI_DecodeRaw8(in, 7, 3, 2, out));
}

TEST_F(Movies, RleWriterAndDecoderAgree) {
    aviwrite::Movie m = Small(1, 13, 5);
    for (size_t i = 0; i < m.frames[0].size(); i++) m.frames[0][i] = (unsigned char)((i / 4) % 3 + (i % 7 == 0));
    m.rle = true;
    std::vector<u8> code = aviwrite::Rle(m, m.frames[0]);
    std::vector<u8> out(13 * 5);
    ASSERT_TRUE(AVI_DecodeRle8(code.data(), (u32)code.size(), 13, 5, out.data()));
    // The decoder writes rows bottom-up and the movie holds them top-down, so row y meets row 4 -
    // y.
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 13; x++) EXPECT_EQ(out[(size_t)(4 - y) * 13 + x], m.frames[0][(size_t)y * 13 + x]);
}

}  // namespace

namespace {

// The sample game's movies, as avigen wrote them into the game directory.
TEST_F(Movies, TheSampleMoviesPlay) {
    struct Case {
        const char* name;
        i32 width, height, frames;
        u32 compression;
    };
    for (Case c : {Case{"intro", 320, 200, 45, AVI_RLE8}, Case{"square", 160, 120, 15, AVI_RGB}}) {
        std::string path = std::string(CINDER_BIN_DIR) + "/game/movies/" + c.name + ".avi";
        AviPlayer p(path.c_str());
        ASSERT_EQ(p.ok, 1) << path;
        EXPECT_EQ(p.file.video.width, c.width);
        EXPECT_EQ(p.file.video.height, c.height);
        EXPECT_EQ(p.file.video.compression, c.compression);
        EXPECT_EQ(p.frameCount, c.frames);
        EXPECT_EQ(p.fps, 15u);
        EXPECT_EQ(p.audioBlockBytes, 735u);
        p.Start();
        // Ten frames on, both movies are still playing, the shorter one having 15. The clock is
        // advanced, not set, because the second player starts from where the first left it.
        g_Now += 67 * 10;
        i32 w, h, pitch;
        const u8* pic = p.GetFrame(&w, &h, &pitch);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic[0], 0) << "the black border";
        EXPECT_NE(pic[(h / 2) * pitch + w / 3], 0) << "a pattern inside";
    }
}

}  // namespace
