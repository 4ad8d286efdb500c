// Small MBM map files built in memory for the loader's tests and the fuzzer's seeds: a box room seen
// from inside and a door polyobject in it. Faces are given in the loader's vertex order
// (counter-clockwise seen from the front); the file holds them reversed.
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "core/bytes.h"

namespace cinder {

struct MbmFace {
    i32 plane = 0;
    u32 flags = 0;
    i32 texSystem = 0;
    std::vector<i32> verts;              // loader order
    std::vector<u8> colours;             // 3 per vertex, loader order; grey 128 when empty
    i32 dimmers = 0;                     // negative: that many colour blocks follow
    std::vector<u8> dimmerColours;
    i32 texture = 0;
    i32 lightW = 0, lightH = 0;
    std::vector<u8> lightMap;            // lightW x lightH; written after the sections
    f32 surfaceS = 0, surfaceT = 0;
    f32 texOrigin[3] = {0, 0, 0};
    i32 lightOffset = -1;                // -1: where the builder puts the light map
};

struct MbmNode {
    i16 front = -1, back = -1, plane = -1, weight = 0;
    i16 frontFirst = 0, frontCount = 0, backFirst = 0, backCount = 0;
    i16 box[6] = {0, 0, 0, 0, 0, 0};
};

struct MbmActor {
    i32 polyobj = -1;
    f32 origin[3] = {0, 0, 0};
    std::vector<i32> keys;
};

struct MbmDimmerFace {
    i16 face, dimmer;
    std::vector<u8> lightMap;
    i32 offset = -1;
};

struct MbmMap {
    char magic[5] = "MBM ";
    i16 version = 10;
    std::vector<std::string> textures{"stone"};
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::vector<f32>> verts;
    std::vector<std::vector<f32>> planes;
    std::vector<std::vector<f32>> texSystems{{1, 0, 0, 0, 1, 0}};
    std::vector<MbmFace> faces;
    std::vector<MbmNode> nodes;
    std::vector<MbmActor> actors;
    std::vector<std::pair<i16, i16>> polyobjs;
    std::vector<std::pair<std::pair<i16, i16>, std::string>> dimmers;
    std::vector<MbmDimmerFace> dimmerFaces;

    i32 AddPair(const std::string& key, const std::string& value) {
        pairs.push_back({key, value});
        return (i32)pairs.size() - 1;
    }
    i32 AddVert(f32 x, f32 y, f32 z) {
        verts.push_back({x, y, z});
        return (i32)verts.size() - 1;
    }
    i32 AddPlane(f32 nx, f32 ny, f32 nz, f32 d) {
        planes.push_back({nx, ny, nz, d});
        return (i32)planes.size() - 1;
    }

