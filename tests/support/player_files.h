// What a player's directory may hold where the game writes one of the player's files: at the file's
// own name, or at the name a scratch file beside it would have ("<name>.tmp"). Every writer of the
// player's files runs through the same table, each case in a child process that is killed when it
// waits: no pipe, link or directory may hold the writer, be replaced, or be written through
// anywhere but to a link's own target.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "support/cinder_test.h"

namespace playerfiles {

enum Kind { kPipe, kDirectory, kLinkToPipe, kLink, kDanglingLink };

struct Case {
    const char* what;
    bool atScratch;   // at "<name>.tmp" rather than at the name
    Kind kind;
    bool refused;     // the writer must refuse: what stands at the name stays as it is
};

inline const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"a pipe at the name", false, kPipe, true},
        {"a directory at the name", false, kDirectory, true},
        {"a link at the name to a pipe", false, kLinkToPipe, true},
        {"a link at the name", false, kLink, false},
        {"a link at the name to nothing", false, kDanglingLink, false},
        {"a pipe at the scratch name", true, kPipe, false},
        {"a directory at the scratch name", true, kDirectory, false},
        {"a link at the scratch name", true, kLink, false},
        {"a link at the scratch name to nothing", true, kDanglingLink, false},
    };
    return cases;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

namespace fs = std::filesystem;

// Lays the case out for the file at path; "elsewhere", beside it, is where its links lead.
inline void Lay(const Case& c, const std::string& path) {
    const fs::path at = c.atScratch ? path + ".tmp" : path;
    const fs::path elsewhere = fs::path(path).parent_path() / "elsewhere";
    std::error_code ec;
    fs::remove_all(at, ec);
    fs::remove_all(elsewhere, ec);
    switch (c.kind) {
    case kPipe: ASSERT_EQ(mkfifo(at.c_str(), 0600), 0) << c.what; break;
    case kDirectory: ASSERT_TRUE(fs::create_directory(at)) << c.what; break;
    case kLinkToPipe: ASSERT_EQ(mkfifo(elsewhere.c_str(), 0600), 0) << c.what; [[fallthrough]];
    case kLink:
        if (c.kind == kLink) std::ofstream(elsewhere) << "old";
        [[fallthrough]];
    case kDanglingLink: fs::create_symlink("elsewhere", at); break;
    }
}

// After the writer ran (wrote: it said it wrote the file): what was laid out is still what it was;
// the file was written where a link at its name leads, and nowhere else; nothing is left beside it.
inline void Check(const Case& c, const std::string& path, bool wrote) {
    const fs::path at = c.atScratch ? path + ".tmp" : path;
    const fs::path dir = fs::path(path).parent_path(), elsewhere = dir / "elsewhere";
    const std::string name = fs::path(path).filename();
    EXPECT_EQ(wrote, !c.refused) << c.what;
    const fs::file_status laid = fs::symlink_status(at);
    switch (c.kind) {
    case kPipe: EXPECT_TRUE(fs::is_fifo(laid)) << c.what; break;
    case kDirectory: EXPECT_TRUE(fs::is_directory(laid)) << c.what; break;
    default: EXPECT_TRUE(fs::is_symlink(laid)) << c.what; break;
    }
    if (c.kind == kLinkToPipe) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(elsewhere))) << c.what;
    }
    // Passed over: a link's target neither written nor made.
    if (c.atScratch && c.kind == kLink) {
        EXPECT_EQ(ReadText(elsewhere), "old") << c.what;
    }
    if (c.atScratch && c.kind == kDanglingLink) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere))) << c.what;
    }
    if (!c.refused) {
        const fs::path written = !c.atScratch && c.kind != kPipe && c.kind != kDirectory ? elsewhere : fs::path(path);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << c.what;
        EXPECT_NE(ReadText(written), "old") << c.what;
        EXPECT_FALSE(ReadText(written).empty()) << c.what;
    }
    std::set<std::string> expect = {fs::path(at).filename()}, found;
    if (c.kind == kLinkToPipe || (c.kind == kLink) || (c.kind == kDanglingLink && !c.atScratch)) expect.insert("elsewhere");
    if (c.atScratch && !c.refused) expect.insert(name);
    for (const auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename());
    EXPECT_EQ(found, expect) << c.what << ": nothing is left beside the file";
}

// Runs every case for the file at path (alone in its directory): write runs the writer and says
// whether it wrote, from what it printed; each case is laid out afresh. only picks the cases.
inline void RunCases(const std::string& path, const std::function<void()>& write,
                     const std::function<bool(const std::string&)>& wrote,
                     const std::function<bool(const Case&)>& only = nullptr) {
    for (const Case& c : Cases()) {
        if (only && !only(c)) continue;
        for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) fs::remove_all(e.path());
        ASSERT_NO_FATAL_FAILURE(Lay(c, path));
        const std::optional<std::string> out = cinder::OutputOfChild(write, 5);
        if (!out) {
            ADD_FAILURE() << c.what << ": the writer hung (or died)";
            continue;
        }
        Check(c, path, wrote(*out));
    }
}

}  // namespace playerfiles
