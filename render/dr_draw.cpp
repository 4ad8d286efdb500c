// 2D drawing. Every member computes one destination rectangle in screen pixels, then draws it either
// into the locked back buffer (rows through vid_ScreenOffset) or as a textured quad in Direct3D modes.
#include "render/dr_draw.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>
#include "core/bytes.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "render/render.h"

// Draws pictures, text, rectangles and lines, and checks sprite data before it is used. A picture
// member picks a placement, a software operation and a light and alpha pair; the shared Draw step
// then either runs a pixel loop over the 8-bit back buffer or caches a texture and sends a quad,
// as vid_D3DActive says. Text walks its string once and hands each glyph to those same picture
// members. The screen size and row table are read afresh on each draw, so no placement outlives a
// mode change.
const DrVideoGlue dr_VdGlue = {VD_FindTexture, VD_CacheTexture, VD_DrawTexPoly, VD_DrawTexPolyBlend, VD_DrawFlatPoly};
// The texture and polygon calls below go through this pointer, so another table can take the place
// of the default one.
const DrVideoGlue* dr_Video = &dr_VdGlue;

// ---- Sprite files -------------------------------------------------------------------------------

bool DR_CheckAnim(const void* data, u32 size, const char** why) {
    // Static because the caller gets a pointer to it through why; the next bad frame found, in any
    // sprite, overwrites the text.
    static char reason[64];
    ByteReader r = BR_Reader(data, size);
    i32 count = BR_I32(&r);
    if (r.ok && count < 1) BR_Fail(&r, "no frames");
    // Dividing what is left avoids the overflow of count * 4: a count of 0x40000001 would wrap to
    // 4 bytes and pass.
    if (r.ok && (u32)count > BR_Left(&r) / 4) BR_Fail(&r, "frame table past the end");
    for (i32 i = 0; r.ok && i < count; i++) {
        u32 offset = BR_U32(&r);
        const char* fault = nullptr;
        // The order of the tests matters: size - offset is unsigned and would wrap for an offset
        // past the end. Offsets count from the start of the data, not from the end of the table.
        if (offset > size || size - offset < sizeof(Pic)) {
            fault = "header past the end";
        } else {
            ByteReader f = BR_Reader((const u8*)data + offset, size - offset);
            i16 width = BR_I16(&f), height = BR_I16(&f);
            BR_Skip(&f, 4);
            // A width or height of 0 is accepted. With negatives gone the largest product, 32767 *
            // 32767, still fits in 32 bits.
            if (width < 0 || height < 0) fault = "negative size";
            else if ((u32)width * (u32)height > BR_Left(&f)) fault = "texels past the end";
        }
        if (fault) {
            snprintf(reason, sizeof(reason), "frame %d: %s", i, fault);
            BR_Fail(&r, reason);
        }
    }
    if (why) *why = r.ok ? nullptr : r.why;
    return r.ok;
}

// Replaces a broken sprite by a valid empty one, so that later code can index it without checks.
// Both *data and *size may change, so a caller must read them again afterwards. Names without the
// .sfd ending, in any case, are left untouched.
void DR_CheckSpriteResource(const char* name, void** data, i32* size, i32 tag) {
    size_t n = strlen(name);
    // The length test comes first: with a shorter name, name + n - 4 would point before the
    // string.
    if (n < 4 || strcasecmp(name + n - 4, ".sfd") != 0) return;
    const char* why = nullptr;
    if (DR_CheckAnim(*data, (u32)*size, &why)) return;
    LOG_LIMITED(SYS_Printf, "DR_DRAW: '%s' refused (%s); an empty picture stands in.\n", name, why);
    // One frame of 0 x 0 texels: every draw of it is skipped.
    static const u8 empty[16] = {1, 0, 0, 0, 8, 0, 0, 0};
    // A block that can hold the 16 bytes is reused; a smaller one is freed and a new one allocated
    // under the same tag, with its address put in *data.
    if (*size < (i32)sizeof(empty)) {
        MM_Free(*data);
        MM_TagMalloc(sizeof(empty), tag, data, name);
    }
    // The bytes read as one frame at offset 8, whose header is all zero.
    memcpy(*data, empty, sizeof(empty));
    *size = sizeof(empty);
}

static i32 AnimCount(const void* anim) {
    i32 count;
    memcpy(&count, anim, 4);
    return count;
}

// Falls back to frame 0 just as DR_PtrFromAnimIndex does. Callers use the result as a texture key,
// so the key names the frame really drawn and a bad index gets no texture of its own.
static i32 FrameIndex(const void* anim, i32 index) {
    return index >= 0 && index < AnimCount(anim) ? index : 0;
}

// Returns a pointer into the sprite itself, so it lives no longer than anim and must not be freed.
// file and line are the caller's position, used in the messages.
Pic* DR_PtrFromAnimIndex(const char* file, i32 line, const void* anim, i32 index) {
    if (!anim) SYS_Error("DR_PtrFromAnimIndex:  anim == NULL from %s(%i)\n", file, line);
    if (index < 0 || index >= AnimCount(anim)) {
        DR_DebugMsg(0, "Invalid anim index: %d\n from %s(%i)\n", index, file, line);
        index = 0;
    }
    i32 offset;
    memcpy(&offset, (const u8*)anim + 4 + 4 * index, 4);
    return (Pic*)((u8*)anim + offset);
}

// ---- Placement ----------------------------------------------------------------------------------

namespace {

// x1 and y1 lie one past the last pixel, so x1 - x0 is the width. The rectangle may reach off the
// screen; the back-ends clip it.
struct DrRect {
    i32 x0, x1, y0, y1;
};

// The steps of a scaled draw and where it starts in the picture (16.16 texels).
struct DrScale {
    // Screen pixels per texel: 2 draws each texel two pixels wide.
    f32 sx, sy;
    // These stay 0 except in PartialPic, which starts inside the picture: column 16 is 16 * 65536
    // = 1048576.
    i64 u0 = 0, v0 = 0;
};

// The values index dr_Soft, so a new operation needs its entry there at the same place. The LIT
// kinds use the picture as a mask and put the colour c where a texel is not 0.
enum DrOp { OP_COPY, OP_OPAQUE, OP_T150, OP_T100, OP_LIT, OP_LITT150, OP_LITT100, OP_COUNT };

}  // namespace

static i32 ToInt(f64 v) { return FloatToInt32(v); }
// 0.003125 is 1/320 and 0.005 is 1/200: virtual coordinates span 320 by 200 whatever the mode. A
// screen 640 wide gives a scale of 2.
static f32 VirtualSX() { return (f32)vid_ScreenWidth * 0.003125f; }
static f32 VirtualSY() { return (f32)vid_ScreenHeight * 0.005f; }

// Must hold before any software write, since the pixel loops use the row table without looking at
// it again.
static bool FrameReady() {
    return vid_ScreenWidth > 0 && vid_ScreenHeight > 0 && vid_ScreenOffset && vid_ScreenOffset[0];
}

// True when at least one pixel may show; a rectangle ending at column 0 has none, as x1 is
// exclusive.
static bool Visible(const DrRect& r) {
    return r.x1 > 0 && r.x0 < vid_ScreenWidth && r.y1 > 0 && r.y0 < vid_ScreenHeight;
}

