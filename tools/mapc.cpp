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
#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include "tools/tool_text.h"

namespace {

// ---------------------------------------------------------------- vectors

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Len(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Norm(V3 a) {
    double l = Len(a);
    return l > 0 ? a * (1 / l) : a;
}
double Comp(V3 a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }

constexpr double kOnEps = 0.01;      // a vertex this close to a plane lies on it
constexpr double kWeldEps = 0.01;    // vertices this close are one
constexpr double kSubdivide = 128;   // texels between the cuts that bound a light map
constexpr int kMaxVerts = 61;        // the face stage draws no more

// ---------------------------------------------------------------- source records

enum : u32 {
    FF_BLEND150 = 0x2,
    FF_BLEND100 = 0x4,
    FF_REVERSED = 0x20,
    FF_HIDDEN = 0x10000,
    FF_TRANSLUCENT = 0x80000,
};

struct Surf {
    std::string tex;
    double offS = 0, offT = 0, scale = 1;
    u32 flags = 0;
};

struct PlaneDef {
    V3 n;   // outward
    double d;
    Surf surf;
};

struct Brush {
    std::vector<PlaneDef> planes;
    int polyobj = -1;
};

struct Light {
    V3 pos;
    double intensity, radius;
    int dimmer = -1;
};

struct Actor {
    V3 origin;
    int polyobj = -1;
    std::vector<std::pair<std::string, std::string>> keys;
};

struct Box {
    V3 lo, hi;
};

// A polygon on its way to a face: vertices counter-clockwise seen from its front.
struct Face {
    std::vector<V3> v;
    V3 n;        // the direction it faces
    int plane = -1;
    bool reversed = false;
    int surf = 0;
    int group = -1;   // polyobject index, -1 for the world
    bool pool = false;
    bool dead = false;
};

struct Map {
    std::string src;
    double ambient = 16;
    std::vector<Surf> surfs;
    std::vector<Face> faces;
    std::vector<Box> rooms;
    std::vector<Brush> brushes;
    std::vector<Light> lights;
    std::vector<Actor> actors;
    std::vector<std::string> dimmers;
    int numPolyobjs = 0;
};

// ---------------------------------------------------------------- tokens

struct Tok {
    std::string text;
    int line;
};

struct Parser {
    std::string src;
    std::vector<Tok> toks;
    size_t at = 0;
    bool ok = true;

    bool More() const { return at < toks.size(); }
    const std::string& Peek() const {
        static const std::string none;
        return More() ? toks[at].text : none;
    }
    // The line of the word last read (the one a fault is found in).
    int Line() const { return toks.empty() ? 0 : toks[std::min(at ? at - 1 : 0, toks.size() - 1)].line; }
    bool Error(const std::string& why) {
        if (ok) tooltext::Fail(src, Line(), why);
        ok = false;
        return false;
    }
    std::string Word() {
        if (!More()) {
            Error("unexpected end of the source");
            return "";
        }
        return toks[at++].text;
    }
    double Num() {
        std::string w = Word();
        double v = 0;
        if (ok && !tooltext::Number(w, &v)) Error("expected a number, found " + w);
        return v;
    }
    bool Expect(const char* w) {
        if (!ok) return false;
        if (Word() != w) return Error(std::string("expected ") + w);
        return true;
    }
};

bool Tokenize(const std::string& path, Parser* p) {
    std::vector<tooltext::Line> lines;
    if (!tooltext::ReadLines(path, &lines)) return false;
    for (const tooltext::Line& l : lines)
        for (const std::string& w : l.words) {
            // Braces stand apart even when written against a word.
            size_t i = 0;
            std::string cur;
            for (; i < w.size(); i++) {
                if (w[i] == '{' || w[i] == '}') {
                    if (!cur.empty()) p->toks.push_back({cur, l.number});
                    cur.clear();
                    p->toks.push_back({std::string(1, w[i]), l.number});
                } else {
                    cur += w[i];
                }
            }
            if (!cur.empty() || w.empty()) p->toks.push_back({cur, l.number});
        }
    return true;
}

int AddSurf(Map* m, const Surf& s) {
    for (size_t i = 0; i < m->surfs.size(); i++) {
        const Surf& o = m->surfs[i];
        if (o.tex == s.tex && o.offS == s.offS && o.offT == s.offT && o.scale == s.scale && o.flags == s.flags)
            return (int)i;
    }
    m->surfs.push_back(s);
    return (int)m->surfs.size() - 1;
}

Surf ParseSurf(Parser* p) {
    Surf s;
    s.tex = p->Word();
    if (s.tex.empty() || s.tex.size() > 31 || s.tex == "{" || s.tex == "}") p->Error("expected a texture name");
    for (;;) {
        const std::string& w = p->Peek();
        if (w == "offset") {
            p->Word();
            s.offS = p->Num();
            s.offT = p->Num();
            if (s.offS != std::floor(s.offS) || s.offT != std::floor(s.offT)) p->Error("offsets are whole texels");
        } else if (w == "scale") {
            p->Word();
            s.scale = p->Num();
            if (!(s.scale >= 0.125 && s.scale <= 16)) p->Error("scale out of 0.125 .. 16");
        } else if (w == "glass") {
            p->Word();
            s.flags |= FF_TRANSLUCENT | FF_BLEND150;
        } else if (w == "blend") {
            p->Word();
            s.flags |= FF_TRANSLUCENT | FF_BLEND100;
        } else if (w == "masked") {
            p->Word();
            s.flags |= FF_TRANSLUCENT;
        } else if (w == "hidden") {
            p->Word();
            s.flags |= FF_HIDDEN;
        } else {
            return s;
        }
    }
}

// ---------------------------------------------------------------- polygons

// Orders the vertices counter-clockwise about n.
void Orient(std::vector<V3>* v, V3 n) {
    V3 sum;
    for (size_t i = 0; i < v->size(); i++) sum = sum + Cross((*v)[i], (*v)[(i + 1) % v->size()]);
    if (Dot(sum, n) < 0) std::reverse(v->begin(), v->end());
}

// Splits a polygon by the plane n . p = d into its front and back parts (either may end empty).
void SplitPoly(const std::vector<V3>& in, V3 n, double d, std::vector<V3>* front, std::vector<V3>* back) {
    front->clear();
    back->clear();
    size_t count = in.size();
    std::vector<double> dist(count);
    for (size_t i = 0; i < count; i++) dist[i] = Dot(n, in[i]) - d;
    for (size_t i = 0; i < count; i++) {
        const V3& a = in[i];
        const V3& b = in[(i + 1) % count];
        double da = dist[i], db = dist[(i + 1) % count];
        if (da >= -kOnEps) front->push_back(a);
        if (da <= kOnEps) back->push_back(a);
        if ((da > kOnEps && db < -kOnEps) || (da < -kOnEps && db > kOnEps)) {
            V3 mid = a + (b - a) * (da / (da - db));
            front->push_back(mid);
            back->push_back(mid);
        }
    }
    if (front->size() < 3) front->clear();
    if (back->size() < 3) back->clear();
}

// Classifies a polygon against a plane: 0 on it, 1 in front, 2 behind, 3 across.
int Classify(const std::vector<V3>& v, V3 n, double d) {
    bool anyFront = false, anyBack = false;
    for (const V3& p : v) {
        double dist = Dot(n, p) - d;
        if (dist > kOnEps) anyFront = true;
        if (dist < -kOnEps) anyBack = true;
    }
    return anyFront && anyBack ? 3 : anyFront ? 1 : anyBack ? 2 : 0;
}

double PolyArea(const std::vector<V3>& v, V3 n) {
    V3 sum;
    for (size_t i = 0; i < v.size(); i++) sum = sum + Cross(v[i], v[(i + 1) % v.size()]);
    return 0.5 * Dot(sum, n);
}

V3 Centroid(const std::vector<V3>& v) {
    V3 c;
    for (const V3& p : v) c = c + p;
    return c * (1.0 / (double)v.size());
}

// The faces of a convex brush: each plane's polygon clipped by all the others.
std::vector<std::vector<V3>> BrushPolys(const Brush& b) {
    std::vector<std::vector<V3>> out;
    for (size_t i = 0; i < b.planes.size(); i++) {
        V3 n = b.planes[i].n;
        V3 up = std::fabs(n.z) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
        V3 u = Norm(Cross(up, n)), w = Cross(n, u);
        V3 o = n * b.planes[i].d;
        const double big = 65536;
        std::vector<V3> poly = {o + (u * -big) + (w * -big), o + (u * big) + (w * -big), o + (u * big) + (w * big),
                                o + (u * -big) + (w * big)};
        Orient(&poly, n);
        for (size_t j = 0; j < b.planes.size() && !poly.empty(); j++) {
            if (j == i) continue;
            std::vector<V3> f, k;
            SplitPoly(poly, b.planes[j].n, b.planes[j].d, &f, &k);
            poly = k;
        }
        out.push_back(poly);
    }
    return out;
}

bool InsideRoom(const Box& r, V3 p) {
    return p.x > r.lo.x && p.x < r.hi.x && p.y > r.lo.y && p.y < r.hi.y && p.z > r.lo.z && p.z < r.hi.z;
}

// ---------------------------------------------------------------- parsing

void AddFace(Map* m, std::vector<V3> v, V3 n, int surf, int group, bool pool = false) {
    Orient(&v, n);
    Face f;
    f.v = std::move(v);
    f.n = n;
    f.surf = surf;
    f.group = group;
    f.pool = pool;
    m->faces.push_back(f);
}

struct Rect {
    double a0, b0, a1, b1;
};

// The rectangle minus the holes, as rectangles: the cells of the holes' grid that no hole covers,
// joined along rows and then down matching rows.
std::vector<Rect> RectMinus(const Rect& r, const std::vector<Rect>& holes) {
    std::vector<double> as = {r.a0, r.a1}, bs = {r.b0, r.b1};
    for (const Rect& h : holes) {
        for (double a : {h.a0, h.a1})
            if (a > r.a0 && a < r.a1) as.push_back(a);
        for (double b : {h.b0, h.b1})
            if (b > r.b0 && b < r.b1) bs.push_back(b);
    }
    std::sort(as.begin(), as.end());
    as.erase(std::unique(as.begin(), as.end()), as.end());
    std::sort(bs.begin(), bs.end());
    bs.erase(std::unique(bs.begin(), bs.end()), bs.end());
    auto covered = [&](size_t i, size_t j) {
        double ca = (as[i] + as[i + 1]) / 2, cb = (bs[j] + bs[j + 1]) / 2;
        for (const Rect& h : holes)
            if (ca > h.a0 && ca < h.a1 && cb > h.b0 && cb < h.b1) return true;
        return false;
    };
    std::vector<Rect> open, out;
    for (size_t j = 0; j + 1 < bs.size(); j++) {
        std::vector<Rect> row;
        for (size_t i = 0; i + 1 < as.size(); i++) {
            if (covered(i, j)) continue;
            if (!row.empty() && row.back().a1 == as[i]) row.back().a1 = as[i + 1];
            else row.push_back({as[i], bs[j], as[i + 1], bs[j + 1]});
        }
        std::vector<Rect> next;
        for (Rect& s : row) {
            bool joined = false;
            for (Rect& o : open)
                if (o.a0 == s.a0 && o.a1 == s.a1 && o.b1 == s.b0) {
                    o.b1 = s.b1;
                    next.push_back(o);
                    o.a0 = o.a1 = NAN;
                    joined = true;
                    break;
                }
            if (!joined) next.push_back(s);
        }
        for (const Rect& o : open)
            if (!std::isnan(o.a0)) out.push_back(o);
        open = next;
    }
    for (const Rect& o : open) out.push_back(o);
    return out;
}

bool ParseRoom(Parser* p, Map* m) {
    double c[6];
    for (double& v : c) v = p->Num();
    if (!p->ok) return false;
    Box box{{std::min(c[0], c[3]), std::min(c[1], c[4]), std::min(c[2], c[5])},
            {std::max(c[0], c[3]), std::max(c[1], c[4]), std::max(c[2], c[5])}};
    if (box.hi.x - box.lo.x < 1 || box.hi.y - box.lo.y < 1 || box.hi.z - box.lo.z < 1)
        return p->Error("room smaller than one unit");
    // Sides: 0 floor, 1 ceiling, 2 north, 3 south, 4 east, 5 west.
    static const char* const kSides[6] = {"floor", "ceiling", "north", "south", "east", "west"};
    Surf surf[6];
    bool set[6] = {};
    std::vector<Rect> holes[6];
    if (!p->Expect("{")) return false;
    while (p->ok && p->Peek() != "}") {
        std::string w = p->Word();
        int side = -1;
        for (int i = 0; i < 6; i++)
            if (w == kSides[i]) side = i;
        if (w == "walls") {
            Surf s = ParseSurf(p);
            for (int i = 2; i < 6; i++) surf[i] = s, set[i] = true;
        } else if (side >= 0) {
            surf[side] = ParseSurf(p);
            set[side] = true;
        } else if (w == "opening") {
            std::string where = p->Word();
            side = -1;
            for (int i = 0; i < 6; i++)
                if (where == kSides[i]) side = i;
            if (side < 0) return p->Error("opening needs a side: " + where);
            Rect h;
            h.a0 = p->Num();
            h.b0 = p->Num();
            h.a1 = p->Num();
            h.b1 = p->Num();
            if (h.a0 > h.a1) std::swap(h.a0, h.a1);
            if (h.b0 > h.b1) std::swap(h.b0, h.b1);
            holes[side].push_back(h);
        } else {
            return p->Error("unknown room item: " + w);
        }
    }
    if (!p->Expect("}")) return false;
    for (int i = 0; i < 6; i++)
        if (!set[i]) return p->Error(std::string("room without a surface for its ") + kSides[i]);
    const V3 lo = box.lo, hi = box.hi;
    for (int side = 0; side < 6; side++) {
        Rect r;
        V3 n;
        int surf_ = AddSurf(m, surf[side]);
        // a and b are the side's own axes; the plane coordinate c is fixed.
        double c;
        if (side <= 1) {
            r = {lo.x, lo.y, hi.x, hi.y};
            c = side == 0 ? lo.z : hi.z;
            n = {0, 0, side == 0 ? 1.0 : -1.0};
        } else if (side <= 3) {
            r = {lo.x, lo.z, hi.x, hi.z};
            c = side == 2 ? hi.y : lo.y;
            n = {0, side == 2 ? -1.0 : 1.0, 0};
        } else {
            r = {lo.y, lo.z, hi.y, hi.z};
            c = side == 4 ? hi.x : lo.x;
            n = {side == 4 ? -1.0 : 1.0, 0, 0};
        }
        auto at = [side, c](double a, double b) {
            return side <= 1 ? V3{a, b, c} : side <= 3 ? V3{a, c, b} : V3{c, a, b};
        };
        for (const Rect& piece : RectMinus(r, holes[side]))
            AddFace(m, {at(piece.a0, piece.b0), at(piece.a1, piece.b0), at(piece.a1, piece.b1), at(piece.a0, piece.b1)},
                    n, surf_, -1);
    }
    m->rooms.push_back(box);
    return true;
}

// BRUSH-ITEMS for a brush whose planes carry a role each: 0 top, 1 bottom, 2 side.
bool ParseBrushItems(Parser* p, std::vector<PlaneDef>* planes, const std::vector<int>& roles) {
    if (!p->Expect("{")) return false;
    bool any = false;
    while (p->ok && p->Peek() != "}") {
        std::string w = p->Word();
        int role = w == "top" ? 0 : w == "bottom" ? 1 : w == "sides" ? 2 : w == "all" ? 3 : -1;
        if (role < 0) return p->Error("unknown brush item: " + w);
        Surf s = ParseSurf(p);
        for (size_t i = 0; i < planes->size(); i++)
            if (role == 3 || roles[i] == role) (*planes)[i].surf = s, any = true;
    }
    if (!p->Expect("}")) return false;
    for (const PlaneDef& pl : *planes)
        if (pl.surf.tex.empty()) return p->Error(any ? "a brush face has no surface" : "brush without a surface");
    return true;
}

PlaneDef PlaneAt(V3 n, V3 point) {
    n = Norm(n);
    return PlaneDef{n, Dot(n, point), {}};
}

bool ParseBrush(Parser* p, Map* m, const std::string& kind, int polyobj) {
    Brush b;
    b.polyobj = polyobj;
    std::vector<int> roles;
    if (kind == "box" || kind == "ramp") {
        double c[6];
        for (double& v : c) v = p->Num();
        V3 lo{std::min(c[0], c[3]), std::min(c[1], c[4]), std::min(c[2], c[5])};
        V3 hi{std::max(c[0], c[3]), std::max(c[1], c[4]), std::max(c[2], c[5])};
        if (!p->ok) return false;
        if (hi.x - lo.x < 1 || hi.y - lo.y < 1 || hi.z - lo.z < 1) return p->Error(kind + " smaller than one unit");
        b.planes = {PlaneAt({0, 0, -1}, lo), PlaneAt({1, 0, 0}, hi), PlaneAt({-1, 0, 0}, lo), PlaneAt({0, 1, 0}, hi),
                    PlaneAt({0, -1, 0}, lo)};
        roles = {1, 2, 2, 2, 2};
        if (kind == "box") {
            b.planes.push_back(PlaneAt({0, 0, 1}, hi));
        } else {
            // The top runs from (low side, z0) up to (high side, z1); the low end keeps no wall.
            std::string dir = p->Word();
            double rise = hi.z - lo.z;
            V3 n, point;
            int drop;
            if (dir == "east") n = {-rise, 0, hi.x - lo.x}, point = {lo.x, 0, lo.z}, drop = 2;
            else if (dir == "west") n = {rise, 0, hi.x - lo.x}, point = {hi.x, 0, lo.z}, drop = 1;
            else if (dir == "north") n = {0, -rise, hi.y - lo.y}, point = {0, lo.y, lo.z}, drop = 4;
            else if (dir == "south") n = {0, rise, hi.y - lo.y}, point = {0, hi.y, lo.z}, drop = 3;
            else return p->Error("ramp direction must be north, south, east or west");
            b.planes.erase(b.planes.begin() + drop);
            roles.erase(roles.begin() + drop);
            b.planes.push_back(PlaneAt(n, point));
        }
        roles.push_back(0);
    } else if (kind == "prism") {
        double cx = p->Num(), cy = p->Num(), r = p->Num(), sides = p->Num(), z0 = p->Num(), z1 = p->Num();
        if (!p->ok) return false;
        if (sides < 3 || sides > 32 || sides != std::floor(sides) || r < 1 || z1 - z0 < 1)
            return p->Error("prism takes a radius of 1 or more, 3 .. 32 sides and a height of 1 or more");
        b.planes = {PlaneAt({0, 0, -1}, {cx, cy, z0}), PlaneAt({0, 0, 1}, {cx, cy, z1})};
        roles = {1, 0};
        for (int i = 0; i < (int)sides; i++) {
            double a = (i + 0.5) * 2 * M_PI / sides;
            V3 n{std::cos(a), std::sin(a), 0};
            b.planes.push_back(PlaneAt(n, V3{cx, cy, 0} + n * (r * std::cos(M_PI / sides))));
            roles.push_back(2);
        }
    } else {   // brush
        if (!p->Expect("{")) return false;
        while (p->ok && p->Peek() != "}") {
            if (!p->Expect("plane")) return false;
            V3 point{p->Num(), p->Num(), p->Num()};
            V3 n{p->Num(), p->Num(), p->Num()};
            if (!p->ok) return false;
            if (Len(n) < 1e-6) return p->Error("plane without a normal");
            PlaneDef pl = PlaneAt(n, point);
            pl.surf = ParseSurf(p);
            b.planes.push_back(pl);
        }
        if (!p->Expect("}")) return false;
        if (b.planes.size() < 4) return p->Error("a brush needs four planes or more");
    }
    if (kind != "brush" && !ParseBrushItems(p, &b.planes, roles)) return false;
    m->brushes.push_back(b);
    return p->ok;
}

bool ParseKeys(Parser* p, Actor* a, Map* m, bool polyobj) {
    if (!p->Expect("{")) return false;
    while (p->ok && p->Peek() != "}") {
        std::string w = p->Word();
        if (w == "key") {
            std::string k = p->Word(), v = p->Word();
            if (k.empty() || k.size() > 31 || v.size() > 31) return p->Error("keys and values hold 1 .. 31 characters");
            a->keys.push_back({k, v});
        } else if (polyobj && (w == "box" || w == "prism" || w == "ramp" || w == "brush")) {
            if (!ParseBrush(p, m, w, a->polyobj)) return false;
        } else {
            return p->Error("unknown actor item: " + w);
        }
    }
    return p->Expect("}");
}

bool Parse(Parser* p, Map* m) {
    while (p->ok && p->More()) {
        std::string w = p->Word();
        if (w == "ambient") {
            m->ambient = p->Num();
            if (m->ambient < 0 || m->ambient > 255) p->Error("ambient out of 0 .. 255");
        } else if (w == "room") {
            ParseRoom(p, m);
        } else if (w == "box" || w == "prism" || w == "ramp" || w == "brush") {
            ParseBrush(p, m, w, -1);
        } else if (w == "pool") {
            double x0 = p->Num(), y0 = p->Num(), x1 = p->Num(), y1 = p->Num(), z = p->Num();
            Surf s = ParseSurf(p);
            if (!p->ok) break;
            if (x0 > x1) std::swap(x0, x1);
            if (y0 > y1) std::swap(y0, y1);
            if (x1 - x0 < 1 || y1 - y0 < 1) return p->Error("pool smaller than one unit");
            int surf = AddSurf(m, s);
            std::vector<V3> v = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
            AddFace(m, v, {0, 0, 1}, surf, -1, true);
            AddFace(m, v, {0, 0, -1}, surf, -1, true);
        } else if (w == "light") {
            Light l;
            l.pos = {p->Num(), p->Num(), p->Num()};
            l.intensity = p->Num();
            l.radius = p->Num();
            if (p->ok && l.radius < 1) p->Error("light radius below 1");
            if (p->Peek() == "dimmer") {
                p->Word();
                std::string name = p->Word();
                if (name.empty() || name.size() > 31) return p->Error("dimmer names hold 1 .. 31 characters");
                auto it = std::find(m->dimmers.begin(), m->dimmers.end(), name);
                l.dimmer = (int)(it - m->dimmers.begin());
                if (it == m->dimmers.end()) m->dimmers.push_back(name);
            }
            m->lights.push_back(l);
        } else if (w == "actor" || w == "polyobj") {
            Actor a;
            a.origin = {p->Num(), p->Num(), p->Num()};
            if (w == "polyobj") a.polyobj = m->numPolyobjs++;
            size_t before = m->brushes.size();
            if (!ParseKeys(p, &a, m, w == "polyobj")) break;
            if (w == "polyobj" && m->brushes.size() == before) return p->Error("polyobj without a brush");
            m->actors.push_back(a);
        } else {
            p->Error("unknown statement: " + w);
        }
    }
    return p->ok;
}

// ---------------------------------------------------------------- brushes to faces

// The parts of a polygon (facing n) outside a convex brush. A part lying on one of the brush's
// planes counts as outside when it faces the same way, unless `sameInside` (the later of two equal
// faces gives way), and inside when it faces the other way (two solids back to back).
std::vector<std::vector<V3>> OutsideBrush(const std::vector<V3>& poly, V3 n, const Brush& b, bool sameInside) {
    std::vector<std::vector<V3>> out;
    std::vector<V3> rest = poly;
    for (const PlaneDef& pl : b.planes) {
        int k = Classify(rest, pl.n, pl.d);
        if (k == 0) {
            if (Dot(pl.n, n) > 0 && !sameInside) {
                out.push_back(rest);
                return out;
            }
            continue;
        }
        if (k == 1) {
            out.push_back(rest);
            return out;
        }
        if (k == 3) {
            std::vector<V3> f, bk;
            SplitPoly(rest, pl.n, pl.d, &f, &bk);
            if (!f.empty()) out.push_back(f);
            rest = bk;
            if (rest.empty()) return out;
        }
    }
    return out;   // what is left lies inside
}

// Clips a polygon by every world brush but `self`; the pieces that remain.
std::vector<std::vector<V3>> ClipByBrushes(const Map& m, std::vector<V3> poly, V3 n, int self) {
    std::vector<std::vector<V3>> pieces = {poly};
    for (size_t bj = 0; bj < m.brushes.size(); bj++) {
        if ((int)bj == self || m.brushes[bj].polyobj >= 0) continue;
        std::vector<std::vector<V3>> next;
        for (const std::vector<V3>& piece : pieces)
            for (std::vector<V3>& part : OutsideBrush(piece, n, m.brushes[bj], self >= 0 && (int)bj < self))
                if (PolyArea(part, n) > 0.01) next.push_back(part);
        pieces.swap(next);
    }
    return pieces;
}

// Brush faces become map faces; the world's are clipped by the other brushes and kept where they look
// into a room. Room faces lose what the brushes cover.
void BrushFaces(Map* m) {
    std::vector<Face> roomFaces;
    roomFaces.swap(m->faces);
    for (const Face& f : roomFaces) {
        for (std::vector<V3>& piece : ClipByBrushes(*m, f.v, f.n, -1)) {
            Face nf = f;
            nf.v = piece;
            m->faces.push_back(nf);
        }
    }
    for (size_t bi = 0; bi < m->brushes.size(); bi++) {
        const Brush& b = m->brushes[bi];
        std::vector<std::vector<V3>> polys = BrushPolys(b);
        for (size_t i = 0; i < polys.size(); i++) {
            if (polys[i].size() < 3) continue;
            V3 n = b.planes[i].n;
            int surf = AddSurf(m, b.planes[i].surf);
            if (b.polyobj >= 0) {
                AddFace(m, polys[i], n, surf, b.polyobj);
                continue;
            }
            for (std::vector<V3>& piece : ClipByBrushes(*m, polys[i], n, (int)bi)) {
                // Seen from a room, and not lying against a room's side (back to back with it).
                V3 c = Centroid(piece);
                bool seen = false;
                for (const Box& r : m->rooms) seen |= InsideRoom(r, c + n * 0.5);
                for (const Face& rf : roomFaces) {
                    if (!seen) break;
                    if (rf.pool || Dot(rf.n, n) > -0.999 || std::fabs(Dot(rf.n, c - rf.v[0])) > kOnEps) continue;
                    bool inside = true;
                    for (size_t k = 0; k < rf.v.size() && inside; k++)
                        inside = Dot(Cross(rf.v[(k + 1) % rf.v.size()] - rf.v[k], c - rf.v[k]), rf.n) > 0;
                    if (inside) seen = false;
                }
                if (seen) AddFace(m, piece, n, surf, -1);
            }
        }
    }
}

// ---------------------------------------------------------------- textures and texture systems

struct TexInfo {
    int w = 64, h = 64;
    bool liquid = false;
};

struct TexSys {
    V3 s, t;
    bool liquid;
};

struct Compiler {
    Map map;
    std::string texDir;
    std::set<std::string> liquidNames;   // face texture names that make liquids
    std::vector<std::string> texNames;
    std::vector<TexInfo> texInfo;
    std::vector<TexSys> texSystems;
    struct PlaneRec {
        V3 n;
        double d;
    };
    std::vector<PlaneRec> planes;
};

// text\liquid.txt as the engine reads it: words, ';' starting a comment to the end of the line.
bool LoadLiquids(const std::string& path, Compiler* c) {
    std::vector<u8> bytes;
    if (!tooltext::ReadFile(path, &bytes)) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> words;
    std::string cur;
    bool comment = false;
    for (u8 ch : bytes) {
        if (comment) {
            comment = ch != '\n';
            continue;
        }
        if (ch == ';' || ch <= 32 || ch >= 128) {
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
            comment = ch == ';';
            continue;
        }
        cur += (char)ch;
    }
    if (!cur.empty()) words.push_back(cur);
    if (words.size() % 6 != 0) return tooltext::Fail(path, 0, "entries are a name and five numbers");
    for (size_t i = 0; i < words.size(); i += 6) {
        std::string name = words[i];
        size_t pct = name.find('%');
        if (pct != std::string::npos) name = name.substr(0, pct) + "1" + name.substr(pct + 2);
        for (char& ch : name) ch = (char)tolower((unsigned char)ch);
        c->liquidNames.insert(name);
    }
    return true;
}

int TextureIndex(Compiler* c, const std::string& name) {
    std::string lower = name;
    for (char& ch : lower) ch = (char)tolower((unsigned char)ch);
    for (size_t i = 0; i < c->texNames.size(); i++)
        if (c->texNames[i] == lower) return (int)i;
    TexInfo info;
    info.liquid = c->liquidNames.count(lower) != 0;
    if (!c->texDir.empty()) {
        std::vector<u8> bytes;
        std::string path = c->texDir + "/" + lower + ".tex";
        if (!tooltext::ReadFile(path, &bytes)) {
            fprintf(stderr, "%s: no texture %s\n", c->map.src.c_str(), path.c_str());
            return -1;
        }
        ByteReader r = BR_Reader(bytes.data(), (u32)bytes.size());
        info.w = BR_I16(&r);
        info.h = BR_I16(&r);
        if (!r.ok || info.w < 1 || info.h < 1 || (info.w & (info.w - 1)) || (info.h & (info.h - 1))) {
            fprintf(stderr, "%s: %s is not a texture\n", c->map.src.c_str(), path.c_str());
            return -1;
        }
    }
    c->texNames.push_back(lower);
    c->texInfo.push_back(info);
    return (int)c->texNames.size() - 1;
}

// The world axes a face's texture follows: s to the right and t downward as seen from its front.
void FaceAxes(V3 n, double scale, V3* s, V3* t) {
    double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (az >= ax && az >= ay) {
        *s = n.z > 0 ? V3{1, 0, 0} : V3{-1, 0, 0};
        *t = {0, -1, 0};
    } else if (ax >= ay) {
        *s = n.x > 0 ? V3{0, 1, 0} : V3{0, -1, 0};
        *t = {0, 0, -1};
    } else {
        *s = n.y > 0 ? V3{-1, 0, 0} : V3{1, 0, 0};
        *t = {0, 0, -1};
    }
    *s = *s * (1 / scale);
    *t = *t * (1 / scale);
}

int TexSystemIndex(Compiler* c, V3 s, V3 t, bool liquid) {
    for (size_t i = 0; i < c->texSystems.size(); i++) {
        const TexSys& o = c->texSystems[i];
        if (o.liquid == liquid && Len(o.s - s) < 1e-9 && Len(o.t - t) < 1e-9) return (int)i;
    }
    c->texSystems.push_back({s, t, liquid});
    return (int)c->texSystems.size() - 1;
}

// The plane of a face, shared by every face on it; a face facing the other way is reversed.
void AssignPlane(Compiler* c, Face* f) {
    double d = Dot(f->n, f->v[0]);
    for (size_t i = 0; i < c->planes.size(); i++) {
        const Compiler::PlaneRec& p = c->planes[i];
        if (Len(p.n - f->n) < 1e-6 && std::fabs(p.d - d) < kOnEps) {
            f->plane = (int)i;
            f->reversed = false;
            return;
        }
        if (Len(p.n + f->n) < 1e-6 && std::fabs(p.d + d) < kOnEps) {
            f->plane = (int)i;
            f->reversed = true;
            return;
        }
    }
    c->planes.push_back({f->n, d});
    f->plane = (int)c->planes.size() - 1;
    f->reversed = false;
}

// Cuts faces on the texel grid so that no light map grows past kSubdivide texels a side.
void Subdivide(Compiler* c) {
    std::vector<Face> out;
    for (const Face& f : c->map.faces) {
        const Surf& surf = c->map.surfs[f.surf];
        V3 axes[2];
        FaceAxes(f.n, surf.scale, &axes[0], &axes[1]);
        std::vector<Face> work = {f};
        for (int k = 0; k < 2; k++) {
            V3 ax = axes[k];
            double len = Len(ax);
            std::vector<Face> next;
            for (const Face& piece : work) {
                double lo = 1e30, hi = -1e30;
                for (const V3& p : piece.v) lo = std::min(lo, Dot(p, ax)), hi = std::max(hi, Dot(p, ax));
                std::vector<V3> rest = piece.v;
                for (double cut = (std::floor(lo / kSubdivide) + 1) * kSubdivide; cut < hi - 0.5; cut += kSubdivide) {
                    std::vector<V3> front, back;
                    SplitPoly(rest, ax * (1 / len), cut / len, &front, &back);
                    if (!back.empty()) {
                        Face nf = piece;
                        nf.v = back;
                        next.push_back(nf);
                    }
                    rest = front;
                    if (rest.empty()) break;
                }
                if (!rest.empty()) {
                    Face nf = piece;
                    nf.v = rest;
                    next.push_back(nf);
                }
            }
            work = next;
        }
        for (Face& piece : work)
            if (PolyArea(piece.v, piece.n) > 0.01) out.push_back(piece);
    }
    c->map.faces = out;
}

// ---------------------------------------------------------------- the BSP

struct Node {
    int plane = -1;
    std::vector<int> front, back;   // faces on the plane facing with it / against it
    int frontChild = -1, backChild = -1;
};

struct Bsp {
    std::vector<Node> nodes;   // built in pre-order: node 0 is the root
};

int BuildNode(Compiler* c, Bsp* bsp, std::vector<int> set) {
    std::vector<Face>& faces = c->map.faces;
    // The splitter: the plane of the set's faces that splits fewest and balances best.
    std::vector<int> candidates;
    for (int fi : set)
        if (std::find(candidates.begin(), candidates.end(), faces[fi].plane) == candidates.end())
            candidates.push_back(faces[fi].plane);
    int best = -1;
    long bestScore = 0;
    const size_t maxCandidates = 96;
    size_t stride = candidates.size() > maxCandidates ? candidates.size() / maxCandidates : 1;
    for (size_t ci = 0; ci < candidates.size(); ci += stride) {
        const Compiler::PlaneRec& pl = c->planes[candidates[ci]];
        long front = 0, back = 0, split = 0;
        for (int fi : set) {
            int k = Classify(faces[fi].v, pl.n, pl.d);
            if (k == 1) front++;
            else if (k == 2) back++;
            else if (k == 3) split++;
        }
        long score = split * 12 + std::labs(front - back);
        if (best < 0 || score < bestScore) best = candidates[ci], bestScore = score;
    }
    int index = (int)bsp->nodes.size();
    bsp->nodes.push_back(Node());
    bsp->nodes[index].plane = best;
    const Compiler::PlaneRec pl = c->planes[best];
    std::vector<int> frontSet, backSet;
    for (int fi : set) {
        int k = faces[fi].plane == best ? 0 : Classify(faces[fi].v, pl.n, pl.d);
        if (k == 0 && faces[fi].plane != best) {
            // On the plane within the tolerance but of another record: it takes this one.
            faces[fi].plane = best;
            faces[fi].reversed = Dot(faces[fi].n, pl.n) < 0;
        }
        if (k == 0) (faces[fi].reversed ? bsp->nodes[index].back : bsp->nodes[index].front).push_back(fi);
        else if (k == 1) frontSet.push_back(fi);
        else if (k == 2) backSet.push_back(fi);
        else {
            std::vector<V3> f, b;
            SplitPoly(faces[fi].v, pl.n, pl.d, &f, &b);
            Face ff = faces[fi], bf = faces[fi];
            ff.v = f;
            bf.v = b;
            faces[fi].dead = true;
            if (f.size() >= 3 && PolyArea(f, ff.n) > 0.01) {
                faces.push_back(ff);
                frontSet.push_back((int)faces.size() - 1);
            }
            if (b.size() >= 3 && PolyArea(b, bf.n) > 0.01) {
                faces.push_back(bf);
                backSet.push_back((int)faces.size() - 1);
            }
        }
    }
    if (!frontSet.empty()) {
        int child = BuildNode(c, bsp, frontSet);
        bsp->nodes[index].frontChild = child;
    }
    if (!backSet.empty()) {
        int child = BuildNode(c, bsp, backSet);
        bsp->nodes[index].backChild = child;
    }
    return index;
}

// ---------------------------------------------------------------- welding and T-junctions

struct Welder {
    std::vector<V3> verts;
    std::map<std::tuple<long, long, long>, std::vector<int>> cells;

    static std::tuple<long, long, long> Cell(V3 p) {
        return {(long)std::floor(p.x / 0.5), (long)std::floor(p.y / 0.5), (long)std::floor(p.z / 0.5)};
    }
    int Add(V3 p) {
        auto [cx, cy, cz] = Cell(p);
        for (long dx = -1; dx <= 1; dx++)
            for (long dy = -1; dy <= 1; dy++)
                for (long dz = -1; dz <= 1; dz++) {
                    auto it = cells.find({cx + dx, cy + dy, cz + dz});
                    if (it == cells.end()) continue;
                    for (int i : it->second)
                        if (Len(verts[i] - p) < kWeldEps) return i;
                }
        verts.push_back(p);
        cells[{cx, cy, cz}].push_back((int)verts.size() - 1);
        return (int)verts.size() - 1;
    }
};

// A face ready to be written: indices into the welded vertices.
struct OutFace {
    int src;                 // index into map.faces
    std::vector<int> vi;     // counter-clockwise from the front
};

// The loader's hull test on the written floats: true when no vertex would be dropped.
bool HullKeepsAll(const std::vector<V3>& verts, const std::vector<int>& vi, V3 n) {
    size_t count = vi.size();
    for (size_t k = 0; k < count; k++) {
        auto fl = [&](size_t i) {
            const V3& p = verts[vi[i % count]];
            return V3{(double)(float)p.x, (double)(float)p.y, (double)(float)p.z};
        };
        V3 a = fl(k + count - 1) - fl(k), b = fl(k + 1) - fl(k);
        if (Dot(Cross(b, a), n) < -0.01) return false;
    }
    return true;
}

// Inserts into every edge the vertices of the same group that lie on it.
void FixTJunctions(const Welder& w, std::vector<OutFace>* faces, const std::vector<Face>& src) {
    // Vertex buckets by 64-unit cells, per group.
    std::map<std::tuple<int, long, long, long>, std::vector<int>> buckets;
    std::vector<std::set<int>> groupsOfVert(w.verts.size());
    for (const OutFace& f : *faces)
        for (int v : f.vi) groupsOfVert[v].insert(src[f.src].group);
    for (size_t v = 0; v < w.verts.size(); v++)
        for (int g : groupsOfVert[v]) {
            const V3& p = w.verts[v];
            buckets[{g, (long)std::floor(p.x / 64), (long)std::floor(p.y / 64), (long)std::floor(p.z / 64)}].push_back((int)v);
        }
    for (OutFace& f : *faces) {
        int g = src[f.src].group;
        std::vector<int> out;
        for (size_t e = 0; e < f.vi.size(); e++) {
            int ia = f.vi[e], ib = f.vi[(e + 1) % f.vi.size()];
            V3 a = w.verts[ia], b = w.verts[ib];
            V3 ab = b - a;
            double len2 = Dot(ab, ab);
            out.push_back(ia);
            if (len2 < 1e-8) continue;
            std::vector<std::pair<double, int>> on;
            long x0 = (long)std::floor((std::min(a.x, b.x) - 0.1) / 64), x1 = (long)std::floor((std::max(a.x, b.x) + 0.1) / 64);
            long y0 = (long)std::floor((std::min(a.y, b.y) - 0.1) / 64), y1 = (long)std::floor((std::max(a.y, b.y) + 0.1) / 64);
            long z0 = (long)std::floor((std::min(a.z, b.z) - 0.1) / 64), z1 = (long)std::floor((std::max(a.z, b.z) + 0.1) / 64);
            for (long x = x0; x <= x1; x++)
                for (long y = y0; y <= y1; y++)
                    for (long z = z0; z <= z1; z++) {
                        auto it = buckets.find({g, x, y, z});
                        if (it == buckets.end()) continue;
                        for (int v : it->second) {
                            if (v == ia || v == ib) continue;
                            V3 p = w.verts[v];
                            double t = Dot(p - a, ab) / len2;
                            if (t <= 1e-6 || t >= 1 - 1e-6) continue;
                            V3 closest = a + ab * t;
                            if (Len(p - closest) < 0.02) on.push_back({t, v});
                        }
                    }
            std::sort(on.begin(), on.end());
            for (const auto& [t, v] : on)
                if (std::find(out.begin(), out.end(), v) == out.end()) {
                    // Keep the face convex as the loader sees it; a vertex that would bend it stays out.
                    std::vector<int> trial = out;
                    trial.push_back(v);
                    std::vector<int> closed = trial;
                    for (size_t r = e + 1; r < f.vi.size(); r++) closed.push_back(f.vi[r]);
                    if (HullKeepsAll(w.verts, closed, src[f.src].n)) out = trial;
                }
        }
        f.vi = out;
    }
}

// ---------------------------------------------------------------- light

struct LightMap {
    int w = 0, h = 0;
    V3 origin;             // texOrigin: the world point of sample (0, 0)
    double surfS = 0, surfT = 0;
    std::vector<u8> stat;  // static samples, w x h
    std::vector<std::vector<u8>> dim;   // per dimmer, empty when the dimmer does not reach the face
    std::vector<u8> vertStat;           // per vertex (counter-clockwise order)
    std::vector<std::vector<u8>> vertDim;
};

struct Occluder {
    int face;
    V3 lo, hi;
};

struct Lighter {
    const Compiler* c;
    const Welder* w;
    const std::vector<OutFace>* faces;
    std::vector<std::vector<Occluder>> perLight;   // world faces that can shadow each light

    bool Blocked(int light, V3 from, V3 to) const {
        V3 dir = to - from;
        V3 lo{std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)};
        V3 hi{std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)};
        for (const Occluder& o : perLight[light]) {
            if (o.hi.x < lo.x || o.lo.x > hi.x || o.hi.y < lo.y || o.lo.y > hi.y || o.hi.z < lo.z || o.lo.z > hi.z)
                continue;
            const OutFace& of = (*faces)[o.face];
            const Face& f = c->map.faces[of.src];
            const V3& p0 = w->verts[of.vi[0]];
            double da = Dot(f.n, from - p0), db = Dot(f.n, to - p0);
            if ((da > 0) == (db > 0) || std::fabs(da - db) < 1e-9) continue;
            double t = da / (da - db);
            if (t < 1e-4 || t > 1 - 1e-4) continue;
            V3 hit = from + dir * t;
            bool inside = true;
            for (size_t i = 0; i < of.vi.size() && inside; i++) {
                V3 a = w->verts[of.vi[i]], b = w->verts[of.vi[(i + 1) % of.vi.size()]];
                if (Dot(Cross(b - a, hit - a), f.n) < -1e-6) inside = false;
            }
            if (inside) return true;
        }
        return false;
    }

