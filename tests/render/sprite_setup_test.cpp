// The sprite rasteriser: axes and corners per sprite type, the floor light and its colour-map row,
// the drawer choice, and whole sprites through the face pipeline on a small frame.
#include <gtest/gtest.h>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>
#include "client/client.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "platform/platform.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "render/rv_surf.h"
#include "support/cinder_test.h"
#include "world/world.h"
#include "saved_projection.h"

namespace cinder {
namespace {

// The small frame. Its buffers and row tables are sized from these two, and so is the projection.
constexpr i32 W = 64, H = 48;

class SpriteSetupTest : public ::testing::Test {
protected:
    // Saves the renderer's globals and points them at buffers of the fixture, so that a whole
    // sprite can be drawn and its pixels and depths read back without a display.
    void SetUp() override {
        StartCore(16);
        projection.Save();
        savedAmbient = rv_AmbientLight;
        savedRender = rv_RenderOffset, savedZ = rv_ZBufferOffset, savedEdges = rv_SpanList;
        savedColormap = rv_ColorMap, savedTrans = rv_TransTable;
        memcpy(savedTables, rv_TranslationTables, sizeof(savedTables));
        rv_ViewWidth = W, rv_ViewHeight = H;
        rv_fov = 1.5f;
        // About 42.67 pixels per unit at depth 1, with the centre at (31.5, 23.5). A span of 8
        // units at depth 100 is thus some 3.4 pixels wide.
        rv_XScale = rv_YScale = rv_ProjScaleMax = W / 1.5f;
        rv_XCenter = W * 0.5f - 0.5f, rv_YCenter = H * 0.5f - 0.5f;
        rv_XScaleInv = rv_YScaleInv = 1 / rv_XScale;
        // The drawers reach the frame and the depth buffer through tables of row pointers, one per
        // screen row.
        for (i32 y = 0; y < H; y++) rows[y] = frame.data() + y * W, zrows[y] = zbuf.data() + y * W;
        rv_RenderOffset = rows, rv_ZBufferOffset = zrows, rv_SpanList = (u8*)edges.data();
        // Row r of the colour map turns every index into r: a lit pixel tells its row.
        for (i32 r = 0; r < 64; r++) memset(colormap.data() + r * 256, r, 256);
        // The blend table returns the high byte of its index, so a result shows which of the two
        // values was used as the high one.
        for (i32 i = 0; i < 65536; i++) trans[(size_t)i] = (u8)(i >> 8);
        rv_ColorMap = colormap.data(), rv_TransTable = trans.data();
        for (i32 t = 0; t < 10; t++) {
            // Table t holds 200 + t throughout, so each table is distinct. Entry 0 stays null
            // because translation 0 means none.
            memset(tables[t], 200 + t, 256);
            rv_TranslationTables[t] = t ? tables[t] : nullptr;
        }
        rv_AmbientLight = 0;
        Eye(0, 0, 100);
        a = ClientActor{};
        a.flags = AF_INUSE;
        a.hscale = a.vscale = 1;
        a.spriteType = 1;
        e = ClientActorExtra{};
        // Hot spot at the middle of the bottom edge, as for a standing figure. Texel 9 is nonzero
        // and differs from row 32 of the colour map, so unlit output would be noticed.
        Picture(32, 48, 16, 48, 9);
        rv_SpriteActor = &a, rv_SpriteExtra = &e;
        // No pulse index unless a test sets one.
        rv_SpritePulseIndex = RV_NOPULSEINDEX;
        face = MapFace{};
        // Texture axes along world x and y with no offset: a floor point's texture coordinates are
        // its own x and y.
        texSystem = MapTexSystem{{1, 0, 0}, {0, 1, 0}, 0};
        ClearFrame();
    }
    void TearDown() override {
        // The pipeline tests switch the FPU to truncation. Undoing it here works even when an
        // ASSERT leaves the test early.
        PLAT_FPUNearest();
        projection.Restore();
        rv_AmbientLight = savedAmbient;
        rv_RenderOffset = savedRender, rv_ZBufferOffset = savedZ, rv_SpanList = savedEdges;
        rv_ColorMap = savedColormap, rv_TransTable = savedTrans;
        memcpy(rv_TranslationTables, savedTables, sizeof(savedTables));
        // Angles and origin are zeroed before RV_SetupView, which rebuilds the view from them.
        rv_ViewYaw = rv_ViewPitch = rv_ViewRoll = 0;
        for (i32 k = 0; k < 3; k++) rv_ViewOrigin[k] = 0;
        RV_SetupView();
        // These point into the fixture's own members and mustn't outlive it.
        rv_SpriteActor = nullptr, rv_SpriteExtra = nullptr, rv_SpritePic = nullptr, rv_SpritePixels = nullptr;
        rv_SpriteColormap = nullptr;
    }
    // Moves the eye and rebuilds the view in one step. Yaw and roll are always zero; pitch 0 looks
    // straight down.
    void Eye(f32 x, f32 y, f32 z, f32 pitch = 0) {
        rv_ViewOrigin[0] = x, rv_ViewOrigin[1] = y, rv_ViewOrigin[2] = z;
        rv_ViewYaw = 0, rv_ViewPitch = pitch, rv_ViewRoll = 0;
        RV_SetupView();
    }
    // Lays out the header followed by w * h equal texels. Refilling the vector may move its
    // storage, so both sprite pointers are taken again each time.
    void Picture(i16 w, i16 h, i16 hx, i16 hy, u8 texel) {
        pic.assign(sizeof(Pic) + (size_t)(w * h), texel);
        Pic p = {w, h, hx, hy};
        memcpy(pic.data(), &p, sizeof(p));
        rv_SpritePic = (const Pic*)pic.data();
        rv_SpritePixels = pic.data() + sizeof(Pic);
        rv_SpriteWidth = w, rv_SpriteHeight = h, rv_SpriteHotX = hx, rv_SpriteHotY = hy;
    }
    void ClearFrame() {
        std::fill(frame.begin(), frame.end(), 0);
        std::fill(zbuf.begin(), zbuf.end(), 0);
    }
    // Turns a pointer into the colour map back into its row number, each row being 256 bytes; -1
    // stands for no colour map.
    i32 Row(const u8* colormapRow) const { return colormapRow ? (i32)(colormapRow - colormap.data()) / 256 : -1; }
    // A floor face at z = 0 with a 4 x 2 light map (stored halved) and one cell per 16 units.
    void FloorFace(const std::vector<u8>& raw) {
        lightMap.assign(raw.size() + 2 * 3 + 8, 0);
        RV_EncodeLightMap(raw.data(), 4, 2, lightMap.data());
        face.lightMap = lightMap.data();
        face.lightWidth = 4, face.lightHeight = 2;
        face.texSystem = &texSystem;
        // Hooks the face under the actor; without this call the actor has no floor and takes no
        // light from one.
        e.floorFace = &face;
    }
    SavedProjection projection;
    i32 savedAmbient = 0;
    u8** savedRender = nullptr;
    u16** savedZ = nullptr;
    u8 *savedEdges = nullptr, *savedColormap = nullptr, *savedTrans = nullptr;
    u8* savedTables[10];
    std::vector<u8> frame = std::vector<u8>(W * H), colormap = std::vector<u8>(64 * 256), trans = std::vector<u8>(65536);
    std::vector<u16> zbuf = std::vector<u16>(W * H);
    std::vector<i32> edges = std::vector<i32>(2 * H);
    u8* rows[H];
    u16* zrows[H];
    u8 tables[10][256];
    std::vector<u8> pic, lightMap;
    ClientActor a;
    ClientActorExtra e;
    MapFace face;
    MapTexSystem texSystem;
};

// Compares the components one by one within 1e-4, so a failure shows which one is off.
void ExpectVec(const f32* v, f32 x, f32 y, f32 z, const char* what) {
    EXPECT_NEAR(v[0], x, 1e-4f) << what;
    EXPECT_NEAR(v[1], y, 1e-4f) << what;
    EXPECT_NEAR(v[2], z, 1e-4f) << what;
}

// The 32 x 48 picture with hot spot (16, 48) at the origin, render height 0, yaw 0.
TEST_F(SpriteSetupTest, CornersAndTextureFramePerType) {
    struct {
        i8 type;
        bool mirror;
        f32 eye[3];
        // The picture is 48 high with its hot spot on the bottom edge, so the quad runs from 0 to
        // 48 along its up axis, and 16 to each side.
        f32 corner[4][3];   // top-left, bottom-left, bottom-right, top-right
        f32 normal[3];
    } cases[] = {
        {1, false, {0, 0, 100}, {{48, 16, 0}, {0, 16, 0}, {0, -16, 0}, {48, -16, 0}}, {0, 0, 1}},
        {1, true, {0, 0, 100}, {{48, 16, 0}, {0, 16, 0}, {0, -16, 0}, {48, -16, 0}}, {0, 0, 1}},
        {0, false, {0, 0, 100}, {{48, 16, 0}, {0, 16, 0}, {0, -16, 0}, {48, -16, 0}}, {0, 0, 1}},
        {2, false, {0, 0, 100}, {{48, 16, 0}, {0, 16, 0}, {0, -16, 0}, {48, -16, 0}}, {0, 0, -1}},
        {3, false, {5, 0, 30}, {{0, -16, 48}, {0, -16, 0}, {0, 16, 0}, {0, 16, 48}}, {1, 0, 0}},
        {3, true, {5, 0, 30}, {{0, -16, 48}, {0, -16, 0}, {0, 16, 0}, {0, 16, 48}}, {1, 0, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << (i32)c.type << (c.mirror ? " mirrored" : ""));
        Eye(c.eye[0], c.eye[1], c.eye[2]);
        a.spriteType = c.type;
        // Mirroring leaves corners and normal alone; only the picture coordinates checked further
        // down tell the two apart.
        a.flags = AF_INUSE | (c.mirror ? (u32)AF_MIRROR : 0u);
        ASSERT_TRUE(SetupRenderSprite());
        ExpectVec(rv_SpriteNormal, c.normal[0], c.normal[1], c.normal[2], "normal");
        f32 q[4][3];
        RV_BuildSpriteQuad(q);
        for (i32 i = 0; i < 4; i++) ExpectVec(q[i], c.corner[i][0], c.corner[i][1], c.corner[i][2], "corner");
        // Picture coordinates of the hot spot and of the right-hand corners.
        auto st = [&](const f32* p, f32* s, f32* t) {
            // Projects the offset from rv_SpriteOrigin onto the sprite's axes. The t value is
            // negated because picture rows run downwards while rv_SpriteUp points up.
            f32 d[3] = {p[0] - rv_SpriteOrigin[0], p[1] - rv_SpriteOrigin[1], p[2] - rv_SpriteOrigin[2]};
            *s = d[0] * rv_SpriteRight[0] + d[1] * rv_SpriteRight[1] + d[2] * rv_SpriteRight[2];
            *t = -(d[0] * rv_SpriteUp[0] + d[1] * rv_SpriteUp[1] + d[2] * rv_SpriteUp[2]);
        };
        f32 s, t, origin[3] = {0, 0, 0};
        // The actor's origin must fall on the hot spot, column 16 and row 48, mirrored or not.
        st(origin, &s, &t);
        EXPECT_NEAR(s, 16, 1e-3f);
        EXPECT_NEAR(t, 48, 1e-3f);
        st(q[3], &s, &t);
        // The same corner shows column 32 of a plain picture and column 0 of a mirrored one.
        EXPECT_NEAR(s, c.mirror ? 0 : 32, 1e-3f) << "column at the right edge";
        EXPECT_NEAR(t, 0, 1e-3f);
    }
}

TEST_F(SpriteSetupTest, OrientedSpriteAxesStayOrthonormal) {
    a.spriteType = 0;
    for (f32 angles : {0.3f, 1.1f, -2.0f}) {
        // All three angles differ and are nonzero, so an error in any one rotation or in their
        // order of combination has a chance to show.
        a.angles[0] = angles, a.angles[1] = angles * 0.7f, a.angles[2] = -angles * 0.4f;
        ASSERT_TRUE(SetupRenderSprite());
        const f32* axes[3] = {rv_SpriteRight, rv_SpriteUp, rv_SpriteNormal};
        for (i32 i = 0; i < 3; i++)
            for (i32 j = 0; j < 3; j++) {
                // All nine dot products: 1 for an axis with itself, 0 for two different axes.
                f32 d = axes[i][0] * axes[j][0] + axes[i][1] * axes[j][1] + axes[i][2] * axes[j][2];
                EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f) << angles << " " << i << j;
            }
    }
}

TEST_F(SpriteSetupTest, UprightSpriteNeedsFiveUnitsFromTheEye) {
    a.spriteType = 3;
    // The eye stands 4 units from the sprite sideways and 30 above it. The height doesn't help:
    // the sprite is still refused.
    Eye(4, 0, 30);
    EXPECT_FALSE(SetupRenderSprite());
    Eye(0, 4.99f, 30);
    EXPECT_FALSE(SetupRenderSprite());
    // Exactly 5 is accepted, so the limit itself belongs to the valid range.
    Eye(5, 0, 30);
    EXPECT_TRUE(SetupRenderSprite());
    ExpectVec(rv_SpriteRight, 0, 1, 0, "right");
}

TEST_F(SpriteSetupTest, TiltedSpriteLiftsAtLeastToItsRenderHeight) {
    a.spriteType = 2;
    // 40 x 0.5 puts the render height at 20. Seen from straight above the quad is level, so all
    // four corners lie there.
    a.height = 40, a.renderHeight = 0.5f;
    ASSERT_TRUE(SetupRenderSprite());
    f32 q[4][3];
    RV_BuildSpriteQuad(q);
    for (auto& v : q) EXPECT_NEAR(v[2], 20, 1e-3f);
    // Seen at a slant the tilted quad rises so that its lower edge stays above the floor.
    Eye(0, -200, 60, 0.6f);
    ASSERT_TRUE(SetupRenderSprite());
    RV_BuildSpriteQuad(q);
    // The lowest of the four corners is what counts, since which one it is depends on the tilt.
    EXPECT_GT(std::min({q[0][2], q[1][2], q[2][2], q[3][2]}), 20.0f);
}

TEST_F(SpriteSetupTest, InvalidTypeIsFatalInSetup) {
    // Has to be in place before the call, so that the fatal error comes back as a message to
    // compare.
    InstallFatalHook();
    a.spriteType = -1;
    EXPECT_EQ(FatalMessage([] { SetupRenderSprite(); }), "SetupRenderSprite:  Invalid spritetype:-1\n");
}

TEST_F(SpriteSetupTest, FloorLightRow) {
    // Raw cells (halved when stored): row 0 = 20 100 254 60, row 1 = 0 0 0 0.
    FloorFace({20, 100, 254, 60, 0, 0, 0, 0});
    struct {
        f32 x;
        i32 ambient;
        f32 dimmer;    // 0 none; else its intensity over a light map of 200s
        // The row is (255 - light) >> 2, so brighter light gives a lower row. At x = 20, with 16
        // units per cell, cell 1 holds 100 / 2 = 50 and gives row 51. Ambient 200 gives 55 >> 2 =
        // 13. A light of 150 gives row 32 even with ambient 200, so the full light test looks at
        // the floor's light before the ambient level raises it.
        i32 row;
    } cases[] = {
        {20, 0, 0, (255 - 50) >> 2},       // cell 1
        {20, 200, 0, 13},                  // raised to the ambient level
        {40, 200, 0, 13},                  // cell 2 holds 127, not above full light
        {-40, 0, 0, (255 - 10) >> 2},      // before the light map: cell 0
        {1000, 0, 0, (255 - 30) >> 2},     // beyond it: the last cell
        {20, 0, 0.25f, (255 - 100) >> 2},  // 50 + 200 x 0.25
        {20, 200, 0.5f, 32},               // 150: above full light
        {40, 0, 1.0f, (255 - 71) >> 2},    // 127 + 200 taken modulo 256
    };
    std::vector<u8> dimmerMap(8, 200);
    Dimmer dimmer = {};
    // Refers to the one dimmer, so the intensity set for each case is picked up without building
    // this again.
    FaceDimmer fd = {&dimmer, dimmerMap.data()};
    for (auto& c : cases) {
        // y = 5 stays in the first row of cells; the second row is all zero and would give other
        // results.
        a.origin[0] = c.x, a.origin[1] = 5, a.origin[2] = 10;
        rv_AmbientLight = c.ambient;
        dimmer.intensity = c.dimmer;
        // With intensity 0 the face lists no dimmer at all, although the pointer is still set.
        face.numDimmers = c.dimmer != 0 ? 1 : 0;
        face.dimmers = &fd;
        EXPECT_EQ(Row(RV_SpriteLightRow(SK_ACTOR)), c.row) << c.x << " ambient " << c.ambient << " dimmer " << c.dimmer;
    }
}

TEST_F(SpriteSetupTest, LightRowByFlagsAndKind) {
    FloorFace({20, 20, 20, 20, 20, 20, 20, 20});
    a.origin[0] = 8, a.origin[1] = 8;
    // 20 is stored as 10, giving row 61: far from 32, so floor light and full light can't be
    // confused.
    EXPECT_EQ(Row(RV_SpriteLightRow(SK_ACTOR)), (255 - 10) >> 2);
    EXPECT_EQ(Row(RV_SpriteLightRow(SK_SHADOW)), 32);
    EXPECT_EQ(Row(RV_SpriteLightRow(SK_UNLIT)), 32);
    a.flags |= AF_FLICKER;
    EXPECT_EQ(Row(RV_SpriteLightRow(SK_ACTOR)), 32);
    face.flags = FF_FULLBRIGHT;
    // Takes the flicker flag off again, so that the face's own flag alone accounts for row 32.
    a.flags = AF_INUSE;
    EXPECT_EQ(Row(RV_SpriteLightRow(SK_ACTOR)), 32);
    // Nothing below (no map loaded): no colour map, the drawers use row 32.
    e.floorFace = nullptr;
    EXPECT_EQ(RV_SpriteLightRow(SK_ACTOR), nullptr);
    // A distance of -1 marks that no floor was found.
    EXPECT_EQ(e.floorDist, -1.0f);
}

// Period 2 seconds, pi/9 further per actor index: 16..48.
TEST_F(SpriteSetupTest, PulseRowFollowsTimeAndIndex) {
    a.flags |= AF_PULSE;
    // SetUp doesn't save the game time, so this test puts it back itself. The checks in the loop
    // are EXPECTs, which let it run on to the restoring line.
    f32 savedTime = host_GameTime;
    struct {
        f32 time;
        i32 index;
        i32 row;
    } cases[] = {{0, 0, 32}, {0.5f, 0, 48}, {1.5f, 0, 16}, {2.5f, 0, 48}, {0, 9, 32}, {0.5f, 9, 16}};
    for (auto& c : cases) {
        host_GameTime = c.time;
        rv_SpritePulseIndex = c.index;
        EXPECT_EQ(Row(RV_SpriteLightRow(SK_ACTOR)), c.row) << c.time << " " << c.index;
    }
    host_GameTime = savedTime;
}

TEST_F(SpriteSetupTest, DrawerChoice) {
    struct {
        u32 flags;
        i8 translation;
        i8 type;
        i32 kind;
        SpriteSpanDrawer drawer;
        // Read together, the cases give the order of choice. A shadow ignores flags and
        // translation. AF_TRANS150 wins over AF_TRANS100. Translations 1 to 9 select a table,
        // while 10 and -1 count as none. The sprite type matters only for a plain, opaque sprite:
        // type 1 gets the affine drawer, type 0 the perspective one.
        i32 table;   // the translation table used, -1 none
    } cases[] = {
        {0, 0, 0, SK_ACTOR, RV_DrawSpriteSpan, -1},
        {0, 0, 1, SK_ACTOR, RV_DrawSpriteSpanAffine, -1},
        {0, 9, 1, SK_ACTOR, RV_DrawSpriteSpanTranslated, 9},
        {0, 3, 0, SK_ACTOR, RV_DrawSpriteSpanTranslated, 3},
        {0, 10, 0, SK_ACTOR, RV_DrawSpriteSpan, -1},
        {0, -1, 0, SK_ACTOR, RV_DrawSpriteSpan, -1},
        {AF_TRANS150, 0, 0, SK_ACTOR, RV_DrawSpriteSpanBlend, -1},
        {AF_TRANS150 | AF_TRANS100, 0, 0, SK_ACTOR, RV_DrawSpriteSpanBlend, -1},
        {AF_TRANS150, 1, 0, SK_ACTOR, RV_DrawSpriteSpanBlendTranslated, 1},
        {AF_TRANS100, 0, 1, SK_ACTOR, RV_DrawSpriteSpanBlendInv, -1},
        {AF_TRANS100, 5, 0, SK_ACTOR, RV_DrawSpriteSpanBlendInvTranslated, 5},
        {AF_TRANS150, 5, 0, SK_SHADOW, RV_DrawSpriteSpanShadow, -1},
    };
    for (auto& c : cases) {
        a.flags = AF_INUSE | c.flags;
        a.spriteTranslation = c.translation;
        a.spriteType = c.type;
        SpriteSpanDrawer d = RV_ChooseSpriteDrawer(c.kind);
        EXPECT_EQ(d, c.drawer) << std::hex << c.flags << std::dec << " translation " << (i32)c.translation;
        // rv_SpriteTranslation is checked only where a table is expected; in the other cases its
        // value is left open.
        if (c.table >= 0) {
            EXPECT_EQ(rv_SpriteTranslation, tables[c.table]);
        }
    }
}

// ---- Whole sprites through the face pipeline ----------------------------------------------------

TEST_F(SpriteSetupTest, FlatSpriteUnderTheEyeFillsItsQuad) {
    // Set before any drawing; TearDown returns to rounding to nearest.
    PLAT_FPUTruncate();
    Picture(8, 8, 4, 8, 9);
    a.origin[2] = 0;
    ASSERT_TRUE(SetupRenderSprite());
    ASSERT_TRUE(RenderSprite(SK_ACTOR));
    i32 drawn = 0;
    // The cleared frame is 0, so any other value is a drawn pixel.
    for (i32 i = 0; i < W * H; i++) drawn += frame[(size_t)i] != 0;
    EXPECT_GT(drawn, 0);
    // No floor below: full light.
    for (i32 i = 0; i < W * H; i++)
        if (frame[(size_t)i]) {
            // The colour map turns texel 9 into its row number, so 32 proves that the full light
            // row was used.
            ASSERT_EQ(frame[(size_t)i], 32);
        }
}

TEST_F(SpriteSetupTest, OneTexelPictureDrawsItsTexel) {
    PLAT_FPUTruncate();
    Picture(1, 1, 0, 1, 9);
    a.spriteType = 0;
    // Stretches the single texel to 20 x 20 units, about 8 pixels at depth 100; unscaled it would
    // be less than one pixel.
    a.hscale = a.vscale = 20;
    a.angles[1] = 0.3f;   // not parallel to the screen: the perspective drawer
    ASSERT_TRUE(SetupRenderSprite());
    ASSERT_TRUE(RenderSprite(SK_ACTOR));
    // The highest texel index is 0 in both directions, so there is no second texel to step to
    // across the whole quad.
    EXPECT_EQ(rv_SurfaceMaxS, 0);
    EXPECT_EQ(rv_SurfaceMaxT, 0);
    i32 drawn = 0;
    for (u8 p : frame) drawn += p == 32;
    EXPECT_GT(drawn, 0);
}

TEST_F(SpriteSetupTest, SpriteSeenEdgeOnIsSkipped) {
    PLAT_FPUTruncate();
    Eye(0, 0, 100);
    a.spriteType = 1;
    a.origin[2] = 100;   // its plane holds the eye
    // Setup accepts the sprite; it is RenderSprite that must turn it down, since from within its
    // own plane it covers no area.
    ASSERT_TRUE(SetupRenderSprite());
    EXPECT_FALSE(RenderSprite(SK_ACTOR));
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), W * H);
}

