// A test on the first level of the built sample game, seen through the view harness in a 320 x 200
// frame; the harness stops after the test.
#pragma once
#include <gtest/gtest.h>
#include "support/cinder_test.h"
#include "support/view_harness.h"

namespace cinder {

class DemoViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.Start(CINDER_BIN_DIR "/game"));
        view.SetScreen(320, 200);
        ASSERT_TRUE(view.LoadLevel("demo")) << ConsoleText();
    }
    void TearDown() override { view.Stop(); }
    ViewHarness view;
};

}  // namespace cinder
