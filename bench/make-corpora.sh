#!/usr/bin/env bash
# Makes the two reference folders of the size benchmark from what Debian's
# packages install (scripts/setup.sh installs them all):
#   windows-code: the first 200 DLLs by name from wine64's x86_64-windows
#                 folder, and Python 3.11's standard library (.py files and
#                 the rest of /usr/lib/python3.11, caches left out);
#   mix:          the largest shared libraries under /usr/lib, largest
#                 first, up to 150 MB, then the fonts and icons of
#                 /usr/share/fonts and /usr/share/icons.
# Each gets a small setup.exe at its top, so that qm-build can pack it.
#   bench/make-corpora.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-corpora.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[[ -d $wine_dlls ]] || { echo "make-corpora: no $wine_dlls (wine64 is needed)" >&2; exit 1; }
[[ -d /usr/lib/python3.11 ]] || { echo "make-corpora: no /usr/lib/python3.11" >&2; exit 1; }

a=$out/windows-code
if [[ ! -f $a/.done ]]; then
  rm -rf "$a"; mkdir -p "$a/dlls" "$a/python3.11"
  find "$wine_dlls" -maxdepth 1 -type f -name '*.dll' -printf '%f\n' | LC_ALL=C sort | head -n 200 |
    while read -r f; do cp "$wine_dlls/$f" "$a/dlls/"; done
  (cd /usr/lib/python3.11 && find . -type f ! -path '*/__pycache__/*' ! -path './dist-packages/*' -print0 |
    xargs -0 -r cp --parents -p -t "$a/python3.11")
  printf 'MZ setup stand-in\r\n' > "$a/setup.exe"
  touch "$a/.done"
fi

b=$out/mix
if [[ ! -f $b/.done ]]; then
  rm -rf "$b"; mkdir -p "$b/lib" "$b/fonts" "$b/icons"
  total=0; limit=$((150 * 1000 * 1000))
  while read -r size path; do
    (( total + size > limit )) && continue
    total=$((total + size))
    cp "$path" "$b/lib/$(echo "${path#/usr/lib/}" | tr '/' '_')"
  done < <(find /usr/lib -type f -name '*.so*' ! -name '*.debug' -printf '%s %p\n' 2>/dev/null | LC_ALL=C sort -k1,1nr -k2 | head -n 400)
  [[ -d /usr/share/fonts ]] && cp -r /usr/share/fonts/. "$b/fonts/"
  [[ -d /usr/share/icons ]] && cp -r /usr/share/icons/. "$b/icons/"
  find "$b" -type l -delete
  printf 'MZ setup stand-in\r\n' > "$b/setup.exe"
  touch "$b/.done"
fi
for d in "$a" "$b"; do
  echo "$(basename "$d"): $(find "$d" -type f ! -name .done | wc -l) files, $(du -sb --exclude=.done "$d" | cut -f1) bytes"
done
