// The surface builder against a plain reference lighter, dimmers and the light styles.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "client/client.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"
#include "world/world.h"

namespace cinder {
namespace {

// Light samples sit on block corners, so 3 x 3 of them bound 2 x 2 lit blocks. The surface is
// still W x H blocks in size, and its last block column and row are left out of the comparisons.
constexpr i32 W = 3, H = 3;

// Points the renderer's globals at members of this fixture, so each test builds from inputs it can
// change one at a time. The members die with the fixture, which is why TearDown has to put the
// globals back.
class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);
        StartSurfaceCache();
        // The list fills the unnamed struct by position, so its order must follow the order of the
        // fields at the end of the class.
        saved = {rv_ColorMap, rv_BuildSurface, rv_Textures, rv_NumTextures, rv_AmbientLight};
        // 64 rows of 256 entries. Entry t of row r is 7t + 11r modulo 256, so entry 1 is 7 in row
        // 0 and 18 in row 1: a wrong row or a wrong texel always shows as a wrong pixel.
        for (i32 i = 0; i < 16384; i++) colormap[i] = (u8)(i * 7 + (i >> 8) * 11);
        rv_ColorMap = colormap;
        rv_BuildSurface = (u8*)samples;
        texture = MapTexture{};
        rv_Textures = &texture;
        rv_NumTextures = 1;
        // The floor for every light sample. Halved, the raw samples 0, 60 and 30 give 0, 30 and
        // 15, which all come up to 32, so the face has corners at the floor and corners above it.
        rv_AmbientLight = 32;
        const u8 raw[W * H] = {0, 100, 254, 60, 180, 30, 250, 90, 140};
        memcpy(rawLight, raw, sizeof(raw));
        u32 len = RV_EncodeLightMap(raw, W, H, encoded);
        ASSERT_GT(len, 0u);
        face = MapFace{};
        face.lightWidth = W;
        face.lightHeight = H;
        face.lightMap = encoded;
        // Offsets are fractions of the texture's size. At mip 0 the first texel is column 4 (16 x
        // 0.3 = 4.8, cut) and row 8 (8.8); at mip 1 it is column 2 and row 4.
        face.surfaceS = 0.3f;
        face.surfaceT = 0.55f;
        face.texture = 0;
    }
    void TearDown() override {
        // The flush goes first, while face still exists and the globals still hold the test's
        // values, because it clears the surface pointers kept in face.
        RV_FlushSurfaceCache();
        EXPECT_EQ(face.surfaces[0], nullptr);
        rv_ColorMap = saved.colormap;
        rv_BuildSurface = saved.build;
        rv_Textures = saved.textures;
        rv_NumTextures = saved.numTextures;
        rv_AmbientLight = saved.ambient;
        // SetTexture changes the mip level and saved does not hold it, so it is set to 0 by hand.
        rv_MipLevel = 0;
    }
    // Texture of mip level m: a pattern that differs in every texel of a row and column.
    void SetTexture(i32 m) {
        i32 tw = 16 >> m, th = 16 >> m;
        tex.resize((size_t)(tw * th));
        for (i32 y = 0; y < th; y++)
            for (i32 x = 0; x < tw; x++) tex[(size_t)(y * tw + x)] = (u8)(x * 13 + y * 29 + 5 + m);
        rv_MipLevel = m;
        // The resize may have moved the texels, so the pointer has to be taken again each time.
        rv_TexturePixels = tex.data();
        rv_TextureWidth = tw;
        rv_TextureHeight = th;
    }
    // Builds the surface of face at the level SetTexture chose, so SetTexture must have run first.
    // Single precision holds for the build alone; the test's own arithmetic runs at the default
    // setting.
    void Build() {
        SYS_SetFPUSingle();
        MungeTexture(&face);
        SYS_SetFPUDefault();
    }
    static i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

    // The lit texel at surface column X, row Y, worked out from the light samples and the texture
    // without the builder's buffers.
    u8 Reference(i32 m, u32 clamp, f32 dimmer, const u8* dimMap, i32 X, i32 Y) const {
        // b is the side of a block in texels and k its base-2 logarithm, so a shift by k divides
        // by b: at mip 1, b = 8 and k = 3.
        i32 b = 16 >> m, k = 4 - m, tw = 16 >> m, th = 16 >> m;
        // Turns a light sample into the offset of a colour-map row, brighter light giving a lower
        // row. Sample 254 halves to 127, (255 - 127) >> 2 is row 32, and the offset is 8192.
        auto light = [&](i32 c, i32 r) {
            i32 v = (rawLight[r * W + c] >> 1) + (dimMap ? (u8)(i64)((f32)dimMap[r * W + c] * dimmer) : 0);
            v = v > 255 ? 255 : v < rv_AmbientLight ? rv_AmbientLight : v;
            return ((255 - v) >> 2) * 256;
        };
        i32 c = X / b, r = Y / b, x = X % b, y = Y % b;
        // Light along the left and right edges of the block. The step per row is cut to a whole
        // number before it is multiplied, and the result depends on that order. Between offsets
        // 13056 and 10496 at mip 0 the step is -160, so row 3 has 12576.
        i32 L = light(c, r) + y * ((light(c, r + 1) - light(c, r)) >> k);
        i32 R = light(c + 1, r) + y * ((light(c + 1, r + 1) - light(c + 1, r)) >> k);
        // Across the block the light runs from the right edge to the left. With L = 14080 and R =
        // 13056 the step is 64: the last column has R itself and the first has 13056 + 15 x 64 =
        // 14016, which the mask cuts to row 54, not L's row 55.
        i32 step = (L - R) >> k;
        i32 row = (R + (b - 1 - x) * step) & ~0xff;
        // 64000 is a multiple of each texture size used here, so adding it leaves the remainder
        // alone while keeping moderately negative offsets from going below zero.
        i32 u0 = (i32)((u32)(i64)((f32)tw * face.surfaceS + 64000.0f) % (u32)tw);
        i32 v0 = (i32)((u32)(i64)((f32)th * face.surfaceT + 64000.0f) % (u32)th);
        i32 u, v;
        // A clamped axis starts 16 texels into its padding, less the size once when that passes it.
        auto shifted = [](i32 o, i32 size) { return o + 16 >= size ? o + 16 - size : o + 16; };
        // Across, only the block's start is wrapped and x is added after; down, each row is
        // wrapped. At mip 0, u0 = 4 shifts to 20 and back to 4, so block 0 shows column 0 up to x
        // = 12 and column 3 at x = 15.
        if (clamp & 1) u = Clamp((shifted(u0, tw) + c * b) % (tw + 32) + x - 16, 0, tw - 1);
        else u = (u0 + c * b + x) % tw;
        if (clamp & 2) v = Clamp((shifted(v0, th) + Y) % (th + 32) - 16, 0, th - 1);
        else v = (v0 + Y) % th;
        return colormap[row + tex[(size_t)(v * tw + u)]];
    }
    // Compares the built part of the surface: (W - 1) x (H - 1) blocks.
    void Expect(i32 m, u32 clamp, f32 dimmer = 0, const u8* dimMap = nullptr) {
        i32 b = 16 >> m;
        const u8* s = (const u8*)face.surfaces[m];
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(rv_SurfaceWidth, b * W);
        EXPECT_EQ(rv_SurfaceHeight, b * H);
        i32 wrong = 0;
        for (i32 Y = 0; Y < (H - 1) * b; Y++)
            for (i32 X = 0; X < (W - 1) * b; X++) {
                u8 want = Reference(m, clamp, dimmer, dimMap, X, Y);
                // The count goes up only on a mismatch, since && stops before it otherwise. The
                // first five are reported one by one and the total is checked after the loop.
                if (s[Y * b * W + X] != want && wrong++ < 5)
                    ADD_FAILURE() << "mip " << m << " clamp " << clamp << " texel (" << X << ", " << Y << "): "
                                  << (int)s[Y * b * W + X] << " want " << (int)want;
            }
        EXPECT_EQ(wrong, 0) << "mip " << m << " clamp " << clamp;
    }

    // Every built texel made one more than the reference, so that a later build shows which blocks it
    // wrote: per block (column, row) in row order, whether all its texels are the reference's.
    void Scribble(i32 m, u32 clamp, f32 dimmer = 0, const u8* dimMap = nullptr) {
        i32 b = 16 >> m;
        u8* s = (u8*)face.surfaces[m];
        // The sum wraps in a byte, 255 becoming 0, so a scribbled texel never equals its
        // reference.
        for (i32 Y = 0; Y < (H - 1) * b; Y++)
            for (i32 X = 0; X < (W - 1) * b; X++) s[Y * b * W + X] = (u8)(Reference(m, clamp, dimmer, dimMap, X, Y) + 1);
    }
    std::vector<bool> BlocksBuilt(i32 m, u32 clamp, f32 dimmer = 0, const u8* dimMap = nullptr) const {
        i32 b = 16 >> m;
        const u8* s = (const u8*)face.surfaces[m];
        // Each block counts as built until one texel differs, so a block written in part reads as
        // not built. Block (1, 1) is entry 3.
        std::vector<bool> built((size_t)((W - 1) * (H - 1)), true);
        for (i32 Y = 0; Y < (H - 1) * b; Y++)
            for (i32 X = 0; X < (W - 1) * b; X++)
                if (s[Y * b * W + X] != Reference(m, clamp, dimmer, dimMap, X, Y))
                    built[(size_t)((Y / b) * (W - 1) + X / b)] = false;
        return built;
    }

    struct {
        u8* colormap;
        u8* build;
        MapTexture* textures;
        i32 numTextures;
        i32 ambient;
    } saved;
    u8 colormap[16384];
    i32 samples[64];
    u8 rawLight[W * H];
    u8 encoded[64];
    std::vector<u8> tex;
    MapTexture texture;
    MapFace face;
};

