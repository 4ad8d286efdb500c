// Actor, maths and angle primitives: numbers and vectors, the aiming angles, subactors and grid
// links, lights and textures, cameras and the client effect words.
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <vector>
#include "client/client.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "script/pc.h"
#include "script/pc_prims.h"
#include "support/cinder_test.h"
#include "support/prim_harness.h"
#include "support/server_world.h"

namespace cinder {
namespace {

constexpr f32 TWO_PI = 6.2831855f;
constexpr f32 PI = 3.1415927f;

// The globals are numbered in order of declaration, so parent, child and reached are
// pc_Globals[0], [1] and [2]. reached goes up if unlinkSubactor returns to the script.
const char* const kUnlink = R"(
.primitive unlinkSubactor 2
.global parent
.global child
.global reached
.service unlinkBad 0
    EXGE parent
    EXGE child
    CALLD unlinkSubactor
    INCG reached
    END
)";

// Starts a server world for each test with two actors, a and b, both at the origin. While a stays
// there, angles and pitches toward b follow straight from b's coordinates.
class ActorPrimTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        a = A_SpawnActor(0, 0, 0, 0, 0, 0);
        b = A_SpawnActor(0, 0, 0, 0, 0, 0);
    }
    void TearDown() override { world.Stop(); }
    static Actor* A(i32 i) { return A_GetActor(i); }
    // Writes the position and nothing else; the actor's grid link is not renewed.
    static void Place(i32 i, f32 x, f32 y, f32 z) {
        A(i)->POS[0] = x;
        A(i)->POS[1] = y;
        A(i)->POS[2] = z;
    }
    ServerWorld world;
    i32 a = -1, b = -1;
};

TEST_F(ActorPrimTest, NumbersAsTheLibraryGivesThem) {
    // Integer and float arguments are mixed, because the primitives convert by tag: the integer 16
    // gives 4. angleToLowestPositive keeps both ends of its range, so 2 pi stays 2 pi while -4 pi
    // becomes 0.
    struct Case {
        const char* what;
        PC_PrimFunc fn;
        std::vector<PrimArg> args;
        f32 expect;
    } cases[] = {
        {"atan2 1 0", PCP_Atan2, {F(1), F(0)}, PI / 2},
        {"atan2 0 -1", PCP_Atan2, {I(0), I(-1)}, PI},
        {"sqrt", PCP_Sqrt, {I(16)}, 4},
        {"cubicRoot", PCP_CubicRoot, {F(27)}, (f32)pow(27.0, 0.3333333333333333)},
        {"fabs", PCP_Fabs, {F(-2.5f)}, 2.5f},
        {"acos", PCP_Acos, {F(0)}, PI / 2},
        {"asin", PCP_Asin, {F(1)}, PI / 2},
        {"atan", PCP_Atan, {F(1)}, PI / 4},
        {"dotProduct", PCP_DotProduct, {F(1), F(2), F(3), I(4), F(5), F(6)}, 32},
        {"angleToLowestPositive -0.5", PCP_AngleToLowestPositive, {F(-0.5f)}, TWO_PI - 0.5f},
        {"angleToLowestPositive 2 pi", PCP_AngleToLowestPositive, {F(TWO_PI)}, TWO_PI},
        {"angleToLowestPositive 7", PCP_AngleToLowestPositive, {F(7)}, 7 - TWO_PI},
        {"angleToLowestPositive 0", PCP_AngleToLowestPositive, {F(0)}, 0},
        {"angleToLowestPositive -4 pi", PCP_AngleToLowestPositive, {F(-2 * TWO_PI)}, 0},
    };
    for (const Case& c : cases) {
        PrimResult r = CallPrim(c.fn, c.args);
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r.tags[0], (u32)PCV_FLOAT) << c.what;
        EXPECT_FLOAT_EQ(r.Float(0), c.expect) << c.what;
    }
    EXPECT_TRUE(std::isnan(CallF(PCP_Sqrt, {F(-1)})));
    // Far-off and endless angles end, and a far one lands in range.
    for (f32 x : {1e30f, -1e30f, 123456.0f, INFINITY, NAN}) {
        const f32 r = CallF(PCP_AngleToLowestPositive, {F(x)});
        // Of the five values, 123456 alone passes this test and is checked for range. At 1e30 a
        // float does not change when 2 pi is subtracted, so a plain reducing loop would never end;
        // for the other values, returning at all is the check.
        if (std::isfinite(x) && fabsf(x) < 1e6f) {
            EXPECT_TRUE(r >= 0 && r <= TWO_PI) << x;
        }
    }
}

