// The map loader: MBM version 10 files into the world model. A map is taken whole or not at all:
// every index, count, offset and float the file gives is checked, and a fault prints one console
// line, frees every block built so far and leaves no world. The file is read once into the heap and
// walked with the bounded reader; sections and light maps must lie inside the map's bytes.
#include "world/world.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>
#include "client/cl_stat.h"
#include "core/bytes.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "core/zone.h"
#include "game/game.h"
#include "net/net.h"
#include "render/rv_setup.h"
#include "server/server.h"

// Turns the bytes of a map into the rv_ arrays that describe the world. ParseMBMFile fetches the
// bytes and RV_ParseMapData runs the stages in a fixed order, since later sections index earlier
// ones: textures, vertices, planes and texture systems, then faces, nodes and entities, then
// bounds, cell lists, triangles and portals. The stages share the ld_ state: the first refusal
// sets ld_Failed, which makes later allocations return null, and small pieces are carved from
// common work blocks. RV_GetMapModes stands apart and reads just the header and the key/value
// pairs.
MapTexture* rv_Textures = nullptr;
i32 rv_NumTextures = 0;
KvPair* rv_KvPairs = nullptr;
i32 rv_NumKvPairs = 0;
// Faces hold pointers into this array, so it must stay in place as long as the faces are used.
f32 (*rv_Vertices)[3] = nullptr;
i32 rv_NumVertices = 0;
MapPlane* rv_Planes = nullptr;
i32 rv_NumPlanes = 0;
// Faces share these entries: a change to one shows on each face that points to it, which is why
// FinishFaces marks the ones it has halved.
MapTexSystem* rv_TexSystems = nullptr;
i32 rv_NumTexSystems = 0;
MapFace* rv_Faces = nullptr;
i32 rv_NumFaces = 0;
// One past the highest face in a node's range. Faces below it belong to the tree and go into the
// cell grid; polyobjects must take theirs from here on.
i32 rv_NumWorldFaces = 0;
MapBspNode* rv_BspNodes = nullptr;
i32 rv_NumBspNodes = 0;
WorldActor* rv_WorldActors = nullptr;
i32 rv_NumWorldActors = 0;
Polyobj* rv_Polyobjs = nullptr;
i32 rv_NumPolyobjs = 0;
Dimmer* rv_Dimmers = nullptr;
i32 rv_NumDimmers = 0;
// A dimmer's firstFace and numFaces select a run of this array, not of rv_Faces.
MapFace** rv_DimmerFaces = nullptr;
i32 rv_NumDimmerFaces = 0;
u8* rv_BuildSurface = nullptr;
// Counted in samples before run-length encoding; ReadNodes sizes rv_BuildSurface from it at 8
// bytes a sample.
i32 rv_LargestLightMap = 0;
i32 rv_FaceVisitCount = 1;  // faces load with stamp 0: the first pass must not take them as visited

constexpr i32 MBM_VERSION = 10;
constexpr u32 MBM_HEADERSIZE = 104;
constexpr u32 MBM_MAXFILE = 64u << 20;      // far above any level; keeps a bad length off the heap
// Small arrays of many faces share blocks of this size instead of taking a zone block apiece.
constexpr i32 MBM_WORKBLOCK = 200000;
constexpr i32 MBM_MINVERTS = 3;
// The limit also suits edgePlaneCount, a byte that holds the hull size plus 2: 253 + 2 = 255.
constexpr i32 MBM_MAXVERTS = 253;           // vertex indices of triangles and hulls are bytes
constexpr u32 MBM_MINFACE = 46;             // a face record without vertices
// This is 262144 cells, for example 512 x 512.
constexpr i32 MBM_MAXGRIDCELLS = 1 << 18;

// Note uses these texts as format strings and passes one integer, so a text may hold one %d or
// none.
static const char K_BYTES[] = "SafeRead:  Unable to read %d bytes\n";
static const char K_SHORT[] = "SafeReadShort:  Unable to read short\n";
static const char K_SHORTINT[] = "SafeReadShortAsInt:  Unable to read short as int\n";
static const char K_SHORTFLOAT[] = "SafeReadShortAsFloat:  Unable to read short as float\n";
static const char K_INT[] = "SafeReadInt:  Unable to read int\n";
static const char K_FLOAT[] = "SafeReadFloat:  Unable to read float\n";
static const char K_COLOR[] = "SafeReadColor:  Unable to read color\n";

// ---- The load in progress ---------------------------------------------------------------------

static bool ld_Failed;
static char ld_ShortRead[64];          // the first short read's text
// A block that is freed early must leave this list first, as in GiveBackWork, or FreeLoad would
// free it a second time.
static std::vector<void*> ld_Blocks;   // every zone block taken, freed on refusal
static u8* ld_Work;                    // the current work block
// ld_WorkUsed stays at or below ld_WorkSize, so their unsigned difference is the room left in the
// block.
static u32 ld_WorkUsed, ld_WorkSize;

static bool Refuse(const char* fmt, ...) CINDER_PRINTF(1, 2);
// Prints the first fault and stays silent on later ones, so a load gives one line however many
// callers pass the failure up. The result is false either way, to be returned directly.
static bool Refuse(const char* fmt, ...) {
    if (ld_Failed) return false;
    ld_Failed = true;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    CON_Printf("%s", text);
    return false;
}

// Notes the kind of value whose read failed first; the loader refuses with it at its next check.
static void Note(const ByteReader* r, const char* kind, i32 bytes = 0) {
    // A text already noted stays: later reads through the same reader also find it failed, and the
    // line should name the value that was cut off.
    if (!r->ok && !ld_ShortRead[0]) snprintf(ld_ShortRead, sizeof(ld_ShortRead), kind, bytes);
}
// The loader's checkpoint: true while the reader is good and nothing was refused. Values read
// since the last checkpoint must not serve as indices, counts or sizes before this one passes.
static bool ReadsOk(const ByteReader* r) {
    if (r->ok) return !ld_Failed;
    if (!ld_ShortRead[0]) snprintf(ld_ShortRead, sizeof(ld_ShortRead), K_BYTES, 0);
    return Refuse("%s", ld_ShortRead);
}

static i16 RdShort(ByteReader* r, const char* kind) {
    i16 v = BR_I16(r);
    Note(r, kind);
    return v;
}
static i32 RdInt(ByteReader* r) {
    i32 v = BR_I32(r);
    Note(r, K_INT);
    return v;
}
static f32 RdFloat(ByteReader* r) {
    f32 v = BR_F32(r);
    Note(r, K_FLOAT);
    return v;
}
// Tests the reader before the values, so a short file is reported as short and not as a bad
// number. NaN and infinity are refused because bounds, hulls and cell numbers are computed from
// these floats.
static bool RdFloats(ByteReader* r, f32* out, i32 n, const char* what, i32 index) {
    for (i32 i = 0; i < n; i++) out[i] = RdFloat(r);
    if (!ReadsOk(r)) return false;
    for (i32 i = 0; i < n; i++)
        if (!std::isfinite(out[i])) return Refuse("ParseMBMFile:  Bad number in %s %d\n", what, index);
    return true;
}

// A zero-filled level-data block; refused rather than fatal when the zone has no room.
static void* LevelAlloc(u64 bytes, const char* name) {
    if (ld_Failed) return nullptr;
    // An empty section still gets a block, so that a null result means failure and nothing else.
    if (bytes == 0) bytes = 8;
    // The test below reads mm_StatLargestRun, so the statistics are taken anew for each request.
    // The request must fit that run with 64 bytes to spare.
    MM_Stats();
    if (bytes > 0x7fffffffu || (i64)bytes + 64 > (i64)mm_StatLargestRun) {
        Refuse("ParseMBMFile:  No room for %s (%llu bytes)\n", name, (unsigned long long)bytes);
        return nullptr;
    }
    void* p = MM_TagMalloc((u32)bytes, TAG_LEVEL, nullptr, name);
    memset(p, 0, bytes);
    ld_Blocks.push_back(p);
    return p;
}

