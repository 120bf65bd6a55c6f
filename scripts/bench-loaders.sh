#!/usr/bin/env bash
# Times the S-record and Intel HEX loaders on 10 MB files (a 64 KiB image
# repeated, 16 data bytes a record) loaded into a 64 KiB buffer with standard
# output to /dev/null, side by side with objcopy and srec_cat converting the
# same files to binary; then the peak memory of a load of a 1 MB and a 10 MB
# file. Needs hyperfine, srecord, binutils and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
# The one bench build, shared with bench-pcbflip.sh.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOZID_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target load_bench >/dev/null
loader=$PWD/build-bench/bench/load_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c 65536 /dev/urandom >image.bin
srec_cat image.bin -binary -o image.hex -intel -address-length=2 -obs=16
srec_cat image.bin -binary -o image.s19 -motorola -address-length=2 -obs=16
grep -v '^:00000001' image.hex >body.hex
grep '^S1' image.s19 >body.s19

# Copies of the data records until the file holds at least Bytes, with one
# header and one end record.
make_file() { # Out Body Head Tail Bytes
  local out=$1 body=$2 head=$3 tail=$4 bytes=$5
  local copies=$(((bytes + $(stat -c %s "$body") - 1) / $(stat -c %s "$body")))
  {
    [[ -n $head ]] && echo "$head"
    for ((i = 0; i < copies; i++)); do cat "$body"; done
    echo "$tail"
  } >"$out"
}
for size in 1 10; do
  make_file big$size.hex body.hex "" ":00000001FF" $((size * 1000000))
  make_file big$size.s19 body.s19 "$(head -n 1 image.s19)" "S9030000FC" $((size * 1000000))
  echo big$size.hex >name$size.hex
  echo big$size.s19 >name$size.s19
done
ls -l big10.hex big10.s19

for format in hex s19; do
  if [[ $format == hex ]]; then in=ihex; sc=-intel; else in=srec; sc=-motorola; fi
  hyperfine --warmup 3 --export-markdown "bench-$format.md" \
    -n "load_bench $format" "$loader $format <name10.$format" \
    -n "objcopy -I $in -O binary" "objcopy -I $in -O binary big10.$format out.bin" \
    -n "srec_cat $sc" "srec_cat -redundant-bytes=ignore big10.$format $sc -o out.bin -binary 2>/dev/null"
  # Throughput of each command in MB/s.
  awk -v bytes="$(stat -c %s big10.$format)" -F'|' 'NR > 2 {
    gsub(/`/, "", $2); split($3, t, " ");
    printf "  %-34s %6.0f MB/s\n", $2, bytes / 1e6 / (t[1] / 1000) }' "bench-$format.md"
done

echo "peak memory (maximum resident set size):"
for size in 1 10; do
  for format in hex s19; do
    kb=$(/usr/bin/time -v "$loader" $format <name$size.$format 2>&1 >/dev/null |
      awk -F': ' '/Maximum resident set size/ {print $2}')
    echo "  load_bench $format, ${size} MB file: ${kb} KB"
  done
done
