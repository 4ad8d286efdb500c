// The display device. Surfaces are plain memory; the primary is what the player sees: a flip or a
// blit onto it converts it to ARGB (8-bit through its palette, 5-6-5 expanded) and presents it.
// Full-screen modes are SDL desktop full screen showing the mode's picture scaled with its aspect
// kept, so the desktop's own mode never changes.
#include "platform/plat_display.h"
#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <emmintrin.h>
#include "platform/platform.h"
#include "platform/plat_d3d.h"

namespace {

// Entry points create drivers, surfaces, palettes and clippers, and where a fault can be planned
// they ask Injected before changing state. Locks, blits and flips alter surface memory; Present
// then converts the primary into dd_Frame and PresentSDL scales that into the window. File statics
// tie this together: dd_Exclusive must name a driver before it can set a mode, and a mode must be
// in force before a flipping primary can exist. The 3D device draws late into the same memory, so
// paths that read, replace or free it first call PLAT_D3DFinishDrawing.
struct ModeEntry {
    int32_t width, height;
    bool modeX;
};
const ModeEntry MODES[] = {
    {320, 200, true}, {320, 240, true}, {400, 300, false}, {512, 384, false},
    {640, 400, false}, {640, 480, false}, {800, 600, false}, {1024, 768, false},
};

constexpr int32_t MAX_SURFACE_SIDE = 4096;
const PlatGuid SECOND_GUID = {{0x43, 0x56, 0x44, 0x32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};

// One planned failure: let skip calls through, then answer the next times calls with result.
struct Fault {
    int32_t result, skip, times;
};

}  // namespace

struct PlatDD {
    uint32_t coop;
    bool secondary;
};

struct PlatDDPalette {
    PlatPaletteEntry entries[256];
};

struct PlatDDClipper {
    bool bound;
};

// Owns memory, which comes from calloc and goes in FreeSurface. The palette and clipper are
// borrowed. back and front are two ends of one link: the primary owns its back buffer, and front
// marks a surface that must not be released by itself.
struct PlatDDSurface {
    PlatDD* owner;
    uint32_t caps;
    int32_t width, height, pitch;
    PlatPixelFormat format;
    uint8_t* memory;
    bool locked, lost, hasKey;
    bool windowPrimary;   // a primary without flipping chain: the window's client area
    uint32_t keyLow, keyHigh;
    PlatDDPalette* palette;
    PlatDDClipper* clipper;
    PlatDDSurface* back;    // a flipping primary's back buffer
    PlatDDSurface* front;   // an attached back buffer's primary
};

// Indexed by PlatDDOp; a zeroed entry means the operation runs normally.
static Fault dd_Faults[PDDOP_COUNT];
static int32_t dd_DesktopBits = 16;
static bool dd_SecondDriver;
static PlatDD* dd_Exclusive;   // the driver holding the display exclusively
static int32_t dd_ModeWidth, dd_ModeHeight, dd_ModeBits;   // 0 while the desktop's mode is in force
// At most one primary exists: PLAT_DDCreateSurface refuses a second until FreeSurface has cleared
// this pointer. It never names a back buffer.
static PlatDDSurface* dd_Primary;
// Holds back buffers as well as the surfaces handed to callers, so a simulated loss reaches both
// halves of a flipping chain.
static std::vector<PlatDDSurface*> dd_Surfaces;
// Counts drivers, surfaces, palettes and clippers together; a flipping primary adds two, one for
// its back buffer.
static int32_t dd_Live;
static const PlatBorders DEFAULT_BORDERS = {4, 24, 4, 4};
static const PlatRect DEFAULT_WORKAREA = {0, 0, 1024, 768};
static PlatBorders dd_Borders = DEFAULT_BORDERS;
static PlatRect dd_WorkArea = DEFAULT_WORKAREA;
// Kept at 1 or more on both sides, so a window's primary has at least one pixel.
static int32_t dd_ClientWidth = 1, dd_ClientHeight = 1;
// The window with its borders, in left, top, right, bottom edges; kept up to date even when no SDL
// window exists.
static PlatRect dd_Outer = {0, 0, 1, 1};
static int32_t dd_Cursor = -1;   // unknown until set

// The last presented picture as ARGB, rows packed without padding, unlike surface memory with its
// pitch.
static std::vector<uint32_t> dd_Frame;
static int32_t dd_FrameWidth, dd_FrameHeight;
static uint32_t dd_PresentCount;
static SDL_Renderer* dd_Renderer;
static SDL_Texture* dd_Texture;
static uint32_t dd_RendererWindow;
static int32_t dd_TextureWidth, dd_TextureHeight;

// Uses up one step of the operation's plan. With skip 2 and times 1, the first two calls pass, the
// third returns the planned result and the fourth passes again. Callers use the result directly as
// a condition, so success has to be zero.
static int32_t Injected(PlatDDOp op) {
    Fault& f = dd_Faults[op];
    if (f.times <= 0) return PDD_OK;
    if (f.skip > 0) {
        f.skip--;
        return PDD_OK;
    }
    f.times--;
    return f.result;
}

static SDL_Window* Window() { return (SDL_Window*)PLAT_SDLWindow(); }

// Other depths than 8 and 16 get the 8-8-8 masks, while bitCount keeps the number asked for, so 24
// and 32 differ just in bytes per pixel.
static PlatPixelFormat FormatOfBits(int32_t bits) {
    PlatPixelFormat f{};
    f.bitCount = (uint32_t)bits;
    switch (bits) {
    case 8: f.flags = PDDPF_PALETTEINDEXED8; break;
    case 16: f.flags = PDDPF_RGB, f.redMask = 0xF800, f.greenMask = 0x07E0, f.blueMask = 0x001F; break;
    default: f.flags = PDDPF_RGB, f.redMask = 0xFF0000, f.greenMask = 0x00FF00, f.blueMask = 0x0000FF; break;
    }
    return f;
}

// Rounds up to whole bytes: 8 bits give 1, 16 give 2 and 24 give 3.
static int32_t BytesPerPixel(const PlatPixelFormat& f) { return (int32_t)(f.bitCount + 7) / 8; }

// The format of the screen now: the mode's while one is set, else the desktop's.
static PlatPixelFormat ScreenFormat() { return FormatOfBits(dd_ModeBits ? dd_ModeBits : dd_DesktopBits); }

// Focus changes that a mode switch itself causes are not the player's doing.
static int SDLCALL NotFocusEvent(void*, SDL_Event* ev) {
    // SDL_FilterEvents keeps an event when this returns nonzero and drops it on 0, so just the two
    // focus events are lost.
    if (ev->type != SDL_WINDOWEVENT) return 1;
    return ev->window.event != SDL_WINDOWEVENT_FOCUS_GAINED && ev->window.event != SDL_WINDOWEVENT_FOCUS_LOST;
}

static void DropFocusEvents() {
    if (!Window()) return;
    // Pumping first moves focus changes the system has already reported into SDL's queue, where
    // the filter can reach them.
    SDL_PumpEvents();
    SDL_FilterEvents(NotFocusEvent, nullptr);
}

static void SetFullscreen(bool on) {
    SDL_Window* w = Window();
    if (!w) return;
    bool is = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    // Without this early return a repeated mode change would resize the window and drop the
    // player's real focus events for nothing.
    if (is == on) return;
    SDL_Rect r;
    int index = SDL_GetWindowDisplayIndex(w);
    if (on && SDL_GetDisplayBounds(index < 0 ? 0 : index, &r) == 0 && r.w > 0 && r.h > 0) {
        // Full screen is asked of the window manager; without one nobody grants it, so the window
        // covers the display by itself first (a window manager then takes it over).
        SDL_SetWindowBordered(w, SDL_FALSE);
        SDL_SetWindowPosition(w, r.x, r.y);
        SDL_SetWindowSize(w, r.w, r.h);
    }
    SDL_SetWindowFullscreen(w, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    DropFocusEvents();
}

// Clearing dd_ModeBits makes ScreenFormat fall back to the desktop's depth. Surfaces that exist
// keep their size and format.
static void LeaveDisplayMode() {
    dd_ModeWidth = dd_ModeHeight = dd_ModeBits = 0;
    SetFullscreen(false);
}

// ---- Presentation --------------------------------------------------------------------------------

static void PresentSDL() {
    // Present has filled dd_Frame and raised the count by now, so without a window the picture can
    // still be read through PLAT_DisplayLastFrame.
    SDL_Window* w = Window();
    if (!w) return;
    SDL_Renderer* r = SDL_GetRenderer(w);
    // The window's ID is compared as well as the renderer pointer, because a new renderer may be
    // allocated at the address of a destroyed one.
    if (!r || r != dd_Renderer || SDL_GetWindowID(w) != dd_RendererWindow) {
        // A new window or renderer: the old texture went with the old renderer.
        dd_Texture = nullptr;
        // SDL's own renderer scales the picture into the window's pixels on this thread: cheaper than
        // a GL one drawn in software (as under a virtual X server), which costs a frame several times
        // over on a busy machine, and with a graphics card a millisecond at most.
        if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
        // If the software renderer cannot be had, SDL may choose whichever driver works.
        if (!r) r = SDL_CreateRenderer(w, -1, 0);
        if (!r) return;
        dd_Renderer = r;
        dd_RendererWindow = SDL_GetWindowID(w);
    }
    // The texture is reused while the picture's size holds; a change from 640 x 480 to 800 x 600
    // builds a new one.
    if (!dd_Texture || dd_TextureWidth != dd_FrameWidth || dd_TextureHeight != dd_FrameHeight) {
        if (dd_Texture) SDL_DestroyTexture(dd_Texture);
        dd_Texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, dd_FrameWidth,
                                       dd_FrameHeight);
        // dd_Texture is null here, so the next present tries again.
        if (!dd_Texture) return;
        dd_TextureWidth = dd_FrameWidth;
        dd_TextureHeight = dd_FrameHeight;
    }
    // The last argument is the row length in bytes: a picture 640 wide has rows of 2560.
    SDL_UpdateTexture(dd_Texture, nullptr, dd_Frame.data(), dd_FrameWidth * 4);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(r, &ow, &oh);
    SDL_Rect dst = {0, 0, ow, oh};
    // The largest rectangle of the picture's aspect that fits, centred.
    if ((int64_t)ow * dd_FrameHeight > (int64_t)oh * dd_FrameWidth) {
        // The output is wider than the picture, so the height fills and bars go left and right.
        // For 640 x 480 on 1920 x 1080, 921600 > 691200 gives a width of 1440 and x = 240.
        dst.w = (int)((int64_t)oh * dd_FrameWidth / dd_FrameHeight);
        dst.x = (ow - dst.w) / 2;
    } else {
        // The output is taller or of equal aspect, so the width fills. For 640 x 400 on 1280 x
        // 1024 the height is 800 and y = 112; at equal aspect y is 0.
        dst.h = (int)((int64_t)ow * dd_FrameHeight / dd_FrameWidth);
        dst.y = (oh - dst.h) / 2;
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    // Paints the bars, and must come before the copy, as SDL does not promise that the back buffer
    // still holds the last frame.
    SDL_RenderClear(r);
    SDL_RenderCopy(r, dd_Texture, nullptr, &dst);
    SDL_RenderPresent(r);
}

// Scales the field under a contiguous mask to 0 .. 255, rounding down: the value 32 of a 6-bit
// field gives 32 * 255 / 63 = 129, and an 8-bit field comes through unchanged. A zero mask must
// return early, since counting its trailing zeros is undefined.
static uint32_t Expand(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    uint32_t max = mask >> shift;
    return ((v & mask) >> shift) * 255 / max;
}

// A row of 5-6-5 pixels as ARGB: 5 and 6 bits widen by repeating their top bits, so white stays
// white. Eight pixels a step in SSE2 (every x86-64 has it), each channel in a 16-bit lane.
static void Widen565(const uint16_t* in, int32_t n, uint32_t* out) {
    int32_t x = 0;
    const __m128i low5 = _mm_set1_epi16(31), low6 = _mm_set1_epi16(63), alpha = _mm_set1_epi16((short)0xFF00);
    for (; x + 8 <= n; x += 8) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(in + x));
        const __m128i r = _mm_srli_epi16(p, 11), g = _mm_and_si128(_mm_srli_epi16(p, 5), low6), b = _mm_and_si128(p, low5);
        // A 5-bit 16 becomes 128 | 4 = 132 and 31 becomes 248 | 7 = 255.
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        // Each pixel is split over two 16-bit words, green above blue and 0xFF above red.
        // Interleaving gb before ar puts blue in the lowest byte, which reads as 0xFFRRGGBB on a
        // little-endian machine.
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(g8, 8), b8), ar = _mm_or_si128(alpha, r8);
        // The store is unaligned because output rows are packed: unless the width is a multiple of
        // four, later rows do not start on 16 bytes.
        _mm_storeu_si128((__m128i*)(out + x), _mm_unpacklo_epi16(gb, ar));
        _mm_storeu_si128((__m128i*)(out + x + 4), _mm_unpackhi_epi16(gb, ar));
    }
    // The one to seven pixels left over, by the same formula, so a pixel's colour does not depend
    // on its column. A row of 803 takes 100 wide steps and three of these.
    for (; x < n; x++) {
        const uint32_t p = in[x], r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        out[x] = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
}