    // Light reaching a point of a face from every light of one dimmer (-1: the static lights).
    double At(V3 p, V3 n, int dimmer) const {
        double sum = 0;
        for (size_t li = 0; li < c->map.lights.size(); li++) {
            const Light& l = c->map.lights[li];
            if (l.dimmer != dimmer) continue;
            V3 to = l.pos - p;
            double dist = Len(to);
            if (dist >= l.radius) continue;
            double cosine = dist > 1e-6 ? Dot(n, to) / dist : 1;
            if (cosine <= 0) continue;
            if (Blocked((int)li, p + n * 0.5, l.pos)) continue;
            sum += l.intensity * (1 - dist / l.radius) * (0.3 + 0.7 * cosine);
        }
        return sum;
    }
};

u8 Clamp255(double v) { return (u8)std::lround(std::fmin(255, std::fmax(0, v))); }

// The point of a plane at texture coordinates (S, T): the solution of s . p = S, t . p = T, n . p = d.
V3 PlanePoint(V3 s, V3 t, V3 n, double d, double S, double T) {
    double det = Dot(s, Cross(t, n));
    V3 r = (Cross(t, n) * S + Cross(n, s) * T + Cross(s, t) * d) * (1 / det);
    return r;
}

// (S, T) pulled into the polygon given in texture coordinates, one texel in from its edge.
void PullInside(const std::vector<std::pair<double, double>>& poly, double* S, double* T) {
    double area = 0;
    for (size_t i = 0; i < poly.size(); i++) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        area += a.first * b.second - b.first * a.second;
    }
    double sign = area >= 0 ? 1 : -1;
    bool inside = true;
    for (size_t i = 0; i < poly.size() && inside; i++) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        double cr = (b.first - a.first) * (*T - a.second) - (b.second - a.second) * (*S - a.first);
        if (cr * sign < 0) inside = false;
    }
    if (inside) return;
    double bestD = 1e30, bs = *S, bt = *T;
    for (size_t i = 0; i < poly.size(); i++) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        double ex = b.first - a.first, ey = b.second - a.second;
        double l2 = ex * ex + ey * ey;
        double u = l2 > 0 ? ((*S - a.first) * ex + (*T - a.second) * ey) / l2 : 0;
        u = std::fmin(1, std::fmax(0, u));
        double px = a.first + ex * u, py = a.second + ey * u;
        double dd = (px - *S) * (px - *S) + (py - *T) * (py - *T);
        if (dd < bestD) bestD = dd, bs = px, bt = py;
    }
    double cx = 0, cy = 0;
    for (const auto& q : poly) cx += q.first, cy += q.second;
    cx /= (double)poly.size();
    cy /= (double)poly.size();
    double dx = cx - bs, dy = cy - bt, dl = std::sqrt(dx * dx + dy * dy);
    double step = dl > 1 ? 1 / dl : 1;
    *S = bs + dx * step;
    *T = bt + dy * step;
}

