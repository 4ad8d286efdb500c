// The world model: map loading, the face-cell grid and traces.
#pragma once
#include "core/types.h"

// Fills mask with the mode bits of the map file of that name (0 when it cannot be read).
void RV_GetMapModes(const char* name, u32* mask);

struct Actor;

// Face-cell grid geometry, set when a map is loaded: cells of 256 units from the origin.
extern i32 rv_FaceGridWidth, rv_FaceGridHeight;
extern f32 rv_FaceGridOriginX, rv_FaceGridOriginY;

// A movable brush; the fields the actor pool reads and keeps.
struct Polyobj {
    i32 visitStamp;
    f32 mins[3], maxs[3];
    Actor* owner;
    i32 inPolyGrid;     // linked into the poly grid
    i32 gridRect[4];    // first and last cell in x, first and last cell in y
};
extern Polyobj* rv_Polyobjs;
extern i32 rv_NumPolyobjs;

// The polyobject an AF_POLYOBJ actor moves (its STATE); a bad index is fatal.
Polyobj* RV_GetPolyFromActor(Actor* actor);
