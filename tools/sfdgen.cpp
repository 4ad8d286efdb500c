// sfdgen: writes a sprite file (.sfd) from a readable description.
//   sfdgen <description.txt> <out.sfd>
//
// A description is a list of lines; outside grids '#' starts a comment line. Frames are written in the order given.
//   legend C I                 grid character C stands for palette index I ('.' is 0 unless changed)
//   frame [HOTX HOTY]          one frame as a character grid, one line a row, up to "end"
//   sheet W H [crop]           frames of W x H cells side by side, one blank between cells, rows of
//                              cells one under the other (blank lines between them), up to "end";
//                              crop trims each frame's empty columns on the right
//   canvas W H [HOTX HOTY]     a generated frame, painted by the commands up to "end":
//     fill I                   every texel
//     vgradient Y0 Y1 I0 I1    rows Y0 .. Y1 - 1 through the indices I0 .. I1
//     rect X Y W H I           a filled rectangle
//     box X Y W H I            its outline
//     disc CX CY R I0 I1       a filled disc, I0 at the centre to I1 at the rim
//     noise SEED N             adds 0 .. N - 1 to every texel that is not 0 (a fixed sequence)
//     font FILE                the glyphs of another description for text (' ' is its frame 0)
//     text X Y I WORDS...      the words in the font, one index, glyph width + 1 apart
//     bigtext X Y S I WORDS... the same with every glyph texel an S x S block
//   scaled FILE S I0 I1 [P [ROWS]]
//                              every frame of another description S times larger, its ink painted
//                              from index I0 on its top row to I1 on its bottom row, and P blank
//                              columns added on its right (bigger fonts); ROWS, a digit per source
//                              row, gives each row's height instead of S (rows past it keep S)
//   import FILE [FIRST COUNT [HOTX HOTY]]
//                              the frames of another description (COUNT of them from FIRST),
//                              given that hot spot (the same pictures placed otherwise)
//   recolour FROM TO           every texel of index FROM in the frames so far becomes TO
// Sizes, positions and indices are checked; a fault names the line and ends the tool with code 1.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "core/bytes.h"

