// The zone region: one fixed block of global memory, sized from the physical memory or -maxmem.
#include <cstdlib>
#include "core/common.h"
#include "core/mathlib.h"
#include "host/sys.h"
#include "platform/platform.h"

static constexpr u64 MEM_FLOOR = 12058624;     // 11.5 MB
static constexpr u64 MEM_CEILING = 16777216;   // 16 MB
// Block offsets are 32-bit and sizes signed; far below the low end no zone header fits.
static constexpr f64 MAXMEM_LOWEST = 4096;
static constexpr f64 MAXMEM_HIGHEST = 2147483647.0 - 7;

void* SYS_ReserveMemory(i32* size) {
    u64 availPhys = 0, totalPhys = 0;
    PLAT_MemoryStatus(&availPhys, &totalPhys);
    u64 want = availPhys;
    if (want < MEM_FLOOR) want = MEM_FLOOR;
    if (want < totalPhys / 2) want = totalPhys / 2;
    if (want > MEM_CEILING) want = MEM_CEILING;

    i32 p = COM_CheckParm("-maxmem");
    if (p && p + 1 < com_argc && com_argv[p + 1]) {
        f64 bytes = atof(com_argv[p + 1]) * 1048576.0;
        if (!(bytes >= MAXMEM_LOWEST && bytes <= MAXMEM_HIGHEST)) {
            SYS_Printf("-maxmem %s: no usable zone of that size\n", com_argv[p + 1]);
            *size = 0;
            return nullptr;
        }
        want = (u64)FloatToInt(bytes);
    }

    size_t actual = 0;
    void* block = PLAT_GlobalAlloc((size_t)want, &actual);
    if (!block) {
        *size = 0;
        return nullptr;
    }
    *size = actual > (size_t)MAXMEM_HIGHEST ? (i32)MAXMEM_HIGHEST : (i32)actual;

    // Commit every page now rather than during play.
    volatile const u32* words = (volatile const u32*)block;
    u32 sink = 0;
    for (i64 off = 0; off + 4 <= (i64)*size; off += 1024) sink += words[off / 4];
    (void)sink;
    return block;
}

void SYS_FreeMemory(void* block) {
    if (block) PLAT_GlobalFree(block);
}
