// The script interpreter: a stack machine running compiled code in place from the object image.
// The code is data from a file, so every fetch, jump, return, stack access, table index and actor
// index is checked as it happens; a failed check is a fault that ends the run with its own message.
// The checks come from one small table per opcode (length, values taken, values left).
#include <strings.h>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"

PC_EvalStack* pc_estk = nullptr;
PC_CallStack* pc_cstk = nullptr;
i32 pc_CurrentActor = 0;
Actor* pc_RunPool = nullptr;
i32 pc_FaultCount = 0;
static bool pc_PushOverflow;
static const char* pc_PrimFaultWhy;   // set by a primitive that refuses its call

void PC_PrimFault(const char* why) { pc_PrimFaultWhy = why; }

static Actor* PC_Pool() { return pc_RunPool ? pc_RunPool : a_ActorPool; }

// CALLD <routine>, END: the think step writes the routine into bytes 1..4.
u8 pc_ThinkStub[6] = {123, 0, 0, 0, 0, 126};

const char* const PC_OpNames[138] = {
    "NOP",   "PSHIB", "PSHIW", "PSHID", "PUSHF", "PUSHS", "PUSHC", "SELF",   "ADD",   "SUB",   "MUL",   "DIV",
    "MOD",   "TEQ",   "TNE",   "TLT",   "TGT",   "TLE",   "TGE",   "JEQ",    "JNE",   "JLT",   "JGT",   "JLE",
    "JGE",   "BAND",  "LAND",  "BOR",   "LOR",   "BXOR",  "BNOT",  "LNOT",   "NEG",   "SHL",   "SHR",   "EXNI",
    "EXNF",  "EXNS",  "EXNC",  "EXNE",  "EXGI",  "EXGF",  "EXGS",  "EXGC",   "EXGE",  "EXLI",  "EXLF",  "EXLS",
    "EXLC",  "EXLE",  "EXMI",  "EXMF",  "EXMS",  "EXMC",  "EXME",  "EXSI",   "EXSF",  "EXSS",  "EXSC",  "EXSE",
    "DPNI",  "DPNF",  "DPNS",  "DPNC",  "DPNE",  "DPGI",  "DPGF",  "DPGS",   "DPGC",  "DPGE",  "DPLI",  "DPLF",
    "DPLS",  "DPLC",  "DPLE",  "DPMI",  "DPMF",  "DPMS",  "DPMC",  "DPME",   "DPSI",  "DPSF",  "DPSS",  "DPSC",
    "DPSE",  "ALTNA", "ALTGA", "ALTLA", "ALTNS", "ALTGS", "ALTLS", "ALTNM",  "ALTGM", "ALTLM", "ALTND", "ALTGD",
    "ALTLD", "INCN",  "INCG",  "INCL",  "DECN",  "DECG",  "DECL",  "POP1",   "POP2",  "POP3",  "POP4",  "POP5",
    "POP6",  "POP7",  "POP8",  "POP",   "POPD",  "CVIF",  "CVFI",  "DUP",    "XCHG",  "JMP",   "JZ",    "JNZ",
    "DJNZ",  "JTAB",  "CALL",  "CALLD", "RET",   "SUS",   "END",   "DLY",    "DUPX",  "ABORT", "JGTZ",  "JGEZ",
    "JLTZ",  "JLEZ",  "PUSHZ", "RAND",  "PUSHN1", nullptr,
};

