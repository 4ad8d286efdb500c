// The map compiler: tiny sources compiled and their bytes checked for the structure the loader and
// the renderer rely on.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include "tests/tools/tool_run.h"

namespace {

using tooltest::Dot;
using tooltest::Mbm;
using tooltest::V;

// Each test writes a small map source to a temporary directory, runs mapc on it and parses the
// output with ReadMbm. Most then hand the parsed map to Problems, which returns a list of broken
// structural rules, so comparing it with an empty list prints every message on failure. After that
// a test checks what is special to its own source: counts, light levels, dimmers or the
// polyobject. Exit codes are checked before the bytes are used, because Compile returns nothing
// when mapc fails. The sample levels go through the same checks, read from the build directory
// instead of being compiled here.
const char* const kBoxRoom = R"(# A box room lit from its middle.
room 0 0 0 256 256 128 {
    floor floortile
    ceiling ashceil
    walls stonewall offset 8 0
}
light 128 128 100 250 400
actor 64 64 24 { key actortype startspot key angle 90 }
)";

// Two rooms joined by a doorway that a polyobject closes, with steps, a pillar, a pool, glass and a
// dimmer.
const char* const kDoorRooms = R"(
room 0 0 0 256 256 128 { floor floortile ceiling ashceil walls stonewall opening east 96 0 160 96 }
room 256 96 0 320 160 96 { floor floortile ceiling ashceil walls stonewall opening west 96 0 160 96 }
box 100 100 0 140 140 16 { all step top trim }
box 100 140 0 140 160 32 { all step }
prism 200 60 16 8 0 128 { all pillar }
box 20 200 0 24 240 100 { all glass glass }
polyobj 288 128 48 { key actortype door key name door1 box 284 96 0 292 160 96 { all doorwood } }
pool 20 20 60 60 4 water
light 128 128 100 250 400 dimmer DIM_GLOW
light 64 200 100 200 300
light 290 128 80 100 200 dimmer DIM_FLICKER
)";

V Vert(const Mbm& m, i32 i) { return m.verts[(size_t)i]; }

// Two faces looking opposite ways can share one plane, and flag 0x20 marks the one that looks
// against it. A face on plane normal (0, 0, 1) with the flag set has the normal (0, 0, -1).
V FaceNormal(const Mbm& m, const tooltest::MbmFace& f) {
    const auto& p = m.planes[(size_t)f.plane];
    V n{p[0], p[1], p[2]};
    return f.flags & 0x20 ? n * -1 : n;
}

// The loader's hull scan over the vertices in memory order (the file's reversed).
bool HullKeepsAll(const Mbm& m, const tooltest::MbmFace& f) {
    std::vector<i32> mem(f.verts.rbegin(), f.verts.rend());
    V n = FaceNormal(m, f);
    size_t c = mem.size();
    for (size_t k = 0; k < c; k++) {
        // Adding c before subtracting 1 keeps the unsigned index from wrapping at k = 0, where the
        // previous vertex is the last one.
        V a = Vert(m, mem[(k + c - 1) % c]) - Vert(m, mem[k]);
        V b = Vert(m, mem[(k + 1) % c]) - Vert(m, mem[k]);
        // At a convex corner, next-edge cross previous-edge points along the normal. For (0,0),
        // (1,0), (1,1) seen from above, the middle corner gives (0,1) x (-1,0) = +1. A vertex in
        // the middle of a straight edge gives 0 and passes, which matters because edges are split
        // wherever another face's corner meets them.
        if (Dot(tooltest::Cross(b, a), n) < -0.01) return false;
    }
    return true;
}

// The faces named by nodes come first in the face list, so the largest range end is their count.
// Ranges ending at 6 and 16 give 16, and a map without nodes gives 0.
i32 NumWorldFaces(const Mbm& m) {
    i32 n = 0;
    for (const auto& nd : m.nodes) n = std::max({n, nd.frontFirst + nd.frontCount, nd.backFirst + nd.backCount});
    return n;
}

