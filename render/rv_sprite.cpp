// The sprite rasteriser: a picture placed in the world as a flat quad, oriented by the actor's
// sprite type, lit from the floor below it, and drawn row by row through a sprite span drawer (or
// handed to Direct3D as one polygon).
#include <cmath>
#include "client/client.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "render/rv_surf.h"
#include "world/w_trace.h"
#include "world/world.h"

// Works on one current sprite held in globals, so the steps depend on their order.
// RV_LoadSpriteState stores the actor and its picture, SetupRenderSprite derives three axes from
// the sprite type, and RenderSprite turns them into world corners. Under Direct3D the corners go
// straight to RV_DrawSpriteHW. In software they are clipped, projected and scan-converted, then
// gradients, drawer and light row are set before the rows are drawn. The axes are rescaled and
// flipped in place along the way, so each drawing needs a fresh SetupRenderSprite.
ClientActor* rv_SpriteActor = nullptr;
ClientActorExtra* rv_SpriteExtra = nullptr;
const Pic* rv_SpritePic = nullptr;
const u8* rv_SpritePixels = nullptr;
f32 rv_SpriteWidth = 0, rv_SpriteHeight = 0, rv_SpriteHotX = 0, rv_SpriteHotY = 0;
// RV_LoadSpriteState leaves this alone, so it has to be set separately before a pulsing sprite is
// lit.
i32 rv_SpritePulseIndex = RV_NOPULSEINDEX;
// The meaning of these changes as drawing proceeds. SetupRenderSprite leaves world-space axes,
// RV_BuildSpriteQuad rescales right and up to texels per world unit and sets the origin to the
// corner of texel (0, 0), and RV_SetupSpriteGradients then turns up to point down the picture.
f32 rv_SpriteUp[3], rv_SpriteRight[3], rv_SpriteNormal[3], rv_SpriteOrigin[3];
const u8* rv_SpriteColormap = nullptr;
const u8* rv_SpriteTranslation = nullptr;
i32 rv_ShadowColor = 1;