// Closes the current work block: an unused one is freed, a used one is cut behind its last carved
// piece. The next Carve then opens a new block.
static void GiveBackWork() {
    if (!ld_Work) return;
    if (ld_WorkUsed == 0) {
        for (size_t i = 0; i < ld_Blocks.size(); i++)
            if (ld_Blocks[i] == ld_Work) ld_Blocks.erase(ld_Blocks.begin() + (long)i);
        MM_Free(ld_Work);
    } else {
        MM_Shrink(ld_Work, ld_WorkSize - ld_WorkUsed);
    }
    ld_Work = nullptr;
    ld_WorkUsed = ld_WorkSize = 0;
}

// The next bytes of the work blocks, zero-filled. A piece that does not fit in what remains gets a
// new block named after it, as large as the piece when that exceeds the usual block size.
static void* Carve(u64 bytes, const char* name) {
    if (ld_Failed) return nullptr;
    // Rounding up to 8 bytes keeps the next piece aligned for pointers: the 759 colour bytes of a
    // 253-vertex face take 760.
    bytes = (bytes + 7) & ~(u64)7;
    // A piece of 0 bytes fits an open block and gets a non-null address with no storage behind it.
    if (!ld_Work || bytes > ld_WorkSize - ld_WorkUsed) {
        // The old block is closed first, so its unused tail is back in the zone when LevelAlloc
        // looks for room.
        GiveBackWork();
        u64 size = bytes > (u64)MBM_WORKBLOCK ? bytes : (u64)MBM_WORKBLOCK;
        ld_Work = (u8*)LevelAlloc(size, name);
        if (!ld_Work) return nullptr;
        ld_WorkSize = (u32)size;
    }
    void* p = ld_Work + ld_WorkUsed;
    ld_WorkUsed += (u32)bytes;
    return p;
}

// Drops the pointers without freeing the zone blocks behind them; FreeLoad therefore frees its
// blocks before it calls this. The cell lists are ordinary heap memory and are released here.
void RV_ClearWorld() {
    rv_Textures = nullptr;
    rv_KvPairs = nullptr;
    rv_Vertices = nullptr;
    rv_Planes = nullptr;
    rv_TexSystems = nullptr;
    rv_Faces = nullptr;
    rv_BspNodes = nullptr;
    rv_WorldActors = nullptr;
    rv_Polyobjs = nullptr;
    rv_Dimmers = nullptr;
    rv_DimmerFaces = nullptr;
    rv_BuildSurface = nullptr;
    rv_NumTextures = rv_NumKvPairs = rv_NumVertices = rv_NumPlanes = rv_NumTexSystems = 0;
    rv_NumFaces = rv_NumWorldFaces = rv_NumBspNodes = rv_NumWorldActors = rv_NumPolyobjs = 0;
    rv_NumDimmers = rv_NumDimmerFaces = rv_LargestLightMap = 0;
    rv_NumStartSpots = 0;
    rv_FaceGridWidth = rv_FaceGridHeight = 0;
    rv_FaceGridOriginX = rv_FaceGridOriginY = 0;
    rv_FaceCellGrid = nullptr;
    rv_FaceCellCounts = nullptr;
    rv_FaceGridHasCeiling = nullptr;
    RV_FreeFaceCellLists();
}

// Gives the network its turn while the load blocks, then moves the progress bar. The fractions
// rise from 0 to 0.99 through the sections, and RV_ParseMapData draws the final 1.
static void Progress(const char* label, f32 fraction) {
    NET_Service(label);
    SB_DrawTravelProgress(fraction);
}

// ---- Light maps -------------------------------------------------------------------------------

// Encodes a w x h light map in the run-length form: h + 1 u16 row offsets from the block's start,
// then per row runs (value | 0x80, length) of 2..255 equal halved samples and single other samples.
// out holds at least w x h + 2 (h + 1) bytes. Returns the length, 0 when an offset would not fit.
u32 RV_EncodeLightMap(const u8* raw, i32 w, i32 h, u8* out) {
    // Rows start behind the offset table. A single row of 10, 11, 10, 40 halves to 5, 5, 5, 20 and
    // takes 7 bytes: the offsets 4 and 7, then 0x85 and 3 for the run, then 20.
    u32 pos = 2u * (u32)(h + 1);
    for (i32 y = 0; y < h; y++) {
        // Offsets have 16 bits, so a row that would start past 65535 cannot be addressed.
        if (pos > 0xffff) return 0;
        out[2 * y] = (u8)pos;
        out[2 * y + 1] = (u8)(pos >> 8);
        const u8* row = raw + (size_t)y * (size_t)w;
        for (i32 x = 0; x < w;) {
            // Halving leaves 7 bits and frees the top bit to mark a run.
            u8 v = row[x] >> 1;
            i32 run = 1;
            while (x + run < w && run < 255 && (row[x + run] >> 1) == v) run++;
            // A run of two costs two bytes, as much as two single samples, so a row never takes
            // more than w bytes. The size asked of out rests on this.
            if (run >= 2) {
                out[pos++] = v | 0x80;
                out[pos++] = (u8)run;
            } else {
                out[pos++] = v;
            }
            x += run;
        }
    }
    if (pos > 0xffff) return 0;
    // The extra offset marks the end of the last row, so row y occupies the bytes between offsets
    // y and y + 1.
    out[2 * h] = (u8)pos;
    out[2 * h + 1] = (u8)(pos >> 8);
    return pos;
}

// ---- Sections ---------------------------------------------------------------------------------

struct MbmHeader {
    i32 count[13];
    u32 offset[13];
};
// These values index the header and the three tables below, which must list the sections in the
// same order.
enum { S_TEX, S_KV, S_VERT, S_PLANE, S_FACE, S_TEXSYS, S_NODE, S_WA, S_POLY, S_DIM, S_DIMFACE, S_COUNT };
// Byte positions of a section's count and offset in the header. They are listed as pairs because
// the two need not be neighbours: the face count is at 44 and its offset at 52.
static const u32 kHeaderAt[S_COUNT][2] = {{12, 16}, {20, 24}, {28, 32}, {36, 40}, {44, 52}, {56, 60},
                                          {64, 68}, {72, 76}, {80, 84}, {88, 92}, {96, 100}};
// Faces and world actors vary in length, so their entries are lower bounds that can be tested
// before the records are read. A world actor without keys has 4 + 12 + 4 = 20 bytes.
static const u32 kRecordSize[S_COUNT] = {32, 64, 12, 16, MBM_MINFACE, 24, 44, 20, 4, 36, 8};
static const char* const kSectionName[S_COUNT] = {"texture", "key/value", "vertex", "plane", "face",
    "texture system", "BSP node", "world actor", "polyobject", "dimmer", "dimmer face"};

// Header counts must fit their sections' smallest records inside the file.
static bool CheckHeader(const MbmHeader& h, u32 fileSize) {
    for (i32 s = 0; s < S_COUNT; s++) {
        // The product is taken in 64 bits because count times size can exceed 32. The offset is
        // compared with the file size before the subtraction, which therefore cannot wrap. A
        // header that passes also keeps the u32 products given to BR_Section from overflowing.
        i64 bytes = (i64)h.count[s] * kRecordSize[s];
        if (h.count[s] < 0 || h.offset[s] > fileSize || bytes > (i64)(fileSize - h.offset[s]))
            return Refuse("ParseMBMFile:  Bad %s section (%d records at %u)\n", kSectionName[s], h.count[s],
                          h.offset[s]);
    }
    // Faces, textures and polyobject indices are shorts in the file.
    if (h.count[S_FACE] > 32767 || h.count[S_TEX] > 32767 || h.count[S_DIMFACE] > 32767)
        return Refuse("ParseMBMFile:  Too many records for the map's short indices\n");
    return true;
}

