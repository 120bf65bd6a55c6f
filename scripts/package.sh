#!/usr/bin/env bash
# Builds the packages as a packager would and checks what a user gets:
#  1. a Release build without tests (build-package/), then `cpack -G DEB` and
#     `cpack -G TGZ`; the file list of each against the expected set, the
#     version, the maintainer, and the Debian dependencies that
#     dpkg-shlibdeps filled in; lintian finds no error in the .deb (manual
#     pages gzipped -9n, the copyright file, the changelog);
#  2. the .deb unpacked into a scratch root (dpkg -x): its manual pages
#     render cleanly, its pcbflip converts a small PCB file, and its rigcheck,
#     run as the user nobody (only when this script runs as root), finds no
#     board: exit level 1, "Error programmer not found", and on standard error
#     one line for the three ports with what to do about it;
#  3. a plain user's build (default generator, Release, tests on but
#     GoogleTest switched off) builds, installs the programs and the manual
#     pages into a scratch prefix, and says that it skipped the tests.
# Needs no input; the packages are left in build-package/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

version=$(sed -n 's/^project(dozid VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
jobs=$(nproc)
((jobs > 4)) && jobs=4

fail() {
  echo "package: $*" >&2
  exit 1
}

scratch=$(mktemp -d /tmp/dozid-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# What the packages hold, as paths below the installation prefix.
expected=$(printf '%s\n' bin/dozid bin/dozid-sim bin/pcbflip bin/rigcheck bin/rigcheck-sim \
  share/doc/dozid/LICENSE share/doc/dozid/README.md share/doc/dozid/copyright \
  share/doc/dozid/HACKING.md share/doc/dozid/bench/README.md \
  share/doc/dozid/changelog.gz share/doc/dozid/examples/60-dozid-safe.rules \
  lib/systemd/system/dozid-safe@.service \
  share/man/man1/dozid.1.gz share/man/man1/pcbflip.1.gz share/man/man1/rigcheck.1.gz \
  share/man/man1/dozid-sim.1.gz share/man/man1/rigcheck-sim.1.gz | sort)
same_files() { # What Got
  if [[ $2 != "$expected" ]]; then
    echo "package: $1 holds other files than expected:" >&2
    diff <(echo "$expected") <(echo "$2") >&2 || true
    exit 1
  fi
}

echo "== package: Release build without tests"
rm -rf build-package/_CPack_Packages build-package/*.deb build-package/*.tar.gz
# The distribution's hardening flags, all of them: fortified functions,
# stack protector, relro and bind-now, position-independent executables.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOZID_WERROR=ON -DBUILD_TESTING=OFF \
  -DDOZID_BENCH=OFF -DDOZID_FUZZ=OFF -DDOZID_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-package -j "$jobs" >/dev/null
for generator in DEB TGZ; do
  (cd build-package && cpack -G $generator) >"build-package/cpack-$generator.log" 2>&1 ||
    { cat "build-package/cpack-$generator.log" >&2; fail "cpack -G $generator failed"; }
done

deb=$(ls build-package/dozid_"$version"_*.deb)
tgz=$(ls build-package/dozid-"$version"-*.tar.gz)
echo "$deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Section Maintainer
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$deb: version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "$deb: no dependencies filled in"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer == *dozid* && $maintainer != *example.* ]] ||
  fail "$deb: the maintainer '$maintainer' does not name the project"
# Debian's rules, as lintian checks them: no error, no warning, and none of
# the hardening tags (some are only shown as information).
lintian --fail-on error,warning -I "$deb" | tee "$scratch/lintian.txt" ||
  fail "lintian found errors or warnings in $deb"
! grep -q 'hardening' "$scratch/lintian.txt" || fail "lintian: $deb is not hardened"
same_files "$deb" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)"
echo "$tgz"
same_files "$tgz" "$(tar -tzf "$tgz" | grep -v '/$' | cut -d/ -f2- | sort)"

echo "== package: the installed programs"
root=$scratch/root
dpkg -x "$deb" "$root"
# The user nobody must reach the programs, whatever the umask.
chmod 755 "$scratch" "$root"
# The pages are gzipped -9n (no name, no time stamp in the header); they
# render as they did before.
mkdir "$scratch/man"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  # The simulated programs' pages are links to their programs' pages.
  if [[ -L $page ]]; then
    [[ -f $page ]] || fail "$page links to nothing"
    continue
  fi
  gzip -t "$page" || fail "$page is no gzip file"
  # The header: flags 0 (no name), time stamp 0, XFL 2 (best compression).
  [[ $(od -An -tx1 -j3 -N6 "$page" | tr -d ' \n') == 000000000002 ]] ||
    fail "$page is not gzipped -9n: $(od -An -tx1 -N10 "$page")"
  gzip -dc "$page" >"$scratch/man/$(basename "$page" .gz)"
done
bash scripts/check-man.sh "$scratch"/man/*.1

work=$scratch/work
mkdir "$work"
printf 'PCB FILE 4\r\n(Pin 1 2 3)\nlast' >"$work/in.pcb"
printf 'PCB FILE 5\r\n(Pin 1 2 3)\r\nlast' >"$work/expected.pcb"
printf 'in.pcb\nout.pcb\n' | (cd "$work" && "$root/usr/bin/pcbflip") >/dev/null ||
  fail "the installed pcbflip failed"
cmp "$work/out.pcb" "$work/expected.pcb" || fail "the installed pcbflip wrote $(od -c "$work/out.pcb")"
echo "pcbflip: converted"

if ((EUID == 0)); then
  status=0
  (cd "$scratch" && timeout -k 2 60 setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$root/usr/bin/rigcheck" </dev/null >"$work/out" 2>"$work/err") || status=$?
  [[ $status -eq 1 ]] || { cat "$work/err" >&2; fail "rigcheck as nobody: exit level $status, not 1"; }
  [[ $(cat "$work/out") == $'Waiting for programmer response\nError programmer not found' ]] ||
    fail "rigcheck as nobody said: $(cat "$work/out")"
  # The three ports share the reason: said once, naming them, with the remedy.
  grep -q "^rigcheck: ports 0x378, 0x278 and 0x3EB: .*(as root)" "$work/err" ||
    { cat "$work/err" >&2; fail "rigcheck as nobody gave no remedy for the three ports"; }
  echo "rigcheck as nobody: level 1, Error programmer not found, one remedy for the three ports"
else
  echo "rigcheck as nobody: skipped (needs root to switch user)"
fi

echo "== package: a user's build without GoogleTest"
user=$scratch/user
cmake -S . -B "$user/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$user.log"
grep -q 'skipped tests' "$user.log" || { cat "$user.log"; fail "the configure did not say it skipped the tests"; }
cmake --build "$user/build" -j "$jobs" >/dev/null
cmake --install "$user/build" --prefix "$user/prefix" >/dev/null
same_files "cmake --install" "$(cd "$user/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)"
# Without GoogleTest the only tests are the manual page checks.
ctest --test-dir "$user/build" -j "$jobs" --output-on-failure | tail -n 3
echo "package: all checks passed"
