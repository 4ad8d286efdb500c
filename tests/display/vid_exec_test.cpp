// Execute buffers: the exact bytes of the streams they build, the vertex clamps, and a stream run on
// the device.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "display/vid_exec.h"
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"
#include "support/dd_target.h"

namespace {

// Builds instruction streams through VidExecBuffer and compares them word by word with streams
// packed by hand from Ins, Pair and Process. The fixture opens a device on a 320x200 target and
// hands each test a locked buffer. A test adds triangles, polygons or states and then usually
// calls Words, which unlocks without running the stream and copies it out, so free space and raw
// vertices are read before that. A further stream in the same test needs another Lock. Two tests
// unlock with execution instead, and one of them reads the pixels of the target.
constexpr u32 Ins(u32 op, u32 size, u32 count) { return op | size << 8 | count << 16; }
// Two 16-bit values share a word, the first in the low half; Pair(2, 0) is a triangle's third
// index under a zero upper half.
constexpr u32 Pair(u32 lo, u32 hi) { return lo | hi << 16; }
// The words of a PROCESSVERTICES instruction copying count vertices from start.
std::vector<u32> Process(u32 start, u32 count) { return {Ins(9, 16, 1), 2, Pair(start, start), count, 0}; }
// A triangle-list header with a count of zero: it draws nothing and only moves what follows by 4
// bytes.
const u32 PAD = Ins(3, 8, 0);
const u32 EXIT = Ins(11, 0, 0);

struct ExecBuffer : ::testing::Test {
    // The vertex area of 100 vertices at 32 bytes comes first, so instructions start at byte 3200
    // and have 4992 bytes to share.
    static constexpr i32 SIZE = 8192, CAPACITY = 100;
    // Width and height, then the offsets added to x and y: vertex positions are relative to the
    // middle of the target.
    const f32 viewport[4] = {320, 200, 160, 100};
    PlatDD* dd = nullptr;
    PlatDDSurface* target = nullptr;
    PlatD3DDevice* dev = nullptr;
    VidExecBuffer* eb = nullptr;

    // The first failed assertion leaves SetUp; gtest then skips the test body but still calls
    // TearDown.
    void SetUp() override {
        PLAT_DDTestReset();
        ASSERT_EQ(PLAT_DDCreate(nullptr, &dd), PDD_OK);
        target = DD_Rgb565Target(dd, 320, 200);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(PLAT_D3DCreateDevice(dd, target, &dev), PDD_OK);
        eb = new VidExecBuffer;
        ASSERT_EQ(eb->Create(dev, SIZE, CAPACITY), PDD_OK);
        eb->Lock();
        ASSERT_EQ(eb->locked, 1u);
    }
    // Releases in the reverse order of creation; the live count is taken once both the buffer and
    // its device are gone.
    void TearDown() override {
        delete eb;
        PLAT_D3DDeviceRelease(dev);
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0);
        PLAT_DDSurfaceRelease(target);
        PLAT_DDRelease(dd);
        PLAT_DDTestReset();
    }
    // Unlocks without executing and returns the instruction stream as words.
    std::vector<u32> Words() {
        EXPECT_EQ(eb->Unlock(dev, 0), PDD_OK);
        EXPECT_EQ(eb->executeInstrOffset, (u32)CAPACITY * 32);
        // The length is in bytes and already includes the EXIT word that Unlock appends, so an
        // empty stream gives 4 / 4 = 1 word.
        std::vector<u32> w(eb->executeInstrLength / 4);
        std::memcpy(w.data(), eb->instrStart, w.size() * 4);
        return w;
    }
    static VidTLVertex V(f32 x, f32 y, f32 z = 0.5f, f32 u = 0, f32 v = 0) {
        return {x, y, z, 1, 0xFFFFFFFF, 0, u, v};
    }
};

