// Particle effects: the movement trail and idle puffs, the side emitter, timed puffs and bursts,
// the wakes and the spray cone with its debris.
#include <cmath>
#include "fx_fixture.h"
#include "render/render.h"

namespace cinder::fxtest {
namespace {

using PartTest = FxTest;

// A thousand frames of 1 ms make one second, so ten puffs a second give a count of 10. fx[0]
// switches the idle puffs on and fx[2] is their colour. Counting after each Frame relies on the
// particle list starting empty every frame; otherwise earlier puffs would be counted again.
TEST_F(PartTest, StillActorPuffsTenTimesASecondWhenAsked) {
    for (auto [idle, expected] : {std::pair{1.0f, 10}, std::pair{0.0f, 0}}) {
        ClientActor& a = Actor(0);
        a.fx[0] = idle, a.fx[2] = 33;
        i32 puffs = 0;
        for (i32 f = 0; f < 1000; f++) {
            Frame(0.001f);
            for (const Particle& p : g_Particles) {
                EXPECT_EQ(p.type, PE_PUFF);
                EXPECT_EQ(p.colour, 33);
                EXPECT_EQ(p.value, -9999.0f);
                EXPECT_FALSE(p.hasVector);
                puffs++;
            }
        }
        EXPECT_NEAR(puffs, expected, 1) << idle;
    }
}

// The trail is laid from the previous origin in steps of 12 units: a move of 30 holds two whole
// steps, which gives particles at x = 100 and 112 and none at 124. The particle's value is the
// negated angles[0].
TEST_F(PartTest, MovingActorLeavesATrailFromThePreviousOrigin) {
    ClientActor& a = Actor(0);
    a.angles[0] = 0.5f;
    a.origin[0] += 30;
    Run();
    ASSERT_EQ(g_Particles.size(), 2u);
    EXPECT_EQ(g_Particles[0].origin[0], 100.0f);
    EXPECT_FLOAT_EQ(g_Particles[1].origin[0], 112.0f);
    for (const Particle& p : g_Particles) {
        EXPECT_EQ(p.type, PE_PUFF_SHORT);
        EXPECT_EQ(p.vector[2], 80.0f);
        EXPECT_EQ(p.value, -0.5f);
    }
    // A jump across the level is one pool of particles at most.
    a.origin[0] = 1e9f;
    g_Particles.clear();
    Run();
    // At 12 units a step, 1e9 units would ask for some 83 million particles, so the pool size has
    // to bound the count and not the distance.
    EXPECT_EQ(g_Particles.size(), (size_t)RV_MAXPARTICLES);
}

// fx[0] is the colour, truncated from 4.7 to 4. fx[1] to fx[3] are offsets from the actor at (100,
// 200, 50): x = 100 + 10, y = 200 + 6, and z = 50 + 2 plus 20, half the actor's height.
TEST_F(PartTest, SideEmitterAndWakes) {
    ClientActor& a = Actor(6);
    a.fx[0] = 4.7f, a.fx[1] = 10, a.fx[2] = 6, a.fx[3] = 2;
    Run();
    ASSERT_EQ(g_Particles.size(), 1u);
    const Particle& p = g_Particles[0];
    EXPECT_EQ(p.type, PE_SPARK_BURST);
    EXPECT_EQ(p.colour, 4);
    EXPECT_FLOAT_EQ(p.origin[0], 110);
    EXPECT_FLOAT_EQ(p.origin[1], 206);
    EXPECT_FLOAT_EQ(p.origin[2], 72);
    EXPECT_FLOAT_EQ(p.vector[0], -40);

    // Actor hands out record 0 again, so the emitter is replaced and the two particles below are
    // the wakes alone. They lie 12.8 units to either side of the line of motion and drift against
    // it.
    ClientActor& w = Actor(33);
    w.velocity[0] = 100;
    g_Particles.clear();
    Run();
    ASSERT_EQ(g_Particles.size(), 2u);
    for (const Particle& q : g_Particles) {
        EXPECT_EQ(q.type, PE_SPRAY);
        EXPECT_EQ(q.colour, 3);
        EXPECT_EQ(q.value, 15.0f);   // 300 a second at 0.05 s
        EXPECT_FLOAT_EQ(q.vector[0], -35);
        EXPECT_EQ(q.origin[2], 38.0f);
    }
    EXPECT_NEAR(g_Particles[0].origin[1], 200 - 12.8f, 1e-4);
    EXPECT_NEAR(g_Particles[1].origin[1], 200 + 12.8f, 1e-4);
}

// The mask's bits combine: 1 gives the puff, 2 the spark, and 4 moves them 20 units aside, so 7 =
// 1 + 2 + 4 yields two particles at y = 180. fx[2] is the game time of the next firing; 1e9 lies
// far ahead, so that case emits nothing.
TEST_F(PartTest, TimedPuffsByMask) {
    struct Case {
        f32 mask, timer;
        std::vector<i32> types;
        f32 y;
    } cases[] = {
        {7, 0, {PE_PUFF, PE_SPARK}, 180}, {1, 0, {PE_PUFF}, 200}, {2, 0, {PE_SPARK}, 200}, {3, 1e9f, {}, 200},
    };
    for (const Case& c : cases) {
        ClientActor& a = Actor(9);
        a.fx[0] = 0.5f, a.fx[1] = c.mask, a.fx[2] = c.timer;
        g_Particles.clear();
        Run();
        ASSERT_EQ(g_Particles.size(), c.types.size()) << c.mask;
        for (size_t i = 0; i < c.types.size(); i++) {
            EXPECT_EQ(g_Particles[i].type, c.types[i]);
            EXPECT_NEAR(g_Particles[i].origin[1], c.y, 1e-4);
        }
        // A firing sets the timer again from the current game time, never sooner than fx[0] = 0.5
        // s ahead.
        if (c.timer == 0) {
            EXPECT_GE(a.fx[2], host_GameTime + 0.5f);
            EXPECT_LE(a.fx[2], host_GameTime + 1.0f);
        }
    }
}

TEST_F(PartTest, TimedBurstAlternatesBurstsAndPauses) {
    ClientActor& a = Actor(26);
    a.fx[1] = 10;
    std::vector<bool> bursting;
    for (i32 f = 0; f < 400; f++) {
        Frame(0.05f);
        for (const Particle& p : g_Particles) EXPECT_EQ(p.type, PE_SPLASH);
        bursting.push_back(!g_Particles.empty());
    }
    // Runs of burst frames and of pauses, the first pause (the start) left out.
    std::vector<std::pair<bool, i32>> runs;
    for (bool b : bursting) {
        if (runs.empty() || runs.back().first != b) runs.push_back({b, 0});
        runs.back().second++;
    }
    // The 400 frames cover 20 s and the longest cycle allowed below is 0.35 + 1.61 = 1.96 s, so
    // about ten bursts and ten pauses fit; eight runs is a loose minimum.
    ASSERT_GE(runs.size(), 8u);
    // The last run is left out as well, because the end of the recording may cut it short.
    for (size_t i = 1; i + 1 < runs.size(); i++) {
        if (runs[i].first) {
            EXPECT_GE(runs[i].second, 6) << i;   // 0.3 s
            EXPECT_LE(runs[i].second, 7) << i;
        } else {
            EXPECT_GE(runs[i].second * 0.05f, 1.0f) << i;   // 1 to 1.51 s, and the frames to notice
            EXPECT_LE(runs[i].second * 0.05f, 1.51f + 0.1f) << i;
        }
    }
}

// The counts follow the speed, distance / life, over 100 and truncated: 350 gives 3, 50 / 0.5 =
// 100 gives 1, 150 / 2 = 75 gives 0. In the fourth case the division overflows a float to infinity
// and nothing may spawn; in the last, 1e9 is held to the pool size.
TEST_F(PartTest, SprayConeRateAndDebris) {
    struct Case {
        f32 life, distance;
        size_t particles;
    } cases[] = {{1, 350, 3}, {0.5f, 50, 1}, {2, 150, 0}, {1e-30f, 1e30f, 0}, {1e-6f, 1000, RV_MAXPARTICLES}};
    for (const Case& c : cases) {
        ClientActor& a = Actor(39);
        a.fx[0] = c.life, a.fx[1] = c.distance, a.fx[2] = 0.3f, a.fx[3] = 0.2f;
        // Five animation numbers travel in three integer fields: one in state, then two 16-bit
        // halves each in lightRadius and lightIntensity.
        a.state = A3, a.lightRadius = A4 | A5 << 16, a.lightIntensity = A6 | A7 << 16;
        CL_ClearEffects();
        g_Particles.clear();
        Run();
        ASSERT_EQ(g_Particles.size(), c.particles) << c.distance;
        const f32 s = c.distance / c.life;
        for (const Particle& p : g_Particles) {
            EXPECT_EQ(p.type, PE_SINGLE);
            EXPECT_EQ(p.colour, 255);
            EXPECT_EQ(p.value, c.life);
            const f32 speed = VectorLength(p.vector);
            // Speeds spread from s to 1.25 s; the extra 0.0001 s on each side absorbs float
            // rounding in the vector's length.
            EXPECT_GE(speed, s * 0.9999f);
            EXPECT_LE(speed, s * 1.2501f);
        }
    }
    // Over many frames debris comes on almost all of them, in the five packed animations.
    ClientActor& a = Actor(39);
    a.fx[0] = 1, a.fx[1] = 350, a.fx[2] = 0.3f, a.fx[3] = 0.2f;
    a.state = A3, a.lightRadius = A4 | A5 << 16, a.lightIntensity = A6 | A7 << 16;
    i32 debris = 0;
    // Every start of the random index from 0 to 255 is tried, with the pool cleared each time, so
    // a piece is counted once and 256 is the limit at one piece a frame.
    for (i32 seed = 0; seed < 256; seed++) {
        M_SetRandomIndex(seed);
        CL_ClearEffects();
        Run();
        for (const ClientEffect& e : cl_Effects) {
            if (!(e.flags & EF_INUSE)) continue;
            debris++;
            EXPECT_GE(e.frame, 5);
            EXPECT_LE(e.frame, 9);
            EXPECT_TRUE(e.flags & AF_TRANS150);
        }
    }
    EXPECT_GE(debris, 250);
    EXPECT_LE(debris, 256);
}

// The speed is divided by the life, so zero, negative and NaN lives must be turned away first. NaN
// compares false with everything, which is why it needs a case of its own. The distance stays
// valid, leaving the life as the sole reason for silence.
TEST_F(PartTest, SprayConeWithoutALifeDoesNothing) {
    for (f32 life : {0.0f, -1.0f, NAN}) {
        ClientActor& a = Actor(39);
        a.fx[0] = life, a.fx[1] = 350;
        Run();
        EXPECT_TRUE(g_Particles.empty()) << life;
        EXPECT_EQ(CL_CountEffects(), 0);
    }
}

}  // namespace
}  // namespace cinder::fxtest
