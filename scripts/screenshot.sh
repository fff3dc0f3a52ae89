#!/usr/bin/env bash
# Makes docs/main-window.png: Nivrec under Xvfb receiving records from the line simulator.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default build/release, built beforehand)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
command -v import >/dev/null || apt-get install -y -qq imagemagick
work="$(mktemp -d)"
Xvfb :97 -screen 0 1024x768x24 -nolisten tcp & xvfb=$!
trap 'kill $app $sim $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=:97 XDG_RUNTIME_DIR="$work"
"$build/tools/nivrec-sim" --noise 0.01 >"$work/line" 2>/dev/null & sim=$!
for _ in $(seq 50); do [ -s "$work/line" ] && break; sleep 0.1; done
cp "$build/app/nivrec" "$work/"
printf '[ComPort1]\r\nPort=%s\r\n' "$(head -n 1 "$work/line")" >"$work/CommCfg"
(cd "$work" && ./nivrec) & app=$!
sleep 8
mkdir -p docs
import -window "$(xdotool search --onlyvisible --name '^Nivrec$' | head -n 1)" docs/main-window.png
echo "wrote docs/main-window.png"