// Converts the surface into dd_Frame, counts the present and shows it. It reads memory as it
// stands, so callers finish the 3D drawing beforehand.
static void Present(PlatDDSurface* s) {
    if (s->width <= 0 || s->height <= 0) return;
    if (dd_FrameWidth != s->width || dd_FrameHeight != s->height) {
        dd_Frame.assign((size_t)s->width * (size_t)s->height, 0);
        dd_FrameWidth = s->width;
        dd_FrameHeight = s->height;
    }
    uint32_t* out = dd_Frame.data();
    const PlatPixelFormat& f = s->format;
    if (f.flags & PDDPF_PALETTEINDEXED8) {
        // The palette is converted once per present, leaving one lookup a pixel. Without a palette
        // the 256 entries are opaque black.
        uint32_t lut[256];
        for (int i = 0; i < 256; i++) {
            PlatPaletteEntry e = s->palette ? s->palette->entries[i] : PlatPaletteEntry{0, 0, 0, 0};
            lut[i] = 0xFF000000u | (uint32_t)e.red << 16 | (uint32_t)e.green << 8 | e.blue;
        }
        for (int32_t y = 0; y < s->height; y++) {
            const uint8_t* row = s->memory + (size_t)y * s->pitch;
            for (int32_t x = 0; x < s->width; x++) *out++ = lut[row[x]];
        }
    } else if (f.bitCount == 16) {
        // The source moves on by the pitch and the output by the width, which drops the padding
        // between rows.
        for (int32_t y = 0; y < s->height; y++, out += s->width)
            Widen565((const uint16_t*)(s->memory + (size_t)y * s->pitch), s->width, out);
    } else {
        int32_t bpp = BytesPerPixel(f);
        for (int32_t y = 0; y < s->height; y++) {
            const uint8_t* row = s->memory + (size_t)y * s->pitch;
            for (int32_t x = 0; x < s->width; x++) {
                uint32_t v = 0;
                // Bytes are joined lowest first; with three bytes a pixel the top byte of v stays
                // zero.
                for (int32_t k = 0; k < bpp; k++) v |= (uint32_t)row[x * bpp + k] << (8 * k);
                *out++ = 0xFF000000u | Expand(v, f.redMask) << 16 | Expand(v, f.greenMask) << 8 | Expand(v, f.blueMask);
            }
        }
    }
    dd_PresentCount++;
    PresentSDL();
}

