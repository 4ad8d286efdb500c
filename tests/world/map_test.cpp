// The map loader: what a well-formed map becomes, the run-length light maps, triangulation, hulls,
// colour equalisation, liquids, dimmers, work blocks, the map modes, and one refusal per fault kind.
#include <cmath>
#include <functional>
#include "render/rv_setup.h"
#include "world_util.h"

using namespace cinder;

namespace {

// Builds small maps in memory, changes a few things, and loads the bytes to see what the world's
// globals hold afterwards. The fixture's Load and LoadBytes cover that path in one call; tests
// that need their own files or measurements write the bytes, call StartResources and then
// ParseMBMFile or RV_GetMapModes themselves, in that order. A good map is judged by the rv_ arrays
// and RV_CheckWorld, a refused one by the return value, a piece of its console line and, for the
// fault table, the zone's free space. The light-map encoder is tested directly, with no map.
class MapTest : public WorldTest {};

// Points an empty section's offset at the start of the file.
void PatchOffset(std::vector<u8>* bytes, u32 at) { memset(bytes->data() + at, 0, 4); }

TEST_F(MapTest, BoxRoomLoadsAndItsWorldHolds) {
    ASSERT_TRUE(Load(BoxRoom())) << ConsoleText();
    EXPECT_EQ(rv_NumTextures, 1);
    EXPECT_EQ(rv_NumVertices, 8);
    EXPECT_EQ(rv_NumFaces, 6);
    EXPECT_EQ(rv_NumWorldFaces, 6);
    EXPECT_EQ(rv_NumBspNodes, 6);
    EXPECT_EQ(rv_NumWorldActors, 2);
    char why[128];
    EXPECT_TRUE(RV_CheckWorld(why, sizeof(why))) << why;

    // Floor, ceiling and a wall: the face classes, the box and the reversed vertex order.
    const MapFace* floor = &rv_Faces[0];
    // The mask also names FF_VERTICAL, which is not expected, so the comparison proves that bit
    // clear; the three checks below do the same with a bit of their own.
    EXPECT_EQ(floor->flags & (FF_HORIZONTAL | FF_TXALIGNED | FF_VERTICAL), FF_HORIZONTAL | FF_TXALIGNED);
    EXPECT_EQ(rv_Faces[1].flags & (FF_HORIZONTAL | FF_VERTICAL), (u32)FF_HORIZONTAL);
    EXPECT_EQ(rv_Faces[2].flags & (FF_HORIZONTAL | FF_XALIGNED | FF_VERTICAL), FF_XALIGNED | FF_VERTICAL);
    EXPECT_EQ(rv_Faces[4].flags & (FF_XALIGNED | FF_VERTICAL), (u32)FF_VERTICAL);
    EXPECT_EQ(floor->mins[2], 0.0f);
    EXPECT_EQ(floor->maxs[0], 256.0f);
    EXPECT_EQ(floor->verts[0], rv_Vertices[1]);
    // A square: the first candidate of the first pass wins, then the rest.
    const u8 tri[6] = {3, 0, 1, 3, 1, 2};
    // Two triangles, (3, 0, 1) and (3, 1, 2), share the diagonal from 3 to 1. The numbers are
    // positions in the face's own vertex list, not in rv_Vertices.
    EXPECT_EQ(memcmp(floor->triangles, tri, 6), 0);
    const u8 hull[4] = {0, 1, 2, 3};
    EXPECT_EQ(memcmp(floor->hullVerts, hull, 4), 0);
    // The count is the hull's corners plus two: 4 + 2 here, 3 + 2 = 5 for the triangle face below,
    // and 6 again for the five-cornered dart, whose hull keeps four.
    EXPECT_EQ(floor->edgePlaneCount, 6);
    EXPECT_EQ(floor->texture, 0);
    EXPECT_NE(floor->lightMap, nullptr);
    // The grid: one cell beyond the 256 units each way.
    EXPECT_EQ(rv_FaceGridWidth, 2);
    EXPECT_EQ(rv_FaceGridHeight, 2);
    // A node's portal covers its face.
    const MapBspNode* n0 = &rv_BspNodes[0];
    // The order of the portal's corners is left open; the smallest and largest x over all four
    // show that it spans the floor from 0 to 256.
    f32 lo = fminf(fminf(n0->portal[0][0], n0->portal[1][0]), fminf(n0->portal[2][0], n0->portal[3][0]));
    f32 hi = fmaxf(fmaxf(n0->portal[0][0], n0->portal[1][0]), fmaxf(n0->portal[2][0], n0->portal[3][0]));
    EXPECT_NEAR(lo, 0.0f, 1e-3);
    EXPECT_NEAR(hi, 256.0f, 1e-3);
    for (i32 c = 0; c < 4; c++) EXPECT_NEAR(n0->portal[c][2], 0.0f, 1e-3);
}

TEST_F(MapTest, TriangleFaceAndNodeWithoutFaces) {
    MbmMap m;
    i32 a = m.AddVert(0, 0, 0), b = m.AddVert(64, 0, 0), c = m.AddVert(0, 64, 0);
    MbmFace f;
    f.plane = m.AddPlane(0, 0, 1, 0);
    f.verts = {a, b, c};
    m.faces.push_back(f);
    MbmNode root;
    root.plane = 0;
    // Node 1 is the one without faces. It has to hang from the root, because the loader refuses a
    // map with nodes that cannot be reached from there.
    root.front = 1;
    root.frontCount = 1;
    const i16 box[6] = {0, 0, 0, 64, 64, 0};
    memcpy(root.box, box, sizeof(box));
    m.nodes.push_back(root);
    MbmNode empty;
    memcpy(empty.box, box, sizeof(box));
    m.nodes.push_back(empty);
    ASSERT_TRUE(Load(m)) << ConsoleText();
    const MapFace* t = &rv_Faces[0];
    const u8 tri[3] = {2, 0, 1}, hull[3] = {0, 1, 2};
    EXPECT_EQ(memcmp(t->triangles, tri, 3), 0);
    EXPECT_EQ(memcmp(t->hullVerts, hull, 3), 0);
    EXPECT_EQ(t->edgePlaneCount, 5);
    // An empty light map: full bright, no map.
    EXPECT_TRUE(t->flags & FF_FULLBRIGHT);
    EXPECT_EQ(t->lightMap, nullptr);
    // With no faces there is no outline to cover, so the corners hold 1e30 in place of real
    // coordinates.
    for (i32 k = 0; k < 4; k++) EXPECT_EQ(rv_BspNodes[1].portal[k][1], 1e30f);
    char why[128];
    EXPECT_TRUE(RV_CheckWorld(why, sizeof(why))) << why;
}

TEST_F(MapTest, HullDropsTheVertexWhereTheOutlineBendsTheWrongWay) {
    // A dart: the fourth corner bends inward.
    MbmMap m;
    // Going round, the cross product of one edge with the next is positive at each corner but
    // index 3. There the edges (-40, -60) and (-60, 60) give -40 * 60 - (-60) * (-60) = -6000, so
    // the hull is left with 0, 1, 2 and 4.
    std::vector<i32> v = {m.AddVert(0, 0, 0), m.AddVert(100, 0, 0), m.AddVert(100, 100, 0), m.AddVert(60, 40, 0),
                          m.AddVert(0, 100, 0)};
    MbmFace f;
    f.plane = m.AddPlane(0, 0, 1, 0);
    f.verts = v;
    m.faces.push_back(f);
    ASSERT_TRUE(Load(m)) << ConsoleText();
    // Loader order is the reverse of the file's, which is the builder's order reversed back.
    const MapFace* face = &rv_Faces[0];
    EXPECT_EQ(face->edgePlaneCount, 6);
    const u8 hull[4] = {0, 1, 2, 4};
    EXPECT_EQ(memcmp(face->hullVerts, hull, 4), 0);
    char why[128];
    // Loading accepts such a face; it is the separate world check that objects to a hull with
    // fewer corners than the face.
    EXPECT_FALSE(RV_CheckWorld(why, sizeof(why)));
    EXPECT_NE(std::string(why).find("hull keeps 4 of 5"), std::string::npos) << why;
}

// An encoded map starts with one 16-bit little-endian offset per row and one more for the end,
// then the codes. A sample is halved, which leaves its top bit free: a lone sample is stored as it
// is, and a run sets the top bit and adds a count byte.
TEST(LightMapTest, RunLengthCases) {
    struct Case {
        const char* what;
        std::vector<u8> row;
        std::vector<u8> codes;
    };
    // 200 is halved to 100. The count is one byte, so 300 samples become a run of 255 and a run of
    // 45.
    std::vector<u8> long300(300, 200);
    const Case cases[] = {
        {"300 equal samples split at 255", long300, {100 | 0x80, 255, 100 | 0x80, 45}},
        {"a lone sample between two others", {10, 50, 90}, {5, 25, 45}},
        {"a run of exactly two", {40, 41, 7}, {20 | 0x80, 2, 3}},
        {"samples are halved before comparing", {254, 255, 0}, {127 | 0x80, 2, 0}},
    };
    for (const Case& c : cases) {
        // A run costs two bytes and covers at least two samples, so the codes take no more room
        // than the row; the other 4 bytes are the two offsets.
        std::vector<u8> out(c.row.size() + 4);
        u32 len = RV_EncodeLightMap(c.row.data(), (i32)c.row.size(), 1, out.data());
        ASSERT_EQ(len, 4 + c.codes.size()) << c.what;
        EXPECT_EQ(out[0] | out[1] << 8, 4) << c.what;
        EXPECT_EQ((u32)(out[2] | out[3] << 8), len) << c.what;
        EXPECT_EQ(std::vector<u8>(out.begin() + 4, out.begin() + len), c.codes) << c.what;
    }
    // Runs never cross a row end.
    const u8 two[4] = {8, 8, 8, 8};
    u8 out[16];
    // Two rows need three offsets, 6 bytes. Each row is one run of two samples of 8 / 2 = 4, so
    // the rows start at 6 and 8 and the end is 10.
    ASSERT_EQ(RV_EncodeLightMap(two, 2, 2, out), 6u + 4u);
    const u8 expect[10] = {6, 0, 8, 0, 10, 0, 4 | 0x80, 2, 4 | 0x80, 2};
    EXPECT_EQ(memcmp(out, expect, 10), 0);
}

TEST_F(MapTest, LightMapsAndDimmersAreRead) {
    MbmMap m = BoxRoom(3, 2);
    // A negative count means that the face brings vertex colours for its dimmers: one dimmer, four
    // vertices and three channels make the 12 bytes on the next line. Face 1 has a positive count
    // and brings none.
    m.faces[0].dimmers = -1;
    m.faces[0].dimmerColours = std::vector<u8>(12, 90);
    m.faces[1].dimmers = 1;
    m.dimmers.push_back({{0, 3}, "DIM_GLOW"});
    m.dimmerFaces.push_back({0, 0, {2, 4, 6, 8, 10, 12}});
    m.dimmerFaces.push_back({1, 0, {255, 255, 255, 255, 255, 255}});
    m.dimmerFaces.push_back({1, 0, {1, 1, 1, 1, 1, 1}});   // face 1 has one dimmer only
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(m)) << ConsoleText();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("dimmer face 2: face 1 has no free dimmer"), std::string::npos) << log;
    EXPECT_EQ(rv_NumDimmers, 1);
    EXPECT_STREQ(rv_Dimmers[0].name, "DIM_GLOW");
    // The surplus record is still counted and still points at its face; it only gets no dimmer
    // slot, and the load goes on.
    EXPECT_EQ(rv_NumDimmerFaces, 3);
    EXPECT_EQ(rv_DimmerFaces[2], &rv_Faces[1]);
    const MapFace* f = &rv_Faces[0];
    ASSERT_EQ(f->numDimmers, 1);
    EXPECT_EQ(f->dimmers[0].dimmer, &rv_Dimmers[0]);
    const u8 halved[6] = {1, 2, 3, 4, 5, 6};
    // Dimmer maps are halved like static ones but stay one byte per sample, with no offsets and no
    // runs.
    EXPECT_EQ(memcmp(f->dimmers[0].lightMap, halved, 6), 0);
    EXPECT_EQ(f->dimmerColors[0], 90);
    // 255 / 2 = 127 comes from the first record for face 1. The surplus record of ones would have
    // left 0 here.
    EXPECT_EQ(rv_Faces[1].dimmers[0].lightMap[0], 127);
    // The static map of 3 x 2 samples (k x 7): rows 0, 7, 14 and 21, 28, 35 halved, all single.
    const u8 map[10] = {6, 0, 9, 0, 12, 0, 0, 3, 7, 10};
    // Three samples a row put the rows at 6 and 9 and the end at 12. The compared bytes are the
    // three offsets and the first four codes, 0, 7 / 2 = 3, 14 / 2 = 7 and 21 / 2 = 10.
    EXPECT_EQ(memcmp(f->lightMap, map, 10), 0);
    // Measured in samples, 3 * 2, and not in coded bytes, of which face 0 has 12.
    EXPECT_EQ(rv_LargestLightMap, 6);
}