namespace {

enum Op : u8 {
    NOP, PSHIB, PSHIW, PSHID, PUSHF, PUSHS, PUSHC, SELF, ADD, SUB, MUL, DIV, MOD, TEQ, TNE, TLT, TGT, TLE, TGE,
    JEQ, JNE, JLT, JGT, JLE, JGE, BAND, LAND, BOR, LOR, BXOR, BNOT, LNOT, NEG, SHL, SHR,
    EXNI, EXNF, EXNS, EXNC, EXNE, EXGI, EXGF, EXGS, EXGC, EXGE, EXLI, EXLF, EXLS, EXLC, EXLE,
    EXMI, EXMF, EXMS, EXMC, EXME, EXSI, EXSF, EXSS, EXSC, EXSE,
    DPNI, DPNF, DPNS, DPNC, DPNE, DPGI, DPGF, DPGS, DPGC, DPGE, DPLI, DPLF, DPLS, DPLC, DPLE,
    DPMI, DPMF, DPMS, DPMC, DPME, DPSI, DPSF, DPSS, DPSC, DPSE,
    ALTNA, ALTGA, ALTLA, ALTNS, ALTGS, ALTLS, ALTNM, ALTGM, ALTLM, ALTND, ALTGD, ALTLD,
    INCN, INCG, INCL, DECN, DECG, DECL, POP1, POP2, POP3, POP4, POP5, POP6, POP7, POP8, POP, POPD,
    CVIF, CVFI, DUP, XCHG, JMP, JZ, JNZ, DJNZ, JTAB, CALL, CALLD, RET, SUS, END, DLY, DUPX, ABORT,
    JGTZ, JGEZ, JLTZ, JLEZ, PUSHZ, RAND, PUSHN1, CALLE,
};

// Per opcode: bytes with operands, values it needs on the stack, and how many it leaves in their place.
struct OpShape {
    u8 len, pops, pushes;
    u8 room = 0;   // PC_ESTKSIZE - pushes: the stack check is (sp - pops) <= room, unsigned
};

constexpr OpShape Shape(u32 op) {
    if (op == PSHIB) return {2, 0, 1};
    if (op == PSHIW || op == PUSHS) return {3, 0, 1};
    if (op == PSHID || op == PUSHF || op == PUSHC) return {5, 0, 1};
    if (op == SELF || op == PUSHZ || op == PUSHN1) return {1, 0, 1};
    if ((op >= ADD && op <= TGE) || (op >= BAND && op <= BXOR) || op == SHL || op == SHR) return {1, 2, 1};
    if (op >= JEQ && op <= JGE) return {3, 2, 0};
    if (op == BNOT || op == LNOT || op == NEG || op == CVIF || op == CVFI || op == RAND) return {1, 1, 1};
    if (op >= EXNI && op <= EXLE) return {2, 0, 1};
    if (op >= EXMI && op <= EXME) return {2, 1, 1};
    if (op >= EXSI && op <= EXSE) return {2, 0, 1};
    if (op >= DPNI && op <= DPLE) return {2, 1, 0};
    if (op >= DPMI && op <= DPME) return {2, 2, 0};
    if (op >= DPSI && op <= ALTLD) return {2, 1, 0};
    if (op >= INCN && op <= DECL) return {2, 0, 0};
    if (op >= POP1 && op <= POP8) return {1, (u8)(op - POP1 + 1), 0};
    if (op == POP || op == JTAB || op == CALL || op == DLY) return {1, 1, 0};
    if (op == POPD || op == RET) return {2, 0, 0};
    if (op == DUP) return {1, 1, 2};
    if (op == XCHG) return {1, 2, 2};
    if (op == JMP) return {3, 0, 0};
    if (op == JZ || op == JNZ || (op >= JGTZ && op <= JLEZ)) return {3, 1, 0};
    if (op == DJNZ) return {4, 0, 0};
    if (op == CALLD) return {5, 0, 0};
    if (op == DUPX) return {1, 2, 3};
    if (op == CALLE) return {1, 2, 0};
    return {1, 0, 0};
}

struct ShapeTable {
    OpShape s[256];
    constexpr ShapeTable() : s() {
        for (u32 i = 0; i < 256; i++) {
            s[i] = Shape(i);
            s[i].room = (u8)(PC_ESTKSIZE - s[i].pushes);
        }
    }
};
constexpr ShapeTable kShapes;

inline f32 AsF(u32 w) { return std::bit_cast<f32>(w); }
inline u32 FBits(f32 f) { return std::bit_cast<u32>(f); }
inline i32 ToInt(u32 w, u32 tag) { return tag == PCV_FLOAT ? FloatToInt32(AsF(w)) : (i32)w; }
inline f32 ToFloat(u32 w, u32 tag) { return tag == PCV_FLOAT ? AsF(w) : (f32)(i32)w; }
inline i16 Rd16(const u8* p) { return (i16)(u16)(p[0] | p[1] << 8); }
inline u32 Rd32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

bool Equal(u32 a, u32 at, u32 b, u32 bt) {
    if (at == PCV_FLOAT || bt == PCV_FLOAT) return fabsf(ToFloat(a, at) - ToFloat(b, bt)) < 0.01f;
    return a == b;
}

// -1, 0, 1 for a < b, a == b, a > b; 2 when unordered (NaN): every ordering test is then false.
i32 Order(u32 a, u32 at, u32 b, u32 bt) {
    if (at == PCV_FLOAT || bt == PCV_FLOAT) {
        f32 x = ToFloat(a, at), y = ToFloat(b, bt);
        return x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
    }
    return (i32)a < (i32)b ? -1 : (i32)a > (i32)b ? 1 : 0;
}

bool OrderTest(u8 op, i32 ord) {
    switch (op) {
    case TLT: case JLT: return ord == -1;
    case TGT: case JGT: return ord == 1;
    case TLE: case JLE: return ord == -1 || ord == 0;
    default: return ord == 0 || ord == 1;   // TGE, JGE
    }
}

// The text of a DPNS value: a string entry, a float as 14 significant digits with the point kept,
// or an integer.
void ValueText(u32 v, u32 tag, char* out, size_t size) {
    if (tag == PCV_STRING) {
        snprintf(out, size, "%s", PC_GetString((i32)v));
        return;
    }
    if (tag != PCV_FLOAT) {
        snprintf(out, size, "%d", (i32)v);
        return;
    }
    f64 f = AsF(v);
    if (!std::isfinite(f)) {
        snprintf(out, size, "%g", f);
        return;
    }
    char e[64];
    snprintf(e, sizeof(e), "%.13e", f);
    i32 exp = atoi(strchr(e, 'e') + 1);
    char* mant;
    if (exp >= -1 && exp <= 13) {
        snprintf(out, size, "%.*f", 13 - exp, f);
        mant = out;
    } else {
        *strchr(e, 'e') = 0;
        mant = e;
    }
    char* dot = strchr(mant, '.');
    if (!dot) {
        size_t n = strlen(mant);
        mant[n] = '.';
        mant[n + 1] = 0;
        dot = mant + n;
    }
    char* end = mant + strlen(mant);
    while (end > dot + 1 && end[-1] == '0') *--end = 0;
    if (mant == e) snprintf(out, size, "%se%+03d", e, exp);
}

ConVar* Bind(PC_Natural* n) {
    if (n->var) return n->var;
    size_t len = strlen(n->name);
    for (ConVar* v = con_VarList; v; v = v->next)
        if (v->nameLength == len && !strcasecmp(v->name, n->name)) return n->var = v;
    return nullptr;
}

// The string-table slot of a string natural, given one the first time; -1 when it has none.
i32 StringSlot(ConVar* var) {
    i32 first = pc_NumFileStrings + pc_NumServices;
    if (var->value == 0.0f) {
        if (pc_NumStrings >= pc_StringRoom) return -1;
        var->value = (f32)pc_NumStrings++;
    }
    i32 slot = FloatToInt32(var->value);
    if (slot < first || slot >= pc_NumStrings) return -1;
    pc_StringVars[slot - first] = var;
    pc_Strings[slot] = var->text;
    return slot;
}

}  // namespace

void PC_ValueText(u32 v, u32 tag, char* out, size_t size) { ValueText(v, tag, out, size); }

const char* PC_GetString(i32 index) {
    if (index < 0 || index >= pc_NumStrings || !pc_Strings) return "";
    i32 first = pc_NumFileStrings + pc_NumServices;
    if (index >= first) {
        // A string natural's slot reads its variable's live text: the console may have replaced it.
        ConVar* v = pc_StringVars[index - first];
        return v && v->text ? v->text : "";
    }
    return pc_Strings[index] ? pc_Strings[index] : "";
}

static void PushChecked(u32 v, u32 tag) {
    if (!pc_estk || pc_estk->count < 0 || pc_estk->count >= PC_ESTKSIZE) {
        pc_PushOverflow = true;
        return;
    }
    pc_estk->value[pc_estk->count] = v;
    pc_estk->tag[pc_estk->count++] = tag;
}
void PC_PushInt(i32 v) { PushChecked((u32)v, PCV_INT); }
void PC_PushFloat(f32 v) { PushChecked(FBits(v), PCV_FLOAT); }
void PC_PushString(i32 v) { PushChecked((u32)v, PCV_STRING); }
void PC_PushCode(i32 v) { PushChecked((u32)v, PCV_CODE); }
void PC_PushActor(i32 v) { PushChecked((u32)v, PCV_ACTOR); }

// Fault lines that scripts repeat (an actor faulting at every think, a service asked every frame)
// are limited per text and per place, so that one actor's fault does not hide another's; a fault
// repeats at every think, so one of each is enough at once.
#define FAULT_LINE(print, ...) LOG_Limited(LOG_HERE_BURST(1), print, __VA_ARGS__)

static void Fault(const char* routine, const char* fmt, ...) CINDER_PRINTF(2, 3);
static void Fault(const char* routine, const char* fmt, ...) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    FAULT_LINE(CON_Printf, "PC_Parse: %s in routine %s\n", text, routine);
    pc_FaultCount++;
}

static f32 GameTimeVar() {
    static ConVar* t;
    if (!t) t = CON_FindVariable("CurrentTime");
    return t ? t->value : host_GameTime;
}

