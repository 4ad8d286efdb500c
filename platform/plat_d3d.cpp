// The virtual 3D device: its objects, the execute-buffer stream and each triangle's set-up (edges in
// 28.4 fixed point, attributes from the exact edge values), which waits in the device's queue for
// the rasteriser (plat_d3d_raster.cpp) to draw it.
#include "platform/plat_d3d.h"
#include "platform/plat_d3d_raster.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using d3d::Format;
using d3d::Tri;
using d3d::WidenDown;
using d3d::WidenRepeat;

namespace {

// 4 MiB, the value d3d_TextureMemory starts with. A 256 x 256 texture at 2 bytes a texel takes
// 131072 bytes, so 32 of them fill it.
constexpr uint32_t DEFAULT_TEXTURE_MEMORY = 4u << 20;
constexpr int32_t MAX_TEXTURES = 8192;
constexpr int32_t MAX_MATERIALS = 256;
constexpr int32_t MAX_TEXTURE_SIDE = 1024;
constexpr uint32_t MAX_VERTICES = 65536;   // u16 indices
constexpr uint32_t MAX_EXECUTE_BUFFER = 1u << 20;
// Triangles a device holds back before it draws them all: more than a frame of the sample game has.
constexpr size_t MAX_QUEUED = 8192;

// In each entry the last two arrays give the bit count and the shift of every channel in the order
// alpha, red, green, blue. A bit count of 0 marks a channel the format lacks, as alpha in the
// first entry.
const Format FORMATS16[3] = {
    {{PDDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0}, 2, {0, 5, 6, 5}, {0, 11, 5, 0}},
    {{PDDPF_RGB | PDDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}, 2, {1, 5, 5, 5}, {15, 10, 5, 0}},
    {{PDDPF_RGB | PDDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}, 2, {4, 4, 4, 4}, {12, 8, 4, 0}},
};
// The same three precisions in 32-bit texels: each channel sits in the top bits of its own byte.
// Six-bit green, for example, has the mask 0xFC00 and so the shift 10. The order matches
// FORMATS16, so an index picks the same precision in both.
const Format FORMATS32[3] = {
    {{PDDPF_RGB, 32, 0x00F80000, 0x0000FC00, 0x000000F8, 0}, 4, {0, 5, 6, 5}, {0, 19, 10, 3}},
    {{PDDPF_RGB | PDDPF_ALPHAPIXELS, 32, 0x00F80000, 0x0000F800, 0x000000F8, 0x80000000}, 4, {1, 5, 5, 5}, {31, 19, 11, 3}},
    {{PDDPF_RGB | PDDPF_ALPHAPIXELS, 32, 0x00F00000, 0x0000F000, 0x000000F0, 0xF0000000}, 4, {4, 4, 4, 4}, {28, 20, 12, 4}},
};
// The bit counts stay 0 because the texel is an index; the colours come from the texture's rgb
// table, which PLAT_D3DTexturePaletteChanged fills.
const Format FORMAT_PAL8 = {{PDDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0}, 1, {0, 0, 0, 0}, {0, 0, 0, 0}};

// One armed failure for an operation: the next skip calls still pass, then times calls return
// result. Injected counts both down.
struct Fault {
    int32_t result, skip, times;
};

}  // namespace

// A 16-bit depth buffer without row padding: its rows are width entries apart. Losing it sets a
// flag and leaves the depth values alone.
struct PlatD3DZBuffer {
    int32_t width, height;
    bool inVideoMemory, lost;
    PlatDDSurface* target;   // attached to
    std::vector<uint16_t> depth;
};

// The caller's raw bytes plus where the vertices and instructions lie in them. Vertices start at
// offset 0, and the three numbers are checked against the size when the buffer runs, not when they
// are set.
struct PlatD3DExecuteBuffer {
    PlatD3DDevice* dev;
    std::vector<uint8_t> data;
    bool locked;
    uint32_t vertexCount, instructionOffset, instructionLength;
};

// A device does not own its target or its z-buffer. Render states and vertices outlast a stream,
// so a later stream starts with the states the last one left.
struct PlatD3DDevice {
    PlatDD* dd;
    PlatDDSurface* target;
    int32_t width, height;
    PlatD3DZBuffer* zbuffer;
    std::vector<PlatD3DTLVertex> vertices;   // the processed vertices
    uint32_t states[PD3DRS_COUNT];
    uint64_t pixelsWritten;
    bool inScene;
    // The target while a stream runs.
    uint16_t* pixels;
    int32_t pitch;   // in pixels
    // What was set up and not yet drawn, in order (never more than MAX_QUEUED).
    std::vector<Tri> queue;
};

// The viewport's rectangle counts once hasData is set; until then a clear covers the whole target.
// The background is a material handle, looked up at each clear, with 0 for none.
struct PlatD3DViewport {
    PlatD3DDevice* dev;
    bool added, hasData;
    PlatD3DViewportData data;
    uint32_t background;
};

struct PlatD3DMaterial {
    PlatD3DDevice* dev;
    uint32_t handle;
    float color[4];
};

static uint32_t d3d_TextureMemory = DEFAULT_TEXTURE_MEMORY;
// Bytes of the textures in video memory alone. Create adds what TextureBytes later takes away, so
// both must use the same formula.
static uint32_t d3d_TextureMemoryUsed;
// A texture's handle is its slot number plus one, which leaves 0 free to mean no texture.
// Materials use the same scheme.
static PlatD3DTexture* d3d_Textures[MAX_TEXTURES];
static PlatD3DMaterial* d3d_Materials[MAX_MATERIALS];
static std::vector<PlatD3DZBuffer*> d3d_ZBuffers;
static std::vector<PlatD3DDevice*> d3d_Devices;
// Every create of a z-buffer, device, viewport, material, texture or execute buffer adds one and
// every release takes one off, so a leak shows as a count that does not return to its start.
static int32_t d3d_Live;
static int32_t d3d_TextureDepth = 16;
static uint32_t d3d_MaxBufferSize, d3d_MaxVertexCount;
static Fault d3d_Faults[PD3DOP_COUNT];
static PlatD3DRaster d3d_Raster;   // chosen at the first triangle
static size_t d3d_Queued;          // items the devices hold, all told
static bool d3d_LockingTarget;     // a device is taking its own target

// PD3DRASTER_BEST doubles as "not chosen yet": the first call replaces it with a concrete path,
// and later calls return that path until a test hook changes it.
static PlatD3DRaster RasterPath() {
    if (d3d_Raster == PD3DRASTER_BEST) d3d_Raster = d3d::BestRaster();
    return d3d_Raster;
}

// Draws what the device holds back. Everything that reads or changes what it draws into or from (its
// target, depth buffer, textures) or its count of pixels comes here first, so the drawing is never
// seen late.
static void Flush(PlatD3DDevice* dev) {
    if (dev->queue.empty()) return;
    // Draw returns the number of pixels to add to the running count. The queue must still be full
    // here, as its size is taken off d3d_Queued before it is cleared.
    dev->pixelsWritten += d3d::Draw(dev->queue.data(), dev->queue.size(), dev->height, RasterPath());
    d3d_Queued -= dev->queue.size();
    dev->queue.clear();
}

// The shared total lets callers with nothing waiting leave without a walk through the devices.
static void FlushAll() {
    if (!d3d_Queued) return;
    for (PlatD3DDevice* d : d3d_Devices) Flush(d);
}

