// A real client and a real server in one process over a relay that holds the server's reliable
// records back behind its plain ones and reorders the plain ones: once the faults end, the client's
// records agree with the server's trace copies of them, also for an actor that left the view while a
// reliable record about it was still on its way.
#include <cmath>
#include <set>
#include <string>
#include "client_util.h"
#include "core/common.h"
#include "support/server_world.h"

namespace {

// A driver without guaranteed delivery between the two local nodes. While faults are on, every
// datagram to the client waits 0..30 ms (so plain ones overtake one another), a reliable wrapper
// a further reliableDelay, and with loseFirst the first copy of each reliable wrapper is lost (its
// resend gets through). The clock is the test's own.
struct LateRelay {
    static constexpr u32 SERVER = 300, CLIENT = 400;
    struct Pending {
        f64 due;
        u32 order, from, to;
        std::vector<u8> bytes;
    };
    inline static f64 now = 0;
    inline static bool faults = false, loseFirst = false;
    inline static f64 reliableDelay = 0;
    inline static std::vector<Pending> pending;
    inline static std::set<u32> seen;   // reliable sequences sent to the client once already
    inline static u32 order = 0, random = 1;

    static f64 Clock() { return now; }
    static f64 Jitter() {
        random = random * 1103515245u + 12345u;
        return 0.03 * (f64)((random >> 16) & 0x7fff) / 32768.0;
    }
    static i32 Zero() { return 0; }
    static i32 Max() { return 1024; }
    static i32 Timeout() { return 250; }
    static i32 Send(u32 from, u32 to, const u8* bytes, i32 size, i32) {
        f64 due = now;
        const bool reliable = size >= 5 && bytes[0] == NF_RELIABLE;
        if (faults && to == CLIENT) {
            due += Jitter();
            if (reliable) {
                const u32 seq = (u32)bytes[1] | (u32)bytes[2] << 8 | (u32)bytes[3] << 16 | (u32)bytes[4] << 24;
                if (loseFirst && seen.insert(seq).second) return 1;
                due += reliableDelay;
            }
        }
        pending.push_back({due, order++, from, to, std::vector<u8>(bytes, bytes + size)});
        return 1;
    }
    // The earliest due datagram for the node; with the faults ended, all of them in due order.
    static i32 Receive(u32 node, u32* from, u8* buffer, i32* size) {
        auto best = pending.end();
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->to != node || (faults && it->due > now)) continue;
            if (best == pending.end() || it->due < best->due || (it->due == best->due && it->order < best->order))
                best = it;
        }
        if (best == pending.end() || (i32)best->bytes.size() > *size) return 0;
        *from = best->from;
        *size = (i32)best->bytes.size();
        memcpy(buffer, best->bytes.data(), best->bytes.size());
        pending.erase(best);
        return 1;
    }
    static i32 Open(i32) { return 1; }
    static i32 Create(const char*) { return 1; }
    static i32 Join(i32) { return 1; }
    static i32 CreatePlayer(PlatEvent*, i32 isServer) {
        NET_AddNode(isServer ? SERVER : CLIENT, "", 1, isServer);
        return 1;
    }
    static i32 Destroy(u32) { return 0; }
    inline static NetDriver driver = {Zero, Zero, Send, Receive, Zero, Zero, Max, Timeout, Zero, Open, Zero,
                                      Zero, Create, Join, Zero, CreatePlayer, Destroy, Zero};
};

const char* const kHall = R"(
room 0 0 0 2048 512 256 { floor floortile ceiling ashceil walls stonewall }
actor 1024 256 0 { key actortype startspot key angle 0 }
)";

class LateUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        ASSERT_TRUE(world.LoadSampleScripts()) << cinder::ConsoleText();
        ASSERT_TRUE(world.LoadLevel(kHall)) << cinder::ConsoleText();
        cltest::InitClientOnce();
        saved = {cl_DeadReckon.value, cl_SmoothCorrection.value};
        cl_DeadReckon.value = 3;   // network play: both sides extrapolate
        cl_SmoothCorrection.value = 1;
        LateRelay::pending.clear();
        LateRelay::seen.clear();
        LateRelay::faults = false;
        LateRelay::now = 1000;
        net_Clock = LateRelay::Clock;
        ASSERT_TRUE(NET_AddProtocol("LATE", &LateRelay::driver, nullptr));
        ASSERT_TRUE(cltest::StartLoopbackGame((i32)net_Protocols.count - 1));
    }
    void TearDown() override {
        LateRelay::faults = false;
        cltest::EndLoopbackGame();
        net_Protocols.count--;
        net_Clock = SYS_FloatTime;
        world.Stop();
        cl_DeadReckon.value = saved[0];
        cl_SmoothCorrection.value = saved[1];
    }
    // One host frame; steer sets the server's actors after the actor pass, before the update tick.
    void Frame(const std::function<void()>& steer = {}) {
        LateRelay::now += world.frameTime;
        cltest::PumpLoopback();
        CL_HandleMsgs();
        if (cl_Active) CL_SendMove();
        cltest::PumpLoopback();
        SV_HandleMsgs();
        SV_UpdateCameras();
        world.Step();
        if (steer) steer();
        SV_Frame();
        cltest::PumpLoopback();
        CL_HandleMsgs();
        if (cl_Active) CL_SmoothActors();
    }
    PlayerSlot* Me() { return &p_Players[P_FindConsolePlayer()]; }
    ClientActor* Traces() { return (ClientActor*)Me()->traceActors; }
    // The records in which the client differs from what the server's trace copy says it holds:
    // flags, the velocity as the wire rounds it, and the position it is going to beyond a unit.
    std::string Disagreements() {
        std::string out;
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            const ClientActor& c = cl_Actors[i];
            const ClientActor& t = Traces()[i];
            if (!((c.flags | t.flags) & AF_INUSE)) continue;
            bool same = c.flags == t.flags;
            for (i32 k = 0; k < 3; k++) {
                same = same && c.velocity[k] == (f32)SV_Round16(t.velocity[k]);
                same = same && fabsf(c.origin[k] + cl_ActorExtras[i].smoothError[k] - t.origin[k]) <= 1.0f;
            }
            if (!same) {
                char line[200];
                snprintf(line, sizeof(line), "actor %d: client at (%.1f %.1f %.1f) moving (%.0f %.0f %.0f), trace at "
                         "(%.1f %.1f %.1f) moving (%.0f %.0f %.0f)\n", i, c.origin[0], c.origin[1], c.origin[2],
                         c.velocity[0], c.velocity[1], c.velocity[2], t.origin[0], t.origin[1], t.origin[2],
                         t.velocity[0], t.velocity[1], t.velocity[2]);
                out += line;
            }
        }
        return out;
    }
    cinder::ServerWorld world;
    std::vector<f32> saved;
};

