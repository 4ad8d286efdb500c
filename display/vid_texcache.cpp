/*
 * Keeps converted textures and hands out a limited set of device slots to them, replacing the
 * least recently bound. Init picks a pixel format for each request, CountUse gathers how often
 * each size class is wanted, and AllocateSlots spends the free memory in proportion, so both have
 * to run before textures are created for hardware. Create stores a record under a handle that
 * encodes where it lives, and BindTexture loads it into a slot on demand. A record's slot index
 * and a slot's owner point at each other and must change together.
 */
#include "display/vid_texcache.h"
#include <cmath>
#include "display/vid_driver.h"

// Rounds down, so 255 gives 7; values below 2 give 0.
static i32 Log2(i32 v) {
    i32 n = 0;
    while ((1 << (n + 1)) <= v) n++;
    return n;
}

// Classes number the sizes with width at least height in triangular order: 16x16 is 0, 32x16 is 1,
// 32x32 is 2. For 256x64, big is 4 and small is 2, giving 4 * 5 / 2 + 2 = 12. Both sides must be
// at least 16 and width not below height, or the number belongs to another size.
i32 VID_ClassOf(i32 width, i32 height) {
    i32 big = Log2(width) - 4, small = Log2(height) - 4;
    return big * (big + 1) / 2 + small;
}

// Inverse of VID_ClassOf. Class 12 stops at big 4, because 10 <= 12 < 15, which gives width 256
// and height 16 << 2 = 64.
void VID_ClassSize(i32 cls, i32* width, i32* height) {
    i32 big = 0;
    while ((big + 1) * (big + 2) / 2 <= cls) big++;
    *width = 16 << big;
    *height = 16 << (cls - big * (big + 1) / 2);
}

namespace {
// What a request demands of a pixel format; transparent is passed on to VidTexFormat::Init.
struct Request {
    bool palettised;   // a palette format is allowed (request 1: only with transparent textures)
    // Fewest alpha bits a direct-colour format may have; palette formats are not tested against
    // it.
    i32 minAlpha;
    u8 transparent;
};
const Request REQUESTS[VID_REQUESTS] = {{true, 0, 0}, {true, 1, 1}, {false, 0, 0}, {false, 4, 1}, {false, 4, 0}};

i32 Bits(u32 mask) { return VID_MaskBits(mask); }
}  // namespace

// Textures go first, while the slots they sit in still exist to be unloaded.
VidTextureCache::~VidTextureCache() {
    FlushTextures();
    ReleaseSlots();
}

// Each request takes the best-scoring format in the list. Requests that end up with the same
// format share one record of classes, and recordIndex names the request that owns it; -1 marks a
// request that cannot be served.
void VidTextureCache::Init(const std::vector<PlatPixelFormat>& list, const u8* palette768, u8 hw, u8 transparent,
                           u8 nonSq, PlatDD* dd) {
    hardware = hw;
    transparentAllowed = transparent;
    nonSquare = nonSq;
    initialised = 1;
    ResetStats();
    i32 chosen[VID_REQUESTS];
    usable = 0;
    for (i32 k = 0; k < VID_REQUESTS; k++) {
        const Request& q = REQUESTS[k];
        i32 best = -1, bestScore = -1;
        for (i32 i = 0; i < (i32)list.size(); i++) {
            const PlatPixelFormat& f = list[(size_t)i];
            i32 score;
            if (f.flags & PDDPF_PALETTEINDEXED8) {
                if (!q.palettised || (k == 1 && !transparentAllowed)) continue;
                // Three 32-bit masks can add up to 96 at most, so a palette format beats every
                // direct-colour one where it is allowed.
                score = 1000;
            } else {
                // Alpha bits count only when the format declares them, whatever its mask holds.
                i32 a = (f.flags & PDDPF_ALPHAPIXELS) ? Bits(f.alphaMask) : 0;
                if (Bits(f.redMask) < 4 || Bits(f.greenMask) < 4 || Bits(f.blueMask) < 4 || a < q.minAlpha) continue;
                score = Bits(f.redMask) + Bits(f.greenMask) + Bits(f.blueMask);
            }
            // On equal scores the later list entry wins. A 5-6-5 format scores 16 and beats a
            // 5-5-5 one with 15.
            if (score >= bestScore) best = i, bestScore = score;
        }
        chosen[k] = best;
        if (best >= 0) {
            recordIndex[k] = k;
            // The first match is always an owner, because a request that borrowed its format has
            // the same choice as an earlier one.
            for (i32 j = 0; j < k; j++)
                if (chosen[j] == best) {
                    recordIndex[k] = j;
                    break;
                }
        } else {
            // With no format of its own, the request borrows from the nearest earlier request that
            // owns a record.
            i32 j = k - 1;
            while (j >= 0 && recordIndex[j] != j) j--;
            if (j < 0) {   // nothing to borrow: this request has no format
                recordIndex[k] = -1;
                continue;
            }
            recordIndex[k] = j;
            chosen[k] = chosen[j];
        }
        if (k == 0) usable = 1;
        // Sharing requests still get a format object each, since their transparent flags, and with
        // them the colour key, can differ.
        formats[k].Init(chosen[k], list[(size_t)chosen[k]], palette768, q.transparent, dd);
        for (i32 c = 0; c < VID_CLASSES; c++) VID_ClassSize(c, &classes[k][c].width, &classes[k][c].height);
    }
}

