// The whole program in this process on the built sample game: after a level ends, every renderer and
// display command finds no world, touches none of the freed level's memory, and the commands queued
// after it arrive whole. The program's start-up is once per process, so this runs alone.
#include <gtest/gtest.h>
#include <string>
#include "client/client.h"
#include "core/console.h"
#include "render/render.h"
#include "world/world.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {

using cinder::program::Frames;

std::string Line(const char* line) {
    cinder::ClearConsole();
    CON_StuffCmd(line, 0);
    Frames(2);
    return cinder::ConsoleText();
}

TEST(LevelEndTest, RendererCommandsAfterDisconnectFindNoWorld) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cinder::program::Start({"-novideo", "-nosound", "+map", "demo"}, false));
    Frames(60);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    ASSERT_GT(rv_NumFaces, 5);
    Line("disconnect");
    ASSERT_EQ(cl_Active, 0u);
    EXPECT_EQ(rv_NumFaces, 0);
    EXPECT_EQ(rv_Faces, nullptr);
    EXPECT_EQ(Line("rv_printfacedata 5"), "rv_printfacedata:  no map is loaded\n");
    // The snapshot clears the faces' marks; the line after it must still arrive whole.
    EXPECT_EQ(Line("colorrendersnapshot;rv_ambientlight 10;rv_ambientlight"),
              "ColorRenderSnapshot Active.\nrv_ambientlight = 10\n");
    const char* const lines[] = {
        "rv_enginecmd 0 100", "colorrendersnapshot", "colorrendersnapshot2", "colorrendersnapshot2",
        "flushcache",         "sizedown",            "sizeup",               "rv_fadedist 500",
        "rv_renderdist 900",  "rv_fov 1.5",          "rv_ambientlight 0",    "vid_printusefulstats",
        "vid_printavailablemodes", "blackandwhite",  "blackandwhite",        "rv_printfacedata 0",
    };
    for (const char* line : lines) {
        std::string out = Line(line);
        EXPECT_EQ(out.find("Unknown command"), std::string::npos) << line << ": " << out;
    }
    EXPECT_EQ(Line("rv_printfacedata 0"), "rv_printfacedata:  no map is loaded\n");
    // A level after it draws as before.
    Line("map demo");
    Frames(60);
    EXPECT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_GT(rv_NumFaces, 5);
}

}  // namespace
