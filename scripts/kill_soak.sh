#!/usr/bin/env bash
# Kills the real program 200 times (or KILLS) at random moments while records stream in,
# checks its recording after every kill, and prints the worst case seen. Needs a display
# server: it starts its own Xvfb.
#   scripts/kill_soak.sh [KILLS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target nivrec >/dev/null
python3 tests/e2e/kill_test.py build/release/app/nivrec --kills "${1:-200}"