// Every structural promise of the compiler; the list of what is broken.
std::vector<std::string> Problems(const Mbm& m) {
    std::vector<std::string> out;
    // Only the first 20 messages are kept, so one systematic mistake doesn't flood the test
    // output.
    auto bad = [&](const std::string& s) {
        if (out.size() < 20) out.push_back(s);
    };
    if (!m.ok) return {"unreadable: " + m.why};
    if (m.version != 10) bad("version");
    const i32 nv = (i32)m.verts.size(), nf = (i32)m.faces.size();
    // Compares every pair of vertices. The limit is on the squared distance, so 1e-4 means two
    // vertices closer than 0.01 units should have been one.
    for (i32 i = 0; i < nv; i++)
        for (i32 j = i + 1; j < nv; j++) {
            V d = m.verts[i] - m.verts[j];
            if (Dot(d, d) < 1e-4) bad("vertices " + std::to_string(i) + " and " + std::to_string(j) + " not welded");
        }
    const i32 world = NumWorldFaces(m);
    // The polyobject that owns each face, or -1 for world faces. The T-junction check below uses
    // it to keep the groups apart.
    std::vector<i32> groupOf(nf, -1);
    for (size_t p = 0; p < m.polyobjs.size(); p++) {
        auto [first, count] = m.polyobjs[p];
        if (first < world || count < 1 || first + count > nf) bad("polyobject " + std::to_string(p) + " range");
        // The extra bounds on i keep a broken range, already reported above, from writing outside
        // groupOf.
        for (i32 i = first; i < first + count && i < nf && i >= 0; i++) groupOf[i] = (i32)p;
    }
    for (i32 i = world; i < nf; i++)
        if (groupOf[i] < 0) bad("face " + std::to_string(i) + " after the world faces belongs to no polyobject");
    // Remembers for each texture system whether the first face to use it was liquid, so that a
    // later face of the other kind is caught.
    std::map<i32, bool> sysLiquid;
    for (i32 i = 0; i < nf; i++) {
        const auto& f = m.faces[i];
        std::string id = "face " + std::to_string(i);
        // These indices are used without further checks below, so a face that fails here is
        // reported once and skipped.
        if (f.plane < 0 || f.plane >= (i32)m.planes.size() || f.texSystem < 0 ||
            f.texSystem >= (i32)m.texSystems.size() || f.texture < 0 || f.texture >= (i32)m.textures.size()) {
            bad(id + " index out of range");
            continue;
        }
        if (f.verts.size() < 3 || f.verts.size() > 61) bad(id + " has " + std::to_string(f.verts.size()) + " vertices");
        bool inRange = true;
        for (i32 v : f.verts) inRange &= v >= 0 && v < nv;
        if (!inRange) {
            bad(id + " vertex index out of range");
            continue;
        }
        V n = FaceNormal(m, f);
        // The distance changes sign together with the normal. The plane z = 16 seen from its back
        // has normal (0, 0, -1) and distance -16, and a vertex at z = 16 gives the same -16.
        double dist = m.planes[f.plane][3] * (f.flags & 0x20 ? -1 : 1);
        for (i32 v : f.verts)
            if (std::fabs(Dot(n, Vert(m, v)) - dist) > 0.01) bad(id + " vertex off its plane");
        // Memory order (the file's reversed) runs counter-clockwise about the facing normal.
        V sum{0, 0, 0};
        // Walks the file's order backwards and closes the loop: with 4 vertices the pairs are 3-2,
        // 2-1, 1-0 and 0-3. The summed cross products give twice the area along the winding's
        // normal, wherever the origin lies.
        for (size_t k = 0; k < f.verts.size(); k++) {
            size_t a = f.verts.size() - 1 - k, b = (f.verts.size() * 2 - 2 - k) % f.verts.size();
            sum = sum + tooltest::Cross(Vert(m, f.verts[a]), Vert(m, f.verts[b]));
        }
        // Zero is refused too, which catches faces without area.
        if (Dot(sum, n) <= 0) bad(id + " wound the wrong way");
        if (!HullKeepsAll(m, f)) bad(id + " not convex: the hull scan drops a vertex");
        // Unit world-aligned axes, a light grid covering every vertex.
        const auto& ts = m.texSystems[f.texSystem];
        // Exactly one component must be 1 or -1, and the unit length forces the others to about 0.
        // (0, -1, 0) passes, (1, 1, 0) fails the count and (1, 0.5, 0) fails the length.
        for (const V& ax : ts) {
            int ones = (std::fabs(std::fabs(ax.x) - 1) < 1e-6) + (std::fabs(std::fabs(ax.y) - 1) < 1e-6) +
                       (std::fabs(std::fabs(ax.z) - 1) < 1e-6);
            if (ones != 1 || std::fabs(Dot(ax, ax) - 1) > 1e-6) bad(id + " texture axis not a unit world axis");
        }
        // A light map width of 0 is what marks a face as liquid here.
        bool liquid = f.lightW == 0;
        auto [it, fresh] = sysLiquid.insert({f.texSystem, liquid});
        if (!fresh && it->second != liquid) bad(id + " shares a texture system between liquid and other faces");
        // Liquid faces end here, since the remaining checks are all about the light map and the
        // surface origin that goes with it.
        if (f.lightW * f.lightH == 0) continue;
        // The product with 256 is the tightest limit, at 131072 / 256 = 512 samples: 16 x 32 just
        // passes and 17 x 32 = 544 does not.
        if (f.lightW < 2 || f.lightH < 2 || f.lightW * f.lightH > 20000 || 256 * f.lightW * f.lightH > 131072)
            bad(id + " light map size");
        if (f.lightOffset < 104 || f.lightOffset + (u32)(f.lightW * f.lightH) > m.size) bad(id + " light map outside the file");
        for (i32 v : f.verts) {
            V d = Vert(m, v) - f.texOrigin;
            // Samples lie 16 units apart starting at texOrigin, so a row of W samples spans 16 *
            // (W - 1) units. Nine samples cover 128.
            double s = Dot(d, ts[0]), t = Dot(d, ts[1]);
            if (s < -0.01 || s > 16.0 * (f.lightW - 1) + 0.01 || t < -0.01 || t > 16.0 * (f.lightH - 1) + 0.01)
                bad(id + " vertex outside its light grid");
        }
        // The surface origin is a fraction of a 64-texel texture, at least 0 and below 1. A value
        // of 0.125 is texel 8, while 0.13 would be texel 8.32 and fail.
        double s64 = f.surfaceS * 64, t64 = f.surfaceT * 64;
        if (std::fabs(s64 - std::round(s64)) > 1e-3 || std::fabs(t64 - std::round(t64)) > 1e-3 || f.surfaceS < 0 ||
            f.surfaceS >= 1 || f.surfaceT < 0 || f.surfaceT >= 1)
            bad(id + " surface origin not on a texel");
    }
    // No T-junctions: no vertex of a face's group lies inside one of its edges.
    std::map<i32, std::set<i32>> groupVerts;
    // Vertices are compared only within one group, with the world under -1. A door's corner
    // touching the edge of a world face is therefore not counted as a T-junction.
    for (i32 i = 0; i < nf; i++)
        for (i32 v : m.faces[i].verts) groupVerts[groupOf[i]].insert(v);
    for (i32 i = 0; i < nf; i++) {
        const auto& f = m.faces[i];
        for (size_t e = 0; e < f.verts.size(); e++) {
            V a = Vert(m, f.verts[e]), b = Vert(m, f.verts[(e + 1) % f.verts.size()]);
            V ab = b - a;
            double len2 = Dot(ab, ab);
            for (i32 v : groupVerts[groupOf[i]]) {
                // The edge's own end points are on it by definition.
                if (v == f.verts[e] || v == f.verts[(e + 1) % f.verts.size()]) continue;
                V p = Vert(m, v);
                // t is how far along the edge the vertex projects, and d is its offset from the
                // edge's line. On an edge from x = 0 to x = 128, a vertex at x = 64 gives t = 0.5
                // and d = 0 and is reported.
                double t = Dot(p - a, ab) / len2;
                V d = p - (a + ab * t);
                if (t > 0.001 && t < 0.999 && Dot(d, d) < 1e-4)
                    bad("T-junction: vertex " + std::to_string(v) + " on an edge of face " + std::to_string(i));
            }
        }
    }
    // The BSP: every node reached once, every world face in exactly one range, on the node's plane.
    std::vector<int> reached(m.nodes.size(), 0), owner(nf, 0);
    // Checks one node and its subtree, then appends all the subtree's faces to the caller's list,
    // so that each parent can test them against its own plane and box.
    std::function<void(i32, std::vector<i32>*)> walk = [&](i32 ni, std::vector<i32>* faces) {
        // A negative child index means there is no subtree on that side.
        if (ni < 0) return;
        // The range test comes first so that reached is never indexed out of bounds. The count is
        // 0 on the first visit, and stopping at the second also ends the recursion if the nodes
        // form a loop.
        if (ni >= (i32)m.nodes.size() || reached[ni]++) {
            bad("node " + std::to_string(ni) + " reached twice or out of range");
            return;
        }
        const auto& n = m.nodes[ni];
        std::vector<i32> mine;
        for (int side = 0; side < 2; side++) {
            i32 first = side ? n.backFirst : n.frontFirst, count = side ? n.backCount : n.frontCount;
            for (i32 i = first; i < first + count; i++) {
                if (i < 0 || i >= world) {
                    bad("node range past the world faces");
                    continue;
                }
                owner[i]++;
                mine.push_back(i);
                // Faces in a node's ranges lie on its own plane. Those looking along the normal
                // belong in the front range, and those with flag 0x20 in the back range.
                if (m.faces[i].plane != n.plane || ((m.faces[i].flags & 0x20) != 0) != (side == 1))
                    bad("face " + std::to_string(i) + " in the wrong range of node " + std::to_string(ni));
            }
        }
        // The two sides are gathered separately, because each must lie on its own side of this
        // node's plane.
        std::vector<i32> front, back;
        walk(n.front, &front);
        walk(n.back, &back);
        const auto& p = m.planes[n.plane];
        V pn{p[0], p[1], p[2]};
        for (int side = 0; side < 2; side++)
            for (i32 fi : side ? back : front)
                for (i32 v : m.faces[fi].verts) {
                    double d = Dot(pn, Vert(m, v)) - p[3];
                    // Vertices may stray 0.02 units across the plane to allow for rounding. A
                    // front face with a vertex at -0.01 passes, one at -0.03 is reported.
                    if (side ? d > 0.02 : d < -0.02) bad("face " + std::to_string(fi) + " on the wrong side of node " + std::to_string(ni));
                }
        // From here on mine holds the whole subtree, since the box and the weight describe the
        // node together with everything below it.
        mine.insert(mine.end(), front.begin(), front.end());
        mine.insert(mine.end(), back.begin(), back.end());
        for (i32 fi : mine)
            for (i32 v : m.faces[fi].verts) {
                V q = Vert(m, v);
                double c[3] = {q.x, q.y, q.z};
                for (int a = 0; a < 3; a++)
                    if (c[a] < n.box[a] || c[a] > n.box[a + 3]) bad("node " + std::to_string(ni) + " box misses a face");
            }
        // The weight is the number of faces in the subtree, capped at 32767.
        if (n.weight != std::min<i32>((i32)mine.size(), 32767)) bad("node " + std::to_string(ni) + " weight");
        faces->insert(faces->end(), mine.begin(), mine.end());
    };
    std::vector<i32> all;
    if (m.nodes.empty()) bad("no nodes");
    else walk(0, &all);
    for (size_t i = 0; i < reached.size(); i++)
        if (!reached[i]) bad("node " + std::to_string(i) + " unreachable");
    for (i32 i = 0; i < world; i++)
        if (owner[i] != 1) bad("world face " + std::to_string(i) + " in " + std::to_string(owner[i]) + " ranges");
    // Dimmers: contiguous runs of records naming faces that count them.
    std::vector<i32> dimCount(nf, 0);
    for (size_t d = 0; d < m.dimmers.size(); d++) {
        const auto& dm = m.dimmers[d];
        for (i32 k = dm.first; k < dm.first + dm.count; k++) {
            // Every record in a dimmer's run must name that same dimmer. A run with wrong bounds
            // therefore fails even when it stays inside the table.
            if (k < 0 || k >= (i32)m.dimFaces.size() || m.dimFaces[k].dimmer != (i32)d) {
                bad("dimmer run of " + dm.name);
                continue;
            }
            const auto& df = m.dimFaces[k];
            if (df.face < 0 || df.face >= nf) {
                bad("dimmer face index");
                continue;
            }
            dimCount[df.face]++;
            const auto& f = m.faces[df.face];
            // A dimmer's map has the same width and height as the face's static map, so the face
            // supplies the size and the record only the offset.
            if (df.offset + (u32)(f.lightW * f.lightH) > m.size || f.lightW * f.lightH == 0) bad("dimmer light map");
        }
    }
    for (i32 i = 0; i < nf; i++)
        if (dimCount[i] != m.faces[i].dimmers) bad("face " + std::to_string(i) + " dimmer count");
    for (const auto& a : m.actors) {
        for (i32 k : a.keys)
            if (k < 0 || k >= (i32)m.pairs.size()) bad("actor key index");
        // Only the upper end is tested, because -1 is the normal value for an actor without a
        // polyobject.
        if (a.polyobj >= (i32)m.polyobjs.size()) bad("actor polyobject index");
    }
    return out;
}

