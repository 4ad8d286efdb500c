// The video driver for the software modes: display set-up, palettes and colour tables, frames that
// are copied into the back buffer and flipped (full screen) or blitted (window), lost surfaces.
#include "display/vid_driver.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "host/sys.h"
#include "platform/platform.h"

// The constructor turns one mode record into a DirectDraw object, a primary surface and a back
// buffer, and for Direct3D modes adds a z-buffer, a device and a ring of execute buffers. A frame
// then runs from BeginScene through the draw calls to EndScene, which composes the frame surfaces
// into the back buffer and flips, or to CloseScene, which shows nothing. BeginScene decides
// whether a movie owns the frame, and the later steps go by that decision. SetPalette must have
// filled the colour tables before 8-bit frames can be converted to the screen's pixels.
constexpr u32 COOP_FULLSCREEN = PDDSCL_FULLSCREEN | PDDSCL_ALLOWREBOOT | PDDSCL_EXCLUSIVE | PDDSCL_ALLOWMODEX;
constexpr u32 COOP_WINDOW = PDDSCL_NOWINDOWCHANGES | PDDSCL_NORMAL;
// RestoreSurfaces spends this many attempts on a lost surface before moving on, so a surface that
// stays lost cannot hang the frame loop.
constexpr i32 RESTORE_TRIES = 10;

// A constructor has no result to return, so each early exit leaves failed set and the owner must
// test it before using the driver. What was created up to that point stays in the members for the
// destructor to release.
VidDriver::VidDriver(const VidModeList& list, i32 mode, u8 createPalette, const u8* paletteA, const u8* paletteB) {
    if (!list.Valid(mode)) {
        Fail(VFAIL_CREATE_DEFAULT);
        return;
    }
    info = list.Record(mode);
    screenWidth = info.mode.width;
    screenHeight = info.mode.height;
    fullScreen = !info.mode.windowed;
    i32 r = PLAT_DDCreate(info.defaultDriver ? nullptr : &info.driverGuid, &dd);
    if (r != PDD_OK) {
        Fail(info.defaultDriver ? VFAIL_CREATE_DEFAULT : VFAIL_CREATE_GUID);
        return;
    }
    if (PLAT_DDQueryInterface(dd, PDD_IFACE_DRAW2) != PDD_OK) {
        Fail(VFAIL_QUERY_DRAW2);
        return;
    }
    if (IsDirect3D() && PLAT_DDQueryInterface(dd, PDD_IFACE_3D) != PDD_OK) {
        Fail(VFAIL_QUERY_3D);
        return;
    }
    // SetDisplayMode has already stored the precise reason in failCode through Fail, so only the
    // flag is set here; calling Fail again would overwrite that code.
    if (!SetDisplayMode(createPalette, IsDirect3D() ? paletteA : paletteB)) {
        failed = 1;
        return;
    }
    // This has to follow SetDisplayMode, which lists the texture formats and copies the palette
    // that the cache is initialised with. Without paletteA the cache waits until the first texture
    // is created.
    if (IsDirect3D() && paletteA) InitTextureCache();
    if (!ClearBuffers()) return;
    // The figure stays 0 for software modes and software devices; only a hardware device is asked
    // for its texture memory.
    freeTextureMemory = 0;
    if (IsDirect3D() && info.device.hardware) {
        u32 total = 0, free = 0;
        if (PLAT_D3DGetAvailableTextureMemory(&total, &free) != PDD_OK) {
            Fail(VFAIL_TEXTURE_MEMORY);
            return;
        }
        freeTextureMemory = (i32)free;
    }
}

// Teardown goes from dependants to owners: the movie, textures and execute buffers first, then the
// device, then the surfaces it drew on, and the DirectDraw object last. It also runs after a
// constructor that gave up half way, hence the tests on the pointers.
VidDriver::~VidDriver() {
    CloseMovie();
    textureCache.FlushTextures();
    textureCache.ReleaseSlots();
    for (VidExecBuffer* b : ring) delete b;
    ring.clear();
    PLAT_D3DMaterialRelease(background);
    PLAT_D3DViewportRelease(d3dViewport);
    PLAT_D3DZBufferRelease(zBuffer);
    for (VidSurface* s : surfaces) delete s;
    surfaces.clear();
    if (ddPalette) PLAT_DDPaletteRelease(ddPalette);
    if (clipper) PLAT_DDClipperRelease(clipper);
    PLAT_D3DDeviceRelease(device);
    device = nullptr;
    if (backBuffer) PLAT_DDSurfaceRelease(backBuffer);   // an attached one goes with the primary
    if (primary) PLAT_DDSurfaceRelease(primary);
    if (dd) {
        // Exclusive mode is given back only if it was really obtained, which exclusiveModeSet
        // records.
        if (fullScreen && exclusiveModeSet) PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL);
        PLAT_DDRelease(dd);
    }
}

// Returns 0 so that a set-up step can record its reason and leave in one statement, as in return
// Fail(code).
u8 VidDriver::Fail(i32 code) {
    failed = 1;
    failCode = code;
    freeTextureMemory = 0;
    return 0;
}

// Used to take the display back after a loss. Unlike SetDisplayMode it creates nothing and returns
// the raw error without marking the driver as failed. A window leaves the desktop's mode alone, so
// only the full-screen path sets a resolution.
i32 VidDriver::SetCooperativeLevel() {
    if (!fullScreen) return PLAT_DDSetCooperativeLevel(dd, COOP_WINDOW);
    i32 r = PLAT_DDSetCooperativeLevel(dd, COOP_FULLSCREEN);
    if (r != PDD_OK) return r;
    return PLAT_DDSetDisplayMode(dd, info.mode.width, info.mode.height, info.mode.bitsPerPixel);
}

