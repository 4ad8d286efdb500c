#!/usr/bin/env bash
# The sample game's sequence file at start-up: its sounds listed in order, and one of them
# played reaching SDL's disk audio output; a damaged anims.seq refused with a line, the game going on.
. "$(dirname "$0")/lib/game_dir.bash"

run() {   # waits for the marker line, then ends the program
  rm -f conout.txt
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" "$exe" -novideo -nonet -conecho "$@" +echo ready \
    >out.log 2>err.log &
  local pid=$!
  wait_for '^ready'
  sleep 0.5
  kill -TERM $pid
  wait $pid
}

run +snd_list +snd_play 3
[ $? -eq 0 ] || fail "exit code"
expected="[00] default
[01] blaster
[02] door
[03] explode
[04] footstep
[05] hum
[06] jump
[07] message
[08] pain
[09] pickup
[10] select
[11] toggle
[12] pddtoggl
[13] pddcycle
[14] pddtalk
[15] statoggl
[16] statslct
[17] pddfunct
[18] mentoggl
[19] menselct
[20] menslidr
[21] menupdwn
[22] click"
[ "$(grep '^\[[0-9][0-9]\] ' conout.txt)" = "$expected" ] || fail "snd_list does not list the sample sounds"
loud=$(od -An -v -td2 -w2 out.raw | awk '{ if ($1 > 2000 || $1 < -2000) n++ } END { print n + 0 }')
[ "$loud" -gt 100 ] || fail "the explosion is silent ($loud loud samples)"

# A directory game's anims.seq over the pack's: one cut short is refused and no sound is listed.
mkdir -p ZOR && head -c 40 "$2/gen/zor/anims.seq" > ZOR/anims.seq
run +snd_list
[ $? -eq 0 ] || fail "exit code with a damaged file"
grep -q '^Bad sequence file (shorter than its header): no animations.$' conout.txt || fail "no refusal line"
! grep -q '^\[00\] ' conout.txt || fail "sounds listed from a refused file"
echo "ok"