// For code outside that is about to touch a surface. It does nothing while LockTarget holds its
// flag, as a device that takes its own target would otherwise empty its queue at each stream or
// clear.
void PLAT_D3DFinishDrawing() {
    if (!d3d_LockingTarget) FlushAll();
}

// Makes room before it adds, so the queue never outgrows the capacity reserved in
// PLAT_D3DCreateDevice and does not reallocate.
static void Enqueue(PlatD3DDevice* dev, const Tri& t) {
    if (dev->queue.size() >= MAX_QUEUED) Flush(dev);
    dev->queue.push_back(t);
    d3d_Queued++;
}

// Callers treat a result other than zero as the failure to return. With skip 2 and times 1, the
// first two calls pass, the third fails and the fourth passes again. The call sits after the
// argument checks in most callers, so a bad argument there does not use up a fault.
static int32_t Injected(PlatD3DOp op) {
    Fault& f = d3d_Faults[op];
    if (f.times <= 0) return PDD_OK;
    if (f.skip > 0) {
        f.skip--;
        return PDD_OK;
    }
    f.times--;
    return f.result;
}

// The formats of the current setting, in enumeration order.
static int32_t CurrentFormats(const Format* out[4]) {
    // At a depth of 8 the palette format comes first and the three 16-bit formats follow, four in
    // all, which is the most the caller's array must hold. Format index 0 therefore means palette
    // at depth 8 but 5-6-5 at depth 16.
    int32_t n = 0;
    if (d3d_TextureDepth == 8) out[n++] = &FORMAT_PAL8;
    const Format* set = d3d_TextureDepth == 32 ? FORMATS32 : FORMATS16;
    for (int32_t i = 0; i < 3; i++) out[n++] = &set[i];
    return n;
}

// ---- Description ---------------------------------------------------------------------------------
void PLAT_D3DEnumDevices(PlatDD* dd, PlatD3DDeviceFn fn, void* user) {
    if (!dd || !fn) return;
    static const PlatGuid guid = {{'c', 'v', '-', 'r', 'a', 's', 't', 'e', 'r', 0, 0, 0, 0, 0, 0, 1}};
    // The description lives on the stack, so the callback has to copy what it wants to keep.
    PlatD3DDeviceDesc desc = {PD3DCOLOR_RGB,
                              PD3DCAPS_HARDWARE | PD3DCAPS_GOURAUDRGB | PD3DCAPS_ALPHABLEND | PD3DCAPS_ALPHATESTGREATER |
                                  PD3DCAPS_COLORKEY | PD3DCAPS_MODULATEALPHA | PD3DCAPS_ZBUFFER16,
                              16, 0, d3d_MaxBufferSize, d3d_MaxVertexCount};
    // A limit of 0 means none is set, and then the flag that announces the field stays off.
    if (d3d_MaxBufferSize) desc.flags |= PD3DDD_MAXBUFFERSIZE;
    if (d3d_MaxVertexCount) desc.flags |= PD3DDD_MAXVERTEXCOUNT;
    fn(&guid, "Virtual raster device", "Raster", &desc, user);
}

void PLAT_D3DEnumTextureFormats(PlatD3DFormatFn fn, void* user) {
    if (!fn) return;
    const Format* list[4];
    int32_t n = CurrentFormats(list);
    for (int32_t i = 0; i < n; i++) fn(&list[i]->pf, user);
}

// Changes which formats are listed and what a format index means from now on. Textures already
// made keep their own copy of their format.
bool PLAT_D3DSetTextureDepth(int32_t bits) {
    if (bits != 8 && bits != 16 && bits != 32) return false;
    d3d_TextureDepth = bits;
    return true;
}

int32_t PLAT_D3DTextureDepth() { return d3d_TextureDepth; }

// ---- Z-buffers -----------------------------------------------------------------------------------
int32_t PLAT_D3DCreateZBuffer(PlatDD* dd, int32_t width, int32_t height, bool inVideoMemory, PlatD3DZBuffer** out) {
    if (!out) return PDD_ERR_INVALIDPARAMS;
    *out = nullptr;
    // With both sides held to 4096 the buffer has at most 16777216 entries, 32 MiB.
    if (!dd || width < 1 || height < 1 || width > 4096 || height > 4096) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PD3DOP_CREATEZBUFFER)) return r;
    auto* z = new PlatD3DZBuffer{};
    z->width = width;
    z->height = height;
    z->inVideoMemory = inVideoMemory;
    // 0xFFFF is the farthest depth, so a new buffer lets anything pass a less-or-equal test.
    z->depth.assign((size_t)width * height, 0xFFFF);
    d3d_ZBuffers.push_back(z);
    d3d_Live++;
    *out = z;
    return PDD_OK;
}

void PLAT_D3DZBufferRelease(PlatD3DZBuffer* z) {
    if (!z) return;
    // Queued items hold raw pointers into the depth array, so they must be drawn before it is
    // freed. Devices that used the buffer then go on without depth.
    FlushAll();
    for (PlatD3DDevice* d : d3d_Devices)
        if (d->zbuffer == z) d->zbuffer = nullptr;
    d3d_ZBuffers.erase(std::find(d3d_ZBuffers.begin(), d3d_ZBuffers.end(), z));
    delete z;
    d3d_Live--;
}

// Links the buffer to a surface, not to a device. A device looks for its z-buffer once, in
// PLAT_D3DCreateDevice, so the attachment has to come before the device is made.
int32_t PLAT_D3DZBufferAttach(PlatD3DZBuffer* z, PlatDDSurface* target) {
    if (!z || !target) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PD3DOP_ATTACHZBUFFER)) return r;
    FlushAll();
    PlatSurfaceDesc desc;
    // The sizes must be equal because drawing uses the device's width as the row length of the
    // depth array.
    if (PLAT_DDSurfaceGetDesc(target, &desc) != PDD_OK || desc.width != z->width || desc.height != z->height)
        return PDD_ERR_INVALIDPARAMS;
    for (PlatD3DZBuffer* other : d3d_ZBuffers)
        if (other->target == target) other->target = nullptr;   // one z-buffer a surface
    z->target = target;
    return PDD_OK;
}

int32_t PLAT_D3DZBufferIsLost(PlatD3DZBuffer* z) {
    if (!z) return PDD_ERR_INVALIDPARAMS;
    return z->lost ? PDD_ERR_SURFACELOST : PDD_OK;
}

// Clears the flag and nothing else; the depth values are whatever they were, so a caller that
// needs a known depth clears it.
int32_t PLAT_D3DZBufferRestore(PlatD3DZBuffer* z) {
    if (!z) return PDD_ERR_INVALIDPARAMS;
    z->lost = false;
    return PDD_OK;
}

// ---- Device --------------------------------------------------------------------------------------
int32_t PLAT_D3DCreateDevice(PlatDD* dd, PlatDDSurface* target, PlatD3DDevice** out) {
    if (!out) return PDD_ERR_INVALIDPARAMS;
    *out = nullptr;
    if (!dd || !target) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PD3DOP_CREATEDEVICE)) return r;
    PlatSurfaceDesc desc;
    if (PLAT_DDSurfaceGetDesc(target, &desc) != PDD_OK) return PDD_ERR_INVALIDPARAMS;
    // The target is written as 16-bit 5-6-5 pixels, and the background colour in
    // PLAT_D3DViewportClear is packed that way too.
    if (desc.format.bitCount != 16 || desc.format.redMask != 0xF800 || desc.format.greenMask != 0x07E0)
        return PDD_ERR_INVALIDPIXELFORMAT;
    auto* dev = new PlatD3DDevice{};
    dev->dd = dd;
    dev->target = target;
    dev->width = desc.width;
    dev->height = desc.height;
    // At most one buffer can match, as attaching removes the surface from any other.
    for (PlatD3DZBuffer* z : d3d_ZBuffers)
        if (z->target == target) dev->zbuffer = z;
    // Full size from the start: any u16 index in a triangle lies inside the array, and a stream
    // need not grow it.
    dev->vertices.resize(MAX_VERTICES);
    dev->queue.reserve(MAX_QUEUED);
    PLAT_D3DResetStates(dev);
    d3d_Devices.push_back(dev);
    d3d_Live++;
    *out = dev;
    return PDD_OK;
}