// Gives each test its own temporary directory. Compile leaves the tool's exit code and output in
// last, which the next Compile overwrites, so a test has to look at it before compiling again.
class MapcTest : public ::testing::Test {
protected:
    void SetUp() override { dir = cinder::MakeTempDir(); }

    // Compiles a source; the map's bytes (empty when mapc failed).
    std::vector<u8> Compile(const std::string& text, const std::string& name = "test") {
        // The name picks both the source and the output file, so one test can compile twice
        // without the second map replacing the first.
        tooltest::WriteText(dir + "/" + name + ".map", text);
        std::string out = dir + "/" + name + ".mbm";
        last = tooltest::Run("mapc", {"-l", tooltest::Source("data/zor/text/liquid.txt"), dir + "/" + name + ".map", out});
        if (last.code != 0) return {};
        return tooltest::ReadBytes(out);
    }

    std::string dir;
    tooltest::RunResult last;
};

TEST_F(MapcTest, BoxRoomHasTheLayoutTheLoaderReads) {
    std::vector<u8> bytes = Compile(kBoxRoom);
    ASSERT_EQ(last.code, 0) << last.output;
    Mbm m = tooltest::ReadMbm(bytes);
    EXPECT_EQ(Problems(m), std::vector<std::string>{});
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MBM ");
    EXPECT_EQ(m.textures, (std::vector<std::string>{"floortile", "ashceil", "stonewall"}));
    // Six sides of 256 x 256 x 128 cut on the 128-texel grid: 4 + 4 floor and ceiling, 2 per wall.
    EXPECT_EQ(m.faces.size(), 16u);
    // A 3 x 3 grid of corners on the floor and another on the ceiling make 18. The walls are only
    // 128 high, so they need no cut halfway up and share those corners.
    EXPECT_EQ(m.verts.size(), 18u);
    EXPECT_EQ(m.planes.size(), 6u);
    EXPECT_EQ(NumWorldFaces(m), 16);
    ASSERT_EQ(m.actors.size(), 1u);
    EXPECT_EQ(m.actors[0].polyobj, -1);
    EXPECT_EQ(m.pairs, (std::vector<std::pair<std::string, std::string>>{{"actortype", "startspot"}, {"angle", "90"}}));
    for (const auto& f : m.faces) {
        // Each piece is 128 units wide, and 128 / 16 + 1 = 9 samples.
        EXPECT_EQ(f.lightW, 9);
        EXPECT_EQ(f.lightH, 9);
    }
    // The wall offset of 8 texels shows in surfaceS of every wall face.
    int walls = 0;
    for (const auto& f : m.faces)
        if (m.textures[f.texture] == "stonewall") {
            walls++;
            double u = f.surfaceS * 64;
            // Only the remainder by 16 is compared, as pieces may begin at different multiples of
            // 16 texels: 8 and 24 both show the offset of 8.
            EXPECT_EQ(std::fmod(u, 16.0), 8.0);
        }
    EXPECT_EQ(walls, 8);
}

