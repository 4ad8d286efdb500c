#!/usr/bin/env bash
# The game in a window under a real X server (Xvfb) through SDL's X11 driver: the window is the
# mode's size, and the picture read back from the X server itself is the frame the game drew (its
# own screenshot of that frame, through the 5-6-5 display); with the console pictures in the game,
# that picture shows the console and its font.
. "$(dirname "$0")/lib/xvfb.bash" "$1" "$2" display_x11 91 xwd xwininfo python3
rm -f SHOT*.pcx
# The engine's own start-up mode, not the one the sample game's configuration chooses.
sed -i '/^vid_setmode/d' zordemo.cfg
# About two seconds of frames for the console to come down and its text to settle; then the
# script reads the window from the X server, and some frames later the game saves the same frame
# (the screenshot's own line is printed after it is taken). Each alias waits 30 frames and hands on
# to the next; the prompt blinks slowly, so the window holds still between readings. An alias's
# text begins with the blank its quote became, so each starts with a silent command before its
# first "wait".
waits="con_promptrate 5;$(printf 'wait;%.0s' $(seq 30))"
{
    echo
    echo "killmenu"       # the console alone, without the main menu
    echo "BRIGHTNESS 1"   # even palette index 0 is then far from black
    for k in 1 2 3 4; do echo "alias frames$k \"${waits}frames$((k + 1))\""; done
    echo 'alias frames5 "echo ready;frames6"'
    for k in $(seq 6 13); do echo "alias frames$k \"${waits}frames$((k + 1))\""; done
    echo 'alias frames14 "screenshot;wait;echo shot taken;frames15"'
    # Two more seconds, then the larger window.
    for k in 15 16 17 18; do echo "alias frames$k \"${waits}frames$((k + 1))\""; done
    echo 'alias frames19 "vid_setmode 1;wait;wait;echo mode set"'
    echo frames1
} >> zordemo.cfg

SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -windowed -nosound -nonet -conecho >out.log 2>err.log &
gpid=$!
for _ in $(seq 600); do grep -q "ready" conout.txt 2>/dev/null && break; sleep 0.05; done
grep -q "ready" conout.txt 2>/dev/null || fail "the game did not reach its settled console"
info=$(xwininfo -name "Cindervale Demo") || fail "no window named Cindervale Demo"
width=$(echo "$info" | awk '/Width:/ {print $2}')
height=$(echo "$info" | awk '/Height:/ {print $2}')
[ "$width" = 320 ] && [ "$height" = 200 ] || fail "window is ${width}x${height}, not the mode's 320x200"
wid=$(echo "$info" | awk '/Window id:/ {print $4}')
# The window is read until two readings agree: the frame that shows "ready" has reached it and
# nothing moves until the screenshot (a slow machine, a sanitizer build, may take a while).
xwd -silent -id "$wid" >window.xwd || fail "xwd could not read the window"
for _ in $(seq 40); do
    sleep 0.2
    xwd -silent -id "$wid" >again.xwd || fail "xwd could not read the window"
    cmp -s again.xwd window.xwd && break
    mv again.xwd window.xwd
done
grep -q "shot taken" conout.txt 2>/dev/null && fail "the window did not settle before the screenshot"
for _ in $(seq 600); do grep -q "shot taken" conout.txt 2>/dev/null && break; sleep 0.05; done
grep -q "shot taken" conout.txt 2>/dev/null || fail "the game did not reach its screenshot"
[ -f SHOT00.pcx ] || fail "no screenshot written"

# The console pictures come with the 2D layer's data; when the game has them they must show.
need_console=0
grep -aqi 'console\.sfd' ZOR.MPK 2>/dev/null && grep -aqi 'scifnt\.sfd' ZOR.MPK 2>/dev/null && need_console=1

python3 - window.xwd SHOT00.pcx "$need_console" <<'EOF' || fail "the picture on the X server is not the game's frame"
import sys
from pictures import read_pcx, read_xwd_rgb as read_xwd

xw, xh, screen = read_xwd(sys.argv[1])
pw, ph, idx, pal = read_pcx(sys.argv[2])
if (xw, xh) != (pw, ph):
    sys.exit('sizes differ: X %dx%d, frame %dx%d' % (xw, xh, pw, ph))

def through565(c):
    r, g, b = c[0] // 8, c[1] // 4, c[2] // 8
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)

# The input line's cursor blinks by the clock, not by frames, so the two pictures may catch it in
# different phases: its row is left out (nothing is typed on it).
wrong = 0
for y in range(ph - 8):
    for x in range(pw):
        if screen[y][x] != through565(pal[idx[y * pw + x]]):
            if wrong < 5:
                print('pixel %d,%d: X %s, frame %s' % (x, y, screen[y][x], through565(pal[idx[y * pw + x]])))
            wrong += 1
if wrong:
    sys.exit('%d pixels differ' % wrong)
colours = len(set(p for row in screen for p in row))
if all(p == (0, 0, 0) for row in screen for p in row):
    sys.exit('the window is black')
if sys.argv[3] == '1' and colours < 3:
    sys.exit('the console and its font do not show (%d colours)' % colours)
print('display_x11: %dx%d frame read back from the X server, %d colours' % (xw, xh, colours))
EOF
for _ in $(seq 600); do grep -q "mode set" conout.txt 2>/dev/null && break; sleep 0.05; done
grep -q "mode set" conout.txt 2>/dev/null || fail "vid_setmode 1 did not run"
size=$(xwininfo -name "Cindervale Demo" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = 640x480 ] || fail "after vid_setmode 1 the window is $size, not 640x480"
echo "display_x11: ok"