// The most common brightness counts as much as the second; "total" is the sum after that.
TEST_F(MapTest, VertexColoursAreEqualised) {
    MbmMap m = BoxRoom();
    // Twelve equal bytes are four vertices of three channels, so each vertex has the brightness of
    // its bytes. Four faces at 10 give 16 vertices and two at 200 give 8.
    for (i32 i = 0; i < 6; i++) m.faces[(size_t)i].colours = std::vector<u8>(12, i < 4 ? 10 : 200);
    ASSERT_TRUE(Load(m)) << ConsoleText();
    // Bucket 10 holds 16 vertices, bucket 200 holds 8; 10's count becomes 8, total 16.
    EXPECT_EQ(rv_Faces[0].vertColors[0], 8 * 255 / 17);
    EXPECT_EQ(rv_Faces[4].vertColors[3], 16 * 255 / 17);
}

TEST_F(MapTest, LiquidFacesAndTheirAxesHalvedOnce) {
    MbmMap m = BoxRoom();
    m.textures.push_back("water");
    m.texSystems.push_back({2, 0, 0, 0, 4, 0});
    for (i32 i : {0, 1}) {
        m.faces[(size_t)i].texture = 1;
        m.faces[(size_t)i].texSystem = 1;
        m.faces[(size_t)i].texOrigin[0] = 5;
    }
    WriteBytes("ZOR/TEXTURES/WATER.TEX", TexBytes(16, 16, 5));
    WriteBytes("ZOR/TEXTURES/LAVA1.TEX", TexBytes(16, 16, 7));
    WriteBytes("ZOR/MAPS/TEST.MBM", m.Bytes());
    StartResources();
    char water[] = "textures\\water.tex";
    char lava[] = "textures\\lava1.tex";
    // The three tables run in parallel by position. Water stands second, so a hazard of 5 can only
    // come from info[1], found by resource id and not by taking the first entry.
    i32 ids[2] = {RES_GetId(lava), RES_GetId(water)};
    i32 frames[2] = {4, 0};
    LiquidInfo info[2] = {};
    info[1].hazard = 5;
    i32* savedIds = rv_LiquidResIds;
    i32* savedFrames = rv_LiquidFrameCounts;
    LiquidInfo* savedInfo = rv_Liquids;
    i32 savedCount = rv_NumLiquids;
    // The loader reads the liquid tables through these globals. They point at local arrays for the
    // one call and are put back before the assertion, since a failed ASSERT_TRUE returns at once
    // and would leave them pointing at a dead stack frame.
    rv_LiquidResIds = ids, rv_LiquidFrameCounts = frames, rv_Liquids = info, rv_NumLiquids = 2;
    bool loaded = ParseMBMFile("test");
    rv_LiquidResIds = savedIds, rv_LiquidFrameCounts = savedFrames, rv_Liquids = savedInfo, rv_NumLiquids = savedCount;
    ASSERT_TRUE(loaded) << ConsoleText();
    for (i32 i : {0, 1}) {
        const MapFace* f = &rv_Faces[i];
        EXPECT_EQ(f->flags & (FF_LIQUID | FF_FULLBRIGHT), FF_LIQUID | FF_FULLBRIGHT);
        EXPECT_EQ(f->texture, 1);
        EXPECT_EQ(f->texOrigin[0], 0.0f);
        EXPECT_EQ((f->flags & FF_HAZARDMASK) >> 25, 5u);
    }
    // Faces 0 and 1 share this texture system. One halving turns 2 and 4 into 1 and 2; halving
    // once per face would give 0.5 and 1.
    EXPECT_EQ(rv_TexSystems[1].sAxis[0], 1.0f);
    EXPECT_EQ(rv_TexSystems[1].tAxis[1], 2.0f);
    EXPECT_EQ(rv_TexSystems[1].halved, 1);
    EXPECT_FALSE(rv_Faces[2].flags & FF_LIQUID);
}

