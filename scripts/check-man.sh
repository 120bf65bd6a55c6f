#!/bin/sh
# Checks manual pages: groff with every warning on says nothing, and man
# renders each page to text without a complaint, with its name and the
# version in it.  Used by CTest (man/CMakeLists.txt).
#
#   sh scripts/check-man.sh PAGE...
set -u
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf '%s: groff -man -ww -z:\n%s\n' "$page" "$warnings" >&2
    status=1
  fi
  err=$(mktemp)
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$err")
  code=$?
  if [ $code -ne 0 ] || [ -s "$err" ]; then
    printf '%s: man -l (status %s):\n' "$page" "$code" >&2
    cat "$err" >&2
    status=1
  fi
  rm -f "$err"
  title=$(basename "$page" .1 | tr '[:lower:]' '[:upper:]')
  case $text in
  "$title(1)"*) ;;
  *)
    echo "$page: man -l does not show the title $title(1)" >&2
    status=1
    ;;
  esac
  case $text in
  *@*VERSION@*)
    echo "$page: the version was not put in" >&2
    status=1
    ;;
  esac
done
exit $status
