// The sound manager against a recording fake of the sample layer: attenuation and pan, channel
// stealing, the per-actor limits, the update timer and the console commands.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "audio/sound.h"
#include "client/client.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"
#include "support/cinder_test.h"

namespace {

struct FakeCopy {
    bool playing;
    i32 volume, pan;
};

struct FakeLayer {
    // Holds one line per play, stop, pause or resume, as verb, slot, copy and extra number, so
    // "play 7 0 1" is copy 0 of slot 7 started with loop 1. Volume and pan changes are not logged;
    // tests read them from the copies.
    std::vector<std::string> calls;
    FakeCopy copies[SND_MAXSOUNDS][DS_MAXCOPIES];
    // Written by the load callback and used as the bound by Copy and by play. A slot that was
    // never loaded has 0 copies, so playing it gives -1.
    i32 count[SND_MAXSOUNDS];
    i32 loadResult = 1;
    bool ready = true;
} g_fake;

void Log(const char* what, i32 slot, i32 copy, i32 extra = 0) {
    g_fake.calls.push_back(std::string(what) + " " + std::to_string(slot) + " " + std::to_string(copy) + " " +
                           std::to_string(extra));
}
// Gives null for a slot or copy out of range. The callbacks log before they ask, so a bad call
// still shows in the log but changes no state.
FakeCopy* Copy(i32 slot, i32 copy) {
    if (slot < 0 || slot >= SND_MAXSOUNDS || copy < 0 || copy >= g_fake.count[slot]) return nullptr;
    return &g_fake.copies[slot][copy];
}

const SampleLayer kFake = {
    [] { return g_fake.ready; },
    [](i32 slot, const void*, i32, i32 copies) {
        // The count is stored even when loadResult is 0, so a count of 0 proves that the manager
        // never asked for the load.
        g_fake.count[slot] = copies;
        return g_fake.loadResult;
    },
    [](i32 slot, i32 loop) {
        // The lowest copy not playing is taken, which makes copy numbers predictable: the first
        // start after a reset is copy 0. With every copy busy nothing is logged and the result is
        // -1.
        for (i32 i = 0; i < g_fake.count[slot]; i++)
            if (!g_fake.copies[slot][i].playing) {
                g_fake.copies[slot][i].playing = true;
                Log("play", slot, i, loop);
                return i;
            }
        return -1;
    },
    [](i32 slot, i32 copy) {
        Log("stop", slot, copy);
        if (FakeCopy* c = Copy(slot, copy)) c->playing = false;
    },
    [](i32 slot, i32 copy) {
        Log("pause", slot, copy);
        // A paused copy counts as not playing, just like a stopped one; only the log tells the two
        // apart.
        if (FakeCopy* c = Copy(slot, copy)) c->playing = false;
    },
    [](i32 slot, i32 copy, i32 loop) {
        Log("resume", slot, copy, loop);
        if (FakeCopy* c = Copy(slot, copy)) c->playing = true;
    },
    [](i32 slot, i32 copy, i32 v) {
        if (FakeCopy* c = Copy(slot, copy)) c->volume = v;
    },
    [](i32 slot, i32 copy, i32 p) {
        if (FakeCopy* c = Copy(slot, copy)) c->pan = p;
    },
    [](i32 slot, i32 copy) {
        FakeCopy* c = Copy(slot, copy);
        return c && c->playing ? 1 : 0;
    },
};

ClientActor g_actors[SND_MAXACTOR];

class SoundManager : public ::testing::Test {
protected:
    // Some tests also call this between table cases, so it has to rebuild everything they depend
    // on: an empty log, idle copies, free channels and zeroed actors. The fake is put in place
    // before SND_Init so that initialization already runs against it.
    void SetUp() override {
        cinder::StartCore();
        g_fake = FakeLayer{};
        snd_Samples = &kFake;
        host_GameTime = 10;
        SND_Init();
        CON_SetVariableValue("snd_active", 1);
        CON_SetVariableValue("snd_pow", 1.04f);
        memset(g_actors, 0, sizeof(g_actors));
        cl_Actors = g_actors;
        cl_Active = 1;
        rv_ViewOrigin[0] = rv_ViewOrigin[1] = rv_ViewOrigin[2] = 0;
        rv_ViewYaw = 0;
        cinder::ClearConsole();
    }
    void TearDown() override {
        // These globals outlive the fixture, so they are put back for whatever test runs next in
        // the same process.
        snd_Samples = &ds_SampleLayer;
        cl_Actors = nullptr;
        cl_Active = 0;
    }
    // Registers a sound with copies to spare.
    static void Def(i32 id, i32 priority, i32 flags = 0, i32 copies = 4, const char* name = "snd") {
        // Clearing the log here keeps registration out of the counts. It also drops earlier lines,
        // so sounds are defined before the starts a test wants to count.
        SND_Register(nullptr, 0, id, 0, priority, copies, flags, name);
        g_fake.calls.clear();
    }
    static i32 Count(const std::string& prefix) {
        i32 n = 0;
        // This is a plain text prefix match: "play 3" would also count a line for slot 30. Add the
        // copy, as in "stop 7 0", where slots could be confused.
        for (const auto& c : g_fake.calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

struct SpatialCase {
    const char* what;
    f32 pos[3];
    f32 yaw;
    i32 priority;
    i32 volume, pan;
};

// The expected volumes fit -0.5 * distance^1.04, with distance the sum of the three axis offsets.
// For 5000, 5000^1.04 is about 7030 and half of it 3515. Pan fits 1000 times the cosine between
// the view yaw and the direction in the plane: {3000, 0, 2000} still gives 1000, where a direction
// in space would give about 832. Under 48 units in the plane the pan is 0.
TEST_F(SoundManager, AttenuatesBySummedDistanceAndPansByDirection) {
    const SpatialCase cases[] = {
        {"at the listener", {0, 0, 0}, 0, 0, 0, 0},
        {"5000 ahead on x", {5000, 0, 0}, 0, 0, -3515, 1000},
        {"sum of axes, not Euclidean", {3000, 0, 2000}, 0, 0, -3515, 1000},
        {"priority 5 doubles the factor", {5000, 0, 0}, 0, 5, -7030, 1000},
        {"just above -8000 stays", {11000, 0, 0}, 0, 0, -7980, 1000},
        {"below -8000 is silence", {11030, 0, 0}, 0, 0, -10000, 1000},
        {"left of the view", {-1000, 0, 0}, 0, 0, -659, -1000},
        {"across the view", {0, 1000, 0}, 0, 0, -659, 0},
        {"turned towards it", {0, 1000, 0}, (f32)M_PI / 2, 0, -659, 1000},
        {"closer than 48 in the plane", {40, 0, 0}, 0, 0, -23, 0},
        {"exactly 48 in the plane", {48, 0, 0}, 0, 0, -28, 1000},
        {"a position of NaN", {NAN, 0, 0}, 0, 0, -10000, 0},
    };
    for (const SpatialCase& c : cases) {
        // A fresh start for each case puts the sound back on channel 1 and copy 0, which the
        // checks below name directly.
        SetUp();
        Def(7, c.priority);
        rv_ViewYaw = c.yaw;
        SND_Start(3, 7, c.pos);
        const FakeCopy& copy = g_fake.copies[7][0];
        ASSERT_TRUE(copy.playing) << c.what;
        // One unit of slack covers the rounding of the floating-point power to an integer.
        EXPECT_NEAR(copy.volume, c.volume, 1) << c.what;
        EXPECT_EQ(copy.pan, c.pan) << c.what;
        EXPECT_EQ(snd_Channels[1].volume, copy.volume) << c.what;
    }
}

TEST_F(SoundManager, SoundWithoutPositionPlaysFullCentredAndFollowsNothing) {
    // A single copy forces the second start to reuse the one panned to 1000, so a pan of 0
    // afterwards shows that it was reset. The stop in between is needed to free that copy.
    Def(7, 0, 0, 1);
    f32 right[3] = {1000, 0, 0};
    SND_Start(3, 7, right);
    EXPECT_EQ(g_fake.copies[7][0].pan, 1000);
    SND_StopActorSound(3, 7);
    // An arbitrary marker: it would be overwritten if the start without a position stored a volume
    // in the channel.
    snd_Channels[1].volume = 123;
    SND_Start(3, 7, nullptr);
    EXPECT_EQ(g_fake.copies[7][0].volume, 0);
    EXPECT_EQ(g_fake.copies[7][0].pan, 0);   // the same copy, no longer panned
    EXPECT_EQ(snd_Channels[1].sound, 7);
    EXPECT_EQ(snd_Channels[1].actor, -1);
    EXPECT_EQ(snd_Channels[1].volume, 123);   // the stored volume is left as it was
}

TEST_F(SoundManager, AllocatesFreeChannelsThenStealsByPriority) {
    struct Case {
        const char* what;
        i32 busyPriority;     // of every sound on channels 1..31
        i32 stealableOn;      // a channel holding a priority-10 sound, 0 none
        i32 newPriority;
        i32 expectChannel;    // where the new sound plays, 0 not at all
    };
    // A lower number means a more important sound. Without a priority-10 channel only channel 31
    // is taken in these cases, and only if its number is higher than the new one. In the fourth
    // case channel 9 gives way although the sounds around it, at priority 2, would all have held.
    const Case cases[] = {
        {"channel 31 holds a less important sound", 5, 0, 3, 31},
        {"equal priority is not taken", 5, 0, 5, 0},
        {"a more important sound stays", 2, 0, 3, 0},
        {"the first priority-10 channel is the victim", 2, 9, 3, 9},
        {"a priority-10 sound does not take a priority-10 channel", 2, 9, 10, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        Def(1, c.busyPriority, 0, 1);
        Def(2, 10, 0, 1);
        Def(3, c.newPriority, 0, 1);
        // The channels are filled by hand, so the log holds only what the new sound causes. The
        // actors 101 to 131 differ from actor 5, which keeps the per-actor limit out of this test.
        for (i32 ch = 1; ch < SND_MAXCHANNELS; ch++) {
            snd_Channels[ch].sound = ch == c.stealableOn ? 2 : 1;
            snd_Channels[ch].actor = 100 + ch;
            snd_Channels[ch].instance = 0;
        }
        SND_Start(5, 3, nullptr);
        if (c.expectChannel) {
            EXPECT_EQ(snd_Channels[c.expectChannel].sound, 3) << c.what;
            // The victim's copy has to be stopped before its channel is reused, or it would go on
            // playing with no channel to control it.
            EXPECT_EQ(Count("stop"), 1) << c.what;
        } else {
            EXPECT_EQ(Count("play"), 0) << c.what;
            EXPECT_EQ(Count("stop"), 0) << c.what;
        }
    }
}

TEST_F(SoundManager, KeepsOneOtherSoundPerLoopingClassAndFiveForPlayers) {
    struct Case {
        const char* what;
        u32 actorFlags;
        i32 before;   // non-looping sounds started first
        i32 playing;  // non-looping sounds of the actor afterwards
    };
    const Case cases[] = {
        {"an actor keeps two", 0, 2, 2},
        {"a player keeps six", AF_PLAYER, 6, 6},
    };
    for (const Case& c : cases) {
        SetUp();
        g_actors[4].flags = c.actorFlags;
        for (i32 id = 10; id <= 17; id++) Def(id, 3);
        Def(30, 3, 1);   // looping: a class of its own
        // The looping sound starts first and must survive all that follows, which shows that it
        // isn't counted with the others.
        SND_Start(4, 30, (const f32*)g_actors[4].origin);
        for (i32 i = 0; i < c.before; i++) SND_Start(4, 10 + i, (const f32*)g_actors[4].origin);
        // One start beyond the limit. For a plain actor 10 and 11 are playing, 12 starts and 11 is
        // stopped, leaving 10 and 12. For a player 10 to 15 are playing, 16 starts and 15 is
        // stopped.
        SND_Start(4, 10 + c.before, (const f32*)g_actors[4].origin);
        i32 held = 0, highestStopped = -1;
        for (i32 ch = 1; ch < SND_MAXCHANNELS; ch++)
            if (snd_Channels[ch].actor == 4 && snd_Channels[ch].sound >= 10 && snd_Channels[ch].sound < 30) held++;
        // Each stop line overwrites the one before, so this ends as the slot of the last stop, or
        // -1 if there was none. Offset 5 skips "stop ".
        for (const auto& call : g_fake.calls)
            if (call.rfind("stop", 0) == 0) highestStopped = std::stoi(call.substr(5));
        EXPECT_EQ(held, c.playing) << c.what;
        // The newest of the older sounds, on the higher channel, gave way.
        EXPECT_EQ(highestStopped, 10 + c.before - 1) << c.what;
        EXPECT_EQ(g_fake.copies[30][0].playing, true) << c.what;
    }
}

TEST_F(SoundManager, SameSoundAgainDoesNothingAndNegativeIdRestarts) {
    Def(7, 3);
    f32 pos[3] = {100, 0, 0};
    SND_Start(4, 7, pos);
    SND_Start(4, 7, pos);
    EXPECT_EQ(Count("play"), 1);
    // The sign asks for a restart and isn't part of the id: copy 0 is stopped and played again,
    // and the channel stores 7, not -7.
    SND_Start(4, -7, pos);
    EXPECT_EQ(Count("stop 7 0"), 1);
    EXPECT_EQ(Count("play"), 2);
    EXPECT_EQ(snd_Channels[1].sound, 7);
    // The actors were zeroed in SetUp, so the flag was set by starting the sound.
    EXPECT_TRUE(g_actors[4].flags & AF_INUSE);
    // Without an actor a negative id plays nothing.
    SND_Start(-1, -7, nullptr);
    EXPECT_EQ(Count("play"), 2);
}

TEST_F(SoundManager, ChannelZeroIsOverwrittenWithoutStopping) {
    Def(7, 3, 1);
    Def(8, 3);
    // Sounds started for actor -1 share channel 0, so the second replaces the first there while
    // the first copy plays on.
    SND_Start(-1, 7, nullptr);
    SND_Start(-1, 8, nullptr);
    EXPECT_EQ(Count("stop"), 0);
    EXPECT_EQ(snd_Channels[0].sound, 8);
    // A looping sound without an actor plays once.
    EXPECT_EQ(g_fake.calls.front(), "play 7 0 0");
}

TEST_F(SoundManager, RefusesIdsAndActorsOutOfRange) {
    Def(7, 3);
    SND_Start(-1, 400, nullptr);
    SND_Start(-1, -400, nullptr);
    SND_Start(512, 7, nullptr);
    SND_Start(-2, 7, nullptr);
    // The smallest 32-bit integer has no positive counterpart, so negating it can't produce a
    // valid id; it has to be refused like the others.
    SND_Start(3, 1 << 31, nullptr);
    EXPECT_EQ(g_fake.calls.size(), 0u);
    CON_SetVariableValue("snd_active", 0);
    SND_Start(-1, 7, nullptr);
    EXPECT_EQ(g_fake.calls.size(), 0u);
}

TEST_F(SoundManager, UpdateFreesFinishedChannelsAndFollowsActorsTenTimesASecond) {
    Def(7, 0);
    Def(8, 0);
    f32 pos[3] = {0, 0, 0};
    // Lets the first update below run at once, whatever time the last one was recorded at.
    SND_ResetUpdateTimer();
    SND_Start(4, 7, pos);
    SND_Start(5, 8, pos);
    g_actors[4].origin[0] = 5000;   // moves on; actor 5 loses its in-use flag
    g_actors[5].flags &= ~AF_INUSE;
    g_actors[5].origin[0] = 5000;
    SND_Update();
    // The volume now comes from the actor's current origin, not from the position passed at the
    // start. Sound 8 stays at 0 because its actor is no longer in use.
    EXPECT_NEAR(g_fake.copies[7][0].volume, -3515, 1);
    EXPECT_EQ(g_fake.copies[8][0].volume, 0);
    g_actors[4].origin[0] = 0;
    host_GameTime += 0.05f;
    SND_Update();   // within 0.1 s: nothing
    EXPECT_NEAR(g_fake.copies[7][0].volume, -3515, 1);
    g_fake.copies[7][0].playing = false;
    // Now 0.11 s after the update that ran, so this one runs too and finds the finished copy.
    host_GameTime += 0.06f;
    SND_Update();
    EXPECT_EQ(snd_Channels[1].sound, -1);
    EXPECT_EQ(snd_Channels[2].sound, 8);
}

TEST_F(SoundManager, PauseAllTouchesOnlyActorChannelsAndResumesLooping) {
    Def(7, 0, 1);
    Def(8, 0);
    f32 pos[3] = {0, 0, 0};
    SND_Start(4, 7, pos);
    SND_Start(-1, 8, nullptr);
    g_fake.calls.clear();
    CON_SetVariableValue("snd_active", 0);   // the callback pauses
    // The whole log is compared, so this also shows that sound 8, on channel 0 without an actor,
    // was not paused.
    EXPECT_EQ(g_fake.calls, std::vector<std::string>{"pause 7 0 0"});
    SND_PauseAll(1);   // ignored while snd_active is 0
    EXPECT_EQ(Count("resume"), 0);
    CON_SetVariableValue("snd_active", 1);
    EXPECT_EQ(g_fake.calls.back(), "resume 7 0 1");
    SND_StopAll();
    for (const SoundChannel& c : snd_Channels) EXPECT_EQ(c.sound, -1);
}

TEST_F(SoundManager, StopActorSoundStopsThatActorsChannels) {
    Def(7, 0);
    Def(8, 0, 1);
    f32 pos[3] = {0, 0, 0};
    SND_Start(4, 7, pos);
    SND_Start(4, 8, pos);
    // The same sound on another actor, in a second copy. It must outlast both stops for actor 4:
    // the first names sound 7, the second uses -1 for whatever that actor still plays, here sound
    // 8.
    SND_Start(5, 7, pos);
    SND_StopActorSound(4, 7);
    EXPECT_EQ(Count("stop"), 1);
    SND_StopActorSound(4, -1);
    EXPECT_EQ(Count("stop"), 2);
    SND_StopActorSound(-1, -1);   // channels without an actor are no actor's
    EXPECT_EQ(Count("stop"), 2);
}

TEST_F(SoundManager, AudibleFromAFar) {
    struct Case {
        i32 priority, flags;
        f32 distance;
        i32 audible;
    };
    // The limit lies where distance^1.04 passes 8000: 5600 gives about 7909 and 5700 about 8056. A
    // looping sound is heard at any distance tried here, except at priority 10, where distance
    // counts again.
    const Case cases[] = {
        {3, 0, 5600, 1}, {3, 0, 5700, 0}, {3, 1, 1e6f, 1}, {10, 1, 5700, 0}, {10, 1, 5600, 1},
    };
    for (const Case& c : cases) {
        Def(9, c.priority, c.flags);
        // The offset is split over two axes so that only their sum equals the distance. A straight
        // line for 5700 would be about 4031 and wrongly audible.
        f32 a[3] = {0, 0, 0}, b[3] = {c.distance / 2, -c.distance / 2, 0};
        EXPECT_EQ(SND_Audible(9, a, b), c.audible) << c.priority << " " << c.flags << " " << c.distance;
    }
    f32 o[3] = {0, 0, 0};
    EXPECT_EQ(SND_Audible(400, o, o), 0);
    EXPECT_EQ(SND_Audible(-1, o, o), 0);
}

// A refused sound is named on the console too; without any sample layer (-nosound) every registration
// fails alike and only the debug log says so.
TEST_F(SoundManager, FailedRegistrationsReachTheConsoleOnlyWithSound) {
    g_fake.loadResult = 0;
    for (bool ready : {true, false}) {
        g_fake.ready = ready;
        cinder::ClearConsole();
        // Only one stderr capture can be open at a time, so each pass reads its own before the
        // next begins.
        testing::internal::CaptureStderr();
        SND_Register(nullptr, 0, 12, 77, 2, 3, 1, "door");
        EXPECT_NE(testing::internal::GetCapturedStderr().find("SND_Register: error loading door (#12)\n"),
                  std::string::npos);
        EXPECT_EQ(cinder::ConsoleText(), ready ? "SND_Register: error loading door (#12)\n" : "") << ready;
    }
}

TEST_F(SoundManager, RegisterKeepsTheDefinitionWhenLoadingFails) {
    g_fake.loadResult = 0;
    testing::internal::CaptureStderr();
    SND_Register(nullptr, 0, 12, 77, 2, 3, 1, "door");
    SND_Register(nullptr, 0, 13, 78, 2, 11, 0, "greedy");   // more copies than a slot holds
    SND_Register(nullptr, 0, 400, 79, 2, 1, 0, "beyond");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SND_Register: error loading door (#12)\n"), std::string::npos);
    EXPECT_NE(log.find("SND_Register: error loading greedy (#13)\n"), std::string::npos);
    EXPECT_EQ(g_fake.count[13], 0);   // never asked to load
    // The definition stays registered with its resource and name although its samples failed to
    // load.
    EXPECT_EQ(snd_Defs[12].registered, 1);
    EXPECT_EQ(snd_Defs[12].resource, 77);
    EXPECT_STREQ(snd_Defs[12].name, "door");
}

TEST_F(SoundManager, ConsoleCommands) {
    Def(3, 0, 0, 2, "blaster");
    Def(12, 0, 0, 2, "door");
    // Commands are only queued here and run together below, so the console text follows this
    // order. "snd_play 400" adds no text and no play.
    CON_StuffCmd("snd_play", 0);
    CON_StuffCmd("snd_stop", 0);
    CON_StuffCmd("snd_play 3", 0);
    CON_StuffCmd("snd_play 400", 0);
    CON_StuffCmd("snd_list", 0);
    CON_StuffCmd("snd_clist", 0);
    CON_RunFrameCommands();
    const std::string dashes = "---------------------------------";
    EXPECT_EQ(cinder::ConsoleText(), "usage:  SNDPLAY <soundId>\nusage:  SNDSTOP <slot>\n" + dashes +
                                         "\n[03] blaster\n[12] door\n" + dashes + "\n[00] -1 blaster at 0\n" +
                                         dashes + "\n");
    EXPECT_EQ(Count("play 3"), 1);
    // The number is the sound id, not a channel: sound 3 was started without an actor and sits on
    // channel 0.
    CON_StuffCmd("snd_stop 3", 0);
    CON_RunFrameCommands();
    EXPECT_EQ(g_fake.calls.back(), "stop 3 0 0");
}

}  // namespace