// The dispatch is threaded: each opcode the common scripts use has its own handler, which checks its
// stack with its opcode's constants and jumps straight to the next handler, so that the branch
// predictor sees one indirect jump per handler. The other opcodes share one handler that checks
// through the shape table. The length check is one compare with the end less the longest
// instruction; only within that distance of the end do the exact checks run. Checks, their order and
// their messages are the same as a plain loop's: the budget, then the length, then the stack; after
// the instruction, running off the end. The top of the stack is kept in registers and written
// through to memory, so the stack in memory is always whole.
#if defined(__GNUC__) && !defined(__clang__)
// Keeps the compiler from merging the handlers' indirect jumps back into one.
#define PC_THREADED __attribute__((optimize("no-gcse", "no-crossjumping")))
#else
#define PC_THREADED
#endif

constexpr u32 PC_MAXOPLEN = 5;   // the longest instruction but a jump table
static_assert((PC_ESTKSIZE & (PC_ESTKSIZE - 1)) == 0, "the top is reloaded through a mask");
static_assert(offsetof(PC_EvalStack, tag) == sizeof(u32) * PC_ESTKSIZE, "the tags follow the values");

PC_THREADED void PC_Parse(u32 position, u32 frameBase) {
    const bool startInStub = position >= PC_STUBBASE;
    u32 pc = startInStub ? position - PC_STUBBASE : position;
    // The state the hot handlers leave alone stays in memory (the empty asm keeps the compiler
    // from taking it into registers), so that the registers go to the ones they use.
    struct Cold {
        const u8* base;
        u32 start, limit;
        const u8* lo;      // base + start: a jump lands in [lo, lo + span)
        uintptr_t span;
        u32 fb;
        i32 csp;
        i32 self;
        Actor* pool;
        u32 stubBias;      // PC_STUBBASE in the think stub, else 0: added to a return position
    } k;
    asm("" : "=m"(k));
    k.base = startInStub ? pc_ThinkStub : pc_Code;
    k.start = startInStub ? 0 : PC_HEADERSIZE;
    k.limit = startInStub ? sizeof(pc_ThinkStub) : pc_CodeLimit;
    u32* const ev = pc_estk->value;
    // The tags follow the values: one base register serves both.
#define et (ev + PC_ESTKSIZE)
    u32* const cs = pc_cstk->slot;
    i64 sp = pc_estk->count;   // 64 bits: an index without a sign extension per access
    k.csp = pc_cstk->count;
    k.fb = frameBase;
    k.self = pc_CurrentActor;
    k.pool = PC_Pool();
    i32 budget = PC_BUDGET;
    const char* why = nullptr;   // set by a fault without a message of its own
    char whyText[96];
    const u8* ip = nullptr;      // the instruction being run; pc is its offset where a message needs it
    uintptr_t guard = 0;         // base + limit - PC_MAXOPLEN: an instruction up to it fits before the end
    u32* lp = nullptr;           // the frame's locals, cs + fb
    u32 nl = 0;                  // their number, csp - fb
    u32 tv = 0, tt = 0;          // ev[sp - 1] and its tag (when sp > 0)
    u32 a, at, b, bt;            // operands of a two-value opcode
    u32 next;                    // offset of the instruction after it
    u8 op;
    i32 ref;                     // code reference of a call
    i32 callee;                  // SELF of a call

    static const void* go[256];
    static bool ready;
    if (!ready) {
        ready = true;
        for (const void*& g : go) g = &&generic;
#define HOT(OP) go[OP] = &&op_##OP;
        HOT(NOP) HOT(PSHIB) HOT(PSHIW) HOT(PSHID) HOT(PUSHF) HOT(PUSHS) HOT(PUSHC) HOT(SELF) HOT(PUSHZ) HOT(PUSHN1)
        HOT(ADD) HOT(SUB) HOT(MUL) HOT(TEQ) HOT(TNE) HOT(TLT) HOT(TGT) HOT(TLE) HOT(TGE)
        HOT(JEQ) HOT(JNE) HOT(JLT) HOT(JGT) HOT(JLE) HOT(JGE) HOT(BAND) HOT(BOR) HOT(BXOR) HOT(LAND) HOT(LOR)
        HOT(BNOT) HOT(LNOT) HOT(NEG) HOT(SHL) HOT(SHR)
        HOT(EXLI) HOT(EXLF) HOT(EXLS) HOT(EXLC) HOT(EXLE) HOT(DPLI) HOT(DPLF) HOT(DPLS) HOT(DPLC) HOT(DPLE)
        HOT(EXGI) HOT(EXGF) HOT(EXGS) HOT(EXGC) HOT(EXGE) HOT(DPGI) HOT(DPGF) HOT(DPGS) HOT(DPGC) HOT(DPGE)
        HOT(EXSI) HOT(EXSF) HOT(EXSS) HOT(EXSC) HOT(EXSE) HOT(DPSI) HOT(DPSF) HOT(DPSS) HOT(DPSC) HOT(DPSE)
        HOT(INCL) HOT(DECL) HOT(INCG) HOT(DECG) HOT(DJNZ)
        HOT(POP1) HOT(POP2) HOT(POP3) HOT(POP4) HOT(CVIF) HOT(CVFI) HOT(DUP) HOT(XCHG)
        HOT(JMP) HOT(JZ) HOT(JNZ) HOT(JGTZ) HOT(JGEZ) HOT(JLTZ) HOT(JLEZ) HOT(CALL) HOT(CALLD) HOT(RET) HOT(END)
#undef HOT
    }
    // The table's address in a register of its own: one load and jump per dispatch.
    const void* const* gt = go;
    asm("" : "+r"(gt));

    // Where a fault happened, for its message.
    auto Routine = [&]() { return k.base == pc_ThinkStub ? ">Invalid" : PC_RoutineForAddress(pc); };
    auto Field = [&](i32 actor, u32 n) -> u8* { return (u8*)&k.pool[actor] + 4 * n; };
    auto Rd = [](const u8* p) { u32 w; memcpy(&w, p, 4); return w; };
    auto Wr = [](u8* p, u32 w) { memcpy(p, &w, 4); };

    if (!pc_Code || sp < 0 || sp > PC_ESTKSIZE || k.csp < 0 || k.csp > PC_CSTKSIZE || k.fb > (u32)k.csp) {
        why = "Bad machine state";
        goto fault;
    }
    if (k.self < 0 || k.self >= MAX_ACTORS || !k.pool) {
        why = "No running actor";
        goto fault;
    }
    if (pc - k.start >= k.limit - k.start) {
        why = "Position outside the code";
        goto fault;
    }
    // Every way of moving ip keeps it inside [start, limit): straight-line code by the length check
    // and the end check after it, jumps by their target check, calls and returns by their own.
#define REGION()                                               \
    do {                                                       \
        guard = (uintptr_t)(k.base + k.limit) - PC_MAXOPLEN;   \
        k.stubBias = k.base == pc_ThinkStub ? PC_STUBBASE : 0; \
        k.lo = k.base + k.start;                               \
        k.span = k.limit - k.start;                            \
    } while (0)
#define FRAME()                     \
    do {                            \
        lp = cs + k.fb;             \
        nl = (u32)k.csp - k.fb;     \
    } while (0)
    ip = k.base + pc;
    REGION();
    FRAME();

#define DISPATCH()                                     \
    do {                                               \
        if (__builtin_expect(--budget < 0, 0)) goto runaway; \
        goto* gt[*ip];                                 \
    } while (0)
// sp is never outside [0, PC_ESTKSIZE], so an opcode that leaves no more than it takes can only
// underflow and one that takes nothing can only overflow: one compare each.
#define STACK(POPS, PUSHES)                                                                      \
    do {                                                                                         \
        if (__builtin_expect((PUSHES) <= (POPS) ? sp < (POPS)                                    \
                             : (POPS) == 0      ? sp > PC_ESTKSIZE - (PUSHES)                    \
                                                : (u32)(sp - (POPS)) > (u32)(PC_ESTKSIZE - (PUSHES)), \
                             0)) {                                                               \
            why = sp < (POPS) ? "Stack underflow" : "Stack overflow";                            \
            goto fault_ip;                                                                       \
        }                                                                                        \
    } while (0)
// To the next instruction; near the end of the code through the exact checks of near_end.
#define CHECKED_DISPATCH()                                             \
    do {                                                               \
        if (__builtin_expect((uintptr_t)ip > guard, 0)) goto near_end; \
        DISPATCH();                                                    \
    } while (0)
#define NEXT(LEN)                                                           \
    do {                                                                    \
        ip += (LEN);                                                        \
        if (__builtin_expect((uintptr_t)ip > guard, 0)) goto near_end_##LEN; \
        DISPATCH();                                                         \
    } while (0)
// A jump by a displacement from the byte FROM bytes into the instruction.
#define JUMP(FROM, REL)                                                  \
    do {                                                                 \
        const u8* to_ = ip + (FROM) + (i32)(REL);                        \
        if (__builtin_expect((uintptr_t)(to_ - k.lo) >= k.span, 0)) {    \
            why = "Jump outside the code";                               \
            goto fault_ip;                                               \
        }                                                                \
        ip = to_;                                                        \
        CHECKED_DISPATCH();                                              \
    } while (0)
#define BAD_INDEX(WHAT)                                                         \
    do {                                                                        \
        snprintf(whyText, sizeof(whyText), "Bad " WHAT " index (%d)", ip[1]);   \
        why = whyText;                                                          \
        goto fault_ip;                                                          \
    } while (0)
#define LOCAL(w)                                                                \
    if (__builtin_expect(ip[1] >= nl, 0)) BAD_INDEX("local");                   \
    u32* w = &lp[ip[1]]
#define GLOBAL(w)                                                               \
    if (__builtin_expect(ip[1] >= pc_NumGlobals, 0)) BAD_INDEX("global");      \
    u32* w = &pc_Globals[ip[1]]

#define TOP_RELOAD()                                    \
    do {                                                \
        tv = ev[(sp - 1) & (PC_ESTKSIZE - 1)];          \
        tt = et[(sp - 1) & (PC_ESTKSIZE - 1)];          \
    } while (0)
#define PUSH_TOP(WORD, TAG) \
    do {                    \
        tv = (WORD);        \
        tt = (TAG);         \
        ev[sp] = tv;        \
        et[sp] = tt;        \
        sp++;               \
    } while (0)
#define SET_TOP(WORD, TAG)  \
    do {                    \
        tv = (WORD);        \
        tt = (TAG);         \
        ev[sp - 1] = tv;    \
        et[sp - 1] = tt;    \
    } while (0)
    TOP_RELOAD();
    goto near_end;

op_NOP: NEXT(1);
#define PUSH(OP, LEN, WORD, TAG) \
    op_##OP : STACK(0, 1);       \
    PUSH_TOP(WORD, TAG);         \
    NEXT(LEN);
    PUSH(PSHIB, 2, (u32)(i32)(i8)ip[1], PCV_INT)
    PUSH(PSHIW, 3, (u32)(i32)Rd16(ip + 1), PCV_INT)
    PUSH(PSHID, 5, Rd32(ip + 1), PCV_INT)
    PUSH(PUSHF, 5, Rd32(ip + 1), PCV_FLOAT)
    PUSH(PUSHS, 3, (u32)(u16)Rd16(ip + 1), PCV_STRING)
    PUSH(PUSHC, 5, Rd32(ip + 1), PCV_CODE)
    PUSH(SELF, 1, (u32)k.self, PCV_ACTOR)
    PUSH(PUSHZ, 1, 0, PCV_INT)
    PUSH(PUSHN1, 1, (u32)-1, PCV_INT)
#undef PUSH

// Two values in, one out: a and at below, b and bt the top.
#define BINARY(OP)                                                       \
    op_##OP : STACK(2, 1);                                               \
    a = ev[sp - 2], at = et[sp - 2], b = tv, bt = tt;                    \
    sp--;
#define NUMBER(OP, OPER)                                                 \
    BINARY(OP)                                                           \
    if (at == PCV_FLOAT || bt == PCV_FLOAT) SET_TOP(FBits(ToFloat(a, at) OPER ToFloat(b, bt)), PCV_FLOAT); \
    else SET_TOP(a OPER b, PCV_INT);                                     \
    NEXT(1);
    NUMBER(ADD, +)
    NUMBER(SUB, -)
    NUMBER(MUL, *)
#undef NUMBER
#define TEST(OP, VALUE)            \
    BINARY(OP)                     \
    SET_TOP((VALUE), PCV_INT);     \
    NEXT(1);
    TEST(TEQ, Equal(a, at, b, bt))
    TEST(TNE, !Equal(a, at, b, bt))
    TEST(TLT, OrderTest(TLT, Order(a, at, b, bt)))
    TEST(TGT, OrderTest(TGT, Order(a, at, b, bt)))
    TEST(TLE, OrderTest(TLE, Order(a, at, b, bt)))
    TEST(TGE, OrderTest(TGE, Order(a, at, b, bt)))
    TEST(BAND, a & b)
    TEST(BOR, a | b)
    TEST(BXOR, a ^ b)
    TEST(LAND, a && b)
    TEST(LOR, a || b)
    TEST(SHL, a << (b & 31))
    TEST(SHR, (u32)((i32)a >> (b & 31)))
#undef TEST
#undef BINARY

#define COMPARE_JUMP(OP, COND)                                           \
    op_##OP : STACK(2, 0);                                               \
    sp -= 2;                                                             \
    a = ev[sp], at = et[sp], b = tv, bt = tt;                            \
    TOP_RELOAD();                                                        \
    if (COND) JUMP(1, Rd16(ip + 1));                                     \
    NEXT(3);
    COMPARE_JUMP(JEQ, Equal(a, at, b, bt))
    COMPARE_JUMP(JNE, !Equal(a, at, b, bt))
    COMPARE_JUMP(JLT, OrderTest(JLT, Order(a, at, b, bt)))
    COMPARE_JUMP(JGT, OrderTest(JGT, Order(a, at, b, bt)))
    COMPARE_JUMP(JLE, OrderTest(JLE, Order(a, at, b, bt)))
    COMPARE_JUMP(JGE, OrderTest(JGE, Order(a, at, b, bt)))
#undef COMPARE_JUMP

op_BNOT: STACK(1, 1); SET_TOP(~tv, PCV_INT); NEXT(1);
op_LNOT: STACK(1, 1); SET_TOP(tv == 0, PCV_INT); NEXT(1);
op_NEG:
    STACK(1, 1);
    if (tt == PCV_FLOAT) SET_TOP(FBits(-AsF(tv)), PCV_FLOAT);
    else SET_TOP(0u - tv, PCV_INT);
    NEXT(1);
op_CVIF: STACK(1, 1); SET_TOP(FBits(ToFloat(tv, tt)), PCV_FLOAT); NEXT(1);
op_CVFI: STACK(1, 1); SET_TOP((u32)ToInt(tv, tt), PCV_INT); NEXT(1);
op_DUP: STACK(1, 2); ev[sp] = tv; et[sp] = tt; sp++; NEXT(1);
op_XCHG:
    STACK(2, 2);
    a = ev[sp - 2], at = et[sp - 2];
    ev[sp - 2] = tv;
    et[sp - 2] = tt;
    SET_TOP(a, at);
    NEXT(1);
#define POPN(N) op_POP##N : STACK(N, 0); sp -= (N); TOP_RELOAD(); NEXT(1);
    POPN(1) POPN(2) POPN(3) POPN(4)
#undef POPN

#define LOAD(OP, WHERE, FIRST)                                           \
    op_##OP : {                                                          \
        STACK(0, 1);                                                     \
        WHERE(w);                                                        \
        PUSH_TOP(*w, OP - FIRST + 1);                                    \
        NEXT(2);                                                         \
    }
    LOAD(EXLI, LOCAL, EXLI) LOAD(EXLF, LOCAL, EXLI) LOAD(EXLS, LOCAL, EXLI) LOAD(EXLC, LOCAL, EXLI)
    LOAD(EXLE, LOCAL, EXLI)
    LOAD(EXGI, GLOBAL, EXGI) LOAD(EXGF, GLOBAL, EXGI) LOAD(EXGS, GLOBAL, EXGI) LOAD(EXGC, GLOBAL, EXGI)
    LOAD(EXGE, GLOBAL, EXGI)
