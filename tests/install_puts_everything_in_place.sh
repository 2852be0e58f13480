#!/usr/bin/env bash
# cmake --install of a build tree puts the programs, the tools, the menu entries, the icons, the
# service and the manual pages in place, and the installed tools run. Usage: install_puts_everything_in_place.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for file in bin/Kavix-Captura bin/Kavix-ServerFabrica bin/zelto-facts bin/zelto-reg bin/kavix-sensor-sim \
  bin/kavix-device-sim bin/zelto-webinfo-receiver share/applications/kavix-captura.desktop \
  share/applications/kavix-serverfabrica.desktop share/icons/hicolor/scalable/apps/kavix-captura.svg \
  share/icons/hicolor/scalable/apps/kavix-serverfabrica.svg lib/systemd/system/kavix-serverfabrica.service \
  share/man/man1/{Kavix-Captura,Kavix-ServerFabrica,zelto-facts,zelto-reg,kavix-sensor-sim}.1.gz \
  share/man/man1/{kavix-device-sim,zelto-webinfo-receiver}.1.gz; do
  if [[ ! -e $prefix/$file ]]; then
    echo "not installed: $file" >&2
    status=1
  fi
done
for tool in zelto-reg kavix-sensor-sim kavix-device-sim zelto-webinfo-receiver; do
  if [[ -x $prefix/bin/$tool ]] && ! timeout 20 "$prefix/bin/$tool" --help >/dev/null 2>&1; then
    echo "installed $tool --help failed" >&2
    status=1
  fi
done
exit $status
