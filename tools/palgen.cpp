// palgen: writes the game's palette and colour tables from the palette source.
//   palgen <palette.txt> <output directory>
// Writes morvane.pal (256 x R G B), colormap.lmp (64 light rows of 256: row 32 the colours
// themselves, rows above brighter up to twice as bright at row 0, rows below darker down to black at
// row 63), transtbl.lmp (256 x 256: entry row x 256 + column blends 0.6 of the row's colour with 0.4
// of the column's, so the two operand orders differ) and tables\NAME.tbl for every tint of the source
// (256 bytes; 0 stays 0). Every table entry is the nearest palette colour other than 0. The stand-ins
// for a missing or broken resource of each kind come too: default.pal (the palette), default.lmp
// (65536 bytes whose every row of 256 is the colours themselves) and default.tbl (no change).
#include <cmath>
#include <filesystem>
#include <string>
#include "tools/palette_src.h"

namespace {

const char* const kTintNames[] = {"red1", "slime", "char", "black1", "red2brn",
                                  "bluetst", "water", "goldtst", "redtint"};

// The light factor of a colour-map row.
double RowFactor(int row) {
    if (row <= 32) return 1.0 + (32 - row) / 32.0;
    return (63 - row) / 31.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: palgen <palette.txt> <output directory>\n");
        return 2;
    }
    palsrc::Palette pal;
    if (!palsrc::Load(argv[1], &pal)) return 1;
    for (const char* name : kTintNames) {
        bool found = false;
        for (const palsrc::Tint& t : pal.tints) found |= t.name == name;
        if (!found) {
            fprintf(stderr, "%s: the tint %s is missing\n", argv[1], name);
            return 1;
        }
    }
    const std::string dir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(dir + "/tables", ec);

    ByteWriter palette;
    for (int i = 0; i < 256; i++) BW_Bytes(&palette, pal.rgb[i], 3);

    ByteWriter colormap;
    for (int row = 0; row < 64; row++) {
        double f = RowFactor(row);
        for (int c = 0; c < 256; c++) {
            if (c == 0 || row == 32) {
                BW_U8(&colormap, (u32)c);
                continue;
            }
            const u8* p = pal.rgb[c];
            BW_U8(&colormap, palsrc::Nearest(pal, std::fmin(255, p[0] * f), std::fmin(255, p[1] * f),
                                             std::fmin(255, p[2] * f)));
        }
    }

    ByteWriter trans;
    for (int row = 0; row < 256; row++)
        for (int col = 0; col < 256; col++) {
            const u8* a = pal.rgb[row];
            const u8* b = pal.rgb[col];
            BW_U8(&trans, palsrc::Nearest(pal, 0.6 * a[0] + 0.4 * b[0], 0.6 * a[1] + 0.4 * b[1],
                                          0.6 * a[2] + 0.4 * b[2]));
        }

    ByteWriter plainRows, plainTable;
    for (int row = 0; row < 256; row++)
        for (int c = 0; c < 256; c++) BW_U8(&plainRows, (u32)c);
    for (int c = 0; c < 256; c++) BW_U8(&plainTable, (u32)c);

    bool ok = tooltext::WriteFile(dir + "/morvane.pal", palette.data) &&
              tooltext::WriteFile(dir + "/default.pal", palette.data) &&
              tooltext::WriteFile(dir + "/default.lmp", plainRows.data) &&
              tooltext::WriteFile(dir + "/default.tbl", plainTable.data) &&
              tooltext::WriteFile(dir + "/colormap.lmp", colormap.data) &&
              tooltext::WriteFile(dir + "/transtbl.lmp", trans.data);
    for (const palsrc::Tint& t : pal.tints) {
        if (!ok) break;
        ByteWriter table;
        BW_U8(&table, 0);
        for (int c = 1; c < 256; c++) {
            const u8* p = pal.rgb[c];
            double lum = 0.30 * p[0] + 0.59 * p[1] + 0.11 * p[2];
            double rgb[3];
            for (int k = 0; k < 3; k++) {
                double tinted = lum * t.rgb[k] / 255.0;
                rgb[k] = std::fmin(255, std::fmax(0, (p[k] + (tinted - p[k]) * t.strength) * t.gain));
            }
            BW_U8(&table, palsrc::Nearest(pal, rgb[0], rgb[1], rgb[2]));
        }
        ok = tooltext::WriteFile(dir + "/tables/" + t.name + ".tbl", table.data);
    }
    return ok ? 0 : 1;
}
