// The actor pass and the sprite queue through a recording sprite stage: what is drawn at once, what
// is queued, shadows, effects, and the order the queue is drawn in.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "client/client.h"
#include "game/game.h"
#include "host/sys.h"
#include "render/dr_draw.h"
#include "render/rv_frame.h"
#include "render/rv_sprite.h"
#include "support/cinder_test.h"
#include "world/world.h"

namespace cinder {
namespace {

// A snapshot of the sprite globals at one render call. The values are copied because the globals
// change with the next sprite.
struct Drawn {
    i32 kind;
    const ClientActor* actor;   // the record handed over (a copy for shadows and flares)
    f32 origin[3];
    i8 spriteType;
    f32 renderHeight;
    i32 pulseIndex;
};

// setupResult and renderResult are what the stage functions below return, so a test can make
// either step fail. Assigning a new Recorder clears the lists and makes both succeed again.
struct Recorder {
    bool setupResult = true, renderResult = true;
    std::vector<Drawn> drawn;
    std::vector<const ClientActor*> polyobjs;
    std::vector<std::pair<i32, const ClientActor*>> effects;
} rec;

u8 g_PicBytes[sizeof(Pic) + 4];
// Frame 99 stands for a frame without a picture; any other frame gets the same small one.
const Pic* TestPicture(i32 frame) { return frame == 99 ? nullptr : (const Pic*)g_PicBytes; }
bool RecordSetup() { return rec.setupResult; }
// The call is recorded before the result is returned, so a render that reports failure still shows
// in rec.drawn.
bool RecordRender(i32 kind) {
    Drawn d{kind, rv_SpriteActor, {}, rv_SpriteActor->spriteType, rv_SpriteActor->renderHeight, rv_SpritePulseIndex};
    memcpy(d.origin, rv_SpriteActor->origin, sizeof(d.origin));
    rec.drawn.push_back(d);
    return rec.renderResult;
}
void RecordPolyobj(ClientActor* a) { rec.polyobjs.push_back(a); }
const RvSpriteStage kRecorder = {TestPicture, RecordSetup, RecordRender, RecordPolyobj};

// An effect function is not told its own table index, so each N makes a separate function that
// records it.
template <i32 N>
void RecordEffect(ClientActor* a, ClientActorExtra*) { rec.effects.push_back({N, a}); }

class ActorPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallFatalHook();
        rec = Recorder{};
        Pic pic = {2, 2, 1, 2};
        memcpy(g_PicBytes, &pic, sizeof(pic));
        memset(g_PicBytes + sizeof(pic), 7, 4);
        // The tables have their full size from the start and are not resized later, so the
        // pointers put into cl_Actors and cl_ActorExtras stay valid through the test.
        actors.assign(MAX_ACTORS, ClientActor{});
        extras.assign(MAX_ACTORS, ClientActorExtra{});
        savedActors = cl_Actors;
        savedExtras = cl_ActorExtras;
        cl_Actors = actors.data();
        cl_ActorExtras = extras.data();
        memcpy(savedFx, ActorFxTable, sizeof(savedFx));
        // Just these two slots record. A test that runs another index would call the real effect
        // and find nothing in rec.effects.
        ActorFxTable[0] = RecordEffect<0>;
        ActorFxTable[42] = RecordEffect<42>;
        rv_SpriteStage = &kRecorder;
        rv_NumSprites = 0;
        rv_SpritesDropped = 0;
        cl_Paused = 0;
        floor = MapFace{};
    }
    void TearDown() override {
        EXPECT_LE(rv_NumSprites, MAX_SPRITES);
        rv_SpriteStage = &rv_DefaultSpriteStage;
        memcpy(ActorFxTable, savedFx, sizeof(savedFx));
        cl_Actors = savedActors;
        cl_ActorExtras = savedExtras;
        // Queue entries point into the actors vector, which goes away with the fixture, so none
        // may be left behind.
        rv_NumSprites = 0;
        rv_SpritesDropped = 0;
    }
    // Sets the fields named here and leaves the others, such as spriteType, renderHeight and fx,
    // as an earlier use of the same slot left them. The returned reference lets a test set those
    // too.
    ClientActor& Actor(i32 i, u32 flags, f32 x = 100, f32 y = 200, f32 z = 50) {
        ClientActor& a = actors[(size_t)i];
        a.flags = AF_INUSE | flags;
        a.origin[0] = x, a.origin[1] = y, a.origin[2] = z;
        a.hscale = a.vscale = 1;
        a.height = 40;
        a.state = 1;
        return a;
    }
    void Render(i32 i) { RV_RenderActor(&actors[(size_t)i], &extras[(size_t)i]); }
    std::vector<ClientActor> actors;
    std::vector<ClientActorExtra> extras;
    ClientActor* savedActors = nullptr;
    ClientActorExtra* savedExtras = nullptr;
    void (*savedFx[CL_NUMACTORFX])(ClientActor*, ClientActorExtra*);
    MapFace floor;
};

TEST_F(ActorPassTest, NullActorIsFatal) {
    EXPECT_EQ(FatalMessage([] { RV_RenderActor(nullptr, nullptr); }), "RV_RenderActor:  Invalid actor\n");
}