// The pointer is borrowed. A present of the same size overwrites the picture in place, while one
// of another size or PLAT_DDTestReset can invalidate it.
const uint32_t* PLAT_DisplayLastFrame(int32_t* width, int32_t* height) {
    *width = dd_FrameWidth;
    *height = dd_FrameHeight;
    return dd_Frame.empty() ? nullptr : dd_Frame.data();
}

uint32_t PLAT_DisplayPresentCount() { return dd_PresentCount; }

// ---- Drivers -------------------------------------------------------------------------------------

void PLAT_DDEnumerate(PlatDDDriverFn fn, void* user) {
    // The null GUID stands for the first driver here, and PLAT_DDCreate takes null the same way.
    fn(nullptr, "The display of this machine", "display", user);
    if (dd_SecondDriver) fn(&SECOND_GUID, "A second display for tests", "second", user);
}

int32_t PLAT_DDCreate(const PlatGuid* guid, PlatDD** out) {
    *out = nullptr;
    if (int32_t r = Injected(PDDOP_CREATE)) return r;
    bool secondary = false;
    if (guid) {
        // The second driver can be created just while it is switched on, and its GUID must match
        // in full.
        if (!dd_SecondDriver || memcmp(guid, &SECOND_GUID, sizeof(PlatGuid)) != 0) return PDD_ERR_NOTFOUND;
        secondary = true;
    }
    *out = new PlatDD{PDDSCL_NORMAL, secondary};
    dd_Live++;
    return PDD_OK;
}

void PLAT_DDRelease(PlatDD* dd) {
    if (!dd) return;
    // The mode is given up before the delete, so dd_Exclusive cannot be left pointing at a driver
    // that is gone.
    if (dd_Exclusive == dd) {
        dd_Exclusive = nullptr;
        LeaveDisplayMode();
    }
    delete dd;
    dd_Live--;
}

int32_t PLAT_DDQueryInterface(PlatDD* dd, PlatDDInterface which) {
    if (!dd) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_QUERYINTERFACE)) return r;
    return which == PDD_IFACE_DRAW2 || which == PDD_IFACE_3D ? PDD_OK : PDD_ERR_NOINTERFACE;
}

// Both descriptions are the same, and either pointer may be null when the caller wants just the
// other.
int32_t PLAT_DDGetCaps(PlatDD* dd, PlatDDCaps* hardware, PlatDDCaps* emulation) {
    if (!dd) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_GETCAPS)) return r;
    PlatDDCaps c = {PDDCAPS_BLT | PDDCAPS_COLORKEY, PDDCKEYCAPS_SRCBLT, 0, 0};
    if (hardware) *hardware = c;
    if (emulation) *emulation = c;
    return PDD_OK;
}

int32_t PLAT_DDGetDisplayMode(PlatDD* dd, PlatSurfaceDesc* out) {
    if (!dd) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_GETDISPLAYMODE)) return r;
    *out = PlatSurfaceDesc{};
    out->flags = PDDSD_WIDTH | PDDSD_HEIGHT | PDDSD_PIXELFORMAT;
    // The work area's size is a fallback, 1024 x 768 by default; with a window, SDL's desktop mode
    // for display 0 replaces it below.
    out->width = dd_WorkArea.right - dd_WorkArea.left;
    out->height = dd_WorkArea.bottom - dd_WorkArea.top;
    SDL_DisplayMode m;
    if (Window() && SDL_GetDesktopDisplayMode(0, &m) == 0) out->width = m.w, out->height = m.h;
    // This is the desktop's depth even while a mode is set, which is why it does not use
    // ScreenFormat.
    out->format = FormatOfBits(dd_DesktopBits);
    return PDD_OK;
}

