#!/usr/bin/env bash
# Installs the tools and libraries the build and the tests need, when missing.
#   bash scripts/deps.sh          everything: tests, benchmarks, fuzzing, packages
#   bash scripts/deps.sh --try    only what scripts/try.sh needs: the compiler,
#                                 CMake, Ninja, pkg-config and the libraries
#                                 dozid links (zlib, nettle, expat)
set -euo pipefail
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg -s "$1" >/dev/null 2>&1; }
try_only=false
[[ ${1:-} == --try ]] && try_only=true
commands=(cmake:cmake ninja:ninja-build g++:g++ cmp:diffutils pkg-config:pkg-config)
# dozid's sums (zlib's CRC-32, nettle's SHA-1) and its ROM lists (expat).
packages=(zlib1g-dev nettle-dev libexpat1-dev)
if ! $try_only; then
  commands+=(clang++:clang srec_cat:srecord unix2dos:dos2unix hyperfine:hyperfine
             objcopy:binutils setpriv:util-linux timeout:coreutils /usr/bin/time:time
             groff:groff man:man-db dpkg-shlibdeps:dpkg-dev gzip:gzip lintian:lintian
             crc32:libarchive-zip-perl)
  packages+=(libgtest-dev libbenchmark-dev)
fi
for pair in "${commands[@]}"; do
  have_cmd "${pair%%:*}" || need+=("${pair#*:}")
done
for pkg in "${packages[@]}"; do
  have_pkg "$pkg" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
$try_only && exit 0
# libFuzzer's runtime (scripts/fuzz.sh) is in a package that clang only
# recommends; older releases ship it with clang itself.
if command -v clang++ >/dev/null 2>&1; then
  rt="libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  if ! have_pkg "$rt" && apt-cache show "$rt" >/dev/null 2>&1; then
    echo "installing: $rt"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$rt"
  fi
fi
