// The actor pass: each live client actor (and client effect) becomes a polyobject, a sprite drawn at
// once, or an entry of the sprite queue drawn after the translucent faces (blended sprites and floor
// shadows); its client effect routine runs from here too.
#include <cmath>
#include <cstdint>
#include "client/client.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "render/rv_frame.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "world/w_trace.h"
#include "world/world.h"

// Takes an actor from the frustum test to the screen along one of several paths. RV_RenderActor
// drops it, runs just its effect, draws its polyobject, draws its sprite on the spot, or has
// RV_AddSprite queue it; RV_DrawSprites then works through the queue backwards. Sprites pass
// through shared globals, so a sprite's state must be loaded before setup, and render follows only
// if setup succeeds. Queue entries hold pointers, so the actor and extra records must stay in
// place until the queue is drawn.
SpriteQueueEntry rv_SpriteQueue[MAX_SPRITES];
i32 rv_SpritesDropped = 0;

static f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static void DrawPolyobjStage(ClientActor* a) { RV_DrawPolyobj(a); }
static const Pic* FramePicture(i32 frame) { return SEQ_FramePicture(frame); }
const RvSpriteStage rv_DefaultSpriteStage = {FramePicture, SetupRenderSprite, RenderSprite, DrawPolyobjStage};
const RvSpriteStage* rv_SpriteStage = &rv_DefaultSpriteStage;

// The phase of a pulsing light comes from the actor's place in the client table; records outside it
// (client effects) share one.
static i32 PulseIndex(const ClientActor* a) {
    if (!cl_Actors) return RV_NOPULSEINDEX;
    // Compared as integers, because C++ gives no dependable order to pointers into unrelated
    // objects.
    uintptr_t p = (uintptr_t)a, base = (uintptr_t)cl_Actors;
    if (p < base || p >= base + sizeof(ClientActor) * MAX_ACTORS) return RV_NOPULSEINDEX;
    return (i32)((p - base) / sizeof(ClientActor));
}

void RV_AddSprite(ClientActor* a, ClientActorExtra* e, i32 kind) {
    if (rv_NumSprites >= MAX_SPRITES) {
        rv_SpritesDropped++;
        return;
    }
    rv_SpriteQueue[rv_NumSprites++] = {a, e, kind, PulseIndex(a)};
}

static void RunEffect(ClientActor* a, ClientActorExtra* e) {
    if (cl_Paused || !(a->flags & AF_EFFECT)) return;
    // fx[4] carries the effect number as a float; it is converted and range-checked before it
    // indexes the function table.
    i32 i = (i32)FloatToInt(a->fx[4]);
    if (CL_ValidFxIndex(i)) ActorFxTable[i](a, e);
}

static bool PolyobjPresent(const ClientActor* a) {
    // For a polyobject actor, state is the index into rv_Polyobjs, so its bounds are tested before
    // the array is read.
    return a->state >= 0 && a->state < rv_NumPolyobjs && !rv_Polyobjs[a->state].disabled;
}

void RV_RenderActor(ClientActor* a, ClientActorExtra* e) {
    if (!a) SYS_Error("%s\n", "RV_RenderActor:  Invalid actor");
    // This test comes first, so a culled actor's effect routine does not run either. The margin
    // keeps actors up to 100 units beyond a plane.
    if (!RV_ActorInFrustum(a, rv_ActorFloorZ, 100.0f, rv_FrustumPlanes)) return;
    if (a->flags & AF_INVISIBLE) {
        RunEffect(a, e);
        return;
    }
    if (a->flags & AF_POLYOBJ) {
        if (!PolyobjPresent(a)) {
            RV_ReportFault("RV_RenderActor:  No such polyobject", a->state);
            return;
        }
        rv_SpriteStage->polyobj(a);
        RunEffect(a, e);
        return;
    }
    if (a->spriteType >= 4) return;
    if (a->spriteType < 0) {
        RV_ReportFault("RV_RenderActor:  Invalid sprite type", a->spriteType);
        return;
    }
    // Returning here leaves lightBits set, so that RV_DrawSprites can still use them and clear
    // them after the entry is drawn.
    if (a->flags & (AF_TRANS150 | AF_TRANS100)) {
        RV_AddSprite(a, e, SK_ACTOR);
        return;
    }
    if (!RV_LoadSpriteState(a, e)) {
        RV_ReportFault("RV_RenderActor:  Frame without a picture", a->state);
        return;
    }
    rv_SpritePulseIndex = PulseIndex(a);
    bool drawn = rv_SpriteStage->setup() && rv_SpriteStage->render(SK_ACTOR);
    if (drawn) RunEffect(a, e);
    // A player gets a shadow even when its own sprite was not drawn; other actors do not.
    if ((a->flags & AF_SHADOW) && (drawn || (a->flags & AF_PLAYER))) RV_AddSprite(a, e, SK_SHADOW);
    if (e) e->lightBits = 0;
}

