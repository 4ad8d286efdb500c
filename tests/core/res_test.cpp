// The resource manager: games in order, pack reading and its refusals, ids, the default fallback,
// the cache and its locks, the console commands and the disk helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "client/mnu_man.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "support/cinder_test.h"

namespace {

// Runs the resource manager on games made for each test. A test writes loose files with WriteFile
// or a pack image with PackBytes, then calls Start, which sets the arguments and runs RES_Init to
// build the listing. Names are then looked up through IdOf and Contents, or the console and debug
// log text is compared. Files that should be listed must exist before Start, and a test that
// changes them calls Start again. The last tests cover the disk helpers and the pack writer.
struct PackItem {
    // In a pack this is the game name with backslashes; for loose files it is a path on disk.
    std::string name;
    std::string data;
};

// Stores the low byte first whatever the host order: 0x01020304 becomes 04 03 02 01. The four
// bytes must already exist in the string.
void PutU32(std::string& s, size_t at, u32 v) {
    for (i32 i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

// A well-formed pack: header, the data in order, then the index.
std::string PackBytes(const std::vector<PackItem>& items) {
    std::string header(MPK_HEADERSIZE, '\0');
    header.replace(MPK_TAGOFFSET, 3, "MPK");
    std::string data, index;
    u32 offset = MPK_HEADERSIZE;
    for (const PackItem& it : items) {
        std::string entry(MPK_INDEXENTRY, '\0');
        // Replaces as many zero bytes as it copies, so the entry keeps its size. A name under 56
        // characters is ended by the zeros left after it; one of 56 or more has no terminator.
        entry.replace(0, std::min<size_t>(it.name.size(), 56), it.name.substr(0, 56));
        PutU32(entry, 56, offset);
        PutU32(entry, 60, (u32)it.data.size());
        index += entry;
        data += it.data;
        offset += (u32)it.data.size();
    }
    // After the loop, offset is the end of the data, which is where the index begins.
    PutU32(header, 40, offset);
    PutU32(header, 44, (u32)index.size());
    return header + data + index;
}

// Byte position of index entry i in a pack made by PackBytes.
size_t EntryAt(const std::string& pack, size_t i) {
    // Each char goes through u8 first, because a signed char of 0x80 or more would set all the
    // higher bits. The top byte is widened to u32 so the shift by 24 cannot reach a sign bit.
    u32 off = (u8)pack[40] | (u8)pack[41] << 8 | (u8)pack[42] << 16 | (u32)(u8)pack[43] << 24;
    return off + i * MPK_INDEXENTRY;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Makes each parent in turn: ZOR/sub/a.txt creates ZOR, then ZOR/sub. The result of mkdir is
    // ignored, since the folder often exists already.
    for (size_t p = path.find('/'); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0755);
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the next call reads them.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Passes a writable copy, so a name converted in place does not reach the caller's string. Names
// that do not fit are cut to RES_PATHSIZE - 1 characters.
ResId IdOf(const std::string& name) {
    char buf[RES_PATHSIZE];
    snprintf(buf, sizeof(buf), "%s", name.c_str());
    return RES_GetId(buf);
}

std::string Contents(const std::string& name) {
    ResId id = IdOf(name);
    // The data is fetched before the size, since an entry that has not been loaded is reported
    // with size 0.
    const char* data = (const char*)RES_GetData(id);
    return std::string(data, (size_t)RES_GetSize(id));
}

std::string Console(const std::string& command) {
    // Clears what earlier calls printed, so the returned text belongs to this command alone.
    cinder::ClearConsole();
    CON_ExecuteCommand(command.c_str(), 0);
    return cinder::ConsoleText();
}

// Keeps the manager's own order, and since the tests compare whole vectors, that order is part of
// what they check.
std::vector<std::string> EntryNames() {
    std::vector<std::string> names;
    for (i32 i = 0; i < RES_NumDirEntries(); i++) names.push_back(RES_DirEntry(i)->name);
    return names;
}

class ResTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        dir = cinder::MakeTempDir(true);
    }
    // A failed ASSERT can leave a test before its SC_Close, so scripts still open are closed here.
    // The working directory and arguments belong to the whole process and are put back for the
    // next test.
    void TearDown() override {
        while (SC_IsOpen()) SC_Close();
        cinder::RestoreWorkingDir();
        cinder::SetArgs({});
    }
    // The arguments are set before RES_Init because it reads the -game and +game switches. Calling
    // Start again in a test builds a new listing with fresh entries and lock counts.
    void Start(const std::vector<std::string>& args = {}) {
        cinder::SetArgs(args);
        RES_Init();
    }
    // Starts and returns what went to the debug log meanwhile.
    std::string StartLogged(const std::vector<std::string>& args = {}) {
        testing::internal::CaptureStderr();
        Start(args);
        return testing::internal::GetCapturedStderr();
    }
    std::string dir;
};

TEST_F(ResTest, SampleGameComesFromItsPack) {
    // Leaves the temporary directory for the built game, as this test reads the real pack.
    ASSERT_EQ(chdir(CINDER_BIN_DIR "/game"), 0);
    Start();
    ASSERT_EQ(RES_NumGames(), 1);
    EXPECT_STREQ(RES_Game(0)->path, "ZOR.MPK");
    EXPECT_EQ(RES_Game(0)->isPack, 1);
    EXPECT_STREQ(RES_GameDir(), ".");

    std::string root = Console("dir \\");
    // These root files are what a missing resource of the same extension falls back to, so the
    // sample game has to supply them.
    for (const char* ext : {"SFD", "TEX", "TBL", "LMP", "PAL", "WAV", "SEQ", "RPC", "MDS"})
        EXPECT_NE(root.find(std::string("    DEFAULT.") + ext + "\n"), std::string::npos) << ext;
    // Listing the root must not show files from the TEXT folder. DEFAULT.TEX does not match,
    // because a line end follows it.
    EXPECT_EQ(root.find("TEXT"), std::string::npos);
    std::string text = Console("dir text");
    for (const char* file : {"CREDITS", "MENU", "PDDWEAP", "PDDITEM", "PDDARMOR", "PDDENEMY", "PDDLINK", "PDD"})
        EXPECT_NE(text.find(std::string("    ") + file + ".TXT\n"), std::string::npos) << file;

    // The source file gives the expected size and bytes, independently of the pack that was built
    // from it.
    const std::string menu = ReadFile(CINDER_SOURCE_DIR "/data/zor/text/menu.txt");
    char path[RES_PATHSIZE], name[] = "text\\menu.txt";
    u32 offset = 0, length = 0;
    // The name must be a writable array: RES_Locate turns it into upper case in place, as the next
    // check shows.
    ASSERT_EQ(RES_Locate(path, &offset, &length, name), 1);
    EXPECT_STREQ(name, "TEXT\\MENU.TXT");
    EXPECT_EQ(length, menu.size());
    const std::string info = "File: TEXT\\MENU.TXT\nSize: " + std::to_string(length) + "\nOffset: " +
                             std::to_string(offset) + "\nGame Info:\n  Name: ZOR.MPK\n  IsPack: 1\n";
    EXPECT_EQ(Console("res_fileinfo text\\menu.txt"), info);
    EXPECT_EQ(Console("res_locator TEXT\\Menu.txt"),
              "Filename: ZOR.MPK\nPosition: " + std::to_string(offset) + "\nLength: " + std::to_string(length) + "\n");
    EXPECT_EQ(Contents("text\\menu.txt"), menu);

    void* data = nullptr;
    // With 1 as the last argument the name is looked up in the games; with 0 it is a path on disk.
    ASSERT_EQ(DISK_LoadToZone("text\\menu.txt", &data, 1), (i32)menu.size());
    EXPECT_EQ(std::string((const char*)data), menu);
    MM_Free(data);
}

struct PackFixture {
    std::string path;
    std::vector<PackItem> items;
};

struct OverrideCase {
    const char* what;
    // Packs and loose files are both written before Start, whatever order the games are then added
    // in.
    std::vector<PackFixture> packs;
    std::vector<PackItem> files;   // plain files, by path
    std::vector<std::string> args;
    const char* resource;
    const char* expected;
    // The name of the directory game in use, spelled as it was asked for: a folder Mod given as
    // MOD yields MOD. It is a dot when the games found are all packs.
    const char* gameDir;
};

TEST_F(ResTest, LaterGamesOverrideEarlierOnes) {
    const std::vector<OverrideCase> cases = {
        {"a directory over its own pack", {{"ZOR.MPK", {{"A.TXT", "pack"}}}}, {{"ZOR/a.txt", "dir"}}, {}, "a.txt",
         "dir", "ZOR"},
        {"-game pack over the default", {{"ZOR.MPK", {{"A.TXT", "zor"}}}, {"MOD.MPK", {{"a.txt", "mod"}}}}, {},
         {"-game", "MOD"}, "A.TXT", "mod", "."},
        {"+game directory over the default pack", {{"ZOR.MPK", {{"A.TXT", "zor"}}}}, {{"Mod/A.TXT", "mod"}},
         {"+game", "MOD"}, "a.txt", "mod", "MOD"},
        {"games in order, up to the next switch", {{"ZOR.MPK", {{"A.TXT", "zor"}}}},
         {{"x/a.txt", "x"}, {"y/a.txt", "y"}, {"z/a.txt", "z"}}, {"-game", "x", "y", "-nosound", "z"}, "a.txt", "y",
         "y"},
        {"earlier copies stay for names the later game lacks", {{"ZOR.MPK", {{"A.TXT", "a"}, {"B.TXT", "b"}}}},
         {{"MOD/b.txt", "b2"}}, {"-game", "MOD"}, "a.txt", "a", "MOD"},
        {"a pack path with its own extension", {{"ZOR.MPK", {{"A.TXT", "zor"}}}, {"extra.pak", {{"A.TXT", "pak"}}}},
         {}, {"-game", "extra.pak"}, "a.txt", "pak", "."},
    };
    // Games are added in order and the last one holding a name wins. In "-game x y -nosound z" the
    // list ends at the next switch, so y wins and z never becomes a game.
    for (const OverrideCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an empty directory, otherwise packs and folders of earlier cases would be
        // found as games too.
        std::string caseDir = cinder::MakeTempDir();
        ASSERT_EQ(chdir(caseDir.c_str()), 0);
        for (const PackFixture& p : c.packs) WriteFile(p.path, PackBytes(p.items));
        for (const PackItem& f : c.files) WriteFile(f.name, f.data);
        Start(c.args);
        EXPECT_EQ(Contents(c.resource), c.expected);
        EXPECT_STREQ(RES_GameDir(), c.gameDir);
    }
}

TEST_F(ResTest, DirectoryGamesFindAnyCaseAndSkipEmptyFiles) {
    WriteFile("zor/Sub/MixedCase.Txt", "mixed");
    WriteFile("zor/empty.txt", "");
    // 60 letters and .txt make 64 characters, too many for an entry name, so the file is logged
    // and left out.
    const std::string longName(60, 'n');
    WriteFile("zor/" + longName + ".txt", "long");
    std::string log = StartLogged();
    ASSERT_EQ(RES_NumGames(), 1);
    EXPECT_EQ(RES_Game(0)->isPack, 0);
    EXPECT_EQ(EntryNames(), std::vector<std::string>{"SUB\\MIXEDCASE.TXT"});
    EXPECT_NE(log.find("name too long"), std::string::npos);

    EXPECT_EQ(Contents("sub\\mixedcase.TXT"), "mixed");
    char path[RES_PATHSIZE], name[] = "SUB\\MIXEDCASE.TXT", empty[] = "empty.txt";
    u32 offset, length;
    ASSERT_EQ(RES_Locate(path, &offset, &length, name), 1);
    // Skips the three letters of the game folder. The rest must keep its case on disk, since a
    // case-sensitive file system could not open the upper-case game name.
    EXPECT_EQ(std::string(path).substr(3), "/Sub/MixedCase.Txt");
    EXPECT_EQ(length, 5u);
    // An empty file has no entry, so it is reported as not found instead of found with length 0.
    EXPECT_EQ(RES_Locate(path, &offset, &length, empty), 0);
}

TEST_F(ResTest, DirectoryScanEntersEveryDirectoryOnceAndFollowsNoDirectoryLink) {
    WriteFile("zor/real/a.txt", "a");
    ASSERT_EQ(symlink(".", "zor/loop1"), 0);   // two links to the game's own root
    ASSERT_EQ(symlink(".", "zor/loop2"), 0);
    ASSERT_EQ(symlink("real", "zor/linked"), 0);
    // A link to a file is followed and listed under its own name; only links to directories are
    // refused.
    ASSERT_EQ(symlink("real/a.txt", "zor/alias.txt"), 0);
    ASSERT_EQ(symlink("nowhere", "zor/dangling.txt"), 0);
    // Opening a pipe for reading can wait for a writer, so the scan has to leave out anything that
    // is not a regular file.
    ASSERT_EQ(mkfifo("zor/pipe.txt", 0644), 0);
    std::string log = StartLogged();
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"ALIAS.TXT", "REAL\\A.TXT"}));
    for (const char* link : {"linked", "loop1", "loop2"})
        EXPECT_NE(log.find(std::string("RES_MAN: link to a directory not followed: ") + link + "\n"), std::string::npos)
            << link;
    EXPECT_EQ(Contents("alias.txt"), "a");
}

