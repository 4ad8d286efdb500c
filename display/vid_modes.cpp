// Display-mode enumeration, order, descriptions and defaults; the texts of display result codes.
#include "display/vid_modes.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "core/common.h"

// Builds the mode list through nested callbacks and answers questions about it by index. For each
// driver, DriverCallback fills the driver part of the shared record templ, then lists display
// modes for the software renderer and for each Direct3D device. The inner callbacks fill in the
// rest, and AddRecord stores a copy of templ, so the outer fields must be set before an inner
// enumeration starts. The constructor sorts the records once, after which the index of a mode
// stays fixed. The remaining functions turn result codes, records and pixel formats into text.
static void CopyText(char* dst, size_t size, const char* src) { COM_StrCopy(dst, src ? src : "", size); }

VidModeList::VidModeList(const VidModeSettings& s) : settings(s) {
    desktopBitsPerPixel = 0;
    // The enumeration has to be complete before the sort, since records added later would shift
    // the indices.
    PLAT_DDEnumerate(DriverCallback, this);
    // Records with equal keys keep their enumeration order, so the list is the same on every run.
    std::stable_sort(records.begin(), records.end(),
                     [](const VidModeInfo& a, const VidModeInfo& b) { return VID_CompareRecords(a, b) < 0; });
}

void VidModeList::AddRecord(i32 width, i32 height, i32 bits, u8 windowed, u8 modeX) {
    templ.mode.width = width;
    templ.mode.height = height;
    templ.mode.bitsPerPixel = bits;
    templ.mode.windowed = windowed;
    templ.mode.modeX = modeX;
    // Copies the whole template, including the driver and device fields left there by the
    // callbacks that are still running.
    records.push_back(templ);
}

void VidModeList::DriverCallback(const PlatGuid* guid, const char* description, const char* name, void* user) {
    VidModeList* list = (VidModeList*)user;
    PlatDD* dd = nullptr;
    // A driver that cannot be opened adds no records, and the enumeration goes on with the next
    // one.
    if (PLAT_DDCreate(guid, &dd) != PDD_OK) return;
    VidModeInfo& t = list->templ;
    CopyText(t.driverDescription, sizeof(t.driverDescription), description);
    CopyText(t.driverName, sizeof(t.driverName), name);
    if (PLAT_DDGetCaps(dd, &t.hardwareCaps, &t.emulationCaps) != PDD_OK) {
        // The object already exists on this path, so it has to be released before leaving.
        PLAT_DDRelease(dd);
        return;
    }
    // Both bits are needed: colour keying in general, and a source key for blits.
    t.colorKeyBlits = (t.hardwareCaps.caps & PDDCAPS_COLORKEY) && (t.hardwareCaps.colorKeyCaps & PDDCKEYCAPS_SRCBLT);
    // A null guid stands for the default display driver. Only this driver describes the desktop,
    // and only it can give windowed records.
    if (!guid) {
        t.defaultDriver = 1;
        t.directFrameCopy = 1;
        memset(&t.driverGuid, 0, sizeof(t.driverGuid));
        PlatSurfaceDesc desktop{};
        // If this fails, the desktop fields keep their earlier values, which start at 0.
        if (PLAT_DDGetDisplayMode(dd, &desktop) == PDD_OK) {
            if (desktop.format.flags & PDDPF_PALETTEINDEXED8) {
                list->desktopIs8Bit = 1;
                list->desktopBitsPerPixel = 8;
            } else {
                list->desktopIs8Bit = 0;
                list->desktopBitsPerPixel = (i32)desktop.format.bitCount;
            }
        }
        if (list->settings.windowedSoftware) {
            // Clears the device part, so that nothing from an earlier device ends up in the
            // software records.
            t.device = VidD3DDeviceInfo{};
            t.device.software = 1;
            // A window shares the desktop's format, so an 8-bit desktop gives 320x200x8 and
            // 640x480x8, and any other desktop gives the same sizes at 16 bits.
            i32 bits = list->desktopIs8Bit ? 8 : 16;
            list->AddRecord(320, 200, bits, 1, 0);
            list->AddRecord(640, 480, bits, 1, 0);
        }
    } else {
        t.driverGuid = *guid;
        t.defaultDriver = 0;
        t.directFrameCopy = 0;
    }
    t.mode.windowed = 0;
    // Held only while the modes are listed; the normal level is set again before the release
    // below.
    PLAT_DDSetCooperativeLevel(dd, PDDSCL_FULLSCREEN | PDDSCL_EXCLUSIVE | PDDSCL_ALLOWMODEX);
    if (list->settings.software8 || list->settings.software16) {
        // Needed again here, as the windowed block above runs only for the default driver.
        t.device = VidD3DDeviceInfo{};
        t.device.software = 1;
        list->enumerating = dd;
        PLAT_DDEnumDisplayModes(dd, 0, DisplayModeCallback, list);
        list->enumerating = nullptr;
    }
    if (PLAT_DDQueryInterface(dd, PDD_IFACE_3D) == PDD_OK) {
        // DeviceCallback receives only the list, so the display object reaches it through this
        // field. It is cleared afterwards, because the object is released at the end of this
        // function.
        list->enumerating = dd;
        PLAT_D3DEnumDevices(dd, DeviceCallback, list);
        list->enumerating = nullptr;
    }
    PLAT_DDSetCooperativeLevel(dd, PDDSCL_NORMAL);
    PLAT_DDRelease(dd);
}