// Calls fn for each size at 8 and then 16 bits: 16 calls in all, or 4 when PDDSCAPS_MODEX limits
// it to the two sizes marked modeX. The description lives on the stack for the length of the call,
// so fn must copy what it keeps.
int32_t PLAT_DDEnumDisplayModes(PlatDD* dd, uint32_t caps, PlatDDModeFn fn, void* user) {
    if (!dd) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_ENUMMODES)) return r;
    for (const ModeEntry& m : MODES) {
        if ((caps & PDDSCAPS_MODEX) && !m.modeX) continue;
        for (int32_t bits : {8, 16}) {
            PlatSurfaceDesc d{};
            d.flags = PDDSD_CAPS | PDDSD_WIDTH | PDDSD_HEIGHT | PDDSD_PIXELFORMAT;
            d.caps = m.modeX ? (uint32_t)PDDSCAPS_MODEX : 0u;
            d.width = m.width;
            d.height = m.height;
            d.format = FormatOfBits(bits);
            fn(&d, user);
        }
    }
    return PDD_OK;
}

int32_t PLAT_DDSetCooperativeLevel(PlatDD* dd, uint32_t flags) {
    if (!dd) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_SETCOOPERATIVELEVEL)) return r;
    bool exclusive = (flags & PDDSCL_EXCLUSIVE) != 0;
    // Exclusive and full screen must be asked for together; one without the other is refused.
    if (exclusive != ((flags & PDDSCL_FULLSCREEN) != 0)) return PDD_ERR_INVALIDPARAMS;
    // PDDSCL_NORMAL wins when it is combined with the exclusive flags, and the branch below then
    // gives exclusivity up. The driver that already holds the display may ask again.
    if (exclusive && !(flags & PDDSCL_NORMAL)) {
        if (dd_Exclusive && dd_Exclusive != dd) return PDD_ERR_EXCLUSIVEMODEALREADYSET;
        dd_Exclusive = dd;
    } else if (flags & PDDSCL_NORMAL) {
        if (dd_Exclusive == dd) {
            dd_Exclusive = nullptr;
            LeaveDisplayMode();
        }
    } else {
        return PDD_ERR_INVALIDPARAMS;
    }
    dd->coop = flags;
    return PDD_OK;
}

int32_t PLAT_DDSetDisplayMode(PlatDD* dd, int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (!dd) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_SETDISPLAYMODE)) return r;
    if (dd_Exclusive != dd) return PDD_ERR_NOEXCLUSIVEMODE;
    bool known = false;
    for (const ModeEntry& m : MODES) known |= m.width == width && m.height == height;
    // The checks come before the writes, so a refused mode leaves the one in force untouched.
    if (!known || (bitsPerPixel != 8 && bitsPerPixel != 16)) return PDD_ERR_INVALIDMODE;
    // Surfaces are not resized here. A primary takes the mode's size and depth when it is created,
    // so the mode must be set first.
    dd_ModeWidth = width;
    dd_ModeHeight = height;
    dd_ModeBits = bitsPerPixel;
    SetFullscreen(true);
    return PDD_OK;
}

int32_t PLAT_DDGetClientRect(PlatRect* out) {
    *out = PlatRect{0, 0, dd_ClientWidth, dd_ClientHeight};
    return PDD_OK;
}

// ---- Surfaces ------------------------------------------------------------------------------------

static PlatDDSurface* NewSurface(PlatDD* owner, uint32_t caps, int32_t w, int32_t h, const PlatPixelFormat& f) {
    // Rounds the row up to 16 bytes and adds 16 more: 640 pixels of 16 bits give 1280 + 16 = 1296,
    // and 637 of 8 bits give 640 + 16 = 656. Callers must step rows by the pitch.
    int32_t pitch = ((w * BytesPerPixel(f) + 15) & ~15) + 16;   // never the row's own length
    // Zeroed memory means a new surface starts black, or at palette index 0.
    uint8_t* mem = (uint8_t*)calloc((size_t)pitch * (size_t)h, 1);
    if (!mem) return nullptr;
    PlatDDSurface* s = new PlatDDSurface{};
    s->owner = owner;
    s->caps = caps;
    s->width = w;
    s->height = h;
    s->pitch = pitch;
    s->format = f;
    s->memory = mem;
    dd_Surfaces.push_back(s);
    dd_Live++;
    return s;
}

// Frees this surface alone; whoever frees a primary sees to its back buffer. Memory may be null,
// as it is for the shell left over in FitWindowPrimary.
static void FreeSurface(PlatDDSurface* s) {
    if (dd_Primary == s) dd_Primary = nullptr;
    dd_Surfaces.erase(std::remove(dd_Surfaces.begin(), dd_Surfaces.end(), s), dd_Surfaces.end());
    free(s->memory);
    delete s;
    dd_Live--;
}

// A window's primary follows the size the window was last given (never while someone holds its memory).
static bool FitWindowPrimary(PlatDDSurface* s) {
    // True means the surface can be used as it stands. A locked one counts too, because moving its
    // memory would break the pointer the holder has.
    if (!s->windowPrimary || s->locked || (s->width == dd_ClientWidth && s->height == dd_ClientHeight)) return true;
    PLAT_D3DFinishDrawing();
    // The new buffer is allocated before the old one is freed, so running out of memory leaves the
    // surface whole. The old picture is not carried over; the resized surface is zeroed.
    PlatDDSurface* fresh = NewSurface(s->owner, s->caps, dd_ClientWidth, dd_ClientHeight, s->format);
    if (!fresh) return false;
    free(s->memory);
    s->memory = fresh->memory;
    s->width = fresh->width;
    s->height = fresh->height;
    s->pitch = fresh->pitch;
    // The buffer now belongs to s. With null here FreeSurface removes just the shell, and dd_Live
    // returns to its earlier value.
    fresh->memory = nullptr;
    FreeSurface(fresh);
    return true;
}