void PLAT_D3DDeviceRelease(PlatD3DDevice* dev) {
    if (!dev) return;
    // The queued triangles go to the target before the device disappears, and the global count
    // loses them with it.
    Flush(dev);
    d3d_Devices.erase(std::find(d3d_Devices.begin(), d3d_Devices.end(), dev));
    delete dev;
    d3d_Live--;
}

// Everything not named below becomes 0, that is off: blending, alpha test, colour key, dithering,
// texture wrap and the texture handle. A new device gets its states here.
void PLAT_D3DResetStates(PlatD3DDevice* dev) {
    if (!dev) return;
    uint32_t* s = dev->states;
    std::memset(s, 0, sizeof dev->states);
    s[PD3DRS_TEXTUREADDRESS] = PD3DTADDRESS_WRAP;
    s[PD3DRS_ZENABLE] = 1;
    s[PD3DRS_ZWRITEENABLE] = 1;
    s[PD3DRS_ZFUNC] = PD3DCMP_LESSEQUAL;
    s[PD3DRS_SRCBLEND] = PD3DBLEND_ONE;
    s[PD3DRS_DESTBLEND] = PD3DBLEND_ZERO;
    s[PD3DRS_ALPHAFUNC] = PD3DCMP_GREATER;
    s[PD3DRS_TEXTUREMAPBLEND] = PD3DTBLEND_MODULATE;
    s[PD3DRS_CULLMODE] = PD3DCULL_NONE;
    s[PD3DRS_SHADEMODE] = PD3DSHADE_GOURAUD;
    s[PD3DRS_TEXTUREPERSPECTIVE] = 1;
    s[PD3DRS_TEXTUREMAG] = PD3DFILTER_NEAREST;
    s[PD3DRS_TEXTUREMIN] = PD3DFILTER_NEAREST;
}

// A null device or an unknown state reads as 0, the same value as a state that is switched off.
uint32_t PLAT_D3DGetState(PlatD3DDevice* dev, uint32_t type) {
    return dev && type < PD3DRS_COUNT ? dev->states[type] : 0;
}

// The count grows as triangles are drawn, not as they are queued, so the queue has to be emptied
// before the number is true.
uint64_t PLAT_D3DPixelsWritten(PlatD3DDevice* dev) {
    if (!dev) return 0;
    Flush(dev);
    return dev->pixelsWritten;
}

// The device's own queue keeps waiting while it takes its target; another device's is drawn first.
static bool LockTarget(PlatD3DDevice* dev) {
    // Another device may share this target, and its older triangles must land before anything this
    // one queues later.
    for (PlatD3DDevice* d : d3d_Devices)
        if (d != dev) Flush(d);
    void* mem = nullptr;
    int32_t pitch = 0;
    // Raised around the lock alone, so that a call of PLAT_D3DFinishDrawing made during it leaves
    // this device's queue waiting.
    d3d_LockingTarget = true;
    const int32_t r = PLAT_DDSurfaceLock(dev->target, PDDLOCK_WAIT, &mem, &pitch);
    d3d_LockingTarget = false;
    if (r != PDD_OK || !mem) return false;
    dev->pixels = (uint16_t*)mem;
    // The lock gives the pitch in bytes and a pixel has two: a pitch of 1280 becomes 640.
    dev->pitch = pitch / 2;
    return true;
}

// Queued items have copied the pixel pointer and the pitch by now and use them after the unlock.
// This is why whoever touches or frees the surface must have the queues drawn first.
static void UnlockTarget(PlatD3DDevice* dev) {
    PLAT_DDSurfaceUnlock(dev->target);
    dev->pixels = nullptr;
}

int32_t PLAT_D3DViewportClear(PlatD3DDevice* dev, const PlatRect* rect, uint32_t flags, uint16_t color) {
    if (!dev) return PDD_ERR_INVALIDPARAMS;
    PlatRect r = rect ? *rect : PlatRect{0, 0, dev->width, dev->height};
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > dev->width) r.right = dev->width;
    if (r.bottom > dev->height) r.bottom = dev->height;
    // An empty rectangle, also one that lies wholly outside the target, is a success with nothing
    // to do.
    if (r.left >= r.right || r.top >= r.bottom) return PDD_OK;
    // Drawn in its turn among the triangles.
    Tri t{};
    t.kind = d3d::ITEM_CLEAR;
    // The item's bounds include their last pixel: a clear of 0 to 640 becomes x0 = 0 and x1 = 639.
    t.x0 = r.left, t.x1 = r.right - 1, t.y0 = r.top, t.y1 = r.bottom - 1;
    if (flags & PD3DCLEAR_TARGET) {
        // The lock is needed to learn the address and the pitch; the fill itself happens when the
        // queue is drawn. If it fails, the depth is not cleared either.
        if (!LockTarget(dev)) return PDD_ERR_SURFACELOST;
        t.pixels = dev->pixels;
        t.pitch = dev->pitch;
        t.fill = color;
        t.fillTarget = true;
        UnlockTarget(dev);
    }
    // Asking for a depth clear without a z-buffer is no error; that part is left out.
    if ((flags & PD3DCLEAR_ZBUFFER) && dev->zbuffer) {
        t.depth = dev->zbuffer->depth.data();
        t.depthPitch = dev->width;
        t.fillDepth = true;
    }
    if (t.fillTarget || t.fillDepth) Enqueue(dev, t);
    return PDD_OK;
}

int32_t PLAT_D3DBeginScene(PlatD3DDevice* dev) {
    if (!dev) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PD3DOP_BEGINSCENE)) return r;
    if (dev->inScene) return PDD_D3D_SCENE_IN_SCENE;
    dev->inScene = true;
    return PDD_OK;
}

int32_t PLAT_D3DEndScene(PlatD3DDevice* dev) {
    if (!dev) return PDD_ERR_INVALIDPARAMS;
    // An injected failure leaves the scene open and the queue waiting, so the call can be
    // repeated.
    if (int32_t r = Injected(PD3DOP_ENDSCENE)) return r;
    if (!dev->inScene) return PDD_D3D_SCENE_NOT_IN_SCENE;
    dev->inScene = false;
    // A finished scene is on the target when this returns, without a wait for somebody to read it.
    Flush(dev);
    return PDD_OK;
}

// ---- Viewports and materials ---------------------------------------------------------------------
int32_t PLAT_D3DCreateViewport(PlatD3DDevice* dev, PlatD3DViewport** out) {
    if (!out) return PDD_ERR_INVALIDPARAMS;
    *out = nullptr;
    if (!dev) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PD3DOP_CREATEVIEWPORT)) return r;
    *out = new PlatD3DViewport{dev, false, false, {}, 0};
    d3d_Live++;
    return PDD_OK;
}

void PLAT_D3DViewportRelease(PlatD3DViewport* vp) {
    if (!vp) return;
    delete vp;
    d3d_Live--;
}

