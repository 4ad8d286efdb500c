// What every fuzz target sets up once per process: zone memory and the console, with fatal
// errors turned into aborts so that the fuzzer reports them.
#pragma once
#include <cstdio>
#include <cstdlib>
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/sys.h"

inline void FatalAbort(const char* message) {
    fprintf(stderr, "fatal error: %s\n", message);
    abort();
}

// name becomes argv[0]; the zone is 16 MB.
inline void FuzzStartCore(const char* name) {
    static char arg0[64], arg1[] = "-maxmem", arg2[] = "16";
    snprintf(arg0, sizeof(arg0), "%s", name);
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    COM_InitArgv(3, argv);
    sys_ErrorHook = FatalAbort;
    MM_Init();
    ClearMainZone();
    CON_Init();
    static char* noArgs[] = {arg0, nullptr};
    COM_InitArgv(1, noArgs);
}

#include <unistd.h>
#include <filesystem>
#include <string>

// A scratch directory of the target's own, removed with its contents at exit; home receives the
// fuzzer's working directory, to which the target returns after every input.
inline std::string FuzzWorkDir(const char* tag, std::string* home) {
    static std::string dir;
    std::string templ = std::string("/tmp/") + tag + ".XXXXXX";
    char cwd[4096];
    if (!mkdtemp(templ.data()) || !getcwd(cwd, sizeof(cwd))) abort();
    dir = templ;
    *home = cwd;
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    return dir;
}
