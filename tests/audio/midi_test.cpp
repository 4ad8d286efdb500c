// MIDI stream music: the song checks, the loop of the buffer chain on the player's thread, stop,
// pause, volume and the console texts; the sample song through the synthesizer.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "audio/audio_util.h"
#include "audio/sound.h"
#include "client/client.h"
#include "core/res.h"
#include "platform/plat_audio.h"
#include "platform/plat_midi.h"
#include "support/cinder_test.h"

using namespace audiotest;

namespace {

// Three buffers: two short ones, then one of about 1.5 s (96 ticks a quarter, 120 bpm).
std::vector<u8> LoopSong() {
    // A tick is 500 ms / 96, about 5.2 ms. The short buffers last 4 ticks, some 21 ms each, and
    // the third 282 ticks, about 1.47 s. The Nop only carries time, which gives the tests a long
    // window in which two buffers are done and the third still plays.
    return Mds({{{0, NoteOn(0, 60, 90)}, {4, NoteOff(0, 60)}},
                {{0, NoteOn(0, 64, 90)}, {4, NoteOff(0, 64)}},
                {{0, NoteOn(0, 67, 90)}, {4, NoteOff(0, 67)}, {278, Nop()}}});
}

// A game directory with the test songs, added once per process.
void SongGame() {
    // The game directory stays registered for the life of the process, so later tests reuse it
    // instead of adding another.
    static bool made = false;
    if (made) return;
    made = true;
    std::string dir = cinder::MakeTempDir();
    mkdir((dir + "/MUSIC").c_str(), 0755);
    WriteFile(dir + "/MUSIC/LOOP.MDS", LoopSong());
    WriteFile(dir + "/MUSIC/BAD.MDS", std::vector<u8>(64, 'x'));
    // The fallback for songs that are not found; the test with music\nosuchsong plays it.
    WriteFile(dir + "/DEFAULT.MDS", LoopSong());
    std::ifstream theme(CINDER_BIN_DIR "/gen/zor/music/theme.mds", std::ios::binary);
    std::vector<u8> bytes((std::istreambuf_iterator<char>(theme)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) WriteFile(dir + "/MUSIC/THEME.MDS", bytes);
    RES_Init();
    RES_AddGame(dir.c_str());
}

// Polls because the buffers finish on the player's thread. The condition is tried before the
// clock, so it is checked at least once, and a condition that never comes true ends in a failed
// test, not a hang.
bool WaitFor(const std::function<bool()>& done, f64 seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<f64>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Sleep(f64 seconds) { std::this_thread::sleep_for(std::chrono::duration<f64>(seconds)); }

// Gives each test an opened player at full volume and normal speed with an empty console. Volume
// and time scale outlive a test, so SetUp sets them again.
class MidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        UseDummyAudio();
        SongGame();
        MIDI_Init();
        CON_SetVariableValue("midi_volume", 1);
        PLAT_MidiSetTimeScale(1);
        cinder::ClearConsole();
    }
    void TearDown() override {
        // Also runs after the test that has already called MIDI_Shutdown, so stopping and closing
        // must work on a player that is down.
        MIDI_Stop();
        MIDI_Close();
        PLAT_MidiSetTimeScale(1);
    }
};

TEST_F(MidiTest, RefusesSongsWithBadSizesOrCounts) {
    struct Case {
        const char* what;
        std::vector<u8> image;
        i32 result;
        const char* text;
    };
    std::vector<u8> notRiff = LoopSong(), tooShort = LoopSong(), pastEnd = LoopSong(), partial = LoopSong();
    memcpy(notRiff.data(), "RIFX", 4);
    // The header up to and including the buffer count is 44 bytes: 12 for RIFF, 20 for fmt, 12 for
    // the data tag, size and count. 43 is one byte short.
    tooShort.resize(43);
    // Cuts the last event's event word, while the third buffer still declares its 36 bytes.
    pastEnd.resize(pastEnd.size() - 4);
    // The first buffer starts at 44 with a 4-byte field, so its length is at 48, and 24 becomes
    // 25. The byte inserted after its two events keeps the later buffers where the lengths say
    // they are, so the stray byte is the one fault.
    partial[48] += 1;   // first block 25 bytes: two events and a stray byte
    partial.insert(partial.begin() + 44 + 8 + 24, 0);
    MdsFields tiny, huge, noDiv, compressed, extra, smpte;
    // The two-event buffer it is used with takes 24 bytes, twice this maximum.
    tiny.maxBuffer = 12;
    huge.maxBuffer = 70000;
    noDiv.timeDiv = 0;
    compressed.flags = 1;
    // Declares 1001 buffers where the image holds one.
    extra.countDelta = 1000;
    smpte.timeDiv = 0xE728;   // -25 fps, 40 ticks a frame
    // A song without buffers is accepted, but one whose events take no time is refused: its loop
    // would queue itself again without end. The long event declares 100 bytes of data and has none
    // behind it.
    const Case cases[] = {
        {"a song", LoopSong(), 1, ""},
        {"SMPTE time", Mds({{{25, Nop()}}}, smpte), 1, ""},
        {"no buffers", Mds({}), 1, ""},
        {"not RIFF", notRiff, 0, "Invalid MDS file!\n"},
        {"shorter than its header", tooShort, 0, "Invalid MDS file!\n"},
        {"a buffer past the end", pastEnd, 0, "Invalid MDS file!\n"},
        {"a buffer longer than the maximum", Mds({{{0, NoteOn(0, 60, 9)}, {4, NoteOff(0, 60)}}}, tiny), 0,
         "Invalid MDS file!\n"},
        {"a maximum beyond 64 KB", Mds({{{4, Nop()}}}, huge), 0, "Invalid MDS file!\n"},
        {"more buffers than the file holds", Mds({{{4, Nop()}}}, extra), 0, "Invalid MDS file!\n"},
        {"a long event past its buffer", Mds({{{4, PMEV_F_LONG | 100}}}), 0, "Invalid MDS file!\n"},
        {"a stray byte after the events", partial, 0, "Invalid MDS file!\n"},
        {"no time in a pass", Mds({{{0, NoteOn(0, 60, 9)}, {0, NoteOff(0, 60)}}}), 0, "Invalid MDS file!\n"},
        {"no time division", Mds({{{4, Nop()}}}, noDiv), 0, "Invalid MDS file!\n"},
        {"compressed stream", Mds({{{4, Nop()}}}, compressed), 0, "Compressed streams not supported\n"},
    };
    for (const Case& c : cases) {
        cinder::ClearConsole();
        EXPECT_EQ(MIDI_ParseMDS(c.image.data(), (i32)c.image.size()), c.result) << c.what;
        EXPECT_EQ(cinder::ConsoleText(), std::string(c.text)) << c.what;
    }
    // The cases end with refused images, so a good song is parsed again before the chain is
    // examined.
    ASSERT_EQ(MIDI_ParseMDS(LoopSong().data(), (i32)LoopSong().size()), 1);
    MidiState s = MIDI_GetState();
    EXPECT_EQ(s.numBuffers, 3);
    EXPECT_EQ(s.timeDiv, 96u);
    const PlatMidiHeader* h = (const PlatMidiHeader*)s.chain;
    EXPECT_EQ(h->bufferLength, 1024u);
    EXPECT_EQ(h->bytesRecorded, 24u);
    // Entries lie 1088 bytes apart: 64 for the header and the full declared maximum of 1024,
    // though this buffer uses only 24.
    EXPECT_EQ((const u8*)h->next, s.chain + 1024 + 64);
    EXPECT_EQ(h->next->next->next, nullptr);
}

TEST_F(MidiTest, TheThirdBufferDoneQueuesTheChainAgain) {
    MIDI_Play("music\\loop");
    ASSERT_TRUE(MIDI_GetState().playing);
    ASSERT_TRUE(WaitFor([] { return MIDI_GetState().finished == 2; }, 4));
    Sleep(0.2);   // the third buffer lasts 1.5 s: the first two changed only the counter
    MidiState s = MIDI_GetState();
    EXPECT_EQ(s.finished, 2);
    EXPECT_EQ(s.passes, 0);
    ASSERT_TRUE(WaitFor([] { return MIDI_GetState().passes == 1; }, 4));
    s = MIDI_GetState();
    EXPECT_TRUE(s.playing);
    EXPECT_TRUE(s.repeat);
    // Not compared with 0: the player's thread may already have finished a short buffer of the new
    // pass.
    EXPECT_LT(s.finished, 3);
    ASSERT_TRUE(WaitFor([] { return MIDI_GetState().finished == 2; }, 4));   // the second pass plays
}

TEST_F(MidiTest, StopLeavesTheLastBufferDoneUnqueued) {
    MIDI_Play("music\\loop");
    ASSERT_TRUE(WaitFor([] { return MIDI_GetState().finished == 2; }, 4));
    CON_StuffCmd("midi_stop", 0);
    MidiState s = MIDI_GetState();
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.finished, 3);   // the stopped buffer came back as done
    u32 done = PLAT_MidiGetStats().buffersDone;
    // Had the stop queued the chain again, its two short buffers would be done within about 42 ms
    // and the count would have risen.
    Sleep(0.5);
    EXPECT_EQ(PLAT_MidiGetStats().buffersDone, done);
    EXPECT_EQ(MIDI_GetState().passes, 0);
}

