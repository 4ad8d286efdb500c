// The world model: map loading, the face-cell grid, world actors, polyobjects and traces.
// A loaded map is a set of flat arrays of plain records in level-data zone blocks; every reader
// uses the arrays and counts directly. Index fields are signed; -1 means none.
#pragma once
#include "core/types.h"

struct Actor;
struct ClientActor;

enum FaceFlags : u32 {
    FF_HORIZONTAL = 0x1,
    FF_BLEND1 = 0x2,
    FF_BLEND2 = 0x4,
    FF_LIQUID = 0x8,
    FF_HIGHLIGHT = 0x10,
    FF_REVERSED = 0x20,
    FF_XALIGNED = 0x100,     // not horizontal, normal x below 0.0001
    FF_TXALIGNED = 0x200,    // horizontal, t axis x below 0.0001
    FF_NOCLIP = 0x800,
    FF_NODRAW = 0x1000,
    FF_POLYOBJ = 0x2000,
    FF_VERTICAL = 0x4000,
    FF_HIDDEN = 0x10000,
    FF_FULLBRIGHT = 0x40000,
    FF_TRANSLUCENT = 0x80000,
    FF_HAZARDMASK = 0x7u << 25,
    FF_STALEMASK = 0xFu << 28,
};

struct MapPlane {
    f32 normal[3];
    f32 dist;
    i32 classifyStamp;
    u8 sideFlags;
};

struct MapTexSystem {
    f32 sAxis[3];
    f32 tAxis[3];
    i32 halved;
};

struct MapTexture {
    u32 clampFlags;
    i32 resId;
    f32 invHeight, invWidth;
    u32 hwTex[4];
};

struct Dimmer;
struct FaceDimmer {
    Dimmer* dimmer;
    u8* lightMap;   // lightWidth x lightHeight bytes, each already halved
};

struct MapFace {
    i32 visitStamp;
    u32 flags;
    f32 mins[3], maxs[3];
    MapPlane* plane;
    i16 numVerts;
    f32** verts;
    u8* vertColors;
    u8* triangles;
    MapTexSystem* texSystem;
    i16 texture;
    i16 lightWidth, lightHeight;
    f32 surfaceS, surfaceT;
    f32 texOrigin[3];
    u8* lightMap;
    void* surfaces[4];
    i16 numDimmers;
    FaceDimmer* dimmers;
    u8* dimmerColors;
    u16 dynLightBits;
    i32 dynLightFrame;
    u8 markColor;
    u8 edgePlaneCount;
    u8* hullVerts;
    void* edgeCache;
};

struct MapBspNode {
    i16 front, back;
    i16 plane;
    i16 occlusionWeight;
    i16 frontFirst, frontCount;
    i16 backFirst, backCount;
    f32 mins[3], maxs[3];
    f32 portal[4][3];
};

struct WorldActor {
    i32 polyobj;
    f32 origin[3];
    i32 numKeys;
    i32* keys;
};

constexpr i32 KV_TEXTSIZE = 32;
struct KvPair {
    char key[KV_TEXTSIZE];
    char value[KV_TEXTSIZE];
};

struct Polyobj {
    i32 visitStamp;
    f32 mins[3], maxs[3];
    MapFace* firstFace;
    Actor* owner;
    f32 (*localVerts)[3];
    f32* farthest;
    i32 firstFaceIndex, numFaces;
    f32 (*localTexOrigins)[3];
    f32 (*localTexAxes)[6];
    f32 origin[3], angles[3];
    f32 axes[3][3];
    f32 (*localNormals)[3];
    i32 inPolyGrid;
    i32 gridRect[4];
    u8 disabled;   // its faces run past the face array: never initialised or moved
};

struct Dimmer {
    i32 firstFace, numFaces;
    char name[32];
    f32 intensity;
    u32 style;
};

struct StartSpot {
    f32 origin[3];
    f32 angle;
    u8 used;
};
constexpr i32 MAX_STARTSPOTS = 50;

struct FaceCell {
    MapFace* face;
    f32 maxTopFromHere;
    f32 minBottomToHere;
    f32 floorTopFromHere;
    f32 floorBottomToHere;
};

// A temporary per-cell list node, loader to BuildFaceCellGrid.
struct FaceCellNode {
    MapFace* face;
    FaceCellNode* next;
    FaceCellNode* prev;
};

// Map mode bits of RV_GetMapModes.
enum MapModeBits : u32 {
    MAPMODE_DEATHMATCH = 0x01, MAPMODE_COOPERATIVE = 0x02, MAPMODE_ASSASSIN = 0x04, MAPMODE_YAHTZEE = 0x08,
    MAPMODE_CTC = 0x10, MAPMODE_BBALL = 0x20, MAPMODE_SINGLE = 0x40, MAPMODE_VALID = 0x80,
};

