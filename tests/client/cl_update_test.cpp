// The UPDATE stream into the client's records: placing, smoothing, snapping, polyobject texture
// changes, and records naming what the client lacks skipped without touching anything.
#include "client_util.h"
#include "world/world.h"

namespace {

using cltest::ClientFixture;
using cltest::Update;

// Feeds UPDATE messages through the client's handler and checks what reaches the actor records. A
// test fills an UpdateRecord whose mask names the fields sent, serialises it with Update or
// MSG_WriteUpdateRecord, and hands it over with Deliver. The smoothing pass is not run here, so a
// smoothed position stays split between the record's origin and its smoothError. PolyUpdateTest
// adds a small map of its own to the same path.
class UpdateTest : public ClientFixture {
protected:
    // The caller fills in the fields that the mask names; the rest stay zero.
    UpdateRecord Rec(u32 actor, u32 mask) {
        UpdateRecord r{};
        r.actor = actor;
        r.mask = mask;
        return r;
    }
    ClientActor& C(i32 i) { return cl_Actors[i]; }
    ClientActorExtra& E(i32 i) { return cl_ActorExtras[i]; }
};

TEST_F(UpdateTest, PlacesSmoothsAndSnapsAsTheOldAndNewFlagsSay) {
    struct Case {
        const char* what;
        u32 oldFlags, newFlags;   // newFlags 0: no flags in the record
        bool snaps;
    } cases[] = {
        {"a free record is placed", 0, AF_INUSE, true},
        {"a visible one is smoothed", AF_INUSE, 0, false},
        {"AF_CHANGED in the new flags snaps", AF_INUSE, AF_INUSE | AF_CHANGED, true},
        {"AF_CHANGED in the old flags snaps", AF_INUSE | AF_CHANGED, 0, true},
        {"losing AF_NC snaps", AF_INUSE | AF_NC, AF_INUSE, true},
        {"keeping AF_NC smooths", AF_INUSE | AF_NC, AF_INUSE | AF_NC, false},
        {"hidden, not a camera, snaps", AF_INUSE | AF_INVISIBLE, 0, true},
        {"a hidden camera smooths", AF_INUSE | AF_INVISIBLE | AF_CAMERA, 0, false},
        {"a hidden camera with an effect snaps", AF_INUSE | AF_INVISIBLE | AF_CAMERA | AF_EFFECT, 0, true},
    };
    // Both records are rebuilt for each case, since a snap or an error left by the previous one
    // would decide the next result.
    for (const Case& c : cases) {
        ClientActor& a = C(7);
        a = ClientActor{};
        E(7) = ClientActorExtra{};
        a.flags = c.oldFlags;
        a.origin[0] = 10;
        // The record carries no angle, so this waiting target shows which path ran: a snap copies
        // it into angles, smoothing leaves angles at 0.
        E(7).targetAngles[0] = 0.5f;
        // Without UB_FLAGS the record keeps its old flags, so those cases are decided by oldFlags
        // alone.
        UpdateRecord r = Rec(7, UB_ORIGIN | (c.newFlags ? (u32)UB_FLAGS : 0u));
        r.flags = c.newFlags;
        r.origin[0] = 18;
        r.origin[1] = -4;
        r.origin[2] = 2;
        Deliver(Update(r));
        if (c.snaps) {
            EXPECT_EQ(a.origin[0], 18) << c.what;
            EXPECT_EQ(a.origin[1], -4) << c.what;
            EXPECT_EQ(E(7).prevOrigin[0], 18) << c.what;
            EXPECT_EQ(E(7).smoothError[0], 0) << c.what;
            EXPECT_EQ(a.angles[0], 0.5f) << c.what;
        } else {
            EXPECT_EQ(a.origin[0], 10) << c.what;
            // The error is the new position less the one shown: 18 - 10 = 8 on the first axis and
            // -4 - 0 = -4 on the second. The origin itself does not move until a smoothing pass.
            EXPECT_EQ(E(7).smoothError[0], 8) << c.what;
            EXPECT_EQ(E(7).smoothError[1], -4) << c.what;
            EXPECT_EQ(E(7).updateTime, host_GameTime) << c.what;
            EXPECT_EQ(a.angles[0], 0) << c.what;
        }
    }
}

TEST_F(UpdateTest, ARecordWithoutAPositionKeepsPlaceAndErrorAndZeroesTheFrameClock) {
    ClientActor& a = C(3);
    a.flags = AF_INUSE;
    a.origin[0] = 5;
    a.stateTime = 0.4f;
    // An error still being worked off must survive a record that says nothing about position.
    E(3).smoothError[0] = 2;
    E(3).resetWord = 9;
    UpdateRecord r = Rec(3, UB_VELXY | UB_ANGLE0 | UB_SIZE);
    r.velocity[0] = 100;
    r.velocity[1] = -3;
    r.angles[0] = 1.25f;
    r.radius = 16;
    r.height = 56;
    Deliver(Update(r));
    EXPECT_EQ(a.origin[0], 5);
    EXPECT_EQ(E(3).smoothError[0], 2);
    EXPECT_EQ(a.velocity[0], 100);
    EXPECT_EQ(a.velocity[1], -3);
    EXPECT_EQ(E(3).targetAngles[0], 1.25f);
    EXPECT_EQ(a.angles[0], 0) << "angles turn in the smoothing pass";
    EXPECT_EQ(a.radius, 16);
    EXPECT_EQ(a.height, 56);
    // The mask has no UB_STATE, yet the frame clock restarts and resetWord is cleared: a record
    // does this whatever fields it carries.
    EXPECT_EQ(a.stateTime, 0);
    EXPECT_EQ(E(3).resetWord, 0u);
}

TEST_F(UpdateTest, BadIndicesSkipTheirRecordOnly) {
    // Records for actor 600, a frame past the table and then a good one: only the good one lands. An
    // effect's state past the frames is its colour and lands too.
    cltest::Msg m(MSG_UPDATE);
    // The count covers the bad records too. Each of them must still be read to its end, or the
    // records after it would be parsed from the wrong byte.
    m.S(4);
    UpdateRecord bad = Rec(600, UB_FLAGS | UB_ORIGIN);
    bad.flags = AF_INUSE;
    MSG_WriteUpdateRecord(&m.buf, &bad);
    UpdateRecord frame = Rec(4, UB_FLAGS | UB_STATE);
    frame.flags = AF_INUSE;
    // The same kind of out-of-range state is refused here and accepted for actor 6, whose
    // AF_EFFECT flag arrives in the same record. The frame check therefore has to go by the new
    // flags, not the old ones.
    frame.state = (i16)(seq_NumFrames + 5);
    MSG_WriteUpdateRecord(&m.buf, &frame);
    UpdateRecord good = Rec(5, UB_FLAGS | UB_ORIGIN);
    good.flags = AF_INUSE;
    good.origin[2] = 64;
    MSG_WriteUpdateRecord(&m.buf, &good);
    UpdateRecord colour = Rec(6, UB_FLAGS | UB_STATE);
    colour.flags = AF_INUSE | AF_EFFECT;
    colour.state = (i16)(seq_NumFrames + 180);
    MSG_WriteUpdateRecord(&m.buf, &colour);
    nettest::DebugLog log;
    Deliver(m);
    std::string text = log.Take();
    EXPECT_EQ(C(6).state, seq_NumFrames + 180);
    EXPECT_NE(text.find("UPDATE record for actor 600 skipped: bad actor index"), std::string::npos) << text;
    EXPECT_NE(text.find("UPDATE record for actor 4 skipped: bad frame"), std::string::npos) << text;
    // The flags in this record were valid, but the bad frame rejects it whole, so nothing may be
    // written before the check.
    EXPECT_EQ(C(4).flags, 0u);
    EXPECT_EQ(C(5).flags, (u32)AF_INUSE);
    EXPECT_EQ(C(5).origin[2], 64);
}

// A stream of one record for actor 9 with the fields of mask (x the origin's, v the velocity's;
// the flags too when not 0), with the tick after it (0: none).
static void Motion(cltest::Msg* m, u32 tick, u32 mask, i16 x, i16 v, u32 flags) {
    m->S(1);
    UpdateRecord r{};
    r.actor = 9;
    r.mask = mask | (flags ? (u32)UB_FLAGS : 0u);
    r.flags = flags;
    r.origin[0] = x;
    r.velocity[0] = v;
    MSG_WriteUpdateRecord(&m->buf, &r);
    // The tick follows the records and is left out altogether for 0, so the message then ends at
    // its last record.
    if (tick) MSG_WL(&m->buf, tick);
}

TEST_F(UpdateTest, MotionOlderThanOneTakenIsDropped) {
    // Position and velocity are ordered separately, each against the newest tick that set it.
    // After tick 9 moves only the origin, tick 8 loses its origin to 9, but its velocity is taken
    // because the last one came from tick 7. An equal tick is accepted, and flags are taken
    // whatever the tick.
    constexpr u32 OV = UB_ORIGIN | UB_VELXY;
    struct Step {
        const char* what;
        u32 tick, mask;
        i16 x, v;
        u32 flags;
        f32 wantX, wantV;
        u32 wantFlags;
    } steps[] = {
        {"the first update is taken", 5, OV, 100, 50, AF_INUSE | AF_NC, 100, 50, AF_INUSE | AF_NC},
        {"the motion's end", 7, OV, 120, 0, 0, 120, 0, AF_INUSE | AF_NC},
        {"a late one from before it is dropped", 6, OV, 110, 50, 0, 120, 0, AF_INUSE | AF_NC},
        {"but its other fields are taken", 6, OV, 110, 50, AF_INUSE, 120, 0, AF_INUSE},
        {"a repeat of the last is taken", 7, OV, 120, 0, 0, 120, 0, AF_INUSE},
        {"a newer record moves it alone", 9, UB_ORIGIN, 140, 0, 0, 140, 0, AF_INUSE},
        {"a late velocity no newer record set is taken", 8, OV, 130, 40, 0, 140, 40, AF_INUSE},
        {"a late reliable record's too", 11, UB_ORIGIN, 150, 0, 0, 150, 40, AF_INUSE},
        {"", 10, OV, 145, -20, AF_INUSE | AF_NC, 150, -20, AF_INUSE | AF_NC},
        {"a stream without a tick is taken", 0, OV, 130, 30, 0, 130, 30, AF_INUSE | AF_NC},
    };
    // The steps run on one actor without a reset, so each row's wanted values build on the rows
    // before it and their order matters.
    for (const Step& s : steps) {
        cltest::Msg m(MSG_UPDATE);
        Motion(&m, s.tick, s.mask, s.x, s.v, s.flags);
        Deliver(m);
        // A record in use is smoothed toward its position.
        EXPECT_EQ(C(9).origin[0] + E(9).smoothError[0], s.wantX) << s.what << " (tick " << s.tick << ")";
        EXPECT_EQ(C(9).velocity[0], s.wantV) << s.what << " (tick " << s.tick << ")";
        EXPECT_EQ(C(9).flags, s.wantFlags) << s.what << " (tick " << s.tick << ")";
    }
    // Tick 2 is older than the 11 and 10 already taken for origin and velocity, so without this
    // reset the velocity of 9 would be dropped.
    CL_ResetUpdateOrder();
    cltest::Msg m(MSG_UPDATE);
    Motion(&m, 2, OV, 0, 9, 0);
    Deliver(m);
    EXPECT_EQ(C(9).velocity[0], 9) << "a new level takes any tick";
}

TEST_F(UpdateTest, ARecordCutShortEndsTheMessage) {
    cltest::Msg m(MSG_UPDATE);
    m.S(2);
    UpdateRecord good = Rec(5, UB_FLAGS);
    good.flags = AF_INUSE;
    MSG_WriteUpdateRecord(&m.buf, &good);
    // Written by hand in the record's own order, mask then actor then fields, because
    // MSG_WriteUpdateRecord can only produce whole records.
    m.L(UB_ORIGIN).L(6).S(1);   // the origin's last two values missing
    nettest::DebugLog log;
    Deliver(m);
    // Records are counted from 0, so this is the second one. The first was applied before the end
    // was reached, and it stays applied.
    EXPECT_NE(log.Take().find("UPDATE from node 100 ends inside record 1 of 2"), std::string::npos);
    EXPECT_EQ(C(5).flags, (u32)AF_INUSE);
    EXPECT_EQ(C(6).flags, 0u);
}

// A polyobject's scales carry a one-shot texture change.
class PolyUpdateTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        // Resource ids run from 100 to 111 while faces hold indices into this table, so an id sent
        // in a scale has to be looked up: 109 becomes index 9.
        for (i32 i = 0; i < 12; i++) textures[i].resId = 100 + i;
        faces[0].texture = 5;    // resource 105
        faces[1].texture = 2;    // resource 102
        poly.firstFaceIndex = 0;
        poly.numFaces = 2;
        // Filled in the order of the struct's members; the globals then point into this object
        // until TearDown.
        saved = {rv_Textures, rv_NumTextures, rv_Faces, rv_Polyobjs, rv_NumPolyobjs};
        rv_Textures = textures;
        rv_NumTextures = 12;
        rv_Faces = faces;
        rv_Polyobjs = &poly;
        rv_NumPolyobjs = 1;
        C(9).flags = AF_INUSE | AF_POLYOBJ;
        C(9).state = 0;
    }
    void TearDown() override {
        // Put back before the base ends the level and before this object, which owns the arrays,
        // is destroyed.
        rv_Textures = saved.textures;
        rv_NumTextures = saved.numTextures;
        rv_Faces = saved.faces;
        rv_Polyobjs = saved.polys;
        rv_NumPolyobjs = saved.numPolys;
        UpdateTest::TearDown();
    }
    // hScale and vScale carry resource ids as floats: h is the texture to replace and v its
    // replacement, or with v at 0, h goes on every face.
    void Scales(f32 h, f32 v) {
        UpdateRecord r = Rec(9, UB_SCALE);
        r.hScale = h;
        r.vScale = v;
        Deliver(Update(r));
    }
    MapTexture textures[12]{};
    MapFace faces[2]{};
    Polyobj poly{};
    struct {
        MapTexture* textures;
        i32 numTextures;
        MapFace* faces;
        Polyobj* polys;
        i32 numPolys;
    } saved;
};

TEST_F(PolyUpdateTest, ScalesChangeTexturesOnceThenReadZero) {
    struct Case {
        f32 h, v;
        i16 face0, face1;
    } cases[] = {
        {105, 109, 9, 2},   // texture 105 becomes 109 where it is
        {1, 1, 9, 2},       // nothing
        {0, 0, 9, 2},       // nothing
        {103, 0, 3, 3},     // every face
        {150, 0, 3, 3},     // no such texture: the record is skipped
    };
    // The faces are not reset between cases. The first row turns index 5 into 9 and leaves face 1
    // at 2, the next two must keep that, and 103 with 0 then sets both to 3, which the unknown 150
    // leaves alone.
    for (const Case& c : cases) {
        Scales(c.h, c.v);
        EXPECT_EQ(faces[0].texture, c.face0) << c.h << "," << c.v;
        EXPECT_EQ(faces[1].texture, c.face1) << c.h << "," << c.v;
        // The scales read zero after the change, so the ids are not left behind as a size or
        // applied a second time.
        EXPECT_EQ(C(9).hscale, 0);
        EXPECT_EQ(C(9).vscale, 0);
    }
}

}  // namespace