TEST_F(MapcTest, LightFallsOffFromTheLampAndShadowsFallBehindSolids) {
    // The box fills the room's full width and height from x = 200 to 216, so no light from the
    // lamp at x = 100 can get past it.
    const char* src = R"(
room 0 0 0 512 128 128 { floor floortile ceiling ashceil walls stonewall }
box 200 0 0 216 128 128 { all step }
light 100 64 64 255 600
)";
    std::vector<u8> bytes = Compile(src);
    ASSERT_EQ(last.code, 0) << last.output;
    Mbm m = tooltest::ReadMbm(bytes);
    ASSERT_EQ(Problems(m), std::vector<std::string>{});
    // The floor's samples: bright near the lamp, ambient beyond the wall that the box makes.
    double nearLamp = 0, behind = 0;
    int nNear = 0, nBehind = 0;
    for (const auto& f : m.faces) {
        if (m.textures[f.texture] != "floortile") continue;
        for (i32 r = 0; r < f.lightH; r++)
            for (i32 c = 0; c < f.lightW; c++) {
                // Columns of a floor's light map run along x, 16 units apart.
                double x = f.texOrigin.x + 16 * c;
                u8 v = bytes[f.lightOffset + (u32)(r * f.lightW + c)];
                if (x > 64 && x < 136) nearLamp += v, nNear++;
                if (x > 240) behind += v, nBehind++;
            }
    }
    ASSERT_GT(nNear, 0);
    ASSERT_GT(nBehind, 0);
    EXPECT_GT(nearLamp / nNear, 120);
    // The source has no ambient statement, so 16 is the level mapc uses by default.
    EXPECT_EQ(behind / nBehind, 16);   // the ambient level alone
}

