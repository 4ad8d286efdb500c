// Overlays: caller-owned records drawn in depth order each frame (menus, status bar, graphs).
#pragma once
#include "core/types.h"

struct Overlay;
typedef void (*OverlayDrawFn)(i32 x, i32 y, Overlay* ovl);

enum OverlayFlags : u32 {
    OVL_BOUNCE = 0x01, OVL_T150 = 0x02, OVL_T100 = 0x04, OVL_VIRTUAL = 0x08, OVL_LINEAR = 0x10,
    OVL_NOPICTURE = 0x20, OVL_CLIP = 0x40, OVL_HIDDEN = 0x80,
};

struct Overlay {
    i32 x, y;
    i32 w, h;
    i32 clipW, clipH;
    i32 targetX, targetY;
    f32 speedX, speedY;
    i32 velX, velY;
    u32 depth;
    u32 flags;
    f32 startDistX, startDistY;
    void* userData;
    OverlayDrawFn callback;
    i32 picture;   // ResId of the sprite file; -1 for none
    Overlay* next;
};

void OVL_Add(Overlay* ovl, i32 x, i32 y, const char* picture, i32 depth);
void OVL_Remove(Overlay* ovl);
bool OVL_IsListed(const Overlay* ovl);
void OVL_MoveTo(Overlay* ovl, i32 tx, i32 ty);
void OVL_SetPos(Overlay* ovl, i32 x, i32 y);
bool OVL_IsMoving(const Overlay* ovl);
void OVL_SetSpeed(Overlay* ovl, f32 sx, f32 sy);
void OVL_SetPicture(Overlay* ovl, const char* picture);
void OVL_SetWidth(Overlay* ovl, i32 w);
void OVL_SetHeight(Overlay* ovl, i32 h);
void OVL_SetFlags(Overlay* ovl, u32 bits);
void OVL_ClearFlags(Overlay* ovl, u32 bits);
void OVL_SetCallback(Overlay* ovl, OverlayDrawFn fn);
void OVL_SetUserData(Overlay* ovl, void* data);
void OVL_SetClipSize(Overlay* ovl, i32 cw, i32 ch);
void OVL_Update();
void OVL_Draw();
void OVL_SetClipRects();
