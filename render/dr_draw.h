// 2D drawing: pictures, fonts, rectangles and lines on the screen and on the 320 x 200 virtual screen,
// into the locked 8-bit back buffer or, in Direct3D modes, as textured quads through the VD_ glue.
#pragma once
#include "core/types.h"
#include "display/display.h"

// A sprite file (.sfd): i32 count, then count i32 offsets of the frames from the start of the data.
// Packed: the data is used in place and a frame may start at any byte.
struct __attribute__((packed)) Anim {
    i32 count;
};
static_assert(sizeof(Anim) == 4, "Anim header is the frame count");

// One picture: its header, then width x height palette indices row by row, 0 transparent.
struct __attribute__((packed)) Pic {
    i16 width;
    i16 height;
    i16 hotx;
    i16 hoty;
};
static_assert(sizeof(Pic) == 8, "Pic header is 8 bytes on disk and in memory");

inline const u8* PicTexels(const Pic* pic) { return (const u8*)pic + sizeof(Pic); }

// The wide-half keys: a picture wider than 256 texels is cached as two textures.
constexpr u32 DR_LEFTHALF_KEY = 0x20000000;
constexpr u32 DR_RIGHTHALF_KEY = 0x40000000;
constexpr i32 DR_SCRATCH_SIZE = 92416;   // texels a half picture may hold

// Whether size bytes hold a sprite file every draw may trust: at least one frame, each frame's header
// and texels inside the data, sizes not negative. why gets the reason of a refusal.
bool DR_CheckAnim(const void* data, u32 size, const char** why);
// The resource manager's check of a loaded .sfd: a refused one is replaced by one empty frame.
void DR_CheckSpriteResource(const char* name, void** data, i32* size, i32 tag);

Pic* DR_PtrFromAnimIndex(const char* file, i32 line, const void* anim, i32 index);
#define DR_PIC(anim, index) DR_PtrFromAnimIndex(__FILE_NAME__, __LINE__, (anim), (index))

// The Direct3D glue the hardware members draw through; tests put a recording fake in its place.
struct DrVideoGlue {
    u8 (*findTexture)(u32 key1, u32 key2);
    void (*cacheTexture)(u32 key1, u32 key2, i32 width, i32 height, const u8* pixels);
    void (*drawTexPoly)(const VidTLVertex* vertices, i32 count);
    void (*drawTexPolyBlend)(const VidTLVertex* vertices, i32 count);
    void (*drawFlatPoly)(const VidTLVertex* vertices, i32 count, u8 blended);
};
extern const DrVideoGlue dr_VdGlue;
extern const DrVideoGlue* dr_Video;   // &dr_VdGlue unless a test replaces it

// ---- Pictures -----------------------------------------------------------------------------------
// Virtual placement scales by the screen's size over 320 x 200; screen placement is in pixels.
void DR_DrawPic(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y);
void DR_DrawPic2(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y);
void DR_DrawPicOpaque(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y);
void DR_DrawPic3(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 sx, f32 sy);
void DR_DrawPic4(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 sx, f32 sy);
void DR_DrawPicT150(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y);
void DR_DrawPicT150b(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 sx, f32 sy);
void DR_DrawPicT150c(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y);
void DR_DrawPicT100(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y);
void DR_DrawPicT100b(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 sx, f32 sy);
void DR_DrawPicT100c(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y);
void DR_DrawPicLit(const Pic* pic, u32 key1, u32 key2, i32 c, i32 x, i32 y);
void DR_DrawPicLitT150(const Pic* pic, u32 key1, u32 key2, i32 c, i32 x, i32 y);
void DR_DrawPicLit2(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, i32 c);
void DR_DrawPicLit3(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, i32 c);
void DR_DrawPicRemap(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, i32 c);
void DR_DrawPicLit4(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 sx, f32 sy, i32 c);
void DR_DrawPicLitT150b(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 sx, f32 sy, i32 c);
void DR_DrawPicLitT100b(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 sx, f32 sy, i32 c);
void DR_DrawPicRows(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 f0, f32 f1);
void DR_DrawPicColumns(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 f0, f32 f1);
// Direct3D only: drawn at the caller's depth (names and markers over actors).
void DR_HwPic(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 rhw, f32 z);
void DR_HwPicT150(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 rhw, f32 z);
void DR_HwPicT100(const Pic* pic, u32 key1, u32 key2, i32 x, i32 y, f32 rhw, f32 z);
void DR_HwPicLitT150(const Pic* pic, u32 key1, u32 key2, i32 c, i32 x, i32 y, f32 rhw, f32 z);

