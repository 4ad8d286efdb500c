// The chance effects fire with a probability proportional to the frame time: over two minutes their
// rate at 10 frames a second matches the rate at 72 and the rate they are meant to have.
#include <random>
#include "fx_fixture.h"

namespace cinder::fxtest {
namespace {

using RateTest = FxTest;

// Spawn events per second of the entry over two minutes at the frame rate. The rest of a game draws
// from the same random index between frames: here a fixed stream of other draws stands for it.
f64 Rate(FxTest* t, ClientActor& a, i32 perEvent, f32 hz) {
    const f32 dt = 1.0f / hz;
    host_FrameTime = dt;
    const i32 frames = (i32)(120 * hz);
    std::mt19937 others(17);
    i32 spawned = 0;
    for (i32 f = 0; f < frames; f++) {
        CL_ClearEffects();
        M_SetRandomIndex((i32)(others() & 255));
        host_GameTime += dt;
        a.hscale = a.vscale = 1;
        t->Run();
        spawned += CL_CountEffects();
    }
    return (f64)spawned / perEvent / 120.0;
}

TEST_F(RateTest, ChanceEffectsKeepTheirRateAtAnyFrameRate) {
    struct Case {
        i32 fx, perEvent;
        f64 perSecond;
    } cases[] = {{22, 2, 5}, {24, 1, 2}, {25, 1, 8}};
    for (const Case& c : cases) {
        ClientActor& a = Actor(c.fx);
        a.fx[0] = a.fx[1] = STILL;
        const f64 slow = Rate(this, a, c.perEvent, 10);
        const f64 fast = Rate(this, a, c.perEvent, 72);
        EXPECT_NEAR(slow, c.perSecond, 0.15 * c.perSecond) << c.fx;
        EXPECT_NEAR(fast, c.perSecond, 0.2 * c.perSecond) << c.fx;
        // The share k is truncated and "at most k" counts k + 1 bytes: up to a tenth apart by design.
        EXPECT_NEAR(fast / slow, 1.0, 0.2) << c.fx;
    }
}

}  // namespace
}  // namespace cinder::fxtest