TEST_F(SurfaceTest, EveryMipLevelAndClampKindMatchesTheReference) {
    for (u32 clamp = 0; clamp < 4; clamp++)
        for (i32 m = 0; m < 4; m++) {
            texture.clampFlags = clamp;
            SetTexture(m);
            // From the second clamp kind on, each level still has its surface from the round
            // before. Marking all levels stale makes the build look at it again, and the changed
            // clamp flags then force one build.
            face.flags = FF_STALEMASK;
            i32 built = rv_SurfacesBuilt;
            Build();
            EXPECT_EQ(rv_SurfacesBuilt, built + 1);
            EXPECT_EQ(face.flags, FF_STALEMASK & ~(1u << (28 + m))) << "only this level's stale bit is cleared";
            Expect(m, clamp);
        }
}

TEST_F(SurfaceTest, DimmersAddTheirMapScaledAndTruncated) {
    // At intensity 0.37 the entry 50 adds 18.5, cut to 18, so rounding instead of cutting would
    // show in the samples.
    u8 dimMap[W * H] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    Dimmer d{};
    FaceDimmer fd{&d, dimMap};
    face.numDimmers = 1;
    face.dimmers = &fd;
    for (f32 intensity : {0.0f, 0.37f, 1.0f}) {
        d.intensity = intensity;
        SetTexture(1);
        Build();
        Expect(1, 0, intensity, dimMap);
    }
    // fd and d are locals, so face must let go of them before TearDown uses it.
    face.numDimmers = 0;
    face.dimmers = nullptr;
}