namespace {

struct Frame {
    int width = 0, height = 0, hotx = 0, hoty = 0;
    std::vector<uint8_t> texels;
};

struct Source {
    std::string path;
    std::vector<std::string> lines;
    size_t at = 0;
    int legend[256];
};

[[noreturn]] void Fail(const Source& s, const std::string& why) {
    fprintf(stderr, "sfdgen: %s:%zu: %s\n", s.path.c_str(), s.at, why.c_str());
    exit(1);
}

int Number(const Source& s, std::istringstream& in, const char* what, int lo, int hi) {
    long v;
    if (!(in >> v)) Fail(s, std::string("missing ") + what);
    if (v < lo || v > hi) Fail(s, std::string(what) + " out of range");
    return (int)v;
}

// Grid rows are taken as they stand (a row may begin with '#').
bool NextLine(Source& s, std::string* line, bool grid = false) {
    while (s.at < s.lines.size()) {
        *line = s.lines[s.at++];
        if (!line->empty() && line->back() == '\r') line->pop_back();
        if (!grid && !line->empty() && (*line)[0] == '#') continue;
        return true;
    }
    return false;
}

uint8_t Texel(const Source& s, char c) {
    int v = s.legend[(uint8_t)c];
    if (v < 0) Fail(s, std::string("character '") + c + "' not in the legend");
    return (uint8_t)v;
}

std::vector<std::string> GridRows(Source& s) {
    std::vector<std::string> rows;
    std::string line;
    while (NextLine(s, &line, true)) {
        if (line == "end") return rows;
        rows.push_back(line);
    }
    Fail(s, "no \"end\"");
}

void ReadFrame(Source& s, std::istringstream& in, std::vector<Frame>* out) {
    Frame f;
    if (in >> f.hotx) f.hoty = Number(s, in, "hot spot row", -32768, 32767);
    std::vector<std::string> rows = GridRows(s);
    f.height = (int)rows.size();
    for (const std::string& r : rows) f.width = std::max(f.width, (int)r.size());
    if (f.width > 32767 || f.height > 32767) Fail(s, "frame too large");
    f.texels.assign((size_t)f.width * f.height, 0);
    for (int y = 0; y < f.height; y++)
        for (size_t x = 0; x < rows[y].size(); x++) f.texels[(size_t)y * f.width + x] = Texel(s, rows[y][x]);
    out->push_back(f);
}

void Crop(Frame* f) {
    int used = 0;
    for (int y = 0; y < f->height; y++)
        for (int x = 0; x < f->width; x++)
            if (f->texels[(size_t)y * f->width + x] && x + 1 > used) used = x + 1;
    if (used == 0 || used == f->width) return;   // an empty cell keeps its size
    std::vector<uint8_t> t((size_t)used * f->height);
    for (int y = 0; y < f->height; y++)
        for (int x = 0; x < used; x++) t[(size_t)y * used + x] = f->texels[(size_t)y * f->width + x];
    f->texels = t;
    f->width = used;
}

void ReadSheet(Source& s, std::istringstream& in, std::vector<Frame>* out) {
    int w = Number(s, in, "cell width", 1, 256), h = Number(s, in, "cell height", 1, 256);
    std::string word;
    bool crop = (in >> word) && word == "crop";
    std::vector<std::string> rows;
    std::string line;
    for (;;) {
        if (!NextLine(s, &line, true)) Fail(s, "no \"end\"");
        bool flush = line.empty() || line == "end";
        if (!flush) rows.push_back(line);
        if ((flush || (int)rows.size() == h) && !rows.empty()) {
            if ((int)rows.size() != h) Fail(s, "a row of cells needs " + std::to_string(h) + " lines");
            size_t cells = (rows[0].size() + 1) / (size_t)(w + 1);
            for (const std::string& r : rows)
                if (r.size() != cells * (w + 1) - 1) Fail(s, "cell rows differ in length");
            for (size_t c = 0; c < cells; c++) {
                Frame f;
                f.width = w;
                f.height = h;
                f.texels.resize((size_t)w * h);
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) f.texels[(size_t)y * w + x] = Texel(s, rows[y][c * (w + 1) + x]);
                if (crop) Crop(&f);
                out->push_back(f);
            }
            rows.clear();
        }
        if (line == "end") return;
    }
}

std::vector<Frame> Load(const std::string& path);

struct Canvas {
    Frame f;
    std::vector<Frame> font;
    void Set(int x, int y, int i) {
        if (x >= 0 && y >= 0 && x < f.width && y < f.height) f.texels[(size_t)y * f.width + x] = (uint8_t)i;
    }
};