int32_t PLAT_DDCreateSurface(PlatDD* dd, const PlatSurfaceDesc* desc, PlatDDSurface** out) {
    *out = nullptr;
    if (!dd || !desc || !(desc->flags & PDDSD_CAPS)) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_CREATESURFACE)) return r;
    uint32_t caps = desc->caps;
    if (caps & PDDSCAPS_PRIMARYSURFACE) {
        if (dd_Primary) return PDD_ERR_GENERIC;
        bool flipping = (caps & PDDSCAPS_FLIP) != 0;
        if (flipping) {
            // A flipping chain needs the driver that holds the display and a mode already set,
            // since the mode gives both buffers their size.
            if (dd_Exclusive != dd || !dd_ModeBits) return PDD_ERR_NOEXCLUSIVEMODE;
            if (!(desc->flags & PDDSD_BACKBUFFERCOUNT) || desc->backBufferCount != 1) return PDD_ERR_INVALIDPARAMS;
        }
        int32_t w = dd_ModeBits ? dd_ModeWidth : dd_ClientWidth;
        int32_t h = dd_ModeBits ? dd_ModeHeight : dd_ClientHeight;
        PlatDDSurface* s = NewSurface(dd, caps, w, h, ScreenFormat());
        if (!s) return PDD_ERR_OUTOFMEMORY;
        if (flipping) {
            // The back buffer takes over the primary's other capability bits, so one in system
            // memory stays marked so and PLAT_DDTestLoseSurfaces treats both halves alike.
            s->back = NewSurface(dd, PDDSCAPS_BACKBUFFER | (caps & ~(PDDSCAPS_PRIMARYSURFACE | PDDSCAPS_FLIP)), w, h,
                                 s->format);
            // dd_Primary is not set yet, so freeing the front half undoes the whole attempt.
            if (!s->back) {
                FreeSurface(s);
                return PDD_ERR_OUTOFMEMORY;
            }
            s->back->front = s;
        } else {
            // Set when no mode is in force: the surface then follows the window's size, and
            // unlocking it or blitting to it presents at once.
            s->windowPrimary = !dd_ModeBits;
        }
        dd_Primary = s;
        *out = s;
        return PDD_OK;
    }
    // The side limit also keeps the size arithmetic small: at 4096 x 4096 with 32 bits the pitch
    // is 16400 and the memory 67174400 bytes.
    if (!(desc->flags & PDDSD_WIDTH) || !(desc->flags & PDDSD_HEIGHT) || desc->width <= 0 || desc->height <= 0 ||
        desc->width > MAX_SURFACE_SIDE || desc->height > MAX_SURFACE_SIDE)
        return PDD_ERR_INVALIDPARAMS;
    // A description without a pixel format gets the screen's, so it can be blitted to the primary
    // without a depth mismatch.
    PlatPixelFormat f = (desc->flags & PDDSD_PIXELFORMAT) ? desc->format : ScreenFormat();
    if (f.bitCount != 8 && f.bitCount != 16 && f.bitCount != 24 && f.bitCount != 32) return PDD_ERR_INVALIDPIXELFORMAT;
    PlatDDSurface* s = NewSurface(dd, caps, desc->width, desc->height, f);
    if (!s) return PDD_ERR_OUTOFMEMORY;
    *out = s;
    return PDD_OK;
}

void PLAT_DDSurfaceRelease(PlatDDSurface* s) {
    if (!s || s->front) return;   // the back buffer of a chain lives as long as its primary
    // Drawing still queued holds raw pointers into surface memory, so it has to be finished before
    // the memory is freed.
    PLAT_D3DFinishDrawing();
    if (s->back) FreeSurface(s->back);
    FreeSurface(s);
}

// The back buffer is lent, not given: PLAT_DDSurfaceRelease ignores it and frees it with its
// primary.
int32_t PLAT_DDSurfaceGetBackBuffer(PlatDDSurface* primary, PlatDDSurface** out) {
    *out = nullptr;
    if (!primary) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_GETBACKBUFFER)) return r;
    if (!primary->back) return PDD_ERR_NOTFOUND;
    *out = primary->back;
    return PDD_OK;
}

int32_t PLAT_DDSurfaceGetDesc(PlatDDSurface* s, PlatSurfaceDesc* out) {
    if (!s) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_GETDESC)) return r;
    // Resizes first, so the size and pitch reported are those the next lock will see.
    FitWindowPrimary(s);
    *out = PlatSurfaceDesc{};
    out->flags = PDDSD_CAPS | PDDSD_WIDTH | PDDSD_HEIGHT | PDDSD_PITCH | PDDSD_PIXELFORMAT;
    out->caps = s->caps;
    out->width = s->width;
    out->height = s->height;
    out->pitch = s->pitch;
    out->backBufferCount = s->back ? 1 : 0;
    out->format = s->format;
    return PDD_OK;
}

int32_t PLAT_DDSurfaceLock(PlatDDSurface* s, uint32_t, void** memory, int32_t* pitch) {
    *memory = nullptr;
    if (!s) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_LOCK)) return r;
    // A lost surface is refused until PLAT_DDSurfaceRestore has brought it back.
    if (s->lost) return PDD_ERR_SURFACELOST;
    PLAT_D3DFinishDrawing();   // the 3D device's drawing is there before anyone looks
    if (s->locked) return PDD_ERR_SURFACEBUSY;
    if (!FitWindowPrimary(s)) return PDD_ERR_OUTOFMEMORY;
    // While this is set, FitWindowPrimary, blits and flips leave the memory in place, so the
    // pointer handed out stays good until the unlock. A second lock is refused as busy.
    s->locked = true;
    *memory = s->memory;
    *pitch = s->pitch;
    return PDD_OK;
}

int32_t PLAT_DDSurfaceUnlock(PlatDDSurface* s) {
    if (!s) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_UNLOCK)) return r;
    if (!s->locked) return PDD_ERR_NOTLOCKED;
    s->locked = false;
    // A window's primary has no flip to show it, so the unlock does. Surfaces of a flipping chain
    // wait for PLAT_DDSurfaceFlip.
    if (s->windowPrimary) {
        PLAT_D3DFinishDrawing();
        Present(s);
    }
    return PDD_OK;
}

// Right and bottom are exclusive: 0 .. 640 fits a surface 640 wide. Empty and reversed rectangles
// are refused, which also keeps the stretch in PLAT_DDSurfaceBlt from dividing by zero.
static bool RectInside(const PlatRect& r, const PlatDDSurface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= s->width &&
           r.bottom <= s->height;
}

