#!/usr/bin/env bash
# A script that cannot run here is reported as skipped, never as passed: ctest takes the exit code
# 77 of every end-to-end script as a skip, and the scripts give it when there is no Xvfb, when Xvfb
# cannot start and when the sample game is not built. Where every test must run (CINDER_NO_SKIP),
# each of those fails instead.
set -u
exe=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The tests ctest knows, with their properties.
(cd "$build" && ctest --show-only=json-v1) >"$dir/tests.json" || fail "ctest cannot list the tests"
python3 - "$dir/tests.json" <<'PY' || fail "an end-to-end test does not count the code 77 as a skip"
import json, sys
tests = [t for t in json.load(open(sys.argv[1]))["tests"] if t["name"].startswith("e2e_")]
if not tests:
    sys.exit("no end-to-end tests listed")
for t in tests:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if str(props.get("SKIP_RETURN_CODE")) != "77":
        sys.exit("%s: SKIP_RETURN_CODE %s" % (t["name"], props.get("SKIP_RETURN_CODE")))
print("skips: %d end-to-end tests skip on 77" % len(tests))
PY

# A PATH of every program there is but Xvfb, and one whose Xvfb ends at once.
mkdir -p "$dir/none" "$dir/dead" "$dir/empty"
IFS=: read -ra path_dirs <<<"$PATH"
for d in "${path_dirs[@]}"; do   # the first of a name on the PATH stands, as it would
    find "$d" -maxdepth 1 ! -type d ! -name Xvfb -perm -u+x -print0 2>/dev/null | xargs -0 -r ln -s -t "$dir/none" 2>/dev/null
done
printf '#!/bin/sh\nexit 1\n' >"$dir/dead/Xvfb"
chmod +x "$dir/dead/Xvfb"

# what | path | script | build tree
cases=(
    "no Xvfb|$dir/none|display_x11.sh|$build"
    "an Xvfb that cannot start|$dir/dead:$PATH|display_x11.sh|$build"
    "no sample game|$PATH|demo_record.sh|$dir/empty"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what path script tree <<<"$c"
    env -u CINDER_NO_SKIP PATH="$path" bash "$here/$script" "$exe" "$tree" >"$dir/out.log" 2>&1
    rc=$?
    [ $rc -eq 77 ] || { cat "$dir/out.log"; fail "$what: $script ended with $rc, not the skip code 77"; }
    grep -q "skipped" "$dir/out.log" || fail "$what: $script gave no reason for its skip"
    CINDER_NO_SKIP=1 PATH="$path" bash "$here/$script" "$exe" "$tree" >"$dir/out.log" 2>&1
    rc=$?
    [ $rc -eq 1 ] || { cat "$dir/out.log"; fail "$what: where every test must run, $script ended with $rc"; }
    grep -q "^FAIL: .*did not run" "$dir/out.log" || fail "$what: $script failed without saying it did not run"
done
echo "skips: ok"
