# Sourced by the end-to-end scripts, not run as a test: with the program ($1) and the build tree ($2),
# copies the built game into a scratch directory that is removed at exit, and works there.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
exe=$1
build=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp -r "$build/game/." "$dir/"
cd "$dir"

# A failed check: says which, shows the console output and ends the script.
fail() { echo "FAIL: $*"; [ -f conout.txt ] && cat conout.txt; exit 1; }

# Waits up to five seconds for a console line matching the pattern.
wait_for() {
    for _ in $(seq 100); do grep -q "$1" conout.txt 2>/dev/null && break; sleep 0.05; done
}
