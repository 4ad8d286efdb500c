// The game rules: the match limits, their announcements, the timer text and the saved block.
#include <cmath>
#include <cstdio>
#include "server_util.h"

namespace {

using svtest::Sent;

// Drives the rule functions from outside: a test sets rule variables, scores and the host clock,
// runs SV_CheckRules, then reads sv_Info.levelState and the messages sent to one client. The
// set-up puts level start and clock at 100 with both limits at 5, so time is up at 100 + 5 * 60 =
// 400. State 1 is a running match, 4 one that has ended with the scores shown.
class RulesTest : public svtest::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        sv_Info.gameMode = 1;
        sv_Info.levelState = 1;
        own->joinTime = 100;
        host_GameTime = 100;
        SetRule("rule_timelimit", 5);
        SetRule("rule_scorelimit", 5);
        // Matches the two rules just set, so the first check finds no change to announce and a
        // test sees only the messages it causes.
        sv_AnnouncedLimits[0] = 5;
        sv_AnnouncedLimits[1] = 5;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const Sent& s : TakeSent(PEER_A))
            if (s.type == MSG_TEXT) t.push_back(s.Text());
        return t;
    }
};

TEST_F(RulesTest, ClockTextIsHoursMinutesSeconds) {
    struct {
        // 3725 is 1 * 3600 + 2 * 60 + 5; the last case, 360061, shows that hours neither wrap at a
        // day nor stop at two digits.
        i32 seconds;
        const char* text;
    } cases[] = {{3725, "01:02:05"}, {59, "00:00:59"}, {36000, "10:00:00"}, {3600 * 100 + 61, "100:01:01"}};
    for (const auto& c : cases) {
        char out[32];
        SV_FormatClock(c.seconds, out, sizeof(out));
        EXPECT_STREQ(out, c.text) << c.seconds;
    }
}

TEST_F(RulesTest, TheMatchEndsInTheFirstFrameAfterItsTime) {
    host_GameTime = 400;   // exactly 5 minutes after the level start
    SV_CheckRules();
    EXPECT_EQ(sv_Info.levelState, 1);
    EXPECT_EQ(SV_TimeLeft(), 0);
    // The limit must be passed, not just reached: after 300 seconds no time is left but the match
    // runs on, after 300.03 it ends.
    host_GameTime = 400.03f;
    SV_CheckRules();
    EXPECT_EQ(sv_Info.levelState, 4);
    auto sent = TakeSent(PEER_A);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MSG_SHOWSCORES);
    EXPECT_EQ(sent[0].body, std::vector<u8>{1});
    SV_CheckRules();   // the scores are shown: nothing more
    EXPECT_TRUE(TakeSent(PEER_A).empty());
}

TEST_F(RulesTest, TimeLeftCountsFromTheLevelStart) {
    // 60.4 seconds have gone and the answer is 300 - 60 = 240, in whole seconds.
    host_GameTime = 160.4f;
    EXPECT_EQ(SV_TimeLeft(), 240);
    SetRule("rule_timelimit", 0);
    EXPECT_EQ(SV_TimeLeft(), 0);
}

TEST_F(RulesTest, EachChangedLimitIsAnnouncedOnce) {
    struct {
        const char* rule;
        f32 value;
        const char* text;
    } cases[] = {
        {"rule_timelimit", 0, "Timelimit disabled\n"},
        {"rule_timelimit", 10, "New timelimit: 10 mins\n"},
        {"rule_scorelimit", 0, "Score limit disabled"},
        {"rule_scorelimit", 7, "New Score Limit: 7 kills"},
        // Far values saturate and NaN counts as no limit; none ends the match.
        {"rule_timelimit", 1e30f, "New timelimit: 2147483647 mins\n"},
        {"rule_timelimit", NAN, "Timelimit disabled\n"},
        {"rule_timelimit", -1e30f, "Timelimit disabled\n"},
        {"rule_scorelimit", 1e30f, "New Score Limit: 2147483647 kills"},
        {"rule_scorelimit", NAN, "Score limit disabled"},
        {"rule_scorelimit", -1e30f, "Score limit disabled"},
    };
    for (const auto& c : cases) {
        SetRule(c.rule, 0);
        CON_FindVariable(c.rule)->value = c.value;   // as a script or a saved game writes it: NaN too
        // The first check announces the limit and remembers it; the second must stay silent. The
        // table's order matters, as each case must differ from the one before: -1e30 after NaN is
        // still a change, though both read as disabled.
        SV_CheckRules();
        SV_CheckRules();
        EXPECT_EQ(Texts(), std::vector<std::string>{c.text}) << c.rule << " " << c.value;
        EXPECT_EQ(sv_Info.levelState, 1) << c.rule << " " << c.value;
    }
    EXPECT_EQ(sv_Info.levelState, 1);
}

