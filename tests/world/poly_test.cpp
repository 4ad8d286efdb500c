// Polyobjects: the door of the door room, spawned with its actor, placed, rotated, excluded and
// retextured.
#include <cmath>
#include "client/client.h"
#include "game/game.h"
#include "server/server.h"
#include "world_util.h"

using namespace cinder;

namespace {

// Loads a box room in which map faces 6 to 11 form a door, spawns its actors and reads the results
// back from the engine's global arrays. SpawnDoor has to come first in a test, since it fills
// those arrays; DoorActor then searches the pool for what was spawned. Later steps in a test see
// the door as earlier ones left it.
class PolyTest : public SpawnerWorldTest {
protected:
    // Loads the door room with extra keys on the door and spawns it.
    Polyobj* SpawnDoor(const std::vector<std::pair<std::string, std::string>>& keys = {}, u32 face0Flags = 0) {
        // The keys go on map actor 2 and the flags on face 6, the door's first, before Load, so
        // the spawn meets them as map data. A failed load gives null, which each test asserts on.
        MbmMap m = DoorRoom();
        for (const auto& kv : keys) m.actors[2].keys.push_back(m.AddPair(kv.first, kv.second));
        m.faces[6].flags |= face0Flags;
        if (!Load(m)) return nullptr;
        ClearConsole();
        A_InitActors();   // level start, as the server runs it
        RV_SpawnMapActors();
        return &rv_Polyobjs[0];
    }
    Actor* DoorActor() {
        for (Actor& a : pool)
            if ((a.FLAGS & AF_INUSE) && (a.FLAGS & AF_POLYOBJ)) return &a;
        return nullptr;
    }
};

TEST_F(PolyTest, TheDoorGetsItsActorAndPrivateData) {
    Polyobj* p = SpawnDoor();
    ASSERT_NE(p, nullptr) << ConsoleText();
    char why[128];
    Actor* a = DoorActor();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(p->owner, a);
    EXPECT_EQ(a->STATE, 0);
    EXPECT_EQ(a->worldActor, 2);
    // Half extents of the 32 by 32 by 64 door: sqrt(1536), about 39.2, reaches from its centre to
    // a corner.
    EXPECT_FLOAT_EQ(a->RAD, sqrtf(16 * 16 + 16 * 16 + 32 * 32));
    EXPECT_EQ(a->HEIGHT, 64.0f);
    EXPECT_EQ(a->RHEIGHT, 32.0f);
    EXPECT_EQ(p->firstFace, &rv_Faces[6]);
    EXPECT_EQ(p->inPolyGrid, 1);
    EXPECT_NE(ConsoleText().find("Service (GenericPolyobj) not found."), std::string::npos);
    EXPECT_NE(ConsoleText().find("Service (door) not found."), std::string::npos);
    for (i32 i = 6; i < 12; i++) {
        const MapFace* f = &rv_Faces[i];
        EXPECT_EQ(f->flags & (FF_POLYOBJ | FF_TRANSLUCENT | FF_HORIZONTAL | FF_VERTICAL), FF_POLYOBJ | FF_TRANSLUCENT);
        // A private plane lies outside the shared array, on either side of it, so turning the door
        // cannot tilt a plane that world faces use.
        EXPECT_TRUE(f->plane < rv_Planes || f->plane >= rv_Planes + rv_NumPlanes) << i;
    }
    // Local vertices are relative to the door's origin; the world copies sit where the map put them.
    EXPECT_EQ(p->localVerts[0][0], -16.0f);
    EXPECT_EQ(p->localVerts[0][2], -32.0f);
    EXPECT_EQ(rv_Faces[6].verts[0][0], 112.0f);
    EXPECT_EQ(rv_Faces[6].mins[2], 0.0f);
    EXPECT_EQ(p->maxs[2], 64.0f);
    // The world faces are untouched and still hold.
    rv_NumFaces = 6;
    // With the count cut to 6 the check skips the door's faces, whose planes are not in rv_Planes.
    EXPECT_TRUE(RV_CheckWorld(why, sizeof(why))) << why;
    rv_NumFaces = 12;
}

TEST_F(PolyTest, SmallMovesAreIgnoredUnlessForced) {
    Polyobj* p = SpawnDoor();
    ASSERT_NE(p, nullptr);
    const f32 zero[3] = {0, 0, 0};
    f32 x0 = rv_Faces[6].verts[0][0];
    struct Case {
        f32 dx;
        u8 force;
        f32 expect;
    };
    // The cut-off lies between the first two offsets: 0.0005 leaves vertex and origin where they
    // were, 0.01 moves both. The 1e-5 tolerance is far below 0.0005, so a small step wrongly
    // applied would show.
    const Case cases[] = {{0.0005f, 0, 0}, {0.01f, 0, 0.01f}, {0, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        f32 o[3] = {128 + c.dx, 128, 32};
        RV_TransformPolyobj(p, o, zero, c.force);
        EXPECT_NEAR(rv_Faces[6].verts[0][0] - x0, c.expect, 1e-5) << c.dx;
        EXPECT_NEAR(p->origin[0], 128 + c.expect, 1e-5) << c.dx;
        f32 back[3] = {128, 128, 32};
        RV_TransformPolyobj(p, back, zero, 1);
    }
    // A turn carries the planes: the door's +x side takes the axes' first column as its normal.
    f32 o[3] = {128, 128, 32}, turn[3] = {1.5707964f, 0.3f, 0};
    // The origin is unchanged and force is 0, so the angles alone must get past the small-move
    // test.
    RV_TransformPolyobj(p, o, turn, 0);
    const MapFace* side = &rv_Faces[6 + 5];
    const f32* n = side->plane->normal;
    for (i32 k = 0; k < 3; k++) EXPECT_NEAR(n[k], p->axes[k][0], 1e-5) << k;
    EXPECT_NEAR(side->plane->dist, n[0] * side->verts[0][0] + n[1] * side->verts[0][1] + n[2] * side->verts[0][2], 1e-3);
}

TEST_F(PolyTest, AReversedFaceGetsANegatedPrivatePlane) {
    Polyobj* p = SpawnDoor({}, FF_REVERSED);
    ASSERT_NE(p, nullptr);
    const MapFace* f = &rv_Faces[6];
    EXPECT_FALSE(f->flags & FF_REVERSED);
    // The door's six planes are the map's last, with face 6's the first of them.
    const MapPlane* shared = &rv_Planes[rv_NumPlanes - 6];
    EXPECT_NE(f->plane, shared);
    EXPECT_EQ(shared->normal[2], -1.0f);   // the map's plane is untouched
    EXPECT_EQ(f->plane->normal[2], 1.0f);
    EXPECT_EQ(f->plane->dist, 0.0f);
}

TEST_F(PolyTest, OrientationKeysRotateTheLocalCopies) {
    Polyobj* p = SpawnDoor({{"angle", "90"}});
    ASSERT_NE(p, nullptr);
    // A quarter turn of a0: (x, y, z) becomes (y, -x, z).
    EXPECT_NEAR(p->localVerts[0][0], -16.0f, 1e-4);
    // Corner 1 goes from (-16, 16) to (16, 16). Corner 0 goes from (-16, -16) to (-16, 16), so its
    // x alone would not reveal a missing turn.
    EXPECT_NEAR(p->localVerts[1][0], 16.0f, 1e-4);
    EXPECT_NEAR(p->localVerts[1][1], 16.0f, 1e-4);
    EXPECT_NEAR(p->localTexAxes[0][1], -1.0f, 1e-5);   // the s axis (1, 0, 0) turned
}

TEST_F(PolyTest, AnExcludedDoorStaysWithoutAnActor) {
    Polyobj* p = SpawnDoor({{"netgame", "NOSINGLE"}});
    ASSERT_NE(p, nullptr);
    // The polyobj outlives its excluded actor: the faces keep their place and flag, but code that
    // follows owner has to allow for null.
    EXPECT_EQ(p->owner, nullptr);
    EXPECT_EQ(DoorActor(), nullptr);
    EXPECT_EQ(rv_Faces[6].verts[0][0], 112.0f);
    EXPECT_TRUE(rv_Faces[6].flags & FF_POLYOBJ);
}

TEST_F(PolyTest, TextureChanges) {
    Polyobj* p = SpawnDoor();
    ASSERT_NE(p, nullptr);
    i32 stone = rv_Textures[0].resId;
    testing::internal::CaptureStderr();
    RV_PolyChangeAllTextures(p, 999);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Could not find texture 999\n"), std::string::npos);
    for (i32 i = 6; i < 12; i++) {
        EXPECT_EQ(rv_Faces[i].texture, -1);
        EXPECT_EQ(rv_Faces[i].flags & FF_STALEMASK, (u32)FF_STALEMASK);
    }
    EXPECT_EQ(rv_Faces[0].texture, 0);
    // Face 6 gets a valid texture, so only 7 to 11 still hold -1. Id 998 is unknown too, and so
    // selects those faces.
    rv_Faces[6].texture = 0;
    testing::internal::CaptureStderr();
    RV_PolyChangeTexture(p, 998, stone);   // faces without a map texture take stone
    testing::internal::GetCapturedStderr();
    for (i32 i = 7; i < 12; i++) EXPECT_EQ(rv_Faces[i].texture, 0);
}

TEST_F(PolyTest, BadIndicesFromUpdatesGiveNone) {
    Polyobj* p = SpawnDoor();
    ASSERT_NE(p, nullptr);
    Actor bad{};
    bad.STATE = 4;
    ClientActor client{};
    client.state = -3;
    testing::internal::CaptureStderr();
    for (i32 i = 0; i < 3; i++) {
        EXPECT_EQ(RV_GetPolyFromActor(&bad), nullptr);
        EXPECT_EQ(RV_GetPolyFromActor(nullptr), nullptr);
        EXPECT_EQ(RV_GetPolyFromClientActor(&client), nullptr);
        UpdatePolyData(&client);
        RV_UpdatePolyFromActor(&bad);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("RV_GetPolyFromActor:  Invalid polyobj index (4)"), std::string::npos) << log;
    // Equal first and last positions mean one message over three rounds, although two functions
    // were given the bad actor.
    EXPECT_EQ(log.find("(4)"), log.rfind("(4)")) << log;
    EXPECT_NE(log.find("UpdatePolyData:  Invalid polyIndex (-3)"), std::string::npos) << log;
    // A good client copy places the door from its negated angles.
    client.state = 0;
    client.origin[0] = 200, client.origin[1] = 128, client.origin[2] = 32;
    // The client's angles are still zero, so the door stays unturned and corner 0 lands at 200 -
    // 16 = 184.
    UpdatePolyData(&client);
    EXPECT_EQ(p->origin[0], 200.0f);
    EXPECT_EQ(rv_Faces[6].verts[0][0], 184.0f);
}

}  // namespace
