// The presentation event queue: entries, their timing and keys, and demos that end or never start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "client/client.h"
#include "core/console.h"
#include "core/res.h"
#include "host/host.h"
#include "host/input.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/net/demo_util.h"
#include "tests/render/dr_frame.h"

namespace {

// Drives the presentation queue through its console commands, its key handler and its frame
// function, then reads its state back from what QueueList prints. SetUp starts the core once per
// process and leaves each test an empty queue, console and g_ran. Run carries out a command and
// returns its output, Current picks the marked entry out of the list, and Frames moves the clock
// on and steps demo, queue and frame commands. The t_probe command stores its calls in g_ran, so a
// test can tell whether and how often a queued command ran.
std::vector<std::string> g_ran;
void Probe(i32 argc, char** argv) {
    std::string line;
    for (i32 i = 0; i < argc; i++) line += std::string(i ? " " : "") + argv[i];
    g_ran.push_back(line);
}
void Quiet(i32, char**) {}

class EventQueueTest : public drtest::FrameTest {
protected:
    void SetUp() override {
        drtest::FrameTest::SetUp();
        static bool started = false;
        // These inits and registrations last for the whole process, while SetUp runs before each
        // test, so the static flag lets them through only once.
        if (!started) {
            started = true;
            MSG_InitBuffers();
            MSG_Init();
            NET_Init();
            DEMO_Init();
            CL_InitEvents();
            CON_AddCommand("t_probe", Probe, 0);
            CON_AddCommand("disconnect", Quiet, 0);
        }
        cinder::MakeTempDir(true);
        mkdir("ZOR", 0755);
        mkdir("ZOR/sprites", 0755);
        // A 2 x 1 picture of colour 9 marks where a picture entry draws.
        std::vector<u8> pic = drtest::MakeAnim({{2, 1, 0, 0, {9, 9}}});
        for (const char* path : {"ZOR/x.sfd", "ZOR/default.sfd", "ZOR/sprites/title.sfd"}) demotest::Write(path, pic);
        cinder::SetArgs({});
        RES_Init();
        Screen(320, 200);
        CL_ClearEvents();
        CON_InitExec();   // no frame commands left by an earlier test
        // One second is eight frames: 3 s are 24 frames, and 10 s are 80.
        host_FrameTime = 0.125f;   // exact in binary: the counts below are whole frames
        host_GameTime = 50;
        cl_Active = sv_Active = 0;
        g_ran.clear();
        cinder::ClearConsole();
    }
    void TearDown() override {
        CL_ClearEvents();
        if (demo_Playing) DEMO_Stop();
        NET_SelectProtocol(0);
        nettestDrain();
        cinder::RestoreWorkingDir();
        drtest::FrameTest::TearDown();
    }
    // A popped message's data belongs to the caller and is freed here; the queue tests need no
    // message contents.
    static void nettestDrain() {
        NetMsg m;
        while (NET_PopClientMsg(&m)) free(m.data);
    }
    static std::string Run(const char* command) {
        // Cleared first, so the text returned is this command's alone; whatever was printed
        // earlier is lost.
        cinder::ClearConsole();
        CON_ExecuteCommand(command, 0);
        return cinder::ConsoleText();
    }
    // n host frames: time, the demo's pump, the queue.
    static void Frames(i32 n) {
        for (i32 i = 0; i < n; i++) {
            // The clock moves first because the queue and the demo are timed by it. Demo messages
            // are dropped at once, as no client reads them here, and frame commands come last so
            // that one handed over by the queue runs in the same pass.
            host_GameTime += host_FrameTime;
            if (demo_Playing) {
                NET_SignalEvents();
                NET_Service("DemoCmds");
                nettestDrain();
            }
            CL_EventFrame();
            CON_RunFrameCommands();
        }
    }
    // The ">" line of QueueList.
    static std::string Current() {
        std::string list = Run("queuelist");
        size_t at = list.find('>');
        return at == std::string::npos ? "" : list.substr(at, list.find('\n', at) - at);
    }
    static void WriteDemo(const char* name, f32 lastTime) {
        std::string path = std::string(RES_GameDir()) + "/" + name;
        // Two messages, at 0 and at lastTime, so lastTime sets how long the demo plays: 0.5 is
        // four frames, while 50 outlasts the test that uses it.
        demotest::Write(path, demotest::Demo({{0, {0, 40}}, {lastTime, {0, 41}}}).data);
    }
};

TEST_F(EventQueueTest, APictureShowsForItsTimeAndTheQueueGoesRound) {
    Run("QueuePic 10 x");
    EXPECT_EQ(Run("QueueStart"), "");
    Frames(24);
    EXPECT_EQ(Run("QueueList"), ">[00]   3/ 10 PIC: x.sfd\n");
    EXPECT_EQ(Row(0, 3), "99.") << "frame 0 at the top left";
    // 24 + 56 = 80 frames make exactly 10 s, and the picture still stands: an entry ends only when
    // its time has been exceeded, here in frame 81.
    Frames(56);
    EXPECT_EQ(Current(), ">[00]  10/ 10 PIC: x.sfd");
    Frames(1);
    EXPECT_EQ(Current(), ">[00]   0/ 10 PIC: x.sfd") << "started again after 10 s";
}

TEST_F(EventQueueTest, CommandsCheckTheirArgumentsAndTheQueueItsRoom) {
    const struct {
        const char* command;
        const char* text;
    } rows[] = {
        {"queuepic x", "Usage: QueuePic <duration> <name>\n"},
        {"queuedemo", "Usage: QueueDemo <name>\n"},
        {"queueflic a b", "Usage: QueueFlic <name>\n"},
        {"queuesound", "Usage: QueueSound <name>\n"},
        {"queuestart", ""},   // empty: nothing starts
        {"queuelist", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(Run(r.command), r.text) << r.command;
    // The rejected commands above added nothing, so all 35 places are free; the entries take
    // indexes 0 to 34 and the 36th is refused.
    for (i32 i = 0; i < 35; i++) EXPECT_EQ(Run("queuesound s"), "");
    EXPECT_EQ(Run("queuesound s"), "Queue is full\n");
    std::string list = Run("queuelist");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 35);
    EXPECT_NE(list.find(" [34]   0/  0 SND: s\n"), std::string::npos) << list;
}

TEST_F(EventQueueTest, NamesAreCutSoTheirExtensionFits) {
    const std::string name(60, 'n');
    Run(("queuedemo " + name).c_str());
    // This name is 47 + 4 = 51 characters and is kept whole; the bare 60 above is cut to 47 to
    // leave room for the same extension.
    Run(("queuedemo " + name.substr(0, 47) + ".dem").c_str());
    std::string list = Run("queuelist");
    EXPECT_NE(list.find("DEM: " + name.substr(0, 47) + ".dem\n"), std::string::npos) << list;
    EXPECT_EQ(list.find(name.substr(0, 48)), std::string::npos) << list;
}

TEST_F(EventQueueTest, ALongNameThatLosesItsExtensionInTheCutStaysInItsEntry) {
    // The last entry lies just before the queue's running flag: a name written past its end would
    // start the queue by itself.
    Run("queueclear");
    for (i32 i = 0; i < 34; i++) Run("queuecommand t_probe");
    Run(("queuedemo " + std::string(60, 'a') + ".dem").c_str());
    std::string list = Run("queuelist");
    EXPECT_NE(list.find("DEM: " + std::string(47, 'a') + ".dem\n"), std::string::npos) << list;
    EXPECT_EQ(list.find(std::string(48, 'a')), std::string::npos) << list;
    Frames(16);
    EXPECT_TRUE(g_ran.empty()) << "the queue was never started";
}

TEST_F(EventQueueTest, EnterSkipsARunOfMoviesAndEscapeGoesOnToTheMenus) {
    for (const char* c : {"queueflic a", "queueflic b", "queueflic c", "queuepic 5 x"}) Run(c);
    Run("queuestart");
    // ENTER in entry 0 passes b and c as well and lands on entry 3; SPACE there wraps round to
    // entry 0. ESCAPE skips the same run but returns 0, so the key is left for the menus.
    EXPECT_EQ(CL_EventKey(K_ENTER), 1);
    EXPECT_EQ(Current(), ">[03]   0/  5 PIC: x.sfd");
    EXPECT_EQ(CL_EventKey(K_ENTER), 0) << "a picture takes only SPACE";
    EXPECT_EQ(CL_EventKey(K_SPACE), 1);
    EXPECT_EQ(Current(), ">[00]   0/  0 FLC: a.avi");
    EXPECT_EQ(CL_EventKey(K_ESCAPE), 0);
    EXPECT_EQ(Current(), ">[03]   0/  5 PIC: x.sfd");
    EXPECT_FALSE(cl_MoviePlaying);
}

// A movie that cannot play is said once and passed over from then on, not tried every frame.
TEST_F(EventQueueTest, AMovieThatCannotPlayIsNotTriedAgain) {
    for (const char* c : {"queueflic missing", "queuepic 1 x"}) Run(c);
    cinder::ClearConsole();
    CON_ExecuteCommand("queuestart", 0);
    Frames(100);   // the picture's second, and round again ten times
    std::string out = cinder::ConsoleText();
    size_t lines = 0;
    for (size_t at = out.find("Could not play video"); at != std::string::npos; at = out.find("Could not play", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << out;
    EXPECT_FALSE(cl_MoviePlaying);
    Frames(3);
    EXPECT_EQ(Current(), ">[01]   0/  1 PIC: x.sfd") << "the movie is passed over";
}

TEST_F(EventQueueTest, AQueuedCommandRunsInTheNextFrameAndLastsASecond) {
    Run("queuecommand t_probe a b");
    Run("queuepic 5 x");
    EXPECT_NE(Run("queuelist").find("CMD: t_probe a b \n"), std::string::npos);
    Run("queuestart");
    EXPECT_TRUE(g_ran.empty());
    Frames(1);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"t_probe a b"}));
    // With the frame above this makes 8, exactly one second, so the command's entry still stands;
    // the ninth frame moves on, without running it again.
    Frames(7);
    EXPECT_EQ(Current().substr(0, 5), ">[00]");
    Frames(1);
    EXPECT_EQ(Current().substr(0, 5), ">[01]");
    EXPECT_EQ(g_ran.size(), 1u);
}

TEST_F(EventQueueTest, TheAttractLoopCyclesAndGoesOnPastAMissingDemo) {
    WriteDemo("demo1.dem", 0.5f);
    WriteDemo("demo3.dem", 50.0f);   // demo2 is missing
    Run("queuedemoloop");
    EXPECT_EQ(Current(), ">[00]   0/ 10 PIC: sprites\\title.sfd");
    // The title's 10 s take 80 frames, and the 81st goes on to the first demo.
    Frames(81);
    EXPECT_EQ(Current(), ">[01]   0/  0 DEM: demo1.dem");
    EXPECT_TRUE(demo_Playing);
    // demo1 needs about four frames; the limit of 20 keeps a demo that never ends from hanging the
    // test.
    for (i32 i = 0; i < 20 && demo_Playing; i++) Frames(1);
    EXPECT_FALSE(demo_Playing) << "demo1 ended";
    EXPECT_EQ(Current(), ">[02]   0/  0 DEM: demo2.dem") << "moved on in the frame it ended";
    Frames(1);
    EXPECT_EQ(Current(), ">[03]   0/  0 DEM: demo3.dem") << "the missing one does not hold the loop";
    ASSERT_TRUE(demo_Playing);
    EXPECT_EQ(CL_EventKey(K_RIGHTARROW), 1);
    EXPECT_EQ(CL_EventKey(K_SPACE), 1);
    EXPECT_FALSE(demo_Playing);
    Frames(1);
    EXPECT_EQ(Current(), ">[00]   0/ 10 PIC: sprites\\title.sfd") << "and round again";
}

TEST_F(EventQueueTest, StoppingKeepsThePlaceAndClearingEmpties) {
    Run("queuepic 5 x");
    Run("queuepic 5 x");
    Run("queuestart");
    CL_EventKey(K_SPACE);
    Run("queuestop");
    EXPECT_EQ(CL_EventKey(K_SPACE), 0) << "a stopped queue takes no key";
    // 12.5 s, well past the picture's 5, yet the entry and its count stay where SPACE left them.
    Frames(100);
    EXPECT_EQ(Current(), ">[01]   0/  5 PIC: x.sfd");
    Run("queueclear");
    EXPECT_EQ(Run("queuelist"), "");
}

}  // namespace
