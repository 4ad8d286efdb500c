// The face-cell grid: 256-unit cells over the map's XY bounds, each listing the world faces whose
// box touches it from the highest to the lowest, with running height bounds so that a search can
// start in the middle of a cell and stop early.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "core/mathlib.h"
#include "core/zone.h"
#include "world/world.h"

f32 rv_FaceGridOriginX = 0, rv_FaceGridOriginY = 0;
i32 rv_FaceGridWidth = 0, rv_FaceGridHeight = 0;
FaceCellNode** rv_FaceCellLists = nullptr;
FaceCell** rv_FaceCellGrid = nullptr;
i32* rv_FaceCellCounts = nullptr;
u8* rv_FaceGridHasCeiling = nullptr;
u32 rv_FaceGridGeneration = 0;

constexpr u32 FACECELL_BLOCK = 20000;
constexpr f32 BIG = 3.4028235e38f;

static i32 gr_NumCells;
static i64 gr_NumNodes;   // list nodes filed so far: the entries BuildFaceCellGrid will need

static f32 MidHeight(const MapFace* f) { return (f->mins[2] + f->maxs[2]) * 0.5f; }
// The sort's key: NaN, which no comparison orders, goes last.
static f32 SortHeight(const MapFace* f) {
    f32 mid = MidHeight(f);
    return mid == mid ? mid : -INFINITY;
}
static f32 FacingZ(const MapFace* f) { return (f->flags & FF_REVERSED) ? -f->plane->normal[2] : f->plane->normal[2]; }

// Called as a grid is set up, once it is built, and as the world is cleared.
void RV_FreeFaceCellLists() {
    rv_FaceGridGeneration++;
    if (!rv_FaceCellLists) return;
    for (i32 c = 0; c < gr_NumCells; c++)
        for (FaceCellNode* n = rv_FaceCellLists[c]; n;) {
            FaceCellNode* next = n->next;
            delete n;
            n = next;
        }
    delete[] rv_FaceCellLists;
    rv_FaceCellLists = nullptr;
    gr_NumCells = 0;
    gr_NumNodes = 0;
}

void RV_SetupFaceCellGrid(f32 minX, f32 minY, f32 maxX, f32 maxY) {
    RV_FreeFaceCellLists();
    rv_FaceGridOriginX = minX;
    rv_FaceGridOriginY = minY;
    rv_FaceGridWidth = 1 + FloatToInt32((maxX - minX) / (f32)FACECELL_SIZE);
    rv_FaceGridHeight = 1 + FloatToInt32((maxY - minY) / (f32)FACECELL_SIZE);
    gr_NumCells = rv_FaceGridWidth * rv_FaceGridHeight;
    rv_FaceCellLists = new FaceCellNode*[(size_t)gr_NumCells]();
}

i64 RV_FaceCellEntries() { return gr_NumNodes; }

void RV_LinkFaceToCells(MapFace* face) {
    i32 x0 = (i32)floorf((face->mins[0] - rv_FaceGridOriginX) / FACECELL_SIZE);
    i32 x1 = (i32)floorf((face->maxs[0] - rv_FaceGridOriginX) / FACECELL_SIZE);
    i32 y0 = (i32)floorf((face->mins[1] - rv_FaceGridOriginY) / FACECELL_SIZE);
    i32 y1 = (i32)floorf((face->maxs[1] - rv_FaceGridOriginY) / FACECELL_SIZE);
    if (x0 >= rv_FaceGridWidth || x1 < 0 || y0 >= rv_FaceGridHeight || y1 < 0) return;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > rv_FaceGridWidth - 1) x1 = rv_FaceGridWidth - 1;
    if (y1 > rv_FaceGridHeight - 1) y1 = rv_FaceGridHeight - 1;
    f32 mid = MidHeight(face);
    for (i32 y = y0; y <= y1; y++)
        for (i32 x = x0; x <= x1; x++) {
            FaceCellNode** head = &rv_FaceCellLists[y * rv_FaceGridWidth + x];
            FaceCellNode *at = nullptr, *last = nullptr;
            bool present = false;
            for (FaceCellNode* n = *head; n && !present; n = n->next) {
                present = n->face == face;
                if (!at && MidHeight(n->face) < mid) at = n;
                last = n;
            }
            if (present) continue;
            FaceCellNode* node = new FaceCellNode{face, at, at ? at->prev : last};
            if (node->prev) node->prev->next = node;
            else *head = node;
            if (at) at->prev = node;
            gr_NumNodes++;
        }
}

