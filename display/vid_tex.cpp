#include "display/vid_tex.h"
#include <cstring>
#include "display/display.h"
#include "display/vid_modes.h"

static void MaskShiftScale(u32 mask, i32* shift, i32* scale) {
    i32 s = 0;
    while (s < 32 && !(mask & (1u << s))) s++;
    *shift = s;
    u32 max = s < 32 ? mask >> s : 0;
    *scale = max ? (i32)(255 / max) : 1;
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
    if (bitsPerPixel >= 9 && bitsPerPixel <= 15) bitsPerPixel = 16;
}

u32 VidTexFormat::Convert(i32 r, i32 g, i32 b, i32 a) const {
    u32 p = (u32)(r / redScale) << redShift | (u32)(g / greenScale) << greenShift | (u32)(b / blueScale) << blueShift;
    if (hasAlpha) p |= (u32)(a / alphaScale) << alphaShift;
    return p;
}

void VidTexFormat::Init(i32 format, const PlatPixelFormat& pf, const u8* palette768, u8 transp) {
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
    bitsPerPixel = 8;
    colorKey = 0;
    colorKeyEnabled = transparent;
    hasAlpha = 0;
}

void VidTexFormat::SetPalette(const u8* palette768) {
    if (!palette768) return;
    for (i32 i = 0; i < 256; i++) {
        palette[i * 4] = palette768[i * 3];
        palette[i * 4 + 1] = palette768[i * 3 + 1];
        palette[i * 4 + 2] = palette768[i * 3 + 2];
        palette[i * 4 + 3] = 0;
    }
}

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
    if (format.colorKeyEnabled && transparent && !hasAlpha) {
        colorKeyed = 1;
        colorKey = format.colorKey;
        PLAT_D3DTextureSetColorKey(surface, (u16)colorKey);
    }
}

template <typename Texel>
u32 VidTexture::Convert(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 w, i32 h,
                        u8 resample, u8 transpose, u8 inSlot, Texel texel) {
    // The device keeps 16-bit texels only: any other layout cannot be loaded, and says so with 0.
    if (format.paletted || format.bitsPerPixel != 16 || w <= 0 || h <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
    CreateSurface(device, format, h, w);
    if (!surface) return 0;
    u16* mem = nullptr;
    i32 pitch = 0;
    if (PLAT_D3DTextureLock(surface, &mem, &pitch) != PDD_OK) return 0;
    paletted = 0;
    for (i32 y = 0; y < h; y++) {
        u16* row = (u16*)((u8*)mem + (size_t)y * pitch);
        for (i32 x = 0; x < w; x++) {
            i32 sr, sc;
            if (resample && transpose) {
                sr = x * srcHeight / w;
                sc = y * srcWidth / h;
            } else if (resample) {
                sr = y * srcHeight / h;
                sc = x * srcWidth / w;
            } else if (transpose) {
                sr = x;
                sc = y;
            } else {
                sr = y;
                sc = x;
            }
            row[x] = (u16)texel((size_t)sr * srcWidth + sc);
        }
    }
    PLAT_D3DTextureUnlock(surface);
    handle = inSlot ? 0 : PLAT_D3DTextureHandle(surface);
    return handle;
}

u32 VidTexture::Load(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 w, i32 h,
                     u8 resample, u8 transpose, const u8* rgba, u8 inSlot) {
    if (!rgba) return 0;
    return Convert(device, format, srcHeight, srcWidth, w, h, resample, transpose, inSlot, [&](size_t s) {
        const u8* p = rgba + s * 4;
        return format.Convert(p[0], p[1], p[2], format.hasAlpha ? p[3] : 0);
    });
}

u32 VidTexture::LoadTransparent(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 w,
                                i32 h, u8 resample, u8 transpose, const u8* indices, const u8* palette768, u8 inSlot) {
    if (!indices) return 0;
    return Convert(device, format, srcHeight, srcWidth, w, h, resample, transpose, inSlot, [&](size_t s) -> u32 {
        u8 i = indices[s];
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
    handle = PLAT_D3DTextureHandle(surface);
    return handle;
}

u32 VidTextureSlot::Load(const VidTexture& texture) {
    if (!surface || !texture.surface) return 0;
    i32 r = PLAT_D3DTextureLoad(surface, texture.surface);
    if (r != PDD_OK) VD_DebugPrint(VidDDErrorText(r));
    handle = PLAT_D3DTextureHandle(surface);
    return handle;
}

void VidTextureSlot::Release() {
    handle = 0;
    PLAT_D3DTextureRelease(surface);
    surface = nullptr;
}
