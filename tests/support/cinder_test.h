// Shared test support: a fatal-error hook that throws, the engine core started once per process,
// and access to what the console printed.
#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/types.h"

namespace cinder {

struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes SYS_Error throw FatalError instead of ending the process.
void InstallFatalHook();

// Runs fn; returns the fatal message it raised, or "" when it returned normally.
std::string FatalMessage(const std::function<void()>& fn);

// Sets the program arguments (argv[0] is added) for COM_CheckParm and friends. The strings live
// until the next call.
void SetArgs(const std::vector<std::string>& args);

// Zone memory of the given size and the console, set up once per process (later calls do nothing).
void StartCore(i32 zoneMegabytes = 8);

// Everything printed on the console since the last ClearConsole, lines joined with '\n'.
std::string ConsoleText();
void ClearConsole();

// While it lives, the clock moves on two seconds at every reading, so that every line written
// through the once-a-second limit goes out: for tests that look at each of a run of like lines.
class SteppingClock {
public:
    SteppingClock();
    ~SteppingClock();

private:
    u64 (*saved_)();
};

// While it lives, the clock reads the counter given and moves only as the test moves it (in the
// counter's units, nanoseconds), so that a test of timed limits sees the same times every run.
class PinnedClock {
public:
    explicit PinnedClock(u64 counter);
    ~PinnedClock();
    void Advance(u64 ticks);

private:
    u64 (*saved_)();
};

// A fresh empty directory under the system's temporary directory; made the working directory
// when chdirTo is set (the previous one is restored by RestoreWorkingDir).
std::string MakeTempDir(bool chdirTo = false);
void RestoreWorkingDir();

// Runs this test program again in a child process with only the tests the filter names, and the
// variable set to value in its environment; true when it ended with code 0. The tests that compare
// their output with a fresh process's use it.
bool RunTestsInChild(const char* filter, const char* variable, const std::string& value);

// While it lives, a file may grow to the given size only: a write past it fails as on a full disk
// (the signal such a write raises is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(u64 bytes);
    ~FileSizeLimit();

private:
    u64 saved_;
    void (*handler_)(int);
};

// Runs fn in a child process, killed when it has not finished within the seconds given: a call that
// waits for ever fails its test instead of holding up the run. Returns what the child wrote to
// stderr and then what fn printed on the console; nothing when it hung or died.
std::optional<std::string> OutputOfChild(const std::function<void()>& fn, int seconds = 10);

// The file of the i-th picture a test's child process writes for it: dir/<stem><i>.pcx. WritePictures
// writes them all; false when one could not be written.
std::string PictureFile(const std::string& dir, const std::string& stem, size_t i);
bool WritePictures(const std::string& dir, const std::string& stem, const std::vector<std::vector<u8>>& pictures);

// What a limited log line left in text: the lines holding needle, and the held-back counts that
// they and the limit's closing line ("<what>: N more like it not shown") carry.
struct LimitedLines {
    i32 lines = 0;
    u64 held = 0;
};
LimitedLines CountLimited(const std::string& text, const std::string& needle, const std::string& what = "");

// A file's bytes; empty when it cannot be read.
std::vector<u8> ReadFileBytes(const std::string& path);

}  // namespace cinder
