// Face drawing: the drawer choice, the translucent queue and its back-to-front pass, the software
// drawing of a face's visible spans and its Direct3D twin.
#include <cmath>
#include <cstring>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "render/render.h"
#include "render/rv_frame.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "world/world.h"

// The software path chooses a routine in the global rv_SpanDrawer and then calls RV_RenderFace, or
// parks the face for RV_DrawTranslucentFaces, which does the same later. RV_DrawFaceSpans picks up
// that routine together with the current face and its visible spans, prepares the texel source and
// runs the routine once per span. The hardware path uses no spans: it lights the vertices, clips
// each triangle in world space with its colours, and projects what is left for VD_DrawPoly. Both
// paths work through globals and static buffers, so none of this is reentrant.
TranslucentFace rv_TranslucentFaces[MAX_TRANSLUCENT_FACES];
i32 rv_NumTranslucentFaces = 0;
void (*rv_SpanDrawer)(i32 x0, i32 x1, i32 y) = RV_DrawSpan8;

// The order of the tests matters. Flat shading comes first, so a highlighted or flat-shaded
// translucent face is drawn at once and never queued. The cheaper affine and constant-depth
// drawers are chosen only under rv_IdentityView; otherwise such faces fall through to the general
// drawer.
void RV_DrawFace(MapFace* face, u8 noclip, u8* full, i32 clipFlags) {
    if (face->flags & (FF_NODRAW | FF_HIDDEN)) return;
    if (rv_flatshade.value != 0 || (face->flags & FF_HIGHLIGHT)) {
        rv_SpanDrawer = RV_DrawSpanFlat;
        face->flags &= ~(u32)FF_HIGHLIGHT;  // a highlight lasts one frame
    } else if (face->flags & (FF_BLEND1 | FF_BLEND2 | FF_TRANSLUCENT)) {
        // A face that finds the queue full is dropped for this pass, not drawn opaque.
        if (rv_NumTranslucentFaces >= MAX_TRANSLUCENT_FACES) {
            LOG_LIMITED(CON_Printf, "Warning:  MAX_TRANSLUCENT_FACES exceeded.\n");
            return;
        }
        // Only the face and its clip flags are kept. The noclip and full arguments are lost, and
        // the later pass supplies its own.
        rv_TranslucentFaces[rv_NumTranslucentFaces++] = {face, clipFlags};
        return;
    } else if (face->flags & FF_FULLBRIGHT) {
        rv_SpanDrawer = RV_DrawSpan8Fullbright;
    } else if ((face->flags & FF_HORIZONTAL) && rv_IdentityView) {
        rv_SpanDrawer = RV_DrawSpan8Affine;
    } else if ((face->flags & FF_XALIGNED) && rv_IdentityView) {
        rv_SpanDrawer = RV_DrawSpan8ConstZ;
    } else {
        rv_SpanDrawer = RV_DrawSpan8;
    }
    RV_RenderFace(face, noclip, full, 0, clipFlags);
}

// Walks the queue from the last entry to the first, so it gives back-to-front order only if faces
// were queued front to back. The count is left unchanged here.
void RV_DrawTranslucentFaces() {
    // One byte for the whole pass, so that faces blended both ways flip together.
    i32 r = M_Random() & 255;
    // Translucent spans go through a different inserter from opaque ones. It must be put back
    // after the loop, or later opaque faces would use the wrong one.
    rv_SpanInserter = RV_InsertSpan;
    for (i32 i = rv_NumTranslucentFaces - 1; i >= 0; i--) {
        MapFace* f = rv_TranslucentFaces[i].face;
        bool unlit = f->flags & FF_FULLBRIGHT;
        u32 blend = f->flags & (FF_BLEND1 | FF_BLEND2);
        // A face with both blend flags gets one of them by chance: r of 128 to 255 picks
        // FF_BLEND1, 0 to 127 picks FF_BLEND2.
        if (blend == (FF_BLEND1 | FF_BLEND2)) blend = r >= 128 ? FF_BLEND1 : FF_BLEND2;
        if (blend == FF_BLEND1) rv_SpanDrawer = unlit ? RV_DrawSpan8FullbrightBlend : RV_DrawSpan8Blend;
        else if (blend == FF_BLEND2) rv_SpanDrawer = unlit ? RV_DrawSpan8FullbrightBlendInv : RV_DrawSpan8BlendInv;
        else rv_SpanDrawer = unlit ? RV_DrawSpan8FullbrightMasked : RV_DrawSpan8Masked;
        // Each face starts with a fresh zero, so nothing one face reports through it carries over
        // to the next.
        u8 full = 0;
        RV_RenderFace(f, 0, &full, 1, rv_TranslucentFaces[i].clipFlags);
    }
    rv_SpanInserter = RV_ClipSpans;
}