// A stale surface whose light samples come out as before keeps its pixels; one whose samples
// changed builds again the blocks with a changed corner and no other.
TEST_F(SurfaceTest, AStaleSurfaceBuildsOnlyTheBlocksWhoseLightChanged) {
    // Sample (2, 2) is a corner of block (1, 1) only. At intensity 0.5 it goes from 70 to 170,
    // which is colour-map row 46 to row 21.
    u8 dimMap[W * H] = {0, 0, 0, 0, 0, 0, 0, 0, 200};  // brightens sample (2, 2) alone
    Dimmer d{};
    FaceDimmer fd{&d, dimMap};
    face.numDimmers = 1;
    face.dimmers = &fd;
    SetTexture(1);
    Build();
    Expect(1, 0, 0, dimMap);
    // The cases run in order on one surface, each starting from the light the case before it left.
    // The last repeats intensity 1 and so has nothing to build. builds counts surfaces, so one
    // rebuilt block still makes it 1.
    struct Case {
        f32 intensity;
        i32 builds;
        std::vector<bool> blocks;
    } cases[] = {
        {0.0f, 0, {false, false, false, false}},
        {0.01f, 0, {false, false, false, false}},  // 200 x 0.01 adds a level or two, within the same shade row
        {0.5f, 1, {false, false, false, true}},
        {1.0f, 1, {false, false, false, true}},
        {1.0f, 0, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intensity);
        // This must come before the new intensity is set: it spoils the surface as lit in the last
        // round. A block the build skips keeps its spoilt texels and reads as false.
        Scribble(1, 0, d.intensity, dimMap);
        d.intensity = c.intensity;
        face.flags = FF_STALEMASK;
        i32 built = rv_SurfacesBuilt;
        Build();
        EXPECT_EQ(rv_SurfacesBuilt, built + c.builds);
        EXPECT_EQ(BlocksBuilt(1, 0, c.intensity, dimMap), c.blocks);
    }
    face.numDimmers = 0;
    face.dimmers = nullptr;
}