// Without hardware slots the size is rounded to a class; with them only classes that own slots
// qualify. A cls of -1 in the result means that nothing fits.
VidTextureSize VidTextureCache::ChooseSize(i32 width, i32 height, i32 request) const {
    VidTextureSize s = {width, height, 0, 0, 0, 0, -1};
    if (!hardware) {
        auto round = [](i32 v) {
            // Larger pictures shrink to 256, the biggest class side; 100 rounds up to 128.
            if (v > 128) return 256;
            i32 p = 16;
            while (p < v) p <<= 1;
            return p;
        };
        i32 w = round(width), h = round(height);
        s.resample = !(w == width && h == height);
        // Classes are never taller than wide, so tall pictures are stored on their side: 30x100
        // rounds to 32x128 and becomes 128x32, class 7.
        if (h > w) {
            s.transposed = 1;
            std::swap(w, h);
        }
        s.width = w;
        s.height = h;
        s.cls = VID_ClassOf(w, h);
        return s;
    }
    i32 record = recordIndex[request];
    f64 best = 0;
    for (i32 c = 0; c < VID_CLASSES; c++) {
        const VidTextureClass& k = classes[record][c];
        if (k.slots.empty()) continue;
        // Only areas are compared, not shapes, and a tie goes to the later class. A 64x64 picture
        // has error 0 in both class 5 (64x64) and class 7 (128x32), so class 7 is taken when both
        // own slots.
        f64 err = std::fabs(1.0 - (f64)width * height / ((f64)k.width * k.height));
        if (s.cls < 0 || err <= best) best = err, s.cls = c;
    }
    if (s.cls >= 0) {
        s.width = classes[record][s.cls].width;
        s.height = classes[record][s.cls].height;
        s.resample = !(width == s.width && height == s.height);
    }
    return s;
}

// Serials skip 0 (no texture) and those still in use after a wrap; 0 when all are taken.
u16 VidTextureCache::NewSerial() {
    for (i32 tries = 0; tries < 65536; tries++) {
        serial++;
        if (serial && !serialsInUse[serial]) return serial;
    }
    return 0;
}

