#!/usr/bin/env bash
# Installs the tools and libraries the build and the tests need, when missing.
set -euo pipefail
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg -s "$1" >/dev/null 2>&1; }
for pair in cmake:cmake ninja:ninja-build g++:g++ clang++:clang srec_cat:srecord \
            unix2dos:dos2unix hyperfine:hyperfine objcopy:binutils setpriv:util-linux \
            timeout:coreutils /usr/bin/time:time groff:groff man:man-db \
            dpkg-shlibdeps:dpkg-dev; do
  have_cmd "${pair%%:*}" || need+=("${pair#*:}")
done
for pkg in libgtest-dev libbenchmark-dev; do
  have_pkg "$pkg" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
# libFuzzer's runtime (scripts/fuzz.sh) is in a package that clang only
# recommends; older releases ship it with clang itself.
if command -v clang++ >/dev/null 2>&1; then
  rt="libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  if ! have_pkg "$rt" && apt-cache show "$rt" >/dev/null 2>&1; then
    echo "installing: $rt"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$rt"
  fi
fi