    // The box lo..hi seen from inside: six faces, each with its own plane, normals pointing in.
    // Returns the first face's index.
    i32 AddBox(const f32* lo, const f32* hi, bool inside, i32 lightW = 0, i32 lightH = 0) {
        i32 base = (i32)verts.size();
        for (i32 i = 0; i < 8; i++) AddVert(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
        // Corners of each side counter-clockwise seen from outside the box along the outward normal.
        static const i32 sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        static const f32 normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
        i32 first = (i32)faces.size();
        for (i32 s = 0; s < 6; s++) {
            MbmFace f;
            f32 n[3] = {normals[s][0], normals[s][1], normals[s][2]};
            const f32* corner = verts[(size_t)(base + sides[s][0])].data();
            if (inside) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
            f.plane = AddPlane(n[0], n[1], n[2], n[0] * corner[0] + n[1] * corner[1] + n[2] * corner[2]);
            for (i32 k = 0; k < 4; k++) f.verts.push_back(base + sides[s][inside ? 3 - k : k]);
            f.lightW = lightW;
            f.lightH = lightH;
            for (i32 k = 0; k < lightW * lightH; k++) f.lightMap.push_back((u8)(k * 7));
            faces.push_back(f);
        }
        return first;
    }

    // One node per face, chained by their front links, each holding its face in its front range
    // and the box of everything.
    void ChainNodes(i32 count, const i16* box) {
        for (i32 i = 0; i < count; i++) {
            MbmNode n;
            n.front = (i16)(i + 1 < count ? i + 1 : -1);
            n.plane = (i16)faces[(size_t)i].plane;
            n.frontFirst = (i16)i;
            n.frontCount = 1;
            memcpy(n.box, box, sizeof(n.box));
            nodes.push_back(n);
        }
    }

    std::vector<u8> Bytes() const {
        ByteWriter w;
        BW_Bytes(&w, magic, 4);
        BW_U16(&w, (u16)version);
        BW_Zeros(&w, 104 - 6);
        auto section = [&](u32 countAt, u32 offsetAt, size_t count) {
            BW_PatchU32(&w, countAt, (u32)count);
            BW_PatchU32(&w, offsetAt, BW_Pos(&w));
        };
        section(12, 16, textures.size());
        for (const auto& t : textures) BW_Field(&w, t.c_str(), 32);
        section(20, 24, pairs.size());
        for (const auto& p : pairs) {
            BW_Field(&w, p.first.c_str(), 32);
            BW_Field(&w, p.second.c_str(), 32);
        }
        section(28, 32, verts.size());
        for (const auto& v : verts)
            for (f32 x : v) BW_F32(&w, x);
        section(36, 40, planes.size());
        for (const auto& p : planes)
            for (f32 x : p) BW_F32(&w, x);
        section(56, 60, texSystems.size());
        for (const auto& t : texSystems)
            for (f32 x : t) BW_F32(&w, x);
        section(44, 52, faces.size());
        std::vector<std::pair<u32, const MbmFace*>> lightPatches;
        for (const MbmFace& f : faces) {
            size_t n = f.verts.size();
            BW_U16(&w, (u16)f.plane);
            BW_U32(&w, f.flags);
            BW_U16(&w, (u16)f.texSystem);
            BW_U16(&w, (u16)n);
            for (size_t j = 0; j < n; j++) BW_U16(&w, (u16)f.verts[n - 1 - j]);
            for (size_t j = 0; j < n; j++)
                for (size_t c = 0; c < 3; c++)
                    BW_U8(&w, f.colours.empty() ? 128 : f.colours[3 * (n - 1 - j) + c]);
            BW_U16(&w, (u16)f.dimmers);
            if (f.dimmers < 0) BW_Bytes(&w, f.dimmerColours.data(), f.dimmerColours.size());
            BW_U16(&w, (u16)f.texture);
            BW_U16(&w, (u16)f.lightW);
            BW_U16(&w, (u16)f.lightH);
            BW_F32(&w, f.surfaceS);
            BW_F32(&w, f.surfaceT);
            for (f32 x : f.texOrigin) BW_F32(&w, x);
            lightPatches.push_back({BW_Pos(&w), &f});
            BW_I32(&w, f.lightOffset);
        }
        section(64, 68, nodes.size());
        for (const MbmNode& n : nodes) {
            BW_U16(&w, (u16)n.front);
            BW_U16(&w, (u16)n.back);
            BW_U16(&w, (u16)n.plane);
            BW_U16(&w, (u16)n.weight);
            BW_Zeros(&w, 8);
            BW_U16(&w, (u16)n.frontFirst);
            BW_U16(&w, (u16)n.frontCount);
            BW_U16(&w, (u16)n.backFirst);
            BW_U16(&w, (u16)n.backCount);
            for (i16 b : n.box) BW_U16(&w, (u16)b);
            BW_Zeros(&w, 8);
        }
        section(72, 76, actors.size());
        for (const MbmActor& a : actors) {
            BW_I32(&w, a.polyobj);
            for (f32 x : a.origin) BW_F32(&w, x);
            BW_I32(&w, (i32)a.keys.size());
            for (i32 k : a.keys) BW_I32(&w, k);
        }
        section(80, 84, polyobjs.size());
        for (const auto& p : polyobjs) {
            BW_U16(&w, (u16)p.first);
            BW_U16(&w, (u16)p.second);
        }
        section(88, 92, dimmers.size());
        for (const auto& d : dimmers) {
            BW_U16(&w, (u16)d.first.first);
            BW_U16(&w, (u16)d.first.second);
            BW_Field(&w, d.second.c_str(), 32);
        }
        section(96, 100, dimmerFaces.size());
        std::vector<std::pair<u32, const MbmDimmerFace*>> dimPatches;
        for (const MbmDimmerFace& d : dimmerFaces) {
            BW_U16(&w, (u16)d.face);
            BW_U16(&w, (u16)d.dimmer);
            dimPatches.push_back({BW_Pos(&w), &d});
            BW_I32(&w, d.offset);
        }
        for (const auto& [at, f] : lightPatches)
            if (f->lightOffset == -1 && !f->lightMap.empty()) {
                BW_PatchU32(&w, at, BW_Pos(&w));
                BW_Bytes(&w, f->lightMap.data(), f->lightMap.size());
            }
        for (const auto& [at, d] : dimPatches)
            if (d->offset == -1 && !d->lightMap.empty()) {
                BW_PatchU32(&w, at, BW_Pos(&w));
                BW_Bytes(&w, d->lightMap.data(), d->lightMap.size());
            }
        return w.data;
    }
};

// A 256-unit box room: six faces, a node chain, one startspot and one plain entity.
inline MbmMap BoxRoom(i32 lightW = 2, i32 lightH = 2) {
    MbmMap m;
    const f32 lo[3] = {0, 0, 0}, hi[3] = {256, 256, 256};
    m.AddBox(lo, hi, true, lightW, lightH);
    const i16 box[6] = {0, 0, 0, 256, 256, 256};
    m.ChainNodes(6, box);
    MbmActor start;
    start.origin[0] = start.origin[1] = 128;
    start.origin[2] = 32;
    start.keys = {m.AddPair("actortype", "startspot"), m.AddPair("angle", "90")};
    m.actors.push_back(start);
    MbmActor lamp;
    lamp.origin[0] = lamp.origin[1] = 64;
    lamp.keys = {m.AddPair("actortype", "lamp"), m.AddPair("radius", "12.5")};
    m.actors.push_back(lamp);
    return m;
}

// The box room with a 32 x 32 x 64 door polyobject at (128, 128, 32): its six faces come last.
inline MbmMap DoorRoom() {
    MbmMap m = BoxRoom();
    const f32 lo[3] = {112, 112, 0}, hi[3] = {144, 144, 64};
    i32 first = m.AddBox(lo, hi, false);
    m.polyobjs.push_back({(i16)first, 6});
    MbmActor door;
    door.polyobj = 0;
    door.origin[0] = door.origin[1] = 128;
    door.origin[2] = 32;
    door.keys = {m.AddPair("actortype", "door")};
    m.actors.push_back(door);
    return m;
}

// A .tex texture of w x h with four mip levels, pixels from a seed pattern.
inline std::vector<u8> TexBytes(i32 w, i32 h, u8 seed = 1) {
    ByteWriter t;
    BW_U16(&t, (u32)w);
    BW_U16(&t, (u32)h);
    u32 at = 20;
    for (i32 k = 0; k < 4; k++) {
        BW_U32(&t, at);
        at += (u32)((w >> k) * (h >> k));
    }
    for (u32 i = 20; i < at; i++) BW_U8(&t, (u8)(i * seed));
    return t.data;
}

}  // namespace cinder
