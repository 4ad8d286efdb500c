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
xpid=""
gpid=""
cleanup() {
    [ -n "$gpid" ] && kill "$gpid" 2>/dev/null && wait "$gpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$dir/conout.txt" ] && tail -20 "$dir/conout.txt"; [ -f "$dir/err.log" ] && tail -20 "$dir/err.log"; exit 1; }

# A display number nobody uses.
for n in $(seq "$first" $((first + 49))); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
done
Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
xpid=$!
up=""
for _ in $(seq 50); do
    if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then up=1; break; fi
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$up" ] || skip "Xvfb could not start"
export DISPLAY=":$n"
export PYTHONPATH="$here/lib${PYTHONPATH:+:$PYTHONPATH}"   # pictures.py

cp -r "$build/game/." "$dir/"
cd "$dir"
rm -f userdef.cfg conout.txt
