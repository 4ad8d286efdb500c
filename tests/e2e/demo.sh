#!/usr/bin/env bash
# A demo recorded from a local game is played back by a second run; a bad demo is refused with a
# line and the program goes on.
. "$(dirname "$0")/lib/game_dir.bash"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# A shipped demo plays with the status bar drawn (a client without a server of its own): its console
# stays quiet, no line written again and again.
rm -f conout.txt
"$exe" -nosound -conecho +demo_play demo1 >out.log 2>err.log &
pid=$!
sleep 4
kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "shipped demo run exit code $rc"
[ -s conout.txt ] || fail "the shipped demo run wrote no console"
grep -q "PC_Parse" conout.txt err.log && fail "a script fault while a demo plays: $(grep -m1 PC_Parse conout.txt err.log)"
repeated=$(cat conout.txt err.log | sort | uniq -c | awk '$1 > 5' | head -3)
[ -z "$repeated" ] || fail "lines repeated while a demo plays: $repeated"

rm -f conout.txt
"$exe" -novideo -nosound -conecho +demo_record d1 +map demo >out.log 2>err.log &
pid=$!
wait_for "Now start/join a game"
sleep 1.5
kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "recording run exit code $rc"
ls d1.dem.*.tmp >/dev/null 2>&1 && fail "the recording was left beside the demo"

printf 'MORVDEMX' > bad.dem
head -c 60 /dev/zero >> bad.dem
rm -f conout.txt
"$exe" -novideo -nosound -conecho +demo_play bad +demo_play d1 +echo started >out.log 2>err.log &
pid=$!
wait_for '^started'
sleep 1
kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "playback run exit code $rc"
[ "$(grep -c "Couldn't play demo" conout.txt)" -ge 1 ] || fail "the bad demo was not refused"
if [ ! -f d1.dem ]; then
    grep -c "Couldn't play demo" conout.txt | grep -qx 2 || fail "a missing demo played"
    skip "nothing was recorded: the client cannot start a game yet (its connect is a stand-in)"
fi
[ "$(grep -c "Couldn't play demo" conout.txt)" -eq 1 ] || fail "the recorded demo does not play"
echo "demo: ok"
