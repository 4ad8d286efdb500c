// Fuzzes the map loader and the map-mode reader: the input is a map file. An accepted map is checked,
// gets its face-cell grid and its polyobjects' private data, and is freed again.
#include "fuzz_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include "core/bytes.h"
#include "core/res.h"
#include "server/server.h"
#include "world/world.h"

static void WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

// A game with a default texture and the sample's stone texture.
static std::string g_dir, g_home;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_map");
    std::string dir = g_dir = FuzzWorkDir("fuzz_map", &g_home);
    mkdir((dir + "/ZOR").c_str(), 0755);
    mkdir((dir + "/ZOR/MAPS").c_str(), 0755);
    mkdir((dir + "/ZOR/TEXTURES").c_str(), 0755);
    ByteWriter t;
    BW_U16(&t, 8);
    BW_U16(&t, 8);
    for (u32 at : {20u, 84u, 100u, 104u}) BW_U32(&t, at);
    BW_Zeros(&t, 85);
    WriteFile(dir + "/ZOR/DEFAULT.TEX", t.data.data(), t.data.size());
    WriteFile(dir + "/ZOR/TEXTURES/STONE.TEX", t.data.data(), t.data.size());
    WriteFile(dir + "/ZOR/MAPS/FUZZ.MBM", "x", 1);
    if (chdir(dir.c_str()) != 0) abort();
    RES_Init();
    if (chdir(g_home.c_str()) != 0) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (chdir(g_dir.c_str()) != 0) abort();
    WriteFile("ZOR/MAPS/FUZZ.MBM", data, size);
    char name[] = "MAPS\\FUZZ.MBM";
    RES_AddDirEntry(RES_NumGames() - 1, name, 0, (u32)size);
    u32 mask;
    RV_GetMapModes("fuzz.mbm", &mask);
    if (RV_ParseMapData("fuzz", data, (u32)size)) {
        char why[128];
        RV_CheckWorld(why, sizeof(why));
        BuildFaceCellGrid();
        sv_Active = 0;
        RV_SpawnMapActors();
        for (i32 i = 0; i < rv_NumPolyobjs; i++) {
            const f32 o[3] = {1, 2, 3}, a[3] = {0.5f, 0, 0};
            RV_TransformPolyobj(&rv_Polyobjs[i], o, a, 1);
        }
    }
    MM_FreeTags(TAG_LEVEL, TAG_LEVEL);
    RV_ClearWorld();
    if (chdir(g_home.c_str()) != 0) abort();
    return 0;
}
