#!/usr/bin/env bash
# Whether a Linux program runs with the C library that the README promises:
#
#   glibc-check.sh PROGRAM [README]
#
# reads the promise ("the GNU C library X.Y or later", the first such phrase
# in README, by default the project's) and the highest GLIBC_ symbol version
# PROGRAM asks for (none when it is linked statically). Prints one line and
# ends with status 0 when the promise holds, 1 when PROGRAM needs a newer C
# library than promised (or no promise is written).
set -uo pipefail
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: glibc-check.sh PROGRAM [README]" >&2; exit 2; }
program=$1
readme=${2:-$(dirname "$0")/../README.md}
# (The phrase may break across lines.)
promise=$(tr -s ' \n' '  ' <"$readme" | grep -oE 'GNU C library [0-9]+\.[0-9]+ or later' | head -n 1 |
  grep -oE '[0-9]+\.[0-9]+ ' | tr -d ' ')
[[ -n $promise ]] || { echo "glibc-check: $readme promises no version of the GNU C library"; exit 1; }
[[ -f $program ]] || { echo "glibc-check: no program $program"; exit 1; }
# objdump -T lists the dynamic symbols with their versions; a static
# program has none (and objdump says it is no dynamic object).
highest=$(objdump -T "$program" 2>/dev/null | grep -oE '\(?GLIBC_[0-9]+(\.[0-9]+)+' | grep -oE '[0-9]+(\.[0-9]+)+' |
  sort -V | tail -n 1)
if [[ -z $highest ]]; then
  echo "glibc-check: $program needs no GLIBC_ symbol version (statically linked); the README promises $promise"
  exit 0
fi
if [[ $(printf '%s\n%s\n' "$highest" "$promise" | sort -V | tail -n 1) != "$promise" ]]; then
  echo "glibc-check: $program needs the GNU C library $highest, newer than the $promise the README promises"
  exit 1
fi
echo "glibc-check: $program needs the GNU C library $highest; the README promises $promise"
