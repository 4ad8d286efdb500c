// Reading a level source: the tokens, the surfaces, rooms with their openings, brushes and
// actors, and the polygon routines they share with the later stages.
#include "tools/mapc/mapc.h"

namespace mapc {

// Turns a level source into a Map in two steps: the text becomes a flat list of tokens, then Parse
// reads statements from it and hands rooms, brushes and actors to their own routines. Rooms and
// pools become faces at once, while brushes are stored as planes and get polygons through
// BrushPolys. The routines share the Parser's read position and its ok flag. Some of them record
// an error and carry on with zero values, so a caller must test ok before it uses what was read.
// The polygon helpers share the tolerance kOnEps.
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
                    // The word collected so far goes out before the brace, which keeps the source
                    // order: "a{b}" gives a, {, b and }.
                    if (!cur.empty()) p->toks.push_back({cur, l.number});
                    cur.clear();
                    p->toks.push_back({std::string(1, w[i]), l.number});
                } else {
                    cur += w[i];
                }
            }
            // A word that ended in a brace leaves cur empty and adds nothing more. A word that was
            // empty from the start is kept as an empty token, so the words after it do not move up
            // into its place.
            if (!cur.empty() || w.empty()) p->toks.push_back({cur, l.number});
        }
    return true;
}

// Returns the index of an equal surface, or appends s. Entries are added at the end and not moved,
// so an index stays valid while more surfaces arrive. The doubles are compared exactly, which
// suits values read from text without arithmetic.
int AddSurf(Map* m, const Surf& s) {
    for (size_t i = 0; i < m->surfs.size(); i++) {
        const Surf& o = m->surfs[i];
        if (o.tex == s.tex && o.offS == s.offS && o.offT == s.offT && o.scale == s.scale && o.flags == s.flags)
            return (int)i;
    }
    m->surfs.push_back(s);
    return (int)m->surfs.size() - 1;
}

// Reads a texture name and then modifiers in any order, up to the first word that is not one. That
// word is left unread for the caller. Errors do not end the loop, but each modifier consumes a
// token and Peek gives an empty string at the end, so it does finish. The returned surface counts
// only while ok holds.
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
            // Written as a negated range so that a NaN, which fails both comparisons, is refused
            // as well.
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
    // The cross products add up to twice the area vector, which points along the axis the vertices
    // turn about. For a closed polygon the sum does not depend on where the origin lies. An area
    // of zero leaves the order alone.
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
        // A vertex within kOnEps of the plane goes to both parts, so the two halves share it and
        // no sliver is cut beside it. A polygon lying in the plane therefore comes out whole on
        // both sides.
        if (da >= -kOnEps) front->push_back(a);
        if (da <= kOnEps) back->push_back(a);
        // Cuts an edge whose ends are clearly on opposite sides. With da = 3 and db = -1 the cut
        // lies 3/4 of the way from a to b. Both parts receive the same mid point, so they meet
        // exactly.
        if ((da > kOnEps && db < -kOnEps) || (da < -kOnEps && db > kOnEps)) {
            V3 mid = a + (b - a) * (da / (da - db));
            front->push_back(mid);
            back->push_back(mid);
        }
    }
    // A part that touches the plane at just a corner or an edge has one or two vertices and is no
    // polygon.
    if (front->size() < 3) front->clear();
    if (back->size() < 3) back->clear();
}

// Classifies a polygon against a plane: 0 on it, 1 in front, 2 behind, 3 across.
int Classify(const std::vector<V3>& v, V3 n, double d) {
    // Uses the same tolerance as SplitPoly, so a polygon classed as across has a vertex clearly on
    // each side and one classed as in front or behind needs no cut.
    bool anyFront = false, anyBack = false;
    for (const V3& p : v) {
        double dist = Dot(n, p) - d;
        if (dist > kOnEps) anyFront = true;
        if (dist < -kOnEps) anyBack = true;
    }
    return anyFront && anyBack ? 3 : anyFront ? 1 : anyBack ? 2 : 0;
}