TEST_F(ActorPrimTest, FloorCeilAndRawBitCopies) {
    PrimResult r = CallPrim(PCP_Floor, {F(-1.5f)});
    // Floor goes down, not toward zero: -1.5 becomes -2, where a cast would give -1.
    EXPECT_EQ(r.words, std::vector<u32>{(u32)-2});
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_INT});
    EXPECT_EQ(Call(PCP_Ceil, {F(-1.5f)}), std::vector<u32>{(u32)-1});
    EXPECT_EQ(Call(PCP_Floor, {I(7)}), std::vector<u32>{7});
    r = CallPrim(PCP_CopyFloatToInt, {F(1.0f)});
    EXPECT_EQ(r.words, std::vector<u32>{1065353216u});
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_INT});
    r = CallPrim(PCP_CopyIntToFloat, {I(1065353216)});
    EXPECT_EQ(r.Float(0), 1.0f);
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_FLOAT});
    EXPECT_EQ(Call(PCP_CopyFloatToInt, {I(2)}), std::vector<u32>{std::bit_cast<u32>(2.0f)});
    EXPECT_EQ(Call(PCP_CopyIntToFloat, {F(3.0f)}), std::vector<u32>{3u}) << "a float is first made an integer";
    // Every bit pattern goes through unchanged, signalling NaNs too.
    for (u32 bits : {0x7f800001u, 0xffbfffffu, 0x80000000u, 0x00000001u}) {
        EXPECT_EQ(Call(PCP_CopyIntToFloat, {I((i32)bits)}), std::vector<u32>{bits});
        // The argument is built from the raw bits, since passing a signalling NaN through a float
        // operation can set its quiet bit and change the word.
        EXPECT_EQ(Call(PCP_CopyFloatToInt, {PrimArg{bits, PCV_FLOAT}}), std::vector<u32>{bits});
    }
}

TEST_F(ActorPrimTest, VectorsComeBackXFirst) {
    // The stack's top is x: the first value pushed is z.
    EXPECT_EQ(Call(PCP_CrossProduct, {F(1), F(0), F(0), F(0), F(1), F(0)}),
              (std::vector<u32>{std::bit_cast<u32>(1.0f), std::bit_cast<u32>(0.0f), std::bit_cast<u32>(0.0f)}));
    PrimResult r = CallPrim(PCP_Normalize, {F(3), F(0), F(4)});
    ASSERT_EQ(r.size(), 3u);
    // The length of (3, 0, 4) is 5, so word 0 is z, 4/5, and word 2 is x, 3/5.
    EXPECT_FLOAT_EQ(r.Float(0), 0.8f);
    EXPECT_FLOAT_EQ(r.Float(2), 0.6f);
    r = CallPrim(PCP_Normalize, {F(0), F(0), F(0)});
    EXPECT_EQ(r.words, (std::vector<u32>(3, 0u))) << "a zero vector stays zero";
    EXPECT_EQ(r.tags, (std::vector<u32>(3, PCV_FLOAT)));
}

