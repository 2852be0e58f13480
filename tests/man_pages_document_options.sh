#!/usr/bin/env bash
# Each manual page stays true to its program: every long option the program's --help prints (for
# Kavix-Captura also those of --headless --help and --analyze --help) is written in its page, and
# every command zelto-reg's --help lists has an entry of its own; man formats every page in MAN_DIR
# without a warning. Usage: man_pages_document_options.sh MAN_DIR PROGRAM... (the page of PROGRAM is
# MAN_DIR/<name>.1)
set -uo pipefail
man_dir=$1
shift
status=0
fail() {
  echo "$*" >&2
  status=1
}

# The page's text as written, without font changes and with \- read as a hyphen.
page_text() { sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\%//g' "$1"; }

help_of() {
  local program=$1 name=$2
  timeout 20 "$program" --help || return 1
  if [[ $name == Kavix-Captura ]]; then
    timeout 20 "$program" --headless --help && timeout 20 "$program" --analyze --help
  fi
}

for page in "$man_dir"/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man warns about $page: $warnings"
done

for program in "$@"; do
  name=$(basename "$program")
  page=$man_dir/$name.1
  if [[ ! -f $page ]]; then
    fail "$name: no manual page $page"
    continue
  fi
  if ! help=$(help_of "$program" "$name" 2>&1); then
    fail "$name: --help failed: $help"
    continue
  fi
  text=$(page_text "$page")
  options=$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
  [[ -n $options ]] || fail "$name: --help printed no long option"
  for option in $options; do
    grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" <<<"$text" || fail "$name: $page does not document $option"
  done
  if [[ $name == zelto-reg ]]; then
    # Its commands: the indented first words of the usage.
    while read -r command; do
      grep -qE "^\.B[IR]? \"?${command}[ \"]" <<<"$text" || fail "$name: $page has no entry for the command $command"
    done < <(sed -nE 's/^  ([a-z]+) .*/\1/p' <<<"$help")
  fi
done
exit $status
