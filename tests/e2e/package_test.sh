#!/usr/bin/env bash
# Builds the .deb from the build into a temporary directory and checks it as Debian would:
# lintian finds no error or warning, the AppStream metadata inside validates, and the
# package holds the manual pages and the metainfo.
# Usage: package_test.sh BUILD_DIR
set -uo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "0 passed, 1 failed"
  exit 1
fi
deb="$(echo "$work"/out/nivrec_*.deb)"

# The package holds only infos past this (hardening flags that only a build with Debian's
# compiler flags has, the compiler's .comment section).
lintian --allow-root --fail-on error,warning --tag-display-limit 0 "$deb" || {
  echo "lintian: errors or warnings above"
  failed=1
}

dpkg-deb -x "$deb" "$work/root"
for f in usr/share/man/man1/{nivrec,nivrec-decode,nivrec-sim,nivrec-record,nivrec-export}.1.gz \
         usr/bin/nivrec-record usr/bin/nivrec-export usr/lib/systemd/system/nivrec-record@.service \
         usr/share/metainfo/io.github.nivrec.Nivrec.metainfo.xml \
         usr/share/doc/nivrec/copyright usr/share/doc/nivrec/changelog.gz; do
  [ -s "$work/root/$f" ] || { echo "not in the package: $f"; failed=1; }
done
grep -q '^ExecStart=/usr/bin/nivrec-record ' "$work/root/usr/lib/systemd/system/nivrec-record@.service" ||
  { echo "the packaged unit does not start /usr/bin/nivrec-record"; failed=1; }
report="$(appstreamcli validate --no-net \
  "$work/root/usr/share/metainfo/io.github.nivrec.Nivrec.metainfo.xml" 2>&1)" ||
  { echo "$report"; failed=1; }

if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; exit 1; fi
