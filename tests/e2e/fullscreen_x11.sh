#!/usr/bin/env bash
# Mode switches under a real X server (Xvfb) with no window manager, which grants no full-screen
# request: a full-screen mode's window covers the whole screen by itself and shows the level,
# scaled; a windowed mode after it gives the window its mode's size again, and a full-screen mode
# chosen from a 640x480 window covers the screen again, each showing the new frame.
. "$(dirname "$0")/lib/xvfb.bash" "$1" "$2" fullscreen_x11 291 xwd xwininfo python3
# The engine's own start-up mode, not the one the sample game's configuration chooses.
sed -i '/^vid_setmode/d' zordemo.cfg
waits="con_promptrate 5;$(printf 'wait;%.0s' $(seq 30))"
# Each step waits for the script to have read the window (it writes the step's name into step.cfg).
{
    echo
    echo "killmenu"
    echo "map demo"
    echo "alias poll \"con_promptrate 5;wait;wait;wait;wait;wait;exec step.cfg\""
    echo "alias settled \"${waits}echo ready;poll\""
    echo "alias windowed \"vid_setmode 0;${waits}echo windowed;poll\""
    echo "alias larger \"vid_setmode 1;${waits}echo larger;poll\""
    echo "alias full \"vid_setmode 2;${waits}echo full;poll\""
    echo settled
} >> zordemo.cfg
echo poll > step.cfg
step() { echo "$1" > step.tmp && mv step.tmp step.cfg; }
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -nosound -conecho >out.log 2>err.log &
gpid=$!
for _ in $(seq 400); do grep -q "^ready" conout.txt 2>/dev/null && break; sleep 0.05; done
grep -q "^ready" conout.txt 2>/dev/null || fail "the level did not start"
screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')

# The window is the size given ($1) and shows the level; $2 names the reading.
shows() {
    local info size wid
    info=$(xwininfo -name "Cindervale Demo") || fail "no window named Cindervale Demo"
    size=$(echo "$info" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$size" = "$1" ] || fail "$2: the window is $size, not $1"
    wid=$(echo "$info" | awk '/Window id:/ {print $4}')
    xwd -silent -id "$wid" >"$2.xwd" || fail "xwd could not read the window"
    [ -n "${CINDER_KEEP_VIEWS:-}" ] && cp "$2.xwd" "$CINDER_KEEP_VIEWS/"
    python3 - "$2.xwd" <<'PY' || fail "$2: the window does not show the level"
import struct, sys
data = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', data[:100])
header_size, w, hgt, bpp, bpl, ncolors = h[0], h[4], h[5], h[11], h[12], h[19]
off, step = header_size + ncolors * 12, bpp // 8
px = [data[off + y * bpl + x * step: off + y * bpl + x * step + 3] for y in range(0, hgt, 2) for x in range(0, w, 2)]
lit = sum(1 for p in px if p != b'\0\0\0')
# A 16:10 picture fills a 4:3 screen's width; the bands above and below it stay black.
if lit < 0.75 * len(px) or len(set(px)) < 48:
    sys.exit('%d of %d pixels lit, %d colours' % (lit, len(px), len(set(px))))
print('fullscreen_x11: %s %dx%d shows the level (%d colours)' % (sys.argv[1][:-4], w, hgt, len(set(px))))
PY
}
# Runs the alias $1 and waits for its line.
next() {
    step "$1"
    for _ in $(seq 400); do grep -q "^$1" conout.txt 2>/dev/null && break; sleep 0.05; done
    grep -q "^$1" conout.txt || fail "$1 did not run"
}

shows "$screen" start
next windowed
shows 320x200 windowed
next larger
shows 640x480 larger
next full
shows "$screen" full
kill -0 "$gpid" 2>/dev/null || fail "the game ended"
echo "fullscreen_x11: ok"
