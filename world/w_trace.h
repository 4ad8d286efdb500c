// Segment traces through the world BSP: the first face a segment hits.
#pragma once
#include "core/types.h"

struct MapFace;

struct BspTrace {
    f32 start[3];  // start of the whole segment
    f32 dir[3];    // its unit direction
    f32 hit[3];
    MapFace* hitFace;
};

// Traces the part a..b of the trace t through the subtree of node n.
bool BSP_TraceNode(i32 n, const f32* a, const f32* b, BspTrace* t);
bool BSP_PointInFace(const f32* p, MapFace* face);
// The first face below the point, with *dist its height above it; null and -1.0 when none.
MapFace* BSP_TraceDown(const f32* p, f32* dist);
