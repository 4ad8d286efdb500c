// Overlays: the screen's 2D layers (menus, status bar, score and pause displays, timer, help pages).
// Each record belongs to its module; the manager only links it, moves it and draws it in depth order.
#pragma once
#include "core/types.h"

struct Overlay;
typedef void (*OverlayDrawFn)(i32 x, i32 y, Overlay* ovl);

enum OverlayFlags : u32 {
    OVL_BOUNCE = 0x01,      // on arrival a new random target on the screen
    OVL_T150 = 0x02,        // picture blended, alpha 150
    OVL_T100 = 0x04,        // picture blended, alpha 100
    OVL_VIRTUAL = 0x08,     // coordinates on the 320 x 200 virtual screen
    OVL_LINEAR = 0x10,      // no easing
    OVL_NOPICTURE = 0x20,
    OVL_CLIPS = 0x40,       // the clip rectangle covers the 3D view
    OVL_HIDDEN = 0x80,      // neither drawn nor clipped, still moved
};

struct Overlay {
    i32 x, y;
    i32 w, h;               // size for the visibility test and the random target
    i32 clipW, clipH;
    i32 targetX, targetY;
    f32 speedX, speedY;     // pixels per second when a move starts
    i32 velX, velY;         // signed velocity of the current move; 0 still
    u32 depth;              // larger depths are drawn later, on top
    u32 flags;
    f32 startDistX, startDistY;
    void* userData;
    OverlayDrawFn callback;
    i32 picture;            // resource id of the sprite file, -1 none
    Overlay* next;
};

constexpr i32 OVL_MAXOVERLAYS = 50;

void OVL_Add(Overlay* ovl, i32 x, i32 y, const char* picture, u32 depth);
void OVL_Remove(Overlay* ovl);
bool OVL_IsListed(const Overlay* ovl);
void OVL_MoveTo(Overlay* ovl, i32 tx, i32 ty);
void OVL_SetPos(Overlay* ovl, i32 x, i32 y);
bool OVL_IsMoving(const Overlay* ovl);
void OVL_SetSpeed(Overlay* ovl, f32 sx, f32 sy);
void OVL_SetPicture(Overlay* ovl, const char* name);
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
void OVL_Sort();
// Where the clip rectangles go: the renderer's cover (tests put their own in).
extern void (*ovl_CoverRect)(i32 x0, i32 x1, i32 y0, i32 y1);
// The head of the list, in ascending depth (tests and the dumps walk it).
Overlay* OVL_First();
