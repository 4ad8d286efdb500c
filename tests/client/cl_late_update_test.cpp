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

}  // namespace
