// Actor messages and the think step: queue order, constant and periodic messages, the full pool,
// timed runs and their catch-up and bounds, suspension across thinks, services by name and index.
#include "host/sys.h"
#include "tests/script/vm_fixture.h"
#include "core/log_limit.h"
#include "core/zone.h"

namespace cinder {
namespace {

struct Delivery {
    f32 msg;
    u32 p1;
    bool operator==(const Delivery&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Delivery& d) { return os << "{" << d.msg << ", " << d.p1 << "}"; }

std::vector<Delivery> g_runs;

void RecordPrim(i32, u32*, u32*) { g_runs.push_back({pc_AMsg.value, Bits(pc_AMsgParm[0].value)}); }
void RepostPrim(i32, u32*, u32*) { PC_PostMessageRaw(A_GetActor(pc_CurrentActor), 9, 0, 0, 0, 0); }
void RemoveSelfPrim(i32, u32*, u32*) { A_RemoveActor(pc_CurrentActor); }

// What the debug log wrote while run ran, the clock standing still two seconds on: a line an earlier
// test wrote holds nothing back here, and the once-a-second limit holds back all but the first few.
std::string DebugLogWithClockPinned(const std::function<void()>& run) {
    static u64 pinned;
    pinned = PLAT_PerfCounter() + 2 * PLAT_PerfFrequency();
    const auto savedCounter = plat_CounterHook;
    plat_CounterHook = [] { return pinned; };
    const u16 flags = DebugOutputFlags;
    DebugOutputFlags = 0;   // the debug log goes to stderr
    testing::internal::CaptureStderr();
    run();
    std::string log = testing::internal::GetCapturedStderr();
    DebugOutputFlags = flags;
    plat_CounterHook = savedCounter;
    return log;
}

class MsgTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        PC_RegisterPrimary("msgRecord", RecordPrim);
        PC_RegisterPrimary("msgRepost", RepostPrim);
        PC_RegisterPrimary("msgRemoveSelf", RemoveSelfPrim);
        g_runs.clear();
        ClearConsole();
    }
    // A file whose routine "think" records each run, runs body, then delays by `delay` (0: none).
    // Returns the routine's code offset.
    u32 LoadThink(const std::function<void(RpcFile&)>& body, f32 delay = 0) {
        RpcFile f;
        f.prims = {{"msgrecord", 0}, {"msgrepost", 0}, {"msgremoveself", 0}};
        f.globals = 2;
        f.Service("main", 1).Bytes({OP("PUSHF")}).F32(0.25f).Bytes({OP("DPNF"), 1, OP("END")});
        f.nats = {{"AMsg", 2}, {"AMsgParm1", 2}};
        u32 at = f.Here();
        f.Routine("think", 1, 0).Bytes({OP("CALLD")}).I32(-1);
        body(f);
        f.Bytes({OP("PUSHF")}).F32(delay).Bytes({OP("DLY")});
        EXPECT_TRUE(Load(f));
        A(actor)->scriptOffset = (i32)at;
        A(actor)->NEXTPARSE = -1;
        return at;
    }
    void Post(u32 msg, u32 p1 = 0) { PC_PostMessageRaw(A(actor), msg, p1, 0, 0, 0); }
    i32 QueueLength(i32 a) {
        i32 n = 0;
        for (i32 r = A(a)->msgHead; r > 0 && n < PC_MAXMESSAGES; r = pc_Messages[r].next) n++;
        return n;
    }
};

TEST_F(MsgTest, MessagesArriveInOrderWithinOneThink) {
    LoadThink([](RpcFile&) {});
    Post(5, 50);
    Post(6, 60);
    Post(7, 70);
    EXPECT_TRUE(PC_ActorThink(A(actor), actor));
    EXPECT_EQ(g_runs, (std::vector<Delivery>{{5, 50}, {6, 60}, {7, 70}}));
    EXPECT_EQ(A(actor)->msgHead, 0);
    for (i32 r = 1; r < PC_MAXMESSAGES; r++) EXPECT_EQ(pc_Messages[r].next, 0);
}

TEST_F(MsgTest, ConstantAndPeriodicMessages) {
    LoadThink([](RpcFile&) {});
    A(actor)->FLAGS2 |= AF2_CONSTMSG;
    Post(5);
    Post(6);
    PC_ActorThink(A(actor), actor);
    EXPECT_EQ(g_runs, (std::vector<Delivery>{{32, 0}, {5, 0}, {6, 0}}));

    g_runs.clear();
    A(actor)->FLAGS2 = AF2_PERIODIC;
    Post(5);
    PC_ActorThink(A(actor), actor);
    EXPECT_EQ(g_runs, (std::vector<Delivery>{{5, 0}, {46, Bits(10.0f)}}));
}

TEST_F(MsgTest, AFullPoolDropsThePostAndReusesTheLowestFreeRecord) {
    LoadThink([](RpcFile&) {});
    i32 other = A_SpawnActor(0, 0, 0, 0, 0, 0);
    A(other)->scriptOffset = 0;
    PC_PostMessageRaw(A(other), 5, 0, 0, 0, 0);   // no script: not kept
    EXPECT_EQ(A(other)->msgHead, 0);
    for (u32 i = 1; i <= 511; i++) Post(i);
    EXPECT_EQ(QueueLength(actor), 511);
    Post(999);
    EXPECT_EQ(QueueLength(actor), 511);
    EXPECT_EQ(PC_NextMessage(A(actor))->msg, 1u);
    Post(1000);
    EXPECT_EQ(A(actor)->msgTail, 1);
    EXPECT_EQ(pc_Messages[1].msg, 1000u);
}

// A script that keeps posting to a full pool is told once, with the count following later, not
// once a post.
TEST_F(MsgTest, PostsToAFullPoolAreLoggedOnceWithACount) {
    LoadThink([](RpcFile&) {});
    for (u32 i = 1; i <= 511; i++) Post(i);
    const std::string log = DebugLogWithClockPinned([&] {
        for (u32 i = 0; i < 100000; i++) Post(999);
    });
    size_t lines = 0;
    for (size_t at = log.find("message pool full"); at != std::string::npos; at = log.find("message pool full", at + 1))
        lines++;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 5u) << log;
}

