// Smoothing and dead reckoning of the client's records, and the one rule the server's trace copies
// share: a camera is never extrapolated or animated.
#include "client_util.h"
#include "world/world.h"

namespace {

using cltest::ClientFixture;

// Checks CL_SmoothActors, the per-frame pass that turns stored errors, target angles and velocity
// into a drawn position, and CL_DeadReckonActor called directly on a loose record. Each test
// plants values in one actor's ClientActor and ClientActorExtra, runs the pass and reads back the
// result. The console variables and the frame time are process-wide, so SetUp saves them and fixes
// the smoothing divisors at 4 and 3 and the frame at 0.1 s.
class SmoothTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // TearDown restores these by position, so a value added or moved here needs the same
        // change there.
        saved = {cl_DeadReckon.value, cl_SmoothCorrection.value, cl_SmoothOCorrection.value, cl_SmoothFrames.value,
                 cl_SmoothOFrames.value, host_FrameTime};
        cl_SmoothFrames.value = 4;
        cl_SmoothOFrames.value = 3;
        host_FrameTime = 0.1f;
    }
    void TearDown() override {
        cl_DeadReckon.value = saved[0];
        cl_SmoothCorrection.value = saved[1];
        cl_SmoothOCorrection.value = saved[2];
        cl_SmoothFrames.value = saved[3];
        cl_SmoothOFrames.value = saved[4];
        host_FrameTime = saved[5];
        ClientFixture::TearDown();
    }
    ClientActor& C(i32 i) { return cl_Actors[i]; }
    ClientActorExtra& E(i32 i) { return cl_ActorExtras[i]; }
    std::vector<f32> saved;
};

TEST_F(SmoothTest, APositionErrorDecaysGeometricallyOrIsAppliedAtOnce) {
    cl_SmoothCorrection.value = 1;
    C(1).flags = AF_INUSE;
    E(1).smoothError[0] = 8;
    // With cl_SmoothFrames at 4 a pass applies a quarter of what is left: 8 leaves 6 and moves 2,
    // then 6 leaves 4.5 and moves 1.5 more. Origin and error add up to 8 throughout.
    const f32 left[3] = {6, 4.5f, 3.375f}, at[3] = {2, 3.5f, 4.625f};
    for (i32 f = 0; f < 3; f++) {
        CL_SmoothActors();
        EXPECT_FLOAT_EQ(E(1).smoothError[0], left[f]) << f;
        EXPECT_FLOAT_EQ(C(1).origin[0], at[f]) << f;
    }
    cl_SmoothCorrection.value = 0;
    CL_SmoothActors();
    // The 3.375 still owed lands on 4.625 in a single pass.
    EXPECT_FLOAT_EQ(C(1).origin[0], 8);
    EXPECT_EQ(E(1).smoothError[0], 0);
    // A teleport is applied at once even while smoothing, and loses its AF_CHANGED.
    cl_SmoothCorrection.value = 1;
    C(1).flags |= AF_CHANGED;
    E(1).smoothError[1] = 12;
    CL_SmoothActors();
    // Smoothing would have moved only 12 / 4 = 3 in this pass.
    EXPECT_EQ(C(1).origin[1], 12);
    EXPECT_FALSE(C(1).flags & AF_CHANGED);
}

TEST_F(SmoothTest, AnglesTurnByPlainDifferencesTheLongWayRound) {
    cl_SmoothOCorrection.value = 1;
    C(2).flags = AF_INUSE;
    C(2).angles[0] = 3.0f;
    E(2).targetAngles[0] = -3.0f;   // nothing wraps: the turn goes through zero
    CL_SmoothActors();
    // The difference is -3 - 3 = -6 and cl_SmoothOFrames is 3, so one pass turns by -2, from 3 to
    // 1.
    EXPECT_FLOAT_EQ(C(2).angles[0], 1.0f);
    cl_SmoothOCorrection.value = 0;
    CL_SmoothActors();
    EXPECT_EQ(C(2).angles[0], -3.0f);
}

TEST_F(SmoothTest, DeadReckoningMovesByVelocityButNeverACameraNorAHiddenActor) {
    struct Case {
        const char* what;
        u32 flags;
        i32 mode;
        f32 moved;
    } cases[] = {
        {"mode 1 moves", AF_INUSE, 1, 10},
        {"mode 3 moves", AF_INUSE, 3, 10},
        {"mode 0 keeps", AF_INUSE, 0, 0},
        {"mode 2 animates only", AF_INUSE, 2, 0},
        {"a camera keeps", AF_INUSE | AF_CAMERA, 3, 0},
        {"a hidden actor keeps", AF_INUSE | AF_INVISIBLE, 1, 0},
        {"a free record keeps", 0, 1, 0},
    };
    for (const Case& c : cases) {
        ClientActor& a = C(3);
        // A fresh record puts the origin back at 0, so moved is this case's step alone: velocity
        // 100 over 0.1 s gives 10.
        a = ClientActor{};
        a.flags = c.flags;
        a.velocity[0] = 100;
        cl_DeadReckon.value = (f32)c.mode;
        CL_SmoothActors();
        EXPECT_FLOAT_EQ(a.origin[0], c.moved) << c.what;
    }
}

TEST_F(SmoothTest, AHiddenActorsErrorWaitsUntilItShows) {
    C(4).flags = AF_INUSE | AF_INVISIBLE;
    E(4).smoothError[2] = 5;
    CL_SmoothActors();
    // The hidden pass must neither apply the error nor clear it, or the next pass would have
    // nothing to land.
    EXPECT_EQ(C(4).origin[2], 0);
    C(4).flags = AF_INUSE;
    CL_SmoothActors();
    EXPECT_EQ(C(4).origin[2], 5);
}

TEST_F(SmoothTest, TheServersCopiesFollowTheSameRuleForCamerasInEveryMode) {
    for (i32 mode = 0; mode <= 3; mode++) {
        cl_DeadReckon.value = (f32)mode;
        ClientActor cam{};
        cam.flags = AF_INUSE | AF_CAMERA;
        cam.velocity[1] = 50;
        cam.stateTime = 0.25f;
        f32 d[3] = {0, 0, 0};
        // The displacement comes back in d, while the animation clock is advanced in the record
        // itself, so both are checked.
        CL_DeadReckonActor(&cam, 0.1f, d);
        EXPECT_EQ(d[1], 0) << mode;
        EXPECT_EQ(cam.stateTime, 0.25f) << "no animation in mode " << mode;
    }
}

TEST_F(SmoothTest, AFloorTraceIsForgottenOnceTheActorMovesAwayFromIt) {
    // Only the face's address is compared, so a blank one is enough.
    static MapFace face;
    C(5).flags = AF_INUSE;
    E(5).floorFace = &face;
    E(5).smoothError[0] = 0.5f;
    CL_SmoothActors();
    EXPECT_EQ(E(5).floorFace, &face) << "half a unit from the trace";
    E(5).smoothError[0] = 1.0f;
    CL_SmoothActors();
    EXPECT_EQ(E(5).floorFace, nullptr);
}

}  // namespace