TEST_F(ResTest, DirectoryScanIsBounded) {
    WriteFile("zor/a.txt", "a");
    mkdir("zor/many", 0755);
    // Empty files give no entries but still count towards the bound. They use it up, so z.txt,
    // which has data and would otherwise be listed, is not reached.
    for (i32 i = 0; i < 65536; i++) {
        char name[32];
        snprintf(name, sizeof(name), "zor/many/f%05d", i);
        fclose(fopen(name, "w"));
    }
    WriteFile("zor/many/z.txt", "past the bound");
    std::string log = StartLogged();
    EXPECT_NE(log.find("RES_MAN: ZOR: more than 65536 entries, the rest not scanned.\n"), std::string::npos);
    EXPECT_EQ(EntryNames(), std::vector<std::string>{"A.TXT"});
}

// Both the default game and the one named by -game are missing. Start still returns, with no games
// and a dot as game directory.
TEST_F(ResTest, MissingGameIsOnlyAWarning) {
    std::string log = StartLogged({"-game", "nowhere"});
    EXPECT_EQ(RES_NumGames(), 0);
    EXPECT_NE(log.find("WARNING: Couldn't locate game \"ZOR\".\n"), std::string::npos);
    EXPECT_NE(log.find("WARNING: Couldn't locate game \"nowhere\".\n"), std::string::npos);
    EXPECT_STREQ(RES_GameDir(), ".");
}

