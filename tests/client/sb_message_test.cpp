// The status bar fed by the server's messages through the client's handler: STATINFO, TEXT,
// PDDOPEN, STATDOWN and MULTITRANSITION, written with the message catalogue's coders.
#include <cmath>
#include "sb_fixture.h"
#include "client/mnu_man.h"
#include "net/msg_cat.h"
#include "net/net.h"

namespace cinder {
namespace {

constexpr u32 kServer = 7;

class StatusBarMessageTest : public StatusBarTest {
protected:
    void SetUp() override {
        StatusBarTest::SetUp();
        MSG_Alloc(&net_ReceiveBuffer, 1024);
        MSG_Alloc(&out, 1024);
        cl_ServerNode = kServer;
        net_ClientNode = 1;   // the harness's console player
    }
    void TearDown() override {
        cl_ServerNode = 0;
        StatusBarTest::TearDown();
    }
    // The message written in out, from its type byte on, through the handler.
    void Deliver() {
        CL_HandleMessage(0, kServer, 0, out.base + 1, (u32)out.size - 1);
        MSG_Clear(&out);
    }
    void Fields(u8 type, std::initializer_list<MsgField> values) {
        MSG_Clear(&out);
        ASSERT_TRUE(MSG_WriteFields(&out, 0, type, std::data(values)));
        Deliver();
    }
    // The clock's ink in its corner, in its colour, once a STATINFO has brought the time left.
    i32 ClockAfter(i32 seconds) {
        StatInfoMsg m{};
        m.mask = SIB_MATCHTIME;
        m.matchSeconds = seconds;
        MSG_Clear(&out);
        MSG_WC(&out, 0);
        MSG_WC(&out, MSG_STATINFO);
        MSG_WriteStatInfo(&out, &m);
        Deliver();
        ClearFrame();
        OVL_Draw();
        return Count(250, 190, 320, 200, 255);
    }
    static void RemoveTimer() {
        for (Overlay* o = OVL_First(); o; o = o->next)
            if (o->callback == SV_TimerOverlayDraw) {
                OVL_Remove(o);
                return;
            }
    }
    void Text(i32 kind, const char* text) { Fields(MSG_TEXT, {{0, 3.0f, nullptr}, {200, 0, nullptr}, {kind, 0, nullptr}, {0, 0, text}}); }
    MsgBuffer out{};
};

TEST_F(StatusBarMessageTest, TextKindsFillMessagesNotesAndTalk) {
    struct Case {
        i32 kind;
        bool message, note, talk;
    };
    const Case cases[] = {{1, true, true, false}, {2, true, false, true}, {4, false, true, false}, {3, true, false, false}};
    for (const Case& c : cases) {
        SB_EndLevel();
        SB_StartLevel();
        Text(c.kind, "heard");
        EXPECT_EQ(std::string(sb_Messages[0].text) == "heard", c.message) << c.kind;
        EXPECT_EQ(std::string(sb_NoteLog[0].text) == "heard", c.note) << c.kind;
        EXPECT_EQ(std::string(sb_TalkLog, 5) == "heard", c.talk) << c.kind;
    }
}

TEST_F(StatusBarMessageTest, ATimedMatchDrawsItsClockFromStatInfo) {
    SV_InitRules();   // adds the timer overlay, as the server's start-up does
    const struct {
        i32 mode, seconds;
        bool shows;
    } cases[] = {{1, 0, false}, {1, 3725, true}, {2, 3725, false}, {0, 3725, false}};
    i32 none = -1;
    for (const auto& c : cases) {
        sv_Info.gameMode = c.mode;
        sv_Info.levelState = 1;
        const i32 ink = ClockAfter(c.seconds);
        if (none < 0) none = ink;
        if (c.shows) EXPECT_GT(ink, none) << c.mode << " " << c.seconds;
        else EXPECT_EQ(ink, none) << c.mode << " " << c.seconds;
    }
    RemoveTimer();
}

// A guest's clock comes from the server's STATINFO, which counts on past the match's end: the end
// (SHOWSCORES 1) stops it on the guest as on the host.
TEST_F(StatusBarMessageTest, AGuestsMatchClockStopsAtTheMatchsEnd) {
    SV_InitRules();
    ASSERT_EQ(sv_Active, 0) << "a guest: the server is in another process";
    sv_Info.gameMode = 1;
    sv_Info.levelState = 1;
    EXPECT_GT(ClockAfter(125), 0);
    Fields(MSG_SHOWSCORES, {{1, 0, nullptr}});
    EXPECT_EQ(sv_Info.levelState, 4);
    for (i32 seconds : {125, 124, 90}) EXPECT_EQ(ClockAfter(seconds), 0) << seconds;
    RemoveTimer();
}

// A paused game keeps its lines: they count the game's time, not the frames drawn meanwhile,
// whether the server's pause has reached the client or only the local server is paused yet.
TEST_F(StatusBarMessageTest, LinesWaitWhileTheGameIsPaused) {
    const struct {
        u8 client, server;
    } pauses[] = {{1, 0}, {0, 1}, {1, 1}};
    for (const auto& p : pauses) {
        SCOPED_TRACE(std::to_string(p.client) + " " + std::to_string(p.server));
        SB_EndLevel();
        SB_StartLevel();
        Text(3, "Read me at leisure");   // three seconds
        cl_Paused = p.client;
        sv_Paused = p.server;
        for (i32 f = 0; f < 1000; f++) SB_DrawMessages(65, 0, nullptr);   // ten seconds of frames
        EXPECT_FLOAT_EQ(sb_Messages[0].timeLeft, 3.0f);
        ClearFrame();
        OVL_Draw();
        EXPECT_GT(Ink(65, 0, 256, 8), 0) << "still shown";
        cl_Paused = sv_Paused = 0;
        for (i32 f = 0; f < 301; f++) SB_DrawMessages(65, 0, nullptr);
        EXPECT_LE(sb_Messages[0].timeLeft, 0) << "gone three seconds after the game went on";
    }
}

// A menu opened over the game hides the lines that would stand under its title; a single-player
// game's menu pauses it, so they are all there again when it closes.
TEST_F(StatusBarMessageTest, AMenuOverTheGameHidesItsLines) {
    Text(3, "Key 1: Flint Knife");
    ClearFrame();
    OVL_Draw();
    EXPECT_GT(Ink(65, 0, 256, 8), 0) << "the line shows";
    mnu_Current = &mnu_Main;
    sv_Paused = 1;
    for (i32 f = 0; f < 1000; f++) SB_DrawMessages(65, 0, nullptr);
    ClearFrame();
    SB_DrawMessages(65, 0, nullptr);   // the lines alone, not the menu's title over them
    EXPECT_EQ(Ink(65, 0, 256, 40), 0) << "hidden under the menu";
    mnu_Current = nullptr;
    sv_Paused = 0;
    ClearFrame();
    OVL_Draw();
    EXPECT_GT(Ink(65, 0, 256, 8), 0) << "back once the menu closed";
    EXPECT_NEAR(sb_Messages[0].timeLeft, 3.0f, 0.05f);
}

// The messages overlay stays listed past a level's end, but the level's lines go with the level:
// none is drawn over the menus or the next level.
TEST_F(StatusBarMessageTest, ALevelsLinesGoWithTheLevel) {
    Text(3, "The key beyond the lava");
    ClearFrame();
    OVL_Draw();
    EXPECT_GT(Ink(65, 0, 256, 40), 0) << "the line shows";
    SB_EndLevel();
    ClearFrame();
    OVL_Draw();
    EXPECT_EQ(Ink(65, 0, 256, 40), 0);
    for (const ScreenMessage& m : sb_Messages) EXPECT_LE(m.timeLeft, 0) << m.text;
    SB_StartLevel();
}

TEST_F(StatusBarMessageTest, TextShownForNoFiniteTimeIsDropped) {
    for (f32 seconds : {NAN, INFINITY, -INFINITY, -1.0f}) {
        SB_EndLevel();
        SB_StartLevel();
        Fields(MSG_TEXT, {{0, seconds, nullptr}, {200, 0, nullptr}, {1, 0, nullptr}, {0, 0, "pinned"}});
        for (const ScreenMessage& m : sb_Messages) EXPECT_STRNE(m.text, "pinned") << seconds;
        EXPECT_STRNE(sb_NoteLog[0].text, "pinned") << seconds;
    }
    Fields(MSG_TEXT, {{0, 0.0f, nullptr}, {200, 0, nullptr}, {1, 0, nullptr}, {0, 0, "brief"}});
    EXPECT_STREQ(sb_Messages[0].text, "brief");
}

TEST_F(StatusBarMessageTest, StatInfoFillsThePanels) {
    StatInfoMsg m{};
    m.mask = SIB_HEALTH | SIB_WEAPONS | SIB_ARMOURMASK;
    m.health = 1500;
    m.weapons.count = 2;
    m.weapons.current = 1;
    m.weapons.id[1] = 1 << 2;
    m.weapons.value[1] = 12;
    m.armourMask = 1u << 3;
    MSG_Clear(&out);
    MSG_WC(&out, 0);
    MSG_WC(&out, MSG_STATINFO);
    MSG_WriteStatInfo(&out, &m);
    Deliver();
    EXPECT_EQ(status.health, 999);
    SB_DrawWeaponPanel(0, 0, nullptr);
    EXPECT_EQ(Count(0, 30, 70, 31, 140), 51);
    PDD_OpenPage(1);
    PDD_DrawArmorPage(64, 0, &sb_Overlays[SBO_PDDMID]);
    EXPECT_EQ(pdd_ArmorSelection, 3) << "steps to the one armour known";
}

TEST_F(StatusBarMessageTest, DownloadsPagesAndTheTravelMap) {
    Fields(MSG_STATDOWN, {{5, 0, nullptr}, {7, 0, nullptr}});
    Fields(MSG_STATDOWN, {{5, 0, nullptr}, {7, 0, nullptr}});
    EXPECT_EQ(pdd_LinkFiles.count, 1u);
    Fields(MSG_PDDOPEN, {{9, 0, nullptr}});
    EXPECT_EQ(sb_PddOpen, 0);
    Fields(MSG_PDDOPEN, {{3, 0, nullptr}});
    EXPECT_EQ(sb_PddOpen, 1);
    EXPECT_EQ(sb_PddPage, 3);
    MultiTransitionMsg t{};
    t.node = (i32)net_ClientNode;
    t.count = 2;
    t.rows[0] = 2;
    t.rows[1] = 4;
    MSG_Clear(&out);
    MSG_WC(&out, 0);
    MSG_WC(&out, MSG_MULTITRANSITION);
    MSG_WriteMultiTransition(&out, &t);
    Deliver();
    EXPECT_EQ(sv_Info.levelState, 3);
    EXPECT_EQ(sb_PddPage, 4) << "the travelling player gets the travel map";
    EXPECT_EQ(sv_TravelMap[4].current, 1u);
    EXPECT_EQ(SB_TravelKeyEvent(K_UPARROW), 1);
    EXPECT_EQ(sv_TravelMap[2].current, 0u) << "(156, 50) lies below (73, 41)";
    EXPECT_EQ(SB_TravelKeyEvent(K_RIGHTARROW), 1);
    EXPECT_EQ(sv_TravelMap[2].current, 1u);
    sv_Info.levelState = 0;
}

}  // namespace
}  // namespace cinder