#undef LOAD
#define STORE(OP, WHERE, FLOAT)                                          \
    op_##OP : {                                                          \
        STACK(1, 0);                                                     \
        WHERE(w);                                                        \
        sp--;                                                            \
        *w = FLOAT ? FBits(ToFloat(tv, tt)) : (u32)ToInt(tv, tt);        \
        TOP_RELOAD();                                                    \
        NEXT(2);                                                         \
    }
    STORE(DPLI, LOCAL, false) STORE(DPLF, LOCAL, true) STORE(DPLS, LOCAL, false) STORE(DPLC, LOCAL, false)
    STORE(DPLE, LOCAL, false)
    STORE(DPGI, GLOBAL, false) STORE(DPGF, GLOBAL, true) STORE(DPGS, GLOBAL, false) STORE(DPGC, GLOBAL, false)
    STORE(DPGE, GLOBAL, false)
#undef STORE
#define STEP(OP, WHERE, BY)  \
    op_##OP : {              \
        WHERE(w);            \
        *w += (u32)(BY);     \
        NEXT(2);             \
    }
    STEP(INCL, LOCAL, 1) STEP(DECL, LOCAL, -1) STEP(INCG, GLOBAL, 1) STEP(DECG, GLOBAL, -1)
#undef STEP
op_DJNZ: {
    LOCAL(w);
    *w -= 1;
    if ((i32)*w > 0) JUMP(2, Rd16(ip + 2));
    NEXT(4);
}

