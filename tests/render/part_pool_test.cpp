// The particle pool and its emitters: list order, a full pool, ageing, the motion rules and the
// emitters' lives, intervals and counts.
#include <cfloat>
#include "tests/render/part_frame.h"

namespace {

using parttest::Draw;
using parttest::ParticleTest;

const f32 kOrigin[3] = {100, 200, 300};

class PoolTest : public ParticleTest {};

// The lists are chained by index and end at -1. A spawn takes the free head and becomes the active
// head, so after two spawns the active list reads 1, 0, newest first. Tests that look at record 0
// for the first particle rely on this.
TEST_F(PoolTest, InitLinksEveryRecordFreeInIndexOrderAndSpawnsTakeTheFreeHead) {
    i32 expect = 0;
    for (i32 i = rv_FreeParticles; i >= 0; i = rv_Particles[i].next) ASSERT_EQ(i, expect++);
    EXPECT_EQ(expect, RV_MAXPARTICLES);
    EXPECT_EQ(rv_ActiveParticles, -1);
    EXPECT_EQ(rv_NumActiveParticles, 0);
    Particle* a = RV_SpawnParticle(PE_SINGLE, kOrigin, nullptr, 7, 1, 0);
    Particle* b = RV_SpawnParticle(PE_SINGLE, kOrigin, nullptr, 8, 1, 0);
    EXPECT_EQ(a, &rv_Particles[0]);
    EXPECT_EQ(b, &rv_Particles[1]);
    EXPECT_EQ(rv_ActiveParticles, 1);
    EXPECT_EQ(rv_Particles[1].next, 0);
    EXPECT_EQ(rv_Particles[0].next, -1);
    EXPECT_EQ(rv_FreeParticles, 2);
    EXPECT_EQ(rv_NumActiveParticles, 2);
}

TEST_F(PoolTest, ADeadParticleReturnsToTheFreeHeadAfterOneMotionStep) {
    const f32 vel[3] = {10, 0, 0};
    RV_SpawnParticle(PE_SINGLE, kOrigin, nullptr, 0, 1, 0);
    // Spawned between two living particles, so that freeing it has to relink its neighbours: the
    // active list 2, 1, 0 becomes 2, 0 and record 1 becomes the free head.
    Particle* dying = RV_SpawnParticle(PE_SINGLE, kOrigin, vel, 0, 0, 0);
    RV_SpawnParticle(PE_SINGLE, kOrigin, nullptr, 0, 1, 0);
    RV_UpdateParticles();
    EXPECT_EQ(rv_FreeParticles, 1);
    EXPECT_EQ(rv_NumActiveParticles, 2);
    EXPECT_EQ(rv_ActiveParticles, 2);
    EXPECT_EQ(rv_Particles[2].next, 0);
    // A frame of 0.1 at a speed of 10 moves it one unit even though its life was already 0.
    EXPECT_FLOAT_EQ(dying->origin[0], 101);   // moved once, then freed
    // A life of NaN ends as well.
    RV_SpawnParticle(PE_SINGLE, kOrigin, nullptr, 0, std::nanf(""), 0);
    RV_UpdateParticles();
    EXPECT_EQ(rv_NumActiveParticles, 2);
}

TEST_F(PoolTest, AFullPoolOverwritesTheNewestParticleInPlace) {
    for (i32 i = 0; i < RV_MAXPARTICLES; i++) RV_SpawnParticle(PE_SINGLE, kOrigin, nullptr, 1, 1, 0);
    EXPECT_EQ(rv_FreeParticles, -1);
    // The newest particle and its successor are noted first, since the overwrite must change the
    // contents of the record but neither its link nor the active count.
    i32 head = rv_ActiveParticles, second = rv_Particles[head].next;
    const f32 elsewhere[3] = {1, 2, 3}, vel[3] = {4, 5, 6};
    Particle* p = RV_SpawnParticle(PE_BURST, elsewhere, vel, 9, 0.5f, 0);
    EXPECT_EQ(p, &rv_Particles[head]);
    EXPECT_EQ(rv_ActiveParticles, head);
    EXPECT_EQ(p->next, second);
    EXPECT_EQ(rv_NumActiveParticles, RV_MAXPARTICLES);
    EXPECT_EQ(p->type, PE_BURST);
    EXPECT_EQ(p->colour, 9u);
    EXPECT_FLOAT_EQ(p->life, 0.5f);
    EXPECT_FLOAT_EQ(p->origin[2], 3);
    EXPECT_FLOAT_EQ(p->velocity[2], 6);
}

// For the vortex, the swirls and the swarm the gravity field carries something else, such as a
// twist or a radius, so multiplying it by 2400 would ruin it. An ordinary 0.3 becomes 720.
TEST_F(PoolTest, GravityIsScaledByTheWorldsGravityExceptWhereItMeansSomethingElse) {
    struct Case {
        i32 type;
        f32 gravity;
    } cases[] = {{PE_SINGLE, 0.3f * 2400}, {PE_BURST, 0.3f * 2400}, {PE_VORTEX, 0.3f},
                 {PE_SWIRL_EMITTER, 0.3f}, {PE_SWIRL_EMITTER2, 0.3f}, {PE_SWARM, 0.3f}};
    const f32 vel[3] = {1, 1, 1};
    for (const Case& c : cases) {
        Particle* p = RV_SpawnParticle(c.type, kOrigin, vel, 0, 1, 0.3f);
        EXPECT_FLOAT_EQ(p->gravity, c.gravity) << c.type;
        // The swarm's velocity field is its wander centre.
        EXPECT_FLOAT_EQ(p->velocity[1], c.type == PE_SWARM ? 200 : 1) << c.type;
    }
}

TEST_F(PoolTest, MotionRulesByType) {
    struct Case {
        const char* what;
        i32 type;
        f32 origin[3], velocity[3], gravity, life, dt;
        f32 expect[3];
    } cases[] = {
        {"ballistic", PE_SINGLE, {0, 0, 0}, {10, 20, 30}, 0.001f, 1, 0.1f, {1, 2, 3}},
        {"swirl", PE_SWIRL_EMITTER, {10, 0, 0}, {0, 0, 0}, 1, 1, 0.1f, {10, 1, 0.9f}},
        {"swirl per frame", PE_SWIRL_EMITTER2, {10, 0, 0}, {0, 0, 0}, 1, 1, 0.01f, {10, 1, 0.9f}},
        {"homing", PE_VORTEX, {0, 0, 0}, {10, 0, 5}, 0, 1, 0.1f, {1, 0, 5}},
        {"homing with twist", PE_VORTEX, {0, 0, 0}, {10, 0, 5}, 0.5f, 1, 0.1f, {1, -0.45f, 5}},
        // 1.5 frames left rounds to 2, and 2 gets 5 more.
        {"homing at its end", PE_VORTEX, {0, 0, 0}, {7, 0, 5}, 0, 0.15f, 0.1f, {1, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_FrameTime = c.dt;
        Particle* p = RV_SpawnParticle(c.type, c.origin, c.velocity, 0, c.life, c.gravity);
        // Written directly because the spawn may have scaled it; the table gives the value the
        // motion rule is meant to see.
        p->gravity = c.gravity;
        RV_UpdateParticles();
        for (i32 k = 0; k < 3; k++) EXPECT_NEAR(p->origin[k], c.expect[k], 1e-5f) << k;
        // Clears the pool so that the next case again moves a single particle.
        RV_InitParticles();
    }
    // The cases changed the frame time, so it is set again here: 0.001 * 2400 * 0.1 gives a
    // downward speed of 0.24.
    host_FrameTime = 0.1f;
    Particle* p = RV_SpawnParticle(PE_SINGLE, kOrigin, nullptr, 0, 1, 0.001f);
    RV_UpdateParticles();
    EXPECT_FLOAT_EQ(p->velocity[2], -0.24f);
}

TEST_F(PoolTest, ASwarmParticleStrayingPastItsRadiusIsPushedBack) {
    const f32 centre[3] = {0, 0, 0};
    // The last argument is the radius, 40, and the spawn origin becomes the centre. Placing the
    // particle at 100 and -100 by hand puts x and y outside it, so both are pushed 20 toward the
    // centre on top of the random step. The z axis is within the radius and gets the random step
    // alone.
    Particle* p = RV_SpawnParticle(PE_SWARM, centre, nullptr, 0, 2, 40);
    p->origin[0] = 100;
    p->origin[1] = -100;
    RV_UpdateParticles();
    EXPECT_FLOAT_EQ(p->origin[0], 100 + 0.1f * (f32)(Draw(0) - 128) - 20);
    EXPECT_FLOAT_EQ(p->origin[1], -100 + 0.1f * (f32)(Draw(1) - 128) + 20);
    EXPECT_FLOAT_EQ(p->origin[2], 0.1f * (f32)(Draw(2) - 128));
}

// PE_RISER is no emitter and has to stay the last case: the update after the loop checks that it
// left nothing behind that emits.
TEST_F(PoolTest, ThinkerLivesByType) {
    struct Case {
        i32 type;
        f32 life;
    } cases[] = {{PE_FOUNTAIN, 3}, {PE_SMOKER, FLT_MAX}, {PE_SWIRL_EMITTER, FLT_MAX}, {PE_SWIRL_EMITTER2, FLT_MAX},
                 {PE_RISER_EMITTER, 4.5f}, {PE_SMOKE_EMITTER, 7}, {PE_SPRAY_EMITTER, 7}, {PE_SQUARE_EMITTER, 5},
                 {PE_COLUMN_EMITTER, 2}, {PE_COLUMN_BURST_EMITTER, 2}, {PE_RISER, 0}};
    const f32 vec[3] = {1, 2, 3};
    for (const Case& c : cases) {
        RV_InitParticles();
        SpawnParticleThinker(c.type, kOrigin, vec, 5, 4.5f);
        const ParticleThinker& t = rv_ParticleThinkers[0];
        EXPECT_FLOAT_EQ(t.life, c.life) << c.type;
        EXPECT_EQ(t.type, c.type);
        EXPECT_FLOAT_EQ(t.vector[2], 3);
        EXPECT_FLOAT_EQ(t.param, 4.5f);
    }
    // Type 12 took no slot and emits nothing.
    RV_UpdateParticles();
    EXPECT_EQ(rv_NumActiveParticles, 0);
}

TEST_F(PoolTest, ASixtyFifthThinkerIsRefusedOnTheConsole) {
    for (i32 i = 0; i < RV_MAXPARTICLETHINKERS; i++) SpawnParticleThinker(PE_SMOKER, kOrigin, nullptr, 0, 0);
    // Drops earlier console text so that the exact comparison sees the refusal alone.
    cinder::ClearConsole();
    SpawnParticleThinker(PE_FOUNTAIN, kOrigin, nullptr, 0, 0);
    EXPECT_EQ(cinder::ConsoleText(), "SpawnParticleThinker:  Too many thinkers!\n");
    // Refused again every frame: no further line within the second.
    for (i32 i = 0; i < 10000; i++) SpawnParticleThinker(PE_FOUNTAIN, kOrigin, nullptr, 0, 0);
    EXPECT_EQ(cinder::ConsoleText(), "SpawnParticleThinker:  Too many thinkers!\n");
}

TEST_F(PoolTest, AFountainAtTwoHundredthsEmitsTwiceInATenthAndKeepsItsRemainder) {
    const f32 vec[3] = {0, 0, 0};
    SpawnParticleThinker(PE_FOUNTAIN, kOrigin, vec, 1, 40);   // one spark per emission
    // The frame takes the timer from 0.02 to -0.08, and two emissions add 0.05 each, which brings
    // it back to 0.02. Setting the timer to a full interval instead of adding to it would lose
    // that remainder.
    rv_ParticleThinkers[0].timer = 0.02f;
    RV_UpdateParticles();
    EXPECT_EQ(rv_NumActiveParticles, 2);
    EXPECT_NEAR(rv_ParticleThinkers[0].timer, 0.02f, 1e-6f);
    EXPECT_NEAR(rv_ParticleThinkers[0].life, 2.9f, 1e-6f);
    const Particle& first = rv_Particles[0];
    EXPECT_EQ(first.type, PE_FOUNTAIN);
    EXPECT_FLOAT_EQ(first.life, 0.8f);
    EXPECT_FLOAT_EQ(first.velocity[0], (parttest::FDraw(0) - 0.5f) * 40 * 0.5f);
    EXPECT_FLOAT_EQ(first.velocity[2], 40 + parttest::FDraw(2) * 40 * 0.25f);
    EXPECT_EQ(first.colour, rv_ParticleColors[1][Draw(3) >> 4]);
}

// A value of 1e9 would otherwise keep these loops counting long after the pool is full.
TEST_F(PoolTest, EmittersThatCountUpToTheirValueStopAtThePoolSize) {
    struct Case {
        i32 type;
        f32 param;
    } cases[] = {{PE_FOUNTAIN, 1e9f}, {PE_RISER_EMITTER, 1e9f}, {PE_SMOKE_EMITTER, 1e9f},
                 {PE_COLUMN_BURST_EMITTER, 1e9f}, {PE_SQUARE_EMITTER, 1e9f}};
    const f32 vec[3] = {1, 1, 100};
    for (const Case& c : cases) {
        RV_InitParticles();
        SpawnParticleThinker(c.type, kOrigin, vec, 1, c.param);
        // This emitter takes its life from the value, so it is cut back from 1e9 here.
        if (c.type == PE_RISER_EMITTER) rv_ParticleThinkers[0].life = 1;
        host_FrameTime = 0.001f;
        RV_UpdateParticles();
        EXPECT_EQ(rv_NumActiveParticles, RV_MAXPARTICLES) << c.type;
    }
}

TEST_F(PoolTest, ASwirlWithoutIntervalEmitsOncePerFrame) {
    const f32 vec[3] = {16, 0, 0};
    SpawnParticleThinker(PE_SWIRL_EMITTER, kOrigin, vec, 2, 0);
    RV_UpdateParticles();
    // An interval of 0 never moves the timer forward, so the emitter has to stop after one batch
    // of 5 instead of looping until the timer turns positive.
    EXPECT_EQ(rv_NumActiveParticles, 5);
    RV_UpdateParticles();
    EXPECT_EQ(rv_NumActiveParticles, 10);
    const Particle& p = rv_Particles[0];
    EXPECT_FLOAT_EQ(p.velocity[0], 100);   // the centre it swirls about
    // After two updates just one frame has been taken off: particles emitted during an update
    // begin to age in the next one.
    EXPECT_FLOAT_EQ(p.life, 5.0f - 0.1f);
    // An interval too small to move the timer ends with the frame too.
    RV_InitParticles();
    // Adding 1e-30 to a timer near -0.1 leaves the float unchanged, so the timer alone can't end
    // the loop; the pool size does.
    SpawnParticleThinker(PE_SWIRL_EMITTER2, kOrigin, vec, 2, 1e-30f);
    RV_UpdateParticles();
    EXPECT_EQ(rv_NumActiveParticles, RV_MAXPARTICLES);
}

TEST_F(PoolTest, ASmokerTriesEveryTwoSecondsAndPuffsBelowSixtyFour) {
    SpawnParticleThinker(PE_SMOKER, kOrigin, nullptr, 0, 0);
    RV_UpdateParticles();
    // The try sets the timer 2 seconds on, less the frame of 0.1.
    EXPECT_NEAR(rv_ParticleThinkers[0].timer, 1.9f, 1e-6f);
    // Holds for either outcome of the draw: particles appear exactly when it is below 64.
    EXPECT_EQ(rv_NumActiveParticles > 0, Draw(0) < 64);
}

}  // namespace