// Writes the lowest byte first: 0xF81F in two bytes is stored as 1F F8. GetPixel reads in the same
// order.
static void PutPixel(uint8_t* p, int32_t bpp, uint32_t v) {
    for (int32_t k = 0; k < bpp; k++) p[k] = (uint8_t)(v >> (8 * k));
}

static uint32_t GetPixel(const uint8_t* p, int32_t bpp) {
    uint32_t v = 0;
    for (int32_t k = 0; k < bpp; k++) v |= (uint32_t)p[k] << (8 * k);
    return v;
}

// Common refusals of anything that writes into dst from src.
static int32_t CheckPair(PlatDDSurface* dst, PlatDDSurface* src) {
    // Finishing comes before the checks so that both surfaces hold their final pixels. The resize
    // comes last and may change dst's size, so callers work out their rectangles after this
    // returns.
    PLAT_D3DFinishDrawing();
    if (dst->lost || (src && src->lost)) return PDD_ERR_SURFACELOST;
    if (dst->locked || (src && src->locked)) return PDD_ERR_SURFACEBUSY;
    // Compares bit counts and not masks: pixels are copied as raw bytes without conversion.
    if (src && src->format.bitCount != dst->format.bitCount) return PDD_ERR_INVALIDPIXELFORMAT;
    if (!FitWindowPrimary(dst)) return PDD_ERR_OUTOFMEMORY;
    return PDD_OK;
}

int32_t PLAT_DDSurfaceBlt(PlatDDSurface* dst, const PlatRect* dstRect, PlatDDSurface* src, const PlatRect* srcRect,
                          uint32_t flags, uint32_t fillColor) {
    if (!dst || (!(flags & PDDBLT_COLORFILL) && !src)) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_BLT)) return r;
    // The fill flag wins: a source passed along with it is neither checked nor read.
    bool fill = (flags & PDDBLT_COLORFILL) != 0;
    if (int32_t r = CheckPair(dst, fill ? nullptr : src)) return r;
    PlatRect d = dstRect ? *dstRect : PlatRect{0, 0, dst->width, dst->height};
    if (!RectInside(d, dst)) return PDD_ERR_INVALIDRECT;
    int32_t bpp = BytesPerPixel(dst->format);
    if (fill) {
        for (int32_t y = d.top; y < d.bottom; y++)
            for (int32_t x = d.left; x < d.right; x++) PutPixel(dst->memory + (size_t)y * dst->pitch + x * bpp, bpp, fillColor);
    } else {
        PlatRect s = srcRect ? *srcRect : PlatRect{0, 0, src->width, src->height};
        if (!RectInside(s, src)) return PDD_ERR_INVALIDRECT;
        int32_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
        for (int32_t y = 0; y < dh; y++) {
            // Picks the nearest source row, rounding down: from 240 rows to 480, row 5 reads 5 *
            // 240 / 480 = 2. The quotient stays below sh, so the last row is still inside the
            // rectangle.
            const uint8_t* srow = src->memory + (size_t)(s.top + (int64_t)y * sh / dh) * src->pitch;
            uint8_t* drow = dst->memory + (size_t)(d.top + y) * dst->pitch + d.left * bpp;
            // At equal widths a row goes over in one copy; the height may still be scaled, as srow
            // was chosen above.
            if (dw == sw) {
                memcpy(drow, srow + s.left * bpp, (size_t)(dw * bpp));
                continue;
            }
            for (int32_t x = 0; x < dw; x++)
                memcpy(drow + x * bpp, srow + (s.left + (int64_t)x * sw / dw) * bpp, (size_t)bpp);
        }
    }
    if (dst->windowPrimary) Present(dst);
    return PDD_OK;
}

int32_t PLAT_DDSurfaceBltFast(PlatDDSurface* dst, int32_t x, int32_t y, PlatDDSurface* src, const PlatRect* srcRect,
                              uint32_t flags) {
    if (!dst || !src) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_BLTFAST)) return r;
    if (int32_t r = CheckPair(dst, src)) return r;
    PlatRect s = srcRect ? *srcRect : PlatRect{0, 0, src->width, src->height};
    if (!RectInside(s, src)) return PDD_ERR_INVALIDRECT;
    // There is no scaling: the target takes the source rectangle's size at (x, y), and a part
    // hanging over the edge refuses the whole blit instead of being clipped.
    PlatRect d = {x, y, x + s.right - s.left, y + s.bottom - s.top};
    if (!RectInside(d, dst)) return PDD_ERR_INVALIDRECT;
    int32_t bpp = BytesPerPixel(dst->format);
    // Asking for the key on a source that has none gives a plain copy.
    bool keyed = (flags & PDDBLTFAST_SRCCOLORKEY) && src->hasKey;
    for (int32_t row = 0; row < d.bottom - d.top; row++) {
        const uint8_t* sp = src->memory + (size_t)(s.top + row) * src->pitch + s.left * bpp;
        uint8_t* dp = dst->memory + (size_t)(d.top + row) * dst->pitch + d.left * bpp;
        if (!keyed) {
            memcpy(dp, sp, (size_t)((d.right - d.left) * bpp));
            continue;
        }
        for (int32_t col = 0; col < d.right - d.left; col++, sp += bpp, dp += bpp) {
            uint32_t v = GetPixel(sp, bpp);
            // Values from keyLow to keyHigh, both included, are left out. The pixel is compared as
            // one whole number and not channel by channel.
            if (v < src->keyLow || v > src->keyHigh) memcpy(dp, sp, (size_t)bpp);
        }
    }
    if (dst->windowPrimary) Present(dst);
    return PDD_OK;
}

int32_t PLAT_DDSurfaceFlip(PlatDDSurface* primary, uint32_t) {
    if (!primary) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_FLIP)) return r;
    PlatDDSurface* back = primary->back;
    if (!back) return PDD_ERR_NOTFLIPPABLE;
    if (primary->lost || back->lost) return PDD_ERR_SURFACELOST;
    if (primary->locked || back->locked) return PDD_ERR_SURFACEBUSY;
    PLAT_D3DFinishDrawing();
    // Swapping the buffers is enough because both halves were made with the same size, pitch and
    // format. The surface objects stay where they are, and the back buffer now holds the picture
    // shown before.
    std::swap(primary->memory, back->memory);
    Present(primary);
    return PDD_OK;
}

