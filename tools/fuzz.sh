#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time:
# tools/fuzz.sh [seconds-per-target] [target...]   (default 60 s, every target)
# Fails on the first target that finds a crash, a leak, a hang or a sanitizer
# report; the input that did it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${QVX_FUZZ_SECONDS:-60}}
shift || true
build=${QVX_FUZZ_BUILD:-build-fuzz}

cmake -S . -B "$build" -DQVX_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" --target fuzzers -j "${QVX_JOBS:-$(nproc)}"

# The targets are declared once, in fuzz/CMakeLists.txt, which lists them here.
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < "$build/fuzz/targets.txt"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets in $build/fuzz/targets.txt" >&2; exit 1; }

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  scratch="$build/corpus/$target"
  mkdir -p "$scratch"
  echo "fuzz: $target for ${seconds}s"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan-suppressions.txt} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$scratch" "fuzz/corpus/$target"
done