#define SELF_FIELD()                                                   \
    if (__builtin_expect(ip[1] >= ACTOR_WORDS, 0)) BAD_INDEX("field"); \
    u8* f = Field(k.self, ip[1])
#define FIELD_LOAD(OP)                       \
    op_##OP : {                              \
        STACK(0, 1);                         \
        SELF_FIELD();                        \
        PUSH_TOP(Rd(f), OP - EXSI + 1);      \
        NEXT(2);                             \
    }
    FIELD_LOAD(EXSI) FIELD_LOAD(EXSF) FIELD_LOAD(EXSS) FIELD_LOAD(EXSC) FIELD_LOAD(EXSE)
#undef FIELD_LOAD
#define FIELD_STORE(OP, FLOAT)                                      \
    op_##OP : {                                                     \
        STACK(1, 0);                                                \
        SELF_FIELD();                                               \
        sp--;                                                       \
        Wr(f, FLOAT ? FBits(ToFloat(tv, tt)) : (u32)ToInt(tv, tt)); \
        TOP_RELOAD();                                               \
        NEXT(2);                                                    \
    }
    FIELD_STORE(DPSI, false) FIELD_STORE(DPSF, true) FIELD_STORE(DPSS, false) FIELD_STORE(DPSC, false)
    FIELD_STORE(DPSE, false)
#undef FIELD_STORE
#undef SELF_FIELD

op_JMP: JUMP(1, Rd16(ip + 1));
#define ZERO_JUMP(OP, COND)              \
    op_##OP : {                          \
        STACK(1, 0);                     \
        const i32 v = (i32)tv;           \
        sp--;                            \
        TOP_RELOAD();                    \
        if (COND) JUMP(1, Rd16(ip + 1)); \
        NEXT(3);                         \
    }
    ZERO_JUMP(JZ, v == 0) ZERO_JUMP(JNZ, v != 0) ZERO_JUMP(JGTZ, v > 0) ZERO_JUMP(JGEZ, v >= 0)
    ZERO_JUMP(JLTZ, v < 0) ZERO_JUMP(JLEZ, v <= 0)
#undef ZERO_JUMP

op_CALL:
    STACK(1, 0);
    pc = (u32)(ip - k.base);
    next = pc + 1;
    ref = (i32)tv;
    sp--;
    callee = k.self;
    goto call;
