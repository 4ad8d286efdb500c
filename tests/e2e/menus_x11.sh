#!/usr/bin/env bash
# The menus in a window under a real X server (Xvfb), keys injected through the X server (XTest): the
# main menu shows at start-up, each menu walked to slides in and shows (read back from the X server,
# each picture unlike the one before), ESCAPE walks back, a key bound in the key configuration is in
# userdef.cfg after the game ends, F1 shows the help and turns its pages.
. "$(dirname "$0")/lib/xvfb.bash" "$1" "$2" menus_x11 191 xwd xwininfo xdotool python3
# The attract loop would change the picture behind the menus between the shots.
sed -i '/queuedemoloop/d' zordemo.cfg
waits="echo;$(printf 'wait;%.0s' $(seq 30))"
{
    echo
    echo "alias frames1 \"${waits}frames2\""
    echo "alias frames2 \"${waits}echo ready\""
} >> zordemo.cfg

SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -windowed -nosound -nomouse -nojoy -conecho +frames1 >out.log 2>err.log &
gpid=$!
for _ in $(seq 600); do grep -q "^ready" conout.txt 2>/dev/null && break; sleep 0.05; done
grep -q "^ready" conout.txt 2>/dev/null || fail "the game did not start"
wid=$(xwininfo -name "Cindervale Demo" | awk '/Window id:/ {print $4}')
[ -n "$wid" ] || fail "no window named Cindervale Demo"
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
# The sample game's configuration opens a window that suits a desktop.
size=$(xwininfo -id "$wid" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
[ "$size" = 640x480 ] || fail "the window is $size, not 640x480"

# Keys to the window, then time for the slide (900 pixels a second) to end.
keys() { for k in "$@"; do xdotool key --window "$wid" "$k"; sleep 0.08; done; sleep 0.8; }
shot() { xwd -silent -id "$wid" >"$1.xwd" || fail "xwd could not read the window"; }
differs() { python3 "$here/lib/xwd_diff.py" "$1.xwd" "$2.xwd"; }
# Two pictures of one menu differ only by its spinning marker; two menus by much more.
same() { awk -v d="$(differs "$1" "$2")" 'BEGIN { exit !(d < 0.02) }' || fail "$3 ($(differs "$1" "$2") of the pixels differ)"; }
unlike() { awk -v d="$(differs "$1" "$2")" -v t="${4:-0.05}" 'BEGIN { exit !(d > t) }' || fail "$3 ($(differs "$1" "$2") of the pixels differ)"; }

shot main
keys Escape                                  # closes the main menu
shot closed
unlike main closed "closing the main menu changed nothing"
keys Escape                                  # opens it again
shot main2
same main main2 "ESCAPE did not bring the main menu back"
keys Down Down Down Down Return              # options
shot options
unlike main options "the options menu did not show"
keys Return                                  # controls
shot controls
unlike options controls "the controls menu did not show"
keys Return                                  # key configuration
shot keys
unlike controls keys "the key configuration did not show"
keys Down Return p                           # "Walk Forward" takes p
shot bound
keys Escape
shot back
same controls back "ESCAPE did not go back to the controls menu"
keys Escape Escape Up Up Up Up               # options, main, its first item again
shot main3
same main main3 "ESCAPE did not walk back to the main menu"
keys F1
shot help
unlike main3 help "F1 did not show the help"
keys Next
shot help2
unlike help help2 "the help page did not turn" 0.01   # the pages cover the menus: no marker spins
keys Escape
shot after
same main3 after "closing the help did not leave the main menu"

kill -TERM "$gpid"
wait "$gpid"
rc=$?
gpid=""
[ $rc -eq 0 ] || fail "exit code $rc"
grep -qx "bind p +forward" userdef.cfg || { head -40 userdef.cfg; fail "the key bound in the menu is not in userdef.cfg"; }
grep -qx "bind PAUSE pause" userdef.cfg || { head -40 userdef.cfg; fail "the Pause key is not bound to pause"; }
echo "menus_x11: ok"
