// Display-mode enumeration on our device: the list, its order and descriptions, the defaults, and
// the texts of result codes.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "display/vid_modes.h"
#include "platform/plat_display.h"

namespace {

// Builds VidModeList objects on the platform layer's test display and compares the complete,
// ordered lists they hold. The constructor does the enumeration, so a test sets the desktop depth,
// second driver or injected failure first and creates the list afterwards. These settings are the
// common starting point, and a test that wants fewer modes changes a copy. The later tests need no
// list: they call the record comparison and the text functions directly on records filled in by
// hand.
const VidModeSettings FLAT_SETTINGS = {1, 0, 0, 1, 1, 0, 1, 0};

struct ModeList : ::testing::Test {
    void SetUp() override { PLAT_DDTestReset(); }
    // The lists are locals of the test bodies and are already destroyed here, so an object still
    // counted was left open by the enumeration.
    void TearDown() override {
        EXPECT_EQ(PLAT_DDLiveObjects(), 0) << "enumeration releases its drivers";
        PLAT_DDTestReset();
    }
    // Gives one string per mode, the description followed by the flags in decimal, so that a
    // single comparison covers order, text and flags.
    static std::vector<std::string> Describe(const VidModeList& list) {
        std::vector<std::string> out;
        for (i32 i = 0; i < list.ModeCount(); i++) {
            char text[64];
            // Starts at -1 so that flags left unwritten would show up in the compared text.
            i32 flags = -1;
            list.DescribeMode(i, text, sizeof(text), &flags);
            out.push_back(std::string(text) + " " + std::to_string(flags));
        }
        return out;
    }
};

TEST_F(ModeList, OneDriverOnA16BitDesktop) {
    VidModeList list(FLAT_SETTINGS);
    EXPECT_EQ(list.desktopBitsPerPixel, 16);
    EXPECT_EQ(list.desktopIs8Bit, 0);
    // 64 marks the windows, 32 the two modes that the console lists as MODEX, and 138 is 128 + 8 +
    // 2, three flags together. Area orders the full-screen modes: 320x240 is 76800 pixels and
    // comes before 400x300 with 120000.
    std::vector<std::string> expected = {
        "320x200x16 64", "640x480x16 64", "320x200x8 32", "320x240x8 32", "400x300x8 0",
        "512x384x8 0",   "640x400x8 0",   "640x480x8 0",  "800x600x8 0",  "1024x768x8 0",
        // The 3D device after the software records, in every 16-bit full-screen mode: alpha, colour key.
        "D3D 320x200x16 138", "D3D 320x240x16 138", "D3D 400x300x16 138", "D3D 512x384x16 138",
        "D3D 640x400x16 138", "D3D 640x480x16 138", "D3D 800x600x16 138", "D3D 1024x768x16 138",
    };
    EXPECT_EQ(Describe(list), expected) << "windowed first, then by area; 16-bit full screen only for the 3D device";
    // An argument of 0 asks for full screen and finds 320x200x8; 1 asks for a window and finds the
    // 320x200 one. DefaultWindowedMode picks the 640x480 window instead.
    EXPECT_EQ(list.DefaultMode(0), 2);
    EXPECT_EQ(list.DefaultMode(1), 0);
    EXPECT_EQ(list.DefaultWindowedMode(), 1);
    i32 w, h;
    list.ModeSize(9, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    // 18 is one past the last mode; the width has to come back as 0 and not keep the 1024 of the
    // call before.
    list.ModeSize(18, &w, &h);
    EXPECT_EQ(w, 0);
    for (i32 i = 0; i < list.ModeCount(); i++) EXPECT_EQ(list.Record(i).device.software, i < 10 ? 1 : 0);
    EXPECT_EQ(list.Record(10).device.hardware, 1);
    EXPECT_EQ(list.Record(10).mode.modeX, 0) << "a 16-bit mode is never Mode X";
    EXPECT_EQ(list.Record(2).directFrameCopy, 1);
    EXPECT_EQ(list.Record(2).colorKeyBlits, 1);
}

TEST_F(ModeList, AnEightBitDesktopAndASecondDriver) {
    PLAT_DDTestSetDesktopBits(8);
    PLAT_DDTestSecondDriver(true);
    VidModeList list(FLAT_SETTINGS);
    EXPECT_EQ(list.desktopIs8Bit, 1);
    EXPECT_EQ(list.desktopBitsPerPixel, 8);
    std::vector<std::string> got = Describe(list);
    // Indices 0 and 1 are the windows, 2 to 9 and 10 to 17 the software modes of the two drivers,
    // 18 to 25 and 26 to 33 their 3D modes. The check is fatal because the lines below index that
    // far.
    ASSERT_EQ(got.size(), 34u) << "two windowed on the default driver, eight full screen on each, and each driver's 3D modes";
    EXPECT_EQ(got[0], "320x200x8 64");
    EXPECT_EQ(got[1], "640x480x8 64");
    EXPECT_EQ(got[2], "320x200x8 32");
    EXPECT_EQ(got[10], "second 320x200x8 32") << "the default driver first, others named";
    EXPECT_EQ(got[17], "second 1024x768x8 0");
    EXPECT_EQ(list.Record(10).directFrameCopy, 0);
    EXPECT_EQ(list.DefaultMode(0), 2) << "the first of equal heights wins";
    EXPECT_EQ(got[18], "D3D 320x200x16 138");
    EXPECT_EQ(got[26], "second 320x200x16 138") << "the 3D device on the second driver, after the default's";
}

TEST_F(ModeList, SettingsLeaveModesOut) {
    VidModeSettings small = FLAT_SETTINGS;
    // Drops 800x600 and 1024x768, which leaves 6 of the 8 full-screen modes for each renderer.
    small.largeModes = 0;
    small.windowedSoftware = 0;
    VidModeList list(small);
    ASSERT_EQ(list.ModeCount(), 12) << "six software and six 3D modes up to 640x480";
    // -1 is the answer when no mode of the wanted kind is in the list.
    EXPECT_EQ(list.DefaultWindowedMode(), -1);
    EXPECT_EQ(list.DefaultMode(1), -1);
    VidModeSettings none = FLAT_SETTINGS;
    none.software8 = 0;
    none.windowedSoftware = 0;
    none.d3d16 = 0;
    VidModeList empty(none);
    EXPECT_EQ(empty.ModeCount(), 0);
    EXPECT_EQ(empty.DefaultMode(0), -1);
}

TEST_F(ModeList, ADriverThatCannotBeReadGivesNoRecords) {
    PLAT_DDTestSecondDriver(true);
    // The failure costs the default driver its records, and both windows go with them because they
    // belong to that driver. The second driver still gives 8 + 8.
    PLAT_DDTestFail(PDDOP_GETCAPS, PDD_ERR_GENERIC);
    VidModeList list(FLAT_SETTINGS);
    ASSERT_EQ(list.ModeCount(), 16) << "the second driver's software and 3D modes";
    EXPECT_STREQ(list.Record(0).driverName, "second");
}

TEST_F(ModeList, DescribeModeKeepsToItsBuffer) {
    VidModeList list(FLAT_SETTINGS);
    char text[8] = "xxxxxxx";
    i32 flags = -1;
    // The size includes the terminator, so 5 leaves room for the first four characters of
    // 1024x768x8.
    list.DescribeMode(9, text, 5, &flags);
    EXPECT_STREQ(text, "1024");
    EXPECT_EQ(flags, 0);
    // An index past the end must clear the text, which still holds 1024 from the call before.
    list.DescribeMode(18, text, sizeof(text), &flags);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(flags, 0);
    list.DescribeMode(0, text, 0, &flags);   // no room: nothing written but the flags
    EXPECT_EQ(flags, VMF_WINDOWED);
}

TEST_F(ModeList, RecordsCompareByRendererDriverAndMode) {
    VidModeInfo base{};
    base.device.software = 1;
    base.defaultDriver = 1;
    // Returns a changed copy of base. The capture is by reference, so the mode assigned below is
    // already in the copies that the cases make.
    auto with = [&](auto change) {
        VidModeInfo r = base;
        change(r);
        return r;
    };
    // Height comes before width in this initialiser: the mode is 320x200 at 8 bits.
    base.mode = VidDisplayMode{200, 320, 8, 0, 0};
    // Several pairs set a stronger key against the area: the window is 640 wide against 320, the
    // other driver's mode is only 100 wide, and the software mode is 1024 wide against 320 for the
    // 3D one. The stronger key has to win each time.
    struct Case {
        const char* what;
        VidModeInfo first, second;
    } cases[] = {
        {"windowed before full screen", with([](VidModeInfo& r) { r.mode.windowed = 1; r.mode.width = 640; }), base},
        {"smaller area", base, with([](VidModeInfo& r) { r.mode.height = 240; })},
        {"fewer bits", base, with([](VidModeInfo& r) { r.mode.bitsPerPixel = 16; })},
        {"default driver first", base, with([](VidModeInfo& r) { r.defaultDriver = 0; r.mode.width = 100; })},
        {"driver name", with([](VidModeInfo& r) { r.defaultDriver = 0; strcpy(r.driverName, "ab"); }),
         with([](VidModeInfo& r) { r.defaultDriver = 0; strcpy(r.driverName, "abc"); })},
        {"software before 3D", with([](VidModeInfo& r) { r.mode.width = 1024; }),
         with([](VidModeInfo& r) { r.device.software = 0; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked both ways, because sorting needs a sign that flips when the two records are
        // swapped.
        EXPECT_LT(VID_CompareRecords(c.first, c.second), 0);
        EXPECT_GT(VID_CompareRecords(c.second, c.first), 0);
    }
    EXPECT_EQ(VID_CompareRecords(base, base), 0);
}

TEST(VidErrorText, OurCodesKeepTheirTexts) {
    // Codes outside the known ranges, here 12345 and -1, still get a readable sentence.
    struct Case {
        i32 code;
        const char* text;
    } cases[] = {
        {PDD_OK, "No error."},
        {PDD_ERR_GENERIC, "Generic failure."},
        {PDD_ERR_UNSUPPORTED, "Action not supported."},
        {PDD_ERR_INVALIDPARAMS, "One or more of the parameters passed to the function are incorrect."},
        {PDD_ERR_OUTOFMEMORY, "DirectDraw does not have enough memory to perform the operation."},
        {PDD_ERR_ALREADYINITIALIZED, "This object is already initialized."},
        {PDD_ERR_SURFACELOST, "Access to this surface is being refused because the surface memory is gone. The "
                              "DirectDrawSurface object representing this surface should have Restore called on it."},
        {PDD_D3D_BADMAJORVERSION, "D3DERR_BADMAJORVERSION"},
        {PDD_D3D_SCENE_END_FAILED, "D3DERR_SCENE_END_FAILED"},
        {12345, "Unrecognized error value."},
        {-1, "Unrecognized error value."},
    };
    for (const Case& c : cases) EXPECT_STREQ(VidDDErrorText(c.code), c.text) << c.code;
    // Every code of the layer has a sentence of its own.
    for (i32 code = PDD_ERR_GENERIC; code <= PDD_ERR_NODISPLAY; code++)
        EXPECT_STRNE(VidDDErrorText(code), "Unrecognized error value.") << code;
    // With position 0, rfind can match only at the very start, so this demands the D3DERR_ prefix.
    for (i32 code = PDD_D3D_FIRST; code <= PDD_D3D_LAST; code++)
        EXPECT_EQ(std::string(VidDDErrorText(code)).rfind("D3DERR_", 0), 0u) << code;
}

TEST(VidModeTexts, DebugFormsOfDriversDevicesModesAndTextureFormats) {
    VidModeInfo r{};
    snprintf(r.driverName, sizeof r.driverName, "display");
    snprintf(r.driverDescription, sizeof r.driverDescription, "Primary display");
    snprintf(r.device.name, sizeof r.device.name, "Raster");
    snprintf(r.device.description, sizeof r.device.description, "Virtual raster device");
    r.mode = VidDisplayMode{480, 640, 16, 0, 0};
    EXPECT_EQ(VID_DriverText(r), "display\n  Primary display\n");
    EXPECT_EQ(VID_DeviceText(r.device), "Raster\n  Virtual raster device\n");
    EXPECT_EQ(VID_ModeText(r.mode), "  640x480x16");
    // The numbers in the text count the bits of each mask: 0xF800 has 5 and 0x07E0 has 6. Alpha
    // counts only when PDDPF_ALPHAPIXELS is set, so the last format reports 0 in spite of its mask
    // of 0xFF000000.
    const struct {
        PlatPixelFormat f;
        const char* text;
    } formats[] = {
        {{PDDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0}, "Palette 8"},
        {{PDDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0}, "RGBA 5 6 5 0"},
        {{PDDPF_RGB | PDDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}, "RGBA 4 4 4 4"},
        {{PDDPF_RGB, 32, 0x00F80000, 0x0000FC00, 0x000000F8, 0xFF000000}, "RGBA 5 6 5 0"},
    };
    for (const auto& c : formats) EXPECT_EQ(VID_TexFormatText(c.f), c.text) << c.text;
}

}  // namespace