// The key is stored as given and read by keyed BltFast copies. Equal bounds leave out a single
// value; with low above high no pixel matches.
int32_t PLAT_DDSurfaceSetColorKey(PlatDDSurface* s, uint32_t low, uint32_t high) {
    if (!s) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_SETCOLORKEY)) return r;
    s->hasKey = true;
    s->keyLow = low;
    s->keyHigh = high;
    return PDD_OK;
}

int32_t PLAT_DDSurfaceSetPalette(PlatDDSurface* s, PlatDDPalette* p) {
    if (!s) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_SETPALETTE)) return r;
    // Null detaches the palette and is accepted for every format; a real palette needs an 8-bit
    // surface.
    if (p && !(s->format.flags & PDDPF_PALETTEINDEXED8)) return PDD_ERR_INVALIDPIXELFORMAT;
    s->palette = p;
    // Both halves of the chain get it, so drawing to either finds the same colours. The change
    // shows at the next present.
    if (s->back) s->back->palette = p;
    return PDD_OK;
}

int32_t PLAT_DDSurfaceSetClipper(PlatDDSurface* s, PlatDDClipper* c) {
    if (!s) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_SETCLIPPER)) return r;
    s->clipper = c;
    return PDD_OK;
}

int32_t PLAT_DDSurfaceIsLost(PlatDDSurface* s) {
    if (!s) return PDD_ERR_INVALIDPARAMS;
    return s->lost ? PDD_ERR_SURFACELOST : PDD_OK;
}

int32_t PLAT_DDSurfaceRestore(PlatDDSurface* s) {
    if (!s) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_RESTORE)) return r;
    // A surface that was not lost keeps its pixels.
    if (!s->lost) return PDD_OK;
    PLAT_D3DFinishDrawing();
    // Either half of a chain leads to the primary, so the back buffer is held to the same mode
    // check. Surfaces outside a chain come back in any mode.
    const PlatDDSurface* chain = s->front ? s->front : s;
    if (chain->back) {
        // A flipping chain comes back only in its own mode, held by its own driver.
        if (dd_Exclusive != s->owner || dd_ModeWidth != s->width || dd_ModeHeight != s->height ||
            dd_ModeBits != (int32_t)s->format.bitCount)
            return PDD_ERR_WRONGMODE;
    }
    // Restores this surface alone. The other half of a chain needs its own call, and a flip is
    // refused until both are back.
    s->lost = false;
    memset(s->memory, 0, (size_t)s->pitch * (size_t)s->height);   // what a lost surface held is gone
    return PDD_OK;
}

// ---- Palettes and clippers -----------------------------------------------------------------------

int32_t PLAT_DDCreatePalette(PlatDD* dd, uint32_t, const PlatPaletteEntry entries[256], PlatDDPalette** out) {
    *out = nullptr;
    if (!dd || !entries) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_CREATEPALETTE)) return r;
    PlatDDPalette* p = new PlatDDPalette;
    // The entries are copied, so the caller's array need not outlive the call.
    memcpy(p->entries, entries, sizeof(p->entries));
    dd_Live++;
    *out = p;
    return PDD_OK;
}

void PLAT_DDPaletteRelease(PlatDDPalette* p) {
    if (!p) return;
    // The primary chain lets go of the palette before the delete, so the next present finds null
    // and shows black instead of reading freed memory.
    if (dd_Primary && dd_Primary->palette == p) {
        dd_Primary->palette = nullptr;
        if (dd_Primary->back) dd_Primary->back->palette = nullptr;
    }
    delete p;
    dd_Live--;
}

int32_t PLAT_DDPaletteSetEntries(PlatDDPalette* p, int32_t start, int32_t count, const PlatPaletteEntry* entries) {
    // Written as a subtraction so that a huge count cannot overflow: start 250 allows count 6 and
    // refuses 7. A count above 256 makes the right side negative and is refused; count 0 copies
    // nothing.
    if (!p || !entries || start < 0 || count < 0 || start > 256 - count) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_SETENTRIES)) return r;
    memcpy(p->entries + start, entries, sizeof(PlatPaletteEntry) * (size_t)count);
    // A palette change shows at once on a palettised screen.
    if (dd_Primary && dd_Primary->palette == p && !dd_Primary->lost && dd_PresentCount) {
        // Reached when the primary uses this palette, is not lost and something has been presented
        // before. Its indices are unchanged, but the whole picture has to be converted again.
        PLAT_D3DFinishDrawing();
        Present(dd_Primary);
    }
    return PDD_OK;
}

int32_t PLAT_DDPaletteGetEntries(PlatDDPalette* p, int32_t start, int32_t count, PlatPaletteEntry* out) {
    if (!p || !out || start < 0 || count < 0 || start > 256 - count) return PDD_ERR_INVALIDPARAMS;
    memcpy(out, p->entries + start, sizeof(PlatPaletteEntry) * (size_t)count);
    return PDD_OK;
}

int32_t PLAT_DDGetSystemPalette(PlatPaletteEntry out[256]) {
    // A return of 0 tells the caller there is no system palette, and out is left untouched.
    if (dd_DesktopBits != 8) return 0;
    // A colour cube of 6 x 6 x 6 and a grey ramp.
    for (int32_t i = 0; i < 256; i++) {
        // Red changes slowest and blue fastest, in steps of 51: entry 100 has steps 2, 4 and 4 and
        // becomes (102, 204, 204).
        if (i < 216) out[i] = PlatPaletteEntry{(uint8_t)(i / 36 * 51), (uint8_t)(i / 6 % 6 * 51), (uint8_t)(i % 6 * 51), 0};
        else {
            // The last 40 entries run from 0 at 216 to 255 at 255.
            uint8_t g = (uint8_t)((i - 216) * 255 / 39);
            out[i] = PlatPaletteEntry{g, g, g, 0};
        }
    }
    return 256;
}

int32_t PLAT_DDCreateClipper(PlatDD* dd, PlatDDClipper** out) {
    *out = nullptr;
    if (!dd) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_CREATECLIPPER)) return r;
    *out = new PlatDDClipper{false};
    dd_Live++;
    return PDD_OK;
}

