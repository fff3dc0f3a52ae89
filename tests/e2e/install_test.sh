#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file is in place.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
for f in bin/nivrec bin/nivrec-decode bin/nivrec-sim share/applications/nivrec.desktop \
         share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/nivrec.png; do
  if [ ! -s "$prefix/$f" ]; then echo "missing: $f"; failed=1; fi
done
for f in bin/nivrec bin/nivrec-decode bin/nivrec-sim; do
  [ -x "$prefix/$f" ] || { echo "not executable: $f"; failed=1; }
done
desktop-file-validate "$prefix/share/applications/nivrec.desktop" || failed=1
"$prefix/bin/nivrec-decode" --help >/dev/null || failed=1
if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; exit 1; fi
