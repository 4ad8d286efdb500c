// Brushes to faces, the textures and texture systems, the BSP and the welded, T-junction-free
// output faces.
#include "tools/mapc/mapc.h"

namespace mapc {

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

}  // namespace mapc