int32_t PLAT_D3DDeviceAddViewport(PlatD3DDevice* dev, PlatD3DViewport* vp) {
    // A viewport belongs to the device it was created for and can't be added to another.
    if (!dev || !vp || vp->dev != dev) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PD3DOP_ADDVIEWPORT)) return r;
    vp->added = true;
    return PDD_OK;
}

// Works after PLAT_D3DDeviceAddViewport alone. A rejected rectangle leaves the earlier one in
// force.
int32_t PLAT_D3DViewportSetData(PlatD3DViewport* vp, const PlatD3DViewportData* data) {
    if (!vp || !data) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PD3DOP_SETVIEWPORT)) return r;
    if (!vp->added) return PDD_D3D_SETVIEWPORTDATA_FAILED;
    const PlatD3DViewportData& d = *data;
    // Comparing the width with what remains to the right of x avoids the sum x + width, which
    // could overflow. On a target 640 wide with x = 600, a width of 40 passes and 41 fails.
    if (d.x < 0 || d.y < 0 || d.width < 1 || d.height < 1 || d.width > vp->dev->width - d.x ||
        d.height > vp->dev->height - d.y)
        return PDD_D3D_SETVIEWPORTDATA_FAILED;
    vp->data = d;
    vp->hasData = true;
    return PDD_OK;
}

// Handles run from 1 to MAX_MATERIALS. 0, a larger number and a free slot all give null.
static PlatD3DMaterial* MaterialOf(uint32_t handle) {
    return handle >= 1 && handle <= (uint32_t)MAX_MATERIALS ? d3d_Materials[handle - 1] : nullptr;
}

int32_t PLAT_D3DViewportSetBackground(PlatD3DViewport* vp, uint32_t materialHandle) {
    if (!vp || !MaterialOf(materialHandle)) return PDD_ERR_INVALIDPARAMS;
    vp->background = materialHandle;
    return PDD_OK;
}

// A colour channel of 0 .. 1 to 0 .. 255, rounded to the nearest.
static int32_t Channel255(float v) {
    if (!(v > 0)) return 0;   // also NaN
    if (v >= 1) return 255;
    // lrint follows the current rounding mode, by default to the nearest with ties to even: 0.5
    // gives 127.5 and so 128.
    return (int32_t)std::lrint(v * 255.0f);
}

int32_t PLAT_D3DViewportClear(PlatD3DViewport* vp, const PlatRect* rect, uint32_t flags) {
    if (!vp) return PDD_ERR_INVALIDPARAMS;
    // The caller's rectangle is in target coordinates and is cut to the viewport, not moved by its
    // origin. If nothing is left, the device's clear returns success.
    PlatRect r = vp->hasData ? PlatRect{vp->data.x, vp->data.y, vp->data.x + vp->data.width, vp->data.y + vp->data.height}
                             : PlatRect{0, 0, vp->dev->width, vp->dev->height};
    if (rect) {
        r.left = std::max(r.left, rect->left);
        r.top = std::max(r.top, rect->top);
        r.right = std::min(r.right, rect->right);
        r.bottom = std::min(r.bottom, rect->bottom);
    }
    uint16_t color = 0;
    // Without a background, or when its material has been released, the colour stays 0, black. A
    // grey of 0.5 gives 128 in each channel, then 16, 32 and 16 after the shifts, packed as
    // 0x8410. The material's alpha plays no part.
    if (const PlatD3DMaterial* m = MaterialOf(vp->background))
        color = (uint16_t)((Channel255(m->color[0]) >> 3) << 11 | (Channel255(m->color[1]) >> 2) << 5 |
                           Channel255(m->color[2]) >> 3);
    return PLAT_D3DViewportClear(vp->dev, &r, flags, color);
}

int32_t PLAT_D3DCreateMaterial(PlatD3DDevice* dev, PlatD3DMaterial** out) {
    if (!out) return PDD_ERR_INVALIDPARAMS;
    *out = nullptr;
    if (!dev) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PD3DOP_CREATEMATERIAL)) return r;
    // The lowest free slot is taken, so a handle comes back into use after its material is
    // released.
    int32_t slot = 0;
    while (slot < MAX_MATERIALS && d3d_Materials[slot]) slot++;
    if (slot == MAX_MATERIALS) return PDD_D3D_MATERIAL_CREATE_FAILED;
    auto* m = new PlatD3DMaterial{dev, (uint32_t)slot + 1, {0, 0, 0, 0}};
    d3d_Materials[slot] = m;
    d3d_Live++;
    *out = m;
    return PDD_OK;
}

void PLAT_D3DMaterialRelease(PlatD3DMaterial* m) {
    if (!m) return;
    // Clearing the slot first makes the handle read as no material, so a viewport that still names
    // it clears to black.
    d3d_Materials[m->handle - 1] = nullptr;
    delete m;
    d3d_Live--;
}

int32_t PLAT_D3DMaterialSet(PlatD3DMaterial* m, float r, float g, float b, float a) {
    if (!m) return PDD_ERR_INVALIDPARAMS;
    m->color[0] = r;
    m->color[1] = g;
    m->color[2] = b;
    m->color[3] = a;
    return PDD_OK;
}

uint32_t PLAT_D3DMaterialHandle(PlatD3DMaterial* m) { return m ? m->handle : 0; }

// ---- Textures ------------------------------------------------------------------------------------
uint32_t PLAT_D3DFreeTextureMemory() {
    // A test may set the size below what is already in use; the answer is then 0, not a wrapped
    // huge number.
    return d3d_TextureMemoryUsed >= d3d_TextureMemory ? 0 : d3d_TextureMemory - d3d_TextureMemoryUsed;
}

int32_t PLAT_D3DGetAvailableTextureMemory(uint32_t* total, uint32_t* free) {
    if (int32_t r = Injected(PD3DOP_AVAILABLEMEMORY)) return r;
    if (total) *total = d3d_TextureMemory;
    if (free) *free = PLAT_D3DFreeTextureMemory();
    return PDD_OK;
}

void PLAT_D3DTestSetTextureMemory(uint32_t bytes) { d3d_TextureMemory = bytes; }

int32_t PLAT_D3DLiveObjects() { return d3d_Live; }

// Textures outside video memory cost nothing. The spare bytes behind the texels are not counted.
static uint32_t TextureBytes(const PlatD3DTexture* t) {
    return t->inVideoMemory ? (uint32_t)t->width * t->height * t->format.bytes : 0;
}

int32_t PLAT_D3DCreateTexture(PlatD3DDevice* dev, int32_t width, int32_t height, int32_t format, PlatD3DTexture** out,
                              bool inVideoMemory) {
    if (!out) return PDD_ERR_INVALIDPARAMS;
    *out = nullptr;
    const Format* list[4];
    // The index is checked against the formats of the present depth setting, so it must come from
    // an enumeration made under that same setting.
    int32_t formats = CurrentFormats(list);
    if (!dev || width < 1 || height < 1 || width > MAX_TEXTURE_SIDE || height > MAX_TEXTURE_SIDE || format < 0 ||
        format >= formats)
        return PDD_ERR_INVALIDPARAMS;
    // No overflow: the largest texture has 1024 x 1024 texels of 4 bytes, 4194304 bytes.
    uint32_t bytes = inVideoMemory ? (uint32_t)width * height * list[format]->bytes : 0;
    if (bytes > PLAT_D3DFreeTextureMemory()) return PDD_ERR_OUTOFMEMORY;
    // The lowest free slot becomes the handle. A device's texture state holds just the number, so
    // after a release the same number can name a new texture.
    int32_t slot = 0;
    while (slot < MAX_TEXTURES && d3d_Textures[slot]) slot++;
    if (slot == MAX_TEXTURES) return PDD_ERR_OUTOFMEMORY;
    auto* t = new PlatD3DTexture{};
    t->dev = dev;
    t->width = width;
    t->height = height;
    t->format = *list[format];
    t->inVideoMemory = inVideoMemory;
    t->handle = (uint32_t)slot + 1;
    // Past the last texel, room for the rasteriser's four-byte reads.
    t->texels.assign((size_t)width * height * t->format.bytes + 4, 0);
    d3d_Textures[slot] = t;
    d3d_TextureMemoryUsed += bytes;
    d3d_Live++;
    *out = t;
    return PDD_OK;
}

