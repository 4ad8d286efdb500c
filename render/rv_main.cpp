// The renderer's level start and frame driver: view size, span buffer and view, dynamic lights,
// light styles, then world, actors, particles, translucent faces, sprites and markers in order.
#include "render/render.h"
#include <cmath>
#include <cstring>
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "display/display.h"
#include "game/game.h"
#include "game/ph_edge.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/rv_frame.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "render/rv_walk.h"
#include "world/world.h"

// Loads a level for rendering, then drives each frame in a fixed order. RV_LoadMap parses the map,
// checks that its surfaces fit the cache and prepares the light styles. RV_RenderView sets up the
// view, marks the faces and actors that dynamic lights reach, draws the world and then lays the
// other passes over it. Lights are marked before the world is drawn, and the height the actor pass
// receives is settled only after it. The projection helpers place markers, and
// RV_UploadHardwareTextures gives the hardware driver its textures and liquid frames.
ConVar rv_backcolor;
i32 rv_FacesTried = 0, rv_FacesVisible = 0, rv_FacesDrawn = 0, rv_SpanPixelsLeft = 0;
f32 rv_ViewOrigin[3] = {0, 0, 0};
f32 rv_ViewYaw = 0;
f32 rv_ActorFloorZ = -1.0f;
i32 rv_NumSprites = 0;
f32 rv_DynamicLightRadiusSq[RV_MAXDYNLIGHTS];
i32 rv_NumDynamicLights = 0;

bool RV_LoadMap(const char* name) {
    RES_OpenLevelLocks();
    SB_BeginTravel();
    // Parsing is bracketed by suspend and resume, and the result is tested only after the resume,
    // so a failed load does not leave the frame suspended.
    VD_SuspendFrame();
    bool loaded = ParseMBMFile(name);
    VD_ResumeFrame();
    if (!loaded) return false;
    // A surface the cache cannot hold would end the program at its first draw.
    char why[160];
    if (!RV_SurfacesFitCache(why, sizeof(why))) {
        CON_Printf("RV_LoadMap:  %s: %s\n", name, why);
        // The map has already been parsed by now, so it is cleared before the failure is reported.
        RV_ClearWorld();
        return false;
    }
    DISP_PrepareLevel();
    RV_InitLightStyles();
    return true;
}

// ---- Dynamic lights ---------------------------------------------------------------------------

static i32 CellFloor(f32 v) { return (i32)floorf(v / FACECELL_SIZE); }