// The area is signed: positive when the vertices run counter-clockwise about n, negative when
// clockwise. n must have unit length for the size to be right.
double PolyArea(const std::vector<V3>& v, V3 n) {
    V3 sum;
    for (size_t i = 0; i < v.size(); i++) sum = sum + Cross(v[i], v[(i + 1) % v.size()]);
    return 0.5 * Dot(sum, n);
}

// The plain mean of the vertices, not weighted by area; for a convex polygon it still lies within
// it. The polygon needs at least one vertex, since the sum is divided by their number.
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
        // The helper axis must not be parallel to n, or the cross product would vanish: z serves
        // for steep faces, x for those that are nearly level.
        V3 up = std::fabs(n.z) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
        V3 u = Norm(Cross(up, n)), w = Cross(n, u);
        V3 o = n * b.planes[i].d;
        // Each plane starts as a square reaching 65536 units each way from the plane's point
        // nearest the origin. The brush has to fit within it, as clipping can only make the
        // polygon smaller.
        const double big = 65536;
        std::vector<V3> poly = {o + (u * -big) + (w * -big), o + (u * big) + (w * -big), o + (u * big) + (w * big),
                                o + (u * -big) + (w * big)};
        Orient(&poly, n);
        for (size_t j = 0; j < b.planes.size() && !poly.empty(); j++) {
            if (j == i) continue;
            std::vector<V3> f, k;
            SplitPoly(poly, b.planes[j].n, b.planes[j].d, &f, &k);
            // Normals point outward, so the brush is behind all its planes and the back part is
            // kept.
            poly = k;
        }
        // A plane that contributes no face still gets an empty polygon, so out[i] belongs to
        // planes[i].
        out.push_back(poly);
    }
    return out;
}

// The comparisons are strict: a point on a wall, floor or ceiling is not inside.
bool InsideRoom(const Box& r, V3 p) {
    return p.x > r.lo.x && p.x < r.hi.x && p.y > r.lo.y && p.y < r.hi.y && p.z > r.lo.z && p.z < r.hi.z;
}

// ---------------------------------------------------------------- parsing

void AddFace(Map* m, std::vector<V3> v, V3 n, int surf, int group, bool pool) {
    Orient(&v, n);
    Face f;
    f.v = std::move(v);
    f.n = n;
    f.surf = surf;
    f.group = group;
    f.pool = pool;
    m->faces.push_back(f);
}

// The rectangle minus the holes, as rectangles: the cells of the holes' grid that no hole covers,
// joined along rows and then down matching rows.
std::vector<Rect> RectMinus(const Rect& r, const std::vector<Rect>& holes) {
    // Hole edges within the rectangle become grid lines. Those outside or on its border are left
    // out, which clips the holes to the rectangle.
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
        // Testing the middle of a cell is enough, because no hole edge runs through a cell: it is
        // covered whole or not at all.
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
            // Exact equality works here, as both numbers are copies of the same grid value. A hole
            // between two cells leaves a gap, so they stay apart.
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
                    // NAN marks the rectangle as carried on: it equals nothing, so no other piece
                    // joins it, and the loop below does not output it a second time.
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

// Reads two opposite corners in any order, then the surfaces and openings between braces. The
// faces are built after the closing brace, because an opening may come before or after the surface
// of its side.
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
            // Later items override earlier ones: "walls" followed by "north" gives the north wall
            // its own surface, while the reverse order covers it again.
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
            // An opening is two corners in world coordinates on the side's axes: x and y for floor
            // and ceiling, x and z for north and south, y and z for east and west.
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
            // Room normals point into the room, so the floor faces up and the north wall, at the
            // highest y, faces south.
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
        // roles runs parallel to planes. Later items win here too, so "all" first and "top" after
        // it changes just the top.
        for (size_t i = 0; i < planes->size(); i++)
            if (role == 3 || roles[i] == role) (*planes)[i].surf = s, any = true;
    }
    if (!p->Expect("}")) return false;
    for (const PlaneDef& pl : *planes)
        if (pl.surf.tex.empty()) return p->Error(any ? "a brush face has no surface" : "brush without a surface");
    return true;
}