// Takes its input from globals: rv_CurrentFace, rv_MipLevel, rv_SpanDrawer and the visible span
// list must all be set before the call.
void RV_DrawFaceSpans() {
    MapFace* f = rv_CurrentFace;
    i32 m = rv_MipLevel & 3;
    bool unlit = f->flags & FF_FULLBRIGHT;
    if (unlit) {
        if (f->flags & FF_LIQUID) RV_AnimateLiquid(f->texture);
    } else {
        f32 flat = (f->flags & FF_POLYOBJ) ? rv_flatshadepolyobj.value : rv_flatshade.value;
        // A lit face needs a prepared surface for this mip level. It is built when absent or when
        // the level's own flag bit is set, bit 28 for level 0 up to bit 31 for level 3. Flat
        // shading reads no texels, so the work is skipped. This must come before the surface
        // pointer is read below.
        if (flat == 0 && (!f->surfaces[m] || (f->flags & (1u << (28 + m))))) MungeTexture(f);
    }
    rv_SurfacePixels = (u8*)f->surfaces[m];
    RV_SetupTextureGradients();
    if (f->flags & FF_LIQUID) {
        i32 l = f->texture;
        if (l >= 0 && l < rv_NumLiquids && rv_LiquidFrameCounts[l] > 0) {
            // Shifts the liquid by its surface offset in 16.16 fixed point. With surfaceS 0.5 and
            // sScale 1/64 the shift is 0.5 * 65536 * 64 = 2097152, which is 32 texels. It adds to
            // the adjustments, so it has to follow the gradient setup.
            rv_SAdjust += (i32)FloatToInt(f->surfaceS * 65536.0f / rv_Liquids[l].sScale);
            rv_TAdjust += (i32)FloatToInt(f->surfaceT * 65536.0f / rv_Liquids[l].tScale);
            rv_TexturePixels = RV_GetTexturePixels(l, 1);
        }
    }
    const Span* spans = rv_VisibleSpans;
    const i32 count = rv_NumVisibleSpans;
    // A face with a mark colour is filled with that one byte instead of being textured, unless a
    // colour snapshot is active or held. The span end is exclusive: x0 10 and x1 14 fill pixels 10
    // to 13.
    if (!rv_ColorSnapshot && !rv_ColorSnapshotHold && f->markColor) {
        for (i32 i = 0; i < count; i++) memset(rv_RenderOffset[spans[i].y] + spans[i].x0, f->markColor,
                                               (size_t)(spans[i].x1 - spans[i].x0));
        return;
    }
    // A face whose source is missing (an empty light map, a texture that did not load) stays
    // unpainted rather than reading from nowhere.
    bool flatDrawer = rv_SpanDrawer == RV_DrawSpanFlat || rv_SpanDrawer == RV_DrawSpanFlatPoly;
    // Unlit drawers are checked against the raw texture and all other textured ones against the
    // lit surface. A new unlit drawer has to be added to this list, or the wrong source is tested.
    bool unlitDrawer = rv_SpanDrawer == RV_DrawSpan8Fullbright || rv_SpanDrawer == RV_DrawSpan8FullbrightBlend ||
                       rv_SpanDrawer == RV_DrawSpan8FullbrightBlendInv ||
                       rv_SpanDrawer == RV_DrawSpan8FullbrightMasked;
    if (!flatDrawer) {
        if (unlitDrawer && (!rv_TexturePixels || rv_TextureWidth <= 0 || rv_TextureHeight <= 0)) return;
        if (!unlitDrawer && (!rv_SurfacePixels || rv_SurfaceWidth <= 0 || rv_SurfaceHeight <= 0)) return;
    }
    void (*draw)(i32, i32, i32) = rv_SpanDrawer;
    for (i32 i = 0; i < count; i++) draw(spans[i].x0, spans[i].x1, spans[i].y);
}

