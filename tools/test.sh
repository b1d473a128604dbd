#!/usr/bin/env bash
# Builds everything and runs every test: tools/test.sh [build-folder] [cmake options...]
# QVX_PACKAGES_READY=1 skips the package check (CI checks once for all builds).
# CMAKE_BUILD_PARALLEL_LEVEL, when set, caps the jobs of the build and of CTest
# (else: every processor), so that a shared machine can be asked for fewer.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: CMAKE_BUILD_PARALLEL_LEVEL must be a whole number above 0, not '$jobs'" >&2; exit 2; }

[ -n "${QVX_PACKAGES_READY:-}" ] || tools/bootstrap.sh
cmake -S . -B "$build" "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
