#!/usr/bin/env bash
# Two processes on 127.0.0.1, each in a window under an X server of its own (Xvfb: a window that
# loses the focus pauses its game, so the two cannot share one). In a deathmatch the other
# player put in front of the host's warden has his name over him in the host's window, one line of
# one colour, which goes when cl_playernames is turned off; the host's warden put in front of the
# other player has the host's name over him in the other's window, likewise. In an assassin game,
# where the other player is the host's target, the host's frame shows the red and white target
# marker over him, which goes with him.
. "$(dirname "$0")/lib/xvfb.bash" "$1" "$2" names_x11 341 xwd xwininfo python3
client=""
client_dir=""
dirs=()
host_display=$DISPLAY
xvfb_start $((xvfb_display + 1))
client_display=":$xvfb_display"
trap 'kill $client 2>/dev/null; rm -rf "${dirs[@]}"; cleanup' EXIT
game=$(pwd)
# The host polls move.cfg every ten frames until the script has written what comes next into it.
waits="con_promptrate 5;$(printf 'wait;%.0s' $(seq 10))"
{
    echo
    echo "killmenu"
    echo "alias poll \"${waits}exec move.cfg\""
} >> zordemo.cfg
rm -f SHOT*.pcx

# Each argument after the game's directory is a line of its move.cfg; the last one, after some
# frames, is echoed and polling goes on. say and heard speak to the host, in the working directory.
tell() {
    local to=$1
    shift
    printf '%s\n' "${@:1:$#-1}" "alias next \"${waits}${waits}echo ${!#};poll\"" next >"$to/move.tmp" &&
        mv "$to/move.tmp" "$to/move.cfg"
}
say() { tell . "$@"; }
heard_in() {
    for _ in $(seq 400); do grep -q "^$2" "$1/conout.txt" 2>/dev/null && break; sleep 0.05; done
    grep -q "^$2" "$1/conout.txt" || fail "$3"
}
heard() { heard_in . "$@"; }
# The game's window on a display, and a reading of it.
window_on() { DISPLAY=$1 xwininfo -name "Cindervale Demo" 2>/dev/null | awk '/Window id:/ {print $4}'; }
read_window() { DISPLAY=$1 xwd -silent -id "$2" >"$3" || fail "xwd could not read the window on $1"; }

# A gathering in game mode $1 with the host's extra settings after it; the host's warden at (x, y,
# z) facing yaw, the other player's actor in other, at its start (out of the host's view).
gather() {
    local mode=$1 host_dir
    shift
    [ -n "$gpid" ] && kill "$gpid" $client 2>/dev/null && wait "$gpid" $client 2>/dev/null
    host_dir=$(mktemp -d) client_dir=$(mktemp -d)
    dirs+=("$host_dir" "$client_dir")
    cp -r "$game/." "$host_dir/"
    cp -r "$game/." "$client_dir/"
    rm -f "$client_dir/userdef.cfg" "$host_dir/conout.txt" "$client_dir/conout.txt"
    echo poll >"$client_dir/move.cfg"
    cd "$host_dir"
    echo poll > move.cfg
    local port=$((20000 + RANDOM % 20000))
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$exe" -windowed -nosound -conecho +net_port $port \
        +rule_netgame "$mode" "$@" +name Emberward +listen demo +poll >out.log 2>err.log &
    gpid=$!
    heard player_spawn "the host's level did not start"
    (cd "$client_dir" && DISPLAY=$client_display SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy exec "$exe" -windowed \
        -nosound -conecho +name Ashwalker +net_hosts 127.0.0.1:$port +join 0 +poll >out.log 2>err.log) &
    client=$!
    for _ in $(seq 400); do [ "$(grep -c "^player_spawn" conout.txt)" -ge 2 ] && break; sleep 0.05; done
    [ "$(grep -c "^player_spawn" conout.txt)" -ge 2 ] || fail "the second player did not join"
    host_wid=$(window_on "$host_display")
    client_wid=$(window_on "$client_display")
    [ -n "$host_wid" ] && [ -n "$client_wid" ] || fail "the two players do not each have a window"
    say net_status listed
    heard listed "the host did not list its players"
    me=$(awk '$1 == "Emberward" {print $(NF - 1) + 0}' conout.txt | tail -1)
    other=$(awk '$1 == "Ashwalker" {print $(NF - 1) + 0}' conout.txt | tail -1)
    [ -n "$me" ] && [ -n "$other" ] || fail "no player table in the listing"
    say "cl_dump $me position orient" placed
    heard placed "the host did not list its warden"
    read -r x y z < <(sed -n 's/^ *POS: <\(.*\),\(.*\),\(.*\)>/\1 \2 \3/p' conout.txt | tail -1)
    yaw=$(sed -n 's/^ *ORI: <.*,.*,\(.*\)>/\1/p' conout.txt | tail -1)
    [ -n "$x" ] && [ -n "$yaw" ] || fail "no position of the host's warden in the listing"
}
# The point d ahead of the actor at (x, y, z) facing yaw.
ahead() { python3 -c "import math; print($x + $1 * math.cos($yaw), $y + $1 * math.sin($yaw), $z)"; }