TEST_F(ActorPrimTest, ShortestAngleStaysNearTheFacingYaw) {
    // The expected angle is the direction moved by whole turns to lie within half a turn of the
    // yaw. At yaw 0.5, a target along -y is at 3 pi / 2, 4.21 away; -pi / 2 is 2.07 away and is
    // the answer.
    struct Case {
        f32 yaw, bx, by, expect;
    } cases[] = {
        {6.0f, 100, 0, TWO_PI},             // straight along +x, from almost a turn round
        {0.0f, 100, 0, 0},
        {0.5f, 0, -100, 3 * PI / 2 - TWO_PI},
        {-7.0f, 0, 100, PI / 2 - TWO_PI},
        {3.0f, 0, 0, 0},                    // on the spot: 0, already near
    };
    for (const Case& c : cases) {
        A(a)->ORI0 = c.yaw;
        Place(b, c.bx, c.by, 0);
        EXPECT_NEAR(CallF(PCP_ShortestAngleToActor, {E(a), E(b)}), c.expect, 2e-5f) << c.yaw;
    }
    A(a)->ORI0 = 6.0f;
    EXPECT_NEAR(CallF(PCP_ShortestAngleToVector, {E(a), F(100), F(0)}), TWO_PI, 2e-5f);
    // Same yaw and direction as the line above, but so short an offset counts as on the spot and
    // gives 0, not 2 pi.
    EXPECT_EQ(CallF(PCP_ShortestAngleToVector, {E(a), F(0.0005f), F(0)}), 0.0f);
    // Any yaw ends.
    for (f32 yaw : {1e30f, INFINITY, NAN}) {
        A(a)->ORI0 = yaw;
        CallF(PCP_ShortestAngleToActor, {E(a), E(b)});
    }
}

