#!/usr/bin/env bash
# The sample demos as the build records them: each script recorded again gives the same bytes, and
# every demo has its header and records to the end of the file.
set -u
build=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/lib/skip.bash"
[ -f "$build/game/demo1.dem" ] || skip "the sample game is not built"
for script in "$src"/data/demos/*.txt; do
    name=$(basename "$script" .txt)
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/demorec" "$build/game" "$script" "$dir/$name.dem" \
        >"$dir/$name.log" 2>&1 || { tail -5 "$dir/$name.log"; fail "recording $name"; }
    cmp -s "$dir/$name.dem" "$build/game/$name.dem" || fail "$name.dem differs from the build's"
    python3 - "$dir/$name.dem" <<'PY' || fail "$name.dem is not a whole demo"
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'MORVDEMO' and struct.unpack_from('<fi', d, 12) == (0.5, 8)
p, n, levels = 68, 0, 0
while p < len(d):
    t, size = struct.unpack_from('<fI', d, p)
    assert 1 < size < 2048 and p + 8 + size <= len(d)
    levels += d[p + 9] == 48   # NEWLEVEL
    p, n = p + 8 + size, n + 1
assert n > 50 and levels == 1, (n, levels)
PY
done
echo "demo_record: ok"
