// The one WAV walk, over an image in memory (samples) and over a file read a chunk header at a time
// (the CD drive's tracks): both accept the same images and find the samples at the same place.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "audio/audio_util.h"
#include "audio/sound.h"
#include "support/cinder_test.h"

using namespace audiotest;

namespace {

TEST(WavWalk, FileAndImageWalksAgree) {
    cinder::StartCore();
    // The cases write track.wav into the working directory, so the test moves to a temporary one
    // and returns at the end.
    cinder::MakeTempDir(true);
    WavFields stereo16, listed, overrun;
    stereo16.channels = 2;
    stereo16.bits = 16;
    stereo16.rate = 22050;
    listed.extraChunk = true;
    overrun.dataSizeDelta = 1;
    std::vector<u8> notWave = Wav(Flat(10, 128));
    memcpy(&notWave[8], "WAVX", 4);
    std::vector<u8> shortFmt = Wav(Flat(10, 128));
    // Byte 16 is the low byte of the format chunk's little-endian size; plain PCM needs 16 bytes.
    shortFmt[16] = 14;   // the format chunk says 14 bytes
    std::vector<u8> noFmt = Wav(Flat(10, 128));
    // Bytes 12 to 15 name the first chunk. Renamed, it is skipped like an unknown one and the walk
    // reaches the data without a format.
    memcpy(&noFmt[12], "junk", 4);
    std::vector<u8> unpadded = Wav(Flat(7, 128));   // odd data at the very end, without its pad byte
    struct Case {
        const char* what;
        std::vector<u8> image;
        const char* reason;   // null: accepted
        // 44 is the 12-byte RIFF header, 8 + 16 for the format chunk and 8 for the data chunk's
        // header. The extra chunk adds 12 more, giving 56.
        u32 dataOffset = 0, dataBytes = 0;
        u16 channels = 0, bits = 0;
        u32 rate = 0;
    } cases[] = {
        {"8-bit mono", Wav(Flat(100, 200)), nullptr, 44, 100, 1, 8, 11025},
        {"16-bit stereo", Wav(Flat(400, 0), stereo16), nullptr, 44, 400, 2, 16, 22050},
        {"a padded chunk before the data", Wav(Flat(100, 200), listed), nullptr, 56, 100, 1, 8, 11025},
        {"odd data without its pad", unpadded, nullptr, 44, 7, 1, 8, 11025},
        {"not RIFF", std::vector<u8>(60, 'x'), "not a RIFF file"},
        {"too short", std::vector<u8>{'R', 'I', 'F', 'F'}, "not a RIFF file"},
        {"not WAVE", notWave, "not a WAVE file"},
        {"format chunk too short", shortFmt, "format chunk too short"},
        {"no format chunk", noFmt, "no format chunk"},
        {"data past the end", Wav(Flat(100, 200), overrun), "a chunk runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavInfo w;
        const char* reason = "unset";
        bool parsed = DS_ParseWav(c.image.data(), (u32)c.image.size(), &w, &reason);
        ASSERT_EQ(parsed, c.reason == nullptr);
        if (c.reason) {
            // Only the image walk reports a reason; the file walk is held to the same yes or no.
            EXPECT_STREQ(reason, c.reason);
        }
        FILE* f = fopen("track.wav", "wb");
        ASSERT_TRUE(f);
        fwrite(c.image.data(), 1, c.image.size(), f);
        // Closing flushes the buffered bytes, which the reader needs to see the whole file.
        fclose(f);
        PlatCDTrackInfo t;
        ASSERT_EQ(DS_ReadTrack("track.wav", &t), parsed);
        if (!parsed) continue;
        EXPECT_EQ(w.dataOffset, c.dataOffset);
        EXPECT_EQ(w.dataBytes, c.dataBytes);
        // The result points into the image instead of holding a copy, so it is valid only while
        // the image lives.
        EXPECT_EQ(w.data, c.image.data() + c.dataOffset);
        EXPECT_EQ(t.dataOffset, c.dataOffset);
        EXPECT_EQ(t.dataBytes, c.dataBytes);
        // Format tag 1 is uncompressed PCM.
        EXPECT_EQ(t.formatTag, 1);
        EXPECT_EQ(t.fmt.channels, c.channels);
        EXPECT_EQ(t.fmt.bits, c.bits);
        EXPECT_EQ(t.fmt.rate, c.rate);
    }
    PlatCDTrackInfo t;
    EXPECT_FALSE(DS_ReadTrack("missing.wav", &t));
    cinder::RestoreWorkingDir();
}

}  // namespace
