// The face edge-plane cache and the face-cell height search shared by physics, the world traces
// and the light pass.
#pragma once
#include "core/types.h"

struct MapFace;
struct FaceCell;

constexpr i32 PH_EDGE_ENTRIES = 200;
constexpr i32 PH_EDGE_PLANES = 1000;

// One plane of a face's volume: normal . p + baseDist is the signed distance, positive outside.
// The front and back planes (the first two) carry only the normal and the expanded distance.
struct PhEdgePlane {
    f32 normal[3];
    f32 expandedDist;
    f32 baseDist;
    PhEdgePlane* next;
};

struct PhEdgeEntry {
    PhEdgeEntry* next;   // toward the least recent
    PhEdgeEntry* prev;   // toward the most recent
    MapFace* face;
    PhEdgePlane* planes;
    f32 radius, height;  // the box the planes are expanded for; -1 before the first expansion
};

// Makes the face's planes present and most recently used; the entry also stays in face->edgeCache.
PhEdgeEntry* PH_FaceEdges(MapFace* face);
void PH_ReleaseFaceEdges(MapFace* face);
void PH_ResetFaceEdgeCache();
// Where a downward walk over a cell's entries (highest first) starts for height z.
i32 PH_FindSortedZ(f32 z, const FaceCell* entries, i32 count);
