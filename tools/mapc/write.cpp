// Laying out the compiled level and writing the MBM file.
#include "tools/mapc/mapc.h"

namespace mapc {

// Faces from the source, cut for light maps, on shared planes, in a BSP.
bool Prepare(Compiler* c, Build* b) {
    Map& m = c->map;
    BrushFaces(&m);
    // Texture records and systems first, in face order, so numbering follows the source.
    for (Face& f : m.faces)
        if (TextureIndex(c, m.surfs[f.surf].tex) < 0) return false;
    // This has to come before planes are assigned, so the loop below gives a plane to whatever
    // faces exist after the cutting.
    Subdivide(c);
    for (Face& f : m.faces) AssignPlane(c, &f);

    // The BSP over the world faces; polyobject faces stay out of it.
    std::vector<int> world;
    // A negative group marks a world face. The BSP gets indices into m.faces, so from here on
    // faces may be appended or marked dead, but not erased or reordered.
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
    // The node count does not change in this function, so the ranges are sized once and refilled
    // on each pass.
    ranges.assign(bsp.nodes.size(), Range{});
    polyRanges.assign(m.numPolyobjs, {0, 0});
    std::vector<int> order;
    // A pass rebuilds the order, the vertices and the written faces from nothing. Passes 0 to 7
    // may cut faces; a face still too long on pass 8 is an error, which bounds the loop.
    for (int pass = 0;; pass++) {
        order.clear();
        for (size_t ni = 0; ni < bsp.nodes.size(); ni++) {
            Node& n = bsp.nodes[ni];
            // A node's back range starts where its front range ends. With 3 front and 2 back faces
            // the first node gets ff 0, fc 3, bf 3, bc 2, and the next node starts at 5. Describe
            // relies on the two being adjacent.
            ranges[ni].ff = (int)order.size();
            ranges[ni].fc = (int)n.front.size();
            for (int fi : n.front) order.push_back(fi);
            ranges[ni].bf = (int)order.size();
            ranges[ni].bc = (int)n.back.size();
            for (int fi : n.back) order.push_back(fi);
        }
        // Positions below numWorld are world faces and the rest belong to polyobjects; the
        // lighting uses this border to pick its occluders.
        numWorld = (int)order.size();
        for (int p = 0; p < m.numPolyobjs; p++) {
            polyRanges[p].first = (int)order.size();
            // Polyobject faces are found by scanning, not through node lists, so replaced faces
            // must be skipped here by their dead mark. The pieces of a cut face sit at the end of
            // m.faces and are found by the group they inherited.
            for (size_t i = 0; i < m.faces.size(); i++)
                if (m.faces[i].group == p && !m.faces[i].dead) order.push_back((int)i);
            polyRanges[p].second = (int)order.size() - polyRanges[p].first;
            if (polyRanges[p].second == 0) {
                fprintf(stderr, "%s: polyobject %d has no faces\n", m.src.c_str(), p);
                return false;
            }
        }
        // Starting with an empty welder keeps vertices of an abandoned layout out of the written
        // file.
        welder = Welder();
        faces.clear();
        for (int fi : order) {
            OutFace of{fi, {}};
            for (const V3& p : m.faces[fi].v) {
                int v = welder.Add(p);
                // Points that weld to the previous or the first vertex are dropped, so the loop
                // has no zero-length edges, the closing one included: 4, 4, 7, 9, 4 becomes 4, 7,
                // 9.
                if (of.vi.empty() || (of.vi.back() != v && of.vi.front() != v)) of.vi.push_back(v);
            }
            faces.push_back(of);
        }
        FixTJunctions(welder, &faces, m.faces);
        bool cut = false;
        for (const OutFace& of : faces) {
            const Face& f = m.faces[of.src];
            // The checks run after the mending, on the vertex loops that will be written. Fewer
            // than three vertices enclose no area.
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
            // The extent and the cut use the source polygon, not the welded loop. Vertices added
            // for T-junctions are left behind and worked out again on the next pass.
            for (const V3& p : f.v) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            V3 ext = hi - lo;
            // Ties go to x, then y: an extent of 64, 64, 16 is cut across x.
            int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : ext.y >= ext.z ? 1 : 2;
            V3 an{axis == 0 ? 1.0 : 0, axis == 1 ? 1.0 : 0, axis == 2 ? 1.0 : 0};
            // Since an is a unit axis, mid serves directly as the plane distance. Rounding down
            // puts the cut on a whole unit: 0 to 33 is cut at 16. On a very thin face this can
            // land on its edge and leave one side empty, which is rejected below.
            double mid = std::floor((Comp(lo, axis) + Comp(hi, axis)) / 2);
            std::vector<V3> front, back;
            SplitPoly(f.v, an, mid, &front, &back);
            if (front.empty() || back.empty()) {
                fprintf(stderr, "%s: a face of more than %d vertices cannot be cut near (%g %g %g)\n", m.src.c_str(),
                        kMaxVerts, f.v[0].x, f.v[0].y, f.v[0].z);
                return false;
            }
            int src = of.src;
            // Both copies must be taken before the push_back calls, which may reallocate m.faces
            // and leave f dangling. They carry over group, surface and plane; only the polygon
            // differs.
            Face a = f, b2 = f;
            a.v = front;
            b2.v = back;
            // The old face stays in place, because erasing it would shift the indices held by the
            // node lists and by the faces still to be visited.
            m.faces[src].dead = true;
            m.faces.push_back(a);
            m.faces.push_back(b2);
            int ia = (int)m.faces.size() - 2, ib = ia + 1;
            // The pieces take the old face's place in its list: 5, 8, 9 with face 8 cut into 20
            // and 21 becomes 5, 20, 21, 9. A polyobject face is in no list, so nothing changes
            // here for it.
            for (Node& n : bsp.nodes)
                for (std::vector<int>* list : {&n.front, &n.back}) {
                    auto it = std::find(list->begin(), list->end(), src);
                    if (it == list->end()) continue;
                    *it = ia;
                    // The insert comes after the write through the iterator, since it may
                    // invalidate it.
                    list->insert(it + 1, ib);
                }
            // The loop goes on, so one pass can cut several faces; the pieces themselves are first
            // checked on the next pass.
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
    // These arrays run parallel to the written faces, so they can be filled only once LayOut has
    // settled the order.
    texOf.assign(faces.size(), 0);
    sysOf.assign(faces.size(), 0);
    liquidOf.assign(faces.size(), false);
    for (size_t i = 0; i < faces.size(); i++) {
        const Face& f = m.faces[faces[i].src];
        // Prepare stops on a texture with a negative index, which is why the result can index
        // texInfo here without a test.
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
            // Liquid, see-through and hidden faces are left out of the occluder lists and so cast
            // no shadow through them.
            if (liquidOf[i] || (fl & (FF_TRANSLUCENT | FF_BLEND150 | FF_BLEND100 | FF_HIDDEN))) continue;
            Occluder o{i, {1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
            for (int v : faces[i].vi) {
                V3 p = welder.verts[v];
                o.lo = {std::min(o.lo.x, p.x), std::min(o.lo.y, p.y), std::min(o.lo.z, p.z)};
                o.hi = {std::max(o.hi.x, p.x), std::max(o.hi.y, p.y), std::max(o.hi.z, p.z)};
            }
            // The test is against the cube around the light, not the sphere, so some faces beyond
            // the radius stay listed. With the light at x 100 and radius 50, a face ending at x 40
            // is skipped; one ending at exactly 50 is kept.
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
        // Unlit faces still go through LightFace, because Write takes the map's size and origin
        // fields from each face's entry.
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
    // Grouping by dimmer lets a single first and count describe each one. If dimmer 0 reaches
    // faces 2 and 7 and dimmer 1 reaches face 7, the runs are (0, 2) and (2, 1). A dimmer that
    // reaches no face gets a count of 0.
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
    // Going backwards relies on children having higher indices than their parent, so that their
    // boxes and weights are ready when the parent reads them.
    for (int ni = (int)bsp.nodes.size() - 1; ni >= 0; ni--) {
        // The box starts inside out, so the first point or child box replaces both ends.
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
            // Child weights are already capped, and the sum is capped again: two children of 20000
            // give 32767, not a wrapped 16-bit value.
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
    // The header is reserved first, so that counts and offsets can be patched into it as the
    // sections are laid down. The last slot, at 96, ends at byte 104.
    BW_Zeros(&w, 104);
    // Stores a count and, four bytes on, the current write position as the section's offset. It
    // must therefore be called right before the section's first byte is written.
    auto section = [&](int slot, u32 count) {
        BW_PatchU32(&w, (u32)slot, count);
        BW_PatchU32(&w, (u32)slot + 4, BW_Pos(&w));
    };
    memcpy(w.data.data(), "MBM ", 4);
    // Bytes 5 to 11 keep their zeros; the first section slot starts at 12.
    w.data[4] = 10;

    section(12, (u32)c->texNames.size());
    for (const std::string& t : c->texNames) BW_Field(&w, t.c_str(), 32);

    u32 numPairs = 0;
    for (const Actor& a : m.actors) numPairs += (u32)a.keys.size();
    section(20, numPairs);
    // The pairs are written actor by actor, and the actor section below numbers them in this same
    // order. Changing one loop without the other would hand actors the wrong keys.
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
        // The loop is written backwards, which flips its winding: four vertices go out as 3, 2, 1,
        // 0. The vertex light values below use the same reversed index to stay with their
        // vertices.
        for (size_t j = 0; j < n; j++) BW_U16(&w, (u32)of.vi[n - 1 - j]);
        for (size_t j = 0; j < n; j++) {
            // A face without vertex light still writes zeros, as a reader needs three bytes per
            // vertex to find the fields that follow. One level is repeated for the three channels.
            u8 v = lm.vertStat.empty() ? 0 : lm.vertStat[n - 1 - j];
            BW_U8(&w, v);
            BW_U8(&w, v);
            BW_U8(&w, v);
        }
        int dimCount = 0;
        for (size_t k = 0; k < m.dimmers.size(); k++) dimCount += lm.dim[k].empty() ? 0 : 1;
        // The count is stored negated: two dimmers give -2, which is 0xFFFE in 16 bits. The vertex
        // levels follow in dimmer order, one block for each dimmer counted.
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
        // Remembers where the offset goes. It stays 0 for a face with no static light map.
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
        // A missing child is negative and wraps in 16 bits; -1 becomes 0xFFFF.
        BW_U16(&w, (u32)n.frontChild);
        BW_U16(&w, (u32)n.backChild);
        BW_U16(&w, (u32)n.plane);
        BW_U16(&w, (u32)b->weights[ni]);
        BW_Zeros(&w, 8);
        BW_U16(&w, (u32)ranges[ni].ff);
        BW_U16(&w, (u32)ranges[ni].fc);
        BW_U16(&w, (u32)ranges[ni].bf);
        BW_U16(&w, (u32)ranges[ni].bc);
        // Minimums round down and maximums round up, so the whole-number box still encloses its
        // faces: -10.2 to 10.2 becomes -11 to 11. The step through i32 matters, because converting
        // a negative double straight to unsigned is undefined.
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
        // The counter runs on across actors: if the first has 3 keys, the second starts at pair 3.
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
    // The records keep the order Describe made, which the runs written above index into.
    for (size_t i = 0; i < dimFaces.size(); i++) {
        BW_U16(&w, (u32)dimFaces[i].face);
        BW_U16(&w, (u32)dimFaces[i].dimmer);
        dimAt[i] = BW_Pos(&w);
        BW_U32(&w, 0);
    }

    // Light maps last.
    for (size_t i = 0; i < faces.size(); i++) {
        // Skipping the patch leaves the zero offset in the face record as the sign that there is
        // no map.
        if (maps[i].stat.empty()) continue;
        BW_PatchU32(&w, lightAt[i], BW_Pos(&w));
        BW_Bytes(&w, maps[i].stat.data(), maps[i].stat.size());
    }
    // No emptiness test is needed, since Describe makes a record only where the dimmer's map has
    // samples.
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

// Runs the stages in the one order that works: each reads what the earlier ones left in the
// Compiler and the Build. The first failure stops the rest, with the message already printed by
// the stage or its helpers where they give one, and out is then left untouched.
bool Compile(Compiler* c, std::vector<u8>* out) {
    Build b;
    if (!Prepare(c, &b) || !LayOut(c, &b) || !Describe(c, &b)) return false;
    *out = Write(c, &b);
    return true;
}

}  // namespace mapc
