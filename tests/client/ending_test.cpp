// The whole program in this process on the built sample game, its clock pinned: a journey from the
// main menu through the forge to the vents, the warden put on the Ember Crown there, and the
// journey's end as a player sees it: the time and what he found, no harm to him while those lines
// show, then the game's end into the ending's pictures through the presentation queue, then the
// main menu over the title and the demos. The program's start-up is once per process, so this runs
// alone (ctest runs every test alone).
#include <gtest/gtest.h>
#include <strings.h>
#include <string>
#include "host/host.h"
#include "journey_util.h"

namespace {

using cinder::program::Frames;
using namespace journey;

TEST(EndingTest, TheEmberCrownEndsTheJourneyIntoPicturesAndTheMenu) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(NewJourney(0));
    for (const char* level : {"forge", "vents"}) {   // on the journey's way, to the vents' arrival
        CON_StuffCmd((std::string("WARPTO ") + level).c_str(), 0);
        for (i32 f = 0; f < 600 && strcasecmp(sv_Info.mapName, level); f++) Frames(1);
        ASSERT_EQ(strcasecmp(sv_Info.mapName, level), 0);
        Frames(60);
        ASSERT_NE(Warden(), nullptr);
    }
    EXPECT_LT(Warden()->POS[0], 256) << "in the vents' arrival chamber";

    CON_StuffCmd("A_MoveMe 1440 384 130", 0);   // onto the crown
    Frames(30);
    ExpectTheEnding();
    HOST_Shutdown();
    cinder::RestoreWorkingDir();
}

}  // namespace