TEST_F(MapcTest, DimmerLightsGoToTheirOwnMapsNotTheStaticOnes) {
    const char* src = R"(
ambient 30
room 0 0 0 512 128 128 { floor floortile ceiling ashceil walls stonewall }
light 64 64 64 400 200 dimmer DIM_GLOW
)";
    std::vector<u8> bytes = Compile(src);
    ASSERT_EQ(last.code, 0) << last.output;
    Mbm m = tooltest::ReadMbm(bytes);
    ASSERT_EQ(Problems(m), std::vector<std::string>{});
    // Every static sample is the ambient level alone; the dimmer's maps carry the lamp, bright near
    // it, and reach only the faces within its radius.
    for (const auto& f : m.faces)
        for (i32 i = 0; i < f.lightW * f.lightH; i++) ASSERT_EQ(bytes[f.lightOffset + (u32)i], 30);
    ASSERT_EQ(m.dimmers.size(), 1u);
    EXPECT_EQ(m.dimmers[0].name, "DIM_GLOW");
    ASSERT_GT(m.dimmers[0].count, 0);
    // The lamp at x = 64 reaches 200 units, to x = 264, while the room is 512 long. The far faces
    // must have no record.
    EXPECT_LT(m.dimmers[0].count, (i32)m.faces.size());
    int brightest = 0;
    for (const auto& df : m.dimFaces) {
        const auto& f = m.faces[df.face];
        for (i32 i = 0; i < f.lightW * f.lightH; i++) brightest = std::max<int>(brightest, bytes[df.offset + (u32)i]);
        EXPECT_LT(f.texOrigin.x, 64 + 200) << "a face out of the lamp's reach has a dimmer map";
    }
    EXPECT_GT(brightest, 150);
}