// The picture's hot spot lands on (x, y): x = 100, hotx = 8 and width = 16 give columns 92 to 107,
// with x1 = 108.
static DrRect PlaceScreen(const Pic* p, i32 x, i32 y) {
    DrRect r;
    r.x0 = x - p->hotx;
    r.x1 = r.x0 + p->width;
    r.y0 = y - p->hoty;
    r.y1 = r.y0 + p->height;
    return r;
}

// The far edges are measured from the converted near ones, not from x and y. At scale 2, x = 10,
// hotx = 4 and width = 16 give x0 = 20 - 8 = 12 and x1 = 12 + 32 = 44.
static DrRect PlaceVirtual(const Pic* p, i32 x, i32 y, DrScale* s) {
    f32 sx = VirtualSX(), sy = VirtualSY();
    s->sx = sx;
    s->sy = sy;
    DrRect r;
    r.x0 = ToInt(x * sx - p->hotx * sx);
    r.x1 = ToInt(r.x0 + p->width * sx);
    r.y0 = ToInt(y * sy - p->hoty * sy);
    r.y1 = ToInt(r.y0 + p->height * sy);
    return r;
}

// x and y are screen pixels here and are not scaled; the factors act on the hot spot and the size.
static DrRect PlaceExplicit(const Pic* p, i32 x, i32 y, f32 sx, f32 sy, DrScale* s) {
    s->sx = sx;
    s->sy = sy;
    DrRect r;
    r.x0 = ToInt(x - p->hotx * sx);
    r.x1 = ToInt(r.x0 + p->width * sx);
    r.y0 = ToInt(y - p->hoty * sy);
    r.y1 = ToInt(r.y0 + p->height * sy);
    return r;
}

// The position takes the virtual scale alone, while the hot spot and size take it times the
// caller's factor. Changing sx thus grows the picture around (x, y) without moving that point.
static DrRect PlaceVirtualScaled(const Pic* p, i32 x, i32 y, f32 sx, f32 sy, DrScale* s) {
    f32 vx = VirtualSX(), vy = VirtualSY();
    s->sx = vx * sx;
    s->sy = vy * sy;
    DrRect r;
    r.x0 = ToInt(x * vx - p->hotx * s->sx);
    r.x1 = ToInt(r.x0 + p->width * s->sx);
    r.y0 = ToInt(y * vy - p->hoty * s->sy);
    r.y1 = ToInt(r.y0 + p->height * s->sy);
    return r;
}

// ---- Software back-end --------------------------------------------------------------------------

template <DrOp op>
static inline void Apply(u8* d, u8 s, u8 c) {
    if constexpr (op == OP_OPAQUE) {
        *d = s;
    } else {
        // Texel 0 is transparent in every operation but OP_OPAQUE, which writes it like any other
        // colour.
        if (!s) return;
        // The blends look up row * 256 + column in rv_TransTable. T150 takes the new colour as the
        // row and the background as the column, T100 the other way round: for s = 3 over 10 that
        // is entry 778 against 2563.
        if constexpr (op == OP_COPY) *d = s;
        else if constexpr (op == OP_T150) *d = rv_TransTable[s * 256 + *d];
        else if constexpr (op == OP_T100) *d = rv_TransTable[*d * 256 + s];
        else if constexpr (op == OP_LIT) *d = c;
        else if constexpr (op == OP_LITT150) *d = rv_TransTable[c * 256 + *d];
        else *d = rv_TransTable[*d * 256 + c];
    }
}

// The rectangle must have the picture's own size, as PlaceScreen gives it: the source is read one
// texel per pixel with no other bound. r is a copy, so clipping it does not reach the caller.
template <DrOp op>
static void SoftUnscaled(const Pic* p, DrRect r, u8 c) {
    // What is cut off on the left and top is skipped in the picture too: x0 = -5 starts the copy
    // at texel column 5.
    i32 col0 = 0, row0 = 0;
    if (r.x0 < 0) {
        col0 = -r.x0;
        r.x0 = 0;
    }
    if (r.x1 > vid_ScreenWidth) r.x1 = vid_ScreenWidth;
    if (r.y0 < 0) {
        row0 = -r.y0;
        r.y0 = 0;
    }
    if (r.y1 > vid_ScreenHeight) r.y1 = vid_ScreenHeight;
    // Leaves before the source pointer is formed, which could lie outside the picture for a
    // rectangle wholly off the screen.
    if (r.y0 >= r.y1 || r.x0 >= r.x1) return;
    i32 n = r.x1 - r.x0;
    const u8* src = PicTexels(p) + (size_t)row0 * p->width + col0;
    for (i32 y = r.y0; y < r.y1; y++, src += p->width) {
        u8* d = vid_ScreenOffset[y] + r.x0;
        for (i32 i = 0; i < n; i++) Apply<op>(d + i, src[i], c);
    }
}

// Nearest texel in 16.16 steps; the rounding of the steps may reach one texel past the far edge,
// so the source column and row are held to the picture.
template <DrOp op>
static void SoftScaled(const Pic* p, DrRect r, const DrScale& s, u8 c) {
    // Written as a negated test so that a scale that is no number is refused as well as 0 or less.
    if (!(s.sx > 0) || !(s.sy > 0)) return;
    // Texels per pixel in 16.16: at scale 2 the step is 32768, so two pixels share a texel.
    i64 du = FloatToInt(65536.0f / s.sx), dv = FloatToInt(65536.0f / s.sy);
    // A scale so large that its step becomes 0 draws nothing.
    if (du <= 0 || dv <= 0) return;
    i64 c0 = 0, r0 = 0;
    if (r.x0 < 0) {
        // Clipped pixels are turned into whole texels: 10 pixels off the left at scale 2 skip 5
        // columns.
        c0 = FloatToInt(-r.x0 / s.sx);
        r.x0 = 0;
    }
    if (r.x1 > vid_ScreenWidth) r.x1 = vid_ScreenWidth;
    if (r.y0 < 0) {
        r0 = FloatToInt(-r.y0 / s.sy);
        r.y0 = 0;
    }
    if (r.y1 > vid_ScreenHeight) r.y1 = vid_ScreenHeight;
    if (r.y0 >= r.y1 || r.x0 >= r.x1) return;
    const i64 lastCol = p->width - 1, lastRow = p->height - 1;
    const u8* texels = PicTexels(p);
    // 64 bits keep the 16.16 positions from overflowing; an i32 would hold no column above 32767,
    // and the start, skip and step are added together.
    i64 ustart = s.u0 + c0 * 65536, v = s.v0 + r0 * 65536;
    for (i32 y = r.y0; y < r.y1; y++, v += dv) {
        i64 row = v >> 16;
        if (row > lastRow) row = lastRow;
        const u8* src = texels + row * p->width;
        u8* d = vid_ScreenOffset[y];
        i64 u = ustart;
        for (i32 x = r.x0; x < r.x1; x++, u += du) {
            i64 col = u >> 16;
            if (col > lastCol) col = lastCol;
            Apply<op>(d + x, src[col], c);
        }
    }
}

// A null scale means one texel per pixel and selects the faster unscaled loop.
template <DrOp op>
static void SoftDraw(const Pic* p, const DrRect& r, const DrScale* s, u8 c) {
    if (s) SoftScaled<op>(p, r, *s, c);
    else SoftUnscaled<op>(p, r, c);
}