# Whether the window read before (named) and after (unnamed) cl_playernames 0 shows a name of nine
# letters (Ashwalker, Emberward) that goes with the setting.
shows_name() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
from collections import Counter
from pictures import read_xwd

w, h, a = read_xwd(sys.argv[1])
_, _, b = read_xwd(sys.argv[2])
# The name is one line in one colour that the other reading lacks there: for each colour many
# changed pixels take, the rows of nine glyphs 7 high holding the most of them. Other changes
# between the readings (the camera settling, the warden's idle animation, the fading welcome
# lines) move colours the other reading still has nearby.
# The name over a player 128 ahead stands in the upper half of the view, below the message lines
# at the top (welcome, notes), which fade on their own.
changed = [(x, y) for y in range(32, h // 2) for x in range(w) if a[y][x] != b[y][x]]
if not changed:
    sys.exit('nothing changed when the names were turned off')
found = []
for colour, count in Counter(a[y][x] for x, y in changed).items():
    if count < 60:
        continue
    ink = [(x, y) for x, y in changed if a[y][x] == colour]
    top = max(range(h), key=lambda t: sum(1 for _, y in ink if t <= y < t + 9))
    xs = sorted(x for x, y in ink if top <= y < top + 9)
    box = [(x, y) for y in range(top, min(top + 9, h)) for x in range(xs[0], xs[-1] + 1)]
    in_a = sum(1 for x, y in box if a[y][x] == colour)
    in_b = sum(1 for x, y in box if b[y][x] == colour)
    # Nine glyphs of 5 x 7 at a pitch of 8: about 70 wide, and strokes, not a patch of one colour
    # (a stretch of floor the light moved on); centred over the player, who stands straight ahead.
    width = xs[-1] - xs[0] + 1
    centred = abs(xs[0] + xs[-1] - w) <= 32
    if in_a >= 60 and 60 <= width <= 80 and in_a * 2 <= len(box) and centred and in_b * 10 <= in_a:
        found.append((in_a, width, xs[0], top))
if not found:
    sys.exit('no line of one colour went with the names')
n, width, x, y = max(found)
print('names_x11: %s: the name in %d pixels, %d wide at (%d, %d)' % (sys.argv[3], n, width, x, y))
PY
}

# ---- Deathmatch: the names, in each player's window ----
gather 1
# The scoreboard (its lines are names too) is put away.
tell "$client_dir" "ShowScore 0" clear
heard_in "$client_dir" clear "the other player did not put the scoreboard away"
say "ShowScore 0" "A_MoveActor $other $(ahead 128)" named
heard named "the other player was not moved"
read_window "$host_display" "$host_wid" named.xwd
say "cl_playernames 0" unnamed
heard unnamed "cl_playernames 0 did not run"
read_window "$host_display" "$host_wid" unnamed.xwd
kill -0 "$gpid" 2>/dev/null || fail "the game ended"
[ -n "${CINDER_KEEP_VIEWS:-}" ] && cp named.xwd unnamed.xwd "$CINDER_KEEP_VIEWS/"
shows_name named.xwd unnamed.xwd host || fail "the host's window does not show the other player's name"

# The host's warden in front of the other player, where he now stands and as he faces.
say "cl_dump $other position orient" "cl_playernames 1" placed_other
heard placed_other "the host did not list the other player"
read -r x y z < <(sed -n 's/^ *POS: <\(.*\),\(.*\),\(.*\)>/\1 \2 \3/p' conout.txt | tail -1)
yaw=$(sed -n 's/^ *ORI: <.*,.*,\(.*\)>/\1/p' conout.txt | tail -1)
[ -n "$x" ] && [ -n "$yaw" ] || fail "no position of the other player in the listing"
say "A_MoveActor $me $(ahead 128)" faced
heard faced "the host's warden was not moved"
tell "$client_dir" shown
heard_in "$client_dir" shown "the other player's console did not answer"
read_window "$client_display" "$client_wid" client_named.xwd
tell "$client_dir" "cl_playernames 0" hidden
heard_in "$client_dir" hidden "cl_playernames 0 did not run for the other player"
read_window "$client_display" "$client_wid" client_unnamed.xwd
kill -0 "$client" 2>/dev/null || fail "the other player's game ended"
[ -n "${CINDER_KEEP_VIEWS:-}" ] && cp client_named.xwd client_unnamed.xwd "$CINDER_KEEP_VIEWS/"
shows_name client_named.xwd client_unnamed.xwd client || fail "the other player's window does not show the host's name"

# ---- Assassin: the marker, in the game's own frames (palette indices) ----
gather 3 +cl_playernames 0
say "A_MoveActor $other $(ahead 128)" moved
heard moved "the other player was not moved"
# A step's commands run again each poll until the next step replaces them, so a slow shell may
# find more than one shot of a step: the newest one when its word is heard is the step's.
newest() { ls SHOT*.pcx 2>/dev/null | sort | tail -1; }
say target screenshot marked
heard marked "no screenshot with the target in view"
marked=$(newest)
grep -q "^Your target is Ashwalker" conout.txt || fail "the host's target is not the other player"
# Away is behind the eye, which sits behind and above the host's warden: out of view wherever the
# other player started.
say "A_MoveActor $other $(ahead -400)" away
heard away "the other player was not moved away"
say screenshot unmarked
heard unmarked "no screenshot with the target away"
unmarked=$(newest)
kill -0 "$gpid" 2>/dev/null || fail "the game ended"
[ -n "$marked" ] && [ "$unmarked" != "$marked" ] || fail "no screenshots written"
[ -n "${CINDER_KEEP_VIEWS:-}" ] && cp SHOT*.pcx conout.txt "$CINDER_KEEP_VIEWS/"
python3 - "$marked" "$unmarked" <<'PY' || fail "the assassin's target carries no marker"
import sys
from pictures import read_pcx

# The marker's rings are palette 246 and 247 on 16 x 16: the densest such square of the frame.
def densest(path):
    w, h, px, _ = read_pcx(path)
    ring = [[1 if px[y * w + x] in (246, 247) else 0 for x in range(w)] for y in range(h)]
    best = (0, 0, 0)
    for y0 in range(0, h - 15, 2):
        for x0 in range(0, w - 15, 2):
            n = sum(sum(ring[y][x0:x0 + 16]) for y in range(y0, y0 + 16))
            best = max(best, (n, x0, y0))
    return best

n, x, y = densest(sys.argv[1])
away, _, _ = densest(sys.argv[2])
if n < 100 or away * 4 > n:
    sys.exit('%d marker pixels with the target in view, %d with him away' % (n, away))
print('names_x11: the marker in %d pixels at (%d, %d), %d with the target away' % (n, x, y, away))
PY
echo "names_x11: ok"
