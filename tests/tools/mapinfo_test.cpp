// mapinfo: the sample levels through the engine's loader, and a refused map.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include "tests/tools/tool_run.h"

namespace {

// Runs the mapinfo tool as a separate process and compares its printed report with expected text.
// The first test loads each sample level from the built game directory and looks for chosen lines
// of the report; the second builds a small game directory with damaged maps and expects each to be
// refused with its reason.
TEST(Mapinfo, SampleLevelsLoadAndHold) {
    const struct {
        const char* name;
        // Each string runs to the end of its line, so a count of 3 cannot match 38.
        const char* lines[4];
    } cases[] = {
        {"demo",
         {"  world actors  38\n", "  polyobjects   3\n", "  dimmers       3 (DIM_GLOW, DIM_FLICKER, DIM_LAVA)\n",
          "  modes         0xC3: valid, single player, deathmatch, cooperative\n"}},
        {"forge",
         {"  startspots    5 (5 for a new game)\n", "  polyobjects   3\n", "  dimmers       2 (DIM_LAVA, DIM_FLICKER)\n",
          "  modes         0xC3: valid, single player, deathmatch, cooperative\n"}},
        {"vents",
         {"  startspots    9 (9 for a new game)\n", "  polyobjects   5\n", "  dimmers       2 (DIM_GLOW, DIM_FLICKER)\n",
          "  modes         0xD1: valid, single player, deathmatch, ctc\n"}},
    };
    for (const auto& c : cases) {
        tooltest::RunResult r = tooltest::Run("mapinfo", {"-dir", std::string(CINDER_BIN_DIR) + "/game", c.name});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("  check         the loaded world holds\n"), std::string::npos) << r.output;
        for (const char* line : c.lines) EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
    }
}

TEST(Mapinfo, ARefusedMapPrintsItsRefusalAndFails) {
    std::vector<u8> demo = tooltest::ReadBytes(std::string(CINDER_BIN_DIR) + "/gen/zor/MAPS/demo.mbm");
    // The loader first reads 104 bytes, so the sample must be longer for the damage below to be
    // the only reason for a refusal.
    ASSERT_GT(demo.size(), 104u);
    // The sample game with a game of broken maps over it.
    std::string dir = cinder::MakeTempDir();
    // The sample game's archive is linked rather than copied, and the BROKEN directory beside it
    // supplies the maps.
    ASSERT_EQ(symlink((std::string(CINDER_BIN_DIR) + "/game/ZOR.MPK").c_str(), (dir + "/ZOR.MPK").c_str()), 0);
    mkdir((dir + "/BROKEN").c_str(), 0755);
    mkdir((dir + "/BROKEN/MAPS").c_str(), 0755);
    std::vector<u8> old = demo;
    // The version follows the four bytes "MBM " with its low byte first, so this turns 10 into 9.
    old[4] = 9;
    // 50 bytes is less than the 104 that the first read asks for.
    std::vector<u8> cut(demo.begin(), demo.begin() + 50);
    tooltext::WriteFile(dir + "/BROKEN/MAPS/OLD.MBM", old);
    tooltext::WriteFile(dir + "/BROKEN/MAPS/CUT.MBM", cut);
    // No file exists for the last name, which must end in the same refusal as a damaged map.
    const struct {
        const char* name;
        const char* line;
    } cases[] = {{"old", "Invalid MBM version: 9 (expecting 10)"}, {"cut", "SafeRead:  Unable to read 104 bytes"},
                 {"none", "not loaded"}};
    for (const auto& c : cases) {
        tooltest::RunResult r = tooltest::Run("mapinfo", {"-dir", dir, "-game", "BROKEN", c.name});
        EXPECT_EQ(r.code, 1) << c.name << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("  not loaded: missing or refused\n"), std::string::npos) << r.output;
    }
}

}  // namespace
