// The sample layer over the real mixer: WAV checks, copies, gain and pan in the mixed output,
// looping, frequency, the master volume and ds_play; and one sound through SDL's disk driver.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>
#include "audio/audio_util.h"
#include "audio/sound.h"
#include "platform/plat_audio.h"
#include "support/cinder_test.h"

using namespace audiotest;

namespace {

// Plays generated WAV images through the sample layer and checks what the mixer makes of them. The
// fixture holds the mixer, so time in a test passes only as far as it asks for output frames, and
// sound ends can be checked to a few milliseconds. A typical test loads an image into a slot,
// starts a copy, mixes a stretch and then looks at the copy's status or at the samples. The
// device, the slots and the console are shared by the whole process, hence the start and shutdown
// around each test. The last test leaves the fixture and lets SDL's disk driver run in real time.
class SampleLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        // SDL reads SDL_AUDIODRIVER when its audio starts, so the driver is chosen before the
        // calls that may start it.
        UseDummyAudio();
        PLAT_AudioHold(true);   // nothing drains the mixer but the test
        DS_Init();
        // A fatal failure here makes gtest skip the test body, so no test computes sizes with rate
        // still 0. TearDown runs all the same.
        ASSERT_TRUE(ds_Ready);
        rate = PLAT_AudioDeviceRate();
        // Comes last, so start-up messages don't end up in the tests that compare the whole
        // console text.
        cinder::ClearConsole();
    }
    void TearDown() override {
        DS_Shutdown();
        PLAT_AudioHold(false);
    }
    // Mixes seconds of output and returns the stereo frames.
    std::vector<i16> Mix(f64 seconds) {
        // Frames are interleaved left, right: 0.01 s at 44100 Hz is 441 frames, so 882 values.
        // Even indexes are the left side.
        std::vector<i16> out((size_t)(seconds * rate) * 2);
        PLAT_AudioMix(out.data(), (i32)out.size() / 2);
        return out;
    }
    u32 rate = 0;
};

TEST_F(SampleLayerTest, LoadChecksTheImage) {
    struct Case {
        const char* what;
        std::vector<u8> image;
        i32 loaded;
        const char* log;
    };
    WavFields stereo, wide, fast, overrun, listed;
    stereo.channels = 2;
    wide.bits = 16;
    fast.rate = 22050;
    // With the 100 samples used below, the data chunk declares 101 bytes, one more than the file
    // has.
    overrun.dataSizeDelta = 1;
    // The LIST chunk has length 3 plus a pad byte, so the data chunk is found only if odd lengths
    // are rounded up.
    listed.extraChunk = true;
    std::vector<u8> noData = Wav(Flat(10, 128));
    // The RIFF header takes 12 bytes and the fmt chunk 8 + 16, so 36 cuts the image just before
    // its data tag.
    noData.resize(36);
    std::vector<u8> notWave = Wav(Flat(10, 128));
    memcpy(&notWave[8], "WAVX", 4);
    const Case cases[] = {
        {"8-bit mono 11025 Hz", Wav(Flat(100, 200)), 1, ""},
        {"another chunk before the data", Wav(Flat(100, 200), listed), 1, ""},
        {"not RIFF", std::vector<u8>(60, 'x'), 0, "not a RIFF file"},
        {"not WAVE", notWave, 0, "not a WAVE file"},
        {"stereo", Wav(Flat(100, 200), stereo), 0, "not 8-bit mono 11025 Hz PCM"},
        {"16-bit", Wav(Flat(100, 200), wide), 0, "not 8-bit mono 11025 Hz PCM"},
        {"22050 Hz", Wav(Flat(100, 200), fast), 0, "not 8-bit mono 11025 Hz PCM"},
        {"data past the end", Wav(Flat(100, 200), overrun), 0, "a chunk runs past the end of the file"},
        {"no data chunk", noData, 0, "no data chunk"},
        {"no samples", Wav({}), 0, "DS Error: Invalid Param"},
        {"empty", {}, 0, "not a RIFF file"},
    };
    // Moves on after refused images too: loading into a filled slot is fatal, so a slot is not
    // used twice.
    i32 slot = 0;
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(DS_LoadSound(slot, c.image.data(), (i32)c.image.size(), 1), c.loaded) << c.what;
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
        // DS_Play returns the index of the copy it started, 0 for the first, or -1 when there is
        // nothing to start.
        EXPECT_EQ(DS_Play(slot, 0), c.loaded ? 0 : -1) << c.what;
        slot++;
    }
    EXPECT_EQ(DS_Play(-1, 0), -1);
    EXPECT_EQ(DS_Play(400, 0), -1);
}

