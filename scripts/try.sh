#!/usr/bin/env bash
# Builds rigcheck-sim and starts it on the simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target rigcheck-sim
exec build/rigcheck/rigcheck-sim
