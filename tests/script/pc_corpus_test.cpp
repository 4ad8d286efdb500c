// The interpreter's results and faults over a corpus of generated object files, held to the hash the
// interpreter gave when the corpus was made: the dispatch may be rebuilt for speed, but every run
// must leave the same stacks, globals, actors, suspension records and console lines as before.
#include <cmath>
#include <limits>
#include <map>
#include "core/common.h"
#include "platform/platform.h"
#include "tests/script/vm_fixture.h"
#include "tests/support/vm_bench.h"

namespace cinder {
namespace {

struct Gen {
    u64 s;
    u32 Next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (u32)(s >> 33);
    }
    u32 Below(u32 n) { return Next() % n; }
    bool Chance(u32 percent) { return Below(100) < percent; }
};

struct Hash {
    u64 h = 14695981039346656037ULL;
    void Bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ ((const u8*)p)[i]) * 1099511628211ULL;
    }
    void Word(u32 w) { Bytes(&w, 4); }
};

void CorpusPush(i32 argc, u32* argv, u32* tags) {
    u32 sum = 0;
    for (i32 i = 0; i < argc; i++) sum += argv[i] * 3 + tags[i];
    PC_PushInt((i32)sum);
    PC_PushFloat(0.5f * (f32)argc);
}
void CorpusFault(i32, u32*, u32*) { PC_PrimFault("refused by the corpus"); }

constexpr u8 kFrames[3] = {3, 2, 1}, kArgcs[3] = {1, 0, 2};
constexpr i32 kGlobals = 4;

// One instruction, mostly well formed with operands near their ranges, sometimes not at all.
void Instruction(Gen& g, RpcFile& f, u8 frame, const std::vector<u32>& routines) {
    static const u8 kOneByte[] = {0,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  25,  26,
                                  27,  28,  29,  30,  31,  32,  33,  34,  103, 104, 105, 106, 107, 108, 109,
                                  110, 113, 114, 115, 116, 128, 134, 135, 136, 137, 111};
    static const u32 kWords[] = {0, 1, 2, 7, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 3, 100, 511, 512};
    static const f32 kFloats[] = {0.5f, -2.25f, 1e30f, 3.0f, -0.0f, 7.75f, 1e-3f, 2.0f};
    const u32 kind = g.Below(100);
    if (kind < 30) {
        f.Bytes({kOneByte[g.Below(sizeof(kOneByte))]});
    } else if (kind < 48) {
        switch (g.Below(7)) {
        case 0: f.Bytes({1, (u8)g.Next()}); break;
        case 1: f.Bytes({2}).I16((i32)g.Below(2000) - 1000); break;
        case 2: f.Bytes({3}).I32((i32)kWords[g.Below(sizeof(kWords) / 4)]); break;
        case 3: f.Bytes({4}).F32(g.Chance(5) ? std::numeric_limits<f32>::quiet_NaN() : kFloats[g.Below(8)]); break;
        case 4: f.Bytes({5}).I16((i32)g.Below(4)); break;
        case 5: f.Bytes({6}).I32(routines.empty() || g.Chance(20) ? -(i32)g.Below(6) : (i32)routines[g.Below((u32)routines.size())]); break;
        default: f.Bytes({7}); break;
        }
    } else if (kind < 58) {   // locals
        static const u8 kOps[] = {45, 46, 47, 48, 49, 70, 71, 72, 73, 74, 87, 90, 93, 96, 99, 102};
        f.Bytes({kOps[g.Below(sizeof(kOps))], (u8)g.Below(frame + 2u)});
    } else if (kind < 66) {   // globals
        static const u8 kOps[] = {40, 41, 42, 43, 44, 65, 66, 67, 68, 69, 86, 89, 92, 95, 98, 101};
        f.Bytes({kOps[g.Below(sizeof(kOps))], (u8)g.Below(kGlobals + 2)});
    } else if (kind < 72) {   // naturals
        static const u8 kOps[] = {35, 36, 37, 38, 39, 60, 61, 62, 63, 64, 85, 88, 91, 94, 97, 100};
        f.Bytes({kOps[g.Below(sizeof(kOps))], (u8)g.Below(4)});
    } else if (kind < 78) {   // actor fields
        static const u8 kFields[] = {0, 5, 12, 24, 30, 31, 72, 80, 100, 107, 108, 200};
        f.Bytes({(u8)(50 + g.Below(40)), kFields[g.Below(sizeof(kFields))]});
    } else if (kind < 88) {   // jumps, mostly forward and short
        static const u8 kOps[] = {19, 20, 21, 22, 23, 24, 117, 118, 119, 130, 131, 132, 133};
        const i32 d = g.Chance(15) ? -(i32)g.Below(40) : (i32)g.Below(60);
        if (g.Chance(15)) f.Bytes({120, (u8)g.Below(frame + 1u)}).I16(d);
        else f.Bytes({kOps[g.Below(sizeof(kOps))]}).I16(d);
    } else if (kind < 92) {   // calls
        if (g.Chance(50) && !routines.empty()) f.Bytes({123}).I32((i32)routines[g.Below((u32)routines.size())]);
        else f.Bytes({123}).I32(-1 - (i32)g.Below(6));
    } else if (kind < 94) {   // a jump table
        f.Bytes({121});
        for (u32 n = g.Below(4); n > 0; n--) {
            const u8 k = (u8)g.Below(12);
            f.Bytes({k});
            if (k == 1) f.Bytes({(u8)g.Below(4)});
            else if (k == 2) f.I16((i32)g.Below(5) - 2);
            else if (k >= 3 && k <= 8) f.I32((i32)g.Below(5) - 2);
            else if (k >= 9 && k <= 10) f.I32((i32)g.Below(3)).I32((i32)g.Below(3) + 2);
            if (k >= 1 && k <= 10) f.I16((i32)g.Below(30));
        }
        f.Bytes({0});
    } else if (kind < 97) {
        static const u8 kOps[] = {112, 124, 125, 126, 127, 129};
        const u8 op = kOps[g.Below(sizeof(kOps))];
        if (op == 112 || op == 124) f.Bytes({op, (u8)g.Below(frame + 2u)});
        else f.Bytes({op});
    } else {
        f.Bytes({(u8)g.Next()});
    }
}

