// A video driver that does nothing and reports nothing: the base of the tests' recording fakes,
// which override only the calls they record.
#pragma once
#include "display/vid_driver.h"

class NullVidDriver : public VidDriverBase {
public:
    u32 ColorToPixel(f32, f32, f32) override { return 0; }
    void SetBackgroundColor(f32, f32, f32) override {}
    void BeginScene(u8) override {}
    void EndScene(u8) override {}
    void DrawTriangle(const VidTLVertex*, const VidTLVertex*, const VidTLVertex*, i32, i32) override {}
    void DrawTriangleArray(const VidTLVertex*, i32, i32) override {}
    void DrawPolygon(const VidTLVertex*, i32, i32, i32) override {}
    f32 Width() override { return 0; }
    f32 Height() override { return 0; }
    u32 CreateTexture(i32, i32, i32, const u8*, i32, u8, u8) override { return 0; }
    u32 CreateRgbaTexture(i32, i32, i32, const u8*, u8, u8) override { return 0; }
    void FreeTexture(u32) override {}
    void FlushTextures() override {}
    i32 ResetTextureStats() override { return 0; }
    i32* CountTextureUse(i32, i32, i32) override { return nullptr; }
    void AllocateTextureCache() override {}
    void ReallocateTextureCache() override {}
    void ReleaseTextureCache() override {}
    void SetPalette(const u8*) override {}
};
