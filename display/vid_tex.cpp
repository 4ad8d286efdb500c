/*
 * Converts 8-bit and RGBA pictures into the texel layout of a 3D device and moves them into the
 * surfaces that are drawn. VidTexFormat::Init has to come first, because the loads read the
 * shifts, scales, palette and colour key it derives. VidTexture creates a system-memory surface,
 * fills it through one shared Convert template and, when no slots are used, takes its own handle.
 * With slots, VidTextureSlot::Load copies that surface into the slot, repeats its colour key and
 * asks for the handle anew. A surface that cannot be created is left null and gives handle 0.
 */
#include "display/vid_tex.h"
#include <cstring>
#include "display/display.h"
#include "display/vid_modes.h"

// Shift is the position of the lowest set bit, and scale is the divisor that brings 0..255 down to
// the mask's range. Mask 0xF800 gives shift 11, a maximum of 31 and scale 255 / 31 = 8.
static void MaskShiftScale(u32 mask, i32* shift, i32* scale) {
    i32 s = 0;
    while (s < 32 && !(mask & (1u << s))) s++;
    *shift = s;
    // Shifting a 32-bit value by 32 is undefined in C++, so an empty mask takes 0 here and then
    // scale 1.
    u32 max = s < 32 ? mask >> s : 0;
    *scale = max ? (i32)(255 / max) : 1;
    // A channel wider than 8 bits, such as 10 bits with a maximum of 1023, would give 255 / 1023 =
    // 0, and Convert divides by this value.
    if (*scale < 1) *scale = 1;
}

void VidTexFormat::AnalyzeMasks() {
    MaskShiftScale(desc.redMask, &redShift, &redScale);
    MaskShiftScale(desc.greenMask, &greenShift, &greenScale);
    MaskShiftScale(desc.blueMask, &blueShift, &blueScale);
    if (desc.alphaMask) {
        hasAlpha = 1;
        alphaMask = desc.alphaMask;
        MaskShiftScale(desc.alphaMask, &alphaShift, &alphaScale);
    } else {
        hasAlpha = 0;
        alphaMask = 0;
        alphaScale = 1;
    }
    bitsPerPixel = (i32)desc.bitCount;
    // Layouts that report 15 bits still occupy two bytes per texel, and VidTexture::Convert picks
    // two bytes only for exactly 16.
    if (bitsPerPixel >= 9 && bitsPerPixel <= 15) bitsPerPixel = 16;
}

// Channels are expected in 0..255; nothing is masked, so a larger value would spill into the
// neighbouring channel. In a 5-6-5 layout with red on top, red 255 becomes 255 / 8 = 31, shifted
// by 11 to 0xF800.
u32 VidTexFormat::Convert(i32 r, i32 g, i32 b, i32 a) const {
    u32 p = (u32)(r / redScale) << redShift | (u32)(g / greenScale) << greenShift | (u32)(b / blueScale) << blueShift;
    if (hasAlpha) p |= (u32)(a / alphaScale) << alphaShift;
    return p;
}

VidTexFormat::~VidTexFormat() {
    if (ddPalette) PLAT_DDPaletteRelease(ddPalette);
}

// The format's palette copy as display palette entries.
static void Entries(const u8* palette1024, PlatPaletteEntry* out) {
    for (i32 i = 0; i < 256; i++)
        out[i] = PlatPaletteEntry{palette1024[i * 4], palette1024[i * 4 + 1], palette1024[i * 4 + 2], 0};
}

