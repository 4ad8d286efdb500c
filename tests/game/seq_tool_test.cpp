// The sequence writer: a source gives exactly the file laid out by hand, the same bytes every run;
// the sample game's source gives a file the engine accepts with the twelve sounds; faulty sources
// are refused with their line.
#include <gtest/gtest.h>
#include <dirent.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "../tools/tool_run.h"
#include "game/game.h"
#include "seq_fixture.h"
#include "support/cinder_test.h"

namespace cinder {
namespace {

using seqtest::File;
using seqtest::Frame;

class SeqToolTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = MakeTempDir(); }
    // The source is always saved as src.txt, which is why the messages expected further down begin
    // with that name. The output goes to the same directory, and the caller gets the exit code and
    // the printed text.
    tooltest::RunResult Write(const std::string& source, const std::string& out) {
        tooltest::WriteText(dir + "/src.txt", source);
        return tooltest::Run("seqgen", {dir + "/src.txt", dir + "/" + out});
    }
};

TEST_F(SeqToolTest, SourceGivesTheFileLaidOutByHand) {
    const std::string source =
        "# a comment\n"
        "sound Shot 2 3\n"
        "sound step 8 1 1\n"
        "sprite figure\n"
        "anim walk\n"
        "  frame figure 1 0.1 sound step event 9\n"
        "  frame figure 2 0.1 sound Shot trans+ flicker-\n"
        "anim spin\n"
        "  frame - 7 0.25\n"
        "  frame figure 8 0 trans2+ trans2- flicker+ trans-\n"
        "  loop 1\n"
        "anim on\n"
        "  frame figure 0 0.5\n"
        "  goto spin\n"
        "anim still\n"
        "  frame figure 3 1\n"
        "  hold\n";
    File f;
    // The last number is 0 for Shot, whose line gives no third number; sounds and sprites are
    // numbered in source order, so step becomes 1 in the frames below.
    f.sounds = {{"Shot", 2, 3, 0}, {"step", 8, 1, 1}};
    f.sprites = {"figure"};
    f.anims = {{"walk", 0}, {"spin", 2}, {"on", 4}, {"still", 5}};
    // The fourth number is the next frame, counted over the whole file. Spin begins at frame 2, so
    // loop 1 gives 3 and goto spin gives 2; hold gives the frame's own number, 5; walk has none of
    // these and ends with -1. A sprite written as - becomes -1.
    f.frames = {
        {0, 1, 1, 1, 0.1f, 0, 9},
        {0, 2, 0, -1, 0.1f, SEQ_SETTRANS | SEQ_CLEARFLICKER, 0},
        {-1, 7, -1, 3, 0.25f, 0, 0},
        {0, 8, -1, 3, 0, SEQ_SETTRANS2 | SEQ_CLEARTRANS2 | SEQ_SETFLICKER | SEQ_CLEARTRANS, 0},
        {0, 0, -1, 2, 0.5f, 0, 0},
        {0, 3, -1, 5, 1, 0, 0},
    };
    // Two runs under different names must match the same bytes, so neither the run nor the output
    // name may show in the file.
    for (const char* out : {"a.seq", "b.seq"}) {
        tooltest::RunResult r = Write(source, out);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(tooltest::ReadBytes(dir + "/" + out), f.Bytes()) << out;
    }
}

