// The texture cache: formats per request, size classes with and without hardware, the slot budget
// from the use counts, least-recently-bound eviction, flushing before an eviction in the same frame,
// and the serials of handles.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "display/display.h"
#include "display/vid_driver.h"
#include "display/vid_texcache.h"
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"
#include "support/cinder_test.h"
#include "support/dd_target.h"

namespace {

// Drives the texture cache from choosing formats to evicting textures. Init matches the device's
// formats to the kinds of request, use counts decide how a byte budget is split into slots,
// CreateTexture converts an image and returns a handle, and BindTexture puts it into a slot,
// evicting another texture if none is free. Without hardware a texture is drawn from its own
// device texture and needs no slot. The low 16 bits of a handle are a serial, the bits above them
// the record and size class. Most tests use a cache directly, one goes through the driver to watch
// its batches.
struct TexCache : ::testing::Test {
    PlatDD* dd = nullptr;
    PlatDDSurface* target = nullptr;
    PlatD3DDevice* dev = nullptr;
    std::vector<PlatPixelFormat> formats;
    u8 palette[768] = {};
    std::vector<u8> texels = std::vector<u8>(300 * 300, 7);
    void SetUp() override {
        cinder::StartCore();
        PLAT_DDTestReset();
        ASSERT_EQ(PLAT_DDCreate(nullptr, &dd), PDD_OK);
        target = DD_Rgb565Target(dd, 4, 4);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(PLAT_D3DCreateDevice(dd, target, &dev), PDD_OK);
        PLAT_D3DEnumTextureFormats([](const PlatPixelFormat* f, void* u) { ((std::vector<PlatPixelFormat>*)u)->push_back(*f); },
                                   &formats);
    }
    void TearDown() override {
        PLAT_D3DDeviceRelease(dev);
        EXPECT_EQ(PLAT_D3DLiveObjects(), 0) << "every texture and slot is released";
        PLAT_DDSurfaceRelease(target);
        PLAT_DDRelease(dd);
        EXPECT_EQ(PLAT_DDLiveObjects(), 0);
        PLAT_DDTestReset();
    }
    u32 Make(VidTextureCache& c, i32 w, i32 h, i32 request = 0) {
        return c.CreateTexture(dev, w, h, request, texels.data(), palette, 0, 0);
    }
};

TEST_F(TexCache, RequestsTakeTheBestFormatAndShareRecords) {
    VidTextureCache c;
    c.Init(formats, palette, 0, 1, 1);
    // Requests that end up with the same device format share the record of the first of them:
    // request 2 joins 0, and request 4 joins 3. Settings such as transparent still belong to the
    // request, as the last two checks show.
    const i32 records[5] = {0, 1, 0, 3, 3};
    const i32 device[5] = {0, 1, 0, 2, 2};   // 5-6-5, 5-5-5-1, 5-6-5, 4-4-4-4, 4-4-4-4
    for (i32 k = 0; k < 5; k++) {
        EXPECT_EQ(c.recordIndex[k], records[k]) << k;
        EXPECT_EQ(c.formats[k].deviceFormat, device[k]) << k;
    }
    EXPECT_EQ(c.formats[1].transparent, 1);
    EXPECT_EQ(c.formats[2].transparent, 0);
}

// Classes run over power-of-two sizes from 16 to 256 with the width at least the height. With a
// and b as the powers above 16, the class is a * (a + 1) / 2 + b: 64x16 gives a = 2, b = 0 and
// class 3, and 256x256 gives 10 + 4 = 14. Tall images are transposed to fit, other sizes round up,
// and anything above 256 is cut down to it.
TEST_F(TexCache, SizesWithoutHardware) {
    VidTextureCache c;
    c.Init(formats, palette, 0, 1, 1);
    struct Case {
        i32 w, h, cls, cw, ch;
        u8 resample, transposed;
    };
    const Case cases[] = {
        {16, 64, 3, 64, 16, 0, 1},  {300, 300, 14, 256, 256, 1, 0}, {16, 16, 0, 16, 16, 0, 0},
        {20, 10, 1, 32, 16, 1, 0},  {256, 8, 10, 256, 16, 1, 0},    {129, 129, 14, 256, 256, 1, 0},
    };
    for (const Case& k : cases) {
        VidTextureSize s = c.ChooseSize(k.w, k.h, 0);
        EXPECT_EQ(s.cls, k.cls) << k.w << "x" << k.h;
        EXPECT_EQ(s.width, k.cw) << k.w << "x" << k.h;
        EXPECT_EQ(s.height, k.ch) << k.w << "x" << k.h;
        EXPECT_EQ(s.resample, k.resample) << k.w << "x" << k.h;
        EXPECT_EQ(s.transposed, k.transposed) << k.w << "x" << k.h;
    }
    u32 h = Make(c, 16, 64);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(h >> 16, 3u) << "record 0, class 3";
    EXPECT_EQ(c.Record(h)->transposed, 1);
    EXPECT_NE(c.Record(h)->ownHandle, 0u) << "drawn from its own texture";
}

TEST_F(TexCache, BudgetFollowsTheUseCountsAndHardwareSizesUseSlottedClasses) {
    VidTextureCache c;
    c.Init(formats, palette, 1, 1, 0);
    // Square-only: class 4 counts as 5 and class 8 as 9.
    c.CountUse(2, 0, 2);
    c.CountUse(4, 0, 4);
    c.CountUse(8, 2, 1);
    EXPECT_EQ(c.use[0][5], 4u);
    EXPECT_EQ(c.use[2][9], 1u);
    EXPECT_EQ(c.use[0][4], 0u);
    // Clears the counts made above, which would otherwise take a share of the budget.
    c.ResetStats();
    c.CountUse(2, 0, 2);
    c.CountUse(5, 0, 4);
    // Class 5 (8192 bytes) gains a slot every pass, class 2 (2048) every second; each needs a quarter spare.
    c.AllocateSlots(dev, 1, 30000);
    // Three slots of 8192 bytes and two of 2048 take 28672 of the 30000. The 1328 left are below
    // the 2560 that another class 2 slot would need.
    EXPECT_EQ(c.SlotCount(0, 5), 3);
    EXPECT_EQ(c.SlotCount(0, 2), 2);
    EXPECT_EQ(c.SlotCount(0, 3), 0);
    struct Case {
        i32 w, h, cls;
        u8 resample;
    };
    // Only classes 2 (32x32) and 5 (64x64) own slots, so every size must map to one of them. 16x64
    // has as many texels as 32x32 and is resampled rather than transposed, 40x40 shrinks, and
    // 300x300 gets the largest there is.
    for (Case k : {Case{16, 64, 2, 1}, Case{64, 64, 5, 0}, Case{40, 40, 2, 1}, Case{300, 300, 5, 1}}) {
        VidTextureSize s = c.ChooseSize(k.w, k.h, 0);
        EXPECT_EQ(s.cls, k.cls) << k.w << "x" << k.h;
        EXPECT_EQ(s.resample, k.resample) << k.w << "x" << k.h;
        EXPECT_EQ(s.transposed, 0);
    }
    EXPECT_EQ(Make(c, 64, 64, 3), 0u) << "no class of the 4-4-4-4 format owns slots";
    c.ReleaseSlots();
}

TEST_F(TexCache, LeastRecentlyBoundSlotIsTaken) {
    VidTextureCache c;
    c.Init(formats, palette, 1, 1, 1);
    c.CountUse(5, 0, 1);
    // This comes to 32768 bytes. A slot needs 10240 free but uses 8192, so after three slots the
    // remaining 8192 are too few for a fourth.
    c.AllocateSlots(dev, 1, 3 * 8192 * 5 / 4 + 8192 / 4);
    ASSERT_EQ(c.SlotCount(0, 5), 3);
    u32 t[4];
    for (u32& h : t) ASSERT_NE(h = Make(c, 64, 64), 0u);
    u8 tr, c1, c2;
    u32 slotHandles[3];
    // These binds belong to frame 1 and the later ones to frame 2. The textures evicted below were
    // last bound in frame 1, so no eviction hits a texture of the current frame.
    for (i32 i = 0; i < 3; i++) slotHandles[i] = c.BindTexture(nullptr, t[i], 1, &tr, &c1, &c2);
    EXPECT_NE(slotHandles[0], slotHandles[1]);
    // Binding a resident texture also renews its age, which leaves t[1] as the oldest.
    EXPECT_EQ(c.BindTexture(nullptr, t[0], 2, &tr, &c1, &c2), slotHandles[0]) << "resident: same slot";
    // t[1] was bound longest ago: t[3] takes its slot.
    EXPECT_EQ(c.BindTexture(nullptr, t[3], 2, &tr, &c1, &c2), slotHandles[1]);
    EXPECT_EQ(c.Record(t[1])->slot, -1);
    EXPECT_EQ(c.Record(t[3])->slot, 1);
    EXPECT_EQ(c.BindTexture(nullptr, t[1], 2, &tr, &c1, &c2), slotHandles[2]) << "then t[2]'s";
    c.FreeTexture(t[0]);
    EXPECT_EQ(c.Record(t[0]), nullptr);
    EXPECT_EQ(c.classes[0][5].slots[0].owner, 0u) << "freeing empties its slot";
    c.FlushTextures();
    EXPECT_EQ(c.Record(t[1]), nullptr);
    EXPECT_EQ(c.SlotCount(0, 5), 3) << "slots stay, empty";
    c.ReleaseSlots();
}

TEST_F(TexCache, SerialsSkipZeroAndThoseInUse) {
    VidTextureCache c;
    c.Init(formats, palette, 0, 1, 1);
    u32 a = Make(c, 16, 16);
    EXPECT_EQ(a & 0xFFFF, 1u);
    // The field holds the last serial given out. The next is 65535, and the one after wraps past 0
    // and past 1, which a still holds, to 2.
    c.serial = 65534;
    EXPECT_EQ(Make(c, 16, 16) & 0xFFFF, 65535u);
    u32 wrapped = Make(c, 16, 16);
    EXPECT_EQ(wrapped & 0xFFFF, 2u) << "0 means no texture and 1 is still in use";
    c.FreeTexture(a);
    c.serial = 0;
    EXPECT_EQ(Make(c, 16, 16) & 0xFFFF, 1u) << "a freed serial is used again";
}

TEST_F(TexCache, AFormatTheDeviceCannotLoadGivesNoHandle) {
    VidTextureCache c;
    std::vector<PlatPixelFormat> deep = {{PDDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0}};
    c.Init(deep, palette, 0, 1, 1);
    EXPECT_EQ(Make(c, 16, 16), 0u);
    VidTextureCache none;
    none.FlushTextures();   // never initialised: nothing to do
    std::vector<PlatPixelFormat> useless = {{PDDPF_RGB, 8, 0xE0, 0x1C, 0x03, 0}};
    none.Init(useless, palette, 0, 1, 1);
    EXPECT_EQ(none.usable, 0);
    EXPECT_EQ(Make(none, 16, 16), 0u) << "no format qualifies";
}

TEST_F(TexCache, EvictingATextureBoundThisFrameFlushesTheBatchFirst) {
    VD_CreateModeList(0, 0, 0);
    i32 mode = 10;
    u8 pal[768] = {};
    ASSERT_EQ(VD_SetMode(&mode, pal, pal), 1);
    VidDriver* d = VD_Driver();
    d->ResetTextureStats();
    d->CountTextureUse(0, 0, 1);
    // Room for four 16x16 slots, each with a quarter to spare.
    d->textureCache.AllocateSlots(d->device, 1, 4 * 512 + 128);
    // Each 512-byte slot needs 640 bytes free. The budget of 2176 falls to 1664, 1152 and 640, so
    // the fourth slot just fits and 128 bytes remain.
    const i32 slots = d->textureCache.SlotCount(0, 0);
    ASSERT_EQ(slots, 4);
    std::vector<u32> t;
    // One texture more than there are slots, so the last one drawn must evict.
    for (i32 i = 0; i <= slots; i++) t.push_back(d->CreateTexture(16, 16, 0, texels.data(), 0, 0, 0));
    d->BeginScene(1);
    VidTLVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {9, 0, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0},
                        {0, 9, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
    for (i32 i = 0; i < slots; i++) d->DrawTriangleArray(v, 0, (i32)t[(size_t)i]);
    i32 ring = d->ringIndex;
    ASSERT_GT(d->ring[(size_t)ring]->vertexCount, 0);
    // Rules out a flush caused by a full buffer, so the ring can only advance below because of the
    // eviction.
    ASSERT_LT(d->ring[(size_t)ring]->vertexCount, 90) << "no room flush in the way";
    // All four slots were bound in this frame, and their triangles are still waiting in the batch.
    // Without a flush first, the triangles of the evicted texture would be drawn with the new
    // texels.
    d->DrawTriangleArray(v, 0, (i32)t.back());
    EXPECT_EQ(d->ringIndex, (ring + 1) % 10) << "the batch drawn with the evicted texture went first";
    EXPECT_EQ(d->ring[(size_t)d->ringIndex]->vertexCount, 3);
    d->EndScene(0);
    VD_Shutdown();
}

TEST_F(TexCache, ThePaletteReachesPaletteTexturesAndUnloadedSlotsAreEmpty) {
    ASSERT_TRUE(PLAT_D3DSetTextureDepth(8));
    std::vector<PlatPixelFormat> eight;
    PLAT_D3DEnumTextureFormats([](const PlatPixelFormat* f, void* u) { ((std::vector<PlatPixelFormat>*)u)->push_back(*f); },
                               &eight);
    VidTextureCache c;
    c.Init(eight, palette, 1, 1, 1, dd);
    ASSERT_EQ(c.formats[1].paletted, 1) << "transparent textures take the palette format";
    c.CountUse(5, 1, 1);
    // One 64x64 slot at one byte per texel needs 4096 bytes and a quarter to spare, which is
    // exactly this budget.
    c.AllocateSlots(dev, 1, 64 * 64 * 5 / 4);
    // Slots are filed by record, not by request, so the request number has to be translated before
    // looking them up.
    const i32 record = c.recordIndex[1];
    ASSERT_EQ(c.SlotCount(record, 5), 1);
    u32 t = Make(c, 64, 64, 1);
    ASSERT_NE(t, 0u);
    u8 tr, c1, c2;
    ASSERT_NE(c.BindTexture(nullptr, t, 1, &tr, &c1, &c2), 0u);
    // The slot's surface outlives the texture placed in it, so this pointer can still be read
    // after FreeTexture.
    PlatD3DTexture* slot = c.classes[record][5].slots[0].slot->surface;
    auto firstTexel = [&] {
        void* mem;
        i32 pitch;
        EXPECT_EQ(PLAT_D3DTextureLock(slot, &mem, &pitch), PDD_OK);
        u8 v = *(u8*)mem;
        PLAT_D3DTextureUnlock(slot);
        return v;
    };
    EXPECT_EQ(firstTexel(), 7) << "the indices as given";
    u8 other[768];
    // Entry 7 starts at byte 21, so its red becomes 255 - 21 = 234, unlike the all-zero palette
    // the cache started with.
    for (i32 i = 0; i < 768; i++) other[i] = (u8)(255 - i % 256);
    c.SetPalette(other);
    PlatPaletteEntry e[256];
    ASSERT_EQ(PLAT_DDPaletteGetEntries(c.formats[1].ddPalette, 0, 256, e), PDD_OK);
    EXPECT_EQ(e[7].red, other[21]) << "the format's palette took the new colours, though it shares a record";
    c.FreeTexture(t);
    EXPECT_EQ(firstTexel(), 0) << "the freed texture's slot was unloaded";
    c.ReleaseSlots();
}

}  // namespace
