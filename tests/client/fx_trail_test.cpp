// Trail and copy effects: puff, smoke and flat trails, afterimages, copies along the facing and the
// movement, the jittered copy and the flame tongue.
#include <cmath>
#include "fx_fixture.h"

namespace cinder::fxtest {
namespace {

using TrailTest = FxTest;

// Gathers the used slots in pool order. The tests below clear the pool first and then read live[0]
// as the first copy made, so they also depend on slots being filled from the front.
std::vector<const ClientEffect*> Live() {
    std::vector<const ClientEffect*> v;
    for (const ClientEffect& e : cl_Effects)
        if (e.flags & EF_INUSE) v.push_back(&e);
    return v;
}

TEST_F(TrailTest, StillActorLeavesNoTrail) {
    for (i32 fx : {15, 23, 35}) {
        ClientActor& a = Actor(fx);
        a.fx[0] = a.fx[2] = STILL, a.fx[1] = 4;
        Run();
        EXPECT_EQ(CL_CountEffects(), 0) << fx;
    }
}

TEST_F(TrailTest, TrailsAlongTheMovement) {
    // A step of 0 means the spacing is not compared. The first copy is expected at 100, where the
    // actor stood before it moved, and the huge move must stop at the size of the pool.
    struct Case {
        i32 fx;
        f32 spacing, moved;
        i32 count;
        f32 first, step;
        u32 flags;
    } cases[] = {
        {15, 0, 100, 3, 100, 40, AF_TRANS150 | AF_FLICKER},
        {35, 0, 100, 5, 100, 20, AF_TRANS150 | AF_FLICKER},
        {23, 4, 10, 5, 100, 5, AF_FLICKER},   // 10 / 4 + 2.5 = 5 copies, 5 units apart
        {23, 0, 10, 0, 0, 0, 0},              // no spacing: nothing to keep
        {23, -3, 10, 0, 0, 0, 0},
        {35, 0, 1e9f, CL_MAXEFFECTS, 100, 0, AF_TRANS150 | AF_FLICKER},
    };
    for (const Case& c : cases) {
        CL_ClearEffects();
        ClientActor& a = Actor(c.fx);
        a.fx[0] = a.fx[2] = STILL, a.fx[1] = c.spacing;
        a.origin[0] += c.moved;
        Run();
        auto live = Live();
        ASSERT_EQ((i32)live.size(), c.count) << c.fx << " " << c.moved;
        if (!c.count) continue;
        EXPECT_EQ(live[0]->origin[0], c.first);
        if (c.step) {
            EXPECT_NEAR(live[1]->origin[0] - live[0]->origin[0], c.step, 1e-4) << c.fx;
        }
        // Compared whole, so a stray flag fails as well as a missing one.
        EXPECT_EQ(live[0]->flags, EF_INUSE | c.flags);
    }
}

TEST_F(TrailTest, SmokeShrinksFromItsFirstStep) {
    ClientActor& a = Actor(15);
    a.fx[0] = LOOP;
    a.origin[0] += 40;
    Run();
    ClientEffect& e = cl_Effects[0];
    EXPECT_EQ(e.spriteType, 3);
    EXPECT_FLOAT_EQ(e.angles[1], M_PI_F / 2);
    EXPECT_EQ(e.think, CL_ThinkShrinkFast);
    EXPECT_FLOAT_EQ(e.params[0], host_GameTime + 0.3f);
    // The first frame change may fall anywhere in a tenth of a second, so it is held between
    // bounds rather than to one value.
    EXPECT_GE(e.nextFrameTime, host_GameTime + 0.101f);
    EXPECT_LE(e.nextFrameTime, host_GameTime + 0.201f);
    EXPECT_FLOAT_EQ(e.lifetime, 0.8f);
}

TEST_F(TrailTest, PuffTrailCountsTheDistance) {
    // The distance covered adds up in fx[1] and each 8 units cost one puff: 200 * 0.1 = 20 gives
    // two puffs and leaves 4, while 50 * 0.1 = 5 gives none and is kept. A left of -1 stands for
    // no exact remainder.
    struct Case {
        f32 speed, dt;
        i32 puffs;
        f32 left;
    } cases[] = {{200, 0.1f, 2, 4}, {50, 0.1f, 0, 5}, {1e30f, 0.1f, CL_MAXEFFECTS, -1}, {NAN, 0.1f, 0, -1}};
    for (const Case& c : cases) {
        CL_ClearEffects();
        ClientActor& a = Actor(5);
        a.fx[0] = STILL;
        a.velocity[1] = c.speed;
        host_FrameTime = c.dt;
        Run();
        auto live = Live();
        ASSERT_EQ((i32)live.size(), c.puffs) << c.speed;
        if (c.left >= 0) {
            EXPECT_FLOAT_EQ(a.fx[1], c.left);
        } else if (std::isfinite(c.speed)) {
            EXPECT_LT(a.fx[1], 8.0f);   // what a pool could not take is not owed forever
        }
        for (const ClientEffect* e : live) {
            // The two puffs of the ordinary case both sit at 200 - 8 = 192, not at 192 and 184.
            // The exact place is not compared for the enormous speed.
            if (c.speed < 1e6f) {
                EXPECT_EQ(e->origin[1], 192.0f);   // all at one point, 8 behind
            }
            EXPECT_EQ(e->flags, EF_INUSE | AF_TRANS100);
        }
    }
}

TEST_F(TrailTest, CopiesShowTheActorsFrame) {
    ClientActor& a = Actor(16);
    a.fx[0] = STILL;
    a.state = 2;
    a.angles[0] = 0.7f;
    a.spriteType = 2;
    Run();
    ClientEffect& ghost = cl_Effects[0];
    // The frame comes from the actor's state, so the copy holds the pose the actor had.
    EXPECT_EQ(ghost.frame, 2);
    EXPECT_EQ(ghost.nextFrameTime, -1.0f);
    EXPECT_EQ(ghost.spriteType, 2);
    EXPECT_EQ(ghost.origin[2], 70.0f);
    EXPECT_EQ(ghost.think, CL_ThinkFadeLate);
    // A frame outside the table keeps the animation's own.
    a.state = 5000;
    CL_ClearEffects();
    Run();
    EXPECT_EQ(cl_Effects[0].frame, 0);

    ClientActor& f = Actor(20);
    f.fx[0] = STILL, f.fx[1] = 3;
    f.hscale = 2;
    CL_ClearEffects();
    Run();
    auto live = Live();
    ASSERT_EQ(live.size(), 3u);
    // The actor faces along x, so the third copy lies 64 ahead of it at 100; its doubled width is
    // carried over while the height stays 1.
    EXPECT_EQ(live[2]->origin[0], 164.0f);
    EXPECT_EQ(live[2]->hScale, 2.0f);
    EXPECT_EQ(live[2]->vScale, 1.0f);

    ClientActor& j = Actor(21);
    j.fx[0] = STILL;
    j.spriteTranslation = 4;
    CL_ClearEffects();
    // The offset is random, so many runs are made without clearing the pool between them, and each
    // copy still live must lie within 3 units on both axes.
    for (i32 i = 0; i < 50; i++) Run();
    for (const ClientEffect* e : Live()) {
        EXPECT_LE(std::fabs(e->origin[0] - 100), 3.0f);
        EXPECT_LE(std::fabs(e->origin[1] - 200), 3.0f);
        EXPECT_EQ(e->translation, 4);
        EXPECT_TRUE(e->flags & AF_SHADOW);
    }
}

TEST_F(TrailTest, FlameTongueGrowsAndBurstsFromItsTip) {
    host_FrameTime = 0.1f;   // k = 128: a burst on half the random bytes
    ClientActor& a = Actor(18);
    a.fx[0] = STILL;
    a.hscale = A3;
    a.state = 1;
    i32 bursts = 0;
    // Each seed starts the random numbers at another place, so the outcomes vary between seeds but
    // repeat from one test run to the next.
    for (i32 seed = 0; seed < 256; seed += 5) {
        for (f32 length : {3.0f, 8.0f}) {
            a.fx[1] = length;
            CL_ClearEffects();
            M_SetRandomIndex(seed);
            Run();
            auto live = Live();
            // Each unit of length gives a pair of effects, so length 3 makes six, and a seventh
            // can only be the burst.
            const i32 tongue = 2 * (i32)length;
            ASSERT_GE((i32)live.size(), tongue);
            if (length == 3) {
                EXPECT_EQ(live[0]->frame, 1);
                EXPECT_NEAR(live[4]->origin[0], 126.4f, 1e-4);   // the third pair: 12 + 14.4 out
                EXPECT_NEAR(live[5]->origin[2], 45.0f, 1e-4);
                EXPECT_NEAR(live[5]->hScale, 1.2f, 1e-6);
                EXPECT_TRUE(live[5]->flags & AF_TRANS150);
            }
            if ((i32)live.size() > tongue) {
                EXPECT_EQ(length, 3.0f);   // never bursts at 8 or more
                bursts++;
                EXPECT_EQ(live[(size_t)tongue]->frame, 5);   // the actor's hScale as the animation
                // The steps grow by a fifth each: 12, 14.4 and 17.28, then half of the next,
                // 10.368, put the burst 54.048 out from the actor.
                EXPECT_NEAR(live[(size_t)tongue]->origin[0], 100 + 12 * (1 + 1.2f + 1.44f + 0.5f * 1.728f), 1e-3);
            }
            // The tongue is built outwards from the actor, whose own origin and length must come
            // through unchanged, or the next frame would start from a shifted place.
            EXPECT_EQ(a.origin[0], 100.0f);
            EXPECT_EQ(a.fx[1], length);
        }
    }
    // The burst checks above run only when one happens; without this the test could pass having
    // seen none.
    EXPECT_GT(bursts, 0);
}

}  // namespace
}  // namespace cinder::fxtest
