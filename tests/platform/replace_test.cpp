// Replacing a file whole: the old one stays until every byte of the new one is on the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include "platform/plat_replace.h"
#include "support/cinder_test.h"

namespace {

struct ReplaceTest : ::testing::Test {
    void SetUp() override { path = cinder::MakeTempDir() + "/userdef.cfg"; }
    void TearDown() override { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
    std::string Read() const {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    bool Replace(const std::string& text) { return PLAT_ReplaceFile(path.c_str(), text.data(), text.size(), why, sizeof(why)); }
    // The names in the file's directory: a scratch file left behind shows here.
    std::set<std::string> Beside() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            out.insert(e.path().filename());
        return out;
    }
    std::string path;
    char why[128] = "";
};

TEST_F(ReplaceTest, WritesANewFileAndKeepsTheOldOnesMode) {
    ASSERT_TRUE(Replace("first\n")) << why;
    EXPECT_EQ(Read(), "first\n");
    chmod(path.c_str(), 0600);
    ASSERT_TRUE(Replace("second\n")) << why;
    EXPECT_EQ(Read(), "second\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Beside(), std::set<std::string>{"userdef.cfg"});
}

// A disk that fills up in the middle of the file (here a file size limit) leaves the old one whole.
TEST_F(ReplaceTest, AWriteThatRunsOutOfRoomKeepsTheOldFile) {
    ASSERT_TRUE(Replace("old\n"));
    bool ok;
    {
        cinder::FileSizeLimit limit(100);
        ok = Replace(std::string(1000, 'x'));
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(why).rfind("write: ", 0), 0u) << why;
    EXPECT_EQ(Read(), "old\n");
    EXPECT_EQ(Beside(), std::set<std::string>{"userdef.cfg"});
}

// A file that is a symbolic link is replaced where the link leads; the link stays a link.
TEST_F(ReplaceTest, ALinkIsWrittenThrough) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::filesystem::create_directory(dir / "real");
    std::ofstream(dir / "real" / "cfg") << "old\n";
    std::filesystem::create_symlink("real/cfg", dir / "hop");
    std::filesystem::create_symlink("hop", path);
    ASSERT_TRUE(Replace("new\n")) << why;
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(Read(), "new\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);
    EXPECT_EQ(Beside(), (std::set<std::string>{"hop", "real", "userdef.cfg"}));
    // A link to nothing yet makes its target.
    std::filesystem::remove(dir / "real" / "cfg");
    ASSERT_TRUE(Replace("made\n")) << why;
    EXPECT_EQ(Read(), "made\n");
    // A loop of links is refused.
    std::filesystem::remove(dir / "hop");
    std::filesystem::create_symlink("userdef.cfg", dir / "hop");
    EXPECT_FALSE(Replace("x\n"));
    EXPECT_EQ(std::string(why).rfind("link: ", 0), 0u) << why;
}

// What stands at the path but is no regular file stays as it is: no file is written in its place.
TEST_F(ReplaceTest, APipeOrADirectoryIsLeftAsItIs) {
    struct Case {
        const char* what;
        bool (*make)(const std::string&);
        bool (*still)(const std::string&);
    };
    const Case cases[] = {
        {"pipe", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
         [](const std::string& p) { return std::filesystem::is_fifo(p); }},
        {"directory", [](const std::string& p) { return std::filesystem::create_directory(p); },
         [](const std::string& p) { return std::filesystem::is_directory(p); }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(path);
        ASSERT_TRUE(c.make(path)) << c.what;
        EXPECT_FALSE(Replace("new\n")) << c.what;
        EXPECT_STREQ(why, "not a regular file, left as it is") << c.what;
        EXPECT_TRUE(c.still(path)) << c.what;
        EXPECT_EQ(Beside(), std::set<std::string>{"userdef.cfg"}) << c.what;
    }
}

// A file written over a while (a recording): abandoned, nothing of it is left; a pipe or a directory
// that takes the file's place meanwhile is not renamed over.
TEST_F(ReplaceTest, AReplacementUnderWayIsAbandonedOrRefusedWhole) {
    ASSERT_TRUE(Replace("old\n"));
    PlatReplacement r;
    ASSERT_TRUE(PLAT_BeginReplace(path.c_str(), &r, why, sizeof(why))) << why;
    ASSERT_TRUE(PLAT_ReplaceWrite(&r, "new", 3, why, sizeof(why))) << why;
    EXPECT_EQ(Beside().size(), 2u) << "the scratch file beside it";
    PLAT_AbandonReplace(&r);
    PLAT_AbandonReplace(&r);
    EXPECT_EQ(Read(), "old\n");
    EXPECT_EQ(Beside(), std::set<std::string>{"userdef.cfg"});

    ASSERT_TRUE(PLAT_BeginReplace(path.c_str(), &r, why, sizeof(why))) << why;
    ASSERT_TRUE(PLAT_ReplaceWrite(&r, "new", 3, why, sizeof(why))) << why;
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(PLAT_FinishReplace(&r, why, sizeof(why)));
    EXPECT_STREQ(why, "not a regular file, left as it is");
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    EXPECT_EQ(Beside(), std::set<std::string>{"userdef.cfg"});
    EXPECT_FALSE(PLAT_ReplaceWrite(&r, "x", 1, why, sizeof(why))) << "nothing more goes to an ended replacement";
}

}  // namespace