TEST_F(ActorPrimTest, PitchesAndAnglesToward) {
    Place(b, 0, 0, 10);
    EXPECT_FLOAT_EQ(CallF(PCP_PitchToActor, {E(a), E(b)}), 1.5707964f);
    EXPECT_FLOAT_EQ(CallF(PCP_PitchToActor, {E(b), E(a)}), -1.5707964f);
    Place(b, 10, 0, -10);
    // A slanting downward pitch comes back as a positive angle here, whereas straight down above
    // was -pi / 2. The fire-offset form gives this slope as -pi / 4.
    EXPECT_NEAR(CallF(PCP_PitchToActor, {E(a), E(b)}), TWO_PI - PI / 4, 1e-5f);
    A(a)->HEIGHT = A(b)->HEIGHT = 40;
    EXPECT_NEAR(CallF(PCP_PitchToActorFireOffset, {E(a), E(b)}), -PI / 4, 1e-5f);
    // A height difference of 0.005 counts as level; the exact angle would be about 0.0005.
    Place(b, 10, 0, 0.005f);
    EXPECT_EQ(CallF(PCP_PitchToActor, {E(a), E(b)}), 0.0f);

    Place(b, 0, 10, -20);   // its middle at 0
    // With HEIGHT 40, b's middle is at -20 + 20 = 0, level with a's POS; a's own height does not
    // enter.
    PrimResult r = CallPrim(PCP_AnglesToActor, {E(a), E(b)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r.Float(0), 0.0f, 1e-6f) << "pitch first";
    EXPECT_NEAR(r.Float(1), PI / 2, 1e-6f);
    r = CallPrim(PCP_AnglesToVector, {E(a), F(0), F(0), F(0)});
    EXPECT_EQ(r.words, (std::vector<u32>{0u, 0u})) << "a zero vector: 0 and 0";
    r = CallPrim(PCP_AnglesToVector, {E(a), F(-5), F(0), F(5)});
    EXPECT_NEAR(r.Float(0), PI / 4, 1e-6f);
    EXPECT_NEAR(r.Float(1), PI, 1e-6f);
}

TEST_F(ActorPrimTest, PackSplineVectorAndTheSnakeWords) {
    Place(a, 100, -50, 7);
    PrimResult r = CallPrim(PCP_PackSplineVector, {E(a), F(100), F(-50), F(7), I(3)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.tags[0], (u32)PCV_FLOAT);
    // Each axis holds the offset from the actor, halved, plus 256, so a zero offset packs as 256.
    // The fields start at bits 23, 14 and 5, with the number in the low five. The result is tagged
    // as a float, but its bits are what count, so words are compared.
    EXPECT_EQ(r.words[0], 256u * (1u << 23) + 256u * (1u << 14) + 256u * 32u + 3u);
    // Two units a step, nine bits an axis, five bits of number.
    r = CallPrim(PCP_PackSplineVector, {E(a), F(100 + 511), F(-50 - 512), F(7 + 2), I(35)});
    // 511 / 2 + 256 is 511.5, cut to 511; -512 / 2 + 256 is 0; 2 / 2 + 256 is 257; and 35 keeps
    // its low five bits, 3.
    EXPECT_EQ(r.words[0], 511u * (1u << 23) + 0u * (1u << 14) + 257u * 32u + 3u);
    EXPECT_TRUE(Call(PCP_ClevSetSplineSnakeInfo, {I(12), F(13)}).empty());
    EXPECT_EQ(cl_SnakeHeadAnim, 12);
    EXPECT_EQ(cl_SnakeBodyAnim, 13);
}

TEST_F(ActorPrimTest, LightsTexturesAndSlots) {
    EXPECT_TRUE(Call(PCP_SetIntensityColor, {E(a), I(0x11), I(0x122), I(0x33), I(0x44)}).empty());
    // The first value lands in the low byte and the next three fill the word from the top down;
    // 0x122 keeps its low byte, 0x22.
    EXPECT_EQ((u32)A(a)->LIGHTINT, 0x22334411u);
    EXPECT_TRUE(A(a)->FLAGS & AF_LIGHT);
    Call(PCP_PolyChangeTexture, {E(a), I(3), I(9)});
    EXPECT_EQ(A(a)->hScale, 3.0f);
    EXPECT_EQ(A(a)->vScale, 9.0f);
    Call(PCP_PolyChangeAllTextures, {E(a), I(4)});
    EXPECT_EQ(A(a)->hScale, 4.0f);
    EXPECT_EQ(A(a)->vScale, 0.0f);

    while (a_actorsInUse.value < 100) A_SpawnActor(0, 0, 0, 0, 0, 0);
    for (i32 i = 0, nc = 0; nc < 30; i++)
        if (A(i)->FLAGS & AF_INUSE) A(i)->FLAGS |= AF_NC, nc++;
    // 70 of the 100 actors in use lack AF_NC, and 512 - 70 = 442: an AF_NC actor counts as an
    // available slot.
    EXPECT_EQ(Call(PCP_CountAvailableActorSlots, {}), std::vector<u32>{442});
}

TEST_F(ActorPrimTest, SubactorsAndGridLinks) {
    Call(PCP_LinkSubactor, {E(a), E(b)});
    EXPECT_EQ(A(a)->SUBACTOR, b);
    EXPECT_TRUE(A(b)->FLAGS & AF_SUBACTOR);
    // Linked twice, a child would loop its chain: refused.
    const i32 c = A_SpawnActor(0, 0, 0, 0, 0, 0);
    Call(PCP_LinkSubactor, {E(c), E(b)});
    EXPECT_EQ(A(c)->SUBACTOR, -1);
    EXPECT_EQ(A(b)->owner, a);
    Call(PCP_OffsetSubactor, {E(b), F(1), I(2), F(3)});
    EXPECT_EQ(A(b)->subOffset[1], 2.0f);
    Call(PCP_AngleSubactor, {E(b), F(0.5f)});
    EXPECT_EQ(A(b)->subYaw, 0.5f);
    // A child not in the chain ends the script run, not the program.
    ASSERT_EQ(world.LoadScripts({{"u.pcasm", kUnlink}}), "");
    // b hangs under a, so naming c as its parent makes the unlink fail.
    pc_Globals[0] = (u32)c;
    pc_Globals[1] = (u32)b;
    const i32 faults = pc_FaultCount;
    ClearConsole();
    // An empty FatalMessage means that no fatal error was raised; the fault stays within the
    // script run.
    EXPECT_EQ(FatalMessage([&] { PC_RunService(a, "unlinkBad"); }), "");
    EXPECT_EQ(pc_FaultCount, faults + 1);
    EXPECT_NE(ConsoleText().find("subactor not found in parent"), std::string::npos) << ConsoleText();
    EXPECT_EQ(pc_Globals[2], 0u) << "the run ended at the call";
    EXPECT_EQ(A(a)->SUBACTOR, b);
    Call(PCP_UnlinkSubactor, {E(a), E(b)});
    EXPECT_EQ(A(a)->SUBACTOR, -1);
    EXPECT_FALSE(A(b)->FLAGS & AF_SUBACTOR);
    // A free record never goes into a grid.
    A_RemoveActor(c);
    Call(PCP_LinkActor, {E(c)});
    EXPECT_FALSE(A(c)->FLAGS & AF_LINKED);
}

// Adds the server's slot and two player slots to the two plain actors. Each player has an actor at
// x 100 or 200 and a camera 40 above that targets it. P_AddSlot must hand out slots 0, 1 and 2 in
// that order, as the setup then addresses them by number.
class CameraPrimTest : public ActorPrimTest {
protected:
    void SetUp() override {
        ActorPrimTest::SetUp();
        P_AddSlot(5, 0, 1);   // the server's own slot
        p_Players[0].active = 1;
        for (i32 s = 1; s <= 2; s++) {
            P_AddSlot(10 + s, 0, 0);
            PlayerSlot& p = p_Players[s];
            p.active = 1;
            const i32 pa = A_SpawnActor(100.0f * s, 0, 0, 0, 0, 0), cam = A_SpawnActor(100.0f * s, 0, 40, 0, 0, 0);
            A(pa)->FLAGS |= AF_PLAYER;
            // ~s is -s - 1, so slot 1 is stored as -2 and cannot be mistaken for an actor index.
            A(pa)->owner = ~s;
            A(cam)->FLAGS |= AF_CAMERA;
            A(cam)->TARGET = pa;
            p.actor = A(pa);
            p.camera = A(cam);
        }
    }
};

TEST_F(CameraPrimTest, CamerasOfPlayersAndRetargeting) {
    const i32 cam1 = A_ActorIndex(p_Players[1].camera), cam2 = A_ActorIndex(p_Players[2].camera);
    const i32 pa1 = A_ActorIndex(p_Players[1].actor);
    PrimResult r = CallPrim(PCP_GetCameras, {});
    EXPECT_EQ(r.words, (std::vector<u32>{(u32)cam1, (u32)cam2, 2}));
    EXPECT_EQ(r.tags, (std::vector<u32>{PCV_ACTOR, PCV_ACTOR, PCV_INT}));
    EXPECT_EQ(Call(PCP_GetPlayersCamera, {E(pa1)}), std::vector<u32>{(u32)cam1});
    EXPECT_EQ(Call(PCP_GetPlayersCamera, {E(a)}), std::vector<u32>{(u32)a}) << "no player's actor";
    EXPECT_EQ(Call(PCP_GetPlayersCamera, {E(-1)}), std::vector<u32>{(u32)-1});

    Place(b, 500, 600, 10);
    Call(PCP_CameraTarget, {E(pa1), E(b)});
    const Actor* c = A(cam1);
    EXPECT_EQ(c->TARGET, b);
    EXPECT_EQ(c->POS[0], 500.0f);
    EXPECT_EQ(c->POS[1], 600.0f);
    // The camera was 40 above its old target at z 0, and 10 + 40 = 50.
    EXPECT_EQ(c->POS[2], 50.0f) << "its height over the old target kept";
    EXPECT_TRUE(c->FLAGS & AF_CHANGED);
    // A target word naming no actor: the camera sits on the new target.
    A(cam1)->TARGET = 9999;
    Call(PCP_CameraTarget, {E(pa1), E(a)});
    EXPECT_EQ(c->POS[2], A(a)->POS[2]);
}

}  // namespace
}  // namespace cinder
