// Sprite files as the resource manager loads them: a refused one is replaced where it enters, with
// a debug-log line naming it; sound ones and the sample game's arrive untouched.
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include "core/res.h"
#include "tests/render/dr_frame.h"

namespace {

// Each test works in a temporary directory: Write lays out loose files, RES_Init then finds them,
// and Id looks them up by their resource names. The files must exist before RES_Init runs.
// TearDown goes back to the old working directory, also after a test that changed it itself.
class SpriteResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        cinder::MakeTempDir(true);
    }
    void TearDown() override {
        cinder::RestoreWorkingDir();
        cinder::SetArgs({});
    }
    static void Write(const std::string& path, const std::vector<u8>& bytes) {
        // Creates each parent in turn, "ZOR" and then "ZOR/sprites" for the good file. A directory
        // that already exists makes mkdir fail, and the result is ignored on purpose of sharing it
        // between files.
        for (size_t p = path.find('/'); p != std::string::npos; p = path.find('/', p + 1))
            mkdir(path.substr(0, p).c_str(), 0755);
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    static ResId Id(const char* name) {
        char buf[RES_PATHSIZE];
        snprintf(buf, sizeof(buf), "%s", name);
        return RES_GetId(buf);
    }
};

TEST_F(SpriteResourceTest, ABadSpriteFileIsRefusedAsItLoadsAndAGoodOneIsKept) {
    std::vector<u8> good = drtest::MakeAnim({{2, 1, 0, 0, {4, 5}}});
    Write("ZOR/sprites/good.sfd", good);
    // A count of 3 needs a 16-byte count and table, but the file has 8 bytes.
    Write("ZOR/sprites/bad.sfd", {3, 0, 0, 0, 12, 0, 0, 0});
    Write("ZOR/sprites/long.sfd", std::vector<u8>(40, 0xFF));   // count -1, larger than the stand-in
    Write("ZOR/text/notes.txt", {'h', 'i'});
    cinder::SetArgs({});
    // The capture has to span the loads below, since a refusal is logged while its file is loaded.
    testing::internal::CaptureStderr();
    RES_Init();
    ResId goodId = Id("sprites\\good.sfd"), badId = Id("sprites\\bad.sfd"), longId = Id("sprites\\long.sfd");
    // The bytes are copied out, so the comparison further down does not depend on the resource
    // staying in memory.
    std::vector<u8> loaded((u8*)RES_GetData(goodId), (u8*)RES_GetData(goodId) + RES_GetSize(goodId));
    EXPECT_EQ(RES_GetSize(badId), 16);
    EXPECT_EQ(RES_GetSize(longId), 16);
    EXPECT_EQ(RES_GetSize(Id("text\\notes.txt")), 2);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, good);
    EXPECT_NE(log.find("DR_DRAW: 'SPRITES\\BAD.SFD' refused (frame table past the end); an empty picture stands in.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("'SPRITES\\LONG.SFD' refused (no frames)"), std::string::npos) << log;
    // Drawing the stand-in draws nothing and reads nothing past it.
    const Pic* p = DR_PIC(RES_GetData(badId), 0);
    EXPECT_EQ(p->width, 0);
    EXPECT_EQ(p->height, 0);
}

TEST_F(SpriteResourceTest, TheSampleGameFontComesWholeFromItsPack) {
    ASSERT_EQ(chdir(CINDER_BIN_DIR "/game"), 0);
    cinder::SetArgs({});
    RES_Init();
    void* font = nullptr;
    RES_LockGameData("fonts\\scifnt.sfd", &font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(((const Anim*)font)->count, 97);
    // Glyphs start at the space, code 32, so 'W' (87) is frame 55.
    EXPECT_EQ(DR_PIC(font, 'W' - 32)->width, 5);
    void* back = RES_GetData(Id("console.sfd"));
    EXPECT_EQ(DR_PIC(back, 0)->width, 320);
}

}  // namespace
