#!/usr/bin/env bash
# The program on SDL's disk audio driver: CD track 2 and the sample song reach the written output.
. "$(dirname "$0")/lib/game_dir.bash"
mkdir -p "$dir/ZOR" && cp -r "$2/gen/zor/." "$dir/ZOR/"   # sounds and songs as a directory game

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" "$exe" -novideo -nonet -conecho \
  +cd_play 2 +midi_play 'music\theme' +cd_status +midi_status >out.log 2>err.log &
pid=$!
wait_for "MIDI device status"
sleep 1
kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "exit code $rc"
grep -qx "   Track:    2" conout.txt || fail "track 2 does not play"
grep -qx "   Mode:     Playing" conout.txt || fail "the drive does not play"
grep -qx "   Playing:  ON" conout.txt || fail "the song does not play"
grep -qx "   NumBuffs: 3" conout.txt || fail "the song is not the sample song"
[ -s out.raw ] || fail "no audio output"
# Some second of the output is not silent.
loud=$(od -An -v -td2 -w2 out.raw | awk '{ if ($1 > 2000 || $1 < -2000) n++ } END { print n + 0 }')
[ "$loud" -gt 1000 ] || fail "the output is silent ($loud loud samples)"
echo "ok"