// Builds everything that hangs on the display, in dependency order: cooperative level, primary
// surface, back buffer, palette, then the Direct3D objects. It returns 1 on success and 0 through
// Fail at the first error, without undoing earlier steps, since the destructor releases them.
u8 VidDriver::SetDisplayMode(u8 createPalette, const u8* palette) {
    PlatSurfaceDesc pd{};
    if (!fullScreen) {
        if (PLAT_DDSetCooperativeLevel(dd, COOP_WINDOW) != PDD_OK) return Fail(VFAIL_COOP_WINDOW);
        pd.flags = PDDSD_CAPS;
        pd.caps = PDDSCAPS_PRIMARYSURFACE;
    } else {
        if (PLAT_DDSetCooperativeLevel(dd, COOP_FULLSCREEN) != PDD_OK) return Fail(VFAIL_COOP_FULLSCREEN);
        // Noted before the resolution is changed, so the destructor returns to the normal level
        // even when the mode switch below fails.
        exclusiveModeSet = 1;
        if (PLAT_DDSetDisplayMode(dd, info.mode.width, info.mode.height, info.mode.bitsPerPixel) != PDD_OK)
            return Fail(VFAIL_SETDISPLAYMODE);
        screenWidth = info.mode.width;
        screenHeight = info.mode.height;
        // Full screen asks for a flip chain of two pages, the primary and one back buffer, so the
        // back buffer is fetched from the primary later and not created separately.
        pd.flags = PDDSD_CAPS | PDDSD_BACKBUFFERCOUNT;
        pd.backBufferCount = 1;
        pd.caps = PDDSCAPS_PRIMARYSURFACE | PDDSCAPS_FLIP | PDDSCAPS_COMPLEX;
        if (IsDirect3D()) pd.caps |= PDDSCAPS_3DDEVICE | (info.device.hardware ? (u32)PDDSCAPS_VIDEOMEMORY : 0u);
    }
    // Width, height and the two half sizes, handed to the execute buffers with every primitive:
    // 640 x 480 gives 640, 480, 320, 240.
    viewport[0] = (f32)screenWidth;
    viewport[1] = (f32)screenHeight;
    viewport[2] = screenWidth * 0.5f;
    viewport[3] = screenHeight * 0.5f;
    if (PLAT_DDCreateSurface(dd, &pd, &primary) != PDD_OK) return Fail(VFAIL_CREATE_PRIMARY);
    // A window cannot flip the desktop, so it gets an off-screen back buffer of the screen size.
    // The clipper on the primary keeps the blits in Flip to the visible part of the window.
    if (!fullScreen) {
        PlatSurfaceDesc bd{};
        bd.flags = PDDSD_CAPS | PDDSD_HEIGHT | PDDSD_WIDTH;
        bd.caps = PDDSCAPS_OFFSCREENPLAIN;
        if (IsDirect3D())
            bd.caps |= PDDSCAPS_3DDEVICE | (info.device.hardware ? (u32)PDDSCAPS_VIDEOMEMORY : (u32)PDDSCAPS_SYSTEMMEMORY);
        bd.width = screenWidth;
        bd.height = screenHeight;
        if (PLAT_DDCreateSurface(dd, &bd, &backBuffer) != PDD_OK) return Fail(VFAIL_CREATE_BACKBUFFER);
        if (PLAT_DDCreateClipper(dd, &clipper) != PDD_OK) return Fail(VFAIL_CREATE_CLIPPER);
        if (PLAT_DDClipperSetWindow(clipper) != PDD_OK) return Fail(VFAIL_CLIPPER_WINDOW);
        if (PLAT_DDSurfaceSetClipper(primary, clipper) != PDD_OK) return Fail(VFAIL_SET_CLIPPER);
    } else {
        if (PLAT_DDSurfaceGetBackBuffer(primary, &backBuffer) != PDD_OK) return Fail(VFAIL_GET_BACKBUFFER);
        // Both pages start black; a failure here shows later, in the clear.
        for (i32 i = 0; i < 2; i++) {
            PLAT_DDSurfaceBlt(backBuffer, nullptr, nullptr, nullptr, PDDBLT_COLORFILL | PDDBLT_WAIT, 0);
            PLAT_DDSurfaceFlip(primary, PDDFLIP_WAIT);
        }
    }
    // The format is read from the surface really obtained, since a window takes whatever depth the
    // desktop has. It decides between the 8-bit and the 16-bit paths everywhere below.
    PlatSurfaceDesc desc{};
    if (PLAT_DDSurfaceGetDesc(primary, &desc) != PDD_OK) return Fail(VFAIL_PRIMARY_DESC);
    primaryFormat = desc.format;
    display8Bit = (desc.format.flags & PDDPF_PALETTEINDEXED8) != 0;
    // This comes after the format query because SetPalette chooses between palette entries and the
    // 16-bit colour table by display8Bit and primaryFormat.
    if (createPalette) {
        CreatePalette();
        SetPalette(palette);
    }
    if (display8Bit) {
        if (PLAT_DDSurfaceSetPalette(backBuffer, ddPalette) != PDD_OK) return Fail(VFAIL_PALETTE_BACK);
        if (PLAT_DDSurfaceSetPalette(primary, ddPalette) != PDD_OK) return Fail(VFAIL_PALETTE_PRIMARY);
    }
    // The z-buffer is attached to the back buffer before the device is created on that surface,
    // because a device takes its depth buffer from its render target at creation.
    if (IsDirect3D()) {
        if (PLAT_D3DCreateZBuffer(dd, screenWidth, screenHeight, info.device.hardware != 0, &zBuffer) != PDD_OK)
            return Fail(VFAIL_D3D_ZBUFFER_CREATE);
        if (PLAT_D3DZBufferAttach(zBuffer, backBuffer) != PDD_OK) return Fail(VFAIL_D3D_ZBUFFER_ATTACH);
        if (info.device.noGuid) return Fail(VFAIL_D3D_NOGUID);
        if (PLAT_D3DCreateDevice(dd, backBuffer, &device) != PDD_OK) return Fail(VFAIL_D3D_DEVICE);
        if (PLAT_D3DCreateViewport(device, &d3dViewport) != PDD_OK) return Fail(VFAIL_D3D_VIEWPORT_CREATE);
        if (PLAT_D3DDeviceAddViewport(device, d3dViewport) != PDD_OK) return Fail(VFAIL_D3D_VIEWPORT_ADD);
        const PlatD3DViewportData vd = {0, 0, screenWidth, screenHeight, screenWidth * 0.5f, screenHeight * 0.5f,
                                        1, 1, 0, 1};
        if (PLAT_D3DViewportSetData(d3dViewport, &vd) != PDD_OK) return Fail(VFAIL_D3D_VIEWPORT_SET);
        if (PLAT_D3DCreateMaterial(device, &background) != PDD_OK) return Fail(VFAIL_D3D_MATERIAL_CREATE);
        PLAT_D3DMaterialSet(background, 0, 0, 0, 0);
        backgroundHandle = PLAT_D3DMaterialHandle(background);
        PLAT_D3DViewportSetBackground(d3dViewport, backgroundHandle);
        if (!SetDefaultRenderStates()) return 0;
        SizeExecBuffers();
        CreateExecBuffers();
        // The list is emptied first, as the callback only appends to it.
        textureFormats.clear();
        PLAT_D3DEnumTextureFormats(
            [](const PlatPixelFormat* f, void* user) {
                auto* list = (std::vector<PlatPixelFormat>*)user;
                if (f->flags & PDDPF_PALETTEINDEXED4) return;
                // The size of a format is counted from its mask bits, with alpha included only
                // when the flag says it is present. A 5-6-5 format totals 16 and is kept, an 8-8-8
                // format totals 24 and is dropped, and 8-bit palettes pass whatever their masks
                // hold.
                i32 total = __builtin_popcount(f->redMask) + __builtin_popcount(f->greenMask) +
                            __builtin_popcount(f->blueMask) +
                            ((f->flags & PDDPF_ALPHAPIXELS) ? __builtin_popcount(f->alphaMask) : 0);
                if ((f->flags & PDDPF_PALETTEINDEXED8) || total <= 16) list->push_back(*f);
            },
            &textureFormats);
    }
    return 1;
}

