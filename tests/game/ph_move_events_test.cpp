// Collision events turned into actor messages: every type with its exact parameters, in push order.
#include <bit>
#include <cstring>
#include "core/mathlib.h"
#include "ph_move_util.h"

namespace cinder {
namespace {

// The tests push hand-made collision events straight onto ph_Events and check the messages
// SendCollisionMessages posts from them, so no map or movement is needed. The fixture puts its own
// actor array in place of a_ActorPool and starts each test with no events or messages waiting.
// Push builds an event, Messages drains what an actor has received, and B gives a float's bits,
// because parameters are compared as raw words. Events lacking their actor or face, or of an
// unknown type, must end in a fatal error.
class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallFatalHook();
        StartCore(16);
        saved = a_ActorPool;
        pool.assign(MAX_ACTORS, Actor{});
        a_ActorPool = pool.data();
        // Gives each actor a script, without which it would receive no messages.
        for (Actor& a : pool) a.scriptOffset = 1;
        StartPhysics();
        PC_ClearMessages();
        PH_ClearCollisionEvents();
        plane = MapPlane{{0, 0, 1}, -5, 0, 0};
        face = MapFace{};
        face.plane = &plane;
    }
    void TearDown() override {
        // Events hold pointers into pool, which is destroyed with the fixture, so none may stay on
        // the shared stack.
        PH_ClearCollisionEvents();
        a_ActorPool = saved;
    }
    static void Push(u32 type, Actor* other, MapFace* f, const f32 n[3], u32 extra = 0, const u32* user = nullptr) {
        PH_CollisionEvent e{};
        e.type = type;
        e.other = other;
        e.face = f;
        // n is only a pointer here, so the size must come from the destination array.
        memcpy(e.plane.normal, n, sizeof(e.plane.normal));
        e.extra = extra;
        if (user) memcpy(e.user, user, sizeof(e.user));
        FixedStack_Push(&ph_Events, &e);
    }
    static std::vector<Msg> Messages(Actor* a) {
        std::vector<Msg> out;
        // Message number 0 marks the end. Reading consumes the messages, so a later call returns
        // only newer ones.
        for (PC_Message* m = PC_NextMessage(a); m->msg != 0; m = PC_NextMessage(a))
            out.push_back(Msg{m->msg, {m->p[0], m->p[1], m->p[2], m->p[3]}});
        return out;
    }
    static u32 B(f32 v) { return std::bit_cast<u32>(v); }
    std::vector<Actor> pool;
    Actor* saved = nullptr;
    MapPlane plane;
    MapFace face;
};

TEST_F(EventTest, EveryTypeBecomesItsMessages) {
    Actor* mover = &pool[3];
    Actor* other = &pool[7];
    face.flags = 0x2000001;
    const f32 px[3] = {1, 0, 0}, up[3] = {0, 0, 1}, wall[3] = {0, -1, 0};
    const u32 user[4] = {B(10), B(20), B(30), B(4.0f)};
    Push(PHC_ACTOR, other, nullptr, px);
    // The angle must come from the event's normal: (0, -1, 0) gives -pi/2, while the face's own
    // plane points up.
    Push(PHC_ARCH, nullptr, &face, wall);
    Push(PHC_FLOOR, nullptr, nullptr, up, 0x2000000);
    Push(PHC_ONACTOR, other, nullptr, up, 0x2000001);
    Push(PHC_USER, nullptr, nullptr, up, 0, user);
    const f32 vel[3] = {5, 6, -70};
    SendCollisionMessages(mover, vel);
    std::vector<Msg> mine = Messages(mover), theirs = Messages(other);
    struct Want {
        u32 msg;
        u32 p[4];
    };
    // Five events give the mover four messages, as PHC_ONACTOR tells only the actor stood on.
    // Actor numbers are pool positions sent as floats, so pool[7] arrives as 7.0.
    const Want wantMine[] = {
        {AMSG_HITACTOR, {B(0), B(7), B(0), B(1.0f)}},
        {AMSG_HITFACE, {0x2000001, B(-M_PI_F / 2), B(0), B(-1.0f)}},   // the flags word bit for bit
        {AMSG_LANDED, {B(-70), B(33554432.0f), B(0), B(1)}},
        {AMSG_USEREVENT, {user[0], user[1], user[2], user[3]}},
    };
    // 0x2000001 is 33554433, but floats of that size are 4 apart, so it arrives as 33554432.
    const Want wantTheirs[] = {
        {AMSG_HITACTOR, {B(0), B(3), B(-M_PI_F), B(0.0f)}},   // pi wrapped at exactly pi
        {AMSG_STOODON, {B(33554432.0f), B(3), B(-1.0f), B(-1.0f)}},   // 24 significant bits
    };
    // Stops here on a wrong count, before the loops can index past the expected arrays.
    ASSERT_EQ(mine.size(), 4u);
    ASSERT_EQ(theirs.size(), 2u);
    for (size_t i = 0; i < mine.size(); i++) {
        EXPECT_EQ(mine[i].msg, wantMine[i].msg) << i;
        for (i32 k = 0; k < 4; k++) EXPECT_EQ(mine[i].p[k], wantMine[i].p[k]) << i << " p" << k + 1;
    }
    for (size_t i = 0; i < theirs.size(); i++) {
        EXPECT_EQ(theirs[i].msg, wantTheirs[i].msg) << i;
        for (i32 k = 0; k < 4; k++) EXPECT_EQ(theirs[i].p[k], wantTheirs[i].p[k]) << i << " p" << k + 1;
    }
    // The stack is left as it was; an empty one posts nothing.
    EXPECT_EQ(FixedStack_Count(&ph_Events), 5u);
    PH_ClearCollisionEvents();
    SendCollisionMessages(mover, vel);
    EXPECT_TRUE(Messages(mover).empty());
}

TEST_F(EventTest, EventsWithoutWhatTheyNameAreFatal) {
    const f32 up[3] = {0, 0, 1};
    const f32 vel[3] = {0, 0, 0};
    struct Case {
        u32 type;
        const char* text;
    } cases[] = {
        {PHC_ACTOR, "SendCollisionMessages: PHC_ACTOR - NULL Actor!\n"},
        {PHC_ARCH, "SendCollisionMessages: PHC_ARCH - NULL Face!\n"},
        {PHC_ONACTOR, "SendCollisionMessages: PHC_ONACTOR - NULL Actor!\n"},
        {9, "SendCollisionMessages: Invalid event type\n"},
    };
    for (const Case& c : cases) {
        // Drops the previous case's event, which would otherwise raise its own error again first.
        PH_ClearCollisionEvents();
        Push(c.type, nullptr, nullptr, up);
        EXPECT_EQ(FatalMessage([&] { SendCollisionMessages(&pool[1], vel); }), c.text);
    }
}

}  // namespace
}  // namespace cinder