TEST_F(MapcTest, DoorRoomsKeepEveryPromise) {
    std::vector<u8> bytes = Compile(kDoorRooms);
    ASSERT_EQ(last.code, 0) << last.output;
    Mbm m = tooltest::ReadMbm(bytes);
    EXPECT_EQ(Problems(m), std::vector<std::string>{});
    // The door: one polyobject of six faces after the world faces, owned by its world actor.
    ASSERT_EQ(m.polyobjs.size(), 1u);
    // The polyobject starts right where the world faces end and, being the only one, runs to the
    // end of the face list.
    EXPECT_EQ(m.polyobjs[0].first, NumWorldFaces(m));
    EXPECT_EQ(m.polyobjs[0].first + m.polyobjs[0].second, (i32)m.faces.size());
    ASSERT_EQ(m.actors.size(), 1u);
    EXPECT_EQ(m.actors[0].polyobj, 0);
    EXPECT_EQ(m.actors[0].origin.x, 288);
    // Dimmers in the order the source names them, each reaching some face.
    ASSERT_EQ(m.dimmers.size(), 2u);
    EXPECT_EQ(m.dimmers[0].name, "DIM_GLOW");
    EXPECT_EQ(m.dimmers[1].name, "DIM_FLICKER");
    EXPECT_GT(m.dimmers[0].count, 0);
    EXPECT_GT(m.dimmers[1].count, 0);
    // The pool: liquid faces up and down on one plane, without light maps; the glass translucent.
    int poolUp = 0, poolDown = 0, glass = 0;
    for (const auto& f : m.faces) {
        if (m.textures[f.texture] == "water") {
            (FaceNormal(m, f).z > 0 ? poolUp : poolDown)++;
            EXPECT_EQ(f.lightW * f.lightH, 0);
        }
        if (m.textures[f.texture] == "glass") {
            glass++;
            // Both bits of the mask must be set; one of them alone fails.
            EXPECT_EQ(f.flags & 0x80002, 0x80002u);
        }
    }
    EXPECT_GT(poolUp, 0);
    // Each piece of the surface exists twice, once seen from above and once from below.
    EXPECT_EQ(poolUp, poolDown);
    EXPECT_GT(glass, 0);
    // The steps' faces inside each other and the floor under them are gone: no face lies inside a box.
    for (const auto& f : m.faces) {
        V c{0, 0, 0};
        for (i32 v : f.verts) c = c + Vert(m, v);
        c = c * (1.0 / (double)f.verts.size());
        // Covers the lower part of both steps together, 100 to 140 by 100 to 160, drawn in by half
        // a unit so that faces on the outer sides don't count. The hidden wall between the steps
        // at y = 140 has its middle at z = 8 and would be caught, as would floor left under them.
        bool inStep = c.x > 100.5 && c.x < 139.5 && c.y > 100.5 && c.y < 159.5 && c.z < 15.5;
        EXPECT_FALSE(inStep) << "face at " << c.x << " " << c.y << " " << c.z;
    }
}

