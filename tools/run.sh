#!/usr/bin/env bash
# Builds everything and runs the sample application through the launcher.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, caps the build's jobs (else: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: CMAKE_BUILD_PARALLEL_LEVEL must be a whole number above 0, not '$jobs'" >&2; exit 2; }
tools/bootstrap.sh
cmake -S . -B build
cmake --build build -j "$jobs"
exec build/app/bin/launcher "$@"