TEST_F(ActorPassTest, BlendedSpriteIsQueuedWithoutShadowOrEffect) {
    for (u32 blend : {(u32)AF_TRANS150, (u32)AF_TRANS100, (u32)(AF_TRANS150 | AF_TRANS100)}) {
        // Rendering only adds to the queue, so each pass has to empty it for the entry to land at
        // index 0.
        rv_NumSprites = 0;
        Actor(3, blend | AF_SHADOW | AF_EFFECT);
        Render(3);
        ASSERT_EQ(rv_NumSprites, 1);
        EXPECT_EQ(rv_SpriteQueue[0].kind, SK_ACTOR);
        EXPECT_EQ(rv_SpriteQueue[0].actor, &actors[3]);
        EXPECT_TRUE(rec.drawn.empty());
        EXPECT_TRUE(rec.effects.empty());
    }
}

TEST_F(ActorPassTest, ShadowQueuedWhenDrawnOrForAPlayer) {
    // A shadow needs a successful draw or AF_PLAYER; an effect needs the successful draw in either
    // case. In the fourth row the player's render fails: one shadow is queued and no effect runs.
    struct {
        u32 flags;
        bool setup, render;
        i32 queued;   // shadows
        size_t effects;
    } cases[] = {
        {AF_SHADOW | AF_EFFECT, true, true, 1, 1},
        {AF_SHADOW | AF_EFFECT, true, false, 0, 0},
        {AF_SHADOW | AF_EFFECT, false, true, 0, 0},
        {AF_SHADOW | AF_PLAYER | AF_EFFECT, true, false, 1, 0},
        {AF_SHADOW | AF_PLAYER, false, true, 1, 0},
        {AF_PLAYER | AF_EFFECT, true, true, 0, 1},
    };
    for (auto& c : cases) {
        rec = Recorder{};
        rec.setupResult = c.setup, rec.renderResult = c.render;
        rv_NumSprites = 0;
        // Starts non-zero so that the check below shows the call clears it, even when setup fails.
        extras[4].lightBits = 0x5;
        Actor(4, c.flags);
        Render(4);
        EXPECT_EQ(rv_NumSprites, c.queued) << std::hex << c.flags << c.setup << c.render;
        if (c.queued) {
            EXPECT_EQ(rv_SpriteQueue[0].kind, SK_SHADOW);
        }
        // Render is reached only after setup succeeds.
        EXPECT_EQ(rec.drawn.size(), c.setup ? 1u : 0u);
        EXPECT_EQ(rec.effects.size(), c.effects);
        EXPECT_EQ(extras[4].lightBits, 0u);
    }
}

TEST_F(ActorPassTest, ShadowLiesOnTheFloorShiftedByTheHeight) {
    Actor(6, AF_SHADOW).spriteType = 3;
    actors[6].renderHeight = 0.5f;
    extras[6].floorFace = &floor;
    extras[6].floorDist = 24;
    Render(6);
    // Drops the actor's own immediate draw, so what follows comes from the queue alone.
    rec.drawn.clear();
    RV_DrawSprites();
    ASSERT_EQ(rec.drawn.size(), 1u);
    const Drawn& d = rec.drawn[0];
    EXPECT_EQ(d.kind, SK_SHADOW);
    EXPECT_NE(d.actor, &actors[6]);
    // From the actor at (100, 200, 50), x moves by +7 to 107 and y by -7 to 193; z drops the 24 to
    // the floor and rises 3, giving 29.
    EXPECT_FLOAT_EQ(d.origin[0], 107);
    EXPECT_FLOAT_EQ(d.origin[1], 193);
    EXPECT_FLOAT_EQ(d.origin[2], 50 - 24 + 3);
    // The type and height are changed in the shadow's copy of the record, which is why the actor
    // still has type 3 below.
    EXPECT_EQ(d.spriteType, 1);
    EXPECT_EQ(d.renderHeight, 0);
    EXPECT_EQ(actors[6].spriteType, 3);   // the actor itself is untouched
}

TEST_F(ActorPassTest, NoShadowOverLiquidNothingOrAFloorAbove) {
    struct {
        u32 faceFlags;
        bool face;
        f32 dist;
    } cases[] = {{FF_LIQUID, true, 10}, {0, false, -1}, {0, true, -2}};
    for (auto& c : cases) {
        rec = Recorder{};
        rv_NumSprites = 0;
        floor.flags = c.faceFlags;
        Actor(7, AF_SHADOW);
        // A fresh record, so that nothing kept from the previous case decides this one.
        extras[7] = ClientActorExtra{};
        extras[7].floorFace = c.face ? &floor : nullptr;
        extras[7].floorDist = c.dist;
        Render(7);
        // The shadow is queued all the same; it is RV_DrawSprites that leaves it out.
        ASSERT_EQ(rv_NumSprites, 1);
        rec.drawn.clear();
        RV_DrawSprites();
        EXPECT_TRUE(rec.drawn.empty()) << c.faceFlags << c.face;
    }
}