// Hardware back-ends, in screen pixels.
void DR_BlitPic(const Pic* pic, u32 key1, u32 key2, i32 x0, i32 x1, i32 y0, i32 y1, i32 light, i32 alpha);
void DR_CachePicTexture(const Pic* pic, u32 key1, u32 key2);
void DR_HwQuad(f32 x0, f32 x1, f32 y0, f32 y1, i32 light, i32 alpha, f32 rhw, f32 z);
void DR_HwPicQuad(const Pic* pic, u32 key1, u32 key2, f32 x0, f32 x1, f32 y0, f32 y1, i32 light, i32 alpha, f32 tu0,
                  f32 tu1, f32 tv0, f32 tv1);
void DR_HwPicRect(const Pic* pic, u32 key1, u32 key2, f32 x0, f32 x1, f32 y0, f32 y1, i32 light, i32 alpha, f32 rhw,
                  f32 z);

// A copy of a picture bent by a sine wave. dstCapacity is the texel bytes dst has room for.
struct DrWave {
    const Pic* src;
    Pic* dst;
    i32 dstCapacity;
    f32 amplitude;    // columns
    f32 wavelength;   // rows
    f32 phase;        // rows
};
i32 DR_WavePic(DrWave* wave);

// ---- Fonts --------------------------------------------------------------------------------------
enum FontFlags : u32 {
    FONT_CENTRED = 1,
    FONT_VIRTUAL = 2,
    FONT_SCALED = 4,
    FONT_PROPORTIONAL = 8,
    FONT_DIGITS = 16,
    FONT_ONECOLOUR = 32,
    FONT_T150 = 64,
    FONT_T100 = 128,
    FONT_SHADOW = 256,
};
inline constexpr u32 FontColour(i32 c) { return (u32)(c & 255) << 24; }

void DR_DrawFont(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing, u32 flags, f32 sx, f32 sy);
i32 DR_FontStringWidth(const Anim* font, u32 key, const char* text, i32 spacing, u32 flags, f32 sx);
void DR_DrawFontScaled(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing, u32 flags, f32 sx,
                       f32 ignored, f32 rhw, f32 z);
void DR_DrawAnimFrame(const Anim* font, u32 key, char character, i32 x, i32 y);
void DR_DrawAnimFrameScaled(const Anim* font, u32 key, char character, i32 x, i32 y);
void DR_DrawAnimFrameAt(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing);
void DR_DrawFontProp(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing);
void DR_DrawFontPropCentred(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing);
void DR_DrawFontPropV(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing);
void DR_DrawFontPropVT150(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing);
void DR_DrawFontPropVT100(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing);
void DR_DrawFontV(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing);

// ---- Rectangles and lines -----------------------------------------------------------------------
void DR_FillRect(i32 x1, i32 y1, i32 x2, i32 y2, i32 c);   // virtual
void DR_FadeRect(i32 x1, i32 y1, i32 x2, i32 y2, i32 c);   // virtual, blended with c
void DR_GraphBar(i32 x1, i32 y1, i32 x2, i32 y2, i32 c);   // screen
void DR_HLine(i32 x1, i32 x2, i32 y, i32 c);               // screen, the far end not drawn
void DR_VLine(i32 x, i32 y1, i32 y2, i32 c);               // screen, both ends drawn
void DR_HLineV(i32 x1, i32 x2, i32 y, i32 c);
void DR_VLineV(i32 x, i32 y1, i32 y2, i32 c);
void DR_AutomapLine(i32 x1, i32 y1, i32 x2, i32 y2, i32 c);   // virtual, a pen of one virtual pixel
void DR_DashedLine(f32 x1, f32 y1, f32 x2, f32 y2, i32 cA, i32 cB, f32 lenA, f32 lenB, f32 phase);
void DR_HwFill(f32 x0, f32 x1, f32 y0, f32 y1, i32 c, i32 alpha);
void DR_Line(f32 x0, f32 x1, f32 y0, f32 y1, i32 c);
void DR_HwLine(f32 x1, f32 x2, f32 y1, f32 y2, i32 c);

// The silent debug sink many modules hand their debug texts to.
void DR_DebugMsg(i32 level, const char* format, ...) CINDER_PRINTF(2, 3);
void DR_VideoModeChanged();