// Gives each light a slot n in actor order and sets bit n on the faces and actors it reaches. Once
// RV_MAXDYNLIGHTS slots are taken, the remaining actors are not looked at.
void RV_MarkDynamicLights() {
    i32 n = 0;
    if (!cl_Actors) {
        rv_NumDynamicLights = 0;
        return;
    }
    for (i32 ai = 0; ai < MAX_ACTORS && n < RV_MAXDYNLIGHTS; ai++) {
        ClientActor* a = &cl_Actors[ai];
        if ((a->flags & (AF_INUSE | AF_LIGHT)) != (AF_INUSE | AF_LIGHT)) continue;
        rv_DynamicLights[n] = a;
        u32 bit = 1u << n;
        f32 r;
        if (vid_D3DActive) {
            // A light whose upper three bytes are all zero gets them all set: 0x00000080 becomes
            // 0xffffff80. This is written back to the actor, so the next frame finds it done.
            if ((a->lightIntensity & 0xffffff00u) == 0) a->lightIntensity |= 0xffffff00u;
            // Drawn anew on each call, so the light flickers: a radius of 200 gives 300 plus -128
            // to 127, that is 172 to 427. The software branch uses the plain radius and does not
            // store a square.
            r = 1.5f * (f32)(u32)a->lightRadius + (f32)((M_Random() & 255) - 128);
            rv_DynamicLightRadiusSq[n] = r * r;
        } else {
            r = (f32)(u32)a->lightRadius;
        }
        f32 x = a->origin[0], y = a->origin[1], z = a->origin[2];
        i32 c0 = CellFloor(x - r - rv_FaceGridOriginX), c1 = CellFloor(x + r - rv_FaceGridOriginX);
        i32 r0 = CellFloor(y - r - rv_FaceGridOriginY), r1 = CellFloor(y + r - rv_FaceGridOriginY);
        // A light wholly off the grid skips the increment of n, so the next light takes over its
        // slot and bit.
        if (!rv_FaceCellGrid || c1 < 0 || r1 < 0 || c0 >= rv_FaceGridWidth || r0 >= rv_FaceGridHeight) continue;
        // Clamping has to follow the rejection above, or a range off the grid would be pulled onto
        // an edge cell.
        if (c0 < 0) c0 = 0;
        if (r0 < 0) r0 = 0;
        if (c1 > rv_FaceGridWidth - 1) c1 = rv_FaceGridWidth - 1;
        if (r1 > rv_FaceGridHeight - 1) r1 = rv_FaceGridHeight - 1;
        for (i32 row = r0; row <= r1; row++)
            for (i32 col = c0; col <= c1; col++) {
                i32 cell = row * rv_FaceGridWidth + col;
                const FaceCell* entries = rv_FaceCellGrid[cell];
                i32 count = rv_FaceCellCounts[cell];
                // Starts at the entry found for the light's upper limit. The break relies on
                // maxTopFromHere bounding the tops of this entry and those after it, so that
                // nothing further in the cell can reach up to z - r.
                for (i32 e = PH_FindSortedZ(z + r, entries, count); e < count; e++) {
                    if (entries[e].maxTopFromHere < z - r) break;
                    MapFace* f = entries[e].face;
                    // A face can be listed in several cells; the stamp lets each light test it
                    // once, even when the tests below turn it down.
                    if (f->visitStamp == rv_FaceVisitCount) continue;
                    f->visitStamp = rv_FaceVisitCount;
                    if (!(f->mins[2] < z + r && z - r < f->maxs[2] && f->mins[0] <= x + r && x - r <= f->maxs[0] &&
                          f->mins[1] <= y + r && y - r <= f->maxs[1]))
                        continue;
                    const MapPlane* p = f->plane;
                    // The box test alone would let in a large slanted face whose plane is still
                    // farther than r from the light.
                    if (fabsf(p->normal[0] * x + p->normal[1] * y + p->normal[2] * z - p->dist) > r) continue;
                    // Invalidated so that a surface built without this light is not used again.
                    RV_InvalidateSurface(f);
                    // The cast loses no light: there are 16 slots, as the radius array in the
                    // header shows, so the highest bit is 15.
                    f->dynLightBits |= (u16)bit;
                    f->dynLightFrame = rv_FrameCount;
                }
            }
        // Retires this light's stamps; otherwise the next light would skip the faces both of them
        // reach.
        rv_FaceVisitCount += 1;
        for (i32 bi = 0; bi < MAX_ACTORS; bi++) {
            const ClientActor* b = &cl_Actors[bi];
            if (!(b->flags & AF_INUSE) || (b->flags & AF_FLICKER)) continue;
            // A cheap height test that spares most actors out of range the full distance. The
            // light's own actor is not excluded, so a light also falls on its carrier.
            if (!(b->origin[2] > z - r && b->origin[2] < z + r)) continue;
            if (VectorDistance(b->origin, a->origin) <= r) RV_SetActorLightBit(bi, bit);
        }
        n += 1;
    }
    rv_NumDynamicLights = n;
}

// ---- Actor markers ----------------------------------------------------------------------------

bool RV_ZRectVisible(i32 x0, i32 y0, i32 x1, i32 y1, f32 w) {
    // The software z-buffer says nothing about a hardware frame, so the rectangle counts as
    // visible.
    if (vid_D3DActive) return true;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > rv_ViewWidth) x1 = rv_ViewWidth;
    if (y1 > rv_ViewHeight) y1 = rv_ViewHeight;
    // The right and lower edges are exclusive, so a rectangle without width or height counts as
    // hidden.
    if (x0 >= x1 || y0 >= y1 || !rv_ZBufferOffset) return false;
    // w is the plain reciprocal of the depth, brought here to the units of the z-buffer before the
    // comparison.
    u32 z = (u32)FloatToInt((f64)w * rv_ZScale + rv_ZBias) >> 16;
    // One pixel at the same depth or farther is enough: a z of 500 shows over a stored 500 or 300
    // but not over 501.
    for (i32 y = y0; y < y1; y++) {
        const u16* row = rv_ZBufferOffset[y];
        for (i32 x = x0; x < x1; x++)
            if (row[x] <= z) return true;
    }
    return false;
}