typedef void (*DrSoftFn)(const Pic*, const DrRect&, const DrScale*, u8);
// Entries follow the order of DrOp, because Draw indexes the table with the operation itself.
static const DrSoftFn dr_Soft[OP_COUNT] = {SoftDraw<OP_COPY>, SoftDraw<OP_OPAQUE>, SoftDraw<OP_T150>,
                                           SoftDraw<OP_T100>, SoftDraw<OP_LIT>, SoftDraw<OP_LITT150>,
                                           SoftDraw<OP_LITT100>};

// The one path of every software-capable member: skip what is off screen, then pick the back-end.
static void Draw(const Pic* p, u32 key1, u32 key2, const DrRect& r, const DrScale* s, DrOp op, i32 c, i32 light,
                 i32 alpha) {
    // The 0 by 0 picture that stands in for a refused sprite ends here, before either back-end
    // divides by its size or reads a texel.
    if (!p || p->width <= 0 || p->height <= 0 || !Visible(r)) return;
    // The hardware path uses neither op, c nor s: the rectangle already holds the scale, and light
    // and alpha stand for the operation. A member must therefore describe its effect twice, once
    // for each back-end.
    if (vid_D3DActive) {
        DR_BlitPic(p, key1, key2, r.x0, r.x1, r.y0, r.y1, light, alpha);
        return;
    }
    if (FrameReady()) dr_Soft[op](p, r, s, (u8)c);
}

// ---- The picture family -------------------------------------------------------------------------

static void Virtual(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, DrOp op, i32 c, i32 light, i32 alpha) {
    // Draw tests for null as well, but the placement reads the picture before that.
    if (!p) return;
    DrScale s;
    DrRect r = PlaceVirtual(p, x, y, &s);
    Draw(p, k1, k2, r, &s, op, c, light, alpha);
}

static void Screen(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, DrOp op, i32 c, i32 light, i32 alpha) {
    if (!p) return;
    Draw(p, k1, k2, PlaceScreen(p, x, y), nullptr, op, c, light, alpha);
}

static void VirtualScaled(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 sx, f32 sy, DrOp op, i32 c, i32 light,
                          i32 alpha) {
    if (!p) return;
    DrScale s;
    DrRect r = PlaceVirtualScaled(p, x, y, sx, sy, &s);
    Draw(p, k1, k2, r, &s, op, c, light, alpha);
}

// light is a palette index that TexQuad turns into the vertex colour, and alpha is out of 255.
// Members without a colour of their own pass 255 for both, and the T150 and T100 kinds lower alpha
// to 150 or 100.
void DR_DrawPic(const Pic* p, u32 k1, u32 k2, i32 x, i32 y) { Virtual(p, k1, k2, x, y, OP_COPY, 0, 255, 255); }
void DR_DrawPic2(const Pic* p, u32 k1, u32 k2, i32 x, i32 y) { Screen(p, k1, k2, x, y, OP_COPY, 0, 255, 255); }
// The opaque operation exists in the software loops alone; in hardware this makes the same call as
// DR_DrawPic2.
void DR_DrawPicOpaque(const Pic* p, u32 k1, u32 k2, i32 x, i32 y) {
    Screen(p, k1, k2, x, y, OP_OPAQUE, 0, 255, 255);
}
void DR_DrawPic3(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 sx, f32 sy) {
    if (!p) return;
    DrScale s;
    DrRect r = PlaceExplicit(p, x, y, sx, sy, &s);
    Draw(p, k1, k2, r, &s, OP_COPY, 0, 255, 255);
}
void DR_DrawPic4(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 sx, f32 sy) {
    VirtualScaled(p, k1, k2, x, y, sx, sy, OP_COPY, 0, 255, 255);
}
void DR_DrawPicT150(const Pic* p, u32 k1, u32 k2, i32 x, i32 y) { Virtual(p, k1, k2, x, y, OP_T150, 0, 255, 150); }
void DR_DrawPicT150b(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 sx, f32 sy) {
    VirtualScaled(p, k1, k2, x, y, sx, sy, OP_T150, 0, 255, 150);
}
void DR_DrawPicT150c(const Pic* p, u32 k1, u32 k2, i32 x, i32 y) { Screen(p, k1, k2, x, y, OP_T150, 0, 255, 150); }
void DR_DrawPicT100(const Pic* p, u32 k1, u32 k2, i32 x, i32 y) { Virtual(p, k1, k2, x, y, OP_T100, 0, 255, 100); }
void DR_DrawPicT100b(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 sx, f32 sy) {
    VirtualScaled(p, k1, k2, x, y, sx, sy, OP_T100, 0, 255, 100);
}
void DR_DrawPicT100c(const Pic* p, u32 k1, u32 k2, i32 x, i32 y) { Screen(p, k1, k2, x, y, OP_T100, 0, 255, 100); }
// c goes in twice, as the software colour and as the hardware light. It stands before x and y here
// but after them in DR_DrawPicLit2; all are i32, so the compiler does not notice a mix-up.
void DR_DrawPicLit(const Pic* p, u32 k1, u32 k2, i32 c, i32 x, i32 y) { Screen(p, k1, k2, x, y, OP_LIT, c, c, 255); }
void DR_DrawPicLitT150(const Pic* p, u32 k1, u32 k2, i32 c, i32 x, i32 y) {
    Screen(p, k1, k2, x, y, OP_LITT150, c, c, 150);
}
void DR_DrawPicLit2(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, i32 c) { Virtual(p, k1, k2, x, y, OP_LIT, c, c, 255); }
// Blended in software, opaque in hardware.
void DR_DrawPicLit3(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, i32 c) {
    Virtual(p, k1, k2, x, y, OP_LITT150, c, c, 255);
}
// Differs from DR_DrawPicLit3 by the order of the table lookup in software; in hardware the two
// make the same opaque call.
void DR_DrawPicRemap(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, i32 c) {
    Virtual(p, k1, k2, x, y, OP_LITT100, c, c, 255);
}
void DR_DrawPicLit4(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 sx, f32 sy, i32 c) {
    VirtualScaled(p, k1, k2, x, y, sx, sy, OP_LIT, c, c, 255);
}
// Unlike DR_DrawPicLit3, this one blends in hardware too, with alpha 150.
void DR_DrawPicLitT150b(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 sx, f32 sy, i32 c) {
    VirtualScaled(p, k1, k2, x, y, sx, sy, OP_LITT150, c, c, 150);
}
void DR_DrawPicLitT100b(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 sx, f32 sy, i32 c) {
    VirtualScaled(p, k1, k2, x, y, sx, sy, OP_LITT100, c, c, 100);
}