void PLAT_D3DTextureRelease(PlatD3DTexture* t) {
    if (!t) return;
    // Queued triangles point at the texture and read its texels when they are drawn, so this has
    // to come before the delete.
    FlushAll();
    d3d_Textures[t->handle - 1] = nullptr;
    // The size is worked out from the texture, so it must be taken off before the object is gone.
    d3d_TextureMemoryUsed -= TextureBytes(t);
    delete t;
    d3d_Live--;
}

// Rows follow one another without padding. While the lock lasts, triangles that name this texture
// are set up without one.
int32_t PLAT_D3DTextureLock(PlatD3DTexture* t, void** memory, int32_t* pitch) {
    if (!t || !memory || !pitch) return PDD_ERR_INVALIDPARAMS;
    if (t->lost) return PDD_ERR_SURFACELOST;
    if (t->locked) return PDD_D3D_TEXTURELOCKED;
    FlushAll();   // the caller may change the texels
    t->locked = true;
    *memory = t->texels.data();
    *pitch = t->width * t->format.bytes;
    return PDD_OK;
}

int32_t PLAT_D3DTextureUnlock(PlatD3DTexture* t) {
    if (!t) return PDD_ERR_INVALIDPARAMS;
    if (!t->locked) return PDD_D3D_TEXTURE_NOT_LOCKED;
    t->locked = false;
    return PDD_OK;
}

int32_t PLAT_D3DTextureBytesPerTexel(PlatD3DTexture* t) { return t ? t->format.bytes : 0; }

int32_t PLAT_D3DTextureSetColorKey(PlatD3DTexture* t, uint32_t key) {
    if (!t) return PDD_ERR_INVALIDPARAMS;
    // A queued triangle notes that a key is in use but finds its value through the texture, so
    // triangles set up before this call must be drawn with the old key.
    FlushAll();
    t->hasKey = true;
    t->key = key;
    return PDD_OK;
}

// The texture keeps its own copy of the palette's colours, so a change in the palette shows once
// this is called for the range that changed.
int32_t PLAT_D3DTexturePaletteChanged(PlatD3DTexture* t, int32_t start, int32_t count) {
    // Written as a subtraction so that start + count can't overflow. A start of 256 with a count
    // of 0 is allowed and copies nothing.
    if (!t || start < 0 || count < 0 || start > 256 - count) return PDD_ERR_INVALIDPARAMS;
    if (!t->palette) return PDD_OK;
    FlushAll();
    PlatPaletteEntry entries[256];
    if (int32_t r = PLAT_DDPaletteGetEntries(t->palette, start, count, entries)) return r;
    // The fetched entries count from 0 while the table counts from start: with start 10 and count
    // 5, entries 0 to 4 go to 10 to 14.
    for (int32_t i = 0; i < count; i++) {
        t->rgb[start + i][0] = entries[i].red;
        t->rgb[start + i][1] = entries[i].green;
        t->rgb[start + i][2] = entries[i].blue;
    }
    return PDD_OK;
}

int32_t PLAT_D3DTextureSetPalette(PlatD3DTexture* t, PlatDDPalette* palette) {
    if (!t) return PDD_ERR_INVALIDPARAMS;
    if (!(t->format.pf.flags & PDDPF_PALETTEINDEXED8)) return PDD_ERR_INVALIDPIXELFORMAT;
    FlushAll();
    t->palette = palette;
    // With a null palette the call below returns at once, and these zeros leave every index black.
    // They also stay if the entries can't be read.
    std::memset(t->rgb, 0, sizeof t->rgb);
    return PLAT_D3DTexturePaletteChanged(t, 0, 256);
}

int32_t PLAT_D3DTextureLoad(PlatD3DTexture* d, PlatD3DTexture* s) {
    if (!d || !s) return PDD_ERR_INVALIDPARAMS;
    // The texels are copied byte for byte without conversion, so size and pixel layout have to
    // agree. Both textures may still differ in where they live.
    if (d->width != s->width || d->height != s->height || d->format.pf.flags != s->format.pf.flags ||
        d->format.pf.bitCount != s->format.pf.bitCount || d->format.pf.redMask != s->format.pf.redMask ||
        d->format.pf.alphaMask != s->format.pf.alphaMask)
        return PDD_D3D_TEXTURE_LOAD_FAILED;
    if (d->lost || s->lost) return PDD_ERR_SURFACELOST;
    FlushAll();
    // The destination keeps its handle and its place in memory, so states that name it show the
    // new picture.
    d->texels = s->texels;
    d->hasKey = s->hasKey;
    d->key = s->key;
    d->palette = s->palette;
    std::memcpy(d->rgb, s->rgb, sizeof d->rgb);
    return PDD_OK;
}

int32_t PLAT_D3DTextureUnload(PlatD3DTexture* t) {
    if (!t) return PDD_ERR_INVALIDPARAMS;
    FlushAll();
    // The object, its handle and its share of texture memory remain; a texture outside video
    // memory keeps its texels.
    if (t->inVideoMemory) std::fill(t->texels.begin(), t->texels.end(), 0);
    return PDD_OK;
}

int32_t PLAT_D3DTextureIsLost(PlatD3DTexture* t) {
    if (!t) return PDD_ERR_INVALIDPARAMS;
    return t->lost ? PDD_ERR_SURFACELOST : PDD_OK;
}

int32_t PLAT_D3DTextureRestore(PlatD3DTexture* t) {
    if (!t) return PDD_ERR_INVALIDPARAMS;
    // The texels of a lost texture were zeroed, and this does not bring them back; the caller has
    // to load them again.
    t->lost = false;
    return PDD_OK;
}

uint32_t PLAT_D3DTextureHandle(PlatD3DTexture* t) { return t ? t->handle : 0; }

int32_t PLAT_D3DTextureGetHandle(PlatD3DTexture* t, PlatD3DDevice* dev, uint32_t* handle) {
    if (handle) *handle = 0;
    if (!t || !dev || !handle) return PDD_ERR_INVALIDPARAMS;
    *handle = t->handle;
    return PDD_OK;
}

// The counterpart of MaterialOf: 0, a number past the table and a free slot mean no texture, which
// draws untextured.
static PlatD3DTexture* TextureOf(uint32_t handle) {
    return handle >= 1 && handle <= (uint32_t)MAX_TEXTURES ? d3d_Textures[handle - 1] : nullptr;
}

