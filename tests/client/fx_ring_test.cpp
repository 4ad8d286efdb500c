// Rings, orbits and attached sprites: the growing sprite and its slot check, the star, orbiters,
// ellipses, the widening ring and the riding sprite with its fading light.
#include <cmath>
#include "fx_fixture.h"
#include "render/render.h"

namespace cinder::fxtest {
namespace {

using RingTest = FxTest;

// The scale is fx[1] x t / fx[2], so 3 x 1 / 2 = 1.5 after one second. The sprite is solid up to
// about 1.2 s, then AF_TRANS150, and from about 1.6 s AF_TRANS100. The times checked stay 0.05 s
// clear of each change, where rounding of the summed clock could go either way.
TEST_F(RingTest, GrowingSpriteGrowsFadesAndEnds) {
    ClientActor& a = Actor(13);
    // A slot of -1 asks for a new sprite; the entry then writes the slot it got back into fx[3] as
    // a float.
    a.fx[0] = STILL, a.fx[1] = 3, a.fx[2] = 2, a.fx[3] = -1.0f;
    Frame(0.1f);
    const f32 start = host_GameTime;
    EXPECT_EQ(a.fx[3], 0.0f);   // the slot it took
    ASSERT_EQ(g_Sprites.size(), 1u);
    EXPECT_EQ(g_Sprites[0].hscale, 0.0f);
    i32 frames = 0;
    // The entry clears AF_EFFECT when the 2 s are over, after about 20 frames; the limit of 40
    // stops the loop if it does not.
    while ((a.flags & AF_EFFECT) && frames < 40) {
        Frame(0.1f);
        frames++;
        const f32 t = host_GameTime - start;
        if (g_Sprites.empty()) continue;
        const ClientActor& s = g_Sprites[0];
        if (std::fabs(t - 1.0f) < 0.01f) {
            EXPECT_NEAR(s.hscale, 1.5f, 1e-4);
        }
        if (t < 1.15f) {
            EXPECT_FALSE(s.flags & (AF_TRANS150 | AF_TRANS100)) << t;
        }
        if (t > 1.25f && t < 1.55f) {
            EXPECT_EQ(s.flags & (AF_TRANS150 | AF_TRANS100), (u32)AF_TRANS150) << t;
        }
        if (t > 1.65f) {
            EXPECT_TRUE(s.flags & AF_TRANS100) << t;
        }
    }
    EXPECT_GE(frames, 19);
    EXPECT_LE(frames, 21);
    EXPECT_FALSE(a.flags & AF_EFFECT);
}

// fx[3] is a plain float that may hold anything, so the entry must check that the slot is in
// range, in use and its own. Slot 0 is the telling case: it is live but belongs to the other
// actor. The last two cases start properly but with a duration of zero or NaN, which cannot be
// divided by.
TEST_F(RingTest, GrowingSpriteTrustsOnlyItsOwnSlot) {
    ClientActor& other = Actor(13, 1);
    other.fx[0] = STILL, other.fx[1] = 1, other.fx[2] = 5, other.fx[3] = -1.0f;
    Frame();
    ASSERT_EQ(other.fx[3], 0.0f);
    struct Case {
        f32 slot, duration;
    } cases[] = {{0, 2}, {7, 2}, {128, 2}, {-3, 2}, {NAN, 2}, {-1.0f, 0}, {-1.0f, NAN}};
    for (const Case& c : cases) {
        ClientActor& a = Actor(13);
        a.fx[0] = STILL, a.fx[1] = 3, a.fx[2] = c.duration, a.fx[3] = c.slot;
        Frame();
        Frame();
        EXPECT_FALSE(a.flags & AF_EFFECT) << c.slot << " " << c.duration;
        // A wrong claim ends the claimant alone; the other actor and its sprite carry on.
        EXPECT_TRUE(other.flags & AF_EFFECT);
        EXPECT_TRUE(cl_Effects[0].flags & EF_INUSE);
        EXPECT_EQ(cl_Effects[0].origin[0], 100.0f);
    }
}

// The size picks the blend: 1 is solid, 2 and 3 are increasingly translucent. The last of the
// seven sprites stands at 5 x 60 = 300 degrees, as six rays a sixth of a turn apart do, and has
// half the height scale.
TEST_F(RingTest, StarBlendsBySizeAndDrawsOnce) {
    struct Case {
        f32 size;
        u32 blend;
    } cases[] = {{2, AF_TRANS150}, {3, AF_TRANS100}, {1, 0}};
    for (const Case& c : cases) {
        ClientActor& a = Actor(30);
        a.fx[0] = STILL, a.fx[1] = A3, a.fx[2] = c.size;
        Frame();
        ASSERT_EQ(g_Sprites.size(), 7u);
        for (const ClientActor& s : g_Sprites) {
            EXPECT_EQ(s.flags & (AF_TRANS150 | AF_TRANS100), c.blend) << c.size;
            EXPECT_EQ(s.hscale, c.size);
        }
        EXPECT_EQ(g_Sprites[0].spriteType, 1);
        EXPECT_EQ(g_Sprites[6].vscale, c.size / 2);
        EXPECT_FLOAT_EQ(g_Sprites[6].angles[0], 5 * M_PI_F / 3);
        Frame();
        EXPECT_EQ(g_Sprites.size(), 7u);   // the first set lives 0.51 s
        EXPECT_EQ(CL_CountEffects(), 7);
        CL_ClearEffects();
    }
}

TEST_F(RingTest, OrbitersLoopAboutTheMiddle) {
    ClientActor& a = Actor(31);
    a.fx[0] = STILL, a.fx[2] = 20, a.fx[3] = 0;
    Frame(0.05f);
    ASSERT_EQ(g_Sprites.size(), 4u);
    EXPECT_NEAR(g_Sprites[0].origin[0], 120, 1e-4);
    EXPECT_NEAR(g_Sprites[0].origin[2], 70, 1e-4);
    EXPECT_NEAR(g_Sprites[0].angles[1], M_PI_F / 2, 1e-6);
    EXPECT_NEAR(g_Sprites[1].angles[1], -M_PI_F / 2, 1e-6);
    const f32 a2 = 0.2f * M_PI_F;
    EXPECT_NEAR(g_Sprites[2].origin[0], 100 - 12 * std::cos(a2), 1e-3);
    EXPECT_NEAR(g_Sprites[2].origin[1], 200 - 12 * std::sin(a2), 1e-3);
    EXPECT_EQ(g_Sprites[2].hscale, 0.3f);
    EXPECT_TRUE(g_Sprites[2].flags & AF_TRANS150);
    EXPECT_FLOAT_EQ(a.fx[3], 0.6f);
}

// Both radii reach their cap in 2 s, which is 40 frames. After 39 the first is at 39 x 0.05 x 20 =
// 39 of 40 and the second at 156 of 160, just inside the bounds checked.
TEST_F(RingTest, EllipsesAndRingWidenToTheirCaps) {
    struct Case {
        i32 fx;
        f32 cap, perSecond;
        size_t sprites, particles;
    } cases[] = {{34, 40, 20, 2, 0}, {37, 160, 80, 8, 8}};
    for (const Case& c : cases) {
        ClientActor& a = Actor(c.fx);
        a.fx[0] = STILL, a.fx[2] = 0, a.fx[3] = 0;
        for (i32 f = 0; f < 39; f++) Frame(0.05f);
        EXPECT_LT(a.fx[3], c.cap);
        EXPECT_GT(a.fx[3], c.cap - c.perSecond * 0.1f);
        // Saved before the frame because the entry draws with the old radius and angle and widens
        // afterwards.
        const f32 R = a.fx[3], th = a.fx[2];
        Frame(0.05f);
        ASSERT_EQ(g_Sprites.size(), c.sprites);
        ASSERT_EQ(g_Particles.size(), c.particles);
        if (c.fx == 34) {
            EXPECT_NEAR(g_Sprites[0].origin[0], 100 + 2 * R * std::cos(th), 1e-3);
            EXPECT_NEAR(g_Sprites[1].origin[1], 200 - 2 * R * std::sin(th), 1e-3);
        } else {
            // Eight sprites share the circle, so the third is two eighths, a quarter turn, past
            // the angle.
            EXPECT_NEAR(g_Sprites[2].origin[1], 200 + R * std::sin(th + M_PI_F / 2), 1e-3);
            EXPECT_EQ(g_Particles[0].type, PE_IMPLODE);
            EXPECT_EQ(g_Particles[0].colour, 10);
            EXPECT_EQ(g_Particles[0].value, 15.0f);
        }
        for (i32 f = 0; f < 20; f++) Frame(0.05f);
        EXPECT_EQ(a.fx[3], c.cap);
        // The limit has to be written so that NaN falls to the cap; a plain "greater than" test
        // would let it through and keep it forever.
        a.fx[3] = NAN;
        Frame(0.05f);
        EXPECT_EQ(a.fx[3], c.cap);
    }
}

TEST_F(RingTest, AttachedSpriteRidesAlongWhileTheLightFades) {
    ClientActor& a = Actor(40);
    a.flags |= AF_LIGHT;
    a.fx[0] = A3, a.fx[1] = 1;
    a.lightIntensity = 0xAABBCC00u | 40;
    // Each frame takes off a quarter, truncated: 40 - 10 = 30, 30 - 7 = 23, 23 - 5 = 18. From 11
    // the next would be 9, and there the light goes out: the whole field becomes 0 and AF_LIGHT is
    // dropped. Until then the upper 24 bits must survive the change to the low byte.
    const u32 fade[] = {30, 23, 18, 14, 11, 0};
    for (u32 expected : fade) {
        Frame();
        EXPECT_EQ(a.lightIntensity & 255, expected);
        EXPECT_EQ(a.lightIntensity >> 8, expected ? 0xAABBCCu : 0u);
        EXPECT_EQ((a.flags & AF_LIGHT) != 0, expected != 0);
        a.origin[0] += 10;
    }
    // The animation in fx[0] is overwritten with a marker once the sprite exists, which is what
    // keeps later frames from spawning another. It is compared as bits and not as a float value.
    EXPECT_EQ(FxBits(a.fx[0]), FX_MARKER);
    EXPECT_EQ(CL_CountEffects(), 1);   // spawned once
    ASSERT_EQ(g_Sprites.size(), 1u);
    // The origin moves after each frame, so the sixth frame saw the actor at 100 + 5 x 10; the
    // sprite follows without lagging a frame behind.
    EXPECT_EQ(g_Sprites[0].origin[0], 150.0f);   // where the actor was drawn last frame
    EXPECT_EQ(g_Sprites[0].state, 5);
}

}  // namespace
}  // namespace cinder::fxtest
