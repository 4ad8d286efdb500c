// Animation sequences: the server step's time table and messages, zero-duration and looping
// frames, frame flags, reachability, time left, switching at the same offset, the client step,
// the lookups, values from scripts outside the tables, and every kind of corrupt file refused.
#include <gtest/gtest.h>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include "client/client.h"
#include "core/common.h"
#include "core/log_limit.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "seq_fixture.h"
#include "server/server.h"
#include "support/cinder_test.h"

namespace cinder {
namespace {

using namespace seqtest;

// The four parameters of a script message read as floats. Defaulted equality lets whole vectors of
// messages be compared, so order and number are checked along with the values.
struct Msg {
    u32 msg;
    f32 p1, p2, p3, p4;
    bool operator==(const Msg&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Msg& m) {
    return o << "{" << m.msg << " " << m.p1 << " " << m.p2 << " " << m.p3 << " " << m.p4 << "}";
}

class SeqTest : public ::testing::Test {
protected:
    // The frame table is read in place, so these bytes must live as long as the tables; TearDown
    // unloads before the member is destroyed.
    std::vector<u8> image;

    void SetUp() override {
        InstallFatalHook();
        StartCore(16);
        PC_InitMachine(nullptr);
        A_InitActors();
        PC_ClearMessages();
        ASSERT_TRUE(Load(Fixture()));
        ClearConsole();
        // The expected times in the tests count from here: a 0.1 s frame begun now ends at 5.1.
        host_GameTime = 5.0f;
    }
    void TearDown() override {
        // Whatever a test did, every actor's frame is one of the table's, or stopped.
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            const Actor* a = A_GetActor(i);
            // Polyobjects are left out because their STATE is no frame, and a nextFrameTime of -1
            // marks a stopped actor. The check must come before SEQ_Unload, which takes away the
            // table that SEQ_ValidFrame looks in.
            if ((a->FLAGS & (AF_INUSE | AF_POLYOBJ)) == AF_INUSE && a->nextFrameTime > 0) {
                EXPECT_TRUE(SEQ_ValidFrame(a->STATE)) << i;
            }
        }
        SEQ_Unload();
        host_GameTime = 0;
    }
    bool Load(const File& f) {
        image = f.Bytes();
        return SEQ_ParseFile(image.data(), (u32)image.size());
    }
    static i32 NewActor() {
        i32 i = A_SpawnActor(0, 0, 0, 0, 0, 0);
        A_GetActor(i)->scriptOffset = 1;   // a script to receive the messages
        return i;
    }
    // Empties the actor's message queue from its head, so a second call shows just what was posted
    // since. The loop ends because PC_NextMessage moves msgHead on; the parameters are stored as
    // raw words and turned back into floats bit for bit.
    static std::vector<Msg> Drain(i32 actor) {
        std::vector<Msg> out;
        Actor* a = A_GetActor(actor);
        while (a->msgHead) {
            const PC_Message* m = PC_NextMessage(a);
            out.push_back({m->msg, std::bit_cast<f32>(m->p[0]), std::bit_cast<f32>(m->p[1]),
                           std::bit_cast<f32>(m->p[2]), std::bit_cast<f32>(m->p[3])});
        }
        return out;
    }
    // Sets the game clock to an absolute time and runs one server step for this actor alone. The
    // clock may jump over several frames, which is how the tests make a step catch up.
    static void StepAt(f32 t, i32 actor) {
        host_GameTime = t;
        SEQ_Advance(*A_GetActor(actor));
    }
};

TEST_F(SeqTest, TimeTablePostsEachFramesMessagesThenTheEnd) {
    // The rate divides the durations. At rate 2 the two 0.1 s frames end at 5.05 and 5.1, so 5.075
    // falls within the second frame and 5.125 after the end.
    struct Case {
        f32 rate, first, second, firstEnd;
    } cases[] = {{1, 5.15f, 5.25f, 5.2f}, {2, 5.075f, 5.125f, 5.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        host_GameTime = 5.0f;
        i32 a = NewActor();
        A_GetActor(a)->animRate = c.rate;
        SEQ_SetState(a, WALK);
        EXPECT_EQ(A_GetActor(a)->STATE, 10);
        EXPECT_FLOAT_EQ(A_GetActor(a)->nextFrameTime, 5.0f + 0.1f / c.rate);

        StepAt(5.0f + 0.05f / c.rate, a);   // not yet
        EXPECT_TRUE(Drain(a).empty());
        StepAt(c.first, a);
        // A frame's messages come when it ends, not when it starts: nothing at half its time, then
        // event 9 before sound 1. The second parameter is 0 in both here and 1 in the two messages
        // of frame 11.
        EXPECT_EQ(Drain(a), (std::vector<Msg>{{9, 0, 0, -1, -1}, {1, 1, 0, -1, -1}}));
        EXPECT_EQ(A_GetActor(a)->STATE, 11);
        EXPECT_FLOAT_EQ(A_GetActor(a)->nextFrameTime, c.firstEnd);

        // Event 3 is outside 6..14: frame 11 posts only its sound, then the end.
        StepAt(c.second, a);
        EXPECT_EQ(Drain(a), (std::vector<Msg>{{1, 0, 1, -1, -1}, {7, 0, 1, -1, -1}}));
        EXPECT_EQ(A_GetActor(a)->STATE, 11);
        // -1 stops the actor on its last frame; the step a second later shows that the end message
        // is posted once.
        EXPECT_EQ(A_GetActor(a)->nextFrameTime, -1);
        StepAt(c.second + 1, a);
        EXPECT_TRUE(Drain(a).empty());
    }
}

TEST_F(SeqTest, SlowFrameCatchesUpWithExactEndTimes) {
    i32 a = NewActor();
    SEQ_SetState(a, SPIN);
    // 0.35 s later: 20, 21 and 22 have ended, and 20 again shows until 5.4.
    StepAt(5.35f, a);
    EXPECT_EQ(A_GetActor(a)->STATE, 20);
    // The ends are added to one another, 5.1, 5.2, 5.3, 5.4, and not to the clock. Counting from
    // the late step would give 5.45 and let the animation drift.
    EXPECT_NEAR(A_GetActor(a)->nextFrameTime, 5.4f, 1e-5);
    EXPECT_TRUE(Drain(a).empty());
}

TEST_F(SeqTest, ZeroDurationFrameStopsTheStepAndTheNextFrameEndsAtOnce) {
    i32 a = NewActor();
    SEQ_SetState(a, BLINK);
    EXPECT_EQ(A_GetActor(a)->nextFrameTime, 5.0f);
    StepAt(5.01f, a);
    EXPECT_EQ(A_GetActor(a)->STATE, 13);
    EXPECT_EQ(A_GetActor(a)->nextFrameTime, 5.0f);   // frame 13's duration not added
    EXPECT_TRUE(Drain(a).empty());
    // The end time still reads 5.0, which has passed, so frame 13 goes at the next step and not at
    // 5.5.
    StepAt(5.02f, a);
    EXPECT_EQ(Drain(a), (std::vector<Msg>{{7, BLINK, 1, -1, -1}}));
}

// The outcomes fix an order: set trans, clear trans, set trans2, clear trans2, and flicker set
// before flicker clear. Both trans pairs work on AF_TRANS150, so CLEARTRANS with SETTRANS2 ends up
// set, while SETTRANS with CLEARTRANS ends up clear; CLEARTRANS leaves AF_TRANS100 alone.
TEST_F(SeqTest, FrameFlagsApplyInOrderWhenEntered) {
    struct Case {
        u16 flags;
        u32 before, after;
    } cases[] = {
        {SEQ_SETTRANS, 0, AF_TRANS150},
        {SEQ_SETTRANS | SEQ_CLEARTRANS, 0, 0},
        {SEQ_CLEARTRANS | SEQ_SETTRANS2, 0, AF_TRANS150},
        {SEQ_SETTRANS2 | SEQ_CLEARTRANS2, AF_TRANS150, 0},
        {SEQ_SETFLICKER, AF_TRANS150, AF_TRANS150 | AF_FLICKER},
        {SEQ_SETFLICKER | SEQ_CLEARFLICKER, AF_FLICKER, 0},
        {SEQ_CLEARTRANS, AF_TRANS150 | AF_TRANS100, AF_TRANS100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        seq_Frames[21].flags = c.flags;
        seq_Frames[20].flags = SEQ_SETFLICKER;   // the first frame's flags are not applied at the start
        i32 a = NewActor();
        Actor* actor = A_GetActor(a);
        actor->FLAGS = AF_INUSE | c.before;
        host_GameTime = 5.0f;
        SEQ_SetState(a, SPIN);
        EXPECT_EQ(actor->FLAGS & ~AF_INUSE, c.before);
        // Frame 20 ended at 5.1, so this step enters 21 and applies its flags; up to here the
        // flicker flag of 20 has had no effect.
        StepAt(5.15f, a);
        EXPECT_EQ(actor->STATE, 21);
        EXPECT_EQ(actor->FLAGS & ~AF_INUSE, c.after);
    }
}

TEST_F(SeqTest, StartingDrawsOneRandomValueAndSetNextStateKeepsTheCurrentAnimation) {
    i32 a = NewActor();
    Actor* actor = A_GetActor(a);
    // A known index lets the draws be counted: one step of the index is one random value used. A
    // draw more or less at the start would shift the values later callers get.
    M_SetRandomIndex(7);
    SEQ_SetState(a, SPIN);
    EXPECT_EQ(M_GetRandomIndex(), 8);
    host_GameTime = 5.15f;
    SEQ_Advance(*actor);
    f32 end = actor->nextFrameTime;
    // The animation is running already, so the frame, its end at 5.2 and the random index stay. A
    // script can thus repeat the call each step without holding the actor on the first frame.
    SEQ_SetNextState(a, SPIN);
    EXPECT_EQ(M_GetRandomIndex(), 8);
    EXPECT_EQ(actor->STATE, 21);
    EXPECT_EQ(actor->nextFrameTime, end);
    SEQ_SetState(a, SPIN);   // restarts
    EXPECT_EQ(M_GetRandomIndex(), 9);
    EXPECT_EQ(actor->STATE, 20);
    EXPECT_FLOAT_EQ(actor->nextFrameTime, 5.25f);
    SEQ_SetNextState(a, WALK);
    EXPECT_EQ(actor->prevAnim, SPIN);
    EXPECT_EQ(actor->anim, WALK);
    EXPECT_EQ(actor->STATE, 10);
}

TEST_F(SeqTest, PolyobjectsCannotBeAnimated) {
    i32 a = NewActor();
    A_GetActor(a)->FLAGS |= AF_POLYOBJ;
    // FatalMessage gives back the text of the fatal error raised in the lambda; the comparison is
    // exact, down to the double space and the newline.
    EXPECT_EQ(FatalMessage([&] { SEQ_SetState(a, WALK); }), "SEQ_SetState:  Invalid on polyobj\n");
    EXPECT_EQ(FatalMessage([&] { SEQ_SetNextState(a, WALK); }), "SEQ_SetNextState:  Invalid on polyobj\n");
    // Its STATE names a polyobject: the step leaves it alone.
    A_GetActor(a)->STATE = 3;
    A_GetActor(a)->nextFrameTime = 4.0f;
    StepAt(5.0f, a);
    EXPECT_EQ(A_GetActor(a)->STATE, 3);
    EXPECT_EQ(A_GetActor(a)->nextFrameTime, 4.0f);
}

TEST_F(SeqTest, ReachableFollowsTheChainOnly) {
    // Frame 23 is the first outside the table. 22 reaches 21 by looping through 20; 19 follows
    // itself and so reaches itself; 11 has no next frame, so the search ends there and a frame
    // number such as 0 is not found.
    struct Case {
        i32 from, to;
        bool reachable;
    } cases[] = {
        {10, 10, true},  {10, 11, true},  {11, 10, false}, {20, 22, true}, {22, 21, true},
        {20, 30, false}, {19, 20, false}, {19, 19, true},  {11, 0, false},
        {10, 0, false},   // the chain ends after the first step: not in the animation
        {12, 5, false},  {-1, -1, false}, {23, 23, false}, {23, 10, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SEQ_FrameReachable(c.from, c.to), c.reachable) << c.from << " " << c.to;
}

TEST_F(SeqTest, TimeLeftAddsTheFramesStillToComeOnce) {
    i32 a = NewActor();
    Actor* actor = A_GetActor(a);
    SEQ_SetState(a, WALK);
    EXPECT_NEAR(SEQ_TimeLeft(*actor), 0.2f, 1e-5);
    SEQ_SetState(a, SPIN);   // the loop's frames count once each
    EXPECT_NEAR(SEQ_TimeLeft(*actor), 0.3f, 1e-5);
    actor->animRate = 2;
    // 0.1 s to the end time already set, plus 0.2 s of later frames divided by 2.
    EXPECT_NEAR(SEQ_TimeLeft(*actor), 0.2f, 1e-5);   // the end time stays, the rest halves
    actor->STATE = 11;
    actor->nextFrameTime = -1;
    EXPECT_EQ(SEQ_TimeLeft(*actor), 0);
    actor->STATE = 19;   // a frame that holds
    EXPECT_EQ(SEQ_TimeLeft(*actor), 0);
}

TEST_F(SeqTest, ChangeAnimKeepOffsetWalksTheNewChainAndWraps) {
    i32 a = NewActor();
    Actor* actor = A_GetActor(a);
    SEQ_SetState(a, SPIN);
    actor->STATE = 22;   // offset 2
    actor->nextFrameTime = 6.5f;
    // PAIR has two frames, 14 and 15, so two steps from its first go 14, 15, 14. The end time of
    // the frame being shown carries over unchanged.
    SEQ_ChangeAnimKeepOffset(a, PAIR);
    EXPECT_EQ(actor->STATE, 14);
    EXPECT_EQ(actor->anim, PAIR);
    EXPECT_EQ(actor->prevAnim, SPIN);
    EXPECT_EQ(actor->nextFrameTime, 6.5f);
    actor->STATE = 15;
    SEQ_ChangeAnimKeepOffset(a, SPIN);
    EXPECT_EQ(actor->STATE, 21);
    SEQ_ChangeAnimKeepOffset(a, SPIN);   // the same animation: nothing
    EXPECT_EQ(actor->STATE, 21);
    EXPECT_EQ(actor->prevAnim, PAIR);
}

TEST_F(SeqTest, ClientStepShowsPicturesOnly) {
    ClientActor c{};
    c.state = 10;
    SEQ_AdvanceEffect(c, 0.06f);
    SEQ_AdvanceEffect(c, 0.06f);
    // 0.12 s have been passed in, more than the frame's 0.1, and the picture still stands: the
    // change comes on the call after the time ran over.
    EXPECT_EQ(c.state, 10);
    SEQ_AdvanceEffect(c, 0.06f);   // over the duration: on to the next, the surplus dropped
    EXPECT_EQ(c.state, 11);
    EXPECT_EQ(c.stateTime, 0);
    for (i32 i = 0; i < 5; i++) SEQ_AdvanceEffect(c, 0.06f);
    EXPECT_EQ(c.state, 11);   // the end holds

    c = ClientActor{};
    c.state = 12;   // no duration: holds
    for (i32 i = 0; i < 3; i++) SEQ_AdvanceEffect(c, 0.1f);
    EXPECT_EQ(c.state, 12);

    for (u32 flags : {0u, (u32)AF_POLYOBJ})
        for (i32 state : {-5, 23, 1 << 30}) {
            c = ClientActor{};
            c.state = state;
            c.flags = flags;
            c.stateTime = 9;
            SEQ_AdvanceEffect(c, 0.1f);
            EXPECT_EQ(c.state, state);
        }
}

TEST_F(SeqTest, LookupsIgnoreCase) {
    EXPECT_EQ(SEQ_FindAnim("BLINK"), BLINK);
    EXPECT_EQ(SEQ_FindAnim("spin"), SPIN);
    // An animation not found gives -1, whereas a sound not found gives 0, the index of a real
    // sound, with a line on stderr. The index alone does not show the failure.
    EXPECT_EQ(SEQ_FindAnim("run"), -1);
    EXPECT_EQ(SEQ_SoundIndex("shot"), 0);
    EXPECT_EQ(SEQ_SoundIndex("STEP"), 1);
    EXPECT_EQ(SEQ_AnimFirstFrame(PAIR), 14);
    EXPECT_EQ(SEQ_AnimFirstFrame(5), -1);
    EXPECT_FLOAT_EQ(SEQ_FrameDuration(13), 0.5f);
    EXPECT_EQ(SEQ_FrameDuration(-1), 0);
    EXPECT_EQ(SEQ_NextFrame(10), 11);
    // The last frame answers with itself; -1 is kept for numbers outside the table.
    EXPECT_EQ(SEQ_NextFrame(11), 11);
    EXPECT_EQ(SEQ_NextFrame(99), -1);
    EXPECT_EQ(seq_Sounds[1].priority, 8);
    EXPECT_EQ(seq_Sounds[1].flags, 1);
    EXPECT_STREQ(SEQ_AnimName(HOLD), "hold");

    testing::internal::CaptureStderr();
    EXPECT_EQ(SEQ_SoundIndex("missing"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing"), std::string::npos);
    SEQ_Unload();
    testing::internal::CaptureStderr();
    EXPECT_EQ(SEQ_SoundIndex("step"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too Late!\n");
}

// Durations a file may hold that are no time: at load each becomes 0 (stepped once a game frame),
// said once with the count, and the actor goes round.
TEST_F(SeqTest, DurationsThatAreNoTimeBecomeZeroAtLoad) {
    File f = Fixture();
    f.frames[20].duration = NAN;
    f.frames[21].duration = -0.5f;
    f.frames[22].duration = INFINITY;
    f.frames[13].duration = -INFINITY;
    ClearConsole();
    ASSERT_TRUE(Load(f));
    // The line names the lowest damaged frame, 13, although it was set last: the frames count in
    // table order.
    EXPECT_EQ(ConsoleText(),
              "Sequence file: 4 frames (the first 13) have a duration below zero or no number; 0 is used\n");
    for (i32 k : {13, 20, 21, 22}) EXPECT_EQ(SEQ_FrameDuration(k), 0.0f) << k;
    EXPECT_EQ(SEQ_FrameDuration(10), 0.1f);
    i32 a = NewActor();
    SEQ_SetState(a, SPIN);
    StepAt(6.0f, a);
    StepAt(7.0f, a);
    EXPECT_TRUE(SEQ_ValidFrame(A_GetActor(a)->STATE));
    EXPECT_TRUE(std::isfinite(A_GetActor(a)->nextFrameTime));
}

// Durations, rates and indices the scripts or a file may hold that the step must survive: the
// actor stops or stays as it was, and every call returns.
TEST_F(SeqTest, BadTimingStopsTheActorInsteadOfSpinning) {
    struct Case {
        const char* what;
        f32 duration21, rate;
    } cases[] = {
        {"negative duration", -0.1f, 1},
        {"rate zero", 0.1f, 0},
        {"negative rate", 0.1f, -2},
        {"rate not a number", 0.1f, NAN},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written into the loaded table because the load itself would turn a negative duration
        // into 0.
        seq_Frames[21].duration = c.duration21;
        i32 a = NewActor();
        Actor* actor = A_GetActor(a);
        host_GameTime = 5.0f;
        SEQ_SetState(a, SPIN);
        // Set after the start, so the first end time is a good one and the step is the first to
        // meet the rate. At rate -2 the end would go from 5.1 to 5.05 and further back, and a loop
        // waiting for it to pass 60 would never finish.
        actor->animRate = c.rate;
        StepAt(60.0f, a);
        EXPECT_EQ(actor->nextFrameTime, -1);
        StepAt(61.0f, a);
        EXPECT_EQ(actor->nextFrameTime, -1);
        SEQ_SetState(a, SPIN);
        // Written this way round because NaN fails the comparison; rate <= 0 would let it by. With
        // the negative duration the restart is fine, as frame 20 still lasts 0.1 s.
        if (!(c.rate > 0)) {
            EXPECT_EQ(actor->nextFrameTime, -1);
        }
        EXPECT_GE(SEQ_TimeLeft(*actor), 0) << "returns";
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(SeqTest, FramesTooShortToCountStepOncePerGameFrame) {
    // A float near 5 has steps of about 5e-7, so adding 1e-30 leaves 5.0 as it was. The end time
    // can't catch up with 100, and the step has to leave after one frame.
    for (i32 f : {20, 21, 22}) seq_Frames[f].duration = 1e-30f;
    i32 a = NewActor();
    SEQ_SetState(a, SPIN);
    StepAt(100.0f, a);
    EXPECT_EQ(A_GetActor(a)->STATE, 21);
    StepAt(100.1f, a);
    EXPECT_EQ(A_GetActor(a)->STATE, 22);
}

// Tiny durations that do count, far behind the game time: one call steps a bounded number of frames
// and the rest of the catching up goes on in later game frames.
TEST_F(SeqTest, CatchingUpIsBoundedPerGameFrame) {
    // Reaching 1000 from 5 at 1e-4 s a frame would take about ten million frames in one call; 256
    // of them move the end time by about 0.026 s.
    for (i32 f : {20, 21, 22}) seq_Frames[f].duration = 1e-4f;
    i32 a = NewActor();
    SEQ_SetState(a, SPIN);
    const f32 start = A_GetActor(a)->nextFrameTime;
    StepAt(1000.0f, a);
    const f32 after = A_GetActor(a)->nextFrameTime;
    EXPECT_GT(after, start);
    EXPECT_LT(after, start + 1.0f) << "256 frames of 1e-4 s at the most";
    StepAt(1000.0f, a);
    EXPECT_GT(A_GetActor(a)->nextFrameTime, after) << "the next game frame goes on";
}

TEST_F(SeqTest, IndicesOutsideTheTablesLeaveTheActorUnanimated) {
    testing::internal::CaptureStderr();
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        if (empty) {
            File refused;
            refused.version = 3;
            // A refused load empties the tables, so on this pass even animation 0 and frame 10 lie
            // outside.
            EXPECT_FALSE(Load(refused));
        }
        i32 a = NewActor();
        Actor* actor = A_GetActor(a);
        // A copy of the whole actor, compared byte for byte: a refused call must not write one
        // field, prevAnim and the end time included.
        Actor before = *actor;
        for (i32 anim : {-1, 5, 1 << 30}) {
            SEQ_SetState(a, anim);
            SEQ_SetNextState(a, anim);
            SEQ_ChangeAnimKeepOffset(a, anim);
            EXPECT_EQ(memcmp(actor, &before, sizeof(Actor)), 0) << anim;
        }
        for (i32 actorIndex : {-1, MAX_ACTORS}) SEQ_SetState(actorIndex, 0);
        // Words a script wrote: a frame or an animation outside the table stops the actor.
        for (auto [state, anim] : {std::pair{99, 0}, {-3, 0}, {10, 77}}) {
            actor->STATE = state;
            actor->anim = anim;
            // Due before the step at 5, so the step has to look the bad words up. With the tables
            // full, the last pair has a good frame and a bad animation, and that alone stops the
            // actor.
            actor->nextFrameTime = 4.0f;
            StepAt(5.0f, a);
            EXPECT_EQ(actor->nextFrameTime, -1);
            EXPECT_GE(SEQ_TimeLeft(*actor), 0);
        }
        EXPECT_EQ(SEQ_FramePicture(99), nullptr);
        i32 resource = 5, picture = 5;
        SEQ_FrameSprite(-1, &resource, &picture);
        EXPECT_EQ(resource, -1);
        EXPECT_EQ(picture, 0);
        EXPECT_FALSE(SEQ_FrameReachable(0, 1));
    }
    testing::internal::GetCapturedStderr();
}

// Every kind of damage: the file is refused whole with a console line and the tables are empty.
TEST_F(SeqTest, CorruptFilesAreRefused) {
    // edit changes the description before it is laid out; damage changes the bytes afterwards, for
    // offsets, counts and lengths that a laid-out file has right. A null one is skipped, and line
    // is a part of the console text.
    struct Case {
        const char* what;
        std::function<void(File*)> edit;
        std::function<void(std::vector<u8>*)> damage;
        const char* line;
    };
    // Byte places of two header words, the frame table's offset and its count. The header ends at
    // 52, which makes the cut to 51 one byte short.
    const u32 frames = 44, frameCount = 48;
    std::vector<Case> cases = {
        {"version 3", [](File* f) { f->version = 3; }, nullptr, "MisMatched Sequence file versions! (3 != 4)\n"},
        {"cut header", nullptr, [](std::vector<u8>* b) { b->resize(51); }, "shorter than its header"},
        {"sound table past the end", nullptr, [](std::vector<u8>* b) { SetWord(b, 8, (u32)b->size() + 1); },
         "sound table past the end"},
        {"negative sound count", nullptr, [](std::vector<u8>* b) { SetWord(b, 12, (u32)-1); }, "sound table"},
        {"more sounds than slots", nullptr, [](std::vector<u8>* b) { SetWord(b, 12, 401); }, "more sounds"},
        {"sound name too long", [](File* f) { f->sounds[1].name = std::string(SEQ_NAMESIZE + 1, 'a'); }, nullptr,
         "sound 1: sound name too long"},
        {"sprite name too long", [](File* f) { f->sprites[0] = std::string(SEQ_NAMESIZE + 1, 'b'); }, nullptr,
         "sprite 0: sprite name too long"},
        {"animation table offset negative", nullptr, [](std::vector<u8>* b) { SetWord(b, 32, (u32)-8); },
         "animation table past the end"},
        {"first frame outside", [](File* f) { f->anims[2].second = 23; }, nullptr,
         "animation 2: first frame outside the frame table"},
        {"first frame negative", [](File* f) { f->anims[0].second = -1; }, nullptr, "animation 0: first frame"},
        {"frame table past the end", nullptr, [&](std::vector<u8>* b) { SetWord(b, frameCount, 24); },
         "frame table past the end"},
        {"frame table offset past the end", nullptr, [&](std::vector<u8>* b) { SetWord(b, frames, 0xFFFFFFF0u); },
         "frame table past the end"},
        {"huge frame count", nullptr, [&](std::vector<u8>* b) { SetWord(b, frameCount, 0x0AAAAAABu); },
         "frame table past the end"},
        {"next outside", [](File* f) { f->frames[3].next = 23; }, nullptr, "frame 3: next outside the frame table"},
        {"next below -1", [](File* f) { f->frames[3].next = -2; }, nullptr, "frame 3: next outside"},
        {"sprite outside", [](File* f) { f->frames[4].sprite = 1; }, nullptr, "frame 4: sprite outside"},
        {"sound outside", [](File* f) { f->frames[5].sound = 2; }, nullptr, "frame 5: sound outside"},
        {"names run past the end", nullptr,
         [](std::vector<u8>* b) {
             // One animation whose name reaches the end of the file without its NUL.
             u32 at = Word(*b, 32);
             SetWord(b, 36, 1);
             // No frames at offset 0 fit in the shortened file, so the frame table raises no fault
             // of its own and the name is what gets refused.
             SetWord(b, 44, 0);
             SetWord(b, 48, 0);
             b->resize(at + 5);
             (*b)[at + 4] = 'x';
         },
         "animation 0: name runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File f = Fixture();
        if (c.edit) c.edit(&f);
        image = f.Bytes();
        if (c.damage) c.damage(&image);
        ClearConsole();
        EXPECT_FALSE(SEQ_ParseFile(image.data(), (u32)image.size()));
        EXPECT_NE(ConsoleText().find(c.line), std::string::npos) << ConsoleText();
        EXPECT_EQ(seq_NumFrames + seq_NumAnims + seq_NumSounds + seq_NumSprites, 0);
        EXPECT_EQ(SEQ_FindAnim("walk"), -1);
    }
    // Events outside 6..14 are not damage: they are dropped at load.
    File f = Fixture();
    f.frames[0].event = -4;
    f.frames[1].event = 15;
    f.frames[2].event = 14;
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(seq_Frames[0].event, 0);
    EXPECT_EQ(seq_Frames[1].event, 0);
    EXPECT_EQ(seq_Frames[2].event, 14);
}

// A script that repeats a refused value every frame gives a few lines, then one a second with the
// count of those held back.
TEST_F(SeqTest, AScriptRepeatingARefusedValueGivesAFewLinesAndTheirCount) {
    const i32 a = NewActor();
    const f32 origin[3] = {0, 0, 0};
    const struct {
        std::function<void()> run;
        std::string line;
    } cases[] = {
        {[&] { SEQ_SetNextState(a, 99999); }, "SEQ_SetNextState: no animation 99999 for actor " + std::to_string(a)},
        {[] { PC_RunServiceIndex(0, -1); }, "PC_RunServiceIndex: no service -1"},
        {[&] { SV_SendParticle(99, origin, 0, 0, nullptr); }, "SV_SendParticle: effect 99, colour scheme 0 refused"},
        {[&] { A_SetActorPos(-5, origin); }, "A_SetActorPos: no actor -5"},
    };
    constexpr i32 kFrames = 5000;
    auto runAll = [&](i32 times) {
        testing::internal::CaptureStderr();
        ClearConsole();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& c : cases)
            for (i32 i = 0; i < times; i++) c.run();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        return std::pair{testing::internal::GetCapturedStderr() + ConsoleText(), (i32)seconds.count()};
    };
    const auto [flood, seconds] = runAll(kFrames);
    // A little over the interval, so the next call of each case may write again and bring the
    // count held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(LOG_LIMIT_INTERVAL_MS + 50));
    const std::string after = runAll(1).first;
    for (const auto& c : cases) {
        const LimitedLines first = CountLimited(flood, c.line);
        EXPECT_GE(first.lines, 1) << c.line;
        // The burst, a line for each full second the flood took, and one more because the cast
        // cuts the part second off.
        EXPECT_LE(first.lines, (i32)LOG_LIMIT_BURST + seconds + 1) << c.line;
        const LimitedLines last = CountLimited(after, c.line);
        EXPECT_EQ(last.lines, 1) << c.line << "\n" << after;
        // No refusal gets lost: the lines written and the counts held in them must add up to at
        // least the 5000 calls.
        EXPECT_GE(last.held + first.lines + first.held, (u64)kFrames) << c.line << "\n" << after;
    }
}

// One actor's refused animation repeated every frame hides no other actor's at the same place, nor
// another animation of its own: each different line is written when it first comes.
TEST_F(SeqTest, AFloodOfOneActorsLineHidesNoOtherActors) {
    const i32 flooder = NewActor();
    std::vector<i32> others;
    for (i32 i = 0; i < 4; i++) others.push_back(NewActor());
    testing::internal::CaptureStderr();
    for (i32 frame = 0; frame < 5000; frame++) {
        SEQ_SetState(flooder, 99999);
        // Frames 500, 1500, 2500 and 3500 call for others 0 to 3, in the midst of the flood when
        // the flooder's line is already held back.
        if (frame % 1000 == 500 && frame < 4000) SEQ_SetState(others[(size_t)frame / 1000], 77777);
    }
    SEQ_SetState(flooder, 88888);
    const std::string log = testing::internal::GetCapturedStderr();
    for (i32 other : others) {
        // The newline ends the match, so that actor 1 is not found in a line for actor 12.
        const std::string line = "SEQ_SetState: no animation 77777 for actor " + std::to_string(other) + "\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    EXPECT_NE(log.find("SEQ_SetState: no animation 88888 for actor " + std::to_string(flooder) + "\n"),
              std::string::npos)
        << log;
    EXPECT_LE(CountLimited(log, "no animation 99999").lines, (i32)LOG_LIMIT_BURST) << log;
}

}  // namespace
}  // namespace cinder