TEST_F(MidiTest, PauseHoldsTheStreamAndRestartGoesOn) {
    MIDI_Play("music\\loop");
    ASSERT_TRUE(WaitFor([] { return MIDI_GetState().finished == 2; }, 4));
    CON_StuffCmd("midi_pause", 0);
    EXPECT_TRUE(MIDI_GetState().paused);
    // At most 1.47 s of the pass is left, so a stream that ran on through the pause would have
    // reached pass 1.
    Sleep(1.7);   // longer than the rest of the pass
    EXPECT_EQ(MIDI_GetState().passes, 0);
    MIDI_Pause(0);
    EXPECT_FALSE(MIDI_GetState().paused);
    EXPECT_TRUE(WaitFor([] { return MIDI_GetState().passes == 1; }, 4));
}

TEST_F(MidiTest, VolumeGoesToControllerSevenOnEveryChannel) {
    MIDI_Play("music\\loop");
    MIDI_Pause(1);   // no song events meanwhile
    u32 before = PLAT_MidiGetStats().shortMsgs;
    CON_SetVariableValue("midi_volume", 0.5f);
    PlatMidiStats st = PLAT_MidiGetStats();
    // At least one message for each of the 16 channels; the count is taken as a difference because
    // the statistics run on from the song's start.
    EXPECT_GE(st.shortMsgs - before, 16u);
    CON_SetVariableValue("midi_volume", 0.5f);
    // 0xBF is a controller change on the last channel, 07 the controller and the upper byte its
    // value: 127 * 0.5 = 63.5, sent as 64. The last channel is thus served last.
    EXPECT_EQ(PLAT_MidiGetStats().lastShortMsg, 64u << 16 | 0x07BF);   // 63.5 rounds to even
    // Values above 1 are limited, so 3 sends 127, the highest value a MIDI data byte can hold.
    CON_SetVariableValue("midi_volume", 3);
    EXPECT_EQ(PLAT_MidiGetStats().lastShortMsg, 127u << 16 | 0x07BF);
}

