// The view harness: the renderer started on the sample game, a level loaded, the eye placed, and
// frames rendered into an 8-bit frame of its own, written as PCX with the sample palette, or, with
// the display started, drawn through it (a Direct3D mode by the virtual device) and presented.
#pragma once
#include <string>
#include <vector>
#include "core/types.h"

namespace cinder {

// A surface cache zone cut from the main zone, made once per process.
void StartSurfaceCache();

struct ViewPose {
    f32 origin[3];
    f32 yaw, pitch, roll;
};

class ViewHarness {
public:
    // Resources of the game directory (the working directory becomes it) and the renderer's tables.
    bool Start(const std::string& gameDir);
    // The frame and the view window at that size.
    void SetScreen(i32 width, i32 height);
    bool LoadLevel(const char* name);
    void Place(const ViewPose& pose);
    // One frame; the frame's bytes stay in Frame(). A fresh frame starts the clock of liquids, light
    // styles and the random table over, so that the same view gives the same bytes.
    void Render(bool fresh = true);
    void ResetClock();
    const std::vector<u8>& Frame() const { return frame; }
    u8 Pixel(i32 x, i32 y) const { return frame[(size_t)y * (size_t)width + (size_t)x]; }
    std::vector<u8> PCX() const;
    bool WritePCX(const std::string& path) const;
    void Stop();
    // The display on the headless device, then "vid_setmode" to mode; true when that mode is set.
    // The screen is then the mode's: frames of a Direct3D mode are drawn by the device.
    bool StartDisplay(i32 mode);
    // "vid_setmode" to another mode. While the display is up frames are the display's, not SetScreen's.
    bool SetMode(i32 mode);
    void StopDisplay();
    // One frame drawn through the display and presented; its pixels (0xAARRGGBB) stay in Presented().
    void RenderPresented(bool fresh = true);
    const std::vector<u32>& Presented() const { return presented; }
    i32 width = 0, height = 0;

private:
    std::vector<u8> frame;
    std::vector<u8*> rows;
    std::vector<u8> palette;
    std::vector<f32> dimmers;  // the intensities the level loaded with
    std::vector<u32> presented;
    bool displayUp = false;
};

}  // namespace cinder
