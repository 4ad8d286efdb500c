#!/usr/bin/env bash
# Checks the floors of the tree: platform/ includes nothing of the project outside platform/, no
# core/ file includes host/sys.h, and no engine file outside platform/ calls the system's file and
# directory functions itself (tools/ and tests/ may). Prints every offending line; exits 1 on any.
set -uo pipefail
cd "$(dirname "$0")/.."

engine="core host audio world render display game script net server client"
failed=0

# Prints file:line: text for each match of an extended regex in the files given, comments aside.
offending() {
    local regex=$1
    shift
    [ $# -eq 0 ] && return 1
    # Line comments are dropped first, so that a comment naming a call is no call.
    awk -v re="$regex" '{ line = $0; sub(/\/\/.*/, "", line); if (line ~ re) { printf "%s:%d: %s\n", FILENAME, FNR, $0; found = 1 } }
        END { exit found ? 0 : 1 }' "$@"
}

sources() { find "$@" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort; }

if offending '#include[ \t]*"[^"]*/' $(sources platform) | grep -v '#include[ \t]*"platform/'; then
    echo "check-floors: platform/ includes a project header from another folder (above)"
    failed=1
fi

if offending '#include[ \t]*"host/sys\.h"' $(sources core); then
    echo "check-floors: a core/ file includes host/sys.h; use core/error.h (above)"
    failed=1
fi

calls='(^|[^A-Za-z0-9_])(open|openat|creat|stat|lstat|fstat|fopen|freopen|fdopen|opendir|fcntl|lseek|mkdir|rmdir|unlink|rename)[ \t]*\(|std::filesystem|#include[ \t]*<(filesystem|fstream|dirent\.h|fcntl\.h|sys/stat\.h)>'
# shellcheck disable=SC2086
if offending "$calls" $(sources $engine); then
    echo "check-floors: file or directory calls outside platform/; use the platform's file layer (above)"
    failed=1
fi

[ $failed -eq 0 ] && echo "check-floors: ok"
exit $failed
