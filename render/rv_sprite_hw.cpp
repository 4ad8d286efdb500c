// The Direct3D form of a sprite: one textured, vertex-coloured polygon, clipped to the frustum.
#include <cmath>
#include <vector>
#include "client/client.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "render/rv_surf.h"
#include "world/world.h"

// Draws one sprite quad as a lit, textured polygon through a table of four video calls, reached by
// a pointer so that another table can stand in. The quad is clipped first, so a sprite wholly out
// of view touches no texture. Next its frame is found or uploaded, one colour is worked out for
// the whole polygon, and the clipped corners are projected. The picture, actor, origin and axes
// come from the shared rv_Sprite globals, which must be set before the call.
const RvSpriteVideo rv_VdSpriteVideo = {VD_FindFrameTexture, VD_CacheFrameTexture, VD_DrawTexPoly,
                                        VD_DrawTexPolyBlend};
const RvSpriteVideo* rv_SpriteVideo = &rv_VdSpriteVideo;

// The translated copy of a picture: sized from the picture, grown once and kept.
static std::vector<u8> rv_TranslatedCopy;

static f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Uploads only on a miss. Translation 0, or a null table, sends the picture's own texels.
static void TextureFor(i32 frame, i32 translation) {
    const RvSpriteVideo* v = rv_SpriteVideo;
    if (v->findFrameTexture(frame, translation)) return;
    const Pic* pic = rv_SpritePic;
    const u8* table = translation > 0 ? rv_TranslationTables[translation] : nullptr;
    if (!table) {
        v->cacheFrameTexture(frame, translation, pic->width, pic->height, PicTexels(pic));
        return;
    }
    size_t n = (size_t)pic->width * (size_t)pic->height;
    if (rv_TranslatedCopy.size() < n) rv_TranslatedCopy.resize(n);
    const u8* src = PicTexels(pic);
    // Index 0 stays 0 whatever the table holds, so untouched background texels survive
    // translation.
    for (size_t i = 0; i < n; i++) rv_TranslatedCopy[i] = src[i] ? table[src[i]] : 0;
    v->cacheFrameTexture(frame, translation, pic->width, pic->height, rv_TranslatedCopy.data());
}

// The floor face's colour at c: the inverse-square weighted mean of its vertex colours (a vertex
// nearer than a unit alone), each with its dimmers added.
static void FloorColour(const MapFace* f, const f32* c, f32 rgb[3]) {
    i32 n = f->numVerts;
    f32 sum[3] = {0, 0, 0}, weight = 0;
    for (i32 j = 0; j < n; j++) {
        f32 col[3];
        for (i32 k = 0; k < 3; k++) col[k] = f->vertColors[3 * j + k];
        if (f->dimmerColors)
            for (i32 d = 0; d < f->numDimmers; d++) {
                // dimmerColors holds n RGB triples per dimmer: with 4 vertices, dimmer 1 at vertex
                // 2 starts at (4 + 2) * 3 = 18.
                const Dimmer* dm = f->dimmers ? f->dimmers[d].dimmer : nullptr;
                f32 intensity = dm ? dm->intensity : 0;
                for (i32 k = 0; k < 3; k++) col[k] += f->dimmerColors[((size_t)d * n + j) * 3 + k] * intensity;
            }
        f32 dv[3];
        VectorSubtract(f->verts[j], c, dv);
        f32 d2 = Dot(dv, dv);
        // Also keeps the divisions below away from zero.
        if (d2 < 1.0f) {
            for (i32 k = 0; k < 3; k++) rgb[k] = col[k];
            return;
        }
        // Squared distances 4 and 16 with colours 200 and 100 give (50 + 6.25) / 0.3125 = 180.
        for (i32 k = 0; k < 3; k++) sum[k] += col[k] / d2;
        weight += 1.0f / d2;
    }
    for (i32 k = 0; k < 3; k++) rgb[k] = weight > 0 ? sum[k] / weight : 150.0f;
}

// Lifts to the ambient level, then limits to the gamma table's 0..255, since summed lights can
// pass 255.
static u32 Channel(f32 v) {
    if (v < (f32)rv_AmbientLight) v = (f32)rv_AmbientLight;
    i64 c = FloatToInt(v);
    return vid_GammaTable3D[c < 0 ? 0 : c > 255 ? 255 : c];
}