// ---- Direct3D -----------------------------------------------------------------------------------

struct RvColorPoly {
    i32 count;
    f32 v[RV_MAXPOLYVERTS][3];
    f32 c[RV_MAXPOLYVERTS][3];
};

static f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Walks the edges, keeping vertices on or in front of the plane and adding a point where an edge
// crosses it. Both inputs must repeat entry 0 at index count, because the last edge reads i + 1.
// The output is not closed this way; the caller does it. Input and output must be different
// buffers.
bool RV_ClipColoredPolyToPlane(const RvPoly* in, const u8 (*cin)[3], const MapPlane* plane, RvPoly* out,
                               u8 (*cout)[3]) {
    i32 n = 0;
    bool ok = in->count >= 0 && in->count < RV_MAXPOLYVERTS;
    for (i32 i = 0; ok && i < in->count; i++) {
        const f32 *a = in->v[i], *b = in->v[i + 1];
        f32 da = Dot(plane->normal, a), db = Dot(plane->normal, b);
        bool ina = da >= plane->dist, inb = db >= plane->dist;
        // Stops one short of the array size so that the caller still has room for the closing
        // copy.
        if (n + (ina ? 1 : 0) + (ina != inb ? 1 : 0) > RV_MAXPOLYVERTS - 1) {
            ok = false;
            break;
        }
        if (ina) {
            VectorCopy(out->v[n], a);
            memcpy(cout[n++], cin[i], 3);
        }
        if (ina != inb) {
            // The ends lie on different sides, so db - da cannot be zero. With dist 0, da -1 and
            // db 3, t is 0.25, and a channel going from 100 to 200 becomes 125.
            f32 t = (plane->dist - da) / (db - da);
            for (i32 k = 0; k < 3; k++) {
                out->v[n][k] = a[k] + (b[k] - a[k]) * t;
                cout[n][k] = (u8)FloatToInt((f32)cin[i][k] + (f32)(cin[i + 1][k] - cin[i][k]) * t);
            }
            n++;
        }
    }
    out->count = n;
    return ok && n >= 2;
}

// Clips against up to five planes, swapping between two static buffers. A set bit i in clipFlags
// skips plane i, so 5 skips planes 0 and 2. On false, out and cout are untouched and the polygon
// should not be drawn.
bool RV_ClipColoredPolyToFrustum(const RvPoly* in, const u8 (*cin)[3], RvPoly* out, u8 (*cout)[3], i32 clipFlags) {
    static RvPoly work[2];
    static u8 workColors[2][RV_MAXPOLYVERTS][3];
    if (in->count < 0 || in->count >= RV_MAXPOLYVERTS) return false;
    i32 cur = 0;
    memcpy(work[0].v, in->v, (size_t)in->count * sizeof(work[0].v[0]));
    memcpy(workColors[0], cin, (size_t)in->count * 3);
    work[0].count = in->count;
    if (in->count > 0) {
        VectorCopy(work[0].v[in->count], work[0].v[0]);
        memcpy(workColors[0][in->count], workColors[0][0], 3);
    }
    for (i32 i = 0; i < 5; i++) {
        if (work[cur].count >= 62) return false;
        if (clipFlags & (1 << i)) continue;
        i32 nx = cur ^ 1;
        if (!RV_ClipColoredPolyToPlane(&work[cur], workColors[cur], &rv_FrustumPlanes[i], &work[nx], workColors[nx]))
            return false;
        // Closes the loop again, since the next plane's edge walk reads one entry past the last
        // vertex.
        VectorCopy(work[nx].v[work[nx].count], work[nx].v[0]);
        memcpy(workColors[nx][work[nx].count], workColors[nx][0], 3);
        cur = nx;
    }
    out->count = work[cur].count;
    memcpy(out->v, work[cur].v, (size_t)out->count * sizeof(out->v[0]));
    memcpy(cout, workColors[cur], (size_t)out->count * 3);
    return true;
}