// ---- Execute buffers -----------------------------------------------------------------------------
int32_t PLAT_D3DCreateExecuteBuffer(PlatD3DDevice* dev, uint32_t size, PlatD3DExecuteBuffer** out) {
    if (!out) return PDD_ERR_INVALIDPARAMS;
    *out = nullptr;
    // A limit set by PLAT_D3DTestSetLimits counts just when it isn't 0; the fixed maximum of 1 MiB
    // holds in either case.
    if (!dev || size == 0 || size > MAX_EXECUTE_BUFFER || (d3d_MaxBufferSize && size > d3d_MaxBufferSize))
        return PDD_D3D_EXECUTE_CREATE_FAILED;
    if (int32_t r = Injected(PD3DOP_CREATEEXECUTEBUFFER)) return r;
    auto* eb = new PlatD3DExecuteBuffer{};
    eb->dev = dev;
    eb->data.assign(size, 0);
    d3d_Live++;
    *out = eb;
    return PDD_OK;
}

void PLAT_D3DExecuteBufferRelease(PlatD3DExecuteBuffer* eb) {
    if (!eb) return;
    delete eb;
    d3d_Live--;
}

// Hands out the bytes themselves, not a copy. The buffer can't be executed until it is unlocked.
int32_t PLAT_D3DExecuteBufferLock(PlatD3DExecuteBuffer* eb, void** data, uint32_t* size) {
    if (!eb || !data) return PDD_ERR_INVALIDPARAMS;
    if (eb->locked) return PDD_D3D_EXECUTE_LOCKED;
    if (int32_t r = Injected(PD3DOP_LOCKEXECUTEBUFFER)) return r;
    eb->locked = true;
    *data = eb->data.data();
    if (size) *size = (uint32_t)eb->data.size();
    return PDD_OK;
}

int32_t PLAT_D3DExecuteBufferUnlock(PlatD3DExecuteBuffer* eb) {
    if (!eb) return PDD_ERR_INVALIDPARAMS;
    if (!eb->locked) return PDD_D3D_EXECUTE_NOT_LOCKED;
    if (int32_t r = Injected(PD3DOP_UNLOCKEXECUTEBUFFER)) return r;
    eb->locked = false;
    return PDD_OK;
}

// Nothing is checked against the buffer here; PLAT_D3DExecuteStream refuses numbers that don't
// fit.
int32_t PLAT_D3DSetExecuteData(PlatD3DExecuteBuffer* eb, uint32_t vertexCount, uint32_t instructionOffset,
                               uint32_t instructionLength) {
    if (!eb) return PDD_ERR_INVALIDPARAMS;
    eb->vertexCount = vertexCount;
    eb->instructionOffset = instructionOffset;
    eb->instructionLength = instructionLength;
    return PDD_OK;
}

int32_t PLAT_D3DExecute(PlatD3DDevice* dev, PlatD3DExecuteBuffer* eb) {
    if (!dev || !eb || eb->dev != dev) return PDD_ERR_INVALIDPARAMS;
    if (eb->locked) return PDD_D3D_EXECUTE_LOCKED;
    if (int32_t r = Injected(PD3DOP_EXECUTE)) return r;
    return PLAT_D3DExecuteStream(dev, eb->data.data(), (uint32_t)eb->data.size(), eb->vertexCount,
                                 eb->instructionOffset, eb->instructionLength);
}

// ---- Test hooks ----------------------------------------------------------------------------------
void PLAT_D3DTestFail(PlatD3DOp op, int32_t result, int32_t skip, int32_t times) {
    if (op < 0 || op >= PD3DOP_COUNT) return;
    // Replaces whatever was armed for the operation, so a times of 0 disarms it.
    d3d_Faults[op] = Fault{result, skip, times};
}

void PLAT_D3DTestSetLimits(uint32_t maxBufferSize, uint32_t maxVertexCount) {
    d3d_MaxBufferSize = maxBufferSize;
    d3d_MaxVertexCount = maxVertexCount;
}

void PLAT_D3DTestLoseSurfaces() {
    // Triangles queued earlier were set up with the textures intact, so they are drawn before the
    // texels are wiped.
    FlushAll();
    for (PlatD3DTexture* t : d3d_Textures)
        if (t && t->inVideoMemory) {
            t->lost = true;
            std::fill(t->texels.begin(), t->texels.end(), 0);
        }
    for (PlatD3DZBuffer* z : d3d_ZBuffers)
        if (z->inVideoMemory) z->lost = true;
}

// The queued work is drawn first, under the old path and thread setting. Objects stay alive, and
// the texture memory size is left as it is.
void PLAT_D3DTestReset() {
    FlushAll();
    for (Fault& f : d3d_Faults) f = Fault{0, 0, 0};
    d3d_MaxBufferSize = d3d_MaxVertexCount = 0;
    d3d_TextureDepth = 16;
    d3d_Raster = PD3DRASTER_BEST;
    d3d::SetThreads(0);
}

namespace {

// Coefficients of one edge function, positive on the inner side. They are whole numbers, so a
// pixel exactly on an edge gives exactly 0, and topLeft then decides which of the two triangles
// sharing the edge owns it.
struct Edge {
    int64_t a, b, c;   // E(x, y) = a x + b y + c in 28.4 units
    bool topLeft;
};

// Positions far outside any target are pinned, so the edge products stay in range.
inline int32_t ToFixed(float v) {
    if (std::isnan(v)) return 0;
    // A position of 1.25 becomes 20. At the limit the value is 524288, so a difference fits in 32
    // bits and its products need the 64 bits used below.
    return (int32_t)std::lround(std::clamp(v, -32768.0f, 32768.0f) * 16.0f);
}

// Texture coordinates of a wrapped axis take the short way round between the vertices.
inline void WrapCoordinates(double* c) {
    for (int i = 1; i < 3; i++) {
        // Vertex 0 stays and the other two move by whole turns until they lie within half a turn
        // of it. From 0.9 to 0.1 the difference is -0.8, its floor after adding 0.5 is -1, and the
        // second coordinate becomes 1.1.
        double d = c[i] - c[0];
        c[i] -= std::floor(d + 0.5);
    }
}

// Checks and set-up happen now, drawing later. The item receives the values of the render states,
// so a later state change does not touch triangles already queued; the texture and the depth
// buffer it just points to.
void DrawTriangle(PlatD3DDevice* dev, const PlatD3DTLVertex* v0, const PlatD3DTLVertex* v1, const PlatD3DTLVertex* v2) {
    int32_t x[3] = {ToFixed(v0->sx), ToFixed(v1->sx), ToFixed(v2->sx)};
    int32_t y[3] = {ToFixed(v0->sy), ToFixed(v1->sy), ToFixed(v2->sy)};
    const PlatD3DTLVertex* v[3] = {v0, v1, v2};
    const uint32_t* s = dev->states;
    // Twice the signed area in 1/256 pixel units. Corners (0,0), (4,0), (0,4) are 0 and 64 in
    // fixed point and give 64 * 64 = 4096. Zero means the corners lie on one line; leaving here
    // also keeps the division below from failing.
    int64_t area = (int64_t)(x[1] - x[0]) * (y[2] - y[0]) - (int64_t)(y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return;
    // A positive area runs clockwise on screen (y down).
    if ((s[PD3DRS_CULLMODE] == PD3DCULL_CCW && area < 0) || (s[PD3DRS_CULLMODE] == PD3DCULL_CW && area > 0)) return;
    // Culling is decided by now, so the winding can be made uniform. Swapping the vertex pointers
    // along with the positions keeps each attribute with its corner.
    if (area < 0) {   // make it clockwise
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        std::swap(v[1], v[2]);
        area = -area;
    }
    // Edge i runs opposite vertex i, from vertex i+1 to i+2; it is positive inside.
    Edge e[3];
    for (int i = 0; i < 3; i++) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        int64_t dx = x[k] - x[j], dy = y[k] - y[j];
        e[i].a = -dy;
        e[i].b = dx;
        // Makes the function 0 on the edge's start point. At the opposite vertex it equals the
        // area, and the three functions add up to the area everywhere, so each divided by the area
        // is that vertex's weight.
        e[i].c = dy * x[j] - dx * y[j];
        // Clockwise with y down: a top edge runs right (dy == 0, dx > 0), a left edge runs up (dy < 0).
        e[i].topLeft = (dy == 0 && dx > 0) || dy < 0;
    }
    int32_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    int32_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    // Pixels are sampled at whole coordinates: the lower bound is rounded up and the upper one
    // down. From 1.25 to 5.5, fixed 20 to 88, the columns are 2 to 5.
    int32_t x0 = (minX + 15) >> 4, x1 = maxX >> 4, y0 = (minY + 15) >> 4, y1 = maxY >> 4;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > dev->width - 1) x1 = dev->width - 1;
    if (y1 > dev->height - 1) y1 = dev->height - 1;
    // A sliver that falls between sample points, or a triangle wholly off the target, ends here.
    if (x0 > x1 || y0 > y1) return;

