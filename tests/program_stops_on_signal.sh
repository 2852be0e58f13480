#!/usr/bin/env bash
# A program started without --once runs until SIGINT, SIGTERM or SIGHUP, then shuts down and exits 0.
# Usage: program_stops_on_signal.sh PROGRAM SIGNAL
# Every wait is bounded; a program still running when the script ends is killed.
set -euo pipefail
program=$1
signal=$2
export ZELTO_HOME=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$ZELTO_HOME"
}
trap cleanup EXIT

"$program" &
pid=$!
# Wait (bounded) until the program has blocked the three signals (it then takes them in its signal
# wait or its window loop); a signal sent earlier could arrive before that and kill it.
blocked() {
  local mask
  # Not before the program itself runs: the shell's child may block signals for a moment before exec.
  [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$(readlink -f "$program")" ]] || return 1
  # A thread waiting in sigwait shows the signals it waits for as unblocked: being in that wait counts.
  [[ $(cat "/proc/$pid/wchan" 2>/dev/null) == do_sigtimedwait* ]] && return 0
  mask=$(awk '/^SigBlk:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  [[ -n $mask ]] && (( (16#$mask & 0x4003) == 0x4003 ))
}
ready=0
for _ in $(seq 1 3000); do
  blocked && { ready=1; break; }
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
if ((!ready)); then
  echo "$program never blocked SIGINT, SIGTERM and SIGHUP" >&2
  exit 1
fi
kill -s "$signal" "$pid"
# The program's shutdown waits at most 2 s for its usage report: 30 s is plenty on a loaded machine.
for _ in $(seq 1 3000); do
  kill -0 "$pid" 2>/dev/null || break
  [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) == Z ]] && break
  sleep 0.01
done
if kill -0 "$pid" 2>/dev/null && [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) != Z ]]; then
  echo "$program still running 30 s after SIG$signal" >&2
  exit 1
fi
status=0
wait "$pid" || status=$?
pid=
if [[ $status -ne 0 ]]; then
  echo "$program exited with $status after SIG$signal" >&2
  exit 1
fi
