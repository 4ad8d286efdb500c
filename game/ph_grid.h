// Physics' own helpers over the face-cell grid and the polyobject grid, shared by the traces and the
// box queries.
#pragma once
#include "game/physics.h"

// The grid column or row of a coordinate (INT32_MIN for values that are not numbers).
i32 PH_CellOf(f32 v, f32 origin);
// A cell's FaceCell entries; false when the cell lies outside the grid (or there is none).
bool PH_CellEntries(i32 cx, i32 cy, const FaceCell** entries, i32* count);
// Physics' copy of the face bounds of a cell's entries, four entries to a group in the cell's order
// (entry i in group i / 4, lane i % 4; lanes past the cell's end hold zeros). The same form holds
// the cell's summaries: lane j of summary s bounds the faces of group 4 s + j (a bound that is not
// a number where one of theirs is not).
struct alignas(16) PH_FaceGroup {
    f32 mins[3][4];
    f32 maxs[3][4];
};
// The face walks' view of the grid standing now: each cell's entries and the copy of their bounds.
// The copy is taken from the grid the first time a walk asks after the grid was built, and again
// whenever the world's grid has changed since (see rv_FaceGridGeneration): the world faces of a
// grid do not move while it stands.
struct PH_FaceCells {
    struct Cell {
        u32 firstGroup, firstSummary;
        i32 count;
    };
    const FaceCell* const* entries;
    const Cell* cells;
    const PH_FaceGroup* groups;
    const PH_FaceGroup* summaries;
    i32 width, height;   // 0 when there is no grid
    // A cell's entries, their groups and summaries; false when the cell lies outside the grid or holds none.
    bool Faces(i32 cx, i32 cy, const FaceCell** e, const PH_FaceGroup** g, const PH_FaceGroup** sums, i32* count) const {
        if (cx < 0 || cy < 0 || cx >= width || cy >= height) return false;
        const Cell& c = cells[cy * width + cx];
        if (!c.count) return false;
        *e = entries[cy * width + cx];
        *g = groups + c.firstGroup;
        *sums = summaries + c.firstSummary;
        *count = c.count;
        return true;
    }
};
PH_FaceCells PH_TakeFaceCells();
// The polyobject grid's node after this one (-1 at the end) and the actor it names (null when bad).
i32 PH_PolyNodeNext(i32 node);
Actor* PH_PolyNodeActor(i32 node);
// Whether two boxes overlap on their first axes (2: x and y; 3: all).
bool PH_BoxesOverlap(const f32* amin, const f32* amax, const f32* bmin, const f32* bmax, i32 axes);