// Whatever else a surface is made from, a change of it builds the whole surface again.
TEST_F(SurfaceTest, AnyOtherInputChangedBuildsTheWholeSurface) {
    // The copies hold the same bytes at another address, so the right picture does not change and
    // only the rebuild is tested.
    std::vector<u8> texCopy, mapCopy(colormap, colormap + 16384);
    const MapFace start = face;
    struct Case {
        const char* what;
        std::function<void()> change;
        u32 clamp;
    } cases[] = {
        {"texture offset", [&] { face.surfaceS += 1.0f / 16; }, 0},
        {"texture pixels elsewhere", [&] { texCopy = tex, rv_TexturePixels = texCopy.data(); }, 0},
        {"clamping", [&] { texture.clampFlags = 2; }, 2},
        {"colour map elsewhere", [&] { rv_ColorMap = mapCopy.data(); }, 0},
        {"a liquid", [&] { face.flags |= FF_LIQUID; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flush has to come before face is overwritten, since it clears the pointers face
        // holds. start was copied before any build, so the restored face has no surface and the
        // next build is a full one.
        RV_FlushSurfaceCache();
        face = start;
        texture.clampFlags = 0;
        rv_ColorMap = colormap;
        SetTexture(0);
        Build();
        // The light stays the same in these cases, so a build that went by the light samples alone
        // would leave the spoilt texels for Expect to find.
        Scribble(0, 0);
        c.change();
        // Or-ed in, because one of the changes sets FF_LIQUID and an assignment would lose it.
        face.flags |= FF_STALEMASK;
        Build();
        Expect(0, c.clamp);
    }
    // mapCopy is gone when this test returns, before TearDown's flush runs.
    rv_ColorMap = colormap;
}

TEST_F(SurfaceTest, FullAmbientLightUsesColourMapRowZero) {
    // Every sample is raised to 255, and (255 - 255) >> 2 is row 0 over the whole face. The
    // expected texel can then be written out without Reference.
    rv_AmbientLight = 255;
    SetTexture(0);
    Build();
    const u8* s = (const u8*)face.surfaces[0];
    // Row 0 of the colour map maps each texel through its first 256 entries.
    i32 u0 = 4, v0 = (i32)((u32)(i64)(16 * 0.55f + 64000.0f) % 16u);
    for (i32 Y = 0; Y < 32; Y++)
        for (i32 X = 0; X < 32; X++)
            ASSERT_EQ(s[Y * 48 + X], colormap[tex[(size_t)(((v0 + Y) % 16) * 16 + (u0 + X) % 16)]]) << X << "," << Y;
}

TEST_F(SurfaceTest, AFaceOneSampleWideBuildsNoBlocks) {
    // Blocks lie between samples, so one sample across leaves none to light. The surface still
    // gets one block of width per sample, 16 x 48.
    face.lightWidth = 1;
    SetTexture(0);
    Build();
    ASSERT_NE(face.surfaces[0], nullptr);
    EXPECT_EQ(rv_SurfaceWidth, 16);
    EXPECT_EQ(rv_SurfaceHeight, 48);
}

TEST_F(SurfaceTest, FlushingTheCacheDropsEverySurface) {
    SetTexture(0);
    Build();
    SetTexture(2);
    Build();
    ASSERT_NE(face.surfaces[0], nullptr);
    ASSERT_NE(face.surfaces[2], nullptr);
    RV_FlushSurfaceCache();
    EXPECT_EQ(face.surfaces[0], nullptr);
    EXPECT_EQ(face.surfaces[2], nullptr);
}

TEST_F(SurfaceTest, DynamicLightsCountOnlyInTheFrameThatMarkedThem) {
    // The face lies in the plane z = 0 with s along x and t along y. Samples are 16 units apart,
    // so the lamp at (16, 16) hangs 8 units above the middle one.
    MapPlane plane{{0, 0, 1}, 0, 0, 0};
    MapTexSystem ts{{1, 0, 0}, {0, 1, 0}, 0};
    face.plane = &plane;
    face.texSystem = &ts;
    ClientActor lamp{};
    lamp.origin[0] = 16, lamp.origin[1] = 16, lamp.origin[2] = 8;  // over sample (1, 1)
    lamp.lightRadius = 40;
    lamp.lightIntensity = 0xffffff00u | 120;
    rv_DynamicLights[0] = &lamp;
    SetTexture(0);
    Build();
    // Copied out, since later builds may write to the same memory.
    std::vector<u8> unlit((const u8*)face.surfaces[0], (const u8*)face.surfaces[0] + 48 * 48);
    struct Case {
        i32 frameOffset;
        bool lit;
    } cases[] = {{-1, false}, {0, true}};
    for (const Case& c : cases) {
        face.dynLightBits = 1;
        // A mark from the frame before must not light the face, while one from this frame must,
        // even though no stale bit is set. The light bits are cleared in both cases, so a mark is
        // used up by one build.
        face.dynLightFrame = rv_FrameCount + c.frameOffset;
        face.flags = 0;
        Build();
        const u8* s = (const u8*)face.surfaces[0];
        EXPECT_EQ(std::vector<u8>(s, s + 48 * 48) != unlit, c.lit) << c.frameOffset;
        EXPECT_EQ(face.dynLightBits, 0);
        // A lit surface is stale at once: the next frame rebuilds it with the lights that still reach it.
        EXPECT_EQ((face.flags & FF_STALEMASK) == FF_STALEMASK, c.lit);
    }
    rv_DynamicLights[0] = nullptr;
}

TEST(TextureBufferTest, HoldsEitherLayoutOfEveryAdmittedTexture) {
    i32 largest = 0;
    for (i32 w = 1; w <= RV_MAXTEXSIDE; w *= 2)
        for (i32 h = 1; h <= RV_MAXTEXSIDE; h *= 2) {
            if (w * h > RV_MAXTEXTEXELS) continue;
            // A clamped texture has 32 extra rows and 48 extra columns, a plain one only 16 extra
            // columns. For 64 x 64 that makes 10752 texels against 5120. The buffer must equal the
            // largest case exactly.
            i32 plain = h * (w + 16), clamped = (h + 32) * (w + 16 + 32);
            largest = std::max({largest, plain, clamped});
        }
    EXPECT_EQ(largest, RV_SURFTEXBUFFER);
    const u8 header[20] = {0, 4, 64, 0, 20, 0, 0, 0};  // 1024 x 64
    std::vector<u8> big(20 + 1024 * 64 * 2, 0);
    memcpy(big.data(), header, 20);
    EXPECT_NE(RES_CheckFormat("TEXTURES\\WIDE.TEX", big.data(), (i32)big.size()), nullptr);
}

// ---- Dimmers and light styles -----------------------------------------------------------------

class LightStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCore(16);
        saved = {rv_Dimmers, rv_NumDimmers, rv_DimmerFaces, host_FrameTime};
        const char* names[] = {"DIM_GLOW", "DIM_FLICKER", "DIM_FLASHRANDOM", "DIM_FLASH", "lamp"};
        for (i32 i = 0; i < 5; i++) {
            // Dimmer i has face i alone, so a marked face tells which dimmer was touched.
            dimmers[i] = Dimmer{};
            snprintf(dimmers[i].name, sizeof(dimmers[i].name), "%s", names[i]);
            dimmers[i].firstFace = i;
            dimmers[i].numFaces = 1;
            faces[i] = MapFace{};
            faceList[i] = &faces[i];
        }
        rv_Dimmers = dimmers;
        rv_NumDimmers = 5;
        rv_DimmerFaces = faceList;
        // The styles are global and may carry an intensity from an earlier test. They are bound to
        // dimmers by name in RV_InitLightStyles, so rv_Dimmers has to be set before that call.
        for (LightStyle& s : rv_LightStyles) s.intensity = 0;
        RV_InitLightStyles();
        ClearConsole();
    }
    void TearDown() override {
        rv_Dimmers = saved.dimmers;
        rv_NumDimmers = saved.num;
        rv_DimmerFaces = saved.faces;
        host_FrameTime = saved.frameTime;
        // A style bound to one of this fixture's dimmers would point at the wrong dimmer once the
        // old list is back.
        for (LightStyle& s : rv_LightStyles) s.dimmer = -1;
    }
    static LightStyle& Style(const char* name) {
        for (LightStyle& s : rv_LightStyles)
            if (std::string(s.name) == name) return s;
        // A missing name fails the test here, as there is no style to return a reference to.
        throw std::runtime_error(name);
    }
    struct {
        Dimmer* dimmers;
        i32 num;
        MapFace** faces;
        f32 frameTime;
    } saved;
    Dimmer dimmers[5];
    MapFace faces[5];
    MapFace* faceList[5];
};