// Sends the fixed starting states through a temporary execute buffer: one state instruction, its
// 16 states and an exit instruction. The buffer is released on each way out once it exists, and
// SetDisplayMode gives up when this returns 0.
u8 VidDriver::SetDefaultRenderStates() {
    PlatD3DExecuteBuffer* eb = nullptr;
    if (PLAT_D3DCreateExecuteBuffer(device, 412, &eb) != PDD_OK) return Fail(VFAIL_D3D_STATES_CREATE);
    void* data = nullptr;
    if (PLAT_D3DExecuteBufferLock(eb, &data, nullptr) != PDD_OK) {
        PLAT_D3DExecuteBufferRelease(eb);
        return Fail(VFAIL_D3D_STATES_LOCK);
    }
    const bool hw = info.device.hardware != 0;
    // Hardware modulates the texture with the vertex colour, with alpha where the device can. A
    // software device uses decal for the RGB model and plain copy otherwise.
    const u32 mapBlend = hw ? (info.device.modulateAlpha ? PD3DTBLEND_MODULATEALPHA : PD3DTBLEND_MODULATE)
                            : (info.device.rgbModel ? PD3DTBLEND_DECAL : PD3DTBLEND_COPY);
    const u32 filter = hw && info.device.linearFiltering ? PD3DFILTER_LINEAR : PD3DFILTER_NEAREST;
    // Shading and dithering trade places between the two kinds of device: hardware gets dithering
    // on and then Gouraud, software gets flat shading and then dithering off.
    const PlatD3DState states[] = {
        {PD3DRS_CULLMODE, PD3DCULL_CCW},
        {PD3DRS_WRAPU, 0},
        {PD3DRS_WRAPV, 0},
        {PD3DRS_BLENDENABLE, 0},
        {PD3DRS_ALPHATESTENABLE, 0},
        {PD3DRS_ALPHAFUNC, PD3DCMP_GREATER},
        {PD3DRS_ALPHAREF, 0},
        {hw ? (u32)PD3DRS_DITHERENABLE : (u32)PD3DRS_SHADEMODE, hw ? 1u : (u32)PD3DSHADE_FLAT},
        {hw ? (u32)PD3DRS_SHADEMODE : (u32)PD3DRS_DITHERENABLE, hw ? (u32)PD3DSHADE_GOURAUD : 0u},
        {PD3DRS_TEXTUREMAPBLEND, mapBlend},
        {PD3DRS_TEXTUREPERSPECTIVE, 1},
        {PD3DRS_ZENABLE, 1},
        {PD3DRS_ZFUNC, PD3DCMP_LESSEQUAL},
        {PD3DRS_ZWRITEENABLE, 1},
        {PD3DRS_TEXTUREMAG, filter},
        {PD3DRS_TEXTUREMIN, filter},
    };
    static_assert(sizeof(states) / sizeof(states[0]) == 16, "the default stream holds 16 states");
    constexpr u16 COUNT = sizeof(states) / sizeof(states[0]);
    u8* p = (u8*)data;
    PlatD3DInstruction ins = {PD3DOP_STATERENDER, sizeof(PlatD3DState), COUNT};
    memcpy(p, &ins, sizeof ins);
    // The offset of 4 is the size of the instruction header. The state data must follow it without
    // a gap, because the device walks the stream by the sizes given in the header.
    memcpy(p + 4, states, sizeof states);
    PlatD3DInstruction exit = {PD3DOP_EXIT, 0, 0};
    memcpy(p + 4 + sizeof states, &exit, sizeof exit);
    if (PLAT_D3DExecuteBufferUnlock(eb) != PDD_OK) {
        PLAT_D3DExecuteBufferRelease(eb);
        return Fail(VFAIL_D3D_STATES_UNLOCK);
    }
    PLAT_D3DSetExecuteData(eb, 0, 0, (u32)(4 + sizeof states + 4));
    i32 code = 0;
    if (PLAT_D3DBeginScene(device) != PDD_OK) {
        code = VFAIL_D3D_STATES_BEGIN;
    } else {
        // The scene is ended even when the execution failed, because BeginScene succeeded and has
        // to be paired. The first error is the one that is kept.
        if (PLAT_D3DExecute(device, eb) != PDD_OK) code = VFAIL_D3D_STATES_EXECUTE;
        if (PLAT_D3DEndScene(device) != PDD_OK && !code) code = VFAIL_D3D_STATES_END;
    }
    PLAT_D3DExecuteBufferRelease(eb);
    if (code) return Fail(code);
    // The cached values start again together with the device states. SetRenderState skips a change
    // it believes is already in force, so a stale value here would leave the device in the wrong
    // state.
    currentTexture = 0;
    currentBlend = 0;
    previousClamp1 = previousClamp2 = 0;
    currentTransposed = 0;
    return 1;
}

