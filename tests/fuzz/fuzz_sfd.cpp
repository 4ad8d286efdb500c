// Fuzzes the sprite file check: the input is checked as a loaded .sfd resource; what it lets
// through must be safe to draw, so every frame is then drawn on a small frame through the scaled,
// unscaled, blended and font paths, and through the Direct3D path's halves.
#include "fuzz_support.h"
#include <cstring>
#include <vector>
#include "core/res.h"
#include "render/dr_draw.h"
#include "render/render.h"

static u8 g_Pixels[64 * 40];
static u8* g_Rows[40];

static u8 NoTexture(u32, u32) { return 0; }
static void Cache(u32, u32, i32 width, i32 height, const u8* pixels) {
    // Reads every texel the 2D layer hands over.
    volatile u8 sum = 0;
    for (i64 i = 0; i < (i64)width * height; i++) sum = sum + pixels[i];
}
static void Poly(const VidTLVertex*, i32) {}
static void Flat(const VidTLVertex*, i32, u8) {}
static const DrVideoGlue g_Glue = {NoTexture, Cache, Poly, Poly, Flat};

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_sfd");
    for (i32 y = 0; y < 40; y++) g_Rows[y] = g_Pixels + 64 * y;
    vid_ScreenWidth = 64;
    vid_ScreenHeight = 40;
    vid_ScreenOffset = g_Rows;
    dr_Video = &g_Glue;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size > (1u << 20)) return 0;
    void* block = nullptr;
    MM_TagMalloc((u32)size + 1, TAG_CACHE, &block, "FUZZ.SFD");
    memcpy(block, data, size);
    i32 length = (i32)size;
    DR_CheckSpriteResource("FUZZ.SFD", &block, &length, TAG_CACHE);
    if (!DR_CheckAnim(block, (u32)length, nullptr)) abort();   // the stand-in is always sound
    const Anim* anim = (const Anim*)block;
    i32 count;
    memcpy(&count, block, 4);
    for (i32 i = 0; i < count && i < 64; i++) {
        const Pic* p = DR_PIC(anim, i);
        for (u8 d3d : {0, 1}) {
            vid_D3DActive = d3d;
            DR_DrawPic(p, 1, (u32)i, i - 8, -3);
            DR_DrawPic2(p, 1, (u32)i, 60 - i, 37);
            DR_DrawPicOpaque(p, 1, (u32)i, -i, i);
            DR_DrawPic3(p, 1, (u32)i, 5, -7, 2.5f, 0.3f);
            DR_DrawPicT150b(p, 1, (u32)i, -1, -1, 3.7f, 1.9f);
            DR_DrawPicLit(p, 1, (u32)i, 7, 3, 3);
            DR_DrawPicRows(p, 1, (u32)i, 0, 0, 0.3f, 0.9f);
            DR_DrawPicColumns(p, 1, (u32)i, 0, 0, 0.1f, 0.6f);
        }
    }
    vid_D3DActive = 0;
    DR_DrawFont(anim, 1, "Az|~ 09", 2, 2, 1, FONT_PROPORTIONAL | FONT_SHADOW | FONT_CENTRED, 0, 0);
    DR_DrawFont(anim, 1, "09", 2, 2, 1, FONT_DIGITS | FONT_VIRTUAL | FONT_SCALED, 1.5f, 2.0f);
    MM_Free(block);
    return 0;
}
