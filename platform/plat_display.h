// The display device: one driver, "display", whose surfaces, palettes and clipper behave as the video
// driver expects of a flat-memory display. Flips and blits onto the primary are presented through SDL
// (a streaming texture, scaled with the aspect kept) or, headless, kept as the last presented frame.
// Every operation can be made to fail from a test, and surfaces can be made lost.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Result codes --------------------------------------------------------------------------------
enum PlatDDResult : int32_t {
    PDD_OK = 0,
    PDD_ERR_GENERIC,
    PDD_ERR_UNSUPPORTED,
    PDD_ERR_INVALIDPARAMS,
    PDD_ERR_OUTOFMEMORY,
    PDD_ERR_ALREADYINITIALIZED,
    PDD_ERR_SURFACELOST,
    PDD_ERR_NOINTERFACE,
    PDD_ERR_NOTFOUND,
    PDD_ERR_INVALIDMODE,
    PDD_ERR_NOEXCLUSIVEMODE,
    PDD_ERR_EXCLUSIVEMODEALREADYSET,
    PDD_ERR_SURFACEBUSY,
    PDD_ERR_NOTLOCKED,
    PDD_ERR_NOTFLIPPABLE,
    PDD_ERR_INVALIDPIXELFORMAT,
    PDD_ERR_INVALIDRECT,
    PDD_ERR_NOCOLORKEY,
    PDD_ERR_WRONGMODE,
    PDD_ERR_NOCLIPPERATTACHED,
    PDD_ERR_NODISPLAY,
    // Codes of the 3D device (platform/plat_d3d.h); their names are their texts.
    PDD_D3D_FIRST = 700,
    PDD_D3D_BADMAJORVERSION = PDD_D3D_FIRST,
    PDD_D3D_BADMINORVERSION,
    PDD_D3D_EXECUTE_CREATE_FAILED,
    PDD_D3D_EXECUTE_DESTROY_FAILED,
    PDD_D3D_EXECUTE_LOCK_FAILED,
    PDD_D3D_EXECUTE_UNLOCK_FAILED,
    PDD_D3D_EXECUTE_LOCKED,
    PDD_D3D_EXECUTE_NOT_LOCKED,
    PDD_D3D_EXECUTE_FAILED,
    PDD_D3D_EXECUTE_CLIPPED_FAILED,
    PDD_D3D_TEXTURE_NO_SUPPORT,
    PDD_D3D_TEXTURE_CREATE_FAILED,
    PDD_D3D_TEXTURE_DESTROY_FAILED,
    PDD_D3D_TEXTURE_LOCK_FAILED,
    PDD_D3D_TEXTURE_UNLOCK_FAILED,
    PDD_D3D_TEXTURE_LOAD_FAILED,
    PDD_D3D_TEXTURELOCKED,
    PDD_D3D_TEXTURE_NOT_LOCKED,
    PDD_D3D_MATRIX_CREATE_FAILED,
    PDD_D3D_MATRIX_DESTROY_FAILED,
    PDD_D3D_MATRIX_SETDATA_FAILED,
    PDD_D3D_SETVIEWPORTDATA_FAILED,
    PDD_D3D_MATERIAL_CREATE_FAILED,
    PDD_D3D_MATERIAL_DESTROY_FAILED,
    PDD_D3D_MATERIAL_SETDATA_FAILED,
    PDD_D3D_LIGHT_SET_FAILED,
    PDD_D3D_SCENE_IN_SCENE,
    PDD_D3D_SCENE_NOT_IN_SCENE,
    PDD_D3D_SCENE_BEGIN_FAILED,
    PDD_D3D_SCENE_END_FAILED,
    PDD_D3D_LAST = PDD_D3D_SCENE_END_FAILED,
};

// ---- Records -------------------------------------------------------------------------------------
struct PlatGuid {
    uint8_t bytes[16];
};

// Capabilities of a driver (hardware and emulation are reported alike here).
enum : uint32_t { PDDCAPS_BLT = 0x40, PDDCAPS_COLORKEY = 0x400000 };
enum : uint32_t { PDDCKEYCAPS_SRCBLT = 0x200 };
struct PlatDDCaps {
    uint32_t caps;
    uint32_t colorKeyCaps;
    uint32_t videoMemoryTotal;
    uint32_t videoMemoryFree;
};

enum : uint32_t { PDDPF_ALPHAPIXELS = 0x1, PDDPF_PALETTEINDEXED4 = 0x8, PDDPF_PALETTEINDEXED8 = 0x20, PDDPF_RGB = 0x40 };
struct PlatPixelFormat {
    uint32_t flags;
    uint32_t bitCount;
    uint32_t redMask, greenMask, blueMask, alphaMask;
};

