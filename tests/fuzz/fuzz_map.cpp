// Fuzzes the map loader and the map-mode reader: the input is a map file. An accepted map is checked,
// gets its face-cell grid and its polyobjects' private data, is rendered from three views (inside,
// rolled from a vertex, outside) when its surfaces fit the cache, and is freed again.
#include "fuzz_support.h"
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/res.h"
#include "display/display.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "server/server.h"
#include "world/world.h"

static std::string g_dir, g_home;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    g_dir = FuzzStartMapGame("fuzz_map", &g_home);
    if (chdir(g_home.c_str()) != 0) abort();
}

static void RenderViews() {
    char why[160];
    if (rv_NumBspNodes == 0 || !RV_SurfacesFitCache(why, sizeof(why))) return;
    const MapBspNode* root = &rv_BspNodes[0];
    f32 centre[3], outside[3];
    for (i32 k = 0; k < 3; k++) {
        centre[k] = (root->mins[k] + root->maxs[k]) * 0.5f;
        outside[k] = root->maxs[k] + 100;
    }
    const f32* corner = rv_NumVertices ? rv_Vertices[0] : centre;
    struct {
        const f32* origin;
        f32 yaw, pitch, roll;
    } views[3] = {{centre, 0, 0, 0}, {corner, 0.7f, 1.1f, 0.4f}, {outside, 2.5f, 1.9f, 0}};
    for (const auto& v : views) {
        for (i32 k = 0; k < 3; k++) rv_ViewOrigin[k] = v.origin[k];
        rv_ViewYaw = v.yaw;
        rv_ViewPitch = v.pitch;
        rv_ViewRoll = v.roll;
        RV_ClearFrameCounters();
        RV_RenderView();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (chdir(g_dir.c_str()) != 0) abort();
    FuzzPutMap(data, size);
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
        RenderViews();
    }
    RV_FlushSurfaceCache();
    MM_FreeTags(TAG_LEVEL, TAG_LEVEL);
    RV_ClearWorld();
    if (chdir(g_home.c_str()) != 0) abort();
    return 0;
}
