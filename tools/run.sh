#!/usr/bin/env bash
# Builds everything and runs the sample application through the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/bootstrap.sh
cmake -S . -B build
cmake --build build -j "$(nproc)"
exec build/app/bin/launcher "$@"
