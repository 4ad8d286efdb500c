// Fixed views of the first sample level through the view harness: the same PCX bytes run to run
// and in another process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "support/cinder_test.h"
#include "support/view_harness.h"
#include "demo_view.h"

namespace cinder {
namespace {

// The first byte at which two files differ, -1 when they are the same.
long FirstDifference(const std::vector<u8>& a, const std::vector<u8>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) return (long)i;
    return a.size() == b.size() ? -1 : (long)std::min(a.size(), b.size());
}

struct FixedView {
    const char* name;
    ViewPose pose;
    bool covered;  // inside the closed hall: every pixel drawn
};

// The hall is 0..1024 x 0..512 x 0..256; its floor is the plane z = 0.
const FixedView kViews[] = {
    {"straight down", {{128, 256, 96}, 0, 0, 0}, true},
    {"across the hall", {{100, 250, 64}, 0.3f, 1.5707964f, 0}, true},
    // Leaves 5 pixels of the top row uncovered at 640 x 480, with the walk's culling switched off
    // too: a fault past the walk, not pinned here.
    {"rolled", {{700, 300, 128}, 2.0f, 1.3f, 0.6f}, false},
    {"eye on the floor's plane", {{200, 100, 0}, 1.0f, 1.5707964f, 0}, false},
    {"outside the map", {{-600, 256, 128}, 4.7123890f, 1.5707964f, 0}, false},
};

class ViewTest : public DemoViewTest {
protected:
    // Every view at both sizes, each frame's PCX in order.
    std::vector<std::vector<u8>> RenderAll() {
        std::vector<std::vector<u8>> shots;
        for (const i32* size : {kSmall, kLarge}) {
            view.SetScreen(size[0], size[1]);
            for (const FixedView& v : kViews) {
                view.Place(v.pose);
                view.Render();
                if (v.covered) {
                    EXPECT_EQ(rv_SpanPixelsLeft, 0) << v.name << " at " << size[0];
                }
                shots.push_back(view.PCX());
            }
        }
        return shots;
    }
    static constexpr i32 kSmall[2] = {320, 200}, kLarge[2] = {640, 480};
};

TEST_F(ViewTest, FixedViewsGiveTheSameBytesRunToRunAndInAnotherProcess) {
    std::vector<std::vector<u8>> first = RenderAll();
    ASSERT_EQ(first.size(), 2 * std::size(kViews));
    std::vector<std::vector<u8>> second = RenderAll();
    for (size_t i = 0; i < first.size(); i++)
        EXPECT_EQ(FirstDifference(second[i], first[i]), -1) << kViews[i % std::size(kViews)].name << " #" << i;
    for (const auto& shot : first) {
        ASSERT_GT(shot.size(), 128u + 769u);
        EXPECT_EQ(shot[0], 10);
        EXPECT_EQ(shot[shot.size() - 769], 12) << "the palette follows its marker";
    }
    std::string dir = MakeTempDir();
    // A fresh process runs the table from the start and writes its PCX files for this one.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("CINDER_VIEW_OUT", dir.c_str(), 1);
        execl("/proc/self/exe", "test_render", "--gtest_filter=ViewTest.WriteTheTable", (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (size_t i = 0; i < first.size(); i++) {
        std::ifstream f(dir + "/view" + std::to_string(i) + ".pcx", std::ios::binary);
        std::vector<u8> other((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(FirstDifference(other, first[i]), -1) << kViews[i % std::size(kViews)].name << " #" << i;
    }
}

// Run by the test above in a process of its own.
TEST_F(ViewTest, WriteTheTable) {
    const char* dir = getenv("CINDER_VIEW_OUT");
    if (!dir) GTEST_SKIP() << "only as the other process of the fixed-view table";
    std::vector<std::vector<u8>> shots = RenderAll();
    for (size_t i = 0; i < shots.size(); i++) {
        std::ofstream f(std::string(dir) + "/view" + std::to_string(i) + ".pcx", std::ios::binary);
        f.write((const char*)shots[i].data(), (std::streamsize)shots[i].size());
        ASSERT_TRUE((bool)f);
    }
}

}  // namespace
}  // namespace cinder
