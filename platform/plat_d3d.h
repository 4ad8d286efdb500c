// The virtual 3D device: one hardware-class device that draws the execute-buffer stream into a
// 16-bit (5-6-5) surface of the display device with a software rasteriser of its own. It does the
// same thing every run, so frames it draws can be compared byte for byte.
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
struct PlatD3DDeviceDesc {
    uint32_t colorModel;
    uint32_t caps;
    uint32_t renderBitDepths;   // bit count 16 only
};
typedef void (*PlatD3DDeviceFn)(const PlatGuid* guid, const char* description, const char* name,
                                const PlatD3DDeviceDesc* desc, void* user);
void PLAT_D3DEnumDevices(PlatDD* dd, PlatD3DDeviceFn fn, void* user);
// Texture formats the device takes, in its order: 5-6-5, 5-5-5-1, 4-4-4-4.
typedef void (*PlatD3DFormatFn)(const PlatPixelFormat* format, void* user);
void PLAT_D3DEnumTextureFormats(PlatD3DFormatFn fn, void* user);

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
enum : uint32_t { PD3DTBLEND_MODULATE = 1, PD3DTBLEND_MODULATEALPHA = 2 };

// ---- Objects -------------------------------------------------------------------------------------
struct PlatD3DDevice;
struct PlatD3DTexture;
struct PlatD3DExecuteBuffer;

// A device drawing into a 16-bit 5-6-5 surface (usually the back buffer); it keeps its own depth buffer.
int32_t PLAT_D3DCreateDevice(PlatDD* dd, PlatDDSurface* target, PlatD3DDevice** out);
void PLAT_D3DDeviceRelease(PlatD3DDevice* dev);
// The render states back to their defaults: no texture, wrap, depth LESSEQUAL with write, no blend,
// no alpha test (GREATER 0 when enabled), no colour key, modulate.
void PLAT_D3DResetStates(PlatD3DDevice* dev);
uint32_t PLAT_D3DGetState(PlatD3DDevice* dev, uint32_t type);
// Fills the rectangle (null: all) of the target with a 5-6-5 colour and/or the depth buffer with its far value.
enum : uint32_t { PD3DCLEAR_TARGET = 1, PD3DCLEAR_ZBUFFER = 2 };
int32_t PLAT_D3DViewportClear(PlatD3DDevice* dev, const PlatRect* rect, uint32_t flags, uint16_t color);

// Texture memory: a fixed figure; each texture in video memory takes width x height x 2 bytes of it.
uint32_t PLAT_D3DFreeTextureMemory();
// Textures in one of the enumerated formats (index 0..2); sides 1 .. 1024. A system-memory texture
// (a copy that is only loaded into video-memory ones) takes none of the texture memory.
int32_t PLAT_D3DCreateTexture(PlatD3DDevice* dev, int32_t width, int32_t height, int32_t format, PlatD3DTexture** out,
                              bool inVideoMemory = true);
void PLAT_D3DTextureRelease(PlatD3DTexture* t);
int32_t PLAT_D3DTextureLock(PlatD3DTexture* t, uint16_t** memory, int32_t* pitch);
int32_t PLAT_D3DTextureUnlock(PlatD3DTexture* t);
// Texels equal to key are left out while PD3DRS_COLORKEYENABLE is on.
int32_t PLAT_D3DTextureSetColorKey(PlatD3DTexture* t, uint16_t key);
// Copies the texels and colour key of src into dest (same size and format), as TEXTURELOAD does.
int32_t PLAT_D3DTextureLoad(PlatD3DTexture* dest, PlatD3DTexture* src);
// The handle the stream names the texture by (never 0).
uint32_t PLAT_D3DTextureHandle(PlatD3DTexture* t);

int32_t PLAT_D3DCreateExecuteBuffer(PlatD3DDevice* dev, uint32_t size, PlatD3DExecuteBuffer** out);
void PLAT_D3DExecuteBufferRelease(PlatD3DExecuteBuffer* eb);
int32_t PLAT_D3DExecuteBufferLock(PlatD3DExecuteBuffer* eb, void** data, uint32_t* size);
int32_t PLAT_D3DExecuteBufferUnlock(PlatD3DExecuteBuffer* eb);
int32_t PLAT_D3DSetExecuteData(PlatD3DExecuteBuffer* eb, uint32_t vertexCount, uint32_t instructionOffset,
                               uint32_t instructionLength);
// Runs the stream: vertices at the start of the buffer, the instructions where the execute data says.
// A malformed stream stops at the faulty instruction with PDD_D3D_EXECUTE_FAILED.
int32_t PLAT_D3DExecute(PlatD3DDevice* dev, PlatD3DExecuteBuffer* eb);

// Runs a stream held in plain memory (the same checks); for the device itself and its tests.
int32_t PLAT_D3DExecuteStream(PlatD3DDevice* dev, const uint8_t* data, uint32_t size, uint32_t vertexCount,
                              uint32_t instructionOffset, uint32_t instructionLength);

// ---- Test hooks ----------------------------------------------------------------------------------
void PLAT_D3DTestSetTextureMemory(uint32_t bytes);
int32_t PLAT_D3DLiveObjects();
// Number of pixels written by the device since it was created.
uint64_t PLAT_D3DPixelsWritten(PlatD3DDevice* dev);
