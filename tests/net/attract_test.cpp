// The whole program in this process on the built sample game, its clock pinned, started with no
// game named: the start-up configuration runs the attract loop, which shows the title, plays the
// sample demos in turn, moves past a missing one and comes round again, with no level's line over the
// main menu's title. The program's start-up is once per process, so this runs alone (ctest runs every
// test alone).
#include <gtest/gtest.h>
#include <filesystem>
#include <set>
#include <string>
#include "client/cl_stat.h"
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "host/host.h"
#include "host/sys.h"
#include "platform/platform.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {

using cinder::program::Frames;


// The queue's current entry as "queuelist" shows it, from its kind on ("PIC: ...", "DEM: ...").
std::string Current() {
    cinder::ClearConsole();
    CON_ExecuteCommand("queuelist", 0);
    const std::string text = cinder::ConsoleText();
    size_t at = text.find('>');
    if (at == std::string::npos) return "";
    size_t from = text.find(": ", at);
    size_t end = text.find('\n', at);
    return from < end ? text.substr(from - 3, end - from + 3) : "";
}

TEST(AttractTest, TheLoopPlaysTheTitleAndTheDemosAndGoesPastAMissingOne) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cinder::program::Start({"-novideo", "-nosound"}, false, {"demo2.dem"}));

    // Over two rounds of the loop, what each entry did while it was the current one.
    std::string seen;   // the entries in the order they became current
    std::set<std::string> levels;   // demos whose playback showed a level
    std::string last, printed;   // all the loop printed, which no script fault may be among
    std::set<std::string> lines;   // on-screen lines the demos showed (the menus stand over them)
    for (i32 frame = 0; frame < 60 * 60; frame++) {
        Frames(1);
        for (const ScreenMessage& m : sb_Messages)
            if (m.timeLeft > 0 && m.text[0]) lines.insert(m.text);
        printed += cinder::ConsoleText();
        const std::string now = Current();
        if (now != last && !now.empty()) seen += now + "|";
        last = now;
        if (demo_Playing && cl_Active) levels.insert(now);
    }
    const std::string round = "PIC: sprites\\title.sfd|DEM: demo1.dem|DEM: demo2.dem|DEM: demo3.dem|";
    EXPECT_EQ(seen.substr(0, 2 * round.size()), round + round);
    EXPECT_EQ(levels, (std::set<std::string>{"DEM: demo1.dem", "DEM: demo3.dem"}));
    for (const std::string& line : lines) ADD_FAILURE() << "a demo's line under the menus: " << line;
    for (const char* fault : {"PC_Parse", "PC_MAN", "Can't find"}) {
        const size_t at = printed.find(fault);
        EXPECT_EQ(at, std::string::npos) << printed.substr(at == std::string::npos ? 0 : at, 200);
    }
    CON_ExecuteCommand("queuestop", 0);
}

}  // namespace
