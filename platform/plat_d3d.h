// The virtual 3D device: one hardware-class device that draws the execute-buffer stream into a
// 16-bit (5-6-5) surface of the display device with a software rasteriser of its own, testing depth
// against a z-buffer attached to that surface. It does the same thing every run, so frames it draws
// can be compared byte for byte. Its video-memory surfaces (textures, z-buffers) are lost with the
// display's, as a card's are on a mode switch or when the window loses the screen.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/plat_display.h"

// ---- The device's description --------------------------------------------------------------------
enum : uint32_t { PD3DCOLOR_RGB = 2 };
enum : uint32_t {
    PD3DCAPS_HARDWARE = 0x1,
    PD3DCAPS_GOURAUDRGB = 0x2,
    PD3DCAPS_ALPHABLEND = 0x4,
    PD3DCAPS_ALPHATESTGREATER = 0x8,
    PD3DCAPS_COLORKEY = 0x10,
    PD3DCAPS_MODULATEALPHA = 0x20,
    PD3DCAPS_LINEARFILTER = 0x40,   // never offered
    PD3DCAPS_ZBUFFER16 = 0x80,
};
// Which of the optional limits a description carries.
enum : uint32_t { PD3DDD_MAXBUFFERSIZE = 0x1, PD3DDD_MAXVERTEXCOUNT = 0x2 };
struct PlatD3DDeviceDesc {
    uint32_t colorModel;
    uint32_t caps;
    uint32_t renderBitDepths;   // bit count 16 only
    uint32_t flags;             // PD3DDD_*
    uint32_t maxBufferSize;     // the largest execute buffer, in bytes
    uint32_t maxVertexCount;    // the most vertices one execute runs
};
typedef void (*PlatD3DDeviceFn)(const PlatGuid* guid, const char* description, const char* name,
                                const PlatD3DDeviceDesc* desc, void* user);
void PLAT_D3DEnumDevices(PlatDD* dd, PlatD3DDeviceFn fn, void* user);
// Texture formats the device takes, in its order. The device setting picks the set:
//   16 (the default): 5-6-5, 5-5-5-1, 4-4-4-4 in 2 bytes a texel;
//   8: 8-bit palette indices (1 byte, through the palette attached to the texture), then the 16-bit set;
//   32: the same three precisions in 4 bytes a texel, each channel at the top of its byte
//       (masks 0x00F80000 0x0000FC00 0x000000F8; 1-5-5-5 and 4-4-4-4 likewise), so a frame drawn
//       with them equals one drawn with the 16-bit set.
// A setting takes effect for the formats enumerated after it; textures already made keep theirs.
typedef void (*PlatD3DFormatFn)(const PlatPixelFormat* format, void* user);
void PLAT_D3DEnumTextureFormats(PlatD3DFormatFn fn, void* user);
// 8, 16 or 32; anything else is refused with false.
bool PLAT_D3DSetTextureDepth(int32_t bits);
int32_t PLAT_D3DTextureDepth();

// ---- Execute-buffer stream -----------------------------------------------------------------------
enum : uint8_t {
    PD3DOP_TRIANGLE = 3,
    PD3DOP_STATERENDER = 8,
    PD3DOP_PROCESSVERTICES = 9,
    PD3DOP_TEXTURELOAD = 10,
    PD3DOP_EXIT = 11,
};
enum : uint32_t { PD3DPROCESSVERTICES_COPY = 2 };

struct PlatD3DInstruction {
    uint8_t opcode, size;
    uint16_t count;
};
struct PlatD3DTLVertex {
    float sx, sy, sz, rhw;
    uint32_t color, specular;   // 0xAARRGGBB
    float tu, tv;
};
struct PlatD3DProcessVertices {
    uint32_t flags;
    uint16_t start, dest;
    uint32_t count, reserved;
};
struct PlatD3DTriangle {
    uint16_t v1, v2, v3, flags;
};
struct PlatD3DState {
    uint32_t type, value;
};
struct PlatD3DTextureLoad {
    uint32_t dest, src, reserved;
};
static_assert(sizeof(PlatD3DInstruction) == 4 && sizeof(PlatD3DTLVertex) == 32 && sizeof(PlatD3DProcessVertices) == 16 &&
                  sizeof(PlatD3DTriangle) == 8 && sizeof(PlatD3DState) == 8 && sizeof(PlatD3DTextureLoad) == 12,
              "the stream's items have the sizes the instruction headers give");