// A band of the picture between the fractions f0 and f1 of its height (rows) or width (columns).
static void PartialPic(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 f0, f32 f1, bool rows) {
    if (!p || p->width <= 0 || p->height <= 0) return;
    if (f0 < 0) f0 = 0;
    if (f1 > 1) f1 = 1;
    // Refuses an empty or reversed band and fractions that are no number.
    if (!(f1 > f0)) return;
    DrScale s;
    DrRect r = PlaceVirtual(p, x, y, &s);
    if (rows) {
        // The band keeps its place within the whole picture. With 100 rows at scale 2, f0 = 0.25
        // and f1 = 0.75 start it 50 pixels down, make it 100 tall and set v0 to row 25.
        r.y0 = ToInt(r.y0 + f0 * p->height * s.sy);
        r.y1 = ToInt(r.y0 + (f1 - f0) * p->height * s.sy);
        s.v0 = FloatToInt(f0 * p->height * 65536.0f);
    } else {
        // The left edge is saved because x0 is overwritten by the start of the band.
        i32 left = r.x0;
        r.x0 = left + (i32)std::ceil(f0 * p->width * s.sx);
        // Rounding up gives a thin band at least one column: 0.01 of 32 columns at scale 1 is
        // 0.32, drawn as 1.
        r.x1 = r.x0 + (i32)std::ceil((f1 - f0) * p->width * s.sx);
        r.y0 = (i32)std::ceil(y * s.sy - p->hoty * s.sy);
        r.y1 = ToInt(r.y0 + p->height * s.sy);
        s.u0 = FloatToInt(f0 * p->width * 65536.0f);
    }
    // Draw is not used here, as it has no way to pass the band's texture window to the hardware.
    if (!Visible(r)) return;
    if (vid_D3DActive) {
        // The same band is given as fractions of the texture, where the software loop starts from
        // u0 and v0 in texels.
        if (rows) DR_HwPicQuad(p, k1, k2, r.x0, r.x1, r.y0, r.y1, 255, 255, 0, 1, f0, f1);
        else DR_HwPicQuad(p, k1, k2, r.x0, r.x1, r.y0, r.y1, 255, 255, f0, f1, 0, 1);
        return;
    }
    if (FrameReady()) SoftScaled<OP_COPY>(p, r, s, 0);
}

void DR_DrawPicRows(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 f0, f32 f1) {
    PartialPic(p, k1, k2, x, y, f0, f1, true);
}
void DR_DrawPicColumns(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 f0, f32 f1) {
    PartialPic(p, k1, k2, x, y, f0, f1, false);
}

// Draws nothing in software modes. rhw and z go unchanged into the vertices, which Draw's path
// does not allow: there they are fixed at 0.05 and 0.
static void HwOnly(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, i32 light, i32 alpha, f32 rhw, f32 z) {
    if (!p) return;
    DrRect r = PlaceScreen(p, x, y);
    if (!Visible(r) || !vid_D3DActive) return;
    DR_HwPicRect(p, k1, k2, r.x0, r.x1, r.y0, r.y1, light, alpha, rhw, z);
}

void DR_HwPic(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 rhw, f32 z) { HwOnly(p, k1, k2, x, y, 255, 255, rhw, z); }
void DR_HwPicT150(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 rhw, f32 z) {
    HwOnly(p, k1, k2, x, y, 255, 150, rhw, z);
}
void DR_HwPicT100(const Pic* p, u32 k1, u32 k2, i32 x, i32 y, f32 rhw, f32 z) {
    HwOnly(p, k1, k2, x, y, 255, 100, rhw, z);
}
void DR_HwPicLitT150(const Pic* p, u32 k1, u32 k2, i32 c, i32 x, i32 y, f32 rhw, f32 z) {
    HwOnly(p, k1, k2, x, y, c, 150, rhw, z);
}

// ---- Hardware back-end --------------------------------------------------------------------------

// The halves of a wide picture, copied row by row for their textures.
static u8 dr_HalfBuffer[DR_SCRATCH_SIZE];

// Gives 0x00RRGGBB for the low 8 bits of c; the top byte stays empty so that callers can OR in an
// alpha.
static u32 PaletteRGB(i32 c) {
    u8 r = 0, g = 0, b = 0;
    VID_GetPaletteColor(c & 255, &r, &g, &b);
    return (u32)r << 16 | (u32)g << 8 | b;
}

static void SetVertex(VidTLVertex* v, f32 x, f32 y, u32 colour, f32 sz, f32 rhw, f32 tu, f32 tv) {
    v->sx = x;
    v->sy = y;
    v->sz = sz;
    v->rhw = rhw;
    v->color = colour;
    v->specular = 0;
    v->tu = tu;
    v->tv = tv;
}

// The four corners of a screen rectangle, centre-relative and rounded to whole pixels.
static void CornerQuad(VidTLVertex* v, f32 x0, f32 x1, f32 y0, f32 y1, u32 colour, f32 sz, f32 rhw, f32 tu0 = 0,
                       f32 tu1 = 0, f32 tv0 = 0, f32 tv1 = 0) {
    // Vertices count from the middle of the screen: at a width of 640, column 0 becomes -320.
    f32 cx = vid_ScreenWidth * 0.5f, cy = vid_ScreenHeight * 0.5f;
    f32 l = (f32)ToInt(x0 - cx), r = (f32)ToInt(x1 - cx), t = (f32)ToInt(y0 - cy), b = (f32)ToInt(y1 - cy);
    // The device samples at pixel centres, which lie on the corners' whole coordinates: the texture
    // window moves by half a pixel so that each pixel takes the texel under its middle, not its edge
    // (a picture resampled to its texture's size otherwise loses columns).
    if (r > l) {
        // A window of 0 to 1 across 4 pixels moves by 0.125, so the pixels take 0.125, 0.375,
        // 0.625 and 0.875. Flat quads pass an empty window and do not move.
        f32 half = (tu1 - tu0) * 0.5f / (r - l);
        tu0 += half;
        tu1 += half;
    }
    if (b > t) {
        f32 half = (tv1 - tv0) * 0.5f / (b - t);
        tv0 += half;
        tv1 += half;
    }
    // The corners run top left, top right, bottom right, bottom left; other code that builds quads
    // by hand must mind this winding if culling is on.
    SetVertex(&v[0], l, t, colour, sz, rhw, tu0, tv0);
    SetVertex(&v[1], r, t, colour, sz, rhw, tu1, tv0);
    SetVertex(&v[2], r, b, colour, sz, rhw, tu1, tv1);
    SetVertex(&v[3], l, b, colour, sz, rhw, tu0, tv1);
}

// One axis of a screen rectangle clipped to [0, limit), its texture window [t0, t1] narrowed to match.
static void ClipTexAxis(f32* a0, f32* a1, f32* t0, f32* t1, f32 length, f32 limit) {
    // The full span is taken before either end moves, and length is the size before clipping. With
    // a0 = -10, length 40 and a window of 0 to 1, t0 becomes 0.25.
    f32 dt = *t1 - *t0;
    if (*a0 < 0) {
        *t0 += dt * (-*a0 / length);
        *a0 = 0;
    }
    if (*a1 >= limit) {
        *t1 -= dt * ((*a1 - limit) / length);
        *a1 = limit - 1;
    }
}

