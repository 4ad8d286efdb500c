// Texture pixel formats of the 3D device and the objects textures are converted into: a system-memory
// copy per texture (VidTexture) and the cache's slots it is loaded into for drawing (VidTextureSlot).
#pragma once
#include <cstdio>
#include "core/types.h"
#include "platform/plat_d3d.h"

class VidTexFormat {
public:
    VidTexFormat() = default;
    VidTexFormat(const VidTexFormat&) = delete;
    VidTexFormat& operator=(const VidTexFormat&) = delete;
    ~VidTexFormat();
    // format: the device's format index; desc: its pixel layout. A palette-index format gets a
    // display palette of its own from dd (textures of it draw black without one).
    void Init(i32 format, const PlatPixelFormat& desc, const u8* palette768, u8 transparent, PlatDD* dd = nullptr);
    // A new game palette; a palette-index format's display palette takes it too.
    void SetPalette(const u8* palette768);
    void AnalyzeMasks();
    // A colour in the format's layout (alpha only with an alpha mask).
    u32 Convert(i32 r, i32 g, i32 b, i32 a) const;

    i32 deviceFormat = 0;
    PlatPixelFormat desc = {};
    i32 hasAlpha = 0;
    u32 alphaMask = 0;
    i32 redShift = 0, redScale = 1, greenShift = 0, greenScale = 1, blueShift = 0, blueScale = 1, alphaShift = 0,
        alphaScale = 1;
    i32 bitsPerPixel = 0;
    i32 paletted = 0;
    i32 hasPaletteCopy = 0;
    u8 transparent = 0;
    u8 palette[1024] = {};
    PlatDDPalette* ddPalette = nullptr;
    u8 colorKeyEnabled = 0;
    u32 colorKey = 0;
};

// Transparent texels of a format without alpha show this colour, and it is keyed out.
constexpr i32 VID_KEY_R = 0, VID_KEY_G = 255, VID_KEY_B = 8;

class VidTexture {
public:
    VidTexture() = default;
    VidTexture(const VidTexture&) = delete;
    VidTexture& operator=(const VidTexture&) = delete;
    ~VidTexture() { Release(); }
    void CreateSurface(PlatD3DDevice* device, const VidTexFormat& format, i32 height, i32 width);
    // 4 bytes per source texel (red, green, blue, alpha).
    u32 Load(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 width, i32 height,
             u8 resample, u8 transpose, const u8* rgba, u8 inSlot);
    // 8-bit palette indices; index 0 is transparent in a transparent format.
    // A palette-index format copies the indices and draws them through the format's palette.
    u32 LoadTransparent(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 width,
                        i32 height, u8 resample, u8 transpose, const u8* indices, const u8* palette768, u8 inSlot);
    // The device reads the palette's entries again.
    void PaletteChanged();
    void SetColorKey(u32 key);
    void Release();

    u32 colorKey = 0;
    u8 colorKeyed = 0;
    u8 paletted = 0;
    i32 height = 0, width = 0;
    u8 transparent = 0, hasAlpha = 0;
    PlatD3DTexture* surface = nullptr;
    u32 handle = 0;

private:
    template <typename Texel>
    u32 Convert(PlatD3DDevice* device, const VidTexFormat& format, i32 srcHeight, i32 srcWidth, i32 width, i32 height,
                u8 resample, u8 transpose, u8 inSlot, bool indices, Texel texel);
};

class VidTextureSlot {
public:
    VidTextureSlot() = default;
    VidTextureSlot(const VidTextureSlot&) = delete;
    VidTextureSlot& operator=(const VidTextureSlot&) = delete;
    ~VidTextureSlot() { Release(); }
    u32 Create(PlatD3DDevice* device, const VidTexFormat& format, u8 inVideoMemory, i32 height, i32 width);
    // A lost slot is restored and loaded once more.
    u32 Load(const VidTexture& texture, PlatD3DDevice* device);
    // When the slot's surface is lost: *restored set, the surface restored and the texture loaded again.
    u32 RestoreAndLoad(const VidTexture& texture, PlatD3DDevice* device, u8* restored);
    // Restores a lost surface (at most 10 tries; *restored says whether it was lost) and takes its handle.
    u32 Restore(PlatD3DDevice* device, u8* restored);
    // Gives up what was loaded and takes the handle anew.
    u32 RefreshHandle(PlatD3DDevice* device);
    u32 GetHandle(PlatD3DDevice* device);
    void PaletteChanged();
    void Release();
    // Forgets the surface without releasing it, for a surface its owner has already dropped.
    void ClearHandle();

    u8 paletted = 0;
    i32 height = 0, width = 0;
    PlatD3DTexture* surface = nullptr;
    u32 handle = 0;
};

// A surface description as two debug lines.
void VidDumpSurfaceDesc(FILE* stream, const PlatSurfaceDesc& desc);