// Which fields of a surface description hold.
enum : uint32_t {
    PDDSD_CAPS = 0x1,
    PDDSD_HEIGHT = 0x2,
    PDDSD_WIDTH = 0x4,
    PDDSD_PITCH = 0x8,
    PDDSD_BACKBUFFERCOUNT = 0x20,
    PDDSD_PIXELFORMAT = 0x1000,
};
enum : uint32_t {
    PDDSCAPS_BACKBUFFER = 0x4,
    PDDSCAPS_COMPLEX = 0x8,
    PDDSCAPS_FLIP = 0x10,
    PDDSCAPS_OFFSCREENPLAIN = 0x40,
    PDDSCAPS_PRIMARYSURFACE = 0x200,
    PDDSCAPS_SYSTEMMEMORY = 0x800,
    PDDSCAPS_TEXTURE = 0x1000,
    PDDSCAPS_3DDEVICE = 0x2000,
    PDDSCAPS_VIDEOMEMORY = 0x4000,
    PDDSCAPS_ZBUFFER = 0x20000,
    PDDSCAPS_MODEX = 0x200000,
};
struct PlatSurfaceDesc {
    uint32_t flags;
    uint32_t caps;
    int32_t width, height;
    int32_t pitch;
    uint32_t backBufferCount;
    PlatPixelFormat format;
};

// Cooperative levels.
enum : uint32_t {
    PDDSCL_FULLSCREEN = 0x1,
    PDDSCL_ALLOWREBOOT = 0x2,
    PDDSCL_NOWINDOWCHANGES = 0x4,
    PDDSCL_NORMAL = 0x8,
    PDDSCL_EXCLUSIVE = 0x10,
    PDDSCL_ALLOWMODEX = 0x40,
};

struct PlatPaletteEntry {
    uint8_t red, green, blue, flags;
};

struct PlatRect {
    int32_t left, top, right, bottom;
};

enum : uint32_t { PDDBLT_COLORFILL = 0x400, PDDBLT_WAIT = 0x1000000 };
enum : uint32_t { PDDBLTFAST_SRCCOLORKEY = 0x1, PDDBLTFAST_WAIT = 0x10 };
enum : uint32_t { PDDFLIP_WAIT = 0x1 };
enum : uint32_t { PDDLOCK_WAIT = 0x1 };

enum PlatDDInterface : int32_t { PDD_IFACE_DRAW2 = 1, PDD_IFACE_3D = 2 };

struct PlatDD;
struct PlatDDSurface;
struct PlatDDPalette;
struct PlatDDClipper;

// ---- Drivers and display modes -------------------------------------------------------------------
// Calls fn for each driver; the default driver has no GUID (null).
typedef void (*PlatDDDriverFn)(const PlatGuid* guid, const char* description, const char* name, void* user);
void PLAT_DDEnumerate(PlatDDDriverFn fn, void* user);
int32_t PLAT_DDCreate(const PlatGuid* guid, PlatDD** out);
void PLAT_DDRelease(PlatDD* dd);
int32_t PLAT_DDQueryInterface(PlatDD* dd, PlatDDInterface which);
int32_t PLAT_DDGetCaps(PlatDD* dd, PlatDDCaps* hardware, PlatDDCaps* emulation);
// The desktop's current mode (size and pixel format).
int32_t PLAT_DDGetDisplayMode(PlatDD* dd, PlatSurfaceDesc* out);
// Calls fn with every full-screen display mode; with PDDSCAPS_MODEX in caps only the Mode X ones.
typedef void (*PlatDDModeFn)(const PlatSurfaceDesc* mode, void* user);
int32_t PLAT_DDEnumDisplayModes(PlatDD* dd, uint32_t caps, PlatDDModeFn fn, void* user);
int32_t PLAT_DDSetCooperativeLevel(PlatDD* dd, uint32_t flags);
int32_t PLAT_DDSetDisplayMode(PlatDD* dd, int32_t width, int32_t height, int32_t bitsPerPixel);
// The window's client area in the coordinates of a windowed primary.
int32_t PLAT_DDGetClientRect(PlatRect* out);

// ---- Surfaces ------------------------------------------------------------------------------------
int32_t PLAT_DDCreateSurface(PlatDD* dd, const PlatSurfaceDesc* desc, PlatDDSurface** out);
void PLAT_DDSurfaceRelease(PlatDDSurface* s);   // an attached back buffer goes with its primary
int32_t PLAT_DDSurfaceGetBackBuffer(PlatDDSurface* primary, PlatDDSurface** out);
int32_t PLAT_DDSurfaceGetDesc(PlatDDSurface* s, PlatSurfaceDesc* out);
int32_t PLAT_DDSurfaceLock(PlatDDSurface* s, uint32_t flags, void** memory, int32_t* pitch);
int32_t PLAT_DDSurfaceUnlock(PlatDDSurface* s);
// Copies src (or colour-fills with PDDBLT_COLORFILL) into the rectangle of dst, scaling as needed;
// null rectangles mean the whole surface.
int32_t PLAT_DDSurfaceBlt(PlatDDSurface* dst, const PlatRect* dstRect, PlatDDSurface* src, const PlatRect* srcRect,
                          uint32_t flags, uint32_t fillColor);
// An unscaled copy to (x, y); with PDDBLTFAST_SRCCOLORKEY the source's key pixels are left out.
int32_t PLAT_DDSurfaceBltFast(PlatDDSurface* dst, int32_t x, int32_t y, PlatDDSurface* src, const PlatRect* srcRect,
                              uint32_t flags);
