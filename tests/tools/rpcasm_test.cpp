// The script assembler and disassembler, run as the build runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "core/bytes.h"
#include "support/cinder_test.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<u8>;

// A file that can't be opened gives an empty string, not a failure, so callers check for emptiness
// or compare the text. Binary mode keeps the bytes as they are on disk.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Goes through ReadText, so a missing file gives an empty vector here too. Each char becomes a u8,
// which turns a negative char such as -1 into 0xFF.
Bytes ReadBytes(const std::string& path) {
    std::string s = ReadText(path);
    return Bytes(s.begin(), s.end());
}

// Replaces whatever the file held. The stream closes on return, so the bytes are out before a
// following Run starts the tool.
void WriteBytes(const std::string& path, const void* data, size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)data, (std::streamsize)n);
}

// Little-endian, as the object file stores its words. The top byte is widened to u32 before the
// shift, since 0x80 << 24 would not fit an int. The caller must make sure that at + 3 lies inside
// b.
u32 U32At(const Bytes& b, u32 at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24; }

// Runs the built rpcasm as a separate process on files in a directory of its own. Source and
// WriteBytes put input there, Run starts the tool and keeps its messages, and Assemble and
// Disassemble wrap both into text to bytes and back. Failure shows as an empty result, with the
// reason in errors until the next run replaces it.
class RpcAsm : public ::testing::Test {
protected:
    // Made anew for each test and removed with everything in it afterwards. Error messages name
    // files by this path, so the expected texts are prefixed with it.
    std::string dir;
    std::string errors;   // what the last run wrote on stderr