TEST_F(ActorPassTest, FullQueueKeepsTheFirst256AndDrawsLastQueuedFirst) {
    // The queue holds 256, so of 300 actors the last 44 are dropped. Drawing runs backwards: the
    // first draw is actor 255 and the last is actor 0.
    for (i32 i = 0; i < 300; i++) {
        Actor(i, AF_TRANS150);
        Render(i);
    }
    EXPECT_EQ(rv_NumSprites, MAX_SPRITES);
    EXPECT_EQ(rv_SpritesDropped, 44);
    RV_DrawSprites();
    ASSERT_EQ(rec.drawn.size(), (size_t)MAX_SPRITES);
    for (i32 k = 0; k < MAX_SPRITES; k++) EXPECT_EQ(rec.drawn[(size_t)k].actor, &actors[(size_t)(255 - k)]);
    EXPECT_EQ(rv_SpritesDropped, 0);   // reported once, then counted afresh
    EXPECT_EQ(rv_NumSprites, MAX_SPRITES);   // the frame driver empties it
}

TEST_F(ActorPassTest, PausedClientRunsNoEffectButStillDraws) {
    cl_Paused = 1;
    Actor(1, AF_EFFECT);
    // An invisible actor is not drawn, but its effect still runs once the client is no longer
    // paused.
    Actor(5, AF_EFFECT | AF_INVISIBLE);
    Render(1);
    Render(5);
    EXPECT_EQ(rec.drawn.size(), 1u);
    EXPECT_TRUE(rec.effects.empty());
    cl_Paused = 0;
    Render(1);
    Render(5);
    EXPECT_EQ(rec.effects.size(), 2u);
}

// The index converts in the frame's mode: truncating in the software frame, else to nearest.
TEST_F(ActorPassTest, EffectIndexOutsideTheTableRunsNothing) {
    // The same 42.9 becomes 43 to nearest, which is outside the table, but 42 when truncated.
    // Below zero, -0.5 truncates to 0 and runs effect 0, while -0.7 goes to -1 and runs nothing.
    struct {
        f32 fx;
        bool truncating;
        i32 ran;   // -1 none
    } cases[] = {{0, false, 0}, {42, false, 42}, {42.9f, false, -1}, {42.9f, true, 42},
                 {43, true, -1}, {-1, false, -1}, {-0.5f, true, 0}, {-0.7f, false, -1}};
    for (auto& c : cases) {
        rec = Recorder{};
        Actor(9, AF_EFFECT | AF_INVISIBLE).fx[4] = c.fx;
        if (c.truncating) SYS_SetFPUSingle();
        Render(9);
        // The mode outlasts the call, so it is put back before the checks; a failed assertion then
        // cannot leave it set for later tests.
        SYS_SetFPUDefault();
        if (c.ran < 0) {
            EXPECT_TRUE(rec.effects.empty()) << c.fx;
        } else {
            ASSERT_EQ(rec.effects.size(), 1u) << c.fx;
            EXPECT_EQ(rec.effects[0].first, c.ran);
        }
    }
}

// Each actor asks for an effect as well, so the empty lists show that a bad field stops the whole
// actor and not just its drawing.
TEST_F(ActorPassTest, BadNetworkFieldsSkipTheActor) {
    Actor(10, AF_EFFECT).state = 99;    // a frame without a picture
    Actor(11, AF_EFFECT).spriteType = -3;
    Actor(12, AF_EFFECT | AF_POLYOBJ).state = 5000;   // no such polyobject
    Actor(13, AF_EFFECT).spriteType = 4;              // drawn elsewhere
    for (i32 i = 10; i <= 13; i++) Render(i);
    EXPECT_TRUE(rec.drawn.empty());
    EXPECT_TRUE(rec.polyobjs.empty());
    EXPECT_TRUE(rec.effects.empty());
    EXPECT_EQ(rv_NumSprites, 0);
}

TEST_F(ActorPassTest, PulseIndexTravelsWithTheQueueEntry) {
    Actor(5, AF_SHADOW | AF_PULSE);
    extras[5].floorFace = &floor;
    extras[5].floorDist = 8;
    Render(5);
    // The index is the actor's position in the client's table.
    EXPECT_EQ(rec.drawn[0].pulseIndex, 5);
    ClientActor effect = actors[5];   // a client effect's record is outside the table
    // Blended, so that the copy is queued rather than drawn at once.
    effect.flags = AF_INUSE | AF_TRANS100;
    ClientActorExtra none{};
    RV_RenderActor(&effect, &none);
    rec.drawn.clear();
    RV_DrawSprites();
    // The shadow was queued first and the copy second, so the copy is drawn first. The shadow must
    // then get its index 5 back from its own entry, not from the last value of the global.
    ASSERT_EQ(rec.drawn.size(), 2u);
    EXPECT_EQ(rec.drawn[0].pulseIndex, RV_NOPULSEINDEX);
    EXPECT_EQ(rec.drawn[1].kind, SK_SHADOW);
    EXPECT_EQ(rec.drawn[1].pulseIndex, 5);
}

}  // namespace
}  // namespace cinder