TEST_F(LightStyleTest, StylesBindByExactName) {
    EXPECT_EQ(Style("DIM_GLOW").dimmer, 0);
    EXPECT_EQ(Style("DIM_FLICKER").dimmer, 1);
    // DIM_GLOW is the start of this name and has a dimmer, so a comparison by prefix would bind it
    // wrongly.
    EXPECT_EQ(Style("DIM_GLOWFAST").dimmer, -1);
    EXPECT_EQ(RV_FindDimmer("dim_glow"), -1);
    EXPECT_EQ(RV_FindDimmer("lamp"), 4);
}

TEST_F(LightStyleTest, GlowRisesAtItsSpeedAndTurnsAtTheEnds) {
    // One step adds 0.075. Thirteen steps give 0.975 and the 14th would give 1.05, so it is held
    // at 1. Thirty steps also take the glow back down to 0 and past its lower turn.
    host_FrameTime = 0.1f;
    std::vector<f32> seen;
    for (i32 i = 0; i < 30; i++) {
        RV_AnimateLightStyles();
        seen.push_back(dimmers[0].intensity);
        EXPECT_EQ(faces[0].flags & FF_STALEMASK, FF_STALEMASK) << "a glow marks its faces every frame";
        faces[0].flags = 0;
    }
    EXPECT_NEAR(seen[0], 0.075f, 1e-6);
    EXPECT_NEAR(seen[9], 0.75f, 1e-5);
    EXPECT_EQ(seen[13], 1.0f);           // passed 1 at the 14th step: held at 1, turning
    EXPECT_NEAR(seen[14], 0.925f, 1e-5);
    for (f32 v : seen) EXPECT_TRUE(v >= 0 && v <= 1) << v;
    EXPECT_EQ(faces[4].flags, 0u) << "a dimmer no style names is left alone";
}