// May be called again, as the display palette of the earlier call is released first. Without
// palette768 the palette copy keeps what it held.
void VidTexFormat::Init(i32 format, const PlatPixelFormat& pf, const u8* palette768, u8 transp, PlatDD* dd) {
    if (ddPalette) PLAT_DDPaletteRelease(ddPalette);
    ddPalette = nullptr;
    deviceFormat = format;
    transparent = transp;
    desc = pf;
    if (palette768) {
        hasPaletteCopy = 1;
        for (i32 i = 0; i < 256; i++) {
            palette[i * 4] = palette768[i * 3];
            palette[i * 4 + 1] = palette768[i * 3 + 1];
            palette[i * 4 + 2] = palette768[i * 3 + 2];
            palette[i * 4 + 3] = 0;
        }
    }
    if (!(pf.flags & PDDPF_PALETTEINDEXED8)) {
        paletted = 0;
        AnalyzeMasks();
        // Alpha already hides transparent texels, so a key is used only without it.
        // LoadTransparent writes index 0 through the same Convert, which makes the texel equal
        // this key bit for bit: colour 0, 255, 8 is 0x07E1 in a 5-6-5 layout with red on top.
        colorKeyEnabled = transparent && !hasAlpha;
        colorKey = colorKeyEnabled ? Convert(VID_KEY_R, VID_KEY_G, VID_KEY_B, 0) : 0;
        return;
    }
    paletted = 1;
    if (transparent) {
        // Only index 0 is black, so black in a picture never turns transparent.
        palette[0] = palette[1] = palette[2] = 0;
        for (i32 i = 1; i < 256; i++)
            if (!palette[i * 4] && !palette[i * 4 + 1] && !palette[i * 4 + 2])
                palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = 1;
    }
    if (dd) {
        PlatPaletteEntry entries[256];
        Entries(palette, entries);
        i32 r = PLAT_DDCreatePalette(dd, 0x4C, entries, &ddPalette);
        if (r != PDD_OK) {
            VD_DebugPrint(VidDDErrorText(r));
            ddPalette = nullptr;
        }
    }
    bitsPerPixel = 8;
    // Texels of this format are indices, so the key is index 0 itself and not a converted colour.
    colorKey = 0;
    colorKeyEnabled = transparent;
    hasAlpha = 0;
}

// The entries change inside the existing palette object, because textures and slots were given
// that object; a new one would leave them on the old colours. For direct-colour formats only later
// loads that pass no palette of their own see the change.
void VidTexFormat::SetPalette(const u8* palette768) {
    if (!palette768) return;
    for (i32 i = 0; i < 256; i++) {
        palette[i * 4] = palette768[i * 3];
        palette[i * 4 + 1] = palette768[i * 3 + 1];
        palette[i * 4 + 2] = palette768[i * 3 + 2];
        palette[i * 4 + 3] = 0;
    }
    if (paletted && ddPalette) {
        PlatPaletteEntry entries[256];
        Entries(palette, entries);
        PLAT_DDPaletteSetEntries(ddPalette, 0, 256, entries);
    }
}

// Height comes before width here, while PLAT_D3DCreateTexture takes width first. An earlier
// surface is released, so one object can be loaded again.
void VidTexture::CreateSurface(PlatD3DDevice* device, const VidTexFormat& format, i32 h, i32 w) {
    Release();
    colorKeyed = 0;
    transparent = format.transparent;
    hasAlpha = (u8)format.hasAlpha;
    height = h;
    width = w;
    // The copy lives in system memory: only the slots it is loaded into take texture memory.
    i32 r = PLAT_D3DCreateTexture(device, w, h, format.deviceFormat, &surface, false);
    if (r != PDD_OK) {
        VD_DebugPrint(VidDDErrorText(r));
        surface = nullptr;
        return;
    }
    if (format.colorKeyEnabled) SetColorKey(format.colorKey);
}

// The key takes effect only on a transparent texture without alpha. It is remembered in colorKey
// and colorKeyed because VidTextureSlot::Load has to set it again on the slot.
void VidTexture::SetColorKey(u32 key) {
    colorKeyed = 0;
    if (!surface || !transparent || hasAlpha) return;
    colorKeyed = 1;
    colorKey = key;
    PLAT_D3DTextureSetColorKey(surface, key);
}

void VidTexture::PaletteChanged() {
    if (paletted && surface) PLAT_D3DTexturePaletteChanged(surface, 0, 256);
}

// Stores one texel of 4, 2 or 1 bytes.
static void Store(u8* row, i32 x, i32 bytes, u32 texel) {
    if (bytes == 4) {
        memcpy(row + (size_t)x * 4, &texel, 4);
    } else if (bytes == 2) {
        u16 v = (u16)texel;
        memcpy(row + (size_t)x * 2, &v, 2);
    } else {
        row[x] = (u8)texel;
    }
}