// The current texture into a screen rectangle, clipped with its texture window narrowed to match.
static void TexQuad(f32 x0, f32 x1, f32 y0, f32 y1, i32 light, i32 alpha, f32 rhw, f32 z, f32 tu0, f32 tu1, f32 tv0,
                    f32 tv1) {
    // The sizes are taken before the clip, as the texture window belongs to the whole rectangle.
    f32 width = x1 - x0, height = y1 - y0;
    // Less than a pixel, or a size that is no number, is dropped; this also keeps ClipTexAxis from
    // dividing by 0.
    if (!(width >= 1.0f) || !(height >= 1.0f)) return;
    f32 w = (f32)vid_ScreenWidth, h = (f32)vid_ScreenHeight;
    ClipTexAxis(&x0, &x1, &tu0, &tu1, width, w);
    ClipTexAxis(&y0, &y1, &tv0, &tv1, height, h);
    VidTLVertex v[4];
    CornerQuad(v, x0, x1, y0, y1, (u32)(alpha & 255) << 24 | PaletteRGB(light), z, rhw, tu0, tu1, tv0, tv1);
    // Full alpha takes the plain polygon call, anything less the blending one.
    if ((alpha & 255) == 255) dr_Video->drawTexPoly(v, 4);
    else dr_Video->drawTexPolyBlend(v, 4);
}

void DR_CachePicTexture(const Pic* p, u32 k1, u32 k2) {
    // The pair k1, k2 alone identifies a texture. While it is found the texels are not sent again,
    // so a picture changed in place under the same keys keeps its old look.
    if (!dr_Video->findTexture(k1, k2)) dr_Video->cacheTexture(k1, k2, p->width, p->height, PicTexels(p));
}

// Draws whatever texture is current, so the wanted one must have been found or cached just before.
void DR_HwQuad(f32 x0, f32 x1, f32 y0, f32 y1, i32 light, i32 alpha, f32 rhw, f32 z) {
    TexQuad(x0, x1, y0, y1, light, alpha, rhw, z, 0, 1, 0, 1);
}

void DR_HwPicQuad(const Pic* p, u32 k1, u32 k2, f32 x0, f32 x1, f32 y0, f32 y1, i32 light, i32 alpha, f32 tu0,
                  f32 tu1, f32 tv0, f32 tv1) {
    DR_CachePicTexture(p, k1, k2);
    TexQuad(x0, x1, y0, y1, light, alpha, 0.05f, 0, tu0, tu1, tv0, tv1);
}

void DR_HwPicRect(const Pic* p, u32 k1, u32 k2, f32 x0, f32 x1, f32 y0, f32 y1, i32 light, i32 alpha, f32 rhw,
                  f32 z) {
    DR_CachePicTexture(p, k1, k2);
    DR_HwQuad(x0, x1, y0, y1, light, alpha, rhw, z);
}

static void CacheHalf(const Pic* p, u32 k1, u32 k2, i32 col0, i32 cols) {
    // Both halves share dr_HalfBuffer, so one is handed over before the other is copied into it.
    if (dr_Video->findTexture(k1, k2)) return;
    const u8* src = PicTexels(p) + col0;
    // Rows are packed to the half's own width, while the source still advances by the full picture
    // width.
    for (i32 y = 0; y < p->height; y++) memcpy(dr_HalfBuffer + (size_t)y * cols, src + (size_t)y * p->width, cols);
    dr_Video->cacheTexture(k1, k2, cols, p->height, dr_HalfBuffer);
}

// Textures hold at most 256 texels across: a wider picture goes as two halves, the right one taking
// the odd column. A half too large for the buffer is not drawn.
void DR_BlitPic(const Pic* p, u32 k1, u32 k2, i32 x0, i32 x1, i32 y0, i32 y1, i32 light, i32 alpha) {
    if (p->width <= 256) {
        DR_CachePicTexture(p, k1, k2);
        DR_HwQuad(x0, x1, y0, y1, light, alpha, 0.05f, 0);
        return;
    }
    // A width of 301 splits into 150 and 151.
    i32 left = p->width >> 1, right = p->width - left;
    // The right half is never the smaller one, so testing it covers both. The 64-bit product
    // cannot overflow.
    if ((i64)right * p->height > DR_SCRATCH_SIZE) return;
    i32 xm = (x0 + x1) >> 1;
    // The added key constants give each half a texture of its own beside k1, k2. Each quad must
    // follow the caching of its half directly, because DR_HwQuad uses the current texture.
    CacheHalf(p, k1, k2 + DR_LEFTHALF_KEY, 0, left);
    DR_HwQuad(x0, xm, y0, y1, light, alpha, 0.05f, 0);
    CacheHalf(p, k1, k2 + DR_RIGHTHALF_KEY, left, right);
    DR_HwQuad(xm, x1, y0, y1, light, alpha, 0.05f, 0);
}

// ---- Wave copy ----------------------------------------------------------------------------------

i32 DR_WavePic(DrWave* wave) {
    // Copies a picture with each row shifted along a sine. The destination is written only after
    // all checks pass: a result of 0 leaves it as it was, 1 means it was filled.
    const Pic* s = wave->src;
    Pic* d = wave->dst;
    if (!s || !d || s->width < 0 || s->height < 0 || !std::isfinite(wave->amplitude)) return 0;
    f32 a = wave->amplitude;
    // Room is added for a shift to either side: a width of 64 with amplitude 4 gives 72.
    i64 width = FloatToInt(s->width + 2 * a);
    i64 texels = width * s->height;
    // A negative amplitude that narrows the picture is refused, as is a width that does not fit
    // the 16-bit field. dstCapacity counts texels, without the header.
    if (width < s->width || width > 32767 || texels > wave->dstCapacity) return 0;
    d->width = (i16)width;
    d->height = s->height;
    d->hoty = s->hoty;
    // The hot spot moves by the amplitude too, so an unshifted row shows at the same place as in
    // the source.
    d->hotx = (i16)ToInt(s->hotx + a);
    u8* out = (u8*)d + sizeof(Pic);
    // The margins beside each row must hold 0, the colour the drawing loops skip.
    memset(out, 0, (size_t)texels);
    // One wavelength is counted in rows, and phase in the same unit: a phase equal to the
    // wavelength is a full turn.
    f32 step = M_2PI_F / wave->wavelength, angle = M_2PI_F * wave->phase / wave->wavelength;
    // base is the start of an unshifted row and last the furthest start that still fits. In the
    // example above they are 4 and 8, and rows start between 0 and 8.
    i32 base = ToInt(a), last = (i32)width - s->width;
    for (i32 r = 0; r < s->height; r++, angle += step) {
        i32 start = base + ToInt(a * std::sin(angle));
        // Rounding of the amplitude may push a row one column past either side; it is held inside.
        if (!(start >= 0)) start = 0;
        if (start > last) start = last;
        memcpy(out + (size_t)r * width + start, PicTexels(s) + (size_t)r * s->width, s->width);
    }
    return 1;
}

// ---- Fonts --------------------------------------------------------------------------------------

// Characters are signed bytes: 128 and above, control characters and what lies past the range have
// no glyph.
static bool GlyphFrame(char ch, u32 flags, i32* frame) {
    // The cast makes the result the same whether plain char is signed or not.
    i32 c = (signed char)ch;
    // Frame 0 is the space, or '0' in a digits font: 'A' is frame 65 - 32 = 33, and '5' in a
    // digits font is frame 5.
    i32 first = flags & FONT_DIGITS ? '0' : ' ', last = flags & FONT_DIGITS ? '9' : '}';
    if (c < first || c > last) return false;
    *frame = c - first;
    return true;
}