// Starts from 10 buffers of 8192 bytes and 100 vertices and shrinks to the device's limits. A
// limit of 4096 bytes gives three quarters, 3072 bytes, to vertices and leaves the rest for
// instructions. A reported limit of 0 is taken as no limit.
void VidDriver::SizeExecBuffers() {
    execBufferCount = 10;
    execCapacity = 100;
    execSize = 8192;
    const PlatD3DDeviceDesc& d = info.device.desc;
    if ((d.flags & PD3DDD_MAXBUFFERSIZE) && d.maxBufferSize > 0 && d.maxBufferSize < 8192) {
        execSize = (i32)d.maxBufferSize;
        execCapacity = (execSize * 3 / 4) / VID_VERTEX_BYTES;
    }
    if ((d.flags & PD3DDD_MAXVERTEXCOUNT) && d.maxVertexCount > 0 && d.maxVertexCount < (u32)execCapacity)
        execCapacity = (i32)d.maxVertexCount;
}

// Replaces the whole ring, so it can be called again after SizeExecBuffers has changed the sizes.
// A buffer that cannot be created is reported and still takes its place in the ring.
void VidDriver::CreateExecBuffers() {
    for (VidExecBuffer* b : ring) delete b;
    ring.clear();
    for (i32 i = 0; i < execBufferCount; i++) {
        VidExecBuffer* b = new VidExecBuffer;
        if (b->Create(device, execSize, execCapacity) != PDD_OK) SYS_Printf("%s\n", VidDDErrorText(PDD_D3D_EXECUTE_CREATE_FAILED));
        ring.push_back(b);
    }
    ringIndex = 0;
}

// Hands the current buffer to the device and moves on, wrapping from the last to the first: with
// 10 buffers, index 9 is followed by 0. Mid-frame callers pass lockNext so that they can go on
// appending; the end of a scene passes 0.
void VidDriver::FlushExecBuffer(u8 lockNext) {
    if (ring.empty()) return;
    i32 r = ring[(size_t)ringIndex]->Unlock(device, 1);
    if (r != PDD_OK) VD_DebugPrint(VidDDErrorText(r));
    ringIndex = (ringIndex + 1) % (i32)ring.size();
    if (lockNext) ring[(size_t)ringIndex]->Lock();
}

void VidDriver::FlushExecBufferIfUsed() {
    if (!ring.empty() && ring[(size_t)ringIndex]->locked && ring[(size_t)ringIndex]->vertexCount > 0) FlushExecBuffer(1);
}

// Room for a triangle or a state change: the instruction bytes and vertices the appenders may take.
static bool HasRoom(const VidExecBuffer& b, i32 bytes, i32 vertices) {
    return b.locked && b.freeBytes >= bytes && b.FreeVertices() >= vertices;
}

// Appends only the states that differ from the cached ones. A change may flush and so replace the
// current buffer, which is why the buffer is looked up again through ringIndex after each step and
// must not be held in a local reference.
void VidDriver::SetRenderState(i32 blend, i32 texture) {
    if (ring.empty()) return;
    if (blend == 1) blend = 2;   // an opaque blend draws as the alpha blend
    if (blend != currentBlend) {
        currentBlend = blend;
        // The figures 312 and 9 are DrawPolygon's budget for three vertices: 3 * 24 + 240 bytes
        // and 3 * 3 vertices. Reserving that much for a mere state change is generous but keeps
        // one rule for all appenders.
        if (!HasRoom(*ring[(size_t)ringIndex], 312, 9)) FlushExecBuffer(1);
        ring[(size_t)ringIndex]->AddBlendState(blend);
    }
    if (texture != currentTexture) {
        if (!HasRoom(*ring[(size_t)ringIndex], 312, 9)) FlushExecBuffer(1);
        if (texture) {
            u8 clamp1 = 0, clamp2 = 0;
            u32 h = textureCache.BindTexture(this, (u32)texture, framesEnded, &currentTransposed, &clamp1, &clamp2);
            // The bind may have flushed the batch: the state goes into the buffer now current.
            ring[(size_t)ringIndex]->AddTextureState(h, clamp1 != previousClamp1 || clamp2 != previousClamp2, clamp1,
                                                     clamp2);
            previousClamp1 = clamp1;
            previousClamp2 = clamp2;
        } else {
            currentTransposed = 0;
            ring[(size_t)ringIndex]->AddTextureState(0, 0, 0, 0);
        }
        currentTexture = texture;
    }
}

// Does nothing outside a frame, without a ring, or while a movie owns the frame. The state is set
// first because binding may flush the buffer and also updates currentTransposed, which the
// triangle needs; the room is checked after that.
void VidDriver::DrawTriangle(const VidTLVertex* a, const VidTLVertex* b, const VidTLVertex* c, i32 blend,
                             i32 texture) {
    if (!inFrame || ring.empty() || movieThisFrame) return;
    SetRenderState(blend, texture);
    if (!HasRoom(*ring[(size_t)ringIndex], 312, 9)) FlushExecBuffer(1);
    ring[(size_t)ringIndex]->AddTriangle(a, b, c, viewport, currentTransposed);
}

void VidDriver::DrawTriangleArray(const VidTLVertex* v, i32 blend, i32 texture) {
    if (!inFrame || ring.empty() || movieThisFrame) return;
    SetRenderState(blend, texture);
    if (!HasRoom(*ring[(size_t)ringIndex], 312, 9)) FlushExecBuffer(1);
    ring[(size_t)ringIndex]->AddTriangleArray(v, viewport, currentTransposed);
}

