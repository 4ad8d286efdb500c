// The markers over players on the first sample level: another player's name in his team's colour
// over his actor, and the assassin's target marker; who gets neither.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/net.h"
#include "render/rv_frame.h"
#include "server/server.h"
#include "demo_view.h"
#include "tests/render/dr_frame.h"

namespace cinder {
namespace {

constexpr i32 OTHER = 5;   // the other player's actor
constexpr u8 TEAMCOLOUR = 0x34;

// The fixture points the client's globals at its own actors and status, and TearDown puts the
// saved pointers back. Tests set the mode, the flags and the target, then let Render find what was
// drawn over the scene.
class NamesTest : public DemoViewTest {
protected:
    void SetUp() override {
        DemoViewTest::SetUp();
        // A failed ASSERT in the base only leaves the base's SetUp, so without this check the rest
        // would run with no level loaded.
        if (HasFatalFailure()) return;
        view.Place({{100, 250, 64}, 4.7123890f, 1.5707964f, 0});
        savedActors = cl_Actors, savedStatus = cl_Status, savedNode = net_ClientNode;
        // The full MAX_ACTORS entries keep every valid index inside the array; a zeroed entry is
        // an actor not in use.
        actors.assign(MAX_ACTORS, ClientActor{});
        cl_Actors = actors.data();
        status = StatusInfo{};
        // A zeroed status would name actor 0 as the target, so none has to be set as -1.
        status.assassinTarget = -1;
        cl_Status = &status;
        host_SciFontId = RES_LockGameData("fonts\\scifnt.sfd", &host_SciFont);
        char bullseye[] = "sprites\\bullseye.sfd";
        cl_BullseyeSprite = RES_GetId(bullseye);
        ASSERT_GE(cl_BullseyeSprite, 0);
        // Slot 0 is this client's, slot 1 the server's own, slot 2 the other player's.
        P_ClearAll();
        // The same node number as slot 0's, which makes that slot this client's own.
        net_ClientNode = 7;
        P_AddSlot(7, 1, 0);
        P_AddSlot(1, 0, 1);
        P_AddSlot(9, 0, 0);
        // All slots start out alike, active, on team 1 and with an actor on the very spot where
        // the other player stands. A name drawn by mistake for slot 0 or 1 would therefore show up
        // in the cases that expect no pixels.
        for (i32 i = 0; i < 3; i++) {
            p_Players[i].active = 1;
            p_Players[i].team = 1;
            p_Players[i].actorIndex = 20 + i;
            COM_StrCopy(p_Players[i].name, "Mine", sizeof(p_Players[i].name));
            Player(20 + i, 0);
        }
        // Slot 2 moves from actor 22 to the actor the tests change.
        p_Players[2].actorIndex = OTHER;
        COM_StrCopy(p_Players[2].name, "Ashwalker", sizeof(p_Players[2].name));
        P_SetTeamColor(1, TEAMCOLOUR);
        Player(OTHER, 0);
        cl_playernames.value = 1;
    }
    void TearDown() override {
        // The globals let go of the fixture's vector and status before the base shuts the view
        // down and before those members are destroyed.
        cl_Actors = savedActors, cl_Status = savedStatus, net_ClientNode = savedNode;
        cl_BullseyeSprite = -1;
        host_SciFont = nullptr;
        sv_Info.gameMode = 0;
        P_ClearAll();
        DemoViewTest::TearDown();
    }
    // A player's actor 160 ahead of the eye, its top 32 below the eye.
    void Player(i32 i, u32 extra) {
        ClientActor& a = actors[(size_t)i];
        // Clearing the whole actor first drops the flags of the case before.
        a = ClientActor{};
        a.flags = AF_INUSE | AF_PLAYER | extra;
        // The eye is at (100, 250, 64), so x = 260 is 160 ahead; from -32 a height of 64 brings
        // the top to 32.
        a.origin[0] = 260, a.origin[1] = 250, a.origin[2] = -32;
        a.radius = 16, a.height = 64, a.renderHeight = 1;
    }
    // The frame with the markers against the same frame without the players: the pixels that differ.
    struct Marks {
        // The bounds start inside out, so the first pixel sets all four. With a count of 0 they
        // mean nothing and must not be read.
        i32 count = 0, top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
        bool oneColour = true;
        u8 colour = 0;
    };
    // A marker pixel that happens to have the colour of the scene behind it is not counted, so
    // count can fall short of what was drawn.
    Marks Render() {
        view.Render();
        std::vector<u8> with = view.Frame();
        const i32 mode = sv_Info.gameMode;
        // Mode 0 removes the names and a target of -1 the marker, while the actors stay as they
        // are. What both frames share cancels out, and the test's own values are put back before
        // the comparison.
        sv_Info.gameMode = 0;
        const i32 target = status.assassinTarget;
        status.assassinTarget = -1;
        view.Render();
        sv_Info.gameMode = mode;
        status.assassinTarget = target;
        Marks m;
        for (i32 y = 0; y < view.height; y++)
            for (i32 x = 0; x < view.width; x++) {
                u8 c = with[(size_t)y * view.width + x];
                if (c == view.Pixel(x, y)) continue;
                // The first differing pixel sets the colour that the later ones are held to.
                if (m.count++ == 0) m.colour = c;
                m.oneColour &= c == m.colour;
                m.top = std::min(m.top, y), m.bottom = std::max(m.bottom, y);
                m.left = std::min(m.left, x), m.right = std::max(m.right, x);
            }
        return m;
    }
    // Where the other player's top lands on the screen, against the depths of a frame.
    void Top(i32* x, i32* y) {
        // The projection checks the point against the depths of a frame, so one must have been
        // drawn from this view first.
        view.Render();
        SYS_SetFPUSingle();
        ASSERT_TRUE(RV_ProjectActorTop(&actors[OTHER], x, y));
        SYS_SetFPUDefault();
    }
    std::vector<ClientActor> actors;
    StatusInfo status{};
    ClientActor* savedActors = nullptr;
    StatusInfo* savedStatus = nullptr;
    u32 savedNode = 0;
};

TEST_F(NamesTest, TheOtherPlayersNameStandsCentredOverHimInHisTeamsColour) {
    sv_Info.gameMode = 1;
    Marks m = Render();
    i32 x, y;
    Top(&x, &y);
    ASSERT_GT(m.count, 0);
    EXPECT_TRUE(m.oneColour);
    EXPECT_EQ(m.colour, TEAMCOLOUR);
    // "Ashwalker": nine glyphs at a pitch of 8, centred on the top, on row y - 10.
    EXPECT_GE(m.right - m.left, 8 * 8);
    // Half a pitch of slack, since blank columns at the edge of a glyph move the measured middle.
    EXPECT_LE(std::abs((m.left + m.right) / 2 - x), 4) << m.left << ".." << m.right << " about " << x;
    EXPECT_EQ(m.top, y - 10);
    EXPECT_LT(m.bottom, y);
}

// Both translucencies hide a name, unlike the assassin's marker, which stays over a translucent
// target.
TEST_F(NamesTest, NoNameForHiddenPlayersOrWithNamesOff) {
    struct Case {
        const char* what;
        i32 mode;
        i32 names;
        u32 flags;
        bool shown;
    };
    const Case cases[] = {
        {"deathmatch", 1, 1, 0, true},
        {"cooperative", 2, 1, 0, true},
        {"single player", 0, 1, 0, false},
        {"names off", 1, 0, 0, false},
        {"invisible", 1, 1, AF_INVISIBLE, false},
        {"translucent 150", 1, 1, AF_TRANS150, false},
        {"translucent 100", 1, 1, AF_TRANS100, false},
        {"hidden", 1, 1, AF_HIDDEN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sv_Info.gameMode = c.mode;
        cl_playernames.value = (f32)c.names;
        Player(OTHER, c.flags);
        Marks m = Render();
        EXPECT_EQ(m.count > 0, c.shown);
    }
    // Nor for an actor that is no player, or an index past the actors.
    sv_Info.gameMode = 1;
    cl_playernames.value = 1;
    Player(OTHER, 0);
    // The actor stays in use and only stops being a player.
    actors[OTHER].flags &= ~(u32)AF_PLAYER;
    EXPECT_EQ(Render().count, 0);
    // MAX_ACTORS is the first index past the array, so the slot must be passed over before its
    // actor is read.
    p_Players[2].actorIndex = MAX_ACTORS;
    EXPECT_EQ(Render().count, 0);
}

TEST_F(NamesTest, TheAssassinsTargetCarriesTheMarker) {
    sv_Info.gameMode = 3;
    // With names off, any pixel that differs belongs to the marker.
    cl_playernames.value = 0;
    struct Case {
        const char* what;
        i32 target;
        u32 flags;
        bool shown;
    };
    const Case cases[] = {
        {"target", OTHER, 0, true},
        {"translucent target", OTHER, AF_TRANS150, true},
        {"invisible target", OTHER, AF_INVISIBLE, false},
        {"hidden target", OTHER, AF_HIDDEN, false},
        {"no target", -1, 0, false},
        {"past the actors", MAX_ACTORS, 0, false},
    };
    i32 x, y;
    // Measured once, since Player puts the actor back on the same spot in each case.
    Top(&x, &y);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player(OTHER, c.flags);
        status.assassinTarget = c.target;
        Marks m = Render();
        EXPECT_EQ(m.count > 0, c.shown);
        // A case that drew nothing has already failed above, and its bounds hold no position.
        if (c.shown && m.count) {
            EXPECT_LT(m.top, y - 10) << "above where a name would stand";
            EXPECT_LE(std::abs((m.left + m.right) / 2 - x), 8);
        }
    }
    Player(OTHER, 0);
    actors[OTHER].flags &= ~AF_INUSE;
    status.assassinTarget = OTHER;
    EXPECT_EQ(Render().count, 0) << "an actor no longer in use";
    // In another mode the target is not marked.
    actors[OTHER].flags |= AF_INUSE;
    sv_Info.gameMode = 1;
    EXPECT_EQ(Render().count, 0);
}

// In Direct3D the name's glyphs and the marker are quads at the depth of the actor's top, the
// marker blended as the actor is.
TEST_F(NamesTest, InDirect3DTheMarkersStandAtTheActorsDepth) {
    using drtest::RecordingGlue;
    // Drawn in software while Direct3D is still off, since RV_DrawActorNames is later called on
    // its own and needs a view set up.
    view.Render();   // the view the markers are placed in
    i32 x, y;
    f32 rhw, depth;
    ASSERT_TRUE(RV_ProjectActorTopHW(&actors[OTHER], &x, &y, &rhw, &depth));
    struct Case {
        const char* what;
        i32 mode, names, target;
        u32 flags;
        u32 key;
        u32 alpha;
        size_t quads;
    };
    const Case cases[] = {
        {"name", 1, 1, -1, 0, (u32)host_SciFontId, 255, 9},   // "Ashwalker"
        {"marker", 3, 0, OTHER, 0, (u32)cl_BullseyeSprite, 255, 1},
        {"marker, translucent 150", 3, 0, OTHER, AF_TRANS150, (u32)cl_BullseyeSprite, 150, 1},
        {"marker, translucent 100", 3, 0, OTHER, AF_TRANS100, (u32)cl_BullseyeSprite, 100, 1},
        {"hidden", 1, 1, -1, AF_HIDDEN, 0, 0, 0},
    };
    dr_Video = &RecordingGlue::glue;
    vid_D3DActive = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sv_Info.gameMode = c.mode;
        cl_playernames.value = (f32)c.names;
        status.assassinTarget = c.target;
        Player(OTHER, c.flags);
        RecordingGlue::calls.clear();
        // Each case starts with an empty cache, so no texture from the case before is found.
        RecordingGlue::cached.clear();
        RV_DrawActorNames();
        size_t quads = 0;
        for (const drtest::GlueCall& g : RecordingGlue::calls) {
            // Texture lookups and uploads carry no quad, so they are checked for their key and
            // left out of the count.
            if (g.op == "find" || g.op == "cache") {
                EXPECT_EQ(g.key1, c.key);
                continue;
            }
            quads++;
            ASSERT_EQ(g.vertices.size(), 4u) << g.op;
            for (const VidTLVertex& v : g.vertices) {
                EXPECT_EQ(v.rhw, rhw);
                EXPECT_EQ(v.sz, depth);
                EXPECT_EQ(v.color >> 24, c.alpha);
            }
        }
        EXPECT_EQ(quads, c.quads);
    }
    // The real glue and the software path come back for the tests that follow.
    vid_D3DActive = 0;
    dr_Video = &dr_VdGlue;
}

}  // namespace
}  // namespace cinder
