// Display-mode enumeration and choice: every usable driver, display mode and renderer becomes one
// record of a list that is sorted once, so that a mode is named by its index for the whole run.
#pragma once
#include <string>
#include <vector>
#include "core/types.h"
#include "platform/plat_d3d.h"
#include "platform/plat_display.h"

enum VidModeFlags : i32 {
    VMF_D3D = 2,
    VMF_EMULATED = 4,
    VMF_ALPHA = 8,
    VMF_FILTERED = 16,
    VMF_MODEX = 32,
    VMF_WINDOWED = 64,
    VMF_KEYORALPHATEST = 128,
};

struct VidDisplayMode {
    i32 height, width, bitsPerPixel;
    u8 windowed, modeX;
};

// The renderer of a record: the software renderer, or a Direct3D device.
struct VidD3DDeviceInfo {
    u8 software;
    PlatD3DDeviceDesc desc;   // as the device described itself
    u8 hardware, alphaBlending, alphaTest, modulateAlpha, linearFiltering, transparentTextures, nonSquareTextures,
        rgbModel;
    char description[64];
    char name[32];
    PlatGuid guid;
    u8 noGuid;
};

struct VidModeInfo {
    PlatDDCaps hardwareCaps, emulationCaps;
    char driverDescription[64];
    char driverName[32];
    PlatGuid driverGuid;
    u8 defaultDriver;
    u8 directFrameCopy;
    u8 colorKeyBlits;
    VidDisplayMode mode;
    VidD3DDeviceInfo device;
};

// The eight settings, in the order the constructor takes them.
struct VidModeSettings {
    u8 software8, software16, d3d8, d3d16, windowedSoftware, windowedD3D, largeModes, emulatedDevices;
};

class VidModeList {
public:
    VidModeList(const VidModeSettings& settings);
    i32 ModeCount() const { return (i32)records.size(); }
    const VidModeInfo& Record(i32 index) const { return records[(size_t)index]; }
    bool Valid(i32 index) const { return index >= 0 && index < ModeCount(); }
    void ModeSize(i32 index, i32* width, i32* height) const;
    // Writes at most size bytes of the description (always terminated) and the flags.
    void DescribeMode(i32 index, char* text, size_t size, i32* flags) const;
    i32 DefaultMode(u8 windowed) const;
    i32 DefaultWindowedMode() const;

    u8 desktopIs8Bit = 0;
    i32 desktopBitsPerPixel = 0;

private:
    static void DriverCallback(const PlatGuid* guid, const char* description, const char* name, void* list);
    static void DisplayModeCallback(const PlatSurfaceDesc* mode, void* list);
    static void DeviceCallback(const PlatGuid* guid, const char* description, const char* name,
                               const PlatD3DDeviceDesc* desc, void* list);
    void AddRecord(i32 width, i32 height, i32 bits, u8 windowed, u8 modeX);

    VidModeSettings settings;
    PlatDD* enumerating = nullptr;
    VidModeInfo templ{};
    std::vector<VidModeInfo> records;
};

// Orders records by renderer, then driver, then display mode; 0 when equal.
i32 VID_CompareRecords(const VidModeInfo& a, const VidModeInfo& b);

// The text of a display result code.
const char* VidDDErrorText(i32 code);

// The length of a mask's run of ones from its lowest set bit (0 for none).
i32 VID_MaskBits(u32 mask);

// Debug text forms: a driver ("name\n  description\n"), a device (the same with its own name and
// description), a display mode ("  WxHxBPP") and a texture format ("Palette 8" or "RGBA r g b a").
std::string VID_DriverText(const VidModeInfo& r);
std::string VID_DeviceText(const VidD3DDeviceInfo& d);
std::string VID_ModeText(const VidDisplayMode& m);
std::string VID_TexFormatText(const PlatPixelFormat& f);