// Draws a convex fan and splits it when it exceeds what one buffer holds. Fewer than three points
// draw nothing.
void VidDriver::DrawPolygon(const VidTLVertex* v, i32 count, i32 blend, i32 texture) {
    if (!inFrame || ring.empty() || movieThisFrame || count < 3) return;
    SetRenderState(blend, texture);
    // A polygon no buffer can hold is drawn as fans of the first vertex that fit.
    const i32 roomBytes = execSize - execCapacity * VID_VERTEX_BYTES;
    i32 most = execCapacity / 3;
    // A piece of n points is budgeted at n * 24 + 240 instruction bytes and n * 3 vertices, so the
    // smaller of the two limits decides. If not even a triangle fits, the polygon is dropped,
    // which also keeps the step of most - 2 positive.
    if ((roomBytes - 240) / 24 < most) most = (roomBytes - 240) / 24;
    if (most < 3) return;
    VidTLVertex piece[64];
    if (most > 64) most = 64;
    // Neighbouring pieces share an edge, so the step is two less than the piece size. With most at
    // 33 and 40 points, the first piece takes points 0 and 1 to 32, and the second starts at 32
    // and takes points 0 and 32 to 39.
    for (i32 start = 1; start < count - 1; start += most - 2) {
        i32 n = count - start + 1;
        if (n > most) n = most;
        const VidTLVertex* src = v;
        // A polygon that fits whole is passed straight from the caller's array; only a split one
        // is gathered in piece, with the first point in front.
        if (start > 1 || n < count) {
            piece[0] = v[0];
            memcpy(piece + 1, v + start, (size_t)(n - 1) * sizeof(VidTLVertex));
            src = piece;
        }
        if (!HasRoom(*ring[(size_t)ringIndex], n * 24 + 240, n * 3)) FlushExecBuffer(1);
        ring[(size_t)ringIndex]->AddPolygon(src, n, viewport, currentTransposed);
    }
}

// The palette starts all black and gets its colours from SetPalette. On failure ddPalette is null,
// which SetPalette and EndScene test before they load entries.
void VidDriver::CreatePalette() {
    PlatPaletteEntry black[256] = {};
    i32 r = PLAT_DDCreatePalette(dd, fullScreen ? 0x4C : 0x0C, black, &ddPalette);
    if (r != PDD_OK) {
        SYS_Printf("%s\n", VidDDErrorText(r));
        ddPalette = nullptr;
    }
}

static i32 TrailingZeros(u32 mask) { return mask ? __builtin_ctz(mask) : 0; }

// The integer divisor that brings 0..255 down to a mask's range; 0 for an empty mask.
static u32 Divisor(u32 mask) {
    if (!mask) return 0;
    u32 range = mask >> TrailingZeros(mask);
    // For a 5-bit mask the range is 31 and the divisor 255 / 31 = 8. A mask wider than 8 bits
    // gives 0, which Channel turns into an empty channel.
    return range ? 255 / range : 0;
}

// Scales 0..255 into the mask's place. For mask 0xF800 the value 255 becomes 255 / 8 = 31, shifted
// by 11 to 0xF800; a 6-bit mask divides by 4, and 255 becomes 63.
static u32 Channel(u32 value, u32 mask) {
    u32 d = Divisor(mask);
    return d ? (value / d) << TrailingZeros(mask) : 0;
}

// Takes 256 red, green, blue triples and rebuilds whichever table the screen needs. A null pointer
// leaves the present palette as it is.
void VidDriver::SetPalette(const u8* rgb) {
    if (!rgb) return;
    memcpy(paletteCopy, rgb, sizeof(paletteCopy));
    if (IsDirect3D()) textureCache.SetPalette(paletteCopy);
    // Both tables count as invalid until the branch that fills one marks it again, because
    // EndScene hands over only the tables so marked.
    remapActive = 0;
    table16Valid = 0;
    if (display8Bit) {
        PLAT_DDGetSystemPalette(paletteEntries);
        if (fullScreen) {
            for (i32 i = 0; i < 256; i++)
                paletteEntries[i] = PlatPaletteEntry{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0};
        } else {
            // A window shares the system palette, so the entries read from it are kept and each of
            // our colours is mapped to the nearest one by squared distance. On a tie the lowest
            // index wins.
            remapActive = 1;
            for (i32 i = 0; i < 256; i++) {
                f64 best = 1e30;
                i32 bestIndex = 0;
                for (i32 j = 0; j < 256; j++) {
                    f64 dr = (f64)rgb[3 * i] - paletteEntries[j].red;
                    f64 dg = (f64)rgb[3 * i + 1] - paletteEntries[j].green;
                    f64 db = (f64)rgb[3 * i + 2] - paletteEntries[j].blue;
                    f64 d = dr * dr + dg * dg + db * db;
                    if (d < best) best = d, bestIndex = j;
                }
                remapTable[i] = (u8)bestIndex;
            }
        }
        if (ddPalette) PLAT_DDPaletteSetEntries(ddPalette, 0, 256, paletteEntries);
        return;
    }
    const PlatPixelFormat& f = primaryFormat;
    for (i32 i = 0; i < 256; i++) {
        u32 v = Channel(rgb[3 * i], f.redMask) | Channel(rgb[3 * i + 1], f.greenMask) | Channel(rgb[3 * i + 2], f.blueMask);
        // Where the format has alpha, its bits are filled so that palette colours come out opaque.
        if (f.alphaMask) v |= Channel(255, f.alphaMask);
        colorTable[i] = (u16)v;
    }
    table16Valid = 1;
    if (IsDirect3D()) {
        // The key is red 0, full green and blue 8, converted like any colour. On a 5-6-5 screen
        // that is 63 << 5 with 8 / 8 = 1 in blue, or 0x07E1. Existing surfaces must be told, as
        // the key depends on the pixel format.
        colorKeyPixel = Channel(0, f.redMask) | Channel(255, f.greenMask) | Channel(8, f.blueMask);
        for (VidSurface* s : surfaces) s->SetColorKey(colorKeyPixel);
    }
}

void VidDriver::SetBackgroundColor(f32 r, f32 g, f32 b) {
    if (!background) return;
    PLAT_D3DMaterialSet(background, r, g, b, 0);
    PLAT_D3DViewportSetBackground(d3dViewport, backgroundHandle);
}

