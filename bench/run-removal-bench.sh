#!/usr/bin/env bash
# The launcher's clean-up against the plainest recursive delete, under Wine,
# for the 64-bit twin (wine64) and the 32-bit product (as the machine runs
# 32-bit programs): trees of 4,000 files in 40 folders and of 100,000
# entries, made anew for every removal in C:\qmbench-removal of each build
# tree's Wine prefix.
#   bench/run-removal-bench.sh [--runs N] [--large-runs N] [--only win64|win32]
set -euo pipefail
cd "$(dirname "$0")/.."
presets=(win64 win32)
args=()
while (($#)); do
  case $1 in
    --only) presets=("$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
bash scripts/setup.sh
# Making 100,000 files under emulation takes minutes.
export QM_TIMEOUT=${QM_TIMEOUT:-3600}
for p in "${presets[@]}"; do
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" --target bench_removal
done
status=0
for p in "${presets[@]}"; do
  if [[ $p == win32 ]]; then
    echo "=== $p: the 32-bit product; 32-bit programs run here $(scripts/wine-run --can-run-32bit)"
  else
    echo "=== $p: the 64-bit twin under wine64"
  fi
  QM_BUILD_DIR=$PWD/build/$p scripts/wine-run "$PWD/build/$p/bench/bench_removal.exe" "${args[@]}" || status=1
  QM_BUILD_DIR=$PWD/build/$p scripts/wine-run --stop
done
exit $status
