// The client effect pool: allocation and refusal, the per-frame step (animation, hold rule, think,
// gravity, movement, drawing, lifetime), pause, the think callbacks and teardown.
#include "fx_fixture.h"

namespace cinder::fxtest {
namespace {

using PoolTest = FxTest;

// Slots are handed out in index order, and the first frame falls due after its own 0.1 s plus a
// margin of 0.001 s. A full pool answers with nullptr, or 0 from CL_SpawnEffectAt, so callers have
// to check before writing to the result.
TEST_F(PoolTest, AllocationFillsThePoolThenRefuses) {
    for (i32 i = 0; i < CL_MAXEFFECTS; i++) {
        ClientEffect* e = CL_AllocEffect(LOOP);
        ASSERT_EQ(e, &cl_Effects[i]);
        EXPECT_EQ(e->flags, EF_INUSE);
        EXPECT_EQ(e->frame, 1);
        EXPECT_FLOAT_EQ(e->nextFrameTime, host_GameTime + 0.1f + 0.001f);
        EXPECT_EQ(e->hScale, 1.0f);
        EXPECT_EQ(e->spriteType, 1);
        EXPECT_EQ(e->lifetime, 0.0f);
    }
    EXPECT_EQ(CL_AllocEffect(STILL), nullptr);
    EXPECT_EQ(CL_SpawnEffectAt(1, 2, 3, 2, STILL), 0);
    EXPECT_EQ(CL_CountEffects(), CL_MAXEFFECTS);
    // A hole in the middle is found again: a slot is free when its flags lack EF_INUSE, whatever
    // its position.
    cl_Effects[77].flags = 0;
    EXPECT_EQ(CL_AllocEffect(STILL), &cl_Effects[77]);
}

// The values sit just below the range, just past its end and at both extremes of a 32-bit integer.
// Used as an index, any of them would read outside the animation table, and a refusal must not
// leave a slot taken.
TEST_F(PoolTest, AnimationOutsideTheSequenceFileIsRefused) {
    for (i32 anim : {-1, (i32)NUM_ANIMS, 0x7fffffff, (i32)0x80000000}) EXPECT_EQ(CL_AllocEffect(anim), nullptr) << anim;
    EXPECT_EQ(CL_CountEffects(), 0);
}

// A scale of 0 means no scaling was asked for and leaves the default of 1, while 2.5 is taken as
// given.
TEST_F(PoolTest, SpawnAtPlacesScalesAndFlickers) {
    ASSERT_EQ(CL_SpawnEffectAt(1, 2, 3, 0, STILL), 1);
    ASSERT_EQ(CL_SpawnEffectAt(4, 5, 6, 2.5f, STILL), 1);
    EXPECT_EQ(cl_Effects[0].hScale, 1.0f);
    EXPECT_EQ(cl_Effects[1].vScale, 2.5f);
    EXPECT_EQ(cl_Effects[1].origin[2], 6.0f);
    EXPECT_EQ(cl_Effects[1].flags, EF_INUSE | AF_FLICKER);
}

// The sprite is drawn before the lifetime is tested, so even a life of 0 gets one frame. A life of
// 0.05 equals the fixture's frame time and is used up in that same step. The sprite list is not
// cleared between the three, hence 3 at the end.
TEST_F(PoolTest, LifetimeZeroIsDrawnOnceThenFree) {
    for (f32 life : {0.0f, 0.00001f, 0.05f}) {
        ClientEffect* e = CL_AllocEffect(STILL);
        e->lifetime = life;
        CL_UpdateEffects();
        EXPECT_FALSE(e->flags & EF_INUSE) << life;
    }
    EXPECT_EQ(g_Sprites.size(), 3u);
}

TEST_F(PoolTest, DrawRecordCarriesTheEffectWithoutItsEffectBit) {
    ClientEffect* e = CL_AllocEffect(STILL);
    e->flags |= AF_EFFECT | AF_TRANS150;
    e->origin[0] = 7, e->angles[1] = 0.5f, e->translation = 3, e->spriteType = 2;
    e->hScale = 2, e->vScale = 3;
    for (i32 k = 0; k < 4; k++) e->params[k] = (f32)(k + 1);
    e->lifetime = 1;
    host_FrameTime = 0.1f;
    CL_UpdateEffects();
    ASSERT_EQ(g_Sprites.size(), 1u);
    const ClientActor& d = g_Sprites[0];
    // AF_EFFECT is removed from the drawn copy, while EF_INUSE and the blend bits pass through.
    EXPECT_EQ(d.flags, EF_INUSE | AF_TRANS150);
    EXPECT_EQ(d.origin[0], 7.0f);
    EXPECT_EQ(d.angles[1], 0.5f);
    EXPECT_EQ(d.state, 0);
    EXPECT_EQ(d.spriteTranslation, 3);
    EXPECT_EQ(d.spriteType, 2);
    EXPECT_EQ(d.hscale, 2.0f);
    EXPECT_EQ(d.vscale, 3.0f);
    EXPECT_EQ(d.fx[3], 4.0f);
    // The four params fill fx[0] to fx[3]; fields the effect has no value for, such as fx[4] and
    // the radius, must read zero and not what an earlier draw left.
    EXPECT_EQ(d.fx[4], 0.0f);
    EXPECT_EQ(d.radius, 0.0f);
    EXPECT_FLOAT_EQ(e->lifetime, 0.9f);
}

// After 0.15 s the first frame, due at 0.101 s, is over. The same step has to advance to frame 2,
// move by 100 x 0.1 = 10 units and draw, or the sprite would blink at each change of frame.
TEST_F(PoolTest, AdvancingFrameIsStillMovedAndDrawn) {
    ClientEffect* e = CL_AllocEffect(LOOP);
    e->lifetime = 1;
    e->velocity[0] = 100;
    host_GameTime += 0.15f;
    host_FrameTime = 0.1f;
    CL_UpdateEffects();
    ASSERT_EQ(g_Sprites.size(), 1u);
    EXPECT_EQ(g_Sprites[0].state, 2);
    EXPECT_FLOAT_EQ(g_Sprites[0].origin[0], 10.0f);
}

// LOOP's frames fall due about 0.101 and 0.202 s after the start: at 0.05 s none has, at 0.25 s
// both have, which leads back to frame 1. How an animation ends depends on the lifetime, so BRIEF
// appears with and without one.
TEST_F(PoolTest, AnimationSteps) {
    struct Case {
        i32 anim;
        f32 later, lifetime;
        i32 frame;      // drawn, or -1 freed without a draw
    } cases[] = {
        {LOOP, 0.05f, 1, 1},    // not due yet
        {LOOP, 0.25f, 1, 1},    // 1 -> 2 -> 1: two frames caught up
        {BRIEF, 0.2f, 1, 4},    // ends on its last frame and holds it while it lives
        {BRIEF, 0.2f, 0, -1},   // no lifetime: the end of the animation ends it
        {ZERO, 1.0f, 1, 11},    // a zero-duration frame advances one frame per drawn frame
    };
    for (const Case& c : cases) {
        CL_ClearEffects();
        g_Sprites.clear();
        const f32 start = host_GameTime;
        ClientEffect* e = CL_AllocEffect(c.anim);
        e->lifetime = c.lifetime;
        // The clock moves only after the allocation, since the first due time is taken from the
        // clock at that moment; it is put back below so that the next case starts from the same
        // time.
        host_GameTime = start + c.later;
        CL_UpdateEffects();
        host_GameTime = start;
        if (c.frame < 0) {
            EXPECT_TRUE(g_Sprites.empty()) << c.anim;
            EXPECT_FALSE(e->flags & EF_INUSE);
        } else {
            ASSERT_EQ(g_Sprites.size(), 1u) << c.anim;
            EXPECT_EQ(g_Sprites[0].state, c.frame) << c.anim << " " << c.later;
        }
    }
}

TEST_F(PoolTest, FrozenEffectKeepsItsFrameForItsLife) {
    ClientEffect* e = CL_AllocEffect(LOOP);
    // A negative due time is the hold marker. Read as an ordinary time it would be long past, and
    // the animation would race ahead.
    e->nextFrameTime = -1;
    e->lifetime = 1.0f;
    host_FrameTime = 0.25f;
    i32 drawn = 0;
    // The limit of 30 keeps a life that fails to run down from hanging the test. Quarters are
    // exact in binary, so 1.0 / 0.25 is exactly four draws.
    for (i32 f = 0; f < 30 && (e->flags & EF_INUSE); f++) {
        host_GameTime += 0.25f;
        g_Sprites.clear();
        CL_UpdateEffects();
        ASSERT_EQ(g_Sprites.size(), 1u);
        EXPECT_EQ(g_Sprites[0].state, 1);
        drawn++;
    }
    EXPECT_EQ(drawn, 4);
}

// The full bit wins when both are set: the result is -240 and not the sum of -360. The low bit
// alone gives half.
TEST_F(PoolTest, GravityBits) {
    struct Case {
        u32 bits;
        f32 vz;
    } cases[] = {{AF_GRAVITY | AF_LOWGRAVITY, -240}, {AF_GRAVITY, -240}, {AF_LOWGRAVITY, -120}, {0, 0}};
    host_FrameTime = 0.1f;
    for (const Case& c : cases) {
        CL_ClearEffects();
        ClientEffect* e = CL_AllocEffect(STILL);
        e->flags |= c.bits;
        e->lifetime = 1;
        CL_UpdateEffects();
        EXPECT_FLOAT_EQ(e->velocity[2], c.vz) << c.bits;
        // With -240 the effect falls 24 units in this step; moving before the gravity was added
        // would leave it at 0.
        EXPECT_FLOAT_EQ(e->origin[2], c.vz * 0.1f) << c.bits;   // moved with the new velocity
    }
}

TEST_F(PoolTest, PauseFreezesEverything) {
    ClientEffect* e = CL_AllocEffect(LOOP);
    e->lifetime = 0.75f;
    e->velocity[0] = 10;
    cl_Paused = 1;
    for (i32 f = 0; f < 10; f++) CL_UpdateEffects();
    EXPECT_TRUE(g_Sprites.empty());
    EXPECT_EQ(e->lifetime, 0.75f);
    EXPECT_EQ(e->origin[0], 0.0f);
    cl_Paused = 0;
    host_FrameTime = 0.25f;
    i32 drawn = 0;
    // 0.75 / 0.25 leaves exactly three draws, which shows that the ten paused steps took nothing
    // from the lifetime.
    while (e->flags & EF_INUSE) {
        CL_UpdateEffects();
        drawn++;
    }
    EXPECT_EQ(drawn, 3);
}

// NaN less the frame time is still NaN, and a test for "zero or less" is false for it. The end has
// to be decided by the lifetime not being above zero, or the slot would stay taken for good.
TEST_F(PoolTest, NotANumberLifetimeStillEnds) {
    ClientEffect* e = CL_AllocEffect(STILL);
    e->lifetime = NAN;
    CL_UpdateEffects();
    EXPECT_FALSE(e->flags & EF_INUSE);
}

// Each callback is run once on a zeroed effect outside the pool, so nothing but the callback
// changes it. The stepped ones keep their next due time in params[0]: with the clock at 10,
// CL_ThinkShrinkFast catches up 9.85 and 9.95 and takes 0.15 twice, 1 - 0.3 = 0.7. CL_ThinkSwell
// sets the scale from the life left, larger as it runs out, and ignores the old scale.
TEST_F(PoolTest, ThinkCallbacks) {
    host_FrameTime = 0.1f;
    struct Case {
        ClientEffectFunc think;
        f32 lifetime, params0;
        u32 flags;
        f32 hScale, vScale, pitch;
        u32 flagsAfter;
    } cases[] = {
        {CL_ThinkTilt, 1, 0, 0, 1, 1, -0.05f, 0},
        {CL_ThinkShrinkFast, 1, 9.85f, 0, 0.7f, 0.7f, 0, 0},      // two steps due: 9.85 and 9.95
        {CL_ThinkShrink, 1, 10.5f, 0, 1, 1, 0, 0},                // not due yet
        {CL_ThinkFadeLate, 0.1f, 0, AF_TRANS150, 1, 1, 0, AF_TRANS100},
        {CL_ThinkFadeLate, 0.2f, 0, AF_TRANS150, 1, 1, 0, AF_TRANS150},
        {CL_ThinkFadeShrink, 0.2f, 10.0f, AF_TRANS150, 0.92f, 0.92f, 0, AF_TRANS100},
        {CL_ThinkSquash, 1, 0, 0, 0.93f, 0.8f, 0, 0},
        {CL_ThinkDecay, 1, 0, 0, 0.75f, 0.75f, 0, 0},
        {CL_ThinkSwell, 0.5f, 0, 0, 0.4f, 0.4f, 0, 0},
        {CL_ThinkSwell, 0.0f, 0, 0, 2.5f, 2.5f, 0, 0},
    };
    for (const Case& c : cases) {
        ClientEffect e{};
        e.flags = EF_INUSE | c.flags;
        e.hScale = e.vScale = 1;
        e.lifetime = c.lifetime;
        e.params[0] = c.params0;
        c.think(&e);
        // The pointer difference is the index of the case, printed when it fails.
        EXPECT_NEAR(e.hScale, c.hScale, 1e-5) << &c - cases;
        EXPECT_NEAR(e.vScale, c.vScale, 1e-5) << &c - cases;
        EXPECT_NEAR(e.angles[1], c.pitch, 1e-6) << &c - cases;
        EXPECT_EQ(e.flags, EF_INUSE | c.flagsAfter) << &c - cases;
    }
}

TEST_F(PoolTest, FollowerTracksItsActorAndEndsWithIt) {
    ClientActor& a = Actor(36);
    a.angles[0] = 1.25f;
    ClientEffect* e = CL_AllocEffect(STILL);
    e->think = CL_ThinkFollow;
    e->follow = &a;
    e->lifetime = 2;
    CL_UpdateEffects();
    EXPECT_EQ(g_Sprites.back().origin[1], 200.0f);
    EXPECT_EQ(g_Sprites.back().angles[0], 1.25f);
    // Clearing the flags frees the actor's record. The follower must notice and end although
    // nearly all of its 2 s remain, or it would go on reading a record that may be given to
    // another actor.
    a.flags = 0;
    CL_UpdateEffects();
    EXPECT_EQ(g_Sprites.size(), 2u);   // drawn once more, then freed
    EXPECT_FALSE(e->flags & EF_INUSE);
}

TEST_F(PoolTest, LevelEndClearsThePool) {
    // The level's end releases the records that followers track (and a new level ends the old one).
    ClientEffect* e = CL_AllocEffect(STILL);
    e->follow = &actors[3];
    e->lifetime = 5;
    cl_Actors = nullptr, cl_ActorExtras = nullptr;   // records of the test's own, not the zone's
    StatusInfo* status = cl_Status;
    cl_Status = nullptr;
    CL_EndLevel();
    EXPECT_EQ(CL_CountEffects(), 0);
    // A pointer left here would outlive the actor records. Reading e after the clear is valid
    // because it points into cl_Effects itself.
    EXPECT_EQ(e->follow, nullptr);
    cl_Status = status;
}

}  // namespace
}  // namespace cinder::fxtest