// Takes channels from 0 to 1. For a palette format it returns the index of the nearest entry,
// otherwise packed bits; a red of 0.5 becomes 128, and 128 / 8 = 16 in a 5-bit channel.
u32 VidDriver::ConvertColor(const PlatPixelFormat& f, f32 r, f32 g, f32 b, f32 a) {
    if (f.flags & PDDPF_PALETTEINDEXED8) {
        // Channels within 0..1 differ by a squared distance of at most 3, so 4 is sure to be
        // beaten by the first entry.
        f32 best = 4.0f;
        u32 index = 0;
        for (u32 i = 0; i < 256; i++) {
            f32 dr = paletteEntries[i].red * 0.003921569f - r;
            f32 dg = paletteEntries[i].green * 0.003921569f - g;
            f32 db = paletteEntries[i].blue * 0.003921569f - b;
            f32 d = dr * dr + dg * dg + db * db;
            if (d < best) best = d, index = i;
        }
        return index;
    }
    auto scale = [](f32 c) { return (u32)std::lrint(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255); };
    u32 v = Channel(scale(r), f.redMask) | Channel(scale(g), f.greenMask) | Channel(scale(b), f.blueMask);
    if (f.alphaMask) v |= Channel(scale(a), f.alphaMask);
    return v;
}

u32 VidDriver::ColorToPixel(f32 r, f32 g, f32 b) { return ConvertColor(primaryFormat, r, g, b, 0); }

i32 VidDriver::ResetTextureStats() {
    memset(textureUse, 0, sizeof(textureUse));
    textureCache.ResetStats();
    return 0;
}

// Safe to call repeatedly: once the cache is initialised it returns at once, so the texture
// creators call it without asking. Transparent textures are enabled only when both the device and
// its colour-key blits support them.
void VidDriver::InitTextureCache() {
    if (textureCache.initialised || !IsDirect3D()) return;
    textureCache.Init(textureFormats, paletteCopy, info.device.hardware,
                      info.device.transparentTextures && info.colorKeyBlits, info.device.nonSquareTextures, dd);
}

// Without a device the handle is 0, which SetRenderState treats as drawing untextured. The unnamed
// argument is ignored.
u32 VidDriver::CreateTexture(i32 width, i32 height, i32 request, const u8* pixels, i32, u8 clamp1, u8 clamp2) {
    if (!device) return 0;
    InitTextureCache();
    return textureCache.CreateTexture(device, width, height, request, pixels, paletteCopy, clamp1, clamp2);
}

u32 VidDriver::CreateRgbaTexture(i32 width, i32 height, i32 request, const u8* rgba, u8 clamp1, u8 clamp2) {
    if (!device) return 0;
    InitTextureCache();
    return textureCache.CreateRgbaTexture(device, width, height, request, rgba, clamp1, clamp2);
}

void VidDriver::FreeTexture(u32 handle) { textureCache.FreeTexture(handle); }
void VidDriver::FlushTextures() { textureCache.FlushTextures(); }

// A hardware device sizes its slots by the texture memory free at this moment; a software device
// passes 0.
void VidDriver::AllocateTextureCache() {
    if (!device) return;
    textureCache.AllocateSlots(device, info.device.hardware, info.device.hardware ? PLAT_D3DFreeTextureMemory() : 0);
}

// The old slots go first, so that the memory they held is free when AllocateTextureCache asks how
// much there is.
void VidDriver::ReallocateTextureCache() {
    ReleaseTextureCache();
    AllocateTextureCache();
}

void VidDriver::ReleaseTextureCache() { textureCache.ReleaseSlots(); }

// Returns the running counter for one of 5 formats and 15 size classes, or null when either is out
// of range. The array is indexed by format first, the reverse of the argument order.
i32* VidDriver::CountTextureUse(i32 sizeClass, i32 format, i32 count) {
    if (format < 0 || format >= 5 || sizeClass < 0 || sizeClass >= 15) return nullptr;
    if (IsDirect3D()) textureCache.CountUse(sizeClass, format, count);
    textureUse[format][sizeClass] += count;
    return &textureUse[format][sizeClass];
}

// The driver owns the new surface and returns its index, which LockFrame and UnlockFrame take.
// EndScene draws surfaces in this order of creation, so later ones cover earlier ones.
i32 VidDriver::CreateFrameSurface(u8 withSystemFrame, i32 width, i32 height) {
    VidSurface* s = new VidSurface;
    s->Create(dd, ddPalette, primaryFormat, !fullScreen, info.directFrameCopy, withSystemFrame, width, height);
    // The key only serves the Direct3D modes' transparent frame: in software modes every pixel is
    // written, whichever way the frame reaches the back buffer.
    if (table16Valid && IsDirect3D()) s->SetColorKey(colorKeyPixel);
    surfaces.push_back(s);
    return (i32)surfaces.size() - 1;
}

// A bad index yields null with a pitch of 0, so a caller has to test the pointer before writing.
u8* VidDriver::LockFrame(i32 index, i32* pitch) {
    *pitch = 0;
    if (index < 0 || index >= (i32)surfaces.size()) return nullptr;
    return surfaces[(size_t)index]->Lock(pitch);
}

void VidDriver::UnlockFrame(i32 index) {
    if (index < 0 || index >= (i32)surfaces.size()) return;
    surfaces[(size_t)index]->UnlockFrame();
}

u8 VidDriver::ClearBuffers() {
    constexpr u32 FILL = PDDBLT_COLORFILL | PDDBLT_WAIT;
    if (!fullScreen) {
        if (PLAT_DDSurfaceBlt(primary, nullptr, nullptr, nullptr, FILL, 0) != PDD_OK) return Fail(VFAIL_CLEAR_PRIMARY);
        return 1;
    }
    // Two rounds clear both pages: the flip brings the other page round to be filled next. A
    // single fill would leave old contents to appear at the next flip.
    for (i32 i = 0; i < 2; i++) {
        if (PLAT_DDSurfaceBlt(backBuffer, nullptr, nullptr, nullptr, FILL, 0) != PDD_OK) return Fail(VFAIL_CLEAR_BACK);
        if (PLAT_DDSurfaceFlip(primary, PDDFLIP_WAIT) != PDD_OK) return Fail(VFAIL_CLEAR_FLIP);
    }
    return 1;
}

