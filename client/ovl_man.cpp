// The overlay manager: one list of caller-owned records kept in ascending depth, moved toward their
// targets every frame, drawn bottom to top and cut out of the 3D view where they are opaque.
#include "client/ovl_man.h"
#include <cmath>
#include <cstring>
#include "core/common.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "display/display.h"
#include "host/host.h"
#include "render/dr_draw.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"

// Keeps the list of overlays and runs their motion: OVL_Add fills a record and links it,
// OVL_MoveTo gives it a target and a velocity, OVL_Update steps it there, and OVL_Draw and
// OVL_SetClipRects walk the same list to paint it and to mask the 3D view. OVL_Add and OVL_Remove
// finish with OVL_Sort, so those walks go from the lowest depth to the highest. OVL_Add resets
// flags, callback, user data and speed, so a caller sets these after adding.
static Overlay* ovl_List = nullptr;
void (*ovl_CoverRect)(i32 x0, i32 x1, i32 y0, i32 y1) = RV_CoverRect;

Overlay* OVL_First() { return ovl_List; }

bool OVL_IsListed(const Overlay* ovl) {
    for (const Overlay* o = ovl_List; o; o = o->next)
        if (o == ovl) return true;
    return false;
}

// Selection by greatest depth, each pick linked in front: the list ends ascending, and equal depths
// come out reversed from their previous order.
void OVL_Sort() {
    // The pointers are gathered first because relinking overwrites the next fields. With A at
    // depth 5 and B and C both at 9, the picks are B, C, A and the list becomes A, C, B; another
    // sort gives A, B, C.
    Overlay* all[OVL_MAXOVERLAYS];
    i32 n = 0;
    for (Overlay* o = ovl_List; o; o = o->next) {
        if (n == OVL_MAXOVERLAYS) SYS_Error("%s\n", "Over max overlays");
        all[n++] = o;
    }
    ovl_List = nullptr;
    while (n > 0) {
        i32 best = 0;
        for (i32 i = 1; i < n; i++)
            if (all[i]->depth > all[best]->depth) best = i;
        Overlay* o = all[best];
        memmove(&all[best], &all[best + 1], (n - best - 1) * sizeof(all[0]));
        n--;
        o->next = ovl_List;
        ovl_List = o;
    }
}

static i32 OVL_Count() {
    i32 n = 0;
    for (const Overlay* o = ovl_List; o; o = o->next) n++;
    return n;
}

void OVL_Add(Overlay* ovl, i32 x, i32 y, const char* picture, u32 depth) {
    // An overlay already in the list keeps its place, motion and settings. Linking it a second
    // time would make its next field point to itself.
    if (OVL_IsListed(ovl)) return;
    ovl->x = ovl->targetX = x;
    ovl->y = ovl->targetY = y;
    if (picture) {
        char name[128];
        COM_StrCopy(name, picture, sizeof(name));
        ovl->picture = RES_GetId(name);
        const void* data = RES_GetData(ovl->picture);
        const Pic* pic = data ? DR_PIC(data, 0) : nullptr;
        ovl->w = ovl->clipW = pic ? pic->width : 0;
        ovl->h = ovl->clipH = pic ? pic->height : 0;
        ovl->flags = 0;
    } else {
        ovl->picture = -1;
        ovl->flags = OVL_NOPICTURE;
        ovl->clipW = ovl->clipH = 0;
    }
    // Depth 0 takes the length of the list before linking: with three overlays listed, the new one
    // gets depth 3.
    ovl->depth = depth ? depth : (u32)OVL_Count();
    ovl->userData = nullptr;
    ovl->callback = nullptr;
    ovl->speedX = ovl->speedY = 100;
    ovl->velX = ovl->velY = 0;
    ovl->next = nullptr;
    Overlay** tail = &ovl_List;
    while (*tail) tail = &(*tail)->next;
    *tail = ovl;
    OVL_Sort();
}