static bool ReadTextures(ByteReader* file, const MbmHeader& h) {
    Progress("ParseMBM1", 0.0f);
    rv_Textures = (MapTexture*)LevelAlloc((u64)h.count[S_TEX] * sizeof(MapTexture), "textures");
    if (!rv_Textures) return false;
    rv_NumTextures = h.count[S_TEX];
    ByteReader r = BR_Section(file, h.offset[S_TEX], (u32)h.count[S_TEX] * 32);
    for (i32 i = 0; i < rv_NumTextures; i++) {
        if (i % 5 == 0) Progress("texload", 0.01f + 0.4f * (f32)i / (f32)rv_NumTextures);
        char name[32], res[64];
        BR_Field(&r, name, sizeof(name), 32);
        Note(&r, K_BYTES, 32);
        if (!ReadsOk(&r)) return false;
        // The resource's extension is the text after its first '.': a name may not hold one.
        if (strchr(name, '.')) return Refuse("ParseMBMFile:  Bad texture name %s\n", name);
        snprintf(res, sizeof(res), "textures\\%s.tex", name);
        MapTexture* t = &rv_Textures[i];
        t->resId = RES_GetId(res);
        // Called for its effect; the result is not kept, and the texture holds just the id.
        RES_GetData(t->resId);
        // Flags are ORed in, so several clamp entries for one resource add up.
        for (i32 c = 0; c < rv_NumClamps; c++)
            if (rv_ClampResIds[c] == t->resId) t->clampFlags |= (u32)rv_ClampFlags[c];
    }
    return true;
}

static bool ReadFixedSections(ByteReader* file, const MbmHeader& h) {
    Progress("ParseMBM2", 0.42f);
    rv_KvPairs = (KvPair*)LevelAlloc((u64)h.count[S_KV] * sizeof(KvPair), "kvpairs");
    if (!rv_KvPairs) return false;
    rv_NumKvPairs = h.count[S_KV];
    ByteReader r = BR_Section(file, h.offset[S_KV], (u32)h.count[S_KV] * 64);
    for (i32 i = 0; i < rv_NumKvPairs; i++) {
        BR_Field(&r, rv_KvPairs[i].key, KV_TEXTSIZE, KV_TEXTSIZE);
        BR_Field(&r, rv_KvPairs[i].value, KV_TEXTSIZE, KV_TEXTSIZE);
        Note(&r, K_BYTES, 32);
    }
    // One check after the loop is enough here, because the texts are copied and not used as
    // indices or sizes.
    if (!ReadsOk(&r)) return false;

    Progress("ParseMBM3", 0.43f);
    rv_Vertices = (f32(*)[3])LevelAlloc((u64)h.count[S_VERT] * 12, "Vertices");
    if (!rv_Vertices) return false;
    rv_NumVertices = h.count[S_VERT];
    r = BR_Section(file, h.offset[S_VERT], (u32)h.count[S_VERT] * 12);
    for (i32 i = 0; i < rv_NumVertices; i++)
        if (!RdFloats(&r, rv_Vertices[i], 3, "vertex", i)) return false;

    Progress("ParseMBM4", 0.44f);
    rv_Planes = (MapPlane*)LevelAlloc((u64)h.count[S_PLANE] * sizeof(MapPlane), "Planes");
    if (!rv_Planes) return false;
    rv_NumPlanes = h.count[S_PLANE];
    r = BR_Section(file, h.offset[S_PLANE], (u32)h.count[S_PLANE] * 16);
    for (i32 i = 0; i < rv_NumPlanes; i++) {
        // Three floats of normal, then the distance: a point v lies on the plane when normal dot v
        // equals dist.
        f32 v[4];
        if (!RdFloats(&r, v, 4, "plane", i)) return false;
        memcpy(rv_Planes[i].normal, v, 12);
        rv_Planes[i].dist = v[3];
        rv_Planes[i].sideFlags &= (u8)~0x1;
    }

    Progress("ParseMBM5", 0.45f);
    rv_TexSystems = (MapTexSystem*)LevelAlloc((u64)h.count[S_TEXSYS] * sizeof(MapTexSystem), "TextureSystems");
    if (!rv_TexSystems) return false;
    rv_NumTexSystems = h.count[S_TEXSYS];
    r = BR_Section(file, h.offset[S_TEXSYS], (u32)h.count[S_TEXSYS] * 24);
    for (i32 i = 0; i < rv_NumTexSystems; i++) {
        f32 v[6];
        if (!RdFloats(&r, v, 6, "texture system", i)) return false;
        memcpy(rv_TexSystems[i].sAxis, v, 12);
        memcpy(rv_TexSystems[i].tAxis, v + 3, 12);
    }
    return true;
}

