#!/usr/bin/env bash
# A settings store on a read-only file system, as after a remount or on a read-only image: what is
# saved is still read (zelto-reg get, the capture tool's saved port and file), a write fails with a
# clear message, and the capture tool says that changes will not be saved. The read-only mount lives
# in a private mount namespace; the test is skipped (77) where the machine gives none.
# Usage: store_read_only.sh PATH-TO-zelto-reg PATH-TO-Kavix-Captura
set -uo pipefail
reg=$1
captura=$2
work=$(mktemp -d /tmp/zelto-ro-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
export ZELTO_HOME=$work/home
key='HKLM\SOFTWARE\Zelto\Kavix\Captura'

if [[ ${3:-} != --inside ]]; then
  "$captura" --once || exit 1
  "$reg" set "$key" PORTA_SERIAL "$work/no-port" || exit 1
  "$reg" set "$key" ARQUIVO_OUTPUT "$work/x.csv" || exit 1
  options=(--mount)
  [[ $(id -u) == 0 ]] || options+=(--map-root-user)
  if ! unshare "${options[@]}" true 2>/dev/null; then
    echo "no mount namespace here" >&2
    exit 77
  fi
  # The inner run shares this folder; the trap stays with this outer one.
  trap - EXIT
  unshare "${options[@]}" "$0" "$reg" "$captura" --inside "$work"
  status=$?
  rm -rf "$work"
  exit $status
fi

work=$4
export ZELTO_HOME=$work/home
mount --bind "$ZELTO_HOME" "$ZELTO_HOME" && mount -o remount,bind,ro "$ZELTO_HOME" || exit 77
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

got=$("$reg" get "$key" PORTA_SERIAL 2>"$work/err") || fail "get failed: $(cat "$work/err")"
[[ $got == "$work/no-port" ]] || fail "get gave '$got'"

"$reg" set "$key" PORTA_SERIAL other >/dev/null 2>"$work/err"
code=$?
[[ $code == 3 ]] || fail "set exited $code"
grep -qF "registry.db can only be read (read-only file system or no write permission); nothing was changed" "$work/err" ||
  fail "set said: $(cat "$work/err")"

"$captura" --headless --quiet >/dev/null 2>"$work/err"
code=$?
[[ $code == 3 ]] || fail "capture exited $code: $(cat "$work/err")"
grep -qF "Falha ao abrir porta serial '$work/no-port'" "$work/err" ||
  fail "the saved port was not used: $(cat "$work/err")"
grep -qF "registry.db' só pode ser lido (sistema de arquivos somente leitura" "$work/err" ||
  fail "no word of the read-only store: $(cat "$work/err")"
exit $((failures > 0))
