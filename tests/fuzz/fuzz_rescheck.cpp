// Fuzzes the resource format checks: the input is taken as a texture, a colour table, a tint table
// and the palette; whatever is accepted is read the way the renderer reads it.
#include "fuzz_support.h"
#include <cstring>
#include "world/world.h"

u32 g_sink;   // keeps the reads

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const names[] = {"TEXTURES\\FUZZ.TEX", "DEFAULT.TEX", "COLORMAP.LMP", "TRANSTBL.LMP",
                                        "TABLES\\RED1.TBL", "MORVANE.PAL"};
    u32 sum = 0;
    for (const char* name : names) {
        if (RES_CheckFormat(name, data, (i32)size)) continue;
        if (strstr(name, ".TEX")) {
            i32 w = (i16)(data[0] | data[1] << 8), h = (i16)(data[2] | data[3] << 8);
            for (i32 k = 0; k < 4; k++) {
                u32 at;
                memcpy(&at, data + 4 + 4 * k, 4);
                for (i32 i = 0; i < (w >> k) * (h >> k); i++) sum += data[at + (u32)i];
            }
        } else {
            for (size_t i = 0; i < size; i++) sum += data[i];
        }
    }
    g_sink += sum;
    return 0;
}
