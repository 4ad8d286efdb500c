/*
 * Gives tests control over process-wide state: fatal errors become exceptions, and arguments,
 * console text, clock, working directory and file size limit can be set or read. The clock and
 * file limit classes save the old setting when built and put it back when destroyed, so nested
 * ones must end in reverse order. Work that may hang, or that needs a fresh process, runs in a
 * forked child whose result comes back as an exit code or through a pipe.
 */
#include "support/cinder_test.h"
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <climits>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/sys.h"
#include "platform/platform.h"

namespace cinder {

static void ThrowFatal(const char* message) { throw FatalError(message); }

void InstallFatalHook() { sys_ErrorHook = ThrowFatal; }

std::string FatalMessage(const std::function<void()>& fn) {
    InstallFatalHook();
    try {
        fn();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

static std::vector<std::string> g_args;
static std::vector<char*> g_argv;

void SetArgs(const std::vector<std::string>& args) {
    g_args.clear();
    g_args.push_back("cindervale");
    for (const auto& a : args) g_args.push_back(a);
    // The pointers are taken only once g_args is complete, since a push_back that reallocates
    // would leave them dangling. The closing null is not part of the count passed on.
    g_argv.clear();
    for (auto& a : g_args) g_argv.push_back(a.data());
    g_argv.push_back(nullptr);
    COM_InitArgv((i32)g_args.size(), g_argv.data());
}

void StartCore(i32 zoneMegabytes) {
    static bool started = false;
    InstallFatalHook();
    if (started) return;
    // Set before the work begins, so a set-up that throws is not tried again by the next test.
    started = true;
    SetArgs({"-maxmem", std::to_string(zoneMegabytes)});
    MM_Init();
    ClearMainZone();
    CON_Init();
    SetArgs({});
}

std::string ConsoleText() {
    std::string out;
    i32 first = con_Out.currentLine - (CON_LINES - 1);
    if (first < 0) first = 0;
    for (i32 i = first; i <= con_Out.currentLine; i++) {
        if (i > first) out += '\n';
        out += CON_Line(i);
    }
    return out;
}

void ClearConsole() { CON_ClearCmd(0, nullptr); }

namespace {
// The hook is a plain function without an object to refer to, so the time has to live in a global.
u64 g_SteppingNow;
u64 SteppingNow() { return g_SteppingNow += 2000000000ull; }
}  // namespace
SteppingClock::SteppingClock() : saved_(plat_CounterHook) {
    // Read before the hook is replaced, so that stepping goes on from the present time and the
    // clock does not jump back.
    g_SteppingNow = saved_ ? saved_() : PLAT_PerfCounter();
    plat_CounterHook = SteppingNow;
}
SteppingClock::~SteppingClock() { plat_CounterHook = saved_; }

namespace {
u64 g_PinnedNow;
u64 PinnedNow() { return g_PinnedNow; }
}  // namespace
PinnedClock::PinnedClock(u64 counter) : saved_(plat_CounterHook) {
    g_PinnedNow = counter;
    plat_CounterHook = PinnedNow;
}
PinnedClock::~PinnedClock() { plat_CounterHook = saved_; }
void PinnedClock::Advance(u64 ticks) { g_PinnedNow += ticks; }

static std::string g_savedCwd;

// Every scratch directory goes when the test program ends.
static std::vector<std::string> g_tempDirs;

static void RemoveTempDirs() {
    std::error_code ec;
    // The error code overload keeps a directory that can't be removed from throwing during exit.
    for (const auto& d : g_tempDirs) std::filesystem::remove_all(d, ec);
}

std::string MakeTempDir(bool chdirTo) {
    std::error_code ec;
    std::filesystem::path root = std::filesystem::temp_directory_path(ec);   // TMPDIR, else /tmp
    if (ec) root = "/tmp";
    // mkdtemp writes the final name over the X characters, so it needs a string of its own that
    // can be changed.
    std::string templ = (root / "cindertest.XXXXXX").string();
    const char* dir = mkdtemp(templ.data());
    if (!dir) throw std::runtime_error("mkdtemp failed");
    if (g_tempDirs.empty()) atexit(RemoveTempDirs);
    g_tempDirs.push_back(dir);
    if (chdirTo) {
        char cwd[PATH_MAX];
        // Only the first directory is kept: after several calls in a row, RestoreWorkingDir
        // returns to where the test began, not to an earlier scratch directory.
        if (g_savedCwd.empty() && getcwd(cwd, sizeof(cwd))) g_savedCwd = cwd;
        if (chdir(dir) != 0) throw std::runtime_error("chdir failed");
    }
    return dir;
}

void RestoreWorkingDir() {
    if (!g_savedCwd.empty() && chdir(g_savedCwd.c_str()) == 0) g_savedCwd.clear();
}


bool RunTestsInChild(const char* filter, const char* variable, const std::string& value) {
    const std::string arg = std::string("--gtest_filter=") + filter;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setenv(variable, value.c_str(), 1);
        execl("/proc/self/exe", "test", arg.c_str(), (char*)nullptr);
        // Reached only when execl fails. _exit skips the atexit handlers, which in this copy of
        // the process would delete the parent's scratch directories.
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

FileSizeLimit::FileSizeLimit(u64 bytes) {
    struct rlimit r;
    getrlimit(RLIMIT_FSIZE, &r);
    saved_ = r.rlim_cur;
    handler_ = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again.
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit r;
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = saved_;
    setrlimit(RLIMIT_FSIZE, &r);
    signal(SIGXFSZ, handler_);
}

std::optional<std::string> OutputOfChild(const std::function<void()>& fn, int seconds) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    // Text still buffered at the fork would exist in both processes and could be written twice.
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDERR_FILENO);
        ClearConsole();
        try {
            fn();
        } catch (...) {
            _exit(1);
        }
        const std::string text = ConsoleText();
        for (size_t at = 0; at < text.size();) {
            ssize_t n = write(out[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += (size_t)n;
        }
        _exit(0);
    }
    // The read below reports the end only when no write end is open, so the parent must close its
    // own copy.
    close(out[1]);
    std::string text;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool ended = false;
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 10.6 s to 13.1 s it is 3000 - 500 = 2500 ms,
        // which leaves 7500 of 10 seconds.
        const long left = seconds * 1000L - ((now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000);
        if (left <= 0) break;
        struct pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof(buf));
        if (n <= 0) {
            ended = true;
            break;
        }
        text.append(buf, (size_t)n);
    }
    close(out[0]);
    // Must come before waitpid, which would otherwise wait for ever on a child that hangs.
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

LimitedLines CountLimited(const std::string& text, const std::string& needle, const std::string& what) {
    static const std::string more = " more like it not shown";
    LimitedLines out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t at = line.rfind(more);
        size_t digits = at == std::string::npos ? 0 : at;
        while (digits > 0 && isdigit((unsigned char)line[digits - 1])) digits--;
        // For what "net" and the line "net: 12 more like it not shown", at is 7 and digits walks
        // back to 5, so the count is 12. As 5 is also the length of "net: ", this is the closing
        // line: it adds to held but not to lines. Without digits the count is 0, as stoull would
        // throw on an empty string.
        const u64 count = digits < at && at != std::string::npos ? std::stoull(line.substr(digits, at - digits)) : 0;
        const bool closing = !what.empty() && count && at + more.size() == line.size() && digits == what.size() + 2 &&
                             line.compare(0, digits, what + ": ") == 0;
        if (!closing && line.find(needle) == std::string::npos) continue;
        if (!closing) out.lines++;
        out.held += count;
    }
    return out;
}

std::string PictureFile(const std::string& dir, const std::string& stem, size_t i) {
    return dir + "/" + stem + std::to_string(i) + ".pcx";
}

bool WritePictures(const std::string& dir, const std::string& stem, const std::vector<std::vector<u8>>& pictures) {
    for (size_t i = 0; i < pictures.size(); i++) {
        std::ofstream f(PictureFile(dir, stem, i), std::ios::binary);
        f.write((const char*)pictures[i].data(), (std::streamsize)pictures[i].size());
        if (!f) return false;
    }
    return true;
}

std::vector<u8> ReadFileBytes(const std::string& path) {
    // A file that fails to open gives no characters, so a missing file and an empty one look the
    // same to the caller.
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
}  // namespace cinder
