#!/usr/bin/env bash
# The frame rate of the Direct3D modes 640x480 and 1024x768 at full screen on a 1024x768 desktop under
# a real X server (Xvfb), as a player sees it: the warden turns in the first level while the pictures
# a region of the screen shows are counted (lib/frame_count.py). Each mode must show at least 64
# frames a second, the loop's cap being 72; on a busy machine a mode gets three tries at it. Each try
# prints its figure, the main thread's CPU time a frame and the machine's load.
XVFB_SCREEN=1024x768x24
. "$(dirname "$0")/lib/xvfb.bash" "$1" "$2" d3d_rate_x11 441 xwininfo xdotool python3
least=64 tries=3 seconds=3
# The modes' numbers, from a first start that lists them.
cp zordemo.cfg zordemo.base
{ echo; echo "vid_printavailablemodes"; echo "echo listed"; } >> zordemo.cfg
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -nosound -conecho >out.log 2>err.log &
gpid=$!
for _ in $(seq 400); do grep -q "^listed" conout.txt 2>/dev/null && break; sleep 0.05; done
kill "$gpid" 2>/dev/null && wait "$gpid" 2>/dev/null
gpid=""
mode_of() { sed -n "s/^ *Mode \([0-9]*\): D3D $1x16-.*/\1/p" conout.txt | head -1; }
small=$(mode_of 640x480) large=$(mode_of 1024x768)
[ -n "$small" ] && [ -n "$large" ] || fail "the Direct3D modes 640x480 and 1024x768 are not listed"

# The main thread's CPU ticks.
ticks() { awk '{print $14 + $15}' "/proc/$gpid/task/$gpid/stat"; }
# One try at mode $1 ($2 names it): frames, secs and cpu (ticks) its count.
try() {
    cp zordemo.base zordemo.cfg
    rm -f conout.txt
    {
        echo
        echo "killmenu"
        echo "map demo"
        echo "vid_setmode $1"
        # Two seconds for the level and the mode to settle (a line holds at most 40 waits).
        w40=$(printf 'wait;%.0s' $(seq 40))
        echo "alias settle3 \"con_promptrate 5;${w40}echo settled\""
        echo "alias settle2 \"${w40}settle3\""
        echo "alias settle1 \"${w40}settle2\""
        echo settle1
    } >> zordemo.cfg
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -nosound -conecho >out.log 2>err.log &
    gpid=$!
    for _ in $(seq 600); do grep -q "^settled" conout.txt 2>/dev/null && break; sleep 0.05; done
    grep -q "^settled" conout.txt 2>/dev/null || fail "$2: the level did not start"
    local wid
    wid=$(xwininfo -name "Cindervale Demo" | awk '/Window id:/ {print $4}')
    [ -n "$wid" ] || fail "$2: no window named Cindervale Demo"
    xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
    xdotool keydown Right
    sleep 0.5
    local t0 t1 counted
    t0=$(ticks)
    # The middle of the screen: walls and pillars, never the status bar or the warden.
    counted=$(python3 "$here/lib/frame_count.py" "$seconds" 412 250 200 100) || fail "$2: the screen could not be read"
    t1=$(ticks)
    xdotool keyup Right
    kill "$gpid" 2>/dev/null && wait "$gpid" 2>/dev/null
    gpid=""
    read -r frames _ _ secs _ <<< "$counted"
    cpu=$((t1 - t0))
}

hz=$(getconf CLK_TCK)
for m in "$small 640x480" "$large 1024x768"; do
    set -- $m
    got=""
    for n in $(seq $tries); do
        try "$1" "$2"
        rate=$(awk -v f="$frames" -v s="$secs" 'BEGIN { printf "%.1f", f / s }')
        echo "d3d_rate_x11: Direct3D $2 at full screen, try $n: $rate frames/s ($frames in $secs s)," \
             "$(awk -v c="$cpu" -v hz="$hz" -v f="$frames" 'BEGIN { printf "%.1f", 1000 * c / hz / (f > 0 ? f : 1) }') ms of" \
             "the main thread a frame, load $(cut -d' ' -f1 /proc/loadavg)"
        got="$got $rate"
        awk -v r="$rate" -v l="$least" 'BEGIN { exit !(r >= l) }' && break
        [ "$n" = "$tries" ] && fail "Direct3D $2 at full screen shows fewer than $least frames a second:$got"
    done
done
echo "d3d_rate_x11: both Direct3D modes at $least frames a second or more"
