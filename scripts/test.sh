#!/usr/bin/env bash
# Builds everything and runs every test: a plain build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the packages and
# their installed programs (scripts/package.sh), then short fuzz runs; after
# the plain build, the README's first command on a fresh machine
# (scripts/check-try.sh, counted as one test), and plain Debug and
# RelWithDebInfo builds, built and not run. The
# last line is the overall result of the test suites: "N passed, 0 failed";
# a failing suite ends the run there, with its count and status 1.
# Installs what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
passed=0
failed=0
# The overall result, the last line: the tests of every suite run so far.
summary() { echo "$passed passed, $failed failed"; }
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  local status=0
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure | tee "$dir/ctest-summary.log" || status=$?
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest-summary.log" | tail -1 || true)
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  if [[ -z $line ]]; then bad=1; total=1; fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if ((status != 0 || bad != 0)); then
    summary
    exit 1
  fi
}

echo "== plain build"
# Release (-O3) with warnings as errors: what users build, and where GCC warns most.
run_suite build -DCMAKE_BUILD_TYPE=Release -DDOZID_WERROR=ON -DDOZID_BENCH=ON
echo "== the README's first command from a clean clone, in a fresh home"
if bash scripts/check-try.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  summary
  exit 1
fi
echo "== Debug and RelWithDebInfo, built only"
# Every build type must build, its tests and benchmarks included: which
# members of a static library a link takes in, and which warnings GCC gives,
# change with the optimisation level (-O0, -O2; the sanitizer build below
# is -O1). Their tests are the plain build's, so they are not run again.
for type in Debug RelWithDebInfo; do
  cmake -S . -B "build-${type,,}" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DDOZID_WERROR=ON \
    -DDOZID_BENCH=ON >/dev/null
  cmake --build "build-${type,,}" -j "$jobs"
done
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
# -O1 with frame pointers (DOZID_SANITIZE): fast enough, stacks still whole.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DDOZID_WERROR=ON -DDOZID_SANITIZE=ON
# Run by bash, so that a lost run bit cannot skip a stage.
echo "== packages"
bash scripts/package.sh
echo "== fuzzing"
bash scripts/fuzz.sh
summary