TEST_F(SampleLayerTest, CopiesPlayOverlappingUntilAllAreBusy) {
    std::vector<u8> wav = Wav(Flat(1103, 200));   // a tenth of a second
    // The last argument is the number of copies that can sound at once. With 0 the load still
    // succeeds, but there is no copy to play.
    ASSERT_EQ(DS_LoadSound(1, wav.data(), (i32)wav.size(), 0), 1);
    EXPECT_EQ(DS_Play(1, 0), -1);
    ASSERT_EQ(DS_LoadSound(2, wav.data(), (i32)wav.size(), 3), 1);
    EXPECT_EQ(DS_Play(2, 0), 0);
    EXPECT_EQ(DS_Play(2, 0), 1);
    EXPECT_EQ(DS_Play(2, 0), 2);
    EXPECT_EQ(DS_Play(2, 0), -1);
    EXPECT_EQ(DS_GetStatus(2, 1), 1);
    // The three copies started together and last 0.1 s, so 0.11 s ends them and the next play gets
    // copy 0 again.
    Mix(0.11);
    EXPECT_EQ(DS_GetStatus(2, 1), 0);
    EXPECT_EQ(DS_Play(2, 0), 0);
    EXPECT_EQ(DS_GetStatus(2, 3), 0);   // no such copy
    EXPECT_EQ(cinder::FatalMessage([&] { DS_LoadSound(2, wav.data(), (i32)wav.size(), 1); }),
              "DS_LoadSound: original filled\n");
    EXPECT_EQ(cinder::FatalMessage([&] { DS_LoadSound(3, wav.data(), (i32)wav.size(), 11); }),
              "DS_LoadSound: too many instances");
}

TEST_F(SampleLayerTest, MixesAtTheVolumeAndPanGiven) {
    struct Case {
        i32 volume, pan;
        f64 left, right;   // amplitude of a full-scale-half sample
    };
    // Levels are in hundredths of a decibel: -600 is -6 dB, a factor of about 0.501.
    auto db = [](f64 hundredths) { return std::pow(10.0, hundredths / 2000.0); };
    // Pan only lowers the far side, on top of the volume. With volume -600 and pan 1000 the left
    // side gets -1600, about 0.079 of full scale, and the right stays at -600.
    const Case cases[] = {
        {0, 0, 0.5, 0.5},
        {-600, 0, 0.5 * db(-600), 0.5 * db(-600)},
        {-600, 1000, 0.5 * db(-1600), 0.5 * db(-600)},
        {0, -2500, 0.5, 0.5 * db(-2500)},
        {0, 20000, 0, 0.5},            // clamped to right only
        {-12000, 0, 0, 0},             // raised to silence
    };
    std::vector<u8> wav = Wav(Flat(11025, 192));   // (192 - 128) / 128 = 0.5
    ASSERT_EQ(DS_LoadSound(5, wav.data(), (i32)wav.size(), 1), 1);
    for (const Case& c : cases) {
        ASSERT_EQ(DS_Play(5, 0), 0);
        DS_SetVolume(5, 0, c.volume);
        DS_SetPan(5, 0, c.pan);
        std::vector<i16> out = Mix(0.01);
        // Values 200 and 201 are the two sides of frame 100, so the device must give at least 101
        // frames in 0.01 s.
        EXPECT_NEAR(out[200], c.left * 32767, 1.5) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[201], c.right * 32767, 1.5) << c.volume << " " << c.pan;
        // The sound lasts a second and has one copy; without the stop the next round's DS_Play
        // would return -1.
        DS_StopInstance(5, 0);
    }
}

TEST_F(SampleLayerTest, OncePlaysToItsEndLoopingGoesOnAndStopKeepsThePosition) {
    std::vector<u8> wav = Wav(Flat(1103, 192));
    ASSERT_EQ(DS_LoadSound(6, wav.data(), (i32)wav.size(), 2), 1);
    ASSERT_EQ(DS_Play(6, 0), 0);
    ASSERT_EQ(DS_Play(6, 1), 1);
    std::vector<i16> out = Mix(0.3);
    // At 0.2 s the single play is over and the loop is near the end of its second round. Both
    // together would give full scale, not half.
    size_t at = (size_t)(0.2 * rate) * 2;
    EXPECT_NEAR(out[at], 0.5 * 32767, 1.5);   // only the looping copy
    EXPECT_EQ(DS_GetStatus(6, 0), 0);
    EXPECT_EQ(DS_GetStatus(6, 1), 1);
    DS_PauseInstance(6, 1);
    EXPECT_EQ(DS_GetStatus(6, 1), 0);
    EXPECT_EQ(Mix(0.01)[10], 0);
    // 0.11 s is longer than a whole round, so the copy must end wherever it resumed. If it still
    // looped, its status would stay 1.
    DS_ResumeInstance(6, 1, 0);   // resumes where it stopped, now once
    Mix(0.11);
    EXPECT_EQ(DS_GetStatus(6, 1), 0);
}