TEST_F(MsgTest, TimedRunsNeedTheTimeStrictlyPastTheirDueTime) {
    LoadThink([](RpcFile&) {}, 5.0f);
    A(actor)->NEXTPARSE = 10.0f;
    PC_ActorThink(A(actor), actor);
    EXPECT_TRUE(g_runs.empty());
    SetTime(10.001f);
    PC_ActorThink(A(actor), actor);
    EXPECT_EQ(g_runs, (std::vector<Delivery>{{0, 0}}));
    EXPECT_EQ(A(actor)->NEXTPARSE, 15.0f);
}

TEST_F(MsgTest, ShortDelaysCatchUpAndAreBounded) {
    struct Case {
        f32 delay;
        const char* body;
        i32 minRuns, maxRuns;
    } cases[] = {
        {0.1f, "", 10, 11},                       // 1.0 behind: ten or eleven runs
        {0.001f, "", PC_MAXTIMEDRUNS, PC_MAXTIMEDRUNS},   // a thousand due: capped
        {0.1f, "fault", 1, 1},                    // a fault before its DLY: no further timed run
    };
    for (const Case& c : cases) {
        g_runs.clear();
        LoadThink([&](RpcFile& f) {
            if (*c.body) f.Bytes({OP("POP1")});
        }, c.delay);
        A(actor)->NEXTPARSE = 9.0f;
        PC_ActorThink(A(actor), actor);
        EXPECT_GE((i32)g_runs.size(), c.minRuns) << c.delay << c.body;
        EXPECT_LE((i32)g_runs.size(), c.maxRuns) << c.delay << c.body;
    }
}

TEST_F(MsgTest, AScriptPostingToItselfIsBounded) {
    LoadThink([](RpcFile& f) { f.Bytes({OP("CALLD")}).I32(-2); });
    Post(9);
    PC_ActorThink(A(actor), actor);
    EXPECT_EQ((i32)g_runs.size(), PC_MAXRUNS);
}