LightMap LightFace(const Lighter& L, int fi, bool lit) {
    const Compiler& c = *L.c;
    const OutFace& of = (*L.faces)[fi];
    const Face& f = c.map.faces[of.src];
    const Surf& surf = c.map.surfs[f.surf];
    V3 s, t;
    FaceAxes(f.n, surf.scale, &s, &t);
    double d = Dot(f.n, L.w->verts[of.vi[0]]);
    std::vector<std::pair<double, double>> st;
    double smin = 1e30, smax = -1e30, tmin = 1e30, tmax = -1e30;
    for (int v : of.vi) {
        V3 p = L.w->verts[v];
        double ps = Dot(p, s), pt = Dot(p, t);
        st.push_back({ps, pt});
        smin = std::min(smin, ps), smax = std::max(smax, ps), tmin = std::min(tmin, pt), tmax = std::max(tmax, pt);
    }
    LightMap lm;
    double s0 = std::floor(smin / 16 + 1e-4) * 16, t0 = std::floor(tmin / 16 + 1e-4) * 16;
    double s1 = std::ceil(smax / 16 - 1e-4) * 16, t1 = std::ceil(tmax / 16 - 1e-4) * 16;
    lm.origin = PlanePoint(s, t, f.n, d, s0, t0);
    int tw = 64, th = 64;
    {
        std::string lower = surf.tex;
        for (char& ch : lower) ch = (char)tolower((unsigned char)ch);
        for (size_t i = 0; i < c.texNames.size(); i++)
            if (c.texNames[i] == lower) tw = c.texInfo[i].w, th = c.texInfo[i].h;
    }
    auto wrap = [](double v, int size) {
        double r = std::fmod(v, (double)size);
        return r < 0 ? r + size : r;
    };
    lm.surfS = wrap(s0 + surf.offS, tw) / tw;
    lm.surfT = wrap(t0 + surf.offT, th) / th;
    size_t dims = c.map.dimmers.size();
    lm.dim.resize(dims);
    lm.vertDim.resize(dims);
    if (!lit) return lm;
    lm.w = (int)std::lround((s1 - s0) / 16) + 1;
    lm.h = (int)std::lround((t1 - t0) / 16) + 1;
    if (lm.w < 2) lm.w = 2;
    if (lm.h < 2) lm.h = 2;
    lm.stat.resize((size_t)(lm.w * lm.h));
    std::vector<std::vector<double>> dimRaw(dims, std::vector<double>(lm.stat.size(), 0));
    for (int r = 0; r < lm.h; r++)
        for (int col = 0; col < lm.w; col++) {
            double S = s0 + 16 * col, T = t0 + 16 * r;
            PullInside(st, &S, &T);
            V3 p = PlanePoint(s, t, f.n, d, S, T);
            lm.stat[(size_t)(r * lm.w + col)] = Clamp255(c.map.ambient + L.At(p, f.n, -1));
            for (size_t k = 0; k < dims; k++) dimRaw[k][(size_t)(r * lm.w + col)] = L.At(p, f.n, (int)k);
        }
    V3 centre = Centroid([&] {
        std::vector<V3> v;
        for (int i : of.vi) v.push_back(L.w->verts[i]);
        return v;
    }());
    for (int v : of.vi) {
        V3 p = L.w->verts[v];
        V3 toC = centre - p;
        double l = Len(toC);
        if (l > 1) p = p + toC * (1 / l);
        lm.vertStat.push_back(Clamp255(c.map.ambient + L.At(p, f.n, -1)));
        for (size_t k = 0; k < dims; k++) {
            double x = L.At(p, f.n, (int)k);
            lm.vertDim[k].push_back(Clamp255(x));
        }
    }
    for (size_t k = 0; k < dims; k++) {
        bool any = false;
        for (double x : dimRaw[k]) any |= Clamp255(x) != 0;
        if (!any) {
            lm.vertDim[k].clear();
            continue;
        }
        for (double x : dimRaw[k]) lm.dim[k].push_back(Clamp255(x));
    }
    return lm;
}

