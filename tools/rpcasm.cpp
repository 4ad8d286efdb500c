// rpcasm: the script assembler and disassembler.
//   rpcasm -o scripts.rpc SOURCE...     assemble the sources into one object file
//   rpcasm -d scripts.rpc [-o OUT]      print an object file back as source (to OUT or stdout)
//
// The source, one statement a line; ';' starts a comment, commas between operands are optional.
// Names are identifiers ([A-Za-z_.$][A-Za-z0-9_.$]*) or quoted strings; numbers are decimal or 0x hex.
// Strings are quoted: \n, \r, \" and \\ are escapes, \xHH is the byte HH, a backslash before anything
// else stands for itself.
//
//   NAME:                        a label; it belongs to the routine or service it stands in, and a jump
//                                looks in its own routine first, then for the one label of that name
//   MNEMONIC OPERANDS            one instruction, with the opcode names of the machine (any letter case)
//   .module NAME | N             source module of the entries that follow (pooled string, or an index);
//                                each source file starts with its file name without the extension
//   .service NAME FRAME          a service here: its frame-size byte, then its code
//   .routine NAME FRAME ARGS     a routine here: frame size and argument count, then its code
//   .service NAME at TARGET      a table entry only, at a label or code offset (headers by .frame)
//   .routine NAME at TARGET
//   .frame FRAME [ARGS]          header bytes alone
//   .primitive NAME ARGS [WORD]  an engine primitive the code may call (WORD: the carried u16)
//   .natural NAME TYPE           a console variable the code reads or writes; TYPE I F S C E or 0..255
//   .global NAME [COUNT]         COUNT (1) global words; NAME is the first one's index
//   .globals N                   at least N global words
//   .string "TEXT"               a new string-table entry, even when the text is there already
//   .version MAJOR MINOR         (2 17)    .actorsize N    (432)
//   .byte V...                   raw bytes
// Operands by kind: integers (PSHIB, PSHIW, PSHID, POPD, RET, locals); a float or f32:0xBITS (PUSHF);
// a string literal, pooled, or a table index (PUSHS); a routine or primitive name, or a number
// (PUSHC, CALLD; a primitive n stands for -1-n); a natural or global name, or an index; an actor
// field by its name (POS, POS+1, FLAGS2, ...) or word number; a jump target: a label, or @N for the
// raw displacement from the operand. DJNZ takes a local and a target.
// A jump table follows JTAB, one entry a line, ended by .endtab:
//   .case V T     the smallest of the three equality kinds that holds V
//   .eq8 V T   .eq16 V T   .eq V T   .ne V T   .lt V T   .gt V T   .le V T   .ge V T
//   .range LO HI T               LO <= selector <= HI
//   .table LO HI TABLE           jump through TABLE, a label before .jumps T... (HI - LO + 1 targets)
// Entries go into their tables in source order. A name resolves to the first routine of that name,
// then to the first primitive; the first natural of the name; the first string of the text.
// Errors read "FILE:LINE: error: TEXT"; with any error nothing is written.
// Same sources, same bytes: the object file is laid out as header, code, the seven symbol sections,
// then the string texts in table order.
//
// The disassembler hands the file to the engine's own loader first, so it refuses what the game
// refuses with the game's console line. Bytes it cannot decode as instructions (or that a header or a
// displacement table cuts) stay as .byte lines, targets between lines as @N: its output assembles to
// the same bytes whenever the strings lie as the assembler lays them (else to an equal file, with a note).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tools/rpcasm/rpcasm.h"
#include "tools/tool_text.h"

namespace {

using tooltext::ReadFile;
using tooltext::WriteFile;

int Usage() {
    fprintf(stderr, "usage: rpcasm -o OBJECT SOURCE...\n       rpcasm -d OBJECT [-o SOURCE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool dis = false;
    std::string out;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-d")) dis = true;
        else if (!strcmp(argv[i], "-o") && i + 1 < argc) out = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1]) return Usage();
        else inputs.push_back(argv[i]);
    }
    if (dis) {
        if (inputs.size() != 1) return Usage();
        std::string bytes;
        if (!ReadFile(inputs[0], &bytes)) {
            fprintf(stderr, "rpcasm: cannot read %s\n", inputs[0].c_str());
            return 1;
        }
        std::string text;
        std::vector<std::string> messages;
        bool ok = rpcasm::Disassemble(std::vector<u8>(bytes.begin(), bytes.end()), &text, &messages);
        for (const std::string& m : messages) fprintf(stderr, "rpcasm: %s: %s\n", inputs[0].c_str(), m.c_str());
        if (!ok) return 1;
        if (out.empty()) return fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
        if (!WriteFile(out, text.data(), text.size())) {
            fprintf(stderr, "rpcasm: cannot write %s\n", out.c_str());
            return 1;
        }
        return 0;
    }
    if (inputs.empty() || out.empty()) return Usage();
    std::vector<rpcasm::Source> sources;
    if (!tooltext::ReadSources(inputs, &sources)) return 1;
    std::vector<u8> object;
    std::string errors;
    if (!rpcasm::Assemble(sources, &object, &errors)) {
        size_t count = 0;
        for (char c : errors) count += c == '\n';
        fprintf(stderr, "%srpcasm: %zu error%s, %s not written\n", errors.c_str(), count, count == 1 ? "" : "s",
                out.c_str());
        return 1;
    }
    if (!WriteFile(out, object.data(), object.size())) {
        fprintf(stderr, "rpcasm: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