// Values to work on, so that runs get past their first instructions.
void Prologue(Gen& g, RpcFile& f, u32 values) {
    for (; values > 0; values--) {
        switch (g.Below(4)) {
        case 0: f.Bytes({1, (u8)g.Below(9)}); break;
        case 1: f.Bytes({4}).F32((f32)g.Below(16) * 0.75f); break;
        case 2: f.Bytes({7}); break;
        default: f.Bytes({3}).I32((i32)g.Below(3)); break;
        }
    }
}

std::vector<u8> CorpusFile(u64 seed, u32* routineAt) {
    Gen g{seed};
    RpcFile f;
    f.prims = {{"corpuspush", 2}, {"corpusfault", 1}, {"cos", 1}, {"corpusmissing", 0}, {"corpuspush", 0}};
    f.globals = kGlobals;
    f.nats = {{"AMsg", 2}, {"AMsgParm1", 2}, {"corpus_text", 3}, {"corpus_none", 2}};
    f.strings = {"alpha", "beta", "gamma"};
    std::vector<u32> routines;
    for (i32 r = 0; r < 3; r++) {
        routines.push_back(f.Here());
        f.Routine("r" + std::to_string(r), kFrames[r], kArgcs[r]);
        Prologue(g, f, 3);
        for (u32 n = 4 + g.Below(20); n > 0; n--) Instruction(g, f, kFrames[r], routines);
        if (g.Chance(85)) f.Bytes({124, kFrames[r]});
    }
    for (i32 s = 0; s < 3; s++) {
        f.Service("s" + std::to_string(s), 4);
        Prologue(g, f, 10);
        for (u32 n = 4 + g.Below(40); n > 0; n--) Instruction(g, f, 4, routines);
        if (g.Chance(90)) f.Bytes({126});
    }
    *routineAt = routines[1];
    return f.Build();
}

class CorpusTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            PC_RegisterPrimary("corpuspush", CorpusPush);
            PC_RegisterPrimary("corpusfault", CorpusFault);
            CON_AddStringVariable(&text, "corpus_text", "start", 0);
        }
    }
    static inline ConVar text;
};

