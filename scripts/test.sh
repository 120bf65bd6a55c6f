#!/usr/bin/env bash
# Builds everything and runs every test: a plain build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, each with its whole
# suite; the README's first command on a fresh machine (scripts/check-try.sh,
# counted as one test); plain Debug and RelWithDebInfo builds, built and not
# run; the packages and their installed programs (scripts/package.sh); short
# fuzz runs (scripts/fuzz.sh). Installs what a fresh machine lacks.
#
# The stages overlap where they do not depend on each other, within the
# machine's cores: the suites spend much of their time waiting on the
# programs they run, so the sanitizer build compiles while the plain suite
# runs, and the stages that run no suite (check-try, the built-only builds,
# the packages, the fuzzing) go one after another beside both, at a lower
# priority, their output in build-logs/<stage>.log. Each stage's time is
# printed at the end.
#
# The last line is the overall result of the test suites: "N passed, 0
# failed"; a failing suite or stage ends the run with its count and status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
start=$SECONDS
passed=0
failed=0
# The overall result, the last line: the tests of every suite run so far.
summary() { echo "$passed passed, $failed failed"; }
# Each stage's time, printed at the end (and on failure).
timed() { printf '%-28s %4ds (from %4ds to %4ds)\n' "$1" $(($3 - $2)) $(($2 - start)) $(($3 - start)) >>"$logs/times"; }
times() {
  echo "== time per stage (whole run $((SECONDS - start))s)"
  sort -t'(' -k2 -n "$logs/times" 2>/dev/null || true
}
finish_failed() {
  times
  summary
  exit 1
}

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

build() {
  local dir=$1 from=$SECONDS
  cmake --build "$dir" -j "$jobs"
  timed "build $dir" "$from" "$SECONDS"
}

# One suite: its counts go into the overall result.
run_suite() {
  local dir=$1 from=$SECONDS status=0
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure | tee "$dir/ctest-summary.log" || status=$?
  timed "suite $dir" "$from" "$SECONDS"
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest-summary.log" | tail -1 || true)
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  if [[ -z $line ]]; then bad=1; total=1; fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if ((status != 0 || bad != 0)); then
    finish_failed
  fi
}

# The stages that run no suite, one after another, each logged. The first
# failing one stops the chain; its name is left in build-logs/failed.
side_stage() {
  local name=$1 from=$SECONDS; shift
  if "$@" >"$logs/$name.log" 2>&1; then
    timed "$name" "$from" "$SECONDS"
  else
    timed "$name (failed)" "$from" "$SECONDS"
    echo "$name" >"$logs/failed"
    return 1
  fi
}
built_only() {
  # Every build type must build, its tests and benchmarks included: which
  # members of a static library a link takes in, and which warnings GCC
  # gives, change with the optimisation level (-O0, -O2; the sanitizer
  # build is -O1). Their tests are the plain build's, so they are not run
  # again.
  local type=$1
  configure "build-${type,,}" -DCMAKE_BUILD_TYPE="$type" -DDOZID_WERROR=ON -DDOZID_BENCH=ON
  cmake --build "build-${type,,}" -j "$jobs"
}
side_stages() {
  side_stage check-try bash scripts/check-try.sh &&
    side_stage build-debug built_only Debug &&
    side_stage build-relwithdebinfo built_only RelWithDebInfo &&
    side_stage packages bash scripts/package.sh &&
    side_stage fuzzing bash scripts/fuzz.sh
}

echo "== plain build"
# Release (-O3) with warnings as errors: what users build, and where GCC
# warns most. The sanitizer build is configured now, built beside the plain
# suite: -O1 with frame pointers (DOZID_SANITIZE), fast enough, stacks still
# whole.
configure build -DCMAKE_BUILD_TYPE=Release -DDOZID_WERROR=ON -DDOZID_BENCH=ON
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DDOZID_WERROR=ON -DDOZID_SANITIZE=ON
build build

# Each job beside the suites in a process group of its own, so that a
# failure here stops it and everything it started.
set -m
background=()
stop_background() {
  local pid
  for pid in "${background[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
}
trap stop_background EXIT

echo "== beside the suites, at a lower priority: check-try, Debug and RelWithDebInfo"
echo "   (built only), packages, fuzzing; their output in $logs/"
(
  renice -n 10 -p $BASHPID >/dev/null
  side_stages
) </dev/null &
side=$!
background+=("$side")

echo "== plain suite, and the sanitizer build beside it"
(
  renice -n 5 -p $BASHPID >/dev/null
  from=$SECONDS
  cmake --build build-asan -j "$jobs" >"$logs/build-asan.log" 2>&1
  timed "build build-asan (beside)" "$from" "$SECONDS"
) </dev/null &
asan_build=$!
background+=("$asan_build")
run_suite build
asan_status=0
wait "$asan_build" || asan_status=$?
if ((asan_status != 0)); then
  tail -n 40 "$logs/build-asan.log"
  echo "the sanitizer build failed (status $asan_status); its output in $logs/build-asan.log"
  failed=$((failed + 1))
  finish_failed
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer suite"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-asan

echo "== waiting for check-try, the built-only builds, packages and fuzzing"
side_status=0
wait "$side" || side_status=$?
if [[ -e $logs/failed ]]; then
  stage=$(cat "$logs/failed")
  tail -n 40 "$logs/$stage.log"
  echo "stage $stage failed; its output in $logs/$stage.log"
  # check-try counts as one test.
  failed=$((failed + 1))
  finish_failed
elif ((side_status != 0)); then
  echo "the stages beside the suites ended with status $side_status"
  failed=$((failed + 1))
  finish_failed
fi
tail -n 1 "$logs/check-try.log"
passed=$((passed + 1)) # check-try
grep -E '^(Done |== fuzz)' "$logs/fuzzing.log" || true
times
summary
