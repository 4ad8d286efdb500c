// Frame surfaces of the software modes.
#include <cstring>
#include "display/vid_driver.h"
#include "host/sys.h"

VidSurface::~VidSurface() {
    // Unlock goes through the surface pointer, so it has to run before the release.
    if (locked) Unlock();
    if (surface) PLAT_DDSurfaceRelease(surface);
    delete[] systemFrame;
}

// The pixel format and windowed choose how 8-bit frames reach the display. Full-screen palettised
// modes can draw straight into the surface, windowed palettised modes get no surface here and
// always a system frame, and direct-colour modes draw 8-bit pixels into the system frame and widen
// them in UploadFrame.
void VidSurface::Create(PlatDD* dd, PlatDDPalette* palette, const PlatPixelFormat& format, u8 windowed,
                        u8 directFrameCopy, u8 withSystemFrame, i32 w, i32 h) {
    locked = 0;
    remap = 0;
    expandTo16 = 0;
    hasSystemFrame = withSystemFrame;
    // Negative sizes become 0, because the size_t product that sizes the system frame would
    // otherwise turn into a huge number.
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    bool palettised = (format.flags & PDDPF_PALETTEINDEXED8) != 0;
    bool makeSurface = false;
    if (palettised && !windowed) {
        makeSurface = !directFrameCopy;
    } else if (palettised) {
        hasSystemFrame = 1;
        remap = 1;
    } else {
        hasSystemFrame = 1;
        makeSurface = !directFrameCopy;
        expandTo16 = 1;
    }
    if (makeSurface && width > 0 && height > 0) {
        PlatSurfaceDesc d{};
        d.flags = PDDSD_CAPS | PDDSD_HEIGHT | PDDSD_WIDTH | PDDSD_PIXELFORMAT;
        d.caps = PDDSCAPS_OFFSCREENPLAIN | PDDSCAPS_SYSTEMMEMORY;
        d.width = width;
        d.height = height;
        d.format = format;
        i32 r = PLAT_DDCreateSurface(dd, &d, &surface);
        if (r != PDD_OK) {
            SYS_Printf("%s\n", VidDDErrorText(r));
            surface = nullptr;
        } else if (palettised) {
            PLAT_DDSurfaceSetPalette(surface, palette);
        }
    }
    if (hasSystemFrame) systemFrame = new u8[(size_t)width * (size_t)height]();
}

// Locks a surface, restoring it once when it was lost.
static u8* LockSurface(PlatDDSurface* s, i32* pitch) {
    void* mem = nullptr;
    i32 r = PLAT_DDSurfaceLock(s, PDDLOCK_WAIT, &mem, pitch);
    if (r == PDD_ERR_SURFACELOST) {
        PLAT_DDSurfaceRestore(s);
        r = PLAT_DDSurfaceLock(s, PDDLOCK_WAIT, &mem, pitch);
    }
    return r == PDD_OK ? (u8*)mem : nullptr;
}

// With a system frame no device lock is taken and locked stays 0; its rows have no padding, so the
// pitch is the width.
u8* VidSurface::Lock(i32* pitch) {
    if (hasSystemFrame) {
        *pitch = width;
        return systemFrame;
    }
    *pitch = 0;
    if (!surface) return nullptr;
    lockedMemory = LockSurface(surface, pitch);
    locked = lockedMemory != nullptr;
    return lockedMemory;
}

void VidSurface::Unlock() {
    if (surface) PLAT_DDSurfaceUnlock(surface);
    locked = 0;
    lockedMemory = nullptr;
}

// Pairs with Lock: a system frame was never locked, so there is nothing to undo for it.
void VidSurface::UnlockFrame() {
    if (!hasSystemFrame && locked) Unlock();
}

void VidSurface::SetColorKey(u32 key) {
    if (surface) PLAT_DDSurfaceSetColorKey(surface, key, key);
}

void VidSurface::UploadFrame(const u16* colorTable, const u8* remapTable) {
    if (!hasSystemFrame || !surface) return;
    if (expandTo16 && !colorTable) return;   // no colours to convert through yet
    i32 pitch = 0;
    u8* dst = LockSurface(surface, &pitch);
    if (!dst) return;
    const u8* src = systemFrame;
    for (i32 y = 0; y < height; y++, src += width) {
        // Create never sets remap and expandTo16 together, so a remap frame without a table falls
        // through to the plain copy.
        if (remap && remapTable) {
            for (i32 x = 0; x < width; x++) dst[x] = remapTable[src[x]];
            dst += pitch;
        } else if (expandTo16) {
            u16* out = (u16*)dst;
            for (i32 x = 0; x < width; x++) out[x] = colorTable[src[x]];
            // Clearing the low bit keeps each row start on a 16-bit boundary: a pitch of 1281
            // steps 1280 bytes.
            dst += pitch & ~1;
        } else {
            SYS_FastCopy(dst, src, width);
            dst += pitch;
        }
    }
    PLAT_DDSurfaceUnlock(surface);
}