TEST_F(LateUpdateTest, TheClientAgreesWithTheServerWithinASecondOfTheFaultsEnd) {
    struct Case {
        const char* what;
        f64 reliableDelay;
        bool loseFirst;
    } cases[] = {
        {"reliable records held back 60 ms", 0.06, false},
        {"reliable records lost once and resent", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (i32 f = 0; f < 30; f++) Frame();
        ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
        ASSERT_NE(Me()->traceActors, nullptr);
        // An actor ahead of the player, steered by the test: it walks across the view, stops (with a
        // change that makes its record reliable), is nudged, and is then moved out of the view.
        const i32 x = A_SpawnActor(1500, 256, 40, 0, 0, 0);
        Actor& a = a_ActorPool[x];
        f32 pos[3] = {1500, 256, 40}, vel[3] = {0, 0, 0};
        i32 trans = 0;
        auto steer = [&] {
            a.FLAGS = (a.FLAGS & AF_CHANGED) | AF_INUSE;
            a.RAD = 10;
            a.HEIGHT = 20;
            a.RHEIGHT = 1;
            a.TRANS = trans;
            memset(a.thrustWorld, 0, sizeof(a.thrustWorld));
            for (i32 k = 0; k < 3; k++) {
                pos[k] += vel[k] * world.frameTime;
                a.POS[k] = pos[k];
                a.VEL[k] = vel[k];
            }
        };
        for (i32 f = 0; f < 30; f++) Frame(steer);
        ASSERT_TRUE(cl_Actors[x].flags & AF_INUSE) << "the client holds the actor";
        ASSERT_TRUE(SV_ActorRelevant(&Traces()[x], Me())) << "the actor is in view";

        LateRelay::faults = true;
        LateRelay::reliableDelay = c.reliableDelay;
        LateRelay::loseFirst = c.loseFirst;
        vel[1] = 60;
        for (i32 f = 0; f < 30; f++) Frame(steer);
        vel[1] = 0;
        trans = trans ? 0 : 3;
        Frame(steer);   // the stop goes out reliably
        pos[2] += 4;
        Frame(steer);   // a plain record overtakes it
        pos[0] = 40;
        Frame(steer);   // out of the view
        EXPECT_FALSE(SV_ActorRelevant(&Traces()[x], Me())) << "the actor has left the view";
        for (i32 f = 0; f < 30; f++) Frame(steer);
        LateRelay::faults = false;
        for (i32 f = 0; f < 60; f++) Frame(steer);
        EXPECT_EQ(Disagreements(), "");
        A_RemoveActor(x);
        for (i32 f = 0; f < 5; f++) Frame();
    }
}

// A minute of play, with the relay's faults and without: actors walk in and out of the view, jump as
// they leave it, stop out of it and walk on. Once they stand, every record the client holds is
// within a few units of the server's trace copy and of the actor itself, in or out of the view.
TEST_F(LateUpdateTest, AfterAMinuteOfPlayEveryRecordStandsWithItsActor) {
    struct Case {
        u32 seed;
        bool faults;
    } cases[] = {{7, true}, {8, false}, {9, true}, {10, true}};
    for (i32 f = 0; f < 30; f++) Frame();
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    constexpr f32 FLOOR = 40, GRAVITY = 800;
    struct Walker {
        i32 index;
        f32 pos[3], vel[3];
        f32 until;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        u32 random = c.seed;
        auto next = [&](f32 lo, f32 hi) {
            random = random * 1103515245u + 12345u;
            return lo + (hi - lo) * (f32)((random >> 16) & 0x7fff) / 32768.0f;
        };
        std::vector<Walker> walkers;
        for (i32 k = 0; k < 8; k++) {
            Walker w{0, {next(100, 1900), next(60, 450), FLOOR}, {0, 0, 0}, 0};
            w.index = A_SpawnActor(w.pos[0], w.pos[1], w.pos[2], 0, 0, 0);
            ASSERT_GE(w.index, 0);
            walkers.push_back(w);
        }
        bool walking = true;
        f32 clock = 0;
        auto steer = [&] {
            clock += world.frameTime;
            for (Walker& w : walkers) {
                if (walking && clock >= w.until) {   // stand, or walk off, a third of the time with a jump
                    const bool stand = next(0, 1) < 0.35f;
                    w.vel[0] = stand ? 0 : next(-250, 250);
                    w.vel[1] = stand ? 0 : next(-150, 150);
                    if (!stand && next(0, 1) < 0.35f && w.pos[2] == FLOOR) w.vel[2] = 566;
                    w.until = clock + next(0.3f, 2.0f);
                }
                if (!walking) w.vel[0] = w.vel[1] = 0;
                for (i32 k = 0; k < 3; k++) w.pos[k] += w.vel[k] * world.frameTime;
                if (w.pos[2] > FLOOR) w.vel[2] -= GRAVITY * world.frameTime;
                if (w.pos[2] <= FLOOR) w.pos[2] = FLOOR, w.vel[2] = 0;
                for (i32 k = 0; k < 2; k++) {   // the hall's walls turn it back
                    const f32 lo = 60, hi = k ? 450 : 1990;
                    if (w.pos[k] < lo || w.pos[k] > hi) w.pos[k] = w.pos[k] < lo ? lo : hi, w.vel[k] = -w.vel[k];
                }
                Actor& a = a_ActorPool[w.index];
                a.FLAGS = (a.FLAGS & AF_CHANGED) | AF_INUSE;
                a.RAD = 10;
                a.HEIGHT = 20;
                a.RHEIGHT = 1;
                memset(a.thrustWorld, 0, sizeof(a.thrustWorld));
                memcpy(a.POS, w.pos, sizeof(a.POS));
                memcpy(a.VEL, w.vel, sizeof(a.VEL));
            }
        };
        LateRelay::faults = c.faults;
        LateRelay::reliableDelay = 0.06;
        LateRelay::loseFirst = true;
        for (i32 f = 0; f < (i32)(60 / world.frameTime); f++) Frame(steer);
        LateRelay::faults = false;
        walking = false;
        for (i32 f = 0; f < (i32)(2 / world.frameTime); f++) Frame(steer);   // they land and stand

        EXPECT_EQ(Disagreements(), "");
        std::string off;
        i32 held = 0, heldAway = 0;
        for (const Walker& w : walkers) {
            const ClientActor& a = cl_Actors[w.index];
            if (!(a.flags & AF_INUSE)) continue;
            const bool away = !SV_ActorRelevant(&Traces()[w.index], Me());
            held++;
            heldAway += away;
            for (i32 k = 0; k < 3; k++) {
                if (fabsf(a.origin[k] + cl_ActorExtras[w.index].smoothError[k] - w.pos[k]) <= 2 && a.velocity[k] == 0)
                    continue;
                char line[200];
                snprintf(line, sizeof(line), "actor %d (%s): client at (%.1f %.1f %.1f) moving (%.0f %.0f %.0f), actor "
                         "at (%.1f %.1f %.1f)\n", w.index, away ? "out of view" : "in view", a.origin[0], a.origin[1],
                         a.origin[2], a.velocity[0], a.velocity[1], a.velocity[2], w.pos[0], w.pos[1], w.pos[2]);
                off += line;
                break;
            }
        }
        EXPECT_EQ(off, "");
        EXPECT_GE(held, 6);
        EXPECT_GE(heldAway, 1) << "records held of actors out of the view";
        for (const Walker& w : walkers) A_RemoveActor(w.index);
        for (i32 f = 0; f < 30; f++) Frame();
    }
}

}  // namespace