TEST_F(LightStyleTest, RandomFlashAndFlickerStayInTheirRanges) {
    host_FrameTime = 0.01f;
    f32 onFor = 0, offFor = 0, lastOn = 0, lastOff = 0;
    f32 minFlicker = 2, maxFlicker = -1;
    i32 seenOn = 0;
    for (i32 i = 0; i < 20000; i++) {
        bool wasOn = dimmers[2].intensity >= 1;
        RV_AnimateLightStyles();
        bool on = dimmers[2].intensity >= 1;
        if (on) onFor += 0.01f;
        else offFor += 0.01f;
        // Each change of state closes the spell that just ended and starts its count again from
        // zero. The current step has already been added to the new spell.
        if (wasOn && !on) lastOn = onFor, onFor = 0;
        if (!wasOn && on) lastOff = offFor, offFor = 0, seenOn++;
        if (lastOn) {
            EXPECT_GE(lastOn, 0.09f);
            EXPECT_LE(lastOn, 1.11f);
            lastOn = 0;
        }
        if (lastOff && seenOn > 1) {  // the first dark spell is the start-up timer
            EXPECT_NEAR(lastOff, 0.1f, 0.011f);
            lastOff = 0;
        }
        // Zero is the value before the first flicker and is not part of the range, which ends at
        // 0.4 + 255/768, about 0.732.
        if (dimmers[1].intensity != 0) {
            minFlicker = std::min(minFlicker, dimmers[1].intensity);
            maxFlicker = std::max(maxFlicker, dimmers[1].intensity);
        }
    }
    EXPECT_GE(minFlicker, 0.4f);
    EXPECT_LE(maxFlicker, 0.4f + 255.0f / 768);
}