// ---------------------------------------------------------------- compile and write

struct Range {
    int ff, fc, bf, bc;   // a node's front and back face ranges
};

struct DimFace {
    int face, dimmer;
};

// Everything the compiler works out before the map is written.
struct Build {
    Bsp bsp;
    std::vector<Range> ranges;                    // per node
    std::vector<std::pair<int, int>> polyRanges;  // first face and count per polyobject
    int numWorld = 0;
    Welder welder;
    std::vector<OutFace> faces;                   // in file order
    std::vector<int> texOf, sysOf;
    std::vector<bool> liquidOf;
    std::vector<LightMap> maps;
    std::vector<DimFace> dimFaces;
    std::vector<std::pair<int, int>> dimRuns;     // first record and count per dimmer
    std::vector<std::array<double, 6>> boxes;     // per node
    std::vector<int> weights;
};

// Faces from the source, cut for light maps, on shared planes, in a BSP.
bool Prepare(Compiler* c, Build* b) {
    Map& m = c->map;
    BrushFaces(&m);
    // Texture records and systems first, in face order, so numbering follows the source.
    for (Face& f : m.faces)
        if (TextureIndex(c, m.surfs[f.surf].tex) < 0) return false;
    Subdivide(c);
    for (Face& f : m.faces) AssignPlane(c, &f);

    // The BSP over the world faces; polyobject faces stay out of it.
    std::vector<int> world;
    for (size_t i = 0; i < m.faces.size(); i++)
        if (m.faces[i].group < 0) world.push_back((int)i);
    if (world.empty()) {
        fprintf(stderr, "%s: the map has no world faces\n", m.src.c_str());
        return false;
    }
    BuildNode(c, &b->bsp, world);
    return true;
}