    void SetUp() override { dir = cinder::MakeTempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Returns the tool's exit code, or -1 when the command did not end by a normal exit. The shell
    // splits args, so several files or options go into one string. Only stderr is caught, into a
    // file that the next run overwrites.
    int Run(const std::string& args) {
        std::string cmd = std::string(CINDER_BIN_DIR) + "/rpcasm " + args + " 2>" + dir + "/err";
        int status = system(cmd.c_str());
        errors = ReadText(dir + "/err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Returns the full path so that the call can stand inside a command line. The name matters:
    // its stem becomes the module name in the object's string pool, as "a" and "b" do in the
    // symbol table test.
    std::string Source(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        WriteBytes(path, text.data(), text.size());
        return path;
    }

    // Assembles one source file "t.pcasm"; empty when it failed.
    Bytes Assemble(const std::string& text) {
        // Without this, a run that reported success but wrote nothing would hand back the object
        // of an earlier call.
        fs::remove(dir + "/t.rpc");
        if (Run("-o " + dir + "/t.rpc " + Source("t.pcasm", text)) != 0) return {};
        return ReadBytes(dir + "/t.rpc");
    }

    // Needs no source, only the object's bytes. A refused object gives an empty string, and errors
    // then holds the loader's message with the path ending in d.rpc.
    std::string Disassemble(const Bytes& object) {
        WriteBytes(dir + "/d.rpc", object.data(), object.size());
        if (Run("-d " + dir + "/d.rpc -o " + dir + "/d.pcasm") != 0) return "";
        return ReadText(dir + "/d.pcasm");
    }

    // The bytes after a one-byte service header at the start of the code.
    static Bytes ServiceBody(const Bytes& object) {
        // The word at 16 is the offset where the code ends and the symbol table starts. The code
        // itself starts at 20, after the magic and three words, so a service's one-byte header
        // sits at 20 and its first instruction at 21.
        u32 limit = U32At(object, 16);
        return Bytes(object.begin() + 21, object.begin() + limit);
    }
};

TEST_F(RpcAsm, EachOperandFormEncodes) {
    // These declarations fix the numbers the cases expect. The routine r starts at 20 (0x14), so
    // PUSHC r holds 20. Global a has index 0 and list starts at 1, so list+3 is 4. The natural
    // "other" is the second, index 1. The primitive at index i is called as -1 - i.
    const std::string head =
        ".primitive first 1\n.primitive second 2\n.natural AMsg F\n.natural other I\n"
        ".global a\n.global list 4\n.routine r 2 1\n RET 2\n.service s 0\n";
    // One instruction and the exact bytes it must give, opcode first and operands little-endian.
    // PUSHS 300, for example, gives 0x05 and then 0x2C 0x01, as 0x012C is 300.
    struct Case {
        const char* line;
        Bytes code;
    } cases[] = {
        {"NOP", {0x00}},
        {"PSHIB -1", {0x01, 0xFF}},
        {"PSHIW -2", {0x02, 0xFE, 0xFF}},
        {"PSHID 0x12345678", {0x03, 0x78, 0x56, 0x34, 0x12}},
        {"PUSHF 1.5", {0x04, 0x00, 0x00, 0xC0, 0x3F}},
        {"PUSHF -0.0", {0x04, 0x00, 0x00, 0x00, 0x80}},
        {"PUSHF f32:0x7FC00001", {0x04, 0x01, 0x00, 0xC0, 0x7F}},
        {"PUSHS 300", {0x05, 0x2C, 0x01}},
        {"PUSHC r", {0x06, 0x14, 0x00, 0x00, 0x00}},
        {"CALLD second", {0x7B, 0xFE, 0xFF, 0xFF, 0xFF}},   // primitive 1 is -2
        {"CALLD -7", {0x7B, 0xF9, 0xFF, 0xFF, 0xFF}},
        {"EXNF other", {0x24, 0x01}},
        {"EXGE list+3", {0x2C, 0x04}},
        {"DPLI 9", {0x46, 0x09}},
        {"EXMS POS+2", {0x34, 0x1C}},
        {"dpsf nextparse", {0x51, 0x19}},
        {"EXSI 200", {0x37, 0xC8}},
        {"ALTND AMsg", {0x5E, 0x00}},
        {"ALTLD 4", {0x60, 0x04}},
        {"DECG a", {0x65, 0x00}},
        {"POP8", {0x6E}},
        {"POPD 7", {0x70, 0x07}},
        {"JMP @-3", {0x75, 0xFD, 0xFF}},
        {"DJNZ 3, @5", {0x78, 0x03, 0x05, 0x00}},
        {"RET 255", {0x7C, 0xFF}},
        {"ABORT", {0x81}},
        {"PUSHN1", {0x88}},
        {"CALLE", {0x89}},
    };
    // Each line is assembled on its own as the body of service s, so an encoding of the wrong
    // length can't shift the bytes of the next case.
    for (const Case& c : cases) {
        Bytes object = Assemble(head + " " + c.line + "\n");
        ASSERT_FALSE(object.empty()) << c.line << "\n" << errors;
        // r takes a two-byte header and a two-byte RET, 20 to 23, and the service header is at 24,
        // so the tested instruction starts at 25 and runs to the end of the code.
        Bytes body(object.begin() + 25, object.begin() + U32At(object, 16));   // after r and s's header
        EXPECT_EQ(body, c.code) << c.line;
    }
}

TEST_F(RpcAsm, RoutineCalledByCodeOffsetAsTheMachineExpects) {
    // PSHIB 5; CALLD 200 in a service, and at offset 200 the routine EXLI 0; PSHIB 1; ADD; RET 1.
    std::string text = ".service main 0\n PSHIB 5\n CALLD add\n END\n";
    // The service fills 20 to 28: header, two bytes of PSHIB, five of CALLD, one of END. One-byte
    // NOPs from 29 to 199 then put the routine's header at exactly 200.
    for (int i = 29; i < 200; i++) text += " NOP\n";
    text += ".routine add 1 1\n EXLI 0\n PSHIB 1\n ADD\n RET 1\n";
    Bytes object = Assemble(text);
    ASSERT_FALSE(object.empty()) << errors;
    // The call's operand is 0xC8, the file offset of the routine's header, not of its first
    // instruction at 202 and not a distance from the call. A positive operand is a code offset, a
    // negative one a primitive.
    EXPECT_EQ(Bytes(object.begin() + 21, object.begin() + 28), (Bytes{0x01, 0x05, 0x7B, 0xC8, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(object.begin() + 200, object.begin() + 209),
              (Bytes{0x01, 0x01, 0x2D, 0x00, 0x01, 0x01, 0x08, 0x7C, 0x01}));
    EXPECT_EQ(U32At(object, 16), 209u);
}

// A displacement is a signed 16-bit distance from the address of the displacement field itself,
// not from the opcode or the next instruction. The test follows that rule through plain jumps,
// every table entry written here and a separate list of displacements.
TEST_F(RpcAsm, LabelsAndJumpTablesCountFromTheirField) {
    Bytes object = Assemble(
        ".service s 0\n"
        "top: PSHIB 1\n"        // 21
        " JZ next\n"            // 23: field 24 -> 27
        " JMP top\n"            // 26: field 27 -> 21
        "next: JTAB\n"
        " .case 7, top\n"
        " .case -5, next\n"
        " .case 70000, top\n"
        " .ne 1, top\n .lt 2, top\n .gt 3, top\n .le 4, top\n .ge 5, top\n"
        " .range 10 12, top\n"
        " .table 20 21, tab\n"
        " .endtab\n"
        " END\n"
        "tab: .jumps top, next\n");
    ASSERT_FALSE(object.empty()) << errors;
    Bytes body = ServiceBody(object);
    // Takes the field's offset in the file, as the layout notes give it, and subtracts 21 because
    // body starts there. The i16 cast brings back the sign: 0xF5 0xFF reads as -11.
    auto disp = [&](u32 field) { return (i16)(body[field - 21] | body[field - 20] << 8); };
    // top = 21; JZ at 23 (field 24); JMP at 26 (field 27); next = 29.
    EXPECT_EQ(body[2], 0x76);
    EXPECT_EQ(disp(24), 29 - 24);
    EXPECT_EQ(disp(27), 21 - 27);
    EXPECT_EQ(body[29 - 21], 121);
    // .case picks the form by its value: 7 fits the one-byte kind 1, -5 takes the two-byte kind 2,
    // and 70000 (0x11170) needs the four-byte kind 3. The first displacement is 21 - 32 = -11, or
    // 0xFFF5.
    const Bytes entries = {1, 7, 0xF5, 0xFF,                             // kind 1 at 30: field 32 -> 21
                           2, 0xFB, 0xFF, 0xF8, 0xFF,                    // kind 2 at 34: field 37 -> 29
                           3, 0x70, 0x11, 0x01, 0x00, 0xE9, 0xFF};       // kind 3 at 39: field 44 -> 21
    EXPECT_EQ(Bytes(body.begin() + 9, body.begin() + 9 + entries.size()), entries);
    u32 p = 46;
    // The five comparisons take seven bytes each: kind, four-byte value, two-byte displacement.
    // They start at 46, 53, 60, 67 and 74 with the values 1 to 5, which leaves p at 81 for the
    // range.
    for (int kind = 4; kind <= 8; kind++, p += 7) {
        EXPECT_EQ(body[p - 21], kind);
        EXPECT_EQ(U32At(object, p + 1), (u32)(kind - 3));
        EXPECT_EQ(disp(p + 5), 21 - (i32)(p + 5));
    }
    EXPECT_EQ(body[p - 21], 9);                       // .range at 81
    EXPECT_EQ(U32At(object, p + 1), 10u);
    EXPECT_EQ(U32At(object, p + 5), 12u);
    EXPECT_EQ(disp(p + 9), 21 - (i32)(p + 9));
    p += 11;                                          // .table at 92, its offset field at 101
    EXPECT_EQ(body[p - 21], 10);
    // The .table entry doesn't hold the targets; its displacement leads to the .jumps list. The
    // field at 101 holds 4, giving 105, the byte after END at 104.
    u32 tab = p + 9 + disp(p + 9);
    EXPECT_EQ(body[p + 11 - 21], 0);                  // .endtab
    EXPECT_EQ(body[p + 12 - 21], 126);                // END
    EXPECT_EQ(tab, p + 13);
    // Each word of a .jumps list counts from its own place, not from the start of the list: the
    // first, at 105, holds 21 - 105 = -84 and the second, at 107, holds 29 - 107 = -78.
    EXPECT_EQ(disp(tab), 21 - (i32)tab);
    EXPECT_EQ(disp(tab + 2), 29 - (i32)(tab + 2));
}

// Reads an object made of two sources from first byte to last. The reader moves forward through
// the sections, so the checks below must stay in the file's order.
TEST_F(RpcAsm, SymbolTableAndPooledStrings) {
    Source("a.pcasm",
           ".primitive Say 2 9\n.natural gString1 S\n.global g 3\n.globals 2\n"
           ".service first 1\n PUSHS \"hi\"\n PUSHS \"hi\"\n END\n"
           ".module \"shared\"\n.routine helper 3 2\n PUSHS \"shared\"\n RET 3\n");
    // .string adds an entry even when an equal one exists, while PUSHS takes the first equal one.
    // The pool therefore holds "hi" twice, and both files push index 1.
    Source("b.pcasm", ".string \"hi\"\n.service second 0\n PUSHS \"hi\"\n END\n");
    // The order of the sources decides the layout: b's code follows a's, and its strings come
    // after a's in the shared pool.
    ASSERT_EQ(Run("-o " + dir + "/t.rpc " + dir + "/a.pcasm " + dir + "/b.pcasm"), 0) << errors;
    Bytes o = ReadBytes(dir + "/t.rpc");
    ByteReader r = BR_Reader(o.data(), (u32)o.size());
    char magic[8];
    BR_Bytes(&r, magic, 8);
    EXPECT_STREQ(magic, "RCC-OBJ");
    EXPECT_EQ(BR_U32(&r), 2u);
    EXPECT_EQ(BR_U32(&r), 17u);
    u32 limit = BR_U32(&r);
    // Code: first at 20 (strings "a" 0, "hi" 1), helper at 28 ("shared" 2), second at 35 (a new "hi" 3,
    // then "b" 4; its PUSHS takes the first "hi").
    EXPECT_EQ(Bytes(o.begin() + 20, o.begin() + limit),
              (Bytes{1, 5, 1, 0, 5, 1, 0, 126, 3, 2, 5, 2, 0, 124, 3, 0, 5, 1, 0, 126}));
    BR_Seek(&r, limit);
    char name[32];
    struct Entry {
        const char* name;
        u32 code;
        u16 module;
    };
    // Reads one section, a count and then name, code offset and module for each entry, and leaves
    // the reader at the next section. Services must be read before routines. The module is an
    // index into the string pool: 4 is "b", 2 is "shared".
    auto entries = [&](std::vector<Entry> want) {
        EXPECT_EQ(BR_U32(&r), want.size());
        for (const Entry& e : want) {
            BR_Name(&r, name, sizeof name);
            EXPECT_STREQ(name, e.name);
            EXPECT_EQ(BR_U32(&r), e.code);
            EXPECT_EQ(BR_U16(&r), e.module);
        }
    };
    // Services from both files share one list, in source order, and each keeps the module of its
    // own file. The offsets point at the headers.
    entries({{"first", 20, 0}, {"second", 35, 4}});
    entries({{"helper", 28, 2}});
    EXPECT_EQ(BR_U32(&r), 1u);
    BR_Name(&r, name, sizeof name);
    EXPECT_STREQ(name, "Say");   // the engine lower-cases it, not the assembler
    // The second number of .primitive is written before the first: 9 as a 16-bit word, then the
    // argument count 2 as a byte.
    EXPECT_EQ(BR_U16(&r), 9u);
    EXPECT_EQ(BR_U8(&r), 2u);
    EXPECT_EQ(BR_U32(&r), 1u);
    BR_Name(&r, name, sizeof name);
    EXPECT_STREQ(name, "gString1");
    EXPECT_EQ(BR_U8(&r), 3u);
    EXPECT_EQ(BR_U32(&r), 432u);
    EXPECT_EQ(BR_U32(&r), 3u);   // .globals only raises the count
    ASSERT_EQ(BR_U32(&r), 5u);
    const char* texts[] = {"a", "hi", "shared", "hi", "b"};
    // The reader stands just after the count, with five four-byte offsets still to come, so the
    // first text must start 20 bytes further on. Each next one follows the NUL of the one before.
    u32 at = r.pos + 20;
    for (const char* t : texts) {
        u32 off = BR_U32(&r);
        EXPECT_EQ(off, at);
        EXPECT_STREQ((const char*)o.data() + off, t);
        at += (u32)strlen(t) + 1;
    }
    EXPECT_TRUE(r.ok);
    // The last text's NUL ends the file; nothing may follow it.
    EXPECT_EQ(at, o.size());
}

// Each source has one mistake, and the message must give its file and line. The cases cover
// instructions, operands, labels, names, number ranges and headers that would fall outside the
// code.
TEST_F(RpcAsm, ErrorsNameFileAndLineAndWriteNothing) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {".service s 0\n FROB\n", "t.pcasm:2: error: unknown instruction 'FROB'"},
        {".service s 0\n PSHIB 200\n", "t.pcasm:2: error: 200 is out of range (-128 to 127)"},
        {".service s 0\n\n JMP nowhere\n", "t.pcasm:3: error: label 'nowhere' is not defined"},
        {".service s 0\nx: NOP\nx: NOP\n", "t.pcasm:3: error: label 'x' is defined twice"},
        {".service s 0\n EXNF AMsg\n", "t.pcasm:2: error: natural 'AMsg' is not declared"},
        {".service s 0\n CALLD later\n END\n", "t.pcasm:2: error: 'later' is no routine or primitive"},
        {".service s 0\n PUSHS \"open\n", "t.pcasm:2: error: string not closed"},
        {".service s 0\n EXSF NOSUCH\n", "t.pcasm:2: error: 'NOSUCH' is no actor field"},
        {".service s 0\n EXSF POS+3\n", "t.pcasm:2: error: field POS has 3 words"},
        {".service s 0\n .case 1, s\n", "t.pcasm:2: error: .case outside a jump table"},
        {".routine r 1 2\n", "t.pcasm:1: error: 2 arguments do not fit a frame of 1"},
        {".service s 0\n RET\n", "t.pcasm:2: error: missing operand"},
        {".service s 0\n END 1\n", "t.pcasm:2: error: END takes no operand"},
        {".natural n Q\n", "t.pcasm:1: error: expected a number, found 'Q'"},
        {".bogus\n", "t.pcasm:1: error: unknown directive '.bogus'"},
        {".primitive p 129\n", "t.pcasm:1: error: 129 is out of range (0 to 128)"},
        {".global big 65536\n.global one\n", "t.pcasm:2: error: more than 65536 globals"},
        {".version 1 9\n", "t.pcasm:1: error: 1 is out of range (2 to 2)"},
        {".service s 0\n END\n.routine r at 21\n", "t.pcasm:3: error: routine 'r' at 21: its header does not lie inside the code (20 to 22)"},
        {".service s at 21\n.byte 0\n", "t.pcasm:1: error: service 's' at 21: its header does not lie inside the code (20 to 21)"},
    };
    for (const Case& c : cases) {
        // The test calls Run rather than Assemble, because Assemble deletes t.rpc first and would
        // hide whether a failed run touches an existing output.
        WriteBytes(dir + "/t.rpc", "old", 3);
        EXPECT_NE(Run("-o " + dir + "/t.rpc " + Source("t.pcasm", c.source)), 0) << c.source;
        EXPECT_NE(errors.find(dir + "/" + c.message), std::string::npos) << c.source << "\ngot: " << errors;
        EXPECT_EQ(ReadText(dir + "/t.rpc"), "old") << c.source;   // the old file stays
    }
    // A jump past 32767 bytes.
    std::string far = ".service s 0\n JMP end\n";
    // The jump's field is at 22 and the NOPs fill 24 to 33023, so the label lands at 33024, a
    // distance of 33002. A signed 16-bit displacement reaches 32767.
    for (int i = 0; i < 33000; i++) far += " NOP\n";
    far += "end: END\n";
    EXPECT_TRUE(Assemble(far).empty());
    EXPECT_NE(errors.find("t.pcasm:2: error: label 'end' is 33002 bytes away"), std::string::npos) << errors;
}

// A name is looked for in its own routine first, so a and b can each have a "loop". A label found
// in just one other routine can still be reached, as "only" is from b. A name that several other
// routines define is an error rather than a guess.
TEST_F(RpcAsm, LabelsBelongToTheirRoutine) {
    Bytes object = Assemble(
        ".service a 0\nloop: JMP loop\n"
        ".service b 0\n NOP\nloop: JMP loop\n JMP only\n"
        ".service c 0\nonly: END\n");
    ASSERT_FALSE(object.empty()) << errors;
    // Both loops jump to their own opcode, one byte before the field, hence -1. The jump to "only"
    // has its field at 30 and its target at 33, after c's header at 32, hence 3.
    EXPECT_EQ(Bytes(object.begin() + 21, object.begin() + 24), (Bytes{0x75, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(object.begin() + 25, object.begin() + 32), (Bytes{0x00, 0x75, 0xFF, 0xFF, 0x75, 0x03, 0x00}));
    EXPECT_TRUE(Assemble(".service a 0\nx: END\n.service b 0\nx: END\n.service c 0\n JMP x\n").empty());
    EXPECT_NE(errors.find("t.pcasm:6: error: label 'x' is defined in several routines"), std::string::npos) << errors;
}

// The sample game's scripts as the build compiles them: their disassembly assembles to the same bytes.
TEST_F(RpcAsm, SampleScriptsRoundTrip) {
    Bytes one = ReadBytes(std::string(CINDER_BIN_DIR) + "/gen/zor/scripts.rpc");
    ASSERT_FALSE(one.empty()) << "scripts.rpc not built";
    std::string text = Disassemble(one);
    ASSERT_FALSE(text.empty()) << errors;
    EXPECT_NE(text.find(".service PlayerThink 0"), std::string::npos);
    // The text is assembled as t.pcasm, not under the scripts' own file names, so equal bytes also
    // mean that the disassembly states the module names instead of leaving them to the file name.
    EXPECT_EQ(Assemble(text), one) << errors << text;
}

TEST_F(RpcAsm, DisassemblyReassemblesToTheSameBytes) {
    const char* sources[] = {
        // Every operand form, names and numbers, a string the pool cannot name and odd floats.
        ".primitive p 2\n.primitive p 1\n.natural n F\n.natural n I\n.global g 3\n.string \"x\"\n.string \"x\"\n"
        ".routine r 2 1\n EXLI 1\n RET 2\n.routine r 1 0\n END\n"
        ".service s 3\n PSHIB -128\n PSHIW 32767\n PSHID -2147483648\n PUSHF 0.1\n PUSHF -0.0\n PUSHF 1e-45\n"
        " PUSHF f32:0xFF800000\n PUSHF f32:0x7FC12345\n PUSHS \"x\"\n PUSHS 1\n PUSHS 60000\n PUSHS \"line\\n\\\"q\\\" \\\\ \\x01\"\n"
        " PUSHC r\n CALLD 26\n CALLD p\n CALLD -2\n CALLD -9\n EXNI n\n EXNI 1\n EXNI 7\n DPGF g+2\n INCL 200\n"
        " EXMC HEALTH\n DPSE 250\n DJNZ 0, s_end\n JMP @1\n JNZ @-32768\ns_end: END\n",
        // A jump table with a kind the machine skips, and a table of displacements before the code.
        ".service t 0\n JMP go\ntab: .jumps x, y, @3\ngo: JTAB\n .eq8 1, x\n .byte 77\n .table 0 2, tab\n .range -5 5, y\n"
        " .endtab\nx: NOP\ny: .byte 200\n .byte 255\n END\n",
        // Entries out of code order, sharing a header, and one whose header cuts an instruction.
        ".service b at hb\n.service a at ha\n.routine r at hb\n.routine q at 23\n"
        "ha: .frame 0\n PSHIW 5\nhb: .frame 1 0\n END\n",
        // Another version and actor size, modules by index.
        ".version 2 16\n.actorsize 400\n.module 9\n.service s 0\n END\n",
    };
    // The objects are compared, not the texts: the disassembler may spell things differently from
    // the source as long as the same bytes come back.
    for (const char* source : sources) {
        Bytes object = Assemble(source);
        ASSERT_FALSE(object.empty()) << source << "\n" << errors;
        std::string text = Disassemble(object);
        ASSERT_FALSE(text.empty()) << errors;
        EXPECT_EQ(Assemble(text), object) << text << errors;
    }
}

// Object files of random code bytes, with entries anywhere in the code and names of every kind:
// whatever the code holds, its disassembly assembles to the same bytes.
TEST_F(RpcAsm, RandomCodeRoundTrips) {
    u32 seed = 12345;
    auto next = [&](u32 n) {
        // A fixed generator with a fixed seed, so a failing round fails again on the next run. The
        // shift drops the low bits, which repeat quickly in this kind of generator. n must not be
        // 0.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const char* names[] = {"a", "b", "a", "Mixed", "with space", "12", "at", ".dot", "q\"uote"};
    for (int round = 0; round < 60; round++) {
        ByteWriter w;
        BW_Bytes(&w, "RCC-OBJ", 8);
        BW_U32(&w, 2);
        BW_U32(&w, 17);
        // At least two bytes, so that a routine's two-byte header fits and the range for its
        // offset below never becomes 0.
        u32 codeSize = 2 + next(300);
        BW_U32(&w, 20 + codeSize);
        for (u32 i = 0; i < codeSize; i++) {
            // Mostly real opcodes, jump-table kinds and small operands; sometimes anything.
            u32 pick = next(10);
            // Half the bytes are 0 to 137, a fifth are 0 to 10 to look like table kinds, a tenth
            // are 121 (JTAB), and the last fifth can be any value.
            BW_U8(&w, pick < 5 ? next(138) : pick < 7 ? next(11) : pick < 8 ? 121 : next(256));
        }
        std::vector<std::string> strings;
        for (u32 i = next(5); i > 0; i--) strings.push_back(names[next(9)]);
        // Services first, then routines, as the loader reads them.
        for (int t = 0; t < 2; t++) {
            u32 n = next(5);
            BW_U32(&w, n);
            for (u32 i = 0; i < n; i++) {
                BW_Name(&w, names[next(9)]);
                // A service's one-byte header may be the last byte of the code. A routine's takes
                // two, so its offset stops one earlier. Nothing keeps entries apart: they may
                // share a header or start inside an instruction.
                BW_U32(&w, 20 + next(codeSize - (t ? 1 : 0)));
                // The pool has at most four strings, so this index often points past it, and the
                // disassembly must then give the module by number.
                BW_U16(&w, next(8));
            }
        }
        // Primitives first, with a 16-bit word and an argument count, then naturals, with only a
        // type byte.
        for (int t = 0; t < 2; t++) {
            u32 n = next(4);
            BW_U32(&w, n);
            for (u32 i = 0; i < n; i++) {
                BW_Name(&w, names[next(9)]);
                if (!t) BW_U16(&w, next(3));
                BW_U8(&w, next(t ? 7 : 5));
            }
        }
        BW_U32(&w, next(2) ? 432 : 7);
        BW_U32(&w, next(300));
        BW_U32(&w, (u32)strings.size());
        // Where the first text will stand: the offsets still to be written take four bytes for
        // each string. They must all be written before the texts, so each place is worked out from
        // the lengths, NUL included.
        u32 text = BW_Pos(&w) + 4 * (u32)strings.size();
        for (const std::string& t : strings) {
            BW_U32(&w, text);
            text += (u32)t.size() + 1;
        }
        for (const std::string& t : strings) BW_Name(&w, t.c_str());
        std::string source = Disassemble(w.data);
        ASSERT_FALSE(source.empty()) << "round " << round << ": " << errors;
        Bytes again = Assemble(source);
        ASSERT_EQ(again, w.data) << "round " << round << "\n" << errors << source;
    }
}

// The disassembler reads through the engine's loader: what the game refuses it refuses, with the line.
TEST_F(RpcAsm, DisassemblerRefusesWhatTheLoaderRefuses) {
    // The file's stem is "t" as well, so the module name and the pushed string share one pool
    // entry. This keeps the object at 72 bytes, and the offsets patched below depend on that exact
    // layout.
    Bytes good = Assemble(".primitive p 1\n.service s 0\n PUSHS \"t\"\n END\n");
    ASSERT_EQ(good.size(), 72u) << errors;
    // Code 20..24; services at 25 (name at 29, offset at 31); primitives' count at 41, p's argument
    // count at 49; global count at 58; string count at 62, its offset at 66, the text at 70.
    auto patched = [&](u32 at, u32 v) {
        // Works on a copy, so each case has a single fault. It overwrites four bytes, which suits
        // the counts and offsets.
        Bytes b = good;
        for (int i = 0; i < 4; i++) b[at + i] = (u8)(v >> 8 * i);
        return b;
    };
    auto cut = [&](u32 n) { return Bytes(good.begin(), good.begin() + n); };
    Bytes magic = good, argc = good;
    magic[3] = 'X';
    // Set by itself because the argument count is one byte; a four-byte patch at 49 would also
    // change the count of naturals that starts at 50.
    argc[49] = 200;
    struct Case {
        const char* what;
        Bytes object;
        const char* line;
    };
    // Several values sit right at a limit: offset 73 in a file of 72 bytes, a service at 25 where
    // the code ends at 25, a string at 72, and a file of 71 bytes that lacks only the last NUL.
    std::vector<Case> cases = {
        {"bad magic", magic, "Not a valid pcode object file."},
        {"major version 1", patched(8, 1), "ERROR: Old object file (1.17) != (2.17)"},
        {"header only", cut(12), "Not a valid pcode object file. (header cut short)"},
        {"symbol table past the end", patched(16, 73), "Not a valid pcode object file. (symbol table offset past the end)"},
        {"service count past the end", patched(25, 9), "Not a valid pcode object file. (service count past the end)"},
        {"service at the code limit", patched(31, 25), "Not a valid pcode object file. (service code offset outside the code)"},
        {"primitive count past the end", patched(41, 7), "Not a valid pcode object file. (primitive count past the end)"},
        {"too many arguments", argc, "Not a valid pcode object file. (primitive argument count above the stack)"},
        {"too many globals", patched(58, 70000), "Not a valid pcode object file. (too many globals)"},
        {"string offset past the end", patched(66, 72), "Not a valid pcode object file. (string past the end)"},
        {"last string cut", cut(71), "Not a valid pcode object file. (string past the end)"},
        {"empty file", {}, "Not a valid pcode object file."},
    };
    Bytes named = Assemble(".natural a_rather_long_variable_name F\n.service s 0\n END\n");
    const std::string image(named.begin(), named.end());
    // Cuts the file ten characters into the long name, so the reader meets the end of the file
    // before any NUL.
    auto at = named.begin() + (long)image.find("a_rather") + 10;
    cases.push_back({"name without its NUL", Bytes(named.begin(), at), "Not a valid pcode object file. (name runs past the end)"});
    for (const Case& c : cases) {
        EXPECT_EQ(Disassemble(c.object), "") << c.what;
        // The newline is part of the match, so the plain "Not a valid pcode object file." can't be
        // satisfied by one of the longer messages that begin with it.
        EXPECT_NE(errors.find(std::string("d.rpc: ") + c.line + "\n"), std::string::npos) << c.what << "\ngot: " << errors;
    }
    // Another minor version loads with the engine's warning.
    std::string text = Disassemble(patched(12, 16));
    // The minor version read from the file is written into the text, not replaced by the current
    // 17, so that assembling it again would give the same header.
    EXPECT_NE(text.find(".version 2 16\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("d.rpc: WARNING: Old object file (2.16) != (2.17)\n"), std::string::npos) << errors;
}

}  // namespace
