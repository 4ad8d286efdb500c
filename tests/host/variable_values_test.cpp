// The whole program in this process on the built sample game: every console variable whose value
// the code turns into an integer takes NaN and values far outside any range (as a script or a save
// may write them) and the frames go on, also through a level start that reads the rules and the
// console and menus that draw with them. The program's start-up is once per process, so this runs alone.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include "client/client.h"
#include "core/console.h"
#include "host/host.h"
#include "host/input.h"
#include "support/cinder_test.h"
#include "support/whole_program.h"

namespace {

using cinder::program::Frames;

const char* const kIntegerVariables[] = {
    "con_toplines", "con_color",     "con_promptcolor", "con_bottomy",   "sv_parallelSprites", "rule_maxplayers",
    "rule_timelimit", "rule_skill",  "rule_teammode",   "rule_netgame",  "rule_handicap",      "team",
    "rule_scorelimit",
    "net_port",     "rv_backcolor",  "cl_showupdates",  "cl_DeadReckon", "cd_volume",          "snd_volume",
};

TEST(VariableValuesTest, IntegerVariablesTakeAnyValueAndTheFramesGoOn) {
    const std::string why = cinder::program::CannotStart();
    if (!why.empty()) GTEST_SKIP() << why;
    setenv("SDL_AUDIODRIVER", "dummy", 0);   // the sound layer registers its variables only when it starts
    ASSERT_TRUE(cinder::program::Start({"-windowed", "+map", "demo"}, true));
    Frames(60);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    for (const char* name : kIntegerVariables) {
        ConVar* v = CON_FindVariable(name);
        ASSERT_NE(v, nullptr) << name;
        const f32 kept = v->value;
        for (f32 value : {NAN, 1e30f, -1e30f, 3e9f}) {
            SCOPED_TRACE(std::string(name) + " = " + std::to_string(value));
            v->value = value;
            if (v->callback) v->callback(v);
            CON_Printf("a line for the notify pass\n");
            Frames(3);
            // The notify pass walks the lines from the first shown: never more than the ring holds.
            EXPECT_LE(con_Out.currentLine - con_Out.firstNotify, CON_LINES);
            CON_Show();   // the console open: the scroll-back, the prompt and its keys
            Frames(2);
            CON_KeyEvent(K_HOME);
            Frames(2);
            CON_HideNow();
            Frames(2);
        }
        v->value = kept;
        if (v->callback) v->callback(v);
    }
    // A level start reads the rules; the menus draw the number items.
    const struct {
        const char* name;
        f32 value;
    } rules[] = {{"rule_netgame", NAN}, {"rule_skill", -1e30f}, {"rule_teammode", 1e30f}, {"rule_maxplayers", 1e30f}};
    for (const auto& r : rules) CON_FindVariable(r.name)->value = r.value;
    CON_StuffCmd("map demo", 0);
    Frames(60);
    EXPECT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    CON_StuffCmd("startmenu", 0);
    Frames(10);
}

}  // namespace
