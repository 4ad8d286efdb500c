// The server frame: the delta encoder, relevance, the update budget, silence and one-shot changes
// reaching every client.
#include <cmath>
#include <cstring>
#include <vector>
#include "client/client.h"
#include "render/render.h"
#include "server_util.h"

namespace {

using svtest::FakeNet;
using svtest::Sent;

// Swaps the global actor pool for a private one and gives A and B empty caches, a camera and a
// fresh time of last contact, so that one SV_Frame call sends each of them what its cache lacks.
// Tests place actors in the pool, run frames 0.02 s apart and decode what was sent to a node.
class FrameTest : public svtest::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        savedPool = a_ActorPool;
        a_ActorPool = pool.data();
        memset(pool.data(), 0, pool.size() * sizeof(Actor));
        sv_Info.levelState = 1;
        sv_Info.gameMode = 2;   // no limits end the level under the test
        savedFrame = host_FrameTime;
        host_FrameTime = 0.02f;
        host_GameTime = 50;
        for (PlayerSlot* s : {a, b}) {
            SV_AllocClientCaches(s);
            // Zeroed copies mean the client holds nothing yet, so the first frame has something to
            // send for each relevant actor. The caches must be allocated before this.
            memset(s->traceActors, 0, MAX_ACTORS * sizeof(ClientActor));
            memset(s->traceStats, 0, sizeof(StatusInfo));
            s->gotCommand = 1;
            s->lastHeard = host_GameTime;
            // The lowest height the client's view shows; this far down, height rules nothing out
            // until a test raises it.
            s->farZ = -1e30f;
        }
        // Each client looks along +x from its camera at the origin.
        for (i32 k = 0; k < 2; k++) {
            Actor& cam = pool[500 + k];
            cam.FLAGS = AF_INUSE | AF_CAMERA;
            cam.RAD = cam.HEIGHT = cam.RHEIGHT = 1;
            cam.hScale = cam.vScale = 1;
        }
        a->camera = &pool[500];
        b->camera = &pool[501];
    }
    void TearDown() override {
        SV_FreeClientCaches(a);
        SV_FreeClientCaches(b);
        // The cameras point into this fixture's pool, which ends with it, while the slots live on.
        a->camera = b->camera = nullptr;
        a_ActorPool = savedPool;
        host_FrameTime = savedFrame;
        ServerFixture::TearDown();
    }
    // Assigns FLAGS afresh but leaves POS[2], velocity and angles as they are, so a test that uses
    // an entry twice must reset those itself.
    Actor& Thing(i32 i, f32 x, f32 y) {
        Actor& t = pool[i];
        t.FLAGS = AF_INUSE;
        t.POS[0] = x;
        t.POS[1] = y;
        t.RAD = 10;
        t.HEIGHT = 20;
        t.RHEIGHT = 1;
        t.hScale = t.vScale = 1;
        return t;
    }
    // The update records the server sent one node, decoded.
    std::vector<UpdateRecord> Updates(u32 node) {
        std::vector<UpdateRecord> out;
        for (const Sent& s : SentTo(node)) {
            if (s.type != MSG_UPDATE) continue;
            std::vector<u8> body = s.body;
            MsgBuffer buf{body.data(), 0, (i32)body.size(), (i32)body.size(), 0, 0};
            // The message opens with a signed 16-bit count, followed by that many records. The
            // tick after them is left unread here; Ticks reads it.
            i32 n = (i16)MSG_RS(&buf);
            for (i32 k = 0; k < n; k++) {
                UpdateRecord r{};
                EXPECT_TRUE(MSG_ReadUpdateRecord(&buf, &r));
                out.push_back(r);
            }
        }
        return out;
    }
    // The result points into v, so the vector must be kept in a variable while the record is used;
    // on a temporary, only compare the result with nullptr.
    static const UpdateRecord* Find(const std::vector<UpdateRecord>& v, u32 actor) {
        for (const auto& r : v)
            if (r.actor == actor) return &r;
        return nullptr;
    }
    ClientActor& Trace(PlayerSlot* s, i32 i) { return ((ClientActor*)s->traceActors)[i]; }

    std::vector<Actor> pool = std::vector<Actor>(MAX_ACTORS);
    Actor* savedPool = nullptr;
    f32 savedFrame = 0;
};

