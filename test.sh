#!/usr/bin/env bash
# Builds and runs the tests: ./test.sh [debug|asan|tsan|headless] (default debug). debug and
# asan build and run every test; tsan (ThreadSanitizer) only those of the threaded parts: the
# capture session, recording, publishing, the serial reader, the stations' feeds and the MQTT
# connection. headless builds the programs without a window with Qt Core and SerialPort alone, as
# a machine without a desktop builds them, and checks that they need nothing more.
# Warnings are errors; the debug run also checks the code's formatting.
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-debug}"

scripts/deps.sh

if [ "$preset" = debug ]; then
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
fi

cmake --preset "$preset" -DNIVREC_WERROR=ON >/dev/null
if [ "$preset" = headless ]; then
  cmake --build --preset headless
  for program in build/headless/tools/record/nivrec-record build/headless/tools/export/nivrec-export; do
    if ldd "$program" | grep -E 'libQt6(Gui|Widgets|Svg|DBus)'; then
      echo "$program needs more of Qt than Core and SerialPort" >&2
      exit 1
    fi
    "$program" --version
  done
  exit 0
fi
if [ "$preset" = tsan ]; then
  cmake --build --preset tsan --target capture_tests recording_tests publish_tests serial_tests \
    station_tests wire_tests
else
  cmake --build --preset "$preset"
fi
ctest --preset "$preset" -j2