bool RV_DrawSpriteHW(const f32 quad[4][3], u8 trans150, u8 trans100, i32 kind, const MapFace* floorFace,
                     u32 lightBits, u8 flicker, i32 pulse, i32 translation) {
    RvPoly in, out;
    in.count = 4;
    for (i32 i = 0; i < 4; i++) VectorCopy(in.v[i], quad[i]);
    // Repeats the first corner after the last to close the outline; count stays 4.
    VectorCopy(in.v[4], quad[0]);
    if (!RV_ClipPolyToFrustum(&in, &out, 0) || out.count < 3 || !rv_SpritePic) return false;
    if (translation < 0 || translation > 9) translation = 0;
    TextureFor(rv_SpriteActor->state, translation);

    u32 alpha = 255, colour;
    if (kind == SK_SHADOW) {
        alpha = 150;
        // Set directly, as Channel would raise black to the ambient level.
        colour = 0;
    } else {
        f32 rgb[3] = {150, 150, 150};
        if (pulse != 0) {
            // A pulse outranks translucency and flicker: alpha stays 255 and no light is added.
            rgb[0] = rgb[1] = rgb[2] = (f32)pulse;
        } else if (trans150 || trans100 || flicker) {
            alpha = trans150 ? 150 : trans100 ? 100 : 255;
            rgb[0] = rgb[1] = rgb[2] = 205;
        } else {
            f32 c[3];
            // Centre of the unclipped quad, so lighting doesn't shift as the sprite crosses the
            // screen edge.
            for (i32 k = 0; k < 3; k++) c[k] = (quad[0][k] + quad[2][k]) * 0.5f;
            if (floorFace && floorFace->vertColors) FloorColour(floorFace, c, rgb);
            for (i32 i = 0; i < RV_MAXDYNLIGHTS; i++) {
                const ClientActor* D = rv_DynamicLights[i];
                if (!(lightBits & (1u << i)) || !D || D->lightRadius <= 0) continue;
                f32 r2 = (f32)D->lightRadius * (f32)D->lightRadius, dv[3];
                VectorSubtract(c, D->origin, dv);
                f32 d2 = Dot(dv, dv);
                if (d2 >= r2) continue;
                // Falls from 1 at the light to 0 at its radius: radius 200 at distance 100 gives
                // 0.75.
                f32 f = (r2 - d2) / r2;
                u32 w = D->lightIntensity;
                rgb[0] += (f32)(w >> 24 & 255) * f, rgb[1] += (f32)(w >> 16 & 255) * f, rgb[2] += (f32)(w >> 8 & 255) * f;
            }
        }
        colour = Channel(rgb[0]) << 16 | Channel(rgb[1]) << 8 | Channel(rgb[2]);
    }
    colour = (alpha << 24 | colour) & vid_ColorMask;

    VidTLVertex verts[RV_MAXPOLYVERTS];
    f32 w = rv_SpritePic->width + 0.5f, h = rv_SpritePic->height + 0.5f;
    for (i32 i = 0; i < out.count; i++) {
        // Walks the clipped polygon backwards, reversing its winding.
        const f32* p = out.v[out.count - 1 - i];
        f32 rel[3], v[3];
        VectorSubtract(p, rv_SpriteOrigin, rel);
        VidTLVertex& t = verts[i];
        t.tu = Dot(rel, rv_SpriteRight) / w + 0.005f;
        // Negated because texture rows run down while rv_SpriteUp points up.
        t.tv = 0.005f - Dot(rel, rv_SpriteUp) / h;
        VectorSubtract(p, rv_ViewOrigin, rel);
        RV_TransformToView(rel, v);
        t.sx = v[0] / v[2] * rv_XScale;
        t.sy = -(v[1] / v[2] * rv_YScale);
        t.rhw = 1.0f / v[2];
        // Maps view depth 20 to 0 and about 32000 to 1.
        t.sz = 1.0006254f - 20.012508f / v[2];
        t.color = colour;
        t.specular = 0;
    }
    // Tests the alpha chosen above, not the masked colour.
    if (alpha == 255) rv_SpriteVideo->drawTexPoly(verts, out.count);
    else rv_SpriteVideo->drawTexPolyBlend(verts, out.count);
    return true;
}