// Render states and their values (this layer's own numbers).
enum : uint32_t {
    PD3DRS_TEXTUREHANDLE = 1,
    PD3DRS_TEXTUREADDRESS,
    PD3DRS_ZENABLE,
    PD3DRS_ZWRITEENABLE,
    PD3DRS_ZFUNC,
    PD3DRS_BLENDENABLE,
    PD3DRS_ALPHATESTENABLE,
    PD3DRS_SRCBLEND,
    PD3DRS_DESTBLEND,
    PD3DRS_ALPHAREF,
    PD3DRS_ALPHAFUNC,
    PD3DRS_COLORKEYENABLE,
    PD3DRS_TEXTUREMAPBLEND,
    PD3DRS_CULLMODE,
    PD3DRS_WRAPU,
    PD3DRS_WRAPV,
    PD3DRS_SHADEMODE,
    PD3DRS_DITHERENABLE,
    PD3DRS_TEXTUREPERSPECTIVE,
    PD3DRS_TEXTUREMAG,
    PD3DRS_TEXTUREMIN,
    PD3DRS_COUNT
};
enum : uint32_t { PD3DTADDRESS_WRAP = 1, PD3DTADDRESS_CLAMP = 2 };
enum : uint32_t { PD3DCMP_ALWAYS = 1, PD3DCMP_LESSEQUAL = 2, PD3DCMP_GREATER = 3 };
enum : uint32_t {
    PD3DBLEND_ZERO = 1,
    PD3DBLEND_ONE,
    PD3DBLEND_SRCCOLOR,
    PD3DBLEND_INVSRCCOLOR,
    PD3DBLEND_SRCALPHA,
    PD3DBLEND_INVSRCALPHA,
};
// MODULATE: texel times vertex colour, the texel's alpha when it has one; MODULATEALPHA: alpha
// multiplied too; DECAL: the texel's colour and alpha alone; COPY: the texel as it is, unlit.
enum : uint32_t { PD3DTBLEND_MODULATE = 1, PD3DTBLEND_MODULATEALPHA = 2, PD3DTBLEND_DECAL = 3, PD3DTBLEND_COPY = 4 };
// Culling drops the triangles whose vertices run that way round on screen.
enum : uint32_t { PD3DCULL_NONE = 1, PD3DCULL_CW = 2, PD3DCULL_CCW = 3 };
// FLAT: the first vertex's colour over the whole triangle.
enum : uint32_t { PD3DSHADE_FLAT = 1, PD3DSHADE_GOURAUD = 2 };
// LINEAR: the four nearest texels weighed; MAG applies where a texel covers more than a pixel.
enum : uint32_t { PD3DFILTER_NEAREST = 1, PD3DFILTER_LINEAR = 2 };

// ---- Objects -------------------------------------------------------------------------------------
struct PlatD3DDevice;
struct PlatD3DTexture;
struct PlatD3DExecuteBuffer;
struct PlatD3DZBuffer;
struct PlatD3DViewport;
struct PlatD3DMaterial;

// A 16-bit depth surface of a target's size; attached to a target, a device made on that target
// tests and writes depth in it. Without one a device draws without a depth test.
int32_t PLAT_D3DCreateZBuffer(PlatDD* dd, int32_t width, int32_t height, bool inVideoMemory, PlatD3DZBuffer** out);
void PLAT_D3DZBufferRelease(PlatD3DZBuffer* z);
int32_t PLAT_D3DZBufferAttach(PlatD3DZBuffer* z, PlatDDSurface* target);
int32_t PLAT_D3DZBufferIsLost(PlatD3DZBuffer* z);   // PDD_OK or PDD_ERR_SURFACELOST
int32_t PLAT_D3DZBufferRestore(PlatD3DZBuffer* z);

// A device drawing into a 16-bit 5-6-5 surface (usually the back buffer) and its attached z-buffer.
int32_t PLAT_D3DCreateDevice(PlatDD* dd, PlatDDSurface* target, PlatD3DDevice** out);
void PLAT_D3DDeviceRelease(PlatD3DDevice* dev);
// The render states back to their defaults: no texture, wrap, depth LESSEQUAL with write, no blend,
// no alpha test (GREATER 0 when enabled), no colour key, modulate, no culling, no coordinate wrap,
// Gouraud, no dither, perspective-correct, nearest texel.
void PLAT_D3DResetStates(PlatD3DDevice* dev);
uint32_t PLAT_D3DGetState(PlatD3DDevice* dev, uint32_t type);
// Fills the rectangle (null: all) of the target with a 5-6-5 colour and/or the depth buffer with its far value.
enum : uint32_t { PD3DCLEAR_TARGET = 1, PD3DCLEAR_ZBUFFER = 2 };
int32_t PLAT_D3DViewportClear(PlatD3DDevice* dev, const PlatRect* rect, uint32_t flags, uint16_t color);
// A scene brackets the executes of a frame; one is open at a time.
int32_t PLAT_D3DBeginScene(PlatD3DDevice* dev);
int32_t PLAT_D3DEndScene(PlatD3DDevice* dev);

