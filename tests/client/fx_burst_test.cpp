// Bursts and sprays: one-shot and every-frame clouds, sparks, sprays, sprite bursts, crossed pairs,
// shed copies, raw sprites, drips, the puff jet and debris.
#include <cmath>
#include "fx_fixture.h"
#include "render/render.h"

namespace cinder::fxtest {
namespace {

using BurstTest = FxTest;

// Fires the client's effect entries one at a time and checks the sprites, effects and particles
// they leave. The number given to Actor goes into fx[4] and picks the entry, and the remaining fx
// values are its parameters; Run calls the entry alone, while Frame goes through the whole actor
// pass. Live returns pointers into the shared cl_Effects pool in slot order, good only until the
// pool is cleared or reused, and a test clears it where older effects would spoil a count. Random
// results are pinned by setting the random index first.
std::vector<const ClientEffect*> Live() {
    std::vector<const ClientEffect*> v;
    for (const ClientEffect& e : cl_Effects)
        if (e.flags & EF_INUSE) v.push_back(&e);
    return v;
}

TEST_F(BurstTest, CloudOnceAndEveryFrame) {
    // Entry 7 fires once and drops AF_EFFECT, even with a count of 0 or NaN, while 10 fires each
    // frame. The count of 1e9 is held to CL_MAXEFFECTS, NaN draws nothing, and a scale of 0 is
    // drawn as 1.
    struct Case {
        i32 fx;
        f32 scale, count, spread;
        size_t perFrame;
        bool stays;
    } cases[] = {
        {7, 0, 1, 0, 1, false}, {7, 0, 0, 0, 0, false}, {10, 0, 1, 0, 1, true},
        {10, 2, 4, 30, 4, true}, {10, 1, 1e9f, 30, CL_MAXEFFECTS, true}, {7, 1, NAN, 30, 0, false},
    };
    for (const Case& c : cases) {
        ClientActor& a = Actor(c.fx);
        a.fx[0] = STILL, a.fx[1] = c.scale, a.fx[2] = c.count, a.fx[3] = c.spread;
        for (i32 f = 0; f < 2; f++) {
            Frame();
            EXPECT_EQ(g_Sprites.size(), f == 0 || c.stays ? c.perFrame : 0) << c.fx << " " << c.count;
            EXPECT_EQ((a.flags & AF_EFFECT) != 0, c.stays);
            for (const ClientActor& s : g_Sprites) {
                EXPECT_TRUE(s.flags & AF_FLICKER);
                EXPECT_EQ(s.hscale, c.scale > 0 ? c.scale : 1.0f);
                if (c.spread == 0) {
                    EXPECT_EQ(s.origin[2], 70.0f);   // one sprite at half the height
                }
                // Half the widest spread of 30 is 15 to either side of x 100, and the heights run
                // over the actor's 40 units from 50 to 90.
                EXPECT_LE(std::fabs(s.origin[0] - 100), 15.0f);
                EXPECT_GE(s.origin[2], 50.0f);
                EXPECT_LE(s.origin[2], 90.0f);
            }
        }
    }
}

TEST_F(BurstTest, SparksAndBurstsThrowSprites) {
    ClientActor& a = Actor(8);
    a.fx[0] = STILL, a.fx[1] = A3, a.fx[2] = 3, a.fx[3] = 100;
    a.spriteTranslation = 2;
    Run();
    auto sparks = Live();
    ASSERT_EQ(sparks.size(), 3u);
    for (const ClientEffect* e : sparks) {
        // Frame 0 is STILL's and 5 is A3's: each spark takes one of the two animations given in
        // fx[0] and fx[1].
        EXPECT_TRUE(e->frame == 0 || e->frame == 5);
        EXPECT_EQ(e->velocity[2], 800.0f);
        EXPECT_LE(std::fabs(e->velocity[0]), 12.51f);
        EXPECT_FLOAT_EQ(e->angles[0], std::atan2(e->velocity[1], e->velocity[0]));
        EXPECT_EQ(e->angles[1], 1.0f);
        EXPECT_EQ(e->flags, EF_INUSE | AF_LOWGRAVITY);
        EXPECT_EQ(e->translation, 2);
        EXPECT_EQ(e->spriteType, 0);
        EXPECT_EQ(e->think, CL_ThinkTilt);
    }

    // The same slot 0 again, reset, so a and b name one actor; the sparks are cleared so that Live
    // finds only the burst. The count of 5.9 is cut to 5.
    ClientActor& b = Actor(19);
    b.fx[0] = STILL, b.fx[1] = 5.9f;
    CL_ClearEffects();
    Run();
    auto burst = Live();
    ASSERT_EQ(burst.size(), 5u);
    for (const ClientEffect* e : burst) {
        EXPECT_LE(std::fabs(e->velocity[0]), 150.1f);
        EXPECT_GE(e->velocity[2], 150.0f);
        EXPECT_LE(e->velocity[2], 500.1f);
        EXPECT_EQ(e->hScale, 1.7f);
        EXPECT_FLOAT_EQ(e->params[0], host_GameTime + 0.1f);
        EXPECT_EQ(e->think, CL_ThinkShrink);
    }

    ClientActor& s = Actor(17);
    s.fx[0] = STILL, s.fx[1] = 40;
    s.velocity[0] = 300;
    CL_ClearEffects();
    Run();
    auto spray = Live();
    ASSERT_EQ(spray.size(), 4u);
    for (const ClientEffect* e : spray) {
        EXPECT_EQ(e->velocity[0], 0.0f);   // across the motion only
        EXPECT_LE(std::fabs(e->velocity[1]), 20.0f);
        EXPECT_EQ(e->think, CL_ThinkFadeShrink);
        EXPECT_TRUE(e->flags & AF_TRANS150);
    }
}

TEST_F(BurstTest, CrossedPairFiresOnlyOnARandomByteBelowTheFrameShare) {
    host_FrameTime = 0.001f;   // k = 1
    ClientActor& a = Actor(22);
    a.fx[0] = STILL, a.fx[2] = 2;
    a.angles[0] = 0.4f, a.hscale = 2, a.vscale = 3;
    // The next draw is 1, which is not below k, so nothing fires; the 0 set up afterwards is.
    M_SetRandomIndex(IndexBefore(1));
    Run();
    EXPECT_EQ(CL_CountEffects(), 0);
    M_SetRandomIndex(IndexBefore(0));
    Run();
    auto pair = Live();
    ASSERT_EQ(pair.size(), 2u);
    // From hscale 2 and vscale 3: 2 * 0.7 = 1.4 for the first, then 1.4 * 0.7 = 0.98 and 3 * 1.4 =
    // 4.2 for the second.
    EXPECT_FLOAT_EQ(pair[0]->hScale, 1.4f);
    EXPECT_FLOAT_EQ(pair[1]->hScale, 0.98f);
    EXPECT_FLOAT_EQ(pair[1]->vScale, 4.2f);
    EXPECT_EQ(pair[1]->angles[0], 0.4f);
    EXPECT_EQ(pair[0]->origin[0], pair[1]->origin[0]);
    EXPECT_EQ(pair[1]->think, CL_ThinkSquash);
}

TEST_F(BurstTest, ShedCopyShrinksTheActor) {
    host_FrameTime = 0.1f;
    ClientActor& a = Actor(25);
    a.fx[0] = STILL;
    a.vscale = 2;
    M_SetRandomIndex(IndexBefore(0));
    Run();
    EXPECT_EQ(CL_CountEffects(), 1);
    EXPECT_FLOAT_EQ(a.vscale, 1.99f);
    // hscale started at 1, so it is set from the shrunken vscale, not shrunk by itself.
    EXPECT_FLOAT_EQ(a.hscale, 1.99f);
    EXPECT_EQ(cl_Effects[0].think, CL_ThinkDecay);
}

TEST_F(BurstTest, RawSpriteAndDrips) {
    ClientActor& a = Actor(27);
    a.fx[0] = FxFromBits(A3);
    a.fx[1] = FxFromBits(AF_SHADOW | AF_PULSE);
    Run();
    EXPECT_EQ(cl_Effects[0].frame, 5);
    EXPECT_EQ(cl_Effects[0].flags, EF_INUSE | AF_SHADOW | AF_PULSE);
    a.fx[0] = FxFromBits(0x7fc00000);   // a NaN's bits: no such animation
    CL_ClearEffects();
    Run();
    EXPECT_EQ(CL_CountEffects(), 0);

    // Fractions are cut, so 9.9 gives 9; 10 and more, negative values and NaN all fall back to 0.
    struct Case {
        f32 translation;
        u8 expected;
    } cases[] = {{4, 4}, {9.9f, 9}, {10, 0}, {-1, 0}, {NAN, 0}, {1e12f, 0}};
    for (const Case& c : cases) {
        ClientActor& d = Actor(28);
        d.fx[0] = d.fx[1] = STILL, d.fx[2] = c.translation, d.fx[3] = 2;
        CL_ClearEffects();
        Run();
        ASSERT_EQ(CL_CountEffects(), 1);
        EXPECT_EQ(cl_Effects[0].translation, c.expected) << c.translation;
        EXPECT_EQ(cl_Effects[0].origin[2], 53.0f);
    }
}

TEST_F(BurstTest, PuffJetKeepsItsAccumulator) {
    host_FrameTime = 0.1f;
    ClientActor& a = Actor(29);
    a.fx[0] = STILL, a.fx[3] = 0.15f;
    // 0.15 plus the frame's 0.1 is 0.25: two puffs at 0.1 each, with 0.05 carried to the next
    // frame.
    Run();
    EXPECT_EQ(CL_CountEffects(), 2);
    EXPECT_NEAR(a.fx[3], 0.05f, 1e-6);
    ASSERT_EQ(g_Particles.size(), 2u);
    EXPECT_EQ(g_Particles[0].type, PE_SMOKE_TRAIL);
    EXPECT_EQ(cl_Effects[0].think, CL_ThinkSwell);
    EXPECT_NEAR(std::hypot(cl_Effects[0].velocity[0], cl_Effects[0].velocity[1]), 150, 1e-3);
    // A full pool: no puffs and no particles, the time still counted off.
    for (i32 i = 0; i < CL_MAXEFFECTS; i++) CL_AllocEffect(STILL);
    g_Particles.clear();
    a.fx[3] = 0.25f;
    Run();
    EXPECT_TRUE(g_Particles.empty());
    EXPECT_LT(a.fx[3], 0.1f);
    // A huge accumulator is worked off by one pool of puffs at most.
    CL_ClearEffects();
    a.fx[3] = 1e30f;
    Run();
    EXPECT_EQ(CL_CountEffects(), CL_MAXEFFECTS);
    EXPECT_LT(a.fx[3], 0.1f);
}

TEST_F(BurstTest, DebrisPicksPackedAnimationsAndRisesAboveThePitch) {
    ClientActor& a = Actor(42);
    // Five animations in three fields: A3 alone, then two to a word, the first in the low 16 bits
    // and the second in the high.
    a.state = A3, a.lightRadius = A4 | A5 << 16, a.lightIntensity = A6 | A7 << 16;
    a.fx[0] = 20, a.fx[2] = 100;
    // A byte over the divisor picks the animation: 255 / 64 = 3 reaches the fourth, frame 8, and
    // 255 / 52 = 4 the fifth, frame 9. With 1 the picks run far past the five, so frame 0 is
    // allowed too.
    struct Case {
        f32 divisor;
        i32 lowest, highest;
    } cases[] = {{64, 5, 8}, {52, 5, 9}, {1, 0, 9}};
    for (const Case& c : cases) {
        a.fx[1] = c.divisor;
        i32 seen[13] = {};
        for (i32 seed = 0; seed < 256; seed += 11) {
            CL_ClearEffects();
            M_SetRandomIndex(seed);
            Run();
            auto pieces = Live();
            ASSERT_EQ(pieces.size(), 20u);
            for (const ClientEffect* e : pieces) {
                seen[e->frame]++;
                EXPECT_EQ(e->flags, EF_INUSE | AF_GRAVITY | AF_LOWGRAVITY);
                EXPECT_EQ(e->lifetime, 5.0f);
                const f32 speed = VectorLength(e->velocity);
                EXPECT_GE(speed, 99.99f);
                EXPECT_GE(e->velocity[2], 0.7071f * speed - 1e-3f);   // a quarter to a half turn up
            }
        }
        for (i32 f = 0; f < 13; f++) {
            if (f < c.lowest || f > c.highest) {
                EXPECT_EQ(seen[f], 0) << c.divisor << " frame " << f;
            }
        }
        if (c.divisor == 52) {
            EXPECT_GT(seen[9], 0);
        }
    }
    // A divisor below 1 or NaN gives no pieces at all, yet the entry stays on.
    for (f32 bad : {0.0f, 0.5f, -4.0f, NAN}) {
        a.fx[1] = bad;
        CL_ClearEffects();
        Run();
        EXPECT_EQ(CL_CountEffects(), 0) << bad;
    }
    EXPECT_TRUE(a.flags & AF_EFFECT);
}

TEST_F(BurstTest, RandomDrawsComeInTheWrittenOrder) {
    // A spark: the animation's byte, then the two spreads; a debris piece: the pick, then the
    // yaw, pitch and speed bytes. Replayed from the same index they give the same spawns.
    ClientActor& a = Actor(8);
    a.fx[0] = STILL, a.fx[1] = A3, a.fx[2] = 1, a.fx[3] = 100;
    M_SetRandomIndex(40);
    // Drawn in the entry's own order, then the index is put back so that Run meets the same bytes.
    // An odd pick gives frame 0, an even one frame 5.
    const i32 pick = M_Random();
    const f32 sx = M_FRandom(), sy = M_FRandom();
    M_SetRandomIndex(40);
    Run();
    EXPECT_EQ(cl_Effects[0].frame, (pick & 1) ? 0 : 5);
    EXPECT_FLOAT_EQ(cl_Effects[0].velocity[0], (sx - 0.5f) * 25);
    EXPECT_FLOAT_EQ(cl_Effects[0].velocity[1], (sy - 0.5f) * 25);
    EXPECT_EQ(M_GetRandomIndex(), 43);

    ClientActor& d = Actor(42);
    d.fx[0] = 1, d.fx[1] = 64, d.fx[2] = 0;
    d.state = A3, d.lightRadius = A4 | A5 << 16, d.lightIntensity = A6 | A7 << 16;
    M_SetRandomIndex(90);
    const i32 q = M_Random() / 64;
    // Yaw and pitch bytes are thrown away to reach the speed byte. As fx[2] is 0, that byte alone
    // is the piece's speed.
    M_Random(), M_Random();
    const i32 speed = M_Random();
    M_SetRandomIndex(90);
    CL_ClearEffects();
    Run();
    EXPECT_EQ(cl_Effects[0].frame, 5 + q);
    EXPECT_NEAR(VectorLength(cl_Effects[0].velocity), (f32)speed, 1e-3);
    EXPECT_EQ(M_GetRandomIndex(), 94);
}

}  // namespace
}  // namespace cinder::fxtest