// Screen position and 1 / depth of a point; false when it lies nearer than the near plane, where the
// division would blow up or mirror the marker.
static bool ProjectPoint(const f32* p, i32* x, i32* y, f32* w) {
    f32 d[3], v[3];
    VectorSubtract(p, rv_ViewOrigin, d);
    RV_TransformToView(d, v);
    // Written as a negated test so that a depth of NaN is refused too.
    if (!(v[2] >= 20.0f)) return false;
    *w = 1.0f / v[2];
    *x = (i32)FloatToInt(*w * v[0] * rv_XScale + rv_XCenter);
    *y = (i32)FloatToInt(rv_YCenter - *w * v[1] * rv_YScale);
    return true;
}

// Returns the projected centre of the actor's top, but judges visibility by the rectangle around
// the four corners of its square, at the centre's depth. x and y may already be written when the
// result is false.
bool RV_ProjectActorTop(const ClientActor* a, i32* x, i32* y) {
    f32 top = a->origin[2] + a->renderHeight * a->height;
    f32 rad = a->radius;
    f32 centre[3] = {a->origin[0], a->origin[1], top};
    f32 w;
    if (!ProjectPoint(centre, x, y, &w)) return false;
    const f32 sx[4] = {-rad, -rad, rad, rad}, sy[4] = {-rad, rad, rad, -rad};
    // The extremes start at the opposite ends of the integer range, so the first corner replaces
    // all four.
    i32 left = 0x7fffffff, right = -0x7fffffff - 1, upper = 0x7fffffff, lower = -0x7fffffff - 1;
    for (i32 k = 0; k < 4; k++) {
        f32 c[3] = {a->origin[0] + sx[k], a->origin[1] + sy[k], top};
        i32 cx, cy;
        f32 cw;
        // One corner nearer than 20 is enough to drop the marker.
        if (!ProjectPoint(c, &cx, &cy, &cw)) return false;
        if (cx < left) left = cx;
        if (cx > right) right = cx;
        if (cy < upper) upper = cy;
        if (cy > lower) lower = cy;
    }
    return RV_ZRectVisible(left, upper, right, lower, w);
}

bool RV_ProjectActorTopHW(const ClientActor* a, i32* x, i32* y, f32* rhw, f32* depth) {
    f32 top[3] = {a->origin[0], a->origin[1], a->origin[2] + a->renderHeight * a->height};
    f32 d[3], v[3];
    VectorSubtract(top, rv_ViewOrigin, d);
    RV_TransformToView(d, v);
    // The actor's near side sets both the projection and the depth: a centre at 100 with radius 16
    // counts as 84.
    f32 near = v[2] - a->radius;
    // Past this test the reciprocal is at most 0.05. The positions below are then moved from the
    // view to the screen by half the unused margin: a view 480 wide on a screen of 640 shifts x by
    // 80.
    if (!(near >= 20.0f)) return false;
    *rhw = 1.0f / near;
    *depth = 1.0006253719329834f - 20.012508392333984f * *rhw;
    *x = (i32)FloatToInt(v[0] * *rhw * rv_XScale + rv_XCenter) + (vid_ScreenWidth - rv_ViewWidth) / 2;
    *y = (i32)FloatToInt(rv_YCenter - v[1] * *rhw * rv_YScale) + (vid_ScreenHeight - rv_ViewHeight) / 2;
    return true;
}

// ---- The frame ----------------------------------------------------------------------------------

void RV_RenderActors() {
    // The viewer's highlight shows marked actors flickering in translation 9 (hidden ones too), for
    // this call only, so their effects see the flicker as well.
    const bool highlight = cl_Status && (cl_Status->statusFlags & 1);
    if (cl_Actors && cl_ActorExtras)
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            ClientActor* a = &cl_Actors[i];
            if (!(a->flags & AF_INUSE)) continue;
            ClientActorExtra* e = &cl_ActorExtras[i];
            // An invisible actor gets past this only when it also carries an effect.
            if (!(a->flags & AF_INVISIBLE) || (a->flags & AF_EFFECT)) {
                if (highlight && (a->flags & AF_HIGHLIGHT)) {
                    const u32 flags = a->flags;
                    const i8 translation = a->spriteTranslation;
                    a->flags |= AF_FLICKER;
                    a->spriteTranslation = 9;
                    RV_RenderActor(a, e);
                    // The effect may have changed the other bits (one-shot effects clear theirs).
                    a->flags = (a->flags & ~(u32)AF_FLICKER) | (flags & AF_FLICKER);
                    a->spriteTranslation = translation;
                } else if (!(a->flags & AF_NODRAW)) {
                    RV_RenderActor(a, e);
                }
            }
            // Done for each actor in use, drawn or not, so this frame's light bits do not join
            // those of the next.
            RV_ClearActorLight(i);
            // The trails and motion effects measure the movement from here next frame.
            VectorCopy(e->prevOrigin, a->origin);
        }
    CL_UpdateEffects();
}