// The default name takes at most three characters of the extension, so long.sfdx falls back to
// DEFAULT.SFD and a name without an extension to "DEFAULT.". When the default is missing too, the
// error is fatal, also when the default itself was asked for.
TEST_F(ResTest, MissingFilesFallBackToTheirDefault) {
    WriteFile("ZOR/default.sfd", "default sprite");
    WriteFile("ZOR/default.", "no extension");
    WriteFile("ZOR/sprites/real.sfd", "real sprite");
    Start();
    const struct {
        const char* name;
        const char* resolved;   // the entry it gives, or null for a fatal error
        const char* message;    // the debug-log line or the fatal message
    } cases[] = {
        {"sprites\\real.sfd", "SPRITES\\REAL.SFD", ""},
        {"sprites\\missing.sfd", "DEFAULT.SFD", "Warning: Can't find 'SPRITES\\MISSING.SFD', using 'DEFAULT.SFD'.\n"},
        {"sprites\\long.sfdx", "DEFAULT.SFD", "Warning: Can't find 'SPRITES\\LONG.SFDX', using 'DEFAULT.SFD'.\n"},
        {"noextension", "DEFAULT.", "Warning: Can't find 'NOEXTENSION', using 'DEFAULT.'.\n"},
        {"sounds\\boom.wav", nullptr, "RES_MAN: Unable to locate default resource 'DEFAULT.WAV'.\n"},
        {"default.wav", nullptr, "RES_MAN: Unable to locate default resource 'DEFAULT.WAV'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (i32 round = 0; round < 2; round++) {   // a second request falls back again
            i32 entriesBefore = RES_NumEntries();
            ResId id = -1;
            testing::internal::CaptureStderr();
            // Runs the lookup and returns the text of a fatal error, or an empty string when there
            // was none, so one loop can check both outcomes.
            std::string fatal = cinder::FatalMessage([&] { id = IdOf(c.name); });
            std::string log = testing::internal::GetCapturedStderr();
            if (!c.resolved) {
                EXPECT_EQ(fatal, c.message);
                // After a fatal error id was never set, so there is no entry to look at.
                continue;
            }
            EXPECT_EQ(fatal, "");
            EXPECT_EQ(log, c.message);
            EXPECT_STREQ(RES_Entry(id)->name, c.resolved);
            // The first request may add an entry for the default. The second must reuse it, or
            // repeated misses would keep growing the list.
            if (round == 1) {
                EXPECT_EQ(RES_NumEntries(), entriesBefore);
            }
        }
    }
}

