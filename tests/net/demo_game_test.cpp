// The whole program in this process on the built sample game, its clock pinned: a demo recorded
// from a walk on the demo level plays back into a fresh client, which shows the level with the
// same actor records it had while recording. The program's start-up is once per process, so this
// runs alone (ctest runs every test alone).
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <vector>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "game/game.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "server/server.h"
#include "demo_util.h"
#include "host/host.h"
#include "host/sys.h"
#include "platform/platform.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {


using cinder::program::Frames;

std::vector<ClientActor> InUse() {
    std::vector<ClientActor> out;
    for (i32 i = 0; i < MAX_ACTORS; i++)
        if (cl_Actors[i].flags & AF_INUSE) out.push_back(cl_Actors[i]);
    return out;
}

TEST(DemoGameTest, APlayedBackDemoShowsTheLevelAsItWasRecorded) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    // A level named on the command line: the attract loop stays out of it.
    ASSERT_TRUE(cinder::program::Start({"-novideo", "-nosound", "+demo_record", "d1", "+map", "demo"}, false));
    Frames(60);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    ASSERT_TRUE(demo_Recording);
    CON_ExecuteCommand("+forward", 0);
    CON_ExecuteCommand("+turnleft", 0);
    Frames(90);
    CON_ExecuteCommand("-turnleft", 0);
    Frames(30);
    const std::vector<ClientActor> recorded = InUse();
    const f32 recordedAt = host_GameTime;
    ASSERT_GT(recorded.size(), 1u);
    CON_ExecuteCommand("-forward", 0);
    CON_ExecuteCommand("demo_stop", 0);
    Frames(5);
    ASSERT_FALSE(cl_Active);
    ASSERT_FALSE(demo_Recording);
    ASSERT_FALSE(sv_Active);

    const std::vector<u8> file = cinder::ReadFileBytes("d1.dem");
    ASSERT_GT(file.size(), 68u);
    f32 startedAt;
    memcpy(&startedAt, file.data() + 20, 4);

    cinder::ClearConsole();
    ::testing::internal::CaptureStderr();
    CON_ExecuteCommand("demo_play d1", 0);
    ASSERT_TRUE(demo_Playing) << cinder::ConsoleText();
    const f32 playStart = host_GameTime;
    // Up to the frame whose time is past every message handled by the snapshot's frame and short of
    // the next frame's.
    const f32 due = recordedAt - startedAt;
    for (i32 i = 0; i < 2000 && host_GameTime - playStart < due + 0.5f / 60; i++) Frames(1);
    ASSERT_TRUE(cl_Active) << "the played-back client shows the level\n" << cinder::ConsoleText();
    EXPECT_TRUE(CAM_FindViewCamera()) << "and has a camera to show it through";
    const std::vector<ClientActor> played = InUse();
    ASSERT_EQ(played.size(), recorded.size());
    for (size_t k = 0; k < played.size(); k++) {
        const ClientActor& a = recorded[k];
        const ClientActor& b = played[k];
        SCOPED_TRACE("actor " + std::to_string(k));
        for (i32 c = 0; c < 3; c++) {
            EXPECT_NEAR(a.origin[c], b.origin[c], 0.01f);
            EXPECT_NEAR(a.angles[c], b.angles[c], 0.01f);
            EXPECT_NEAR(a.velocity[c], b.velocity[c], 0.01f);
        }
        EXPECT_EQ(a.state, b.state);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.spriteType, b.spriteType);
        EXPECT_FLOAT_EQ(a.radius, b.radius);
        EXPECT_FLOAT_EQ(a.height, b.height);
    }

    // The end of the demo ends the playback and the level, the recorded KICK handled as the server's.
    Frames(240);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(demo_Playing);
    EXPECT_FALSE(cl_Active);
    EXPECT_EQ(log.find("not the server"), std::string::npos) << log;
    EXPECT_NE(cinder::ConsoleText().find("Server shutdown"), std::string::npos) << cinder::ConsoleText();
}

// A demo whose NEWLEVEL names a map the game does not have: the client says so and the playback
// ends with no level left, rather than drawing the level it freed.
TEST(DemoGameTest, ADemoOfAMissingMapEndsWithNoLevel) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cinder::program::Start({"-novideo", "-nosound", "+map", "demo"}, false));
    Frames(30);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    CON_ExecuteCommand("disconnect", 0);
    Frames(5);
    ASSERT_FALSE(cl_Active);
    ByteWriter level;   // flags, NEWLEVEL: mode, skill, team mode, map
    BW_U8(&level, 0);
    BW_U8(&level, MSG_NEWLEVEL);
    for (u32 v : {0u, 1u, 0u}) BW_U32(&level, v);
    BW_Name(&level, "extra");
    demotest::Write("missing.dem", demotest::Demo({{0, level.data}, {5, {0, 40}}}).data);
    cinder::ClearConsole();
    CON_ExecuteCommand("demo_play missing", 0);
    ASSERT_TRUE(demo_Playing) << cinder::ConsoleText();
    Frames(30);
    std::filesystem::remove("missing.dem");
    EXPECT_NE(cinder::ConsoleText().find("CL: Unable to load map: extra\n"), std::string::npos) << cinder::ConsoleText();
    EXPECT_FALSE(cl_Active);
    EXPECT_FALSE(demo_Playing);
}

// demo_record typed while a game runs records the next game started, whole: the teardown of the
// game it ended does not end it.
TEST(DemoGameTest, ARecordingTypedDuringAGameRecordsTheNextOne) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cinder::program::Start({"-novideo", "-nosound", "+map", "demo"}, false));
    Frames(60);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    CON_StuffCmd("demo_record during", 0);
    Frames(30);   // the game it ended is torn down meanwhile
    EXPECT_TRUE(demo_Recording) << cinder::ConsoleText();
    CON_StuffCmd("map demo", 0);
    Frames(120);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    CON_StuffCmd("disconnect", 0);
    Frames(30);
    EXPECT_FALSE(demo_Recording);
    EXPECT_GT(cinder::ReadFileBytes("during.dem").size(), 68u) << cinder::ConsoleText();
}

}  // namespace
