#!/usr/bin/env bash
# Installs what the build needs when it is missing. Sourced by test.sh and play.sh.
CINDER_PACKAGES="g++ cmake ninja-build pkg-config libgtest-dev libsdl2-dev libfluidsynth-dev fluid-soundfont-gm clang libclang-rt-14-dev xvfb x11-apps x11-utils python3"
cinder_install_deps() {
  local missing=()
  for p in $CINDER_PACKAGES; do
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
cinder_jobs() { nproc 2>/dev/null || echo 4; }
