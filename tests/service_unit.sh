#!/usr/bin/env bash
# The service unit as an install makes it: ExecStart names the program under the install's prefix,
# systemd's own check finds nothing wrong (the manual page it names among them, from the install),
# and its exposure stays at 1.5 or better.
# Usage: service_unit.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
unit=$prefix/lib/systemd/system/kavix-serverfabrica.service
if ! grep -qx "ExecStart=$prefix/bin/Kavix-ServerFabrica --headless --quiet" "$unit"; then
  echo "ExecStart is not under $prefix:" >&2
  grep '^ExecStart=' "$unit" >&2
  exit 1
fi
MANPATH=$prefix/share/man systemd-analyze verify "$unit"
if ! systemd-analyze security --offline=true --threshold=15 "$unit" >"$prefix/security.txt"; then
  cat "$prefix/security.txt" >&2
  exit 1
fi
tail -n 1 "$prefix/security.txt"
