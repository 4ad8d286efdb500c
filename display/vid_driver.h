// The video driver class: the display objects of one video mode, the software frame surfaces and
// their presentation. One instance exists at a time, owned by the flat interface (VD_ functions).
#pragma once
#include <vector>
#include "core/types.h"
#include "display/display.h"
#include "display/vid_avi.h"
#include "display/vid_exec.h"
#include "display/vid_texcache.h"
#include "display/vid_modes.h"
#include "platform/plat_display.h"

// One frame surface of a software mode: the 8-bit frame the renderer draws into and, where the
// display needs one, a system-memory surface of the display's format it is converted into.
class VidSurface {
public:
    VidSurface() = default;
    VidSurface(const VidSurface&) = delete;
    VidSurface& operator=(const VidSurface&) = delete;
    ~VidSurface();
    void Create(PlatDD* dd, PlatDDPalette* palette, const PlatPixelFormat& format, u8 windowed, u8 directFrameCopy,
                u8 withSystemFrame, i32 width, i32 height);
    u8* Lock(i32* pitch);
    void Unlock();
    void UnlockFrame();
    void SetColorKey(u32 key);
    void UploadFrame(const u16* colorTable, const u8* remapTable);

    PlatDDSurface* surface = nullptr;
    u8 locked = 0;
    u8 hasSystemFrame = 0;
    u8 remap = 0;
    u8 expandTo16 = 0;
    u8* systemFrame = nullptr;
    u8* lockedMemory = nullptr;
    i32 width = 0, height = 0;
};

enum VidFailCode : i32 {
    VFAIL_CREATE_DEFAULT = 1,
    VFAIL_CREATE_GUID = 2,
    VFAIL_QUERY_DRAW2 = 3,
    VFAIL_QUERY_3D = 4,
    VFAIL_COOP_FULLSCREEN = 6,
    VFAIL_SETDISPLAYMODE = 7,
    VFAIL_COOP_WINDOW = 8,
    VFAIL_CREATE_PRIMARY = 9,
    VFAIL_GET_BACKBUFFER = 10,
    VFAIL_CREATE_BACKBUFFER = 11,
    VFAIL_CREATE_CLIPPER = 12,
    VFAIL_CLIPPER_WINDOW = 13,
    VFAIL_SET_CLIPPER = 14,
    VFAIL_PRIMARY_DESC = 15,
    VFAIL_PALETTE_BACK = 16,
    VFAIL_PALETTE_PRIMARY = 17,
    VFAIL_D3D_ZBUFFER_CREATE = 18,
    VFAIL_D3D_ZBUFFER_ATTACH = 19,
    VFAIL_D3D_NOGUID = 20,
    VFAIL_D3D_DEVICE = 21,
    VFAIL_D3D_VIEWPORT_CREATE = 24,
    VFAIL_D3D_VIEWPORT_ADD = 25,
    VFAIL_D3D_VIEWPORT_SET = 26,
    VFAIL_D3D_MATERIAL_CREATE = 31,
    VFAIL_D3D_STATES_CREATE = 33,
    VFAIL_D3D_STATES_LOCK = 34,
    VFAIL_D3D_STATES_UNLOCK = 35,
    VFAIL_D3D_STATES_BEGIN = 36,
    VFAIL_D3D_STATES_EXECUTE = 37,
    VFAIL_D3D_STATES_END = 38,
    VFAIL_TEXTURE_MEMORY = 50,
    VFAIL_CLEAR_BACK = 51,
    VFAIL_CLEAR_FLIP = 52,
    VFAIL_CLEAR_PRIMARY = 53,
};

// The 19 operations the renderer and the 2D layer reach through the flat interface.
class VidDriverBase {
public:
    virtual ~VidDriverBase() = default;
    virtual u32 ColorToPixel(f32 r, f32 g, f32 b) = 0;
    virtual void SetBackgroundColor(f32 r, f32 g, f32 b) = 0;
    virtual void BeginScene(u8 clear) = 0;
    virtual void EndScene(u8 present) = 0;
    virtual void DrawTriangle(const VidTLVertex* a, const VidTLVertex* b, const VidTLVertex* c, i32 blend,
                              i32 texture) = 0;
    virtual void DrawTriangleArray(const VidTLVertex* v, i32 blend, i32 texture) = 0;
    virtual void DrawPolygon(const VidTLVertex* v, i32 count, i32 blend, i32 texture) = 0;
    virtual f32 Width() = 0;
    virtual f32 Height() = 0;
    virtual u32 CreateTexture(i32 width, i32 height, i32 request, const u8* pixels, i32 reserved, u8 clamp1,
                              u8 clamp2) = 0;
    virtual u32 CreateRgbaTexture(i32 width, i32 height, i32 request, const u8* rgba, u8 clamp1, u8 clamp2) = 0;
    virtual void FreeTexture(u32 handle) = 0;
    virtual void FlushTextures() = 0;
    virtual i32 ResetTextureStats() = 0;
    virtual i32* CountTextureUse(i32 sizeClass, i32 format, i32 count) = 0;
    virtual void AllocateTextureCache() = 0;
    virtual void ReallocateTextureCache() = 0;
    virtual void ReleaseTextureCache() = 0;
    virtual void SetPalette(const u8* rgb) = 0;
};

