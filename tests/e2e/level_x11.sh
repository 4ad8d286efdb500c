#!/usr/bin/env bash
# The level in a window under a real X server (Xvfb) on the real clock: after "map demo" the window
# read back from the X server shows the hall, lit and textured, in every one of several readings
# (a camera behind a wall, or one thrown past it by an uneven frame, shows a black view): in the
# software mode and in a Direct3D mode with each texture store of the virtual device.
. "$(dirname "$0")/lib/xvfb.bash" "$1" "$2" level_x11 141 xwd xwininfo python3
cp zordemo.cfg zordemo.base
# show_level LABEL COMMANDS SWITCHES...: the level started after COMMANDS, read back and checked.
show_level() {
    label=$1
    commands=$2
    shift 2
    # The level starts at once; half a second of frames later (on a loaded machine, longer) the
    # camera has settled and the script says so.
    waits="con_promptrate 5;$(printf 'wait;%.0s' $(seq 30))"
    cp zordemo.base zordemo.cfg
    rm -f conout.txt view*.xwd
    {
        echo
        echo "killmenu"
        [ -n "$commands" ] && echo "$commands"
        echo "map demo"
        echo "alias settled \"${waits}echo ready\""
        echo settled
    } >> zordemo.cfg

    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -windowed -nosound -conecho "$@" >out.log 2>err.log &
    gpid=$!
    for _ in $(seq 1200); do grep -q "^ready" conout.txt 2>/dev/null && break; sleep 0.05; done
    grep -q "^ready" conout.txt 2>/dev/null || fail "$label: the level did not start"
    info=$(xwininfo -name "Cindervale Demo") || fail "$label: no window named Cindervale Demo"
    wid=$(echo "$info" | awk '/Window id:/ {print $4}')

    # Five readings a fifth of a second apart: each must show the level.
    for k in 1 2 3 4 5; do
        xwd -silent -id "$wid" >"view$k.xwd" || fail "$label: xwd could not read the window"
        sleep 0.2
    done
    kill -0 "$gpid" 2>/dev/null || fail "$label: the game ended"
    if [ -n "${CINDER_KEEP_VIEWS:-}" ]; then for k in 1 2 3 4 5; do cp "view$k.xwd" "$CINDER_KEEP_VIEWS/$label-$k.xwd"; done; fi
    python3 - "$label" view1.xwd view2.xwd view3.xwd view4.xwd view5.xwd <<'PY' || fail "$label: the window does not show the level"
import sys
from pictures import read_xwd

for path in sys.argv[2:]:
    w, h, rows = read_xwd(path)
    px = [p for row in rows for p in row]
    lit = sum(1 for p in px if p != b'\0\0\0')
    colours = len(set(px))
    # Inside the hall every pixel shows a lit face (a view from behind a wall has black where the
    # wall was culled), in many colours (a view pressed against the floor has a few dozen at most).
    if lit < 0.95 * w * h or colours < 48:
        sys.exit('%s: %d of %d pixels lit, %d colours' % (path, lit, w * h, colours))
print('level_x11: %s %dx%d, every reading shows the level (%d colours in the last)' % (sys.argv[1], w, h, colours))
PY

    kill "$gpid" 2>/dev/null
    wait "$gpid" 2>/dev/null
    gpid=""
}

show_level software ""
# Mode 11: the 640x480 Direct3D window.
for bits in 8 16 32; do
    show_level "direct3d-$bits" "vid_setmode 11" -texbits "$bits"
done
echo "level_x11: ok"