// Converts the picture and registers it, returning 0 on any failure. The serial is marked as used
// only after the record is stored, so a failed load does not use one up.
u32 VidTextureCache::Create(PlatD3DDevice* device, i32 width, i32 height, i32 request, const u8* texels,
                            const u8* palette768, u8 clamp1, u8 clamp2, bool rgba) {
    if (!initialised || request < 0 || request >= VID_REQUESTS || recordIndex[request] < 0 || !texels || width <= 0 ||
        height <= 0)
        return 0;
    VidTextureSize size = ChooseSize(width, height, request);
    if (size.cls < 0) return 0;   // no class of this format owns slots
    u16 s = NewSerial();
    if (!s) return 0;
    i32 record = recordIndex[request];
    // Record, class and serial packed together: record 2, class 5 and serial 7 give 0x02050007.
    // The handle alone leads to the right map, and a serial that is never 0 keeps it nonzero.
    u32 handle = (u32)record << 24 | (u32)size.cls << 16 | s;
    auto rec = std::make_unique<VidTextureRecord>();
    u8 inSlot = hardware;
    // Conversion uses the request's own format and not the record owner's, since only that one has
    // the right transparency.
    u32 own = rgba ? rec->texture.Load(device, formats[request], height, width, size.width, size.height, size.resample,
                                       size.transposed, texels, inSlot)
                   : rec->texture.LoadTransparent(device, formats[request], height, width, size.width, size.height,
                                                  size.resample, size.transposed, texels, palette768, inSlot);
    // A texture the device could not take is not one.
    if (!rec->texture.surface || (!inSlot && !own)) return 0;
    rec->ownHandle = own;
    rec->transposed = size.transposed;
    rec->clamp1 = clamp1;
    rec->clamp2 = clamp2;
    classes[record][size.cls].textures[handle] = std::move(rec);
    serialsInUse[s] = 1;
    return handle;
}

u32 VidTextureCache::CreateTexture(PlatD3DDevice* device, i32 width, i32 height, i32 request, const u8* indices,
                                   const u8* palette768, u8 clamp1, u8 clamp2) {
    return Create(device, width, height, request, indices, palette768, clamp1, clamp2, false);
}

u32 VidTextureCache::CreateRgbaTexture(PlatD3DDevice* device, i32 width, i32 height, i32 request, const u8* rgba,
                                       u8 clamp1, u8 clamp2) {
    return Create(device, width, height, request, rgba, nullptr, clamp1, clamp2, true);
}

// Checks only that record and class are in range; callers still have to look the handle up, as the
// texture may have been freed.
static bool Split(u32 handle, i32* record, i32* cls) {
    *record = (i32)(handle >> 24);
    *cls = (i32)((handle >> 16) & 0xFF);
    return handle && *record < VID_REQUESTS && *cls < VID_CLASSES;
}

const VidTextureRecord* VidTextureCache::Record(u32 handle) const {
    i32 r, c;
    if (!Split(handle, &r, &c)) return nullptr;
    auto it = classes[r][c].textures.find(handle);
    return it == classes[r][c].textures.end() ? nullptr : it->second.get();
}

// Leaves the owner's record alone, so the caller has to reset its slot index or drop the record.
// Clearing owner makes the slot free for BindTexture.
void VidTextureCache::UnloadSlot(VidSlotEntry& e) {
    if (e.slot) e.handle = e.slot->RefreshHandle(device);
    e.owner = 0;
    e.frame = 0;
    e.stamp = 0;
}

void VidTextureCache::FreeTexture(u32 handle) {
    i32 r, c;
    if (!Split(handle, &r, &c)) return;
    VidTextureClass& k = classes[r][c];
    auto it = k.textures.find(handle);
    if (it == k.textures.end()) return;
    // The slot is found through the record, so it is unloaded before the record is erased.
    if (it->second->slot >= 0) UnloadSlot(k.slots[(size_t)it->second->slot]);
    k.textures.erase(it);
    serialsInUse[handle & 0xFFFF] = 0;
}

