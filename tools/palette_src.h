// The palette source (data/palette.txt), shared by the palette writer and the texture writer:
//   fixed R G B                    one entry as given
//   ramp NAME COUNT R G B R G B... COUNT entries spread evenly through the key colours, dark first
//   tint NAME R G B STRENGTH GAIN  a colour translation table, tables\NAME.tbl
// Entries are numbered in order; together they must make 256. Entry 0 is the transparent index of
// pictures and entry 1 the darkest colour, the one fades and shadows end in.
#pragma once
#include <cmath>
#include <string>
#include <vector>
#include "tools/tool_text.h"

namespace palsrc {

struct Ramp {
    std::string name;
    int first, count;
};

struct Tint {
    std::string name;
    double rgb[3];
    double strength, gain;
};

struct Palette {
    u8 rgb[256][3];
    std::vector<Ramp> ramps;
    std::vector<Tint> tints;
};

inline bool Load(const std::string& path, Palette* pal) {
    std::vector<tooltext::Line> lines;
    if (!tooltext::ReadLines(path, &lines)) return false;
    int n = 0;
    for (const tooltext::Line& l : lines) {
        const std::vector<std::string>& w = l.words;
        std::vector<double> v;
        size_t firstNumber = w[0] == "fixed" ? 1 : 2;
        for (size_t i = firstNumber; i < w.size(); i++) {
            double x;
            if (!tooltext::Number(w[i], &x)) return tooltext::Fail(path, l.number, "not a number: " + w[i]);
            v.push_back(x);
        }
        if (w[0] == "fixed") {
            if (v.size() != 3) return tooltext::Fail(path, l.number, "fixed takes R G B");
            if (n >= 256) return tooltext::Fail(path, l.number, "more than 256 entries");
            for (int c = 0; c < 3; c++) pal->rgb[n][c] = (u8)std::lround(std::fmin(255, std::fmax(0, v[c])));
            n++;
        } else if (w[0] == "ramp") {
            if (w.size() < 2 || v.size() < 7 || (v.size() - 1) % 3 != 0)
                return tooltext::Fail(path, l.number, "ramp takes NAME COUNT and two or more R G B");
            int count = (int)v[0];
            int keys = (int)(v.size() - 1) / 3;
            if (count < 2 || n + count > 256) return tooltext::Fail(path, l.number, "ramp count out of range");
            pal->ramps.push_back({w[1], n, count});
            for (int i = 0; i < count; i++) {
                double pos = (double)i / (count - 1) * (keys - 1);
                int k = (int)pos;
                if (k >= keys - 1) k = keys - 2;
                double f = pos - k;
                for (int c = 0; c < 3; c++) {
                    double a = v[1 + k * 3 + c], b = v[1 + (k + 1) * 3 + c];
                    pal->rgb[n + i][c] = (u8)std::lround(std::fmin(255, std::fmax(0, a + (b - a) * f)));
                }
            }
            n += count;
        } else if (w[0] == "tint") {
            if (w.size() != 7) return tooltext::Fail(path, l.number, "tint takes NAME R G B STRENGTH GAIN");
            Tint t{w[1], {v[0], v[1], v[2]}, v[3], v[4]};
            pal->tints.push_back(t);
        } else {
            return tooltext::Fail(path, l.number, "unknown statement: " + w[0]);
        }
    }
    if (n != 256) return tooltext::Fail(path, lines.empty() ? 0 : lines.back().number, "entries do not make 256");
    return true;
}

inline const Ramp* FindRamp(const Palette& pal, const std::string& name) {
    for (const Ramp& r : pal.ramps)
        if (r.name == name) return &r;
    return nullptr;
}

// The entry nearest a colour, never the transparent 0; the lowest index wins a tie.
inline u8 Nearest(const Palette& pal, double r, double g, double b) {
    int best = 1;
    double bestD = 1e30;
    for (int i = 1; i < 256; i++) {
        double dr = pal.rgb[i][0] - r, dg = pal.rgb[i][1] - g, db = pal.rgb[i][2] - b;
        double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return (u8)best;
}

}  // namespace palsrc
