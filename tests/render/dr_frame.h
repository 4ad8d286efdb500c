// A small 8-bit frame of the test's own size behind vid_ScreenOffset, a known translucency table,
// pictures and fonts built in memory, and a recording fake of the Direct3D glue.
#pragma once
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "core/bytes.h"
#include "display/display.h"
#include "host/sys.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "support/cinder_test.h"

namespace drtest {

// T[row * 256 + column] = row * 16 + column (mod 256): the two index orders give different results.
inline u8 TransEntry(i32 row, i32 column) { return (u8)(row * 16 + column); }

// A sprite file of the given frames (width, height, hotx, hoty, texels).
struct FrameSpec {
    i32 width, height, hotx, hoty;
    std::vector<u8> texels;
};
inline std::vector<u8> MakeAnim(const std::vector<FrameSpec>& frames) {
    ByteWriter w;
    BW_I32(&w, (i32)frames.size());
    u32 table = BW_Pos(&w);
    BW_Zeros(&w, 4 * frames.size());
    for (size_t i = 0; i < frames.size(); i++) {
        BW_PatchU32(&w, table + 4 * (u32)i, BW_Pos(&w));
        const FrameSpec& f = frames[i];
        BW_U16(&w, (u32)f.width);
        BW_U16(&w, (u32)f.height);
        BW_U16(&w, (u32)(u16)f.hotx);
        BW_U16(&w, (u32)(u16)f.hoty);
        BW_Bytes(&w, f.texels.data(), f.texels.size());
    }
    return w.data;
}

// One picture on its own: exactly its header and texels, so a read past them is caught.
inline std::vector<u8> MakePic(i32 width, i32 height, i32 hotx, i32 hoty, const std::vector<u8>& texels) {
    std::vector<u8> anim = MakeAnim({{width, height, hotx, hoty, texels}});
    return std::vector<u8>(anim.begin() + 8, anim.end());
}
inline const Pic* AsPic(const std::vector<u8>& bytes) { return (const Pic*)bytes.data(); }
inline const Anim* AsAnim(const std::vector<u8>& bytes) { return (const Anim*)bytes.data(); }

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        savedWidth = vid_ScreenWidth, savedHeight = vid_ScreenHeight, savedOffset = vid_ScreenOffset;
        savedD3D = vid_D3DActive;
        savedTrans = rv_TransTable;
        trans.resize(65536);
        for (i32 i = 0; i < 65536; i++) trans[i] = TransEntry(i >> 8, i & 255);
        rv_TransTable = trans.data();
        vid_D3DActive = 0;
        Screen(16, 8);
    }
    void TearDown() override {
        vid_ScreenWidth = savedWidth, vid_ScreenHeight = savedHeight, vid_ScreenOffset = savedOffset;
        vid_D3DActive = savedD3D;
        rv_TransTable = savedTrans;
    }
    // A cleared frame of width x height; rows are apart by more than the width, as a real pitch is.
    void Screen(i32 width, i32 height, u8 fill = 0) {
        pitch = width + 3;
        pixels.assign((size_t)pitch * height, fill);
        rows.resize(height);
        for (i32 y = 0; y < height; y++) rows[y] = pixels.data() + (size_t)y * pitch;
        vid_ScreenWidth = width;
        vid_ScreenHeight = height;
        vid_ScreenOffset = rows.data();
    }
    u8 At(i32 x, i32 y) const { return rows[y][x]; }
    // Row y's first n pixels: '.' for 0, a hex digit below 16, '#' otherwise.
    std::string Row(i32 y, i32 n = -1) const {
        if (n < 0) n = vid_ScreenWidth;
        std::string s;
        for (i32 x = 0; x < n; x++) {
            u8 c = rows[y][x];
            s += c == 0 ? '.' : c < 16 ? "0123456789abcdef"[c] : '#';
        }
        return s;
    }
    // Pixels of row y equal to c.
    i32 Count(i32 y, u8 c) const {
        i32 n = 0;
        for (i32 x = 0; x < vid_ScreenWidth; x++) n += rows[y][x] == c;
        return n;
    }
    // Bytes between the rows must never be written.
    bool PaddingClean(u8 fill = 0) const {
        for (i32 y = 0; y < vid_ScreenHeight; y++)
            for (i32 x = vid_ScreenWidth; x < pitch; x++)
                if (rows[y][x] != fill) return false;
        return true;
    }

    std::vector<u8> pixels, trans;
    std::vector<u8*> rows;
    i32 pitch = 0;

private:
    i32 savedWidth = 0, savedHeight = 0;
    u8** savedOffset = nullptr;
    u8 savedD3D = 0;
    u8* savedTrans = nullptr;
};

// Records what the 2D layer asks of the Direct3D glue; a key counts as cached once cached.
struct GlueCall {
    std::string op;   // "find", "cache", "tex", "texblend", "flat"
    u32 key1 = 0, key2 = 0;
    i32 width = 0, height = 0;
    std::vector<u8> pixels;
    std::vector<VidTLVertex> vertices;
    u8 blended = 0;
};

struct RecordingGlue {
    static inline std::vector<GlueCall> calls;
    static inline std::set<std::pair<u32, u32>> cached;
    static u8 Find(u32 k1, u32 k2) {
        GlueCall c;
        c.op = "find", c.key1 = k1, c.key2 = k2;
        calls.push_back(c);
        return cached.count({k1, k2}) ? 1 : 0;
    }
    static void Cache(u32 k1, u32 k2, i32 w, i32 h, const u8* p) {
        GlueCall c;
        c.op = "cache", c.key1 = k1, c.key2 = k2, c.width = w, c.height = h;
        c.pixels.assign(p, p + (size_t)w * h);
        calls.push_back(c);
        cached.insert({k1, k2});
    }
    static void Poly(const char* op, const VidTLVertex* v, i32 n, u8 blended) {
        GlueCall c;
        c.op = op;
        c.vertices.assign(v, v + n);
        c.blended = blended;
        calls.push_back(c);
    }
    static void Tex(const VidTLVertex* v, i32 n) { Poly("tex", v, n, 0); }
    static void TexBlend(const VidTLVertex* v, i32 n) { Poly("texblend", v, n, 0); }
    static void Flat(const VidTLVertex* v, i32 n, u8 blended) { Poly("flat", v, n, blended); }
    static inline const DrVideoGlue glue = {Find, Cache, Tex, TexBlend, Flat};
    // The ops in order, as "find cache tex ...".
    static std::string Ops() {
        std::string s;
        for (const GlueCall& c : calls) s += (s.empty() ? "" : " ") + c.op;
        return s;
    }
    static const GlueCall& Last(const char* op) {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->op == op) return *it;
        static GlueCall none;
        ADD_FAILURE() << "no " << op << " call";
        return none;
    }
};

class HardwareTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        RecordingGlue::calls.clear();
        RecordingGlue::cached.clear();
        dr_Video = &RecordingGlue::glue;
        vid_D3DActive = 1;
    }
    void TearDown() override {
        dr_Video = &dr_VdGlue;
        // Software drawing never happens in a Direct3D mode.
        EXPECT_EQ(Count(0, 0), vid_ScreenWidth);
        FrameTest::TearDown();
    }
    static u32 Colour(i32 alpha, i32 index) {
        u8 r = 0, g = 0, b = 0;
        VID_GetPaletteColor(index, &r, &g, &b);
        return (u32)alpha << 24 | (u32)r << 16 | (u32)g << 8 | b;
    }
};

}  // namespace drtest
