// The script assembler and disassembler behind the rpcasm tool; tools/rpcasm.cpp describes the
// source syntax.
#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "tools/rpcasm/rpcasm.h"
#include "core/bytes.h"
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "script/pc.h"

namespace rpcasm {
namespace {

// Write puts an 8-byte tag and three u32 values before the code, 20 bytes in all, so this is also
// the file offset of the first code byte. Offsets in entries, labels and fixups count from the
// start of the file; subtract this to index the code buffer.
constexpr u32 HEADER_SIZE = PC_HEADERSIZE;
constexpr u32 CUR_MAJOR = PC_MAJOR, CUR_MINOR = PC_MINOR, ACTOR_SIZE = 432;
constexpr u32 MAX_GLOBALS = PC_MAXGLOBALS;

// ---------------------------------------------------------------------------------------------
// The instruction set

enum Operand : u8 { OP_NONE, OP_I8, OP_I16, OP_I32, OP_F32, OP_STR, OP_REF, OP_NAT, OP_GLOB, OP_LOCAL,
                    OP_FIELD, OP_COUNT, OP_JUMP, OP_DJNZ, OP_JTAB };

struct OpInfo {
    const char* name;
    Operand operand;
};

constexpr int OP_COUNT_ALL = 138;
// Must agree with the OP_JTAB row in InitOps. The disassembler's sweep tests this number to enter
// a jump table, while the assembler tests the operand kind.
constexpr int OPC_JTAB = 121;

// Empty until InitOps runs, so Assemble and Disassemble both call it before anything else. Looking
// up a mnemonic earlier would compare against null names.
OpInfo g_ops[OP_COUNT_ALL];

// Names from the machine's own table (opcode 137 has no name there); operand forms by opcode.
void InitOps() {
    // The machine's name table is read only up to index 136; index 137 takes the literal instead,
    // which keeps the read inside the named range.
    for (int i = 0; i < OP_COUNT_ALL; i++) g_ops[i] = {i < OP_COUNT_ALL - 1 ? PC_OpNames[i] : "CALLE", OP_NONE};
    const struct {
        int first, last;
        Operand operand;
    } forms[] = {
        {1, 1, OP_I8},       {2, 2, OP_I16},      {3, 3, OP_I32},      {4, 4, OP_F32},      {5, 5, OP_STR},
        {6, 6, OP_REF},      {19, 24, OP_JUMP},   {35, 39, OP_NAT},    {40, 44, OP_GLOB},   {45, 49, OP_LOCAL},
        {50, 59, OP_FIELD},  {60, 64, OP_NAT},    {65, 69, OP_GLOB},   {70, 74, OP_LOCAL},  {75, 84, OP_FIELD},
        {112, 112, OP_COUNT}, {117, 119, OP_JUMP}, {120, 120, OP_DJNZ}, {121, 121, OP_JTAB}, {123, 123, OP_REF},
        {124, 124, OP_COUNT}, {130, 133, OP_JUMP},
    };
    // Both ends of a range are included, and opcodes in no row keep the OP_NONE set above. The
    // loop after this one needs OP_NAT, OP_GLOB and OP_LOCAL to stay neighbours in the enum:
    // opcode 86 gives OP_NAT + 1, a global, and opcode 88 gives OP_NAT + 0, a natural again.
    for (const auto& f : forms)
        for (int i = f.first; i <= f.last; i++) g_ops[i].operand = f.operand;
    // The ALT, INC and DEC forms cycle natural, global, local.
    for (int i = 85; i <= 102; i++) g_ops[i].operand = (Operand)(OP_NAT + (i - 85) % 3);
}

// Counts the bytes after the opcode. The sweep adds one to it to step to the next instruction, and
// EmitOperand pads a missing operand with it, so it must match what EmitOperand writes. DJNZ is 3:
// one byte for the local, two for the displacement. JTAB is 0 because its entries are measured one
// by one with CaseSize.
u32 OperandSize(Operand o) {
    switch (o) {
        case OP_I8: case OP_NAT: case OP_GLOB: case OP_LOCAL: case OP_FIELD: case OP_COUNT: return 1;
        case OP_I16: case OP_STR: case OP_JUMP: return 2;
        case OP_I32: case OP_F32: case OP_REF: return 4;
        case OP_DJNZ: return 3;
        default: return 0;
    }
}

// Jump-table entry kinds 1..10 and their directives; the value fields' widths.
struct CaseKind {
    const char* name;
    int values;      // how many value fields
    int valueSize;   // bytes of each
};
// The index in this array is the kind byte stored in the object file, so rows cannot be reordered
// or inserted without changing the format.
const CaseKind CASE_KINDS[11] = {{".endtab", 0, 0}, {".eq8", 1, 1}, {".eq16", 1, 2}, {".eq", 1, 4}, {".ne", 1, 4},
                                 {".lt", 1, 4},     {".gt", 1, 4},  {".le", 1, 4},   {".ge", 1, 4},  {".range", 2, 4},
                                 {".table", 2, 4}};
// One kind byte, the value fields, then a two-byte displacement: .eq16 takes 1 + 2 + 2 = 5 bytes
// and .range takes 1 + 8 + 2 = 11. The end marker is the kind byte alone, with no target.
u32 CaseSize(int kind) { return kind == 0 ? 1 : 1 + CASE_KINDS[kind].values * CASE_KINDS[kind].valueSize + 2; }

// The actor record's named words, for field operands.
struct FieldName {
    const char* name;
    int word, count;
};
// Rows must not overlap, since FieldText takes the first row that covers a word. Words in no row,
// such as 10 to 23 or 44, have no name and are written as numbers. Lookup ignores letter case, but
// output uses the spelling here.
const FieldName FIELD_NAMES[] = {
    {"prevAnim", 0, 1},      {"anim", 1, 1},          {"STATE", 2, 1},          {"nextFrameTime", 3, 1},
    {"shotSpeed", 4, 1},     {"moveSpeed", 5, 1},     {"moveHeading", 6, 1},    {"classIndex", 7, 1},
    {"TARGET", 8, 1},        {"owner", 9, 1},         {"scriptOffset", 24, 1},  {"NEXTPARSE", 25, 1},
    {"POS", 26, 3},          {"VEL", 29, 3},          {"thrustWorld", 32, 3},   {"angularImpulse", 35, 3},
    {"polyTarget", 38, 3},   {"ORI0", 41, 1},         {"ORI1", 42, 1},          {"ORI2", 43, 1},
    {"armourInfoMask", 45, 1}, {"enemyInfoMask", 46, 1}, {"turnRate", 49, 3},   {"turnTarget", 52, 3},
    {"RAD", 55, 1},          {"HEIGHT", 56, 1},       {"RHEIGHT", 57, 1},       {"MASS", 58, 1},
    {"HEALTH", 59, 1},       {"damage", 61, 4},       {"damageSpread", 65, 4},  {"FLAGS", 71, 1},
    {"FLAGS2", 72, 1},       {"hScale", 73, 1},       {"vScale", 74, 1},        {"floorDist", 75, 1},
    {"SPRITETYPE", 76, 1},   {"worldActor", 77, 1},   {"itemChain", 78, 1},     {"curItem", 79, 1},
    {"weaponChain", 80, 1},  {"curWeapon", 81, 1},    {"SUBACTOR", 82, 1},      {"LIGHTRAD", 83, 1},
    {"LIGHTINT", 84, 1},     {"centroid", 85, 3},     {"speedBonus", 88, 1},    {"stepHeight", 91, 1},   {"TRANS", 92, 1},         {"animRate", 93, 1},
    {"fx", 94, 5},           {"subOffset", 99, 3},    {"subYaw", 102, 1},       {"faceBelow", 103, 1},
    {"gridPrev", 104, 1},    {"gridNext", 105, 1},    {"msgHead", 106, 1},     {"saveBlock", 107, 1},
};

bool SameNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Turns a word number into text that IndexOperand reads back to the same number: 26 is POS, 27 is
// POS+1, and 44, which no row covers, is "44".
std::string FieldText(int word) {
    for (const FieldName& f : FIELD_NAMES)
        if (word >= f.word && word < f.word + f.count)
            return word == f.word ? f.name : std::string(f.name) + "+" + std::to_string(word - f.word);
    return std::to_string(word);
}

// ---------------------------------------------------------------------------------------------
// Text helpers shared by both directions

bool IsIdentStart(char c) { return isalpha((unsigned char)c) || c == '_' || c == '.' || c == '$'; }
bool IsIdentChar(char c) { return isalnum((unsigned char)c) || c == '_' || c == '.' || c == '$'; }

bool IsIdent(const std::string& s) {
    if (s.empty() || !IsIdentStart(s[0])) return false;
    for (char c : s)
        if (!IsIdentChar(c)) return false;
    return true;
}

// The inverse of the string branch in Lex. An \x escape gets exactly two digits and Lex reads
// exactly two, so a byte 01 followed by the character 2 becomes \x012 and still reads back as two
// bytes. Going through unsigned char is what lets bytes from 0x80 up meet the 0x7f test.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else out += (char)c;
    }
    return out + "\"";
}

