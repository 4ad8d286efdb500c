// Format checks of the resources the world and the renderer read, made once when the resource
// manager loads them, so that no reader has to trust a size or offset from the file.
#include <cstring>
#include "core/bytes.h"
#include "world/world.h"

static bool EndsWith(const char* s, const char* tail) {
    size_t n = strlen(s), m = strlen(tail);
    return n >= m && strcmp(s + n - m, tail) == 0;
}

static bool PowerOfTwo(i32 v) { return v > 0 && (v & (v - 1)) == 0; }

// Width and height powers of two, at most 512 a side and 65536 texels; mip level k of (w >> k) x (h >> k) bytes inside the resource,
// mip 0 right after the 20-byte header.
static const char* CheckTexture(const u8* data, i32 size) {
    ByteReader r = BR_Reader(data, (u32)size);
    i32 w = BR_I16(&r), h = BR_I16(&r);
    u32 offsets[4];
    for (u32& o : offsets) o = BR_U32(&r);
    if (!r.ok) return "shorter than its header";
    if (!PowerOfTwo(w) || !PowerOfTwo(h)) return "size is not a power of two";
    // The surface builder's work buffer holds the largest such texture in either layout.
    if (w > 512 || h > 512 || w * h > 65536) return "larger than 512 texels a side or 65536 in all";
    if (offsets[0] != 20) return "mip 0 does not follow the header";
    for (i32 k = 0; k < 4; k++) {
        u64 bytes = (u64)(u32)(w >> k) * (u32)(h >> k);
        if (offsets[k] > (u32)size || bytes > (u64)((u32)size - offsets[k])) return "mip level outside the resource";
    }
    return nullptr;
}

const char* RES_CheckFormat(const char* name, const u8* data, i32 size) {
    if (!name || size < 0) return nullptr;
    if (EndsWith(name, ".TEX")) return CheckTexture(data, size);
    if (strcmp(name, "COLORMAP.LMP") == 0 && size < 16384) return "shorter than 16384 bytes";
    if (strcmp(name, "TRANSTBL.LMP") == 0 && size < 65536) return "shorter than 65536 bytes";
    if ((strncmp(name, "TABLES\\", 7) == 0 || strcmp(name, "DEFAULT.TBL") == 0) && EndsWith(name, ".TBL") &&
        size < 256)
        return "shorter than 256 bytes";
    if ((strcmp(name, "MORVANE.PAL") == 0 || strcmp(name, "DEFAULT.PAL") == 0) && size != 768)
        return "not 768 bytes";
    return nullptr;
}
