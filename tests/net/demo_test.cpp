// Demo recording and playback: the file as written, the records handed out when due, and every
// bad demo refused or ended with a line.
#include <gtest/gtest.h>
#include <cmath>
#include <sys/stat.h>
#include <filesystem>
#include "demo_util.h"
#include "net_util.h"
#include "net/msg_cat.h"
#include "support/player_files.h"

using demotest::Record;
using nettest::DebugLog;
using nettest::Drain;

namespace {

void Quiet(i32, char**) {}

struct DemoTest : ::testing::Test {
    void SetUp() override {
        nettest::StartNet();
        static bool registered = false;
        if (!registered) {
            registered = true;
            DEMO_Init();
            CON_AddCommand("disconnect", Quiet, 0);   // the host's: nothing runs here to end
        }
        cinder::MakeTempDir(true);
        host_GameTime = 100;
        cl_Active = sv_Active = 0;
        cinder::ClearConsole();
    }
    void TearDown() override {
        DEMO_Stop();
        EXPECT_FALSE(demo_Playing);
        EXPECT_FALSE(demo_Recording);
        NET_SelectProtocol(0);
        Drain(NET_PopClientMsg);
        net_Sessions.count = 0;
        cl_Active = sv_Active = 0;
        cinder::RestoreWorkingDir();
    }
    static std::string Run(const char* command) {
        cinder::ClearConsole();
        CON_ExecuteCommand(command, 0);
        return cinder::ConsoleText();
    }
    // One host frame of playback after dt seconds: the demo's pump, then what reached the client.
    static std::vector<std::vector<u8>> Frame(f32 dt) {
        host_GameTime += dt;
        if (demo_Playing) {
            NET_SignalEvents();
            NET_Service("DemoCmds");
        }
        return Drain(NET_PopClientMsg);
    }
};

TEST_F(DemoTest, RecordingWritesTheHeaderAndEveryHandledMessage) {
    EXPECT_EQ(Run("demo_record d1"), "Now start/join a game\n");
    EXPECT_TRUE(demo_Recording);
    DEMO_WriteMessage((const u8*)"\x09", 1, 0);   // before the game starts: nothing to record yet
    host_GameTime = 5;
    DEMO_WriteHeader();
    host_GameTime = 5.5f;
    const u8 msg[] = {7, 1, 2};
    DEMO_WriteMessage(msg, 3, 0);
    EXPECT_TRUE(cinder::ReadFileBytes("d1.dem").empty()) << "written beside it until the end";
    DEMO_Stop();
    ByteWriter want = demotest::Header();
    BW_PatchU32(&want, 20, 0x40A00000);   // start time 5.0
    want = demotest::Demo({{0.5f, {0, 7, 1, 2}}}, want);
    EXPECT_EQ(cinder::ReadFileBytes("d1.dem"), want.data);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << "nothing left beside it";
}

TEST_F(DemoTest, NamesArePlainNamesWithTheirExtension) {
    const std::string longName(130, 'a');
    const struct {
        std::string command, text, file;
    } rows[] = {
        {"demo_record demo1", "Now start/join a game\n", "demo1.dem"},
        {"demo_record demo2.dem", "Now start/join a game\n", "demo2.dem"},
        {"demo_record", "Usage: RECORD <demoname>\n", ""},
        {"demo_record ../up", "Couldn't open ../up: record aborted\nCouldn't record demo\n", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Run(r.command.c_str()), r.text) << r.command;
        DEMO_WriteHeader();
        DEMO_Stop();
        if (!r.file.empty()) {
            EXPECT_EQ(cinder::ReadFileBytes(r.file).size(), 68u) << r.command;
        }
    }
    std::string refused = Run(("demo_record " + longName).c_str());
    EXPECT_FALSE(demo_Recording);
    EXPECT_EQ(refused.substr(refused.size() - 36), "record aborted\nCouldn't record demo\n");
}

// A disk that fills up during the recording: the cut recording never replaces the old demo.
TEST_F(DemoTest, AFailedWriteIsReportedAndKeepsTheOldDemo) {
    const std::vector<u8> old = demotest::Demo({{0, {0, 40, 1}}, {1.0f, {0, 41}}}).data;
    demotest::Write("full.dem", old);
    ASSERT_EQ(Run("demo_record full"), "Now start/join a game\n");
    DEMO_WriteHeader();
    std::vector<u8> msg(30, 4);
    cinder::ClearConsole();
    {
        cinder::FileSizeLimit limit(68 + 20);
        DEMO_WriteMessage(msg.data(), 5, 0);
        DEMO_WriteMessage(msg.data(), 30, 0);
    }
    EXPECT_EQ(cinder::ConsoleText(), "file error writing demo - full.dem left as it was\n");
    EXPECT_FALSE(demo_Recording);
    EXPECT_EQ(cinder::ReadFileBytes("full.dem"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << "nothing left beside it";
}

// Typed while a game runs, demo_record waits for the next game: the teardown of the game it ended
// leaves the recording waiting, and a recording ended before its game began says so.
TEST_F(DemoTest, ARecordingWaitsForTheGameItAnnounced) {
    ASSERT_EQ(Run("demo_record next"), "Now start/join a game\n");
    CL_Disconnect();   // the old game's teardown, a frame later
    CL_ForceDisconnect();
    ASSERT_TRUE(demo_Recording);
    DEMO_WriteHeader();   // the next game
    DEMO_WriteMessage((const u8*)"\x07", 1, 0);
    CL_Disconnect();   // its end ends the recording
    EXPECT_FALSE(demo_Recording);
    EXPECT_EQ(cinder::ReadFileBytes("next.dem").size(), 68u + 10);

    ASSERT_EQ(Run("demo_record never"), "Now start/join a game\n");
    EXPECT_EQ(Run("demo_stop"), "never.dem: the recording ended before its game began; nothing recorded\n");
    EXPECT_FALSE(demo_Recording);
    EXPECT_TRUE(cinder::ReadFileBytes("never.dem").empty());
}

// A pipe or a directory of the demo's name is the player's: no recording is renamed over it. Nothing
// beside it holds the recording or is written through; a link of the demo's name stays a link.
TEST_F(DemoTest, NoPipeLinkOrDirectoryHoldsOrTakesTheRecording) {
    playerfiles::RunCases(
        std::filesystem::current_path() / "rec.dem",
        [] {
            CON_ExecuteCommand("demo_record rec", 0);
            DEMO_WriteHeader();
            DEMO_WriteMessage((const u8*)"\x07", 1, 0);
            DEMO_Stop();
        },
        [](const std::string& out) {
            if (out == "Now start/join a game\n") return true;
            EXPECT_EQ(out, "Couldn't open rec.dem: record aborted\nCouldn't record demo\n");
            return false;
        });
}

TEST_F(DemoTest, PlaybackHandsOutEachRecordOnceItIsDue) {
    demotest::Write("d1.dem", demotest::Demo({{0, {0, 40, 1}}, {1.0f, {0, 41}}}).data);
    EXPECT_EQ(Run("demo_play d1"), "");
    ASSERT_TRUE(demo_Playing);
    EXPECT_EQ(net_Driver, &NetDrv_Vcr);
    EXPECT_EQ(net_ClientNode, VCR_CLIENT_NODE);
    ASSERT_TRUE(P_NodeExists(VCR_SERVER_NODE));
    EXPECT_TRUE(p_Players[P_NodeIndex(VCR_SERVER_NODE)].server);
    EXPECT_FALSE(p_Players[P_NodeIndex(VCR_SERVER_NODE)].local);
    const u8 move[] = {0, 1};
    EXPECT_EQ(NetDrv_Vcr.Send(VCR_CLIENT_NODE, VCR_SERVER_NODE, move, 2, 0), 1) << "the client's moves go nowhere";

    EXPECT_TRUE(Frame(0).empty()) << "due only once time has passed its time";
    EXPECT_EQ(Frame(0.01f), (std::vector<std::vector<u8>>{{40, 1}}));
    EXPECT_TRUE(Frame(0.5f).empty());
    EXPECT_EQ(Frame(0.6f), (std::vector<std::vector<u8>>{{41}}));
    EXPECT_TRUE(demo_Playing) << "the last record reaches the client before the playback ends";
    EXPECT_TRUE(Frame(0.01f).empty());
    EXPECT_FALSE(demo_Playing) << "the end of the file ends the playback";
}

TEST_F(DemoTest, CommandsRefuseWhileSomethingRuns) {
    demotest::Write("d1.dem", demotest::Demo({{0, {0, 40}}}).data);
    EXPECT_EQ(Run("demo_play"), "Usage: DEMO_PLAY <demoname>\n");
    cl_Active = 1;
    EXPECT_EQ(Run("demo_play d1"), "Stop game first\n");
    cl_Active = 0;
    EXPECT_EQ(Run("demo_play d1"), "");
    EXPECT_EQ(Run("demo_play d1"), "Stop playing first\n");
    EXPECT_EQ(Run("demo_stop"), "");
    EXPECT_FALSE(demo_Playing);
}

TEST_F(DemoTest, BadDemosAreRefusedOrEndThePlayback) {
    std::vector<u8> truncated = demotest::Demo({{0, {0, 40, 1, 2, 3}}}).data;
    truncated.resize(truncated.size() - 2);
    std::vector<u8> shortHeader = demotest::Header().data;
    shortHeader.resize(40);
    const struct {
        const char* what;
        std::vector<u8> file;
        bool starts;
        i32 delivered;          // messages that reach the client before the playback ends
        const char* line;       // on the console, besides "Couldn't play demo\n" for a refusal
    } rows[] = {
        {"bad magic", demotest::Demo({{0, {0, 40}}}, demotest::Header("MORVDEMX")).data, false, 0, ""},
        {"version 0.4", demotest::Demo({{0, {0, 40}}}, demotest::Header("MORVDEMO", 0.4f)).data, false, 0, ""},
        {"format 7", demotest::Demo({{0, {0, 40}}}, demotest::Header("MORVDEMO", 0.5f, 7)).data, false, 0, ""},
        {"short header", shortHeader, false, 0, ""},
        {"no records", demotest::Header().data, false, 0, ""},
        {"first record of 2048", demotest::Demo({{0, {0, 40}, 2048}}).data, false, 0,
         "d1.dem: bad record of 2048 bytes: playback ends\n"},
        {"n = 1", demotest::Demo({{0, {0}}, {0, {0, 41}}}).data, true, 1, ""},
        {"n = 1500", demotest::Demo({{0, {0, 40}}, {0, std::vector<u8>(1500, 0)}}).data, true, 1,
         "d1.dem: 1500 byte record does not fit: playback ends\n"},
        {"later record of 5000", demotest::Demo({{0, {0, 40}}, {0, {0}, 5000}}).data, true, 1,
         "d1.dem: bad record of 5000 bytes: playback ends\n"},
        {"cut in a record", truncated, false, 0, ""},
        {"first record at 1e30 s", demotest::Demo({{1e30f, {0, 40}}}).data, false, 0,
         "d1.dem: record time 1e+30 is out of range: playback ends\n"},
        {"later record at 1e30 s", demotest::Demo({{0, {0, 40}}, {1e30f, {0, 41}}}).data, true, 1,
         "d1.dem: record time 1e+30 is out of range: playback ends\n"},
        {"later record at NaN", demotest::Demo({{0, {0, 40}}, {NAN, {0, 41}}}).data, true, 1,
         "d1.dem: record time nan is out of range: playback ends\n"},
        {"later record at -inf", demotest::Demo({{0, {0, 40}}, {-INFINITY, {0, 41}}}).data, true, 1,
         "d1.dem: record time -inf is out of range: playback ends\n"},
    };
    for (const auto& r : rows) {
        demotest::Write("d1.dem", r.file);
        DebugLog log;
        Run("demo_play d1");
        i32 delivered = 0;
        for (i32 i = 0; i < 4 && demo_Playing; i++) delivered += (i32)Frame(0.1f).size();
        log.Take();
        EXPECT_FALSE(demo_Playing) << r.what;
        EXPECT_EQ(delivered, r.delivered) << r.what;
        std::string want = std::string(r.line) + (r.starts ? "" : "Couldn't play demo\n");
        EXPECT_EQ(cinder::ConsoleText(), want) << r.what;
        DEMO_Stop();
        NET_SelectProtocol(0);
    }
}

}  // namespace

namespace {

// A demo of nothing but a server's INFO answer: the played-back client prints it, as the console of
// one asking that server would, and the playback ends with the file.
TEST_F(DemoTest, AnInfoOnlyDemoPrintsTheServersInfo) {
    const std::vector<u8> info = {0, MSG_INFO, 'd', 'e', 'm', 'o', 0, 3, 0, 0, 0};
    demotest::Write("info.dem", demotest::Demo({{0, info}}).data);
    EXPECT_EQ(Run("demo_play info"), "");
    ASSERT_TRUE(demo_Playing);
    cinder::ClearConsole();
    for (i32 i = 0; i < 3; i++) {
        host_GameTime += 0.02f;
        NET_SignalEvents();
        NET_Service("DemoCmds");
        CL_HandleMsgs();
    }
    EXPECT_EQ(cinder::ConsoleText(), "SERVER INFO:\n  Map:     demo\n  Players: 3\n\n");
    EXPECT_FALSE(demo_Playing);
}

}  // namespace
