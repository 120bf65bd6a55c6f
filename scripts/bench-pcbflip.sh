#!/usr/bin/env bash
# Speed and memory of pcbflip on a large PCB file: a 200 MB file of CR LF
# lines of about 60 characters, converted side by side with sed 's/$/\r/',
# unix2dos and cat on the same file (hyperfine), then pcbflip's peak memory on
# files of 20 MB and 200 MB (/usr/bin/time -v). Not part of the tests.
#
#   bash scripts/bench-pcbflip.sh [size in MB, default 200]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

megabytes=${1:-200}
# The one bench build, shared with bench-loaders.sh.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOZID_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target pcbflip >/dev/null
flip=$PWD/build-bench/pcbflip/pcbflip

work=$(mktemp -d /tmp/pcbflip-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A PCB file of the given size: the header, then lines of 40 to 80 characters.
make_pcb() {
  awk -v bytes="$(($1 * 1000 * 1000))" 'BEGIN {
    srand(1); printf "PCB FILE 4\r\n"; size = 12
    while (size < bytes) {
      line = sprintf("(Pin %d %d %d \"N%05d\" pad%d layer%d", int(rand() * 99999),
                     int(rand() * 99999), int(rand() * 9999), int(rand() * 99999),
                     int(rand() * 99), int(rand() * 16))
      while (length(line) < 40 + int(rand() * 41)) line = line " x"
      printf "%s)\r\n", line; size += length(line) + 3
    }
  }' >"$2"
}
make_pcb "$megabytes" big.pcb
make_pcb "$((megabytes / 10))" small.pcb
ls -l big.pcb small.pcb

hyperfine --warmup 3 --runs 10 \
  -n pcbflip "printf 'big.pcb\nflip.pcb\n' | '$flip' >/dev/null" \
  -n "sed 's/\$/\\r/'" "sed 's/\$/\r/' big.pcb >sed.pcb" \
  -n unix2dos "unix2dos -q -n big.pcb u2d.pcb" \
  -n cat "cat big.pcb >cat.pcb"

for file in small.pcb big.pcb; do
  printf '%s\nflip.pcb\n' "$file" | /usr/bin/time -v "$flip" 2>time.txt >/dev/null
  echo "$file: peak memory $(grep 'Maximum resident' time.txt | awk '{print $NF}') KB"
done