static i32 GlyphAdvance(const Pic* g, char ch, i32 spacing, u32 flags, f32 sx) {
    i32 advance = spacing;
    // Without the proportional flag spacing is the whole advance; with it, spacing is the gap
    // after the glyph. A space and '|' then take a fixed 6 and ignore spacing.
    if (flags & FONT_PROPORTIONAL) advance = ch == ' ' || ch == '|' ? 6 : g->width + spacing;
    // Scaling comes last and rounds per glyph: width 7 and spacing 1 at 1.5 advance by 12.
    if (flags & FONT_SCALED) advance = ToInt(advance * sx);
    return advance;
}

// blanks says whether characters without a glyph count by the spacing; centring leaves them out,
// the width query counts them.
static i32 GlyphSum(const Anim* font, const char* text, i32 spacing, u32 flags, f32 sx, bool blanks) {
    i32 sum = 0, frame;
    for (const char* p = text; *p; p++) {
        if (GlyphFrame(*p, flags, &frame)) sum += GlyphAdvance(DR_PIC(font, frame), *p, spacing, flags, sx);
        else if (blanks) sum += spacing;
    }
    return sum;
}

// The string's glyphs from x along: a character the font lacks advances by the spacing, a glyph is
// handed to draw with its frame and place and advances by its own width.
template <typename Draw>
static void ForEachGlyph(const Anim* font, const char* text, i32 x, i32 spacing, u32 flags, f32 sx, Draw draw) {
    i32 frame;
    for (const char* p = text; *p; p++) {
        if (!GlyphFrame(*p, flags, &frame)) {
            x += spacing;
            continue;
        }
        const Pic* g = DR_PIC(font, frame);
        i32 advance = GlyphAdvance(g, *p, spacing, flags, sx);
        draw(g, frame, x);
        x += advance;
    }
}

static void DrawGlyph(const Pic* g, u32 key, u32 frame, i32 x, i32 y, u32 flags, f32 sx, f32 sy) {
    // The top byte of the flags carries the colour for one-colour text.
    i32 c = (i32)(flags >> 24);
    // T150 wins when both blend flags are set.
    bool lit = flags & FONT_ONECOLOUR, t150 = flags & FONT_T150, t100 = !t150 && (flags & FONT_T100);
    bool virt = flags & FONT_VIRTUAL, scaled = flags & FONT_SCALED;
    // Scaled text in screen coordinates has this one form, which takes neither the colour nor the
    // blend flags.
    if (scaled && !virt) {
        DR_DrawPic3(g, key, frame, x, y, sx, sy);
    } else if (!virt) {
        // There is no one-colour T100 member for screen coordinates, so T100 shares the T150 one
        // here.
        if (lit) (t150 || t100 ? DR_DrawPicLitT150 : DR_DrawPicLit)(g, key, frame, c, x, y);
        else (t150 ? DR_DrawPicT150c : t100 ? DR_DrawPicT100c : DR_DrawPic2)(g, key, frame, x, y);
    } else if (!scaled) {
        if (lit) (t150 ? DR_DrawPicLit3 : t100 ? DR_DrawPicRemap : DR_DrawPicLit2)(g, key, frame, x, y, c);
        else (t150 ? DR_DrawPicT150 : t100 ? DR_DrawPicT100 : DR_DrawPic)(g, key, frame, x, y);
    } else {
        if (lit) (t150 ? DR_DrawPicLitT150b : t100 ? DR_DrawPicLitT100b : DR_DrawPicLit4)(g, key, frame, x, y, sx, sy, c);
        else (t150 ? DR_DrawPicT150b : t100 ? DR_DrawPicT100b : DR_DrawPic4)(g, key, frame, x, y, sx, sy);
    }
}

void DR_DrawFont(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing, u32 flags, f32 sx, f32 sy) {
    if (!text) SYS_Error("DR_DrawFont:  NULL string\n");
    // The shadow is drawn first so that the text covers it. Clearing FONT_SHADOW in the inner call
    // ends the recursion after one level.
    if (flags & FONT_SHADOW)
        DR_DrawFont(font, key, text, x + 2, y + 2, spacing, (flags & ~(u32)FONT_SHADOW) | 0x01000060, sx, sy);
    // This must stay after the shadow call: that call centres itself from the x it is given, and
    // an x already moved would shift the shadow twice.
    if (flags & FONT_CENTRED) x -= GlyphSum(font, text, spacing, flags, sx, false) >> 1;
    ForEachGlyph(font, text, x, spacing, flags, sx, [&](const Pic* g, i32 frame, i32 gx) {
        // The key is the frame after the range check, not the raw one.
        DrawGlyph(g, key, (u32)FrameIndex(font, frame), gx, y, flags, sx, sy);
    });
}

i32 DR_FontStringWidth(const Anim* font, u32, const char* text, i32 spacing, u32 flags, f32 sx) {
    if (!text) SYS_Error("DR_DrawFont:  NULL string\n");
    // Flags that do not change the measure are masked off. The spacing after the last character is
    // part of the result.
    return GlyphSum(font, text, spacing, flags & (FONT_SCALED | FONT_PROPORTIONAL | FONT_DIGITS), sx, true);
}

void DR_DrawFontScaled(const Anim* font, u32 key, const char* text, i32 x, i32 y, i32 spacing, u32 flags, f32 sx,
                       f32, f32 rhw, f32 z) {
    if (!text) SYS_Error("DR_DrawFont:  NULL string\n");
    if (flags & FONT_CENTRED) x -= GlyphSum(font, text, spacing, flags, sx, false) >> 1;
    i32 c = (i32)(flags >> 24);
    bool lit = flags & FONT_ONECOLOUR, t150 = flags & FONT_T150, t100 = !t150 && (flags & FONT_T100);
    // sx spreads the glyphs when FONT_SCALED is set, but each keeps its own size in pixels. In
    // software modes nothing is drawn.
    ForEachGlyph(font, text, x, spacing, flags, sx, [&](const Pic* g, i32 frame, i32 gx) {
        DrRect r = PlaceScreen(g, gx, y);
        u32 k2 = (u32)FrameIndex(font, frame);
        if (Visible(r) && vid_D3DActive) {
            if (lit) DR_HwPicRect(g, key, k2, r.x0, r.x1, r.y0, r.y1, c, t150 || t100 ? 150 : 255, rhw, z);
            else DR_HwPicRect(g, key, k2, r.x0, r.x1, r.y0, r.y1, 255, t150 ? 150 : t100 ? 100 : 255, rhw, z);
        }
    });
}

void DR_DrawAnimFrame(const Anim* font, u32 key, char character, i32 x, i32 y) {
    // No test for a missing glyph is made here; an index outside the font gets the key of frame 0.
    i32 frame = (signed char)character - 32;
    DR_DrawPic2(DR_PIC(font, frame), key, (u32)FrameIndex(font, frame), x, y);
}

void DR_DrawAnimFrameScaled(const Anim* font, u32 key, char character, i32 x, i32 y) {
    i32 frame = (signed char)character - 32;
    DR_DrawPic(DR_PIC(font, frame), key, (u32)FrameIndex(font, frame), x, y);
}