extern MapTexture* rv_Textures;
extern i32 rv_NumTextures;
extern KvPair* rv_KvPairs;
extern i32 rv_NumKvPairs;
extern f32 (*rv_Vertices)[3];
extern i32 rv_NumVertices;
extern MapPlane* rv_Planes;
extern i32 rv_NumPlanes;
extern MapTexSystem* rv_TexSystems;
extern i32 rv_NumTexSystems;
extern MapFace* rv_Faces;
extern i32 rv_NumFaces;
extern i32 rv_NumWorldFaces;
extern MapBspNode* rv_BspNodes;
extern i32 rv_NumBspNodes;
extern WorldActor* rv_WorldActors;
extern i32 rv_NumWorldActors;
extern Polyobj* rv_Polyobjs;
extern i32 rv_NumPolyobjs;
extern Dimmer* rv_Dimmers;
extern i32 rv_NumDimmers;
extern MapFace** rv_DimmerFaces;
extern i32 rv_NumDimmerFaces;
extern StartSpot rv_StartSpots[MAX_STARTSPOTS];
extern i32 rv_NumStartSpots;
extern u8* rv_BuildSurface;       // the surface builder's sample buffer, 8 bytes per sample
extern i32 rv_LargestLightMap;    // largest w x h of the map
// The shared face-visit counter (physics calls it ph_VisitStamp): a pass marks the faces it
// touches with the current value and increments it after its loop.
extern i32 rv_FaceVisitCount;
inline i32& ph_VisitStamp = rv_FaceVisitCount;

// The face-cell grid.
constexpr i32 FACECELL_SIZE = 256;
extern f32 rv_FaceGridOriginX, rv_FaceGridOriginY;
extern i32 rv_FaceGridWidth, rv_FaceGridHeight;
extern FaceCellNode** rv_FaceCellLists;
extern FaceCell** rv_FaceCellGrid;
extern i32* rv_FaceCellCounts;
extern u8* rv_FaceGridHasCeiling;
// Counts the grids set up, built and forgotten: a copy of a grid's contents taken at one count
// belongs to a grid that is gone once the count has moved.
extern u32 rv_FaceGridGeneration;

// Map loading.
bool ParseMBMFile(const char* name);
// The loader proper, over a whole map held in memory (the bytes from the map's base on).
bool RV_ParseMapData(const char* name, const u8* data, u32 size);
// The run-length form of a w x h light map into out (w x h + 2 (h + 1) bytes); its length, or 0
// when the row offsets would not fit 16 bits.
u32 RV_EncodeLightMap(const u8* raw, i32 w, i32 h, u8* out);
// Fills mask with the mode bits of the map file of that name (0 when it cannot be read).
void RV_GetMapModes(const char* name, u32* mask);
// Forgets the world model's arrays (their blocks are level data, freed with the level).
void RV_ClearWorld();
// Checks the loaded world's structure; true when it holds. The first fault found goes into why.
bool RV_CheckWorld(char* why, i32 whySize);

// The face-cell grid.
void RV_SetupFaceCellGrid(f32 minX, f32 minY, f32 maxX, f32 maxY);
void RV_LinkFaceToCells(MapFace* face);
void BuildFaceCellGrid();
void RV_FreeFaceCellLists();
i64 RV_FaceCellEntries();   // entries filed in the temporary lists

// World actors, key/value lists and startspots.
i32 KV_FindKey(i32 wa, const char* key);
i32 KV_FindNextKey(i32 wa, const char* key, i32 start);
f32 KV_FloatForKey(i32 wa, i32 key);
i32 KV_StringIdForKey(i32 wa, i32 key);
i32 KV_LowerStringIdForKey(i32 wa, i32 key);
bool KV_HasKeyValue(const WorldActor* wa, const char* key, const char* value);
bool RV_ActorAllowedInMode(const WorldActor* wa);
void RV_SpawnMapActors();
StartSpot* RV_PickStartSpot();
// Script-reached faults go to the debug log, limited per text and index.
void RV_ReportFault(const char* text, i32 index);
// A decimal number: optional sign, digits, fraction and exponent; reading stops at anything else.
f32 RV_ParseDecimal(const char* text);

// Polyobjects.
void InitializePolyobjData(WorldActor* wa);
void RV_LinkPolyToActor(WorldActor* wa, Actor* actor);
Polyobj* RV_GetPolyFromActor(const Actor* actor);
Polyobj* RV_GetPolyFromClientActor(const ClientActor* actor);
void RV_UpdatePolyFromActor(Actor* actor);
void UpdatePolyData(const ClientActor* actor);
void RV_TransformPolyobj(Polyobj* poly, const f32* origin, const f32* angles, u8 force);
void RV_PolyChangeAllTextures(Polyobj* poly, i32 resId);
void RV_PolyChangeTexture(Polyobj* poly, i32 oldResId, i32 newResId);

// The checks of the resource formats this subsystem reads, made when the resource manager loads a
// resource: null when the bytes fit the format the name asks for, else the reason.
const char* RES_CheckFormat(const char* name, const u8* data, i32 size);
