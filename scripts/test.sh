#!/usr/bin/env bash
# Checks the floors of the tree, installs what is missing, builds the optimised and the sanitizer
# trees, runs every test in both, then runs each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-floors.sh
. scripts/deps.sh
cinder_install_deps
jobs=$(cinder_jobs)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $CINDER_CCACHE >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCINDER_SANITIZE=ON $CINDER_CCACHE >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" --timeout 600)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCINDER_FUZZ=ON $CINDER_CCACHE >/dev/null
cmake --build build-fuzz -j "$jobs"
# One time budget for all the targets, shared out evenly (at least 10 s each), so that the script's
# time stays bounded as targets are added. They run as many at once as there are processors.
targets=()
for f in build-fuzz/tests/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$f"); done
fuzz_budget=${CINDER_FUZZ_BUDGET:-240}
fuzz_seconds=$(( ${#targets[@]} ? fuzz_budget / ${#targets[@]} : fuzz_budget ))
[ "$fuzz_seconds" -ge 10 ] || fuzz_seconds=10
logs=$(mktemp -d)   # under TMPDIR when set
fuzz_one() {
  local f=$1 name corpus rc
  name=$(basename "$f")
  corpus=$(mktemp -d)
  local seeds=tests/fuzz/seeds/${name#fuzz_}
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 "$corpus" \
    >"$logs/$name.log" 2>&1 && rc=0 || rc=$?
  echo "$rc" >"$logs/$name.rc"
  rm -rf "$corpus"
}
running=0
for f in "${targets[@]}"; do
  fuzz_one "$f" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
failed=0
for f in "${targets[@]}"; do
  name=$(basename "$f")
  if [ "$(cat "$logs/$name.rc" 2>/dev/null)" = 0 ]; then
    echo "fuzz $name: ok ($(grep -c '' "$logs/$name.log") log lines)"
  else
    echo "fuzz $name: FAILED"; tail -40 "$logs/$name.log"; failed=1
  fi
done
rm -rf "$logs"
[ $failed -eq 0 ] || exit 1
echo "all tests passed"
