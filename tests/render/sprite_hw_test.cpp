// The Direct3D sprite through a recording video fake: texture caching and the translated copy,
// colour and alpha by kind and flags, blended or opaque submission.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "client/client.h"
#include "display/display.h"
#include "game/game.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "render/rv_surf.h"
#include "world/world.h"
#include "saved_projection.h"

namespace cinder {
namespace {

// One call of FakeCache. The texels are copied, so a test can still read them after the draw has
// returned.
struct Cached {
    i32 frame, translation, width, height;
    std::vector<u8> pixels;
};
// A global because the video table holds plain function pointers, which carry no context. SetUp
// empties it, and a test that counts polygons over several draws empties it again itself.
struct Video {
    std::vector<Cached> cached;
    std::vector<std::vector<VidTLVertex>> opaque, blended;
} video;

// Answers from what FakeCache has recorded, so a second draw of the same frame and translation
// finds the first one's texture. Both values must match: frame 17 under translation 1 and under 0
// are two textures.
u8 FakeFind(i32 frame, i32 translation) {
    for (const Cached& c : video.cached)
        if (c.frame == frame && c.translation == translation) return 1;
    return 0;
}
// Takes w * h bytes, one per texel. It doesn't look for duplicates, so a needless second upload
// shows up as an extra entry.
u32 FakeCache(i32 frame, i32 translation, i32 w, i32 h, const u8* p) {
    video.cached.push_back({frame, translation, w, h, std::vector<u8>(p, p + (size_t)(w * h))});
    return 1;
}
// Each call becomes one polygon of n vertices; which list it lands in tells how the sprite was
// submitted.
void FakeOpaque(const VidTLVertex* v, i32 n) { video.opaque.emplace_back(v, v + n); }
void FakeBlend(const VidTLVertex* v, i32 n) { video.blended.emplace_back(v, v + n); }
const RvSpriteVideo kFake = {FakeFind, FakeCache, FakeOpaque, FakeBlend};

class SpriteHWTest : public ::testing::Test {
protected:
    // Saves the globals before changing them, then fixes every input that the expected colours and
    // coordinates depend on.
    void SetUp() override {
        video = Video{};
        rv_SpriteVideo = &kFake;
        savedD3D = vid_D3DActive;
        savedAmbient = rv_AmbientLight;
        savedMask = vid_ColorMask;
        memcpy(savedGamma, vid_GammaTable3D, sizeof(savedGamma));
        memcpy(savedTables, rv_TranslationTables, sizeof(savedTables));
        // Identity gamma leaves the light levels as they are. The red table reverses the index, so
        // texel 3 becomes 252 and a translated copy can't pass for the plain one.
        for (i32 i = 0; i < 256; i++) vid_GammaTable3D[i] = (u8)i, red[i] = (u8)(255 - i);
        rv_TranslationTables[1] = red;
        vid_D3DActive = 1;
        vid_ColorMask = 0xFFFFFFFF;
        // Below the lowest light level expected here, 150, so it raises nothing unless a test sets
        // it higher.
        rv_AmbientLight = 32;
        projection.Save();
        rv_fov = 1.5f;
        rv_XScale = rv_YScale = rv_ProjScaleMax = 320 / 1.5f;
        rv_XCenter = 159.5f, rv_YCenter = 99.5f;
        rv_XScaleInv = rv_YScaleInv = 1 / rv_XScale;
        // With all three angles zero the eye looks straight down from 200 above the origin.
        // RV_SetupView has to follow the origin and the angles, as it builds the view from them.
        rv_ViewOrigin[0] = rv_ViewOrigin[1] = 0, rv_ViewOrigin[2] = 200;
        rv_ViewYaw = rv_ViewPitch = rv_ViewRoll = 0;
        RV_SetupView();
        // A picture of 48 x 40 texels: larger than any fixed work buffer would guess.
        pic.assign(sizeof(Pic) + 48 * 40, 0);
        Pic p = {48, 40, 24, 40};
        memcpy(pic.data(), &p, sizeof(p));
        // Texels run 0 to 6 over and over, so index 0 occurs throughout the picture.
        for (i32 i = 0; i < 48 * 40; i++) pic[sizeof(Pic) + (size_t)i] = (u8)(i % 7);
        a = ClientActor{};
        a.flags = AF_INUSE;
        a.hscale = a.vscale = 1;
        a.spriteType = 1;
        a.state = 17;
        e = ClientActorExtra{};
        Load();
    }
    void TearDown() override {
        rv_SpriteVideo = &rv_VdSpriteVideo;
        vid_D3DActive = savedD3D;
        rv_AmbientLight = savedAmbient;
        vid_ColorMask = savedMask;
        memcpy(vid_GammaTable3D, savedGamma, sizeof(savedGamma));
        memcpy(rv_TranslationTables, savedTables, sizeof(savedTables));
        projection.Restore();
        // The other origin components and the angles are still zero from SetUp; only the height
        // needs clearing before the view is rebuilt.
        rv_ViewOrigin[2] = 0;
        RV_SetupView();
        // These point into the fixture, which is destroyed after the test.
        rv_SpriteActor = nullptr, rv_SpriteExtra = nullptr, rv_SpritePic = nullptr;
    }
    // Points the sprite globals at the fixture's actor, so a field changed in a test counts at the
    // next Draw.
    void Load() {
        const Pic* p = (const Pic*)pic.data();
        rv_SpriteActor = &a, rv_SpriteExtra = &e, rv_SpritePic = p, rv_SpritePixels = PicTexels(p);
        rv_SpriteWidth = 48, rv_SpriteHeight = 40, rv_SpriteHotX = 24, rv_SpriteHotY = 40;
    }
    // Setup has to come first, and if it refuses the sprite RenderSprite isn't called. False can
    // therefore come from either step.
    bool Draw(i32 kind = SK_ACTOR) {
        Load();
        return SetupRenderSprite() && RenderSprite(kind);
    }
    SavedProjection projection;
    i32 savedD3D = 0, savedAmbient = 0;
    u32 savedMask = 0;
    u8 savedGamma[256], red[256];
    u8* savedTables[10];
    std::vector<u8> pic;
    ClientActor a;
    ClientActorExtra e;
};

TEST_F(SpriteHWTest, ColourAndAlphaByKindAndFlags) {
    struct {
        u32 flags;
        i32 kind;
        bool blended;
        // Alpha is the top byte: 0x96 is 150 and 0x64 is 100. The grey below it is 0x96 with no
        // floor to light the sprite and 0xCD, 205, for the flagged actors.
        u32 colour;
    } cases[] = {
        {0, SK_ACTOR, false, 0xFF969696},             // no floor: 150
        {AF_TRANS150, SK_ACTOR, true, 0x96CDCDCD},
        {AF_TRANS100, SK_ACTOR, true, 0x64CDCDCD},
        {AF_FLICKER, SK_ACTOR, false, 0xFFCDCDCD},
        {AF_TRANS150, SK_SHADOW, true, 0x96000000},   // the shadow is black whatever the flags
    };
    for (auto& c : cases) {
        // Emptied for each case, since the counts below expect exactly one polygon.
        video = Video{};
        a.flags = AF_INUSE | c.flags;
        ASSERT_TRUE(Draw(c.kind));
        auto& polys = c.blended ? video.blended : video.opaque;
        ASSERT_EQ(polys.size(), 1u) << std::hex << c.flags;
        EXPECT_EQ((c.blended ? video.opaque : video.blended).size(), 0u);
        ASSERT_EQ(polys[0].size(), 4u);
        for (const VidTLVertex& v : polys[0]) EXPECT_EQ(v.color, c.colour) << std::hex << c.flags;
    }
}

TEST_F(SpriteHWTest, AmbientRaisesEveryChannelButTheShadows) {
    // 220 is 0xDC, above the 205 a translucent actor gets otherwise, so the ambient level wins.
    // Alpha stays at 0x96.
    rv_AmbientLight = 220;
    a.flags = AF_INUSE | AF_TRANS150;
    ASSERT_TRUE(Draw());
    EXPECT_EQ(video.blended[0][0].color, 0x96DCDCDCu);
    ASSERT_TRUE(Draw(SK_SHADOW));
    // The second polygon: the recording isn't emptied between the two draws.
    EXPECT_EQ(video.blended[1][0].color, 0x96000000u);
}

TEST_F(SpriteHWTest, TranslatedCopyIsSizedFromThePictureAndCachedOnce) {
    a.spriteTranslation = 1;
    ASSERT_TRUE(Draw());
    // Finds the texture of the first draw, so the count stays at one.
    ASSERT_TRUE(Draw());
    ASSERT_EQ(video.cached.size(), 1u);
    const Cached& c = video.cached[0];
    EXPECT_EQ(c.frame, 17);
    EXPECT_EQ(c.translation, 1);
    EXPECT_EQ(c.width, 48);
    EXPECT_EQ(c.height, 40);
    for (i32 i = 0; i < 48 * 40; i++) {
        u8 t = (u8)(i % 7);
        // Index 0 stays 0 although the table would make it 255; every other texel goes through the
        // table.
        ASSERT_EQ(c.pixels[(size_t)i], t ? red[t] : 0) << i;
    }
    // Outside the nine tables the picture is cached as it is.
    a.spriteTranslation = 12;
    ASSERT_TRUE(Draw());
    ASSERT_EQ(video.cached.size(), 2u);
    // Recorded under translation 0, not 12, so all such numbers would share the plain picture's
    // entry.
    EXPECT_EQ(video.cached[1].translation, 0);
}

TEST_F(SpriteHWTest, TextureCoordinatesSpanThePicture) {
    ASSERT_TRUE(Draw());
    ASSERT_EQ(video.opaque.size(), 1u);
    // Start at the opposite ends so that the first vertex replaces both; tu and tv are pooled.
    f32 lo = 1, hi = 0;
    for (const VidTLVertex& v : video.opaque[0]) {
        lo = std::min({lo, v.tu, v.tv});
        hi = std::max({hi, v.tu, v.tv});
        // The sprite lies flat at height 0 under an eye at 200, so all four corners have depth
        // 200. That gives rhw 0.005 and sz about 0.9006.
        EXPECT_NEAR(v.rhw, 1.0f / 200, 1e-6f);
        EXPECT_NEAR(v.sz, 1.0006254f - 20.012508f / 200, 1e-5f);
    }
    EXPECT_NEAR(lo, 0.005f, 1e-4f);
    // About 0.9947: the far edge stays just short of 1.
    EXPECT_NEAR(hi, 48.0f / 48.5f + 0.005f, 1e-3f);
}

TEST_F(SpriteHWTest, NothingOutsideTheView) {
    a.origin[2] = 400;   // behind the eye
    EXPECT_FALSE(Draw());
    EXPECT_TRUE(video.opaque.empty());
    // A rejected sprite mustn't cost a texture upload either.
    EXPECT_TRUE(video.cached.empty());
}

}  // namespace
}  // namespace cinder
