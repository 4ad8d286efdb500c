// Overlays: the least manager the menus need until the full one lands (linear moves, no sort).
#include "client/ovl_man.h"
#include <cmath>
#include <cstdio>
#include "core/res.h"
#include "host/host.h"

static Overlay* ovl_List = nullptr;

bool OVL_IsListed(const Overlay* ovl) {
    for (Overlay* o = ovl_List; o; o = o->next)
        if (o == ovl) return true;
    return false;
}
void OVL_Add(Overlay* ovl, i32 x, i32 y, const char* picture, u32 depth) {
    if (OVL_IsListed(ovl)) return;
    ovl->x = ovl->targetX = x;
    ovl->y = ovl->targetY = y;
    ovl->picture = -1;
    ovl->flags = OVL_NOPICTURE;
    if (picture) {
        char name[128];
        snprintf(name, sizeof(name), "%s", picture);
        ovl->picture = RES_GetId(name);
        ovl->flags = 0;
    }
    ovl->depth = depth;
    ovl->userData = nullptr;
    ovl->callback = nullptr;
    ovl->speedX = ovl->speedY = 100;
    ovl->velX = ovl->velY = 0;
    Overlay** p = &ovl_List;
    while (*p && (*p)->depth <= depth) p = &(*p)->next;
    ovl->next = *p;
    *p = ovl;
}
void OVL_Remove(Overlay* ovl) {
    for (Overlay** p = &ovl_List; *p; p = &(*p)->next)
        if (*p == ovl) {
            *p = ovl->next;
            return;
        }
}
void OVL_MoveTo(Overlay* ovl, i32 tx, i32 ty) {
    ovl->targetX = tx, ovl->targetY = ty;
    if (ovl->x != tx) ovl->velX = ovl->x < tx ? (i32)lroundf(ovl->speedX) : -(i32)lroundf(ovl->speedX);
    if (ovl->y != ty) ovl->velY = ovl->y < ty ? (i32)lroundf(ovl->speedY) : -(i32)lroundf(ovl->speedY);
    ovl->startDistX = (f32)(tx - ovl->x), ovl->startDistY = (f32)(ty - ovl->y);
}
void OVL_SetPos(Overlay* ovl, i32 x, i32 y) {
    ovl->x = ovl->targetX = x, ovl->y = ovl->targetY = y;
    ovl->velX = ovl->velY = 0;
}
bool OVL_IsMoving(const Overlay* ovl) { return ovl->velX != 0 || ovl->velY != 0; }
void OVL_SetSpeed(Overlay* ovl, f32 sx, f32 sy) { ovl->speedX = sx, ovl->speedY = sy; }
void OVL_SetPicture(Overlay* ovl, const char* name) {
    if (!name) return;
    char n[128];
    snprintf(n, sizeof(n), "%s", name);
    ovl->picture = RES_GetId(n);
}
void OVL_SetWidth(Overlay* ovl, i32 w) { ovl->w = w; }
void OVL_SetHeight(Overlay* ovl, i32 h) { ovl->h = h; }
void OVL_SetFlags(Overlay* ovl, u32 bits) { ovl->flags |= bits; }
void OVL_ClearFlags(Overlay* ovl, u32 bits) { ovl->flags &= ~bits; }
void OVL_SetCallback(Overlay* ovl, OverlayDrawFn fn) { ovl->callback = fn; }
void OVL_SetUserData(Overlay* ovl, void* data) { ovl->userData = data; }
void OVL_SetClipSize(Overlay* ovl, i32 cw, i32 ch) {
    ovl->clipW = cw, ovl->clipH = ch;
    ovl->flags |= OVL_CLIP;
}
static void Step(i32* pos, i32 target, i32* vel) {
    if (*pos == target) {
        *vel = 0;
        return;
    }
    i32 step = (i32)lroundf((f32)*vel * host_FrameTime);
    if (step == 0) step = *pos < target ? 1 : -1;
    *pos += step;
    if ((step > 0 && *pos > target) || (step < 0 && *pos < target)) *pos = target;
}
void OVL_Update() {
    for (Overlay* o = ovl_List; o; o = o->next) {
        Step(&o->x, o->targetX, &o->velX);
        Step(&o->y, o->targetY, &o->velY);
    }
}
void OVL_Draw() {
    for (Overlay* o = ovl_List; o; o = o->next)
        if (!(o->flags & OVL_HIDDEN) && o->callback) o->callback(o->x, o->y, o);
}
void OVL_SetClipRects() {}