TEST_F(FrameTest, EncoderSendsEachChangedFieldOnItsRow) {
    struct Row {
        const char* what;
        void (*change)(Actor&);
        u32 mask;
        bool reliable;
    } rows[] = {
        {"flags", [](Actor& x) { x.FLAGS |= AF_SOLID; }, UB_FLAGS, true},
        {"origin past the tolerance", [](Actor& x) { x.POS[0] += 0.75f; }, UB_ORIGIN, false},
        {"origin within the tolerance", [](Actor& x) { x.POS[1] += 0.25f; }, 0, false},
        {"velocity x", [](Actor& x) { x.VEL[0] = 3; }, UB_VELXY, false},
        {"thrust y", [](Actor& x) { x.thrustWorld[1] = 2; }, UB_VELXY, false},
        {"velocity z", [](Actor& x) { x.VEL[2] = -1; }, UB_VELZ, false},
        {"roll", [](Actor& x) { x.ORI2 = 0.5f; }, UB_ANGLE2, false},
        {"pitch", [](Actor& x) { x.ORI1 = 0.5f; }, UB_ANGLE1, false},
        {"yaw", [](Actor& x) { x.ORI0 = 0.5f; }, UB_ANGLE0, false},
        {"state", [](Actor& x) { x.STATE = 0x10005; }, UB_STATE, false},
        {"radius", [](Actor& x) { x.RAD = 11; }, UB_SIZE, true},
        {"render height", [](Actor& x) { x.RHEIGHT = 0.5f; }, UB_RHEIGHT, true},
        {"scale", [](Actor& x) { x.vScale = 2; }, UB_SCALE, true},
        {"sprite type", [](Actor& x) { x.SPRITETYPE = 0x102; }, UB_SPRITETYPE, true},
        {"translation", [](Actor& x) { x.TRANS = 3; }, UB_TRANS, true},
        {"light radius", [](Actor& x) { x.LIGHTRAD = 40; }, UB_LIGHTRAD, true},
        {"light intensity", [](Actor& x) { x.LIGHTINT = 7; }, UB_LIGHTINT, true},
        {"effect 3", [](Actor& x) { x.fx[3] = 1; }, UB_FX3, true},
    };
    // With half a unit allowed, the 0.75 move is sent and the 0.25 move is not. That 0.25 stays
    // missing from the copy and stays within the tolerance for the rows after it.
    sv_positiondeviation.value = 0.5f;
    Actor& t = Thing(3, 100, 0);
    ClientActor c{};
    u32 mask = 0;
    MSG_Clear(&msg_General);
    // Without this first call the first row's mask would also carry the radius, height and scales,
    // which differ from the zeroed copy.
    SV_EncodeActorDelta(&t, &c, &msg_General, &mask);   // the copy starts from zero
    for (const Row& r : rows) {
        // The changes pile up on one actor. Each row still sees its own bits alone, because the
        // encoder writes what it sent into the copy.
        r.change(t);
        MSG_Clear(&msg_General);
        bool reliable = SV_EncodeActorDelta(&t, &c, &msg_General, &mask);
        EXPECT_EQ(mask, r.mask) << r.what;
        if (mask) {
            EXPECT_EQ(reliable, r.reliable) << r.what;
        }
        MSG_Clear(&msg_General);
        SV_EncodeActorDelta(&t, &c, &msg_General, &mask);
        EXPECT_EQ(mask, 0u) << r.what << ": the copy holds what was sent";
    }
    // The state is kept beyond 16 bits, while of the sprite type 0x102 the copy holds the low
    // byte, 2.
    EXPECT_EQ(c.state, 0x10005);
    EXPECT_EQ(c.spriteType, 2);
    sv_positiondeviation.value = 0;
}