struct CorruptCase {
    const char* what;
    // Edits the bytes of a well-formed two-entry pack, so each case differs from a good one in a
    // single respect.
    void (*damage)(std::string& pack);
    // The names that must still be listed, and still read back their own data, after the damage.
    std::vector<std::string> entered;
    const char* logged;
};

// Damage to the header or to the place of the index drops the whole pack. Damage to one entry
// drops that entry alone, and its neighbour stays readable.
TEST_F(ResTest, CorruptPacksAreReadWithinTheirBounds) {
    const std::vector<CorruptCase> cases = {
        {"whole pack", [](std::string&) {}, {"A.TXT", "B.TXT"}, ""},
        {"shorter than its header", [](std::string& p) { p.resize(20); }, {}, "has no header"},
        {"no tag", [](std::string& p) { p[36] = 'X'; }, {}, ""},
        {"index past the end", [](std::string& p) { PutU32(p, 40, (u32)p.size() - 64); }, {}, "index"},
        {"index size wraps", [](std::string& p) { PutU32(p, 44, 0xFFFFFFC0u); }, {}, "index"},
        {"truncated file", [](std::string& p) { p.resize(p.size() - 10); }, {}, "index"},
        {"name without its zero", [](std::string& p) { p.replace(EntryAt(p, 0), 56, std::string(56, 'X')); },
         {"B.TXT"}, "unterminated name"},
        {"empty name", [](std::string& p) { p[EntryAt(p, 0)] = 0; }, {"B.TXT"}, "no name"},
        {"data past the end", [](std::string& p) { PutU32(p, EntryAt(p, 1) + 60, 1000); }, {"A.TXT"}, "past the end"},
        {"offset wraps", [](std::string& p) { PutU32(p, EntryAt(p, 0) + 56, 0xFFFFFFF0u); }, {"B.TXT"}, "past the end"},
        {"length wraps", [](std::string& p) { PutU32(p, EntryAt(p, 0) + 60, 0xFFFFFFFFu); }, {"B.TXT"}, "past the end"},
        {"index remainder ignored", [](std::string& p) { p += "123456789"; PutU32(p, 44, 2 * 64 + 9); },
         {"A.TXT", "B.TXT"}, ""},
    };
    // The sums must not wrap at 32 bits: an index size of 0xFFFFFFC0 added to its offset gives
    // offset - 64, which looks as if it lay inside the file. In the last case 2 * 64 + 9 = 137
    // bytes hold two whole entries, and the 9 left over are ignored.
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pack = PackBytes({{"a.txt", "alpha"}, {"B.TXT", "beta"}});
        c.damage(pack);
        WriteFile("ZOR.MPK", pack);
        std::string log = StartLogged();
        EXPECT_EQ(EntryNames(), c.entered);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // The pack stores a.txt in lower case, but the listing holds it as A.TXT, so the
        // comparison uses the upper-case name.
        for (const std::string& name : c.entered) EXPECT_EQ(Contents(name), name == "A.TXT" ? "alpha" : "beta");
    }
}

// A game directory of hundreds of folders too deep to scan names a few of them and counts the rest;
// each line ends, however long its path.
TEST_F(ResTest, ManyFoldersTooDeepGiveAFewLinesAndTheirCount) {
    // The folder names are over 200 characters long and differ by their number, giving 300
    // separate refusals.
    for (i32 i = 0; i < 300; i++) WriteFile("zor/" + std::to_string(i) + std::string(200, 'd') + "/a.txt", "a");
    WriteFile("zor/kept.txt", "kept");
    const std::string log = StartLogged();
    const cinder::LimitedLines told = cinder::CountLimited(log, "RES_MAN: path too long, not scanned: ", "ZOR");
    EXPECT_LE(told.lines, (i32)LOG_LIMIT_BURST) << log.substr(0, 3000);
    // Lines printed and lines held back must add up to all 300 folders, so the limit hides no
    // refusal from the count.
    EXPECT_EQ(told.lines + told.held, 300u) << log.substr(0, 3000);
    std::istringstream lines(log);
    // Counts the lines that begin with the message. If a long path cost a message its line end,
    // the next one would start in the middle of that line and this count would fall short.
    i32 whole = 0;
    for (std::string line; std::getline(lines, line);)
        whole += line.rfind("RES_MAN: path too long, not scanned: ", 0) == 0;
    EXPECT_EQ(whole, told.lines);
    EXPECT_EQ(EntryNames(), std::vector<std::string>{"KEPT.TXT"});
}

