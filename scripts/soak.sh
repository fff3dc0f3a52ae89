#!/usr/bin/env bash
# Soak: 10 million records with noise through a pseudo-terminal into the real window, then
# Save and compare. Usage: scripts/soak.sh [RECORDS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target soak >/dev/null
build/release/tests/soak/soak "${1:-10000000}"