TEST_F(FrameTest, OnlyTheOwnCameraAndWhatIsInViewIsSent) {
    Thing(1, 100, 0);
    a->farZ = 1000;   // A's view shows nothing below this height: only its own camera goes
    SV_Frame();
    auto ua = Updates(PEER_A);
    // A's camera stands at height 0, below the limit of 1000, and is sent all the same: the height
    // rule does not hold back the client's own camera.
    EXPECT_NE(Find(ua, 500), nullptr);
    EXPECT_EQ(Find(ua, 501), nullptr) << "another client's camera";
    EXPECT_EQ(Find(ua, 1), nullptr);
    auto ub = Updates(PEER_B);
    EXPECT_NE(Find(ub, 501), nullptr);
    EXPECT_EQ(Find(ub, 500), nullptr);
    EXPECT_NE(Find(ub, 1), nullptr);
}

TEST_F(FrameTest, ATeleportAndATextureChangeReachBothClients) {
    Actor& t = Thing(1, 100, 0);
    Actor& door = Thing(2, 120, 0);
    door.FLAGS |= AF_POLYOBJ;
    door.hScale = door.vScale = 0;
    SV_Frame();
    FakeNet::sent.clear();
    b->lastHeard = host_GameTime - 6;   // B's tick is skipped this time
    t.FLAGS |= AF_CHANGED;
    door.hScale = 4;
    door.vScale = 9;
    host_GameTime += 0.02f;
    SV_Frame();
    // The frame clears the one-shot flag on the actor although B got no tick, its 6 s of silence
    // being over the limit of 5 s. The change has to be remembered for B, or it would be lost.
    EXPECT_EQ(t.FLAGS & AF_CHANGED, 0u);
    auto ua = Updates(PEER_A);
    ASSERT_NE(Find(ua, 1), nullptr);
    EXPECT_TRUE(Find(ua, 1)->flags & AF_CHANGED);
    ASSERT_NE(Find(ua, 2), nullptr);
    EXPECT_EQ(Find(ua, 2)->hScale, 4);
    EXPECT_TRUE(Updates(PEER_B).empty());
    FakeNet::sent.clear();
    b->lastHeard = host_GameTime;
    host_GameTime += 0.02f;
    SV_Frame();
    EXPECT_EQ(Find(Updates(PEER_A), 1), nullptr) << "A has both already";
    auto ub = Updates(PEER_B);
    ASSERT_NE(Find(ub, 1), nullptr);
    EXPECT_TRUE(Find(ub, 1)->flags & AF_CHANGED);
    ASSERT_NE(Find(ub, 2), nullptr);
    EXPECT_EQ(Find(ub, 2)->hScale, 4);
    EXPECT_EQ(Find(ub, 2)->vScale, 9);
    // B was sent 4, yet its copy reads 0: for this polyobject the value is not kept as sent,
    // unlike the scale of the actor in the encoder test.
    EXPECT_EQ(Trace(b, 2).hscale, 0);
}

// The tick after the records of each update stream sent to the node.
static std::vector<u32> Ticks(const std::vector<Sent>& sent) {
    std::vector<u32> out;
    for (const Sent& s : sent) {
        if (s.type != MSG_UPDATE) continue;
        std::vector<u8> body = s.body;
        MsgBuffer buf{body.data(), 0, (i32)body.size(), (i32)body.size(), 0, 0};
        i32 n = (i16)MSG_RS(&buf);
        UpdateRecord r;
        for (i32 k = 0; k < n; k++) MSG_ReadUpdateRecord(&buf, &r);
        // Four bytes left after the records are the tick. Anything else gives 0, which the
        // rising-order check rejects unless it comes first.
        out.push_back(buf.size == 4 ? MSG_RL(&buf) : 0);
    }
    return out;
}

