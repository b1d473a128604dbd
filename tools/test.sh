#!/usr/bin/env bash
# Builds everything and runs every test: tools/test.sh [build-folder] [cmake options...]
# QVX_PACKAGES_READY=1 skips the package check (CI checks once for all builds).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

[ -n "${QVX_PACKAGES_READY:-}" ] || tools/bootstrap.sh
cmake -S . -B "$build" "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
