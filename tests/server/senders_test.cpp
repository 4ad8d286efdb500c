// Event senders: a particle effect reaches the clients whose view it may touch, in whole units.
#include <cstring>
#include "render/render.h"
#include "server_util.h"

namespace {

using svtest::FakeNet;
using svtest::Sent;

// Sends particle effects with SV_SendParticle and checks both who receives them and what the bytes
// hold. The two remote players stand at the origin and look opposite ways along x, so an effect's
// x decides which of them may see it. Decode runs the message through the MSG_Read functions, so
// sender and reader are tested against each other.
class ParticleTest : public svtest::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        Look(a, 1);    // a looks along +x from the origin
        Look(b, -1);   // b along -x
        Look(own, 1);
    }
    // Gives the slot's planes one and the same normal along x, so y and z play no part in these
    // tests.
    static void Look(PlayerSlot* s, f32 dir) {
        s->farZ = -1e30f;
        for (ViewPlane& v : s->view) v = {{dir, 0, 0}, 0, {0, 0}};
    }
    ParticleMsg Decode(const Sent& m, i32 argKind, i32* rest) {
        std::vector<u8> body = m.body;
        MsgBuffer buf{body.data(), 0, (i32)body.size(), (i32)body.size(), 0, 0};
        ParticleMsg p{};
        // The head must be read before the arguments, which follow it in the body. What is left in
        // the buffer afterwards goes to rest, and 0 there means that no byte was left unread.
        EXPECT_TRUE(MSG_ReadParticleHead(&buf, &p));
        EXPECT_TRUE(MSG_ReadParticleArgs(&buf, &p, argKind));
        *rest = buf.size;
        return p;
    }
};

TEST_F(ParticleTest, TheMessageCarriesTheEffectInWholeUnits) {
    struct Case {
        const char* what;
        i32 type;
        i32 argKind;
        // The head takes 12 bytes. Three rounded components add 2 bytes each, giving 18, and three
        // floats add 4 each, giving 24.
        u32 bodySize;
    } cases[] = {
        {"no vector", PE_SPARK, 0, 12},
        {"a rounded vector", PE_SINGLE, 1, 18},
        {"a float vector", PE_BEAM, 2, 24},
    };
    // Rounding goes to the nearest unit with halves away from zero: 40.6 becomes 41, -10.5 becomes
    // -11 and, in the vector below, 2.5 becomes 3.
    const f32 origin[3] = {40.6f, -10.5f, 1e6f};
    const f32 vec[3] = {2.5f, -3.4f, 0.25f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RV_ParticleEffectArgKind(c.type), c.argKind);
        SV_SendParticle(c.type, origin, 11, 7.5f, vec);
        auto sent = TakeSent(PEER_A);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, MSG_PARTICLE);
        EXPECT_EQ(sent[0].body.size(), c.bodySize);
        i32 rest = -1;
        ParticleMsg p = Decode(sent[0], c.argKind, &rest);
        EXPECT_EQ(rest, 0);
        EXPECT_EQ(p.effect, c.type);
        EXPECT_EQ(p.scheme, 11);
        EXPECT_EQ(p.origin[0], 41);
        EXPECT_EQ(p.origin[1], -11);
        EXPECT_EQ(p.origin[2], 32767);   // saturated, not wrapped
        EXPECT_EQ(p.param, 7.5f);
        if (c.argKind == 1) {
            EXPECT_EQ(p.ivec[0], 3);
            EXPECT_EQ(p.ivec[1], -3);
            EXPECT_EQ(p.ivec[2], 0);
        }
        if (c.argKind == 2) {
            EXPECT_EQ(p.fvec[0], 2.5f);
            EXPECT_EQ(p.fvec[1], -3.4f);
            EXPECT_EQ(p.fvec[2], 0.25f);
        }
    }
}

TEST_F(ParticleTest, OnlyActiveClientsThatMaySeeItAreSent) {
    struct Case {
        const char* what;
        i32 type;
        f32 x;
        bool toA, toB;
    } cases[] = {
        {"spark ahead of a, far behind b", PE_SPARK, 20, true, false},
        {"spark ahead of b", PE_SPARK, -20, false, true},
        {"spark at the edge of b's reach", PE_SPARK, 7, true, true},
        {"fountain is always seen", PE_FOUNTAIN, -1e5f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const f32 origin[3] = {c.x, 0, 0};
        SV_SendParticle(c.type, origin, 0, 0, nullptr);
        // SentTo leaves the send list as it is, so both clients can be examined; TakeSent on the
        // server's node comes last because it empties the list for every node.
        EXPECT_EQ(SentTo(PEER_A).size(), c.toA ? 1u : 0u);
        EXPECT_EQ(SentTo(PEER_B).size(), c.toB ? 1u : 0u);
        EXPECT_TRUE(TakeSent(FakeNet::SERVER).empty());   // the server's own slot is no client
    }
    // A slot that has left is told nothing, however visible the effect.
    b->active = 0;
    const f32 origin[3] = {0, 0, 0};
    SV_SendParticle(PE_FOUNTAIN, origin, 0, 0, nullptr);
    EXPECT_EQ(SentTo(PEER_A).size(), 1u);
    EXPECT_TRUE(TakeSent(PEER_B).empty());
}

TEST_F(ParticleTest, EffectsAndSchemesOutsideTheClientsTablesAreRefused) {
    const f32 origin[3] = {10, 0, 0};
    // 47 and 12 are the first values past the ends, and the sends after the loop use 46 and 11.
    // The fountain is visible from anywhere, so in its cases only the scheme can be the reason for
    // silence.
    struct Case {
        i32 type;
        u8 scheme;
    } cases[] = {{47, 0}, {-1, 0}, {PE_FOUNTAIN, 12}, {PE_FOUNTAIN, 255}};
    for (const Case& c : cases) {
        cinder::ClearConsole();
        SV_SendParticle(c.type, origin, c.scheme, 0, nullptr);
        EXPECT_TRUE(FakeNet::sent.empty()) << c.type << " " << (int)c.scheme;
        EXPECT_NE(cinder::ConsoleText().find("SV_SendParticle: effect"), std::string::npos);
    }
    SV_SendParticle(46, origin, 11, 0, nullptr);   // the last of each table goes out
    EXPECT_EQ(TakeSent(PEER_A).size(), 1u);
}

}  // namespace
