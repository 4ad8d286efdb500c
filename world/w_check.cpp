// The loaded-world check: what the map compiler promises and the BSP walk, physics and the grid rely
// on, verified over a freshly loaded world (before polyobjects move their faces).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <vector>
#include "world/world.h"

// Walks the arrays of a loaded world and stops at the first broken rule, returning false with a
// message that names the face or node. Faces come first, because the node pass follows their
// vertex pointers. The node pass then tests planes and boxes and counts how often a node claims a
// world face; the last loop reads those counts, which must be exactly 1. The world is read and not
// changed.
constexpr f32 PLANE_EPSILON = 0.1f;   // vertices are floats written by the compiler
constexpr f32 BOX_EPSILON = 1.0f;     // node boxes are whole units

static bool Fail(char* why, i32 size, const char* fmt, ...) CINDER_PRINTF(3, 4);
// The result is false in both cases, so a failed check is a single return statement. vsnprintf
// cuts a message that is longer than size.
static bool Fail(char* why, i32 size, const char* fmt, ...) {
    if (why && size > 0) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(why, (size_t)size, fmt, ap);
        va_end(ap);
    }
    return false;
}

// The tolerance applies on both sides: with a box from 0 to 64, a coordinate of 64.9 passes and
// 65.1 fails.
static bool Inside(const f32* p, const f32* mins, const f32* maxs) {
    for (i32 k = 0; k < 3; k++)
        if (p[k] < mins[k] - BOX_EPSILON || p[k] > maxs[k] + BOX_EPSILON) return false;
    return true;
}

bool RV_CheckWorld(char* why, i32 whySize) {
    if (whySize > 0) why[0] = 0;
    for (i32 i = 0; i < rv_NumFaces; i++) {
        const MapFace* f = &rv_Faces[i];
        // Polyobject faces skip the plane and vertex address tests; the remaining tests still
        // apply to them.
        bool poly = (f->flags & FF_POLYOBJ) != 0;
        if (!poly && (f->plane < rv_Planes || f->plane >= rv_Planes + rv_NumPlanes))
            return Fail(why, whySize, "face %d: plane outside the plane array", i);
        if (f->texSystem < rv_TexSystems || f->texSystem >= rv_TexSystems + rv_NumTexSystems)
            return Fail(why, whySize, "face %d: texture system outside its array", i);
        // The loader replaces a liquid face's texture index by a liquid index, so rv_NumTextures
        // is no limit for it.
        i32 textures = (f->flags & FF_LIQUID) ? 0x7fff : rv_NumTextures;
        if (f->texture < 0 || f->texture >= textures) return Fail(why, whySize, "face %d: texture %d", i, f->texture);
        // Compared as addresses: the vertex rows are one flat run of floats.
        const uintptr_t vertsBegin = (uintptr_t)rv_Vertices, vertsEnd = vertsBegin + sizeof(f32[3]) * (size_t)rv_NumVertices;
        for (i32 j = 0; j < f->numVerts && !poly; j++)
            if ((uintptr_t)f->verts[j] < vertsBegin || (uintptr_t)f->verts[j] >= vertsEnd)
                return Fail(why, whySize, "face %d: vertex %d outside the vertex array", i, j);
        // edgePlaneCount is the hull's vertex count plus 2. A five-vertex face with one inward
        // corner has 4 + 2 = 6, and 6 - 2 differs from 5.
        if (f->edgePlaneCount - 2 != f->numVerts)
            return Fail(why, whySize, "face %d: hull keeps %d of %d vertices", i, f->edgePlaneCount - 2, f->numVerts);
    }
    std::vector<i32> owners((size_t)rv_NumWorldFaces, 0);
    for (i32 n = 0; n < rv_NumBspNodes; n++) {
        const MapBspNode* node = &rv_BspNodes[n];
        // A negative child means that there is none and passes here.
        if (node->front >= rv_NumBspNodes || node->back >= rv_NumBspNodes || node->plane >= rv_NumPlanes)
            return Fail(why, whySize, "node %d: child or plane out of range", n);
        const i32 ranges[2][2] = {{node->frontFirst, node->frontCount}, {node->backFirst, node->backCount}};
        for (const auto& range : ranges)
            for (i32 i = range[0]; i < range[0] + range[1]; i++) {
                if (i < 0 || i >= rv_NumWorldFaces) return Fail(why, whySize, "node %d: face %d out of range", n, i);
                // Counting instead of marking catches both faults: a face in no range ends at 0,
                // one in two ranges at 2.
                owners[(size_t)i]++;
                const MapPlane* p = &rv_Planes[node->plane];
                const MapFace* f = &rv_Faces[i];
                for (i32 j = 0; j < f->numVerts; j++) {
                    const f32* v = f->verts[j];
                    f32 d = p->normal[0] * v[0] + p->normal[1] * v[1] + p->normal[2] * v[2] - p->dist;
                    if (fabsf(d) > PLANE_EPSILON)
                        return Fail(why, whySize, "node %d: face %d lies off the node's plane (%g)", n, i, d);
                    if (!Inside(v, node->mins, node->maxs))
                        return Fail(why, whySize, "node %d: face %d outside the node's box", n, i);
                }
            }
        const i32 children[2] = {node->front, node->back};
        for (i32 c : children) {
            if (c < 0) continue;
            const MapBspNode* child = &rv_BspNodes[c];
            if (!Inside(child->mins, node->mins, node->maxs) || !Inside(child->maxs, node->mins, node->maxs))
                return Fail(why, whySize, "node %d: child %d's box is not inside", n, c);
        }
    }
    for (i32 i = 0; i < rv_NumWorldFaces; i++)
        if (owners[(size_t)i] != 1)
            return Fail(why, whySize, "world face %d is in %d node ranges", i, owners[(size_t)i]);
    return true;
}
