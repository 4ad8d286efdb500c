// avigen: writes an AVI movie from a readable description (data/movies/*.txt): picture size, rate,
// frame count, encoding, a generated picture pattern and a tone for the sound.
//   avigen SOURCE.txt OUTPUT.avi
#include <cmath>
#include <cstdio>
#include "tools/avi_write.h"
#include "tools/tool_text.h"

namespace {

// Turns a text description into a movie with a moving test pattern and a sine tone. ReadDesc
// checks the values and fills a Desc, whose defaults stand for keys the text leaves out; Make
// draws the frames, palette and sound from it, and main passes the result to the AVI writer. Make
// divides by the scale and the height, so it relies on the ranges ReadDesc enforces.
struct Desc {
    long width = 320, height = 200, rate = 15, scale = 1, frames = 30, audioRate = 11025;
    bool rle = false;
    std::string pattern = "rings";
    double toneHz = 0, toneLevel = 0;
};

// Lines are taken in order, so a repeated key overrides the earlier one. On false the Desc may be
// partly filled and is not to be used.
bool ReadDesc(const std::string& path, Desc* d) {
    std::vector<tooltext::Line> lines;
    if (!tooltext::ReadLines(path, &lines)) return false;
    for (const tooltext::Line& l : lines) {
        const auto& w = l.words;
        if (w.empty()) continue;
        // The key counts as a word too, hence n + 1. It must run before the values are read, as
        // those index into w unchecked.
        auto need = [&](size_t n) { return w.size() == n + 1 || tooltext::Fail(path, l.number, "wrong number of values"); };
        auto integer = [&](size_t i, long lo, long hi, long* out) {
            if (!tooltext::Integer(w[i], out) || *out < lo || *out > hi)
                return tooltext::Fail(path, l.number, "value out of range: " + w[i]);
            return true;
        };
        if (w[0] == "size") {
            if (!need(2) || !integer(1, 1, 1024, &d->width) || !integer(2, 1, 1024, &d->height)) return false;
        } else if (w[0] == "rate") {
            // Two numbers allow fractional rates: 30000 1001 is about 29.97 frames a second.
            if (!need(2) || !integer(1, 1, 1000000, &d->rate) || !integer(2, 1, 1000000, &d->scale)) return false;
        } else if (w[0] == "frames") {
            if (!need(1) || !integer(1, 1, 10000, &d->frames)) return false;
        } else if (w[0] == "encoding") {
            if (!need(1)) return false;
            if (w[1] != "raw" && w[1] != "rle8") return tooltext::Fail(path, l.number, "encoding is raw or rle8");
            d->rle = w[1] == "rle8";
        } else if (w[0] == "pattern") {
            if (!need(1)) return false;
            if (w[1] != "rings" && w[1] != "bars") return tooltext::Fail(path, l.number, "pattern is rings or bars");
            d->pattern = w[1];
        } else if (w[0] == "audiorate") {
            if (!need(1) || !integer(1, 4000, 48000, &d->audioRate)) return false;
        } else if (w[0] == "tone") {
            if (!need(2) || !tooltext::Number(w[1], &d->toneHz) || !tooltext::Number(w[2], &d->toneLevel) ||
                d->toneHz < 0 || d->toneLevel < 0 || d->toneLevel > 1)
                return tooltext::Fail(path, l.number, "tone is a frequency and a level 0 .. 1");
        } else {
            return tooltext::Fail(path, l.number, "unknown key " + w[0]);
        }
    }
    return true;
}

aviwrite::Movie Make(const Desc& d) {
    aviwrite::Movie m;
    m.width = (int)d.width;
    m.height = (int)d.height;
    m.rate = (unsigned)d.rate;
    m.scale = (unsigned)d.scale;
    m.rle = d.rle;
    m.audioRate = (unsigned)d.audioRate;
    // Index 0 black, then four ramps: ember, ash, moss and sky.
    for (int i = 1; i < 256; i++) {
        // Each ramp has 64 steps of brightness t: index 1 gives t = 3, index 64 gives 255 and
        // index 65 starts the next ramp at 3. Index 255 ends the last ramp at 251.
        int ramp = (i - 1) / 64, t = ((i - 1) % 64) * 4 + 3;
        const int tint[4][3] = {{255, 120, 40}, {200, 200, 210}, {90, 200, 80}, {80, 140, 255}};
        for (int c = 0; c < 3; c++) m.palette[i * 3 + c] = (unsigned char)(tint[ramp][c] * t / 255);
    }
    for (long f = 0; f < d.frames; f++) {
        std::vector<unsigned char> pic((size_t)(d.width * d.height));
        for (long y = 0; y < d.height; y++)
            for (long x = 0; x < d.width; x++) {
                int v;
                if (d.pattern == "bars") {
                    // Bars 16 pixels wide pick the ramp and move left 4 pixels a frame; the row
                    // picks the shade, 0 to 62. The largest value is 1 + 192 + 62 = 255, which
                    // still fits the byte.
                    v = 1 + (int)(((x + f * 4) / 16) % 4) * 64 + (int)(y * 63 / d.height);
                } else {
                    long dx = x - d.width / 2, dy = y - d.height / 2;
                    long r = (long)std::sqrt((double)(dx * dx + dy * dy));
                    // Rings 12 pixels wide shrink towards the centre by 3 pixels a frame. With r =
                    // 30 and f = 2 the ramp is 36 / 12 = 3 and the shade 10 * 4 = 40, so v = 1 +
                    // 192 + 40 = 233.
                    v = 1 + (int)(((r + f * 3) / 12) % 4) * 64 + (int)(((r / 3) % 16) * 4);
                }
                // A black frame border, so the letterbox edges can be seen.
                if (x == 0 || y == 0 || x == d.width - 1 || y == d.height - 1) v = 0;
                pic[(size_t)(y * d.width + x)] = (unsigned char)v;
            }
        m.frames.push_back(std::move(pic));
    }
    // The same whole-number division as in aviwrite::Write, so each frame gets an equal slice and
    // nothing is left over: 30 frames at 15 a second and 11025 Hz make 30 * 735 = 22050 samples.
    unsigned fps = (unsigned)(d.rate / d.scale);
    size_t samples = fps ? (size_t)d.frames * (d.audioRate / fps) : 0;
    m.audio.resize(samples);
    for (size_t i = 0; i < samples; i++) {
        // The phase follows the sample's index in the whole movie, so the tone runs on smoothly
        // across frames.
        double s = d.toneLevel * std::sin(2 * M_PI * d.toneHz * (double)i / (double)d.audioRate);
        // Unsigned 8-bit sound rests at 128; level 1 swings between 1 and 255, and the default
        // level 0 is silence.
        m.audio[i] = (unsigned char)std::lround(128 + 127 * s);
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: avigen SOURCE.txt OUTPUT.avi\n");
        return 2;
    }
    Desc d;
    if (!ReadDesc(argv[1], &d)) return 1;
    // A rate of 1 with scale 2 divides to 0, which would leave no samples per frame, so it is
    // refused before any drawing.
    if (d.rate / d.scale == 0) {
        fprintf(stderr, "%s: fewer than one frame per second\n", argv[1]);
        return 1;
    }
    return tooltext::WriteFile(argv[2], aviwrite::Write(Make(d))) ? 0 : 1;
}
