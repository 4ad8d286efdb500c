// The map compiler's shared records: vectors, the source records, the token reader, the compiler's
// stages and what each hands the next. One namespace, one stage a file.
#pragma once
#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include "tools/tool_text.h"
#include <string>
#include <vector>

namespace mapc {


// ---------------------------------------------------------------- vectors

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Len(V3 a) { return std::sqrt(Dot(a, a)); }
inline V3 Norm(V3 a) {
    double l = Len(a);
    return l > 0 ? a * (1 / l) : a;
}
inline double Comp(V3 a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }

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

struct Rect {
    double a0, b0, a1, b1;
};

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

// ---------------------------------------------------------------- the BSP

struct Node {
    int plane = -1;
    std::vector<int> front, back;   // faces on the plane facing with it / against it
    int frontChild = -1, backChild = -1;
};

struct Bsp {
    std::vector<Node> nodes;   // built in pre-order: node 0 is the root
};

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

inline u8 Clamp255(double v) { return (u8)std::lround(std::fmin(255, std::fmax(0, v))); }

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

// The stages' routines, in the order the compiler runs them.
bool Tokenize(const std::string& path, Parser* p);
int AddSurf(Map* m, const Surf& s);
Surf ParseSurf(Parser* p);
void Orient(std::vector<V3>* v, V3 n);
void SplitPoly(const std::vector<V3>& in, V3 n, double d, std::vector<V3>* front, std::vector<V3>* back);
int Classify(const std::vector<V3>& v, V3 n, double d);
double PolyArea(const std::vector<V3>& v, V3 n);
V3 Centroid(const std::vector<V3>& v);
std::vector<std::vector<V3>> BrushPolys(const Brush& b);
bool InsideRoom(const Box& r, V3 p);
void AddFace(Map* m, std::vector<V3> v, V3 n, int surf, int group, bool pool = false);
std::vector<Rect> RectMinus(const Rect& r, const std::vector<Rect>& holes);
bool ParseRoom(Parser* p, Map* m);
bool ParseBrushItems(Parser* p, std::vector<PlaneDef>* planes, const std::vector<int>& roles);
PlaneDef PlaneAt(V3 n, V3 point);
bool ParseBrush(Parser* p, Map* m, const std::string& kind, int polyobj);
bool ParseKeys(Parser* p, Actor* a, Map* m, bool polyobj);
bool Parse(Parser* p, Map* m);
std::vector<std::vector<V3>> OutsideBrush(const std::vector<V3>& poly, V3 n, const Brush& b, bool sameInside);
std::vector<std::vector<V3>> ClipByBrushes(const Map& m, std::vector<V3> poly, V3 n, int self);
void BrushFaces(Map* m);
bool LoadLiquids(const std::string& path, Compiler* c);
int TextureIndex(Compiler* c, const std::string& name);
void FaceAxes(V3 n, double scale, V3* s, V3* t);
int TexSystemIndex(Compiler* c, V3 s, V3 t, bool liquid);
void AssignPlane(Compiler* c, Face* f);
void Subdivide(Compiler* c);
int BuildNode(Compiler* c, Bsp* bsp, std::vector<int> set);
bool HullKeepsAll(const std::vector<V3>& verts, const std::vector<int>& vi, V3 n);
void FixTJunctions(const Welder& w, std::vector<OutFace>* faces, const std::vector<Face>& src);
V3 PlanePoint(V3 s, V3 t, V3 n, double d, double S, double T);
void PullInside(const std::vector<std::pair<double, double>>& poly, double* S, double* T);
LightMap LightFace(const Lighter& L, int fi, bool lit);
bool Prepare(Compiler* c, Build* b);
bool LayOut(Compiler* c, Build* b);
bool Describe(Compiler* c, Build* b);
std::vector<u8> Write(const Compiler* c, const Build* b);
bool Compile(Compiler* c, std::vector<u8>* out);

}  // namespace mapc