class VidDriver : public VidDriverBase {
public:
    VidDriver(const VidModeList& list, i32 mode, u8 createPalette, const u8* paletteA, const u8* paletteB);
    ~VidDriver() override;
    VidDriver(const VidDriver&) = delete;
    VidDriver& operator=(const VidDriver&) = delete;

    u32 ColorToPixel(f32 r, f32 g, f32 b) override;
    void SetBackgroundColor(f32 r, f32 g, f32 b) override;
    void BeginScene(u8 clear) override;
    void EndScene(u8 present) override;
    void DrawTriangle(const VidTLVertex* a, const VidTLVertex* b, const VidTLVertex* c, i32 blend,
                      i32 texture) override;
    void DrawTriangleArray(const VidTLVertex* v, i32 blend, i32 texture) override;
    void DrawPolygon(const VidTLVertex* v, i32 count, i32 blend, i32 texture) override;
    f32 Width() override { return (f32)screenWidth; }
    f32 Height() override { return (f32)screenHeight; }
    u32 CreateTexture(i32 width, i32 height, i32 request, const u8* pixels, i32 reserved, u8 clamp1,
                      u8 clamp2) override;
    u32 CreateRgbaTexture(i32 width, i32 height, i32 request, const u8* rgba, u8 clamp1, u8 clamp2) override;
    void FreeTexture(u32 handle) override;
    void FlushTextures() override;
    i32 ResetTextureStats() override;
    i32* CountTextureUse(i32 sizeClass, i32 format, i32 count) override;
    void AllocateTextureCache() override;
    void ReallocateTextureCache() override;
    void ReleaseTextureCache() override;
    void SetPalette(const u8* rgb) override;

    u8 SetDisplayMode(u8 createPalette, const u8* palette);
    u8 SetDefaultRenderStates();
    // The ring's buffer size and vertex capacity within the device's limits.
    void SizeExecBuffers();
    void CreateExecBuffers();
    void SetRenderState(i32 blend, i32 texture);
    // Executes the current execute buffer and locks the next one of the ring.
    void FlushExecBuffer(u8 lockNext);
    // The same when the current buffer holds vertices, locking the next one.
    void FlushExecBufferIfUsed();
    u8 OpenMovie(const char* fileName);
    void StartMovie();
    void CloseMovie();
    i32 SetCooperativeLevel();
    i32 CreateFrameSurface(u8 withSystemFrame, i32 width, i32 height);
    u8* LockFrame(i32 index, i32* pitch);
    void UnlockFrame(i32 index);
    u8 ClearBuffers();
    void CloseScene();
    void Flip();
    void RestoreSurfaces();
    u32 ConvertColor(const PlatPixelFormat& format, f32 r, f32 g, f32 b, f32 a);
    bool IsDirect3D() const { return !info.device.software; }

    // Statistics.
    i32 framesEnded = 0;
    // Failure.
    u8 exclusiveModeSet = 0;
    u8 failed = 0;
    i32 failCode = 0;
    i32 freeTextureMemory = 0;
    // State.
    u8 inFrame = 0;
    u8 fullScreen = 0;
    u8 display8Bit = 0;
    u8 table16Valid = 0;
    u16 colorTable[256] = {};
    u8 remapActive = 0;
    u8 remapTable[256] = {};
    PlatPaletteEntry paletteEntries[256] = {};
    u8 paletteCopy[768] = {};
    u32 colorKeyPixel = 0;
    PlatDDPalette* ddPalette = nullptr;
    PlatPixelFormat primaryFormat = {};
    f32 viewport[4] = {};
    i32 screenWidth = 0, screenHeight = 0;
    VidModeInfo info;
    PlatDD* dd = nullptr;
    PlatDDSurface* primary = nullptr;
    PlatDDSurface* backBuffer = nullptr;
    PlatDDClipper* clipper = nullptr;
    i32 textureUse[5][15] = {};
    std::vector<VidSurface*> surfaces;
    // Direct3D.
    PlatD3DDevice* device = nullptr;
    PlatD3DZBuffer* zBuffer = nullptr;
    PlatD3DViewport* d3dViewport = nullptr;
    PlatD3DMaterial* background = nullptr;
    u32 backgroundHandle = 0;
    i32 execBufferCount = 10, execCapacity = 100, execSize = 8192;
    std::vector<VidExecBuffer*> ring;
    i32 ringIndex = 0;
    i32 currentBlend = 0;
    u8 previousClamp1 = 0, previousClamp2 = 0, currentTransposed = 0;
    i32 currentTexture = 0;
    std::vector<PlatPixelFormat> textureFormats;
    VidTextureCache textureCache;
    // Movie.
    u8 moviePaletteActive = 0;
    u8 movieThisFrame = 0;
    i32 movieTop = -1, movieBottom = -1, movieHeight = -1;
    std::vector<i32> movieColumns, movieRows;
    u16 movieColorTable[256] = {};
    AviPlayer* movie = nullptr;

private:
    void ReleaseMovieLayout();
    void InitTextureCache();
    // Draws the movie's picture into the back buffer; false when there is none to show.
    bool DrawMovie();
    u8 Fail(i32 code);
    void CreatePalette();
    void CopyToBackBuffer(VidSurface& s);
};

// The driver's virtual operations as the flat interface reaches them: the driver itself, or a
// recorder a test puts in its place.
extern VidDriverBase* vd_Slots;
const VidModeList* VD_ModeList();
VidDriver* VD_Driver();