// The bound's line goes through the once-a-second limit: a script that posts to itself at every
// think writes a few lines, not one a frame.
TEST_F(MsgTest, AScriptPostingToItselfEveryThinkIsToldAFewTimes) {
    LoadThink([](RpcFile& f) { f.Bytes({OP("CALLD")}).I32(-2); });
    const std::string log = DebugLogWithClockPinned([&] {
        for (i32 think = 0; think < 1000; think++) {
            Post(9);
            PC_ActorThink(A(actor), actor);
        }
    });
    const LimitedLines told = CountLimited(log, "times in one think");
    EXPECT_GE(told.lines, 1);
    EXPECT_LE(told.lines, (i32)LOG_LIMIT_BURST) << log;
}

TEST_F(MsgTest, SuspendedScriptsResumeAtTheirSuspensionPoint) {
    // think: record; push 42; SUS; record; store the 42 in global 0; clear AF2_SUSPENDED.
    LoadThink([](RpcFile& f) {
        f.Bytes({OP("PSHIB"), 42, OP("SUS"), OP("CALLD")}).I32(-1).Bytes({OP("DPGI"), 0});
        f.Bytes({OP("EXSI"), 72, OP("PSHIB"), (u8)-2, OP("BAND"), OP("DPSI"), 72});
    });
    Post(5);
    PC_ActorThink(A(actor), actor);
    EXPECT_EQ(g_runs, (std::vector<Delivery>{{5, 0}}));
    EXPECT_TRUE(A(actor)->FLAGS2 & AF2_SUSPENDED);
    ASSERT_NE(PC_GetSaveBlock(A(actor)), nullptr);

    PC_ActorThink(A(actor), actor);   // nothing due: the suspension waits
    EXPECT_EQ(g_runs.size(), 1u);

    Post(6);
    PC_ActorThink(A(actor), actor);
    EXPECT_EQ(g_runs, (std::vector<Delivery>{{5, 0}, {6, 0}}));
    EXPECT_EQ(pc_Globals[0], 42u);
    EXPECT_FALSE(A(actor)->FLAGS2 & AF2_SUSPENDED);
    EXPECT_EQ(A(actor)->saveBlock, 0u);

    Post(7);   // a fresh run starts at the routine again and suspends anew
    PC_ActorThink(A(actor), actor);
    EXPECT_EQ(g_runs.back(), (Delivery{7, 0}));
    EXPECT_NE(PC_GetSaveBlock(A(actor)), nullptr);
}

// A record whose handle is dropped is freed: by a script clearing its own record word while
// suspended (it then suspends anew), or by the actor's slot being spawned into after the actor
// removed itself and then suspended. Either, 5000 times, runs in a steady amount of memory.
TEST_F(MsgTest, DroppedSuspensionRecordsAreFreed) {
    const struct {
        const char* how;
        bool removeSelf;
    } cases[] = {{"record word cleared", false}, {"removed, then suspended", true}};
    for (const auto& c : cases) {
        const bool removeSelf = c.removeSelf;
        const u32 think = LoadThink([removeSelf](RpcFile& f) {
            u32 loop = f.Here();
            if (removeSelf) f.Bytes({OP("CALLD")}).I32(-3);
            f.Bytes({OP("PUSHZ"), OP("DPSI"), 107, OP("SUS"), OP("JMP")});
            f.I16((i16)((i32)loop - (i32)f.Here()));
        });
        const i32 faults = pc_FaultCount;
        i64 settled = 0;
        for (i32 i = 0; i < 5000; i++) {
            i32 a = actor;
            if (removeSelf) {
                a = A_SpawnActor(0, 0, 0, 0, 0, 0);
                A(a)->scriptOffset = (i32)think;
                A(a)->NEXTPARSE = -1;
            }
            PC_PostMessageRaw(A(a), 5, 0, 0, 0, 0);
            PC_ActorThink(A(a), a);
            ASSERT_EQ(A(a)->FLAGS & AF_INUSE, removeSelf ? 0u : AF_INUSE) << c.how;
            if (i == 2 * MAX_ACTORS) settled = MM_Stats();   // every slot has held a removed actor
        }
        EXPECT_EQ(pc_FaultCount, faults) << c.how << ": " << ConsoleText();
        EXPECT_EQ(MM_Stats(), settled) << c.how;
        PC_UnloadObject();
    }
}