// Projects a world point. The depth formula maps view distance 20 to about 0 and 32000 to about 1.
// The view distance must not be zero, as everything is divided by it.
static void HWVertex(const f32* p, VidTLVertex* out) {
    f32 d[3], v[3];
    VectorSubtract(p, rv_ViewOrigin, d);
    RV_TransformToView(d, v);
    out->sx = v[0] / v[2] * rv_XScale;
    out->sy = -(v[1] / v[2] * rv_YScale);
    out->rhw = 1.0f / v[2];
    out->sz = 1.0006254f - 20.012508f / v[2];
    out->specular = 0;
}

// Lighting is summed per vertex as floats, then turned into bytes once, so the sums can pass 255
// without wrapping. When both blend flags are set, FF_BLEND1 wins here.
void RV_DrawFaceHW(MapFace* f, u8 noclip, i32 clipFlags, u8 translucentPass, u8 liquid) {
    (void)translucentPass;
    i32 n = f->numVerts;
    if (n < 3 || n > 61) return;
    u32 alpha = (f->flags & FF_BLEND1) ? 150 : (f->flags & FF_BLEND2) ? 100 : 255;
    static f32 rgb[RV_MAXPOLYVERTS][3];
    for (i32 i = 0; i < n; i++)
        for (i32 k = 0; k < 3; k++) rgb[i][k] = f->vertColors ? (f32)f->vertColors[3 * i + k] : 175.0f;
    // Light bits count only if they were marked in this frame; older ones are ignored.
    if (f->dynLightBits && f->dynLightFrame == rv_FrameCount) {
        for (i32 l = 0; l < RV_MAXDYNLIGHTS; l++) {
            const ClientActor* a = rv_DynamicLights[l];
            if (!(f->dynLightBits & (1u << l)) || !a || a->lightRadius == 0) continue;
            f32 r2 = rv_DynamicLightRadiusSq[l];
            const f32 col[3] = {(f32)(a->lightIntensity >> 24), (f32)((a->lightIntensity >> 16) & 255),
                                (f32)((a->lightIntensity >> 8) & 255)};
            for (i32 i = 0; i < n; i++) {
                f32 d[3];
                VectorSubtract(f->verts[i], a->origin, d);
                f32 d2 = Dot(d, d);
                // The light fades with squared distance: at half the radius, d2 / r2 is 0.25 and
                // three quarters of the colour is added. The strict test also keeps a zero r2 out
                // of the division.
                if (d2 < r2)
                    for (i32 k = 0; k < 3; k++) rgb[i][k] += col[k] * (r2 - d2) / r2;
            }
        }
    }
    // Cleared once used, so drawing the face again gets no dynamic light until it is marked anew.
    f->dynLightBits = 0;
    if (f->dimmerColors)
        for (i32 k = 0; k < f->numDimmers; k++) {
            f32 intensity = f->dimmers && f->dimmers[k].dimmer ? f->dimmers[k].dimmer->intensity : 0;
            // Each dimmer owns a block of n RGB triples. For a face of 4 vertices, dimmer 1 starts
            // at byte 12.
            const u8* dc = f->dimmerColors + (size_t)k * (size_t)n * 3;
            for (i32 i = 0; i < n; i++)
                for (i32 c = 0; c < 3; c++) rgb[i][c] += (f32)dc[3 * i + c] * intensity;
        }
    static u8 colors[RV_MAXPOLYVERTS][3];
    const f32 ambient = (f32)rv_AmbientLight;
    // As the software colour map lights a texel: light 128 shows the texel's own colour, and more
    // brightens it (which modulation cannot: it stops at the texel's colour). An unlit face shows its
    // texels as they are.
    const bool unlit = (f->flags & FF_FULLBRIGHT) != 0;
    for (i32 i = 0; i < n; i++)
        for (i32 k = 0; k < 3; k++) {
            // Ambient light is a floor, not an addition. A light of 100 doubles to 200, while 128
            // gives 256 and is clamped to 255 before the gamma lookup.
            f32 v = rgb[i][k] < ambient ? ambient : rgb[i][k];
            i64 c = unlit ? 255 : FloatToInt(v * 2);
            colors[i][k] = unlit ? 255 : vid_GammaTable3D[c < 0 ? 0 : c > 255 ? 255 : c];
        }
    i32 mip = rv_MipLevel > 2 ? 2 : rv_MipLevel;
    u32 texture = 0;
    const LiquidInfo* li = nullptr;
    if (liquid) {
        if (f->texture >= 0 && f->texture < rv_NumLiquids) {
            RV_AnimateLiquid(f->texture);
            li = &rv_Liquids[f->texture];
            // The animation step above must run first, as it may change the frame read here. The
            // mask acts as a wrap only while RV_MAXLIQUIDFRAMES is a power of two.
            texture = li->hwFrames[li->frame & (RV_MAXLIQUIDFRAMES - 1)];
        }
    } else if (f->texture >= 0 && f->texture < rv_NumTextures) {
        texture = rv_Textures[f->texture].hwTex[mip];
    }
    static RvPoly tri, clipped;
    static u8 triColors[RV_MAXPOLYVERTS][3], clippedColors[RV_MAXPOLYVERTS][3];
    static VidTLVertex out[RV_MAXPOLYVERTS];
    for (i32 t = 0; t < n - 2; t++) {
        for (i32 j = 0; j < 3; j++) {
            i32 vi = f->triangles[3 * t + j];
            // An index beyond the face's vertices falls back to vertex 0 rather than reading past
            // the arrays.
            if (vi >= n) vi = 0;
            VectorCopy(tri.v[j], f->verts[vi]);
            memcpy(triColors[j], colors[vi], 3);
        }
        tri.count = 3;
        const RvPoly* poly = &tri;
        const u8(*pc)[3] = triColors;
        if (!noclip) {
            if (!RV_ClipColoredPolyToFrustum(&tri, triColors, &clipped, clippedColors, clipFlags)) continue;
            poly = &clipped;
            pc = clippedColors;
        }
        i32 count = poly->count;
        if (count < 1) continue;
        for (i32 j = 0; j < count; j++) {
            // Vertices are emitted in reverse, which flips the winding of the polygon.
            const f32* v = poly->v[count - 1 - j];
            const u8* c = pc[count - 1 - j];
            VidTLVertex* o = &out[j];
            f32 p[3];
            // Texture coordinates are worked out from the clipped position, which is why the
            // clipper carries only positions and colours.
            VectorSubtract(v, f->texOrigin, p);
            const MapTexSystem* ts = f->texSystem;
            if (!liquid) {
                const MapTexture* mt = &rv_Textures[f->texture];
                o->tu = Dot(p, ts->sAxis) * mt->invWidth + f->surfaceS;
                o->tv = Dot(p, ts->tAxis) * mt->invHeight + f->surfaceT;
            } else if (li && rv_LiquidFrameCounts[f->texture] > 0) {
                o->tu = Dot(p, ts->sAxis) * li->sScale + f->surfaceS;
                o->tv = Dot(p, ts->tAxis) * li->tScale + f->surfaceT;
            } else if (li) {
                f32 T = rv_LiquidTime;
                o->tu = (Dot(p, ts->sAxis) * li->sScale +
                         fmodf((f32)rv_LiquidScrollU[f->texture] * T * li->sScale, 1.0f)) * 0.5f;
                o->tv = (Dot(p, ts->tAxis) * li->tScale +
                         fmodf((f32)rv_LiquidScrollV[f->texture] * T * li->tScale, 1.0f)) * 0.5f;
            } else {
                o->tu = o->tv = 0;
            }
            HWVertex(v, o);
            o->color = (alpha << 24 | (u32)c[0] << 16 | (u32)c[1] << 8 | c[2]) & vid_ColorMask;
        }
        VD_DrawPoly(texture, out, count, alpha != 255, (f->flags & FF_TRANSLUCENT) ? 1 : 0);
    }
}
