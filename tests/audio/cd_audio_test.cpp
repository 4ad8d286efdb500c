// CD audio on the virtual drive: a "cdaudio" folder of three tracks in the working directory,
// played through the held mixer so that positions follow the frames mixed by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "audio/audio_util.h"
#include "audio/sound.h"
#include "client/client.h"
#include "host/host.h"
#include "platform/plat_audio.h"
#include "platform/plat_cd.h"
#include "support/cinder_test.h"

using namespace audiotest;

namespace {

// Each track is a flat level of its own, so the output tells which one plays.
struct TrackLevel {
    f64 seconds;
    u8 level;
};
const TrackLevel kTracks[] = {{0.3, 144}, {3.0, 160}, {0.3, 192}};   // 0.125, 0.25, 0.5

f64 LevelOf(i32 track) { return (kTracks[track - 1].level - 128) / 128.0; }

class CdAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        UseDummyAudio();
        std::string dir = cinder::MakeTempDir(true);
        mkdir("cdaudio", 0755);
        for (i32 i = 0; i < 3; i++) {
            char name[64];
            snprintf(name, sizeof(name), "cdaudio/track%02d.wav", i + 1);
            WriteFile(name, Wav(Flat((size_t)(kTracks[i].seconds * 11025), kTracks[i].level)));
        }
        PLAT_AudioHold(true);
        host_GameTime = 100;
        CD_Init();
        ASSERT_TRUE(CD_GetState().open);
        CON_SetVariableValue("cd_active", 1);
        CON_SetVariableValue("cd_repeat", 1);
        CON_SetVariableValue("cd_volume", 1);
        rate = PLAT_AudioDeviceRate();
        cinder::ClearConsole();
    }
    void TearDown() override {
        CD_Shutdown();
        PLAT_AudioHold(false);
        cinder::RestoreWorkingDir();
    }
    // Mixes seconds of output; returns the left level at its middle.
    f64 Mix(f64 seconds) {
        std::vector<i16> out((size_t)(seconds * rate) * 2);
        PLAT_AudioMix(out.data(), (i32)out.size() / 2);
        return out[out.size() / 2 & ~(size_t)1] / 32767.0;
    }
    u32 rate = 0;
};

TEST_F(CdAudioTest, CdPlayPlaysThatTrackToItsEnd) {
    CON_StuffCmd("cd_play 2", 0);
    CDState s = CD_GetState();
    EXPECT_EQ(s.playing, 1);
    EXPECT_EQ(s.currentTrack, 2);
    EXPECT_EQ(s.lengthSeconds, 3);
    EXPECT_FLOAT_EQ(s.expectedEnd, 103);
    EXPECT_NEAR(Mix(0.1), LevelOf(2), 0.001);
    EXPECT_EQ(CD_GetMode(), PCD_MODE_PLAYING);
    CON_StuffCmd("cd_status", 0);
    EXPECT_EQ(cinder::ConsoleText(), "============================\nCDAUDIO Device Status:\n   Device:   0/1\n"
                                     "   Position: [2] 00:00\n   Volume:   1.00\n   Repeat:   ON\n   Paused:   0\n"
                                     "CD Disk Stats\n   Tracks:   3\n   Track:    2\n   Length:   00:03\n"
                                     "   Mode:     Playing\n============================\n");
    Mix(3.0);
    EXPECT_EQ(CD_GetMode(), PCD_MODE_STOPPED);
}

TEST_F(CdAudioTest, ALevelEndRunsCdStop) {
    CON_StuffCmd("cd_play 2", 0);
    CL_EndLevel();
    CDState s = CD_GetState();
    EXPECT_EQ(s.currentTrack, 0) << "the cd_stop line ran";
    EXPECT_EQ(s.playing, 0);
    EXPECT_EQ(CD_GetMode(), PCD_MODE_STOPPED);
    EXPECT_EQ(cinder::ConsoleText(), "");
}

TEST_F(CdAudioTest, CommandsCheckTheirTrack) {
    CON_StuffCmd("cd_play", 0);
    CON_StuffCmd("cd_play 4", 0);
    CON_StuffCmd("cd_play 0", 0);
    EXPECT_EQ(cinder::ConsoleText(), "usage:  CD_PLAY <track>\nInvalid track: 4\nInvalid track: 0\n");
    CD_Play(99);   // beyond the disc: track 1
    EXPECT_EQ(CD_GetState().currentTrack, 1);
    EXPECT_NEAR(Mix(0.05), LevelOf(1), 0.001);
}

TEST_F(CdAudioTest, NextTrackWrapsToTheFirst) {
    CON_StuffCmd("cd_next", 0);   // nothing playing: track 1
    EXPECT_EQ(CD_GetState().currentTrack, 1);
    CON_StuffCmd("cd_play 2", 0);
    CON_StuffCmd("cd_next", 0);
    EXPECT_EQ(CD_GetState().currentTrack, 3);
    EXPECT_NEAR(Mix(0.05), LevelOf(3), 0.001);
    CON_StuffCmd("cd_next", 0);
    EXPECT_EQ(CD_GetState().currentTrack, 1);
    CON_StuffCmd("cd_stop", 0);
    EXPECT_EQ(CD_GetState().playing, 0);
    EXPECT_EQ(CD_GetMode(), PCD_MODE_STOPPED);
}