// The outline without the vertices where it bends the wrong way.
static i32 BuildHull(const MapFace* f, u8* hull) {
    // hull holds indices into f->verts, so the outline itself is left alone. With vertices (0,0),
    // (4,0), (4,4), (2,1), (0,4) and a normal of +z, the corner at (2,1) gives -12 and is dropped,
    // which leaves 4 indices. The count returned does not fall below 3.
    i32 n = f->numVerts;
    for (i32 i = 0; i < n; i++) hull[i] = (u8)i;
    // The sign turns the test round for reversed faces, whose outline is judged against the
    // opposite normal.
    f32 sign = (f->flags & FF_REVERSED) ? -1.0f : 1.0f;
    const f32* normal = f->plane->normal;
    bool removed = true;
    while (n > 3 && removed) {
        removed = false;
        for (i32 k = 0; k < n; k++) {
            const f32* pk = f->verts[hull[k]];
            const f32* pp = f->verts[hull[(k + n - 1) % n]];
            const f32* pq = f->verts[hull[(k + 1) % n]];
            f32 a[3], b[3];
            VectorSubtract(pp, pk, a);
            VectorSubtract(pq, pk, b);
            f32 c[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
            f32 value = (c[0] * normal[0] + c[1] * normal[1] + c[2] * normal[2]) * sign;
            // Vertices on a straight edge give about 0 and are kept; the margin absorbs rounding.
            if (value < -0.01f) {
                memmove(hull + k, hull + k + 1, (size_t)(n - k - 1));
                n--;
                // Taking out a vertex changes the corners on both sides of it, so the scan starts
                // again from the first index.
                removed = true;
                break;
            }
        }
    }
    return n;
}

static bool ReadFaces(ByteReader* file, const MbmHeader& h, u32 histogram[256]) {
    Progress("ParseMBM6", 0.48f);
    rv_Faces = (MapFace*)LevelAlloc((u64)h.count[S_FACE] * sizeof(MapFace), "Faces");
    if (!rv_Faces) return false;
    rv_NumFaces = h.count[S_FACE];
    PH_ResetFaceEdgeCache();
    std::vector<u8> encoded;
    // Face records vary in length, so they are read through a copy of the whole-file reader and
    // not through a section of fixed size.
    ByteReader r = *file;
    BR_Seek(&r, h.offset[S_FACE]);
    for (i32 i = 0; i < rv_NumFaces; i++) {
        if (i % 200 == 0) Progress("faceload", 0.5f + 0.45f * (f32)i / (f32)rv_NumFaces);
        MapFace* f = &rv_Faces[i];
        i32 plane = RdShort(&r, K_SHORTINT);
        f->flags = (u32)RdInt(&r);
        i32 texSystem = RdShort(&r, K_SHORTINT);
        i32 n = RdShort(&r, K_SHORT);
        if (!ReadsOk(&r)) return false;
        if (plane < 0 || plane >= rv_NumPlanes) return Refuse("ParseMBMFile:  Invalid plane %d on face %d\n", plane, i);
        if (texSystem < 0 || texSystem >= rv_NumTexSystems)
            return Refuse("ParseMBMFile:  Invalid texture system %d on face %d\n", texSystem, i);
        if (n < MBM_MINVERTS || n > MBM_MAXVERTS)
            return Refuse("ParseMBMFile:  Face %d has %d vertices (3 to %d)\n", i, n, MBM_MAXVERTS);
        f->plane = &rv_Planes[plane];
        f->texSystem = &rv_TexSystems[texSystem];
        f->numVerts = (i16)n;
        // Space for n vertex pointers, n colours, n - 2 triangles of three byte indices and up to
        // n hull indices. BuildHull fills the last below, Triangulate fills the triangles once the
        // whole map has been accepted.
        f->verts = (f32**)Carve((u64)n * sizeof(f32*), "mbm_vertList");
        f->vertColors = (u8*)Carve((u64)n * 3, "mbm_vertColors");
        f->triangles = (u8*)Carve((u64)(n - 2) * 3, "mbm_triangles");
        f->hullVerts = (u8*)Carve((u64)n, "mbm_expverts");
        if (ld_Failed) return false;
        for (i32 j = 0; j < n; j++) {
            i32 v = RdShort(&r, K_SHORTINT);
            if (!ReadsOk(&r)) return false;
            if (v < 0 || v >= rv_NumVertices) return Refuse("ParseMBMFile:  Invalid vertex %d on face %d\n", v, i);
            // The outline is stored against the file's order. The colours below use the same n - 1
            // - j and so stay with their vertices: of 4 vertices, the file's first lands at index
            // 3 in both arrays.
            f->verts[n - 1 - j] = rv_Vertices[v];
        }
        for (i32 j = 0; j < n; j++) {
            u8* c = f->vertColors + 3 * (n - 1 - j);
            if (!BR_Bytes(&r, c, 3)) break;
            // Brightness is the mean of the three channels, so 30, 60, 90 counts at 60.
            histogram[(c[0] + c[1] + c[2]) / 3]++;
        }
        Note(&r, K_COLOR);
        // The sign carries a flag: a negative count says that vertex colours for the dimmers
        // follow. On a face with 4 vertices, -2 means 2 dimmers and 2 x 4 x 3 = 24 bytes of
        // colours.
        i32 d = RdShort(&r, K_SHORT);
        if (!ReadsOk(&r)) return false;
        i32 numDimmers = d < 0 ? -d : d;
        f->numDimmers = (i16)(numDimmers > 32767 ? 32767 : numDimmers);
        // The one value that gets here is -32768, whose magnitude does not fit in 16 bits.
        if (numDimmers > 32767) return Refuse("ParseMBMFile:  Face %d has too many dimmers\n", i);
        // The slots start zeroed, and ReadEntities takes the first one whose dimmer is still null.
        f->dimmers = numDimmers ? (FaceDimmer*)Carve((u64)numDimmers * sizeof(FaceDimmer), "mbm_dim") : nullptr;
        if (d < 0) {
            // The length is tested before the colours are carved, so a wrong count cannot claim
            // memory that the file has no bytes for.
            if ((u64)numDimmers * (u64)n * 3 > BR_Left(&r)) BR_Fail(&r, "short read");
            Note(&r, K_COLOR);
            if (!ReadsOk(&r)) return false;
            f->dimmerColors = (u8*)Carve((u64)numDimmers * (u64)n * 3, "mbm_dimcolors");
            if (ld_Failed) return false;
            for (i32 k = 0; k < numDimmers; k++)
                for (i32 j = 0; j < n; j++)
                    if (!BR_Bytes(&r, f->dimmerColors + 3 * ((size_t)k * (size_t)n + (size_t)(n - 1 - j)), 3)) break;
            Note(&r, K_COLOR);
        }
        i32 texture = RdShort(&r, K_SHORTINT);
        i32 w = RdShort(&r, K_SHORT), hgt = RdShort(&r, K_SHORT);
        f32 floats[5];
        if (!RdFloats(&r, floats, 5, "face", i)) return false;
        i32 lightOffset = RdInt(&r);
        if (!ReadsOk(&r)) return false;
        if (texture < 0 || texture >= rv_NumTextures) return Refuse("ParseMBMFile:  Invalid textureId: %d\n", texture);
        if (w < 0 || hgt < 0) return Refuse("ParseMBMFile:  Bad light-map size (%d, %d) on face %d\n", w, hgt, i);
        f->texture = (i16)texture;
        f->lightWidth = (i16)w;
        f->lightHeight = (i16)hgt;
        f->surfaceS = floats[0];
        f->surfaceT = floats[1];
        memcpy(f->texOrigin, floats + 2, 12);
        // BuildHull reads the plane, the flags and the vertices, so it has to follow their
        // assignment above.
        f->edgePlaneCount = (u8)(BuildHull(f, f->hullVerts) + 2);
        // Both sides are at most 32767, so the product stays below 2^31 and also fits the signed
        // rv_LargestLightMap.
        u32 samples = (u32)w * (u32)hgt;
        if (samples == 0) {
            // A face without samples is marked full bright, and its light-map offset in the file
            // is not looked at.
            f->flags |= FF_FULLBRIGHT;
            continue;
        }
        ByteReader map = BR_Section(file, (u32)lightOffset, samples);
        if (!map.ok) return Refuse("ParseMBMFile:  Light map of face %d lies outside the map\n", i);
        // The encoder's worst case: one byte per sample plus the offset table. The resize comes
        // after the section was found inside the map, so the map's size bounds it.
        encoded.resize(samples + 2u * ((u32)hgt + 1));
        u32 len = RV_EncodeLightMap(map.base, w, hgt, encoded.data());
        if (len == 0) return Refuse("ParseMBMFile:  Light map of face %d is too large (%d x %d)\n", i, w, hgt);
        f->lightMap = (u8*)Carve(len, "mbm_staticMap");
        if (!f->lightMap) return false;
        memcpy(f->lightMap, encoded.data(), len);
        if ((i32)samples > rv_LargestLightMap) rv_LargestLightMap = (i32)samples;
    }
    return true;
}

// Vertex colours are spread over the whole range by their brightness histogram; the most common
// brightness (mostly the unlit one) counts as much as the second so that it does not swamp the rest.
static void EqualiseColours(u32 histogram[256]) {
    // Worked example: with counts of 1000 at brightness 0, 50 at 100 and 50 at 200, the peak is
    // lowered to 50. The running sums become 50, 100 and 150, and the table maps 0 to 84, 100 to
    // 168 and 200 to 253.
    i32 peak = 0;
    for (i32 i = 1; i < 256; i++)
        if (histogram[i] > histogram[peak]) peak = i;
    u32 second = 0;
    for (i32 i = 0; i < 256; i++)
        if (i != peak && histogram[i] > second) second = histogram[i];
    histogram[peak] = second;
    u64 sum[256], total = 0;
    for (i32 i = 0; i < 256; i++) sum[i] = total += histogram[i];
    u8 table[256];
    // The + 1 keeps the divisor above 0 on a map without vertices.
    for (i32 i = 0; i < 256; i++) table[i] = (u8)(sum[i] * 255 / (total + 1));
    for (i32 i = 0; i < rv_NumFaces; i++) {
        MapFace* f = &rv_Faces[i];
        // The channels go through the table one by one, though the counts were taken from their
        // mean. Dimmer colours are left as read.
        for (i32 j = 0; j < 3 * f->numVerts; j++) f->vertColors[j] = table[f->vertColors[j]];
    }
}

static bool ReadNodes(ByteReader* file, const MbmHeader& h) {
    Progress("ParseMBM8", 0.96f);
    // Needs rv_LargestLightMap and so runs after ReadFaces. A failure here needs no test of its
    // own: it sets ld_Failed, and the LevelAlloc below then returns null as well.
    rv_BuildSurface = (u8*)LevelAlloc((u64)rv_LargestLightMap * 8, "buildsurface");
    rv_BspNodes = (MapBspNode*)LevelAlloc((u64)h.count[S_NODE] * sizeof(MapBspNode), "BSPnodes");
    if (!rv_BspNodes) return false;
    rv_NumBspNodes = h.count[S_NODE];
    ByteReader r = BR_Section(file, h.offset[S_NODE], (u32)h.count[S_NODE] * 44);
    for (i32 i = 0; i < rv_NumBspNodes; i++) {
        MapBspNode* n = &rv_BspNodes[i];
        // front and back are node indices, and a negative one ends the branch.
        n->front = RdShort(&r, K_SHORT);
        n->back = RdShort(&r, K_SHORT);
        n->plane = RdShort(&r, K_SHORT);
        n->occlusionWeight = RdShort(&r, K_SHORT);
        BR_Skip(&r, 8);
        n->frontFirst = RdShort(&r, K_SHORT);
        n->frontCount = RdShort(&r, K_SHORT);
        n->backFirst = RdShort(&r, K_SHORT);
        n->backCount = RdShort(&r, K_SHORT);
        for (f32& v : n->mins) v = (f32)RdShort(&r, K_SHORTFLOAT);
        for (f32& v : n->maxs) v = (f32)RdShort(&r, K_SHORTFLOAT);
        BR_Skip(&r, 8);
        Note(&r, K_SHORTFLOAT);
        if (!ReadsOk(&r)) return false;
        if (n->front >= rv_NumBspNodes || n->back >= rv_NumBspNodes || n->plane >= rv_NumPlanes)
            return Refuse("ParseMBMFile:  Bad child or plane index in node %d\n", i);
        if (n->frontFirst < 0 || n->frontCount < 0 || n->frontFirst + n->frontCount > rv_NumFaces ||
            n->backFirst < 0 || n->backCount < 0 || n->backFirst + n->backCount > rv_NumFaces)
            return Refuse("ParseMBMFile:  Bad face range in node %d\n", i);
        // BuildPortal and the world check read the plane of a node that has faces, so a negative
        // plane index is accepted just on nodes without any.
        if ((n->frontCount || n->backCount) && n->plane < 0)
            return Refuse("ParseMBMFile:  Node %d has faces but no plane\n", i);
        i32 end = n->frontFirst + n->frontCount > n->backFirst + n->backCount ? n->frontFirst + n->frontCount
                                                                              : n->backFirst + n->backCount;
        // World faces end where the highest node range ends: the ranges 0 to 9 and 10 to 14 give
        // 15.
        if (end > rv_NumWorldFaces) rv_NumWorldFaces = end;
    }
    // Every node hangs from the root exactly once: the walk neither loops nor visits twice.
    if (rv_NumBspNodes) {
        std::vector<u8> seen((size_t)rv_NumBspNodes, 0);
        // The walk starts at node 0 and uses its own stack instead of recursion; the child indices
        // were range-checked above. A node met a second time is refused before its children are
        // pushed, so the loop ends even when the links form a cycle.
        std::vector<i32> stack{0};
        i32 reached = 0;
        while (!stack.empty()) {
            i32 k = stack.back();
            stack.pop_back();
            if (seen[(size_t)k]) return Refuse("ParseMBMFile:  BSP node %d is reached twice\n", k);
            seen[(size_t)k] = 1;
            reached++;
            if (rv_BspNodes[k].front >= 0) stack.push_back(rv_BspNodes[k].front);
            if (rv_BspNodes[k].back >= 0) stack.push_back(rv_BspNodes[k].back);
        }
        // With four nodes where 0 leads to 1 and 2 and nothing leads to 3, three are reached and
        // one is reported.
        if (reached != rv_NumBspNodes)
            return Refuse("ParseMBMFile:  %d BSP nodes are not reached from the root\n", rv_NumBspNodes - reached);
    }
    return true;
}

static bool ReadEntities(ByteReader* file, const MbmHeader& h) {
    Progress("ParseMBM9", 0.97f);
    // Set before the polyobjects themselves are read, because the world actors refer to them by
    // index.
    rv_NumPolyobjs = h.count[S_POLY];
    rv_WorldActors = (WorldActor*)Carve((u64)h.count[S_WA] * sizeof(WorldActor), "mbm_wactors");
    if (!rv_WorldActors) return false;
    rv_NumWorldActors = h.count[S_WA];
    ByteReader r = *file;
    BR_Seek(&r, h.offset[S_WA]);
    for (i32 i = 0; i < rv_NumWorldActors; i++) {
        WorldActor* wa = &rv_WorldActors[i];
        wa->polyobj = RdInt(&r);
        if (!RdFloats(&r, wa->origin, 3, "world actor", i)) return false;
        wa->numKeys = RdInt(&r);
        if (!ReadsOk(&r)) return false;
        // -1 is accepted and stands for a world actor without a polyobject.
        if (wa->polyobj < -1 || wa->polyobj >= rv_NumPolyobjs)
            return Refuse("ParseMBMFile:  Invalid polyobject %d on world actor %d\n", wa->polyobj, i);
        // The bytes left in the map bound the key count before memory is carved for it.
        if (wa->numKeys < 0 || (u64)wa->numKeys * 4 > BR_Left(&r))
            return Refuse("ParseMBMFile:  Bad key count %d on world actor %d\n", wa->numKeys, i);
        wa->keys = (i32*)Carve((u64)wa->numKeys * 4, "mbm_kvLists");
        if (ld_Failed) return false;
        for (i32 k = 0; k < wa->numKeys; k++) {
            wa->keys[k] = RdInt(&r);
            if (wa->keys[k] < 0 || wa->keys[k] >= rv_NumKvPairs)
                return Refuse("ParseMBMFile:  Invalid key/value pair %d on world actor %d\n", wa->keys[k], i);
        }
        if (!ReadsOk(&r)) return false;
    }

    Progress("ParseMBM9", 0.98f);
    u64 polyBytes = (u64)rv_NumPolyobjs * sizeof(Polyobj);
    // A large array gets a block from LevelAlloc directly. Carve would close the work block in use
    // for it and give up the rest of its room.
    rv_Polyobjs = (Polyobj*)(polyBytes <= MBM_WORKBLOCK ? Carve(polyBytes, "mbm_polyobjs")
                                                        : LevelAlloc(polyBytes, "mbm_polyobjs"));
    if (ld_Failed) return false;
    r = BR_Section(file, h.offset[S_POLY], (u32)rv_NumPolyobjs * 4);
    LogSite badPolys{};
    for (i32 i = 0; i < rv_NumPolyobjs; i++) {
        Polyobj* p = &rv_Polyobjs[i];
        p->firstFaceIndex = RdShort(&r, K_SHORTINT);
        p->numFaces = RdShort(&r, K_SHORTINT);
        if (!ReadsOk(&r)) return false;
        // A range outside the faces disables this one polyobject and the load goes on, whereas a
        // range that starts among the tree's faces refuses the map. The second test needs
        // rv_NumWorldFaces, which ReadNodes has set by now.
        if (p->firstFaceIndex < 0 || p->numFaces < 0 || p->firstFaceIndex + p->numFaces > rv_NumFaces) {
            LOG_Limited(&badPolys, SYS_Printf, "Bad polyentity face index\n");
            p->disabled = 1;
        } else if (p->numFaces > 0 && p->firstFaceIndex < rv_NumWorldFaces) {
            // Moving it would move faces of the tree and of the face-cell grid with it.
            return Refuse("ParseMBMFile:  Polyobject %d's faces %d .. %d are faces of the tree\n", i,
                          p->firstFaceIndex, p->firstFaceIndex + p->numFaces - 1);
        }
    }
    LOG_LimitFlush(&badPolys, SYS_Printf, "ParseMBMFile: polyobjects");

    u64 dimBytes = (u64)h.count[S_DIM] * sizeof(Dimmer);
    rv_Dimmers = (Dimmer*)(dimBytes <= MBM_WORKBLOCK ? Carve(dimBytes, "mbm_dimmers") : LevelAlloc(dimBytes, "mbm_dimmers"));
    if (ld_Failed) return false;
    rv_NumDimmers = h.count[S_DIM];
    r = BR_Section(file, h.offset[S_DIM], (u32)rv_NumDimmers * 36);
    for (i32 i = 0; i < rv_NumDimmers; i++) {
        Dimmer* d = &rv_Dimmers[i];
        d->firstFace = RdShort(&r, K_SHORTINT);
        d->numFaces = RdShort(&r, K_SHORTINT);
        BR_Field(&r, d->name, sizeof(d->name), 32);
        Note(&r, K_BYTES, 32);
        if (!ReadsOk(&r)) return false;
        // The run indexes rv_DimmerFaces, which is read next, so it is compared with that
        // section's count from the header.
        if (d->firstFace < 0 || d->numFaces < 0 || d->firstFace + d->numFaces > h.count[S_DIMFACE])
            return Refuse("ParseMBMFile:  Bad face run of dimmer %d\n", i);
    }

    Progress("ParseMBM9", 0.99f);
    u64 dfBytes = (u64)h.count[S_DIMFACE] * sizeof(MapFace*);
    rv_DimmerFaces = (MapFace**)(dfBytes <= MBM_WORKBLOCK ? Carve(dfBytes, "mbm_dimMapFaces")
                                                          : LevelAlloc(dfBytes, "mbm_dimMapFaces"));
    if (ld_Failed) return false;
    rv_NumDimmerFaces = h.count[S_DIMFACE];
    r = BR_Section(file, h.offset[S_DIMFACE], (u32)rv_NumDimmerFaces * 8);
    LogSite noFreeDimmer{};
    for (i32 i = 0; i < rv_NumDimmerFaces; i++) {
        i32 face = RdShort(&r, K_SHORTINT);
        i32 dim = RdShort(&r, K_SHORTINT);
        i32 offset = BR_I32(&r);
        Note(&r, K_SHORTINT);
        if (!ReadsOk(&r)) return false;
        if (face < 0 || face >= rv_NumFaces || dim < 0 || dim >= rv_NumDimmers)
            return Refuse("ParseMBMFile:  Bad face or dimmer index in dimmer face %d\n", i);
        MapFace* f = &rv_Faces[face];
        // Stored even when the face turns out to have no free slot, so the dimmers' runs stay in
        // step with the file.
        rv_DimmerFaces[i] = f;
        FaceDimmer* pair = nullptr;
        for (i32 k = 0; k < f->numDimmers && !pair; k++)
            if (!f->dimmers[k].dimmer) pair = &f->dimmers[k];
        if (!pair) {
            LOG_Limited(&noFreeDimmer, SYS_Printf, "ParseMBMFile: dimmer face %d: face %d has no free dimmer, ignored\n", i,
                        face);
            continue;
        }
        pair->dimmer = &rv_Dimmers[dim];
        u32 samples = (u32)f->lightWidth * (u32)f->lightHeight;
        // The dimmer is linked already; without samples there is just no light map to attach.
        if (!samples) continue;
        ByteReader map = BR_Section(file, (u32)offset, samples);
        if (!map.ok) return Refuse("ParseMBMFile:  Dimmer light map %d lies outside the map\n", i);
        pair->lightMap = (u8*)LevelAlloc(samples, "mbm_dimStaticMap");
        if (!pair->lightMap) return false;
        // Halved like the samples of RV_EncodeLightMap, but kept as one byte per sample without
        // run lengths or row offsets.
        for (u32 s = 0; s < samples; s++) pair->lightMap[s] = map.base[s] >> 1;
    }
    LOG_LimitFlush(&noFreeDimmer, SYS_Printf, "ParseMBMFile: dimmer faces");
    return true;
}

// ---- Derived data ---------------------------------------------------------------------------

static bool FinishFaces() {
    // The bounds start inverted, so the first vertex replaces them. On a map without faces they
    // stay inverted, and the load is refused below.
    f32 minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f;
    for (i32 i = 0; i < rv_NumFaces; i++) {
        MapFace* f = &rv_Faces[i];
        for (i32 k = 0; k < 3; k++) {
            f->mins[k] = 3.4028235e38f;
            f->maxs[k] = -3.4028235e38f;
        }
        for (i32 j = 0; j < f->numVerts; j++)
            for (i32 k = 0; k < 3; k++) {
                f->mins[k] = fminf(f->mins[k], f->verts[j][k]);
                f->maxs[k] = fmaxf(f->maxs[k], f->verts[j][k]);
            }
        minX = fminf(minX, f->mins[0]);
        minY = fminf(minY, f->mins[1]);
        maxX = fmaxf(maxX, f->maxs[0]);
        maxY = fmaxf(maxY, f->maxs[1]);
    }
    if (maxX < minX) return Refuse("FinishFaces:  maxX < minX\n");
    if (maxY < minY) return Refuse("FinishFaces:  maxY < minY\n");

    for (i32 i = 0; i < rv_NumFaces; i++) {
        MapFace* f = &rv_Faces[i];
        // Here f->texture is still a texture index. For a liquid it becomes an index into the
        // liquid tables, so this loop must not run twice over the same faces.
        i32 resId = rv_Textures[f->texture].resId;
        for (i32 l = 0; l < rv_NumLiquids && l < 32768; l++) {
            if (rv_LiquidResIds[l] != resId) continue;
            f->texture = (i16)l;
            f->flags |= FF_LIQUID | FF_FULLBRIGHT;
            if (rv_LiquidFrameCounts[l] == 0) {
                f->texOrigin[0] = f->texOrigin[1] = f->texOrigin[2] = 0;
                // Several faces may share a texture system, so halved records that its axes were
                // scaled; otherwise a second face would halve them again.
                if (f->texSystem->halved != 1) {
                    VectorScale(f->texSystem->sAxis, 0.5f, f->texSystem->sAxis);
                    VectorScale(f->texSystem->tAxis, 0.5f, f->texSystem->tAxis);
                    f->texSystem->halved = 1;
                }
            }
            i32 k = rv_Liquids[l].hazard;
            if (k >= 1 && k <= 7) {
                // The hazard number goes into flag bits 25 to 27. 5 is binary 101, so a bit 26
                // that came from the file has to be cleared, or the three bits would read 7.
                if (k == 5) f->flags &= ~(1u << 26);
                f->flags |= (u32)k << 25;
            }
            // The first liquid that matches wins, and f->texture has changed its meaning by now.
            break;
        }
    }

    // An extent of 1000 units gives 1000 / 256 = 3.9, rounded to 4, plus 1 = 5 cells. Doubles are
    // used so that a huge map is refused here, before RV_SetupFaceCellGrid turns its size into
    // integers.
    f64 width = 1.0 + std::nearbyint(((f64)maxX - minX) / FACECELL_SIZE);
    f64 height = 1.0 + std::nearbyint(((f64)maxY - minY) / FACECELL_SIZE);
    if (width * height > MBM_MAXGRIDCELLS)
        return Refuse("ParseMBMFile:  Map too large for the face-cell grid (%.0f x %.0f cells)\n", width, height);
    // The grids are built after the load: what they will take of the zone must be there now.
    f64 entries = 0;
    for (i32 i = 0; i < rv_NumWorldFaces; i++) {
        const MapFace* f = &rv_Faces[i];
        // Cells touched along X, found with the same floors as in RV_LinkFaceToCells: a face from
        // 200 to 300 units behind the origin lies in cells 0 and 1, so 1 - 0 + 1 = 2.
        f64 cx = floor((f->maxs[0] - minX) / FACECELL_SIZE) - floor((f->mins[0] - minX) / FACECELL_SIZE) + 1;
        f64 cy = floor((f->maxs[1] - minY) / FACECELL_SIZE) - floor((f->mins[1] - minY) / FACECELL_SIZE) + 1;
        entries += fmin(cx, width) * fmin(cy, height);
    }
    // Per cell this counts a pointer, a 4-byte entry count and a 1-byte ceiling flag, as
    // BuildFaceCellGrid allocates them, then the entries. The factor 1.1 and the 65536 bytes are
    // margin on top.
    f64 need = width * height * (sizeof(FaceCell*) + 5) + entries * sizeof(FaceCell) * 1.1 + 65536;
    // A local server's level start then takes its actor grids, with no way to refuse the level.
    if (sv_Active) need += (f64)A_LevelBytes((u32)(width * height));
    MM_Stats();
    if (need > (f64)mm_StatLargestRun)
        return Refuse("ParseMBMFile:  No room for the face-cell grid (%.0f entries)\n", entries);
    // The lists must exist before a face is linked, and linking reads the boxes computed above.
    // Faces from rv_NumWorldFaces on, such as those of polyobjects, are left out.
    RV_SetupFaceCellGrid(minX, minY, maxX, maxY);
    for (i32 i = 0; i < rv_NumWorldFaces; i++) RV_LinkFaceToCells(&rv_Faces[i]);
    return true;
}

static void Triangulate(MapFace* f) {
    // Cuts off one corner per pass until n - 2 triangles are written: a quad takes 2 passes and 6
    // index bytes. Before the last pass the corner with the largest triangle goes first, which
    // puts slivers off. The whole outline is used, not the hull.
    i32 n = f->numVerts;
    u8 taken[MBM_MAXVERTS] = {};
    for (i32 pass = 0; pass < n - 2; pass++) {
        bool last = pass == n - 3;
        f32 best = -1.0f;
        i32 bi = -1, bp = -1, bq = -1;
        for (i32 i = 0; i < n; i++) {
            if (taken[i]) continue;
            // The neighbours are the nearest vertices not cut off yet. At least three vertices are
            // free in every pass, so these searches end.
            i32 p = (i + n - 1) % n, q = (i + 1) % n;
            while (taken[p]) p = (p + n - 1) % n;
            while (taken[q]) q = (q + 1) % n;
            f32 a[3], b[3];
            VectorSubtract(f->verts[p], f->verts[i], a);
            VectorSubtract(f->verts[q], f->verts[i], b);
            f32 c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            // The squared length of the cross product grows with the triangle's area and needs no
            // square root. best starts at -1, so a corner of area 0 can still be chosen.
            f32 value = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
            // Three vertices remain in the last pass, and cutting whichever corner gives the same
            // triangle, so the first free one is taken.
            if (last || value > best) {
                best = value;
                bi = i, bp = p, bq = q;
                if (last) break;
            }
        }
        // Degenerate (non-finite) corners never win; the first free vertex stands in for them.
        if (bi < 0)
            for (i32 i = 0; i < n && bi < 0; i++)
                if (!taken[i]) {
                    bi = i, bp = (i + n - 1) % n, bq = (i + 1) % n;
                    while (taken[bp]) bp = (bp + n - 1) % n;
                    while (taken[bq]) bq = (bq + 1) % n;
                }
        // Previous, cut and next vertex, in that order, so the triangle runs in the outline's
        // direction.
        f->triangles[3 * pass] = (u8)bp;
        f->triangles[3 * pass + 1] = (u8)bi;
        f->triangles[3 * pass + 2] = (u8)bq;
        taken[bi] = 1;
    }
}

static void BuildPortal(MapBspNode* node) {
    // A node without faces has no rectangle and gets far-off corners. The return comes before the
    // plane is looked up, as the plane index of such a node may be negative.
    if (node->frontCount == 0 && node->backCount == 0) {
        for (auto& corner : node->portal) corner[0] = corner[1] = corner[2] = 1e30f;
        return;
    }
    const f32* normal = rv_Planes[node->plane].normal;
    f32 u[3], v[3];
    // u and v become two unit directions within the plane; v is the cross product of the normal
    // and u.
    PerpendicularVector(normal, u);
    VectorNormalize(u);
    v[0] = normal[1] * u[2] - normal[2] * u[1];
    v[1] = normal[2] * u[0] - normal[0] * u[2];
    v[2] = normal[0] * u[1] - normal[1] * u[0];
    VectorNormalize(v);
    // The origin is a vertex of the node's first face, taken from the back range when the front
    // one is empty.
    const MapFace* first = &rv_Faces[node->frontCount ? node->frontFirst : node->backFirst];
    f32 o[3];
    // VectorCopy takes its destination first, while VectorSubtract takes it last.
    VectorCopy(o, first->verts[0]);
    f32 smin = 3.4028235e38f, smax = -3.4028235e38f, tmin = 3.4028235e38f, tmax = -3.4028235e38f;
    i32 ranges[2][2] = {{node->frontFirst, node->frontCount}, {node->backFirst, node->backCount}};
    for (auto& range : ranges)
        for (i32 i = range[0]; i < range[0] + range[1]; i++)
            for (i32 j = 0; j < rv_Faces[i].numVerts; j++) {
                f32 d[3];
                VectorSubtract(rv_Faces[i].verts[j], o, d);
                f32 s = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
                f32 t = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
                smin = fminf(smin, s), smax = fmaxf(smax, s), tmin = fminf(tmin, t), tmax = fmaxf(tmax, t);
            }
    // The corners run round the rectangle that encloses the node's faces: s from 0 to 64 and t
    // from -16 to 32 give (0,-16), (64,-16), (64,32), (0,32). The loop below turns them back into
    // map coordinates as o + s u + t v.
    f32 st[4][2] = {{smin, tmin}, {smax, tmin}, {smax, tmax}, {smin, tmax}};
    for (i32 c = 0; c < 4; c++)
        for (i32 k = 0; k < 3; k++) node->portal[c][k] = o[k] + st[c][0] * u[k] + st[c][1] * v[k];
}

static void ClassifyFaces() {
    // A normal of (0,0,1) sets FF_HORIZONTAL, and FF_TXALIGNED too if the T axis has no X part.
    // (0,1,0) sets FF_XALIGNED and FF_VERTICAL. A slope such as (0.6,0,0.8) sets none of the four.
    for (i32 i = 0; i < rv_NumFaces; i++) {
        MapFace* f = &rv_Faces[i];
        const f32* normal = f->plane->normal;
        f->flags &= ~FF_TXALIGNED;
        if (fabsf(normal[2]) > 0.999f) {
            f->flags |= FF_HORIZONTAL;
            if (fabsf(f->texSystem->tAxis[0]) < 0.0001f) f->flags |= FF_TXALIGNED;
        } else {
            f->flags &= ~FF_HORIZONTAL;
            if (fabsf(normal[0]) < 0.0001f) f->flags |= FF_XALIGNED;
            else f->flags &= ~FF_XALIGNED;
        }
        if (fabsf(normal[2]) < 0.0001f) {
            f->flags &= ~FF_HORIZONTAL;
            f->flags |= FF_VERTICAL;
        }
    }
}

// ---- The loader -------------------------------------------------------------------------------

static void FreeLoad() {
    // Undoes a load that failed at whatever stage. RV_ClearWorld comes last and drops the pointers
    // into the freed blocks, so later code finds an empty world and not a half-built one.
    RV_FreeFaceCellLists();
    for (size_t i = ld_Blocks.size(); i-- > 0;) MM_Free(ld_Blocks[i]);
    ld_Blocks.clear();
    ld_Work = nullptr;
    ld_WorkUsed = ld_WorkSize = 0;
    RV_ClearWorld();
}

// Parses a whole map held in memory (the bytes from the map's base on).
bool RV_ParseMapData(const char* name, const u8* data, u32 size) {
    // The ld_ state is static and may hold the leftovers of an earlier load, so it is reset before
    // the first read. What the world needs is copied out of data, which the caller may release
    // after the return.
    RV_ClearWorld();
    ld_Failed = false;
    ld_ShortRead[0] = 0;
    ld_Blocks.clear();
    ld_Work = nullptr;
    ld_WorkUsed = ld_WorkSize = 0;

    ByteReader file = BR_Reader(data, size);
    char magic[4] = {};
    BR_Bytes(&file, magic, 4);
    i16 version = BR_I16(&file);
    BR_Seek(&file, 0);
    MbmHeader h{};
    // The reads above may have run short, so their values are looked at just when the whole header
    // is present. The early returns here come before the first allocation and have nothing to
    // free.
    if (BR_Has(&file, MBM_HEADERSIZE)) {
        if (memcmp(magic, "MBM ", 4) != 0) {
            CON_Printf("Error:  %s is not a valid MBM file.\n", name);
            return false;
        }
        if (version != MBM_VERSION) {
            CON_Printf("Invalid MBM version: %d (expecting %d)\n", version, MBM_VERSION);
            return false;
        }
    } else {
        CON_Printf(K_BYTES, (i32)MBM_HEADERSIZE);
        return false;
    }
    for (i32 s = 0; s < S_COUNT; s++) {
        BR_Seek(&file, kHeaderAt[s][0]);
        h.count[s] = BR_I32(&file);
        BR_Seek(&file, kHeaderAt[s][1]);
        h.offset[s] = BR_U32(&file);
    }
    u32 histogram[256] = {};
    bool ok = CheckHeader(h, size);
    // The first work block is opened here under its own name and its size is recorded below; Carve
    // opens the later ones.
    ok = ok && (ld_Work = (u8*)LevelAlloc(MBM_WORKBLOCK, "mbmstuff")) != nullptr;
    if (ok) ld_WorkSize = MBM_WORKBLOCK;
    // The chain stops at the first stage that fails. Faces come last because their indices are
    // checked against the textures, planes, texture systems and vertices.
    ok = ok && ReadTextures(&file, h) && ReadFixedSections(&file, h) && ReadFaces(&file, h, histogram);
    // The table depends on the colours of the whole map, so this has to wait for the last face.
    if (ok) EqualiseColours(histogram);
    ok = ok && ReadNodes(&file, h) && ReadEntities(&file, h);
    // The unused tail goes back before FinishFaces measures the largest free run of the zone.
    if (ok) GiveBackWork();
    ok = ok && FinishFaces();
    if (!ok) {
        FreeLoad();
        return false;
    }
    // The steps from here on refuse nothing. They work on indices and counts that have passed the
    // checks.
    for (i32 i = 0; i < rv_NumFaces; i++) Triangulate(&rv_Faces[i]);
    for (i32 i = 0; i < rv_NumBspNodes; i++) BuildPortal(&rv_BspNodes[i]);
    ClassifyFaces();
    SB_DrawTravelProgress(1.0f);
    // The blocks now belong to the loaded world, so the list is emptied without freeing them.
    ld_Blocks.clear();
    return true;
}

// Reads n bytes at base + offset of an open map file; false on a short read.
static bool ReadAt(i32 handle, u32 base, u32 offset, u32 n, std::vector<u8>* out) {
    // Replaces what out held, so pointers into its earlier contents must not be used afterwards.
    out->resize(n);
    DISK_Seek(handle, (i32)(base + offset));
    // Reading nothing counts as success, as for a map without key/value pairs.
    return n == 0 || DISK_Read(handle, out->data(), (i32)n) == (i32)n;
}

bool ParseMBMFile(const char* name) {
    char file[RES_PATHSIZE], path[RES_PATHSIZE];
    // Five bytes of the buffer are held back, which is room for the dot, the extension and the
    // closing zero.
    snprintf(file, sizeof(file) - 5, "MAPS\\%s", name);
    COM_DefaultExtension(file, "mbm");
    u32 base = 0, length = 0;
    if (!RES_Locate(path, &base, &length, file)) return false;
    i32 handle;
    if (DISK_OpenRead(path, &handle) < 0) {
        SYS_Printf("Couldn't open file\n");
        CON_Printf("Unable to open file\n");
        return false;
    }
    // Tested before ReadAt, which sizes its buffer to the full length.
    if (length > MBM_MAXFILE) {
        DISK_Close(handle);
        CON_Printf("ParseMBMFile:  %s is too large (%u bytes)\n", name, length);
        return false;
    }
    std::vector<u8> data;
    bool read = ReadAt(handle, base, 0, length, &data);
    DISK_Close(handle);
    if (!read) {
        CON_Printf(K_BYTES, (i32)length);
        return false;
    }
    return RV_ParseMapData(name, data.data(), (u32)data.size());
}

void RV_GetMapModes(const char* name, u32* mask) {
    *mask = MAPMODE_VALID | MAPMODE_SINGLE;
    char file[RES_PATHSIZE], path[RES_PATHSIZE];
    // The name is used as given: no default extension is added here, unlike in ParseMBMFile.
    snprintf(file, sizeof(file), "MAPS\\%s", name);
    u32 base = 0, length = 0;
    i32 handle;
    if (!RES_Locate(path, &base, &length, file) || DISK_OpenRead(path, &handle) < 0) {
        *mask = 0;
        return;
    }
    std::vector<u8> bytes;
    if (length < MBM_HEADERSIZE || !ReadAt(handle, base, 0, MBM_HEADERSIZE, &bytes)) {
        DISK_Close(handle);
        *mask = 0;
        return;
    }
    ByteReader r = BR_Reader(bytes.data(), (u32)bytes.size());
    char magic[4];
    BR_Bytes(&r, magic, 4);
    i16 version = BR_I16(&r);
    // 20 and 24 are the key/value entry of kHeaderAt. The offset directly follows the count, so
    // one seek serves both.
    BR_Seek(&r, 20);
    i32 count = BR_I32(&r);
    u32 offset = BR_U32(&r);
    // A file that is no version-10 map has no pairs worth reading.
    if (memcmp(magic, "MBM ", 4) != 0 || version != MBM_VERSION) {
        *mask &= ~(u32)MAPMODE_VALID;
        // MAPMODE_SINGLE stays set on this path, whereas a file that cannot be found or read gives
        // 0.
        DISK_Close(handle);
        return;
    }
    // The order matters: a negative count is caught before the cast, and an offset past the end
    // before the subtraction. ReadAt then overwrites the header bytes, which are no longer needed.
    if (count < 0 || offset > length || (u64)count * 64 > length - offset ||
        !ReadAt(handle, base, offset, (u32)count * 64, &bytes)) {
        DISK_Close(handle);
        *mask = 0;
        return;
    }
    DISK_Close(handle);
    // The position in this table is the bit number in the mask, so COOPERATIVE sets bit 1.
    // Reordering the names changes what callers see.
    static const char* const modes[] = {"DEATHMATCH", "COOPERATIVE", "ASSASSIN", "YAHTZEE", "CTC", "BBALL"};
    for (i32 i = 0; i < count; i++) {
        const char* key = (const char*)bytes.data() + 64 * i;
        const char* value = key + 32;
        // strcasecmp needs terminated texts, so a pair whose key or value has no zero within its
        // 32 bytes is skipped. Several NETGAME pairs add up in the mask.
        if (!memchr(key, 0, 32) || !memchr(value, 0, 32) || strcasecmp(key, "NETGAME") != 0) continue;
        for (i32 m = 0; m < 6; m++)
            if (strcasecmp(value, modes[m]) == 0) *mask |= 1u << m;
    }
}