int32_t PLAT_DDSurfaceFlip(PlatDDSurface* primary, uint32_t flags);
int32_t PLAT_DDSurfaceSetColorKey(PlatDDSurface* s, uint32_t low, uint32_t high);
int32_t PLAT_DDSurfaceSetPalette(PlatDDSurface* s, PlatDDPalette* p);
int32_t PLAT_DDSurfaceSetClipper(PlatDDSurface* s, PlatDDClipper* c);
int32_t PLAT_DDSurfaceIsLost(PlatDDSurface* s);   // PDD_OK or PDD_ERR_SURFACELOST
int32_t PLAT_DDSurfaceRestore(PlatDDSurface* s);

// ---- Palettes and clippers -----------------------------------------------------------------------
int32_t PLAT_DDCreatePalette(PlatDD* dd, uint32_t flags, const PlatPaletteEntry entries[256], PlatDDPalette** out);
void PLAT_DDPaletteRelease(PlatDDPalette* p);
int32_t PLAT_DDPaletteSetEntries(PlatDDPalette* p, int32_t start, int32_t count, const PlatPaletteEntry* entries);
int32_t PLAT_DDPaletteGetEntries(PlatDDPalette* p, int32_t start, int32_t count, PlatPaletteEntry* out);
// The palette of the screen (on a palettised desktop); returns the number of entries written.
int32_t PLAT_DDGetSystemPalette(PlatPaletteEntry out[256]);
int32_t PLAT_DDCreateClipper(PlatDD* dd, PlatDDClipper** out);
void PLAT_DDClipperRelease(PlatDDClipper* c);
int32_t PLAT_DDClipperSetWindow(PlatDDClipper* c);

// ---- The window around a display mode ------------------------------------------------------------
// Outer border sizes the window manager adds to a framed window.
struct PlatBorders {
    int32_t left, top, right, bottom;
};
// Gives the window a frame (caption, sizing frame) and a client area of the given size; the
// desktop's mode is never changed.
void PLAT_DisplayFrameWindow(int32_t clientWidth, int32_t clientHeight);
PlatBorders PLAT_DisplayBorders();
PlatRect PLAT_DisplayWorkArea();
// Moves the window's outer top-left corner and shows it.
void PLAT_DisplayMoveWindow(int32_t outerLeft, int32_t outerTop);
// Where the window is (outer rectangle) and how big its client area is.
void PLAT_DisplayWindowGeometry(PlatRect* outer, int32_t* clientWidth, int32_t* clientHeight);
// Shows or hides the mouse cursor; asking for the state it already has does nothing.
void PLAT_DisplayShowCursor(bool show);
bool PLAT_DisplayCursorShown();

// ---- Presentation --------------------------------------------------------------------------------
// The last presented frame (0xAARRGGBB, width x height, rows top to bottom); null before the first.
const uint32_t* PLAT_DisplayLastFrame(int32_t* width, int32_t* height);
uint32_t PLAT_DisplayPresentCount();

// ---- Test hooks ----------------------------------------------------------------------------------
enum PlatDDOp : int32_t {
    PDDOP_CREATE,
    PDDOP_QUERYINTERFACE,
    PDDOP_GETCAPS,
    PDDOP_GETDISPLAYMODE,
    PDDOP_ENUMMODES,
    PDDOP_SETCOOPERATIVELEVEL,
    PDDOP_SETDISPLAYMODE,
    PDDOP_CREATESURFACE,
    PDDOP_GETBACKBUFFER,
    PDDOP_GETDESC,
    PDDOP_LOCK,
    PDDOP_UNLOCK,
    PDDOP_BLT,
    PDDOP_BLTFAST,
    PDDOP_FLIP,
    PDDOP_SETCOLORKEY,
    PDDOP_SETPALETTE,
    PDDOP_SETCLIPPER,
    PDDOP_RESTORE,
    PDDOP_CREATEPALETTE,
    PDDOP_SETENTRIES,
    PDDOP_CREATECLIPPER,
    PDDOP_CLIPPERSETWINDOW,
    PDDOP_COUNT
};
// The call of op after `skip` successful ones fails with result, `times` times in a row.
void PLAT_DDTestFail(PlatDDOp op, int32_t result, int32_t skip = 0, int32_t times = 1);
// Marks every surface of the display (not system-memory ones) lost, as a switch away would.
void PLAT_DDTestLoseSurfaces();
// The desktop's depth (8, 16, 24 or 32 bits); 16 (5-6-5) unless a test says otherwise.
void PLAT_DDTestSetDesktopBits(int32_t bits);
// Lists a second driver, with a GUID, that has no direct frame copy.
void PLAT_DDTestSecondDriver(bool on);
// Window frame and work area used without a window manager (and by tests).
void PLAT_DDTestSetWindowMetrics(PlatBorders borders, PlatRect workArea);
// Back to the initial state: no faults, 16-bit desktop, one driver, default metrics; the device
// must hold no objects.
void PLAT_DDTestReset();
// Number of live objects (drivers, surfaces, palettes, clippers), for leak checks.
int32_t PLAT_DDLiveObjects();