void VidDriver::BeginScene(u8 clear) {
    // Settled once for the whole frame, so drawing and EndScene agree even if the movie ends in
    // between. It is set before RestoreSurfaces, which reads it.
    movieThisFrame = movie && movie->playing;
    RestoreSurfaces();
    if (IsDirect3D() && !movieThisFrame && device && !ring.empty()) {
        if (clear) PLAT_D3DViewportClear(d3dViewport, nullptr, PD3DCLEAR_TARGET | PD3DCLEAR_ZBUFFER);
        PLAT_D3DBeginScene(device);
        ring[(size_t)ringIndex]->Lock();
        // No texture has this value, so the first primitive of the scene sends its texture state
        // again, including the untextured 0.
        currentTexture = -1;
    }
    inFrame = 1;
}

// Copies a surface kept in system memory, clipped to the smaller of its size and the screen's.
// Source rows are s.width bytes apart, while the destination steps by the pitch the lock returned,
// which may exceed the row.
void VidDriver::CopyToBackBuffer(VidSurface& s) {
    if (!s.hasSystemFrame || !backBuffer) return;
    void* mem = nullptr;
    i32 pitch = 0;
    if (PLAT_DDSurfaceLock(backBuffer, PDDLOCK_WAIT, &mem, &pitch) != PDD_OK || !mem) return;
    // The back buffer has the screen's size.
    i32 w = s.width < screenWidth ? s.width : screenWidth;
    i32 h = s.height < screenHeight ? s.height : screenHeight;
    u8* dst = (u8*)mem;
    const u8* src = s.systemFrame;
    for (i32 y = 0; y < h; y++, dst += pitch, src += s.width) {
        if (s.remap) {
            for (i32 x = 0; x < w; x++) dst[x] = remapTable[src[x]];
        } else if (s.expandTo16) {
            u16* out = (u16*)dst;
            // Over a Direct3D picture index 0 is transparent.
            if (IsDirect3D()) {
                for (i32 x = 0; x < w; x++)
                    if (src[x]) out[x] = colorTable[src[x]];
            } else {
                for (i32 x = 0; x < w; x++) out[x] = colorTable[src[x]];
            }
        } else {
            SYS_FastCopy(dst, src, w);
        }
    }
    PLAT_DDSurfaceUnlock(backBuffer);
}

// Closes the scene, settles whose palette is on the screen, composes the frame surfaces if present
// is set, and flips. The scene must end before the back buffer is locked or blitted to.
void VidDriver::EndScene(u8 present) {
    if (!movieThisFrame && IsDirect3D() && inFrame) {
        FlushExecBuffer(0);
        PLAT_D3DEndScene(device);
    }
    // The flag moviePaletteActive makes each palette switch happen once: the first movie frame
    // loads the movie's colours, and the first ordinary frame afterwards puts paletteEntries back.
    if (!movieThisFrame) {
        ReleaseMovieLayout();
        if (moviePaletteActive && display8Bit && ddPalette) PLAT_DDPaletteSetEntries(ddPalette, 0, 256, paletteEntries);
        moviePaletteActive = 0;
    } else if (display8Bit && !moviePaletteActive) {
        PlatPaletteEntry entries[256];
        for (i32 i = 0; i < 256; i++)
            entries[i] = PlatPaletteEntry{movie->palette[i * 4], movie->palette[i * 4 + 1], movie->palette[i * 4 + 2], 0};
        if (ddPalette) PLAT_DDPaletteSetEntries(ddPalette, 0, 256, entries);
        moviePaletteActive = 1;
    }
    inFrame = 0;
    if (present) {
        for (VidSurface* s : surfaces) {
            s->UploadFrame(table16Valid ? colorTable : nullptr, remapActive ? remapTable : nullptr);
            if (!s->surface) {
                CopyToBackBuffer(*s);
            } else {
                i32 r = PLAT_DDSurfaceBltFast(backBuffer, 0, 0, s->surface, nullptr,
                                              PDDBLTFAST_SRCCOLORKEY | PDDBLTFAST_WAIT);
                if (r != PDD_OK) SYS_Printf("%s\n", VidDDErrorText(r));
            }
        }
    }
    // A movie frame without a new picture keeps the screen as it is.
    if (!movieThisFrame || DrawMovie()) Flip();
    movieThisFrame = 0;
    framesEnded++;
}

// A height of -1 tells DrawMovie to work out the layout again. The next movie may have another
// size and other colours, and its colour table is rebuilt along with the layout.
void VidDriver::ReleaseMovieLayout() {
    movieTop = movieBottom = movieHeight = -1;
    movieColumns.clear();
    movieRows.clear();
}

