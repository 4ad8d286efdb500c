// The span buffer: merging of covered runs, the visible pieces it hands out, rectangles, the
// occlusion query, and a model check of random extents against a plain coverage bitmap.
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include "core/zone.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "support/cinder_test.h"

using namespace cinder;

namespace {

using Runs = std::vector<std::pair<i32, i32>>;
using Spans = std::vector<std::tuple<i32, i32, i32>>;

class SpanBufferTest : public ::testing::Test {
protected:
    void SetUp() override { Start(320, 200); }
    void Start(i32 w, i32 h) {
        StartCore(16);
        rv_ViewWidth = w;
        rv_ViewHeight = h;
        edges.assign((size_t)h * 2, 0);
        savedEdges = rv_SpanList;
        rv_SpanList = (u8*)edges.data();
        RV_AllocSpanLists();
        RV_ClearSpanBuffer();
        RV_ResetVisibleSpans();
    }
    void TearDown() override {
        // Every row's runs stay sorted, apart and within the row's room, and the counts agree.
        i32 total = 0;
        for (i32 y = 0; y < rv_ViewHeight; y++) {
            const SpanRun* r = Row(y);
            i32 end = rv_SpanEnd[y], covered = 0;
            ASSERT_LE(end, rv_SpanRowCapacity);
            EXPECT_EQ(r[0].x0, -2147483647);
            EXPECT_EQ(r[end - 1].x1, 2147483647);
            for (i32 i = 1; i < end; i++) EXPECT_GT(r[i].x0, r[i - 1].x1) << "row " << y;
            for (i32 i = 1; i + 1 < end; i++) covered += r[i].x1 - r[i].x0;
            i32 rightCovered = rv_ViewWidth - r[end - 1].x0;
            i32 leftCovered = r[0].x1 + 1;  // the left sentinel grows when an extent touches column 0
            EXPECT_EQ(rv_SpanCount[y], rv_ViewWidth - covered - rightCovered - leftCovered) << "row " << y;
            total += rv_SpanCount[y];
        }
        EXPECT_EQ(rv_SpanPixelsLeft, total);
        rv_SpanList = savedEdges;
    }
    const SpanRun* Row(i32 y) { return rv_SpanRuns + (size_t)y * (size_t)rv_SpanRowCapacity; }
    Runs Inner(i32 y) {
        Runs out;
        for (i32 i = 1; i + 1 < rv_SpanEnd[y]; i++) out.push_back({Row(y)[i].x0, Row(y)[i].x1});
        return out;
    }
    // One polygon row whose edges select columns x0 .. x1 - 1 for RV_InsertSpan (and one more for
    // RV_ClipSpans' widening).
    void EdgeRow(i32 y, i32 x0, i32 x1) {
        rv_SpanTop = y;
        rv_SpanBottom = y + 1;
        edges[0] = x0 * 65536 + 65535;
        edges[1] = x1 * 65536;
    }
    Spans Clip(i32 y, i32 x0, i32 x1) {
        EdgeRow(y, x0, x1 - 1);
        RV_ResetVisibleSpans();
        RV_ClipSpans();
        return Visible();
    }
    Spans Visible() {
        Spans out;
        for (i32 i = 0; i < rv_NumVisibleSpans; i++)
            out.push_back({rv_VisibleSpans[i].x0, rv_VisibleSpans[i].x1, rv_VisibleSpans[i].y});
        return out;
    }
    std::vector<i32> edges;
    u8* savedEdges = nullptr;
};

TEST_F(SpanBufferTest, ClearedViewIsAllUncovered) {
    EXPECT_EQ(rv_SpanPixelsLeft, 64000);
    for (i32 y = 0; y < 200; y++) {
        EXPECT_EQ(rv_SpanCount[y], 320);
        EXPECT_EQ(rv_SpanEnd[y], 2);
        EXPECT_EQ(Row(y)[1].x0, 320);
    }
    // Room for the densest row, never less than the classic 32 runs.
    EXPECT_GE(rv_SpanRowCapacity, (320 + 1) / 2 + 2);
}

struct ClipCase {
    const char* what;
    Runs before;
    i32 x0, x1;  // the extent after widening
    Spans emitted;
    Runs after;
};

TEST_F(SpanBufferTest, ClipSpansMergesAndEmitsOnlyTheGaps) {
    const ClipCase cases[] = {
        {"empty row", {}, 10, 20, {{10, 20, 5}}, {{10, 20}}},
        {"touching on the right of a run", {{10, 20}}, 20, 30, {{20, 30, 5}}, {{10, 30}}},
        {"touching on the left of a run", {{10, 20}}, 0, 10, {{0, 10, 5}}, {{0, 20}}},
        {"wholly inside a run", {{10, 20}}, 12, 18, {}, {{10, 20}}},
        {"exactly a run", {{10, 20}}, 10, 20, {}, {{10, 20}}},
        {"apart from a run", {{10, 20}}, 30, 40, {{30, 40, 5}}, {{10, 20}, {30, 40}}},
        {"over three runs", {{10, 20}, {30, 40}, {50, 60}}, 5, 70,
         {{5, 10, 5}, {20, 30, 5}, {40, 50, 5}, {60, 70, 5}}, {{5, 70}}},
        {"ending inside the last run it reaches", {{10, 20}, {30, 40}, {50, 60}}, 15, 55, {{20, 30, 5}, {40, 50, 5}},
         {{10, 60}}},
        {"to the right edge", {{10, 20}}, 300, 320, {{300, 320, 5}}, {{10, 20}}},
        {"past the right edge", {{10, 20}}, 310, 321, {{310, 320, 5}}, {{10, 20}}},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.what);
        RV_ClearSpanBuffer();
        for (auto [a, b] : c.before) RV_CoverRect(a, b, 5, 6);
        i32 left = rv_SpanPixelsLeft;
        Spans got = Clip(5, c.x0, c.x1);
        EXPECT_EQ(got, c.emitted);
        i32 drawn = 0;
        for (auto [a, b, y] : got) drawn += b - a;
        EXPECT_EQ(rv_SpanPixelsLeft, left - drawn);
        Runs runs = Inner(5);
        if (c.x1 >= 320) runs.push_back({Row(5)[rv_SpanEnd[5] - 1].x0, 320});
        Runs want = c.after;
        if (c.x1 >= 320) want.push_back({c.x0 < 300 ? c.x0 : (c.x0 == 300 ? 300 : 310), 320});
        EXPECT_EQ(runs, want);
    }
}