TEST_F(CdAudioTest, AnEndedTrackRepeatsOrMovesOnOncePastItsEnd) {
    struct Case {
        i32 repeat, track, next;
    };
    const Case cases[] = {{1, 1, 1}, {0, 1, 2}, {0, 3, 1}, {1, 3, 3}};
    for (const Case& c : cases) {
        host_GameTime = 100;
        CON_SetVariableValue("cd_repeat", (f32)c.repeat);
        CD_Play(c.track);
        host_GameTime = 100.5f;   // past the expected end, the drive still plays: asked again in a second
        CD_Update();
        EXPECT_EQ(CD_GetState().currentTrack, c.track);
        EXPECT_FLOAT_EQ(CD_GetState().expectedEnd, 101.5f);
        Mix(0.35);
        host_GameTime = 101.0f;
        CD_Update();   // not yet asked again
        EXPECT_EQ(CD_GetMode(), PCD_MODE_STOPPED);
        host_GameTime = 101.6f;
        CD_Update();
        EXPECT_EQ(CD_GetState().currentTrack, c.next) << c.repeat << " " << c.track;
        EXPECT_EQ(CD_GetMode(), PCD_MODE_PLAYING);
        EXPECT_NEAR(Mix(0.05), LevelOf(c.next), 0.001);
        CD_Stop();
    }
}

TEST_F(CdAudioTest, FocusLossKeepsTheTrackAndPosition) {
    CON_StuffCmd("cd_play 2", 0);
    Mix(1.5);
    CD_Pause(1);
    CDState s = CD_GetState();
    EXPECT_EQ(s.paused, 1);
    EXPECT_EQ(s.playing, 0);
    EXPECT_EQ(s.savedPosition[0], 2);
    EXPECT_EQ(s.savedPosition[1], 0);
    EXPECT_EQ(s.savedPosition[2], 1);
    EXPECT_EQ(s.savedPosition[3], 37);   // 1.5 s: one second and 37 of 75 frames
    EXPECT_EQ(Mix(0.05), 0);
    CD_Play(3);   // a paused disc plays nothing
    EXPECT_EQ(CD_GetState().currentTrack, 2);
    host_GameTime = 200;
    CON_StuffCmd("cd_pause", 0);   // toggles back
    s = CD_GetState();
    EXPECT_EQ(s.paused, 0);
    EXPECT_EQ(s.playing, 1);
    EXPECT_FLOAT_EQ(s.expectedEnd, 202);   // the length less the saved 0:01
    EXPECT_NEAR(Mix(0.05), LevelOf(2), 0.001);
    u32 pos;
    ASSERT_EQ(PLAT_CDPosition(&pos), PCD_OK);
    EXPECT_EQ(PCD_Byte(pos, 0), 2u);
    EXPECT_EQ(PCD_Byte(pos, 2), 1u);
    CD_Stop();
    CD_Pause(1);   // a disc that does not play is not paused
    EXPECT_EQ(CD_GetState().paused, 0);
}

TEST_F(CdAudioTest, InactivePlaysNothingAndCdPlayOnlyStops) {
    CON_StuffCmd("cd_play 2", 0);
    CON_SetVariableValue("cd_active", 0);   // no client level: the callback leaves it playing
    EXPECT_EQ(CD_GetMode(), PCD_MODE_PLAYING);
    CON_StuffCmd("cd_play 3", 0);
    EXPECT_EQ(CD_GetMode(), PCD_MODE_STOPPED);
    EXPECT_EQ(CD_GetState().currentTrack, 2);
    EXPECT_EQ(CD_GetState().playing, 1);   // only the drive stopped: track 2 is still meant to play
    host_GameTime = 104;
    CD_Update();   // inactive: no end-of-track handling
    EXPECT_EQ(CD_GetMode(), PCD_MODE_STOPPED);
    cl_Active = 1;
    cl_CDTrack = 3;
    CON_SetVariableValue("cd_active", 1);   // the client's track starts
    EXPECT_EQ(CD_GetState().currentTrack, 3);
    CON_SetVariableValue("cd_active", 0);
    EXPECT_EQ(CD_GetMode(), PCD_MODE_STOPPED);
    cl_Active = 0;
}

TEST_F(CdAudioTest, VolumeIsTheDrivesOwn) {
    CON_SetVariableValue("cd_volume", 0.5f);
    u32 v;
    ASSERT_EQ(PLAT_AuxGetVolume(0, &v), PCD_OK);
    EXPECT_EQ(v, 32768u << 16 | 32768u);   // 32767.5 rounds to even
    CD_Play(2);
    EXPECT_NEAR(Mix(0.05), LevelOf(2) * 0.5, 0.001);
    PLAT_AudioSetPrimaryVolume(-10000);   // the sample layer's master does not reach the drive
    EXPECT_NEAR(Mix(0.05), LevelOf(2) * 0.5, 0.001);
    CD_Shutdown();
    ASSERT_EQ(PLAT_AuxGetVolume(0, &v), PCD_OK);
    EXPECT_EQ(v, 0xFFFFFFFFu);   // restored at shutdown
}

TEST(CdAudioDrive, NoFolderNoDrive) {
    cinder::StartCore();
    UseDummyAudio();
    cinder::MakeTempDir(true);
    testing::internal::CaptureStderr();
    CD_Init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MCI: No CD audio drive (no cdaudio folder).\n");
    EXPECT_EQ(CD_GetState().open, 0);
    CD_Play(1);
    CD_Update();
    EXPECT_EQ(CD_GetState().playing, 0);

    mkdir("cdaudio", 0755);   // a drive without a disc
    testing::internal::CaptureStderr();
    CD_Init();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CD_Init: No CD with audio tracks found\n"),
              std::string::npos);
    EXPECT_EQ(CD_GetState().open, 1);
    CD_Play(1);
    EXPECT_EQ(CD_GetState().playing, 0);
    CD_Shutdown();
    cinder::RestoreWorkingDir();
}

}  // namespace