TEST_F(FrameTest, AnActorAtRestHasItsWholeMotionSentAgainSoon) {
    constexpr u32 MOTION = UB_ORIGIN | UB_VELXY | UB_VELZ | UB_ANGLE0 | UB_ANGLE1 | UB_ANGLE2 | UB_STATE;
    SV_ResetRefresh(a);
    Thing(3, 100, 0);
    SV_Frame();
    FakeNet::sent.clear();
    std::vector<u32> ticks;
    i32 refreshes = 0;
    for (i32 frame = 0; frame < 25; frame++) {   // half a second, nothing changing
        host_GameTime += 0.02f;
        a->lastHeard = b->lastHeard = host_GameTime;
        SV_Frame();
        for (u32 t : Ticks(SentTo(PEER_A))) ticks.push_back(t);
        const std::vector<UpdateRecord> records = Updates(PEER_A);
        if (const UpdateRecord* r = Find(records, 3)) {
            // Nothing changed, so a record here is a repeat, and it must carry all the motion
            // fields: the client may have lost any of them.
            EXPECT_EQ(r->mask & MOTION, MOTION) << "frame " << frame;
            EXPECT_EQ(r->origin[0], 100);
            refreshes++;
        }
        FakeNet::sent.clear();
    }
    EXPECT_GE(refreshes, 1) << "a lost motion's end is mended within the interval";
    EXPECT_LE(refreshes, 2);
    for (size_t k = 1; k < ticks.size(); k++) EXPECT_LT(ticks[k - 1], ticks[k]) << "the ticks rise";
    EXPECT_FALSE(ticks.empty());
}

// A copy that leaves the view is not updated any more, so it must stand where the actor is: the
// next tick brings it to rest there once, reliably when that stops it (an actor that leaves mid-jump
// and goes on moving), and when the actor has stood 0.4 s somewhere else out of the view, its copy
// is moved there.
TEST_F(FrameTest, AnActorThatLeavesTheViewIsPutToRestWhereItIs) {
    constexpr u32 MOTION = UB_ORIGIN | UB_VELXY | UB_VELZ | UB_ANGLE0 | UB_ANGLE1 | UB_ANGLE2 | UB_STATE;
    struct Sending {
        f32 after;   // seconds after it left
        i32 z;
        bool reliable;
    };
    struct Case {
        const char* what;
        f32 away[3];   // its velocity out of the view, for half a second
        // The rows follow from the numbers. In its first 0.02 s away the jumper rises 566 * 0.02 =
        // 11.3, so its copy is put to rest at about -2000 + 11. It rises for 25 frames, 283 in
        // all, stops at 0.5 s, and after 0.4 s of standing the copy is moved to -2000 + 283, near
        // 0.92 s. The standing actor does not move again, so one unreliable record is enough.
        std::vector<Sending> sent;
    } cases[] = {
        {"standing", {0, 0, 0}, {{0.02f, -2000, false}}},
        {"mid-jump", {50, 0, 566}, {{0.02f, -2000 + 11, true}, {0.92f, -2000 + 283, true}}},
    };
    a->farZ = -1000;   // the view shows nothing below
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SV_ResetRefresh(a);
        // Both cases use entry 3, so the refresh state and the copy of the previous case are
        // wiped; otherwise the second would start with the actor already known.
        memset(&Trace(a, 3), 0, sizeof(ClientActor));
        Actor& t = Thing(3, 100, 0);
        t.POS[2] = 0;
        t.VEL[0] = 50;
        for (i32 frame = 0; frame < 5; frame++) {
            t.POS[0] += 1;
            host_GameTime += 0.02f;
            a->lastHeard = b->lastHeard = host_GameTime;
            SV_Frame();
        }
        t.POS[2] = -2000;   // out of the view
        memcpy(t.VEL, c.away, sizeof(t.VEL));
        host_GameTime += 0.02f;
        // The copy still stands in view when this frame starts, so the move to -2000 is sent.
        // After it the copy too is out of view, which is what the relevance check below tests.
        SV_Frame();
        const f32 left = host_GameTime;
        ASSERT_NE(Find(Updates(PEER_A), 3), nullptr) << "the move out of the view is sent";
        ASSERT_FALSE(SV_ActorRelevant(&Trace(a, 3), a));
        FakeNet::sent.clear();
        std::vector<Sending> sent;
        for (i32 frame = 0; frame < 75; frame++) {   // a second and a half
            host_GameTime += 0.02f;
            a->lastHeard = b->lastHeard = host_GameTime;
            // The small margin keeps rounding in the summed times from ending the motion a frame
            // early, so exactly 25 moves are made.
            if (host_GameTime - left > 0.5f + 1e-3f) memset(t.VEL, 0, sizeof(t.VEL));
            for (i32 k = 0; k < 3; k++) t.POS[k] += t.VEL[k] * 0.02f;
            SV_Frame();
            const std::vector<UpdateRecord> records = Updates(PEER_A);
            if (const UpdateRecord* r = Find(records, 3)) {
                EXPECT_EQ(r->mask & MOTION, MOTION);
                EXPECT_EQ(r->origin[2], SV_Round16(t.POS[2]));
                // The actor may still be rising at 566; the record says 0, so that the client's
                // copy stays where it is put.
                EXPECT_EQ(r->velocity[0], 0);
                EXPECT_EQ(r->velocity[2], 0);
                bool reliable = false;
                // Reliability belongs to the datagram, not to the decoded record, so a reliable
                // datagram to A in this frame, told by its first byte, counts.
                for (const auto& d : FakeNet::sent) reliable |= d.to == PEER_A && d.bytes[0] == NF_RELIABLE;
                sent.push_back({host_GameTime - left, r->origin[2], reliable});
            }
            FakeNet::sent.clear();
            const ClientActor& copy = Trace(a, 3);
            EXPECT_EQ(copy.velocity[2], 0) << "the copy never goes on climbing";
        }
        ASSERT_EQ(sent.size(), c.sent.size());
        for (size_t k = 0; k < sent.size(); k++) {
            EXPECT_NEAR(sent[k].after, c.sent[k].after, 0.03f) << k;
            EXPECT_NEAR(sent[k].z, c.sent[k].z, 2) << k;
            EXPECT_EQ(sent[k].reliable, c.sent[k].reliable) << k;
        }
    }
}