void Paint(Source& s, Canvas* c, const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    const int big = 32767;
    if (op == "fill") {
        int i = Number(s, in, "index", 0, 255);
        for (uint8_t& t : c->f.texels) t = (uint8_t)i;
    } else if (op == "vgradient") {
        int y0 = Number(s, in, "first row", 0, big), y1 = Number(s, in, "end row", 0, big);
        int i0 = Number(s, in, "first index", 0, 255), i1 = Number(s, in, "last index", 0, 255);
        for (int y = y0; y < y1; y++) {
            int i = y1 - y0 > 1 ? i0 + (int)std::lround((double)(i1 - i0) * (y - y0) / (y1 - y0 - 1)) : i0;
            for (int x = 0; x < c->f.width; x++) c->Set(x, y, i);
        }
    } else if (op == "rect" || op == "box") {
        int x0 = Number(s, in, "x", -big, big), y0 = Number(s, in, "y", -big, big);
        int w = Number(s, in, "width", 0, big), h = Number(s, in, "height", 0, big), i = Number(s, in, "index", 0, 255);
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                if (op == "rect" || y == y0 || y == y0 + h - 1 || x == x0 || x == x0 + w - 1) c->Set(x, y, i);
    } else if (op == "disc") {
        int cx = Number(s, in, "centre x", -big, big), cy = Number(s, in, "centre y", -big, big);
        int r = Number(s, in, "radius", 1, big);
        int i0 = Number(s, in, "centre index", 0, 255), i1 = Number(s, in, "rim index", 0, 255);
        for (int y = cy - r; y <= cy + r; y++)
            for (int x = cx - r; x <= cx + r; x++) {
                double d = std::sqrt((double)(x - cx) * (x - cx) + (double)(y - cy) * (y - cy));
                if (d <= r) c->Set(x, y, i0 + (int)std::lround((i1 - i0) * d / r));
            }
    } else if (op == "noise") {
        uint32_t seed = (uint32_t)Number(s, in, "seed", 0, 0x7FFFFFFF);
        int n = Number(s, in, "range", 1, 256);
        for (uint8_t& t : c->f.texels) {
            seed = seed * 1664525u + 1013904223u;
            if (t) t = (uint8_t)std::min(255, t + (int)((seed >> 16) % (uint32_t)n));
        }
    } else if (op == "font") {
        std::string file;
        in >> file;
        size_t slash = s.path.find_last_of('/');
        c->font = Load(slash == std::string::npos ? file : s.path.substr(0, slash + 1) + file);
    } else if (op == "text" || op == "bigtext") {
        int x = Number(s, in, "x", -big, big), y = Number(s, in, "y", -big, big);
        int scale = op == "bigtext" ? Number(s, in, "scale", 1, 16) : 1;
        int i = Number(s, in, "index", 0, 255);
        if (c->font.empty()) Fail(s, "text before font");
        std::string text, word;
        while (in >> word) text += (text.empty() ? "" : " ") + word;
        for (char ch : text) {
            int g = (uint8_t)ch - 32;
            if (g < 0 || g >= (int)c->font.size()) Fail(s, "no glyph for a character");
            const Frame& glyph = c->font[g];
            for (int gy = 0; gy < glyph.height * scale; gy++)
                for (int gx = 0; gx < glyph.width * scale; gx++)
                    if (glyph.texels[(size_t)(gy / scale) * glyph.width + gx / scale]) c->Set(x + gx, y + gy, i);
            x += (ch == ' ' ? 6 : glyph.width + 1) * scale;
        }
    } else {
        Fail(s, "unknown paint command \"" + op + "\"");
    }
}

void ReadCanvas(Source& s, std::istringstream& in, std::vector<Frame>* out) {
    Canvas c;
    c.f.width = Number(s, in, "width", 0, 32767);
    c.f.height = Number(s, in, "height", 0, 32767);
    if (in >> c.f.hotx) c.f.hoty = Number(s, in, "hot spot row", -32768, 32767);
    c.f.texels.assign((size_t)c.f.width * c.f.height, 0);
    std::string line;
    while (NextLine(s, &line)) {
        if (line == "end") {
            out->push_back(c.f);
            return;
        }
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos) Paint(s, &c, line.substr(first));
    }
    Fail(s, "no \"end\"");
}