void RV_RenderView() {
    // Raised before the lights are marked, because they stamp the faces with this number.
    rv_FrameCount += 1;
    if (rv_ViewSizeSpeed != 0) {
        rv_ViewSize += rv_ViewSizeSpeed * host_FrameTime;
        // Stops the change at the target from either side: growing from 88 at 40 a second, a frame
        // of 0.1 s gives 92, which is set back to a target of 90 and ends the motion.
        if ((rv_ViewSizeSpeed > 0 && rv_ViewSize > rv_ViewSizeTarget) ||
            (rv_ViewSizeSpeed < 0 && rv_ViewSize < rv_ViewSizeTarget)) {
            rv_ViewSize = rv_ViewSizeTarget;
            rv_ViewSizeSpeed = 0;
        }
        RV_SetupViewport();
        if (!vid_D3DActive) {
            // The row tables depend on the view size, so they follow RV_SetupViewport.
            RV_UpdateRenderOffsets();
            RV_ClearScreen();
        }
    }
    RV_ClearSpanBuffer();
    RV_SetupView();
    // The third row of the view rotation is the depth axis, the direction the viewer looks in.
    for (i32 k = 0; k < 3; k++) rv_ViewForward[k] = rv_ViewRot[2][k];
    VectorNormalize(rv_ViewForward);
    OVL_SetClipRects();
    // This start value also means "not lowered": it is compared for exact equality after the world
    // is drawn.
    rv_LowestVisibleZ = 1e30f;
    rv_ActorFloorZ = -1.0f;
    if (!vid_D3DActive && rv_backcolor.value != 0 && rv_ZBuffer)
        memset(rv_ZBuffer, 0, (size_t)rv_ViewWidth * (size_t)rv_ViewHeight * sizeof(u16));
    // A view without a local player (a test, a tool) measures into a slot of its own.
    static PlayerSlot noPlayer;
    // A negative slot means there is no local player, and the fallback slot is used.
    const i32 slot = P_FindConsolePlayer();
    PlayerSlot* player = slot >= 0 ? &p_Players[slot] : &noPlayer;
    player->farZ = 3.4028235e38f;
    // Has to run before RV_RenderWorld, which draws the faces being marked.
    RV_MarkDynamicLights();
    RV_AnimateLightStyles();
    rv_LiquidTime += host_FrameTime;
    // Both lists are emptied before the world pass, so the later passes do not draw entries of the
    // last frame.
    rv_NumTranslucentFaces = 0;
    rv_NumSprites = 0;
    // Paired with SYS_SetFPUDefault at the end; a return added between them would leave the
    // changed setting in force.
    SYS_SetFPUSingle();
    RV_RenderWorld();
    // No big face lowered the height: "no limit", so that every actor stays visible and the
    // server keeps sending them.
    if (rv_LowestVisibleZ == 1e30f) rv_LowestVisibleZ = RV_NOLIMIT;
    if (player->farZ == 3.4028235e38f) player->farZ = RV_NOLIMIT;
    // Copied after the sentinel has been replaced; during the world pass it still holds -1.
    rv_ActorFloorZ = rv_LowestVisibleZ;
    RV_RenderActors();
    RV_DrawParticles();
    // Comes after actors and particles so that they show through the translucent faces in front of
    // them.
    RV_DrawTranslucentFaces();
    RV_DrawSprites();
    RV_DrawActorNames();
    SYS_SetFPUDefault();
}

// ---- Direct3D textures ------------------------------------------------------------------------

