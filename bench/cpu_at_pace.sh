#!/usr/bin/env bash
# CPU that nivrec uses while records arrive at a real pace (records followed at the bottom of
# the view), over 10 s right after the start and over 10 s after a minute of running, when
# the scroll bar's thumb has reached its shortest and stays put. Beside it, on the same kind
# of line, the floor: bench_cpu_floor, the least a Qt Widgets program pays for the same wakes
# (a read on every arrival, a repaint at most every 40 ms), so that the ratio shows what is
# Nivrec's own and what the machine charges for waking any such program.
# At 115200 baud it also runs Nivrec with the plot shown, beside the run with it hidden.
# Usage: bench/cpu_at_pace.sh [BUILD_DIR]   (under X, e.g. xvfb-run -a)
set -euo pipefail
. "$(dirname "$0")/../scripts/sim_line.sh"
build="${1:-build/release}"
. "$(dirname "$0")/cpu_measure.sh"

report() { # baud what "PERCENT SWITCHES" [floor percent]
  local pct="${3% *}" ctx="${3#* }" ratio=""
  if [ -n "${4:-}" ]; then
    ratio=$(awk -v a="$pct" -v b="$4" 'BEGIN { if (b > 0) printf ", %.2f x the floor", a / b }')
  fi
  printf 'CPU at %d baud (%d records/s), %s: %.2f%% of one core, %.0f context switches/s%s\n' \
    "$1" $(($1 / 320)) "$2" "$pct" "$ctx" "$ratio"
}

for baud in 9600 115200; do
  work="$(mktemp -d)"

  start_sim_line "$build" "$work/line" --baud "$baud"
  "$build/bench/bench_cpu_floor" "$sim_port" 2>/dev/null & app=$!
  sleep 2
  floor=$(measure $app)
  kill $app $sim_pid 2>/dev/null; wait $app $sim_pid 2>/dev/null || true
  report "$baud" "floor program" "$floor"

  hidden=""
  plots=(false)
  [ "$baud" -eq 115200 ] && plots=(false true) # the plot's own cost, where it is highest
  for plot in "${plots[@]}"; do
    start_sim_line "$build" "$work/line" --baud "$baud"
    printf '[ComPort1]\r\nPort=%s\r\nBaudRate=%s\r\n' "$sim_port" "$baud" >"$work/CommCfg"
    printf '[View]\nPlot=%s\n' "$plot" >"$work/nivrec.ini"
    what="nivrec"
    [ "$plot" = true ] && what="nivrec with the plot shown"
    cp "$build/app/nivrec" "$work/"
    # Each run records into a folder of its own: none finds another's recording to restore.
    (cd "$work" && XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work/data-$plot" exec ./nivrec 2>/dev/null) &
    app=$!
    sleep 2
    first=$(measure $app)
    report "$baud" "$what, first 10 s" "$first" "${floor% *}"
    sleep 48
    later=$(measure $app)
    report "$baud" "$what, after a minute" "$later" "${floor% *}"
    kill $app $sim_pid 2>/dev/null; wait $app $sim_pid 2>/dev/null || true
    if [ "$plot" = true ]; then
      awk -v a="${first% *}" -v b="${hidden% *}" -v c="${later% *}" -v d="${hidden#* }" \
        'BEGIN { printf "Plot shown / hidden at 115200 baud: %.2f x (first 10 s), %.2f x (after a minute)\n", a / b, c / d }'
    fi
    hidden="${first% *} ${later% *}"
  done
  rm -rf "$work"
done
