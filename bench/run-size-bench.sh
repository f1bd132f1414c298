#!/usr/bin/env bash
# Installer size against the best general archivers, on the two reference
# folders of bench/make-corpora.sh. For each folder, one row per method:
#   qm-build --compression zlib --level 9
#   qm-build (lzma) at the default level (6), and at --level 9
#   xz -9e, xz -9e -T0 and zstd -19 --long=27 of a tar of the same folder
# with its size in bytes and in MB (10^6 bytes), its size as a share of
# xz -9e's, and its wall-clock time, also as a share of xz -9e -T0's (the
# builder's target: no slower than that; and lzma at the default level no
# larger than xz -9e). qm-build uses every core (its default); the tar is
# reproducible (names sorted, numeric owner 0, a fixed mtime) and made
# before the archivers are timed, which read it from the disk.
#   bench/run-size-bench.sh [--only windows-code|mix] [--keep]
# Builds the host preset's qm-build and its stub if they are missing. The
# folders are made once, in build/bench-corpora, and kept between runs; the
# installers and archives go to build/bench-size and are removed at the end
# unless --keep is given. xz and zstd come from Debian's xz-utils and zstd
# (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
corpora=(windows-code mix)
keep=0
while (($#)); do
  case $1 in
    --only)
      [[ ${2:-} == windows-code || ${2:-} == mix ]] || { echo "run-size-bench: --only takes windows-code or mix" >&2; exit 2; }
      corpora=("$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: bench/run-size-bench.sh [--only windows-code|mix] [--keep]" >&2; exit 2 ;;
  esac
done
for tool in xz zstd tar; do
  command -v "$tool" >/dev/null || { echo "run-size-bench: no $tool (run scripts/setup.sh)" >&2; exit 1; }
done

builder=$PWD/build/host/tools/qm-build
stub=$PWD/build/host/stub/launcher/quillimark-stub.exe
if [[ ! -x $builder || ! -f $stub ]]; then
  cmake --preset host >/dev/null
  cmake --build --preset host --target qm-build host_stub
fi
[[ -x $builder ]] || builder=$(find "$PWD/build/host" -name qm-build -type f -perm -u+x | head -n 1)
[[ -x $builder && -f $stub ]] || { echo "run-size-bench: no qm-build or stub in build/host" >&2; exit 1; }

corpus_dir=$PWD/build/bench-corpora
bash bench/make-corpora.sh "$corpus_dir"
work=$PWD/build/bench-size
rm -rf "$work"
mkdir -p "$work"
((keep)) || trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# One measured command: its output file's size, then its wall-clock seconds.
measure() { # OUTPUT-FILE COMMAND...
  local file=$1 t0 t1; shift
  t0=$(now)
  "$@" || return 1
  t1=$(now)
  printf '%s %s\n' "$(stat -c %s "$file")" "$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", b - a}')"
}

# One row, printed as soon as it is measured (xz -9e's rows come first:
# the ratios need them).
row() { # NAME OUTPUT COMMAND...
  local name=$1 measured size secs; shift
  measured=$(measure "$@") || { echo "run-size-bench: $name failed" >&2; exit 1; }
  read -r size secs <<<"$measured"
  [[ -n $xz_size ]] || xz_size=$size
  [[ -n $xzt0_time || $name != *-T0* ]] || xzt0_time=$secs
  awk -v n="$name" -v s="$size" -v t="$secs" -v x="$xz_size" -v t0="${xzt0_time:-0}" \
    'BEGIN {printf "%-40s %13d %8.1f %9.3f %9.1f %11s\n", n, s, s / 1e6, s / x, t, (t0 > 0 ? sprintf("%.2f", t / t0) : "-")}'
}
# qm-build and the archivers, on the corpus at hand ($src, $out).
qm() { "$builder" --stub "$stub" --source "$src" --installer setup.exe "$@" >/dev/null; }
from_tar() { local o=$1; shift; "$@" <"$out/corpus.tar" >"$o"; }
verify() { # the size of a payload that does not read back means nothing
  "$builder" --verify "$1" >/dev/null || { echo "run-size-bench: $1 does not verify" >&2; exit 1; }
}

echo "size benchmark: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'); qm-build threads: all (default)"
for c in "${corpora[@]}"; do
  src=$corpus_dir/$c
  out=$work/$c
  mkdir -p "$out"
  files=$(find "$src" -type f ! -name .done | wc -l)
  bytes=$(find "$src" -type f ! -name .done -printf '%s\n' | awk '{s += $1} END {print s}')
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --exclude=./.done \
    -cf "$out/corpus.tar" -C "$src" .

  echo
  echo "=== $c: $files files, $bytes bytes ($(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB); tar $(stat -c %s "$out/corpus.tar") bytes"
  printf '%-40s %13s %8s %9s %9s %11s\n' method bytes MB "/ xz -9e" "time s" "/ xz -T0 t"
  xz_size='' xzt0_time=''
  row "xz -9e (tar)" "$out/corpus.tar.xz" from_tar "$out/corpus.tar.xz" xz -9e -c
  row "xz -9e -T0 (tar)" "$out/corpus.T0.tar.xz" from_tar "$out/corpus.T0.tar.xz" xz -9e -T0 -c
  row "qm-build --compression zlib --level 9" "$out/zlib9.exe" qm --compression zlib --level 9 --output "$out/zlib9.exe"
  verify "$out/zlib9.exe"
  row "qm-build (lzma, default level 6)" "$out/lzma6.exe" qm --output "$out/lzma6.exe"
  verify "$out/lzma6.exe"
  row "qm-build --level 9 (lzma)" "$out/lzma9.exe" qm --level 9 --output "$out/lzma9.exe"
  verify "$out/lzma9.exe"
  row "zstd -19 --long=27 (tar)" "$out/corpus.tar.zst" from_tar "$out/corpus.tar.zst" zstd -q -19 --long=27 -c
done