op_CALLD:
    pc = (u32)(ip - k.base);
    next = pc + 5;
    ref = (i32)Rd32(ip + 1);
    callee = k.self;
    goto call;

op_RET: {
    const u32 frame = ip[1];
    const i32 linkAt = k.csp - (i32)frame - 3;
    if (linkAt < 0) {
        why = "Call stack underflow";
        goto fault_ip;
    }
    const u32* const link = cs + linkAt;
    const u32 savedFb = link[2], ret = link[1];
    const i32 savedSelf = (i32)link[0];
    k.csp = linkAt;
    if (savedFb > (u32)linkAt || savedSelf < 0 || savedSelf >= MAX_ACTORS) {
        why = "Bad return linkage";
        goto fault_ip;
    }
    const u8* toBase;
    u32 toStart, toLimit;
    if (ret >= PC_STUBBASE && ret - PC_STUBBASE < sizeof(pc_ThinkStub)) {
        toBase = pc_ThinkStub;
        toStart = 0;
        toLimit = sizeof(pc_ThinkStub);
        next = ret - PC_STUBBASE;
    } else if (ret >= PC_HEADERSIZE && ret < pc_CodeLimit) {
        toBase = pc_Code;
        toStart = PC_HEADERSIZE;
        toLimit = pc_CodeLimit;
        next = ret;
    } else {
        why = "Bad return address";
        goto fault_ip;
    }
    k.fb = savedFb;
    k.self = savedSelf;
    if (toBase != k.base || toLimit != k.limit) {   // the start goes with the base
        k.base = toBase;
        k.start = toStart;
        k.limit = toLimit;
        REGION();
    }
    FRAME();
    ip = k.base + next;   // inside the code
    CHECKED_DISPATCH();
}
op_END: goto done;

