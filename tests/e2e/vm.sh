#!/usr/bin/env bash
# Starts the program headless with the sample game: its scripts.rpc is loaded (pc_stats shows the
# file's counts) and the actor variables are registered.
. "$(dirname "$0")/lib/game_dir.bash"

printf '\npc_stats\na_actorsInUse\necho done\n' >> zordemo.cfg
"$exe" -novideo -nosound -nonet -conecho >out.log 2>err.log &
pid=$!
wait_for '^done'
kill -TERM $pid
wait $pid
grep -Eq $'^Services \t\t[1-9][0-9]*$' conout.txt || fail "no services in scripts.rpc"
for line in Routines Primaries numNats numGlobs numStrings; do
    grep -Eq "^$line"$' \t\t[0-9]+$' conout.txt || fail "no $line line"
done
grep -qx 'a_actorsInUse = 0' conout.txt || fail "a_actorsInUse missing"
grep -q 'Not a valid pcode object file' conout.txt && fail "scripts.rpc refused"
exit 0
