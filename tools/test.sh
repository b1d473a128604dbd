#!/usr/bin/env bash
# Builds everything and runs every test: tools/test.sh [build-folder] [cmake options...]
# A display for the tests that need one comes from Xvfb when none is set.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

tools/bootstrap.sh
cmake -S . -B "$build" "$@"
cmake --build "$build" -j "$(nproc)"

xvfb_pid=
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
