#!/usr/bin/env bash
# A program started without --once runs until SIGINT, SIGTERM or SIGHUP, then shuts down and exits 0.
# Usage: program_stops_on_signal.sh PROGRAM SIGNAL
set -euo pipefail
program=$1
signal=$2
export ZELTO_HOME=$(mktemp -d)
trap 'rm -rf "$ZELTO_HOME"' EXIT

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
for _ in $(seq 1 1000); do
  blocked && break
  sleep 0.01
done
kill -s "$signal" "$pid"
status=0
wait "$pid" || status=$?
if [[ $status -ne 0 ]]; then
  echo "$program exited with $status after SIG$signal" >&2
  exit 1
fi
