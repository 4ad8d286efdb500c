#!/usr/bin/env bash
# Installs what is missing, builds, lays out the sample game in build/game/ and starts the program there.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
cinder_install_deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $CINDER_CCACHE >/dev/null
cmake --build build -j "$(cinder_jobs)" >/dev/null
cmake --build build --target game >/dev/null
cd build/game
exec ../cindervale "$@"
