#!/usr/bin/env bash
# Ten "join 0" lines with no host on the network: SIGTERM during the searches is answered within a
# second, with code 0.
. "$(dirname "$0")/lib/game_dir.bash"
rm -f userdef.cfg conout.txt
for _ in $(seq 10); do echo 'join 0'; done >joins.cfg

"$exe" -novideo -nosound -conecho +net_port 0 +net_hosts 127.0.0.1:27418 +exec joins.cfg >out.log 2>err.log &
pid=$!
wait_for 'No servers available'
grep -q 'No servers available' conout.txt || fail "the first search never ended"
sleep 0.2   # into the next search
start=$(date +%s%N)
kill -TERM $pid
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.02; done
took=$((($(date +%s%N) - start) / 1000000))
kill -0 $pid 2>/dev/null && kill -KILL $pid
wait $pid; rc=$?
[ $took -lt 1000 ] || fail "SIGTERM answered after ${took} ms"
[ $rc -eq 0 ] || fail "SIGTERM exit code $rc"
echo "search_close: ok (${took} ms)"
