// texgen: writes a wall texture (.tex) from a readable pattern description.
//   texgen <palette.txt> <texture.txt> <output directory>
// The description is a list of statements ('#' starts a comment); each paints a shade (0 dark .. 1
// bright) over every texel, and each texel's shade is shown in its ramp of the palette source:
//   size W H              powers of two, 8 .. 256 (default 64 64)
//   seed N                noise seed (default 1)
//   frames N              N animation frames NAME1 .. NAMEN, each a step further through the
//                         pattern's phase (default: one texture NAME)
//   ramp NAME             the ramp of every texel from here on (default grey)
//   fill S                shade = S
//   noise A C             adds tiling value noise of amplitude A and cell size C texels
//   bricks W H M S        bricks W x H with mortar M texels wide, S added to the mortar; rows
//                         alternate by half a brick
//   planks W S            vertical boards W wide, S added to the seams
//   tiles W S             square tiles W wide, S added to the grout
//   ripples A N           adds A x a sine of N waves across and down (moving with the phase)
//   cells A N             adds A near the centres of N x N jittered cells (glowing blobs; moving
//                         with the phase)
//   key C RAMP S          a legend entry for chars: character C paints ramp RAMP at shade S
//   chars                 a character grid follows, one row per line, up to "end"; the grid is
//                         stretched over the texture, and '.' leaves a texel as it was
// The name of the output is the description's file name with .tex. The layout: i16 width, i16
// height, four u32 offsets of the mip levels 0 .. 3, then their pixels; a mip level averages 2 x 2
// texels of the level above and takes the nearest palette colour.
#include <cmath>
#include <filesystem>
#include <map>
#include "tools/palette_src.h"

