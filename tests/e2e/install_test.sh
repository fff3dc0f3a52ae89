#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file is in place.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
for f in bin/nivrec bin/nivrec-decode bin/nivrec-sim bin/nivrec-record bin/nivrec-export \
         share/applications/nivrec.desktop lib/systemd/system/nivrec-record@.service \
         share/doc/nivrec/examples/nivrec-record \
         share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/nivrec.png \
         share/man/man1/{nivrec,nivrec-decode,nivrec-sim,nivrec-record,nivrec-export}.1.gz \
         share/metainfo/io.github.nivrec.Nivrec.metainfo.xml \
         share/doc/nivrec/copyright share/doc/nivrec/changelog.gz; do
  if [ ! -s "$prefix/$f" ]; then echo "missing: $f"; failed=1; fi
done
for f in bin/nivrec bin/nivrec-decode bin/nivrec-sim bin/nivrec-record bin/nivrec-export; do
  [ -x "$prefix/$f" ] || { echo "not executable: $f"; failed=1; }
done
desktop-file-validate "$prefix/share/applications/nivrec.desktop" || failed=1
metainfo="$prefix/share/metainfo/io.github.nivrec.Nivrec.metainfo.xml"
report="$(appstreamcli validate --no-net "$metainfo" 2>&1)" || { echo "$report"; failed=1; }
for f in share/man/man1/{nivrec,nivrec-decode,nivrec-sim,nivrec-record,nivrec-export}.1.gz share/doc/nivrec/changelog.gz; do
  f="$prefix/$f"
  # gzip, compressed at the highest level (-9) and with no time stamp (-n), as Debian wants.
  [ "$(od -An -tx1 -N9 "$f" | tr -d ' ')" = 1f8b08000000000002 ] ||
    { echo "not made by gzip -9n: $f"; failed=1; }
done
for page in nivrec nivrec-decode nivrec-sim nivrec-record nivrec-export; do
  f="$prefix/share/man/man1/$page.1.gz"
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null || echo "man failed")"
  [ -z "$warnings" ] || { echo "man on $page.1: $warnings"; failed=1; }
  text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$f" 2>/dev/null || true)"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || { echo "$page.1 lacks $section"; failed=1; }
  done
done
"$prefix/bin/nivrec-decode" --help >/dev/null || failed=1
"$prefix/bin/nivrec-export" --help >/dev/null || failed=1

# The recorder's service template: systemd accepts an instance of it as installed (naming
# the installed program) without a word, and it runs as asked.
unit="$prefix/lib/systemd/system/nivrec-record@.service"
if ! report="$(systemd-analyze verify --man=no "${unit/@/@ttyUSB0}" 2>&1)" || [ -n "$report" ]; then
  echo "systemd-analyze verify: $report"
  failed=1
fi
for line in "ExecStart=$prefix/bin/nivrec-record --wait " Restart=on-failure DynamicUser=yes \
            SupplementaryGroups=dialout EnvironmentFile=-/etc/default/nivrec-record; do
  grep -q "^$line" "$unit" || { echo "the unit lacks $line"; failed=1; }
done

[ "$(sed -n 1p "$prefix/share/doc/nivrec/copyright")" = \
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
  { echo "copyright is not in the machine-readable format"; failed=1; }
# Every place that names the version names the programs' own.
version="$("$prefix/bin/nivrec-decode" --version | cut -d' ' -f2)"
[[ "$(gzip -dc "$prefix/share/doc/nivrec/changelog.gz" | sed -n 1p)" == "nivrec ($version) "* ]] ||
  { echo "changelog's last entry is not $version"; failed=1; }
grep -q "<release version=\"$version\"" "$metainfo" ||
  { echo "metainfo has no release $version"; failed=1; }
for page in nivrec nivrec-decode nivrec-sim nivrec-record nivrec-export; do
  zgrep -q "^\.TH .* \"Nivrec $version\"" "$prefix/share/man/man1/$page.1.gz" ||
    { echo "$page.1 does not name Nivrec $version"; failed=1; }
done
if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; exit 1; fi