void RV_DrawSprites() {
    const RvSpriteStage* stage = rv_SpriteStage;
    // Last queued is drawn first: entries queued from near to far would be blended from far to
    // near.
    for (i32 i = rv_NumSprites - 1; i >= 0; i--) {
        const SpriteQueueEntry& q = rv_SpriteQueue[i];
        ClientActor* a = q.actor;
        ClientActorExtra* e = q.extra;
        if (!RV_LoadSpriteState(a, e)) {
            RV_ReportFault("RV_DrawSprites:  Frame without a picture", a->state);
        } else {
            rv_SpritePulseIndex = q.pulseIndex;
            if (q.kind == SK_ACTOR || q.kind == SK_UNLIT) {
                if (stage->setup()) stage->render(q.kind);
            } else if (q.kind == SK_FLARE && rv_FlareSprite) {
                ClientActor f = *a;
                // The flare starts on the far side of the eye from the actor. With the eye at x =
                // 100 and the actor at x = 40, it starts at 100 + 60 / 6 = 110.
                f.origin[0] = rv_ViewOrigin[0] + (rv_ViewOrigin[0] - a->origin[0]) / 6;
                f.origin[1] = rv_ViewOrigin[1] + (rv_ViewOrigin[1] - a->origin[1]) / 6;
                f.origin[2] = rv_ViewOrigin[2] - 128;
                f.angles[0] = 1.5707964f;
                const Pic* pic = DR_PIC(rv_FlareSprite, 0);
                if (pic->width > 0 && pic->height > 0) {
                    rv_SpritePic = pic;
                    rv_SpritePixels = PicTexels(pic);
                    rv_SpriteWidth = pic->width, rv_SpriteHeight = pic->height;
                    rv_SpriteHotX = pic->hotx, rv_SpriteHotY = pic->hoty;
                    f32 step[3];
                    // Four quarter steps lead back to the actor, so the last flare lands on its
                    // origin: from 110 to 40 the step is -17.5, giving 92.5, 75, 57.5 and 40.
                    for (i32 k = 0; k < 3; k++) step[k] = (a->origin[k] - f.origin[k]) * 0.25f;
                    for (i32 n = 0; n < 4; n++) {
                        VectorAddTo(step, f.origin);
                        rv_SpriteActor = &f;
                        if (stage->setup()) stage->render(SK_FLARE);
                    }
                }
            } else if (q.kind == SK_SHADOW && e) {
                // The floor found is cached in the extra record and reused while floorFace is set;
                // a trace that finds nothing is tried again next time.
                if (!e->floorFace) {
                    e->floorFace = BSP_TraceDown(a->origin, &e->floorDist);
                    VectorCopy(e->traceOrigin, a->origin);
                }
                f32 d = e->floorDist;
                // No floor, a liquid or a floor above: no shadow, and the light bits stay.
                if (!e->floorFace || (e->floorFace->flags & FF_LIQUID) || !(d >= 0)) continue;
                {
                    ClientActor s = *a;
                    // The shadow slides further aside the higher the actor is, and sits 3 units
                    // above the floor. At d = 24 it moves by +7 in x, -7 in y and -21 in z. The
                    // copy keeps these changes out of the real actor.
                    s.origin[0] = a->origin[0] + 4 + d / 8;
                    s.origin[1] = a->origin[1] - 3 - d / 6;
                    s.origin[2] = a->origin[2] - d + 3;
                    s.renderHeight = 0;
                    s.spriteType = 1;
                    rv_SpriteActor = &s;
                    if (stage->setup()) stage->render(SK_SHADOW);
                }
            }
        }
        if (e) e->lightBits = 0;
    }
    if (rv_SpritesDropped > 0) {
        LOG_LIMITED(SYS_Printf, "RV: sprite queue full, %d sprites not drawn\n", rv_SpritesDropped);
        rv_SpritesDropped = 0;
    }
}

