// bench_vm: instructions per second of the script interpreter on a routine mixing integer and float
// arithmetic, locals, a call and jumps, against the same work written as a plain C++ loop in the same
// run. Every run-time check of the interpreter is on, as in the game.
#include <chrono>
#include <cstdio>
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "game/game.h"
#include "script/pc.h"
#include "tests/support/rpc_builder.h"

namespace {

constexpr int LOOPS = 700;                        // iterations of one run
constexpr long INSTRUCTIONS = 2 + LOOPS * 25 + 1;  // per run, counted from the code below
constexpr int RUNS = 20000;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

__attribute__((noinline)) int Inc(int x) { return x + 1; }

// The service "bench": locals 0 counter, 1 integer sum, 2 float sum.
std::vector<u8> BenchFile() {
    cinder::RpcFile f;
    f.Service("bench", 3).Bytes({2}).I16(LOOPS).Bytes({70, 0});          // PSHIW LOOPS; DPLI 0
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

}  // namespace

int main() {
    static char arg0[] = "bench_vm", arg1[] = "-maxmem", arg2[] = "16";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    COM_InitArgv(3, argv);
    MM_Init();
    ClearMainZone();
    CON_Init();
    PC_InitMachine(nullptr);
    A_InitActors();
    i32 self = A_SpawnActor(0, 0, 0, 0, 0, 0);
    std::vector<u8> image = BenchFile();
    if (!PC_ParseObject(image.data(), (u32)image.size())) return 1;
    const i32 service = PC_FindService("bench");

    double vmBest = 1e30, cBest = 1e30;
    volatile float sink = 0;
    for (int round = 0; round < 5; round++) {
        double t0 = Now();
        for (int r = 0; r < RUNS; r++) PC_RunServiceIndex(self, service);
        double t1 = Now();
        for (int r = 0; r < RUNS; r++) {
            int sum = r, counter = LOOPS;
            float fsum = 0;
            do {
                sum += counter;
                fsum = fsum * 0.5f + (float)counter;
                sum = Inc(sum);
                if ((sum << 3) & r & 0x40000000) sum++;
            } while (--counter > 0);
            sink = sink + fsum + (float)sum;
        }
        double t2 = Now();
        if (t1 - t0 < vmBest) vmBest = t1 - t0;
        if (t2 - t1 < cBest) cBest = t2 - t1;
    }
    if (pc_FaultCount) {
        fprintf(stderr, "bench_vm: the routine faulted\n");
        return 1;
    }
    const double total = (double)INSTRUCTIONS * RUNS;
    printf("interpreter: %.0f million instructions per second (%ld per run, %d runs)\n", total / vmBest / 1e6,
           INSTRUCTIONS, RUNS);
    printf("plain C++ loop: %.3f ms, interpreter %.3f ms\n", cBest * 1e3, vmBest * 1e3);
    printf("ratio interpreter / C++: %.1f\n", vmBest / cBest);
    return 0;
}