void VidModeList::DeviceCallback(const PlatGuid* guid, const char* description, const char* name,
                                 const PlatD3DDeviceDesc* desc, void* user) {
    // Runs once per Direct3D device and lists the driver's display modes again for each one
    // accepted. Two accepted devices with five fitting modes each give ten full-screen records.
    VidModeList* list = (VidModeList*)user;
    VidModeInfo& t = list->templ;
    VidD3DDeviceInfo& d = t.device;
    // Also resets the software flag, which makes DisplayModeCallback apply the Direct3D settings.
    d = VidD3DDeviceInfo{};
    CopyText(d.description, sizeof(d.description), description);
    CopyText(d.name, sizeof(d.name), name);
    if (guid) d.guid = *guid;
    // Keeps a device without a guid recognisable; VID_CompareRecords sorts such devices before the
    // others.
    d.noGuid = guid == nullptr;
    d.nonSquareTextures = 1;
    d.desc = *desc;
    const u32 caps = desc->caps;
    if (caps & PD3DCAPS_HARDWARE) {
        // A hardware device must offer both RGB Gouraud shading and the RGB colour model, or it
        // gets no records at all.
        if (!(caps & PD3DCAPS_GOURAUDRGB) || desc->colorModel != PD3DCOLOR_RGB) return;
        d.hardware = 1;
        d.alphaTest = (caps & PD3DCAPS_ALPHATESTGREATER) != 0;
        d.modulateAlpha = (caps & PD3DCAPS_MODULATEALPHA) != 0;
    } else if (!list->settings.emulatedDevices) {
        return;
    }
    d.alphaBlending = (caps & PD3DCAPS_ALPHABLEND) != 0;
    d.linearFiltering = (caps & PD3DCAPS_LINEARFILTER) != 0;
    d.transparentTextures = (caps & PD3DCAPS_COLORKEY) != 0;
    d.rgbModel = desc->colorModel == PD3DCOLOR_RGB;
    // Windows are offered only for RGB devices of the default driver on a desktop that is not
    // 8-bit. DriverCallback has read the desktop depth before it lists the devices.
    if (list->settings.windowedD3D && t.defaultDriver && !list->desktopIs8Bit && d.rgbModel) {
        list->AddRecord(320, 200, 16, 1, 0);
        list->AddRecord(640, 480, 16, 1, 0);
    }
    t.mode.windowed = 0;
    if (list->enumerating) PLAT_DDEnumDisplayModes(list->enumerating, 0, DisplayModeCallback, list);
}

void VidModeList::DisplayModeCallback(const PlatSurfaceDesc* mode, void* user) {
    VidModeList* list = (VidModeList*)user;
    VidModeInfo& t = list->templ;
    u8 modeX = (mode->caps & PDDSCAPS_MODEX) != 0;
    // One side over the limit is enough: 800x600 needs largeModes, while 640x480 passes without
    // it.
    if ((mode->width > 640 || mode->height > 480) && !list->settings.largeModes) return;
    const VidModeSettings& s = list->settings;
    bool software = t.device.software != 0;
    // Only 8-bit palettised and 16-bit RGB modes can become records; a 24-bit or 32-bit mode
    // matches neither branch.
    if (mode->format.flags & PDDPF_PALETTEINDEXED8) {
        // The software renderer needs software8. A Direct3D device needs d3d8 and must not use the
        // RGB model, which is kept for 16-bit modes.
        if (software ? s.software8 : (s.d3d8 && !t.device.rgbModel)) list->AddRecord(mode->width, mode->height, 8, 0, modeX);
    } else if ((mode->format.flags & PDDPF_RGB) && mode->format.bitCount == 16) {
        // Mode X is a palettised mode: a 16-bit mode of its size is an ordinary one.
        if (software ? s.software16 : (s.d3d16 && t.device.rgbModel)) list->AddRecord(mode->width, mode->height, 16, 0, 0);
    }
}