TEST_F(MsgTest, AScriptWordNamingNoRecordIsNoSuspension) {
    LoadThink([](RpcFile&) {});
    A(actor)->saveBlock = 0xDEADBEEF;
    Post(5);
    PC_ActorThink(A(actor), actor);
    EXPECT_EQ(g_runs, (std::vector<Delivery>{{5, 0}}));
    A(actor)->msgHead = 300;   // a head naming a free record: the queue reads as empty
    A(actor)->msgTail = 300;
    EXPECT_EQ(PC_NextMessage(A(actor)), &pc_Messages[0]);
    EXPECT_EQ(A(actor)->msgHead, 0);
}

TEST_F(MsgTest, ClearingTheRoutineOrRemovingTheActorEndsTheThink) {
    LoadThink([](RpcFile& f) { f.Bytes({OP("PUSHZ"), OP("DPSI"), 24}); });
    Post(5);
    Post(6);
    Post(7);
    EXPECT_TRUE(PC_ActorThink(A(actor), actor));
    EXPECT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(A(actor)->msgHead, 0);

    g_runs.clear();
    LoadThink([](RpcFile& f) { f.Bytes({OP("CALLD")}).I32(-3); });
    Post(5);
    Post(6);
    EXPECT_FALSE(PC_ActorThink(A(actor), actor));
    EXPECT_EQ(g_runs.size(), 1u);
    for (i32 r = 1; r < PC_MAXMESSAGES; r++) EXPECT_EQ(pc_Messages[r].next, 0);
}

TEST_F(MsgTest, ServicesByNameAndIndex) {
    LoadThink([](RpcFile&) {});
    f32 result = PC_RunServiceIndexParms(actor, PC_FindService("MAIN"), 1, 2, 3, 4);
    EXPECT_EQ(result, 0.25f);
    EXPECT_EQ(Bits(pc_AMsgParm[3].value), 4u);
    PC_RunService(actor, "nowhere");
    EXPECT_EQ(ConsoleText(), "Service (nowhere) not found.\n");
    ClearConsole();
    PC_RunServiceIndex(actor, -1);
    PC_RunServiceIndex(actor, 7);
    EXPECT_EQ(ConsoleText(), "");
}

// A service run in records of the caller's own writes SELF's fields there, with or without a server
// pool, which it leaves alone; the next plain run is the pool's again.
TEST_F(MsgTest, AServiceRunsInTheRecordsItIsGiven) {
    RpcFile f;
    f.Service("mark", 0).Bytes({OP("PSHIB"), 7, OP("DPSI"), 40, OP("END")});
    ASSERT_TRUE(Load(f));
    std::vector<Actor> own(MAX_ACTORS);
    const auto word = [](const Actor& a) { return ((const u32*)&a)[40]; };
    const u32 before = word(*A(0));
    PC_RunServiceInPool(own.data(), 0, "mark");
    EXPECT_EQ(word(own[0]), 7u);
    EXPECT_EQ(word(*A(0)), before) << "the server's actor 0";
    own[0] = Actor{};
    A_FreeActors();   // a client with no server in its process
    PC_RunServiceInPool(own.data(), 0, "mark");
    EXPECT_EQ(word(own[0]), 7u);
    EXPECT_EQ(ConsoleText(), "");
    PC_RunService(0, "mark");   // no pool, no records of its own: refused as before
    EXPECT_NE(ConsoleText().find("No running actor"), std::string::npos) << ConsoleText();
    A_InitActors();
}

TEST_F(MsgTest, AMissingPlayerThinkIsReportedOnce) {
    LoadThink([](RpcFile&) {});
    P_Init();
    EXPECT_EQ(p_PlayerThinkService, -1);
    EXPECT_EQ(ConsoleText(), "Service (PlayerThink) not found.\n");
    RpcFile f;
    f.Service("main", 0).Bytes({OP("END")});
    f.Service("playerthink", 0).Bytes({OP("END")});
    ASSERT_TRUE(Load(f));
    ClearConsole();
    P_Init();
    EXPECT_EQ(p_PlayerThinkService, 1);
    EXPECT_EQ(ConsoleText(), "");
}

}  // namespace
}  // namespace cinder
