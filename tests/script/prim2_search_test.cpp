// Physics search and angle primitives: the range band, the selection masks, the angular windows,
// the stack bound, the angle helpers and a door's swing direction.
#include <algorithm>
#include <cmath>
#include "core/mathlib.h"
#include "game/physics.h"
#include "tests/script/prim2_fixture.h"
#include "world/world.h"

namespace cinder {
namespace {

constexpr f32 PI = 3.1415927f, TWO_PI = 6.2831855f;

// A hall 1024 x 1024 over a 4 x 4 face-cell grid, with a door on its west side.
const char* const kHall = R"(
room 0 0 0 1024 1024 256 { floor floortile ceiling ashceil walls stonewall }
polyobj 100 500 0 { key actortype door box 96 468 0 104 532 96 { all doorwood } }
)";

// The searcher stands at (500, 500, 0), so a candidate's offset can be read straight from its
// coordinates. The door near x 100 is about 400 away, beyond the largest range searched here, 200.
class SearchPrimTest : public Prim2Test {
protected:
    void SetUp() override {
        Prim2Test::SetUp();
        ASSERT_TRUE(world.LoadLevel(kHall)) << ConsoleText();
        self = Spawn(500, 500, 0);
    }
    // A candidate the masks select, non-thinking and alive unless told otherwise.
    static i32 Candidate(f32 x, f32 y, f32 z, bool thinking = false, i32 health = 10, i32 word21 = 1) {
        // script10[11] is tested against the first mask and script10[12] against the second; the
        // tests pass 1 and 2, which the default words match. A NEXTPARSE of -1 counts as not
        // thinking, 0.5 as thinking.
        const i32 i = Spawn(x, y, z);
        A(i)->script10[11] = word21;
        A(i)->script10[12] = 2;
        A(i)->NEXTPARSE = thinking ? 0.5f : -1.0f;
        A(i)->HEALTH = health;
        return i;
    }
    // Runs a search and checks the shape of its result: actor entries followed by an integer
    // count. The list is sorted because the order of finding is not part of the check, so expected
    // lists must be written with rising actor indices.
    std::vector<i32> Found(PC_PrimFunc fn, std::vector<PrimArg> args) {
        PrimResult r = CallPrim(fn, args);
        std::vector<i32> out;
        EXPECT_FALSE(r.empty());
        // back() on an empty vector is undefined, so a failed check has to stop here as well.
        if (r.empty()) return out;
        EXPECT_EQ(r.tags.back(), (u32)PCV_INT);
        EXPECT_EQ(r.Int(r.size() - 1), (i32)r.size() - 1) << "the count matches the list";
        for (size_t i = 0; i + 1 < r.size(); i++) {
            EXPECT_EQ(r.tags[i], (u32)PCV_ACTOR);
            out.push_back(r.Int(i));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    i32 self = -1;
};

TEST_F(SearchPrimTest, TheRangeBandIsInclusiveAndTheMasksSelect) {
    // at100 lies exactly 100 away and so does diag, since offsets of 60 and 80 give 100; both test
    // the upper edge of the band.
    const i32 at50 = Candidate(550, 500, 0), at100 = Candidate(500, 600, 0), diag = Candidate(560, 580, 0);
    Candidate(601, 500, 0);                 // beyond 100
    Candidate(520, 500, 0, true);           // thinking
    Candidate(480, 500, 0, false, 0);       // dead
    Candidate(500, 520, 0, false, 10, 4);   // mask1 misses word 21
    const i32 near = Candidate(500, 480, 0);
    auto search = [&](f32 minRange, f32 maxRange, i32 maxCount) {
        return Found(PHP_FindNonThinkingInRange, {E(self), I(1), I(2), F(minRange), F(maxRange), I(maxCount)});
    };
    EXPECT_EQ(search(0, 100, 0), (std::vector<i32>{at50, at100, diag, near}));
    EXPECT_EQ(search(60, 100, 0), (std::vector<i32>{at100, diag})) << "50 lies inside minRange 60";
    // Which two are kept depends on the order of the search, so just their number is checked.
    EXPECT_EQ(search(0, 100, 2).size(), 2u) << "maxCount 2";
    EXPECT_EQ(search(0, 100, -1).size(), 4u) << "no limit";
    // The thinking, the dead and the searcher itself are listed by the pitch search with wide windows.
    const std::vector<i32> all =
        Found(PHP_FindVisibleActorsAtPitch, {E(self), I(1), I(2), F(0), F(100), I(0), F(TWO_PI), F(TWO_PI), F(0.3f)});
    // The four from before plus the thinking one and the dead one, each 20 away; range and masks
    // still leave out the other two.
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(std::count(all.begin(), all.end(), self), 0);
}

TEST_F(SearchPrimTest, WindowsAroundTheSearchersFacing) {
    A(self)->ORI0 = 0;   // facing +x
    const i32 ahead = Candidate(580, 510, 0), behind = Candidate(420, 500, 0), left = Candidate(500, 580, 0);
    auto atPitch = [&](f32 yawSpread, f32 pitchSpread, f32 pitch) {
        return Found(PHP_FindVisibleActorsAtPitch,
                     {E(self), I(1), I(2), F(0), F(200), I(0), F(yawSpread), F(pitchSpread), F(pitch)});
    };
    EXPECT_EQ(atPitch(PI / 2, TWO_PI, 0), (std::vector<i32>{ahead})) << "behind and to the side are outside pi/2";
    // A spread is the full width of the window. With 1.2 pi it reaches 0.6 pi to each side, which
    // takes in left at 0.5 pi but not behind at pi.
    EXPECT_EQ(atPitch(PI * 1.2f, TWO_PI, 0), (std::vector<i32>{ahead, left}));
    EXPECT_EQ(atPitch(TWO_PI, TWO_PI, 5.0f), (std::vector<i32>{ahead, behind, left}));
    // The pitch window measures (0, ahead, dz) from straight ahead: level ahead is 0, behind pi.
    const i32 up = Candidate(540, 500, 40);   // pi/4 up, ahead
    EXPECT_EQ(atPitch(TWO_PI, 0.2f, 0), (std::vector<i32>{ahead}));
    EXPECT_EQ(atPitch(TWO_PI, 0.2f, PI), (std::vector<i32>{behind}));
    EXPECT_EQ(atPitch(TWO_PI, 0.2f, PI / 4), (std::vector<i32>{up}));
    A(up)->script10[12] = 0;   // no longer selected
    // The searcher looking down: window A is centred straight below, window B on the given angle.
    const i32 below = Candidate(500, 500, -100);
    auto visible = [&](f32 spreadA, f32 spreadB, f32 angle) {
        return Found(PHP_FindNonThinkingVisible, {E(self), I(1), I(2), F(0), F(200), I(0), F(spreadA), F(spreadB), F(angle)});
    };
    EXPECT_EQ(visible(0.2f, TWO_PI, 0), (std::vector<i32>{below}));
    EXPECT_EQ(visible(TWO_PI, TWO_PI, 0).size(), 4u);
}

TEST_F(SearchPrimTest, ListsStopAtTheRoomLeftOnTheStack) {
    for (i32 i = 0; i < 5; i++) Candidate(500 + 10 * (f32)(i + 1), 500, 0);
    const PrimArg args[6] = {E(self), I(1), I(2), F(0), F(100), I(0)};
    u32 words[6], tags[6];
    for (i32 k = 0; k < 6; k++) words[k] = args[k].word, tags[k] = args[k].tag;
    // Three places are free and one is needed for the count, so two of the five candidates fit.
    // The primitive is called directly because the test sets the stack level itself.
    pc_estk->count = PC_ESTKSIZE - 3;
    PHP_FindNonThinkingInRange(6, words, tags);
    ASSERT_EQ(pc_estk->count, PC_ESTKSIZE);
    EXPECT_EQ((i32)pc_estk->value[PC_ESTKSIZE - 1], 2) << "two found, then the count";
    // Outside the grid there is nothing to find.
    const i32 far = Spawn(-5000, -5000, 0);
    EXPECT_EQ(Call(PHP_FindNonThinkingInRange, {E(far), I(1), I(2), F(0), F(100), I(0)}), std::vector<u32>{0});
}

TEST_F(SearchPrimTest, AngleHelpers) {
    struct Case {
        const char* what;
        PC_PrimFunc fn;
        std::vector<PrimArg> args;
        f32 value;
    } cases[] = {
        {"normalizeAngle 7.0", PHP_NormalizeAngle, {F(7.0f)}, 7.0f - TWO_PI},
        {"normalizeAngle -pi stays", PHP_NormalizeAngle, {F(-PI)}, -PI},
        {"normalizeAngle of 1e16 is 0", PHP_NormalizeAngle, {F(1e16f)}, 0},
        {"normalizeAngle of 1e15 is reduced", PHP_NormalizeAngle, {F(1e15f)}, AngleNormalize(1e15f)},
        {"cameraAngleAdjust -2.0", PHP_CameraAngleAdjust, {F(-2.0f)}, -2.0f + TWO_PI},
        {"cameraAngleAdjust 4.0 stays", PHP_CameraAngleAdjust, {F(4.0f)}, 4.0f},
        {"cameraAngleAdjust2 4.0", PHP_CameraAngleAdjust2, {F(4.0f)}, 4.0f - TWO_PI},
        {"cameraAngleAdjust2 of a huge angle ends in range", PHP_CameraAngleAdjust2, {F(3e30f)}, NAN},
        {"addNormalizedAngles past pi", PHP_AddNormalizedAngles, {F(2), F(2)}, 4.0f - TWO_PI},
        {"addNormalizedAngles of mixed signs", PHP_AddNormalizedAngles, {F(3), F(-1)}, 2.0f},
    };
    for (const Case& c : cases) {
        PrimResult r = CallPrim(c.fn, c.args);
        ASSERT_EQ(r.size(), 1u) << c.what;
        // NAN in the table marks a case with no exact expected value; the check is then that the
        // result lies from -pi up to but not including pi.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(r.Float(0) >= -PI && r.Float(0) < PI) << c.what << " " << r.Float(0);
            continue;
        }
        EXPECT_NEAR(r.Float(0), c.value, 1e-5f) << c.what;
    }
    EXPECT_NEAR(CallF(PHP_NormalizeAngle, {F(7.0f)}), 0.717f, 1e-3f);
    EXPECT_NEAR(CallF(PHP_CameraAngleAdjust, {F(-2.0f)}), 4.283f, 1e-3f);
    // 3.1 and -3.1 differ by 2 pi - 6.2, about 0.083, which is within the tolerance 0.1 and gives
    // 0; 1 and 1.5 differ by 0.5 and give 1.
    EXPECT_EQ(Call(PHP_CompNAngDiff, {F(3.1f), F(-3.1f), F(0.1f)}), std::vector<u32>{0}) << "across the wrap";
    EXPECT_EQ(Call(PHP_CompNAngDiff, {F(1), F(1.5f), F(0.1f)}), std::vector<u32>{1});

    struct To {
        f32 x, y, angle;
    } to[] = {{600, 500, 0}, {500, 600, PI / 2}, {400, 500, PI}, {500, 400, 1.5f * PI}, {500, 500, 0},
              {500.0001f, 499.9995f, TWO_PI}};
    // The last target is about 0.0005 off, and 2 pi is expected there instead of its true
    // direction near 4.9; exactly on the spot the answer is 0.
    for (const To& t : to)
        EXPECT_NEAR(CallF(PHP_AngleToXY, {E(self), F(t.x), F(t.y)}), t.angle, 1e-5f) << t.x << "," << t.y;
}

TEST_F(SearchPrimTest, SwingDirectionComparesTheFarVertexAfterATenDegreeTurn) {
    i32 door = -1;
    for (i32 i = 0; i < MAX_ACTORS; i++)
        if ((A(i)->FLAGS & AF_INUSE) && (A(i)->FLAGS & AF_POLYOBJ)) door = i;
    ASSERT_GE(door, 0);
    const Polyobj* poly = RV_GetPolyFromActor(A(door));
    ASSERT_NE(poly, nullptr);
    ASSERT_NE(poly->farthest, nullptr);
    // Copied first, because the trial turn must not leave the door's angles altered.
    const f32 before[3] = {poly->angles[0], poly->angles[1], poly->angles[2]};
    // A target on either side of the far vertex's arc gives opposite answers.
    const f32 fx = poly->farthest[0], fy = poly->farthest[1];
    // The far vertex is relative to the door's origin (100, 500). Adding half of (-fy, fx) or of
    // (fy, -fx) moves the target along the tangent of the vertex's arc, one way or the other, so a
    // small turn brings the vertex nearer to one target and away from the other.
    const i32 t1 = Spawn(100 + fx - fy * 0.5f, 500 + fy + fx * 0.5f, 0);
    const i32 t2 = Spawn(100 + fx + fy * 0.5f, 500 + fy - fx * 0.5f, 0);
    const f32 s1 = CallF(PHP_SwingDirection, {E(door), E(t1)});
    const f32 s2 = CallF(PHP_SwingDirection, {E(door), E(t2)});
    EXPECT_TRUE(s1 == 1.0f || s1 == -1.0f);
    EXPECT_EQ(s1, -s2);
    for (i32 k = 0; k < 3; k++) EXPECT_EQ(poly->angles[k], before[k]) << "nothing is changed";
}

}  // namespace
}  // namespace cinder