    // The handle is resolved when the triangle is set up, so releasing a texture has to draw the
    // queue first.
    PlatD3DTexture* tex = TextureOf(s[PD3DRS_TEXTUREHANDLE]);
    if (tex && tex->locked) tex = nullptr;
    bool clamp = s[PD3DRS_TEXTUREADDRESS] == PD3DTADDRESS_CLAMP;
    uint16_t* depth = dev->zbuffer ? dev->zbuffer->depth.data() : nullptr;
    // Without a z-buffer the test is off whatever the state says, and depth is written only when
    // testing is on. To write without comparing, a stream sets the compare function to ALWAYS.
    bool zTest = s[PD3DRS_ZENABLE] != 0 && depth, zWrite = zTest && s[PD3DRS_ZWRITEENABLE] != 0;
    bool zAlways = s[PD3DRS_ZFUNC] == PD3DCMP_ALWAYS;
    bool blend = s[PD3DRS_BLENDENABLE] != 0;
    bool alphaTest = s[PD3DRS_ALPHATESTENABLE] != 0 && s[PD3DRS_ALPHAFUNC] == PD3DCMP_GREATER;
    int32_t alphaRef = (int32_t)(s[PD3DRS_ALPHAREF] & 0xFF);
    // Blending also leaves a keyed texture's key texels out, as on an execute-buffer device, whose
    // callers have no state of their own for the key.
    bool colorKey = (s[PD3DRS_COLORKEYENABLE] != 0 || blend) && tex && tex->hasKey;
    uint32_t mapBlend = s[PD3DRS_TEXTUREMAPBLEND];
    bool modAlpha = mapBlend == PD3DTBLEND_MODULATEALPHA;
    bool decal = mapBlend == PD3DTBLEND_DECAL || mapBlend == PD3DTBLEND_COPY;
    bool texHasAlpha = tex && tex->format.bits[0] != 0;
    bool flat = s[PD3DRS_SHADEMODE] == PD3DSHADE_FLAT;
    bool perspective = s[PD3DRS_TEXTUREPERSPECTIVE] != 0;
    bool dither = s[PD3DRS_DITHERENABLE] != 0;

    // Turns an edge value into a weight: with the area 4096, an edge value of 1024 weighs 0.25.
    double inv = 1.0 / (double)area;
    double vz[3], vw[3], vu[3], vv[3], vc[3][4], tu[3], tv[3];
    for (int i = 0; i < 3; i++) {
        // An infinite or NaN coordinate would spoil every pixel of the triangle, so it counts as
        // 0.
        tu[i] = std::isfinite(v[i]->tu) ? v[i]->tu : 0.0;
        tv[i] = std::isfinite(v[i]->tv) ? v[i]->tv : 0.0;
    }
    if (s[PD3DRS_WRAPU]) WrapCoordinates(tu);
    if (s[PD3DRS_WRAPV]) WrapCoordinates(tv);
    for (int i = 0; i < 3; i++) {
        float z = v[i]->sz;
        vz[i] = std::isnan(z) ? 0.0 : z < 0 ? 0.0 : z > 1 ? 1.0 : z;
        // Texture coordinates are multiplied by w here because u * w and w are linear on screen
        // while u is not; dividing the two at a pixel gives the perspective-correct coordinate.
        // Without perspective, or with an unusable rhw, w is 1 and the interpolation is plain.
        double w = perspective && std::isfinite(v[i]->rhw) && v[i]->rhw > 0 ? v[i]->rhw : 1.0;
        vw[i] = w;
        vu[i] = tu[i] * w;
        vv[i] = tv[i] * w;
        // Flat shading takes the first vertex's colour for all three. The winding swap leaves that
        // vertex in its place.
        uint32_t c = flat ? v0->color : v[i]->color;
        // Colours are stored here as red, green, blue, alpha, while a texture format's arrays
        // begin with alpha. The same channel number does not mean the same channel in both.
        vc[i][0] = (c >> 16) & 0xFF;
        vc[i][1] = (c >> 8) & 0xFF;
        vc[i][2] = c & 0xFF;
        vc[i][3] = c >> 24;
    }
    // Magnified when a texel covers at least a pixel: the triangle's texel area against its pixels.
    bool linear = false;
    if (tex) {
        // Twice the area in texels, measured after wrapping. The pixel area is doubled as well, so
        // the two can be compared once the factor 256 of the fixed-point units is applied.
        double texels = std::fabs((tu[1] - tu[0]) * (tv[2] - tv[0]) - (tv[1] - tv[0]) * (tu[2] - tu[0])) *
                        tex->width * tex->height;
        // For the 4096 triangle above, one half of a 4 x 4 texture gives 16 * 256 = 4096 and
        // counts as magnified; of an 8 x 8 texture it gives 16384 and counts as minified.
        bool magnified = texels * 256.0 <= (double)area;
        linear = (magnified ? s[PD3DRS_TEXTUREMAG] : s[PD3DRS_TEXTUREMIN]) == PD3DFILTER_LINEAR;
    }
    Tri t{};
    for (int i = 0; i < 3; i++) {
        t.a[i] = e[i].a;
        t.b[i] = e[i].b;
        t.c[i] = e[i].c;
        t.topLeft[i] = e[i].topLeft;
        t.kz[i] = vz[i];
        t.kw[i] = vw[i];
        t.ku[i] = vu[i];
        t.kv[i] = vv[i];
        for (int ch = 0; ch < 4; ch++) t.kc[ch][i] = vc[i][ch];
    }
    t.x0 = x0, t.x1 = x1, t.y0 = y0, t.y1 = y1;
    // Valid because the stream holds the target at this moment; DrawTriangle must run between
    // LockTarget and UnlockTarget.
    t.pixels = dev->pixels;
    t.pitch = dev->pitch;
    t.depth = depth;
    t.depthPitch = dev->width;
    t.tex = tex;
    t.zTest = zTest, t.zWrite = zWrite, t.zAlways = zAlways, t.blend = blend, t.alphaTest = alphaTest;
    t.colorKey = colorKey, t.modAlpha = modAlpha, t.decal = decal, t.texHasAlpha = texHasAlpha, t.dither = dither;
    t.linear = linear;
    t.clamp = clamp;
    // A wrapped power-of-two side is a mask.
    t.wrapU = tex && !clamp && (tex->width & (tex->width - 1)) == 0;
    t.wrapV = tex && !clamp && (tex->height & (tex->height - 1)) == 0;
    // The coordinate wrap flags above are about tiling; this one tells that texels are palette
    // indices, whose format has no channel bits.
    t.pal8 = tex && (tex->format.pf.flags & PDDPF_PALETTEINDEXED8);
    t.alphaRef = alphaRef;
    t.srcBlend = s[PD3DRS_SRCBLEND];
    t.destBlend = s[PD3DRS_DESTBLEND];
    t.inv = inv;
    // A triangle of one colour needs no colour interpolation: the weights sum to one within far less
    // than half a unit, so every pixel rounds to the vertex colour.
    t.oneColour = std::equal(vc[0], vc[0] + 4, vc[1]) && std::equal(vc[0], vc[0] + 4, vc[2]);
    for (int ch = 0; ch < 4; ch++) t.solid[ch] = (int32_t)vc[0][ch];
    for (int ch = 0; ch < 4; ch++) {
        // Here the order is alpha, red, green, blue. Five bits give the mask 31; a missing channel
        // gets the mask 0 and the value 255 in none, so a format without alpha counts as opaque.
        const int32_t bits = tex ? tex->format.bits[ch] : 0;
        t.shift[ch] = tex ? tex->format.shift[ch] : 0;
        t.mask[ch] = bits ? (1u << bits) - 1 : 0;
        t.repeat[ch] = WidenRepeat(bits);
        t.down[ch] = WidenDown(bits);
        t.none[ch] = bits ? 0 : 255;
    }
    Enqueue(dev, t);
}

}  // namespace