TEST_F(FrameTest, ATinyBudgetStillSendsOneRecord) {
    for (i32 i = 0; i < 20; i++) Thing(i, 100 + i, 0);
    // However small the budget, one record goes out in the tick, so updates cannot stall
    // altogether. B keeps its own budget and gets the 20 actors and its camera, 21 records.
    a->bandwidth = 1;
    SV_Frame();
    EXPECT_EQ(Updates(PEER_A).size(), 1u);
    EXPECT_GT(Updates(PEER_B).size(), 20u);
}

TEST_F(FrameTest, StreamsStayBelowTheMessageSize) {
    for (i32 i = 0; i < 400; i++) {
        Actor& t = Thing(i, 100 + i, 0);
        t.VEL[0] = 1;
        t.LIGHTRAD = 1;
    }
    SV_Frame();
    for (const auto& d : FakeNet::sent) EXPECT_LE((i32)d.bytes.size(), NET_MaxMessageSize() - 10);
    size_t first = Updates(PEER_A).size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 400u);
    FakeNet::sent.clear();
    host_GameTime += 0.02f;
    SV_Frame();
    EXPECT_GT(Updates(PEER_A).size(), 0u) << "the rest go out in later ticks";
}

TEST_F(FrameTest, SilenceHoldsUpdatesThenKicksAfter180Seconds) {
    // Both limits are exclusive: 5 s still gets updates and 180 s is not yet a kick, while half a
    // second more crosses either. The kick comes last, as it leaves the slot inactive.
    struct {
        f32 silence;
        bool updates, kicked;
    } cases[] = {{5, true, false}, {5.5f, false, false}, {180, false, false}, {180.5f, false, true}};
    for (const auto& c : cases) {
        FakeNet::sent.clear();
        // With the copies wiped there is something to send in each round, so an empty result means
        // updates were held back, not that nothing had changed.
        memset(a->traceActors, 0, MAX_ACTORS * sizeof(ClientActor));
        a->lastHeard = host_GameTime - c.silence;
        SV_Frame();
        auto sent = SentTo(PEER_A);
        bool kick = !sent.empty() && sent[0].type == MSG_KICK && sent[0].Text() == "CCU Timeout";
        EXPECT_EQ(kick, c.kicked) << c.silence;
        EXPECT_EQ(!Updates(PEER_A).empty(), c.updates) << c.silence;
        EXPECT_EQ(a->active != 0, !c.kicked) << c.silence;
        host_GameTime += 0.02f;
    }
}

