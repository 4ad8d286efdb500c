// Physics' own helpers over the face-cell grid and the polyobject grid, shared by the traces and the
// box queries.
#pragma once
#include "game/physics.h"

// The grid column or row of a coordinate (INT32_MIN for values that are not numbers).
i32 PH_CellOf(f32 v, f32 origin);
// A cell's FaceCell entries; false when the cell lies outside the grid (or there is none).
bool PH_CellEntries(i32 cx, i32 cy, const FaceCell** entries, i32* count);
// The polyobject grid's node after this one (-1 at the end) and the actor it names (null when bad).
i32 PH_PolyNodeNext(i32 node);
Actor* PH_PolyNodeActor(i32 node);
// Whether two boxes overlap on their first axes (2: x and y; 3: all).
bool PH_BoxesOverlap(const f32* amin, const f32* amax, const f32* bmin, const f32* bmax, i32 axes);
