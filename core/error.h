// The fatal-error and debug-log interface every module calls. Declared here so that no module has to
// include the host to report; the host's system layer implements it.
#pragma once
#include "core/types.h"

// The debug log: debugger output, -mono's terminal, -logfile's console window and output.txt.
void SYS_Printf(const char* fmt, ...) CINDER_PRINTF(1, 2);
// A fatal error: the host shuts down as at a normal exit, shows the message and exits with code 1.
[[noreturn]] void SYS_Error(const char* fmt, ...) CINDER_PRINTF(1, 2);
// A notice box that does not end the program.
void SYS_PMessage(const char* fmt, ...) CINDER_PRINTF(1, 2);

// Tests replace the fatal exit: the hook receives the message and must not return (it throws).
extern void (*sys_ErrorHook)(const char* message);
