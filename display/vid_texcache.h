// The texture cache of a Direct3D mode: every texture converted once into one of five formats and
// fifteen power-of-two size classes; on a hardware device each class owns slots budgeted from the
// expected use, and a bound texture takes the least recently bound slot of its class.
#pragma once
#include <map>
#include <memory>
#include <vector>
#include "core/types.h"
#include "display/vid_tex.h"

class VidDriver;

constexpr i32 VID_REQUESTS = 5, VID_CLASSES = 15, VID_MAX_SLOTS = 100;

struct VidSlotEntry {
    u32 handle = 0;
    VidTextureSlot* slot = nullptr;
    u32 owner = 0;
    i32 frame = 0;
    u32 stamp = 0;
};

struct VidTextureRecord {
    u32 ownHandle = 0;
    VidTexture texture;
    u8 transposed = 0, clamp1 = 0, clamp2 = 0;
    i32 slot = -1;
};

struct VidTextureClass {
    i32 width = 0, height = 0;
    std::vector<VidSlotEntry> slots;
    std::map<u32, std::unique_ptr<VidTextureRecord>> textures;
};

struct VidTextureSize {
    i32 srcWidth, srcHeight, width, height;
    u8 resample, transposed;
    i32 cls;   // -1: no class can take it
};

class VidTextureCache {
public:
    VidTextureCache() = default;
    VidTextureCache(const VidTextureCache&) = delete;
    VidTextureCache& operator=(const VidTextureCache&) = delete;
    ~VidTextureCache();

    void Init(const std::vector<PlatPixelFormat>& formats, const u8* palette768, u8 hardware, u8 transparentAllowed,
              u8 nonSquare, PlatDD* dd = nullptr);
    u32 CreateTexture(PlatD3DDevice* device, i32 width, i32 height, i32 request, const u8* indices,
                      const u8* palette768, u8 clamp1, u8 clamp2);
    u32 CreateRgbaTexture(PlatD3DDevice* device, i32 width, i32 height, i32 request, const u8* rgba, u8 clamp1,
                          u8 clamp2);
    void FreeTexture(u32 handle);
    // The device handle to draw with (0: none) and the texture's flags; may flush the driver's batch.
    u32 BindTexture(VidDriver* driver, u32 handle, i32 frame, u8* transposed, u8* clamp1, u8* clamp2);
    void SetPalette(const u8* palette768);
    void FlushTextures();
    void AllocateSlots(PlatD3DDevice* device, u8 hardware, u32 freeBytes);
    void ReleaseSlots();
    // After the display restored lost surfaces: every slot restored; one that was lost gives up its
    // texture, which is loaded again at its next bind.
    void RestoreSlots(PlatD3DDevice* device);
    i32 ResetStats();
    u32* CountUse(i32 cls, i32 request, i32 count);
    VidTextureSize ChooseSize(i32 width, i32 height, i32 request) const;
    i32 SlotCount(i32 record, i32 cls) const { return (i32)classes[record][cls].slots.size(); }
    const VidTextureRecord* Record(u32 handle) const;

    u32 bindCounter = 0;
    u8 hardware = 0, transparentAllowed = 0, nonSquare = 0;
    u16 serial = 0;
    u8 initialised = 0;
    u8 usable = 0;   // a format was found for request 0
    VidTexFormat formats[VID_REQUESTS];
    i32 recordIndex[VID_REQUESTS] = {};
    VidTextureClass classes[VID_REQUESTS][VID_CLASSES];
    u32 use[VID_REQUESTS][VID_CLASSES] = {};
    PlatD3DDevice* device = nullptr;   // the slots'

private:
    u32 Create(PlatD3DDevice* device, i32 width, i32 height, i32 request, const u8* texels, const u8* palette768,
               u8 clamp1, u8 clamp2, bool rgba);
    u16 NewSerial();
    void UnloadSlot(VidSlotEntry& e);
    std::vector<u8> serialsInUse = std::vector<u8>(65536, 0);
};

// The class of a width x height pair of powers of two from 16 to 256, the width the larger.
i32 VID_ClassOf(i32 width, i32 height);
void VID_ClassSize(i32 cls, i32* width, i32* height);