// The polyobject follows the client's copy of its actor: the shared record is moved here, so whoever
// reads it afterwards in the frame (physics included) sees the position the client last drew.
void RV_DrawPolyobj(ClientActor* a) {
    UpdatePolyData(a);
    if (!PolyobjPresent(a)) return;
    Polyobj* p = &rv_Polyobjs[a->state];
    i32 clipFlags = 0;
    // The box test also fills clipFlags with the planes the whole polyobject is inside, which
    // spares its faces those clips.
    if (!RV_BoxInFrustum(p->mins, p->maxs, &clipFlags)) return;
    // Polyobject faces use their own span inserter. It is put back after the loop, and no return
    // lies between, so later faces get RV_ClipSpans again.
    rv_SpanInserter = RV_InsertSpan;
    for (i32 i = 0; i < p->numFaces; i++) {
        MapFace* f = &p->firstFace[i];
        if ((f->flags & FF_NODRAW) || f->numVerts >= 62) continue;
        // The texture origin is rotated and then moved by the actor's origin; the axes are
        // directions, so they are just rotated. This precedes the translucent branch because
        // deferred faces need it too.
        for (i32 r = 0; r < 3; r++) {
            f->texOrigin[r] = Dot(p->axes[r], p->localTexOrigins[i]) + a->origin[r];
            if (f->texSystem) {
                f->texSystem->sAxis[r] = Dot(p->axes[r], p->localTexAxes[i]);
                f->texSystem->tAxis[r] = Dot(p->axes[r], p->localTexAxes[i] + 3);
            }
        }
        if (rv_flatshadepolyobj.value == 0 && !(f->flags & FF_HIGHLIGHT)) {
            if (f->flags & (FF_BLEND1 | FF_BLEND2)) {
                if (rv_NumTranslucentFaces < MAX_TRANSLUCENT_FACES) rv_TranslucentFaces[rv_NumTranslucentFaces++] = {f, 0};
                else LOG_LIMITED(CON_Printf, "Warning:  MAX_TRANSLUCENT_FACES exceeded.\n");
                continue;
            }
            rv_SpanDrawer = (f->flags & FF_FULLBRIGHT) ? RV_DrawSpan8FullbrightMasked : RV_DrawSpan8Masked;
        } else {
            rv_SpanDrawer = RV_DrawSpanFlatPoly;
            f->flags &= ~FF_HIGHLIGHT;
        }
        // The screen-full result is thrown away, so a full screen does not stop the remaining
        // faces.
        u8 full = 0;
        RV_RenderFace(f, 0, &full, 1, clipFlags);
    }
    rv_SpanInserter = RV_ClipSpans;
}

// Bits add up until a draw or RV_ClearActorLight clears them; an index outside the table is
// ignored.
void RV_SetActorLightBit(i32 actor, u32 bit) {
    if (cl_ActorExtras && actor >= 0 && actor < MAX_ACTORS) cl_ActorExtras[actor].lightBits |= bit;
}

void RV_ClearActorLight(i32 actor) {
    if (cl_ActorExtras && actor >= 0 && actor < MAX_ACTORS) cl_ActorExtras[actor].lightBits = 0;
}
