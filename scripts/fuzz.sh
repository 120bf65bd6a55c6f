#!/usr/bin/env bash
# Builds the libFuzzer targets of the image file loaders with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a short,
# bounded time from the seed corpus in fuzz/corpus/. FUZZ_SECONDS sets the
# time per target (default 20). A crash, a sanitizer report or a time-out
# fails the script; the reproducer is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDOZID_FUZZ=ON -DBUILD_TESTING=OFF -DDOZID_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_s19 fuzz_hex fuzz_raw

# The targets write each input to a scratch file: on tmpfs that is ten times
# faster than on disk.
if [[ -z ${TMPDIR:-} && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

status=0
for target in s19 hex raw; do
  # New inputs go to a scratch corpus in the build folder; the seeds stay as
  # they are.
  work=build-fuzz/corpus-$target
  log=build-fuzz/fuzz_$target.log
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz_$target-" \
    "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^(Done |stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a fault; reproducer and log in build-fuzz/" >&2
    status=1
  fi
done
exit $status