// Byte-wise, a shorter string before a longer one that it begins.
static i32 CompareText(const char* a, const char* b) {
    i32 c = strcmp(a, b);
    // strcmp promises only a sign, so the result is reduced to -1, 0 or 1.
    return c < 0 ? -1 : c > 0;
}

template <typename T>
static i32 CompareNumber(T a, T b) {
    // Compares rather than subtracts, so large values cannot overflow.
    return a < b ? -1 : a > b;
}

i32 VID_CompareRecords(const VidModeInfo& a, const VidModeInfo& b) {
    // Negating a flag puts the records that have it first: a set flag gives 0, a clear one 1.
    // Software records therefore lead the list, and the first difference decides.
    if (i32 c = CompareNumber(!a.device.software, !b.device.software)) return c;
    // Testing one record is enough, as the two agree on this flag by now.
    if (!a.device.software) {
        if (i32 c = CompareNumber(!a.device.noGuid, !b.device.noGuid)) return c;
        if (i32 c = CompareText(a.device.name, b.device.name)) return c;
        if (i32 c = CompareText(a.device.description, b.device.description)) return c;
    }
    if (i32 c = CompareNumber(!a.defaultDriver, !b.defaultDriver)) return c;
    if (i32 c = CompareText(a.driverName, b.driverName)) return c;
    if (i32 c = CompareText(a.driverDescription, b.driverDescription)) return c;
    if (i32 c = CompareNumber(!a.mode.windowed, !b.mode.windowed)) return c;
    // Ordered by area, in 64 bits to avoid overflow: 320x240 (76800) comes before 640x400
    // (256000). Equal areas are then ordered by depth.
    if (i32 c = CompareNumber((i64)a.mode.width * a.mode.height, (i64)b.mode.width * b.mode.height)) return c;
    return CompareNumber(a.mode.bitsPerPixel, b.mode.bitsPerPixel);
}

void VidModeList::ModeSize(i32 index, i32* width, i32* height) const {
    *width = *height = 0;
    // An invalid index, such as the -1 from DefaultMode, leaves 0 x 0.
    if (!Valid(index)) return;
    *width = records[(size_t)index].mode.width;
    *height = records[(size_t)index].mode.height;
}

void VidModeList::DescribeMode(i32 index, char* text, size_t size, i32* flags) const {
    // The outputs are cleared before the index check, so a bad index gives an empty text and no
    // flags. Either output may be null.
    if (flags) *flags = 0;
    if (text && size) text[0] = 0;
    if (!Valid(index)) return;
    const VidModeInfo& r = records[(size_t)index];
    i32 f = 0;
    if (!r.device.software) {
        f = r.device.hardware ? VMF_D3D : VMF_D3D | VMF_EMULATED;
        if (r.device.alphaBlending) f |= VMF_ALPHA;
        // Alpha testing and colour-keyed textures share one flag, so a caller cannot tell which of
        // them the device has.
        if (r.device.alphaTest || r.device.transparentTextures) f |= VMF_KEYORALPHATEST;
        if (r.device.linearFiltering) f |= VMF_FILTERED;
    }
    const char* prefix = "";
    const char* space = "";
    // Windowed modes get no prefix, a driver not called "display" puts its own name in front, and
    // Direct3D on "display" gives text like "D3D 640x480x16". A full-screen software mode there is
    // plain "640x480x8".
    if (r.mode.windowed) f |= VMF_WINDOWED;
    else if (strcmp(r.driverName, "display") != 0) prefix = r.driverName, space = " ";
    else if (!r.device.software) prefix = "D3D", space = " ";
    if (r.mode.modeX) f |= VMF_MODEX;
    if (text && size)
        snprintf(text, size, "%s%s%dx%dx%d", prefix, space, r.mode.width, r.mode.height, r.mode.bitsPerPixel);
    if (flags) *flags = f;
}

