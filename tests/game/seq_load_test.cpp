// Loading anims.seq through the resource manager: every sound handed to the sound manager with its
// place, priority, copies and flags; sprite numbers made resource ids, the default sprite for a
// negative one; a refused or missing file leaving empty tables and the game going on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>
#include "audio/sound.h"
#include "core/console.h"
#include "core/res.h"
#include "game/game.h"
#include "render/dr_draw.h"
#include "seq_fixture.h"
#include "support/cinder_test.h"

namespace cinder {
namespace {

// One load that reached the recorder. Entries stay in call order, so the index in g_loads tells
// which sound was registered first; SetUp empties the list for the next test.
struct Load {
    i32 slot, size, copies;
};
std::vector<Load> g_loads;

// The entries are matched to the members of SampleLayer by position, so their order must follow
// its declaration. A lambda without captures converts to a plain function pointer, which is why
// the loads go to a global and not to the fixture.
const SampleLayer kRecorder = {
    [] { return true; },
    [](i32 slot, const void*, i32 size, i32 copies) {
        g_loads.push_back({slot, size, copies});
        return 1;
    },
    [](i32, i32) { return 0; },
    [](i32, i32) {},
    [](i32, i32) {},
    [](i32, i32, i32) {},
    [](i32, i32, i32) {},
    [](i32, i32, i32) {},
    [](i32, i32) { return 0; },
};

void WriteFile(const std::string& path, const std::vector<u8>& bytes) {
    // Makes the directories from the outermost in: for zor/sounds/shot.wav first zor, then
    // zor/sounds. The result of mkdir is ignored, so a directory that exists already is no error.
    for (size_t p = path.find('/'); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0755);
    // The stream is a temporary: it is closed at the end of the statement, so the bytes are in the
    // file before the resource manager looks.
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// A sprite file of n pictures, picture i being (i + 1) x 1 texels.
std::vector<u8> Sprite(i32 n) {
    ByteWriter w;
    BW_I32(&w, n);
    // The pictures start behind the count and the n offsets. With n = 12 picture 0 is at 4 + 48 =
    // 52, and as it takes 8 + 1 bytes, picture 1 is at 61.
    u32 offset = 4 + 4 * (u32)n;
    for (i32 i = 0; i < n; i++) {
        BW_U32(&w, offset);
        offset += 8 + (u32)i + 1;
    }
    for (i32 i = 0; i < n; i++) {
        BW_U16(&w, (u32)i + 1);
        BW_U16(&w, 1);
        // Four zero bytes complete the 8-byte picture header and the rest are i + 1 texels; the
        // total must equal the step added to offset above.
        BW_Zeros(&w, 4 + (size_t)i + 1);
    }
    return w.data;
}

ResId IdOf(const char* name) {
    char buf[RES_PATHSIZE];
    snprintf(buf, sizeof(buf), "%s", name);
    return RES_GetId(buf);
}

class SeqLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallFatalHook();
        StartCore(16);
        MakeTempDir(true);
        g_loads.clear();
        snd_Samples = &kRecorder;
        memset(snd_Defs, 0, sizeof(snd_Defs));
        SND_Init();
        WriteFile("zor/sounds/shot.wav", std::vector<u8>(100, 0x80));
        WriteFile("zor/sounds/step.wav", std::vector<u8>(60, 0x80));
        WriteFile("zor/default.wav", std::vector<u8>(10, 0x80));
        WriteFile("zor/sprites/figure.sfd", Sprite(12));
        WriteFile("zor/default.sfd", Sprite(1));
        // Plain text where a sequence belongs: it stands in when anims.seq is missing, and must
        // itself be refused.
        WriteFile("zor/default.seq", {'n', 'o', 't', ' ', 'a', ' ', 's', 'e', 'q', 'u', 'e', 'n', 'c', 'e'});
    }
    void TearDown() override {
        SEQ_Unload();
        // snd_Samples outlives the fixture, so the real layer is put back for tests that follow in
        // the same process.
        snd_Samples = &ds_SampleLayer;
        memset(snd_Defs, 0, sizeof(snd_Defs));
        RestoreWorkingDir();
    }
    static std::string Console(const char* command) {
        ClearConsole();
        CON_StuffCmd(command, 0);
        CON_RunFrameCommands();
        return ConsoleText();
    }
};

TEST_F(SeqLoadTest, SoundsAreRegisteredAndSpritesResolved) {
    WriteFile("zor/anims.seq", seqtest::Fixture().Bytes());
    RES_Init();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SEQ_Load("anims.seq"));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_loads.size(), 2u);
    EXPECT_EQ(g_loads[0].slot, 0);
    EXPECT_EQ(g_loads[0].size, 100);
    EXPECT_EQ(g_loads[0].copies, 3);
    EXPECT_EQ(g_loads[1].slot, 1);
    EXPECT_EQ(g_loads[1].size, 60);
    EXPECT_STREQ(snd_Defs[0].name, "Shot");
    EXPECT_EQ(snd_Defs[0].priority, 2);
    EXPECT_EQ(snd_Defs[1].flags, 1);
    EXPECT_EQ(snd_Defs[1].resource, IdOf("sounds\\step.wav"));
    EXPECT_EQ(Console("snd_list"), "---------------------------------\n[00] Shot\n[01] step\n"
                                   "---------------------------------\n");

    i32 resource, picture;
    SEQ_FrameSprite(10, &resource, &picture);
    EXPECT_EQ(resource, IdOf("sprites\\figure.sfd"));
    EXPECT_EQ(picture, 1);
    SEQ_FrameSprite(19, &resource, &picture);   // a negative sprite number: the default sprite
    EXPECT_EQ(resource, IdOf("default.sfd"));
    const Pic* pic = SEQ_FramePicture(11);
    ASSERT_NE(pic, nullptr);
    // Picture i is i + 1 texels wide, so width 3 shows that frame 11 takes picture 2.
    EXPECT_EQ(pic->width, 3);
    // The file stays locked for the run, so the frames read in place stay valid.
    EXPECT_GT(RES_Entry(IdOf("anims.seq"))->lockCount, 0);
}

TEST_F(SeqLoadTest, RefusedFilesLeaveEmptyTablesAndTheGameGoesOn) {
    struct Case {
        const char* what;
        bool write;
        i32 version;
        const char* line;
    } cases[] = {
        {"version 3", true, 3, "MisMatched Sequence file versions! (3 != 4)\n"},
        {"missing: the default stands in and is refused", false, 4, "Bad sequence file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the file the version case wrote; otherwise the missing case would find it. On
        // the first pass there is nothing to remove and the failure is ignored.
        remove("zor/anims.seq");
        if (c.write) {
            seqtest::File f = seqtest::Fixture();
            f.version = c.version;
            WriteFile("zor/anims.seq", f.Bytes());
        }
        RES_Init();
        ClearConsole();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SEQ_Load("anims.seq"));
        testing::internal::GetCapturedStderr();
        EXPECT_NE(ConsoleText().find(c.line), std::string::npos) << ConsoleText();
        EXPECT_TRUE(g_loads.empty());
        EXPECT_EQ(seq_NumFrames + seq_NumAnims + seq_NumSounds, 0);
        EXPECT_EQ(RES_Entry(IdOf("anims.seq"))->lockCount, 0);
        i32 resource, picture;
        SEQ_FrameSprite(0, &resource, &picture);
        EXPECT_EQ(resource, -1);
    }
}

}  // namespace
}  // namespace cinder