// A name as the source writes it: bare when it reads as an identifier and no keyword, else quoted.
std::string NameText(const std::string& s) { return IsIdent(s) && s != "at" && s[0] != '.' ? s : Quote(s); }

// ---------------------------------------------------------------------------------------------
// Assembler

enum TokKind { T_NAME, T_NUMBER, T_STRING, T_DISP, T_BITS };

// For T_DISP the text leaves out the '@', and for T_BITS it leaves out "f32:", so both can be
// handed to ParseInt as plain numbers. A T_NAME may still carry a "+N" tail, which IndexOperand
// splits off.
struct Token {
    TokKind kind;
    std::string text;   // the name, the string's contents, or the number as written
    // Keeps a plus sign inside a quoted name literal: "a+1" in quotes is looked up whole, while a
    // bare a+1 is split into a base and an offset.
    bool quoted = false;
};

// The file is an index into Assembler::files. Lines count from 1, because File starts at 0 and
// steps before handling a line.
struct Where {
    int file = 0, line = 0;
};

// A field that was written as zero because its name could not be looked up yet. Resolve fills it
// in once the sources have all been read, which is what lets code refer to names further down or
// in a later source.
struct Fixup {
    enum Kind { JUMP, REF, TABLE_ENTRY } kind;
    u32 at;              // where the field is, as a file offset
    std::string name;
    int scope;
    Where where;
};

// One row of the service or routine table. An inline declaration knows its offset at once; one
// written with "at LABEL" stays pending until Resolve looks the label up in the scope saved here.
struct Entry {
    std::string name;
    u32 offset = 0;
    bool pending = false;   // offset still a label
    std::string label;
    int scope = 0;
    u16 module = 0;
    Where where;
};

// Used by both directions. Calls name a primitive by its place in the table, with n stored as
// -1-n, so the order of the rows is part of what the code means.
struct Prim {
    std::string name;
    u16 carried;
    u8 args;
};

// Instructions hold a natural's table index in one byte, so order matters here too, and only the
// first 256 rows can be reached from code.
struct Natural {
    std::string name;
    u8 type;
};

// Assembles in one pass plus a patching step. File feeds lines to Line, which defines labels and
// hands the rest to Directive or encodes an instruction into the code buffer; Resolve then fills
// in names, CheckEntries tests the offsets and Write lays out the file. The state is shared by the
// whole run, so names, strings and tables from one source are visible to the others.
struct Assembler {
    std::vector<std::string> files;
    int errors = 0;
    // Has no default: it must be set before the first call that can report an error.
    std::string* report;
    // The place named in error messages. It follows the line being read, and the later passes set
    // it back to the place saved with an entry or fixup, so that late errors still point at the
    // line that caused them.
    Where where;

    ByteWriter code;   // the code region, from file offset 20
    std::vector<Entry> services, routines;
    std::vector<Prim> prims;
    std::vector<Natural> nats;
    std::map<std::string, u32> globalNames;
    // Both the total so far and the index the next .global name receives.
    u32 globalCount = 0;
    std::vector<std::string> strings;
    // Maps a text to its lowest index in the string table. The table itself may hold the same text
    // several times.
    std::map<std::string, u32> stringFirst;
    u32 major = CUR_MAJOR, minor = CUR_MINOR, actorSize = ACTOR_SIZE;

    int scope = 0;   // a fresh one for every routine or service
    // Keyed by scope and name, so two routines can each have a label called loop. labelsByName
    // below holds the same positions by name alone, for jumps that find nothing in their own
    // scope.
    std::map<std::pair<int, std::string>, u32> labels;
    std::map<std::string, std::vector<u32>> labelsByName;
    std::vector<Fixup> fixups;
    // Cleared at the start of a source. The default module name is pooled only when the first
    // entry needs it, so a source that declares no entries adds no string.
    bool moduleSet = false;
    u32 module = 0;
    bool inTable = false;   // after JTAB, until .endtab