i32 VidModeList::DefaultMode(u8 windowed) const {
    i32 best = -1;
    for (i32 i = 0; i < ModeCount(); i++) {
        const VidDisplayMode& m = records[(size_t)i].mode;
        // A window may have any depth, but a full-screen default must be 8-bit.
        bool fits = windowed ? m.windowed != 0 : (!m.windowed && m.bitsPerPixel == 8);
        // The lowest height wins, so 320x200 beats 640x480. Because the test is strict, the
        // earlier record wins a tie, and the sort puts software first.
        if (fits && (best < 0 || m.height < records[(size_t)best].mode.height)) best = i;
    }
    return best;
}

i32 VidModeList::DefaultWindowedMode() const {
    i32 first = -1;
    for (i32 i = 0; i < ModeCount(); i++) {
        const VidModeInfo& r = records[(size_t)i];
        if (!r.mode.windowed) continue;
        // A 640x480 software window is taken at once, wherever it stands in the list.
        if (r.device.software && r.mode.width == 640 && r.mode.height == 480) return i;
        // Otherwise the first windowed record serves, or -1 if there is none.
        if (first < 0) first = i;
    }
    return first;
}

// ---- Result texts --------------------------------------------------------------------------------

namespace {
struct ErrorText {
    i32 code;
    const char* text;
};

// Searched from the top, so the first entry with a given code wins. The order does not matter
// otherwise.
const ErrorText ERROR_TEXTS[] = {
    {PDD_OK, "No error."},
    {PDD_ERR_GENERIC, "Generic failure."},
    {PDD_ERR_UNSUPPORTED, "Action not supported."},
    {PDD_ERR_INVALIDPARAMS, "One or more of the parameters passed to the function are incorrect."},
    {PDD_ERR_OUTOFMEMORY, "DirectDraw does not have enough memory to perform the operation."},
    {PDD_ERR_ALREADYINITIALIZED, "This object is already initialized."},
    {PDD_ERR_SURFACELOST,
     "Access to this surface is being refused because the surface memory is gone. The DirectDrawSurface object "
     "representing this surface should have Restore called on it."},
    {PDD_ERR_NOINTERFACE, "The object does not offer the interface asked for."},
    {PDD_ERR_NOTFOUND, "No such driver or attached surface exists."},
    {PDD_ERR_INVALIDMODE, "The display cannot show that mode."},
    {PDD_ERR_NOEXCLUSIVEMODE, "The operation needs the display held exclusively at full screen."},
    {PDD_ERR_EXCLUSIVEMODEALREADYSET, "Another driver already holds the display exclusively."},
    {PDD_ERR_SURFACEBUSY, "The surface is locked and cannot be used until it is unlocked."},
    {PDD_ERR_NOTLOCKED, "The surface was not locked."},
    {PDD_ERR_NOTFLIPPABLE, "The surface has no back buffer to flip with."},
    {PDD_ERR_INVALIDPIXELFORMAT, "The surfaces' pixel formats do not fit the operation."},
    {PDD_ERR_INVALIDRECT, "The rectangle lies outside the surface or is empty."},
    {PDD_ERR_NOCOLORKEY, "The surface has no colour key."},
    {PDD_ERR_WRONGMODE, "The surface was made for another display mode and cannot be restored in this one."},
    {PDD_ERR_NOCLIPPERATTACHED, "No clipper is attached to the surface."},
    {PDD_ERR_NODISPLAY, "No display is available."},
    {PDD_D3D_BADMAJORVERSION, "D3DERR_BADMAJORVERSION"},
    {PDD_D3D_BADMINORVERSION, "D3DERR_BADMINORVERSION"},
    {PDD_D3D_EXECUTE_CREATE_FAILED, "D3DERR_EXECUTE_CREATE_FAILED"},
    {PDD_D3D_EXECUTE_DESTROY_FAILED, "D3DERR_EXECUTE_DESTROY_FAILED"},
    {PDD_D3D_EXECUTE_LOCK_FAILED, "D3DERR_EXECUTE_LOCK_FAILED"},
    {PDD_D3D_EXECUTE_UNLOCK_FAILED, "D3DERR_EXECUTE_UNLOCK_FAILED"},
    {PDD_D3D_EXECUTE_LOCKED, "D3DERR_EXECUTE_LOCKED"},
    {PDD_D3D_EXECUTE_NOT_LOCKED, "D3DERR_EXECUTE_NOT_LOCKED"},
    {PDD_D3D_EXECUTE_FAILED, "D3DERR_EXECUTE_FAILED"},
    {PDD_D3D_EXECUTE_CLIPPED_FAILED, "D3DERR_EXECUTE_CLIPPED_FAILED"},
    {PDD_D3D_TEXTURE_NO_SUPPORT, "D3DERR_TEXTURE_NO_SUPPORT"},
    {PDD_D3D_TEXTURE_CREATE_FAILED, "D3DERR_TEXTURE_CREATE_FAILED"},
    {PDD_D3D_TEXTURE_DESTROY_FAILED, "D3DERR_TEXTURE_DESTROY_FAILED"},
    {PDD_D3D_TEXTURE_LOCK_FAILED, "D3DERR_TEXTURE_LOCK_FAILED"},
    {PDD_D3D_TEXTURE_UNLOCK_FAILED, "D3DERR_TEXTURE_UNLOCK_FAILED"},
    {PDD_D3D_TEXTURE_LOAD_FAILED, "D3DERR_TEXTURE_LOAD_FAILED"},
    {PDD_D3D_TEXTURELOCKED, "D3DERR_TEXTURELOCKED"},
    {PDD_D3D_TEXTURE_NOT_LOCKED, "D3DERR_TEXTURE_NOT_LOCKED"},
    {PDD_D3D_MATRIX_CREATE_FAILED, "D3DERR_MATRIX_CREATE_FAILED"},
    {PDD_D3D_MATRIX_DESTROY_FAILED, "D3DERR_MATRIX_DESTROY_FAILED"},
    {PDD_D3D_MATRIX_SETDATA_FAILED, "D3DERR_MATRIX_SETDATA_FAILED"},
    {PDD_D3D_SETVIEWPORTDATA_FAILED, "D3DERR_SETVIEWPORTDATA_FAILED"},
    {PDD_D3D_MATERIAL_CREATE_FAILED, "D3DERR_MATERIAL_CREATE_FAILED"},
    {PDD_D3D_MATERIAL_DESTROY_FAILED, "D3DERR_MATERIAL_DESTROY_FAILED"},
    {PDD_D3D_MATERIAL_SETDATA_FAILED, "D3DERR_MATERIAL_SETDATA_FAILED"},
    {PDD_D3D_LIGHT_SET_FAILED, "D3DERR_LIGHT_SET_FAILED"},
    {PDD_D3D_SCENE_IN_SCENE, "D3DERR_SCENE_IN_SCENE"},
    {PDD_D3D_SCENE_NOT_IN_SCENE, "D3DERR_SCENE_NOT_IN_SCENE"},
    {PDD_D3D_SCENE_BEGIN_FAILED, "D3DERR_SCENE_BEGIN_FAILED"},
    {PDD_D3D_SCENE_END_FAILED, "D3DERR_SCENE_END_FAILED"},
};
}  // namespace