TEST_F(SpanBufferTest, ClipSpansCoversOneColumnMoreThanInsertSpanEmits) {
    EdgeRow(7, 10, 19);  // edges at columns 10 and 19
    RV_ResetVisibleSpans();
    RV_InsertSpan();
    EXPECT_EQ(Visible(), (Spans{{10, 19, 7}}));
    EXPECT_EQ(rv_SpanPixelsLeft, 64000);  // the insert path covers nothing
    RV_ResetVisibleSpans();
    RV_ClipSpans();
    EXPECT_EQ(Visible(), (Spans{{10, 20, 7}}));
    EXPECT_EQ(Inner(7), (Runs{{10, 20}}));
}

TEST_F(SpanBufferTest, CoverRectOverTheWholeViewEndsEverything) {
    RV_CoverRect(-50, 10000, 0, 10000);
    EXPECT_EQ(rv_SpanPixelsLeft, 0);
    EXPECT_TRUE(RV_RectFullyCovered(0, 319, 0, 199));
    EXPECT_TRUE(RV_RectFullyCovered(100, 101, 50, 50));
    EXPECT_TRUE(Clip(3, 0, 100).empty());
}

TEST_F(SpanBufferTest, CoverRectOutsideTheViewDoesNothing) {
    RV_CoverRect(-20, -1, 0, 10);
    RV_CoverRect(320, 400, 0, 10);
    RV_CoverRect(0, 10, 200, 300);
    RV_CoverRect(0, 10, -9, -1);
    EXPECT_EQ(rv_SpanPixelsLeft, 64000);
    RV_CoverRect(-5, 5, -5, 5);  // clamped to columns 0..4, rows 0..4
    EXPECT_EQ(rv_SpanPixelsLeft, 64000 - 25);
}