// A sprite reaching in front of the eye is cut before depth 20: no stored depth wraps past 65535.
TEST_F(SpriteSetupTest, NearClipKeepsDepthInRange) {
    PLAT_FPUTruncate();
    // At scale 3 the picture is 192 units high, enough when tilted to reach towards an eye only
    // 100 away.
    Picture(64, 64, 32, 64, 9);
    a.spriteType = 0;
    a.angles[1] = 1.2f;   // tilted towards the eye
    a.hscale = a.vscale = 3;
    a.origin[2] = 0;
    ASSERT_TRUE(SetupRenderSprite());
    ASSERT_TRUE(RenderSprite(SK_ACTOR));
    // Starts at the largest value so that the first drawn pixel replaces it. Only drawn pixels are
    // looked at, as the cleared depth of 0 would otherwise be the least.
    u16 least = 65535, most = 0;
    i32 drawn = 0;
    for (i32 i = 0; i < W * H; i++)
        if (frame[(size_t)i]) {
            drawn++;
            least = std::min(least, zbuf[(size_t)i]);
            most = std::max(most, zbuf[(size_t)i]);
        }
    // With nothing drawn, least would still be 65535 and the depth check would pass without
    // testing anything.
    ASSERT_GT(drawn, 0);
    // The far part lies within 300 units of the eye, so nothing may store a wrapped (tiny) depth.
    EXPECT_GT(least, (u16)(FloatToInt(1.0 / 300 * rv_ZScale + rv_ZBias) >> 16));
    EXPECT_LE(most, 65535);
}

}  // namespace
}  // namespace cinder