TEST_F(FrameTest, ShowUpdatesTwoOrThreeMarksEachTraceActorOverItsHead) {
    Actor& t = Thing(7, 10, 20);
    t.POS[2] = 30;
    t.HEIGHT = 40;
    SV_Frame();   // both clients now hold it
    host_GameTime += 0.02f;
    const f32 saved = cl_showupdates.value;
    // 0 and 1 draw nothing; 2 and 3 draw one marker for each client that holds the actor, hence
    // two.
    for (i32 value : {0, 1, 2, 3}) {
        RV_InitParticles();
        cl_showupdates.value = (f32)value;
        SV_Frame();
        i32 markers = 0;
        for (i32 p = rv_ActiveParticles, n = 0; p >= 0 && n < RV_MAXPARTICLES; p = rv_Particles[p].next, n++) {
            const Particle& q = rv_Particles[p];
            // The marker sits at the top of the actor: 30 + 40 = 70.
            if (q.type == PE_MARKER && q.origin[0] == 10 && q.origin[1] == 20 && q.origin[2] == 70) markers++;
        }
        EXPECT_EQ(markers, value >= 2 ? 2 : 0) << value;
        host_GameTime += 0.02f;
    }
    cl_showupdates.value = saved;
}

TEST_F(FrameTest, ASlotWithoutCameraGetsNoTick) {
    Thing(1, 100, 0);
    a->camera = nullptr;
    // The log must be listening before the frame runs. The missing camera costs A its tick and
    // leaves B's alone.
    nettest::DebugLog log;
    SV_Frame();
    EXPECT_NE(log.Take().find("no camera"), std::string::npos);
    EXPECT_TRUE(Updates(PEER_A).empty());
    EXPECT_FALSE(Updates(PEER_B).empty());
}

}  // namespace

namespace {

// Decodes MSG_STATINFO much as Updates does MSG_UPDATE, except that a message holds a single
// status and no count.
class StatInfoTest : public FrameTest {
protected:
    std::vector<StatInfoMsg> Stats(u32 node) {
        std::vector<StatInfoMsg> out;
        for (const Sent& s : SentTo(node)) {
            if (s.type != MSG_STATINFO) continue;
            std::vector<u8> body = s.body;
            MsgBuffer buf{body.data(), 0, (i32)body.size(), (i32)body.size(), 0, 0};
            StatInfoMsg m{};
            EXPECT_TRUE(MSG_ReadStatInfo(&buf, &m));
            out.push_back(m);
        }
        return out;
    }
};

TEST_F(StatInfoTest, ChangedStatusGoesOnceAndAChainStopsAt25) {
    Actor& player = Thing(10, 100, 0);
    player.HEALTH = 80;
    a->actor = &player;
    for (i32 i = 20; i < 60; i++) {
        pool[i].FLAGS = AF_INUSE;
        pool[i].itemChain = i + 1;   // index of the next
        pool[i].script10[12] = i;    // id
    }
    pool[59].itemChain = 20;         // back to the first: a circular chain
    player.itemChain = 20;
    player.curItem = 22;
    SV_Frame();
    auto stats = Stats(PEER_A);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].health, 80);
    EXPECT_EQ(stats[0].items.count, STATUS_MAXLIST);
    // current is a place in the list, not an actor index: 22 is the third item from 20, so 2. The
    // 25th and last entry is 20 + 24 = 44.
    EXPECT_EQ(stats[0].items.current, 2);
    EXPECT_EQ(stats[0].items.id[24], 44);
    EXPECT_TRUE(Stats(PEER_B).empty()) << "B has no player actor";
    FakeNet::sent.clear();
    host_GameTime += 0.02f;
    SV_Frame();
    EXPECT_TRUE(Stats(PEER_A).empty()) << "nothing changed";
    a->actor = nullptr;
}