    // Adds one line to the report and lets assembly go on, so a single run can show several
    // mistakes. Callers mostly write a zero field of the right width after an error to keep later
    // positions in step. A message longer than 511 characters is cut. The format attribute counts
    // from 2 because the object pointer is argument 1.
    void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        *report += files[where.file] + ":" + std::to_string(where.line) + ": error: " + text + "\n";
        errors++;
    }

    // The file offset where the next code byte will land, not an index into the buffer.
    u32 Pos() const { return HEADER_SIZE + BW_Pos(&code); }

    // Reuses the first entry with this text, or adds one. The .string directive calls NewString
    // directly, since it has to add an entry even for a text already present.
    u32 Pool(const std::string& text) {
        auto it = stringFirst.find(text);
        if (it != stringFirst.end()) return it->second;
        return NewString(text);
    }
    u32 NewString(const std::string& text) {
        // Must come before the push, while the size is still the new entry's index. When the text
        // is already known, emplace changes nothing, so Pool keeps returning the earliest index.
        stringFirst.emplace(text, (u32)strings.size());
        strings.push_back(text);
        return (u32)strings.size() - 1;
    }

    // --- tokens

    bool Lex(const std::string& line, std::vector<Token>* out, std::string* label) {
        // Splits one line into operand tokens and at most one leading label. A comma counts as a
        // blank, so "1, 2" and "1 2" give the same tokens. It checks only the rough shape of
        // numbers; ParseInt and the float operand do the strict reading.
        size_t i = 0, n = line.size();
        while (i < n) {
            char c = line[i];
            if (c == ';') break;
            if (isspace((unsigned char)c) || c == ',') {
                i++;
                continue;
            }
            if (c == '"') {
                std::string s;
                i++;
                while (i < n && line[i] != '"') {
                    // An unknown escape keeps its backslash: only that character is taken here,
                    // and the next turn of the loop adds what follows, so \q yields two
                    // characters. The same happens to \x without two hex digits after it.
                    if (line[i] == '\\' && i + 1 < n) {
                        char e = line[i + 1];
                        if (e == 'n') s += '\n', i += 2;
                        else if (e == 'r') s += '\r', i += 2;
                        else if (e == '"') s += '"', i += 2;
                        else if (e == '\\') s += '\\', i += 2;
                        else if (e == 'x' && i + 3 < n && isxdigit((unsigned char)line[i + 2]) &&
                                 isxdigit((unsigned char)line[i + 3])) {
                            s += (char)strtol(line.substr(i + 2, 2).c_str(), nullptr, 16);
                            i += 4;
                        } else s += '\\', i++;
                    } else s += line[i++];
                }
                if (i >= n) {
                    Error("string not closed");
                    return false;
                }
                i++;
                // Texts and names end at a NUL in the object file, so one written as \x00 would
                // cut the string short there.
                if (s.find('\0') != std::string::npos) {
                    Error("a string cannot hold a NUL byte");
                    return false;
                }
                out->push_back({T_STRING, s, true});
                continue;
            }
            size_t start = i;
            if (c == '@') {
                i++;
                if (i < n && (line[i] == '-' || line[i] == '+')) i++;
                while (i < n && isalnum((unsigned char)line[i])) i++;
                out->push_back({T_DISP, line.substr(start + 1, i - start - 1)});
                continue;
            }
            // A sign starts a number only when a digit or a dot follows. A dot without a sign is
            // left to the identifier branch, because directives begin with one, so a fraction has
            // to be written 0.5.
            if (isdigit((unsigned char)c) || ((c == '-' || c == '+') && i + 1 < n &&
                                              (isdigit((unsigned char)line[i + 1]) || line[i + 1] == '.'))) {
                i++;
                // Takes more than a valid number on purpose, so that something like 12abc is
                // reported whole by the parser. A sign inside the token is accepted only after e
                // or E, which keeps 1e-5 in one piece.
                while (i < n && (isalnum((unsigned char)line[i]) || line[i] == '.' ||
                                 ((line[i] == '-' || line[i] == '+') && (line[i - 1] == 'e' || line[i - 1] == 'E'))))
                    i++;
                out->push_back({T_NUMBER, line.substr(start, i - start)});
                continue;
            }
            if (IsIdentStart(c)) {
                while (i < n && IsIdentChar(line[i])) i++;
                std::string word = line.substr(start, i - start);
                // Has to come before the label test, or f32: at the start of a line would be taken
                // as a label. It follows that no label can be named f32.
                if (i < n && line[i] == ':' && word == "f32") {   // f32:0xBITS
                    size_t b = ++i;
                    while (i < n && isalnum((unsigned char)line[i])) i++;
                    out->push_back({T_BITS, line.substr(b, i - b)});
                    continue;
                }
                // Only the first word on a line can be a label. In "a: b:" the second word becomes
                // an ordinary name and its colon is then reported as an unexpected character.
                if (i < n && line[i] == ':' && out->empty() && label->empty()) {
                    *label = word;
                    i++;
                    continue;
                }
                // A field or global name with an offset: NAME+N.
                if (i < n && line[i] == '+' && i + 1 < n && isdigit((unsigned char)line[i + 1])) {
                    // Keeps POS+1 as one token. Only IndexOperand splits it again; jump targets
                    // and routine names are looked up with the whole text, plus sign included.
                    i++;
                    while (i < n && isalnum((unsigned char)line[i])) i++;
                    word = line.substr(start, i - start);
                }
                out->push_back({T_NAME, word});
                continue;
            }
            Error("unexpected character '%c'", c);
            return false;
        }
        return true;
    }

    // Leaves the result untouched on failure. Callers that set it to 0 first can therefore write
    // the field regardless and keep its width.
    bool ParseInt(const Token& t, i64 lo, i64 hi, i64* v) {
        if (t.kind != T_NUMBER) {
            Error("expected a number, found '%s'", t.text.c_str());
            return false;
        }
        const char* s = t.text.c_str();
        bool neg = *s == '-';
        if (*s == '-' || *s == '+') s++;
        int base = 10;
        if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s += 2;
        errno = 0;
        char* end;
        unsigned long long u = strtoull(s, &end, base);
        // The alphanumeric test stops strtoull from accepting a second sign, as in --5, and the
        // empty test catches a lone 0x. Capping the magnitude at 2^33 makes the signed conversion
        // and the negation below exact; the real limits are the caller's lo and hi. A leading zero
        // does not mean octal: 010 is ten.
        if (!*s || *end || errno || !isalnum((unsigned char)*s) || u > (1ull << 33)) {
            Error("'%s' is not an integer", t.text.c_str());
            return false;
        }
        i64 x = neg ? -(i64)u : (i64)u;
        if (x < lo || x > hi) {
            Error("%s is out of range (%lld to %lld)", t.text.c_str(), (long long)lo, (long long)hi);
            return false;
        }
        *v = x;
        return true;
    }

    bool ParseName(const Token& t, std::string* name) {
        if (t.kind != T_NAME && t.kind != T_STRING) {
            Error("expected a name, found '%s'", t.text.c_str());
            return false;
        }
        *name = t.text;
        return true;
    }

    // --- operands

    void EmitJump(const Token& t) {
        // A displacement counts from its own first byte, not from the next instruction, so the
        // position is taken before the field is written. "@N" is stored as given, and a label
        // leaves a zero for Resolve. The error paths write two bytes as well.
        u32 at = Pos();
        if (t.kind == T_DISP) {
            Token n{T_NUMBER, t.text};
            i64 v = 0;
            if (ParseInt(n, -32768, 32767, &v)) {}
            BW_U16(&code, (u32)v);
            return;
        }
        if (t.kind != T_NAME) {
            Error("expected a label, found '%s'", t.text.c_str());
            BW_U16(&code, 0);
            return;
        }
        // The scope and place are copied now because both will have moved on by the time Resolve
        // runs.
        fixups.push_back({Fixup::JUMP, at, t.text, scope, where});
        BW_U16(&code, 0);
    }

    bool FindLabel(const std::string& name, int inScope, u32* at) {
        // A label in the asking scope wins. Otherwise the name must exist exactly once in the
        // whole run; with two or more elsewhere the jump is refused, since nothing says which one
        // is meant.
        auto it = labels.find({inScope, name});
        if (it != labels.end()) return *at = it->second, true;
        auto all = labelsByName.find(name);
        if (all == labelsByName.end()) {
            Error("label '%s' is not defined", name.c_str());
            return false;
        }
        if (all->second.size() > 1) {
            Error("label '%s' is defined in several routines; none in this one", name.c_str());
            return false;
        }
        *at = all->second[0];
        return true;
    }

    // Turns an operand into its one-byte index. A plain number is used as it stands. Locals and
    // counts have no names, so other tokens for them go to ParseInt just to get its error. On
    // failure the result is 0.
    u8 IndexOperand(const Token& t, Operand kind) {
        i64 v = 0;
        if (t.kind == T_NUMBER) {
            ParseInt(t, 0, 255, &v);
            return (u8)v;
        }
        if (kind == OP_LOCAL || kind == OP_COUNT) {
            ParseInt(t, 0, 255, &v);
            return (u8)v;
        }
        std::string name = t.text, base = name;
        i64 add = 0;
        // Splits NAME+N for globals and fields. With a global buf at index 10, buf+2 gives 12; for
        // the field POS, which starts at word 26, POS+1 gives 27.
        size_t plus = name.find('+');
        if (!t.quoted && plus != std::string::npos) {
            base = name.substr(0, plus);
            Token off{T_NUMBER, name.substr(plus + 1)};
            if (!ParseInt(off, 0, 255, &add)) return 0;
        }
        if (kind == OP_NAT) {
            // Naturals are matched by the whole text and the first match wins. A match past index
            // 255 ends the search, as it does not fit the operand byte.
            for (size_t i = 0; i < nats.size(); i++)
                if (nats[i].name == name) {
                    if (i > 255) break;
                    return (u8)i;
                }
            Error("natural '%s' is not declared among the first 256", name.c_str());
            return 0;
        }
        if (kind == OP_GLOB) {
            auto it = globalNames.find(base);
            if (it == globalNames.end()) {
                Error("global '%s' is not declared", base.c_str());
                return 0;
            }
            v = it->second + add;
        } else {   // OP_FIELD
            v = -1;
            for (const FieldName& f : FIELD_NAMES)
                if (SameNoCase(base, f.name)) {
                    // An offset must stay inside the field: POS has three words, so POS+2 is
                    // accepted and POS+3 is an error.
                    if (add >= f.count) {
                        Error("field %s has %d words", f.name, f.count);
                        return 0;
                    }
                    v = f.word + add;
                }
            if (v < 0) {
                Error("'%s' is no actor field", name.c_str());
                return 0;
            }
        }
        if (v > 255) {
            Error("index of '%s' is above 255", name.c_str());
            return 0;
        }
        return (u8)v;
    }

    // Reads its tokens from position k and moves k past them, so Line can tell afterwards whether
    // operands were left over. Whatever goes wrong, it writes as many bytes as OperandSize gives
    // for the kind.
    void EmitOperand(Operand kind, const std::vector<Token>& ops, size_t* k) {
        if (*k >= ops.size()) {
            Error("missing operand");
            BW_Zeros(&code, OperandSize(kind));
            return;
        }
        const Token& t = ops[(*k)++];
        i64 v = 0;
        switch (kind) {
            case OP_I8: ParseInt(t, -128, 127, &v); BW_U8(&code, (u32)v); break;
            case OP_I16: ParseInt(t, -32768, 32767, &v); BW_U16(&code, (u32)v); break;
            case OP_I32: ParseInt(t, INT32_MIN, INT32_MAX, &v); BW_U32(&code, (u32)v); break;
            case OP_F32: {
                f32 f = 0;
                if (t.kind == T_BITS) {
                    Token bits{T_NUMBER, t.text};
                    ParseInt(bits, 0, UINT32_MAX, &v);
                    u32 b = (u32)v;
                    memcpy(&f, &b, 4);
                } else if (t.kind == T_NUMBER) {
                    char* end;
                    errno = 0;
                    f = strtof(t.text.c_str(), &end);
                    // Only a value too large for a float is refused, such as 1e999. A tiny one
                    // that underflows also sets errno but has a finite result, so it passes.
                    if (*end || (errno && std::isinf(f))) Error("'%s' is not a float", t.text.c_str());
                } else Error("expected a float, found '%s'", t.text.c_str());
                BW_F32(&code, f);
                break;
            }
            case OP_STR:
                if (t.kind == T_STRING) v = Pool(t.text);
                else ParseInt(t, 0, 65535, &v);
                if (v > 65535) Error("string table is past 65536 entries");
                BW_U16(&code, (u32)v);
                break;
            // A number goes in unchanged: a routine's file offset, or a negative value for a
            // primitive. For a name, the fixup must be recorded before the field is written, while
            // Pos still gives the field's own place.
            case OP_REF:
                if (t.kind == T_NUMBER) ParseInt(t, INT32_MIN, INT32_MAX, &v);
                else if (t.kind == T_NAME || t.kind == T_STRING) fixups.push_back({Fixup::REF, Pos(), t.text, scope, where});
                else Error("expected a routine or primitive, found '%s'", t.text.c_str());
                BW_U32(&code, (u32)v);
                break;
            case OP_NAT: case OP_GLOB: case OP_LOCAL: case OP_FIELD: case OP_COUNT:
                BW_U8(&code, IndexOperand(t, kind));
                break;
            case OP_JUMP: EmitJump(t); break;
            case OP_DJNZ:
                BW_U8(&code, IndexOperand(t, OP_LOCAL));
                if (*k >= ops.size()) {
                    Error("missing operand");
                    BW_U16(&code, 0);
                } else EmitJump(ops[(*k)++]);
                break;
            default: break;
        }
    }

    // --- statements

    void DefineLabel(const std::string& name) {
        // A name must be unique only within its scope. The same position goes into both maps,
        // which FindLabel relies on when it falls back from one to the other.
        if (labels.count({scope, name})) {
            Error("label '%s' is defined twice", name.c_str());
            return;
        }
        labels[{scope, name}] = Pos();
        labelsByName[name].push_back(Pos());
    }

    // Supplies the module for an entry. Without a .module line it pools the source's name with the
    // directories and everything from the first dot removed: scripts/ai.rpc gives ai.
    u16 ModuleIndex() {
        if (!moduleSet) {
            std::string base = files[where.file];
            size_t slash = base.find_last_of('/');
            if (slash != std::string::npos) base = base.substr(slash + 1);
            size_t dot = base.find('.');
            if (dot != std::string::npos) base = base.substr(0, dot);
            module = Pool(base);
            moduleSet = true;
        }
        if (module > 65535) Error("module string index above 65535");
        return (u16)module;
    }

    bool Count(const std::vector<Token>& ops, size_t lo, size_t hi) {
        if (ops.size() < lo || ops.size() > hi) {
            Error("expected %zu to %zu operands, found %zu", lo, hi, ops.size());
            return false;
        }
        return true;
    }

    // Adds a row to the service or routine table. The "at" form only records where the header is
    // and writes no code; the inline form also writes the header bytes and opens a new scope.
    void Declare(bool service, const std::vector<Token>& ops) {
        std::vector<Entry>& table = service ? services : routines;
        Entry e;
        e.where = where;
        // A routine has three operands in both forms. A service has two inline and three only with
        // "at", which is checked again further down.
        if (!Count(ops, service ? 2 : 3, 3) || !ParseName(ops[0], &e.name)) return;
        e.module = ModuleIndex();
        if (ops.size() == 3 && ops[1].kind == T_NAME && ops[1].text == "at") {
            if (ops[2].kind == T_NUMBER) {
                i64 v;
                if (ParseInt(ops[2], 0, UINT32_MAX, &v)) e.offset = (u32)v;
            } else if (ops[2].kind == T_NAME) {
                e.pending = true;
                e.label = ops[2].text;
                // The label is looked up from the scope in which the directive stands, because a
                // table entry opens none of its own.
                e.scope = scope;
            } else Error("expected a label or offset after 'at'");
            table.push_back(e);
            return;
        }
        if (service && ops.size() != 2) {
            Error("a service takes a name and its frame size");
            return;
        }
        i64 frame = 0, args = 0;
        if (!ParseInt(ops[1], 0, 255, &frame)) return;
        if (!service && !ParseInt(ops[2], 0, 255, &args)) return;
        if (args > frame) Error("%lld arguments do not fit a frame of %lld", (long long)args, (long long)frame);
        // The step comes before the body is read, so labels from here on belong to the new entry.
        // The offset saved next is that of the header, not of the first instruction, and it is the
        // value calls to a routine carry.
        scope++;
        e.offset = Pos();
        table.push_back(e);
        BW_U8(&code, (u32)frame);
        if (!service) BW_U8(&code, (u32)args);
    }

    void Directive(const std::string& d, const std::vector<Token>& ops) {
        i64 a = 0, b = 0;
        std::string name;
        if (d == ".service" || d == ".routine") {
            // A new entry ends an open jump table. Most other directives leave it open, so raw
            // bytes or strings may stand between two cases.
            inTable = false;
            return Declare(d == ".service", ops);
        }
        if (d == ".module") {
            if (!Count(ops, 1, 1)) return;
            if (ops[0].kind == T_NUMBER) {
                if (ParseInt(ops[0], 0, 65535, &a)) module = (u32)a;
            } else if (ParseName(ops[0], &name)) module = Pool(name);
            // Also stops ModuleIndex from pooling the file name, so the chosen module lasts until
            // the next .module line or the end of the source.
            moduleSet = true;
            return;
        }
        if (d == ".string") {
            if (Count(ops, 1, 1) && ops[0].kind == T_STRING) NewString(ops[0].text);
            else if (ops.size() == 1) Error("expected a quoted string");
            return;
        }
        if (d == ".primitive") {
            // The machine refuses a primitive taking more arguments than its evaluation stack holds.
            if (!Count(ops, 2, 3) || !ParseName(ops[0], &name) || !ParseInt(ops[1], 0, PC_ESTKSIZE, &a)) return;
            if (ops.size() == 3 && !ParseInt(ops[2], 0, 65535, &b)) return;
            prims.push_back({name, (u16)b, (u8)a});
            return;
        }
        if (d == ".natural") {
            if (!Count(ops, 2, 2) || !ParseName(ops[0], &name)) return;
            static const char* letters = "IFSCE";
            const char* l = ops[1].kind == T_NAME && ops[1].text.size() == 1 ? strchr(letters, toupper(ops[1].text[0])) : nullptr;
            if (l) a = l - letters + 1;
            else if (!ParseInt(ops[1], 0, 255, &a)) return;
            nats.push_back({name, (u8)a});
            return;
        }
        if (d == ".global") {
            if (!Count(ops, 1, 2) || !ParseName(ops[0], &name)) return;
            a = 1;
            if (ops.size() == 2 && !ParseInt(ops[1], 1, 1 << 20, &a)) return;
            if (!globalNames.emplace(name, globalCount).second) Error("global '%s' is declared twice", name.c_str());
            globalCount += (u32)a;
            if (globalCount > MAX_GLOBALS) Error("more than %u globals: the machine refuses the file", MAX_GLOBALS);
            return;
        }
        if (d == ".globals") {
            // Can only raise the total. With 10 words already named, .globals 4 changes nothing
            // and .globals 50 makes it 50.
            if (Count(ops, 1, 1) && ParseInt(ops[0], 0, MAX_GLOBALS, &a) && (u32)a > globalCount) globalCount = (u32)a;
            return;
        }
        if (d == ".version") {   // the machine reads one major version; another minor one it only warns of
            if (Count(ops, 2, 2) && ParseInt(ops[0], CUR_MAJOR, CUR_MAJOR, &a) && ParseInt(ops[1], 0, UINT32_MAX, &b))
                major = (u32)a, minor = (u32)b;
            return;
        }
        if (d == ".actorsize") {
            if (Count(ops, 1, 1) && ParseInt(ops[0], 0, UINT32_MAX, &a)) actorSize = (u32)a;
            return;
        }
        if (d == ".frame") {
            // Writes one header byte for a service or two for a routine and declares nothing. The
            // matching "at" line makes the table entry. Arguments are not compared with the frame
            // here, so a header that the inline form refuses can still be written.
            if (!Count(ops, 1, 2) || !ParseInt(ops[0], 0, 255, &a)) return;
            if (ops.size() == 2 && !ParseInt(ops[1], 0, 255, &b)) return;
            BW_U8(&code, (u32)a);
            if (ops.size() == 2) BW_U8(&code, (u32)b);
            return;
        }
        if (d == ".byte") {
            // The range covers both signed and unsigned spellings, so -1 and 255 give the same
            // byte.
            for (const Token& t : ops)
                if (ParseInt(t, -128, 255, &a)) BW_U8(&code, (u32)a);
            return;
        }
        if (d == ".jumps") {
            if (ops.empty()) Error("expected jump targets");
            // The displacements count from their own fields: two neighbouring entries with the
            // same label differ by 2.
            for (const Token& t : ops) EmitJump(t);
            return;
        }
        if (d == ".case") {
            if (!inTable) Error(".case outside a jump table");
            if (!Count(ops, 2, 2) || !ParseInt(ops[0], INT32_MIN, INT32_MAX, &a)) return;
            // The one-byte form is unsigned and the two-byte form is signed, so 200 becomes .eq8,
            // while -1 and 300 become .eq16 and 40000 needs the four-byte .eq.
            int kind = a >= 0 && a <= 255 ? 1 : a >= -32768 && a <= 32767 ? 2 : 3;
            return Case(kind, ops);
        }
        // Kind 0 is part of the search, so .endtab goes through Case as well, which closes the
        // table.
        for (int kind = 0; kind <= 10; kind++)
            if (d == CASE_KINDS[kind].name) {
                if (!inTable) Error("%s outside a jump table", d.c_str());
                return Case(kind, ops);
            }
        Error("unknown directive '%s'", d.c_str());
    }

    // Writes the kind byte, the value fields and then the displacement, in the layout CaseSize
    // measures. With the wrong number of operands the rest is filled with zeros to the same size.
    void Case(int kind, const std::vector<Token>& ops) {
        const CaseKind& ck = CASE_KINDS[kind];
        BW_U8(&code, (u32)kind);
        if (kind == 0) {
            Count(ops, 0, 0);
            inTable = false;
            return;
        }
        if (!Count(ops, ck.values + 1, ck.values + 1)) {
            BW_Zeros(&code, CaseSize(kind) - 1);
            return;
        }
        for (int i = 0; i < ck.values; i++) {
            i64 v = 0;
            if (ck.valueSize == 1) ParseInt(ops[i], 0, 255, &v), BW_U8(&code, (u32)v);
            else if (ck.valueSize == 2) ParseInt(ops[i], -32768, 32767, &v), BW_U16(&code, (u32)v);
            else ParseInt(ops[i], INT32_MIN, INT32_MAX, &v), BW_U32(&code, (u32)v);
        }
        EmitJump(ops[ck.values]);
    }

    void Line(const std::string& text) {
        std::vector<Token> toks;
        std::string label;
        if (!Lex(text, &toks, &label)) return;
        // The label is defined before the statement is handled. One on the same line as .routine
        // therefore marks the header's position but still belongs to the scope before it.
        if (!label.empty()) DefineLabel(label);
        if (toks.empty()) return;
        if (toks[0].kind != T_NAME) {
            Error("expected an instruction or directive, found '%s'", toks[0].text.c_str());
            return;
        }
        std::string word = toks[0].text;
        std::vector<Token> ops(toks.begin() + 1, toks.end());
        if (word[0] == '.') return Directive(word, ops);
        for (int op = 0; op < OP_COUNT_ALL; op++) {
            if (!SameNoCase(word, g_ops[op].name)) continue;
            // Any instruction ends the table state. JTAB sets it again further down, so this
            // clearing has to come first.
            inTable = false;
            BW_U8(&code, (u32)op);
            Operand kind = g_ops[op].operand;
            size_t k = 0;
            if (kind != OP_NONE && kind != OP_JTAB) EmitOperand(kind, ops, &k);
            // k is the number of tokens the operand used, so anything beyond it is surplus. For
            // JTAB and plain instructions it is still 0.
            if (k < ops.size()) Error("%s takes %s", g_ops[op].name, kind == OP_DJNZ ? "two operands" : kind == OP_NONE || kind == OP_JTAB ? "no operand" : "one operand");
            if (kind == OP_JTAB) inTable = true;
            return;
        }
        Error("unknown instruction '%s'", word.c_str());
    }

    void File(int index, const std::string& text) {
        where = {index, 0};
        moduleSet = false;
        // Without a fresh scope, labels above the first entry of this source would fall into the
        // last routine of the source before.
        scope++;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            where.line++;
            // Lets sources with CR LF line ends through; getline removes only the LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Line(line);
        }
        inTable = false;
    }

    // Runs once after the last source. Entries given by label come first, because a reference to a
    // routine copies its offset and would otherwise pick up the 0 it holds until then.
    void Resolve() {
        for (auto* table : {&services, &routines})
            for (Entry& e : *table)
                if (e.pending) {
                    where = e.where;
                    FindLabel(e.label, e.scope, &e.offset);
                }
        for (const Fixup& f : fixups) {
            where = f.where;
            u32 v = 0;
            if (f.kind == Fixup::REF) {
                // Routines are searched before primitives, so a routine hides a primitive of the
                // same name. Primitive 0 is stored as -1 and primitive 3 as -4, which keeps the
                // two apart by sign.
                bool found = false;
                for (const Entry& r : routines)
                    if (r.name == f.name) {
                        v = r.offset, found = true;
                        break;
                    }
                for (size_t i = 0; !found && i < prims.size(); i++)
                    if (prims[i].name == f.name) v = (u32)(-1 - (i32)i), found = true;
                if (!found) Error("'%s' is no routine or primitive", f.name.c_str());
                BW_PatchU32(&code, f.at - HEADER_SIZE, v);
                continue;
            }
            u32 target;
            if (!FindLabel(f.name, f.scope, &target)) continue;
            // A field at 100 with its target at 90 gives -10, stored low byte first as F6 FF. The
            // range test comes first because the field has only 16 bits.
            i64 disp = (i64)target - (i64)f.at;
            if (disp < -32768 || disp > 32767) {
                Error("label '%s' is %lld bytes away, past a 16-bit jump", f.name.c_str(), (long long)disp);
                continue;
            }
            code.data[f.at - HEADER_SIZE] = (u8)disp;
            code.data[f.at - HEADER_SIZE + 1] = (u8)((u16)disp >> 8);
        }
    }

    // The machine refuses an entry whose header does not lie inside the code.
    void CheckEntries() {
        for (int t = 0; t < 2; t++)
            for (const Entry& e : t ? routines : services) {
                u32 header = t ? 2 : 1;
                where = e.where;
                // The whole header has to fit: with code ending at offset 30, a routine may start
                // at 28 but not at 29, and a service may start at 29. This catches "at" entries
                // whose label stands at the very end of the code.
                if (e.offset < HEADER_SIZE || Pos() < header || e.offset > Pos() - header)
                    Error("%s '%s' at %u: its header does not lie inside the code (%u to %u)", t ? "routine" : "service",
                          e.name.c_str(), e.offset, HEADER_SIZE, Pos());
            }
    }

    // The order and widths here must match ReadObject field for field. Call it once, after a run
    // without errors, because it moves its buffer out at the end and checks nothing itself.
    std::vector<u8> Write() {
        ByteWriter w;
        // Eight bytes for seven characters: the string's closing NUL is part of the tag.
        BW_Bytes(&w, "RCC-OBJ", 8);
        BW_U32(&w, major);
        BW_U32(&w, minor);
        // The end of the code is also where the symbol sections begin, so this one value serves as
        // the code limit and as the seek position when reading.
        BW_U32(&w, Pos());
        BW_Bytes(&w, code.data.data(), code.data.size());
        for (auto* table : {&services, &routines}) {
            BW_U32(&w, (u32)table->size());
            for (const Entry& e : *table) {
                BW_Name(&w, e.name.c_str());
                BW_U32(&w, e.offset);
                BW_U16(&w, e.module);
            }
        }
        BW_U32(&w, (u32)prims.size());
        for (const Prim& p : prims) {
            BW_Name(&w, p.name.c_str());
            BW_U16(&w, p.carried);
            BW_U8(&w, p.args);
        }
        BW_U32(&w, (u32)nats.size());
        for (const Natural& n : nats) {
            BW_Name(&w, n.name.c_str());
            BW_U8(&w, n.type);
        }
        BW_U32(&w, actorSize);
        BW_U32(&w, globalCount);
        BW_U32(&w, (u32)strings.size());
        // The texts start right after the offset table being written. With the table at 100 and
        // three strings, the first text is at 112; the offsets then grow by the length plus one
        // for the NUL.
        u32 text = BW_Pos(&w) + 4 * (u32)strings.size();
        for (const std::string& s : strings) {
            BW_U32(&w, text);
            text += (u32)s.size() + 1;
        }
        for (const std::string& s : strings) BW_Name(&w, s.c_str());
        return std::move(w.data);
    }
};

