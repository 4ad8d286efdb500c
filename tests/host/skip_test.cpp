// A whole-program test that cannot start in its process skips; where every test must run (CI), that
// skip is a failure.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <string>
#include "support/whole_program.h"

namespace {

TEST(SkipTest, AProgramTestThatCannotStartFailsWhereEveryTestMustRun) {
    const char* was = getenv("CINDER_NO_SKIP");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    cinder::StartCore();   // the console is up: the program cannot start in this process
    unsetenv("CINDER_NO_SKIP");
    EXPECT_NE(cinder::program::CannotStart(), "");
    setenv("CINDER_NO_SKIP", "1", 1);
    EXPECT_NONFATAL_FAILURE(cinder::program::CannotStart(), "every test must run here");
    if (saved) setenv("CINDER_NO_SKIP", saved->c_str(), 1);
    else unsetenv("CINDER_NO_SKIP");
}

}  // namespace
