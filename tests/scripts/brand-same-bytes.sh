#!/usr/bin/env bash
# The stub part of an installer with its own icon and version record is
# the same, byte for byte, from the Linux builder and from the Windows one:
#   brand-same-bytes.sh LINUX_BUILDER WINE_RUN WINDOWS_BUILDER STUB ICON
# (the payloads may differ: each host reads the folder's times its own way).
set -euo pipefail
linux=$1 wine_run=$2 windows=$3 stub=$4 icon=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
printf 'MZ' >"$work/src/lvxrun.exe"
brand=(--icon "$icon" --file-version 7.8.9.10 --product-version 7.8
       --version-string "CompanyName=Example $(printf '\xe6\xa0\xaa\xe5\xbc\x8f\xe4\xbc\x9a\xe7\xa4\xbe')"
       --version-string "Comments=any key" --version-language 040904B0)
"$linux" -q --stub "$stub" --source "$work/src" --installer lvxrun.exe --output "$work/linux.exe" "${brand[@]}"
"$wine_run" "$windows" -q --stub "$stub" --source "$work/src" --installer lvxrun.exe --output "$work/windows.exe" \
  "${brand[@]}"
offset() { "$linux" --list "$1" | sed -n 's/^payload offset: //p'; }
a=$(offset "$work/linux.exe") b=$(offset "$work/windows.exe")
[[ $a == "$b" ]] || { echo "FAIL: the stub parts differ in length: $a (Linux), $b (Windows)"; exit 1; }
cmp <(head -c "$a" "$work/linux.exe") <(head -c "$b" "$work/windows.exe") ||
  { echo "FAIL: the stub parts differ"; exit 1; }
"$linux" --list "$work/linux.exe" | grep -qx "version strings (040904B0):" ||
  { echo "FAIL: the language did not reach the record"; exit 1; }
echo "ok: the Linux and the Windows builder give the same $a bytes of stub"