TEST_F(MidiTest, SongPathsAndConsoleTexts) {
    CON_StuffCmd("midi_play", 0);
    CON_StuffCmd("midi_play a b", 0);
    CON_StuffCmd("midi_play music\\loop.mid", 0);
    // BAD.MDS exists but holds 64 'x' bytes, so the search succeeds and the parser refuses it.
    CON_StuffCmd("midi_play music\\bad", 0);
    EXPECT_EQ(cinder::ConsoleText(), "usage: midi_play midifile\nusage: midi_play midifile\n"
                                     "Unable to find song music\\loop.mid\nInvalid MDS file!\n");
    EXPECT_FALSE(MIDI_GetState().playing);
    testing::internal::CaptureStderr();
    MIDI_Play(std::string(61, 'x').c_str());   // 61 characters and ".mds" do not fit in 63
    EXPECT_NE(testing::internal::GetCapturedStderr().find("song path too long"), std::string::npos);
    // A path longer than any buffer a log line goes through still ends its line.
    testing::internal::CaptureStderr();
    MIDI_Play(("music\\" + std::string(600, 'y')).c_str());
    MIDI_Play(("music\\" + std::string(600, 'z')).c_str());
    const std::string longPaths = testing::internal::GetCapturedStderr();
    // The line break in front of the second message shows that the first one, however it was cut,
    // ended its line.
    EXPECT_NE(longPaths.find("\nMIDI Error: song path too long (music\\zzz"), std::string::npos) << longPaths;
    EXPECT_EQ(longPaths.back(), '\n');

    CON_StuffCmd("midi_play music\\loop", 0);   // the extension is added
    EXPECT_TRUE(MIDI_GetState().playing);
    cinder::ClearConsole();
    CON_StuffCmd("midi_status", 0);
    std::string status = cinder::ConsoleText();
    // rfind from position 0 tests the start only. The device number and the position in ms vary,
    // so the comparisons stop before them.
    EXPECT_EQ(status.rfind("============================\nMIDI device status\n   Device:   0x", 0), 0u) << status;
    EXPECT_NE(status.find("   Playing:  ON\n   Repeat:   ON\n   Volume:   1.00\n   NumBuffs: 3\n   Paused:   0\n"
                          "   Position ms: "),
              std::string::npos)
        << status;
}

