#!/usr/bin/env bash
# The sample game with its sound on (SDL's dummy audio driver): starting it and playing each level
# finds every sound and song it asks for, the default sound and each level's song among them, so
# the console shows no "Can't find" of a file.
. "$(dirname "$0")/lib/game_dir.bash"
waits=$(printf 'wait;%.0s' $(seq 30))
{
    echo
    echo "alias next1 \"${waits}map forge;next2\""
    echo "alias next2 \"${waits}map vents;next3\""
    echo "alias next3 \"${waits}map fxhall;next4\""
    echo "alias next4 \"${waits}echo played\""
} >> zordemo.cfg
SDL_AUDIODRIVER=dummy "$exe" -novideo -conecho +map demo +next1 >out.log 2>err.log &
pid=$!
for _ in $(seq 600); do grep -q "^played" conout.txt 2>/dev/null && break; sleep 0.05; done
kill -TERM $pid
wait $pid
grep -q "^played" conout.txt || fail "the levels did not all start"
[ "$(grep -c '^common_pre' conout.txt)" -ge 4 ] || fail "not every level started"
if grep -h "Can't find '" conout.txt err.log; then fail "a file the game asks for is missing"; fi
echo "sample_sounds: ok"
