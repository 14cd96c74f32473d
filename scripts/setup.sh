#!/usr/bin/env bash
# Shared set-up step, sourced by the other scripts:
# installs the missing Debian packages, configures a build folder once and builds it incrementally.
set -euo pipefail

ZAST_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZAST_PYTHON=/usr/bin/python3

ZAST_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-dev python3-pytest python3-pytest-xdist pybind11-dev
  libboost1.81-dev libboost-log1.81-dev libboost-thread1.81-dev
  libboost-filesystem1.81-dev libboost-json1.81-dev
  nlohmann-json3-dev libflatbuffers-dev flatbuffers-compiler
  libzip-dev libssl-dev libusb-1.0-0-dev libtiff-dev
  qt6-base-dev qt6-serialport-dev
  libavdevice-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  clang-14 libclang-rt-14-dev
)

zast_install_packages() {
  local missing=() p
  for p in "${ZAST_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q </dev/null
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# zast_build [--target NAME]... <build folder> [cmake -D options...]
# Options are applied when the folder is configured, and again whenever they are given. Without a
# target everything is built.
zast_build() {
  local targets=() names=()
  while [[ "${1:-}" == --target ]]; do
    targets+=(--target "$2")
    names+=("$2")
    shift 2
  done
  local dir="$1"
  shift
  if [[ ! -f "$dir/build.ninja" || $# -gt 0 ]]; then
    cmake -S "$ZAST_ROOT" -B "$dir" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPython3_EXECUTABLE="$ZAST_PYTHON" "$@" >/dev/null
  fi
  local start=$SECONDS
  cmake --build "$dir" "${targets[@]}"
  echo "Built ${names[*]:+${names[*]} of }$dir in $((SECONDS - start)) s"
}
