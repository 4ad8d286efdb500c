// Overlays.
#include "client/ovl_man.h"

static Overlay* ovl_List = nullptr;

void OVL_Add(Overlay* ovl, i32 x, i32 y, const char* picture, i32 depth) {
    for (Overlay** p = &ovl_List; *p; p = &(*p)->next)
        if (*p == ovl) {  // adding a listed overlay again moves it, it never links it twice
            *p = ovl->next;
            break;
        }
    ovl->x = ovl->targetX = x;
    ovl->y = ovl->targetY = y;
    ovl->picture = picture;
    ovl->depth = depth;
    ovl->visible = 1;
    ovl->next = ovl_List;
    ovl_List = ovl;
}
void OVL_SetCallback(Overlay* ovl, OverlayDrawFn fn) { ovl->draw = fn; }
void OVL_Update() {}
void OVL_Draw() {
    for (Overlay* o = ovl_List; o; o = o->next)
        if (o->visible && o->draw) o->draw(o->x, o->y, o);
}
void OVL_SetClipRects() {}
