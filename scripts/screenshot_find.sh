#!/usr/bin/env bash
# Makes docs/find-bar.png: Nivrec under Xvfb receiving records, its find bar showing a match.
# Usage: scripts/screenshot_find.sh [BUILD_DIR]   (default build/release, built beforehand)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/sim_line.sh
. scripts/xvfb.sh
build="${1:-build/release}"
work="$(mktemp -d)"
trap 'kill ${app:-} ${sim_pid:-} ${xvfb:-} 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work" 1024x768x24
export XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work/data"
start_sim_line "$build" "$work/line" --baud 115200
cp "$build/app/nivrec" "$work/"
printf '[ComPort1]\r\nPort=%s\r\n' "$sim_port" >"$work/CommCfg"
(cd "$work" && exec ./nivrec) & app=$!
sleep 6
window="$(xdotool search --onlyvisible --name ' - Nivrec$' | head -n 1)"
xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+f
sleep 0.5
xdotool type --delay 50 "${FIND_TEXT:-.05}"
sleep 1
xdotool key Return F3 F3
sleep 1
mkdir -p docs
import -window "$window" docs/find-bar.png
echo "wrote docs/find-bar.png"