void OVL_Remove(Overlay* ovl) {
    for (Overlay** p = &ovl_List; *p; p = &(*p)->next)
        if (*p == ovl) {
            *p = ovl->next;
            ovl->next = nullptr;
            OVL_Sort();
            return;
        }
}

static i32 OVL_Round(f32 v) { return FloatToInt32(v); }

void OVL_MoveTo(Overlay* ovl, i32 tx, i32 ty) {
    ovl->targetX = tx;
    ovl->targetY = ty;
    // An axis that is already at its target keeps its old velocity here; OVL_Step zeroes it on the
    // next update.
    if (ovl->x < tx) ovl->velX = OVL_Round(ovl->speedX);
    else if (ovl->x > tx) ovl->velX = -OVL_Round(ovl->speedX);
    if (ovl->y < ty) ovl->velY = OVL_Round(ovl->speedY);
    else if (ovl->y > ty) ovl->velY = -OVL_Round(ovl->speedY);
    // Signed like the distance still to go, so the ratio of the two in OVL_Step is positive, as
    // powf needs for a fractional power. A call during a move restarts the easing from the current
    // position.
    ovl->startDistX = (f32)(tx - ovl->x);
    ovl->startDistY = (f32)(ty - ovl->y);
}

void OVL_SetPos(Overlay* ovl, i32 x, i32 y) {
    ovl->x = ovl->targetX = x;
    ovl->y = ovl->targetY = y;
    ovl->velX = ovl->velY = 0;
}

bool OVL_IsMoving(const Overlay* ovl) { return ovl->velX != 0 || ovl->velY != 0; }
void OVL_SetSpeed(Overlay* ovl, f32 sx, f32 sy) {
    ovl->speedX = sx;
    ovl->speedY = sy;
}
// Size and flags stay as they are: an overlay added without a picture still draws none until
// OVL_NOPICTURE is cleared.
void OVL_SetPicture(Overlay* ovl, const char* name) {
    if (!name) return;
    char copy[128];
    COM_StrCopy(copy, name, sizeof(copy));
    ovl->picture = RES_GetId(copy);
}
void OVL_SetWidth(Overlay* ovl, i32 w) { ovl->w = w; }
void OVL_SetHeight(Overlay* ovl, i32 h) { ovl->h = h; }
void OVL_SetFlags(Overlay* ovl, u32 bits) { ovl->flags |= bits; }
void OVL_ClearFlags(Overlay* ovl, u32 bits) { ovl->flags &= ~bits; }
void OVL_SetCallback(Overlay* ovl, OverlayDrawFn fn) { ovl->callback = fn; }
void OVL_SetUserData(Overlay* ovl, void* data) { ovl->userData = data; }
void OVL_SetClipSize(Overlay* ovl, i32 cw, i32 ch) {
    ovl->clipW = cw;
    ovl->clipH = ch;
    ovl->flags |= OVL_CLIPS;
}

// One axis of a move: eased by the remaining fraction of the distance to the power given, or linear;
// at least a pixel per update, and never past the target.
static void OVL_Step(i32* pos, i32 target, i32* vel, f32 startDist, f32 power, bool linear, f32 dt) {
    // The velocity drops to 0 one update after arrival, so OVL_IsMoving still answers true right
    // after the step that reached the target.
    if (*pos == target) {
        *vel = 0;
        return;
    }
    // With 100 pixels at the start, 50 left, velocity 100 and power 0.4, f is about 0.76; a frame
    // of 0.05 s then moves about 3.8 pixels before the conversion to a whole number.
    f32 f = linear ? 1.0f : powf((f32)(target - *pos) / startDist, power);
    i32 step = OVL_Round((f32)*vel * f * dt);
    if (*pos < target) {
        if (abs(step) < 1) step = 1;
        *pos = *pos + step > target ? target : *pos + step;
    } else {
        if (abs(step) < 1) step = -1;
        *pos = *pos + step < target ? target : *pos + step;
    }
}

