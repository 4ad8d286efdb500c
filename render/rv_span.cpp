// The span buffer: per view row the sorted runs of covered columns, so that the world is drawn
// front to back with every pixel exactly once.
#include <climits>
#include <cstring>
#include "core/error.h"
#include "core/zone.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"

i32* rv_SpanCount = nullptr;
SpanRun* rv_SpanRuns = nullptr;
i32* rv_SpanEnd = nullptr;
i32 rv_SpanRowCapacity = 0;
Span rv_VisibleSpans[MAX_VISIBLE_SPANS];
i32 rv_NumVisibleSpans = 0;
i32 rv_SpanTop = 0, rv_SpanBottom = 0;
void (*rv_SpanInserter)() = RV_ClipSpans;

static constexpr SpanRun LEFT_SENTINEL = {-2147483647, -1};

i32 RV_AllocSpanLists() {
    if (rv_SpanCount) MM_Free(rv_SpanCount);
    if (rv_SpanRuns) MM_Free(rv_SpanRuns);
    if (rv_SpanEnd) MM_Free(rv_SpanEnd);
    u32 rows = (u32)(rv_ViewHeight > 0 ? rv_ViewHeight : 1);
    // Runs never touch and are never empty, so a row holds at most (width + 1) / 2 of them
    // besides the two sentinels: room for that means no row ever runs out.
    rv_SpanRowCapacity = (rv_ViewWidth > 0 ? rv_ViewWidth : 0) / 2 + 3;
    if (rv_SpanRowCapacity < MAX_ROW_SPANS) rv_SpanRowCapacity = MAX_ROW_SPANS;
    u32 runBytes = rows * (u32)rv_SpanRowCapacity * (u32)sizeof(SpanRun);
    rv_SpanCount = (i32*)MM_Malloc(rows * 4, "SpanCount");
    rv_SpanRuns = (SpanRun*)MM_Malloc(runBytes, "drawspansegs");
    rv_SpanEnd = (i32*)MM_Malloc(rows * 4, "drawspanend");
    memset(rv_SpanCount, 0, rows * 4);
    memset(rv_SpanRuns, 0, runBytes);
    memset(rv_SpanEnd, 0, rows * 4);
    return 0;
}

void RV_ClearSpanBuffer() {
    if (!rv_SpanRuns) return;
    const SpanRun right = {rv_ViewWidth, 2147483647};
    for (i32 y = 0; y < rv_ViewHeight; y++) {
        SpanRun* runs = rv_SpanRuns + (size_t)y * (size_t)rv_SpanRowCapacity;
        runs[0] = LEFT_SENTINEL;
        runs[1] = right;
        rv_SpanEnd[y] = 2;
        rv_SpanCount[y] = rv_ViewWidth;
    }
    rv_SpanPixelsLeft = rv_ViewHeight * rv_ViewWidth;
}

void RV_ResetVisibleSpans() { rv_NumVisibleSpans = 0; }

// Counts a newly covered piece and, when asked, hands it to the drawers.
static inline void Uncover(i32 row, i32 x0, i32 x1, bool emit) {
    i32 w = x1 - x0;
    rv_SpanCount[row] -= w;
    rv_SpanPixelsLeft -= w;
    if (emit && rv_NumVisibleSpans < MAX_VISIBLE_SPANS) rv_VisibleSpans[rv_NumVisibleSpans++] = {x0, x1, row};
}

