// Fuzzes the script object loader: the input is parsed as scripts.rpc in place; an accepted file's
// tables are then walked through every lookup the engine makes, and unloading gives back the zone.
#include "fuzz_support.h"
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/console.h"
#include "core/zone.h"
#include "script/pc.h"

static i32 g_zoneFree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        FuzzStartCore("fuzz_rpc_load");
        PC_InitMachine(nullptr);
        MM_Stats();
        g_zoneFree = mm_StatFree;
    }
    if (size > (1u << 20)) return 0;
    std::vector<u8> image(data, data + size);
    if (PC_ParseObject(image.data(), (u32)size)) {
        for (i32 i = 0; i < pc_NumServices; i++) {
            FuzzExpect(pc_Services[i].code >= PC_HEADERSIZE && pc_Services[i].code < pc_CodeLimit, "service code");
            FuzzExpect(PC_FindService(pc_Services[i].name) <= i, "service lookup");
        }
        for (i32 i = 0; i < pc_NumRoutines; i++)
            FuzzExpect(pc_Routines[i].code + 2 <= pc_CodeLimit, "routine header");
        for (i32 i = -2; i < pc_NumStrings + 2; i++) {
            const char* s = PC_GetString(i);
            FuzzExpect(s != nullptr, "string");
            FuzzExpect(PC_FindString(s) <= i || i < 0 || i >= pc_NumStrings, "string lookup");
        }
        for (u32 a = 0; a < pc_CodeLimit + 4; a += 1 + a / 16)
            FuzzExpect(PC_RoutineForAddress(a) != nullptr, "routine");
        PC_StatsCmd(0, nullptr);
    }
    PC_UnloadObject();
    MM_Stats();
    FuzzExpect(mm_StatFree == g_zoneFree, "zone given back");
    return 0;
}
