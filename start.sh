#!/usr/bin/env bash
# Installs what is missing, builds Nivrec and decodes the sample capture of the line.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
build/release/tools/nivrec-decode --full samples/capture.bin
