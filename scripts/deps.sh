#!/usr/bin/env bash
# Installs what the build needs when it is missing. Sourced by test.sh and play.sh.
CINDER_PACKAGES="g++ cmake ninja-build pkg-config ccache libgtest-dev libsdl2-dev libfluidsynth-dev fluid-soundfont-gm clang xvfb x11-apps x11-utils xdotool python3"

# The fuzzing runtime must be the one of the clang that is installed (or about to be): its major
# version, from the compiler itself or else from what the clang package depends on.
cinder_fuzz_runtime() {
  local major=""
  if command -v clang >/dev/null 2>&1; then
    major=$(clang -dumpversion 2>/dev/null | cut -d. -f1)
  else
    major=$(apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -1)
  fi
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}

cinder_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || { echo "apt-get install failed"; return 1; }
  else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    return 1
  fi
}

cinder_install_deps() {
  # clang first: the runtime to pick depends on which clang it is.
  # shellcheck disable=SC2086
  cinder_install_packages $CINDER_PACKAGES || return 1
  local runtime
  runtime=$(cinder_fuzz_runtime)
  [ -n "$runtime" ] || { echo "Cannot tell which clang is installed"; return 1; }
  cinder_install_packages "$runtime"
}
cinder_jobs() { nproc 2>/dev/null || echo 4; }
# Every build tree compiles through ccache, so that a rebuild on the same machine takes seconds.
CINDER_CCACHE="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