static f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The result is written component by component, so out must not be a or b.
static void Cross(const f32* a, const f32* b, f32* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
static void Set(f32* v, f32 x, f32 y, f32 z) { v[0] = x, v[1] = y, v[2] = z; }

// A translation outside the nine tables draws untranslated.
static i32 SpriteTranslation(const ClientActor* a) {
    return a->spriteTranslation >= 0 && a->spriteTranslation <= 9 ? a->spriteTranslation : 0;
}

// On failure nothing is stored and the globals still describe the previous sprite, so the caller
// must not go on to draw.
bool RV_LoadSpriteState(ClientActor* a, ClientActorExtra* e) {
    const Pic* pic = rv_SpriteStage->picture(a->state);
    if (!pic || pic->width <= 0 || pic->height <= 0) return false;
    rv_SpriteActor = a;
    rv_SpriteExtra = e;
    rv_SpritePic = pic;
    rv_SpritePixels = PicTexels(pic);
    rv_SpriteWidth = pic->width;
    rv_SpriteHeight = pic->height;
    rv_SpriteHotX = pic->hotx;
    rv_SpriteHotY = pic->hoty;
    return true;
}

// Returns false only for a type 3 sprite that is too close to the viewer; the axes are then half
// set and must not be used.
bool SetupRenderSprite() {
    const ClientActor* a = rv_SpriteActor;
    f32 y = a->angles[0] - 1.5707964f, p = a->angles[1], r = a->angles[2];
    f32 sy = sinf(y), cy = cosf(y);
    switch (a->spriteType) {
    // Type 0 follows all three of the actor's angles.
    case 0: {
        f32 sp = sinf(p), cp = cosf(p), sr = sinf(r), cr = cosf(r);
        Set(rv_SpriteRight, cr * cy, sy, sr * cy);
        Set(rv_SpriteUp, -sy * cr * cp - sr * sp, cp * cy, cr * sp - sy * sr * cp);
        Set(rv_SpriteNormal, sy * cr * sp - sr * cp, -sp * cy, cr * cp + sy * sr * sp);
        break;
    }
    // Type 1 lies flat in the horizontal plane and turns with the first angle only.
    case 1:
        Set(rv_SpriteUp, -sy, cy, 0);
        Set(rv_SpriteRight, cy, sy, 0);
        Set(rv_SpriteNormal, 0, 0, 1);
        break;
    // Type 2 tilts with the view. The wanted up is only a first guess: right is taken
    // perpendicular to it and the normal, then up is rebuilt from those two so that all three are
    // at right angles. With y = 0 and a view axis of (0, 0, -1), the normal stays (0, 0, -1),
    // right becomes (1, 0, 0) and up (0, 1, 0).
    case 2:
        Set(rv_SpriteUp, -sy, cy, 0);
        Set(rv_SpriteNormal, rv_ViewRot[2][0], rv_ViewRot[2][1], rv_ViewRot[2][2] + 0.25f);
        VectorNormalize(rv_SpriteNormal);
        Cross(rv_SpriteNormal, rv_SpriteUp, rv_SpriteRight);
        VectorNormalize(rv_SpriteRight);
        Cross(rv_SpriteRight, rv_SpriteNormal, rv_SpriteUp);
        VectorNormalize(rv_SpriteUp);
        break;
    // Type 3 stands upright and turns about the vertical to face the viewer.
    case 3: {
        Set(rv_SpriteUp, 0, 0, 1);
        Set(rv_SpriteNormal, rv_ViewOrigin[0] - a->origin[0], rv_ViewOrigin[1] - a->origin[1], 0);
        // Within 5 units horizontally the facing direction is too unsteady to use. Written as a
        // negated >= so that a NaN length is refused as well.
        if (!(VectorLength(rv_SpriteNormal) >= 5.0f)) return false;
        VectorNormalize(rv_SpriteNormal);
        Set(rv_SpriteRight, -rv_SpriteNormal[1], rv_SpriteNormal[0], 0);
        break;
    }
    default:
        SYS_Error("SetupRenderSprite:  Invalid spritetype:%d\n", a->spriteType);
    }
    return true;
}

// Run once per SetupRenderSprite: the axes are divided by the actor's scales at the end, so a
// second call would scale them again. Both scales must be non-zero.
void RV_BuildSpriteQuad(f32 c[4][3]) {
    const ClientActor* a = rv_SpriteActor;
    bool mirror = a->flags & AF_MIRROR;
    // Mirroring swaps the distances on either side of the hot spot, which itself stays in place.
    // For width 64 and hot spot 20 the edges are -20 and 44, mirrored -44 and 20.
    f32 left = mirror ? rv_SpriteHotX - rv_SpriteWidth : -rv_SpriteHotX;
    f32 right = mirror ? rv_SpriteHotX : rv_SpriteWidth - rv_SpriteHotX;
    f32 top = rv_SpriteHotY, bottom = rv_SpriteHotY - rv_SpriteHeight;
    f32 er[3], el[3], et[3], eb[3];
    VectorScale(rv_SpriteRight, a->hscale * right, er);
    VectorScale(rv_SpriteRight, a->hscale * left, el);
    VectorScale(rv_SpriteUp, a->vscale * top, et);
    VectorScale(rv_SpriteUp, a->vscale * bottom, eb);
    VectorAdd(et, el, c[0]);
    VectorAdd(eb, el, c[1]);
    VectorAdd(eb, er, c[2]);
    VectorAdd(et, er, c[3]);
    f32 lift = a->height * a->renderHeight;
    // A tilted sprite is raised by at least the sine of its tilt times the horizontal reach of its
    // farthest corner. With a normal z of 0.8 and a reach of 50 that is 0.6 * 50 = 30. The corners
    // must still be relative to the actor here, before its origin is added.
    if (a->spriteType == 2) {
        f32 m = 0;
        for (i32 i = 0; i < 4; i++) m = fmaxf(m, c[i][0] * c[i][0] + c[i][1] * c[i][1]);
        lift = fmaxf(lift, sqrtf((1 - rv_SpriteNormal[2] * rv_SpriteNormal[2]) * m));
    }
    for (i32 i = 0; i < 4; i++) {
        c[i][0] += a->origin[0];
        c[i][1] += a->origin[1];
        c[i][2] += a->origin[2] + lift;
    }
    // Texel (0, 0) sits at the top-left corner, or at the top-right when mirrored, and the right
    // axis is reversed to match. Dividing by the scale makes a dot product with the axis count
    // texels: at hscale 2, two world units are one texel.
    VectorCopy(rv_SpriteOrigin, mirror ? c[3] : c[0]);
    VectorScale(rv_SpriteRight, (mirror ? -1.0f : 1.0f) / a->hscale, rv_SpriteRight);
    VectorScale(rv_SpriteUp, 1.0f / a->vscale, rv_SpriteUp);
}

// ---- Light ------------------------------------------------------------------------------------

// The value of cell u of row w of a face's run-length light map.
static i32 LightMapCell(const MapFace* f, i32 u, i32 w) {
    const u8* lm = f->lightMap;
    u32 at = lm[2 * w] | (u32)lm[2 * w + 1] << 8, end = lm[2 * w + 2] | (u32)lm[2 * w + 3] << 8;
    i32 c = u;
    while (at < end) {
        u8 b = lm[at];
        i32 cells = (b & 0x80) ? lm[at + 1] : 1;
        if (c < cells) return b & 0x7f;
        c -= cells;
        at += (b & 0x80) ? 2 : 1;
    }
    return 0;
}

// Starts from the static light map, adds the dimmers and then the dynamic lights, and clamps last.
// A face without a usable light map counts as 127, the upper limit.
i32 RV_SpriteFloorLight(const MapFace* f, const f32* o, const ClientActorExtra* e) {
    i32 L = 127;
    if (f->lightMap && f->texSystem && f->lightWidth > 0 && f->lightHeight > 0) {
        f32 v[3];
        VectorSubtract(o, f->texOrigin, v);
        const f32* s = f->texSystem->sAxis;
        const f32* t = f->texSystem->tAxis;
        // Light cells are 16 units wide along each texture axis: 40 units from the texture origin
        // is cell 2. Dividing by the axis length keeps a scaled axis from stretching the distance.
        i32 u = (i32)FloatToInt(Dot(v, s) / VectorLength(s)) >> 4;
        i32 w = (i32)FloatToInt(Dot(v, t) / VectorLength(t)) >> 4;
        // An actor beyond the face's edge (a sloped face traced from above it) takes the nearest cell.
        u = u < 0 ? 0 : u >= f->lightWidth ? f->lightWidth - 1 : u;
        w = w < 0 ? 0 : w >= f->lightHeight ? f->lightHeight - 1 : w;
        u8 level = (u8)LightMapCell(f, u, w);
        // Dimmer maps are plain arrays with one byte per cell, unlike the run-length base map, so
        // they are indexed directly.
        for (i32 i = 0; i < f->numDimmers; i++) {
            const FaceDimmer* fd = &f->dimmers[i];
            if (!fd->dimmer || !fd->lightMap) continue;
            f32 m = fd->lightMap[(size_t)w * (size_t)f->lightWidth + (size_t)u];
            level = (u8)(level + (u8)FloatToInt(m * fd->dimmer->intensity));
        }
        L = level;
    }
    // Without the extra record there are no light bits, and dynamic lights are skipped.
    if (e)
        for (i32 i = 0; i < RV_MAXDYNLIGHTS; i++) {
            if (!(e->lightBits & (1u << i)) || !rv_DynamicLights[i]) continue;
            const ClientActor* D = rv_DynamicLights[i];
            f32 radius = (f32)D->lightRadius;
            f32 d = VectorDistance(o, D->origin);
            // Falls off linearly to nothing at the radius: intensity 100 and radius 200 at
            // distance 50 add 75.
            if (radius > 0 && d <= radius) L = (i32)FloatToInt(L + (f32)(D->lightIntensity & 255) * (radius - d) / radius);
        }
    if (L > 127) L = 127;
    else if (L < rv_AmbientLight) L = rv_AmbientLight;
    return L;
}

static const u8* ColormapRow(i32 row) { return rv_ColorMap + (row < 0 ? 0 : row > 63 ? 63 : row) * 256; }

// The order of the tests sets priority: pulsing wins over flicker, and both win over the floor's
// light. Null means no floor was found.
const u8* RV_SpriteLightRow(i32 kind) {
    const ClientActor* a = rv_SpriteActor;
    if (a->flags & AF_PULSE) {
        // One full cycle takes 2 units of game time, and neighbouring indices are about 20 degrees
        // apart so that they do not pulse in step. The row swings between 16 and 48.
        f64 phase = M_PI * fmod((f64)host_GameTime, 2.0) + 0.34906584 * rv_SpritePulseIndex;
        return ColormapRow((i32)(FloatToInt(16.0 * sin(phase) + 32.0) & 255));
    }
    if ((a->flags & AF_FLICKER) || kind != SK_ACTOR) return ColormapRow(32);
    ClientActorExtra* e = rv_SpriteExtra;
    MapFace* f = e ? e->floorFace : nullptr;
    // The downward trace is done only while no floor face is stored; its result and the place it
    // was made from are kept in the extra record for later calls.
    if (e && !f) {
        f = e->floorFace = BSP_TraceDown(a->origin, &e->floorDist);
        VectorCopy(e->traceOrigin, a->origin);
    }
    if (!f) return nullptr;
    if (f->flags & FF_FULLBRIGHT) return ColormapRow(32);
    // Brighter light gives a lower row: level 127 gives row 32, the same as full bright, and level
    // 0 gives row 63.
    return ColormapRow((255 - RV_SpriteFloorLight(f, a->origin, e)) >> 2);
}

// ---- Software drawing -------------------------------------------------------------------------

SpriteSpanDrawer RV_ChooseSpriteDrawer(i32 kind) {
    const ClientActor* a = rv_SpriteActor;
    i32 tr = SpriteTranslation(a);
    rv_SpriteTranslation = rv_TranslationTables[tr];
    // A table that failed to load draws untranslated rather than reading through null.
    if (!rv_SpriteTranslation) tr = 0;
    if (kind == SK_SHADOW) {
        rv_ShadowColor = 1;
        return RV_DrawSpriteSpanShadow;
    }
    if (a->flags & AF_TRANS150) return tr ? RV_DrawSpriteSpanBlendTranslated : RV_DrawSpriteSpanBlend;
    if (a->flags & AF_TRANS100) return tr ? RV_DrawSpriteSpanBlendInvTranslated : RV_DrawSpriteSpanBlendInv;
    if (tr) return RV_DrawSpriteSpanTranslated;
    if (a->spriteType == 1 && rv_IdentityView) return RV_DrawSpriteSpanAffine;
    return RV_DrawSpriteSpan;
}

// Signed distance from the viewer to the sprite's plane along its normal; needs the origin set by
// RV_BuildSpriteQuad.
static f32 SpritePlaneDistance() { return Dot(rv_SpriteNormal, rv_SpriteOrigin) - Dot(rv_SpriteNormal, rv_ViewOrigin); }

// Sets up 1/z, s/z and t/z as linear functions of the screen position, each given by its value at
// pixel (0, 0) and a step per column and row. The row steps are negated because screen rows grow
// downward while view y grows upward.
void RV_SetupSpriteGradients() {
    // Picture rows run downward, so t has to grow against the up axis. This changes the global, so
    // a second call would flip it back.
    VectorNegate(rv_SpriteUp);
    f32 n[3], s[3], t[3];
    RV_TransformToView(rv_SpriteNormal, n);
    RV_TransformToView(rv_SpriteRight, s);
    RV_TransformToView(rv_SpriteUp, t);
    // Flipping the normal flips this sign too, so the products below come out the same for either
    // facing of the plane.
    f32 q = 1.0f / SpritePlaneDistance();
    rv_ZiStepX = n[0] * q * rv_XScaleInv;
    rv_ZiStepY = -(n[1] * q * rv_YScaleInv);
    rv_ZiOrigin = n[2] * q - rv_XCenter * rv_ZiStepX - rv_YCenter * rv_ZiStepY;
    rv_SdivzStepX = s[0] * rv_XScaleInv;
    rv_SdivzStepY = -(s[1] * rv_YScaleInv);
    rv_SdivzOrigin = s[2] - rv_XCenter * rv_SdivzStepX - rv_YCenter * rv_SdivzStepY;
    rv_TdivzStepX = t[0] * rv_XScaleInv;
    rv_TdivzStepY = -(t[1] * rv_YScaleInv);
    rv_TdivzOrigin = t[2] - rv_XCenter * rv_TdivzStepX - rv_YCenter * rv_TdivzStepY;
    f32 d[3], e[3];
    VectorSubtract(rv_ViewOrigin, rv_SpriteOrigin, d);
    RV_TransformToView(d, e);
    // The texture position of the viewer relative to texel (0, 0), in 16.16 fixed point; s/z times
    // z counts from the viewer, and this moves it to the picture's corner.
    rv_SAdjust = (i32)FloatToInt(0.5f + 65536.0f * Dot(e, s));
    rv_TAdjust = (i32)FloatToInt(0.5f + 65536.0f * Dot(e, t));
}

// Depth 20 stores 65535; clipping a little beyond it keeps rounding in the projection from
// pushing a pixel's depth past the top of the u16 range.
constexpr f32 SPRITE_NEARCLIP = 20.25f;

// Returns false when nothing of the sprite can be shown. Needs RV_LoadSpriteState and a successful
// SetupRenderSprite first.
bool RenderSprite(i32 kind) {
    ClientActor* a = rv_SpriteActor;
    f32 quad[4][3];
    RV_BuildSpriteQuad(quad);
    if (vid_D3DActive) {
        MapFace* floor = nullptr;
        u32 lightBits = 0;
        i32 pulse = 0;
        ClientActorExtra* e = rv_SpriteExtra;
        // Floor and light bits are passed on only for plain actors; pulsing sprites get a
        // brightness between 36 and 164 instead.
        if (!(a->flags & (AF_FLICKER | AF_PULSE)) && kind == SK_ACTOR && e) {
            if (!e->floorFace) {
                e->floorFace = BSP_TraceDown(a->origin, &e->floorDist);
                VectorCopy(e->traceOrigin, a->origin);
            }
            floor = e->floorFace;
            lightBits = e->lightBits;
        } else if (a->flags & AF_PULSE) {
            f64 phase = M_PI * fmod((f64)host_GameTime, 2.0) + 0.34906584 * rv_SpritePulseIndex;
            pulse = (i32)FloatToInt(100.0 + 64.0 * sin(phase));
        }
        return RV_DrawSpriteHW(quad, (a->flags & AF_TRANS150) != 0, (a->flags & AF_TRANS100) != 0, kind, floor,
                               lightBits, (a->flags & AF_FLICKER) != 0, pulse, SpriteTranslation(a));
    }
    // Seen edge on, the plane gives no gradients: nothing of it would show.
    if (!(fabsf(SpritePlaneDistance()) >= 0.001f)) return false;
    RvPoly in, out;
    in.count = 4;
    for (i32 i = 0; i < 4; i++) VectorCopy(in.v[i], quad[i]);
    // The first corner is repeated after the last, which closes the outline for the clipper.
    VectorCopy(in.v[4], quad[0]);
    MapPlane nearPlane = {};
    for (i32 k = 0; k < 3; k++) nearPlane.normal[k] = rv_ViewRot[2][k];
    nearPlane.dist = Dot(nearPlane.normal, rv_ViewOrigin) + SPRITE_NEARCLIP;
    if (!RV_ClipPolyToPlane(&in, &nearPlane, &out) || out.count < 3) return false;
    f32* verts[RV_MAXPOLYVERTS];
    for (i32 i = 0; i < out.count; i++) verts[i] = out.v[i];
    // A temporary face that borrows the clipped vertices on the stack, so that the world's
    // projection code can be reused; it is valid only during this call.
    MapFace face = {};
    face.numVerts = (i16)out.count;
    face.verts = verts;
    i32 n = RV_ClipAndProjectFace(&face, 0, 0);
    if (n == 0) return false;
    RV_ScanConvert(n);
    RV_SetupSpriteGradients();
    SpriteSpanDrawer draw = RV_ChooseSpriteDrawer(kind);
    rv_SpriteColormap = RV_SpriteLightRow(kind);
    rv_SurfaceMaxS = 65536 * ((i32)rv_SpriteWidth - 1) - 1;
    rv_SurfaceMaxT = 65536 * ((i32)rv_SpriteHeight - 1) - 1;
    // A one-texel picture still has texel 0 to show.
    if (rv_SurfaceMaxS < 0) rv_SurfaceMaxS = 0;
    if (rv_SurfaceMaxT < 0) rv_SurfaceMaxT = 0;
    const i32* edges = (const i32*)rv_SpanList;
    // Rows are clamped to the view, but the edge list starts at the unclamped rv_SpanTop. With a
    // top of -3, row 0 reads the fourth pair.
    i32 top = rv_SpanTop < 0 ? 0 : rv_SpanTop, bottom = rv_SpanBottom > rv_ViewHeight ? rv_ViewHeight : rv_SpanBottom;
    for (i32 y = top; y < bottom; y++) {
        i32 l = edges[2 * (y - rv_SpanTop)] >> 16, r = edges[2 * (y - rv_SpanTop) + 1] >> 16;
        // The two edges may come in either order, so they are sorted here. x1 is exclusive, and a
        // row with equal edges draws nothing.
        i32 x0 = l < r ? l : r, x1 = l < r ? r : l;
        if (x0 < 0) x0 = 0;
        if (x1 > rv_ViewWidth) x1 = rv_ViewWidth;
        if (x0 < x1) draw(x0, x1, y);
    }
    return true;
}