// Returns true only when a new picture has been written, and EndScene flips on that. The picture
// and its black bands cover the full height of the back buffer, so nothing drawn there earlier
// shows through.
bool VidDriver::DrawMovie() {
    i32 mw, mh, mpitch;
    const u8* pic = movie ? movie->GetFrame(&mw, &mh, &mpitch) : nullptr;
    if (!pic || !backBuffer) return false;
    void* mem = nullptr;
    i32 pitch = 0;
    if (PLAT_DDSurfaceLock(backBuffer, PDDLOCK_WAIT, &mem, &pitch) != PDD_OK || !mem) return false;
    if (movieHeight < 0) {
        // The third and the quarter cancel on a 4:3 mode. At 640 x 480 a 320 x 200 movie gives 640
        // * 0.625 / 0.8333333 = 480 rows and fills the screen; 320 x 160 gives 384 rows with bands
        // of 48; 320 x 240 gives 576 and is cut to 480.
        f64 h = std::round(screenWidth * ((f64)mh / mw) * ((screenHeight * (1.0 / 3)) / (screenWidth * 0.25)) /
                           0.8333333);
        // A picture taller than the screen allows is fitted into its height.
        movieHeight = h > screenHeight ? screenHeight : h < 1 ? 1 : (i32)h;
        movieTop = (screenHeight - movieHeight) >> 1;
        movieBottom = screenHeight - movieTop - movieHeight;
        movieColumns.resize((size_t)screenWidth);
        movieRows.resize((size_t)movieHeight);
        // The source column and row for each screen position are worked out once per layout.
        // Rounding down keeps them in range: column 639 of 640 over a 320 wide picture is 319. The
        // product is taken in 64 bits so that it cannot overflow.
        for (i32 x = 0; x < screenWidth; x++) movieColumns[(size_t)x] = (i32)((i64)x * mw / screenWidth);
        for (i32 y = 0; y < movieHeight; y++) movieRows[(size_t)y] = (i32)((i64)y * mh / movieHeight);
        if (!display8Bit) {
            const PlatPixelFormat& f = primaryFormat;
            for (i32 i = 0; i < 256; i++) {
                const u8* c = &movie->palette[i * 4];
                movieColorTable[i] =
                    (u16)(Channel(c[0], f.redMask) | Channel(c[1], f.greenMask) | Channel(c[2], f.blueMask));
            }
        }
    }
    i32 bytes = display8Bit ? 1 : 2;
    u8* row = (u8*)mem;
    for (i32 y = 0; y < movieTop; y++, row += pitch) memset(row, 0, (size_t)screenWidth * bytes);
    for (i32 y = 0; y < movieHeight; y++, row += pitch) {
        // The pitch from GetFrame is negative because the picture is stored bottom-up, so the
        // offset must be signed: screen row 0 reads the last stored row and later rows step back
        // through memory.
        const u8* src = pic + (ptrdiff_t)movieRows[(size_t)y] * mpitch;
        if (display8Bit) {
            if (mw == screenWidth)
                memcpy(row, src, (size_t)screenWidth);
            else
                for (i32 x = 0; x < screenWidth; x++) row[x] = src[movieColumns[(size_t)x]];
        } else {
            u16* out = (u16*)row;
            for (i32 x = 0; x < screenWidth; x++) out[x] = movieColorTable[src[movieColumns[(size_t)x]]];
        }
    }
    for (i32 y = 0; y < movieBottom; y++, row += pitch) memset(row, 0, (size_t)screenWidth * bytes);
    PLAT_DDSurfaceUnlock(backBuffer);
    return true;
}

// The current movie is closed first, even if the new one then fails to open. A player that is not
// ok is deleted at once, so movie is either null or playable.
u8 VidDriver::OpenMovie(const char* fileName) {
    CloseMovie();
    movie = new AviPlayer(fileName);
    if (movie->ok) return 1;
    delete movie;
    movie = nullptr;
    return 0;
}

void VidDriver::StartMovie() {
    if (movie) movie->Start();
}

// Can be called with no movie open. The palette is left alone here; the next ordinary EndScene
// sees moviePaletteActive and restores it.
void VidDriver::CloseMovie() {
    if (movie) {
        movie->Stop();
        delete movie;
        movie = nullptr;
    }
    ReleaseMovieLayout();
}

// Ends a frame without showing it: no upload, no copy and no flip. The frame is still counted,
// since framesEnded is the clock that BindTexture receives.
void VidDriver::CloseScene() {
    if (!movieThisFrame && IsDirect3D() && inFrame) {
        FlushExecBuffer(0);
        PLAT_D3DEndScene(device);
    }
    inFrame = 0;
    movieThisFrame = 0;
    framesEnded++;
}

// A window stretches the whole back buffer into its client area, while full screen swaps pages.
// When the surface was lost it is only restored, and this picture is not sent again.
void VidDriver::Flip() {
    if (!primary) return;
    i32 r;
    if (!fullScreen) {
        PlatRect client;
        PLAT_DDGetClientRect(&client);
        r = PLAT_DDSurfaceBlt(primary, &client, backBuffer, nullptr, PDDBLT_WAIT, 0);
    } else {
        r = PLAT_DDSurfaceFlip(primary, PDDFLIP_WAIT);
    }
    if (r == PDD_ERR_SURFACELOST) {
        RestoreSurfaces();
    } else if (r != PDD_OK) {
        char text[300];
        snprintf(text, sizeof(text), "%s\n", VidDDErrorText(r));
        PLAT_DebuggerOutput(text);
    }
}

// Tries the primary up to 10 times; if it is still lost, the cooperative level is set again and 10
// more attempts follow, so the outer loop runs at most twice. Afterwards the back buffer and, for
// Direct3D, the z-buffer get their own attempts.
void VidDriver::RestoreSurfaces() {
    if (!primary) return;
    bool reapplied = false, restored = false;
    for (;;) {
        for (i32 i = 0; i < RESTORE_TRIES && PLAT_DDSurfaceIsLost(primary) == PDD_ERR_SURFACELOST; i++) {
            PLAT_DDSurfaceRestore(primary);
            restored = true;
            // The palette is attached again after each restore, as an 8-bit primary without it
            // would show wrong colours.
            if (display8Bit) PLAT_DDSurfaceSetPalette(primary, ddPalette);
        }
        if (PLAT_DDSurfaceIsLost(primary) != PDD_ERR_SURFACELOST || reapplied) break;
        reapplied = true;
        SetCooperativeLevel();
    }
    if (!backBuffer) return;
    for (i32 i = 0; i < RESTORE_TRIES && PLAT_DDSurfaceIsLost(backBuffer) == PDD_ERR_SURFACELOST; i++) {
        PLAT_DDSurfaceRestore(backBuffer);
        restored = true;
    }
    if (!IsDirect3D() || movieThisFrame) return;
    for (i32 i = 0; zBuffer && i < RESTORE_TRIES && PLAT_D3DZBufferIsLost(zBuffer) == PDD_ERR_SURFACELOST; i++) {
        PLAT_D3DZBufferRestore(zBuffer);
        restored = true;
    }
    // Restoring gives a surface its memory back but not its contents, so the cached texture slots
    // have to be restored as well.
    if (restored && textureCache.initialised) textureCache.RestoreSlots(device);
}