// The scales of 0 are not read, since flags of 0 do not ask for scaling.
void DR_DrawAnimFrameAt(const Anim* f, u32 key, const char* t, i32 x, i32 y, i32 s) { DR_DrawFont(f, key, t, x, y, s, 0, 0, 0); }
void DR_DrawFontProp(const Anim* f, u32 key, const char* t, i32 x, i32 y, i32 s) { DR_DrawFont(f, key, t, x, y, s, 8, 0, 0); }
void DR_DrawFontPropCentred(const Anim* f, u32 key, const char* t, i32 x, i32 y, i32 s) {
    DR_DrawFont(f, key, t, x, y, s, 9, 0, 0);
}
void DR_DrawFontPropV(const Anim* f, u32 key, const char* t, i32 x, i32 y, i32 s) { DR_DrawFont(f, key, t, x, y, s, 10, 0, 0); }
// These are the flags of DR_DrawFontPropV, 10 or 0x0a, plus the bit 0x40; DR_DrawFontPropVT100
// adds 0x80 instead.
void DR_DrawFontPropVT150(const Anim* f, u32 key, const char* t, i32 x, i32 y, i32 s) {
    DR_DrawFont(f, key, t, x, y, s, 0x4a, 0, 0);
}
void DR_DrawFontPropVT100(const Anim* f, u32 key, const char* t, i32 x, i32 y, i32 s) {
    DR_DrawFont(f, key, t, x, y, s, 0x8a, 0, 0);
}
void DR_DrawFontV(const Anim* f, u32 key, const char* t, i32 x, i32 y, i32 s) { DR_DrawFont(f, key, t, x, y, s, 2, 0, 0); }

// ---- Rectangles ---------------------------------------------------------------------------------

static void Order(i32* a, i32* b) {
    if (*a > *b) {
        i32 t = *a;
        *a = *b;
        *b = t;
    }
}

// Rows y1 .. y2 - 1 and columns x1 .. x2 - 1 after clipping; the right and bottom limits differ per
// member (xmax, ymax).
static void SoftRect(i32 x1, i32 y1, i32 x2, i32 y2, i32 c, bool fade, i32 xmax, i32 ymax) {
    if (!FrameReady()) return;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x1 >= vid_ScreenWidth || x2 < 0 || y1 >= vid_ScreenHeight || y2 < 0) return;
    if (x2 > xmax) x2 = xmax;
    if (y2 > ymax) y2 = ymax;
    // Needed before the memset, whose unsigned length would become huge for a negative width. An
    // empty row range needs no test, as the loop does not run.
    if (x2 <= x1) return;
    u8 colour = (u8)c;
    for (i32 y = y1; y < y2; y++) {
        u8* d = vid_ScreenOffset[y] + x1;
        if (!fade) {
            memset(d, colour, (size_t)(x2 - x1));
            continue;
        }
        // The fill colour picks the table row and the background the column, the same order as
        // OP_T150.
        const u8* row = rv_TransTable + colour * 256;
        for (i32 x = 0; x < x2 - x1; x++) d[x] = row[d[x]];
    }
}

static void VirtualRect(i32 x1, i32 y1, i32 x2, i32 y2, i32 c, bool fade) {
    f32 sx = VirtualSX(), sy = VirtualSY();
    i32 X1 = ToInt(x1 * sx), Y1 = ToInt(y1 * sy), X2 = ToInt(x2 * sx), Y2 = ToInt(y2 * sy);
    // Callers may give the corners in any order; SoftRect draws nothing when x2 is not beyond x1.
    Order(&X1, &X2);
    Order(&Y1, &Y2);
    if (vid_D3DActive) DR_HwFill(X1, X2, Y1, Y2, c & 255, fade ? 150 : 255);
    else if (fade) SoftRect(X1, Y1, X2, Y2, c, true, vid_ScreenWidth, vid_ScreenHeight);
    else SoftRect(X1, Y1, X2, Y2, c, false, vid_ScreenWidth, vid_ScreenHeight - 1);
}

void DR_FillRect(i32 x1, i32 y1, i32 x2, i32 y2, i32 c) { VirtualRect(x1, y1, x2, y2, c, false); }
void DR_FadeRect(i32 x1, i32 y1, i32 x2, i32 y2, i32 c) { VirtualRect(x1, y1, x2, y2, c, true); }

// Takes screen pixels, where DR_FillRect takes virtual ones. In software the last column and the
// last row of the screen are left alone.
void DR_GraphBar(i32 x1, i32 y1, i32 x2, i32 y2, i32 c) {
    Order(&x1, &x2);
    Order(&y1, &y2);
    if (vid_D3DActive) DR_HwFill(x1, x2, y1, y2, c & 255, 255);
    else SoftRect(x1, y1, x2, y2, c, false, vid_ScreenWidth - 1, vid_ScreenHeight - 1);
}

void DR_HwFill(f32 x0, f32 x1, f32 y0, f32 y1, i32 c, i32 alpha) {
    // Clipping here may stop exactly at the screen size, and there is no texture window to narrow
    // with it.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > vid_ScreenWidth) x1 = (f32)vid_ScreenWidth;
    if (y1 > vid_ScreenHeight) y1 = (f32)vid_ScreenHeight;
    VidTLVertex v[4];
    CornerQuad(v, x0, x1, y0, y1, (u32)(alpha & 255) << 24 | PaletteRGB(c), 0, 0.2f);
    dr_Video->drawFlatPoly(v, 4, alpha < 255);
}

// Fills the rectangle between the two points, so it serves level and upright lines; sloping ones
// need DR_HwLine. The arguments go by axis, both x first, and the swaps keep the winding of
// CornerQuad.
void DR_Line(f32 x0, f32 x1, f32 y0, f32 y1, i32 c) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    VidTLVertex v[4];
    CornerQuad(v, x0, x1, y0, y1, 0xFF000000u | PaletteRGB(c), 0, 0.2f);
    dr_Video->drawFlatPoly(v, 4, 0);
}

// ---- Lines --------------------------------------------------------------------------------------

static i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

void DR_HLine(i32 x1, i32 x2, i32 y, i32 c) {
    // With a size of 0 the clamps below would give -1 as a row or column.
    if (vid_ScreenWidth <= 0 || vid_ScreenHeight <= 0) return;
    // A line beyond the screen is drawn along its edge rather than dropped.
    y = Clamp(y, 0, vid_ScreenHeight - 1);
    x1 = Clamp(x1, 0, vid_ScreenWidth - 1);
    x2 = Clamp(x2, 0, vid_ScreenWidth - 1);
    if (vid_D3DActive) {
        DR_Line(x1, x2, y, y + 1, c);
        return;
    }
    Order(&x1, &x2);
    // x2 itself is not written, so equal ends draw nothing; the software loop of DR_VLine includes
    // both ends.
    if (FrameReady()) memset(vid_ScreenOffset[y] + x1, (u8)c, (size_t)(x2 - x1));
}

void DR_VLine(i32 x, i32 y1, i32 y2, i32 c) {
    if (vid_ScreenWidth <= 0 || vid_ScreenHeight <= 0) return;
    x = Clamp(x, 0, vid_ScreenWidth - 1);
    y1 = Clamp(y1, 0, vid_ScreenHeight - 1);
    y2 = Clamp(y2, 0, vid_ScreenHeight - 1);
    if (vid_D3DActive) {
        DR_Line(x, x + 1, y1, y2, c);
        return;
    }
    Order(&y1, &y2);
    if (!FrameReady()) return;
    for (i32 y = y1; y <= y2; y++) vid_ScreenOffset[y][x] = (u8)c;
}

