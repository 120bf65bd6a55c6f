#!/usr/bin/env bash
# Builds everything and runs every test: a plain build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the packages and
# their installed programs (scripts/package.sh), then short fuzz runs.
# Installs what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== plain build"
# Release (-O3) with warnings as errors: what users build, and where GCC warns most.
run_suite build -DCMAKE_BUILD_TYPE=Release -DDOZID_WERROR=ON -DDOZID_BENCH=ON
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DDOZID_WERROR=ON -DDOZID_SANITIZE=ON
# Run by bash, so that a lost run bit cannot skip a stage.
echo "== packages"
bash scripts/package.sh
echo "== fuzzing"
bash scripts/fuzz.sh