// Adds columns x0 .. x1 - 1 (x0 < x1) to a row's coverage, merging every run it touches. Inlined
// into its two loops: for the short walk of a typical row the call's saves and restores cost as much.
static inline __attribute__((always_inline)) void AddExtent(i32 row, i32 x0, i32 x1, bool emit) {
    SpanRun* runs = rv_SpanRuns + (size_t)row * (size_t)rv_SpanRowCapacity;
    i32 end = rv_SpanEnd[row];
    i32 i = 0;
    while (runs[i].x1 < x0) i++;
    SpanRun* r = &runs[i];
    if (x0 < r->x0) {
        if (x1 < r->x0) {
            Uncover(row, x0, x1, emit);
            if (end < rv_SpanRowCapacity) {  // always so: the capacity covers the densest row
                memmove(runs + i + 1, runs + i, (size_t)(end - i) * sizeof(SpanRun));
                runs[i] = {x0, x1};
                rv_SpanEnd[row] = end + 1;
            }
            return;
        }
        Uncover(row, x0, r->x0, emit);
        r->x0 = x0;
    }
    if (x1 <= r->x1) return;
    i32 j = i;
    for (;;) {
        const SpanRun* next = &runs[j + 1];
        if (next->x0 > x1) {
            Uncover(row, runs[j].x1, x1, emit);
            r->x1 = x1;
            break;
        }
        Uncover(row, runs[j].x1, next->x0, emit);
        j++;
        if (x1 <= next->x1) {
            r->x1 = next->x1;
            break;
        }
    }
    if (j > i) {
        memmove(runs + i + 1, runs + j + 1, (size_t)(end - j - 1) * sizeof(SpanRun));
        rv_SpanEnd[row] = end - (j - i);
    }
}

void RV_ClipSpans() {
    if (rv_SpanPixelsLeft < 1 || rv_SpanTop >= rv_SpanBottom) return;
    const i32* edges = RV_EdgeList();
    for (i32 r = rv_SpanTop; r < rv_SpanBottom; r++) {
        if (rv_SpanCount[r] < 1) continue;
        const i32* e = edges + 2 * (r - rv_SpanTop);
        // One column wider on the right than the edges say.
        i32 x0 = e[0] >> 16, x1 = (e[1] >> 16) + 1;
        if (x0 < 0) x0 = 0;
        // An empty extent covers nothing; as a run it would let a row hold more runs than columns.
        if (x1 <= x0) continue;
        AddExtent(r, x0, x1, true);
    }
}

void RV_InsertSpan() {
    if (rv_SpanTop > rv_ViewHeight || rv_SpanBottom > rv_ViewHeight)
        SYS_Error("RV_InsertSpan: Invalid span (%d, %d)\n", rv_SpanTop, rv_SpanBottom);
    const i32* edges = RV_EdgeList();
    for (i32 r = rv_SpanTop < 0 ? 0 : rv_SpanTop; r < rv_SpanBottom; r++) {
        if (rv_NumVisibleSpans >= MAX_VISIBLE_SPANS) return;
        const i32* e = edges + 2 * (r - rv_SpanTop);
        i32 x0 = e[0] >> 16, x1 = e[1] >> 16;
        if (x0 < 0) x0 = 0;
        if (x1 > rv_ViewWidth) x1 = rv_ViewWidth;
        if (x1 > x0) rv_VisibleSpans[rv_NumVisibleSpans++] = {x0, x1, r};
    }
}

void RV_CoverRect(i32 x0, i32 x1, i32 y0, i32 y1) {
    if (x1 < 0 || x0 >= rv_ViewWidth || y1 < 0 || y0 >= rv_ViewHeight) return;
    if (x0 < 0) x0 = 0;
    if (x1 > rv_ViewWidth) x1 = rv_ViewWidth;
    if (y0 < 0) y0 = 0;
    if (y1 > rv_ViewHeight) y1 = rv_ViewHeight;
    if (rv_SpanPixelsLeft < 1 || y0 >= y1 || x0 >= x1) return;
    for (i32 y = y0; y < y1; y++)
        if (rv_SpanCount[y] > 0) AddExtent(y, x0, x1, false);
}

bool RV_RectFullyCovered(i32 x0, i32 x1, i32 y0, i32 y1) {
    if (rv_SpanPixelsLeft < 1 || y0 > y1) return true;
    if (y0 < 0) y0 = 0;
    if (y1 > rv_ViewHeight - 1) y1 = rv_ViewHeight - 1;
    for (i32 y = y0; y <= y1; y++) {
        if (rv_SpanCount[y] < 1) continue;
        const SpanRun* runs = rv_SpanRuns + (size_t)y * (size_t)rv_SpanRowCapacity;
        i32 i = 0;
        while (runs[i].x1 < x0 - 1) i++;
        // Both callers pass their last column itself, and a run ends one before its x1.
        if (x0 < runs[i].x0 || x1 >= runs[i].x1) return false;
    }
    return true;
}