std::vector<u32> Cat(std::initializer_list<std::vector<u32>> parts) {
    std::vector<u32> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(ExecBuffer, OneTriangleWithoutPadding) {
    VidTLVertex v[3] = {V(0, 0), V(10, 0), V(0, 10)};
    eb->AddTriangleArray(v, viewport, 0);
    // 24 is the 20 bytes of PROCESSVERTICES plus the 4 of the list header, and 8 is the triangle,
    // which leaves 4960. EXIT is not counted yet.
    EXPECT_EQ(eb->freeBytes, SIZE - CAPACITY * 32 - 24 - 8);
    EXPECT_EQ(Words(), Cat({Process(0, 3), {Ins(3, 8, 1), Pair(0, 1), Pair(2, 0), EXIT}}));
    EXPECT_EQ(eb->executeVertexCount, 3u);
}

TEST_F(ExecBuffer, PaddingWhenTheListWouldStartUnaligned) {
    // A 20-byte state puts the vertex-processing instruction's end on an 8-byte boundary.
    VidTLVertex v[3] = {V(0, 0), V(10, 0), V(0, 10)};
    eb->AddBlendState(0);
    eb->AddTriangleArray(v, viewport, 0);
    // The state and PROCESSVERTICES end at 3200 + 20 + 20 = 3240. A header there would put the
    // first triangle at 3244; the PAD moves it to 3248, a multiple of 8. So 28 is 20 + 4 for the
    // PAD + 4 for the header.
    EXPECT_EQ(eb->freeBytes, SIZE - CAPACITY * 32 - 20 - 28 - 8);
    EXPECT_EQ(Words(), Cat({{Ins(8, 8, 2), PD3DRS_BLENDENABLE, 0, PD3DRS_ALPHATESTENABLE, 0},
                            Process(0, 3),
                            {PAD, Ins(3, 8, 1), Pair(0, 1), Pair(2, 0), EXIT}}));
}

TEST_F(ExecBuffer, TwoBlendChangesCloseTheListAndTheNextOpensAtTheNextVertex) {
    VidTLVertex v[3] = {V(0, 0), V(10, 0), V(0, 10)};
    eb->AddTriangleArray(v, viewport, 0);
    eb->AddBlendState(2);
    eb->AddBlendState(3);
    // The corners come through three separate pointers here but must give the same kind of list as
    // an array. The indices count from the start of the buffer, so this triangle is 3, 4, 5 and
    // not 0, 1, 2.
    eb->AddTriangle(&v[0], &v[1], &v[2], viewport, 0);
    // The first list ends at 3232, the states at 3304; the next PROCESSVERTICES ends at 3324: no padding.
    EXPECT_EQ(Words(), Cat({Process(0, 3),
                            {Ins(3, 8, 1), Pair(0, 1), Pair(2, 0)},
                            {Ins(8, 8, 4), PD3DRS_BLENDENABLE, 1, PD3DRS_ALPHATESTENABLE, 1, PD3DRS_SRCBLEND,
                             PD3DBLEND_SRCALPHA, PD3DRS_DESTBLEND, PD3DBLEND_INVSRCALPHA},
                            {Ins(8, 8, 4), PD3DRS_BLENDENABLE, 1, PD3DRS_ALPHATESTENABLE, 1, PD3DRS_SRCBLEND,
                             PD3DBLEND_INVSRCCOLOR, PD3DRS_DESTBLEND, PD3DBLEND_SRCCOLOR},
                            Process(3, 3),
                            {Ins(3, 8, 1), Pair(3, 4), Pair(5, 0), EXIT}}));
    EXPECT_EQ(eb->executeVertexCount, 6u);
}

TEST_F(ExecBuffer, StatesOfTheTable) {
    // The expected words leave out EXIT, and bytes is the space taken: 4 for the header plus 8 for
    // each state, so two states take 20 and four take 36.
    struct Case {
        const char* what;
        void (*add)(VidExecBuffer*);
        std::vector<u32> words;
        i32 bytes;
    };
    const Case cases[] = {
        {"blend 1", [](VidExecBuffer* b) { b->AddBlendState(1); },
         {Ins(8, 8, 4), PD3DRS_BLENDENABLE, 1, PD3DRS_ALPHATESTENABLE, 1, PD3DRS_SRCBLEND, PD3DBLEND_ONE,
          PD3DRS_DESTBLEND, PD3DBLEND_ZERO},
         36},
        {"blend out of range", [](VidExecBuffer* b) { b->AddBlendState(4); }, {}, 0},
        {"texture changed, clamp", [](VidExecBuffer* b) { b->AddTextureState(7, 1, 0, 1); },
         {Ins(8, 8, 2), PD3DRS_TEXTUREHANDLE, 7, PD3DRS_TEXTUREADDRESS, PD3DTADDRESS_CLAMP}, 20},
        {"texture changed, wrap", [](VidExecBuffer* b) { b->AddTextureState(7, 1, 0, 0); },
         {Ins(8, 8, 2), PD3DRS_TEXTUREHANDLE, 7, PD3DRS_TEXTUREADDRESS, PD3DTADDRESS_WRAP}, 20},
        {"texture unchanged", [](VidExecBuffer* b) { b->AddTextureState(9, 0, 1, 1); },
         {Ins(8, 8, 1), PD3DRS_TEXTUREHANDLE, 9}, 12},
        {"texture load", [](VidExecBuffer* b) { b->AddTextureLoad(3, 4); }, {Ins(10, 12, 1), 3, 4, 0}, 16},
    };
    for (const Case& c : cases) {
        // Lock begins an empty stream, so each case is compared alone. On the first pass it is
        // called on the buffer that SetUp has already locked.
        eb->Lock();
        i32 before = eb->freeBytes;
        c.add(eb);
        EXPECT_EQ(before - eb->freeBytes, c.bytes) << c.what;
        std::vector<u32> expected = c.words;
        expected.push_back(EXIT);
        EXPECT_EQ(Words(), expected) << c.what;
    }
}

TEST_F(ExecBuffer, PolygonFanOrders) {
    struct Case {
        i32 n;
        std::vector<std::vector<u16>> tris;
    };
    // n vertices give n - 2 triangles. After the first two, the fan closes in from both ends: with
    // 8 vertices, 7 and 2 take 3, then 7 and 3 take 6, then 6 and 3 take 4, and 6, 4, 5 is left.
    const Case cases[] = {
        {3, {{0, 1, 2}}},
        {4, {{0, 1, 2}, {0, 2, 3}}},
        {5, {{0, 1, 2}, {0, 2, 4}, {4, 2, 3}}},
        {6, {{0, 1, 2}, {0, 2, 5}, {5, 2, 3}, {5, 3, 4}}},
        {7, {{0, 1, 2}, {0, 2, 6}, {6, 2, 3}, {6, 3, 5}, {5, 3, 4}}},
        {8, {{0, 1, 2}, {0, 2, 7}, {7, 2, 3}, {7, 3, 6}, {6, 3, 4}, {6, 4, 5}}},
    };
    VidTLVertex v[8];
    // Points almost evenly round a circle of radius 50 about the middle, far enough from the edges
    // that no clamp moves them.
    for (i32 i = 0; i < 8; i++) v[i] = V(std::cos(i * 0.78f) * 50, std::sin(i * 0.78f) * 50);
    // One vertex first, so the fan's indices are offset by the base.
    VidTLVertex one[3] = {V(0, 0), V(1, 0), V(0, 1)};
    for (const Case& c : cases) {
        eb->Lock();
        eb->AddTriangleArray(one, viewport, 0);
        // The state closes the first list, so the polygon opens its own and that header counts
        // only the fan. Its 20 bytes are also what makes the PAD necessary.
        eb->AddBlendState(0);
        eb->AddPolygon(v, c.n, viewport, 0);
        std::vector<u32> words = Words();
        // PV(5) + header + 1 triangle (2) | state (5) | PV (5) + pad + header, then the items.
        size_t at = 5 + 1 + 2 + 5 + 5 + 1 + 1;
        // at is 20, the first triangle word, so the header is word 19. A wrong count ends the test
        // here, before the triangles are read by it.
        ASSERT_EQ(words[at - 1], Ins(3, 8, (u32)c.tris.size())) << c.n;
        EXPECT_EQ(words[15], Pair(3, 3)) << "the list starts at vertex 3";
        EXPECT_EQ(words[16], (u32)c.n);
        EXPECT_EQ(words[18], PAD);
        for (size_t t = 0; t < c.tris.size(); t++) {
            // With 5 vertices the third triangle {4, 2, 3} has to read Pair(7, 5) and then Pair(6,
            // 0).
            EXPECT_EQ(words[at + 2 * t], Pair(3 + c.tris[t][0], 3 + c.tris[t][1])) << c.n << " triangle " << t;
            EXPECT_EQ(words[at + 2 * t + 1], Pair(3 + c.tris[t][2], 0)) << c.n << " triangle " << t;
        }
        EXPECT_EQ(words.back(), EXIT);
        EXPECT_EQ(eb->executeVertexCount, 3u + (u32)c.n);
    }
}

TEST_F(ExecBuffer, PolygonOfFewerThanThreeVerticesDrawsNothing) {
    VidTLVertex v[2] = {V(0, 0), V(1, 1)};
    eb->AddPolygon(v, 2, viewport, 0);
    eb->AddPolygon(v, 0, viewport, 0);
    // Neither call may leave behind copied vertices or a list header with no triangles.
    EXPECT_EQ(Words(), std::vector<u32>{EXIT});
    EXPECT_EQ(eb->executeVertexCount, 0u);
}

TEST_F(ExecBuffer, ExitOnlyStreamExecutes) {
    // The second argument asks for execution; the device has to accept a stream that holds nothing
    // but EXIT.
    EXPECT_EQ(eb->Unlock(dev, 1), PDD_OK);
    EXPECT_EQ(eb->executeInstrLength, 4u);
    EXPECT_EQ(eb->locked, 0u);
}

TEST_F(ExecBuffer, VerticesAreMovedToTheCornerAndClamped) {
    const f32 nan = std::nanf("");
    struct Case {
        VidTLVertex in;
        u8 transposed;
        f32 sx, sy, sz, tu, tv;
    };
    // x gains 160 and y gains 100, then both are held inside the target: 160 + 160 = 320 becomes
    // 319, and -170 + 160 = -10 becomes 0. Depth is held to 0 through 1, and the transposed flag
    // swaps u and v.
    const Case cases[] = {
        {V(0, 0), 0, 160, 100, 0.5f, 0, 0},
        {V(160, 100), 0, 319, 199, 0.5f, 0, 0},        // the far edges land on the last column and row
        {V(-170, -110), 0, 0, 0, 0.5f, 0, 0},
        {V(nan, nan, nan), 0, 0, 0, 0, 0, 0},           // not a number becomes 0, depth too
        {V(10, 10, 2.0f), 0, 170, 110, 1, 0, 0},
        {V(10, 10, -1.0f), 0, 170, 110, 0, 0, 0},
        {V(0, 0, 0.5f, 0.25f, 0.75f), 1, 160, 100, 0.5f, 0.75f, 0.25f},
    };
    for (const Case& c : cases) {
        eb->Lock();
        VidTLVertex tri[3] = {c.in, c.in, c.in};
        eb->AddTriangleArray(tri, viewport, c.transposed);
        // Read while the buffer is still locked. The three corners are identical, so looking at
        // the first is enough.
        const VidTLVertex* out = (const VidTLVertex*)eb->vertexStart;
        EXPECT_EQ(out->sx, c.sx) << c.in.sx;
        EXPECT_EQ(out->sy, c.sy) << c.in.sy;
        EXPECT_EQ(out->sz, c.sz) << c.in.sz;
        EXPECT_EQ(out->tu, c.tu);
        EXPECT_EQ(out->tv, c.tv);
        eb->Unlock(dev, 0);
    }
}

TEST_F(ExecBuffer, ExecutedStreamDrawsOnTheDevice) {
    ASSERT_EQ(PLAT_D3DViewportClear(dev, nullptr, PD3DCLEAR_TARGET | PD3DCLEAR_ZBUFFER, 0), PDD_OK);
    VidTLVertex quad[4] = {V(-160, -100), V(160, -100), V(160, 100), V(-160, 100)};
    for (VidTLVertex& q : quad) q.color = 0xFFFF0000;
    eb->AddPolygon(quad, 4, viewport, 0);
    ASSERT_EQ(eb->Unlock(dev, 1), PDD_OK);
    void* mem;
    i32 pitch;
    ASSERT_EQ(PLAT_DDSurfaceLock(target, PDDLOCK_WAIT, &mem, &pitch), PDD_OK);
    // The pitch counts bytes, so the row is found on a byte pointer before the cast to 16-bit
    // pixels.
    auto at = [&](i32 x, i32 y) { return ((u16*)((u8*)mem + (size_t)y * pitch))[x]; };
    // Full red in 5-6-5 is 31 << 11 = 0xF800.
    EXPECT_EQ(at(0, 0), 0xF800);
    EXPECT_EQ(at(318, 198), 0xF800);
    EXPECT_EQ(at(319, 100), 0) << "the clamped right edge is not drawn";
    PLAT_DDSurfaceUnlock(target);
}

}  // namespace
