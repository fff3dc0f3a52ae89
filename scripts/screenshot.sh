#!/usr/bin/env bash
# Makes docs/main-window.png: Nivrec under Xvfb receiving records from the line simulator.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default build/release, built beforehand)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/sim_line.sh
. scripts/xvfb.sh
build="${1:-build/release}"
command -v import >/dev/null || apt-get install -y -qq imagemagick
work="$(mktemp -d)"
trap 'kill ${app:-} ${sim_pid:-} ${xvfb:-} 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work" 1024x768x24
export XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work/data" # recordings stay here
start_sim_line "$build" "$work/line" --noise 0.01
cp "$build/app/nivrec" "$work/"
printf '[ComPort1]\r\nPort=%s\r\n' "$sim_port" >"$work/CommCfg"
(cd "$work" && exec ./nivrec) & app=$!
sleep 8
mkdir -p docs
import -window "$(xdotool search --onlyvisible --name ' - Nivrec$' | head -n 1)" docs/main-window.png
echo "wrote docs/main-window.png"
