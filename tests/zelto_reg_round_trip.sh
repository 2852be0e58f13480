#!/usr/bin/env bash
# zelto-reg as an operator uses it: values of every kind written, read back, exported, imported into
# a fresh store and exported again byte for byte; the exit codes; a file that is no store.
# Usage: zelto_reg_round_trip.sh PATH-TO-zelto-reg
set -uo pipefail
reg=$1
work=$(mktemp -d /tmp/zelto-reg-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect CODE COMMAND...: runs COMMAND and checks its exit code.
expect() {
  local want=$1
  shift
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [[ $got == "$want" ]] || fail "exit $got, wanted $want: $* ($(cat "$work/err"))"
}

# same WANT COMMAND...: runs COMMAND (which must succeed) and compares its output.
same() {
  local want=$1
  shift
  local got
  got=$("$@" 2>"$work/err") || fail "failed: $* ($(cat "$work/err"))"
  [[ $got == "$want" ]] || fail "$*: got [$got], wanted [$want]"
}

export ZELTO_HOME=$work/first
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix\Log' LOG_Enabled 1 --type dword
expect 0 "$reg" set 'HKLM\SOFTWARE\Zelto\Kavix' RTC_TimeZone_Hour -3 --type=dword
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix\Log' LOG_Level 0xF000010F --type dword
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix' AppPath $'/a b/"q"\\z\tç\n2'
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix' '' 'the default value'
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix\Captura' Raw 00ff7f0a --type binary
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix\Captura' Empty '' --type binary
expect 0 "$reg" set 'HKCU\Software\Other' 'odd "name"' x
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix\Empty key\Below' v 1

same 1 "$reg" get 'software\ZELTO\kavix\log' log_enabled
# Without --type a value keeps its type; a new one is a text.
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix\Log' LOG_Enabled 0
"$reg" list 'SOFTWARE\Zelto\Kavix\Log' >"$work/list.txt"
grep -qx 'LOG_Enabled.REG_DWORD.0' "$work/list.txt" || fail "LOG_Enabled lost its type: $(cat "$work/list.txt")"
expect 2 "$reg" set 'SOFTWARE\Zelto\Kavix\Log' LOG_Enabled off
expect 0 "$reg" set 'SOFTWARE\Zelto\Kavix\Log' New 0
"$reg" list 'SOFTWARE\Zelto\Kavix\Log' | grep -qx 'New.REG_SZ.0' || fail "a new value without --type is not a text"
same -3 "$reg" get 'SOFTWARE\Zelto\Kavix' RTC_TimeZone_Hour
same -268435185 "$reg" get 'SOFTWARE\Zelto\Kavix\Log' LOG_Level
same 00ff7f0a "$reg" get 'SOFTWARE\Zelto\Kavix\Captura' Raw
same "$(printf 'Raw\tREG_BINARY\t00ff7f0a\nEmpty\tREG_BINARY\t')" "$reg" list 'SOFTWARE\Zelto\Kavix\Captura'
"$reg" list 'SOFTWARE\Zelto\Kavix' >"$work/list.txt"
grep -qx 'Empty key\\' "$work/list.txt" && grep -qx '@.REG_SZ.the default value' "$work/list.txt" ||
  fail "list: $(cat "$work/list.txt")"

"$reg" export >"$work/first.txt" || fail "export"
export ZELTO_HOME=$work/second
expect 0 "$reg" import "$work/first.txt"
"$reg" export >"$work/second.txt" || fail "export after import"
cmp -s "$work/first.txt" "$work/second.txt" || fail "export differs after a round trip: $(diff "$work/first.txt" "$work/second.txt")"
"$reg" export 'SOFTWARE\Zelto\Kavix\Captura' >"$work/part.txt" || fail "export of one key"
grep -qx '"Raw"=hex:00,ff,7f,0a' "$work/part.txt" || fail "binary line: $(cat "$work/part.txt")"
grep -qx '"Empty"=hex:' "$work/part.txt" || fail "empty binary line"
grep -q 'Log' "$work/part.txt" && fail "export of one key went outside it"
# An import merges into what is there; the same file twice changes nothing.
expect 0 "$reg" import - <"$work/first.txt"
"$reg" export >"$work/third.txt"
cmp -s "$work/first.txt" "$work/third.txt" || fail "importing twice changed the store"

expect 0 "$reg" delete 'SOFTWARE\Zelto\Kavix\Captura' Raw
expect 1 "$reg" get 'SOFTWARE\Zelto\Kavix\Captura' Raw
expect 1 "$reg" delete 'SOFTWARE\Zelto\Kavix\Captura' Raw
expect 0 "$reg" delete 'SOFTWARE\Zelto\Kavix'
expect 1 "$reg" list 'SOFTWARE\Zelto\Kavix\Log'
expect 1 "$reg" delete 'SOFTWARE\Zelto\Kavix'
expect 1 "$reg" export 'SOFTWARE\Nothing'
expect 0 "$reg" list

expect 2 "$reg"
expect 2 "$reg" frobnicate
expect 2 "$reg" get onlykey
expect 2 "$reg" set K N 12x --type dword
expect 2 "$reg" set K N 4294967296 --type dword
expect 2 "$reg" set K N abc --type binary
expect 2 "$reg" set K N v --type qword
expect 2 "$reg" list K --type dword
expect 2 "$reg" delete HKCU
expect 2 "$reg" import "$work/missing.txt"
printf 'not an export\n' >"$work/bad.txt"
expect 2 "$reg" import "$work/bad.txt"
printf 'Zelto Registry Export 1\n[A]\n"v"=dword:1\n"w"=nonsense\n' >"$work/bad.txt"
expect 2 "$reg" import "$work/bad.txt"
expect 1 "$reg" list A  # nothing of a refused file was written
expect 0 "$reg" --help

# A file that is not a store is reported and left as it is.
export ZELTO_HOME=$work/third
mkdir -p "$ZELTO_HOME"
printf 'precious' >"$ZELTO_HOME/registry.db"
expect 3 "$reg" set A v 1
expect 3 "$reg" get A v
expect 3 "$reg" import "$work/first.txt"
[[ $(cat "$ZELTO_HOME/registry.db") == precious ]] || fail "the file was changed"
[[ $(wc -l <"$work/err") == 1 ]] || fail "not one line on standard error: $(cat "$work/err")"

((failures == 0)) || exit 1
echo "zelto-reg round trips: ok"
