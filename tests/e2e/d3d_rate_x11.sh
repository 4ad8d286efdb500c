#!/usr/bin/env bash
# The frame rate of a game in the Direct3D 640x480 mode at full screen under a real X server (Xvfb),
# printed as a figure, not held to one (a shared machine is too noisy for a threshold): frames a
# second over a stretch of the level after it settles, and the main thread's CPU time a frame, which
# says how far below the loop's rate cap (sys_ticrate) the frame would run.
. "$(dirname "$0")/lib/xvfb.bash" "$1" "$2" d3d_rate_x11 441
# The mode's number, from a first start that lists the modes.
cp zordemo.cfg zordemo.base
{ echo; echo "vid_printavailablemodes"; echo "echo listed"; } >> zordemo.cfg
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -nosound -conecho >out.log 2>err.log &
gpid=$!
for _ in $(seq 400); do grep -q "^listed" conout.txt 2>/dev/null && break; sleep 0.05; done
mode=$(sed -n 's/^ *Mode \([0-9]*\): D3D 640x480x16-.*/\1/p' conout.txt | head -1)
kill "$gpid" 2>/dev/null && wait "$gpid" 2>/dev/null
gpid=""
[ -n "$mode" ] || fail "no Direct3D 640x480 mode is listed"

settle=3 blocks=8   # stretches of 40 frames
w40=$(printf 'wait;%.0s' $(seq 40))
cp zordemo.base zordemo.cfg
rm -f conout.txt
{
    echo
    echo "killmenu"
    echo "map demo"
    echo "vid_setmode $mode"
    for k in $(seq $((settle + blocks))); do
        extra=""
        [ "$k" = "$settle" ] && extra="time;"
        next="m$((k + 1))"
        [ "$k" = $((settle + blocks)) ] && next="time;echo measured"
        echo "alias m$k \"con_promptrate 5;${extra}${w40}${next}\""
    done
    echo m1
} >> zordemo.cfg
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -nosound -conecho >out.log 2>err.log &
gpid=$!
# The main thread's CPU ticks when each of the two timer lines has appeared.
ticks() { awk '{print $14 + $15}' "/proc/$gpid/task/$gpid/stat"; }
at() {
    local n
    for _ in $(seq 1200); do
        n=$(grep -c '^Timer' conout.txt 2>/dev/null)
        [ "${n:-0}" -ge "$1" ] && return 0
        sleep 0.01
    done
    fail "the measurement did not run"
}
at 1
t0=$(ticks)
at 2
t1=$(ticks)
frames=$((blocks * 40 + 1))
grep '^Timer' conout.txt | awk -v n=$frames -v cpu=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" '
    { v = $NF; gsub(/[()]/, "", v); t[NR] = v }
    END {
        s = t[2] - t[1]
        printf "d3d_rate_x11: Direct3D 640x480 at full screen: %.1f frames/s over %d frames, %.1f ms of the main thread a frame\n",
               n / s, n, 1000 * cpu / hz / n
    }'