// Final face order: node by node (front range, back range), then each polyobject's faces. Welding
// and mending T-junctions may leave a face with more vertices than the face stage draws: it is cut in
// two across its longer side and the layout is made again.
bool LayOut(Compiler* c, Build* b) {
    Map& m = c->map;
    Bsp& bsp = b->bsp;
    std::vector<Range>& ranges = b->ranges;
    std::vector<std::pair<int, int>>& polyRanges = b->polyRanges;
    int& numWorld = b->numWorld;
    Welder& welder = b->welder;
    std::vector<OutFace>& faces = b->faces;
    ranges.assign(bsp.nodes.size(), Range{});
    polyRanges.assign(m.numPolyobjs, {0, 0});
    std::vector<int> order;
    for (int pass = 0;; pass++) {
        order.clear();
        for (size_t ni = 0; ni < bsp.nodes.size(); ni++) {
            Node& n = bsp.nodes[ni];
            ranges[ni].ff = (int)order.size();
            ranges[ni].fc = (int)n.front.size();
            for (int fi : n.front) order.push_back(fi);
            ranges[ni].bf = (int)order.size();
            ranges[ni].bc = (int)n.back.size();
            for (int fi : n.back) order.push_back(fi);
        }
        numWorld = (int)order.size();
        for (int p = 0; p < m.numPolyobjs; p++) {
            polyRanges[p].first = (int)order.size();
            for (size_t i = 0; i < m.faces.size(); i++)
                if (m.faces[i].group == p && !m.faces[i].dead) order.push_back((int)i);
            polyRanges[p].second = (int)order.size() - polyRanges[p].first;
            if (polyRanges[p].second == 0) {
                fprintf(stderr, "%s: polyobject %d has no faces\n", m.src.c_str(), p);
                return false;
            }
        }
        welder = Welder();
        faces.clear();
        for (int fi : order) {
            OutFace of{fi, {}};
            for (const V3& p : m.faces[fi].v) {
                int v = welder.Add(p);
                if (of.vi.empty() || (of.vi.back() != v && of.vi.front() != v)) of.vi.push_back(v);
            }
            faces.push_back(of);
        }
        FixTJunctions(welder, &faces, m.faces);
        bool cut = false;
        for (const OutFace& of : faces) {
            const Face& f = m.faces[of.src];
            if (of.vi.size() < 3) {
                fprintf(stderr, "%s: a face collapsed while welding near (%g %g %g)\n", m.src.c_str(), f.v[0].x, f.v[0].y, f.v[0].z);
                return false;
            }
            if (!HullKeepsAll(welder.verts, of.vi, f.n)) {
                fprintf(stderr, "%s: a face is not convex near (%g %g %g)\n", m.src.c_str(), f.v[0].x, f.v[0].y, f.v[0].z);
                return false;
            }
            if ((int)of.vi.size() <= kMaxVerts) continue;
            if (pass >= 8) {
                fprintf(stderr, "%s: a face keeps more than %d vertices near (%g %g %g)\n", m.src.c_str(), kMaxVerts,
                        f.v[0].x, f.v[0].y, f.v[0].z);
                return false;
            }
            // Cut through the middle of the longer extent, across the face.
            V3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
            for (const V3& p : f.v) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            V3 ext = hi - lo;
            int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : ext.y >= ext.z ? 1 : 2;
            V3 an{axis == 0 ? 1.0 : 0, axis == 1 ? 1.0 : 0, axis == 2 ? 1.0 : 0};
            double mid = std::floor((Comp(lo, axis) + Comp(hi, axis)) / 2);
            std::vector<V3> front, back;
            SplitPoly(f.v, an, mid, &front, &back);
            if (front.empty() || back.empty()) {
                fprintf(stderr, "%s: a face of more than %d vertices cannot be cut near (%g %g %g)\n", m.src.c_str(),
                        kMaxVerts, f.v[0].x, f.v[0].y, f.v[0].z);
                return false;
            }
            int src = of.src;
            Face a = f, b2 = f;
            a.v = front;
            b2.v = back;
            m.faces[src].dead = true;
            m.faces.push_back(a);
            m.faces.push_back(b2);
            int ia = (int)m.faces.size() - 2, ib = ia + 1;
            for (Node& n : bsp.nodes)
                for (std::vector<int>* list : {&n.front, &n.back}) {
                    auto it = std::find(list->begin(), list->end(), src);
                    if (it == list->end()) continue;
                    *it = ia;
                    list->insert(it + 1, ib);
                }
            cut = true;
        }
        if (!cut) break;
    }

    return true;
}