bool PLAT_D3DTestSetRaster(PlatD3DRaster path) {
    if (path == PD3DRASTER_BEST) path = d3d::BestRaster();
    // An unsupported path leaves the current one in use.
    if (!d3d::RasterSupported(path)) return false;
    // The path is passed when a queue is drawn, so what was queued under the old path is drawn
    // with it before the switch.
    FlushAll();
    d3d_Raster = path;
    return true;
}

PlatD3DRaster PLAT_D3DRasterPath() { return RasterPath(); }

void PLAT_D3DTestSetThreads(int32_t threads) {
    // As with the path, waiting triangles are drawn with the old number of threads first.
    FlushAll();
    d3d::SetThreads(threads);
}

int32_t PLAT_D3DThreads() { return d3d::Threads(); }

// Runs instructions from raw bytes until an exit, an error or the end. Only an exit counts as
// success. After an error, what came before it stands: states stay changed and triangles stay
// queued.
int32_t PLAT_D3DExecuteStream(PlatD3DDevice* dev, const uint8_t* data, uint32_t size, uint32_t vertexCount,
                              uint32_t instructionOffset, uint32_t instructionLength) {
    if (!dev || !data) return PDD_ERR_INVALIDPARAMS;
    // The product is taken in 64 bits, since a count of 0x08000000 times 32 would wrap to 0 in 32
    // bits and pass. The length is compared with what remains after the offset, for the same
    // reason.
    if ((uint64_t)vertexCount * 32 > size || instructionOffset > size || instructionLength > size - instructionOffset ||
        (d3d_MaxVertexCount && vertexCount > d3d_MaxVertexCount))
        return PDD_D3D_EXECUTE_FAILED;
    if (!LockTarget(dev)) return PDD_ERR_SURFACELOST;
    const uint8_t* p = data + instructionOffset;
    const uint8_t* end = p + instructionLength;
    // Starts at 0 for each stream, so a stream has to copy its vertices before its triangles may
    // use them, though the array still holds older ones.
    uint32_t processed = 0;   // vertices [0, processed) of the device array hold
    int32_t result = PDD_D3D_EXECUTE_FAILED;
    while ((size_t)(end - p) >= sizeof(PlatD3DInstruction)) {
        PlatD3DInstruction ins;
        // Copied out because the bytes need not be aligned for the struct; the item loops below do
        // the same.
        std::memcpy(&ins, p, sizeof ins);
        p += sizeof ins;
        size_t bytes = (size_t)ins.size * ins.count;
        // An instruction whose items would run past the end stops the stream before any of them is
        // read.
        if (bytes > (size_t)(end - p)) break;
        const uint8_t* items = p;
        p += bytes;
        bool ok = true;
        switch (ins.opcode) {
        case PD3DOP_EXIT: result = PDD_OK; goto done;
        case PD3DOP_PROCESSVERTICES:
            if (ins.size != sizeof(PlatD3DProcessVertices)) { ok = false; break; }
            for (uint16_t i = 0; i < ins.count && ok; i++) {
                PlatD3DProcessVertices pv;
                std::memcpy(&pv, items + (size_t)i * sizeof pv, sizeof pv);
                // Plain copying is the one kind of processing accepted, so vertices must arrive
                // already transformed. The ranges are checked at both ends, source and device
                // array, before anything is copied.
                if (pv.flags != PD3DPROCESSVERTICES_COPY || (uint64_t)pv.start + pv.count > vertexCount ||
                    (uint64_t)pv.dest + pv.count > MAX_VERTICES) {
                    ok = false;
                    break;
                }
                // The start counts vertices from the beginning of the data, not from the
                // instructions.
                std::memcpy(&dev->vertices[pv.dest], data + (size_t)pv.start * 32, (size_t)pv.count * 32);
                if (pv.dest + pv.count > processed) processed = pv.dest + pv.count;
            }
            break;
        case PD3DOP_TRIANGLE:
            if (ins.size != sizeof(PlatD3DTriangle)) { ok = false; break; }
            for (uint16_t i = 0; i < ins.count; i++) {
                PlatD3DTriangle t;
                std::memcpy(&t, items + (size_t)i * sizeof t, sizeof t);
                // The triangles before the bad one in the same instruction are already queued and
                // will be drawn.
                if (t.v1 >= processed || t.v2 >= processed || t.v3 >= processed) {
                    ok = false;
                    break;
                }
                DrawTriangle(dev, &dev->vertices[t.v1], &dev->vertices[t.v2], &dev->vertices[t.v3]);
            }
            break;
        case PD3DOP_STATERENDER:
            if (ins.size != sizeof(PlatD3DState)) { ok = false; break; }
            for (uint16_t i = 0; i < ins.count; i++) {
                PlatD3DState st;
                std::memcpy(&st, items + (size_t)i * sizeof st, sizeof st);
                if (st.type == 0 || st.type >= PD3DRS_COUNT) {
                    ok = false;
                    break;
                }
                // No flush is needed, as queued triangles carry the values they were set up with.
                // Type 0 is refused above.
                dev->states[st.type] = st.value;
            }
            break;
        case PD3DOP_TEXTURELOAD:
            if (ins.size != sizeof(PlatD3DTextureLoad)) { ok = false; break; }
            for (uint16_t i = 0; i < ins.count; i++) {
                PlatD3DTextureLoad tl;
                std::memcpy(&tl, items + (size_t)i * sizeof tl, sizeof tl);
                PlatD3DTexture* d = TextureOf(tl.dest);
                PlatD3DTexture* s = TextureOf(tl.src);
                // An unknown handle arrives as null and is refused there, as are mismatched
                // formats; either ends the stream. The load draws the queues itself before it
                // overwrites texels.
                if (PLAT_D3DTextureLoad(d, s) != PDD_OK) {
                    ok = false;
                    break;
                }
            }
            break;
        default: ok = false; break;
        }
        // The breaks inside the switch leave just the switch or an item loop, so the flag carries
        // the failure out to here.
        if (!ok) break;
    }
done:
    // Every way out after the lock passes here, so the target is never left locked.
    UnlockTarget(dev);
    return result;
}
