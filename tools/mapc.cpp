// mapc: the map compiler. Compiles a readable level source into an MBM map file (version 10).
//   mapc [-t TEXTURE_DIR] [-l LIQUID_FILE] <source.map> <out.mbm>
// -t names the folder of the compiled .tex files (their sizes place the textures on the faces;
// without it every texture counts as 64 x 64); -l names text\liquid.txt, whose textures become liquid
// faces (no light map, a texture system of their own). The same source always gives the same bytes.
//
// Source syntax. Words are separated by blanks; "quoted words" may hold blanks; '#' that begins a
// word starts a comment to the end of the line; '{' and '}' are words of their own. Coordinates are
// world units, z up; x grows to the east, y to the north. Texture coordinates are texels: a texture is
// laid on a face along two world axes (the face's dominant axis decides which), one texel per unit
// at scale 1.
//
//   SURF    = TEXTURE [offset U V] [scale S] [glass] [blend] [masked] [hidden]
//             a face's texture, its texel offset, its scale (texels grow S times larger), and flags:
//             glass = translucent, blended with the 150 weight; blend = translucent with the 100
//             weight; masked = translucent with see-through texel 0; hidden = never drawn
//   ambient N                 least light of every light map, 0 .. 255 (default 16)
//   room X0 Y0 Z0 X1 Y1 Z1 { ROOM-ITEMS }
//             a box seen from inside. Items:
//               floor SURF | ceiling SURF | walls SURF | north SURF | south SURF | east SURF | west SURF
//               opening WHERE A0 B0 A1 B1
//                 a rectangle cut out of a side; WHERE is north, south (A along x), east, west (A
//                 along y) with B the height z, or floor, ceiling with A = x and B = y
//             Two rooms that touch share the plane of their touching sides; matching openings in
//             both make a doorway.
//   box X0 Y0 Z0 X1 Y1 Z1 { BRUSH-ITEMS }
//   prism CX CY RADIUS SIDES Z0 Z1 { BRUSH-ITEMS }          a regular upright prism (pillars)
//   ramp X0 Y0 Z0 X1 Y1 Z1 DIR { BRUSH-ITEMS }              a wedge whose top rises from Z0 to Z1
//                                                          toward DIR (north, south, east, west)
//   brush { plane PX PY PZ NX NY NZ SURF ... }              any convex brush: a point on each
//                                                          bounding plane and its outward normal
//             Convex solids seen from outside. BRUSH-ITEMS: all SURF | top SURF | bottom SURF |
//             sides SURF (a general brush gives each plane its own SURF). What lies inside another
//             brush is cut away, and a face that looks into no room, or lies against a room's side,
//             is dropped; room sides lose what brushes cover.
//   pool X0 Y0 X1 Y1 Z SURF   a liquid surface at height Z, seen from above and from below
//   light X Y Z INTENSITY RADIUS [dimmer NAME]
//             a point light: INTENSITY at the light, falling to 0 at RADIUS; lights of one dimmer
//             NAME light that dimmer's maps instead of the static ones
//   actor X Y Z { key KEY VALUE ... }
//             a world actor with its key/value pairs (each at most 31 characters)
//   polyobj X Y Z { key KEY VALUE ... box ... prism ... ramp ... brush ... }
//             a world actor at X Y Z whose brushes are its polyobject (a door, a lift)
//
// Output: welded vertices; faces convex, wound as the loader expects, split on a 128-texel grid so a
// light map stays within 9 x 9 samples, without T-junctions and with at most 61 vertices; a BSP of
// nodes whose face ranges hold the faces on the node's plane (the back range those facing away), with
// boxes and occlusion weights; polyobject faces after the world faces; light maps on the 16-texel
// grid (sample (c, r) at texOrigin + 16 c along s and 16 r along t; surfaceS and surfaceT the texture
// coordinate there), with direct light and shadows of the world's opaque faces; vertex colours; a
// light map per dimmer and face it reaches.
#include <cstdio>
#include <cstring>
#include "tools/mapc/mapc.h"

using namespace mapc;

int main(int argc, char** argv) {
    Compiler c;
    std::string liquids;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (!strcmp(argv[i], "-t")) c.texDir = argv[i + 1];
        else if (!strcmp(argv[i], "-l")) liquids = argv[i + 1];
        else break;
    }
    if (argc - i != 2) {
        fprintf(stderr, "usage: mapc [-t TEXTURE_DIR] [-l LIQUID_FILE] <source.map> <out.mbm>\n");
        return 2;
    }
    if (!liquids.empty() && !LoadLiquids(liquids, &c)) return 1;
    Parser p;
    p.src = argv[i];
    c.map.src = argv[i];
    if (!Tokenize(p.src, &p) || !Parse(&p, &c.map)) return 1;
    std::vector<u8> bytes;
    if (!Compile(&c, &bytes)) return 1;
    return tooltext::WriteFile(argv[i + 1], bytes) ? 0 : 1;
}
