#!/usr/bin/env bash
# Tries the programs on the simulated board, in a second or two after the
# build: rigcheck-sim's self-test (keys answer its six voltage prompts; without
# a terminal the end of the input answers them), then a dozid-sim round trip:
# a random 16 KiB image programmed into the simulated 27C128 (a blank part
# cannot show the VPP switch, so the first run gives --switch up, as the
# README's session does), the part kept between the runs (BOARDSIM_PART),
# read back and compared with cmp. Works on a machine that has never run
# the project (scripts/check-try.sh runs it so from a clean clone). Installs only what it needs (scripts/deps.sh --try) and
# builds them and pcbflip in build-try/, apart from the test builds of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --try
cmake -S . -B build-try -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-try --target rigcheck-sim dozid-sim pcbflip

echo "== rigcheck-sim: the board's self-test (press a key at each prompt)"
if [[ -t 0 ]]; then
  build-try/rigcheck/rigcheck-sim
else
  build-try/rigcheck/rigcheck-sim </dev/null
fi

echo "== dozid-sim: program a 27C128, read it back, compare"
work=$(mktemp -d /tmp/dozid-try.XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c 16384 /dev/urandom >"$work/image.bin"
export BOARDSIM_PART=$work/part.bin
build-try/programmer/dozid-sim -w "$work/image.bin" --switch up
build-try/programmer/dozid-sim -r "$work/back.bin"
cmp "$work/image.bin" "$work/back.bin"
echo "the part read back is the image programmed: all 16384 bytes the same"
