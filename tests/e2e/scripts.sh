#!/usr/bin/env bash
# The game starts with the sample scripts that the build assembled and packed into ZOR: "pc_stats"
# shows the counts of the object file, as its disassembly lists them.
. "$(dirname "$0")/lib/game_dir.bash"

"$build/rpcasm" -d "$build/gen/zor/scripts.rpc" -o scripts.pcasm || fail "no disassembly"
count() { grep -c "^$1 " scripts.pcasm; }
services=$(count .service)
[ "$services" -gt 0 ] || fail "no services in the sample scripts"
strings=$(( $(count .string) + services ))
globals=$(sed -n 's/^\.globals //p' scripts.pcasm)

"$exe" -novideo -nosound -nonet -conecho +pc_stats x >out.log 2>err.log &
pid=$!
wait_for "numStrings"
kill -TERM $pid
wait $pid
expect() { grep -qxF "$(printf '%s \t\t%s' "$1" "$2")" conout.txt || fail "no line: $1 $2"; }
expect Services "$services"
expect Routines "$(count .routine)"
expect Primaries "$(count .primitive)"
expect numNats "$(count .natural)"
expect numGlobs "${globals:-0}"
expect numStrings "$strings"
grep -q "pcode\|Old object file\|not found" conout.txt && fail "the scripts did not load cleanly"
echo "scripts: ok"
