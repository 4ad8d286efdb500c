// Running the built tools from a test, and the structure of a compiled map read back through the
// engine's bounded reader.
#pragma once
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <string>
#include <vector>
#include "core/bytes.h"
#include "support/cinder_test.h"
#include "tools/tool_text.h"

namespace tooltest {

// Starts the built tools through the shell and collects their exit code and text, moves whole
// files in and out as bytes, and turns a compiled map into plain lists a test can index. ReadMbm
// reads the header first, then gives each section a cursor of its own, so the sections may lie in
// the file in whatever order. Its result is complete only when ok is set; otherwise why holds the
// reason and the lists keep what was read up to then. Indices and offsets are handed on as stored,
// with no range check.
struct RunResult {
    int code;
    std::string output;   // stdout and stderr together
};

// Runs bin/<tool> with the arguments (each quoted for the shell).
inline RunResult Run(const std::string& tool, const std::vector<std::string>& args) {
    std::string cmd = std::string(CINDER_BIN_DIR) + "/" + tool;
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " 2>&1";
    RunResult r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Appending by count keeps zero bytes in the output. Reading to the end before pclose lets the
    // tool write all it has instead of stalling on a full pipe.
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.output.append(buf, n);
    int status = pclose(p);
    // There is an exit code only after a normal exit; the shell reports 127 for a program it
    // cannot find.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string Source(const std::string& rel) { return std::string(CINDER_SOURCE_DIR) + "/" + rel; }

inline void WriteText(const std::string& path, const std::string& text) {
    std::vector<u8> bytes(text.begin(), text.end());
    tooltext::WriteFile(path, bytes);
}

inline std::vector<u8> ReadBytes(const std::string& path) {
    std::vector<u8> b;
    tooltext::ReadFile(path, &b);
    return b;
}

// Doubles hold the file's floats exactly, so a value compares equal to the stored one and later
// products lose less.
struct V {
    double x, y, z;
};
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

struct MbmFace {
    // The 16-bit fields are widened to i32; dimmers is a plain count here, as ReadMbm drops its
    // sign.
    i32 plane, texSystem, texture, dimmers;
    u32 flags;
    std::vector<i32> verts;   // file order
    i32 lightW, lightH;
    f32 surfaceS, surfaceT;
    V texOrigin;
    u32 lightOffset;
};

struct MbmNode {
    i32 front, back, plane, weight, frontFirst, frontCount, backFirst, backCount;
    i32 box[6];
};

struct MbmActor {
    i32 polyobj;
    V origin;
    std::vector<i32> keys;
};

struct Mbm {
    bool ok = false;
    std::string why;
    u32 size = 0;
    i16 version = 0;
    std::vector<std::string> textures;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<V> verts;
    std::vector<std::array<double, 4>> planes;
    std::vector<MbmFace> faces;
    std::vector<std::array<V, 2>> texSystems;
    std::vector<MbmNode> nodes;
    std::vector<MbmActor> actors;
    std::vector<std::pair<i32, i32>> polyobjs;
    struct Dimmer {
        i32 first, count;
        std::string name;
    };
    std::vector<Dimmer> dimmers;
    struct DimFace {
        i32 face, dimmer;
        u32 offset;
    };
    std::vector<DimFace> dimFaces;
};

// A point as the map file keeps it: three floats.
inline V ReadV(ByteReader* r) {
    // Declarators are evaluated one after the other, so the three reads follow file order.
    double x = BR_F32(r), y = BR_F32(r), z = BR_F32(r);
    return {x, y, z};
}

inline Mbm ReadMbm(const std::vector<u8>& bytes) {
    Mbm m;
    m.size = (u32)bytes.size();
    ByteReader r = BR_Reader(bytes.data(), (u32)bytes.size());
    char magic[4] = {};
    BR_Bytes(&r, magic, 4);
    m.version = BR_I16(&r);
    BR_Skip(&r, 6);
    // The 12 bytes before this and 23 * 4 = 92 here make a 104-byte header, with h[i] at byte 12 +
    // 4 * i.
    u32 h[23];
    for (u32& v : h) v = BR_U32(&r);
    // h: 0 tex count, 1 tex ofs, 2 kv, 3, 4 verts, 5, 6 planes, 7, 8 faces, 9 unread, 10 face ofs, 11 texsys, 12,
    // 13 nodes, 14, 15 actors, 16, 17 polys, 18, 19 dimmers, 20, 21 dimfaces, 22.
    if (!r.ok || memcmp(magic, "MBM ", 4) != 0) {
        // Checked before a count or offset is used; the version is kept but not judged.
        m.why = "bad header";
        return m;
    }
    // Each section works on a copy of r, so a failed read marks that section alone.
    auto sec = [&](u32 ofs) {
        ByteReader s = r;
        BR_Seek(&s, ofs);
        return s;
    };
    ByteReader s = sec(h[1]);
    // The ok test ends the loop at the first failed read, so a count larger than the file cannot
    // run on; the entry being read at that moment is still added.
    for (u32 i = 0; i < h[0] && s.ok; i++) {
        char name[33];
        // Byte 33 leaves room for a terminator when a name fills its 32.
        BR_Field(&s, name, 33, 32);
        m.textures.push_back(name);
    }
    ByteReader kv = sec(h[3]);
    for (u32 i = 0; i < h[2] && kv.ok; i++) {
        char k[33], v[33];
        BR_Field(&kv, k, 33, 32);
        BR_Field(&kv, v, 33, 32);
        m.pairs.push_back({k, v});
    }
    ByteReader vs = sec(h[5]);
    for (u32 i = 0; i < h[4] && vs.ok; i++) {
        m.verts.push_back(ReadV(&vs));
    }
    ByteReader ps = sec(h[7]);
    for (u32 i = 0; i < h[6] && ps.ok; i++) {
        std::array<double, 4> p;
        for (double& v : p) v = BR_F32(&ps);
        m.planes.push_back(p);
    }
    ByteReader fs = sec(h[10]);
    for (u32 i = 0; i < h[8] && fs.ok; i++) {
        MbmFace f;
        f.plane = BR_I16(&fs);
        f.flags = BR_U32(&fs);
        f.texSystem = BR_I16(&fs);
        i32 n = BR_I16(&fs);
        for (i32 j = 0; j < n && fs.ok; j++) f.verts.push_back(BR_I16(&fs));
        // Three bytes per vertex are passed over, 12 for a square; a negative n counts as 0 so
        // that the cast cannot make a huge skip.
        BR_Skip(&fs, (u32)(n > 0 ? n : 0) * 3);
        f.dimmers = BR_I16(&fs);
        // A negative count says that three more bytes per vertex and dimmer follow: -1 on a square
        // skips 1 * 4 * 3 = 12 bytes and leaves 1.
        if (f.dimmers < 0) {
            BR_Skip(&fs, (u32)(-f.dimmers) * (u32)n * 3);
            f.dimmers = -f.dimmers;
        }
        f.texture = BR_I16(&fs);
        f.lightW = BR_I16(&fs);
        f.lightH = BR_I16(&fs);
        f.surfaceS = BR_F32(&fs);
        f.surfaceT = BR_F32(&fs);
        f.texOrigin = ReadV(&fs);
        f.lightOffset = BR_U32(&fs);
        m.faces.push_back(f);
    }
    ByteReader ts = sec(h[12]);
    for (u32 i = 0; i < h[11] && ts.ok; i++) {
        std::array<V, 2> a;
        for (V& v : a) v = ReadV(&ts);
        m.texSystems.push_back(a);
    }
    ByteReader ns = sec(h[14]);
    for (u32 i = 0; i < h[13] && ns.ok; i++) {
        MbmNode n;
        n.front = BR_I16(&ns);
        n.back = BR_I16(&ns);
        n.plane = BR_I16(&ns);
        n.weight = BR_I16(&ns);
        BR_Skip(&ns, 8);
        n.frontFirst = BR_I16(&ns);
        n.frontCount = BR_I16(&ns);
        n.backFirst = BR_I16(&ns);
        n.backCount = BR_I16(&ns);
        for (i32& b : n.box) b = BR_I16(&ns);
        BR_Skip(&ns, 8);
        m.nodes.push_back(n);
    }
    ByteReader as = sec(h[16]);
    // Records vary in length, 20 bytes plus 4 per key, so each can be found only by reading those
    // before it.
    for (u32 i = 0; i < h[15] && as.ok; i++) {
        MbmActor a;
        a.polyobj = BR_I32(&as);
        a.origin = ReadV(&as);
        i32 k = BR_I32(&as);
        for (i32 j = 0; j < k && as.ok; j++) a.keys.push_back(BR_I32(&as));
        m.actors.push_back(a);
    }
    ByteReader pos = sec(h[18]);
    for (u32 i = 0; i < h[17] && pos.ok; i++) {
        i32 first = BR_I16(&pos), count = BR_I16(&pos);
        m.polyobjs.push_back({first, count});
    }
    ByteReader ds = sec(h[20]);
    for (u32 i = 0; i < h[19] && ds.ok; i++) {
        Mbm::Dimmer d;
        d.first = BR_I16(&ds);
        d.count = BR_I16(&ds);
        char name[33];
        BR_Field(&ds, name, 33, 32);
        d.name = name;
        m.dimmers.push_back(d);
    }
    ByteReader dfs = sec(h[22]);
    for (u32 i = 0; i < h[21] && dfs.ok; i++) {
        Mbm::DimFace d;
        d.face = BR_I16(&dfs);
        d.dimmer = BR_I16(&dfs);
        d.offset = BR_U32(&dfs);
        m.dimFaces.push_back(d);
    }
    // The sections are looked at in reading order, so why comes from the first that failed.
    for (const ByteReader* x : {&s, &kv, &vs, &ps, &fs, &ts, &ns, &as, &pos, &ds, &dfs})
        if (!x->ok) {
            m.why = x->why;
            return m;
        }
    m.ok = true;
    return m;
}

}  // namespace tooltest
