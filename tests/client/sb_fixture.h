// The status bar on the sample game: resources, strings and sequences up, a client level running
// with a status record of the test's own, the bar started as a level start does; frames of 320 x 200.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/ovl_man.h"
#include "core/console.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"

namespace cinder {

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        view.SetScreen(320, 200);
        TXT_LoadStrings();
        ASSERT_TRUE(SEQ_Load("anims.seq"));
        SB_Init();
        host_SciFontId = RES_LockGameData("fonts\\scifnt.sfd", &host_SciFont);
        memset(&sv_Info, 0, sizeof(sv_Info));
        strcpy(sv_Info.mapName, "demo");
        memcpy(savedTravelMap, sv_TravelMap, sizeof(savedTravelMap));
        for (TravelMapNode& n : sv_TravelMap) n.visible = n.current = 0;
        SB_ClearStatus(&status);
        cl_Status = &status;
        cl_Active = 1;
        host_RealTime = 0.25f;
        host_FrameTime = 0.01f;
        key_ShiftDown = 0;
        SB_StartLevel();
        ClearConsole();
    }
    void TearDown() override {
        SB_EndLevel();
        // Ending a level gives the input back whatever the journal was doing.
        EXPECT_EQ(in_Enabled, 1);
        EXPECT_EQ(sb_PddOpen, 0);
        EXPECT_EQ(sb_NoteLog, nullptr);
        EXPECT_EQ(sb_TalkLog, nullptr);
        OVL_Remove(&sb_Overlays[SBO_MESSAGES]);
        cl_Active = 0;
        cl_Status = nullptr;
        memcpy(sv_TravelMap, savedTravelMap, sizeof(savedTravelMap));
        SEQ_Unload();
        host_SciFont = nullptr;
        view.Stop();
    }
    void ClearFrame() { view.SetScreen(320, 200); }
    // Pixels of colour c in [x0, x1) x [y0, y1).
    i32 Count(i32 x0, i32 y0, i32 x1, i32 y1, u8 c) const {
        i32 n = 0;
        for (i32 y = y0; y < y1; y++)
            for (i32 x = x0; x < x1; x++) n += view.Pixel(x, y) == c;
        return n;
    }
    i32 Ink(i32 x0, i32 y0, i32 x1, i32 y1) const {
        i32 n = 0;
        for (i32 y = y0; y < y1; y++)
            for (i32 x = x0; x < x1; x++) n += view.Pixel(x, y) != 0;
        return n;
    }
    static i32 Key(i32 key) { return SB_KeyEvent(key); }
    // What the client does with a MULTITRANSITION: the rows marked, the travel map up for the
    // travelling player.
    static void Travel(const u8* rows, i32 n, bool local) {
        SB_MarkTravelRows(rows, n);
        if (n <= 0) return;
        sv_Info.levelState = 3;
        SB_ClearTravelProgress();
        if (local) PDD_Download(4, 0);
    }
    static void Run(const char* line) { CON_ExecuteCommand(line, 0); }

    StatusInfo status;
    ViewHarness view;
    TravelMapNode savedTravelMap[SB_TRAVELROWS];
};

}  // namespace cinder