TEST_F(SampleLayerTest, FrequencyResamplesToTheDeviceRate) {
    std::vector<u8> wav = Wav(Flat(1103, 192));   // 0.1 s at 11025 Hz
    ASSERT_EQ(DS_LoadSound(7, wav.data(), (i32)wav.size(), 1), 1);
    EXPECT_EQ(DS_GetFrequency(7, 0), 11025);
    DS_SetFrequency(7, 0, 22050);
    EXPECT_EQ(DS_GetFrequency(7, 0), 22050);
    ASSERT_EQ(DS_Play(7, 0), 0);
    // At double the frequency 0.1 s of samples lasts 0.05 s: still playing after 0.045 s, done
    // after 0.055 s. The frequency set before DS_Play therefore has to survive the start.
    Mix(0.045);
    EXPECT_EQ(DS_GetStatus(7, 0), 1);
    Mix(0.01);
    EXPECT_EQ(DS_GetStatus(7, 0), 0);
    DS_SetFrequency(7, 0, 50);
    EXPECT_EQ(DS_GetFrequency(7, 0), 100);
    DS_SetFrequency(7, 0, 1000000);
    EXPECT_EQ(DS_GetFrequency(7, 0), 100000);
}

TEST_F(SampleLayerTest, MasterVolumeFollowsSndVolume) {
    struct Case {
        f32 value;
        i32 primary;
    };
    // The scale is not linear: half volume is -625, not -5000. Values above 1 count as 1.
    const Case cases[] = {{0, -10000}, {1, 0}, {0.5f, -625}, {2, 0}};
    for (const Case& c : cases) {
        CON_SetVariableValue("snd_volume", c.value);
        i32 v;
        ASSERT_EQ(PLAT_AudioGetPrimaryVolume(&v), PAU_OK);
        EXPECT_EQ(v, c.primary) << c.value;
    }
}

TEST_F(SampleLayerTest, DsPlayCommand) {
    std::vector<u8> wav = Wav(Flat(500, 192));
    ASSERT_EQ(DS_LoadSound(3, wav.data(), (i32)wav.size(), 1), 1);
    CON_StuffCmd("ds_play", 0);
    // Nothing is mixed between the two commands, so the only copy is still busy at the second.
    CON_StuffCmd("ds_play 3", 0);
    CON_StuffCmd("ds_play 3", 0);
    EXPECT_EQ(cinder::ConsoleText(), "Usage: DS_PLAY <slot>\nPlayed 3[0]\nAll slots full\n");
}

TEST_F(SampleLayerTest, NotReadyIsSilent) {
    std::vector<u8> wav = Wav(Flat(500, 192));
    // TearDown shuts the layer down again, so a second DS_Shutdown must do no harm.
    DS_Shutdown();
    EXPECT_EQ(DS_LoadSound(3, wav.data(), (i32)wav.size(), 1), 0);
    EXPECT_EQ(DS_Play(3, 0), -1);
    EXPECT_EQ(DS_GetStatus(3, 0), 0);
    EXPECT_EQ(DS_GetMasterVolume(), 0);
    DS_SetVolume(3, 0, 0);
}

TEST_F(SampleLayerTest, ThreeDSoundSwitchIsAcceptedAndChangesNothing) {
    DS_Shutdown();
    cinder::SetArgs({"-3dsound"});
    DS_Init();
    // Cleared before the assertion, so a failure can't leave the switch set for later tests.
    cinder::SetArgs({});
    ASSERT_TRUE(ds_Ready);
    std::vector<u8> wav = Wav(Flat(500, 192));
    ASSERT_EQ(DS_LoadSound(3, wav.data(), (i32)wav.size(), 1), 1);
    EXPECT_EQ(DS_Play(3, 0), 0);
}