// The opcodes without a handler of their own, checked through the shape table.
generic: {
    pc = (u32)(ip - k.base);
    op = *ip;
    const OpShape shape = kShapes.s[op];   // its length was checked on the way in
    if ((u32)(sp - shape.pops) > shape.room) {
        why = sp < shape.pops ? "Stack underflow" : "Stack overflow";
        goto fault;
    }
    next = pc + shape.len;
}
// A jump from the shared handler: the target must lie inside the current code region.
#define TAKE(target)                                  \
    do {                                              \
        next = (target);                              \
        if (next - k.start >= k.limit - k.start) {    \
            why = "Jump outside the code";            \
            goto fault;                               \
        }                                             \
    } while (0)
    switch (op) {
    case DIV:
        sp--;
        ev[sp - 1] = FBits(ToFloat(ev[sp - 1], et[sp - 1]) / ToFloat(ev[sp], et[sp]));
        et[sp - 1] = PCV_FLOAT;
        break;
    case MOD: {
        sp--;
        a = ev[sp - 1], at = et[sp - 1], b = ev[sp], bt = et[sp];
        if (at == PCV_FLOAT || bt == PCV_FLOAT) {
            ev[sp - 1] = FBits(fmodf(ToFloat(a, at), ToFloat(b, bt)));
            et[sp - 1] = PCV_FLOAT;
            break;
        }
        if (b == 0) {
            why = "Integer MOD by zero";
            goto fault;
        }
        // INT_MIN mod -1 is 0, computed without the trapping division.
        ev[sp - 1] = (i32)b == -1 ? 0 : (u32)((i32)a % (i32)b);
        et[sp - 1] = PCV_INT;
        break;
    }
    case EXNI: case EXNF: case EXNS: case EXNC: case EXNE:
    case DPNI: case DPNF: case DPNS: case DPNC: case DPNE:
    case ALTNA: case ALTNS: case ALTNM: case ALTND: case INCN: case DECN: {
        if (ip[1] >= pc_NumNats) {
            snprintf(whyText, sizeof(whyText), "Bad natural index (%d)", ip[1]);
            why = whyText;
            goto fault;
        }
        PC_Natural* n = &pc_Nats[ip[1]];
        ConVar* var = Bind(n);
        if (!var) {
            FAULT_LINE(CON_Printf, "Unregistered natural! (%s)\n", n->name);
            pc_FaultCount++;
            goto done;
        }
        if ((op == EXNS || op == DPNS) && !var->text) {
            snprintf(whyText, sizeof(whyText), "Natural %.40s is not a string", n->name);
            why = whyText;
            goto fault;
        }
        const f32 before = var->value;
        switch (op) {
        case EXNF: ev[sp] = FBits(var->value); et[sp++] = PCV_FLOAT; break;
        case EXNI: case EXNC: case EXNE:
            ev[sp] = (u32)FloatToInt32(var->value);
            et[sp++] = op == EXNI ? PCV_INT : op == EXNC ? PCV_CODE : PCV_ACTOR;
            break;
        case EXNS: {
            i32 slot = StringSlot(var);
            if (slot < 0) {
                why = "No string slot for a natural";
                goto fault;
            }
            ev[sp] = (u32)slot;
            et[sp++] = PCV_STRING;
            break;
        }
        case DPNS: {
            sp--;
            i32 slot = StringSlot(var);
            if (slot < 0) {
                why = "No string slot for a natural";
                goto fault;
            }
            char text[256];
            ValueText(ev[sp], et[sp], text, sizeof(text));   // copied before the old text goes
            size_t len = strlen(text) + 1;
            char* fresh = (char*)MM_Malloc((u32)len, "varstring");
            memcpy(fresh, text, len);
            MM_Free(var->text);
            var->text = fresh;
            pc_Strings[slot] = fresh;
            break;
        }
        case DPNI: case DPNF: case DPNC: case DPNE: sp--; var->value = ToFloat(ev[sp], et[sp]); break;
        case ALTNA: sp--; var->value += ToFloat(ev[sp], et[sp]); break;
        case ALTNS: sp--; var->value -= ToFloat(ev[sp], et[sp]); break;
        case ALTNM: sp--; var->value *= ToFloat(ev[sp], et[sp]); break;
        case ALTND: sp--; var->value /= ToFloat(ev[sp], et[sp]); break;
        case INCN: var->value += 1.0f; break;
        case DECN: var->value -= 1.0f; break;
        }
        // A setting never takes an infinity or a NaN from a script (physics would stand still on
        // it); the message words carry raw words, any bits.
        const bool wrote = op != EXNI && op != EXNF && op != EXNS && op != EXNC && op != EXNE;
        const bool word = var == &pc_AMsg || (var >= pc_AMsgParm && var < pc_AMsgParm + 4);
        if (wrote && !word && !std::isfinite(var->value)) {
            var->value = std::isfinite(before) ? before : 0.0f;
            FAULT_LINE(CON_Printf, "PC_Parse: %s refused a value out of range in routine %s\n", var->name, Routine());
        }
        break;
    }

    case ALTGA: case ALTGS: case ALTGM: case ALTGD: case ALTLA: case ALTLS: case ALTLM: case ALTLD: {
        const bool global = op == ALTGA || op == ALTGS || op == ALTGM || op == ALTGD;
        u32* w;
        if (global) {
            GLOBAL(g);
            w = g;
        } else {
            LOCAL(l);
            w = l;
        }
        sp--;
        u32 v = ev[sp], vt = et[sp];
        i32 kind = op == ALTGA || op == ALTLA ? 0 : op == ALTGS || op == ALTLS ? 1 : op == ALTGM || op == ALTLM ? 2 : 3;
        if (vt == PCV_FLOAT) {
            f32 g = (f32)(i32)*w, x = AsF(v);
            *w = (u32)FloatToInt32(kind == 0 ? g + x : kind == 1 ? g - x : kind == 2 ? g * x : g / x);
        } else if (kind == 0) *w += v;
        else if (kind == 1) *w -= v;
        else if (kind == 2) *w *= v;
        else {
            if (v == 0) {
                why = "Integer division by zero";
                goto fault;
            }
            if ((i32)v == -1 && *w == 0x80000000u) {
                why = "Integer division overflow";
                goto fault;
            }
            *w = (u32)((i32)*w / (i32)v);
        }
        break;
    }

    case EXMI: case EXMF: case EXMS: case EXMC: case EXME:
    case EXSI: case EXSF: case EXSS: case EXSC: case EXSE:
    case DPMI: case DPMF: case DPMS: case DPMC: case DPME:
    case DPSI: case DPSF: case DPSS: case DPSC: case DPSE: {
        if (ip[1] >= ACTOR_WORDS) {
            snprintf(whyText, sizeof(whyText), "Bad field index (%d)", ip[1]);
            why = whyText;
            goto fault;
        }
        const bool other = op <= EXME || (op >= DPMI && op <= DPME);
        i32 actor = k.self;
        if (other) {
            sp--;
            actor = (i32)ev[sp];
            if (actor < 0 || actor >= MAX_ACTORS) {
                snprintf(whyText, sizeof(whyText), "Bad actor index (%d)", actor);
                why = whyText;
                goto fault;
            }
        }
        u8* f = Field(actor, ip[1]);
        if (op <= EXSE) {
            ev[sp] = Rd(f);
            et[sp++] = (op <= EXME ? op - EXMI : op - EXSI) + 1;
        } else {
            sp--;
            u32 v = ev[sp], vt = et[sp];
            Wr(f, op == DPMF || op == DPSF ? FBits(ToFloat(v, vt)) : (u32)ToInt(v, vt));
        }
        break;
    }

    case POP5: case POP6: case POP7: case POP8: sp -= op - POP1 + 1; break;
    case POP: {
        i32 n = (i32)ev[--sp];
        if (n < 0 || n > sp) {
            why = "Stack underflow";
            goto fault;
        }
        sp -= n;
        break;
    }
    case POPD:
        if (ip[1] > sp) {
            why = "Stack underflow";
            goto fault;
        }
        sp -= ip[1];
        break;
    case DUPX:
        ev[sp] = ev[sp - 1]; et[sp] = et[sp - 1];
        std::swap(ev[sp - 1], ev[sp - 2]); std::swap(et[sp - 1], et[sp - 2]);
        sp++;
        break;
    case RAND: {
        i32 n = (i32)ev[sp - 1];
        ev[sp - 1] = n == 0 ? 0 : (u32)(M_Random() % n);
        et[sp - 1] = PCV_INT;
        break;
    }

    case JTAB: {
        sp--;
        const i64 sel = ToInt(ev[sp], et[sp]);
        u32 at = pc + 1;
        for (;;) {
            if (at >= k.limit) {
                why = "Jump table runs past the code";
                goto fault;
            }
            const u8 kind = k.base[at];
            static const u8 kEntry[11] = {1, 4, 5, 7, 7, 7, 7, 7, 7, 11, 11};
            if (kind > 10) {
                // Skipped bytes are charged to the run as instructions are: a table of them
                // repeated in a loop must not hold the run past its budget.
                if (--budget < 0) goto runaway;
                FAULT_LINE(CON_Printf, "PC_MAN: Unknown opcode in JmpTbl! [%d]\n", kind);
                at++;
                continue;
            }
            if (k.limit - at < kEntry[kind]) {
                why = "Jump table runs past the code";
                goto fault;
            }
            const u8* e = k.base + at;
            if (kind == 0) {
                next = at + 1;
                break;
            }
            i64 v = kind == 1 ? e[1] : kind == 2 ? Rd16(e + 1) : (i32)Rd32(e + 1);
            bool take;
            switch (kind) {
            case 1: case 2: case 3: take = sel == v; break;
            case 4: take = sel != v; break;
            case 5: take = sel < v; break;
            case 6: take = sel > v; break;
            case 7: take = sel <= v; break;
            case 8: take = sel >= v; break;
            default: take = v <= sel && sel <= (i32)Rd32(e + 5); break;
            }
            u32 field = at + kEntry[kind] - 2;
            if (!take) {
                at += kEntry[kind];
                continue;
            }
            if (kind == 10) {
                i64 entry = (i64)field + Rd16(k.base + field) + 2 * (sel - v);
                if (entry < k.start || entry + 2 > k.limit) {
                    why = "Jump table entry outside the code";
                    goto fault;
                }
                field = (u32)entry;
            }
            TAKE(field + (u32)(i32)Rd16(k.base + field));
            break;
        }
        break;
    }

    case CALLE:
        sp -= 2;
        ref = (i32)ev[sp];
        callee = (i32)ev[sp + 1];
        REGION();   // a call within the code keeps the region it finds
        goto call;
    case SUS: {
        Actor* a = &k.pool[k.self];
        PC_SaveBlock* s = PC_GetSaveBlock(a);
        if (!s) {
            pc_CurrentActor = k.self;
            s = PC_AllocSaveBlock(a);
            if (!s) {
                why = "No suspension record left";
                goto fault;
            }
        }
        s->resume = k.base == pc_ThinkStub ? PC_STUBBASE + next : next;
        s->frameBase = k.fb;
        memcpy(s->cstk.slot, cs, sizeof(s->cstk.slot));
        s->cstk.count = k.csp;
        memcpy(s->estk.value, ev, sizeof(s->estk.value));
        memcpy(s->estk.tag, et, sizeof(s->estk.tag));
        s->estk.count = sp;
        a->FLAGS2 |= AF2_SUSPENDED;
        goto done;
    }
    case END: goto done;
    case DLY: {
        sp--;
        u32 v = ev[sp], vt = et[sp];
        Actor* a = &k.pool[k.self];
        if (v == 0) a->NEXTPARSE = -1.0f;
        else if (vt == PCV_FLOAT ? AsF(v) < 0 : (i32)v < 0) a->NEXTPARSE = vt == PCV_FLOAT ? AsF(v) : -1.0f;
        else {
            f32 d = ToFloat(v, vt);
            a->NEXTPARSE = a->NEXTPARSE < 0 ? GameTimeVar() + d : a->NEXTPARSE + d;
        }
        goto done;
    }
    case ABORT:
        FAULT_LINE(CON_Printf, "PC_Parse: non-compiled code hit in routine %s\n", Routine());
        goto done;
    default:
        FAULT_LINE(CON_Printf, "PC_Parse: Unknown Code [%d]!\nin routine %s\n", op, Routine());
        pc_FaultCount++;
        goto done;
    }
