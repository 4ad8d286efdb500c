// Fixed views of the first sample level through the view harness: the same PCX bytes run to run
// and in another process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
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
    // A floor triangle reaching less than a unit past the top plane covers 5 pixels of row 0 at
    // 640 x 480: a box margin there left them undrawn.
    {"rolled", {{700, 300, 128}, 2.0f, 1.3f, 0.6f}, true},
    {"eye on the floor's plane", {{200, 100, 0}, 1.0f, 1.5707964f, 0}, false},
    {"outside the map", {{-600, 256, 128}, 4.7123890f, 1.5707964f, 0}, false},
};

constexpr i32 kSmall[2] = {320, 200}, kLarge[2] = {640, 480};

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
    ASSERT_TRUE(RunTestsInChild("ViewTest.WriteTheTable", "CINDER_VIEW_OUT", dir));
    for (size_t i = 0; i < first.size(); i++) {
        std::vector<u8> other = ReadFileBytes(PictureFile(dir, "view", i));
        EXPECT_EQ(FirstDifference(other, first[i]), -1) << kViews[i % std::size(kViews)].name << " #" << i;
    }
}

// Run by the test above in a process of its own.
TEST_F(ViewTest, WriteTheTable) {
    const char* dir = getenv("CINDER_VIEW_OUT");
    if (!dir) GTEST_SKIP() << "only as the other process of the fixed-view table";
    std::vector<std::vector<u8>> shots = RenderAll();
    ASSERT_TRUE(WritePictures(dir, "view", shots));
}

// Rolled and steep views well inside closed rooms of the journey's levels draw every pixel at both
// sizes. Each once left a few pixels at a screen edge: a face or node box reaching less than a unit
// past a frustum plane was culled, or a face reaching only the last column was taken as hidden.
TEST(ClosedRoomViews, CoverEveryPixel) {
    struct Case {
        const char* level;
        ViewPose pose;
    } cases[] = {
        {"demo", {{700, 300, 128}, 2.0f, 1.3f, 0.6f}},
        {"demo", {{629.651f, 450.316f, 63.2586f}, 5.19247f, 1.96384f, 2.22498f}},
        {"demo", {{426.169f, 97.3556f, 188.369f}, 0.517969f, 2.28152f, 0.947856f}},
        {"demo", {{870.117f, 109.293f, 178.899f}, 4.60447f, 0.906831f, -0.959109f}},
        {"demo", {{642.607f, 388.448f, 90.755f}, 3.4619f, 0.212024f, -1.31483f}},
        {"forge", {{700, 0, 160}, 2.0f, 1.3f, 0.6f}},
        {"forge", {{1088, -400, 100}, 5.19247f, 1.96384f, 2.22498f}},
        {"forge", {{200, 128, 96}, 0.517969f, 2.28152f, 0.947856f}},
        {"forge", {{1600, 432, 192}, 4.60447f, 0.906831f, -0.959109f}},
        {"vents", {{915.61f, 125.505f, 195.309f}, 1.14808f, 2.55713f, -0.190562f}},
        {"vents", {{1199.14f, 458.297f, 273.705f}, 3.76003f, 0.509786f, -0.728129f}},
        {"vents", {{572.799f, -215.968f, 194.411f}, 4.20939f, 2.78587f, -2.60071f}},
        {"vents", {{1065.08f, 141.712f, 261.596f}, 2.1981f, 2.23916f, -2.84489f}},
    };
    ViewHarness view;
    ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
    for (const char* level : {"demo", "forge", "vents"}) {
        view.SetScreen(320, 200);
        ASSERT_TRUE(view.LoadLevel(level)) << ConsoleText();
        for (const i32* size : {kSmall, kLarge}) {
            view.SetScreen(size[0], size[1]);
            for (const Case& c : cases) {
                if (strcmp(c.level, level) != 0) continue;
                view.Place(c.pose);
                view.Render();
                EXPECT_EQ(rv_SpanPixelsLeft, 0) << level << " at (" << c.pose.origin[0] << ", " << c.pose.origin[1]
                                                << ", " << c.pose.origin[2] << ") " << size[0] << " x " << size[1];
            }
        }
    }
    view.Stop();
}

}  // namespace
}  // namespace cinder
