// bench_vm: instructions per second of the script interpreter on a routine mixing integer and float
// arithmetic, locals, a call and jumps, against the same work written as a plain C++ loop in the same
// run, and, when `lua5.4` is on the PATH, as a Lua 5.4 loop. Every run-time check of the interpreter
// is on, as in the game. The output hash is the one the script tests hold.
#include <unistd.h>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "game/game.h"
#include "script/pc.h"
#include "tests/support/vm_bench.h"

namespace {

constexpr int RUNS = 20000;
constexpr int ROUNDS = 7;
constexpr int HASHED_RUNS = 200;

// Processor time, as Lua's os.clock counts it: a round the scheduler interrupts is not charged for
// the wait.
double Now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

__attribute__((noinline)) int Inc(int x) { return x + 1; }

// The same loop in Lua 5.4, its best round timed by itself: seconds, or a negative value without Lua.
// One process runs one round between the interpreter's rounds, so that both meet the same load.
const char kLuaLoop[] = R"(
local function inc(x) return x + 1 end
local function run(loops, runs)
  local sum, fsum = 0, 0.0
  for r = 1, runs do
    local counter = loops
    repeat
      sum = sum + counter
      fsum = fsum * 0.5 + counter
      sum = inc(sum)
      if ((sum << 3) & 0) ~= 0 then sum = sum + 1 end
      counter = counter - 1
    until counter <= 0
  end
  return sum, fsum
end
local best = math.huge
for round = 1, tonumber(arg[3]) do
  local t0 = os.clock()
  run(tonumber(arg[1]), tonumber(arg[2]))
  local t = os.clock() - t0
  if t < best then best = t end
end
print(string.format("%.9f", best))
)";

std::string FindOnPath(const char* name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string file = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(file.c_str(), X_OK) == 0) return file;
        at = end + 1;
    }
    return "";
}

double LuaSeconds(const std::string& lua, int rounds) {
    if (lua.empty()) return -1;
    char script[] = "/tmp/bench_vm_XXXXXX";
    const int fd = mkstemp(script);
    if (fd < 0) return -1;
    const bool written = write(fd, kLuaLoop, sizeof(kLuaLoop) - 1) == (ssize_t)(sizeof(kLuaLoop) - 1);
    close(fd);
    double seconds = -1;
    if (written) {
        const std::string cmd = lua + " " + script + " " + std::to_string(cinder::VMBENCH_LOOPS) + " " +
                                std::to_string(RUNS) + " " + std::to_string(rounds);
        if (FILE* p = popen(cmd.c_str(), "r")) {
            if (fscanf(p, "%lf", &seconds) != 1) seconds = -1;
            if (pclose(p) != 0) seconds = -1;
        }
    }
    unlink(script);
    return seconds;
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
    std::vector<u8> image = cinder::VmBenchFile();
    if (!PC_ParseObject(image.data(), (u32)image.size())) return 1;
    const i32 service = PC_FindService("bench");
    const u64 hash = cinder::VmBenchHash(self, service, HASHED_RUNS);

    const std::string lua = FindOnPath("lua5.4");
    double vmBest = 1e30, cBest = 1e30, luaBest = -1;
    volatile float sink = 0;
    for (int round = 0; round < ROUNDS; round++) {
        double t0 = Now();
        for (int r = 0; r < RUNS; r++) PC_RunServiceIndex(self, service);
        double t1 = Now();
        for (int r = 0; r < RUNS; r++) {
            int sum = r, counter = cinder::VMBENCH_LOOPS;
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
        const double l = LuaSeconds(lua, 1);
        if (l > 0 && (luaBest < 0 || l < luaBest)) luaBest = l;
    }
    if (pc_FaultCount) {
        fprintf(stderr, "bench_vm: the routine faulted\n");
        return 1;
    }
    const double total = (double)cinder::VMBENCH_INSTRUCTIONS * RUNS;
    printf("interpreter: %.0f million instructions per second (%ld per run, %d runs)\n", total / vmBest / 1e6,
           cinder::VMBENCH_INSTRUCTIONS, RUNS);
    printf("plain C++ loop: %.3f ms, interpreter %.3f ms\n", cBest * 1e3, vmBest * 1e3);
    printf("ratio interpreter / C++: %.1f\n", vmBest / cBest);
    if (luaBest > 0) printf("Lua 5.4 loop: %.3f ms, ratio interpreter / Lua: %.2f\n", luaBest * 1e3, vmBest / luaBest);
    else printf("Lua 5.4 loop: lua5.4 not found\n");
    printf("output hash (%d runs): %016llx\n", HASHED_RUNS, (unsigned long long)hash);
    return 0;
}