// Normalizing comes before the distance is taken, so d is in world units whatever length the
// caller's normal has. SplitPoly's tolerance and BrushPolys' starting point depend on that.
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
        // One role per plane in the same order. The top plane and its role are added last, for box
        // and ramp alike.
        roles = {1, 2, 2, 2, 2};
        if (kind == "box") {
            b.planes.push_back(PlaneAt({0, 0, 1}, hi));
        } else {
            // The top runs from (low side, z0) up to (high side, z1); the low end keeps no wall.
            std::string dir = p->Word();
            double rise = hi.z - lo.z;
            V3 n, point;
            int drop;
            // The slope's normal is at right angles to its run: rising 32 over 64 to the east
            // gives (-32, 0, 64), and moving by (64, 0, 32) along it gives a dot product of 0.
            // drop is the index in b.planes of the wall at the low end.
            if (dir == "east") n = {-rise, 0, hi.x - lo.x}, point = {lo.x, 0, lo.z}, drop = 2;
            else if (dir == "west") n = {rise, 0, hi.x - lo.x}, point = {hi.x, 0, lo.z}, drop = 1;
            else if (dir == "north") n = {0, -rise, hi.y - lo.y}, point = {0, lo.y, lo.z}, drop = 4;
            else if (dir == "south") n = {0, rise, hi.y - lo.y}, point = {0, hi.y, lo.z}, drop = 3;
            else return p->Error("ramp direction must be north, south, east or west");
            // Both lists lose the same entry, which keeps planes and roles in step; drop refers to
            // positions before the slope is added.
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
            // r reaches the corners, so each side's plane lies at r * cos(pi / sides). With 4
            // sides and r = 10 the sides are about 7.07 from the axis and the half step in the
            // angle puts a corner at (10, 0).
            double a = (i + 0.5) * 2 * M_PI / sides;
            V3 n{std::cos(a), std::sin(a), 0};
            b.planes.push_back(PlaneAt(n, V3{cx, cy, 0} + n * (r * std::cos(M_PI / sides))));
            roles.push_back(2);
        }
    } else {   // brush
        if (!p->Expect("{")) return false;
        while (p->ok && p->Peek() != "}") {
            if (!p->Expect("plane")) return false;
            // A braced list is evaluated from left to right, so the numbers are read as x, y, z.
            // Function arguments would not promise that order.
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
    // A free brush has read a surface with each plane, so it takes no item block.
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
            // The brush goes into the map's common list, tagged with the actor's polyobject index.
            if (!ParseBrush(p, m, w, a->polyobj)) return false;
        } else {
            return p->Error("unknown actor item: " + w);
        }
    }
    return p->Expect("}");
}

// Runs one statement after another until the tokens end or ok turns false. Results of sub-parsers
// may be ignored here because their failures show in ok. On failure the map keeps what was added
// before the error.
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
            // Two faces with opposite normals make the surface visible from above and below.
            // AddFace turns the vertices to suit each normal, so both calls can pass the same
            // list.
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
                // The index is taken before the name is added. A new name gives the old size,
                // which is the place it then gets, and push_back may invalidate the iterator.
                l.dimmer = (int)(it - m->dimmers.begin());
                if (it == m->dimmers.end()) m->dimmers.push_back(name);
            }
            m->lights.push_back(l);
        } else if (w == "actor" || w == "polyobj") {
            Actor a;
            a.origin = {p->Num(), p->Num(), p->Num()};
            if (w == "polyobj") a.polyobj = m->numPolyobjs++;
            // The count before and after shows whether the block added a brush, as ParseKeys does
            // not report it.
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

}  // namespace mapc