TEST_F(StatInfoTest, ListsFollowActorIndicesToMinusOne) {
    Actor& player = Thing(5, 100, 0);
    a->actor = &player;
    // Items 0 -> 11 -> 12 through itemChain, the current one 11; weapons 30 -> 31 through
    // weaponChain, the current one not in the chain. Each member's other link stays -1.
    const struct {
        i32 index, next, id, value;
        bool weapon;
    } links[] = {{0, 11, 0x1, 7, false},   {11, 12, 0x2, 8, false}, {12, -1, 0x4, 9, false},
                 {30, 31, 0x10, 1, true}, {31, -1, 0x20, 2, true}};
    for (const auto& l : links) {
        pool[l.index].FLAGS = AF_INUSE;
        // The unused link is set to -1 explicitly: the zero left by the fixture would be a link to
        // actor 0.
        pool[l.index].itemChain = l.weapon ? -1 : l.next;
        pool[l.index].weaponChain = l.weapon ? l.next : -1;
        pool[l.index].script10[12] = l.id;
        pool[l.index].script10[1] = l.value;
    }
    // Index 0 starts the item chain, so a walk that took 0 for the end would list nothing.
    player.itemChain = 0;
    player.curItem = 11;
    player.weaponChain = 30;
    player.curWeapon = 40;
    SV_Frame();
    auto stats = Stats(PEER_A);
    ASSERT_EQ(stats.size(), 1u);
    const StatList& items = stats[0].items;
    ASSERT_EQ(items.count, 3);
    EXPECT_EQ(items.current, 1);
    for (i32 k = 0; k < 3; k++) {
        EXPECT_EQ(items.id[k], links[k].id) << k;
        EXPECT_EQ(items.value[k], links[k].value) << k;
    }
    const StatList& weapons = stats[0].weapons;
    ASSERT_EQ(weapons.count, 2);
    EXPECT_EQ(weapons.current, 255) << "the current weapon is not in the chain";
    EXPECT_EQ(weapons.id[0], 0x10);
    EXPECT_EQ(weapons.id[1], 0x20);
    a->actor = nullptr;
}

}  // namespace

namespace {

TEST_F(FrameTest, TravelGoesOutOnlyForAPlayersActor) {
    Actor& stranger = Thing(5, 0, 0);
    Actor& player = Thing(6, 0, 0);
    b->actor = &player;
    const u32 rows[3] = {0x104, 7, 2};
    nettest::DebugLog log;
    // An actor that belongs to no player is logged and dropped: nothing is sent and the level
    // state stays 1.
    SV_SendMultiTransition(&stranger, 3, rows);
    EXPECT_NE(log.Take().find("no player's"), std::string::npos);
    EXPECT_TRUE(SentTo(PEER_A).empty());
    EXPECT_EQ(sv_Info.levelState, 1);
    SV_SendMultiTransition(&player, 3, rows);
    auto sent = SentTo(PEER_A);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MSG_MULTITRANSITION);
    // B's node number in four bytes, low byte first, then the count 3 and one byte per row, so
    // 0x104 arrives as 4. A is told although the travelling player is B's.
    std::vector<u8> expected{(u8)PEER_B, (u8)(PEER_B >> 8), 0, 0, 3, 4, 7, 2};
    EXPECT_EQ(sent[0].body, expected);
    EXPECT_EQ(sv_Info.levelState, 3);
    b->actor = nullptr;
}

}  // namespace
