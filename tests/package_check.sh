#!/usr/bin/env bash
# The Debian package as an IT department receives it: its control fields, exactly the files it should
# hold, no maintainer script (the service is installed, neither enabled nor started), a compressed
# manual page for every program, lintian without errors and without a remark on the manual pages, and
# every program run from the unpacked files: the two programs' --version and --once, the tools' --help. Usage: package_check.sh kavix_<version>_<arch>.deb
set -euo pipefail
deb=$1
fail() {
  echo "package_check: $*" >&2
  exit 1
}

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == kavix ]] || fail "Package is '$(field Package)'"
[[ $(field Section) == electronics ]] || fail "Section is '$(field Section)'"
[[ $(field Priority) == optional ]] || fail "Priority is '$(field Priority)'"
[[ $(field Maintainer) == *'<'*@*'>' ]] || fail "Maintainer is '$(field Maintainer)'"
[[ -n $(field Description) ]] || fail "no Description"
version=$(field Version)
depends=$(field Depends)
# The receiver's own needs, and what dpkg-shlibdeps found in the programs.
for dependency in python3 python3-cryptography libc6 libcurl4 libsqlite3-0 libsystemd0 libqt6widgets6 \
  libqt6charts6 libqt6svg6; do
  [[ ", $depends," == *", $dependency "[\(,]* || ", $depends," == *", $dependency,"* ]] ||
    fail "Depends lacks $dependency: $depends"
done

expected="./usr/bin/Kavix-Captura
./usr/bin/Kavix-ServerFabrica
./usr/bin/kavix-device-sim
./usr/bin/kavix-sensor-sim
./usr/bin/zelto-facts
./usr/bin/zelto-reg
./usr/bin/zelto-webinfo-receiver
./usr/lib/systemd/system/kavix-serverfabrica.service
./usr/share/applications/kavix-captura.desktop
./usr/share/applications/kavix-serverfabrica.desktop
./usr/share/doc/kavix/changelog.gz
./usr/share/doc/kavix/copyright
./usr/share/icons/hicolor/scalable/apps/kavix-captura.svg
./usr/share/icons/hicolor/scalable/apps/kavix-serverfabrica.svg
./usr/share/man/man1/Kavix-Captura.1.gz
./usr/share/man/man1/Kavix-ServerFabrica.1.gz
./usr/share/man/man1/kavix-device-sim.1.gz
./usr/share/man/man1/kavix-sensor-sim.1.gz
./usr/share/man/man1/zelto-facts.1.gz
./usr/share/man/man1/zelto-reg.1.gz
./usr/share/man/man1/zelto-webinfo-receiver.1.gz"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[[ "$files" == "$expected" ]] || fail "the package holds:
$files
expected:
$expected"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sort | tr '\n' ' ')
[[ "$control" == "./control ./md5sums " ]] || fail "control archive holds $control"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
grep -qx "ExecStart=/usr/bin/Kavix-ServerFabrica --headless --quiet" \
  "$work/root/usr/lib/systemd/system/kavix-serverfabrica.service" || fail "the unit's ExecStart is wrong"
# No debug sections: the programs are stripped.
for program in "$bin"/*; do
  if file -b "$program" | grep -q ELF; then
    file -b "$program" | grep -q ', stripped' || fail "$program is not stripped"
  fi
done

for program in Kavix-Captura Kavix-ServerFabrica; do
  said=$(timeout 60 "$bin/$program" --version) || fail "$program --version failed"
  [[ "$said" == "$program $version" ]] || fail "$program --version says '$said', the package is $version"
  ZELTO_HOME=$work/home-$program timeout 60 "$bin/$program" --once || fail "$program --once failed"
  [[ -f $work/home-$program/registry.db ]] || fail "$program --once wrote no settings"
done
for tool in zelto-reg kavix-sensor-sim kavix-device-sim zelto-webinfo-receiver; do
  timeout 60 "$bin/$tool" --help >/dev/null || fail "$tool --help failed"
done
# zelto-facts names the folder it runs from: the unpacked one.
ZELTO_HOME=$work/home-facts timeout 60 "$bin/zelto-facts" | grep -qF "[$bin]" || fail "zelto-facts did not run from $bin"

# Each program's manual page, compressed as Debian wants it (gzip -9n: no name, no time stamp), opens
# with man and names its program.
for program in "$bin"/*; do
  name=$(basename "$program")
  page=$work/root/usr/share/man/man1/$name.1.gz
  [[ $(file -b "$page") == "gzip compressed data, max compression, from Unix"* ]] ||
    fail "$name.1.gz is not compressed with gzip -9n: $(file -b "$page")"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^NAME" || fail "man cannot read $name.1.gz"
done

# lintian: no error, and not one remark on the manual pages (even the pedantic and informational ones).
lintian_out=$(timeout 300 lintian --fail-on error -I --pedantic "$deb" 2> >(grep -v 'running with root privileges' >&2)) ||
  fail "lintian reports errors:
$lintian_out"
grep -E '^[EW]: ' <<<"$lintian_out" || true
man_tags=$(grep -E 'manual-page|manpage|groff|whatis|hyphen-used-as-minus-sign' <<<"$lintian_out" || true)
[[ -z $man_tags ]] || fail "lintian remarks on the manual pages:
$man_tags"
echo "package_check: $deb: $version, $(echo "$files" | wc -l) files, programs run from the unpacked package"
