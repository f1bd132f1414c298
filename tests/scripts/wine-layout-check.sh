#!/usr/bin/env bash
# The address space of the Wine processes that the tests start: a program
# run by wine-run, and a program that it starts in turn, run with the
# address-space randomization off, their heap beside Wine's loader and
# clear of the shared user data at 0x7ffe0000. With the randomization on,
# the heap of a 64-bit process lands anywhere in the 1 GiB above the loader,
# about one start in 5,000 covers that address, and the process ends before
# it runs: its parent's CreateProcess fails with ERROR_INTERNAL_ERROR and a
# test hears nothing from the launcher, watcher or installer it started.
#
#   wine-layout-check.sh WINE_RUN CMD
#
# CMD is the command interpreter to run (C:\windows\system32\cmd.exe, or
# the 32-bit one in syswow64 for the product's kind of process). It reads
# its commands from a pipe that this script holds: one starts a second
# interpreter, and both are looked at from the Linux side while they wait
# for their next command.
set -uo pipefail
wine_run=$1
cmd=$2

ADDR_NO_RANDOMIZE=0x0040000
SHARED_USER_DATA=0x7ffe0000

dir=$(mktemp -d)
mark="qm-layout-$$-$RANDOM"
trap 'exec 3>&- 2>/dev/null; rm -rf "$dir"' EXIT
mkfifo "$dir/in"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The interpreters of this run: Wine processes (Wine's loader, or the
# emulator running it) with the mark in their Linux environment, which Wine
# hands on to the processes it starts.
marked() {
  local p
  for p in /proc/[0-9]*; do
    grep -qzx "QM_LAYOUT_MARK=$mark" "$p/environ" 2>/dev/null || continue
    case $(readlink "$p/exe" 2>/dev/null) in
      /usr/lib/wine/wine | /usr/lib/wine/wine64 | *qemu*) ;;
      *) continue ;;
    esac
    case $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null) in
      *[Cc][Mm][Dd].[Ee][Xx][Ee]*) echo "${p#/proc/}" ;;
    esac
  done
}

QM_LAYOUT_MARK=$mark "$wine_run" "$cmd" <"$dir/in" >"$dir/out" 2>&1 &
run=$!
exec 3>"$dir/in"
printf '%s\r\n' "$cmd" >&3

# Both interpreters, once they run (a start takes well under a second; the
# run's own time limit ends a wait that never succeeds).
pids=()
while kill -0 "$run" 2>/dev/null; do
  mapfile -t pids < <(marked)
  ((${#pids[@]} >= 2)) && break
  sleep 0.1
done
((${#pids[@]} >= 2)) || fail "the interpreter and the one it started did not both run (seen: ${#pids[@]})"

for pid in "${pids[@]}"; do
  what="process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" | cut -c1-60))"
  personality=0x$(cat "/proc/$pid/personality")
  if ((personality & ADDR_NO_RANDOMIZE)); then
    echo "ok: $what runs with the randomization off (personality $personality)"
  else
    fail "$what runs with the randomization on (personality $personality)"
  fi
  # The heap of a process that Wine's own loader runs (not the emulator
  # that runs 32-bit programs on some machines).
  case $(readlink "/proc/$pid/exe") in
    /usr/lib/wine/wine | /usr/lib/wine/wine64)
      heap=$(sed -n 's/^\([0-9a-f]*\)-\([0-9a-f]*\) .*\[heap\]$/\1 \2/p' "/proc/$pid/maps")
      if [[ -z $heap ]]; then
        echo "ok: $what has no heap yet"
      else
        read -r start end <<<"$heap"
        if ((0x$end <= SHARED_USER_DATA)); then
          echo "ok: $what has its heap at 0x$start-0x$end, below the shared user data"
        else
          fail "$what has its heap at 0x$start-0x$end, not beside the loader: where it can cover the shared user data ($SHARED_USER_DATA)"
        fi
      fi
      ;;
  esac
done

printf 'exit\r\nexit\r\n' >&3
exec 3>&-
wait "$run"
((failures == 0)) || { echo "--- the run's output"; cat "$dir/out"; }
((failures == 0)) && echo "wine layout: passed"
exit $((failures > 0))
