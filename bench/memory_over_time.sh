#!/usr/bin/env bash
# The live window's own memory (RssAnon) over a long run at a slow and at a fast instrument's
# pace, the plot shown: two windows, one on a 9600-baud line (30 records/s), one on a
# 115200-baud line (360 records/s), side by side. Prints RssAnon every few minutes, then the
# growth a minute and a record from the end of the first minute (start-up done) to the end.
# Usage: bench/memory_over_time.sh [BUILD_DIR [MINUTES]]   (under X, e.g. xvfb-run -a; 30 min)
set -euo pipefail
. "$(dirname "$0")/../scripts/sim_line.sh"
build="${1:-build/release}"
minutes="${2:-30}"
work="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

rss() { awk '/RssAnon/ {print $2}' "/proc/$1/status"; }
records() { cat "$1"/data/nivrec/recordings/*.txt 2>/dev/null | wc -l; }

declare -A app
for baud in 9600 115200; do
  dir="$work/$baud"
  mkdir -p "$dir"
  start_sim_line "$build" "$dir/line" --baud "$baud"
  pids+=("$sim_pid")
  printf '[ComPort1]\r\nPort=%s\r\nBaudRate=%s\r\n' "$sim_port" "$baud" >"$dir/CommCfg"
  printf '[View]\nPlot=true\n' >"$dir/nivrec.ini"
  cp "$build/app/nivrec" "$dir/"
  (cd "$dir" && XDG_RUNTIME_DIR="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    exec ./nivrec 2>/dev/null) &
  app[$baud]=$!
  pids+=("${app[$baud]}")
done
sleep 60
declare -A rss0 rec0
for baud in 9600 115200; do
  rss0[$baud]=$(rss "${app[$baud]}")
  rec0[$baud]=$(records "$work/$baud")
done
for ((m = 1; m < minutes; m++)); do
  sleep 60
  if ((m % 5 == 0 || m == minutes - 1)); then
    for baud in 9600 115200; do
      printf 'minute %3d, %6d baud: RssAnon %6d kB\n' $((m + 1)) "$baud" "$(rss "${app[$baud]}")"
    done
  fi
done
for baud in 9600 115200; do
  grown=$(($(rss "${app[$baud]}") - rss0[$baud]))
  came=$(($(records "$work/$baud") - rec0[$baud]))
  awk -v b="$baud" -v g="$grown" -v r="$came" -v m=$((minutes - 1)) 'BEGIN {
    printf "%6d baud: %d records in %d min, RssAnon grew %d kB: %.1f kB a minute, %.2f bytes a record\n",
      b, r, m, g, g / m, (r > 0 ? g * 1024 / r : 0) }'
done