TEST_F(SpanBufferTest, RectFullyCoveredLooksAtOneRunPerRow) {
    RV_CoverRect(10, 20, 0, 4);  // columns 10 .. 19
    // The rectangle's columns are inclusive on both sides, like its rows.
    EXPECT_TRUE(RV_RectFullyCovered(10, 19, 0, 3));
    EXPECT_FALSE(RV_RectFullyCovered(9, 19, 0, 3));
    EXPECT_FALSE(RV_RectFullyCovered(10, 20, 0, 3));  // column 20 is open
    EXPECT_TRUE(RV_RectFullyCovered(19, 19, 0, 3));
    EXPECT_FALSE(RV_RectFullyCovered(20, 20, 0, 3));
    EXPECT_FALSE(RV_RectFullyCovered(10, 19, 0, 4));  // row 4 is open
    EXPECT_TRUE(RV_RectFullyCovered(10, 19, 5, 4));   // no rows
    // Covered up to the view's last column but one: a face reaching the last column is still drawn.
    RV_CoverRect(0, 319, 6, 7);
    EXPECT_FALSE(RV_RectFullyCovered(300, 319, 6, 6));
    EXPECT_TRUE(RV_RectFullyCovered(300, 318, 6, 6));
    // Rows with nothing left count as covered without a look at their runs.
    RV_CoverRect(0, 320, 10, 12);
    EXPECT_TRUE(RV_RectFullyCovered(0, 319, 10, 11));
}

TEST_F(SpanBufferTest, ARowOfAHundredSeparatePieces) {
    // Far more than the classic 32 runs: every piece lands, none is drawn twice.
    for (i32 i = 0; i < 100; i++) {
        Spans got = Clip(9, 3 * i, 3 * i + 2);
        ASSERT_EQ(got, (Spans{{3 * i, 3 * i + 2, 9}})) << i;
    }
    EXPECT_EQ(rv_SpanEnd[9], 102);
    EXPECT_EQ(rv_SpanCount[9], 320 - 200);
    // Filling every gap joins them into one run and emits exactly the gaps.
    Spans got = Clip(9, 0, 320);
    EXPECT_EQ(got.size(), 100u);  // 99 gaps between the pieces and the rest of the row
    EXPECT_EQ(rv_SpanCount[9], 0);
}

TEST_F(SpanBufferTest, TheDensestRowFitsAtEveryWidth) {
    for (i32 w : {1, 2, 63, 64, 65, 641}) {
        SCOPED_TRACE(w);
        TearDown();
        Start(w, 2);
        for (i32 x = 0; x < w; x += 2) Clip(1, x, x + 1);
        EXPECT_EQ(rv_SpanCount[1], w / 2);
    }
}

// Random extents, each checked against a bitmap of covered pixels: the pieces handed out are
// exactly the newly covered pixels, in order, and nothing is handed out twice.
TEST_F(SpanBufferTest, RandomExtentsAgreeWithACoverageBitmap) {
    TearDown();
    Start(97, 9);
    std::mt19937 rng(12345);
    for (i32 frame = 0; frame < 40; frame++) {
        RV_ClearSpanBuffer();
        std::vector<std::vector<u8>> covered(9, std::vector<u8>(97, 0));
        for (i32 k = 0; k < 60; k++) {
            i32 y = (i32)(rng() % 9), a = (i32)(rng() % 99), len = (i32)(rng() % 12);
            bool rect = rng() % 4 == 0;
            Spans want;
            i32 lo = a, hi = a + len > 97 ? 97 : a + len;
            if (lo > 97) lo = 97;
            for (i32 x = lo; x < hi; x++) {
                if (covered[y][x]) continue;
                if (!want.empty() && std::get<1>(want.back()) == x) std::get<1>(want.back()) = x + 1;
                else want.push_back({x, x + 1, y});
                covered[y][x] = 1;
            }
            if (rect) {
                RV_CoverRect(a, a + len, y, y + 1);
            } else if (len > 0) {
                ASSERT_EQ(Clip(y, a, a + len), want) << "frame " << frame << " extent " << k;
            } else {
                for (auto& s : want) covered[std::get<2>(s)][std::get<0>(s)] = 0;
            }
            i32 left = 0;
            for (auto& row : covered)
                for (u8 c : row) left += !c;
            ASSERT_EQ(rv_SpanPixelsLeft, left);
        }
    }
}

TEST_F(SpanBufferTest, InsertSpanBeyondTheViewIsFatal) {
    rv_SpanTop = 0;
    rv_SpanBottom = 201;
    EXPECT_EQ(FatalMessage([] { RV_InsertSpan(); }), "RV_InsertSpan: Invalid span (0, 201)\n");
}

}  // namespace
