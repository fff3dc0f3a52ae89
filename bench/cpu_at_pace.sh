#!/usr/bin/env bash
# CPU that nivrec uses while records arrive at a real pace (records followed at the bottom of
# the view), over 10 s right after the start and over 10 s after a minute of running, when
# the scroll bar's thumb has reached its shortest and stays put.
# Usage: bench/cpu_at_pace.sh [BUILD_DIR]   (under X, e.g. xvfb-run -a)
set -euo pipefail
. "$(dirname "$0")/../scripts/sim_line.sh"
build="${1:-build/release}"
hz=$(getconf CLK_TCK)
for baud in 9600 115200; do
  work="$(mktemp -d)"
  start_sim_line "$build" "$work/line" --baud "$baud"
  printf '[ComPort1]\r\nPort=%s\r\nBaudRate=%s\r\n' "$sim_port" "$baud" >"$work/CommCfg"
  cp "$build/app/nivrec" "$work/"
  (cd "$work" && XDG_RUNTIME_DIR="$work" exec ./nivrec 2>/dev/null) & app=$!
  # Per thread: id, CPU ticks, context switches (threads of Qt's pool come and go).
  snap() {
    for t in /proc/$app/task/*; do
      echo "${t##*/} $(awk '{print $14 + $15}' "$t/stat" 2>/dev/null)" \
        "$(awk '/ctxt_switches/ {c += $2} END {print c}' "$t/status" 2>/dev/null)"
    done
  }
  measure() { # label: 10 s from now
    snap >"$work/before"; s0=$(date +%s.%N)
    sleep 10
    snap >"$work/after"; s1=$(date +%s.%N)
    awk -v s0="$s0" -v s1="$s1" -v hz="$hz" -v baud="$baud" -v what="$1" '
      NR == FNR { t[$1] = $2; c[$1] = $3; next }
      { dt += $2 - t[$1]; dc += $3 - c[$1] }
      END { s = s1 - s0
            printf "CPU at %d baud (%d records/s), %s: %.2f%% of one core, %.0f context switches/s\n",
                   baud, baud / 320, what, 100 * dt / hz / s, dc / s }' "$work/before" "$work/after"
  }
  sleep 2
  measure "first 10 s"
  sleep 48
  measure "after a minute"
  kill $app $sim_pid 2>/dev/null; wait $app $sim_pid 2>/dev/null || true
  rm -rf "$work"
done