TEST_F(RulesTest, ScoreLimitCountsPlayersOrTeams) {
    struct {
        const char* what;
        i32 teamMode;
        i32 teamA, teamB;
        i32 scoreA, scoreB;
        i32 ends;
    } cases[] = {
        {"a team of 3 and 2 kills", 1, 1, 1, 3, 2, 1},
        {"two teams of 3 and 2", 1, 1, 2, 3, 2, 0},
        {"a player with 5", 0, 0, 0, 5, 0, 1},
        {"players of 3 and 2", 0, 0, 0, 3, 2, 0},
    };
    for (const auto& c : cases) {
        // A case that ended the match leaves state 4, where a check does nothing more. In team
        // mode a team's scores add up, so 3 + 2 reaches the limit of 5 only when both players
        // share a team.
        sv_Info.levelState = 1;
        sv_Info.teamMode = c.teamMode;
        a->team = c.teamA;
        b->team = c.teamB;
        a->score = c.scoreA;
        b->score = c.scoreB;
        SV_CheckRules();
        EXPECT_EQ(sv_Info.levelState, c.ends ? 4 : 1) << c.what;
    }
}

TEST_F(RulesTest, CooperativeAndSinglePlayerNeverEnd) {
    for (i32 mode : {0, 2}) {
        sv_Info.gameMode = mode;
        // 9900 seconds against a limit of 60 and a score of 99 against 5: both limits are
        // exceeded, so only the mode keeps the match open.
        host_GameTime = 10000;
        a->score = 99;
        SetRule("rule_timelimit", 1);
        SV_CheckRules();
        EXPECT_EQ(sv_Info.levelState, 1) << mode;
        EXPECT_TRUE(Texts().empty()) << mode;
    }
}

TEST_F(RulesTest, SavedBlockRestoresTheModeAndAShortBlockSaysSo) {
    SetRule("rule_netgame", 3);
    SetRule("rule_skill", 1);
    SetRule("rule_handicap", 2);
    FILE* f = tmpfile();
    ASSERT_EQ(SV_WriteRules(f), 1);
    EXPECT_EQ(ftell(f), 44);
    CON_SetVariableValue("rule_netgame", 0);
    CON_SetVariableValue("rule_handicap", 0);
    rewind(f);
    EXPECT_EQ(SV_ReadRules(f), 1);
    EXPECT_EQ(sv_Info.gameMode, 3);
    EXPECT_EQ(sv_Info.skill, 1);
    EXPECT_EQ(CON_GetVariableValue("rule_handicap"), 2);

    // Cut after rule_netgame: the limits and the handicap keep their values.
    CON_SetVariableValue("rule_handicap", 0);
    // Cleared to show that a failed read leaves sv_Info alone: variables before the cut are
    // restored, but the mode is copied only after a whole block.
    sv_Info.gameMode = 0;
    rewind(f);
    u8 block[44];
    ASSERT_EQ(fread(block, 1, 44, f), 44u);
    fclose(f);
    f = tmpfile();
    fwrite(block, 1, 32, f);
    rewind(f);
    EXPECT_EQ(SV_ReadRules(f), 0);
    EXPECT_EQ(CON_GetVariableValue("rule_netgame"), 3);
    EXPECT_EQ(CON_GetVariableValue("rule_handicap"), 0);
    EXPECT_EQ(sv_Info.gameMode, 0);
    fclose(f);
}

TEST_F(RulesTest, CopyToCvarsWritesTheValuesOnly) {
    sv_Info.gameMode = 4;
    sv_Info.skill = 3;
    sv_Info.teamMode = 1;
    sv_Info.gameFlags = 0x40400000;   // the bits of 3.0f
    SetRule("rule_netgame", 0);
    SetRule("rule_skill", 2);
    SetRule("rule_teammode", 0);
    SetRule("rule_gameflags", 0);
    // The flags are read as float bits; converting the integer itself would give 1077936128
    // instead of 3.
    RULE_CopyToCvars();
    EXPECT_EQ(CON_GetVariableValue("rule_netgame"), 4);
    EXPECT_EQ(CON_GetVariableValue("rule_skill"), 3);
    EXPECT_EQ(CON_GetVariableValue("rule_teammode"), 1);
    EXPECT_EQ(CON_GetVariableValue("rule_gameflags"), 3);
}

}  // namespace
