#!/bin/sh
# The expected result of converting a PCB design file, from standard tools
# alone: pcbflip_oracle.sh INPUT EXPECTED writes the expected output file to
# EXPECTED and ends with status 0, or with status 3 when the input is to be
# refused as no PCB file (EXPECTED is then empty).
set -eu
in=$1
out=$2
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$out"

# Reading as a DOS text file: every CR dropped, the data ends at a Ctrl-Z.
tr -d '\r' <"$in" >"$work/nocr"
cut=$(grep -a -b -o -m 1 "$(printf '\032')" "$work/nocr" | head -n 1)
if [ -n "$cut" ]; then
    head -c "${cut%%:*}" "$work/nocr" >"$work/text"
else
    cp "$work/nocr" "$work/text"
fi

# The header is the first piece: at most 254 characters, up to and
# including the first line end.
head -c 254 "$work/text" | head -n 1 >"$work/piece"
head -c 10 "$work/piece" >"$work/header"
if printf 'PCB FILE 4' | cmp -s - "$work/header"; then
    new='PCB FILE 5'
elif printf 'PCB FILE 5' | cmp -s - "$work/header"; then
    new='PCB FILE 4'
else
    exit 3
fi

# The rest, line ends turned into CR LF. sed gives an unterminated last line
# a CR as well: that CR is taken off again.
tail -c +"$(($(wc -c <"$work/piece") + 1))" "$work/text" >"$work/rest"
sed 's/$/\r/' "$work/rest" >"$work/dos"
if [ -s "$work/rest" ] && [ "$(tail -c 1 "$work/rest" | od -An -tx1 | tr -d ' \n')" != 0a ]; then
    head -c -1 "$work/dos" >"$work/cut"
    mv "$work/cut" "$work/dos"
fi
{
    printf '%s\r\n' "$new"
    cat "$work/dos"
} >"$out"