TEST_F(MapTest, APieceLargerThanAWorkBlockGetsABlockOfItsOwn) {
    MbmMap m = BoxRoom();
    // The keys all name pair 1, because an index without a pair would have the map refused.
    m.actors[1].keys.assign(60000, 1);   // 240000 bytes of key indices
    ASSERT_TRUE(Load(m)) << ConsoleText();
    EXPECT_EQ(rv_WorldActors[1].numKeys, 60000);
    EXPECT_EQ(rv_WorldActors[1].keys[59999], 1);
    bool own = false;
    // The zone's blocks form a ring, so the walk starts after the list head and ends on coming
    // back to it.
    for (MemBlock* b = MM_BlockAt(mm_MainZone->blocklist.next); b != &mm_MainZone->blocklist; b = MM_BlockAt(b->next))
        own = own || (strcmp(b->name, "mbm_kvLists") == 0 && b->size >= 240000);
    EXPECT_TRUE(own);
}

TEST_F(MapTest, AWorkBlockIsGivenBackWhenTheLoadEnds) {
    ASSERT_TRUE(Load(BoxRoom())) << ConsoleText();
    for (MemBlock* b = MM_BlockAt(mm_MainZone->blocklist.next); b != &mm_MainZone->blocklist; b = MM_BlockAt(b->next))
        if (strcmp(b->name, "mbmstuff") == 0) {
            // Blocks of this name may outlive the load, as the world can still use what lies in
            // them; the bound shows that their unused tail is gone.
            EXPECT_LT(b->size, 200000);
        }
}