// Texture systems, light maps, dimmer records, node boxes and weights.
bool Describe(Compiler* c, Build* b) {
    Map& m = c->map;
    Bsp& bsp = b->bsp;
    const std::vector<Range>& ranges = b->ranges;
    const int numWorld = b->numWorld;
    Welder& welder = b->welder;
    std::vector<OutFace>& faces = b->faces;
    // Texture systems and liquid marks per written face.
    std::vector<int>& texOf = b->texOf;
    std::vector<int>& sysOf = b->sysOf;
    std::vector<bool>& liquidOf = b->liquidOf;
    texOf.assign(faces.size(), 0);
    sysOf.assign(faces.size(), 0);
    liquidOf.assign(faces.size(), false);
    for (size_t i = 0; i < faces.size(); i++) {
        const Face& f = m.faces[faces[i].src];
        texOf[i] = TextureIndex(c, m.surfs[f.surf].tex);
        liquidOf[i] = f.pool || c->texInfo[texOf[i]].liquid;
        V3 s, t;
        FaceAxes(f.n, m.surfs[f.surf].scale, &s, &t);
        sysOf[i] = TexSystemIndex(c, s, t, liquidOf[i]);
    }

    // Light.
    Lighter lighter{c, &welder, &faces, {}};
    lighter.perLight.resize(m.lights.size());
    for (size_t li = 0; li < m.lights.size(); li++) {
        const Light& l = m.lights[li];
        for (int i = 0; i < numWorld; i++) {
            const Face& f = m.faces[faces[i].src];
            u32 fl = m.surfs[f.surf].flags;
            if (liquidOf[i] || (fl & (FF_TRANSLUCENT | FF_BLEND150 | FF_BLEND100 | FF_HIDDEN))) continue;
            Occluder o{i, {1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
            for (int v : faces[i].vi) {
                V3 p = welder.verts[v];
                o.lo = {std::min(o.lo.x, p.x), std::min(o.lo.y, p.y), std::min(o.lo.z, p.z)};
                o.hi = {std::max(o.hi.x, p.x), std::max(o.hi.y, p.y), std::max(o.hi.z, p.z)};
            }
            if (o.hi.x < l.pos.x - l.radius || o.lo.x > l.pos.x + l.radius || o.hi.y < l.pos.y - l.radius ||
                o.lo.y > l.pos.y + l.radius || o.hi.z < l.pos.z - l.radius || o.lo.z > l.pos.z + l.radius)
                continue;
            lighter.perLight[li].push_back(o);
        }
    }
    std::vector<LightMap>& maps = b->maps;
    maps.assign(faces.size(), LightMap());
    for (size_t i = 0; i < faces.size(); i++) {
        const Face& f = m.faces[faces[i].src];
        bool lit = !liquidOf[i] && !(m.surfs[f.surf].flags & FF_HIDDEN);
        maps[i] = LightFace(lighter, (int)i, lit);
        if (maps[i].w * maps[i].h > 20000) {
            fprintf(stderr, "%s: a light map grew past 20000 samples\n", m.src.c_str());
            return false;
        }
    }

    // Limits of the file's 16-bit fields.
    if (welder.verts.size() > 32767 || c->planes.size() > 32767 || faces.size() > 32767 || bsp.nodes.size() > 32767 ||
        c->texSystems.size() > 32767 || c->texNames.size() > 32767) {
        fprintf(stderr, "%s: the map is too large for the format's 16-bit indices\n", m.src.c_str());
        return false;
    }

    // Dimmer-face records, dimmer by dimmer.
    std::vector<DimFace>& dimFaces = b->dimFaces;
    std::vector<std::pair<int, int>>& dimRuns = b->dimRuns;
    for (size_t k = 0; k < m.dimmers.size(); k++) {
        int first = (int)dimFaces.size();
        for (size_t i = 0; i < faces.size(); i++)
            if (!maps[i].dim[k].empty()) dimFaces.push_back({(int)i, (int)k});
        dimRuns.push_back({first, (int)dimFaces.size() - first});
    }

    // Node boxes and weights from their subtrees.
    std::vector<std::array<double, 6>>& boxes = b->boxes;
    std::vector<int>& weights = b->weights;
    boxes.assign(bsp.nodes.size(), {});
    weights.assign(bsp.nodes.size(), 0);
    for (int ni = (int)bsp.nodes.size() - 1; ni >= 0; ni--) {
        std::array<double, 6> box = {1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
        int count = ranges[ni].fc + ranges[ni].bc;
        for (int i = ranges[ni].ff; i < ranges[ni].ff + count; i++)
            for (int v : faces[i].vi) {
                const V3& p = welder.verts[v];
                for (int a = 0; a < 3; a++) box[a] = std::min(box[a], Comp(p, a)), box[a + 3] = std::max(box[a + 3], Comp(p, a));
            }
        for (int child : {bsp.nodes[ni].frontChild, bsp.nodes[ni].backChild}) {
            if (child < 0) continue;
            for (int a = 0; a < 3; a++) box[a] = std::min(box[a], boxes[child][a]), box[a + 3] = std::max(box[a + 3], boxes[child][a + 3]);
            count += weights[child];
        }
        boxes[ni] = box;
        weights[ni] = std::min(count, 32767);
    }

    return true;
}

// The map file: header, sections, then the light maps.
std::vector<u8> Write(const Compiler* c, const Build* b) {
    const Map& m = c->map;
    const Bsp& bsp = b->bsp;
    const std::vector<Range>& ranges = b->ranges;
    const Welder& welder = b->welder;
    const std::vector<OutFace>& faces = b->faces;
    const std::vector<LightMap>& maps = b->maps;
    const std::vector<DimFace>& dimFaces = b->dimFaces;
    ByteWriter w;
    BW_Zeros(&w, 104);
    auto section = [&](int slot, u32 count) {
        BW_PatchU32(&w, (u32)slot, count);
        BW_PatchU32(&w, (u32)slot + 4, BW_Pos(&w));
    };
    memcpy(w.data.data(), "MBM ", 4);
    w.data[4] = 10;

    section(12, (u32)c->texNames.size());
    for (const std::string& t : c->texNames) BW_Field(&w, t.c_str(), 32);

    u32 numPairs = 0;
    for (const Actor& a : m.actors) numPairs += (u32)a.keys.size();
    section(20, numPairs);
    for (const Actor& a : m.actors)
        for (const auto& [k, v] : a.keys) {
            BW_Field(&w, k.c_str(), 32);
            BW_Field(&w, v.c_str(), 32);
        }

    section(28, (u32)welder.verts.size());
    for (const V3& p : welder.verts) {
        BW_F32(&w, (f32)p.x);
        BW_F32(&w, (f32)p.y);
        BW_F32(&w, (f32)p.z);
    }

    section(36, (u32)c->planes.size());
    for (const Compiler::PlaneRec& p : c->planes) {
        BW_F32(&w, (f32)p.n.x);
        BW_F32(&w, (f32)p.n.y);
        BW_F32(&w, (f32)p.n.z);
        BW_F32(&w, (f32)p.d);
    }

    // Faces; light-map offsets are patched once the maps are laid out after every section.
    BW_PatchU32(&w, 44, (u32)faces.size());
    BW_PatchU32(&w, 52, BW_Pos(&w));
    std::vector<u32> lightAt(faces.size(), 0);
    for (size_t i = 0; i < faces.size(); i++) {
        const OutFace& of = faces[i];
        const Face& f = m.faces[of.src];
        const LightMap& lm = maps[i];
        size_t n = of.vi.size();
        u32 flags = m.surfs[f.surf].flags | (f.reversed ? (u32)FF_REVERSED : 0u);
        BW_U16(&w, (u32)f.plane);
        BW_U32(&w, flags);
        BW_U16(&w, (u32)b->sysOf[i]);
        BW_U16(&w, (u32)n);
        for (size_t j = 0; j < n; j++) BW_U16(&w, (u32)of.vi[n - 1 - j]);
        for (size_t j = 0; j < n; j++) {
            u8 v = lm.vertStat.empty() ? 0 : lm.vertStat[n - 1 - j];
            BW_U8(&w, v);
            BW_U8(&w, v);
            BW_U8(&w, v);
        }
        int dimCount = 0;
        for (size_t k = 0; k < m.dimmers.size(); k++) dimCount += lm.dim[k].empty() ? 0 : 1;
        BW_U16(&w, (u32)(-dimCount));
        for (size_t k = 0; k < m.dimmers.size(); k++) {
            if (lm.dim[k].empty()) continue;
            for (size_t j = 0; j < n; j++) {
                u8 v = lm.vertDim[k][n - 1 - j];
                BW_U8(&w, v);
                BW_U8(&w, v);
                BW_U8(&w, v);
            }
        }
        BW_U16(&w, (u32)b->texOf[i]);
        BW_U16(&w, (u32)lm.w);
        BW_U16(&w, (u32)lm.h);
        BW_F32(&w, (f32)lm.surfS);
        BW_F32(&w, (f32)lm.surfT);
        BW_F32(&w, (f32)lm.origin.x);
        BW_F32(&w, (f32)lm.origin.y);
        BW_F32(&w, (f32)lm.origin.z);
        lightAt[i] = BW_Pos(&w);
        BW_U32(&w, 0);
    }

    section(56, (u32)c->texSystems.size());
    for (const TexSys& t : c->texSystems) {
        for (V3 a : {t.s, t.t}) {
            BW_F32(&w, (f32)a.x);
            BW_F32(&w, (f32)a.y);
            BW_F32(&w, (f32)a.z);
        }
    }

    section(64, (u32)bsp.nodes.size());
    for (size_t ni = 0; ni < bsp.nodes.size(); ni++) {
        const Node& n = bsp.nodes[ni];
        BW_U16(&w, (u32)n.frontChild);
        BW_U16(&w, (u32)n.backChild);
        BW_U16(&w, (u32)n.plane);
        BW_U16(&w, (u32)b->weights[ni]);
        BW_Zeros(&w, 8);
        BW_U16(&w, (u32)ranges[ni].ff);
        BW_U16(&w, (u32)ranges[ni].fc);
        BW_U16(&w, (u32)ranges[ni].bf);
        BW_U16(&w, (u32)ranges[ni].bc);
        for (int a = 0; a < 3; a++) BW_U16(&w, (u32)(i32)std::max(-32768.0, std::floor(b->boxes[ni][a])));
        for (int a = 0; a < 3; a++) BW_U16(&w, (u32)(i32)std::min(32767.0, std::ceil(b->boxes[ni][a + 3])));
        BW_Zeros(&w, 8);
    }

    section(72, (u32)m.actors.size());
    u32 pair = 0;
    for (const Actor& a : m.actors) {
        BW_I32(&w, a.polyobj);
        BW_F32(&w, (f32)a.origin.x);
        BW_F32(&w, (f32)a.origin.y);
        BW_F32(&w, (f32)a.origin.z);
        BW_I32(&w, (i32)a.keys.size());
        for (size_t k = 0; k < a.keys.size(); k++) BW_I32(&w, (i32)pair++);
    }

    section(80, (u32)m.numPolyobjs);
    for (const auto& [first, count] : b->polyRanges) {
        BW_U16(&w, (u32)first);
        BW_U16(&w, (u32)count);
    }

    section(88, (u32)m.dimmers.size());
    for (size_t k = 0; k < m.dimmers.size(); k++) {
        BW_U16(&w, (u32)b->dimRuns[k].first);
        BW_U16(&w, (u32)b->dimRuns[k].second);
        BW_Field(&w, m.dimmers[k].c_str(), 32);
    }

    section(96, (u32)dimFaces.size());
    std::vector<u32> dimAt(dimFaces.size());
    for (size_t i = 0; i < dimFaces.size(); i++) {
        BW_U16(&w, (u32)dimFaces[i].face);
        BW_U16(&w, (u32)dimFaces[i].dimmer);
        dimAt[i] = BW_Pos(&w);
        BW_U32(&w, 0);
    }

    // Light maps last.
    for (size_t i = 0; i < faces.size(); i++) {
        if (maps[i].stat.empty()) continue;
        BW_PatchU32(&w, lightAt[i], BW_Pos(&w));
        BW_Bytes(&w, maps[i].stat.data(), maps[i].stat.size());
    }
    for (size_t i = 0; i < dimFaces.size(); i++) {
        BW_PatchU32(&w, dimAt[i], BW_Pos(&w));
        const std::vector<u8>& d = maps[dimFaces[i].face].dim[dimFaces[i].dimmer];
        BW_Bytes(&w, d.data(), d.size());
    }
    printf("mapc: %s: %zu vertices, %zu faces (%d world), %zu nodes, %zu world actors, %d polyobjects, %zu dimmers, %zu bytes\n",
           m.src.c_str(), welder.verts.size(), faces.size(), b->numWorld, bsp.nodes.size(), m.actors.size(), m.numPolyobjs,
           m.dimmers.size(), w.data.size());
    return w.data;
}

bool Compile(Compiler* c, std::vector<u8>* out) {
    Build b;
    if (!Prepare(c, &b) || !LayOut(c, &b) || !Describe(c, &b)) return false;
    *out = Write(c, &b);
    return true;
}

}  // namespace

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