// Returns the handle to draw with, or 0 for an unknown texture. A texture already in a slot only
// has its frame and stamp renewed; otherwise it takes a free slot of its class, or the one bound
// longest ago. Textures never move to slots of another class.
u32 VidTextureCache::BindTexture(VidDriver* driver, u32 handle, i32 frame, u8* transposed, u8* clamp1, u8* clamp2) {
    *transposed = *clamp1 = *clamp2 = 0;
    bindCounter++;
    i32 r, c;
    if (!Split(handle, &r, &c)) return 0;
    VidTextureClass& k = classes[r][c];
    auto it = k.textures.find(handle);
    if (it == k.textures.end()) return 0;
    VidTextureRecord& rec = *it->second;
    *transposed = rec.transposed;
    *clamp1 = rec.clamp1;
    *clamp2 = rec.clamp2;
    if (!hardware) return rec.ownHandle;
    if (rec.slot >= 0) {
        VidSlotEntry& e = k.slots[(size_t)rec.slot];
        e.frame = frame;
        e.stamp = bindCounter;
        return e.handle;
    }
    if (k.slots.empty()) {
        *transposed = *clamp1 = *clamp2 = 0;
        return 0;
    }
    size_t take = 0;
    bool found = false;
    for (size_t i = 0; i < k.slots.size(); i++)
        if (!k.slots[i].owner) {
            take = i;
            found = true;
            break;
        }
    // No slot is free, so the lowest stamp loses: stamps 7, 3 and 9 give up slot 1.
    if (!found)
        for (size_t i = 1; i < k.slots.size(); i++)
            if (k.slots[i].stamp < k.slots[take].stamp) take = i;
    VidSlotEntry& e = k.slots[take];
    // What was drawn with the evicted texture this frame is drawn before its slot changes.
    if (e.owner && e.frame == frame && driver) driver->FlushExecBufferIfUsed();
    if (e.owner) {
        // Without this reset the evicted texture would still claim the slot, and its next bind
        // would draw the new owner's picture.
        auto prev = k.textures.find(e.owner);
        if (prev != k.textures.end()) prev->second->slot = -1;
        UnloadSlot(e);
    }
    e.owner = handle;
    rec.slot = (i32)take;
    e.frame = frame;
    e.stamp = bindCounter;
    e.handle = e.slot ? e.slot->Load(rec.texture, device) : 0;
    return e.handle;
}

void VidTextureCache::SetPalette(const u8* palette768) {
    if (!initialised) return;
    // Every request's format takes the palette, also one that shares another's record: its textures
    // are drawn through its own display palette.
    for (i32 k = 0; k < VID_REQUESTS; k++)
        if (recordIndex[k] >= 0) formats[k].SetPalette(palette768);
    // Only owning records hold textures and slots, so the sharing ones are passed over. Textures
    // already converted to direct colours keep the colours they were made with.
    for (i32 k = 0; k < VID_REQUESTS; k++) {
        if (recordIndex[k] != k) continue;
        for (VidTextureClass& c : classes[k]) {
            if (hardware)
                for (VidSlotEntry& e : c.slots)
                    if (e.slot) e.slot->PaletteChanged();
            for (auto& t : c.textures) t.second->texture.PaletteChanged();
        }
    }
}

// Run after surfaces may have been lost. A null dev keeps the device from before.
void VidTextureCache::RestoreSlots(PlatD3DDevice* dev) {
    if (!initialised || !hardware) return;
    if (dev) device = dev;
    for (auto& rec : classes)
        for (VidTextureClass& k : rec)
            for (VidSlotEntry& e : k.slots) {
                if (!e.slot) continue;
                u8 restored = 0;
                e.handle = e.slot->Restore(device, &restored);
                // A restored slot no longer holds its picture. Dropping the owner on both sides
                // makes the next bind load the texture again.
                if (!restored || !e.owner) continue;
                auto it = k.textures.find(e.owner);
                if (it != k.textures.end()) it->second->slot = -1;
                e.owner = 0;
                e.frame = 0;
                e.stamp = 0;
            }
}

// Drops every texture but keeps the slots allocated. All handles given out earlier become invalid;
// the serial counter is not rewound, so new textures do not start again from the first serials.
void VidTextureCache::FlushTextures() {
    if (!initialised) return;
    for (auto& rec : classes)
        for (VidTextureClass& k : rec) {
            for (VidSlotEntry& e : k.slots)
                if (e.owner) UnloadSlot(e);
            k.textures.clear();
        }
    std::fill(serialsInUse.begin(), serialsInUse.end(), 0);
}

