// Object file loader: the tables it builds, versions, and a refusal with its own line for every kind
// of damaged file, after which no code is loaded.
#include "tests/script/vm_fixture.h"

namespace cinder {
namespace {

// Builds small object files in memory, hands them to the loader, and checks the tables it leaves
// or the line it refuses them with. The tests start from Sample, then either change a field before
// Build or patch the built bytes at offsets reported by RpcFile::Layout, and pass the result to
// Load or ExpectRefused. The loader's tables are globals, so a refusal also has to clear what an
// earlier load left there.
class LoadTest : public VmTest {
protected:
    SteppingClock clock;   // each refused file's missing service is told, like the one before it
    // The names serve the lookups: Alpha and ALPHA differ in case alone, twin shares its code
    // offset with two, and the two gString naturals need string room beyond the names.
    RpcFile Sample() {
        RpcFile f;
        f.strings = {"first", "Second", "third"};
        f.Service("Alpha", 2).Bytes({OP("END")});
        f.Service("beta", 0).Bytes({OP("END")});
        f.Service("ALPHA", 0).Bytes({OP("END")});
        f.Routine("one", 0, 0).Bytes({OP("RET"), 0});
        f.Routine("two", 1, 0).Bytes({OP("RET"), 1});
        f.routines.push_back({"twin", f.routines.back().code, 0});
        f.prims = {{"PlaySound", 2}, {"frand", 0}};
        f.nats = {{"AMsg", 2}, {"gString1", 3}, {"gString2", 3}};
        f.globals = 5;
        return f;
    }
    // Expects the image refused with exactly this console line and nothing loaded.
    void ExpectRefused(std::vector<u8> bytes, const std::string& line, const std::string& what) {
        ClearConsole();
        image = std::move(bytes);
        EXPECT_FALSE(PC_ParseObject(image.data(), (u32)image.size())) << what;
        EXPECT_EQ(ConsoleText(), line) << what;
        EXPECT_EQ(pc_Code, nullptr) << what;
        // One sum covers six tables; running Alpha afterwards shows that the lookup finds nothing
        // either.
        EXPECT_EQ(pc_NumServices + pc_NumRoutines + pc_NumPrims + pc_NumNats + pc_NumGlobals + pc_NumStrings, 0) << what;
        ClearConsole();
        Run("Alpha");
        EXPECT_EQ(ConsoleText(), "Service (Alpha) not found.\n") << what;
    }
    // Stores v low byte first; at + 4 must not pass the end of b.
    static void Put32(std::vector<u8>& b, u32 at, u32 v) {
        for (i32 i = 0; i < 4; i++) b[at + i] = (u8)(v >> (8 * i));
    }
};

TEST_F(LoadTest, TablesOfASoundFile) {
    ASSERT_TRUE(Load(Sample()));
    // Code offsets count from the start of the file, so the limit includes the 20-byte header.
    EXPECT_EQ(pc_CodeLimit, 20u + (u32)Sample().code.size());
    EXPECT_EQ(pc_NumServices, 3);
    EXPECT_EQ(pc_NumRoutines, 3);
    EXPECT_EQ(pc_NumPrims, 2);
    EXPECT_STREQ(pc_Prims[0].name, "playsound");
    EXPECT_EQ(pc_Prims[0].argc, 2);
    EXPECT_EQ(pc_NumNats, 3);
    EXPECT_EQ(pc_NumGlobals, 5);
    for (i32 i = 0; i < 5; i++) EXPECT_EQ(pc_Globals[i], 0u);
    // S file strings, then the N service names; room for the two string naturals after them.
    EXPECT_EQ(pc_NumStrings, 3 + 3);
    EXPECT_EQ(pc_StringRoom, 3 + 3 + 2);
    // Index 3 is the first service name, so 4 is the second. Index 6 lies within the room of 8 but
    // past the 6 strings loaded, and reads as empty just like -1 and 70000.
    EXPECT_STREQ(PC_GetString(3 + 1), "beta");
    EXPECT_STREQ(PC_GetString(-1), "");
    EXPECT_STREQ(PC_GetString(6), "");
    EXPECT_STREQ(PC_GetString(70000), "");

    // Both Alpha and ALPHA match; the lower index wins.
    EXPECT_EQ(PC_FindService("alpha"), 0);
    EXPECT_EQ(PC_FindService("BETA"), 1);
    EXPECT_EQ(PC_FindService("gamma"), -1);
    // A miss gives 0, the same as a hit on string 0, so the result alone cannot tell "first" from
    // "missing". The exact lookup shares this: "second" misses "Second" and gives 0.
    EXPECT_EQ(PC_FindString("second"), 1);
    EXPECT_EQ(PC_FindString("first"), 0);
    EXPECT_EQ(PC_FindString("missing"), 0);
    EXPECT_EQ(PC_FindStringExact("second"), 0);
    EXPECT_EQ(PC_FindStringExact("Second"), 1);

    const u32 two = pc_Routines[1].code;
    // The address lies inside code that two and twin both start at; the later table entry supplies
    // the name.
    EXPECT_STREQ(PC_RoutineForAddress(two + 1), "twin");
    EXPECT_STREQ(PC_RoutineForAddress(pc_Routines[0].code), "one");
    EXPECT_STREQ(PC_RoutineForAddress(20), "one");   // before every routine: the first
    EXPECT_STREQ(PC_RoutineForAddress(pc_CodeLimit), ">Invalid");
}

TEST_F(LoadTest, PcStatsPrintsTheCounts) {
    ASSERT_TRUE(Load(Sample()));
    ClearConsole();
    CON_StuffCmd("pc_stats", 0);
    // The console shows the tabs of the lines as they are drawn.
    EXPECT_EQ(ConsoleText(), "Services 3\nRoutines 3\nPrimaries 2\nnumNats 3\nnumGlobs 5\nnumStrings 6\n");
}

TEST_F(LoadTest, Versions) {
    RpcFile f = Sample();
    // An older minor under the same major costs a warning and still loads; a different major ends
    // the load.
    f.minor = 16;
    ClearConsole();
    EXPECT_TRUE(Load(f));
    EXPECT_EQ(ConsoleText(), "WARNING: Old object file (2.16) != (2.17)\n");
    f.major = 1;
    f.minor = 9;
    ExpectRefused(f.Build(), "ERROR: Old object file (1.9) != (2.17)\n", "major 1");
    std::vector<u8> bad = Sample().Build();
    bad[3] = 'x';
    ExpectRefused(bad, "Not a valid pcode object file.\n", "magic");
}

TEST_F(LoadTest, EveryCutFileIsRefused) {
    RpcFile::Layout L;
    const std::vector<u8> whole = Sample().Build(&L);
    // Runs from an empty image to one byte short of the whole, so no length read by the parser may
    // be taken on trust.
    for (u32 n = 0; n < whole.size(); n++) {
        std::vector<u8> cut(whole.begin(), whole.begin() + n);
        std::string line = n < 8    ? "Not a valid pcode object file.\n"
                           : n < 20 ? "Not a valid pcode object file. (header cut short)\n"
                                    : "";
        ClearConsole();
        image = cut;
        EXPECT_FALSE(PC_ParseObject(image.data(), n)) << "cut at " << n;
        EXPECT_EQ(pc_Code, nullptr);
        // Past the header the reason depends on where the cut falls, so there the test settles for
        // the common prefix.
        if (!line.empty()) EXPECT_EQ(ConsoleText(), line) << "cut at " << n;
        else EXPECT_EQ(ConsoleText().rfind("Not a valid pcode object file. (", 0), 0u) << "cut at " << n;
    }
    // Cuts at the start of each section give the reason of the section that no longer fits.
    struct Cut {
        // Bytes kept. L.routines + 2 leaves half of the 4-byte routine count, while L.nats leaves
        // none of the natural count.
        u32 at;
        const char* line;
    } cuts[] = {
        {L.routines + 2, "Not a valid pcode object file. (short read)\n"},
        {L.nats, "Not a valid pcode object file. (short read)\n"},
        {L.stringBytes + 3, "Not a valid pcode object file. (string past the end)\n"},
    };
    for (const Cut& c : cuts) ExpectRefused(std::vector<u8>(whole.begin(), whole.begin() + c.at), c.line, c.line);
}

TEST_F(LoadTest, CountsOffsetsAndNamesPastTheEndAreRefused) {
    RpcFile::Layout L;
    const std::vector<u8> whole = Sample().Build(&L);
    // The table opens with a 4-byte service count and the first name, which puts that service's
    // code offset at L.symbols + 10.
    const u32 firstService = L.symbols + 4 + 6;   // "Alpha" and its NUL
    // One 32-bit word to overwrite in a sound image. The values sit on edges: 19 is the last
    // header byte, L.symbols is the first byte after the code, and 0xFFFFFFFF would be -1 to a
    // signed comparison.
    struct Case {
        const char* what;
        u32 at, value;
        const char* reason;
    } cases[] = {
        {"symbol table offset", 16, (u32)whole.size() + 1, "symbol table offset past the end"},
        {"symbol table in the header", 16, 12, "symbol table offset past the end"},
        {"service count", L.symbols, 0x10000000, "service count past the end"},
        {"routine count", L.routines, 0xFFFFFFFF, "routine count past the end"},
        {"primitive count", L.prims, 100000, "primitive count past the end"},
        {"natural count", L.nats, 0x7FFFFFFF, "natural count past the end"},
        {"string count", L.strings, 1000, "string count past the end"},
        {"service code in the header", firstService, 19, "service code offset outside the code"},
        {"service code at the limit", firstService, L.symbols, "service code offset outside the code"},
        {"string offset", L.strings + 4, (u32)whole.size(), "string past the end"},
        {"globals", L.globals, (u32)PC_MAXGLOBALS + 1, "too many globals"},
    };
    for (const Case& c : cases) {
        std::vector<u8> b = whole;
        Put32(b, c.at, c.value);
        ExpectRefused(b, std::string("Not a valid pcode object file. (") + c.reason + ")\n", c.what);
    }

    RpcFile f = Sample();
    // The offset is the last code byte, limit - 1, so checking the start alone would accept it.
    f.routines[0].code = 20 + (u32)f.code.size() - 1;   // its two-byte header would cross the limit
    ExpectRefused(f.Build(), "Not a valid pcode object file. (routine code offset outside the code)\n", "routine");
    f = Sample();
    f.prims[1].argc = 200;
    ExpectRefused(f.Build(), "Not a valid pcode object file. (primitive argument count above the stack)\n", "argc");

    // The last string loses its NUL: its text would run off the file.
    std::vector<u8> b = whole;
    b.back() = 'x';
    ExpectRefused(b, "Not a valid pcode object file. (string past the end)\n", "string NUL");
}

TEST_F(LoadTest, AFailedLoadDropsTheTablesOfTheLastOne) {
    ASSERT_TRUE(Load(Sample()));
    RpcFile f = Sample();
    // A newer major is refused with the same wording as an older one; the minor stays at the
    // sample's 17.
    f.major = 3;
    ExpectRefused(f.Build(), "ERROR: Old object file (3.17) != (2.17)\n", "second load");
    EXPECT_EQ(pc_Globals, nullptr);
}

}  // namespace
}  // namespace cinder
