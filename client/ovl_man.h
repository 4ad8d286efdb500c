// Overlays: caller-owned records drawn in depth order each frame (menus, status bar, graphs).
#pragma once
#include "core/types.h"

struct Overlay;
typedef void (*OverlayDrawFn)(i32 x, i32 y, Overlay* ovl);

struct Overlay {
    i32 x, y;
    i32 targetX, targetY;
    i32 depth;
    const char* picture;
    OverlayDrawFn draw;
    Overlay* next;
    u8 visible;
};

void OVL_Add(Overlay* ovl, i32 x, i32 y, const char* picture, i32 depth);
void OVL_SetCallback(Overlay* ovl, OverlayDrawFn fn);
void OVL_Update();
void OVL_Draw();
void OVL_SetClipRects();