TEST_F(MapTest, PolyobjectRunningPastTheFacesIsDisabled) {
    MbmMap m = DoorRoom();
    // First face 10 and count 6 ask for faces 10 to 15. This fault is mild: the map loads, the log
    // gets a line and only the polyobject is switched off.
    m.polyobjs[0] = {10, 6};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load(m)) << ConsoleText();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Bad polyentity face index\n"), std::string::npos);
    EXPECT_EQ(rv_Polyobjs[0].disabled, 1);
}

// Each fault kind: false, its console line, no world, nothing left in the zone.
TEST_F(MapTest, EveryFaultRefusesTheWholeMap) {
    struct Case {
        const char* what;
        std::function<void(MbmMap&)> corrupt;
        const char* line;
    };
    // Each entry changes a fresh box room, so its fault is the only one in the map. The line is
    // searched for within the console text and may be just a part of the message.
    const Case cases[] = {
        {"magic", [](MbmMap& m) { m.magic[0] = 'X'; }, "Error:  test is not a valid MBM file.\n"},
        {"version", [](MbmMap& m) { m.version = 9; }, "Invalid MBM version: 9 (expecting 10)\n"},
        {"texture index", [](MbmMap& m) { m.faces[3].texture = 1; }, "ParseMBMFile:  Invalid textureId: 1\n"},
        {"plane index", [](MbmMap& m) { m.faces[1].plane = 99; }, "ParseMBMFile:  Invalid plane 99 on face 1\n"},
        {"texture system", [](MbmMap& m) { m.faces[0].texSystem = -1; }, "Invalid texture system -1 on face 0"},
        {"vertex index", [](MbmMap& m) { m.faces[2].verts[1] = 8; }, "Invalid vertex 8 on face 2"},
        {"two vertices", [](MbmMap& m) { m.faces[2].verts.resize(2); }, "Face 2 has 2 vertices (3 to 253)"},
        {"254 vertices", [](MbmMap& m) { m.faces[2].verts.assign(254, 0); }, "Face 2 has 254 vertices"},
        {"vertex NaN", [](MbmMap& m) { m.verts[3][1] = NAN; }, "Bad number in vertex 3"},
        {"plane infinity", [](MbmMap& m) { m.planes[0][3] = INFINITY; }, "Bad number in plane 0"},
        {"face float", [](MbmMap& m) { m.faces[4].surfaceT = NAN; }, "Bad number in face 4"},
        {"light map outside", [](MbmMap& m) { m.faces[0].lightOffset = 1 << 30; }, "Light map of face 0 lies outside"},
        {"light map size", [](MbmMap& m) { m.faces[0].lightW = -2; }, "Bad light-map size (-2, 2) on face 0"},
        {"node child", [](MbmMap& m) { m.nodes[2].back = 6; }, "Bad child or plane index in node 2"},
        {"node cycle", [](MbmMap& m) { m.nodes[5].front = 1; }, "BSP node 1 is reached twice"},
        {"node unreached", [](MbmMap& m) { m.nodes[4].front = -1; }, "1 BSP nodes are not reached from the root"},
        {"node faces", [](MbmMap& m) { m.nodes[1].backFirst = 5, m.nodes[1].backCount = 2; }, "Bad face range in node 1"},
        {"node plane", [](MbmMap& m) { m.nodes[1].plane = 40; }, "Bad child or plane index in node 1"},
        {"actor key", [](MbmMap& m) { m.actors[0].keys[1] = 50; }, "Invalid key/value pair 50 on world actor 0"},
        {"actor polyobject", [](MbmMap& m) { m.actors[1].polyobj = 0; }, "Invalid polyobject 0 on world actor 1"},
        {"actor origin", [](MbmMap& m) { m.actors[1].origin[2] = NAN; }, "Bad number in world actor 1"},
        {"polyobject over the tree", [](MbmMap& m) { m.polyobjs.push_back({4, 2}); },
         "Polyobject 0's faces 4 .. 5 are faces of the tree\n"},
        {"dimmer run", [](MbmMap& m) { m.dimmers.push_back({{0, 1}, "D"}); }, "Bad face run of dimmer 0"},
        {"dimmer face", [](MbmMap& m) {
             // The room has faces 0 to 5, so 6 is the first index outside.
             m.dimmers.push_back({{0, 1}, "D"});
             m.dimmerFaces.push_back({6, 0, {}});
         }, "Bad face or dimmer index in dimmer face 0"},
        {"dimmer map outside", [](MbmMap& m) {
             // Face 0 gets a dimmer slot and the record a valid face and dimmer, so the offset of
             // 1 << 29 is what is left to refuse.
             m.faces[0].dimmers = 1;
             m.dimmers.push_back({{0, 1}, "D"});
             m.dimmerFaces.push_back({0, 0, {}, 1 << 29});
         }, "Dimmer light map 0 lies outside the map"},
        {"texture name", [](MbmMap& m) { m.textures[0] = std::string(40, 'a'); }, "SafeRead:  Unable to read 32 bytes\n"},
        {"texture name with a dot", [](MbmMap& m) { m.textures[0] = "12.5"; }, "ParseMBMFile:  Bad texture name 12.5\n"},
        {"grid extent", [](MbmMap& m) { m.verts[7][0] = 1e9f; }, "Map too large for the face-cell grid"},
        {"grid out of room", [](MbmMap& m) {
             // A side of 256 units becomes 256 * 390 = 99840, which is 391 cells. The extent still
             // passes, but the floor and its 40 copies are each filed in about 391 * 391 = 152881
             // cells, some six million entries.
             for (auto& v : m.verts)
                 for (f32& x : v) x *= 390;
             for (i32 i = 0; i < 40; i++) m.faces.push_back(m.faces[0]);
             // The tree is built anew to take in the 40 added faces. Node boxes are 16-bit, so
             // they stop at 32767 though the corners lie further out.
             m.nodes.clear();
             const i16 box[6] = {0, 0, 0, 32767, 32767, 32767};
             m.ChainNodes((i32)m.faces.size(), box);
         }, "ParseMBMFile:  No room for the face-cell grid"},
        {"no faces", [](MbmMap& m) { m.faces.clear(), m.nodes.clear(); }, "FinishFaces:  maxX < minX\n"},
    };
    LoadBytes(BoxRoom().Bytes());   // the zone's first loads settle its blocks
    // The level is dropped so that the cases start with no world loaded.
    RES_FreeLevel();
    for (const Case& c : cases) {
        MbmMap m = BoxRoom();
        c.corrupt(m);
        std::vector<u8> bytes = m.Bytes();
        // The corrupted map only holds a long name; here the name's 32 bytes in the file are
        // filled so that no terminator is left. Bytes 16 and 17 are the low half of the texture
        // section's offset.
        if (std::string(c.what) == "texture name") memset(&bytes[bytes[16] | bytes[17] << 8], 'a', 32);
        WriteBytes("ZOR/MAPS/TEST.MBM", bytes);
        StartResources();
        // Taken after StartResources, so that what the resource system holds is not counted
        // against the load.
        i32 before = ZoneFree();
        ClearConsole();
        EXPECT_FALSE(ParseMBMFile("test")) << c.what;
        EXPECT_NE(ConsoleText().find(c.line), std::string::npos) << c.what << ": " << ConsoleText();
        EXPECT_EQ(rv_Faces, nullptr) << c.what;
        EXPECT_EQ(rv_NumFaces, 0) << c.what;
        EXPECT_EQ(rv_FaceCellLists, nullptr) << c.what;
        EXPECT_EQ(ZoneFree(), before) << c.what;
        MM_CheckHeap();
    }
}