void DR_HLineV(i32 x1, i32 x2, i32 y, i32 c) {
    f32 sx = VirtualSX(), sy = VirtualSY();
    DR_HLine(ToInt(x1 * sx), ToInt(x2 * sx), ToInt(y * sy), c);
}

void DR_VLineV(i32 x, i32 y1, i32 y2, i32 c) {
    f32 sx = VirtualSX(), sy = VirtualSY();
    DR_VLine(ToInt(x * sx), ToInt(y1 * sy), ToInt(y2 * sy), c);
}

// A block of one virtual pixel (a float compare: a scale of 2.4 gives 3 pixels) at (x, y).
static void Pen(i32 x, i32 y, f32 sx, f32 sy, u8 c) {
    for (i32 i = 0; i < sy; i++) {
        i32 py = y + i;
        // Clipping is done per pixel, so DR_AutomapLine may walk off the screen and back.
        if (py < 0 || py >= vid_ScreenHeight) continue;
        for (i32 j = 0; j < sx; j++) {
            i32 px = x + j;
            if (px >= 0 && px < vid_ScreenWidth) vid_ScreenOffset[py][px] = c;
        }
    }
}

void DR_AutomapLine(i32 x1, i32 y1, i32 x2, i32 y2, i32 c) {
    f32 sx = VirtualSX(), sy = VirtualSY();
    i32 X1 = ToInt(x1 * sx), Y1 = ToInt(y1 * sy), X2 = ToInt(x2 * sx), Y2 = ToInt(y2 * sy);
    if (vid_D3DActive) {
        DR_HwLine(X1, X2, Y1, Y2, c);
        return;
    }
    if (!FrameReady()) return;
    // 64 bits, because the difference of two far apart i32 ends can overflow.
    i64 dx = (i64)X2 - X1, dy = (i64)Y2 - Y1;
    // Both distances are doubled so that the halves used to start the error term are exact.
    i64 ax = 2 * (dx < 0 ? -dx : dx), ay = 2 * (dy < 0 ? -dy : dy);
    i32 stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -1 : 1;
    i32 x = X1, y = Y1;
    if (ax > ay) {
        // e tells when the line has drifted far enough for a step in y. From (0,0) to (4,2), ax =
        // 8, ay = 4 and e starts at 0; the blocks fall on rows 0, 1, 1, 2, 2.
        for (i64 e = ay - ax / 2;; x += stepX, e += ay) {
            Pen(x, y, sx, sy, (u8)c);
            if (x == X2) break;
            if (e >= 0) {
                y += stepY;
                e -= ax;
            }
        }
    } else {
        for (i64 e = ax - ay / 2;; y += stepY, e += ax) {
            Pen(x, y, sx, sy, (u8)c);
            // The test follows the drawing, so the end point is included. A line of no length also
            // takes this branch and draws a single block.
            if (y == Y2) break;
            if (e >= 0) {
                x += stepX;
                e -= ay;
            }
        }
    }
}

// A band two pixels wide on one side of the line, drawn in both windings so that culling never
// hides it.
void DR_HwLine(f32 x1, f32 x2, f32 y1, f32 y2, i32 c) {
    f32 cx = vid_ScreenWidth * 0.5f, cy = vid_ScreenHeight * 0.5f;
    x1 -= cx;
    x2 -= cx;
    y1 -= cy;
    y2 -= cy;
    f32 dx = x2 - x1, dy = y2 - y1, d2 = dx * dx + dy * dy;
    // Drops lines shorter than about a third of a pixel, which have no usable direction, and ends
    // that are no number.
    if (!(d2 >= 0.1f)) return;
    // Scales the perpendicular (dy, -dx) to a length of 2. For (0,0) to (10,0), k is 0.2 and the
    // far side lies at y = -2.
    f32 k = 2.0f / std::sqrt(d2);
    u32 colour = 0xFF000000u | PaletteRGB(c);
    VidTLVertex v[4], back[4];
    SetVertex(&v[0], x1, y1, colour, 0, 0.05f, 0, 0);
    SetVertex(&v[1], x2, y2, colour, 0, 0.05f, 0, 0);
    SetVertex(&v[2], x2 + k * dy, y2 - k * dx, colour, 0, 0.05f, 0, 0);
    SetVertex(&v[3], x1 + k * dy, y1 - k * dx, colour, 0, 0.05f, 0, 0);
    for (i32 i = 0; i < 4; i++) back[i] = v[3 - i];
    dr_Video->drawFlatPoly(v, 4, 0);
    dr_Video->drawFlatPoly(back, 4, 0);
}

// Dashes of cA and cB along the line, starting phase units into the pattern; colour 0 is a gap.
// A period of 0 or less, negative lengths or a phase that is no number draw nothing.
void DR_DashedLine(f32 x1, f32 y1, f32 x2, f32 y2, i32 cA, i32 cB, f32 lenA, f32 lenB, f32 phase) {
    f32 dx = x2 - x1, dy = y2 - y1, length = std::sqrt(dx * dx + dy * dy);
    if (!(length >= 1.0f)) return;
    f32 period = lenA + lenB;
    if (!(period > 0) || lenA < 0 || lenB < 0) return;
    f32 r = std::fmod(phase, period);
    if (!std::isfinite(r)) return;
    // From here (dx, dy) is a step of one virtual unit, so dash lengths and phase are in virtual
    // units too.
    dx /= length;
    dy /= length;
    bool isA = r <= lenA;
    // e is the distance from the start to the end of the current dash. With lengths 4 and 2 and
    // phase 5, r = 5 lies in the second dash, so 1 unit of cB comes first and the next dash ends
    // at 5.
    f32 e = isA ? lenA - r : period - r;
    f32 px = x1, py = y1;
    f32 sx = VirtualSX(), sy = VirtualSY();
    for (bool last = false; !last;) {
        if (e > length) {
            e = length;
            last = true;
        }
        // Reckoned from the line's start rather than from the last point, so rounding in the
        // points does not add up.
        f32 qx = x1 + e * dx, qy = y1 + e * dy;
        i32 colour = isA ? cA : cB;
        if (colour) {
            // DR_HwLine wants screen pixels, while DR_AutomapLine applies the virtual scale
            // itself; scaling for both would double it.
            if (vid_D3DActive) DR_HwLine(px * sx, qx * sx, py * sy, qy * sy, colour);
            else DR_AutomapLine(ToInt(px), ToInt(py), ToInt(qx), ToInt(qy), colour);
        }
        // A length of 0 leaves e where it is for one turn; the period is positive, so the other
        // length moves it on.
        f32 grow = isA ? lenB : lenA, before = e;
        isA = !isA;
        e += grow;
        // Lengths too small to move e along would never reach the end.
        if (grow > 0 && !(e > before)) break;
        px = qx;
        py = qy;
    }
}

// ---- Empty entry points -------------------------------------------------------------------------

void DR_DebugMsg(i32, const char*, ...) {}
// Nothing needs refreshing, as the virtual scales are worked out from the current screen size on
// each call.
void DR_VideoModeChanged() {}