TEST_F(SeqToolTest, SampleGameHasEverySoundItMakes) {
    std::vector<u8> runs[2];
    for (i32 i = 0; i < 2; i++) {
        std::string out = dir + "/anims" + std::to_string(i) + ".seq";
        tooltest::RunResult r = tooltest::Run("seqgen", {tooltest::Source("data/anims/anims.txt"), out});
        ASSERT_EQ(r.code, 0) << r.output;
        runs[i] = tooltest::ReadBytes(out);
    }
    EXPECT_EQ(runs[0], runs[1]);
    // The build's copy must equal a fresh run too; the sprite test below reads that copy.
    EXPECT_EQ(tooltest::ReadBytes(CINDER_BIN_DIR "/gen/zor/anims.seq"), runs[0]);
    ASSERT_EQ(SEQ_CheckFile(runs[0].data(), (u32)runs[0].size()), nullptr);

    // Every sound the game makes, and only those, in the sequence file.
    std::vector<std::string> made, listed;
    DIR* d = opendir(tooltest::Source("data/sounds").c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The length test comes first because substr would throw when size() - 4 wraps round on a
        // shorter name; it also skips the entries "." and "..".
        if (n.size() > 4 && n.substr(n.size() - 4) == ".txt") made.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    StartCore(16);
    ASSERT_TRUE(SEQ_ParseFile(runs[0].data(), (u32)runs[0].size()));
    for (i32 i = 0; i < seq_NumSounds; i++) listed.push_back(SEQ_SoundName(i));
    EXPECT_EQ(listed.size(), 23u);
    EXPECT_EQ(listed[0], "default");   // a name the file lacks plays silence
    // readdir gives no fixed order, so both lists are sorted before they are compared. That has to
    // wait until listed[0] is checked, as sorting moves the entries.
    std::sort(made.begin(), made.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, made);
    EXPECT_EQ(SEQ_FindAnim("default"), 0);
    SEQ_Unload();
}

// Every frame of the sample game shows a picture its sprite file has (or the default's first).
TEST_F(SeqToolTest, SampleFramesShowPicturesTheirSpritesHave) {
    std::vector<u8> image = tooltest::ReadBytes(CINDER_BIN_DIR "/gen/zor/anims.seq");
    StartCore(16);
    ASSERT_TRUE(SEQ_ParseFile(image.data(), (u32)image.size()));
    std::vector<i32> counts;
    // The header word at 20 is the offset of the sprite names, which lie one after another with a
    // NUL after each; strlen + 1 steps to the next. counts thus gets the same index as a frame's
    // sprite number.
    const char* names = (const char*)image.data() + seqtest::Word(image, 20);
    for (i32 i = 0; i < seq_NumSprites; i++, names += strlen(names) + 1) {
        std::vector<u8> sfd = tooltest::ReadBytes(std::string(CINDER_BIN_DIR "/gen/zor/sprites/") + names + ".sfd");
        ASSERT_GE(sfd.size(), 4u) << names;
        counts.push_back((i32)seqtest::Word(sfd, 0));
    }
    for (i32 f = 0; f < seq_NumFrames; f++) {
        const SeqFrame& frame = seq_Frames[f];
        i32 pictures = frame.sprite < 0 ? 1 : counts[(size_t)frame.sprite];
        EXPECT_LT(frame.frame, pictures) << "frame " << f;
    }
    SEQ_Unload();
}

TEST_F(SeqToolTest, FaultySourcesAreRefusedWithTheirLine) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"sprite a\nanim x\n  frame b 0 1\n", "src.txt:3: no sprite b"},
        {"sprite a\nanim x\n  frame a 0 1 sound s\n", "src.txt:3: no sound s"},
        {"sprite a\nanim x\n  frame a 0 1 event 3\n", "src.txt:3: an event is 6 to 14"},
        {"sprite a\nanim x\n  frame a 0 -1\n", "src.txt:3: the duration"},
        {"sprite a\n  frame a 0 1\n", "src.txt:2: a frame outside an animation"},
        {"sprite a\nanim x\n  frame a 0 1\n  goto y\n", "src.txt:4: no animation y"},
        {"sprite a\nanim x\n  frame a 0 1\nanim x\n", "src.txt:4: animation x given twice"},
        {"sprite a\nanim x\nanim y\n  frame a 0 1\n", "src.txt:3: animation x has no frames"},
        {"sprite a\nanim x\n  frame a 0 1\n  loop 1\n", "src.txt:4: loop [N]"},
        {"sound s 1 11\n", "src.txt:1: a sound has 1 to 10 instances"},
        {"sprite a\nanim x\n  frame a 0 1 glow\n", "src.txt:3: unknown word glow"},
        {"sprite aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", "src.txt:1: sprite name must hold 1 to 43"},
    };
    for (const Case& c : cases) {
        tooltest::RunResult r = Write(c.source, "bad.seq");
        EXPECT_EQ(r.code, 1) << c.source;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace cinder