// A missing song falls back to DEFAULT.MDS; a missing DEFAULT name has nothing to fall back to and
// is refused, not fatal.
TEST_F(MidiTest, ATypedDefaultThatIsMissingIsRefused) {
    for (const char* name : {"default.mdsx", "DEFAULT.WAVX", "default.mid"}) {
        cinder::ClearConsole();
        EXPECT_EQ(cinder::FatalMessage([&] { CON_StuffCmd((std::string("midi_play ") + name).c_str(), 0); }), "")
            << name;
        EXPECT_EQ(cinder::ConsoleText().rfind("Unable to find song ", 0), 0u) << name << ": " << cinder::ConsoleText();
        EXPECT_FALSE(MIDI_GetState().playing) << name;
    }
    // An ordinary missing name, unlike those above, does get DEFAULT.MDS.
    CON_StuffCmd("midi_play music\\nosuchsong", 0);
    EXPECT_TRUE(MIDI_GetState().playing);
}

TEST_F(MidiTest, ActiveSwitchStopsAndStartsTheClientsSong) {
    // Set by hand in place of a running level; the switch restarts a song only while this is set.
    cl_Active = 1;
    snprintf(cl_MusicFile, sizeof(cl_MusicFile), "music\\loop");
    CON_SetVariableValue("midi_active", 1);
    EXPECT_TRUE(MIDI_GetState().playing);
    CON_SetVariableValue("midi_active", 0);
    EXPECT_FALSE(MIDI_GetState().playing);
    // Cleared for the next check, and so that later tests don't see an active level.
    cl_Active = 0;
    CON_SetVariableValue("midi_active", 1);   // no client level: nothing
    EXPECT_FALSE(MIDI_GetState().playing);
}

TEST_F(MidiTest, SampleSongLoopsThroughTheSynthesizer) {
    MIDI_Play("music\\theme");
    ASSERT_TRUE(MIDI_GetState().playing) << "the sample song is built into gen/zor/music";
    EXPECT_EQ(MIDI_GetState().numBuffers, 3);
    Sleep(0.6);
    PlatMidiStats st = PLAT_MidiGetStats();
    EXPECT_GT(st.noteOns, 0u);
    // Without a synthesizer only the note count above is checked.
    if (st.synth) {
        // Held so that the device doesn't take the frames this test wants to look at.
        PLAT_AudioHold(true);
        std::vector<i16> out(8192 * 2);
        PLAT_AudioMix(out.data(), 8192);
        PLAT_AudioHold(false);
        i32 peak = 0;
        for (i16 v : out) peak = std::max(peak, std::abs((i32)v));
        EXPECT_GT(peak, 100) << "the synthesizer renders into the mixer";
    }
    MIDI_Stop();
    // At 40 times the speed two passes take under a second, well inside the 5 s limit.
    PLAT_MidiSetTimeScale(40);   // a pass of about 17 s in under half a second
    MIDI_Play("music\\theme");
    EXPECT_TRUE(WaitFor([] { return MIDI_GetState().passes >= 2; }, 5));
}

TEST_F(MidiTest, ShutdownStopsAndMakesTheModuleUnavailable) {
    MIDI_Play("music\\loop");
    // Shut down while the song plays, so the chain must be released without a separate stop. A
    // later MIDI_Play then has to do nothing.
    MIDI_Shutdown();
    MidiState s = MIDI_GetState();
    EXPECT_FALSE(s.available);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.chain, nullptr);
    MIDI_Play("music\\loop");
    EXPECT_FALSE(MIDI_GetState().playing);
}

}  // namespace