void OVL_Update() {
    const f32 dt = host_FrameTime;
    for (Overlay* o = ovl_List; o; o = o->next) {
        const bool linear = (o->flags & OVL_LINEAR) != 0;
        OVL_Step(&o->x, o->targetX, &o->velX, o->startDistX, 0.4f, linear, dt);
        OVL_Step(&o->y, o->targetY, &o->velY, o->startDistY, 0.5f, linear, dt);
        // The random target leaves room for the overlay's own size: a random value of 128, a
        // screen 640 wide and an overlay 64 wide give 128 * 576 / 256 = 288.
        if ((o->flags & OVL_BOUNCE) && o->x == o->targetX && o->y == o->targetY) {
            i32 ty = (M_Random() * (vid_ScreenHeight - o->h)) / 256;
            i32 tx = (M_Random() * (vid_ScreenWidth - o->w)) / 256;
            OVL_MoveTo(o, tx, ty);
        }
    }
}

void OVL_Draw() {
    for (Overlay* o = ovl_List; o; o = o->next) {
        if (o->flags & OVL_HIDDEN) continue;
        const bool virt = (o->flags & OVL_VIRTUAL) != 0;
        const i32 width = virt ? 320 : vid_ScreenWidth, height = virt ? 200 : vid_ScreenHeight;
        // An overlay wholly off the screen is skipped together with its callback. Width and height
        // count here, so one at x 0 with width 0 is not drawn either.
        if (!(o->x < width && o->y < height && o->x + o->w > 0 && o->y + o->h > 0)) continue;
        if (!(o->flags & OVL_NOPICTURE) && o->picture != -1) {
            const void* data = RES_GetData(o->picture);
            const Pic* pic = data ? DR_PIC(data, 0) : nullptr;
            const u32 key = (u32)o->picture;
            if (!pic) {
                // nothing to draw: the resource is gone
            } else if (o->flags & OVL_T150) {
                virt ? DR_DrawPicT150(pic, key, 0, o->x, o->y) : DR_DrawPicT150c(pic, key, 0, o->x, o->y);
            } else if (o->flags & OVL_T100) {
                virt ? DR_DrawPicT100(pic, key, 0, o->x, o->y) : DR_DrawPicT100c(pic, key, 0, o->x, o->y);
            } else {
                virt ? DR_DrawPic(pic, key, 0, o->x, o->y) : DR_DrawPic2(pic, key, 0, o->x, o->y);
            }
        }
        // Runs after the picture, so the callback paints on top of it. It must not remove its own
        // overlay: OVL_Remove clears next, and this walk would end early.
        if (o->callback) o->callback(o->x, o->y, o);
    }
}

void OVL_SetClipRects() {
    const i32 dx = (vid_ScreenWidth - rv_ViewWidth) / 2, dy = (vid_ScreenHeight - rv_ViewHeight) / 2;
    for (Overlay* o = ovl_List; o; o = o->next) {
        if (!(o->flags & OVL_CLIPS) || (o->flags & OVL_HIDDEN)) continue;
        i32 x0 = o->x, x1 = o->x + o->clipW, y0 = o->y, y1 = o->y + o->clipH;
        if (o->flags & OVL_VIRTUAL) {
            // Scales from 320 x 200 to the screen, rounding inward so that a partly covered pixel
            // keeps its 3D view. At height 480 the factor is 2.4: rows 33 to 64 become 79.2 to
            // 153.6, then 80 to 153. Subtracting dy makes them relative to the centred view.
            const f32 sx = (f32)vid_ScreenWidth * 0.003125f, sy = (f32)vid_ScreenHeight * 0.005f;
            x0 = (i32)ceilf((f32)x0 * sx);
            x1 = (i32)floorf((f32)x1 * sx);
            y0 = (i32)ceilf((f32)y0 * sy);
            y1 = (i32)floorf((f32)y1 * sy);
        }
        ovl_CoverRect(x0 - dx, x1 - dx, y0 - dy, y1 - dy);
    }
}
