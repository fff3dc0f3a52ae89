#!/usr/bin/env bash
# Builds and runs every test: ./test.sh [debug|asan] (default debug).
# Warnings are errors; the debug run also checks the code's formatting.
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-debug}"

scripts/deps.sh

if [ "$preset" = debug ]; then
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
fi

cmake --preset "$preset" -DNIVREC_WERROR=ON >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
