#!/usr/bin/env bash
# A single-player level in a window under a real X server (Xvfb): the window read back from the X
# server shows the level (its textures' many colours, where the console shows two or three).
set -u
exe=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in xwd xwininfo xdpyinfo python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh installs it)"; exit 1; }
done
dir=$(mktemp -d)
xpid=""
gpid=""
cleanup() {
    [ -n "$gpid" ] && kill "$gpid" 2>/dev/null && wait "$gpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$dir/conout.txt" ] && tail -20 "$dir/conout.txt"; [ -f "$dir/err.log" ] && tail -5 "$dir/err.log"; exit 1; }

for n in $(seq 141 190); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
done
command -v Xvfb >/dev/null || { echo "level_x11: skipped, Xvfb is not installed"; exit 0; }
Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
xpid=$!
up=""
for _ in $(seq 50); do
    if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then up=1; break; fi
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$up" ] || { echo "level_x11: skipped, Xvfb could not start"; exit 0; }
export DISPLAY=":$n"

cp -r "$build/game/." "$dir/"
cd "$dir"
rm -f userdef.cfg conout.txt
# Each alias waits 30 frames and hands on; its text begins with the blank its quote became.
waits="echo;$(printf 'wait;%.0s' $(seq 30))"
{
    echo
    echo "alias frames1 \"${waits}frames2\""
    echo "alias frames2 \"${waits}frames3\""
    echo "alias frames3 \"${waits}echo ready\""
} >> zordemo.cfg

SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -windowed -nosound -conecho +map demo +frames1 >out.log 2>err.log &
gpid=$!
for _ in $(seq 600); do grep -q "^ready" conout.txt 2>/dev/null && break; sleep 0.05; done
grep -q "^ready" conout.txt 2>/dev/null || fail "the level did not start"
wid=$(xwininfo -name "Cindervale Demo" | awk '/Window id:/ {print $4}')
[ -n "$wid" ] || fail "no window named Cindervale Demo"
[ "$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')" = 320x200 ] ||
    fail "the window is not the mode's 320x200"
xwd -silent -id "$wid" >window.xwd || fail "xwd could not read the window"
python3 "$here/lib/xwd_colours.py" window.xwd 8 || fail "the window does not show the level"
echo "level_x11: ok"
