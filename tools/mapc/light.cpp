// The light maps: direct light from the point lights with the shadows of the world's opaque faces.
#include "tools/mapc/mapc.h"

namespace mapc {

// The point of a plane at texture coordinates (S, T): the solution of s . p = S, t . p = T, n . p = d.
V3 PlanePoint(V3 s, V3 t, V3 n, double d, double S, double T) {
    // Cramer's rule on the three equations. s, t and n must be linearly independent, because det
    // is zero otherwise and the division gives no usable point.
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
    // The sign of the area gives the winding. The texture axes may mirror the face, and
    // multiplying by sign makes the edge test read the same either way.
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
        // Clamping u to 0 .. 1 keeps the nearest point between the edge's ends. A repeated vertex
        // has l2 of 0 and stands for itself.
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
    // One texel towards the mean of the vertices: at a distance of 4 that is 1/4 of the way. If
    // the mean is nearer than a texel, a step of 1 lands on it instead of passing it.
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
    // The samples sit on a world-aligned grid of 16 texels that encloses the face: 20 .. 50 widens
    // to 16 .. 64, which gives 4 samples. The 1e-4 absorbs rounding, so a minimum of 31.9995
    // starts at 32 and not at 16.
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
        // fmod keeps the sign of v, so -16 in a 64 wide texture becomes 48 and not -16.
        double r = std::fmod(v, (double)size);
        return r < 0 ? r + size : r;
    };
    lm.surfS = wrap(s0 + surf.offS, tw) / tw;
    lm.surfT = wrap(t0 + surf.offT, th) / th;
    size_t dims = c.map.dimmers.size();
    lm.dim.resize(dims);
    lm.vertDim.resize(dims);
    // An unlit face still gets its origin and surface coordinates, and one empty entry per dimmer.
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
            // The grid covers the bounding rectangle, so some samples fall off the polygon. Lit
            // from there they could lie behind a neighbouring wall and darken the face's edge.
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
        // A corner usually touches other faces, so its light is taken one unit in towards the
        // centre.
        if (l > 1) p = p + toC * (1 / l);
        lm.vertStat.push_back(Clamp255(c.map.ambient + L.At(p, f.n, -1)));
        for (size_t k = 0; k < dims; k++) {
            double x = L.At(p, f.n, (int)k);
            lm.vertDim[k].push_back(Clamp255(x));
        }
    }
    for (size_t k = 0; k < dims; k++) {
        bool any = false;
        // The test uses the rounded bytes: a dimmer whose samples all stay below 0.5 counts as not
        // reaching the face, and its vertex light is dropped too.
        for (double x : dimRaw[k]) any |= Clamp255(x) != 0;
        if (!any) {
            lm.vertDim[k].clear();
            continue;
        }
        for (double x : dimRaw[k]) lm.dim[k].push_back(Clamp255(x));
    }
    return lm;
}

}  // namespace mapc
