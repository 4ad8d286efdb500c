# Sourced by the end-to-end scripts that run the game under a real X server: with the program ($1),
# the build tree ($2), the script's name ($3), the first display number to try ($4) and the tools it
# needs besides Xvfb, starts an Xvfb of its own, copies the built game into a scratch directory,
# works there, and at exit ends the game ($gpid), the X server and the directory. Skips (lib/skip.bash)
# when there is no Xvfb or it cannot start.
set -u
exe=$1
build=$2
name=$3
first=$4
shift 4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/lib/skip.bash"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
for tool in xdpyinfo "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh installs it)"; exit 1; }
done

dir=$(mktemp -d)
xpids=()
gpid=""
cleanup() {
    [ -n "$gpid" ] && kill "$gpid" 2>/dev/null && wait "$gpid" 2>/dev/null
    for p in "${xpids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$dir/conout.txt" ] && tail -20 "$dir/conout.txt"; [ -f "$dir/err.log" ] && tail -20 "$dir/err.log"; exit 1; }

# Starts an X server of its own on the first display number from $1 on that nobody uses; its number
# is then in xvfb_display. A script may start more than one (each window then has its own focus).
# The screen is 800x600 unless the script sets XVFB_SCREEN (as 1024x768x24) before sourcing this.
xvfb_start() {
    local n
    for n in $(seq "$1" $(($1 + 49))); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
    done
    Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-800x600x24}" -nolisten tcp >"$dir/xvfb$n.log" 2>&1 &
    local pid=$!
    xpids+=("$pid")
    for _ in $(seq 50); do
        if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then xvfb_display=$n; return 0; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    skip "Xvfb could not start"
}
xvfb_start "$first"
export DISPLAY=":$xvfb_display"
export PYTHONPATH="$here/lib${PYTHONPATH:+:$PYTHONPATH}"   # pictures.py

cp -r "$build/game/." "$dir/"
cd "$dir"
rm -f userdef.cfg conout.txt