// ---------------------------------------------------------------------------------------------
// The object file as the disassembler sees it

struct ObjEntry {
    std::string name;
    u32 offset;
    u16 module;
};

// Filled by ReadObject and only read after that. Names and strings are copies, but the
// disassembler decodes from bytes, so the Object has to outlive it.
struct Object {
    std::vector<u8> bytes;
    // limit is the first offset past the code and also where the symbol sections start.
    u32 major = 0, minor = 0, limit = 0, actorSize = 0, globals = 0;
    std::vector<ObjEntry> services, routines;
    std::vector<Prim> prims;
    std::vector<Natural> nats;
    std::vector<std::string> strings;
    bool canonical = true;   // strings laid out as the assembler lays them
};

// Reads the symbol table the way the loader walks it; false with the loader's line when it is refused.
bool ReadObject(const std::vector<u8>& bytes, Object* obj, std::string* why) {
    // Walks the sections in the order Write lays them out. After the header, the first failure
    // clears r.ok, which ends the loops, and the reason is turned into one message near the end.
    obj->bytes = bytes;
    ByteReader r = BR_Reader(bytes.data(), (u32)bytes.size());
    if (bytes.size() < 8 || memcmp(bytes.data(), "RCC-OBJ", 8) != 0) return *why = "Not a valid pcode object file.", false;
    BR_Skip(&r, 8);
    obj->major = BR_U32(&r);
    obj->minor = BR_U32(&r);
    obj->limit = BR_U32(&r);
    if (!r.ok) return *why = "Not a valid pcode object file. (header cut short)", false;
    if (obj->major != CUR_MAJOR) {
        char line[80];
        snprintf(line, sizeof line, "ERROR: Old object file (%d.%d) != (%d.%d)", (i32)obj->major, (i32)obj->minor,
                 CUR_MAJOR, CUR_MINOR);
        return *why = line, false;
    }
    if (obj->limit < HEADER_SIZE || obj->limit > bytes.size()) BR_Fail(&r, "symbol table offset past the end");
    BR_Seek(&r, obj->limit);
    // Looks for the NUL only in the bytes that are left, so a name without an end fails instead of
    // running past the file.
    auto name = [&](std::string* out) {
        if (!r.ok) return false;
        const u8* p = r.base + r.pos;
        const void* nul = memchr(p, 0, r.size - r.pos);
        if (!nul) return BR_Fail(&r, "name runs past the end");
        out->assign((const char*)p, (const u8*)nul - p);
        r.pos += (u32)out->size() + 1;
        return true;
    };
    // Refuses a count that the remaining bytes cannot hold, given the smallest possible entry: 7
    // for an empty name with a u32 and a u16. Dividing the bytes left avoids the overflow that
    // multiplying the count could cause. On failure it gives 0, so the loop after it does nothing.
    auto count = [&](u32 minEntry, const char* what) {
        u32 n = BR_U32(&r);
        if (r.ok && n > BR_Left(&r) / minEntry) BR_Fail(&r, what);
        return r.ok ? n : 0;
    };
    for (int t = 0; t < 2; t++) {
        u32 n = count(7, t ? "routine count past the end" : "service count past the end");
        for (u32 i = 0; r.ok && i < n; i++) {
            ObjEntry e;
            name(&e.name);
            e.offset = BR_U32(&r);
            e.module = BR_U16(&r);
            u32 header = t ? 2 : 1;
            if (r.ok && (e.offset < HEADER_SIZE || e.offset > obj->limit - header))
                BR_Fail(&r, t ? "routine code offset outside the code" : "service code offset outside the code");
            (t ? obj->routines : obj->services).push_back(e);
        }
    }
    u32 n = count(4, "primitive count past the end");
    for (u32 i = 0; r.ok && i < n; i++) {
        Prim p;
        name(&p.name);
        p.carried = BR_U16(&r);
        p.args = BR_U8(&r);
        if (p.args > PC_ESTKSIZE) BR_Fail(&r, "primitive argument count above the stack");
        obj->prims.push_back(p);
    }
    n = count(2, "natural count past the end");
    for (u32 i = 0; r.ok && i < n; i++) {
        Natural nat;
        name(&nat.name);
        nat.type = BR_U8(&r);
        obj->nats.push_back(nat);
    }
    obj->actorSize = BR_U32(&r);
    obj->globals = BR_U32(&r);
    if (r.ok && obj->globals > MAX_GLOBALS) BR_Fail(&r, "too many globals");
    n = count(4, "string count past the end");
    // Where the first text lies if the assembler made the file. The count was checked against the
    // bytes left, so the product cannot wrap.
    u32 text = r.pos + 4 * n;
    for (u32 i = 0; r.ok && i < n; i++) {
        u32 off = BR_U32(&r);
        if (!r.ok) break;
        const void* nul = off < bytes.size() ? memchr(bytes.data() + off, 0, bytes.size() - off) : nullptr;
        if (!nul) {
            BR_Fail(&r, "string past the end");
            break;
        }
        obj->strings.emplace_back((const char*)bytes.data() + off, (const u8*)nul - (bytes.data() + off));
        // The expected place moves on from where this string really was, so the flag means that a
        // text did not directly follow the one before it. The check after the loop adds that the
        // last text must end the file.
        if (off != text) obj->canonical = false;
        text = off + (u32)obj->strings.back().size() + 1;
    }
    if (!r.ok) return *why = std::string("Not a valid pcode object file. (") + r.why + ")", false;
    if (text != bytes.size()) obj->canonical = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Disassembler

struct DLine {
    // The sweep gives lines that follow one another without gaps or overlaps through the code
    // region, so writing them in order reproduces its bytes.
    u32 pos, len;
    enum Kind { HEADER_S, HEADER_R, FRAME, INSN, CASE, JUMPS, BYTES } kind;
    int index = 0;   // entry, opcode or case kind
};

// Text drives the work: Decode splits the code into lines, the lines are turned into statements,
// and labels are added last. The rule behind the choices is that a name is printed only if the
// assembler would resolve it to the same number; otherwise the number itself is printed.
struct Disassembler {
    const Object& o;
    const u8* b;
    bool inline_ = true;   // entries declared where their headers stand
    std::map<u32, std::pair<u32, int>> anchors;   // header position -> (length, entry: services >= 0, routines < 0)
    std::map<u32, u32> tables;                    // jump-through tables: position -> entry count
    std::map<u32, u32> newTables;                 // the tables the last sweep met
    std::vector<DLine> lines;
    std::set<u32> starts;                         // line positions: where labels can stand
    // Grows while operands are being formatted, so it is complete only after the last line has
    // been turned into text.
    std::set<u32> used;                           // labels printed
    // The index a name or text resolves to in the assembler: the first of its kind.
    std::map<std::string, u32> firstString, firstNat, firstRoutine, firstPrim;

    explicit Disassembler(const Object& obj) : o(obj), b(obj.bytes.data()) {
        // emplace keeps the first entry, just as the assembler's lookups do. Later duplicates
        // therefore fail the comparison in Str, Nat and Ref and come out as numbers.
        for (u32 i = 0; i < o.strings.size(); i++) firstString.emplace(o.strings[i], i);
        for (u32 i = 0; i < o.nats.size(); i++) firstNat.emplace(o.nats[i].name, i);
        for (u32 i = 0; i < o.routines.size(); i++) firstRoutine.emplace(o.routines[i].name, o.routines[i].offset);
        for (u32 i = 0; i < o.prims.size(); i++) firstPrim.emplace(o.prims[i].name, i);
    }

    i32 I16(u32 p) const { return (i16)(b[p] | b[p + 1] << 8); }
    // The top byte is widened to u32 before the shift, because shifting a value of 128 or more by
    // 24 would overflow a signed int.
    i32 I32(u32 p) const { return (i32)(b[p] | b[p + 1] << 8 | b[p + 2] << 16 | (u32)b[p + 3] << 24); }

    // Fixes the positions of the entry headers and decides between inline declarations and a list
    // of "at" lines. Headers become fixed line borders that the sweep does not decode across.
    void PlaceAnchors() {
        struct H {
            u32 pos, len;
            int entry;
        };
        std::vector<H> hs;
        for (size_t i = 0; i < o.services.size(); i++) hs.push_back({o.services[i].offset, 1, (int)i});
        for (size_t i = 0; i < o.routines.size(); i++) hs.push_back({o.routines[i].offset, 2, -1 - (int)i});
        // Inline declarations keep each table in code order; anything else lists the entries first.
        for (int t = 0; t < 2; t++) {
            const auto& tab = t ? o.routines : o.services;
            // Inline declarations fill a table in source order, so they can reproduce it only if
            // its offsets strictly rise. Two entries that share a header also need the "at" form.
            for (size_t i = 1; i < tab.size(); i++)
                if (tab[i].offset <= tab[i - 1].offset) inline_ = false;
        }
        // A header the assembler would refuse inline (more arguments than frame) is written as bytes.
        for (const ObjEntry& r : o.routines)
            if (r.offset >= HEADER_SIZE && r.offset + 2 <= o.limit && b[r.offset + 1] > b[r.offset]) inline_ = false;
        // A stable sort leaves a service ahead of a routine at the same position, as they were
        // collected in that order; the second one then counts as an overlap.
        std::stable_sort(hs.begin(), hs.end(), [](const H& x, const H& y) { return x.pos < y.pos; });
        u32 end = 0;
        for (const H& h : hs) {
            if (h.pos < end || h.pos < HEADER_SIZE || h.pos > o.limit || o.limit - h.pos < h.len) {   // overlaps the header before it
                inline_ = false;
                continue;
            }
            anchors[h.pos] = {h.len, h.entry};
            end = h.pos + h.len;
        }
    }

    // One sweep over the code region; records the tables of .table entries it meets.
    void Sweep() {
        lines.clear();
        std::map<u32, u32> found;
        u32 p = HEADER_SIZE, limit = o.limit;
        bool inTable = false;
        // The nearest header or table after a position. A line that would reach past it is not
        // accepted, since a label or an entry must be able to start there.
        auto stopAfter = [&](u32 q) {
            u32 s = limit;
            auto a = anchors.upper_bound(q);
            if (a != anchors.end() && a->first < s) s = a->first;
            auto t = tables.upper_bound(q);
            if (t != tables.end() && t->first < s) s = t->first;
            return s;
        };
        while (p < limit) {
            // The order of the tests matters: a known header wins over a jump-through table, and
            // both win over whatever the bytes would decode to.
            auto a = anchors.find(p);
            if (a != anchors.end()) {
                int e = a->second.second;
                lines.push_back({p, a->second.first, inline_ ? (e >= 0 ? DLine::HEADER_S : DLine::HEADER_R) : DLine::FRAME, e});
                p += a->second.first;
                inTable = false;
                continue;
            }
            u32 stop = stopAfter(p);
            auto t = tables.find(p);
            if (t != tables.end() && p + 2 * t->second <= stop) {
                lines.push_back({p, 2 * t->second, DLine::JUMPS, 0});
                p += 2 * t->second;
                inTable = false;
                continue;
            }
            u8 op = b[p];
            if (inTable) {
                // Not a valid entry kind, so it becomes a raw byte and the table stays open. The
                // assembler treats .byte the same way, which keeps later case lines legal.
                if (op > 10) {
                    lines.push_back({p, 1, DLine::BYTES, 0});
                    p++;
                    continue;
                }
                u32 len = CaseSize(op);
                // Does not move forward: with the table state off, the next turn reads the same
                // byte as an instruction.
                if (p + len > stop) {
                    inTable = false;
                    continue;
                }
                lines.push_back({p, len, DLine::CASE, op});
                if (op == 10) {
                    // The displacement field sits at p + 9, after the kind byte and two four-byte
                    // limits, and counts from there. LO 3 and HI 5 mean three targets in six
                    // bytes. Working in i64 keeps extreme limits from overflowing, and a table
                    // that does not lie wholly inside the code is ignored.
                    i64 lo = I32(p + 1), hi = I32(p + 5);
                    i64 at = (i64)p + 9 + I16(p + 9);
                    if (hi >= lo && hi - lo < 32768 && at >= HEADER_SIZE && at + 2 * (hi - lo + 1) <= limit)
                        found.emplace((u32)at, (u32)(hi - lo + 1));
                }
                if (op == 0) inTable = false;
                p += len;
                continue;
            }
            if (op >= OP_COUNT_ALL) {
                lines.push_back({p, 1, DLine::BYTES, 0});
                p++;
                continue;
            }
            u32 len = 1 + OperandSize(g_ops[op].operand);
            // An instruction cut off by a header, a table or the end of the code gives up one
            // byte, and decoding is tried again at the next.
            if (p + len > stop) {
                lines.push_back({p, 1, DLine::BYTES, 0});
                p++;
                continue;
            }
            lines.push_back({p, len, DLine::INSN, op});
            if (op == OPC_JTAB) inTable = true;
            p += len;
        }
        // A table is kept when it overlaps no anchor and no other table.
        std::map<u32, u32> keep;
        u32 end = 0;
        // The map runs in rising order, so comparing with the end of the last table kept is enough
        // to find overlaps. The two anchor lookups then reject a table that contains the start of
        // a header, and one that begins inside the header before it.
        for (auto& [at, n] : found) {
            if (at < end) continue;
            auto a = anchors.lower_bound(at);
            if (a != anchors.end() && a->first < at + 2 * n) continue;
            auto prev = anchors.lower_bound(at);
            if (prev != anchors.begin() && std::prev(prev)->first + std::prev(prev)->second.first > at) continue;
            keep[at] = n;
            end = at + 2 * n;
        }
        // Stored apart from tables, so that Decode can compare what a sweep found with what it was
        // given.
        newTables = keep;
    }

    void Decode() {
        PlaceAnchors();
        // Tables are found by decoding, but marking them moves line borders and can change what is
        // decoded next. The sweep is repeated, at most eight times, until it finds the same tables
        // it started from.
        for (int round = 0; round < 8; round++) {
            Sweep();
            if (newTables == tables) break;
            tables = newTables;
        }
        if (newTables != tables) {   // no settled set: decode without jump-through tables
            tables.clear();
            Sweep();
        }
        for (const DLine& l : lines) starts.insert(l.pos);
    }

    // A label can be written only in front of a line, so a position inside an instruction has
    // none.
    bool IsLabel(u32 at) const { return starts.count(at) != 0; }

    // Gives the text for a displacement field. A field at 50 holding -10 becomes L40 if a line
    // starts there; otherwise it becomes @-10, which assembles to the same two bytes. The end of
    // the code starts no line, so jumps there use the @ form too. Names built from offsets are
    // unique, so the assembler finds them across routines.
    std::string Target(u32 field) {
        i64 at = (i64)field + I16(field);
        if (at >= 0 && IsLabel((u32)at) && at < o.limit) {
            used.insert((u32)at);
            return "L" + std::to_string(at);
        }
        return "@" + std::to_string(I16(field));
    }

    // References resolve as the assembler resolves them: the first routine of the name, then the first
    // primitive; a name that would resolve elsewhere is printed as the number.
    std::string Ref(i32 v) {
        // -1 is primitive 0 and -4 is primitive 3. The name is used only if no routine has it and
        // no earlier primitive does.
        if (v < 0) {
            i64 n = -1 - (i64)v;
            if (n < (i64)o.prims.size()) {
                const std::string& name = o.prims[n].name;
                if (!firstRoutine.count(name) && firstPrim[name] == n) return NameText(name);
            }
        } else {
            for (const ObjEntry& r : o.routines)
                if (r.offset == (u32)v && firstRoutine[r.name] == (u32)v) return NameText(r.name);
        }
        return std::to_string(v);
    }

    // A string as the assembler pools it (modules too), else its index.
    std::string Str(u32 v) {
        return v < o.strings.size() && firstString[o.strings[v]] == v ? Quote(o.strings[v]) : std::to_string(v);
    }

    std::string Nat(u32 v) {
        return v < o.nats.size() && firstNat[o.nats[v].name] == v ? NameText(o.nats[v].name) : std::to_string(v);
    }

    std::string Float(u32 p) {
        f32 f;
        memcpy(&f, b + p, 4);
        char buf[40];
        // Nine significant digits are enough to tell any two floats apart, so a finite value
        // returns from this loop; infinities and NaNs fall through to the bit form. The bytes are
        // compared rather than the values, so that -0 is not written as 0.
        for (int digits = 1; std::isfinite(f) && digits <= 9; digits++) {   // the shortest text that reads back
            snprintf(buf, sizeof buf, "%.*g", digits, (double)f);
            f32 back = strtof(buf, nullptr);
            if (memcmp(&back, &f, 4) == 0) {
                // Adds .0 to whole numbers, so 3 is printed as 3.0 and stays recognisable as a
                // float.
                if (!strpbrk(buf, ".en")) strcat(buf, ".0");
                return buf;
            }
        }
        u32 bits;
        memcpy(&bits, &f, 4);
        snprintf(buf, sizeof buf, "f32:0x%08X", bits);
        return buf;
    }

    std::string Operands(const DLine& l) {
        const u32 p = l.pos + 1;
        switch (g_ops[l.index].operand) {
            case OP_I8: return std::to_string((i8)b[p]);
            case OP_I16: return std::to_string(I16(p));
            case OP_I32: {   // masks read better in hex
                i32 v = I32(p);
                if (v < 0x10000) return std::to_string(v);
                char buf[16];
                snprintf(buf, sizeof buf, "0x%X", (u32)v);
                return buf;
            }
            case OP_F32: return Float(p);
            // I16 extends the sign, so the cast back to u16 is needed for string indexes of 32768
            // and above.
            case OP_STR: return Str((u32)(u16)I16(p));
            case OP_REF: return Ref(I32(p));
            case OP_NAT: return Nat(b[p]);
            case OP_GLOB: case OP_LOCAL: case OP_COUNT: return std::to_string(b[p]);
            case OP_FIELD: return FieldText(b[p]);
            case OP_JUMP: return Target(p);
            case OP_DJNZ: return std::to_string(b[p]) + ", " + Target(p + 1);
            default: return "";
        }
    }

    std::string Module(u16 m) { return Str(m); }

    std::string Text() {
        Decode();
        std::vector<std::string> body;
        // No u16 equals -1, so the first entry gets a .module line. Without one the assembler
        // would pool the source's file name and might add a string that the object did not have.
        int module = -1;
        auto moduleLine = [&](u16 m, std::vector<std::string>* out) {
            if (module != m) out->push_back(".module " + Module(m));
            module = m;
        };
        for (const DLine& l : lines) {
            std::string s;
            const u32 p = l.pos;
            switch (l.kind) {
                case DLine::HEADER_S: {
                    const ObjEntry& e = o.services[l.index];
                    moduleLine(e.module, &body);
                    s = "\n.service " + NameText(e.name) + " " + std::to_string(b[p]);
                    break;
                }
                case DLine::HEADER_R: {
                    const ObjEntry& e = o.routines[-1 - l.index];
                    moduleLine(e.module, &body);
                    s = "\n.routine " + NameText(e.name) + " " + std::to_string(b[p]) + " " + std::to_string(b[p + 1]);
                    break;
                }
                case DLine::FRAME:
                    s = "    .frame " + std::to_string(b[p]) + (l.len == 2 ? " " + std::to_string(b[p + 1]) : "");
                    break;
                case DLine::INSN: {
                    std::string ops = Operands(l);
                    s = "    " + std::string(g_ops[l.index].name) + (ops.empty() ? "" : " " + ops);
                    break;
                }
                case DLine::CASE: {
                    const CaseKind& ck = CASE_KINDS[l.index];
                    s = "      " + std::string(ck.name);
                    u32 q = p + 1;
                    for (int i = 0; i < ck.values; i++, q += ck.valueSize)
                        s += " " + std::to_string(ck.valueSize == 1 ? b[q] : ck.valueSize == 2 ? I16(q) : I32(q));
                    // After the loop q stands on the displacement field, just past the values. The
                    // end marker has no such field.
                    if (l.index) s += ", " + Target(q);
                    break;
                }
                case DLine::JUMPS:
                    s = "    .jumps";
                    for (u32 q = p; q < p + l.len; q += 2) s += (q == p ? " " : ", ") + Target(q);
                    break;
                case DLine::BYTES: s = "    .byte " + std::to_string(b[p]); break;
            }
            // Tags the line with its position, because whether it needs a label is not known yet:
            // a later line may still jump back to it. Lines from moduleLine carry no tag and take
            // no label.
            body.push_back("\x01" + std::to_string(p) + "\x02" + s);
        }
        // The head: versions, declarations and every string in table order.
        std::string out = "; disassembled by rpcasm\n";
        if (o.major != CUR_MAJOR || o.minor != CUR_MINOR)
            out += ".version " + std::to_string(o.major) + " " + std::to_string(o.minor) + "\n";
        if (o.actorSize != ACTOR_SIZE) out += ".actorsize " + std::to_string(o.actorSize) + "\n";
        if (o.globals) out += ".globals " + std::to_string(o.globals) + "\n";
        for (const Prim& p : o.prims)
            out += ".primitive " + NameText(p.name) + " " + std::to_string(p.args) +
                   (p.carried ? " " + std::to_string(p.carried) : "") + "\n";
        // The leading character only fills index 0, so types 1 to 5 can index the letters
        // directly.
        static const char* letters = "?IFSCE";
        for (const Natural& n : o.nats)
            out += ".natural " + NameText(n.name) + " " +
                   (n.type >= 1 && n.type <= 5 ? std::string(1, letters[n.type]) : std::to_string(n.type)) + "\n";
        // Listing the strings first, duplicates included, fixes the table order before any operand
        // or module name can pool a text of its own.
        for (const std::string& s : o.strings) out += ".string " + Quote(s) + "\n";
        if (!inline_) {
            std::vector<std::string> decl;
            for (int t = 0; t < 2; t++)
                for (const ObjEntry& e : t ? o.routines : o.services) {
                    moduleLine(e.module, &decl);
                    std::string at = IsLabel(e.offset) && e.offset < o.limit ? "L" + std::to_string(e.offset)
                                                                              : std::to_string(e.offset);
                    // Has to happen before the loop over the body below, which prints only the
                    // labels marked by then.
                    if (at[0] == 'L') used.insert(e.offset);
                    decl.push_back((t ? ".routine " : ".service ") + NameText(e.name) + " at " + at);
                }
            for (const std::string& d : decl) out += d + "\n";
        }
        for (const std::string& line : body) {
            if (line[0] != '\x01') {
                out += line + "\n";
                continue;
            }
            size_t mid = line.find('\x02');
            u32 p = (u32)strtoul(line.c_str() + 1, nullptr, 10);
            std::string text = line.substr(mid + 1);
            if (used.count(p)) {
                // Moves the blank line of an entry above its label, so the label stays next to the
                // header.
                if (text[0] == '\n') out += "\n", text = text.substr(1);
                out += "L" + std::to_string(p) + ":\n";
            }
            out += text + "\n";
        }
        return out;
    }
};

// The engine's own loader decides what is refused, with the game's own console line; it needs zone
// memory and the console. Its tables must then be what the disassembler reads.
bool EngineLoad(const std::vector<u8>& bytes, std::vector<std::string>* lines) {
    if (!con_Out.lines) {   // a program that has not started the core itself
        // Static, so the pointers handed over stay valid after this function returns.
        static char arg0[] = "rpcasm", arg1[] = "-maxmem", arg2[] = "16";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        COM_InitArgv(3, argv);
        MM_Init();
        ClearMainZone();
        CON_Init();
    }
    static std::vector<u8> image;   // the loader keeps pointers into it and lower-cases names in place
    // The loader works on this copy, so the caller's bytes keep their letter case for ReadObject.
    // The next call overwrites the copy, and the loader's tables from the earlier call should not
    // be used after that.
    image = bytes;
    // Remembered so that only lines printed from here on are passed to the caller, not older
    // console text.
    i32 first = con_Out.currentLine;
    bool ok = PC_ParseObject(image.empty() ? nullptr : image.data(), (u32)image.size());
    for (i32 i = first; i <= con_Out.currentLine; i++)
        if (*CON_Line(i)) lines->push_back(CON_Line(i));
    if (!ok && lines->empty()) lines->push_back("Not a valid pcode object file.");
    return ok;
}

// Compares the loader's tables with those of ReadObject, so that a difference between the two
// readers stops the disassembly instead of giving wrong source. The sizes are compared first
// because the loops below index the loader's arrays by the sizes found here.
bool SameAsEngine(const Object& o) {
    if (pc_CodeLimit != o.limit || pc_NumServices != (i32)o.services.size() ||
        pc_NumRoutines != (i32)o.routines.size() || pc_NumPrims != (i32)o.prims.size() ||
        pc_NumNats != (i32)o.nats.size() || pc_NumGlobals != (i32)o.globals ||
        pc_NumFileStrings != (i32)o.strings.size())
        return false;
    for (int t = 0; t < 2; t++) {
        const PC_Service* table = t ? pc_Routines : pc_Services;
        const auto& mine = t ? o.routines : o.services;
        for (size_t i = 0; i < mine.size(); i++)
            if (mine[i].name != table[i].name || mine[i].offset != table[i].code || mine[i].module != table[i].module)
                return false;
    }
    // Letter case is ignored for primitive names because the loader changes them in its copy,
    // while the Object still has them as stored in the file.
    for (size_t i = 0; i < o.prims.size(); i++)
        if (strcasecmp(o.prims[i].name.c_str(), pc_Prims[i].name) || o.prims[i].args != pc_Prims[i].argc ||
            o.prims[i].carried != pc_Prims[i].carried)
            return false;
    for (size_t i = 0; i < o.nats.size(); i++)
        if (o.nats[i].name != pc_Nats[i].name || o.nats[i].type != pc_Nats[i].type) return false;
    for (size_t i = 0; i < o.strings.size(); i++)   // a string may share the bytes of a lower-cased name
        if (strcasecmp(o.strings[i].c_str(), pc_Strings[i])) return false;
    return true;
}

}  // namespace