TEST_F(MapcTest, SameSourceGivesTheSameBytes) {
    std::vector<u8> a = Compile(kDoorRooms, "a");
    std::vector<u8> b = Compile(kDoorRooms, "b");
    // Two failed compiles would both give empty bytes and compare equal.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

// Sloped ramps and a 32-sided pillar produce faces that are not rectangles, cut by the texel grid
// at odd angles. The convexity, winding and T-junction checks in Problems do the real work here.
TEST_F(MapcTest, RampsAndManySidedPillarsStayConvex) {
    const char* src = R"(
room -256 -256 0 256 256 256 { floor floortile ceiling ashceil walls stonewall }
prism 0 0 100 32 0 256 { all pillar }
ramp -200 -200 0 -100 200 64 east { all step }
ramp 100 -200 0 200 200 64 north { all step }
light 0 150 200 255 500
)";
    std::vector<u8> bytes = Compile(src);
    ASSERT_EQ(last.code, 0) << last.output;
    EXPECT_EQ(Problems(tooltest::ReadMbm(bytes)), std::vector<std::string>{});
}

TEST_F(MapcTest, APillarCapKeepsItsCornersAndWhatMeetsThem) {
    // A 32-sided cap within one light-map cell, its sides cut at z = 128 by the texel grid.
    const char* src = R"(
room 0 0 0 256 256 256 { floor floortile ceiling ashceil walls stonewall }
prism 64 64 60 32 0 200 { all pillar }
)";
    std::vector<u8> bytes = Compile(src);
    ASSERT_EQ(last.code, 0) << last.output;
    Mbm m = tooltest::ReadMbm(bytes);
    EXPECT_EQ(Problems(m), std::vector<std::string>{});
    size_t most = 0;
    for (const auto& f : m.faces) most = std::max(most, f.verts.size());
    // The cap spans x and y from 4 to 124, inside one 128-unit cell, so it stays one face with all
    // 32 corners. Fewer would mean a corner was dropped, more that the cap gained one.
    EXPECT_EQ(most, 32u);
}

