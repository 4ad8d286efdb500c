// The message catalogue: golden bytes of the layouts and a round trip of every message type.
#include <gtest/gtest.h>
#include <cmath>
#include "net/msg_cat.h"
#include "net_util.h"

using nettest::Bytes;

namespace {

// Writes messages into one buffer with the MSG_Write functions, checks the bytes or the size
// against values worked out by hand, then reads the same buffer back and compares the result with
// what went in. Reading uses the message up: size counts the bytes still unread, so a read that
// took the whole message leaves it at 0. A test that starts another message in the buffer calls
// MSG_Clear first. The closing test is driven by the layout table instead, building sample fields
// from the letters of each layout it finds there.
struct CatTest : ::testing::Test {
    MsgBuffer buf{};
    void SetUp() override {
        nettest::StartNet();
        MSG_Alloc(&buf, 1024);
    }
    void TearDown() override { MM_Free(buf.base); }
    // Bytes after the flags and type bytes.
    std::vector<u8> Fields() { return std::vector<u8>(buf.base + 2, buf.base + buf.size); }
};

TEST_F(CatTest, EmptyMoveCarriesNineFieldBytes) {
    MoveMsg m{};
    m.buttons = 0x101;
    // 1.0f is 0x3F800000, sent low byte first, so it shows as the closing 0, 0, 0x80, 0x3F.
    m.farZ = 1.0f;
    MSG_WriteMove(&buf, &m);
    EXPECT_EQ(Bytes(buf), (std::vector<u8>{0, MSG_MOVE, 1, 1, 0, 0, 0, 0, 0, 0x80, 0x3F}));
    m.playerAngle = 2.0f;
    m.mouseY = -1;
    m.joyY = 3;
    MSG_Clear(&buf);
    MSG_WriteMove(&buf, &m);
    // The three values set above are non-zero and each raises its bit in the flags byte; the first
    // message left them at zero and had flags 0.
    EXPECT_EQ(buf.base[0], MOVE_ANGLE | MOVE_MOUSEY | MOVE_JOYY);
    // Flags and type, the nine bytes of an empty move, then three optional values of four bytes:
    // 23 in all.
    EXPECT_EQ(buf.size, 2 + 9 + 12);
    MSG_RC(&buf);
    EXPECT_EQ(MSG_RC(&buf), MSG_MOVE);
    MoveMsg back;
    // The flags byte can still be read at base[0] after MSG_RC took it, because reading does not
    // move the bytes. MSG_ReadMove needs it to know which optional values follow.
    ASSERT_TRUE(MSG_ReadMove(&buf, buf.base[0], &back));
    // back was not initialised, so this comparison also needs the reader to zero the values that
    // the flags leave out.
    EXPECT_EQ(memcmp(&back, &m, sizeof(m)), 0);
    EXPECT_EQ(buf.size, 0);
}

TEST_F(CatTest, UpdateRecordSizesFollowTheMask) {
    const struct {
        u32 mask;
        i32 fieldBytes;
    } rows[] = {{UB_ORIGIN, 6}, {UB_SCALE, 8}, {UB_FLAGS, 4}, {UB_VELXY | UB_VELZ, 6}, {UB_SKIP, 4}, {0, 0}};
    for (const auto& r : rows) {
        UpdateRecord u{};
        u.mask = r.mask;
        u.actor = 7;
        MSG_Clear(&buf);
        MSG_WriteUpdateRecord(&buf, &u);
        // Eight bytes go to the mask and the actor, four each. UB_ORIGIN makes 8 + 6 = 14, and a
        // mask of 0 leaves the bare 8.
        EXPECT_EQ(buf.size, 8 + r.fieldBytes) << std::hex << r.mask;
    }
}

// The wire order is not the order of the angle index: angle 2 goes before angle 0. The nine mask
// bits add up to 0x0070E1A0, which is A0 E1 70 00 with the low byte first.
TEST_F(CatTest, UpdateFieldsGoInWireOrder) {
    UpdateRecord u{};
    u.mask = UB_ANGLE0 | UB_ANGLE2 | UB_STATE | UB_SPRITETYPE | UB_TRANS | UB_LIGHTRAD | UB_LIGHTINT | UB_FX4 | UB_SKIP;
    u.actor = 0x1FF;
    u.angles[0] = 1.0f;    // 00 00 80 3F
    u.angles[2] = -2.0f;   // 00 00 00 C0
    u.state = -3;
    u.spriteType = 0x11;
    u.translation = 0x22;
    u.lightRadius = 0x33;
    u.lightIntensity = 0x44;
    u.fx[4] = 0.5f;        // 00 00 00 3F
    MSG_WriteUpdateRecord(&buf, &u);
    std::vector<u8> want = {0xA0, 0xE1, 0x70, 0x00, 0xFF, 0x01, 0, 0,   // mask, actor
                            0, 0, 0, 0xC0, 0, 0, 0x80, 0x3F,           // angle 2, angle 0
                            0xFD, 0xFF, 0x11, 0x22,                    // state, sprite type, translation
                            0x33, 0, 0, 0, 0x44, 0, 0, 0,              // light radius, intensity
                            0, 0, 0, 0x3F, 0, 0, 0, 0};                // fx 4, the skipped word
    EXPECT_EQ(Bytes(buf), want);
    UpdateRecord back;
    ASSERT_TRUE(MSG_ReadUpdateRecord(&buf, &back));
    EXPECT_EQ(memcmp(&back, &u, sizeof(u)), 0);
    // 511 came back intact above, so 512 is the first actor number refused.
    u.actor = 512;
    MSG_Clear(&buf);
    MSG_WriteUpdateRecord(&buf, &u);
    EXPECT_FALSE(MSG_ReadUpdateRecord(&buf, &back)) << "an actor outside the pool";
}

TEST_F(CatTest, StatInfoGolden) {
    StatInfoMsg s{};
    s.mask = SIB_ITEMS | SIB_WEAPONS;
    s.items.current = s.weapons.current = 255;
    MSG_WriteStatInfo(&buf, &s);
    // A four byte mask, then two empty lists of two bytes each: the count 0 and the current entry
    // 255.
    EXPECT_EQ(Bytes(buf), (std::vector<u8>{0x18, 0, 0, 0, 0, 0xFF, 0, 0xFF}));
    MSG_Clear(&buf);
    s = StatInfoMsg{};
    s.mask = SIB_ARMOURMASK | SIB_ITEMS | SIB_ASSASSIN | SIB_MATCHTIME | SIB_HEALTH;
    s.health = 5;
    s.matchSeconds = 6;
    s.assassinTarget = -1;
    s.items.count = 1;
    s.items.current = 0;
    s.items.id[0] = 9;
    s.items.value[0] = 2;
    s.armourMask = 0x80;
    MSG_WriteStatInfo(&buf, &s);
    // Fields do not follow their bit order. Items is 0x08, the one bit this mask 0x80C9 shares
    // with 0x18 above, yet match time and assassin target go before it, and at most one of them
    // can be the lower bit 0x01. A list entry takes six bytes, here id 9 in four and value 2 in
    // two.
    EXPECT_EQ(Bytes(buf), (std::vector<u8>{0xC9, 0x80, 0, 0, 5, 0, 6, 0, 0, 0, 0xFF, 0xFF, 1, 0, 9, 0, 0, 0, 2, 0,
                                           0x80, 0, 0, 0}));
}

TEST_F(CatTest, StatInfoRoundTripAndRefusal) {
    StatInfoMsg s{};
    s.mask = 0xFFFF & ~0x0;
    s.health = -4;
    for (i32 i = 0; i < 4; i++) s.armour[i] = (i16)(100 * i);
    s.statusFlags = 2;
    s.matchSeconds = 77;
    for (i32 i = 0; i < 7; i++) s.spare[i] = i;
    s.assassinTarget = 12;
    // 25 entries fill the list; the refusal below uses 26.
    s.items.count = 25;
    s.items.current = 3;
    for (i32 i = 0; i < 25; i++) s.items.id[i] = 1000 + i, s.items.value[i] = (i16)-i;
    s.weapons.count = 2;
    s.weapons.current = 255;
    s.weapons.id[1] = 5;
    s.enemyMask = 0xF0F0;
    s.armourMask = 0x0F;
    MSG_WriteStatInfo(&buf, &s);
    // Left uninitialised on purpose of the comparison: weapons has two entries, so the unused
    // places match only if the reader clears them.
    StatInfoMsg back;
    ASSERT_TRUE(MSG_ReadStatInfo(&buf, &back));
    EXPECT_EQ(memcmp(&back, &s, sizeof(s)), 0);
    EXPECT_EQ(buf.size, 0);
    MSG_Clear(&buf);
    MSG_WL(&buf, SIB_ITEMS);
    MSG_WC(&buf, 26);   // more entries than a list holds
    MSG_WC(&buf, 0);
    EXPECT_FALSE(MSG_ReadStatInfo(&buf, &back));
}

TEST_F(CatTest, WelcomeLengthAndPlayerInfoRoundTrip) {
    PlayerEntry p[2] = {{8335791, 3, 1, 44, "Brask"}, {127001, -2, 0, 0, "Tam"}};
    MSG_WC(&buf, 0);
    MSG_WC(&buf, MSG_WELCOME);
    MSG_WriteWelcome(&buf, 1, 1, p);
    // Two words, then 16 fixed bytes for the one player and the name with its closing zero: 8 + 16
    // + 6 = 30.
    EXPECT_EQ(buf.size - 2, 8 + 16 + (i32)strlen("Brask") + 1);
    // MSG_ReadWelcome starts at the joined word, so the flags and type bytes have to be taken off
    // first.
    MSG_RB(&buf, 2);
    i32 joined, n;
    PlayerEntry back[16];
    ASSERT_TRUE(MSG_ReadWelcome(&buf, &joined, &n, back));
    EXPECT_EQ(joined, 1);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(back[0].node, 8335791);
    EXPECT_STREQ(back[0].name, "Brask");
    MSG_Clear(&buf);
    MSG_WL(&buf, 1);
    // back has 16 places, so a count of 17 must be refused before rows are stored.
    MSG_WL(&buf, 17);
    EXPECT_FALSE(MSG_ReadWelcome(&buf, &joined, &n, back)) << "more players than slots";

    TeamEntry teams[4] = {{1, "Red"}, {2, "Blue"}, {255, ""}, {0, "Team 3"}};
    MSG_Clear(&buf);
    MSG_WritePlayerInfo(&buf, 2, p, teams);
    TeamEntry tback[4];
    ASSERT_TRUE(MSG_ReadPlayerInfo(&buf, &n, back, tback));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(back[1].score, -2);
    EXPECT_STREQ(back[1].name, "Tam");
    for (i32 t = 0; t < 4; t++) {
        EXPECT_EQ(tback[t].colour, teams[t].colour);
        EXPECT_STREQ(tback[t].name, teams[t].name);
    }
}

TEST_F(CatTest, ParticleAndMultiTransitionRoundTrip) {
    for (i32 kind : {0, 1, 2}) {
        ParticleMsg p{};
        p.effect = 46;
        p.scheme = 11;
        p.origin[0] = -5;
        p.origin[2] = 300;
        p.param = 0.25f;
        if (kind == 1) p.ivec[1] = -7;
        if (kind == 2) p.fvec[2] = 3.5f;
        MSG_Clear(&buf);
        MSG_WriteParticle(&buf, &p, kind);
        // The head is 12 bytes. Kind 1 adds three integers of two bytes, kind 2 three floats of
        // four, giving 18 and 24.
        EXPECT_EQ(buf.size, 12 + (kind == 1 ? 6 : kind == 2 ? 12 : 0)) << kind;
        ParticleMsg back;
        ASSERT_TRUE(MSG_ReadParticleHead(&buf, &back));
        // The kind is handed in by the caller, which is why reading is split: the head can be read
        // before the kind is known.
        ASSERT_TRUE(MSG_ReadParticleArgs(&buf, &back, kind));
        EXPECT_EQ(memcmp(&back, &p, sizeof(p)), 0) << kind;
    }
    MultiTransitionMsg m{};
    m.node = 127001;
    m.count = 3;
    m.rows[0] = 4, m.rows[1] = 5, m.rows[2] = 6;
    MSG_Clear(&buf);
    MSG_WriteMultiTransition(&buf, &m);
    // 127001 is 0x0001F019, hence 19 F0 01 00, followed by the count and one byte for each row.
    EXPECT_EQ(Bytes(buf), (std::vector<u8>{0x19, 0xF0, 1, 0, 3, 4, 5, 6}));
    MultiTransitionMsg back{};
    ASSERT_TRUE(MSG_ReadMultiTransition(&buf, &back));
    EXPECT_EQ(memcmp(&back, &m, sizeof(m)), 0);
    MSG_Clear(&buf);
    MSG_WL(&buf, 1);
    MSG_WC(&buf, 9);   // nine rows promised, none there
    EXPECT_FALSE(MSG_ReadMultiTransition(&buf, &back));
}

TEST_F(CatTest, EveryFixedLayoutRoundTrips) {
    i32 fixed = 0;
    for (i32 t = 0; t < 256; t++) {
        const MsgLayout* l = MSG_Layout(t);
        if (!l) continue;
        EXPECT_EQ(l->type, t);
        // A layout without a field string has its own reader and writer and is left out of the
        // count.
        if (!l->fields) continue;
        fixed++;
        // Both arrays hold eight fields, so a layout with a longer field string needs them
        // enlarged.
        MsgField in[8], out[8];
        i32 n = (i32)strlen(l->fields), want = 2;
        for (i32 i = 0; i < n; i++) {
            in[i] = MsgField{0, 0, ""};
            switch (l->fields[i]) {
            // The samples need the full width of their type: 200 is past a signed byte, -300 past
            // one byte and -70000 past 16 bits.
            case 'b': in[i].i = 200 + i, want += 1; break;
            case 'h': in[i].i = -300 - i, want += 2; break;
            case 'l': in[i].i = -70000 - i, want += 4; break;
            case 'f': in[i].f = 1.5f + i, want += 4; break;
            case 'z': in[i].s = "text", want += 5; break;
            }
        }
        MSG_Clear(&buf);
        ASSERT_TRUE(MSG_WriteFields(&buf, 0, (u8)t, in)) << l->name;
        EXPECT_EQ(buf.size, want) << l->name;
        EXPECT_EQ(MSG_RC(&buf), 0);
        EXPECT_EQ(MSG_RC(&buf), t);
        ASSERT_TRUE(MSG_ReadFields(&buf, (u8)t, out)) << l->name;
        EXPECT_EQ(buf.size, 0) << l->name;
        for (i32 i = 0; i < n; i++) {
            EXPECT_EQ(out[i].i, l->fields[i] == 'b' ? (u8)in[i].i : in[i].i) << l->name << " field " << i;
            // A field uses one member of MsgField; the reader has to leave the others at 0 and ""
            // for these comparisons to hold.
            EXPECT_EQ(out[i].f, in[i].f) << l->name;
            EXPECT_STREQ(out[i].s, in[i].s) << l->name;
        }
        MSG_Clear(&buf);
        // A layout with no fields cannot run short, so it is not expected to fail on an empty
        // message.
        if (n) {
            EXPECT_FALSE(MSG_ReadFields(&buf, (u8)t, out)) << l->name << " from an empty message";
        }
    }
    // 34 layouts less the 7 without a field string leave 27. A new layout changes one of these
    // numbers.
    EXPECT_EQ(fixed, msg_LayoutCount - 7);
    EXPECT_EQ(msg_LayoutCount, 34);
    EXPECT_EQ(MSG_Layout(53), nullptr);
    EXPECT_EQ(MSG_Layout(MSG_IMPULSE)->fields, std::string("l"));
}

}  // namespace
