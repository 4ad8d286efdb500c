// The routine bench_vm times, and the hash of what it computes, shared with the test that holds the
// hash to the value the interpreter gave before it was made faster.
#pragma once
#include <cstring>
#include <vector>
#include "script/pc.h"
#include "tests/support/rpc_builder.h"

namespace cinder {

constexpr int VMBENCH_LOOPS = 700;                             // iterations of one run
constexpr long VMBENCH_INSTRUCTIONS = 2 + VMBENCH_LOOPS * 25 + 1;   // per run, counted from the code below

// The service "bench": locals 0 counter, 1 integer sum, 2 float sum (the sums go on from run to run).
inline std::vector<u8> VmBenchFile() {
    RpcFile f;
    f.Service("bench", 3).Bytes({2}).I16(VMBENCH_LOOPS).Bytes({70, 0});   // PSHIW LOOPS; DPLI 0
    u32 loop = f.Here();
    f.Bytes({45, 1, 45, 0, 8, 70, 1});                                    // sum += counter
    f.Bytes({46, 2, 4}).F32(0.5f).Bytes({10, 45, 0, 113, 8, 71, 2});      // fsum = fsum * 0.5 + counter
    u32 call = f.Here() + 3;
    f.Bytes({45, 1, 123}).I32(0).Bytes({70, 1});                          // sum = inc(sum)
    f.Bytes({45, 1, 1, 3, 33, 134, 25});                                  // (sum << 3) & 0
    u32 jz = f.Here();
    f.Bytes({118}).I16(0);                                                // JZ skip (always)
    f.Bytes({99, 1});                                                     // INCL 1 (never)
    u32 skip = f.Here();
    f.Bytes({120, 0}).I16((i32)loop - (i32)(skip + 2));                   // DJNZ 0 loop
    f.Bytes({126});
    i32 d = (i32)skip - (i32)(jz + 1);
    f.code[jz + 1 - 20] = (u8)d;
    f.code[jz + 2 - 20] = (u8)(d >> 8);
    u32 inc = f.Here();
    f.Routine("inc", 1, 1).Bytes({45, 0, 1, 1, 8, 124, 1});
    memcpy(&f.code[call - 20], &inc, 4);
    return f.Build();
}

// Runs the loaded service `runs` times in actor self from zeroed locals; hashes the stacks after
// each run.
inline u64 VmBenchHash(i32 self, i32 service, int runs) {
    memset(pc_cstk->slot, 0, sizeof(pc_cstk->slot));
    u64 h = 14695981039346656037ULL;
    auto mix = [&h](u32 w) {
        for (int i = 0; i < 4; i++) h = (h ^ ((w >> (8 * i)) & 0xFF)) * 1099511628211ULL;
    };
    for (int r = 0; r < runs; r++) {
        PC_RunServiceIndex(self, service);
        mix((u32)pc_estk->count);
        mix((u32)pc_cstk->count);
        for (i32 i = 0; i < pc_cstk->count; i++) mix(pc_cstk->slot[i]);
    }
    return h;
}

}  // namespace cinder