TEST_F(LightStyleTest, AnInvalidDimmerIndexPrintsAndChangesNothing) {
    struct Case {
        const char* text;
        std::function<void()> call;
    } cases[] = {
        {"RV_DimmerSetIntensity:  Invalid dimmer #5", [] { RV_DimmerSetIntensity(5, 1); }},
        {"RV_DimmerGetIntensity:  Invalid dimmer #-1", [] { EXPECT_EQ(RV_DimmerGetIntensity(-1), 0.0f); }},
        {"RV_DimmerSetStyle:  Invalid dimmer #99", [] { RV_DimmerSetStyle(99, 3); }},
        {"RV_DimmerGetStyle:  Invalid dimmer #5", [] { EXPECT_EQ(RV_DimmerGetStyle(5), 0u); }},
    };
    for (const Case& c : cases) {
        ClearConsole();
        EXPECT_EQ(FatalMessage(c.call), "") << c.text;
        EXPECT_NE(ConsoleText().find(c.text), std::string::npos) << ConsoleText();
    }
    for (i32 i = 0; i < 5; i++) {
        EXPECT_EQ(dimmers[i].intensity, 0.0f);
        EXPECT_EQ(dimmers[i].style, 0u);
        EXPECT_EQ(faces[i].flags, 0u);
    }
    // The last valid index goes through and marks its face, so the zeros above come from the index
    // check and not from calls that do nothing.
    RV_DimmerSetIntensity(4, 0.5f);
    EXPECT_EQ(RV_DimmerGetIntensity(4), 0.5f);
    EXPECT_EQ(faces[4].flags & FF_STALEMASK, FF_STALEMASK);
}

}  // namespace
}  // namespace cinder