#undef TAKE

advance:
    if (next == k.limit) {   // ran off the end of the code
        why = "Position outside the code";
        goto fault;
    }
    // The registers of the hot handlers are taken again here, so that none of them lives across
    // the calls of the shared handler and of a call.
    ip = k.base + next;
    REGION();
    FRAME();
    TOP_RELOAD();
    CHECKED_DISPATCH();

call:
        if (ref < 0) {
            i64 n = -1 - (i64)ref;
            if (n >= pc_NumPrims) {
                snprintf(whyText, sizeof(whyText), "Invalid primitive (%d)", ref);
                why = whyText;
                goto fault;
            }
            PC_Prim* p = &pc_Prims[n];
            if (!p->handler) p->handler = PC_LookupPrimary(p->name);
            if (!p->handler) {
                FAULT_LINE(CON_Printf, "PC_Parse: Primary (%s) unregistered!\n", p->name);
                goto advance;
            }
            if (p->argc > sp) {
                why = "Stack underflow";
                goto fault;
            }
            sp -= p->argc;
            pc_estk->count = sp;
            pc_cstk->count = k.csp;
            pc_CurrentActor = k.self;
            pc_PushOverflow = false;
            pc_PrimFaultWhy = nullptr;
            p->handler(p->argc, &ev[sp], &et[sp]);
            sp = pc_estk->count;
            k.csp = pc_cstk->count;
            k.self = pc_CurrentActor;
            k.pool = PC_Pool();
            if (pc_PrimFaultWhy) {
                snprintf(whyText, sizeof(whyText), "%.40s: %.48s", p->name, pc_PrimFaultWhy);
                pc_PrimFaultWhy = nullptr;
                why = whyText;
                goto fault;
            }
            if (pc_PushOverflow || sp < 0 || sp > PC_ESTKSIZE || k.csp < 0 || k.csp > PC_CSTKSIZE || k.fb > (u32)k.csp ||
                !k.pool || k.self < 0 || k.self >= MAX_ACTORS) {
                snprintf(whyText, sizeof(whyText), "Primitive %.40s broke the stacks", p->name);
                why = whyText;
                goto fault;
            }
            goto advance;
        }
        if (ref < (i32)PC_HEADERSIZE || (u32)ref >= pc_CodeLimit) {
            const char* routine = Routine();
            if (FAULT_LINE(SYS_Printf, "PC_Parse: Invalid call address (%d) in routine %s\n", ref, routine))
                CON_Printf("PC_Parse: Invalid call address in routine %s\n", routine);
            pc_FaultCount++;
            goto done;
        }
        if (callee < 0 || callee >= MAX_ACTORS) {
            snprintf(whyText, sizeof(whyText), "Bad actor index (%d)", callee);
            why = whyText;
            goto fault;
        }
        {
            // The code's bounds and the frame are read once: the stores to the call stack below
            // could otherwise be taken to change them.
            const u8* const code = pc_Code;
            const u32 codeLimit = pc_CodeLimit;
            if (codeLimit - (u32)ref < 2) {
                why = "Routine header past the code";
                goto fault;
            }
            const u8 frame = code[ref], argc = code[ref + 1];
            if (argc > frame || argc > sp) {
                why = argc > frame ? "Arguments exceed the frame" : "Stack underflow";
                goto fault;
            }
            const i32 linkAt = k.csp;
            if (linkAt + 3 + frame > PC_CSTKSIZE) {
                why = "Call stack overflow";
                goto fault;
            }
            u32* const link = cs + linkAt;
            link[0] = (u32)k.self;
            link[1] = next + k.stubBias;
            link[2] = k.fb;
            sp -= argc;
            for (u32 i = 0; i < argc; i++) link[3 + i] = ev[sp + i];
            k.fb = (u32)linkAt + 3;
            k.csp = linkAt + 3 + frame;
            k.self = callee;
            next = (u32)ref + 2;
            if (k.base != code || k.limit != codeLimit) {
                k.base = code;
                k.start = PC_HEADERSIZE;
                k.limit = codeLimit;
                REGION();
            }
            if (next == codeLimit) {   // as at advance
                why = "Position outside the code";
                goto fault;
            }
            ip = code + next;
            lp = link + 3;
            nl = frame;
            TOP_RELOAD();
            CHECKED_DISPATCH();
        }

// Within PC_MAXOPLEN bytes of the end: the end check of the instruction that led here, then the
// budget and the length check, which the handlers leave out.
#define NEAR_END_CHECKS()                                                                        \
    do {                                                                                         \
        if (__builtin_expect(--budget < 0, 0)) goto runaway;                                     \
        const u8 op_ = *ip;                                                                      \
        if (guard + PC_MAXOPLEN - (uintptr_t)ip < kShapes.s[op_].len) goto past_code;            \
        goto* gt[op_];                                                                           \
    } while (0)
#define NEAR_END(LEN)                                 \
    near_end_##LEN:                                   \
    if ((uintptr_t)ip == guard + PC_MAXOPLEN) {       \
        ip -= (LEN);                                  \
        goto off_end;                                 \
    }                                                 \
    NEAR_END_CHECKS();
    NEAR_END(1) NEAR_END(2) NEAR_END(3) NEAR_END(4) NEAR_END(5)
#undef NEAR_END
// Entered from a jump, a call, a return or the start, none of which lands on the end.
near_end:
    NEAR_END_CHECKS();
#undef NEAR_END_CHECKS
runaway:
    pc = (u32)(ip - k.base);
    FAULT_LINE(CON_Printf, "PC_Parse: Runaway Loop in routine %s\n", Routine());
    pc_FaultCount++;
    goto done;
past_code:
    why = "Instruction runs past the code";
    goto fault_ip;
off_end:
    why = "Position outside the code";
fault_ip:
    pc = (u32)(ip - k.base);
fault:
    Fault(Routine(), "%s", why);
done:
#undef et
    pc_estk->count = sp;
    pc_cstk->count = k.csp;
    pc_CurrentActor = k.self;
    // A run nested in a primitive (a service run from a script) leaves no refusal behind for the
    // run that called that primitive: its own faults were its own.
    pc_PushOverflow = false;
    pc_PrimFaultWhy = nullptr;
}
