// A scene of client actors in the first sample level, through the whole frame: shadowed, mirrored,
// translucent, translated, pulsing, flickering and lit sprites of every type and the door moved
// by its actor. The frame must come out the same bytes run to run, and the actors must show.
#include <gtest/gtest.h>
#include <vector>
#include "client/client.h"
#include "core/res.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_frame.h"
#include "render/rv_raster.h"
#include <cstdlib>
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "support/cinder_test.h"
#include "support/actor_scene.h"
#include "support/view_harness.h"
#include "world/world.h"

namespace cinder {
namespace {

class ActorSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        ASSERT_TRUE(SEQ_Load("anims.seq")) << ConsoleText();
        view.SetScreen(320, 200);
        ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
        scene.Install();
        // Looking east along the hall from its west end.
        view.Place({{100, 250, 64}, 4.7123890f, 1.5707964f, 0});
    }
    void TearDown() override {
        scene.Restore();
        rv_NumSprites = 0;
        SEQ_Unload();   // its sprites are resources of this start
        view.Stop();
    }
    ClientActor& Add(i32 i, const char* anim, u32 flags, i8 type, f32 x, f32 y, f32 z) {
        return scene.Add(i, anim, flags, type, x, y, z);
    }
    // The level's polyobject data, as the level start builds it.
    void BuildPolyobjects() {
        for (i32 i = 0; i < rv_NumWorldActors; i++)
            if (rv_WorldActors[i].polyobj >= 0 && !rv_Polyobjs[rv_WorldActors[i].polyobj].localVerts)
                InitializePolyobjData(&rv_WorldActors[i]);
    }
    void Populate() {
        scene.AddSprites();
        Add(17, "ghost_drift", AF_TRANS150, 3, 600, 250, 8).spriteTranslation = 4;
        BuildPolyobjects();
        if (rv_NumPolyobjs > 0) {
            ClientActor& door = Add(18, "default", AF_POLYOBJ, 0, 1536, 256, 64);
            door.state = 0;
            door.origin[2] = 100;   // raised by its transform
            door.renderHeight = 96;
        }
        RV_MarkDynamicLights();
    }
    ViewHarness view;
    ClientActorScene scene;
};

TEST_F(ActorSceneTest, SameBytesRunToRunAndTheActorsShow) {
    view.Render();
    std::vector<u8> empty = view.Frame();
    Populate();
    view.Render();   // the door moves to its actor during this frame's actor pass
    view.Render();
    std::vector<u8> first = view.PCX();
    std::vector<u8> frame = view.Frame();
    scene.ClearFloorTraces();   // the floor traces are made afresh
    view.Render();
    EXPECT_EQ(view.PCX(), first);
    i32 changed = 0;
    for (size_t i = 0; i < frame.size(); i++) changed += frame[i] != empty[i];
    EXPECT_GT(changed, 500);
    if (const char* out = getenv("CINDER_SCENE_PCX")) view.WritePCX(out);
    EXPECT_GT(rv_NumSprites, 10);   // the blended sprites and the shadows
}

// The door is drawn where the client's copy of its actor stands: the shared polyobject moves there,
// faces, bounds and texture origins with it.
TEST_F(ActorSceneTest, PolyobjectFollowsTheClientCopy) {
    ASSERT_GT(rv_NumPolyobjs, 0);
    Polyobj& p = rv_Polyobjs[0];
    ClientActor& door = Add(18, "default", AF_POLYOBJ, 0, 1536, 256, 104);
    door.state = 0;
    door.angles[0] = 0;
    BuildPolyobjects();
    ASSERT_TRUE(p.localVerts);
    view.Render();
    f32 minZ = p.mins[2] - p.origin[2];
    RV_DrawPolyobj(&door);
    EXPECT_FLOAT_EQ(p.origin[2], door.origin[2]);
    EXPECT_FLOAT_EQ(p.mins[2], minZ + 104);
    for (i32 i = 0; i < p.numFaces; i++)
        for (i32 k = 0; k < 3; k++)
            EXPECT_NEAR(p.firstFace[i].texOrigin[k], p.localTexOrigins[i][k] + door.origin[k], 1e-3f) << i;
}

}  // namespace
}  // namespace cinder
