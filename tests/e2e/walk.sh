#!/usr/bin/env bash
# A scripted walk with the default keys through the platform layer, its clock and random index pinned
# (the in-process walk test): run twice, the screenshots at its end are byte for byte the same.
set -u
build=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/lib/skip.bash"
for run in 1 2; do
    CINDER_WALK_SHOT="$dir/shot$run.pcx" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        "$build/tests/test_client" --gtest_filter='WalkTest.*' >"$dir/run$run.log" 2>&1 ||
        { tail -30 "$dir/run$run.log"; fail "walk run $run"; }
    grep -q "SKIPPED" "$dir/run$run.log" && skip "$(grep -A1 -m1 ': Skipped$' "$dir/run$run.log" | tail -1)"
    [ -s "$dir/shot$run.pcx" ] || fail "run $run wrote no screenshot"
done
cmp -s "$dir/shot1.pcx" "$dir/shot2.pcx" || fail "the screenshots of two walks differ"
echo "walk: ok"
