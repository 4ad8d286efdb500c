// bench_draw2d: the 2D layer's cost for one console frame in 640 x 480 (the 320 x 200 background
// scaled up, 58 rows of 79 glyphs in one colour, the darkened centre box), against a plain memcpy
// of the same frame.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "core/bytes.h"
#include "host/sys.h"
#include "render/dr_draw.h"
#include "render/render.h"

namespace {

constexpr int W = 640, H = 480, FRAMES = 400;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Builds a picture set in memory: the count, a table of count offsets from the start of the data,
// then for each picture an 8-byte header and width * height pixels. With 97 pictures of 8 x 8 the
// first lies at 4 + 4 * 97 = 392 and each later one 72 bytes further on.
std::vector<u8> MakeAnim(int count, int width, int height) {
    ByteWriter w;
    BW_I32(&w, count);
    for (int i = 0; i < count; i++) BW_I32(&w, 4 + 4 * count + (8 + width * height) * i);
    unsigned seed = 1;
    for (int i = 0; i < count; i++) {
        for (int v : {width, height, 0, 0}) BW_U16(&w, (u32)v);
        // The top four bits of a generator with a fixed seed, so pixels are 0 to 15 and the same
        // in every run.
        for (int t = 0; t < width * height; t++) BW_U8(&w, (seed = seed * 1103515245u + 12345u) >> 28);
    }
    return w.data;
}

}  // namespace

int main() {
    std::vector<u8> frame(W * H), copy(W * H), trans(65536);
    std::vector<u8*> rows(H);
    for (int y = 0; y < H; y++) rows[y] = frame.data() + y * W;
    for (int i = 0; i < 65536; i++) trans[i] = (u8)(i * 7);
    // These globals hold pointers into the vectors above, so none of those may be resized while
    // drawing goes on.
    vid_ScreenWidth = W, vid_ScreenHeight = H, vid_ScreenOffset = rows.data(), rv_TransTable = trans.data();
    std::vector<u8> back = MakeAnim(1, 320, 200), font = MakeAnim(97, 8, 8);
    const Pic* backPic = DR_PIC(back.data(), 0);

    double drawBest = 1e30, copyBest = 1e30;
    volatile u8 sink = 0;
    for (int round = 0; round < 5; round++) {
        double t0 = Now();
        for (int f = 0; f < FRAMES; f++) {
            DR_DrawPic(backPic, 1, 0, 0, 0);
            for (int line = 0; line < 58; line++)
                for (int col = 0; col < 79; col++) {
                    // c stays within 33 to 122, so the picture index c - 32 is 1 to 90, inside the
                    // font's 97. Adding f changes the glyph at each place from frame to frame.
                    int c = 33 + (line * 79 + col + f) % 90;
                    DR_DrawPicLit(DR_PIC(font.data(), c - 32), 2, (u32)(c - 32), 18, 8 + 8 * col, 8 * line);
                }
            DR_FadeRect(60, 60, 260, 107, 1);
            sink = sink + frame[f % (W * H)];
        }
        double t1 = Now();
        for (int f = 0; f < FRAMES; f++) {
            frame[f % (W * H)] = (u8)f;   // keeps the copy from being folded away
            memcpy(copy.data(), frame.data(), frame.size());
            sink = sink + copy[f % (W * H)];
        }
        double t2 = Now();
        if (t1 - t0 < drawBest) drawBest = t1 - t0;
        if (t2 - t1 < copyBest) copyBest = t2 - t1;
    }
    printf("console frame %dx%d: %.3f ms\n", W, H, drawBest / FRAMES * 1e3);
    printf("memcpy of the frame: %.4f ms\n", copyBest / FRAMES * 1e3);
    // Both bests are totals over FRAMES frames, so the count cancels out here.
    printf("ratio draw / memcpy: %.1f\n", drawBest / copyBest);
    return 0;
}
