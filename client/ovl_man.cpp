// Overlays. A stand-in until the overlay manager is built: records are listed in depth order and
// drawn (picture, then callback); moves arrive at once.
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/res.h"
#include "render/dr_draw.h"

static Overlay* ovl_List = nullptr;

static void Link(Overlay* ovl) {
    Overlay** p = &ovl_List;
    while (*p && (*p)->depth <= ovl->depth) p = &(*p)->next;
    ovl->next = *p;
    *p = ovl;
}

static ResId PictureId(const char* name) {
    char path[RES_NAMESIZE];
    COM_StrCopy(path, name, sizeof(path));
    return RES_GetId(path);
}

bool OVL_IsListed(const Overlay* ovl) {
    for (Overlay* o = ovl_List; o; o = o->next)
        if (o == ovl) return true;
    return false;
}

void OVL_Add(Overlay* ovl, i32 x, i32 y, const char* picture, i32 depth) {
    if (OVL_IsListed(ovl)) return;
    ovl->x = ovl->targetX = x;
    ovl->y = ovl->targetY = y;
    if (picture) {
        ovl->picture = PictureId(picture);
        const Pic* p = DR_PIC(RES_GetData(ovl->picture), 0);
        ovl->w = ovl->clipW = p->width;
        ovl->h = ovl->clipH = p->height;
        ovl->flags = 0;
    } else {
        ovl->picture = -1;
        ovl->flags = OVL_NOPICTURE;
        ovl->clipW = ovl->clipH = 0;
    }
    i32 listed = 0;
    for (Overlay* o = ovl_List; o; o = o->next) listed++;
    ovl->depth = depth ? (u32)depth : (u32)listed;
    ovl->userData = nullptr;
    ovl->callback = nullptr;
    ovl->speedX = ovl->speedY = 100;
    ovl->velX = ovl->velY = 0;
    Link(ovl);
}

void OVL_Remove(Overlay* ovl) {
    for (Overlay** p = &ovl_List; *p; p = &(*p)->next)
        if (*p == ovl) {
            *p = ovl->next;
            ovl->next = nullptr;
            return;
        }
}

void OVL_MoveTo(Overlay* ovl, i32 tx, i32 ty) {
    ovl->targetX = tx;
    ovl->targetY = ty;
    ovl->startDistX = (f32)(tx - ovl->x);
    ovl->startDistY = (f32)(ty - ovl->y);
}
void OVL_SetPos(Overlay* ovl, i32 x, i32 y) {
    ovl->x = ovl->targetX = x;
    ovl->y = ovl->targetY = y;
    ovl->velX = ovl->velY = 0;
}
bool OVL_IsMoving(const Overlay* ovl) { return ovl->velX || ovl->velY; }
void OVL_SetSpeed(Overlay* ovl, f32 sx, f32 sy) {
    ovl->speedX = sx;
    ovl->speedY = sy;
}
void OVL_SetPicture(Overlay* ovl, const char* picture) {
    if (picture) ovl->picture = PictureId(picture);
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
    ovl->flags |= OVL_CLIP;
}

void OVL_Update() {
    for (Overlay* o = ovl_List; o; o = o->next) OVL_SetPos(o, o->targetX, o->targetY);
}

void OVL_Draw() {
    for (Overlay* o = ovl_List; o; o = o->next) {
        if (o->flags & OVL_HIDDEN) continue;
        i32 bw = o->flags & OVL_VIRTUAL ? 320 : vid_ScreenWidth, bh = o->flags & OVL_VIRTUAL ? 200 : vid_ScreenHeight;
        if (!(o->x < bw && o->y < bh && o->x + o->w > 0 && o->y + o->h > 0)) continue;
        if (o->picture != -1 && !(o->flags & OVL_NOPICTURE)) {
            const Pic* p = DR_PIC(RES_GetData(o->picture), 0);
            if (o->flags & OVL_VIRTUAL) DR_DrawPic(p, (u32)o->picture, 0, o->x, o->y);
            else DR_DrawPic2(p, (u32)o->picture, 0, o->x, o->y);
        }
        if (o->callback) o->callback(o->x, o->y, o);
    }
}
void OVL_SetClipRects() {}