TEST_F(MapcTest, AFloorEdgeMetByManyDoorwaysIsCutToStayWithinTheVertexLimit) {
    // Forty slits down to the floor put eighty corners on one floor cell's edge.
    std::string src = "room 0 0 0 128 128 64 { floor floortile ceiling ashceil walls stonewall\n";
    // The slits are 1 unit wide and 2 apart, from x = 2..3 up to 119..120. Their 80 corners and
    // the floor's own 4 make 84 vertices, above the 61 that Problems allows.
    for (int i = 0; i < 40; i++)
        src += "opening south " + std::to_string(2 + 3 * i) + " 0 " + std::to_string(3 + 3 * i) + " 32\n";
    src += "}\n";
    std::vector<u8> bytes = Compile(src);
    ASSERT_EQ(last.code, 0) << last.output;
    Mbm m = tooltest::ReadMbm(bytes);
    EXPECT_EQ(Problems(m), std::vector<std::string>{});
    int floors = 0;
    for (const auto& f : m.faces) floors += m.textures[f.texture] == "floortile";
    // One floor face cannot hold that many vertices, so there must be at least two; how many more
    // is left to the compiler.
    EXPECT_GE(floors, 2);
}

// Runs the same checks on the maps made by the build, which are far larger than the sources above,
// and counts the actor keys that a playable level needs.
TEST(SampleLevels, KeepEveryPromise) {
    const struct {
        const char* name;
        size_t dimmers;   // DIM_GLOW and DIM_FLICKER; the demo's lava pit has DIM_LAVA too, the forge
                          // DIM_LAVA and DIM_FLICKER
    } levels[] = {{"demo", 3}, {"forge", 2}, {"vents", 2}};
    for (const auto& [name, dimmers] : levels) {
        Mbm m = tooltest::ReadMbm(tooltest::ReadBytes(std::string(CINDER_BIN_DIR) + "/gen/zor/MAPS/" + name + ".mbm"));
        EXPECT_EQ(Problems(m), std::vector<std::string>{}) << name;
        EXPECT_EQ(m.dimmers.size(), dimmers) << name;
        int startspots = 0, netgame = 0;
        for (const auto& [k, v] : m.pairs) {
            startspots += k == "actortype" && v == "startspot";
            netgame += k == "NETGAME";
        }
        EXPECT_GE(startspots, 2) << name;
        EXPECT_EQ(netgame, 2) << name;
    }
}

// Each source has one mistake, and the message must name the line of the statement at fault. The
// room without walls is reported at its own line with the first side missing, and the 33-character
// name breaks the limit of 31. The last source is well formed but has no faces, so its message
// carries no line.
TEST_F(MapcTest, BadSourcesAreRefusedWithTheirLine) {
    const struct {
        const char* src;
        const char* message;
    } cases[] = {
        {"room 0 0 0 64 64 64 { floor a ceiling b walls c }\nbogus 1\n", ":2: unknown statement: bogus"},
        {"room 0 0 0 64 64 64 { floor a ceiling b }\n", ":1: room without a surface for its north"},
        {"room 0 0 0 64 64 64 { floor a ceiling b walls c\n opening up 0 0 1 1 }\n", ":2: opening needs a side: up"},
        {"actor 0 0 0 { key name abcdefghijklmnopqrstuvwxyz0123456 }\n", ":1: keys and values hold 1 .. 31 characters"},
        {"room 0 0 0 64 64 64 { floor a ceiling b walls c }\npolyobj 0 0 0 { key a b }\n", ":2: polyobj without a brush"},
        {"room 0 0 0 64 64 x { floor a }\n", ":1: expected a number, found x"},
        {"light 0 0 0 100 300\n", "the map has no world faces"},
    };
    for (const auto& c : cases) {
        Compile(c.src);
        EXPECT_NE(last.code, 0) << c.src;
        // Searching for a part of the output leaves the file path before the line number free to
        // vary.
        EXPECT_NE(last.output.find(c.message), std::string::npos) << c.src << "\n" << last.output;
    }
}

}  // namespace
