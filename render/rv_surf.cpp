// The surface cache: a secondary zone cut off the end of the main zone before it is set up.
#include "render/render.h"
#include "core/zone.h"
#include "host/sys.h"
#include "render/rv_setup.h"
#include "world/world.h"

MemZone* rv_CacheZone = nullptr;
i32 rv_SurfacesBuilt = 0;

i32 RV_InitSurfaceCache() {
    MM_Stats();
    i32 freeBytes = mm_StatFree;
    if (freeBytes < 524288) SYS_Error("RV_InitSurfaceCache:  Not enough memory for cache.\n");
    i32 size = freeBytes > 2097152 ? 2097152 : 524288;
    void* block = MM_Reserve(size);
    MM_InitZone(block);
    rv_CacheZone = (MemZone*)block;
    return size;
}

void RV_FlushSurfaceCache() {
    if (rv_CacheZone) MM_FreeTagsFromZone(rv_CacheZone, TAG_SURFCACHE, TAG_SURFCACHE);
}

void RV_InvalidateSurface(MapFace* face) {
    if (face) face->flags |= FF_STALEMASK;
}

// Light styles come with the surface builder; the dimmers keep what the loader gave them.
void RV_InitLightStyles() {}