namespace {

struct Texel {
    const palsrc::Ramp* ramp;
    double shade;
};

u32 Hash(u32 seed, u32 x, u32 y) {
    u32 h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ y * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}
double Unit(u32 h) { return (h & 0xFFFFFF) / 16777216.0; }

// Value noise of period (px, py) lattice cells, -1 .. 1.
double Noise(u32 seed, double x, double y, int px, int py) {
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    double fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto at = [&](int i, int j) {
        return Unit(Hash(seed, (u32)(((i % px) + px) % px), (u32)(((j % py) + py) % py))) * 2 - 1;
    };
    double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
}

bool PowerOfTwo(long v) { return v >= 8 && v <= 256 && (v & (v - 1)) == 0; }

struct Builder {
    std::string src;
    const palsrc::Palette* pal;
    long w = 64, h = 64, seed = 1, frames = 1;
    std::vector<tooltext::Line> lines;
};

bool Paint(const Builder& b, double phase, std::vector<Texel>* img) {
    const palsrc::Palette& pal = *b.pal;
    const palsrc::Ramp* ramp = palsrc::FindRamp(pal, "grey");
    const long w = b.w, h = b.h;
    img->assign((size_t)(w * h), Texel{ramp, 0.5});
    std::map<char, Texel> legend;
    u32 layer = 0;
    for (size_t li = 0; li < b.lines.size(); li++) {
        const tooltext::Line& l = b.lines[li];
        const std::vector<std::string>& wd = l.words;
        std::vector<double> v;
        for (size_t i = 1; i < wd.size(); i++) {
            double x;
            v.push_back(tooltext::Number(wd[i], &x) ? x : NAN);
        }
        auto need = [&](size_t n) {
            if (v.size() != n) return tooltext::Fail(b.src, l.number, wd[0] + " takes " + std::to_string(n) + " values");
            for (double x : v)
                if (std::isnan(x)) return tooltext::Fail(b.src, l.number, "not a number in " + wd[0]);
            return true;
        };
        const std::string& op = wd[0];
        layer++;
        u32 s = Hash((u32)b.seed, layer, 77);
        if (op == "size" || op == "seed" || op == "frames") continue;
        if (op == "ramp") {
            if (wd.size() != 2 || !(ramp = palsrc::FindRamp(pal, wd[1])))
                return tooltext::Fail(b.src, l.number, "ramp takes the name of a ramp of the palette");
            for (Texel& t : *img) t.ramp = ramp;
        } else if (op == "fill") {
            if (!need(1)) return false;
            for (Texel& t : *img) t.shade = v[0];
        } else if (op == "noise") {
            if (!need(2) || v[1] < 1) return v.size() == 2 ? tooltext::Fail(b.src, l.number, "cell below 1") : false;
            int px = std::max(1, (int)std::lround(w / v[1])), py = std::max(1, (int)std::lround(h / v[1]));
            for (long y = 0; y < h; y++)
                for (long x = 0; x < w; x++)
                    (*img)[y * w + x].shade += v[0] * Noise(s, (double)x * px / w, (double)y * py / h, px, py);
        } else if (op == "bricks") {
            if (!need(4)) return false;
            long bw = (long)v[0], bh = (long)v[1], m = (long)v[2];
            if (bw < 2 || bh < 2 || m < 0) return tooltext::Fail(b.src, l.number, "bricks too small");
            for (long y = 0; y < h; y++)
                for (long x = 0; x < w; x++) {
                    long row = y / bh;
                    long xx = (x + (row & 1) * bw / 2) % bw, yy = y % bh;
                    Texel& t = (*img)[y * w + x];
                    if (xx < m || yy < m) t.shade += v[3];
                    else t.shade += 0.08 * (Unit(Hash(s, (u32)((x + (row & 1) * bw / 2) / bw), (u32)row)) - 0.5);
                }
        } else if (op == "planks" || op == "tiles") {
            if (!need(2)) return false;
            long pw = (long)v[0];
            if (pw < 2) return tooltext::Fail(b.src, l.number, op + " too narrow");
            for (long y = 0; y < h; y++)
                for (long x = 0; x < w; x++) {
                    bool seam = x % pw == 0 || (op == "tiles" && y % pw == 0);
                    Texel& t = (*img)[y * w + x];
                    if (seam) t.shade += v[1];
                    else t.shade += 0.1 * (Unit(Hash(s, (u32)(x / pw), op == "tiles" ? (u32)(y / pw) : 0)) - 0.5);
                }
        } else if (op == "ripples") {
            if (!need(2)) return false;
            for (long y = 0; y < h; y++)
                for (long x = 0; x < w; x++) {
                    double a = 2 * M_PI * (v[1] * x / w + phase), c = 2 * M_PI * (v[1] * y / h + phase);
                    (*img)[y * w + x].shade += v[0] * 0.5 * (std::sin(a + std::sin(c)) + std::sin(c + std::cos(a)));
                }
        } else if (op == "cells") {
            if (!need(2) || v[1] < 1) return v.size() == 2 ? tooltext::Fail(b.src, l.number, "cells below 1") : false;
            int n = (int)v[1];
            double cw = (double)w / n, ch = (double)h / n;
            for (long y = 0; y < h; y++)
                for (long x = 0; x < w; x++) {
                    double best = 1e9;
                    for (int j = -1; j < n + 1; j++)
                        for (int i = -1; i < n + 1; i++) {
                            u32 hh = Hash(s, (u32)((i + n) % n), (u32)((j + n) % n));
                            double ang = 2 * M_PI * (Unit(hh) + phase);
                            double cx = (i + 0.5 + 0.3 * std::cos(ang)) * cw, cy = (j + 0.5 + 0.3 * std::sin(ang)) * ch;
                            double d = std::hypot(x - cx, y - cy) / std::min(cw, ch);
                            best = std::min(best, d);
                        }
                    (*img)[y * w + x].shade += v[0] * std::max(0.0, 1 - 1.6 * best);
                }
        } else if (op == "key") {
            const palsrc::Ramp* r = wd.size() == 4 ? palsrc::FindRamp(pal, wd[2]) : nullptr;
            double sh;
            if (!r || wd[1].size() != 1 || !tooltext::Number(wd[3], &sh))
                return tooltext::Fail(b.src, l.number, "key takes a character, a ramp and a shade");
            legend[wd[1][0]] = Texel{r, sh};
        } else if (op == "chars") {
            std::vector<std::string> rows;
            for (li++; li < b.lines.size() && b.lines[li].words[0] != "end"; li++) rows.push_back(b.lines[li].words[0]);
            if (li >= b.lines.size()) return tooltext::Fail(b.src, l.number, "chars without end");
            if (rows.empty()) return tooltext::Fail(b.src, l.number, "empty character grid");
            size_t cols = rows[0].size();
            for (const std::string& r : rows)
                if (r.size() != cols) return tooltext::Fail(b.src, l.number, "character rows differ in length");
            for (long y = 0; y < h; y++)
                for (long x = 0; x < w; x++) {
                    char c = rows[(size_t)(y * (long)rows.size() / h)][(size_t)(x * (long)cols / w)];
                    if (c == '.') continue;
                    auto it = legend.find(c);
                    if (it == legend.end()) return tooltext::Fail(b.src, l.number, std::string("no key for ") + c);
                    (*img)[y * w + x] = it->second;
                }
        } else {
            return tooltext::Fail(b.src, l.number, "unknown statement: " + op);
        }
    }
    return true;
}

std::vector<u8> Encode(const palsrc::Palette& pal, long w, long h, const std::vector<Texel>& img) {
    std::vector<u8> level(img.size());
    for (size_t i = 0; i < img.size(); i++) {
        const palsrc::Ramp* r = img[i].ramp;
        double sh = std::fmin(1, std::fmax(0, img[i].shade));
        level[i] = (u8)(r->first + (int)std::lround(sh * (r->count - 1)));
    }
    ByteWriter out;
    BW_U16(&out, (u32)w);
    BW_U16(&out, (u32)h);
    u32 offset = 20;
    for (int k = 0; k < 4; k++) {
        BW_U32(&out, offset);
        offset += (u32)((w >> k) * (h >> k));
    }
    long lw = w, lh = h;
    for (int k = 0; k < 4; k++) {
        BW_Bytes(&out, level.data(), level.size());
        if (k == 3) break;
        std::vector<u8> next((size_t)((lw / 2) * (lh / 2)));
        for (long y = 0; y < lh / 2; y++)
            for (long x = 0; x < lw / 2; x++) {
                double rgb[3] = {0, 0, 0};
                for (int j = 0; j < 2; j++)
                    for (int i = 0; i < 2; i++)
                        for (int c = 0; c < 3; c++) rgb[c] += pal.rgb[level[(2 * y + j) * lw + 2 * x + i]][c] / 4.0;
                next[y * (lw / 2) + x] = palsrc::Nearest(pal, rgb[0], rgb[1], rgb[2]);
            }
        level.swap(next);
        lw /= 2;
        lh /= 2;
    }
    return out.data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: texgen <palette.txt> <texture.txt> <output directory>\n");
        return 2;
    }
    palsrc::Palette pal;
    if (!palsrc::Load(argv[1], &pal)) return 1;
    Builder b;
    b.src = argv[2];
    b.pal = &pal;
    if (!tooltext::ReadLines(b.src, &b.lines)) return 1;
    for (const tooltext::Line& l : b.lines) {
        const std::vector<std::string>& wd = l.words;
        if (wd[0] == "size") {
            if (wd.size() != 3 || !tooltext::Integer(wd[1], &b.w) || !tooltext::Integer(wd[2], &b.h) ||
                !PowerOfTwo(b.w) || !PowerOfTwo(b.h))
                return tooltext::Fail(b.src, l.number, "size takes two powers of two from 8 to 256") ? 0 : 1;
        } else if (wd[0] == "seed" || wd[0] == "frames") {
            long* dst = wd[0] == "seed" ? &b.seed : &b.frames;
            if (wd.size() != 2 || !tooltext::Integer(wd[1], dst) || *dst < 0 || (wd[0] == "frames" && (*dst < 1 || *dst > 16)))
                return tooltext::Fail(b.src, l.number, wd[0] + " takes one whole number in range") ? 0 : 1;
        }
    }
    std::string name = std::filesystem::path(b.src).stem().string();
    for (long f = 0; f < b.frames; f++) {
        std::vector<Texel> img;
        if (!Paint(b, (double)f / b.frames, &img)) return 1;
        std::string out = std::string(argv[3]) + "/" + name + (b.frames > 1 ? std::to_string(f + 1) : "") + ".tex";
        if (!tooltext::WriteFile(out, Encode(pal, b.w, b.h, img))) return 1;
    }
    return 0;
}