TEST_F(ResTest, DirEntriesRefuseNamesLongerThanTheirField) {
    WriteFile("ZOR.MPK", PackBytes({{"A.TXT", "alpha"}}));
    Start();
    // 26 + 26 + 3 = 55 characters, which with the closing zero exactly fill the 56-byte name
    // field. One more letter leaves no room for the zero, so that name is refused.
    char fits[] = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz.tx";   // 55 characters
    std::string longer = std::string(fits) + "t";
    // A vector gives a writable, zero-ended buffer, needed because RES_AddDirEntry converts the
    // name where it stands.
    std::vector<char> tooLong(longer.begin(), longer.end());
    tooLong.push_back(0);
    testing::internal::CaptureStderr();
    RES_AddDirEntry(0, fits, 48, 5);
    RES_AddDirEntry(0, tooLong.data(), 48, 5);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("name too long"), std::string::npos) << log;
    EXPECT_EQ(EntryNames(),
              (std::vector<std::string>{"A.TXT", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ.TX"}));
    // The name was still converted in place.
    EXPECT_EQ(std::string(tooLong.data()), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ.TXT");
}

// Names are compared after conversion to upper case, so a.txt replaces A.TXT and a single entry
// remains.
TEST_F(ResTest, SameNameTwiceInAPackKeepsTheLast) {
    WriteFile("ZOR.MPK", PackBytes({{"A.TXT", "first"}, {"a.txt", "second"}}));
    Start();
    EXPECT_EQ(RES_NumDirEntries(), 1);
    EXPECT_EQ(Contents("A.TXT"), "second");
}

// Fills the zone with static blocks until the resource's cached copy is purged; returns them.
std::vector<void*> FillUntilPurged(ResId id) {
    // The zone makes room for static blocks by purging cached ones. The limit of 1000 blocks ends
    // the loop if the copy is never purged.
    std::vector<void*> blocks;
    while (RES_Entry(id)->data && blocks.size() < 1000) blocks.push_back(MM_Malloc(65536, "filler"));
    return blocks;
}

TEST_F(ResTest, PurgedResourceReloadsAndLockedOnesStay) {
    const std::string big(200000, 'q');
    WriteFile("ZOR/big.dat", big);
    WriteFile("ZOR/game.dat", "pinned for the game");
    WriteFile("ZOR/level.dat", "pinned for the level");
    Start();
    ResId bigId = IdOf("big.dat");
    void* gameData = nullptr;
    void* levelData = nullptr;
    RES_LockGameData("game.dat", &gameData);
    // A second game lock on the same file raises its count to 2, which the single unlock further
    // down relies on.
    RES_LockGameData("game.dat", &gameData);
    RES_LockLevelData("level.dat", &levelData);
    // Loads the big file without a lock, so its block is the one that may be purged.
    ASSERT_NE(RES_GetData(bigId), nullptr);

    std::vector<void*> blocks = FillUntilPurged(bigId);
    EXPECT_EQ(RES_Entry(bigId)->data, nullptr);
    EXPECT_EQ(RES_Entry(IdOf("game.dat"))->data, gameData);
    EXPECT_EQ(RES_Entry(IdOf("level.dat"))->data, levelData);
    // The fillers are static and would never be purged, so they are freed to make room for loading
    // the big file again.
    for (void* b : blocks) MM_Free(b);
    EXPECT_EQ(Contents("big.dat"), big);

    // One of two game locks released, and the level ended: still pinned.
    RES_Unlock(IdOf("game.dat"));
    RES_OpenLevelLocks();
    // Ending the level drops the level lock but keeps the data: the block only changes to the
    // cache tag and may be purged from then on.
    RES_FreeLevel();
    EXPECT_EQ(RES_Entry(IdOf("game.dat"))->data, gameData);
    EXPECT_EQ(std::string((const char*)gameData, 19), "pinned for the game");
    EXPECT_EQ(MM_BlockOf(gameData)->tag, TAG_STATIC);
    const ResEntry* level = RES_Entry(IdOf("level.dat"));
    EXPECT_EQ(level->lockCount, 0);
    EXPECT_EQ(MM_BlockOf(level->data)->tag, TAG_CACHE);
}

// A plain lock holds the data with the level tag but sets no scope, and it ends with the level as
// a level lock does. A game lock raises the scope to game, and a later level lock does not lower
// it. For "LGF" the count stays 2, because the end of a level leaves game-scoped entries alone.
TEST_F(ResTest, LocksSetCountScopeAndTag) {
    WriteFile("ZOR/a.txt", "alpha");
    const struct {
        const char* ops;   // L level lock, G game lock, K plain lock, U unlock, F end of level
        i32 count, scope, tag;   // tag -1: not cached
    } cases[] = {
        {"L", 1, RES_SCOPE_LEVEL, TAG_LEVEL},   {"G", 1, RES_SCOPE_GAME, TAG_STATIC},
        {"K", 1, RES_SCOPE_NONE, TAG_LEVEL},    {"LL", 2, RES_SCOPE_LEVEL, TAG_LEVEL},
        {"LU", 0, RES_SCOPE_NONE, TAG_CACHE},   {"GU", 0, RES_SCOPE_NONE, TAG_CACHE},
        {"GGU", 1, RES_SCOPE_GAME, TAG_STATIC}, {"GGUF", 1, RES_SCOPE_GAME, TAG_STATIC},
        {"LF", 0, RES_SCOPE_NONE, TAG_CACHE},   {"KKF", 0, RES_SCOPE_NONE, TAG_CACHE},
        {"GL", 2, RES_SCOPE_GAME, TAG_STATIC},  {"LG", 2, RES_SCOPE_GAME, TAG_STATIC},
        {"LGF", 2, RES_SCOPE_GAME, TAG_STATIC}, {"U", 0, RES_SCOPE_NONE, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops);
        // A new start for every case clears the counts, scopes and cached data left by the one
        // before.
        Start();
        ResId id = IdOf("a.txt");
        testing::internal::CaptureStderr();
        for (const char* op = c.ops; *op; op++) {
            if (*op == 'L') RES_LockLevel("a.txt");
            if (*op == 'G') RES_LockGame("A.txt");
            if (*op == 'K') RES_Lock(id);
            if (*op == 'U') RES_Unlock(id);
            if (*op == 'F') RES_FreeLevel();
        }
        testing::internal::GetCapturedStderr();
        const ResEntry* e = RES_Entry(id);
        EXPECT_EQ(e->lockCount, c.count);
        EXPECT_EQ(e->scope, c.scope);
        // An unlock of something never locked keeps the count at 0 and does not load the data, so
        // there is no block whose tag could be checked.
        if (c.tag < 0) {
            EXPECT_EQ(e->data, nullptr);
        } else {
            ASSERT_NE(e->data, nullptr);
            EXPECT_EQ(MM_BlockOf(e->data)->tag, c.tag);
        }
    }
}

// Level locks are proper only between RES_OpenLevelLocks and RES_FreeLevel. Ending the level
// closes that window until the next load opens it again.
TEST_F(ResTest, LevelLocksOutsideALevelAreImproper) {
    WriteFile("ZOR/a.txt", "alpha");
    const struct {
        const char* before;   // O level load begins, F level ends
        bool warned;
    } cases[] = {{"", true}, {"O", false}, {"OF", true}, {"OFO", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Start();
        for (const char* op = c.before; *op; op++) {
            if (*op == 'O') RES_OpenLevelLocks();
            if (*op == 'F') RES_FreeLevel();
        }
        cinder::ClearConsole();
        RES_LockLevel("a.txt");
        EXPECT_EQ(cinder::ConsoleText(), c.warned ? "Warning: Improper Level Lock 'A.TXT'.\n" : "");
    }
}

TEST_F(ResTest, ImproperLevelLockWarnsForEveryLockAndNamesWhatWasAsked) {
    WriteFile("ZOR/a.txt", "alpha");
    WriteFile("ZOR/default.sfd", "sprite");
    Start();
    // Outside a level every level lock is improper, also of a resource that already has a scope.
    cinder::ClearConsole();
    RES_LockLevel("a.txt");
    RES_LockLevel("a.txt");
    // The game lock prints nothing, so four locks give three warnings.
    RES_LockGame("a.txt");
    RES_LockLevel("a.txt");
    EXPECT_EQ(cinder::ConsoleText(), "Warning: Improper Level Lock 'A.TXT'.\n"
                                     "Warning: Improper Level Lock 'A.TXT'.\n"
                                     "Warning: Improper Level Lock 'A.TXT'.\n");
    EXPECT_EQ(RES_Entry(IdOf("a.txt"))->scope, RES_SCOPE_GAME);
    // A missing file locked for the level: the warning names the file asked for, not its default.
    cinder::ClearConsole();
    // The fallback writes its own line to the debug log; capturing it keeps it out of the test
    // output, while the warning checked below goes to the console.
    testing::internal::CaptureStderr();
    ResId id = RES_LockLevel("sprites\\gone.sfd");
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(RES_Entry(id)->name, "DEFAULT.SFD");
    EXPECT_EQ(cinder::ConsoleText(), "Warning: Improper Level Lock 'SPRITES\\GONE.SFD'.\n");
}

TEST_F(ResTest, ConsoleCommandsDescribeTheListings) {
    WriteFile("ZOR/a.txt", "alpha");
    WriteFile("ZOR/sub/b.txt", "beta!");
    WriteFile("ZOR/sub/deep/c.txt", "c");
    Start();
    // Takes an id without loading anything, so a.txt becomes entry 0 and shows as cached out.
    IdOf("a.txt");
    void* data = nullptr;
    // The next name asked for becomes entry 1. It is loaded and locked, which gives the listing a
    // live pointer to print.
    RES_LockGameData("sub\\b.txt", &data);
    char pointer[16];
    // The command prints the low 32 bits of the address in hexadecimal, so the expected text is
    // cut down the same way.
    snprintf(pointer, sizeof(pointer), "%X", (u32)(uintptr_t)data);
    const struct {
        const char* command;
        std::string output;
    } cases[] = {
        {"dir", "syntax: dir (subdir)\n"},
        {"dir \\", "    A.TXT\n"},
        {"dir .", "    A.TXT\n"},
        {"dir Sub", "    B.TXT\n    DEEP\\C.TXT\n"},
        {"dir sub\\deep", "    C.TXT\n"},
        {"dir nothing", ""},
        {"res_fileinfo", "syntax: res_fileinfo (path\\name)\n"},
        {"res_fileinfo nope.txt", "File not found in game listings.\n"},
        {"res_fileinfo sub\\B.txt", "File: SUB\\B.TXT\nSize: 5\nOffset: 0\nGame Info:\n  Name: ZOR\n  IsPack: 0\n"},
        {"res_locator", "syntax: res_locator (path\\name)\n"},
        {"res_locator nope.txt", ""},
        {"res_locator sub\\deep\\c.txt", "Filename: ZOR/sub/deep/c.txt\nPosition: 0\nLength: 1\n"},
        {"res_idstat", "Not enough arguments.\n"},
        {"res_idstat 2", "Resource number is beyond list.\n"},
        {"res_idstat -1", "Resource number is beyond list.\n"},
        {"res_idstat one", "Resource number is beyond list.\n"},
        {"res_idstat 0",
         "Statistics for Res entry 0\nTitle: A.TXT\nData pointer: Cached out\nData size: 0\nFrom entry # : 0\n"
         "Reference count: 0\nStatus: Unlocked\n"},
        {"res_idstat 1", std::string("Statistics for Res entry 1\nTitle: SUB\\B.TXT\nData pointer: ") + pointer +
                             "\nData size: 5\nFrom entry # : 1\nReference count: 1\nStatus: Game locked\n"},
        {"res_idlist", "Currently cached resources:\n   ID Scope Name\n    1 Game  SUB\\B.TXT\n"},
    };
    // A dir of a folder also lists what lies deeper, with paths relative to that folder, while a
    // dir of the root shows only files directly in it. A resource number that is not a number is
    // refused instead of being read as entry 0.
    for (const auto& c : cases) EXPECT_EQ(Console(c.command), c.output) << c.command;

    // Opens the level window first, otherwise the lock would add its warning to the console. The
    // lock also loads a.txt, which is why it now appears in the list.
    RES_OpenLevelLocks();
    RES_LockLevel("a.txt");
    EXPECT_EQ(Console("res_idlist"),
              "Currently cached resources:\n   ID Scope Name\n    0 Level A.TXT\n    1 Game  SUB\\B.TXT\n");
    EXPECT_NE(Console("res_idstat 0").find("Status: Level locked\n"), std::string::npos);
}

TEST_F(ResTest, MapListTakesTheMapsFolder) {
    WriteFile("ZOR.MPK", PackBytes({{"MAPS\\E1.MBM", "m1"}, {"MAPS\\E1.TXT", "notes"}, {"MAPS\\E2.MBM", "m2"},
                                    {"MAPSX\\Z.MBM", "z"}, {"E3.MBM", "root"}}));
    Start();
    // Marks the row after the two maps; it must survive, because the listing writes only as many
    // rows as it finds maps.
    snprintf(mnu_Maps[2].name, sizeof(mnu_Maps[2].name), "untouched");
    RES_ListMaps();
    EXPECT_STREQ(mnu_Maps[0].name, "E1");
    EXPECT_STREQ(mnu_Maps[1].name, "E2");
    EXPECT_STREQ(mnu_Maps[2].name, "untouched");
}

TEST_F(ResTest, MapListLeavesRowsBeyondTheMapsAlone) {
    std::vector<PackItem> items;
    for (i32 i = 0; i < 52; i++) items.push_back({"MAPS\\M" + std::to_string(100 + i) + ".MBM", "m"});
    // Puts a file that is no map between M100 and M101. If it used up a row, M101 would not be in
    // row 1.
    items.insert(items.begin() + 1, {"MAPS\\README.TXT", "notes"});
    WriteFile("ZOR.MPK", PackBytes(items));
    // Fifty maps at most; a file that is no map takes no row.
    Start();
    RES_ListMaps();
    EXPECT_STREQ(mnu_Maps[0].name, "M100");
    EXPECT_STREQ(mnu_Maps[1].name, "M101");
    // 52 maps are offered, M100 to M151, and row 49 is the last one filled.
    EXPECT_STREQ(mnu_Maps[49].name, "M149");

    // One map, then another file under MAPS\: only row 0 changes.
    WriteFile("ZOR.MPK", PackBytes({{"MAPS\\ONLY.MBM", "m"}, {"MAPS\\ZZ_NOTES.TXT", "last"}}));
    Start();
    RES_ListMaps();
    EXPECT_STREQ(mnu_Maps[0].name, "ONLY");
    // Still the name from the first listing: neither Start nor a shorter list clears the rows.
    EXPECT_STREQ(mnu_Maps[1].name, "M101");
}

TEST_F(ResTest, ScriptsOpenThroughTheGames) {
    // PAD.DAT comes first so that the script does not start where the pack's data starts. Reading
    // without the entry's offset would return the padding.
    WriteFile("ZOR.MPK", PackBytes({{"PAD.DAT", "xxxx"}, {"TEXT\\LIST.TXT", "one \"two words\"\nthree"}}));
    Start();
    ASSERT_EQ(SC_Open("text\\list.txt", 1), 1);
    // A quoted string is one token even with a space in it, and it keeps its quotes.
    const char* expected[] = {"one", "\"two words\"", "three"};
    for (const char* word : expected) {
        ASSERT_TRUE(SC_GetString());
        EXPECT_STREQ(sc_String, word);
    }
    EXPECT_FALSE(SC_GetString());
    SC_Close();
    // A missing script is simply reported with 0; no default takes its place.
    EXPECT_EQ(SC_Open("text\\none.txt", 1), 0);
}

TEST_F(ResTest, DiskHelpers) {
    i32 h = DISK_OpenWrite("out.bin");
    ASSERT_GE(h, 0);
    EXPECT_EQ(DISK_Write(h, "0123456789", 10), 10);
    DISK_Close(h);
    mkdir("adir", 0755);
    EXPECT_EQ(DISK_FileExists("out.bin"), 1);
    // Matches out.bin, because file names are found in any case here too.
    EXPECT_EQ(DISK_FileExists("OUT.BIN"), 1);
    EXPECT_EQ(DISK_FileExists("adir"), 0);
    ASSERT_EQ(mkfifo("apipe", 0644), 0);
    EXPECT_EQ(DISK_FileExists("apipe"), 0);   // and it does not wait for a writer
    EXPECT_EQ(DISK_OpenRead("apipe", &h), -1);
    EXPECT_EQ(DISK_FileExists("missing.bin"), 0);
    EXPECT_EQ(DISK_OpenRead("missing.bin", &h), -1);

    // Opening for reading returns the length of the file, or -1 when it cannot be read.
    ASSERT_EQ(DISK_OpenRead("out.bin", &h), 10);
    char buf[16] = {};
    // 10 - 4 = 6 bytes remain, though 16 are asked for. The buffer starts zeroed, so the text read
    // is ended for the string comparison.
    DISK_Seek(h, 4);
    EXPECT_EQ(DISK_Read(h, buf, 16), 6);   // a short read says how much there was
    EXPECT_STREQ(buf, "456789");
    DISK_Close(h);

    void* data = nullptr;
    ASSERT_EQ(DISK_LoadToZone("out.bin", &data, 0), 10);
    // Comparing as a string relies on a zero after the ten bytes of the file.
    EXPECT_STREQ((const char*)data, "0123456789");
    MM_Free(data);
    EXPECT_EQ(DISK_LoadToZone("missing.bin", &data, 0), -1);
    EXPECT_EQ(DISK_LoadToZone("adir", &data, 0), -1);

    WriteFile("ZOR.MPK", PackBytes({{"PAD.DAT", "xxxx"}, {"PART.DAT", "inside"}}));
    Start();
    // Finds the file inside the pack, behind the four bytes of PAD.DAT, and returns the entry's
    // own length instead of the pack's.
    ASSERT_EQ(DISK_LoadToZone("part.dat", &data, 1), 6);
    EXPECT_STREQ((const char*)data, "inside");
    MM_Free(data);
    EXPECT_EQ(DISK_LoadToZone("out.bin", &data, 1), -1);   // not in any game

    // A file that cannot be opened for writing is a fatal error, while a failed read gives -1 to
    // the caller.
    EXPECT_EQ(cinder::FatalMessage([] { DISK_OpenWrite("no/such/dir/file"); }), "Error opening no/such/dir/file");
}

TEST_F(ResTest, OpenWriteCreatesFilesForEveryoneAndKeepsExistingModes) {
    // With this mask a plain create would give 0644. Expecting 0666 shows that the mask does not
    // reduce the mode of a new file.
    mode_t old = umask(022);
    i32 h = DISK_OpenWrite("new.bin");
    DISK_Write(h, "x", 1);
    DISK_Close(h);
    struct stat st;
    ASSERT_EQ(stat("new.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);

    WriteFile("kept.bin", "old contents");
    // An existing file keeps its own permissions; only its contents are dropped when it is opened.
    chmod("kept.bin", 0600);
    h = DISK_OpenWrite("kept.bin");
    DISK_Close(h);
    ASSERT_EQ(stat("kept.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);   // truncated

    // A game path: backslashes and any case find the folder that is there.
    mkdir("Saves", 0755);
    h = DISK_OpenWrite("SAVES\\slot.bin");
    DISK_Write(h, "y", 1);
    DISK_Close(h);
    EXPECT_EQ(ReadFile("Saves/slot.bin"), "y");
    // The mask belongs to the whole process, so the old one is put back for later tests.
    umask(old);
}

TEST_F(ResTest, PackWriterTakesSeveralTreesAndLeavesOutWhatTheEngineCannotName) {
    WriteFile("one/Text/A.txt", "alpha");
    WriteFile("one/empty.dat", "");
    // On disk the backslash is an ordinary character of this file name, but in a pack it separates
    // folders, so the name cannot be stored as it is.
    WriteFile("one/odd\\name.txt", "odd");
    WriteFile("two/b.DAT", "beta");
    // The last argument is the pack to write and those before it are the trees. The error text
    // goes to a file so that it can be read back.
    std::string command = std::string(CINDER_BIN_DIR "/mpkpack one two ZOR.MPK >out.txt 2>err.txt");
    // Files left out give only a message: the tool still succeeds and writes the rest.
    ASSERT_EQ(system(command.c_str()), 0) << ReadFile("err.txt");
    std::string err = ReadFile("err.txt");
    EXPECT_NE(err.find("backslash"), std::string::npos) << err;
    EXPECT_NE(err.find("empty"), std::string::npos) << err;
    Start();
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"B.DAT", "TEXT\\A.TXT"}));
    EXPECT_EQ(Contents("text\\a.txt"), "alpha");
    EXPECT_EQ(Contents("b.dat"), "beta");

    // The same name in two trees is refused.
    WriteFile("two/text/a.TXT", "again");
    // The trees now hold one/Text/A.txt and two/text/a.TXT, which both become TEXT\A.TXT. This
    // must make the tool fail, where the engine reading such a pack would silently keep the last.
    EXPECT_NE(system(command.c_str()), 0);
    EXPECT_NE(ReadFile("err.txt").find("two files named TEXT\\A.TXT"), std::string::npos);
}

}  // namespace