// The counterpart of FlushTextures: textures stay registered with slot -1 and can be bound again
// once new slots exist.
void VidTextureCache::ReleaseSlots() {
    for (auto& rec : classes)
        for (VidTextureClass& k : rec) {
            for (VidSlotEntry& e : k.slots) {
                if (e.owner) {
                    auto it = k.textures.find(e.owner);
                    if (it != k.textures.end()) it->second->slot = -1;
                    UnloadSlot(e);
                }
                delete e.slot;
            }
            k.slots.clear();
        }
}

// Shares freeBytes out by the counts from CountUse. New slots are appended to the ones a class
// already has, and without any counted use none are made.
void VidTextureCache::AllocateSlots(PlatD3DDevice* dev, u8 hw, u32 freeBytes) {
    device = dev;
    bindCounter = 0;
    hardware = hw;
    if (!hardware || !initialised) return;
    u32 total[VID_REQUESTS][VID_CLASSES] = {};
    u32 largest = 0;
    // Uses of a sharing request count for the record it shares, because that is where its textures
    // go.
    for (i32 k = 0; k < VID_REQUESTS; k++)
        for (i32 c = 0; c < VID_CLASSES; c++)
            if (recordIndex[k] >= 0) total[recordIndex[k]][c] += use[k][c];
    for (i32 r = 0; r < VID_REQUESTS; r++)
        for (i32 c = 0; c < VID_CLASSES; c++)
            if (total[r][c] > largest) largest = total[r][c];
    if (!largest) return;
    u64 acc[VID_REQUESTS][VID_CLASSES] = {};
    bool stop = false;
    // Each round adds a class's use to its accumulator and grants a slot when that reaches the
    // largest use. With uses of 100 and 25, the first class gets a slot every round and the second
    // every fourth. Rounds end when each used class is full or memory runs out.
    for (bool any = true; any && !stop;) {
        any = false;
        for (i32 r = 0; r < VID_REQUESTS && !stop; r++) {
            if (recordIndex[r] != r) continue;
            for (i32 c = 0; c < VID_CLASSES && !stop; c++) {
                VidTextureClass& k = classes[r][c];
                if (!total[r][c] || k.slots.size() >= VID_MAX_SLOTS) continue;
                any = true;
                acc[r][c] += total[r][c];
                if (acc[r][c] < largest) continue;
                // Carrying the remainder over keeps the proportions right for uses that do not
                // divide evenly.
                acc[r][c] -= largest;
                u32 cost = (u32)(formats[r].bitsPerPixel / 8) * (u32)k.width * (u32)k.height;
                // A quarter more than the texels need must be free: a 256x256 slot at 16 bits
                // costs 131072 bytes and asks for 163840.
                if (freeBytes < cost * 5 / 4) {
                    stop = true;
                    break;
                }
                VidSlotEntry e;
                e.slot = new VidTextureSlot;
                e.handle = e.slot->Create(device, formats[r], 1, k.height, k.width);
                // A refused slot ends the whole allocation, also for smaller classes; the slots
                // made so far stay in use.
                if (!e.handle) {
                    delete e.slot;
                    stop = true;
                    break;
                }
                k.slots.push_back(e);
                freeBytes -= cost;
            }
        }
    }
}

i32 VidTextureCache::ResetStats() {
    for (auto& r : use)
        for (u32& v : r) v = 0;
    return 0;
}

// Returns the live counter, or null when the class or request is out of range.
u32* VidTextureCache::CountUse(i32 cls, i32 request, i32 count) {
    if (cls < 0 || cls >= VID_CLASSES || request < 0 || request >= VID_REQUESTS) return nullptr;
    if (!nonSquare) {
        static const i8 SQUARE[VID_CLASSES] = {0, 2, 2, 5, 5, 5, 9, 9, 9, 9, 14, 14, 14, 14, 14};
        // Devices limited to square textures count each size under the square of its longer side:
        // 64x16, class 3, counts as 64x64, class 5. AllocateSlots then makes only square slots.
        cls = SQUARE[cls];
    }
    use[request][cls] += (u32)count;
    return &use[request][cls];
}