std::vector<Frame> Load(const std::string& path) {
    Source s;
    s.path = path;
    std::ifstream file(path);
    if (!file) {
        fprintf(stderr, "sfdgen: cannot read %s\n", path.c_str());
        exit(1);
    }
    for (std::string line; std::getline(file, line);) s.lines.push_back(line);
    for (int& v : s.legend) v = -1;
    s.legend[(uint8_t)'.'] = 0;
    std::vector<Frame> frames;
    std::string line;
    while (NextLine(s, &line)) {
        std::istringstream in(line);
        std::string op;
        if (!(in >> op)) continue;
        if (op == "legend") {
            std::string ch;
            if (!(in >> ch) || ch.size() != 1) Fail(s, "a legend names one character");
            s.legend[(uint8_t)ch[0]] = Number(s, in, "index", 0, 255);
        } else if (op == "frame") {
            ReadFrame(s, in, &frames);
        } else if (op == "sheet") {
            ReadSheet(s, in, &frames);
        } else if (op == "canvas") {
            ReadCanvas(s, in, &frames);
        } else if (op == "scaled") {
            std::string file;
            in >> file;
            int scale = Number(s, in, "scale", 1, 16);
            int i0 = Number(s, in, "top index", 0, 255), i1 = Number(s, in, "bottom index", 0, 255);
            int pad = 0;
            std::string rows;
            if (!(in >> std::ws).eof()) pad = Number(s, in, "padding", 0, 64);
            if (!(in >> std::ws).eof()) {
                in >> rows;
                for (char c : rows)
                    if (c < '0' || c > '9') Fail(s, "row heights are digits");
            }
            size_t slash = s.path.find_last_of('/');
            for (const Frame& g : Load(slash == std::string::npos ? file : s.path.substr(0, slash + 1) + file)) {
                // The source row each new row comes from.
                std::vector<int> from;
                int hoty = g.hoty < 0 ? g.hoty * scale : g.hoty > g.height ? (g.hoty - g.height) * scale : 0;
                for (int r = 0; r < g.height; r++) {
                    int n = r < (int)rows.size() ? rows[r] - '0' : scale;
                    if (r < g.hoty) hoty += n;
                    from.insert(from.end(), (size_t)n, r);
                }
                Frame f;
                f.width = g.width * scale + pad, f.height = (int)from.size();
                if (f.height == 0) Fail(s, "row heights leave a frame no rows");
                f.hotx = g.hotx * scale, f.hoty = hoty;
                f.texels.assign((size_t)f.width * f.height, 0);
                for (int y = 0; y < f.height; y++) {
                    int ink = f.height > 1 ? i0 + (int)std::lround((double)(i1 - i0) * y / (f.height - 1)) : i0;
                    for (int x = 0; x < f.width; x++)
                        if (x < g.width * scale && g.texels[(size_t)from[y] * g.width + x / scale]) f.texels[(size_t)y * f.width + x] = (uint8_t)ink;
                }
                frames.push_back(f);
            }
        } else if (op == "import") {
            // Fonts of one design in other colours share their glyphs.
            std::string file;
            in >> file;
            size_t slash = s.path.find_last_of('/');
            std::vector<Frame> other = Load(slash == std::string::npos ? file : s.path.substr(0, slash + 1) + file);
            int first = 0, count = (int)other.size();
            if (in >> first) count = Number(s, in, "count", 1, 32767);
            if (first < 0 || first + count > (int)other.size()) Fail(s, "import beyond the other file's frames");
            size_t at = frames.size();
            frames.insert(frames.end(), other.begin() + first, other.begin() + first + count);
            int hotx;
            if (in >> hotx) {
                if (hotx < -32768 || hotx > 32767) Fail(s, "hot spot column out of range");
                int hoty = Number(s, in, "hot spot row", -32768, 32767);
                for (size_t i = at; i < frames.size(); i++) frames[i].hotx = hotx, frames[i].hoty = hoty;
            }
        } else if (op == "recolour") {
            int from = Number(s, in, "index", 0, 255), to = Number(s, in, "index", 0, 255);
            for (Frame& f : frames)
                for (uint8_t& t : f.texels)
                    if (t == from) t = (uint8_t)to;
        } else {
            Fail(s, "unknown command \"" + op + "\"");
        }
    }
    if (frames.empty()) {
        fprintf(stderr, "sfdgen: %s: no frames\n", path.c_str());
        exit(1);
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sfdgen <description.txt> <out.sfd>\n");
        return 1;
    }
    std::vector<Frame> frames = Load(argv[1]);
    // The frame count, the offset table, then each frame's header and texels.
    ByteWriter w;
    BW_I32(&w, (int32_t)frames.size());
    uint32_t table = BW_Pos(&w);
    BW_Zeros(&w, 4 * frames.size());
    for (size_t i = 0; i < frames.size(); i++) {
        const Frame& f = frames[i];
        BW_PatchU32(&w, table + 4 * (uint32_t)i, BW_Pos(&w));
        BW_U16(&w, (uint32_t)f.width);
        BW_U16(&w, (uint32_t)f.height);
        BW_U16(&w, (uint32_t)(uint16_t)f.hotx);
        BW_U16(&w, (uint32_t)(uint16_t)f.hoty);
        BW_Bytes(&w, f.texels.data(), f.texels.size());
    }
    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE* out = fopen(tmp.c_str(), "wb");
    bool ok = out && fwrite(w.data.data(), 1, w.data.size(), out) == w.data.size();
    if (out && fclose(out) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), argv[2]) != 0) {
        fprintf(stderr, "sfdgen: cannot write %s\n", argv[2]);
        remove(tmp.c_str());
        return 1;
    }
    return 0;
}
