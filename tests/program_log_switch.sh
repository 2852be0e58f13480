#!/usr/bin/env bash
# A program's first run writes every setting's default; switched on with zelto-reg, the log appears
# where the settings say. Usage: program_log_switch.sh PROGRAM ZELTO-REG GROUP
set -uo pipefail
program=$1
reg=$2
group=$3
name=$(basename "$program")
export ZELTO_HOME
ZELTO_HOME=$(mktemp -d /tmp/zelto-program-XXXXXX)
trap 'rm -rf "$ZELTO_HOME"' EXIT
log=$ZELTO_HOME/Kavix/Log/LNX-X64_$name.log
status=0

fail() {
  echo "FAIL: $*" >&2
  status=1
}

"$program" --once || fail "first run"
[[ $("$reg" get 'SOFTWARE\Zelto\Kavix\Log' LOG_Enabled) == 0 ]] || fail "LOG_Enabled default"
[[ $("$reg" get 'SOFTWARE\Zelto\Kavix' AppPath) == "$ZELTO_HOME/Kavix" ]] || fail "AppPath default"
"$reg" list "SOFTWARE\\Zelto\\Kavix\\$group" | grep -q . || fail "no settings in the group $group"
[[ -e $log ]] && fail "a log without LOG_Enabled"

"$reg" set 'SOFTWARE\Zelto\Kavix\Log' LOG_Enabled 1 --type dword || fail "switching the log on"
"$program" --once || fail "second run"
grep -q 'START THE APPLICATION ####' "$log" || fail "no start banner in $log"
grep -q "ZTRP.myAPP_ModuleName.......:\[$name\]" "$log" || fail "no identity lines in $log"
grep -q 'STOPPING THE APPLICATION ####' "$log" || fail "no stop banner in $log"
# Every line's time is in the configured zone (the default, UTC-3), the first ones too: a run of a
# second or two spans no more than a minute.
python3 - "$log" <<'PY' || fail "log times not all in the configured zone"
import datetime, re, sys
stamps = [datetime.datetime.strptime(m, "%Y%m%d_%H%M%S")
          for m in re.findall(r"^\[(\d{8}_\d{6})\.", open(sys.argv[1], encoding="latin-1").read(), re.M)]
now = datetime.datetime.utcnow() - datetime.timedelta(hours=3)
sys.exit(0 if stamps and all(abs((s - now).total_seconds()) < 600 for s in stamps) else 1)
PY
exit $status