TEST_F(MapTest, TruncatedMapsAreRefusedWithTheirValueKind) {
    std::vector<u8> bytes = BoxRoom().Bytes();
    struct Case {
        size_t keep;
        const char* line;
    };
    // The header is read as one piece of 104 bytes, so 50 are too few. A light map here has 2 * 2
    // = 4 samples; losing the last 8 bytes takes those of faces 4 and 5, and 4 is reached first.
    const Case cases[] = {{50, "SafeRead:  Unable to read 104 bytes\n"},
                          {bytes.size() - 8, "Light map of face 4 lies outside the map"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(LoadBytes(std::vector<u8>(bytes.begin(), bytes.begin() + (long)c.keep)));
        EXPECT_NE(ConsoleText().find(c.line), std::string::npos) << ConsoleText();
    }
    // A face cut short among its vertex indices.
    MbmMap m;
    m.AddVert(0, 0, 0);
    MbmFace f;
    f.plane = m.AddPlane(0, 0, 1, 0);
    f.verts.assign(200, 0);
    m.faces.push_back(f);
    bytes = m.Bytes();
    // The face section's offset is the eleventh header number, at 12 + 4 * 10 = 52. Of the 100
    // bytes kept after it, 10 are the fields before the indices, which leaves 45 of the 200
    // indices.
    u32 faceAt = bytes[52] | bytes[53] << 8;
    bytes.resize(faceAt + 100);
    // These are the offsets of the nodes, actors, polyobjects, dimmers and dimmer faces. Past the
    // cut they could be refused before the face is read; at 0 they are in range, and the empty
    // sections read nothing there.
    for (u32 at : {68u, 76u, 84u, 92u, 100u}) PatchOffset(&bytes, at);
    EXPECT_FALSE(LoadBytes(bytes));
    EXPECT_NE(ConsoleText().find("SafeReadShortAsInt:  Unable to read short as int\n"), std::string::npos)
        << ConsoleText();
}

TEST_F(MapTest, MissingMapGivesFalseWithoutALine) {
    StartResources();
    ClearConsole();
    EXPECT_FALSE(ParseMBMFile("nowhere"));
    EXPECT_EQ(ConsoleText().find("MBM"), std::string::npos);
}

TEST_F(MapTest, MapModes) {
    struct Case {
        const char* what;
        std::function<void(MbmMap&)> change;
        u32 mask;
    };
    // The six mode names, in the order of the second case, stand for bits 0 to 5, and 0xC0 is
    // there for a readable map without any. DEATHMATCH and ctc add 0x01 and 0x10, giving 0xD1;
    // case does not matter and NOSUCH adds nothing. With a bad magic only 0x40 is left.
    const Case cases[] = {
        {"two modes", [](MbmMap& m) {
             m.AddPair("NETGAME", "DEATHMATCH");
             m.AddPair("netgame", "ctc");
             m.AddPair("NETGAME", "NOSUCH");
         }, 0xD1},
        {"every mode", [](MbmMap& m) {
             for (const char* v : {"DEATHMATCH", "COOPERATIVE", "ASSASSIN", "YAHTZEE", "CTC", "BBALL"}) m.AddPair("NETGAME", v);
         }, 0xFF},
        {"single player only", [](MbmMap&) {}, 0xC0},
        {"bad magic reads no pairs", [](MbmMap& m) {
             m.magic[1] = 'Q';
             m.AddPair("NETGAME", "DEATHMATCH");
         }, 0x40},
    };
    for (const Case& c : cases) {
        MbmMap m = BoxRoom();
        c.change(m);
        WriteBytes("ZOR/MAPS/MODES.MBM", m.Bytes());
        StartResources();
        // A start value of 7 shows that the mask is replaced and not added to: 0xC0 has none of
        // those three bits.
        u32 mask = 7;
        RV_GetMapModes("modes.mbm", &mask);
        EXPECT_EQ(mask, c.mask) << c.what;
    }
    u32 mask = 7;
    RV_GetMapModes("missing.mbm", &mask);
    EXPECT_EQ(mask, 0u);
    std::vector<u8> cut = BoxRoom().Bytes();
    // Byte 20 is the low byte of the pair count, and 200 pairs of 64 bytes would need 12800. A
    // pair list cut short gives 0, without even the bits a plain map gets.
    cut[20] = 200;   // more pairs than the file holds
    WriteBytes("ZOR/MAPS/MODES.MBM", cut);
    StartResources();
    RV_GetMapModes("modes.mbm", &mask);
    EXPECT_EQ(mask, 0u);
}

}  // namespace