// A viewport of a device: its rectangle and the material it clears to.
struct PlatD3DViewportData {
    int32_t x, y, width, height;
    float scaleX, scaleY, maxX, maxY, minZ, maxZ;
};
int32_t PLAT_D3DCreateViewport(PlatD3DDevice* dev, PlatD3DViewport** out);
void PLAT_D3DViewportRelease(PlatD3DViewport* vp);
int32_t PLAT_D3DDeviceAddViewport(PlatD3DDevice* dev, PlatD3DViewport* vp);
// The rectangle must lie within the target; the viewport must have been added to its device.
int32_t PLAT_D3DViewportSetData(PlatD3DViewport* vp, const PlatD3DViewportData* data);
int32_t PLAT_D3DViewportSetBackground(PlatD3DViewport* vp, uint32_t materialHandle);
// Clears the viewport's rectangle (a null rect: all of it) to its background material's diffuse
// colour (black without one) and/or the depth buffer.
int32_t PLAT_D3DViewportClear(PlatD3DViewport* vp, const PlatRect* rect, uint32_t flags);
// A material: a diffuse colour, components 0 .. 1.
int32_t PLAT_D3DCreateMaterial(PlatD3DDevice* dev, PlatD3DMaterial** out);
void PLAT_D3DMaterialRelease(PlatD3DMaterial* m);
int32_t PLAT_D3DMaterialSet(PlatD3DMaterial* m, float r, float g, float b, float a);
uint32_t PLAT_D3DMaterialHandle(PlatD3DMaterial* m);

// Texture memory: a fixed figure; each texture in video memory takes its width x height x bytes a texel.
uint32_t PLAT_D3DFreeTextureMemory();
// The same as the display reports it for texture surfaces (this can fail).
int32_t PLAT_D3DGetAvailableTextureMemory(uint32_t* total, uint32_t* free);
// Textures in one of the formats enumerated last (their index); sides 1 .. 1024. A system-memory
// texture (a copy that is only loaded into video-memory ones) takes none of the texture memory.
int32_t PLAT_D3DCreateTexture(PlatD3DDevice* dev, int32_t width, int32_t height, int32_t format, PlatD3DTexture** out,
                              bool inVideoMemory = true);
void PLAT_D3DTextureRelease(PlatD3DTexture* t);
// Rows of width x 1, 2 or 4 bytes, pitch bytes apart.
int32_t PLAT_D3DTextureLock(PlatD3DTexture* t, void** memory, int32_t* pitch);
int32_t PLAT_D3DTextureUnlock(PlatD3DTexture* t);
int32_t PLAT_D3DTextureBytesPerTexel(PlatD3DTexture* t);
// Texels equal to key are left out while PD3DRS_COLORKEYENABLE or PD3DRS_BLENDENABLE is on.
int32_t PLAT_D3DTextureSetColorKey(PlatD3DTexture* t, uint32_t key);
// A palette-index texture draws its indices through the palette attached to it, as the palette's
// entries were when attached or at the last PaletteChanged; a texture without one draws black.
int32_t PLAT_D3DTextureSetPalette(PlatD3DTexture* t, PlatDDPalette* palette);
int32_t PLAT_D3DTexturePaletteChanged(PlatD3DTexture* t, int32_t start, int32_t count);
// Copies the texels, colour key and palette of src into dest (same size and format), as TEXTURELOAD
// does; a lost destination refuses with PDD_ERR_SURFACELOST.
int32_t PLAT_D3DTextureLoad(PlatD3DTexture* dest, PlatD3DTexture* src);
// Gives up what was loaded into a video-memory texture: its texels are gone until the next load.
int32_t PLAT_D3DTextureUnload(PlatD3DTexture* t);
int32_t PLAT_D3DTextureIsLost(PlatD3DTexture* t);   // PDD_OK or PDD_ERR_SURFACELOST
// A restored texture holds zeros until it is loaded again.
int32_t PLAT_D3DTextureRestore(PlatD3DTexture* t);
// The handle the stream names the texture by (never 0).
uint32_t PLAT_D3DTextureHandle(PlatD3DTexture* t);
int32_t PLAT_D3DTextureGetHandle(PlatD3DTexture* t, PlatD3DDevice* dev, uint32_t* handle);

