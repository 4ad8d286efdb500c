// Files as the engine opens them: only regular files, and no open ever waits. A named pipe, a
// device or a directory where a file is expected is refused (the pipe and the device with a line),
// and a userdef.cfg that is a pipe neither hangs the start-up nor the shutdown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include "core/console.h"
#include "core/res.h"
#include "platform/platform.h"
#include "support/cinder_test.h"

namespace {

// A call that waits for a pipe ends the test program instead of leaving the run stuck.
struct NoHang {
    NoHang() { alarm(20); }
    ~NoHang() { alarm(0); }
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        cinder::MakeTempDir(true);
        ASSERT_EQ(mkfifo("apipe", 0644), 0);
        ASSERT_EQ(mkdir("adir", 0755), 0);
    }
    void TearDown() override { cinder::RestoreWorkingDir(); }
    NoHang guard;
};

TEST_F(FilesTest, ReadsOpenOnlyRegularFiles) {
    struct Case { const char* path; bool line; } cases[] = {
        {"apipe", true},       // no writer: an open that waited would never return
        {"/dev/null", true},
        {"adir", false},
        {"missing", false},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        i32 handle;
        void* data = nullptr;
        EXPECT_EQ(DISK_FileExists(c.path), 0) << c.path;
        EXPECT_EQ(DISK_OpenRead(c.path, &handle), -1) << c.path;
        EXPECT_EQ(DISK_LoadToZone(c.path, &data, 0), -1) << c.path;
        std::string line = std::string("DISK: ") + c.path + " is not a regular file, not opened.\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line ? line + line + line : "") << c.path;
    }
}

TEST_F(FilesTest, WritesGoOnlyToRegularFiles) {
    EXPECT_EQ(PLAT_OpenWrite("apipe"), PFILE_NOTREGULAR);
    EXPECT_EQ(PLAT_OpenWrite("/dev/null"), PFILE_NOTREGULAR);
    EXPECT_EQ(PLAT_OpenWrite("adir"), PFILE_DIRECTORY);
    EXPECT_EQ(cinder::FatalMessage([] { DISK_OpenWrite("apipe"); }), "Error opening apipe");

    // Through a link to a file, the file itself is written.
    FILE* f = fopen("target.txt", "w");
    ASSERT_TRUE(f);
    fputs("old contents", f);
    fclose(f);
    ASSERT_EQ(symlink("target.txt", "link.txt"), 0);
    i32 h = PLAT_OpenWrite("link.txt");
    ASSERT_GE(h, 0);
    EXPECT_EQ(PLAT_Write(h, "new", 3), 3);
    EXPECT_TRUE(PLAT_Close(h));
    PlatFileInfo info;
    ASSERT_TRUE(PLAT_PathInfo("link.txt", &info));
    EXPECT_TRUE(info.link);
    EXPECT_EQ(info.kind, PPATH_FILE);
    EXPECT_EQ(info.size, 3u);
}

TEST_F(FilesTest, AUserdefThatIsAPipeDoesNotHangStartUpOrShutdown) {
    cinder::SetArgs({});
    testing::internal::CaptureStderr();
    RES_Init();   // no game here: userdef.cfg belongs in the working directory
    ASSERT_STREQ(RES_GameDir(), ".");
    ASSERT_EQ(rename("apipe", "userdef.cfg"), 0);
    CON_ExecUserDefs();
    CON_SaveUserDefs();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("DISK: .\\userdef.cfg is not a regular file, not opened.\n"), std::string::npos) << log;
}

}  // namespace