void PLAT_DDClipperRelease(PlatDDClipper* c) {
    if (!c) return;
    // Detaches the clipper from the primary first, as palettes are.
    if (dd_Primary && dd_Primary->clipper == c) dd_Primary->clipper = nullptr;
    delete c;
    dd_Live--;
}

int32_t PLAT_DDClipperSetWindow(PlatDDClipper* c) {
    if (!c) return PDD_ERR_INVALIDPARAMS;
    if (int32_t r = Injected(PDDOP_CLIPPERSETWINDOW)) return r;
    c->bound = true;
    return PDD_OK;
}

// ---- The window ----------------------------------------------------------------------------------

PlatBorders PLAT_DisplayBorders() {
    SDL_Window* w = Window();
    int t = 0, l = 0, b = 0, r = 0;
    // SDL fills top, left, bottom, right, while PlatBorders is built as left, top, right, bottom.
    // Four zeros count as no answer and fall back to dd_Borders.
    if (w && SDL_GetWindowBordersSize(w, &t, &l, &b, &r) == 0 && (t || l || b || r)) return PlatBorders{l, t, r, b};
    return dd_Borders;
}

PlatRect PLAT_DisplayWorkArea() {
    SDL_Window* w = Window();
    SDL_Rect r;
    if (w) {
        // A negative index means SDL could not tell the display, and the first one is used. The
        // bounds come as position and size and are turned into edges.
        int index = SDL_GetWindowDisplayIndex(w);
        if (SDL_GetDisplayUsableBounds(index < 0 ? 0 : index, &r) == 0 && r.w > 0 && r.h > 0)
            return PlatRect{r.x, r.y, r.x + r.w, r.y + r.h};
    }
    return dd_WorkArea;
}

void PLAT_DisplayFrameWindow(int32_t clientWidth, int32_t clientHeight) {
    dd_ClientWidth = clientWidth > 0 ? clientWidth : 1;
    dd_ClientHeight = clientHeight > 0 ? clientHeight : 1;
    PlatBorders b = PLAT_DisplayBorders();
    // The top left corner stays and the far edges move. With the default borders, a 640 x 480
    // client at (0, 0) gets the edges 648 and 508. A window's primary is resized later, at its
    // next use through FitWindowPrimary.
    dd_Outer.right = dd_Outer.left + b.left + dd_ClientWidth + b.right;
    dd_Outer.bottom = dd_Outer.top + b.top + dd_ClientHeight + b.bottom;
    SDL_Window* w = Window();
    if (!w) return;
    // A full-screen window keeps the desktop; its windowed size is what it returns to.
    SDL_SetWindowBordered(w, SDL_TRUE);
    SDL_SetWindowResizable(w, SDL_TRUE);
    SDL_SetWindowSize(w, dd_ClientWidth, dd_ClientHeight);
}

void PLAT_DisplayMoveWindow(int32_t outerLeft, int32_t outerTop) {
    int32_t width = dd_Outer.right - dd_Outer.left, height = dd_Outer.bottom - dd_Outer.top;
    dd_Outer = PlatRect{outerLeft, outerTop, outerLeft + width, outerTop + height};
    SDL_Window* w = Window();
    if (!w) return;
    // SDL places the client area, so the borders are added: an outer corner at (100, 100) with the
    // default borders puts the client at (104, 124).
    PlatBorders b = PLAT_DisplayBorders();
    if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP))
        SDL_SetWindowPosition(w, outerLeft + b.left, outerTop + b.top);
    SDL_ShowWindow(w);
    // Showing the window can itself raise focus events, which are dropped like those of a mode
    // switch.
    DropFocusEvents();
}

void PLAT_DisplayWindowGeometry(PlatRect* outer, int32_t* clientWidth, int32_t* clientHeight) {
    *outer = dd_Outer;
    *clientWidth = dd_ClientWidth;
    *clientHeight = dd_ClientHeight;
}

void PLAT_DisplayShowCursor(bool show) {
    // The unknown state -1 equals neither value, so the first call gets past this check.
    if (dd_Cursor == (int32_t)show) return;
    dd_Cursor = show;
    if (Window()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// The unknown state counts as shown.
bool PLAT_DisplayCursorShown() { return dd_Cursor != 0; }

// ---- Test hooks ----------------------------------------------------------------------------------

void PLAT_DDTestFail(PlatDDOp op, int32_t result, int32_t skip, int32_t times) {
    // A valid operation gets its old plan replaced, and passing 0 for times cancels it.
    if (op < 0 || op >= PDDOP_COUNT) return;
    dd_Faults[op] = Fault{result, skip, times};
}

void PLAT_DDTestLoseSurfaces() {
    // Queued drawing lands while the surfaces are still valid. Those in system memory then stay as
    // they are.
    PLAT_D3DFinishDrawing();
    for (PlatDDSurface* s : dd_Surfaces)
        if (!(s->caps & PDDSCAPS_SYSTEMMEMORY)) s->lost = true;
    PLAT_D3DTestLoseSurfaces();
}

// Affects later format queries and surfaces made outside a mode; existing surfaces keep their
// format.
void PLAT_DDTestSetDesktopBits(int32_t bits) { dd_DesktopBits = bits; }
void PLAT_DDTestSecondDriver(bool on) { dd_SecondDriver = on; }

void PLAT_DDTestSetWindowMetrics(PlatBorders borders, PlatRect workArea) {
    dd_Borders = borders;
    dd_WorkArea = workArea;
}

// Resets settings, planned faults and the recorded picture. It frees no objects: the primary, the
// exclusive driver, its mode and dd_Live stay until their owners release them.
void PLAT_DDTestReset() {
    for (Fault& f : dd_Faults) f = Fault{0, 0, 0};
    PLAT_D3DTestReset();
    dd_DesktopBits = 16;
    dd_SecondDriver = false;
    dd_Borders = DEFAULT_BORDERS;
    dd_WorkArea = DEFAULT_WORKAREA;
    dd_ClientWidth = dd_ClientHeight = 1;
    dd_Outer = PlatRect{0, 0, 1, 1};
    dd_Cursor = -1;
    // An empty frame makes PLAT_DisplayLastFrame return null, and the zero size below makes the
    // next present allocate afresh.
    dd_Frame.clear();
    dd_FrameWidth = dd_FrameHeight = 0;
    dd_PresentCount = 0;
}

// Back at its earlier value once whatever was created since has been released, which lets a test
// find leaks.
int32_t PLAT_DDLiveObjects() { return dd_Live; }