const char* VidDDErrorText(i32 code) {
    for (const ErrorText& e : ERROR_TEXTS)
        if (e.code == code) return e.text;
    // An unknown code still gets a text, so callers never receive null.
    return "Unrecognized error value.";
}

std::string VID_DriverText(const VidModeInfo& r) {
    return std::string(r.driverName) + "\n  " + r.driverDescription + "\n";
}

std::string VID_DeviceText(const VidD3DDeviceInfo& d) { return std::string(d.name) + "\n  " + d.description + "\n"; }

std::string VID_ModeText(const VidDisplayMode& m) {
    return "  " + std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bitsPerPixel);
}

i32 VID_MaskBits(u32 mask) {
    // __builtin_ctz is undefined for 0, so an empty mask has to leave here.
    if (!mask) return 0;
    // Moves the lowest set bit to bit 0. For 0xF800 the shift is 11, which leaves 0x1F and a count
    // of 5.
    mask >>= __builtin_ctz(mask);
    i32 n = 0;
    while (mask & 1) n++, mask >>= 1;
    return n;
}

std::string VID_TexFormatText(const PlatPixelFormat& f) {
    if (f.flags & PDDPF_PALETTEINDEXED8) return "Palette " + std::to_string(f.bitCount);
    // The alpha mask counts only when the format says it has alpha. A 16-bit format with masks
    // 0xF800, 0x07E0 and 0x001F reads "RGBA 5 6 5 0".
    i32 a = (f.flags & PDDPF_ALPHAPIXELS) ? VID_MaskBits(f.alphaMask) : 0;
    return "RGBA " + std::to_string(VID_MaskBits(f.redMask)) + " " + std::to_string(VID_MaskBits(f.greenMask)) + " " +
           std::to_string(VID_MaskBits(f.blueMask)) + " " + std::to_string(a);
}
