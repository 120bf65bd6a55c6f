#!/usr/bin/env bash
# The README's first command on a machine that has never run the project:
# scripts/try.sh from a clean clone of this repository (with the working
# tree's changes to tracked files, so that what is checked is what is
# here), in a scratch HOME with no XDG_STATE_HOME and none of the user's
# variables (no BOARDSIM*, nothing remembered), standard input from
# /dev/null. It must end with status 0 and its round trip; and what
# dozid-sim remembered lies in the scratch home's dozid-sim/ folder, none of
# it where the real dozid looks. Run by scripts/test.sh, which counts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dozid-check-try.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

git clone --quiet --no-checkout . "$scratch/clone"
git -C "$scratch/clone" checkout --quiet --detach "$(git rev-parse HEAD)"
if ! git diff --quiet HEAD; then
  git diff --binary HEAD | git -C "$scratch/clone" apply
fi
mkdir "$scratch/home"

status=0
env -i PATH="$PATH" HOME="$scratch/home" LANG=C.UTF-8 \
  bash "$scratch/clone/scripts/try.sh" </dev/null >"$scratch/try.log" 2>&1 || status=$?

fail() {
  tail -n 30 "$scratch/try.log"
  echo "check-try: $*"
  exit 1
}
((status == 0)) || fail "scripts/try.sh ended with status $status on a fresh machine"
grep -q '^the part read back is the image programmed' "$scratch/try.log" ||
  fail "scripts/try.sh did not make its round trip"
state=$scratch/home/.local/state
[[ $(cat "$state/dozid-sim/switch-378" 2>/dev/null) == up ]] ||
  fail "dozid-sim did not remember the switch up in $state/dozid-sim/switch-378"
[[ ! -e $state/dozid ]] || fail "dozid-sim wrote where the real dozid looks: $state/dozid"
echo "check-try: scripts/try.sh from a clean clone in a fresh home: status 0, round trip made"
