// The whole program in this process on the built sample game with a liquid.txt of thousands of warps
// that each fit: the liquids take their share of the zone and refuse the rest with a line, and the
// start-up and a level after it still find their room. The start-up is once per process, so this runs
// alone.
#include <gtest/gtest.h>
#include <string>
#include "client/client.h"
#include "core/zone.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "world/world.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {

TEST(LiquidStartupTest, ThousandsOfWarpsLeaveTheStartupAndALevelTheirRoom) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string liquids;
    for (i32 i = 0; i < 3300; i++) liquids += "water 3 24 0 0 0\n";
    ASSERT_TRUE(cinder::program::Start({"-novideo", "-nosound", "+map", "demo"}, false, {},
                                       {{"ZOR/TEXT/LIQUID.TXT", liquids}}));
    const std::string out = cinder::ConsoleText();
    EXPECT_NE(out.find("liquid.txt:  no room for the warp of water (64 x 64); skipped\n"), std::string::npos) << out;
    EXPECT_NE(out.find("liquid.txt:  " + std::to_string(3300 - rv_NumLiquids - 1) + " more warps had no room; skipped\n"),
              std::string::npos)
        << out;
    EXPECT_GT(rv_NumLiquids, 100);
    EXPECT_LT(rv_NumLiquids, 3300);
    // The warps took at most half of the zone's room: as much stays for what comes after them.
    EXPECT_GT(MM_Stats(), (i64)rv_NumLiquids * 64 * 64);
    cinder::program::Frames(60);
    EXPECT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    EXPECT_GT(rv_NumFaces, 5);
}

}  // namespace