void BuildFaceCellGrid() {
    i32 cells = rv_FaceGridWidth * rv_FaceGridHeight;
    if (!rv_FaceCellLists) cells = 0;
    rv_FaceCellGrid = (FaceCell**)MM_TagMalloc((u32)(cells ? cells : 1) * sizeof(FaceCell*), TAG_LEVEL, nullptr, "rv_FaceCellGrid");
    rv_FaceCellCounts = (i32*)MM_TagMalloc((u32)(cells ? cells : 1) * 4, TAG_LEVEL, nullptr, "rv_FaceCellCounts");
    rv_FaceGridHasCeiling = (u8*)MM_TagMalloc((u32)(cells ? cells : 1), TAG_LEVEL, nullptr, "rv_FaceGridHasCeiling");
    memset(rv_FaceCellGrid, 0, (size_t)(cells ? cells : 1) * sizeof(FaceCell*));
    memset(rv_FaceCellCounts, 0, (size_t)(cells ? cells : 1) * 4);
    memset(rv_FaceGridHasCeiling, 0, (size_t)(cells ? cells : 1));
    u8* block = (u8*)MM_TagMalloc(FACECELL_BLOCK, TAG_LEVEL, nullptr, "rv_FaceCell");
    u32 blockSize = FACECELL_BLOCK, used = 0;
    for (i32 c = 0; c < cells; c++) {
        i32 count = 0;
        for (FaceCellNode* n = rv_FaceCellLists[c]; n; n = n->next) count++;
        rv_FaceCellCounts[c] = count;
        if (!count) continue;
        u32 bytes = (u32)count * sizeof(FaceCell);
        if (bytes > blockSize - used) {
            // A cell's entries are contiguous: a cell larger than a block gets a block of its own.
            if (used) MM_Shrink(block, blockSize - used);
            else MM_Free(block);
            blockSize = bytes > FACECELL_BLOCK ? bytes : FACECELL_BLOCK;
            block = (u8*)MM_TagMalloc(blockSize, TAG_LEVEL, nullptr, "rv_FaceCell");
            used = 0;
        }
        FaceCell* entries = (FaceCell*)(block + used);
        used += bytes;
        rv_FaceCellGrid[c] = entries;
        i32 i = 0;
        for (FaceCellNode* n = rv_FaceCellLists[c]; n; n = n->next) entries[i++].face = n->face;
        // The lists were filed from the highest to the lowest as the faces were linked; a face whose
        // box changed since would break the order the searches stop by, so the order is made sure
        // of (a stable sort, which keeps lists already in order as they are) instead of checked.
        std::stable_sort(entries, entries + count,
                         [](const FaceCell& a, const FaceCell& b) { return SortHeight(a.face) > SortHeight(b.face); });
        f32 m = BIG, u = BIG;
        for (i = 0; i < count; i++) {
            MapFace* f = entries[i].face;
            m = fminf(m, f->mins[2]);
            f32 z = FacingZ(f);
            if (z > 0.001f && f->mins[2] < u) u = m;
            if (z < -0.001f) rv_FaceGridHasCeiling[c] = 1;
            entries[i].minBottomToHere = m;
            entries[i].floorBottomToHere = u;
        }
        f32 t = -BIG, r = -BIG;
        for (i = count - 1; i >= 0; i--) {
            MapFace* f = entries[i].face;
            t = fmaxf(t, f->maxs[2]);
            if (FacingZ(f) > 0.001f && f->maxs[2] > r) r = t;
            entries[i].maxTopFromHere = t;
            entries[i].floorTopFromHere = r;
        }
    }
    if (used) MM_Shrink(block, blockSize - used);
    else MM_Free(block);
    RV_FreeFaceCellLists();
}