int32_t PLAT_D3DCreateExecuteBuffer(PlatD3DDevice* dev, uint32_t size, PlatD3DExecuteBuffer** out);
void PLAT_D3DExecuteBufferRelease(PlatD3DExecuteBuffer* eb);
int32_t PLAT_D3DExecuteBufferLock(PlatD3DExecuteBuffer* eb, void** data, uint32_t* size);
int32_t PLAT_D3DExecuteBufferUnlock(PlatD3DExecuteBuffer* eb);
int32_t PLAT_D3DSetExecuteData(PlatD3DExecuteBuffer* eb, uint32_t vertexCount, uint32_t instructionOffset,
                               uint32_t instructionLength);
// Runs the stream: vertices at the start of the buffer, the instructions where the execute data says.
// A malformed stream stops at the faulty instruction with PDD_D3D_EXECUTE_FAILED. The triangles are
// set up at once and drawn later, all together (threads sharing the target's rows), at the end of the
// scene or as soon as anything would see what they draw: the target's or a texture's memory, the
// depth buffer, the count of pixels written. So the result is always as if drawn at once.
int32_t PLAT_D3DExecute(PlatD3DDevice* dev, PlatD3DExecuteBuffer* eb);

// Draws everything the devices hold back; the display calls it before it touches a surface's memory.
void PLAT_D3DFinishDrawing();
// Runs a stream held in plain memory (the same checks); for the device itself and its tests.
int32_t PLAT_D3DExecuteStream(PlatD3DDevice* dev, const uint8_t* data, uint32_t size, uint32_t vertexCount,
                              uint32_t instructionOffset, uint32_t instructionLength);

// ---- Test hooks ----------------------------------------------------------------------------------
// Operations a test can make fail, as the display's can (PLAT_DDTestFail).
enum PlatD3DOp : int32_t {
    PD3DOP_CREATEZBUFFER,
    PD3DOP_ATTACHZBUFFER,
    PD3DOP_CREATEDEVICE,
    PD3DOP_CREATEVIEWPORT,
    PD3DOP_ADDVIEWPORT,
    PD3DOP_SETVIEWPORT,
    PD3DOP_CREATEMATERIAL,
    PD3DOP_CREATEEXECUTEBUFFER,
    PD3DOP_LOCKEXECUTEBUFFER,
    PD3DOP_UNLOCKEXECUTEBUFFER,
    PD3DOP_BEGINSCENE,
    PD3DOP_EXECUTE,
    PD3DOP_ENDSCENE,
    PD3DOP_AVAILABLEMEMORY,
    PD3DOP_COUNT
};
void PLAT_D3DTestFail(PlatD3DOp op, int32_t result, int32_t skip = 0, int32_t times = 1);
// The limits the description reports and the device keeps to (0: none).
void PLAT_D3DTestSetLimits(uint32_t maxBufferSize, uint32_t maxVertexCount);
// Marks every video-memory texture and z-buffer lost (the display's own surfaces are lost by
// PLAT_DDTestLoseSurfaces, which calls this).
void PLAT_D3DTestLoseSurfaces();
// The rasteriser's vector paths draw the same pixels; the widest the CPU has is used unless a test
// or a benchmark picks another. One the CPU lacks is refused (false) and the path stays.
enum PlatD3DRaster : int32_t { PD3DRASTER_BEST, PD3DRASTER_SSE2, PD3DRASTER_AVX2, PD3DRASTER_AVX512, PD3DRASTER_COUNT };
bool PLAT_D3DTestSetRaster(PlatD3DRaster path);
PlatD3DRaster PLAT_D3DRasterPath();   // the path in use, never PD3DRASTER_BEST
// The threads that share the drawing, 1 .. 8 (1: the caller alone); 0 takes the default, one a core
// up to 8. Every count draws the same pixels.
void PLAT_D3DTestSetThreads(int32_t threads);
int32_t PLAT_D3DThreads();
// No faults, no limits, 16-bit textures, the best rasteriser path, the default threads (called by
// PLAT_DDTestReset).
void PLAT_D3DTestReset();
void PLAT_D3DTestSetTextureMemory(uint32_t bytes);
int32_t PLAT_D3DLiveObjects();
// Number of pixels written by the device since it was created.
uint64_t PLAT_D3DPixelsWritten(PlatD3DDevice* dev);