// The steps depend on their order: Resolve needs the labels of all sources, and CheckEntries needs
// the offsets that Resolve fills in. With errors the output vector is left as it was. Messages are
// added to the string passed in, which is not cleared first.
bool Assemble(const std::vector<Source>& sources, std::vector<u8>* object, std::string* errors) {
    InitOps();
    Assembler as;
    as.report = errors;
    for (const Source& s : sources) as.files.push_back(s.name);
    for (size_t i = 0; i < sources.size(); i++) as.File((int)i, sources[i].text);
    as.Resolve();
    as.CheckEntries();
    if (as.errors) return false;
    *object = as.Write();
    return true;
}

bool Disassemble(const std::vector<u8>& object, std::string* source, std::vector<std::string>* messages) {
    InitOps();
    if (!EngineLoad(object, messages)) return false;
    Object obj;
    std::string why;
    // The reason stays empty when ReadObject succeeds and only the comparison fails, so the
    // message below adds it just when there is one.
    if (!ReadObject(object, &obj, &why) || !SameAsEngine(obj)) {
        messages->push_back("the engine loads it, but rpcasm reads it otherwise" + (why.empty() ? "" : ": " + why));
        return false;
    }
    if (!obj.canonical)
        messages->push_back("its strings are laid out otherwise: the source gives an equal file, not the same bytes");
    *source = Disassembler(obj).Text();
    return true;
}

}  // namespace rpcasm
