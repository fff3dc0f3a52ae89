#!/usr/bin/env bash
# Makes docs/plot.png: Nivrec under Xvfb with the plot shown, after ten million records from
# the line simulator (sent as fast as the line takes them, recording off), and
# docs/plot-live.png: the plot of a fresh start after 20 s of records at 115200 baud.
# Usage: scripts/plot_screenshot.sh [BUILD_DIR] [RECORDS]   (default build/release, 10000000)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/sim_line.sh
. scripts/xvfb.sh
build="${1:-build/release}"
records="${2:-10000000}"
command -v import >/dev/null || apt-get install -y -qq imagemagick
work="$(mktemp -d)"
trap 'kill ${app:-} ${sim_pid:-} ${xvfb:-} 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work" 1280x900x24
export XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work/data"
cp "$build/app/nivrec" "$work/"
printf '[Recording]\nEnabled=false\n[View]\nPlot=true\n' >"$work/nivrec.ini"
start_sim_line "$build" "$work/line" --fast --frames "$records"
printf '[ComPort1]\r\nPort=%s\r\nBaudRate=115200\r\n' "$sim_port" >"$work/CommCfg"
(cd "$work" && exec ./nivrec) & app=$!
window="$(nivrec_window)"
xdotool windowmove "$window" 0 0 windowsize "$window" 1200 860
wait "$sim_pid" || true # the simulator ends after the last record
sleep 5                 # the window takes what is still on the line
mkdir -p docs
import -window "$window" docs/plot.png
# Then a fresh start on a line at 115200 baud: the plot live, 20 s of records.
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null || true
start_sim_line "$build" "$work/line" --baud 115200
printf '[ComPort1]\r\nPort=%s\r\nBaudRate=115200\r\n' "$sim_port" >"$work/CommCfg"
(cd "$work" && exec ./nivrec) & app=$!
window="$(nivrec_window)"
xdotool windowmove "$window" 0 0 windowsize "$window" 1200 860
sleep 20
import -window "$window" docs/plot-live.png
echo "wrote docs/plot.png and docs/plot-live.png"
