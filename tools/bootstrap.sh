#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: only what is missing gets installed.
set -euo pipefail

packages=(
  # build (configuring looks for every library here)
  cmake g++ make pkg-config swig python3-dev libgtest-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libsdl2-dev libxcb1-dev libxcb-randr0-dev libxau-dev x11proto-dev libglib2.0-dev libssl-dev libsqlite3-dev libicu-dev
  libpixman-1-dev
  # tests
  python3-pytest xvfb x11-xserver-utils iproute2 ffmpeg strace
  # benchmark peers
  python3-cryptography
  # fuzz targets: clang and the runtime that holds libFuzzer
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { echo "bootstrap: all packages present"; exit 0; }

install=(apt-get install -y --no-install-recommends "${missing[@]}")
# Both take VAR=value before the command; sudo would drop it from the environment.
as_root=(env)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "bootstrap: packages missing and no sudo; as root, run: apt-get update && ${install[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "bootstrap: installing ${missing[*]}"
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive "${install[@]}"