// Fills a new surface one texel at a time. The texel callback receives a linear source index, row
// times srcWidth plus column, and returns the value in the device's layout; resample and transpose
// only decide which source texel each target position reads.
template <typename Texel>
u32 VidTexture::Convert(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 w, i32 h,
                        u8 resample, u8 transpose, u8 inSlot, bool indices, Texel texel) {
    if (w <= 0 || h <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
    CreateSurface(device, format, h, w);
    if (!surface) return 0;
    // Any other depth, such as 24 bits, gives 0 and ends below without a texture.
    i32 bytes = format.bitsPerPixel == 32 ? 4 : format.bitsPerPixel == 16 ? 2 : format.bitsPerPixel == 8 ? 1 : 0;
    // A layout the device's texture does not hold cannot be drawn: no texture.
    if (!bytes || bytes != PLAT_D3DTextureBytesPerTexel(surface)) {
        Release();
        return 0;
    }
    void* mem = nullptr;
    i32 pitch = 0;
    if (PLAT_D3DTextureLock(surface, &mem, &pitch) != PDD_OK) return 0;
    // The object may have held palette indices before, and PaletteChanged relies on this flag.
    paletted = 0;
    // A palette-index format takes only indices.
    if (!format.paletted || indices)
        for (i32 y = 0; y < h; y++) {
            u8* row = (u8*)mem + (size_t)y * pitch;
            for (i32 x = 0; x < w; x++) {
                i32 sr, sc;
                if (resample && transpose) {
                    // Nearest-texel sampling that rounds down and stays inside the source because
                    // x is below w: 100 rows stretched over 128 columns read row 127 * 100 / 128 =
                    // 99 at the end. When transposed, target columns walk the source rows.
                    sr = x * srcHeight / w;
                    sc = y * srcWidth / h;
                } else if (resample) {
                    sr = y * srcHeight / h;
                    sc = x * srcWidth / w;
                } else if (transpose) {
                    // Without resampling the sizes must already match, here w with srcHeight and h
                    // with srcWidth, as nothing limits sr and sc.
                    sr = x;
                    sc = y;
                } else {
                    sr = y;
                    sc = x;
                }
                Store(row, x, bytes, texel((size_t)sr * srcWidth + sc));
            }
        }
    PLAT_D3DTextureUnlock(surface);
    if (format.paletted && indices) {
        paletted = 1;
        PLAT_D3DTextureSetPalette(surface, format.ddPalette);
    }
    handle = 0;
    // A texture meant for a slot is never drawn from directly, so it gets no handle and 0 comes
    // back even on success. Callers then have to look at surface to tell whether the load worked.
    if (!inSlot) {
        i32 r = PLAT_D3DTextureGetHandle(surface, device, &handle);
        if (r != PDD_OK) VD_DebugPrint(VidDDErrorText(r));
    }
    return handle;
}

u32 VidTexture::Load(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 w, i32 h,
                     u8 resample, u8 transpose, const u8* rgba, u8 inSlot) {
    if (!rgba) return 0;
    return Convert(device, format, srcHeight, srcWidth, w, h, resample, transpose, inSlot, false, [&](size_t s) {
        const u8* p = rgba + s * 4;
        return format.Convert(p[0], p[1], p[2], format.hasAlpha ? p[3] : 0);
    });
}

u32 VidTexture::LoadTransparent(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 w,
                                i32 h, u8 resample, u8 transpose, const u8* indices, const u8* palette768, u8 inSlot) {
    if (!indices) return 0;
    // With alpha, index 0 becomes the all-zero texel and every other index gets all alpha bits
    // set. A given palette has 3 bytes per colour and the format's copy has 4, hence the two
    // strides.
    return Convert(device, format, srcHeight, srcWidth, w, h, resample, transpose, inSlot, true, [&](size_t s) -> u32 {
        u8 i = indices[s];
        if (format.paletted) return i;
        if (i == 0 && format.transparent)
            return format.hasAlpha ? 0 : format.Convert(VID_KEY_R, VID_KEY_G, VID_KEY_B, 0);
        const u8* c = palette768 ? palette768 + i * 3 : format.palette + i * 4;
        u32 p = format.Convert(c[0], c[1], c[2], 0);
        return format.hasAlpha ? p | format.alphaMask : p;
    });
}

void VidTexture::Release() {
    PLAT_D3DTextureRelease(surface);
    surface = nullptr;
    handle = 0;
}

// Any earlier surface is released first, and 0 means that no usable slot was made.
u32 VidTextureSlot::Create(PlatD3DDevice* device, const VidTexFormat& format, u8 inVideoMemory, i32 h, i32 w) {
    Release();
    height = h;
    width = w;
    paletted = (u8)format.paletted;
    i32 r = PLAT_D3DCreateTexture(device, w, h, format.deviceFormat, &surface, inVideoMemory != 0);
    if (r != PDD_OK) {
        VD_DebugPrint(VidDDErrorText(r));
        surface = nullptr;
        return 0;
    }
    // The palette is attached once here; Load copies texels and does not attach it again.
    if (paletted) PLAT_D3DTextureSetPalette(surface, format.ddPalette);
    return GetHandle(device);
}

// Clearing the handle first keeps a stale one from being returned when there is no surface.
u32 VidTextureSlot::GetHandle(PlatD3DDevice* device) {
    handle = 0;
    if (!surface) return 0;
    i32 r = PLAT_D3DTextureGetHandle(surface, device, &handle);
    if (r != PDD_OK) VD_DebugPrint(VidDDErrorText(r));
    return handle;
}

u32 VidTextureSlot::Load(const VidTexture& texture, PlatD3DDevice* device) {
    if (!surface || !texture.surface) return 0;
    i32 r = PLAT_D3DTextureLoad(surface, texture.surface);
    if (r == PDD_ERR_SURFACELOST) {
        u8 restored = 0;
        Restore(device, &restored);
        r = PLAT_D3DTextureLoad(surface, texture.surface);
    }
    if (r != PDD_OK) VD_DebugPrint(VidDDErrorText(r));
    // The key was set on the system-memory copy, but drawing uses the slot, so the slot needs it
    // as well.
    if (texture.colorKeyed) PLAT_D3DTextureSetColorKey(surface, texture.colorKey);
    return GetHandle(device);
}

u32 VidTextureSlot::RestoreAndLoad(const VidTexture& texture, PlatD3DDevice* device, u8* restored) {
    *restored = 0;
    // A surface that is not lost returns the stored handle without asking the device again.
    if (!surface || PLAT_D3DTextureIsLost(surface) != PDD_ERR_SURFACELOST) return handle;
    *restored = 1;
    PLAT_D3DTextureRestore(surface);
    return Load(texture, device);
}

// Restoring brings back the memory and not the picture, so when *restored is set the caller has to
// load the texture again. The limit on tries keeps a surface that stays lost from looping forever.
u32 VidTextureSlot::Restore(PlatD3DDevice* device, u8* restored) {
    *restored = 0;
    if (!surface) return 0;
    for (i32 i = 0; i < 10 && PLAT_D3DTextureIsLost(surface) == PDD_ERR_SURFACELOST; i++) {
        *restored = 1;
        i32 r = PLAT_D3DTextureRestore(surface);
        if (r != PDD_OK) VD_DebugPrint(VidDDErrorText(r));
    }
    return GetHandle(device);
}

// The surface itself stays allocated, so the slot can take another texture afterwards.
u32 VidTextureSlot::RefreshHandle(PlatD3DDevice* device) {
    if (!surface) return 0;
    i32 r = PLAT_D3DTextureUnload(surface);
    if (r != PDD_OK) VD_DebugPrint(VidDDErrorText(r));
    return GetHandle(device);
}

void VidTextureSlot::PaletteChanged() {
    if (paletted && surface) PLAT_D3DTexturePaletteChanged(surface, 0, 256);
}

void VidTextureSlot::Release() {
    handle = 0;
    PLAT_D3DTextureRelease(surface);
    surface = nullptr;
}

void VidTextureSlot::ClearHandle() {
    surface = nullptr;
    handle = 0;
}

void VidDumpSurfaceDesc(FILE* stream, const PlatSurfaceDesc& d) {
    fprintf(stream, "SURF:sz %u flags %x hw%d %d\n", (unsigned)sizeof d, d.flags, d.height, d.width);
    fprintf(stream, "Format flags%x rgb %u r %x g %x b %x a %x caps %x\n", d.format.flags, d.format.bitCount,
            d.format.redMask, d.format.greenMask, d.format.blueMask, d.format.alphaMask, d.caps);
}
