// The actor pass's part in the effects (entries, then the pool; the previous origin; the viewer's
// highlight) and the entries that draw lines: lines, double lines, lightning, the wire arrow, arcs.
#include <algorithm>
#include <cmath>
#include "fx_fixture.h"
#include "render/render.h"

namespace cinder::fxtest {
namespace {

using LineTest = FxTest;

TEST_F(LineTest, PassRunsTheEntriesThenDrawsTheirEffectsTheSameFrame) {
    ClientActor& a = Actor(10);   // a sprite cloud: one sprite at half height every frame
    a.fx[0] = STILL, a.fx[2] = 1.0f;
    Frame();
    ASSERT_EQ(g_Sprites.size(), 1u);
    EXPECT_EQ(g_Sprites[0].origin[2], 70.0f);
    a.origin[0] = 130;
    Frame();
    EXPECT_EQ(extras[0].prevOrigin[0], 130.0f);   // stored after drawing, for next frame's trails
    cl_Paused = 1;
    Frame();
    EXPECT_TRUE(g_Sprites.empty());
    EXPECT_EQ(CL_CountEffects(), 0);
}

TEST_F(LineTest, HighlightedActorsRunWithFlickerForTheCallOnly) {
    StatusInfo status{};
    StatusInfo* saved = cl_Status;
    cl_Status = &status;
    ClientActor& a = Actor(3);   // lightning: flickering bolts take colours of row fx[3]
    a.flags |= AF_HIGHLIGHT | AF_NODRAW;
    a.fx[0] = 105, a.fx[1] = 200, a.fx[2] = 50, a.fx[3] = 2;
    a.state = 7;
    Frame();
    EXPECT_TRUE(g_Lines.empty());   // hidden and not highlighted
    status.statusFlags = 1;
    Frame();
    ASSERT_EQ(g_Lines.size(), 4u);
    for (const Line& l : g_Lines) {
        const u8* row = rv_ParticleColors[2];
        EXPECT_NE(std::find(row, row + 16, (u8)l.colour), row + 16) << l.colour;
        EXPECT_TRUE(l.flags & AF_FLICKER);
    }
    EXPECT_FALSE(a.flags & AF_FLICKER);
    EXPECT_EQ(a.spriteTranslation, 0);
    cl_Status = saved;
}

TEST_F(LineTest, LinesToThePoint) {
    struct Case {
        i32 fx;
        f32 target[3];
        size_t lines;
    } cases[] = {
        {1, {100, 250, 60}, 1},
        {4, {100, 250, 60}, 2},
        {4, {100, 200, 90}, 0},   // straight above: no direction for the offset
        {1, {NAN, 0, 0}, 0},
        {4, {INFINITY, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ClientActor& a = Actor(c.fx);
        a.flags |= AF_TRANS100;
        for (i32 k = 0; k < 3; k++) a.fx[k] = c.target[k];
        a.fx[3] = 140.9f;
        g_Lines.clear();
        Run();
        ASSERT_EQ(g_Lines.size(), c.lines) << c.fx;
        if (!c.lines) continue;
        const Line& main = g_Lines.back();
        EXPECT_EQ(main.colour, 140);   // truncated
        EXPECT_EQ(main.flags, a.flags);
        EXPECT_EQ(main.to[1], 250.0f);
        if (c.lines == 2) {
            // The offset line: a unit sideways and down, (d.y, -d.x, -3) normalised.
            const f32 n = std::sqrt(50.0f * 50 + 9);
            EXPECT_NEAR(g_Lines[0].from[0], 100 + 50 / n, 1e-5);
            EXPECT_NEAR(g_Lines[0].from[2], 50 - 3 / n, 1e-5);
        }
    }
}

TEST_F(LineTest, LightningToANearTargetIsFourStraightLines) {
    for (i32 fx : {2, 3}) {
        ClientActor& a = Actor(fx);
        a.fx[0] = 103, a.fx[1] = 204, a.fx[2] = 50;
        a.state = 0x1234;
        g_Lines.clear();
        Run();
        ASSERT_EQ(g_Lines.size(), 4u) << fx;
        for (const Line& l : g_Lines) {
            EXPECT_EQ(l.colour, 0x34);
            EXPECT_EQ(l.from[0], 100.0f);
            EXPECT_EQ(l.to[1], 204.0f);
        }
    }
}

TEST_F(LineTest, LightningBoltsAreJoinedAndEndOnTheTarget) {
    struct Case {
        i32 fx;
        f32 length;
        size_t perBolt;
    } cases[] = {{2, 120, 10}, {3, 120, 12}, {2, 1e6f, 257}, {3, 1e6f, 257}};   // 256 segments at most
    for (const Case& c : cases) {
        ClientActor& a = Actor(c.fx);
        a.fx[0] = 100 + c.length, a.fx[1] = 200, a.fx[2] = 50;
        g_Lines.clear();
        Run();
        ASSERT_EQ(g_Lines.size(), 4 * c.perBolt) << c.fx;
        for (size_t i = 0; i < g_Lines.size(); i++) {
            const Line& l = g_Lines[i];
            if (i % c.perBolt == 0) {
                EXPECT_EQ(l.from[0], 100.0f);
            } else {
                EXPECT_EQ(Dist(l.from, g_Lines[i - 1].to), 0.0f) << i;
            }
            if (i % c.perBolt == c.perBolt - 1) {
                EXPECT_EQ(l.to[0], 100 + c.length);
            }
        }
        if (c.fx == 3 && c.length == 120) {
            // No drift: the k-th point lies within 12 units per axis of the straight line's k-th step.
            for (size_t k = 0; k + 1 < c.perBolt; k++) {
                EXPECT_LE(std::fabs(g_Lines[k].to[0] - (100 + 10 * (f32)(k + 1))), 12.0f) << k;
                EXPECT_LE(std::fabs(g_Lines[k].to[1] - 200), 12.0f) << k;
            }
        }
    }
}

TEST_F(LineTest, FlickerColourRowsWrapAroundTheTable) {
    ClientActor& a = Actor(2);
    a.flags |= AF_FLICKER;
    a.fx[0] = 100, a.fx[1] = 205, a.fx[2] = 50;
    for (f32 row : {13.0f, -1.0f, 1e9f, NAN}) {
        a.fx[3] = row;
        g_Lines.clear();
        Run();
        ASSERT_EQ(g_Lines.size(), 4u);
        const i32 expected = (i32)(((u32)FxInt(row) & 255) % 12);
        for (const Line& l : g_Lines) {
            const u8* r = rv_ParticleColors[expected];
            EXPECT_NE(std::find(r, r + 16, (u8)l.colour), r + 16) << row;
        }
    }
}

TEST_F(LineTest, WireArrowScalesWithDistanceAndCyclesItsColours) {
    struct Case {
        f32 distance, k, hscale;
        i32 main;
    } cases[] = {{40, 1.5f, 0, 164}, {240, 0.5f, 9.5f, 170}, {240, 0.5f, 19, 167}, {40, 1.5f, -3, 161}};
    for (const Case& c : cases) {
        ClientActor& a = Actor(32);
        a.fx[0] = 100 + c.distance, a.fx[1] = 200, a.fx[2] = 50, a.fx[3] = 4;
        a.hscale = c.hscale;
        g_Lines.clear();
        Run();
        ASSERT_EQ(g_Lines.size(), 40u);
        // The first edge runs from P0 = (w, -2w, 5) to the target's point P1 = (L, 0, d.z).
        const Line& edge = g_Lines[1];
        const f32 w = 4 * c.k;
        EXPECT_NEAR(edge.from[0], 100 + w, 1e-4) << c.distance;
        EXPECT_NEAR(edge.from[1], 200 - 2 * w, 1e-4);
        EXPECT_NEAR(edge.from[2], 55, 1e-4);
        EXPECT_NEAR(edge.to[0], 100 + c.distance, 1e-3);
        EXPECT_EQ(edge.colour, c.main);
        EXPECT_EQ(g_Lines[0].colour, c.main + 4);
        // The roof's apex stands h = height x k above the actor.
        EXPECT_NEAR(g_Lines.back().to[2], 50 + 40 * c.k, 1e-4);
        EXPECT_FLOAT_EQ(a.hscale, c.hscale + 16 * host_FrameTime);
    }
}

TEST_F(LineTest, WireArrowStandsStillOutOfView) {
    ClientActor& a = Actor(32);
    a.fx[0] = 300, a.fx[1] = 200, a.fx[2] = 50;
    Frame(0.1f);
    EXPECT_FLOAT_EQ(a.hscale, 2.6f);
    rv_FrustumPlanes[0].normal[0] = 1;
    rv_FrustumPlanes[0].dist = 1e6f;
    Frame(0.1f);
    EXPECT_TRUE(g_Lines.empty());
    EXPECT_FLOAT_EQ(a.hscale, 2.6f);
}

TEST_F(LineTest, SparkArcsForkFromTheActor) {
    ClientActor& a = Actor(38);
    a.fx[3] = 30;
    for (i32 seed = 0; seed < 256; seed += 37) {
        M_SetRandomIndex(seed);
        g_Lines.clear();
        Run();
        ASSERT_EQ(g_Lines.size() % 2, 0u);
        ASSERT_GE(g_Lines.size(), 14u);   // eight arcs, of which a degenerate one may draw nothing
        ASSERT_LE(g_Lines.size(), 48u);
        for (size_t i = 0; i < g_Lines.size(); i += 2) {
            const i32 c = g_Lines[i + 1].colour;
            EXPECT_GE(c, 247);
            EXPECT_LE(c, 249);
            EXPECT_EQ(g_Lines[i].colour, c + 1);
        }
    }
    for (f32 bad : {NAN, INFINITY}) {
        a.fx[3] = bad;
        g_Lines.clear();
        Run();
        EXPECT_TRUE(g_Lines.empty());
    }
}

}  // namespace
}  // namespace cinder::fxtest