void RV_UploadHardwareTextures() {
    if (!vid_D3DActive) return;
    for (i32 i = 0; i < rv_NumTextures; i++) {
        MapTexture* t = &rv_Textures[i];
        const u8* data = (const u8*)RES_GetData(t->resId);
        i32 w = 0, h = 0;
        if (data && !RES_CheckFormat("X.TEX", data, RES_GetSize(t->resId))) {
            // The size is stored low byte first: bytes 0x40 and 0x01 give 320. A texture that is
            // missing or rejected keeps a size of 0 and is skipped below.
            w = (i16)(data[0] | data[1] << 8);
            h = (i16)(data[2] | data[3] << 8);
        }
        memset(t->hwTex, 0, sizeof(t->hwTex));
        if (w == 0 || h == 0) {
            t->invHeight = t->invWidth = 0;
            continue;
        }
        t->invHeight = 1.0f / (f32)h;
        t->invWidth = 1.0f / (f32)w;
        for (i32 m = 0; m < 3; m++) {
            // The level is passed through this global, which is why it goes back to 0 after the
            // loop. A texture 64 wide is sent at 64, 32 and 16.
            rv_MipLevel = m;
            const u8* pixels = RV_GetTexturePixels(i, 0);
            t->hwTex[m] = DISP_CreateTexture(pixels, w >> m, h >> m, (i32)(t->clampFlags & 1), (i32)(t->clampFlags & 2));
        }
    }
    rv_MipLevel = 0;
    // Making the liquid phases overwrites the clock, so the running time is kept and put back at
    // the end.
    f32 savedTime = rv_LiquidTime;
    for (i32 i = 0; i < rv_NumLiquids; i++) {
        // The size is recovered from the texture scale: 1/64 gives 64. A warped liquid of size 64
        // has a scale of 2/64, gives 32 here and is doubled below.
        i32 w = (i32)FloatToInt(1.0f / rv_Liquids[i].sScale), h = (i32)FloatToInt(1.0f / rv_Liquids[i].tScale);
        if (rv_LiquidFrameCounts[i] == 0) {
            // A warped liquid's scales are 2 / size; its eight phases are made without scrolling.
            w *= 2;
            h *= 2;
            i32 su = rv_LiquidScrollU[i], sv = rv_LiquidScrollV[i];
            rv_LiquidScrollU[i] = rv_LiquidScrollV[i] = 0;
            for (i32 f = 0; f < 8; f++) {
                // The last frame of 0 and the frame count of 1 set below differ, so
                // RV_AnimateLiquid does not take the phase for one already made.
                rv_LiquidLastFrame[i] = 0;
                // Sets the clock so that time multiplied by speed is 8 * f: a speed of 4 gives 6
                // seconds for phase 3. A speed of 0 would divide by zero, so its phases all use
                // time 0.
                rv_LiquidTime = rv_LiquidSpeeds[i] ? (f32)(8 * f) / (f32)rv_LiquidSpeeds[i] : 0;
                i32 savedFrame = rv_FrameCount;
                rv_FrameCount = 1;
                RV_AnimateLiquid(i);
                rv_FrameCount = savedFrame;
                rv_Liquids[i].hwFrames[f] = DISP_CreateTexture(rv_LiquidPixels[i], w, h, 0, 0);
            }
            rv_LiquidScrollU[i] = su;
            rv_LiquidScrollV[i] = sv;
            rv_LiquidLastFrame[i] = 0;
        } else {
            // Each frame at its own size: the texture's coordinates run 0..1 whatever its size.
            for (i32 k = 0; k < rv_LiquidFrameCounts[i]; k++) {
                i32 id = rv_LiquidFrameIds[i * RV_MAXLIQUIDFRAMES + k];
                const u8* data = (const u8*)RES_GetData(id);
                // A frame that cannot be read is skipped and the others keep their places.
                if (!data || RES_CheckFormat("X.TEX", data, RES_GetSize(id))) continue;
                i32 fw = (i16)(data[0] | data[1] << 8), fh = (i16)(data[2] | data[3] << 8);
                rv_Liquids[i].hwFrames[k] = DISP_CreateTexture(data + TEX_HEADERSIZE, fw, fh, 0, 0);
            }
        }
    }
    rv_LiquidTime = savedTime;
}

// Leaves rv_FrameCount and rv_FaceVisitCount alone: faces are stamped with both, and a restarted
// count could match an old stamp.
void RV_ClearFrameCounters() {
    rv_FacesTried = rv_FacesVisible = rv_FacesDrawn = rv_SurfacesBuilt = 0;
    rv_SpanPixelsLeft = 0;
}
