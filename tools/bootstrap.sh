#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: only what is missing gets installed.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config swig python3-dev libgtest-dev
  # tests
  python3-pytest xvfb x11-xserver-utils iproute2 ffmpeg sqlite3
  # platform layer
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libsdl2-dev libx11-dev libxrandr-dev libglib2.0-dev libssl-dev libsqlite3-dev libicu-dev
  # benchmark peers
  libpixman-1-dev python3-cryptography
  # fuzz targets: clang and the runtime that holds libFuzzer
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { echo "bootstrap: all packages present"; exit 0; }

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "bootstrap: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