TEST_F(SampleLayerTest, StreamBufferPlaysWhatIsWrittenThenSilence) {
    // The stream has the device's own rate, so frames come out one for one. At 4 bytes a frame its
    // 4000 bytes hold 1000 frames.
    PlatSoundFormat fmt{PLAT_AudioDeviceRate(), 2, 16};
    PlatSound s;
    ASSERT_EQ(PLAT_AudioCreateStream(&fmt, 4000, &s), PAU_OK);
    std::vector<i16> chunk(2000, 8000);   // 1000 frames
    u32 written;
    ASSERT_EQ(PLAT_AudioStreamWrite(s, chunk.data(), 4000, &written), PAU_OK);
    EXPECT_EQ(written, 4000u);
    // A full buffer is no error: the call succeeds and reports 0 bytes taken.
    ASSERT_EQ(PLAT_AudioStreamWrite(s, chunk.data(), 4000, &written), PAU_OK);
    EXPECT_EQ(written, 0u);   // full
    ASSERT_EQ(PLAT_AudioPlay(s, true), PAU_OK);
    std::vector<i16> out(3000);
    // Mixes 500 frames more than were written. Value 100 lies in frame 50, inside the data; value
    // 2200 lies in frame 1100, past its end.
    PLAT_AudioMix(out.data(), 1500);
    EXPECT_NEAR(out[100], 8000, 1);
    EXPECT_EQ(out[2200], 0);
    u32 queued;
    PLAT_AudioStreamQueued(s, &queued);
    EXPECT_EQ(queued, 0u);
    PLAT_AudioRelease(s);
}

TEST_F(SampleLayerTest, EmptySlotsAndRefusedSoundsSaySo) {
    testing::internal::CaptureStderr();
    CON_StuffCmd("ds_play 7", 0);
    EXPECT_EQ(DS_Play(7, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DS_Play: sound 7 doesn't exist\n");
    EXPECT_EQ(cinder::ConsoleText(), "DS_Play: sound 7 doesn't exist\n");

    cinder::ClearConsole();
    WavFields wide;
    wide.channels = 2;
    std::vector<u8> stereo = Wav(Flat(100, 200), wide);
    const SampleLayer* layer = snd_Samples;
    // Routes SND_Register to this layer. The former pointer is put back before the checks.
    snd_Samples = &ds_SampleLayer;
    testing::internal::CaptureStderr();
    SND_Register(stereo.data(), (i32)stereo.size(), 8, 0, 0, 1, 0, "sounds\\wide.wav");
    snd_Samples = layer;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DS: sample 8 refused: not 8-bit mono 11025 Hz PCM\nSND_Register: error loading sounds\\wide.wav (#8)\n");
    EXPECT_EQ(cinder::ConsoleText(), "SND_Register: error loading sounds\\wide.wav (#8)\n");
}

// Through SDL's disk driver: the sound a console command starts is in the written output.
TEST(SampleLayerDisk, SndPlayReachesTheDeviceOutput) {
    cinder::StartCore();
    std::string dir = cinder::MakeTempDir();
    std::string raw = dir + "/out.raw";
    const char* oldDriver = getenv("SDL_AUDIODRIVER");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    std::string keep = oldDriver ? oldDriver : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    SND_Init();
    DS_Init();
    ASSERT_TRUE(ds_Ready);
    std::vector<u8> wav = Wav(Flat(2205, 160));   // 0.2 s of (160 - 128) / 128 = 0.25
    SND_Register(wav.data(), (i32)wav.size(), 4, 0, 0, 1, 0, "tone");
    CON_StuffCmd("snd_play 4", 0);
    CON_RunFrameCommands();
    ASSERT_EQ(DS_GetStatus(4, 0), 1);
    // Gives up after 300 waits of 10 ms, about 3 s, so a stuck device can't hang the test.
    for (i32 i = 0; i < 300 && DS_GetStatus(4, 0); i++) usleep(10000);   // the device plays it out
    usleep(50000);
    f64 deviceRate = PLAT_AudioDeviceRate();
    DS_Shutdown();
    if (oldDriver) setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<i16> out(bytes.size() / 2);
    memcpy(out.data(), bytes.data(), out.size() * 2);
    size_t first = 0;
    while (first < out.size() && out[first] == 0) first++;
    ASSERT_LT(first + 2000, out.size()) << "no sound in the disk output";
    i32 plateau = 8192;   // 0.25 of full scale, both sides
    EXPECT_NEAR(out[first + 1000], plateau, 2);
    EXPECT_NEAR(out[first + 1001], plateau, 2);
    size_t frames = 0;
    // Counts the unbroken run on the left side, so a gap would shorten it. At 44100 Hz 0.2 s is
    // 8820 frames, with 441 allowed either way.
    for (size_t i = first; i < out.size() && std::abs(out[i] - plateau) <= 2; i += 2) frames++;
    EXPECT_NEAR((f64)frames / deviceRate, 0.2, 0.01);
}

}  // namespace
