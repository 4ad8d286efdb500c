// String tables: loading the eight files, refusing bad ids, and looking strings up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include "core/console.h"
#include "core/log_limit.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "support/cinder_test.h"

namespace {

// Paths are relative, so this writes below the temporary directory that SetUp made current. A
// mkdir that finds its directory already there just fails, and the unnamed stream closes at the
// end of its statement, so the file is complete on return.
void WriteText(const std::string& name, const std::string& text) {
    mkdir("ZOR", 0755);
    mkdir("ZOR/text", 0755);
    std::ofstream("ZOR/text/" + name, std::ios::binary) << text;
}

class TxtTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        cinder::MakeTempDir(true);
        cinder::SetArgs({});
    }
    void TearDown() override {
        while (SC_IsOpen()) SC_Close();
        // This also undoes the chdir of the sample game test.
        cinder::RestoreWorkingDir();
    }
    // Loads the tables from the games in the working directory; returns what the console got.
    std::string Load() {
        // RES_Init runs on each load because the working directory or its files may have changed
        // since the last one. The console is cleared after it, so that only the output of
        // TXT_LoadStrings is returned.
        RES_Init();
        cinder::ClearConsole();
        TXT_LoadStrings();
        return cinder::ConsoleText();
    }
};

TEST_F(TxtTest, SampleGameTablesLoadCleanly) {
    ASSERT_EQ(chdir(CINDER_BIN_DIR "/game"), 0);
    EXPECT_EQ(Load(), "");
    // An entry with an empty string still counts as an entry: credits 80 gives "", while an id
    // without one gives "Default". Blanks inside quotes stay, as in " On".
    const struct {
        i32 file, id;
        const char* text;
    } cases[] = {
        {TXT_CREDITS, 1, "CINDERVALE"}, {TXT_MENU, 5, "Cindervale"}, {TXT_MENU, 1, " On"},
        {TXT_MENU, 97, "Show Scores"},  {TXT_PDD, 8, "Talk"}  ,      {TXT_CREDITS, 80, ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(TXT_GetString(c.file, c.id), c.text) << c.file << " " << c.id;
    // Every description the journal pages ask for exists.
    for (i32 id = 1; id <= 13; id++) EXPECT_STRNE(TXT_GetString(TXT_PDDWEAP, id), "Default") << id;
    for (i32 id = 2; id <= 7; id++) EXPECT_STRNE(TXT_GetString(TXT_PDDARMOR, id), "Default") << id;
    for (i32 id = 1; id <= 26; id++) {
        if (id == 4 || id == 7) continue;   // ids the journal does not use
        EXPECT_STRNE(TXT_GetString(TXT_PDDITEM, id), "Default") << id;
    }
    for (i32 id = 1; id <= 23; id++) EXPECT_STRNE(TXT_GetString(TXT_PDDENEMY, id), "Default") << id;
}

TEST_F(TxtTest, BadEntriesAreSkippedWithALine) {
    // The text of a refused id must still be consumed, or it would be read as the next id and 3
    // would not load. 0x10 is read as 16, the second entry for 2 replaces the first, and 4 has no
    // string after it, so it stays "Default".
    WriteText("menu.txt",
              "; comment line\n"
              "1 \"New Journey\"\n"
              "2 Options\n"
              "0x10 \"hex id\"\n"
              "501 \"too high\"\n"
              "0 \"too low\"\n"
              "abc \"not a number\"\n"
              "3 \"third\"\n"
              "2 \"replaced\"\n"
              "4\n");
    std::string console = Load();
    EXPECT_NE(console.find("ID out of range [501]: text\\menu.txt\n"), std::string::npos);
    EXPECT_NE(console.find("ID out of range [0]: text\\menu.txt\n"), std::string::npos);
    EXPECT_NE(console.find("ID not a number [abc]: text\\menu.txt\n"), std::string::npos);
    EXPECT_NE(console.find("ERR: expected string in text\\menu.txt\n"), std::string::npos);
    // Each of the other seven files is missing.
    EXPECT_NE(console.find("Unable to open text\\credits.txt\n"), std::string::npos);
    EXPECT_NE(console.find("Unable to open text\\pdd.txt\n"), std::string::npos);

    const struct {
        i32 id;
        const char* text;
    } cases[] = {{1, "New Journey"}, {2, "replaced"}, {3, "third"}, {16, "hex id"}, {4, "Default"}, {500, "Default"}};
    for (const auto& c : cases) EXPECT_STREQ(TXT_GetString(TXT_MENU, c.id), c.text) << c.id;
}

// A file of refused lines gives a few of them and the count of the rest, whatever its length.
TEST_F(TxtTest, AFloodOfBadIdsGivesAFewLinesAndTheirCount) {
    const struct {
        const char* what;
        std::string line;   // one refused entry
        const char* needle;
    } cases[] = {
        {"ids out of range", "0 \"too low\"\n", "ID out of range [0]: text\\menu.txt"},
        {"ids that are no number", "x \"no number\"\n", "ID not a number [x]: text\\menu.txt"},
    };
    constexpr i32 kLines = 100000;
    for (const auto& c : cases) {
        std::string text;
        for (i32 i = 0; i < kLines; i++) text += c.line;
        // The good entry stands last, so finding it shows that loading went on past all the
        // refused ones.
        WriteText("menu.txt", text + "1 \"kept\"\n");
        const std::string console = Load();
        const cinder::LimitedLines counted = cinder::CountLimited(console, c.needle, "text\\menu.txt");
        EXPECT_GE(counted.lines, 1) << c.what;
        EXPECT_LE(counted.lines, (i32)LOG_LIMIT_BURST + 10) << c.what << console.substr(0, 400);
        // Lines printed and lines held back must add up to 100000, so that none is dropped without
        // being counted.
        EXPECT_EQ(counted.lines + counted.held, (u64)kLines) << c.what;
        EXPECT_STREQ(TXT_GetString(TXT_MENU, 1), "kept") << c.what;
    }
}

// A refused token longer than a console line can hold is cut, and the line still ends: the next
// line is a line of its own.
TEST_F(TxtTest, ALongRefusedTokenEndsItsLine) {
    WriteText("menu.txt", std::string(300, 'x') + " \"long\"\nabc \"short\"\n");
    const std::string console = Load();
    // Only the first 100 of the 300 characters are looked for, because the test does not fix where
    // the cut falls.
    EXPECT_NE(console.find("ID not a number [" + std::string(100, 'x')), std::string::npos) << console;
    // The leading "\n" proves that the cut line was ended before this one.
    EXPECT_NE(console.find("\nID not a number [abc]: text\\menu.txt\n"), std::string::npos) << console;
}

TEST_F(TxtTest, LookupsChooseTableAndRefuseBadIds) {
    WriteText("credits.txt", "1 \"credits one\"");
    WriteText("pdd.txt", "1 \"journal\"");
    Load();
    // File numbers 9 and -1 fall back to the credits table. Id 1 of the menu is in range but has
    // no entry, as no menu.txt was written, so it gives "Default" without a console line; ids 0
    // and 501 give the same text with one.
    const struct {
        i32 file, id;
        const char* text;
        const char* console;
    } cases[] = {
        {TXT_CREDITS, 1, "credits one", ""},
        {9, 1, "credits one", ""},
        {-1, 1, "credits one", ""},
        {TXT_PDD, 1, "journal", ""},
        {TXT_MENU, 1, "Default", ""},
        {9, 0, "Default", "bad string id requested: file:9 id:0\n"},
        {TXT_PDD, 501, "Default", "bad string id requested: file:7 id:501\n"},
    };
    for (const auto& c : cases) {
        // Drops the missing-file lines printed by Load and the output of the case before.
        cinder::ClearConsole();
        EXPECT_STREQ(TXT_GetString(c.file, c.id), c.text) << c.file << " " << c.id;
        EXPECT_EQ(cinder::ConsoleText(), c.console);
    }
}

}  // namespace