TEST_F(CorpusTest, GeneratedProgramsGiveTheRecordedResultsAndFaults) {
    // Repeated faults and refusals are written once a second: the clock moves on seconds at each
    // reading, so that every line is written whatever the speed of this build.
    SteppingClock clock;
    Hash h;
    std::map<std::string, i32> messages;   // the kinds of console line seen, by their first words
    for (u64 file = 0; file < 3000; file++) {
        u32 think = 0;
        image = CorpusFile(file * 7919 + 1, &think);
        ASSERT_TRUE(PC_ParseObject(image.data(), (u32)image.size())) << file;
        A_InitActors();
        PC_ClearMessages();
        for (i32 i = 0; i < 3; i++) A_SpawnActor((f32)i, 2.0f * (f32)i, 0, 0, 0, 0);
        memset(pc_Globals, 0, sizeof(u32) * kGlobals);
        memset(pc_cstk, 0, sizeof(*pc_cstk));
        memset(pc_estk, 0, sizeof(*pc_estk));
        M_SetRandomIndex(0);
        pc_AMsg.value = 1.5f;
        CON_SetVariableString("corpus_text", "start");
        text.value = 0;
        ClearConsole();
        const i32 faults = pc_FaultCount;
        for (i32 s = 0; s < 3; s++) {
            PC_RunService(s, ("s" + std::to_string(s)).c_str());
            h.Word((u32)pc_estk->count);
            for (const Value& v : Stack()) h.Word(v.tag), h.Word(v.word);
            h.Word((u32)pc_cstk->count);
            h.Bytes(pc_cstk->slot, 4 * (size_t)pc_cstk->count);
            h.Word((u32)pc_CurrentActor);
        }
        // The think step: through the stub, and resumed from a suspension.
        A_GetActor(2)->scriptOffset = (i32)think;
        for (i32 t = 0; t < 2; t++) {
            PC_PostMessageRaw(A_GetActor(2), 5 + (u32)t, 1, 2, 3, 4);
            PC_ActorThink(A_GetActor(2), 2);
        }
        for (i32 i = 0; i < 3; i++) {
            const Actor* a = A_GetActor(i);
            h.Bytes(a, offsetof(Actor, saveBlock));
            if (const PC_SaveBlock* b = PC_GetSaveBlock(a)) {
                h.Word(b->resume), h.Word(b->frameBase), h.Word((u32)b->estk.count), h.Word((u32)b->cstk.count);
                h.Bytes(b->estk.value, 4 * (size_t)b->estk.count);
                h.Bytes(b->estk.tag, 4 * (size_t)b->estk.count);
                h.Bytes(b->cstk.slot, 4 * (size_t)b->cstk.count);
            }
        }
        h.Bytes(pc_Globals, sizeof(u32) * kGlobals);
        h.Word(Bits(pc_AMsg.value));
        h.Word(Bits(pc_AMsgParm[0].value));
        const std::string varText = CON_FindVariable("corpus_text")->text;
        h.Bytes(varText.data(), varText.size());
        h.Word((u32)(pc_FaultCount - faults));
        const std::string out = ConsoleText();
        h.Bytes(out.data(), out.size());
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            const size_t in = line.find(" in routine");
            if (!line.empty()) messages[line.substr(0, in == std::string::npos ? std::min<size_t>(line.size(), 24) : in)]++;
            at = end + 1;
        }
        PC_UnloadObject();
    }
    // The corpus reaches the faults, not only the clean ends.
    EXPECT_GE(messages.size(), 25u);
    std::string seen;
    for (const auto& [m, n] : messages) seen += m + " x" + std::to_string(n) + "\n";
    // Recorded on the switch-dispatched interpreter; taken again when a script's non-finite write to
    // a setting began to be refused (that rule alone moved it); and again when the fault lines began
    // to go through the once-a-second limit and the clock here began to let every line through
    // (the interpreter before the limit gives this same value under this clock); and again when the
    // lines of an ABORT and of a bad call address began to end with their line feed (the next line
    // had run on after them).
    EXPECT_EQ(h.h, 0xc0396f15846d78ceULL) << std::hex << h.h << std::dec << "\n" << seen;
}

// What bench_vm prints as its output hash.
TEST_F(VmTest, TheBenchmarkRoutineGivesTheRecordedHash) {
    image = VmBenchFile();
    ASSERT_TRUE(PC_ParseObject(image.data(), (u32)image.size()));
    const i32 faults = pc_FaultCount;
    EXPECT_EQ(VmBenchHash(actor, PC_FindService("bench"), 200), 0x1b9b79bf7f60fc35ULL);
    EXPECT_EQ(pc_FaultCount, faults);
}

}  // namespace
}  // namespace cinder
